#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A wheel-gated slider whose clickable area has a shape, so that a knob drawn into a larger
// image area reacts only over the knob. The owner sets the shape members directly.
class MSlider : public juce::Slider
{
public:
    explicit MSlider (const juce::String& name);

    bool hitTest (int x, int y) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    float circleCentreX = 1.0f, circleCentreY = 1.0f; // fractions of the half width and half height
    float circleRadius = 1.0f;                        // fraction of the smaller half side
    float bandSide = 0.0f;                            // 0: the band's mirror image
    float bandThickness = 0.1f;                       // stroke width as a fraction of the width
    int hitMode = 0;                                  // 1 rectangle, 2 circle + rectangle, 4 band + rectangle, else all
    float rectX = 1.0f, rectY = 1.0f, rectW = 1.0f, rectH = 1.0f;
    float extraX = 0.1f, extraY = 0.8f, extraW = 0.8f, extraH = 0.2f;

    juce::Rectangle<float> getLastExtraRectangle() const { return { lastExtraX, lastExtraY, lastExtraW, lastExtraH }; }
    const juce::Path& getHitPath() const { return hitPath; }

private:
    float lastExtraX = 0.0f, lastExtraY = 0.0f, lastExtraW = 0.0f, lastExtraH = 0.0f;
    juce::Path hitPath;

    bool insideExtraRectangle (float x, float y);
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MSlider)
};

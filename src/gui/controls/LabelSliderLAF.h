#pragma once

#include "gui/controls/ValueLabelSkin.h"
#include "resources/ArtImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Skin of a rotary control that shows its value as green text over a 101-frame strip; a
// double-click opens the value for typing. Mode 0 and 1 fit the value into the strip's window;
// other modes centre it on the left and draw the suffix. Message thread only.
class LabelSliderLAF : public ValueLabelSkin
{
public:
    static constexpr juce::uint32 valueColour = 0xff32cd32;

    LabelSliderLAF (const juce::String& suffix, int mode);

    // Loads the strip of the theme (0 dark, 1 bright at construction, 2 grey).
    void setTheme (int newTheme);
    int getTheme() const { return theme; }

    static juce::String stripNameFor (int mode);
    static juce::String formatValue (double value);
    int frameFor (float sliderPos) const;

    // Box of the value text, and of the label while typing.
    juce::Rectangle<int> valueBox() const;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void editorShown (juce::Label*, juce::TextEditor&) override;

    const art::Frames& getFrames() const { return frames.get(); }
    int getLastFrame() const { return lastFrame; }
    bool isFitted() const { return fitted; }

private:
    juce::String suffix;
    bool fitted = false;
    float textCentre = 0.545f;
    float textWidth = 0.4f;
    juce::Font labelFont { art::captionFont (17.0f) };
    int mode = 0;
    int theme = 1;
    float frameCount = 101.0f;
    art::LazyFrames frames;
    int lastFrame = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabelSliderLAF)
};

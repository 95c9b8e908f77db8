#pragma once

#include "gui/controls/PillSpec.h"
#include "resources/ArtImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace LAFs
{
// Look of a toggle button: a two-frame film strip or a pill, chosen by a style code. Also a
// hidden component that listens to its button, so that it can blink a lit button and release a
// momentary one. One skin per button; message thread only.
class ButtonLAF : public juce::Component,
                  public juce::LookAndFeel_V4,
                  public juce::Button::Listener,
                  public juce::MultiTimer
{
public:
    static constexpr int blinkTimerId = 4;
    static constexpr int releaseTimerId = 5;
    static constexpr int blinkIntervalMs = 500;

    ButtonLAF (int style, bool blink, bool momentary);
    ~ButtonLAF() override;

    void setStyle (int newStyle);
    void setTheme (int newTheme);
    void setAlternateFrames (bool flag);
    void setGeometry (float width, float height, float drawWidth, float drawHeight, float centreX, float centreY);

    bool isPillStyle() const;
    PillSpec makePillSpec (bool on) const;
    float preferredPillWidth (float h) const;
    void drawABPill (juce::Graphics& g, juce::Button& button, bool highlighted, bool down);

    // The strip of a style for a theme: table name, or empty when the style has none.
    static juce::String stripNameFor (int style, int theme);
    static int frameCountFor (int style);

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void buttonClicked (juce::Button*) override {}
    void timerCallback (int timerId) override;

    int getStyle() const { return style; }
    int getTheme() const { return theme; }
    int getFrameCount() const { return frameCount; }
    const art::Frames& getFrames() const { return frames.get(); }
    juce::Image getOffImage() const { return frameOrNone (0); }
    juce::Image getOnImage() const { return frameOrNone (onFrame); }
    bool isBlinkLit() const { return blinkLit; }
    juce::Rectangle<float> getDrawArea() const;

    int releaseDelayMs = 300;

private:
    int style = 0;
    bool alternate = false;
    bool blinkLit = true;
    bool blink = false;
    juce::Component::SafePointer<juce::Button> button;
    bool momentary = false;
    int frameCount = 2;
    art::LazyFrames frames;
    int onFrame = 1; // frame shown while on; the blink swaps it with frame 0
    float width = 90.0f, height = 90.0f, drawWidth = 0.0f, drawHeight = 0.0f, centreX = 0.0f, centreY = 0.0f;
    bool needsHookup = true;
    int theme = 1;
    juce::Point<int> pressPosition;

    juce::Image frameOrNone (int index) const;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonLAF)
};
} // namespace LAFs

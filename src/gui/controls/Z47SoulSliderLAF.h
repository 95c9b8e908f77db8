#pragma once

#include "gui/controls/PillSpec.h"
#include "resources/ArtImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The SOUL pill: "SOUL" with the value in its value column and a level bar at the control's
// position; a double-click opens the value for typing. A look-and-feel and a hidden component
// that listens to its slider at once. Message thread only.
class Z47SoulSliderLAF : public juce::Component,
                         public juce::LookAndFeel_V4,
                         public juce::Timer,
                         public juce::Label::Listener
{
public:
    static constexpr juce::uint32 labelColour = 0xff92fa64;

    Z47SoulSliderLAF();
    ~Z47SoulSliderLAF() override;

    void setKnobSize (float width, float height);

    static PillSpec soulPillSpec (const juce::String& valueText, float fill);
    static juce::String formatValue (double value);

    // Box of the label while typing: the pill's value column.
    juce::Rectangle<int> labelBox() const;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    void labelTextChanged (juce::Label*) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    void timerCallback() override {}

    juce::Label* getValueLabel() const { return label.getComponent(); }
    const juce::String& getLastValueText() const { return lastValueText; }
    int getNumFrames() const { return frames.size(); }

    // Written by the main panel before it places the knob.
    double width = 85.0, height = 84.0;
    bool needsHookup = true;

private:
    juce::Font labelFont { 17.0f };
    art::Frames frames; // cut at construction, never drawn
    juce::String lastValueText;
    juce::Component::SafePointer<juce::Slider> slider;
    juce::Component::SafePointer<juce::Label> label;

    void hookUp (juce::Slider&);
    bool isEditing() const;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Z47SoulSliderLAF)
};

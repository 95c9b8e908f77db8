#pragma once

#include "gui/controls/PillSpec.h"
#include "gui/controls/ValueLabelSkin.h"
#include "resources/ArtImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The SOUL pill: "SOUL" with the value in its value column and a level bar at the control's
// position; a double-click opens the value for typing. Message thread only.
class Z47SoulSliderLAF : public ValueLabelSkin
{
public:
    Z47SoulSliderLAF();

    static PillSpec soulPillSpec (const juce::String& valueText, float fill);
    static juce::String formatValue (double value);

    // Box of the label while typing: the pill's value column.
    juce::Rectangle<int> labelBox() const;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    const juce::String& getLastValueText() const { return lastValueText; }
    int getNumFrames() const { return frames.size(); }

private:
    juce::Font labelFont { 17.0f };
    art::LazyFrames frames; // cut at construction, never drawn
    juce::String lastValueText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Z47SoulSliderLAF)
};

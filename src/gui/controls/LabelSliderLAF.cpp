/*
 * Draws the rotary slider as one frame of a strip with its value on top, and lays out the text box
 * used for typing. The mode is fixed at construction and picks the strip and text placement; the
 * theme can change later and only swaps the strip. One rectangle, valueBox, places both the
 * painted value and the editing label, so the text stays put when typing starts.
 */
#include "gui/controls/LabelSliderLAF.h"

#include <cmath>

namespace
{
// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway (double x) { return (int) (x < 0.0 ? -std::floor (-x + 0.5) : std::floor (x + 0.5)); }
} // namespace

LabelSliderLAF::LabelSliderLAF (const juce::String& unitSuffix, int newMode)
    : suffix (unitSuffix), fitted (newMode == 0 || newMode == 1), textCentre (newMode == 0 ? 0.565f : 0.545f),
      mode (newMode)
{
    setTheme (theme);
}

void LabelSliderLAF::setTheme (int newTheme)
{
    theme = newTheme;
    frames.set (art::themedName (stripNameFor (mode), theme), (int) frameCount);
}

juce::String LabelSliderLAF::stripNameFor (int mode)
{
    switch (mode)
    {
        case 0: return "valuebox_db";
        case 1: return "valuebox_ms";
        default: return "valuebox_plain";
    }
}

juce::String LabelSliderLAF::formatValue (double value)
{
    // The test uses the unrounded value: 123.5 shows as 124, but 99.96 still takes the one-decimal
    // branch and shows as 100.0.
    if (std::abs (value) >= 100.0)
        return juce::String (roundHalfAway (value));
    return juce::String (value, 1);
}

int LabelSliderLAF::frameFor (float sliderPos) const
{
    // The strip runs backwards: position 0 gives frame 100, 0.25 gives 75 and 1 gives 0.
    return roundHalfAway ((double) (frameCount - 1.0f) * (1.0 - (double) sliderPos));
}

juce::Rectangle<int> LabelSliderLAF::valueBox() const
{
    const auto w = (float) width;
    if (fitted)
    {
        // At width 104 in mode 0 the box is 41 wide around x = 58, so it starts at 38.
        const auto boxWidth = (int) (textWidth * w);
        return { (int) (textCentre * w) - boxWidth / 2, 0, boxWidth, (int) height };
    }
    const auto boxWidth = (int) (0.55f * w);
    return { (int) (0.29f * w) - boxWidth / 2, 0, boxWidth, (int) height };
}

void LabelSliderLAF::drawRotarySlider (juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                                       juce::Slider& s)
{
    if (needsHookup)
        hookUp (s, false);

    const auto w = (float) width, h = (float) height;
    const auto frame = frameFor (sliderPos);
    lastFrame = frame;
    if (frame >= 0 && frame < frames.size())
    {
        // Frames keep a 104 to 34 aspect across the full width and are centred vertically.
        const auto frameHeight = w * 34.0f / 104.0f;
        g.setOpacity (1.0f);
        g.drawImage (frames.getReference (frame),
                     juce::Rectangle<float> (0.0f, h / 2.0f - frameHeight / 2.0f, w, frameHeight),
                     juce::RectanglePlacement::stretchToFit);
    }

    // While the value is being typed the editor shows it, so painting it here would double the
    // text.
    if (isEditing())
        return;

    g.setColour (juce::Colour (valueColour));
    g.setFont (labelFont);
    const auto text = formatValue (s.getValue());
    const auto box = valueBox();
    if (fitted)
        g.drawFittedText (text, box, juce::Justification::centred, 1, 0.6f);
    else
    {
        g.drawText (text, box, juce::Justification::centred, true);
        g.drawText (suffix, juce::Rectangle<float> (0.5f * w, 0.0f, 0.4f * w, h), juce::Justification::centredRight,
                    false);
    }
}

juce::Label* LabelSliderLAF::createSliderTextBox (juce::Slider& s)
{
    // The floor of 0.1 keeps the font height positive when the slider has no height yet.
    return createValueLabel (
        s, labelFont.withHeight (juce::jmax (0.1f, 0.86f * (float) s.getHeight())).withHorizontalScale (0.7f));
}

juce::Slider::SliderLayout LabelSliderLAF::getSliderLayout (juce::Slider&)
{
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, 0, (int) width, (int) height };
    layout.textBoxBounds = valueBox();
    return layout;
}

void LabelSliderLAF::fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor& editor)
{
    styleEditor (editor, labelFont.withHeight (juce::jlimit (0.1f, 10000.0f, labelFont.getHeight() - 2.0f)));
}

void LabelSliderLAF::editorShown (juce::Label*, juce::TextEditor& editor)
{
    // The fitted box is narrow, so the left indent goes; the top indent is kept.
    if (fitted)
        editor.setIndents (0, editor.getTopIndent());
}

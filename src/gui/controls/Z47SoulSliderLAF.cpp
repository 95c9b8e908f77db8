/*
 * Draws a slider as a pill and places the typing label over the pill's value column. Painting
 * first completes any pending hookup, then formats the value and draws; painting and label
 * placement build the same pill spec, which keeps the typed text aligned with the painted number.
 */
#include "gui/controls/Z47SoulSliderLAF.h"

#include <cmath>

Z47SoulSliderLAF::Z47SoulSliderLAF()
{
    frames.set ("soul_strip", 105); // 108 x 34 frames, decoded only if asked for
}

PillSpec Z47SoulSliderLAF::soulPillSpec (const juce::String& valueText, float fill)
{
    PillSpec spec;
    spec.label = "SOUL";
    spec.value = valueText;
    spec.widthSample = "100";
    spec.fill = fill;
    spec.outline = true;
    return spec;
}

juce::String Z47SoulSliderLAF::formatValue (double value)
{
    // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. The cast to int also turns a
    // negative zero, as from -0.4, into plain "0".
    return juce::String ((int) (value < 0.0 ? -std::floor (-value + 0.5) : std::floor (value + 0.5)));
}

juce::Rectangle<int> Z47SoulSliderLAF::labelBox() const
{
    const auto w = (float) width, h = (float) height;
    const auto fit = fitPillLabel ({ 0.0f, 0.0f, w, h }, soulPillSpec ({}, -1.0f));
    // Widens the column by a quarter of the height on each side, within the pill. With w 108, h 34
    // and a column from 70 to 100, the box runs from 61.5 to 108, since 108.5 is cut.
    const auto left = juce::jmax (fit.valueX - h / 4.0f, 0.0f);
    const auto right = juce::jmin (w, fit.valueX + fit.valueWidth + h / 4.0f);
    if (right <= left)
        return {};
    return juce::Rectangle<float> (left, 0.0f, right - left, h).toNearestInt();
}

void Z47SoulSliderLAF::drawRotarySlider (juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                                         juce::Slider& s)
{
    if (needsHookup)
        hookUp (s, true);

    // Blank while the editor is open, or the painted number would show through its transparent
    // background.
    lastValueText = isEditing() ? juce::String() : formatValue (s.getValue());
    drawPill (g, { 0.0f, 0.0f, (float) width, (float) height }, soulPillSpec (lastValueText, sliderPos),
              s.isMouseOver (true), false);
}

juce::Label* Z47SoulSliderLAF::createSliderTextBox (juce::Slider& s)
{
    return createValueLabel (s, makePanelFont ((float) height - 1.0f, 1.0f));
}

juce::Slider::SliderLayout Z47SoulSliderLAF::getSliderLayout (juce::Slider&)
{
    juce::Slider::SliderLayout layout;
    // Uses the size stored by setKnobSize, not the slider's own bounds, so the two must be kept in
    // step.
    layout.sliderBounds = { 0, 0, (int) width, (int) height };
    layout.textBoxBounds = labelBox();
    return layout;
}

void Z47SoulSliderLAF::fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor& editor)
{
    // Paints nothing, which leaves the pill visible; the callback only serves to style the editor.
    styleEditor (editor, makePanelFont ((float) height - 1.0f, 1.0f));
}

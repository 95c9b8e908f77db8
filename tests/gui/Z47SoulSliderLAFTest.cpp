/*
 * Puts the skin on a real juce::Slider and checks it through what it paints. SoulKnob ties the two
 * together: a test sets a value without notification, paints, and then reads back the text the
 * skin drew or compares the pixels with a pill drawn directly from its spec. The pure layout tests
 * skip the slider and ask the spec and fitPillLabel alone. The last test goes through an edit from
 * double click to committed value.
 */
#include "gui/controls/Z47SoulSliderLAF.h"

#include "GuiTestSupport.h"
#include "RepaintProbe.h"

#include <gtest/gtest.h>

namespace
{
struct SoulKnob
{
    SoulKnob()
    {
        panel.setSize (400, 200);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setRange (0.0, 100.0);
        // Turned on before the skin is attached, so that the double-click test can see the skin
        // switch it off.
        slider.setDoubleClickReturnValue (true, 0.0);
        slider.setLookAndFeel (&skin);
        panel.addAndMakeVisible (slider);
        slider.setBounds (0, 0, 120, 30);
        skin.setKnobSize (120.0f, 30.0f);
    }
    // Members are destroyed in reverse order, so skin goes before slider; without this the slider
    // would be left pointing at a dead look and feel.
    ~SoulKnob() { slider.setLookAndFeel (nullptr); }

    juce::Image paint() { return guitest::render (slider); }

    juce::Component panel;
    juce::Slider slider;
    Z47SoulSliderLAF skin;
};
} // namespace

TEST (SoulSkin, ThePillShowsTheRoundedValueAndThePosition)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // 42.5 has to become 43: truncation or rounding half to even would give 42.
    const Case cases[] = { { 0.0, "0" }, { 42.4, "42" }, { 42.5, "43" }, { 100.0, "100" } };
    for (const auto& c : cases)
    {
        SoulKnob knob;
        knob.slider.setValue (c.value, juce::dontSendNotification);
        knob.paint();
        EXPECT_EQ (knob.skin.getLastValueText(), c.text) << c.value;
    }

    const auto spec = Z47SoulSliderLAF::soulPillSpec ("42", 0.42f);
    EXPECT_EQ (spec.label, "SOUL");
    EXPECT_EQ (spec.value, "42");
    EXPECT_EQ (spec.widthSample, "100");
    EXPECT_FLOAT_EQ (spec.fill, 0.42f);
    EXPECT_TRUE (spec.outline);
    EXPECT_FALSE (spec.on);

    // The pixels are those of the pill for the value and position.
    SoulKnob knob;
    // In the range 0 to 100, a value of 42 sits at position 0.42, the fill used for the reference
    // pill below.
    knob.slider.setValue (42.0, juce::dontSendNotification);
    const auto image = knob.paint();
    guitest::saveRender (image, "soul_pill");
    juce::Image expected (juce::Image::ARGB, 120, 30, true, juce::SoftwareImageType());
    {
        juce::Graphics g (expected);
        drawPill (g, { 0.0f, 0.0f, 120.0f, 30.0f }, Z47SoulSliderLAF::soulPillSpec ("42", 0.42f), false, false);
    }
    EXPECT_TRUE (guitest::samePixels (image, expected, 1));
}

TEST (SoulSkin, KeepsItsWidthWhateverTheValue)
{
    // The value column is sized by "100", so the label's fit is the same for every value.
    const juce::Rectangle<float> bounds (0.0f, 0.0f, 120.0f, 30.0f);
    const auto reference = fitPillLabel (bounds, Z47SoulSliderLAF::soulPillSpec ("100", 0.5f));
    for (auto text : { "0", "7", "55", "100" })
    {
        const auto fit = fitPillLabel (bounds, Z47SoulSliderLAF::soulPillSpec (text, 0.5f));
        EXPECT_FLOAT_EQ (fit.valueX, reference.valueX) << text;
        EXPECT_FLOAT_EQ (fit.valueWidth, reference.valueWidth) << text;
        EXPECT_FLOAT_EQ (fit.scale, reference.scale) << text;
    }
    EXPECT_FLOAT_EQ (Z47SoulSliderLAF::soulPillSpec ("5", 0.1f).preferredWidth (30.0f),
                     Z47SoulSliderLAF::soulPillSpec ("100", 0.9f).preferredWidth (30.0f));
}

TEST (SoulSkin, TheLabelCoversTheValueColumn)
{
    Z47SoulSliderLAF skin;
    skin.setKnobSize (120.0f, 30.0f);
    // An empty text still yields the full column, since the width comes from the sample and not
    // from the value.
    const auto fit = fitPillLabel ({ 0.0f, 0.0f, 120.0f, 30.0f }, Z47SoulSliderLAF::soulPillSpec ({}, -1.0f));
    const auto box = skin.labelBox();
    // The box reaches 7.5 beyond the column on both sides but is held within the knob, 0 to 120.
    EXPECT_NEAR ((float) box.getX(), juce::jmax (fit.valueX - 7.5f, 0.0f), 1.0f);
    EXPECT_NEAR ((float) box.getRight(), juce::jmin (120.0f, fit.valueX + fit.valueWidth + 7.5f), 1.0f);
    EXPECT_EQ (box.getHeight(), 30);

    skin.setKnobSize (0.0f, 30.0f);
    EXPECT_TRUE (skin.labelBox().isEmpty());
    EXPECT_EQ (skin.getNumFrames(), 105);
}

TEST (SoulSkin, DoubleClickOpensTheEditorWithoutResettingAndBlanksTheValue)
{
    SoulKnob knob;
    knob.slider.setValue (64.0, juce::dontSendNotification);
    knob.paint();
    auto* label = knob.skin.getValueLabel();
    ASSERT_NE (label, nullptr);
    EXPECT_FALSE (label->isVisible());
    EXPECT_FALSE (knob.slider.isDoubleClickReturnEnabled());

    // The event goes straight to the skin, so the slider's own reset never gets a chance to run
    // here; the check above covers that half.
    knob.skin.mouseDoubleClick (guitest::mouseEvent (knob.slider, { 60, 15 }));
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 64.0);
    EXPECT_TRUE (label->isBeingEdited());
    knob.paint();
    EXPECT_EQ (knob.skin.getLastValueText(), "");

    if (auto* editor = label->getCurrentTextEditor())
        editor->setText ("12", false);
    // False means the typed text is kept, which is how 12 reaches the slider.
    label->hideEditor (false);
    EXPECT_FALSE (label->isVisible());
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 12.0);
    knob.paint();
    EXPECT_EQ (knob.skin.getLastValueText(), "12");
}

/*
 * Checks a rotary slider skin that picks one of 101 knob frames, draws the value as text and opens
 * an editor on double-click. LabelKnob attaches the skin to a real slider; its tests set a value,
 * paint, then read the chosen frame from the skin or look for green text pixels in the image. The
 * frame choice, number format and value box are also tested on the skin alone, without a slider.
 */
#include "gui/controls/LabelSliderLAF.h"

#include "GuiTestSupport.h"
#include "RepaintProbe.h"

#include <gtest/gtest.h>

namespace
{
// A limiter knob on a panel, dressed in the value-label skin.
struct LabelKnob
{
    LabelKnob (const juce::String& suffix, int mode, double minimum = -30.0, double maximum = 0.0)
        : skin (suffix, mode)
    {
        panel.setSize (400, 200);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setRange (minimum, maximum);
        // Turned on so that the double-click test can see the skin switch it off; left on, a
        // double-click would jump to the maximum.
        slider.setDoubleClickReturnValue (true, maximum);
        slider.setLookAndFeel (&skin);
        panel.addAndMakeVisible (slider);
        slider.setBounds (0, 0, 85, 84);
        skin.setKnobSize (85.0f, 84.0f);
    }
    // The skin is declared last and so destroyed first. JUCE requires it to be detached before
    // that, as the slider would otherwise still be using it.
    ~LabelKnob() { slider.setLookAndFeel (nullptr); }

    juce::Image paint() { return guitest::render (slider); }

    juce::Component panel;
    juce::Slider slider;
    LabelSliderLAF skin;
};

bool hasGreenText (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (p.getGreen() > 170 && p.getRed() < 75 && p.getBlue() < 75) // the value colour, not the bar
                return true;
        }
    return false;
}
} // namespace

TEST (LabelSliderSkin, TheStripRunsBackwardsWithThePosition)
{
    struct Case
    {
        float position;
        int frame;
    };
    // The frame is 100 minus 100 times the position, rounded only at the end: 0.125 gives 87.5 and
    // so 88, where rounding 12.5 first would give 87. At 0.375, 62.5 must become 63, which
    // rounding to even would miss.
    const Case cases[] = { { 0.0f, 100 }, { 1.0f, 0 }, { 0.5f, 50 }, { 0.125f, 88 }, { 0.375f, 63 }, { 0.875f, 13 } }; // halves away from zero
    LabelSliderLAF skin (" dB", 0);
    for (const auto& c : cases)
        EXPECT_EQ (skin.frameFor (c.position), c.frame) << c.position;

    // Minimum and maximum of a painted knob.
    LabelKnob knob (" dB", 0);
    ASSERT_EQ (knob.skin.getFrames().size(), 101);
    knob.slider.setValue (-30.0, juce::dontSendNotification);
    knob.paint();
    EXPECT_EQ (knob.skin.getLastFrame(), 100);
    knob.slider.setValue (0.0, juce::dontSendNotification);
    knob.paint();
    EXPECT_EQ (knob.skin.getLastFrame(), 0);
}

TEST (LabelSliderSkin, FormatsLargeValuesAsIntegersAndSmallOnesWithOneDecimal)
{
    // The switch to integers goes by magnitude: 99.94 keeps its decimal, while 100.0 and -100.4
    // lose theirs.
    struct Case
    {
        double value;
        const char* text;
    };
    const Case cases[] = { { 100.0, "100" }, { 99.94, "99.9" }, { -12.25, "-12.2" }, { -100.4, "-100" },
                           { 250.5, "251" },  { 0.0, "0.0" },    { 3.0, "3.0" } };
    for (const auto& c : cases)
    {
        const auto text = LabelSliderLAF::formatValue (c.value);
        // This value lies exactly halfway between two results, so either rounding is accepted.
        if (c.value == -12.25)
            EXPECT_TRUE (text == "-12.2" || text == "-12.3") << text;
        else
            EXPECT_EQ (text, c.text) << c.value;
    }
}

TEST (LabelSliderSkin, ValueBoxFollowsTheMode)
{
    struct Case
    {
        int mode;
        bool fitted;
        // The left edge is the centre less half the width: 48 - 17 = 31, 46 - 17 = 29 and 24 - 23
        // = 1.
        juce::Rectangle<int> box;
    };
    // 85 wide: mode 0 centred at 48 and 34 wide, mode 1 at 46, other modes 46 wide at 24.
    const Case cases[] = { { 0, true, { 31, 0, 34, 84 } }, { 1, true, { 29, 0, 34, 84 } }, { 2, false, { 1, 0, 46, 84 } } };
    for (const auto& c : cases)
    {
        LabelSliderLAF skin (" ms", c.mode);
        skin.setKnobSize (85.0f, 84.0f);
        EXPECT_EQ (skin.isFitted(), c.fitted) << c.mode;
        EXPECT_EQ (skin.valueBox(), c.box) << c.mode;
        EXPECT_EQ (skin.getFrames().size(), 101) << c.mode;
    }
}

TEST (LabelSliderSkin, DoubleClickOpensTheEditorWithoutResettingAndHidesTheDrawnValue)
{
    LabelKnob knob (" dB", 0);
    knob.slider.setValue (-12.0, juce::dontSendNotification);
    const auto before = knob.paint();
    guitest::saveRender (before, "label_slider_thr");
    auto* label = knob.skin.getValueLabel();
    ASSERT_NE (label, nullptr);
    EXPECT_FALSE (label->isVisible());
    EXPECT_FALSE (knob.slider.isDoubleClickReturnEnabled());
    EXPECT_TRUE (hasGreenText (before, knob.skin.valueBox()));

    knob.skin.mouseDoubleClick (guitest::mouseEvent (knob.slider, { 40, 40 }));
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), -12.0);
    EXPECT_TRUE (label->isVisible());
    EXPECT_TRUE (label->isBeingEdited());

    // With the editor open only the strip is drawn under it.
    juce::Image editing (juce::Image::ARGB, 85, 84, true, juce::SoftwareImageType());
    {
        // The inner block ends the Graphics before the image is saved and read.
        juce::Graphics g (editing);
        knob.slider.paint (g); // the slider alone, without the label on top
    }
    guitest::saveRender (editing, "label_slider_editing");
    EXPECT_FALSE (hasGreenText (editing, knob.skin.valueBox()));

    // Typing a value reaches the slider; closing the editor hides the label again.
    if (auto* editor = label->getCurrentTextEditor())
        editor->setText ("-6", false);
    // False keeps the typed text instead of discarding it, so -6 reaches the slider; it lies
    // within the range of -30 to 0 and is not clipped.
    label->hideEditor (false);
    EXPECT_FALSE (label->isVisible());
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), -6.0);
}

TEST (LabelSliderSkin, PressesSetTheFineDragModifier)
{
    LabelKnob knob (" dB", 0);
    knob.paint();
    knob.skin.mouseDown (guitest::mouseEvent (knob.slider, { 5, 5 }, guitest::left()));
    EXPECT_EQ (knob.slider.getVelocityModeIsSwappable(), true);
    // JUCE's defaults for sensitivity, threshold and offset are 1.0, 1 and 0.0, so these values
    // show that the skin set its own.
    EXPECT_DOUBLE_EQ (knob.slider.getVelocitySensitivity(), 0.01);
    EXPECT_EQ (knob.slider.getVelocityThreshold(), 0);
    EXPECT_DOUBLE_EQ (knob.slider.getVelocityOffset(), 0.1);
}

TEST (LabelSliderSkin, OtherModesDrawTheSuffix)
{
    LabelKnob knob (" ms", 2, 0.0, 1000.0);
    knob.slider.setValue (250.0, juce::dontSendNotification);
    const auto image = knob.paint();
    guitest::saveRender (image, "label_slider_plain");
    EXPECT_TRUE (hasGreenText (image, { 0, 0, 42, 84 }));
    // The value box of this mode ends at x = 47, so green from x = 60 on must be the suffix.
    EXPECT_TRUE (hasGreenText (image, { 60, 0, 25, 84 }));
}

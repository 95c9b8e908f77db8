/*
 * Checks the slider skin in its two roles, knobs and switches, by painting real sliders offscreen
 * and by sending mouse events to the skin directly. Knob pictures are compared with frames from
 * the skin's own strips, and pill-shaped switches with pills drawn by drawPill. The value label's
 * fades run on timers that the tests advance by calling the timer callback themselves, so they
 * need no waiting. A slider is painted before its label or drag callback is used.
 */
#include "gui/controls/SliderLAF.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using LAFs::SliderLAF;

// A slider on a main panel of the design size, dressed in a skin.
struct SkinnedSlider
{
    // The range starts at 0, so a knob's proportional position is its value divided by the
    // maximum. An interval of 0 leaves the range continuous; switches with whole-number positions
    // pass 1.
    SkinnedSlider (int style, bool isSwitch, int w, int h, double maximum, double interval = 0.0)
        : skin (style, isSwitch)
    {
        panel.setSize (1167, 346);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, maximum, interval);
        slider.setLookAndFeel (&skin);
        panel.addAndMakeVisible (slider);
        slider.setBounds (0, 0, w, h);
        skin.setGeometry ((float) w, (float) h, 0, 0, 0, 0);
    }
    // The skin is declared last and so is destroyed first. Detaching it here, before any member
    // goes, keeps the slider from holding a skin that no longer exists.
    ~SkinnedSlider() { slider.setLookAndFeel (nullptr); }

    juce::Image paint() { return guitest::render (slider); }
    // Goes straight to the skin's mouseDown, past the slider's own mouse handling, so the effect
    // on the value is the skin's doing.
    void click (juce::ModifierKeys mods) { skin.mouseDown (guitest::mouseEvent (slider, { 5, 5 }, mods)); }

    juce::Component panel;
    juce::Slider slider;
    SliderLAF skin;
};

TEST (KnobSkin, ShowsTheFrameOfItsProportionalPosition)
{
    struct Case
    {
        int style, size;
        double position;
        int frame;
    };
    // The frame is the position times the last frame number, rounded to the nearest. Style 1 has
    // 160 frames: 0.5 * 159 = 79.5 gives 80, and the full position gives 159. Style 3 has 140: 0.5
    // * 139 = 69.5 gives 70.
    const Case cases[] = { { 1, 144, 0.5, 80 }, { 1, 144, 0.0, 0 }, { 1, 144, 1.0, 159 },
                           { 3, 34, 0.5, 70 },  { 4, 57, 0.25, 35 }, { 18, 54, 0.25, 25 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.style) + " at " + juce::String (c.position));
        SkinnedSlider knob (c.style, false, c.size, c.size, 1.0);
        knob.slider.setValue (c.position, juce::dontSendNotification);
        // The current frame is read after painting, since drawing is what works it out from the
        // value.
        knob.paint();
        EXPECT_EQ (knob.skin.getCurrentFrame(), c.frame);
    }

    // The pixels are those of frame 80.
    SkinnedSlider knob (1, false, 144, 144, 1.0);
    knob.slider.setValue (0.5, juce::dontSendNotification);
    knob.paint();
    // The picture compared is that of a second paint, when whatever the first one sets up is in
    // place.
    const auto image = knob.paint();
    EXPECT_TRUE (guitest::samePixels (image, guitest::flatten (knob.skin.getFrames()[80], 144, 144)));
    // The neighbouring frame has to differ, or the match above could not tell 80 from 79.
    EXPECT_FALSE (guitest::samePixels (image, guitest::flatten (knob.skin.getFrames()[79], 144, 144)));
}

TEST (KnobSkin, FixedFrameOverridesTheValue)
{
    SkinnedSlider knob (3, false, 34, 34, 1.0);
    knob.slider.setValue (1.0, juce::dontSendNotification);
    // The frame number and the switch that puts it to use are set separately. The value still maps
    // to 139, the last frame, so the reported frame and the drawn one differ on purpose.
    knob.skin.setFixedFrame (3);
    knob.skin.setUseFixedFrame (true);
    knob.paint();
    const auto image = knob.paint();
    EXPECT_EQ (knob.skin.getCurrentFrame(), 139);
    EXPECT_TRUE (guitest::samePixels (image, guitest::flatten (knob.skin.getFrames()[3], 34, 34)));
}

TEST (KnobSkin, MissingStripsDrawNothing)
{
    SkinnedSlider offTheme (1, false, 144, 144, 1.0);
    // Style 1 has no strip for this theme. The frame list is then empty, and painting has to leave
    // the image blank instead of indexing into it.
    offTheme.skin.setTheme (5);
    EXPECT_TRUE (offTheme.skin.getFrames().isEmpty());
    EXPECT_TRUE (guitest::isBlank (offTheme.paint()));

    SkinnedSlider unknown (42, false, 50, 50, 1.0);
    EXPECT_TRUE (guitest::isBlank (unknown.paint()));
}

TEST (KnobSkin, ThemeChangesKeepOneStripsFrames)
{
    SliderLAF skin (1, false);
    // Every change has to replace the frames. Adding them up would leave four strips' worth at the
    // end instead of the 160 of one.
    for (int theme : { 0, 2, 1, 0 })
        skin.setTheme (theme);
    EXPECT_EQ (skin.getFrames().size(), 160);
    // Style 1 carries a suffix for theme 0 as well, whereas style 15 uses its bare name there and
    // adds a suffix for a theme with a variant of its own.
    EXPECT_EQ (SliderLAF::stripNameFor (1, 0), "knob1_dark");
    EXPECT_EQ (SliderLAF::stripNameFor (15, 0), "sw15");
    EXPECT_EQ (SliderLAF::stripNameFor (15, 2), "sw15_grey");
    EXPECT_EQ (SliderLAF::stripNameFor (15, 7), "sw15"); // no variant: the shared dark look
}

TEST (SwitchSkin, ShowsTheFrameOfItsIntegerValue)
{
    SkinnedSlider sw (2, true, 30, 30, 2.0, 1.0);
    sw.slider.setValue (2.0, juce::dontSendNotification);
    sw.paint();
    // A switch uses its value as the frame number without scaling: 2 picks the third of the
    // positions 0, 1 and 2.
    EXPECT_TRUE (guitest::samePixels (sw.paint(), guitest::flatten (sw.skin.getFrames()[2], 30, 30)));
    EXPECT_EQ (sw.skin.getPositionCount(), 3);
}

TEST (SwitchSkin, WheelDrawsItsThirdPositionDimmed)
{
    SkinnedSlider wheel (15, true, 46, 34, 2.0, 1.0);
    wheel.slider.setValue (2.0, juce::dontSendNotification);
    wheel.skin.setDimOpacity (0.5f);
    wheel.paint();
    const auto image = wheel.paint();
    const auto frame = guitest::flatten (wheel.skin.getFrames()[2], 46, 34);
    // This pixel is near the left edge at half height. It has to be opaque in the strip, so that
    // the alpha measured in the painted image is due to the dimming alone: 255 * 0.5 is about 128.
    const auto centre = frame.getPixelAt (3, 17);
    ASSERT_EQ (centre.getAlpha(), 255);
    EXPECT_NEAR (image.getPixelAt (3, 17).getAlpha(), 128, 2);
}

TEST (SwitchSkin, ClicksStepThroughThePositions)
{
    struct Case
    {
        int style;
        double maximum, interval, start;
        bool rightButton, shift;
        int defaultPosition;
        double expected;
    };
    // A left click steps forward, a right click back, and both wrap around. Style 13 has a
    // position at 0.5, so its range has no interval and a value is first matched to the nearest
    // position: 0.45 counts as 0.5, and the next one is 1. A default position of -1 means none.
    const Case cases[] = {
        { 2, 2, 1, 2, false, false, -1, 0 },     // left wraps to the first position
        { 2, 2, 1, 0, true, false, -1, 2 },      // right wraps to the last
        { 2, 2, 1, 0, false, false, -1, 1 },
        { 6, 4, 1, 4, false, false, -1, 0 },
        { 11, 1, 1, 1, false, false, -1, 0 },
        { 13, 4, 0, 4, false, false, -1, 0 },    // clip positions 0, 0.5, 1, 2, 3, 4
        { 13, 4, 0, 0, true, false, -1, 4 },
        { 13, 4, 0, 0.45, false, false, -1, 1 }, // 0.45 is nearest to 0.5
        { 13, 4, 0, 0.5, false, false, -1, 1 },
        { 13, 4, 0, 1, true, false, -1, 0.5 },
        { 2, 2, 1, 1, false, true, 0, 0 },       // Shift goes to the default
        { 2, 2, 1, 1, false, true, -1, 2 },      // no default: Shift is ignored
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.style) + " from " + juce::String (c.start));
        SkinnedSlider sw (c.style, true, 44, 19, c.maximum, c.interval);
        sw.skin.setDefaultPosition (c.defaultPosition);
        sw.slider.setValue (c.start, juce::dontSendNotification);
        sw.paint();
        int changes = 0;
        sw.slider.onValueChange = [&] { ++changes; };
        const int shift = c.shift ? juce::ModifierKeys::shiftModifier : 0;
        sw.click (c.rightButton ? guitest::right (shift) : guitest::left (shift));
        EXPECT_DOUBLE_EQ (sw.slider.getValue(), c.expected);
        // A click may notify once at the most, so listeners do not see values in between, such as
        // those passed while wrapping.
        EXPECT_LE (changes, 1);
    }
}

TEST (SwitchSkin, DraggingDisablesTheSliderButClicksStillStep)
{
    SkinnedSlider sw (7, true, 44, 19, 2.0, 1.0);
    sw.paint();
    ASSERT_TRUE (sw.slider.onDragStart);
    // The skin installs this callback to stop a drag from moving a switch. The click still works
    // on the disabled slider because the skin sets the value itself, from 0 to 1.
    sw.slider.onDragStart();
    EXPECT_FALSE (sw.slider.isEnabled());
    sw.click (guitest::left());
    EXPECT_DOUBLE_EQ (sw.slider.getValue(), 1.0);
}

TEST (SwitchSkin, ClipPositionsAndModesDrawAsPills)
{
    struct Case
    {
        int style, index;
        const char* label;
        bool on;
    };
    // Indices beyond the ends take the nearest valid entry: 9 reads as 5, the last clip mode, and
    // -3 as 0.
    const Case cases[] = { { 13, 0, "RAW>CLP", true },  { 13, 1, "RAW>CLP>S/C", true }, { 13, 2, "CLP>OUT", true },
                           { 13, 3, "CLP>MAIN", true }, { 13, 4, "CLP>S/C", true },     { 13, 5, "CLIP OFF", false },
                           { 13, 9, "CLIP OFF", false }, { 14, 0, "DI", false },         { 14, 1, "MID", true },
                           { 14, 2, "SIDE", true },      { 14, -3, "DI", false },        { 12, 0, "", false } };
    for (const auto& c : cases)
    {
        const auto spec = SliderLAF::makeSwitchPillSpec (c.style, c.index);
        EXPECT_EQ (spec.label, juce::String (c.label)) << c.style << "/" << c.index;
        EXPECT_EQ (spec.on, c.on) << c.style << "/" << c.index;
    }

    // The position list is uneven, so values map to the nearest entry: 0.46 is closer to 0.5 than
    // to 0 and gives index 1, while 2 gives index 3. Values outside the range are held to the
    // first or last index.
    const std::pair<double, int> positions[] = { { 0, 0 }, { 0.5, 1 }, { 0.46, 1 }, { 1, 2 }, { 2, 3 },
                                                 { 3, 4 }, { 4, 5 },   { 6, 5 },    { -2, 0 } };
    for (auto [value, index] : positions)
        EXPECT_EQ (SliderLAF::clipPositionIndex (value), index) << value;

    SliderLAF clip (13, true);
    EXPECT_EQ (clip.getPositionCount(), 5);
    // The width is that of the longest label, whatever the current position, so a control sized by
    // it need not change as it is stepped.
    const auto widest = clip.preferredPillWidth (20.0f);
    EXPECT_FLOAT_EQ (widest, SliderLAF::makeSwitchPillSpec (13, 1).preferredWidth (20.0f));

    // The pill of the current position is what the slider shows.
    SkinnedSlider mode (14, true, 80, 20, 2.0, 1.0);
    mode.slider.setValue (1.0, juce::dontSendNotification);
    const auto image = mode.paint();
    juce::Image expected (juce::Image::ARGB, 80, 20, true, juce::SoftwareImageType());
    {
        juce::Graphics g (expected);
        drawPill (g, { 0, 0, 80, 20 }, SliderLAF::makeSwitchPillSpec (14, 1), false, false);
    }
    EXPECT_TRUE (guitest::samePixels (image, expected));
}

TEST (KnobSkin, PressSetsUpFineDrag)
{
    SkinnedSlider knob (4, false, 57, 57, 1.0);
    knob.paint();
    knob.click (guitest::left());
    // These settings are read after the press. Swappable means that holding a modifier key
    // switches between normal and velocity-based dragging.
    EXPECT_DOUBLE_EQ (knob.slider.getVelocitySensitivity(), 0.01);
    EXPECT_EQ (knob.slider.getVelocityThreshold(), 0);
    EXPECT_DOUBLE_EQ (knob.slider.getVelocityOffset(), 0.1);
    EXPECT_TRUE (knob.slider.getVelocityModeIsSwappable());
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 0.0); // knobs do not step
}

// Paints the knob once and then fetches its value label, which the skin provides; the fixture
// keeps a plain pointer and does not own it. The tests drive the fades through tick(), so their
// length is counted in timer calls and not in time.
class ValueLabelFade : public ::testing::Test
{
protected:
    ValueLabelFade() : knob (1, false, 144, 144, 1.0)
    {
        knob.paint();
        label = knob.skin.getValueLabel();
    }

    // Calls the callback directly, whether or not that timer is running. A test that cares has to
    // check isTimerRunning() itself.
    void tick (int timerId, int times)
    {
        for (int i = 0; i < times; ++i)
            knob.skin.timerCallback (timerId);
    }

    SkinnedSlider knob;
    juce::Label* label = nullptr;
};

TEST_F (ValueLabelFade, LabelIsLaidOutUnderTheKnobAndStartsInvisible)
{
    ASSERT_NE (label, nullptr);
    // The label is 116 by 14, centred on (72, 137): the middle of the 144-pixel knob and close to
    // its lower edge.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (72 - 58, 137 - 7, 116, 14));
    EXPECT_FLOAT_EQ (label->getAlpha(), 0.0f);
    EXPECT_FALSE (label->isEditableOnSingleClick());
    // Black at 0x99, which is 153 of 255 or 60 percent opacity.
    EXPECT_EQ (label->findColour (juce::Label::backgroundColourId), juce::Colour (0x99000000));
}

TEST_F (ValueLabelFade, FadesInOverFiveTicksAndBecomesClickable)
{
    knob.skin.mouseEnter (guitest::mouseEvent (knob.slider, { 10, 10 }));
    EXPECT_TRUE (knob.skin.isTimerRunning (SliderLAF::fadeInTimerId));
    EXPECT_EQ (knob.skin.getTimerInterval (SliderLAF::fadeInTimerId), 25);
    // Four ticks must not be enough and the fifth must finish, so the fade takes 5 * 25 = 125 ms.
    // The timer stops itself at full opacity, and only then does a click open the label for
    // typing.
    tick (SliderLAF::fadeInTimerId, 4);
    EXPECT_LT (knob.skin.getLabelAlpha(), 1.0f);
    tick (SliderLAF::fadeInTimerId, 1);
    EXPECT_FLOAT_EQ (knob.skin.getLabelAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (label->getAlpha(), 1.0f);
    EXPECT_FALSE (knob.skin.isTimerRunning (SliderLAF::fadeInTimerId));
    EXPECT_TRUE (label->isEditableOnSingleClick());
    EXPECT_FALSE (label->isEditableOnDoubleClick());
}

TEST_F (ValueLabelFade, FadesOutAfterTheMouseLeavesUnlessTheEditorIsOpen)
{
    knob.skin.mouseEnter (guitest::mouseEvent (knob.slider, { 10, 10 }));
    tick (SliderLAF::fadeInTimerId, 5);

    // The point lies outside the 144-pixel knob. Leaving does not start the fade at once; a wait
    // of one second comes first.
    knob.skin.mouseExit (guitest::mouseEvent (knob.slider, { 200, 200 }));
    EXPECT_EQ (knob.skin.getTimerInterval (SliderLAF::exitWaitTimerId), 1000);

    label->showEditor();
    ASSERT_TRUE (label->isBeingEdited());
    // While the text editor is open the wait timer keeps running and starts no fade, so the label
    // cannot vanish while someone types in it.
    tick (SliderLAF::exitWaitTimerId, 1);
    EXPECT_TRUE (knob.skin.isTimerRunning (SliderLAF::exitWaitTimerId));
    EXPECT_FALSE (knob.skin.isTimerRunning (SliderLAF::fadeOutTimerId));
    // The argument discards the typed text, so closing the editor does not change the value.
    label->hideEditor (true);

    tick (SliderLAF::exitWaitTimerId, 1);
    EXPECT_FALSE (knob.skin.isTimerRunning (SliderLAF::exitWaitTimerId));
    EXPECT_EQ (knob.skin.getTimerInterval (SliderLAF::fadeOutTimerId), 50);
    // Fading out takes ten ticks of 50 ms, half a second, against an eighth of a second for fading
    // in.
    tick (SliderLAF::fadeOutTimerId, 9);
    EXPECT_GT (knob.skin.getLabelAlpha(), 0.0f);
    tick (SliderLAF::fadeOutTimerId, 1);
    EXPECT_FLOAT_EQ (knob.skin.getLabelAlpha(), 0.0f);
    EXPECT_FALSE (knob.skin.isTimerRunning (SliderLAF::fadeOutTimerId));
    EXPECT_FALSE (label->isEditableOnSingleClick()); // an invisible label takes no clicks
}

TEST_F (ValueLabelFade, ReturningMouseStopsTheFadeOut)
{
    knob.skin.mouseEnter (guitest::mouseEvent (knob.slider, { 10, 10 }));
    tick (SliderLAF::fadeInTimerId, 5);
    knob.skin.mouseExit (guitest::mouseEvent (knob.slider, { 200, 200 }));
    tick (SliderLAF::exitWaitTimerId, 1);
    tick (SliderLAF::fadeOutTimerId, 3);
    knob.skin.mouseMove (guitest::mouseEvent (knob.slider, { 10, 10 }));
    EXPECT_FALSE (knob.skin.isTimerRunning (SliderLAF::fadeOutTimerId));
    // Two ticks are enough here, though a fade from zero needs five. The label therefore brightens
    // from the opacity it had reached and does not start over.
    tick (SliderLAF::fadeInTimerId, 2);
    EXPECT_FLOAT_EQ (knob.skin.getLabelAlpha(), 1.0f);
}

TEST (KnobSkin, DisabledValueLabelNeverFades)
{
    SkinnedSlider knob (3, false, 34, 34, 1.0);
    knob.skin.setValueLabelEnabled (false);
    knob.paint();
    knob.skin.mouseEnter (guitest::mouseEvent (knob.slider, { 1, 1 }));
    // With the label switched off, entering the knob starts no timer, and a key press is reported
    // as unused so that it can go on to other handlers.
    EXPECT_FALSE (knob.skin.isTimerRunning (SliderLAF::fadeInTimerId));
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_FALSE (knob.skin.keyPressed (juce::KeyPress ('a'), &knob.slider));
}
} // namespace

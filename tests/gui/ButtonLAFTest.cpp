/*
 * Checks how a button skin turns style, theme, toggle state and timers into what a button shows.
 * Some styles take their frames from a named strip, others are drawn as pills from a spec, and the
 * tests look at both the skin's getters and rendered pixels. A small helper joins one skin to one
 * toggle button and detaches it again at the end. The blink and release timers are not waited for:
 * the tests call mouseUp and then timerCallback themselves, so each phase comes in a fixed order.
 */
#include "gui/controls/ButtonLAF.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using LAFs::ButtonLAF;

// A toggle button dressed in a skin, as the editor sets it up.
struct SkinnedButton
{
    SkinnedButton (int style, bool blink = false, bool momentary = false, int w = 70, int h = 38)
        : skin (style, blink, momentary)
    {
        button.setLookAndFeel (&skin);
        button.setSize (w, h);
    }
    // setLookAndFeel takes no ownership, so the button has to let go of the skin before the two
    // members are destroyed.
    ~SkinnedButton() { button.setLookAndFeel (nullptr); }

    juce::Image paint() { return guitest::render (button); }

    ButtonLAF skin;
    juce::ToggleButton button;
};

TEST (ButtonSkin, FilmStripShowsTheFrameOfTheToggleState)
{
    SkinnedButton b (20);
    b.skin.setGeometry (70, 38, 0, 0, 0, 0);
    const auto& frames = b.skin.getFrames();
    ASSERT_EQ (frames.size(), 2);

    EXPECT_TRUE (guitest::samePixels (b.paint(), guitest::flatten (frames[0], 70, 38)));
    b.button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (guitest::samePixels (b.paint(), guitest::flatten (frames[1], 70, 38)));
}

TEST (ButtonSkin, NothingShowsBeforeTheGeometryIsSet)
{
    SkinnedButton b (20);
    EXPECT_TRUE (guitest::isBlank (b.paint()));
}

TEST (ButtonSkin, StripsAndFrameCountsFollowStyleAndTheme)
{
    struct Case
    {
        int style, theme;
        const char* strip;
        int frames;
    };
    // An unknown theme is handled per style: style 20 falls back to its plain strip in theme 7,
    // while style 5 gets no strip in theme 3. Style 17 is a pill and style 99 is unknown, so both
    // have an empty name and no frames.
    const Case cases[] = { { 5, 0, "eqled_green_dark", 2 }, { 22, 2, "btn22_grey", 3 },   { 29, 0, "btn29_dark", 2 },
                           { 29, 2, "btn29_dark", 2 },       { 29, 1, "btn29_bright", 2 }, { 18, 0, "sw13", 2 },
                           { 21, 0, "sw11", 2 },             { 27, 0, "sw7", 2 },          { 28, 0, "sw8", 2 },
                           { 18, 1, "sw13_bright", 2 },      { 21, 2, "sw11_grey", 2 },    { 27, 1, "sw7_bright", 2 },
                           { 28, 2, "sw8_grey", 2 },         { 20, 1, "btn20_bright", 2 }, { 20, 7, "btn20", 2 },
                           { 99, 1, "", 0 },                 { 5, 3, "", 0 },              { 17, 1, "", 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.style) + " in theme " + juce::String (c.theme));
        ButtonLAF skin (c.style, false, false);
        skin.setTheme (c.theme);
        EXPECT_EQ (ButtonLAF::stripNameFor (c.style, c.theme), juce::String (c.strip));
        EXPECT_EQ (skin.getFrames().size(), c.frames);
    }

    // Back and forth through the themes leaves one strip's frames.
    ButtonLAF skin (22, false, false);
    // Each switch has to replace the frames; if it appended them, the count would grow past three.
    for (int theme : { 0, 2, 1, 0 })
        skin.setTheme (theme);
    EXPECT_EQ (skin.getFrames().size(), 3);
    EXPECT_TRUE (skin.getOnImage() == skin.getFrames()[1]); // frame 2 is never shown
}

TEST (ButtonSkin, PillStylesDrawTheirPills)
{
    struct Case
    {
        int style;
        const char* label;
        int icon, alert;
    };
    const Case cases[] = { { 2, "", 1, 1 },  { 8, "", 3, 0 },     { 9, "", 4, 0 },    { 11, "", 5, 0 },
                           { 13, "", 2, 0 }, { 43, "", 2, 0 },    { 17, "MOD", 0, 0 }, { 31, "S", 0, 1 },
                           { 35, "OS", 0, 0 }, { 36, "ECO", 0, 0 }, { 37, ">B", 0, 0 } };
    for (const auto& c : cases)
    {
        ButtonLAF skin (c.style, false, false);
        ASSERT_TRUE (skin.isPillStyle()) << c.style;
        const auto spec = skin.makePillSpec (true);
        EXPECT_EQ (spec.label, juce::String (c.label)) << c.style;
        EXPECT_EQ (spec.icon, c.icon) << c.style;
        EXPECT_EQ (spec.alert, c.alert) << c.style;
        EXPECT_TRUE (spec.outline);
        EXPECT_TRUE (spec.on);
        // The on flag follows the argument, not a state stored in the skin.
        EXPECT_FALSE (skin.makePillSpec (false).on);
    }
    EXPECT_TRUE (ButtonLAF (38, false, false).isPillStyle());
    EXPECT_FALSE (ButtonLAF (20, false, false).isPillStyle());

    // A lit pill paints green where the unlit one is grey.
    SkinnedButton mod (17, false, false, 80, 24);
    const auto off = mod.paint();
    mod.button.setToggleState (true, juce::dontSendNotification);
    const auto on = mod.paint();
    // Comparing green with red tells a tint from a grey without pinning the exact colour. The
    // pixel sits near the left end at mid height, 24 / 2 = 12.
    EXPECT_GT (on.getPixelAt (6, 12).getGreen() - on.getPixelAt (6, 12).getRed(), 10);
    EXPECT_NEAR (off.getPixelAt (6, 12).getGreen(), off.getPixelAt (6, 12).getRed(), 2);
}

TEST (ButtonSkin, AlternateFramesChangeOnlyTheCopyPill)
{
    ButtonLAF copy (37, false, false);
    copy.setAlternateFrames (true);
    EXPECT_EQ (copy.makePillSpec (false).label, ">A");
    copy.setAlternateFrames (false);
    EXPECT_EQ (copy.makePillSpec (false).label, ">B");

    // Style 36 has a fixed label, so the flag must leave it alone.
    ButtonLAF other (36, false, false);
    other.setAlternateFrames (true);
    EXPECT_EQ (other.makePillSpec (false).label, "ECO");
}

TEST (ButtonSkin, ABPillLightsTheCurrentSlot)
{
    SkinnedButton ab (38, false, false, 100, 20);
    auto image = ab.paint();
    // Columns 4 and 95 mirror each other across the 100 pixel width (99 - 4 = 95), so one sample
    // falls in each slot.
    const auto greenness = [] (juce::Colour c) { return c.getGreen() - c.getRed(); };
    // Slot A (left) lit while the toggle is off.
    EXPECT_GT (greenness (image.getPixelAt (4, 10)), 10);
    EXPECT_LE (greenness (image.getPixelAt (95, 10)), 2);
    ab.button.setToggleState (true, juce::dontSendNotification);
    image = ab.paint();
    EXPECT_LE (greenness (image.getPixelAt (4, 10)), 2);
    EXPECT_GT (greenness (image.getPixelAt (95, 10)), 10);
}

TEST (ButtonSkin, BlinkAlternatesTheLitFrameAfterAClick)
{
    SkinnedButton b (23, true, false, 32, 32);
    b.skin.setGeometry (32, 32, 0, 0, 0, 0);
    b.paint(); // hooks the skin to its button
    const auto& frames = b.skin.getFrames();
    b.button.setToggleState (true, juce::dontSendNotification);
    EXPECT_FALSE (b.skin.isTimerRunning (ButtonLAF::blinkTimerId)); // no blink before a click

    // The skin's handler is called directly, so the button's own click handling does not run and
    // the toggle state set above stays on.
    b.skin.mouseUp (guitest::mouseEvent (b.button, { 5, 5 }));
    EXPECT_TRUE (b.skin.isTimerRunning (ButtonLAF::blinkTimerId));
    EXPECT_EQ (b.skin.getTimerInterval (ButtonLAF::blinkTimerId), 500);
    EXPECT_TRUE (b.skin.getOnImage() == frames[1]);

    // One call stands for one 500 ms interval and flips the phase: lit, unlit, then lit again.
    b.skin.timerCallback (ButtonLAF::blinkTimerId);
    EXPECT_TRUE (b.skin.getOnImage() == frames[0]);
    EXPECT_TRUE (guitest::samePixels (b.paint(), guitest::flatten (frames[0], 32, 32)));
    b.skin.timerCallback (ButtonLAF::blinkTimerId);
    EXPECT_TRUE (b.skin.getOnImage() == frames[1]);

    // A click in the unlit phase restarts lit.
    b.skin.timerCallback (ButtonLAF::blinkTimerId);
    // The callback before this left the phase unlit, so a click that merely kept the phase would
    // fail both checks below.
    b.skin.mouseUp (guitest::mouseEvent (b.button, { 5, 5 }));
    EXPECT_TRUE (b.skin.isBlinkLit());
    EXPECT_TRUE (b.skin.getOnImage() == frames[1]);
}

TEST (ButtonSkin, BlinkingPillShowsOffInItsUnlitPhase)
{
    ButtonLAF solo (31, true, false);
    // This button only serves as the source of the event. It wears no skin, because makePillSpec
    // receives the toggle state as an argument.
    juce::ToggleButton button;
    solo.mouseUp (guitest::mouseEvent (button, { 1, 1 }));
    EXPECT_TRUE (solo.makePillSpec (true).on);
    solo.timerCallback (ButtonLAF::blinkTimerId);
    // A blinking pill is on only when the toggle is on and the phase is lit, so the off state
    // stays off in both phases.
    EXPECT_FALSE (solo.makePillSpec (true).on);
    EXPECT_FALSE (solo.makePillSpec (false).on);
    solo.timerCallback (ButtonLAF::blinkTimerId);
    EXPECT_TRUE (solo.makePillSpec (true).on);
    EXPECT_FALSE (solo.makePillSpec (false).on);
}

TEST (ButtonSkin, MomentaryButtonTurnsOffAfterTheReleaseDelay)
{
    SkinnedButton gear (13, false, true, 30, 20);
    gear.paint();
    int notifications = 0;
    gear.button.onClick = [&] { ++notifications; };
    gear.button.setToggleState (true, juce::dontSendNotification);

    gear.skin.mouseUp (guitest::mouseEvent (gear.button, { 3, 3 }));
    gear.skin.mouseUp (guitest::mouseEvent (gear.button, { 3, 3 })); // a second click restarts the delay
    EXPECT_TRUE (gear.skin.isTimerRunning (ButtonLAF::releaseTimerId));
    EXPECT_EQ (gear.skin.getTimerInterval (ButtonLAF::releaseTimerId), 300);
    // The release itself changes nothing yet; the button stays on until the delay has run out.
    EXPECT_TRUE (gear.button.getToggleState());

    // Cleared here so that the last check counts only what the timer callback sends.
    notifications = 0;
    gear.skin.timerCallback (ButtonLAF::releaseTimerId);
    EXPECT_FALSE (gear.button.getToggleState());
    EXPECT_FALSE (gear.skin.isTimerRunning (ButtonLAF::releaseTimerId));
    EXPECT_EQ (notifications, 0); // released silently
}

TEST (ButtonSkin, UnknownThemeLoadsNoStripAndDrawsNothing)
{
    SkinnedButton b (5, false, false, 79, 79);
    b.skin.setTheme (7);
    // The geometry is set so that the blank picture comes from the missing strip and not from a
    // missing size.
    b.skin.setGeometry (79, 79, 0, 0, 0, 0);
    EXPECT_FALSE (b.skin.getOffImage().isValid());
    EXPECT_FALSE (b.skin.getOnImage().isValid());
    EXPECT_TRUE (guitest::isBlank (b.paint()));
}
} // namespace

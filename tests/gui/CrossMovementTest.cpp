/*
 * Checks the link that moves one slider by the opposite amount of another while a gesture is open.
 * Pressing a slider with exactly the chosen modifiers opens the gesture, each timer step carries
 * the source's movement over to the follower, and the release carries over what is left before
 * closing it. A callback reports true on opening and false on closing, also when the link is
 * destroyed in between. The tests call press, step and release directly, so a slider moves only
 * when they set it.
 */
#include "gui/controls/CrossMovement.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Two named sliders on a panel and the link between them.
struct LinkedPair
{
    LinkedPair (bool bidirectional, double minA = -24, double maxA = 24, double minB = -24, double maxB = 24)
        : a ("intrim"), b ("qv_z47_outtrim_sldr")
    {
        a.setRange (minA, maxA);
        b.setRange (minB, maxB);
        panel.setSize (400, 200);
        panel.addAndMakeVisible (a);
        panel.addAndMakeVisible (b);
        a.setBounds (0, 0, 100, 100);
        b.setBounds (200, 0, 100, 100);
        // The link refers to both sliders and is declared after them, so it is destroyed while
        // they still exist.
        link = std::make_unique<CrossMovement> (a, b, bidirectional);
        link->onActive = [this] (bool on) { calls.push_back (on); };
    }

    void pressLink (juce::Slider& s, int extraMods)
    {
        // Only the link gets this event, not the slider, so a press does not move the slider's
        // value.
        link->mouseDown (guitest::mouseEvent (s, { 50, 50 }, guitest::left (extraMods)));
    }
    void release (juce::Slider& s) { link->mouseUp (guitest::mouseEvent (s, { 50, 50 }, guitest::left())); }
    void tick() { link->timerCallback (CrossMovement::stepTimerId); }

    juce::Component panel;
    juce::Slider a, b;
    std::vector<bool> calls; // outlives the link, which reports an open gesture when destroyed
    std::unique_ptr<CrossMovement> link;
};

constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
} // namespace

TEST (CrossMovement, ModifiersDecideWhetherAGestureStarts)
{
    struct Case
    {
        int setting, mods;
        bool starts;
    };
    // The modifiers must match exactly: setting 1 wants shift, 2 wants ctrl and 6 wants both. One
    // key too many blocks the gesture just as one too few does.
    const Case cases[] = { { 1, shift, true },        { 1, 0, false },         { 1, shift | ctrl, false },
                           { 1, ctrl, false },         { 2, ctrl, true },       { 2, shift | ctrl, false },
                           { 6, shift | ctrl, true },  { 6, shift, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.setting) + " / " + juce::String (c.mods));
        LinkedPair pair (true);
        pair.link->modifiers = c.setting;
        pair.a.setValue (2.0);
        pair.b.setValue (-1.0);
        pair.pressLink (pair.a, c.mods);
        EXPECT_EQ (pair.link->isActive(), c.starts);
        pair.a.setValue (5.0);
        pair.tick();
        // The source went from 2 to 5, so a started gesture takes the follower from -1 down by 3
        // to -4.
        EXPECT_DOUBLE_EQ (pair.b.getValue(), c.starts ? -4.0 : -1.0);
        EXPECT_EQ (pair.calls, c.starts ? std::vector<bool> { true } : std::vector<bool> {});
    }
}

TEST (CrossMovement, MovesTheFollowerByTheOppositeAmount)
{
    struct Case
    {
        bool bidirectional;
        bool pressB;
        double a0, b0, moveTo;
        double expectA, expectB;
    };
    // In the second case trim out falls by 2, from -1 to -3, so trim in rises from 2 to 4. In the
    // last case the source falls by 10 and the follower would reach 30, but its range ends at 24.
    const Case cases[] = {
        { true, false, 2.0, -1.0, 5.0, 5.0, -4.0 },   // trim in drives trim out
        { true, true, 2.0, -1.0, -3.0, 4.0, -3.0 },   // trim out drives trim in
        { false, true, 2.0, -1.0, -3.0, 2.0, -3.0 },  // one-way link: MAIN OUT moves alone
        { true, false, 0.0, 20.0, -10.0, -10.0, 24.0 }, // follower stops at its maximum
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a0) + " " + juce::String (c.b0) + " -> " + juce::String (c.moveTo));
        LinkedPair pair (c.bidirectional);
        pair.a.setValue (c.a0);
        pair.b.setValue (c.b0);
        auto& source = c.pressB ? pair.b : pair.a;
        pair.pressLink (source, shift);
        source.setValue (c.moveTo);
        pair.tick();
        // A second step without movement must change nothing; a link that applied the same
        // distance twice would fail here.
        pair.tick();
        EXPECT_DOUBLE_EQ (pair.a.getValue(), c.expectA);
        EXPECT_DOUBLE_EQ (pair.b.getValue(), c.expectB);
    }
}

TEST (CrossMovement, KeepsTheSumOverAWholeDragWithManyTicks)
{
    LinkedPair pair (true);
    pair.a.setValue (2.0);
    pair.b.setValue (-1.0);
    pair.pressLink (pair.a, shift);
    // The start values add up to 2 - 1 = 1. The steps are multiples of a quarter, which doubles
    // hold exactly, so no rounding error builds up.
    for (double v : { 2.5, 3.25, 1.0, -6.0, -2.0, 7.5 })
    {
        pair.a.setValue (v);
        pair.tick();
        EXPECT_DOUBLE_EQ (pair.a.getValue() + pair.b.getValue(), 1.0);
    }
}

TEST (CrossMovement, MirrorsTheLastMovementBeforeTheRelease)
{
    LinkedPair pair (true);
    pair.a.setValue (2.0);
    pair.b.setValue (-1.0);
    pair.pressLink (pair.a, shift);
    pair.a.setValue (4.0);
    pair.tick();
    pair.a.setValue (6.0); // moved after the last tick
    // The follower stood at -3 after the step. The release still has to pass on the move from 4 to
    // 6, which brings it to -5.
    pair.release (pair.a);
    EXPECT_DOUBLE_EQ (pair.b.getValue(), -5.0);
    EXPECT_FALSE (pair.link->isActive());
    EXPECT_EQ (pair.link->getSourceName(), "empty");
    EXPECT_EQ (pair.calls, (std::vector<bool> { true, false }));

    // Nothing follows after the release.
    pair.a.setValue (0.0);
    pair.tick();
    EXPECT_DOUBLE_EQ (pair.b.getValue(), -5.0);
}

TEST (CrossMovement, AFollowerAtItsLimitKeepsTheNewOffset)
{
    LinkedPair pair (true, -24, 24, -10, 10);
    pair.a.setValue (0.0);
    pair.b.setValue (-8.0);
    pair.pressLink (pair.a, shift);
    pair.a.setValue (5.0);
    pair.tick();
    EXPECT_DOUBLE_EQ (pair.b.getValue(), -10.0);
    pair.a.setValue (8.0);
    pair.tick();
    EXPECT_DOUBLE_EQ (pair.b.getValue(), -10.0);
    // The link works from the last position and not from the start. Turning back by 2 lifts the
    // follower from -10 to -8; measured from the start it would be -8 - 6 = -14 and stay stuck at
    // the limit.
    pair.a.setValue (6.0); // turning back moves the follower up from its minimum at once
    pair.tick();
    EXPECT_DOUBLE_EQ (pair.b.getValue(), -8.0);
}

TEST (CrossMovement, GainModeMirrorsInDecibels)
{
    LinkedPair pair (false, 0.0, 4.0, 0.0, 4.0);
    // Equal and opposite decibels keep the product of both gains constant, here 1 * 1, so 2 pairs
    // with 0.5 and 0.25 pairs with 4.
    pair.link->gainMode = true;
    pair.a.setValue (1.0);
    pair.b.setValue (1.0);
    pair.pressLink (pair.a, shift);
    pair.a.setValue (2.0); // +6.02 dB
    pair.tick();
    EXPECT_NEAR (pair.b.getValue(), 0.5, 1e-9);
    pair.a.setValue (0.25); // -12.04 dB: the follower rises by as much
    pair.tick();
    EXPECT_NEAR (pair.b.getValue(), 4.0, 1e-9);
}

TEST (CrossMovement, TheDestructorEndsAnOpenGesture)
{
    LinkedPair pair (true);
    pair.pressLink (pair.a, shift);
    // No release comes first, so the closing false can only be sent by the destructor. The list
    // belongs to the pair and is still there to receive it.
    pair.link.reset();
    EXPECT_EQ (pair.calls, (std::vector<bool> { true, false }));
}

/*
 * Checks a clickable value box: which mouse buttons click it, when it repaints and what its pill
 * shows. Mouse events are passed straight to the box, a probe counts its repaints, and the pill's
 * description is read from a static function before one rendering is saved as an image.
 */
#include "gui/controls/MatchBox.h"

#include "GuiTestSupport.h"
#include "RepaintProbe.h"

#include <gtest/gtest.h>

TEST (MatchBox, OnlyAPlainLeftClickPressesIt)
{
    struct Case
    {
        juce::ModifierKeys mods;
        bool clicks;
    };
    // A right button held along with the left blocks the click, while Shift does not.
    const Case cases[] = { { guitest::left(), true },
                           { guitest::right(), false },
                           { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                 | juce::ModifierKeys::rightButtonModifier),
                             false },
                           { guitest::left (juce::ModifierKeys::shiftModifier), true } };
    for (const auto& c : cases)
    {
        // A fresh box for each case keeps a pressed state from carrying over to the next.
        juce::Component parent;
        parent.setSize (200, 100);
        MatchBox box ("match");
        parent.addAndMakeVisible (box);
        box.setBounds (0, 0, 100, 30);
        int clicks = 0;
        box.onClick = [&clicks] { ++clicks; };
        box.mouseDown (guitest::mouseEvent (box, { 10, 10 }, c.mods));
        box.mouseUp (guitest::mouseEvent (box, { 10, 10 }, c.mods));
        EXPECT_EQ (clicks, c.clicks ? 1 : 0) << c.mods.getRawFlags();
    }
}

TEST (MatchBox, RepaintsOnlyWhenTextOrStateChange)
{
    juce::Component parent;
    parent.setSize (200, 100);
    MatchBox box ("match");
    parent.addAndMakeVisible (box);
    box.setBounds (0, 0, 100, 30);
    // Attached after the bounds are set, so repaints caused by the layout stay out of the count.
    guitest::RepaintProbe probe (box);
    struct Step
    {
        const char* text;
        bool active;
        // A running total, not a count per step: repeating the same text and state leaves it
        // alone, and a change of either adds one.
        int repaints;
    };
    const Step steps[] = { { "+1.5", true, 1 }, { "+1.5", true, 1 }, { "+1.5", false, 2 }, { "-3.0", false, 3 },
                           { "-3.0", false, 3 } };
    for (const auto& s : steps)
    {
        box.setValueText (s.text, s.active);
        EXPECT_EQ (probe.count, s.repaints) << s.text << " " << s.active;
    }
    EXPECT_EQ (box.getValueText(), "-3.0");
}

TEST (MatchBox, ThePillReadsMatchAndDimsWhileInactive)
{
    const auto spec = MatchBox::matchPillSpec ("+2.5", false);
    EXPECT_EQ (spec.label, "MATCH");
    EXPECT_EQ (spec.value, "+2.5");
    EXPECT_EQ (spec.widthSample, "+24.0");
    // Dim is the opposite of the active flag passed in.
    EXPECT_TRUE (spec.dim);
    EXPECT_TRUE (spec.outline);
    EXPECT_FALSE (MatchBox::matchPillSpec ("+2.5", true).dim);

    MatchBox box ("match");
    box.setSize (110, 26);
    box.setValueText ("+2.5", true);
    guitest::saveRender (guitest::render (box), "match_box");
}

/*
 * Checks a lamp that loads a two-frame strip by theme and colour and picks the frame by its dark
 * value. It also checks that only a change of that value asks for a repaint.
 */
#include "gui/controls/EQLEDComponent.h"

#include "GuiTestSupport.h"
#include "RepaintProbe.h"

#include <gtest/gtest.h>

TEST (EQLED, DarkPicksTheFrame)
{
    struct Case
    {
        int dark;
        int frame; // -1 nothing
    };
    // The order is reversed: dark 1 shows frame 0 and dark 0 shows frame 1. Other values draw
    // nothing.
    const Case cases[] = { { 1, 0 }, { 0, 1 }, { 2, -1 }, { -1, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dark);
        EQLEDComponent lamp;
        lamp.setSize (79, 79);
        lamp.setLed (1, 0, c.dark);
        const auto image = guitest::render (lamp);
        if (c.frame < 0)
            EXPECT_TRUE (guitest::isBlank (image));
        else
            EXPECT_TRUE (guitest::samePixels (image, guitest::flatten (lamp.getFrames()[c.frame], 79, 79), 2));
    }
}

TEST (EQLED, RepaintsOnlyWhenDarkChangesEvenAcrossThemes)
{
    juce::Component parent;
    parent.setSize (100, 100);
    EQLEDComponent lamp;
    parent.addAndMakeVisible (lamp);
    lamp.setBounds (0, 0, 40, 40);
    guitest::RepaintProbe probe (lamp);
    // No repaint is expected even from this first call, because it leaves the dark value as it
    // was.
    lamp.setLed (0, 0, 0);
    lamp.setLed (2, 1, 0); // other theme and colour, same dark
    EXPECT_EQ (probe.count, 0);
    lamp.setLed (2, 1, 1);
    EXPECT_EQ (probe.count, 1);
}

TEST (EQLED, KeepsTwoFramesThroughManyUpdatesAndNoneForUnknownStrips)
{
    EQLEDComponent lamp;
    // The strip changes on nearly every pass, so frames that were added and not replaced would
    // pile up.
    for (int i = 0; i < 5000; ++i)
        lamp.setLed (i % 3, i % 2, i % 2);
    EXPECT_EQ (lamp.getFrames().size(), 2);
    struct Case
    {
        int theme, colour;
        bool loads;
    };
    const Case cases[] = { { 0, 0, true }, { 1, 1, true }, { 2, 1, true }, { 3, 0, false }, { 0, 2, false }, { -1, 0, false } };
    for (const auto& c : cases)
    {
        // Dark stays at 0 here, so the strip has to follow theme and colour without a change of
        // that value.
        lamp.setLed (c.theme, c.colour, 0);
        EXPECT_EQ (lamp.getFrames().size(), c.loads ? 2 : 0) << c.theme << "/" << c.colour;
    }
}

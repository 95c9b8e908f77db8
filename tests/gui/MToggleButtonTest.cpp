/*
 * Checks that a toggle button accepts the mouse only inside a rectangle given as fractions of its
 * size, with left and top edges in, right and bottom edges out.
 */
#include "gui/controls/MToggleButton.h"

#include <gtest/gtest.h>

TEST (MToggleButtonHitArea, AcceptsClicksInsideItsFractionRectangle)
{
    struct Case
    {
        // For example, (0.5, 0.25, 0.5, 0.5) covers x 25 to 50 and y 10 to 30, so (25, 10) hits
        // and (30, 30) misses.
        float x, y, w, h;
        int px, py;
        bool hit;
    };
    // 50 x 40 button.
    const Case cases[] = { { 0, 0, 1, 1, 0, 0, true },         { 0, 0, 1, 1, 49, 39, true },
                           { 0, 0, 1, 1, 50, 20, false },      { 0, 0, 1, 1, 20, 40, false },
                           { 0.5f, 0.25f, 0.5f, 0.5f, 25, 10, true }, { 0.5f, 0.25f, 0.5f, 0.5f, 24, 10, false },
                           { 0.5f, 0.25f, 0.5f, 0.5f, 30, 30, false } };
    for (const auto& c : cases)
    {
        MToggleButton b ("lmtr");
        b.setSize (50, 40);
        b.hitX = c.x;
        b.hitY = c.y;
        b.hitW = c.w;
        b.hitH = c.h;
        EXPECT_EQ (b.hitTest (c.px, c.py), c.hit) << c.px << "," << c.py;
    }
    MToggleButton b ("lmtr");
    EXPECT_EQ (b.getName(), "lmtr");
}

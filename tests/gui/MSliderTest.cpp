/*
 * Checks which points of a slider accept the mouse in several hit modes. The tests size an
 * MSlider, set the mode and its shape fields, then call hitTest directly; the shape fields are
 * fractions that scale with the component. Modes 2 and 4 also accept a second rectangle along the
 * bottom.
 */
#include "gui/controls/MSlider.h"

#include <gtest/gtest.h>

TEST (MSliderHitShape, ModesAcceptTheirShapes)
{
    // The circle's edge counts as inside: (70, 40) is exactly 20 from the centre, (71, 40) is 21.
    // The second rectangle leaves out its right edge at 10 + 80 = 90.
    struct Case
    {
        const char* what;
        int mode;
        int x, y;
        bool hit;
    };
    // 100 x 80; circle centred (50, 40) radius 0.5 x 40 = 20; second rectangle (10, 64, 80, 16).
    const Case cases[] = {
        { "mode 0 anywhere", 0, 0, 0, true },           { "mode 0 far corner", 0, 99, 79, true },
        { "mode 1 defaults: nothing", 1, 99, 79, false }, { "mode 1 defaults: origin", 1, 0, 0, false },
        { "circle centre", 2, 50, 40, true },           { "circle edge", 2, 70, 40, true },
        { "outside circle", 2, 71, 40, false },         { "second rectangle", 2, 10, 64, true },
        { "right of second rectangle", 2, 90, 70, false }, { "mode 7 anywhere", 7, 3, 3, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MSlider s ("knob");
        s.setSize (100, 80);
        s.hitMode = c.mode;
        s.circleCentreX = 1.0f;
        s.circleCentreY = 1.0f;
        s.circleRadius = 0.5f;
        EXPECT_EQ (s.hitTest (c.x, c.y), c.hit);
    }
    MSlider s ("knob");
    EXPECT_EQ (s.getName(), "knob");
}

TEST (MSliderHitShape, RectangleModeIncludesLeftAndTopEdges)
{
    MSlider s ("knob");
    s.setSize (100, 100);
    s.hitMode = 1;
    // On 100 x 100 these fractions give x 25 to 75 and y 37.5 to 62.5, so y 38 and 62 hit while 37
    // and 63 miss. The right edge, x = 75, is already outside.
    s.rectX = 0.25f;
    s.rectY = 0.375f;
    s.rectW = 0.5f;
    s.rectH = 0.25f;
    struct Case
    {
        int x, y;
        bool hit;
    };
    const Case cases[] = { { 25, 38, true }, { 74, 62, true }, { 75, 50, false }, { 50, 63, false }, { 24, 50, false }, { 25, 37, false } };
    for (const auto& c : cases)
        EXPECT_EQ (s.hitTest (c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST (MSliderHitShape, BandFollowsItsCurveOnTheChosenSide)
{
    // 100 x 100, band 10 wide; with bandSide set the curve runs from (82, 0) bulging left to x ~ 35.
    struct Case
    {
        // Side 0 mirrors side 1 about x = 50: 82 becomes 18 and 37 becomes 63.
        float side;
        int x, y;
        bool hit;
    };
    const Case cases[] = { { 1.0f, 82, 2, true },  { 1.0f, 37, 40, true },  { 1.0f, 60, 40, false },
                           { 1.0f, 18, 2, false }, { 0.0f, 18, 2, true },   { 0.0f, 63, 40, true },
                           { 0.0f, 82, 2, false }, { 1.0f, 50, 90, true } }; // last: the second rectangle
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.side) + " at " + juce::String (c.x) + "," + juce::String (c.y));
        MSlider s ("band");
        s.setSize (100, 100);
        s.hitMode = 4;
        s.bandSide = c.side;
        s.bandThickness = 0.1f;
        EXPECT_EQ (s.hitTest (c.x, c.y), c.hit);
    }
    MSlider s ("band");
    s.setSize (100, 100);
    s.hitMode = 4;
    // Called for what it records: getLastExtraRectangle() then reports the second rectangle, at
    // 10% and 80% of the size, 80% wide and 20% high.
    s.hitTest (0, 0);
    EXPECT_EQ (s.getLastExtraRectangle(), juce::Rectangle<float> (10.0f, 80.0f, 80.0f, 20.0f));
}

/*
 * Checks a ring-shaped meter that polls a reading and shows one of 160 frames. A poll limits the
 * reading to 0..1, bends it with an exponent that depends on the ring's colour, and rounds it to a
 * frame from 0 to 159. The blue strip grows brighter with the frame number and the red one grows
 * darker, which is why their starting frames differ. The tests set the reading and call the poll
 * themselves, then look at the frame index, the strip's pixels or the repaint count.
 */
#include "gui/controls/CircleLEDComponent.h"

#include "GuiTestSupport.h"
#include "RepaintProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Ring
{
    // The ring reads the member through this pointer, so the struct must stay where it was built;
    // a copy would still poll the first one's reading.
    explicit Ring (int colour) : ring ([this] { return reading; }, colour) { ring.setSize (205, 176); }
    float reading = 0.0f;
    CircleLEDComponent ring;
};

// Returns a count of pixels, so results compare only between frames of the same size. A pixel
// counts when it is nearly opaque, bright, saturated and within 0.08 of the wanted hue.
double litFraction (const juce::Image& frame, juce::Colour hueOf)
{
    // Share of the bright, saturated pixels of the ring's colour.
    int lit = 0;
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x)
        {
            const auto p = frame.getPixelAt (x, y);
            if (p.getAlpha() > 200 && p.getBrightness() > 0.8f && p.getSaturation() > 0.5f
                && std::abs (p.getHue() - hueOf.getHue()) < 0.08f)
                ++lit;
        }
    return lit;
}
} // namespace

TEST (CircleLED, MapsReadingsThroughTheColoursSkewToAFrame)
{
    struct Case
    {
        int colour;
        float reading;
        int frame;
    };
    // Adding 0.5 before floor rounds to the nearest frame. For 0.5 the exponent 0.99 gives 159 *
    // 0.503 = 80.05, so 80, and 1.09 gives 159 * 0.470 = 74.7, so 75.
    const auto skewed = [] (float x, float skew) { return (int) std::floor (159.0 * std::pow (x, skew) + 0.5); };
    const Case cases[] = { { 0, 1.2f, 159 },  { 0, -0.5f, 0 },   { 0, 0.0f, 0 },    { 0, 1.0f, 159 },
                           { 0, 0.5f, skewed (0.5f, 0.99f) },     { 0, 0.25f, skewed (0.25f, 0.99f) },
                           { 1, 1.2f, 159 },  { 1, -0.5f, 0 },   { 1, 0.5f, skewed (0.5f, 1.09f) },
                           { 1, 0.1f, skewed (0.1f, 1.09f) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.colour) + " at " + juce::String (c.reading));
        Ring r (c.colour);
        r.reading = c.reading;
        r.ring.timerCallback (CircleLEDComponent::pollTimerId);
        EXPECT_EQ (r.ring.frameIndex(), c.frame);
    }
    // The red ring lags in the lower half, the blue one runs almost linearly.
    EXPECT_EQ (skewed (0.5f, 0.99f), 80);
    EXPECT_EQ (skewed (0.5f, 1.09f), 75);
}

TEST (CircleLED, StartsAtTheDarkEndOfItsStrip)
{
    Ring blue (0), red (1);
    EXPECT_EQ (blue.ring.frameIndex(), 0);
    // Before the first poll red rests on 159, its dark end. A polled reading of 0 or less moves it
    // to frame 0, the bright end.
    EXPECT_EQ (red.ring.frameIndex(), 159);
}

TEST (CircleLED, BlueLightsWithTheFrameAndRedRunsBackwards)
{
    Ring blue (0), red (1);
    ASSERT_EQ (blue.ring.getFrames().size(), 160);
    ASSERT_EQ (red.ring.getFrames().size(), 160);
    const auto& b = blue.ring.getFrames();
    const auto& r = red.ring.getFrames();
    const auto blueHue = juce::Colour (0xff3aa8ff), redHue = juce::Colour (0xffff4a3a);
    EXPECT_LT (litFraction (b[0], blueHue), litFraction (b[80], blueHue));
    EXPECT_LT (litFraction (b[80], blueHue), litFraction (b[159], blueHue));
    EXPECT_GT (litFraction (r[0], redHue), litFraction (r[80], redHue));
    EXPECT_GT (litFraction (r[80], redHue), litFraction (r[159], redHue));

    // A picture of the two rings at three readings.
    juce::Image sheet (juce::Image::ARGB, 205 * 3, 176 * 2, true, juce::SoftwareImageType());
    {
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff202225));
        int column = 0;
        for (float reading : { 0.0f, 0.5f, 1.0f })
        {
            for (auto* ring : { &blue, &red })
            {
                ring->reading = reading;
                ring->ring.timerCallback (CircleLEDComponent::pollTimerId);
                // setOrigin adds to the current origin, so without restoring the state each ring
                // would be drawn further off than the last.
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (205 * column, ring == &blue ? 0 : 176);
                ring->ring.paintEntireComponent (g, false);
            }
            ++column;
        }
    }
    guitest::saveRender (sheet, "rings");
}

TEST (CircleLED, RepaintsOnlyWhenTheValueChanges)
{
    juce::Component parent;
    parent.setSize (300, 300);
    Ring r (0);
    parent.addAndMakeVisible (r.ring);
    guitest::RepaintProbe probe (r.ring);
    r.reading = 0.4f;
    r.ring.timerCallback (CircleLEDComponent::pollTimerId);
    // The first poll may repaint more than once, so later counts are compared with this one and
    // not with a fixed number.
    const auto first = probe.count;
    EXPECT_GE (first, 1);
    for (int i = 0; i < 10; ++i)
        r.ring.timerCallback (CircleLEDComponent::pollTimerId);
    EXPECT_EQ (probe.count, first);
    // This small step is enough to change the picture: 0.4 falls on frame 64 and 0.41 on frame 66.
    r.reading = 0.41f;
    r.ring.timerCallback (CircleLEDComponent::pollTimerId);
    EXPECT_GT (probe.count, first);
}

TEST (CircleLED, ThemesSwapTheStripAndUnknownThemesDrawNothing)
{
    Ring r (1);
    for (int theme : { 0, 1, 2 })
    {
        r.ring.setTheme (theme);
        EXPECT_EQ (r.ring.getFrames().size(), 160) << theme;
    }
    EXPECT_NE (CircleLEDComponent::stripNameFor (0, 1), CircleLEDComponent::stripNameFor (2, 1));
    // An unknown theme must also drop the frames of the theme before it, or the ring would go on
    // drawing the old strip.
    r.ring.setTheme (3);
    EXPECT_TRUE (r.ring.getFrames().isEmpty());
    EXPECT_TRUE (guitest::isBlank (guitest::render (r.ring)));
}

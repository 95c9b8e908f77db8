#include "resources/ArtImages.h"
#include "resources/ArtTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
TEST (ArtTable, EveryEntryIsEmbeddedAtItsOwnSize)
{
    std::set<std::string> names;
    for (const auto& strip : art::strips)
    {
        SCOPED_TRACE (strip.name);
        EXPECT_TRUE (names.insert (strip.name).second) << "duplicate name";
        const auto image = art::loadImage (strip.name);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), strip.width);
        EXPECT_EQ (image.getHeight(), strip.height);
        EXPECT_GT (strip.frames, 0);
    }
}

TEST (ArtTable, BindingSizesOfTheLargeStrips)
{
    struct Case
    {
        const char* name;
        int width, height, frames;
    };
    const Case cases[] = { { "knob1_dark", 144, 23040, 160 }, { "knob1_bright", 144, 23040, 160 },
                           { "knob1_grey", 144, 23040, 160 }, { "meter_bar", 34, 29575, 65 },
                           { "meter_peak", 34, 15015, 33 },   { "needle0", 260, 21240, 180 },
                           { "needle1", 260, 21240, 180 },    { "clip_dark", 315, 2400, 100 },
                           { "limiter_box", 104, 3366, 99 },  { "knob18", 54, 13200, 100 } };
    for (const auto& c : cases)
    {
        const auto* strip = art::findStrip (c.name);
        ASSERT_NE (strip, nullptr) << c.name;
        EXPECT_EQ (strip->width, c.width) << c.name;
        EXPECT_EQ (strip->height, c.height) << c.name;
        EXPECT_EQ (strip->frames, c.frames) << c.name;
    }
    EXPECT_EQ (art::findStrip ("no_such_strip"), nullptr);
}

TEST (ArtImages, ImagesAreDecodedOnceAndShared)
{
    const auto a = art::loadImage ("btn20");
    const auto b = art::loadImage ("btn20");
    EXPECT_TRUE (a == b); // same pixel data
    EXPECT_FALSE (art::loadImage ("no_such_strip").isValid());
    EXPECT_FALSE (art::loadImage ("").isValid());
}

TEST (ArtImages, CuttingIgnoresRowsLeftOverAtTheBottom)
{
    // 44 x 58 in 2 frames gives 29-pixel frames; in 3 frames 19-pixel frames (one row unused).
    const auto strip = art::loadImage ("sw7");
    const auto halves = art::cutFrames (strip, 2);
    const auto thirds = art::cutFrames (strip, 3);
    ASSERT_EQ (halves.size(), 2);
    ASSERT_EQ (thirds.size(), 3);
    EXPECT_EQ (halves[1].getHeight(), 29);
    EXPECT_EQ (thirds[2].getHeight(), 19);
    EXPECT_EQ (thirds[2].getWidth(), 44);

    EXPECT_TRUE (art::cutFrames (juce::Image(), 3).isEmpty());
    EXPECT_TRUE (art::cutFrames (strip, 0).isEmpty());
    // A frame size larger than the strip yields only the frames that fit.
    EXPECT_EQ (art::cutFrames (strip, 5, 44, 19).size(), 3);
}

TEST (ArtImages, FramesDifferAlongTheStrip)
{
    // The first and last frame of every strip show different states.
    for (const auto& strip : art::strips)
    {
        const auto frames = art::loadFrames (strip.name, strip.frames);
        ASSERT_EQ (frames.size(), strip.frames) << strip.name;
        if (strip.frames < 2)
            continue; // a single picture, such as the logo
        const auto& first = frames.getReference (0);
        const auto& last = frames.getReference (strip.frames - 1);
        bool differs = false;
        for (int y = 0; y < first.getHeight() && ! differs; y += 1)
            for (int x = 0; x < first.getWidth() && ! differs; x += 1)
                differs = first.getPixelAt (x, y) != last.getPixelAt (x, y);
        EXPECT_TRUE (differs) << strip.name;
    }
}
} // namespace

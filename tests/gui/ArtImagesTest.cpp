#include "gui/controls/Palette.h"
#include "resources/ArtImages.h"
#include "resources/ArtTable.h"
#include "resources/ThemeInks.h"

#include <gtest/gtest.h>

#include <cstring>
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
TEST (ArtTable, EveryThemedStripHasAllThreeThemesAtOneSize)
{
    // A strip with any theme variant has one for each theme: either _dark, _bright and _grey, or a
    // shared strip (the dark look) with _bright and _grey. The variants match in size and kind.
    // The VU boxes and the two strips whose dark picture also serves the grey theme are listed.
    const char* suffixes[] = { "_dark", "_bright", "_grey" };
    const std::set<std::string> darkServesGrey = { "btn29", "clip" };
    std::set<std::string> bases;
    for (const auto& strip : art::strips)
    {
        const std::string name (strip.name);
        for (const char* suffix : suffixes)
            if (name.size() > std::strlen (suffix) && name.compare (name.size() - std::strlen (suffix), std::string::npos, suffix) == 0)
                bases.insert (name.substr (0, name.size() - std::strlen (suffix)));
    }
    ASSERT_FALSE (bases.empty());
    for (const auto& base : bases)
    {
        if (base.rfind ("vubox_", 0) == 0)
            continue;
        SCOPED_TRACE (base);
        const auto* reference = art::findStrip (base);
        if (reference == nullptr)
            reference = art::findStrip (base + "_dark");
        ASSERT_NE (reference, nullptr);
        std::set<std::string> shown;
        for (int theme = 0; theme < 3; ++theme)
        {
            const bool borrowed = darkServesGrey.count (base) != 0 && theme == 2;
            const auto name = art::themedName (base, borrowed ? 0 : theme).toStdString();
            const auto* strip = art::findStrip (name);
            ASSERT_NE (strip, nullptr) << "theme " << theme;
            EXPECT_TRUE (strip->theme == theme || strip->theme == -1 || borrowed) << name;
            EXPECT_EQ (strip->kind, reference->kind) << name;
            EXPECT_EQ (strip->variant, reference->variant) << name;
            EXPECT_EQ (strip->frames, reference->frames) << name;
            EXPECT_EQ (strip->height, reference->height) << name;
            shown.insert (name);
        }
        EXPECT_EQ (shown.size(), darkServesGrey.count (base) ? 2u : 3u);
    }
    // The dark look also serves a theme index without a variant.
    EXPECT_EQ (art::themedName ("knob4", 7), "knob4");
    EXPECT_EQ (art::themedName ("knob4", 1), "knob4_bright");
    EXPECT_EQ (art::themedName ("no_such_strip", 1), "");
}

TEST (ArtTable, NoStripStaysDarkInTheOtherThemes)
{
    // Every strip a skin shows in all themes either has variants or is one whose look does not
    // depend on the theme: needles (by VU colour), the peak marker, the logo, the unused SOUL strip.
    const std::set<std::string> neutral = { "needle0", "needle1", "meter_peak", "logo", "soul_strip" };
    for (const auto& strip : art::strips)
    {
        if (strip.theme != -1 || neutral.count (strip.name) != 0)
            continue;
        SCOPED_TRACE (strip.name);
        EXPECT_NE (art::themedName (strip.name, 1), juce::String (strip.name));
        EXPECT_NE (art::themedName (strip.name, 2), juce::String (strip.name));
    }
}

TEST (ArtImages, LazyFramesDecodeOnFirstUse)
{
    art::LazyFrames frames;
    EXPECT_TRUE (frames.isEmpty());

    frames.set ("knob1_dark", 160);
    EXPECT_FALSE (frames.isDecoded());
    EXPECT_EQ (frames.frameSize(), juce::Point<int> (144, 144)); // from the table
    EXPECT_FALSE (frames.isDecoded());
    EXPECT_EQ (frames.size(), 160);
    EXPECT_TRUE (frames.isDecoded());

    // The same strip again keeps its frames; another one waits for its first use.
    const auto first = frames[0];
    frames.set ("knob1_dark", 160);
    EXPECT_TRUE (frames.isDecoded());
    EXPECT_TRUE (frames[0] == first);
    frames.set ("knob1_grey", 160);
    EXPECT_FALSE (frames.isDecoded());
    EXPECT_EQ (frames.getReference (159).getHeight(), 144);

    frames.set ("no_such_strip", 3);
    EXPECT_TRUE (frames.isEmpty());
    EXPECT_EQ (frames.frameSize(), juce::Point<int>());
    frames.clear();
    EXPECT_TRUE (frames.isEmpty());
}

TEST (ArtImages, ArtSharesThePalettesAccentAndNeutral)
{
    for (int theme = 0; theme < 3; ++theme)
    {
        const auto& palette = paletteForTheme (theme);
        EXPECT_EQ (palette[paletteIndex::accentFill].getARGB(), art::inks::accent) << theme;
        EXPECT_EQ (palette[paletteIndex::accent].getARGB(), art::inks::accentDeep) << theme;
        EXPECT_EQ (palette[paletteIndex::textDim].getARGB(), art::inks::neutralFor (theme)) << theme;
    }
}

TEST (ArtImages, CaptionFontIsTheEmbeddedInter)
{
    const auto font = art::captionFont (20.0f);
    EXPECT_TRUE (font.getTypefaceName().containsIgnoreCase ("Inter")) << font.getTypefaceName();
    EXPECT_FLOAT_EQ (font.getHeight(), 20.0f);
}
} // namespace

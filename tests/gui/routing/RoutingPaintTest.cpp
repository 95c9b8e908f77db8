// The patchbay drawing: colours per theme, glow only where a stage is lit, small text.
#include "gui/GuiTestSupport.h"
#include "gui/routing/RoutingColours.h"
#include "gui/routing/RoutingView.h"
#include "platform/Clock.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
namespace st = routing::stage;

// Each channel may be up to 39 off, so blended edge pixels still count. For the dark amber (255,
// 181, 71) that means red from 216, green 142 to 220 and blue 32 to 110. Alpha is ignored.
bool isAmberLike (juce::Colour pixel, juce::Colour amber)
{
    return std::abs (pixel.getRed() - amber.getRed()) < 40 && std::abs (pixel.getGreen() - amber.getGreen()) < 40
           && std::abs (pixel.getBlue() - amber.getBlue()) < 40;
}

// The area is in design units. It grows by 6 on each side to take in glow outside the box, is
// scaled to pixels and rounded outwards, then clipped so that getPixelAt stays inside the image.
int amberPixelsAround (const juce::Image& image, juce::Rectangle<float> designArea, float scale, juce::Colour amber)
{
    const auto area = (designArea.expanded (6.0f) * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += isAmberLike (image.getPixelAt (x, y), amber) ? 1 : 0;
    return count;
}

struct ThemeCase
{
    int themeIndex;
    bool derived;
};

struct RoutingPaint : ::testing::Test
{
    // Order matters: members are destroyed from the bottom up, so the view goes before the
    // processor it points to, and the scoped clock before the clock it was made from.
    platform::TestClock clock;
    platform::ScopedTestClock scopedClock { clock };
    PluginProcessor processor;
    RoutingView view { &processor };

    void theme (const ThemeCase& t)
    {
        view.themeIndex = t.themeIndex;
        view.derivedColours = t.derived;
    }
};
} // namespace

TEST (RoutingColoursTest, FixedSetsForDarkAndGreyAndDerivedForBright)
{
    const juce::Colour backdrop { 0xffc0b6b0 }, face { 0xffe6dbd5 };
    const auto dark = routing::makeRoutingColours (false, 0, backdrop, face);
    const auto grey = routing::makeRoutingColours (false, 2, backdrop, face);
    const auto bright = routing::makeRoutingColours (true, 1, backdrop, face);

    EXPECT_EQ (dark.panelTop, juce::Colour (0xff14212e));
    EXPECT_EQ (dark.title, juce::Colour (0xffe2e8ee));
    EXPECT_EQ (grey.panelTop, juce::Colour (0xff242221));
    EXPECT_EQ (grey.label, juce::Colour (0xff77726d));
    EXPECT_EQ (grey.audio, juce::Colour (0xffd8483b));
    EXPECT_EQ (dark.amber, juce::Colour (0xffffb547));

    EXPECT_EQ (bright.panelTop, face);
    EXPECT_EQ (bright.panelBottom, backdrop);
    EXPECT_EQ (bright.ink, face);
    EXPECT_EQ (bright.amber, juce::Colour (0xffd27300));
    EXPECT_EQ (bright.audio, juce::Colour (0xffb52a1f));
    // Brightness is the largest channel over 255. For face that is 230 / 255 = 0.902, so boxBottom
    // should be near 0.852; the tolerance absorbs 8-bit rounding.
    EXPECT_NEAR (bright.title.getBrightness(), 0.15f, 0.01f);
    EXPECT_NEAR (bright.boxBottom.getBrightness(), face.getBrightness() - 0.05f, 0.01f);
    EXPECT_EQ (bright.track.getAlpha(), 0x59);
    EXPECT_EQ (bright.shadow.getAlpha(), 0x4c);
    for (const auto& c : { dark, grey, bright })
        EXPECT_EQ (c.background, backdrop);

    // The derived title reads on the derived panel.
    EXPECT_GT (bright.panelTop.getBrightness() - bright.title.getBrightness(), 0.5f);
}

TEST_F (RoutingPaint, GlowAppearsOnlyAroundLitStagesInEveryTheme)
{
    view.setSize (1167, 200);
    for (const auto& t : { ThemeCase { 0, false }, ThemeCase { 1, true }, ThemeCase { 2, false } })
    {
        theme (t);
        // The round before left the compressor at full level. Without the reset the quiet picture
        // would already glow.
        view.resetState();
        const auto amber = routing::amberFor (t.derived);
        const auto comp = view.layout.slot (view.layout.compIndex).bounds();

        const auto quiet = guitest::render (view);
        EXPECT_FALSE (guitest::isBlank (quiet));
        EXPECT_EQ (amberPixelsAround (quiet, comp, 1.0f, amber), 0) << t.themeIndex;

        // Time has to move before the refresh, as the view works with the time between refreshes.
        // The true flag asks for full emphasis, which gives level 1.
        clock.milliseconds = clock.milliseconds.load() + 100;
        view.refreshRouting ("trshld", true);
        ASSERT_FLOAT_EQ (view.levels[st::compressor], 1.0f);
        const auto lit = guitest::render (view);
        EXPECT_GT (amberPixelsAround (lit, comp, 1.0f, amber), 100) << t.themeIndex;
        EXPECT_FALSE (guitest::samePixels (quiet, lit));
    }
}

TEST_F (RoutingPaint, SmallViewsDropTheLabelsButKeepTheBoxes)
{
    view.setSize (700, 120);
    // Render first, then read smallText, so that the flag belongs to the size just set.
    const auto image = guitest::render (view);
    EXPECT_TRUE (view.smallText);
    EXPECT_FALSE (guitest::isBlank (image));

    view.setSize (1167, 200);
    guitest::render (view);
    EXPECT_FALSE (view.smallText);
}

TEST_F (RoutingPaint, EveryPathPaintsAtTwoScales)
{
    struct Setup
    {
        const char* id;
        float value;
    };
    // Rows build on each other, since no value is put back. The last row sets M/S SOLO while msbtn
    // is still 2, because the solo has an effect in MID or SIDE.
    const Setup setups[] { { "msbtn", 1.0f }, { "clipposbtn", 0.5f }, { "sidechain", 1.0f }, { "delta", 1.0f },
                           { "scbtn", 1.0f }, { "clipposbtn", 3.0f }, { "o2pos", 0.0f }, { "mixpos", 0.0f },
                           { "clipposbtn", 4.0f }, { "bypss", 1.0f }, { "msbtn", 2.0f }, { "solomidsidebtn", 1.0f } };
    juce::Image previous;
    for (const auto& setup : setups)
    {
        auto* parameter = processor.valueTreeState.getParameter (setup.id);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setup.value));
        clock.milliseconds = clock.milliseconds.load() + 100;
        view.refreshRouting ({}, false);
        for (const auto width : { 1167, 2334 })
        {
            // Multiplying before dividing keeps the integer height right: 200 for 1167 and 400 for
            // 2334, where 200 / 1167 alone would be 0.
            view.setSize (width, width * 200 / 1167);
            const auto image = guitest::render (view);
            EXPECT_FALSE (guitest::isBlank (image)) << setup.id;
            if (width == 1167)
            {
                // The first row has nothing to compare with. Pictures are kept at one width only,
                // so that a difference comes from the switch and not from the size.
                if (previous.isValid())
                    EXPECT_FALSE (guitest::samePixels (previous, image)) << setup.id << " changes the picture";
                previous = image;
            }
        }
    }
}

// The shared look-and-feel, the text helpers and the message deadline.
#include "gui/editor/TextHelpers.h"
#include "gui/editor/Z47FontLookAndFeel.h"

#include <gtest/gtest.h>

// The weak pointer watches the shared object without keeping it alive, so its expiry shows that
// the function holds no owning reference of its own.
TEST (FontLookAndFeel, HoldersShareOneUntilAllLetGo)
{
    std::weak_ptr<Z47FontLookAndFeel> first;
    {
        auto a = sharedFontLookAndFeel();
        auto b = sharedFontLookAndFeel();
        EXPECT_EQ (a, b);
        first = a;
    }
    EXPECT_TRUE (first.expired());
    // After the last holder has let go, the next call has to build a new object, again with its
    // typeface loaded.
    auto c = sharedFontLookAndFeel();
    ASSERT_NE (c, nullptr);
    ASSERT_NE (c->getEmbeddedTypeface(), nullptr);
    EXPECT_EQ (c->getEmbeddedTypeface()->getName(), "Inter");
    EXPECT_TRUE (c->getEmbeddedTypeface()->getStyle().contains ("Italic")) << c->getEmbeddedTypeface()->getStyle();
}

TEST (FontLookAndFeel, OnlyItalicDefaultSansGetsTheEmbeddedTypeface)
{
    auto laf = sharedFontLookAndFeel();
    const auto& embedded = laf->getEmbeddedTypeface();
    ASSERT_NE (embedded, nullptr);

    const auto sans = juce::Font::getDefaultSansSerifFontName();
    struct Case
    {
        juce::Font font;
        bool embedded;
    };
    // withTypefaceStyle replaces the style made from the flags, so the second case asks for
    // "Oblique" by name and still counts as italic. The last case is italic but serif, so slant
    // alone is not enough.
    const Case cases[] = {
        { juce::Font (sans, 14.0f, juce::Font::italic), true },
        { juce::Font (sans, 14.0f, juce::Font::bold | juce::Font::italic).withTypefaceStyle ("Oblique"), true },
        { juce::Font (sans, 14.0f, juce::Font::plain), false },
        { juce::Font (sans, 14.0f, juce::Font::bold), false },
        { juce::Font (juce::Font::getDefaultSerifFontName(), 14.0f, juce::Font::italic), false },
    };
    // Compares typeface pointers, so a match means the very same embedded object and not one that
    // merely looks alike.
    for (const auto& c : cases)
        EXPECT_EQ (laf->getTypefaceForFont (c.font) == embedded, c.embedded)
            << c.font.getTypefaceName() << " " << c.font.getTypefaceStyle();
}

TEST (TextHelpers, StripFontHeightIsTheBoxHeightWhenAllFitAndOneWhenNothingDoes)
{
    const juce::Rectangle<float> box (0.0f, 0.0f, 780.0f, 16.0f);
    const juce::Font font (16.0f);
    // With no texts there is nothing to shrink for, so the full box height of 16 comes back.
    EXPECT_EQ (fitStripFontHeight (box, {}, font), 16.0f);
    EXPECT_EQ (fitStripFontHeight (box, { "Short.", "Also short." }, font), 16.0f);
    // 2000 wide letters do not fit 780 pixels at any height tried, and the result stops at 1
    // instead of reaching zero.
    EXPECT_EQ (fitStripFontHeight (box, { "Short.", juce::String::repeatedString ("W", 2000) }, font), 1.0f);
}

TEST (TextHelpers, StripFontHeightShrinksToTheLongestText)
{
    const juce::Font font (16.0f);
    const auto text = juce::String ("A sentence of some length for the strip");
    const auto full = layoutText (text, font, 1.0e6f, juce::Colours::white, juce::Justification::topLeft);
    // The box has 60 percent of the width the text needs on one line at height 16, so the full
    // height cannot fit. The width of 1.0e6 above keeps that measurement from wrapping.
    const juce::Rectangle<float> box (0.0f, 0.0f, full.width * 0.6f, 16.0f);
    const auto h = fitStripFontHeight (box, { text, "Short." }, font);
    EXPECT_LT (h, 16.0f);
    EXPECT_GT (h, 1.0f);
    EXPECT_TRUE (allTextsFit ({ text }, font.withHeight (h), box));
    // The height found must be nearly the largest possible: a tenth more no longer fits.
    EXPECT_FALSE (allTextsFit ({ text }, font.withHeight (h + 0.1f), box));
}

TEST (TextHelpers, LayoutStartsAtZeroAndCountsLines)
{
    const juce::Font font (14.0f);
    // Centred in 1000 pixels, the line would start far to the right; the check below expects the
    // layout shifted so that it starts at zero.
    const auto one = layoutText ("alpha", font, 1000.0f, juce::Colours::white, juce::Justification::centred);
    EXPECT_EQ (one.lines, 1);
    EXPECT_NEAR (one.layout.getLine (0).getLineBoundsX().getStart(), 0.0f, 0.01f);
    // One pixel more than "alpha" needs leaves no room for the second word, which wraps.
    const auto two = layoutText ("alpha beta", font, one.width + 1.0f, juce::Colours::white, juce::Justification::topLeft);
    EXPECT_EQ (two.lines, 2);
    EXPECT_GT (two.height, one.height * 1.5f);
}

TEST (TextHelpers, EllipsisDropsWordsFromTheEndUntilOneLineFits)
{
    const juce::Font font (14.0f);
    const auto measure = [&] (const juce::String& t) {
        return layoutText (t, font, 1.0e6f, juce::Colours::white, juce::Justification::topLeft);
    };
    const auto oneLine = measure ("alpha").height;
    const auto width = measure ("alpha beta...").width - 1.0f; // "alpha..." fits, "alpha beta..." does not
    // Guards the premise of the test: if "alpha..." did not fit either, the expected result would
    // be wrong for this font.
    ASSERT_GT (width, measure ("alpha...").width);
    const juce::Rectangle<float> box (0.0f, 0.0f, width, oneLine);

    juce::String shown;
    // Dropping "gamma" gives "alpha beta...", one pixel too wide, so "beta" goes as well.
    shortenWithEllipsis ("alpha beta gamma", font, box, juce::Colours::white, juce::Justification::topLeft, &shown);
    EXPECT_EQ (shown, "alpha...");

    // A text that fits is returned without dots, and the string left from the call before is
    // replaced.
    shortenWithEllipsis ("alpha", font, box, juce::Colours::white, juce::Justification::topLeft, &shown);
    EXPECT_EQ (shown, "alpha");

    // One word taller than the box stays whole.
    const auto longWord = juce::String::repeatedString ("m", 200);
    shortenWithEllipsis (longWord, font, box, juce::Colours::white, juce::Justification::topLeft, &shown);
    EXPECT_EQ (shown, longWord);
}

// A plain deadline > now fails across the wrap. From 0xfffff000 to 3000 is 4096 + 3000 = 7096 ms
// ahead modulo 2^32, so the message still shows, although 3000 is the smaller number. With the two
// swapped, the deadline has passed. At exactly the deadline the message is gone.
TEST (TextHelpers, MessageDeadlineHoldsAcrossTheCounterWrap)
{
    struct Case
    {
        uint32_t deadline, now;
        bool showing;
    };
    const Case cases[] = {
        { 0, 0, false },          { 0, 12345, false },       { 1000, 500, true },
        { 1000, 999, true },      { 1000, 1000, false },     { 1000, 1500, false },
        { 3000, 0xfffff000u, true },  // set just before the wrap, deadline after it
        { 0xfffff000u, 3000, false }, // deadline before the wrap, now after it
        { 0xffffff00u, 0xfffffe00u, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (messageDeadlineAhead (c.deadline, c.now), c.showing) << c.deadline << " at " << c.now;
}

/*
 * The tests lay out a shortcut card and check what it reports about itself. A card gets its
 * content first, then a layout, either at a given font size and wrap width (layoutAt) or for an
 * area (fitLayout). Both return the card's size and leave font size, row height, legend split and
 * column places behind in the card, so the getters describe the latest layout and a later call
 * overwrites them. Where a comparison needs a second layout without losing the first, it is made
 * on a separate probe card. The close and paint tests then give the card real bounds and drive it
 * with mouse events and rendering.
 */
#include "gui/controls/ModKeysCard.h"

#include "GuiTestSupport.h"
#include "RepaintProbe.h"

#include <gtest/gtest.h>

namespace
{
struct Card
{
    Card()
    {
        card.setContent (buildModKeysContent());
        // The callback captures this, so a Card has to stay where it was built; a copy or a moved
        // object would still count into the old one.
        card.onClose = [this] { ++closes; };
    }
    ModKeysCard card;
    int closes = 0;
};

// Repeats the card's margin rule independently: 16 pixels are taken off in each direction before
// comparing, so an area of 200 x 100 has room for 184 x 84. The clamp at zero keeps an area
// smaller than the margin from giving a negative limit.
bool fits (juce::Rectangle<int> size, juce::Rectangle<int> area)
{
    return size.getWidth() <= juce::jmax (0, area.getWidth() - 16) && size.getHeight() <= juce::jmax (0, area.getHeight() - 16);
}
} // namespace

TEST (ModKeysContent, ListsTheGesturesOfTheControls)
{
    const auto content = buildModKeysContent();
    ASSERT_EQ (content.sections.size(), 3u);
    EXPECT_EQ (content.sections[0].title, "Knobs");
    EXPECT_EQ (content.sections[0].rows.size(), 6u);
    EXPECT_EQ (content.sections[1].title, "Switches");
    EXPECT_EQ (content.sections[1].rows.size(), 3u);
    EXPECT_EQ (content.sections[2].title, "Everything else");
    EXPECT_EQ (content.sections[0].rows[4].action, "The other trim counters; the level stays");
    EXPECT_EQ (content.sections[0].rows[5].action, "MAIN OUT counters; the level stays");

    // Nothing on the card names a feature or menu item the plug-in lacks: it takes no MIDI.
    for (const auto& section : content.sections)
        for (const auto& row : section.rows)
            EXPECT_FALSE ((row.detail + row.action).containsIgnoreCase ("MIDI"));
    EXPECT_FALSE (content.footer.containsIgnoreCase ("MIDI"));
    // A card that was never given content is checked too, since it has a footer of its own to
    // read.
    EXPECT_FALSE (ModKeysCard().getContent().footer.containsIgnoreCase ("MIDI"));
}

TEST (ModKeysContent, ChordsReadModifiersGestureAndDetailInOrder)
{
    ModKeysCard card;
    struct Case
    {
        ModKeysRow row;
        juce::StringArray pieces;
    };
    // The first number is a bit mask: 1 gives Shift, 2 Ctrl, 4 Alt and 8 a second kind of Ctrl
    // placed last, so 6 = 2 + 4 reads "Ctrl", "Alt". The second number picks the gesture: 0 Drag,
    // 1 held, 2 [L], 3 [L] with a times-two piece, 4 [R]. An empty detail adds no piece, and the
    // action "x" must not turn up in the chord.
    const Case cases[] = {
        { { 6, 1, "over S/C HPF, O2 or CLIP", "x" }, { "Ctrl", "Alt", "held", "over S/C HPF, O2 or CLIP" } },
        { { 8, 0, {}, "x" }, { "Ctrl", "Drag" } },
        { { 1 | 2 | 4 | 8, 2, {}, "x" }, { "Shift", "Ctrl", "Alt", "Ctrl", "[L]" } },
        { { 0, 3, "on THR, RLS or SOUL", "x" }, { "[L]", juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + "2", "on THR, RLS or SOUL" } },
        { { 0, 4, "and drag", "x" }, { "[R]", "and drag" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (card.chordPieces (c.row), c.pieces) << c.pieces.joinIntoString (" ");

    // Pieces are one space apart.
    card.layoutAt (14.4f, 1.0e9f);
    const juce::Font font (14.4f);
    const ModKeysRow row { 6, 1, "over S/C HPF, O2 or CLIP", "x" };
    // The font has the size of the layout just made, so both sides measure the same glyphs. Four
    // pieces have three gaps between them, hence three spaces.
    const auto expected = font.getStringWidthFloat ("Ctrl") + font.getStringWidthFloat ("Alt")
                          + font.getStringWidthFloat ("held") + font.getStringWidthFloat ("over S/C HPF, O2 or CLIP")
                          + 3.0f * font.getStringWidthFloat (" ");
    EXPECT_NEAR (card.chordWidth (row), expected, 0.01f);
}

TEST (ModKeysCardLayout, FitLayoutPicksTheLargestSizeThatFits)
{
    Card c;
    // A wrap width of 1.0e9 is wider than any legend and keeps it on one line; the 10.0 used below
    // is too narrow and forces the break. The assertion that follows makes sure the break really
    // costs height.
    const auto full = c.card.layoutAt (14.4f, 1.0e9f);
    const auto smallest = c.card.layoutAt (12.0f, 1.0e9f);
    const auto wrapped = c.card.layoutAt (12.0f, 10.0f);
    ASSERT_GT (wrapped.getHeight(), smallest.getHeight());

    struct Case
    {
        const char* what;
        juce::Rectangle<int> area;
        bool wrappedLegend;
    };
    // The sizes are derived from measured layouts instead of fixed pixels, so they hold for
    // whatever font is installed. With the margin of 16, full width + 16 is the smallest area that
    // takes 14.4, and full width + 15 is one pixel short of it. Even the last case still fits at
    // 12.0 on one line, so no case may wrap the legend.
    const Case cases[] = {
        { "design area", { 0, 0, 1167, 346 }, false },
        { "roomy", { 0, 0, 3000, 2000 }, false },
        { "just the full size", { 0, 0, full.getWidth() + 16, full.getHeight() + 16 }, false },
        { "one short of the full width", { 0, 0, full.getWidth() + 15, full.getHeight() + 16 }, false },
        { "between the sizes", { 0, 0, (full.getWidth() + smallest.getWidth()) / 2 + 16, 1000 }, false },
        { "just the smallest size", { 0, 0, smallest.getWidth() + 16, smallest.getHeight() + 16 }, false },
    };
    for (const auto& cs : cases)
    {
        SCOPED_TRACE (cs.what);
        const auto size = c.card.fitLayout (cs.area);
        const auto chosen = c.card.getFontSize();
        EXPECT_TRUE (fits (size, cs.area));
        EXPECT_EQ (c.card.getLegendSplit() != 0, cs.wrappedLegend);
        // One tenth larger does not fit with one legend line.
        if (chosen < 14.35f)
        {
            // A chosen size of 14.4 has no larger step to try, and the limit of 14.35 absorbs
            // float error in that comparison. The trial layout runs on its own card because
            // layoutAt would replace the font size and split of the card under test.
            ModKeysCard probe;
            probe.setContent (buildModKeysContent());
            EXPECT_FALSE (fits (probe.layoutAt (chosen + 0.1f, 1.0e9f), cs.area));
        }
    }

    EXPECT_EQ (c.card.fitLayout ({ 0, 0, full.getWidth() + 16, full.getHeight() + 16 }), full);
    EXPECT_FLOAT_EQ (c.card.getFontSize(), 14.4f);
    c.card.fitLayout ({ 0, 0, full.getWidth() + 15, full.getHeight() + 16 });
    EXPECT_LT (c.card.getFontSize(), 14.4f);
}

TEST (ModKeysCardLayout, WrapsTheLegendOnlyWhenNoSizeFitsOnOneLine)
{
    Card c;
    // Content whose legend is the widest part, so that wrapping it makes the card narrower.
    ModKeysContent narrow;
    narrow.sections = { { "K", { { 0, 3, {}, "A" }, { 0, 4, {}, "B" } } } };
    narrow.footer = {};
    c.card.setContent (narrow);

    const auto oneLine12 = c.card.layoutAt (12.0f, 1.0e9f);
    const auto oneLine144 = c.card.layoutAt (14.4f, 1.0e9f);
    // Strictly narrower matters: the tight area below leaves one pixel less than oneLine12, and
    // the wrapped card at 14.4 has to get into that for the full size to be expected there.
    const auto wrapped144 = c.card.layoutAt (14.4f, 0.0f);
    ASSERT_LT (wrapped144.getWidth(), oneLine12.getWidth());
    ASSERT_NE (c.card.getLegendSplit(), 0);

    // A width that fits the one-line legend at 12.0 but not at 14.4: one line wins over wrapping.
    const juce::Rectangle<int> mid (0, 0, oneLine12.getWidth() + 16, 1000);
    c.card.fitLayout (mid);
    EXPECT_EQ (c.card.getLegendSplit(), 0);
    EXPECT_LT (c.card.getFontSize(), 14.4f);
    EXPECT_LT (oneLine12.getWidth(), oneLine144.getWidth());

    // Narrower than the one-line legend at 12.0: the wrapped layouts, from 14.4 down.
    const juce::Rectangle<int> tight (0, 0, oneLine12.getWidth() + 15, 1000);
    const auto size = c.card.fitLayout (tight);
    EXPECT_NE (c.card.getLegendSplit(), 0);
    EXPECT_TRUE (fits (size, tight));
    EXPECT_FLOAT_EQ (c.card.getFontSize(), 14.4f); // the wrapped layouts start again from the largest size
    ModKeysCard probe;
    probe.setContent (narrow);
    const auto sameSizeOneLine = probe.layoutAt (c.card.getFontSize(), 1.0e9f);
    // At equal font size the wrapped card is exactly one row taller, which shows that the legend
    // took two lines and nothing else moved.
    EXPECT_EQ (size.getHeight(), sameSizeOneLine.getHeight() + probe.getRowHeight());
}

TEST (ModKeysCardLayout, TooSmallAnAreaTakesTheWrappedSmallestLayout)
{
    Card c;
    const auto size = c.card.fitLayout ({ 0, 0, 200, 100 });
    EXPECT_FLOAT_EQ (c.card.getFontSize(), 12.0f);
    // The legend may be as wide as the area less the outer margin of 16 and the card's own padding
    // of 28: 200 - 16 - 28 = 156.
    EXPECT_FLOAT_EQ (c.card.getWrapWidth(), 200.0f - 16.0f - 28.0f);
    EXPECT_NE (c.card.getLegendSplit(), 0);
    // The columns do not wrap, so the card is allowed to come out larger than the area instead of
    // shrinking below 12.0.
    EXPECT_GT (size.getWidth(), 200);
    const int rows = 6, rowHeight = (int) std::ceil (12.0f * 1.4f), titleHeight = 20;
    // Six rows of 17, title 20, padding 28, a half-row gap of 8, two legend rows and one footer
    // row: 102 + 20 + 28 + 8 + 34 + 17 = 209. The sections stand side by side, so only the longest
    // one, with six rows, counts.
    EXPECT_EQ (size.getHeight(), rows * rowHeight + titleHeight + 28 + rowHeight / 2 + 2 * rowHeight + rowHeight);
}

TEST (ModKeysCardLayout, HeightCountsRowsTitleLegendAndFooter)
{
    Card c;
    struct Case
    {
        float size;
        int rowHeight;
    };
    // A row is 1.4 times the font size, rounded up: 14.4 gives 20.16 and so 21, 13.0 gives 18.2
    // and so 19, 12.0 gives 16.8 and so 17.
    const Case cases[] = { { 14.4f, 21 }, { 13.0f, 19 }, { 12.0f, 17 } };
    for (const auto& cs : cases)
    {
        const auto size = c.card.layoutAt (cs.size, 1.0e9f);
        EXPECT_EQ (c.card.getRowHeight(), cs.rowHeight);
        EXPECT_EQ (c.card.getTitleHeight(), 20);
        // At 14.4 this is 126 + 20 + 28 + 10 + 21 + 21 = 226; the half row is an integer division,
        // so 21 / 2 counts as 10.
        EXPECT_EQ (size.getHeight(), 6 * cs.rowHeight + 20 + 28 + cs.rowHeight / 2 + cs.rowHeight + cs.rowHeight)
            << cs.size;
    }

    // Columns are centred as a block, with the action column after the widest chord and the gap.
    c.card.layoutAt (14.4f, 1.0e9f);
    // The loop ended at 12.0, so the card was laid out again at 14.4 to make the row height 21 for
    // the positions below.
    const auto& places = c.card.getSectionPlaces();
    ASSERT_EQ (places.size(), 3u);
    for (const auto& p : places)
        for (const auto& r : p.rows)
            EXPECT_FLOAT_EQ (r.action.x, p.x + p.gestureWidth + 12.0f);
    EXPECT_FLOAT_EQ (places[1].x, places[0].x + places[0].width + 24.0f);
    // The third row starts below the top padding of 14, the title of 20 and two rows of 21, at y =
    // 76.
    EXPECT_FLOAT_EQ (places[0].rows[2].gesture.y, 14.0f + 20.0f + 2.0f * 21.0f);
}

TEST (ModKeysCardLayout, NewContentIsLaidOutAtTheNextPaintWithoutMovingTheCard)
{
    Card c;
    const auto size = c.card.fitLayout ({ 0, 0, 1167, 346 });
    // Centres the card in the 1167 x 346 area, whose halves are 583 and 173 in whole pixels.
    c.card.setBounds (size.withPosition (583 - size.getWidth() / 2, 173 - size.getHeight() / 2));
    const auto bounds = c.card.getBounds();
    const auto fontSize = c.card.getFontSize();

    ModKeysContent other;
    other.sections = { { "One", { { 1, 2, {}, "Something" } } } };
    other.footer = "Footer";
    c.card.setContent (other);
    // New content drops the old places at once, so nothing stale can be read or drawn; the paint
    // below has to fill them in again with the font size already chosen.
    EXPECT_TRUE (c.card.getSectionPlaces().empty());
    guitest::render (c.card);
    EXPECT_EQ (c.card.getSectionPlaces().size(), 1u);
    EXPECT_EQ (c.card.getBounds(), bounds);
    EXPECT_FLOAT_EQ (c.card.getFontSize(), fontSize);
}

TEST (ModKeysCardClose, HidesCardAndBackdropAndReportsOnce)
{
    juce::Component editor;
    editor.setSize (1167, 346);
    Card c;
    // The backdrop goes in before the card because later children lie in front of earlier ones,
    // and the card must be on top.
    editor.addChildComponent (c.card.getBackdrop());
    editor.addChildComponent (c.card);
    c.card.getBackdrop().setBounds (editor.getLocalBounds());
    c.card.setBounds (c.card.fitLayout (editor.getLocalBounds()));

    struct Case
    {
        const char* what;
        bool viaBackdrop;
    };
    const Case cases[] = { { "click on the card", false }, { "click beside it", true } };
    for (const auto& cs : cases)
    {
        SCOPED_TRACE (cs.what);
        // The same card is shown and closed in both cases, so the count starts again for each.
        c.closes = 0;
        c.card.setVisible (true);
        c.card.getBackdrop().setVisible (true);
        if (cs.viaBackdrop)
            c.card.getBackdrop().mouseDown (guitest::mouseEvent (c.card.getBackdrop(), { 2, 2 }));
        else
            c.card.mouseDown (guitest::mouseEvent (c.card, { 20, 20 }));
        EXPECT_FALSE (c.card.isVisible());
        EXPECT_FALSE (c.card.getBackdrop().isVisible());
        EXPECT_EQ (c.closes, 1);
        // Closing a card that is already hidden must not call onClose a second time.
        c.card.close();
        EXPECT_EQ (c.closes, 1);
    }
}

TEST (ModKeysCardPaint, RendersAtTheDesignAreaAndASmallOne)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<int> area;
    };
    const Case cases[] = { { "modkeys_card_design", { 0, 0, 1167, 346 } }, { "modkeys_card_small", { 0, 0, 420, 300 } } };
    for (const auto& cs : cases)
    {
        Card c;
        c.card.setBounds (c.card.fitLayout (cs.area));
        const auto image = guitest::render (c.card);
        guitest::saveRender (image, cs.name);
        EXPECT_FALSE (guitest::isBlank (image));
        // The corners stay clear of the rounded fill.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    }
}

/*
 * Exercises a popup menu made of pages of rows, where a row can be an item, a header, a separator
 * or a strip of chips. The fixture shows the menu inside a plain component and calls the key and
 * mouse handlers directly, while two callbacks record the help texts reported and the ids picked.
 * The tests cover size and placement first, then selection by keys and by pointer, page links,
 * picking and closing. A pick hides the menu before its callback runs, and several tests lean on
 * that order.
 */
#include "gui/controls/InlineMenu.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Item = InlineMenu::Item;
using Page = InlineMenu::Page;

// The row has id 0, so it is its chips that can be picked. A chip with id 0 or a negative id such
// as -3 cannot be selected, which the tests use for gaps.
Item chipRow (std::vector<int> ids)
{
    Item row = InlineMenu::makeItem (0, "", true, false, "");
    for (auto id : ids)
        row.chips.push_back ({ id, "C" + juce::String (id), false, "help " + juce::String (id), false });
    return row;
}

// editor is declared before menu, so the menu is destroyed first and its parent is still there.
// wasVisibleAtPick starts as true, so a false value proves that a pick arrived while the menu was
// hidden.
struct MenuFixture : ::testing::Test
{
    MenuFixture()
    {
        editor.setSize (1167, 346);
        menu.onHelp = [this] (const juce::String& text) { helps.push_back (text); };
    }

    void show (std::vector<Page> pages, juce::Point<int> anchor = { 20, 20 },
               juce::Rectangle<int> area = { 0, 0, 1167, 346 })
    {
        menu.show (&editor, anchor, area, std::move (pages), [this] (int id) {
            picked.push_back (id);
            wasVisibleAtPick = menu.isVisible();
        });
    }

    bool press (int key, int mods = 0) { return menu.keyPressed (juce::KeyPress (key, juce::ModifierKeys (mods), 0)); }
    // The point is in the menu's own coordinates; no real pointer is involved.
    void move (juce::Point<int> p) { menu.mouseMove (guitest::mouseEvent (menu, p.toFloat())); }
    void clickAt (juce::Point<int> p) { menu.mouseUp (guitest::mouseEvent (menu, p.toFloat())); }
    // Rows start 4 below the top edge and are 22 high, so plain rows begin at 4, 26 and 48. The
    // centre of the first is at y = 15.
    static juce::Point<int> rowCentre (int top, int height = 22) { return { 40, top + height / 2 }; }

    juce::Component editor;
    InlineMenu menu;
    std::vector<juce::String> helps;
    std::vector<int> picked;
    bool wasVisibleAtPick = true;
};

TEST_F (MenuFixture, WidthFollowsTheLongestRowWithinItsLimits)
{
    show ({ { InlineMenu::makeItem (1, "Ok", true, false, "") } });
    EXPECT_EQ (menu.getWidth(), 150);
    EXPECT_EQ (menu.getHeight(), 8 + 22);

    const auto longText = juce::String::repeatedString ("Wide text ", 20);
    show ({ { InlineMenu::makeItem (1, longText, true, false, "") } });
    EXPECT_EQ (menu.getWidth(), 380);

    // An area narrower than the upper limit wins over it: 300 less 4 on either side leaves 292.
    show ({ { InlineMenu::makeItem (1, longText, true, false, "") } }, { 0, 0 }, { 0, 0, 300, 346 });
    EXPECT_EQ (menu.getWidth(), 292);

    // Row heights: separator 7, header 18, others 22, plus 8.
    show ({ { InlineMenu::makeHeader ("H"), InlineMenu::makeSeparator(), InlineMenu::makeItem (1, "A", true, false, "") } });
    EXPECT_EQ (menu.getHeight(), 8 + 18 + 7 + 22);
}

TEST_F (MenuFixture, ChipRowsNeedRoomForTheirWidestChip)
{
    Item row = chipRow ({ 1, 2, 3, 4 });
    row.chips[2].label = juce::String::repeatedString ("M", 3);
    show ({ { row } });
    const auto widest = (int) std::ceil (juce::Font (InlineMenu::itemFontHeight).getStringWidthFloat (row.chips[2].label));
    // The chips share the width equally, so the widest label sets the size of all four cells, with
    // 30 added per cell and 4 for the row.
    EXPECT_EQ (menu.getWidth(), juce::jlimit (150, 380, 4 * (widest + 30) + 4));
    // Makes sure the chips really ask for more than the minimum; otherwise the limit of 150 would
    // satisfy the check above whatever the chips need.
    EXPECT_GT (4 * (widest + 30) + 4, 150);
}

TEST_F (MenuFixture, PlacementStaysInsideTheArea)
{
    // Three rows make a height of 8 + 3 * 22 = 74, and the six used further down make 140.
    const Page three { InlineMenu::makeItem (1, "A", true, false, ""), InlineMenu::makeItem (2, "B", true, false, ""),
                       InlineMenu::makeItem (3, "C", true, false, "") };

    show ({ three }, { 100, 50 });
    EXPECT_EQ (menu.getBounds(), juce::Rectangle<int> (100, 50, 150, 74));

    // Near the bottom-right corner: opens upward and shifts left.
    show ({ three }, { 1160, 340 });
    EXPECT_EQ (menu.getBounds(), juce::Rectangle<int> (1167 - 4 - 150, 340 - 74, 150, 74));

    // Fits neither below nor above: 4 above the area's bottom, beside the anchor.
    Page six (three);
    six.insert (six.end(), three.begin(), three.end());
    // From y = 100 the menu would end at 240, below the area's 200, and upward it would start at
    // -40. It is therefore set at 200 - 4 - 140 = 56 and moved 4 to the right of the anchor, so as
    // not to cover it.
    show ({ six }, { 100, 100 }, { 0, 0, 600, 200 });
    EXPECT_EQ (menu.getBounds(), juce::Rectangle<int> (104, 200 - 4 - 140, 150, 140));
    // To the right the menu would run from 564 to 714, beyond 600, so it goes to the left of the
    // anchor and ends 4 before it.
    show ({ six }, { 560, 100 }, { 0, 0, 600, 200 });
    EXPECT_EQ (menu.getBounds(), juce::Rectangle<int> (560 - 4 - 150, 56, 150, 140));

    EXPECT_EQ (menu.getParentComponent(), &editor);
    EXPECT_EQ (menu.getBackdrop().getParentComponent(), &editor);
    EXPECT_EQ (menu.getBackdrop().getBounds(), juce::Rectangle<int> (0, 0, 600, 200));
    // In JUCE a higher child index is further in front. The menu has to be in front of its
    // backdrop, or the backdrop would take the presses meant for the rows.
    EXPECT_LT (editor.getIndexOfChildComponent (&menu.getBackdrop()), editor.getIndexOfChildComponent (&menu));
}

TEST_F (MenuFixture, EmptyPageListShowsNothing)
{
    show ({ { InlineMenu::makeItem (1, "A", true, false, "") } });
    const auto bounds = menu.getBounds();
    // A call without pages leaves the open menu as it was; it neither closes nor moves it.
    show ({});
    EXPECT_TRUE (menu.isVisible());
    EXPECT_EQ (menu.getBounds(), bounds);
}

TEST_F (MenuFixture, ArrowKeysSkipRowsThatCannotBeSelected)
{
    // Rows 0, 2, 3 and 4 cannot be selected: a header, a separator, a disabled item and a chip row
    // without a usable id. Just rows 1 and 5 are left for the arrows.
    show ({ { InlineMenu::makeHeader ("Head"), InlineMenu::makeItem (1, "First", true, false, "first"),
              InlineMenu::makeSeparator(), InlineMenu::makeItem (2, "Off", false, false, "off"), chipRow ({ 0, -3 }),
              InlineMenu::makeItem (3, "Last", true, false, "last") } });

    EXPECT_TRUE (press (juce::KeyPress::downKey));
    EXPECT_EQ (menu.getSelectedRow(), 1);
    // There is nothing selectable above row 1, so the selection stays, yet the key still counts as
    // used.
    EXPECT_TRUE (press (juce::KeyPress::upKey));
    EXPECT_EQ (menu.getSelectedRow(), 1);
    EXPECT_TRUE (press (juce::KeyPress::downKey));
    EXPECT_EQ (menu.getSelectedRow(), 5);
    EXPECT_EQ (helps.back(), "last");
    EXPECT_TRUE (press (juce::KeyPress::homeKey));
    EXPECT_EQ (menu.getSelectedRow(), 1);
    EXPECT_TRUE (press (juce::KeyPress::endKey));
    EXPECT_EQ (menu.getSelectedRow(), 5);

    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_EQ (picked, std::vector<int> ({ 3 }));
    // The menu has already closed and dropped its pages when the callback runs, so the callback
    // meets a finished menu and may open another.
    EXPECT_FALSE (wasVisibleAtPick);
    EXPECT_FALSE (menu.isVisible());
    EXPECT_FALSE (menu.hasPages());
}

TEST_F (MenuFixture, EndOnAPageWithoutSelectableRowsChangesNothing)
{
    show ({ { InlineMenu::makeHeader ("Head"), InlineMenu::makeSeparator() } });
    EXPECT_TRUE (press (juce::KeyPress::endKey));
    EXPECT_EQ (menu.getSelectedRow(), -1);
    // Without a selected row, Return is reported as unused, in contrast to End, which is used even
    // when it finds nothing.
    EXPECT_FALSE (press (juce::KeyPress::returnKey));
    EXPECT_FALSE (press ('x'));
}

TEST_F (MenuFixture, PageLinksOpenTheirPageAndLeftReturnsToTheFirst)
{
    // Ids from -101 downward are page links: -101 opens page 1 and -102 opens page 2, while the
    // list itself starts with page 0. The first row links to page 2, so the page does not follow
    // from the row's position.
    const std::vector<Page> pages { { InlineMenu::makeItem (-102, "Two", true, false, ""),
                                      InlineMenu::makeItem (-101, "One", true, false, "") },
                                    { InlineMenu::makeItem (10, "P1", true, false, "") },
                                    { InlineMenu::makeItem (20, "P2", true, false, ""),
                                      InlineMenu::makeItem (-101, "To one", true, false, "") } };

    show (pages);
    EXPECT_FALSE (press (juce::KeyPress::leftKey)); // page 0: not used
    press (juce::KeyPress::downKey);
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_EQ (menu.getPage(), 2);
    // Changing the page clears the selection and reports an empty help text, so no row of the old
    // page stays marked or explained.
    EXPECT_EQ (menu.getSelectedRow(), -1);
    EXPECT_EQ (helps.back(), "");
    press (juce::KeyPress::downKey);
    EXPECT_FALSE (press (juce::KeyPress::rightKey)); // a plain row: Right is not used
    press (juce::KeyPress::downKey);
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_EQ (menu.getPage(), 1);
    EXPECT_TRUE (press (juce::KeyPress::leftKey));
    EXPECT_EQ (menu.getPage(), 0);

    clickAt (rowCentre (4));
    EXPECT_EQ (menu.getPage(), 2);
    EXPECT_TRUE (menu.isVisible());
    // Following a link is not a pick: the callback is not called and the menu stays open.
    EXPECT_TRUE (picked.empty());
}

TEST_F (MenuFixture, HoverMovesTheSelectionAndReportsHelp)
{
    show ({ { InlineMenu::makeItem (1, "On", true, false, "on help"), InlineMenu::makeItem (2, "Off", false, false, "why not"),
              InlineMenu::makeItem (3, "Quiet", false, false, "") } });

    move (rowCentre (4));
    EXPECT_EQ (menu.getSelectedRow(), 0);
    EXPECT_EQ (helps.back(), "on help");

    move (rowCentre (26));
    EXPECT_EQ (menu.getSelectedRow(), -1);
    // A disabled row is not selected, but if it has a help text it is remembered as the help row,
    // so the pointer can still find out why it is off.
    EXPECT_EQ (menu.getHoverHelpRow(), 1);
    EXPECT_EQ (helps.back(), "why not");

    // Going back to the first row puts a text in place, so the empty report for the row without
    // help can be told from the one before.
    move (rowCentre (4));
    move (rowCentre (48));
    EXPECT_EQ (menu.getSelectedRow(), -1);
    EXPECT_EQ (menu.getHoverHelpRow(), -1);
    EXPECT_EQ (helps.back(), "");

    // Staying on the same row reports nothing new.
    move (rowCentre (4));
    const auto count = helps.size();
    move (rowCentre (4) + juce::Point<int> (5, 1));
    EXPECT_EQ (helps.size(), count);

    menu.mouseExit (guitest::mouseEvent (menu, { -5, -5 }));
    EXPECT_EQ (menu.getSelectedRow(), -1);
    EXPECT_EQ (helps.back(), "");

    clickAt (rowCentre (26)); // disabled rows do nothing
    EXPECT_TRUE (menu.isVisible());
    clickAt (rowCentre (4));
    EXPECT_EQ (picked, std::vector<int> ({ 1 }));
}

TEST_F (MenuFixture, ChipsAreSelectedAndPicked)
{
    // The chip with id 0 sits between two usable ones, so moving right has to step over it.
    show ({ { InlineMenu::makeItem (1, "Row", true, false, ""), chipRow ({ 5, 0, 7 }) },
            { chipRow ({ 8, 9 }) } });

    press (juce::KeyPress::downKey);
    press (juce::KeyPress::downKey);
    EXPECT_EQ (menu.getSelectedRow(), 1);
    EXPECT_EQ (menu.getSelectedChip(), 0);
    EXPECT_EQ (helps.back(), "help 5");

    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_EQ (menu.getSelectedChip(), 2); // skips the chip with id 0
    EXPECT_EQ (helps.back(), "help 7");
    // At the last chip Right is reported as unused, and the selection does not wrap round to the
    // first.
    EXPECT_FALSE (press (juce::KeyPress::rightKey));
    EXPECT_TRUE (press (juce::KeyPress::leftKey));
    EXPECT_EQ (menu.getSelectedChip(), 0);
    EXPECT_FALSE (press (juce::KeyPress::leftKey)); // page 0: nothing to go back to

    // Leaving for a plain row forgets the chip; coming back selects the first one.
    press (juce::KeyPress::rightKey);
    press (juce::KeyPress::upKey);
    EXPECT_EQ (menu.getSelectedChip(), -1);
    press (juce::KeyPress::downKey);
    EXPECT_EQ (menu.getSelectedChip(), 0);
    press (juce::KeyPress::rightKey);

    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_EQ (picked, std::vector<int> ({ 7 }));
}

TEST_F (MenuFixture, ClickingAChipPicksItsId)
{
    show ({ { chipRow ({ 5, 0, 7 }) } });
    const auto w = menu.getWidth();
    // The cells share the width that is left after 2 at either side. With a width of 150, each is
    // 146 / 3 = 48 wide, so the second one starts at x = 50.
    const auto cell = (w - 4) / 3;
    const int y = 4 + 11;

    clickAt ({ 2 + cell + 3, y }); // the chip with id 0
    EXPECT_TRUE (picked.empty());
    move ({ 2 + 2 * cell + 3, y });
    EXPECT_EQ (menu.getSelectedChip(), 2);
    EXPECT_EQ (helps.back(), "help 7");
    // Continuing with a width of 150, three cells end at 146 and this click is at 147. The pixels
    // left over by the division belong to the last chip.
    clickAt ({ w - 3, y });
    EXPECT_EQ (picked, std::vector<int> ({ 7 }));
}

TEST_F (MenuFixture, PickCallbackMayOpenANewMenu)
{
    menu.show (&editor, { 10, 10 }, { 0, 0, 1167, 346 }, { { InlineMenu::makeItem (1, "A", true, false, "") } },
               [this] (int) {
                   // show is called again from inside the pick. The second menu has to survive the
                   // return to the first one's handler, with its own pages and its own callback.
                   menu.show (&editor, { 30, 30 }, { 0, 0, 1167, 346 },
                              { { InlineMenu::makeItem (2, "B", true, false, "") } }, [this] (int id) { picked.push_back (id); });
               });
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::returnKey);
    EXPECT_TRUE (menu.isVisible());
    EXPECT_EQ (menu.getPosition(), juce::Point<int> (30, 30));
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::returnKey);
    EXPECT_EQ (picked, std::vector<int> ({ 2 }));
    // The activation point is the lower left corner of the picked row in the parent's coordinates:
    // 30 for the menu's top, 4 of border and 22 for the row give y = 56.
    EXPECT_EQ (menu.lastActivationPoint, juce::Point<int> (30, 30 + 4 + 22));
}

TEST_F (MenuFixture, EscapeAndTheBackdropClose)
{
    show ({ { InlineMenu::makeItem (1, "A", true, false, "") } });
    // Escape with a modifier held is not used, so it stays available to others.
    EXPECT_FALSE (press (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (menu.isVisible());
    const auto helpCount = helps.size();
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    EXPECT_FALSE (menu.isVisible());
    EXPECT_FALSE (menu.getBackdrop().isVisible());
    EXPECT_EQ (helps.size(), helpCount); // dismissing reports no help
    // A closed menu does not use keys, or it would swallow them while out of sight.
    EXPECT_FALSE (press (juce::KeyPress::downKey));

    show ({ { InlineMenu::makeItem (1, "A", true, false, "") } });
    // The backdrop reacts to the press itself, and closing this way calls no pick callback.
    menu.getBackdrop().mouseDown (guitest::mouseEvent (menu.getBackdrop(), { 500, 300 }));
    EXPECT_FALSE (menu.isVisible());
    EXPECT_TRUE (picked.empty());
}

TEST_F (MenuFixture, PaintsEveryKindOfRow)
{
    // Builds the rarer variants: a ticked radio item, a header that carries chips instead of a
    // text, and chips with a radio mark or a tick. The second page gives the link row a page to
    // point to.
    Item radio = InlineMenu::makeItem (4, "Radio", true, true, "");
    radio.radio = true;
    Item header = InlineMenu::makeHeader ("");
    header.chips = chipRow ({ 0, 1 }).chips;
    Item radioChips = chipRow ({ 1, 2 });
    radioChips.chips[0].radio = true;
    radioChips.chips[1].ticked = true;
    show ({ { InlineMenu::makeHeader ("Head"), InlineMenu::makeItem (1, "Ticked", true, true, ""), InlineMenu::makeSeparator(),
              radio, header, radioChips, InlineMenu::makeItem (-101, "More", true, false, "") },
            { InlineMenu::makeItem (2, "X", true, false, "") } });
    // Selects a row before rendering, so that its selected state is drawn as well. The check asks
    // for some visible output and no particular look.
    press (juce::KeyPress::downKey);
    const auto image = guitest::render (menu);
    EXPECT_FALSE (guitest::isBlank (image));
}
} // namespace

// The browser panel: its layout, the status band and its help, opening and closing, the click
// outside it, and its small widgets (held press, keyed lists, space-bar buttons, the star).
#include "gui/browser/BankFixture.h"
#include "gui/browser/BrowserLooks.h"
#include "gui/browser/BrowserWidgets.h"
#include "gui/browser/QVBankBrowser.h"
#include "gui/GuiTestSupport.h"
#include "gui/RepaintProbe.h"
#include "gui/editor/EditorSize.h"
#include "gui/editor/PluginEditor.h"
#include "gui/editor/Z47FontLookAndFeel.h"
#include "platform/Clock.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using browsertest::Bank;

namespace juce
{
// Declared by hand, so the name, namespace and parameter must match the framework's definition or
// the tests will not link.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // the framework's own, for posted clicks
}

namespace
{
// A browser on its own, with no editor around it, driven by a clock that moves only when a test
// moves it.
struct BrowserPanelFixture : ::testing::Test
{
    Bank bank;
    platform::TestClock clock;
    // Declared after the clock it refers to, so it is destroyed before the clock is.
    platform::ScopedTestClock clockScope { clock };
    PluginProcessor processor;
    std::unique_ptr<QVBankBrowser> browser;
    juce::StringArray sentences;
    // The query is shared by the whole process. It is copied here before a test can replace it and
    // put back in TearDown, so that no later test inherits a changed help setting.
    std::function<bool()> savedQuery = tooltipsEnabledQuery();

    void SetUp() override
    {
        clock.milliseconds = 5000;
        // One preset with note and tags, one with neither and one unreadable file. In the Bass
        // folder they are rows 0, 1 and 2.
        bank.preset ("Bass/Round", 2.0f, "Round and warm.", "bass, warm");
        bank.preset ("Bass/Thin", 2.0f);
        bank.broken ("Bass/Wreck");
        browser = std::make_unique<QVBankBrowser> (processor);
        browser->setSize (720, 380);
        browser->onStatus = [this] (const juce::String& s) { sentences.add (s); };
    }
    void TearDown() override
    {
        // The browser's status lambda writes into this fixture and the browser refers to the
        // processor, so it goes first.
        browser.reset();
        tooltipsEnabledQuery() = savedQuery;
    }

    // Moves the clock and then runs the browser's timer callback by hand, with no message loop.
    // The sum is meant to wrap at 32 bits.
    void tick (uint32_t ms)
    {
        clock.milliseconds = clock.milliseconds.load() + ms;
        browser->timerCallback();
    }

    // Bounds are relative to the parent, so the result is in browser coordinates only for the
    // browser's direct children.
    juce::Point<int> centreOf (juce::Component& c) { return c.getBounds().getCentre(); }
};
} // namespace

TEST_F (BrowserPanelFixture, AtWidth720TheDesignUnitsArePixels)
{
    browser->setSize (720, 400);
    struct Case { juce::Component* c; juce::Rectangle<int> bounds; };
    auto buttons = browser->bottomButtons();
    // Across: 10 + 474 + 8 = 492, then 590 and 620, ending at 710 for a margin of 10. Down: the
    // lists end at 316, the status band fills 322 to 360 and the buttons start at 366. Buttons are
    // 111 wide with gaps of 6, so button 5 starts at 10 + 5 * 117 = 595.
    const Case cases[] = {
        { &browser->getSearchBox(), { 10, 10, 474, 22 } },
        { &browser->getTagsButton(), { 492, 10, 90, 22 } },
        { &browser->getStarButton(), { 590, 10, 22, 22 } },
        { &browser->getMatchCountLabel(), { 620, 10, 90, 22 } },
        { &browser->getCategoryList(), { 10, 38, 190, 278 } },
        { &browser->getPresetList(), { 208, 38, 502, 278 } },
        { buttons[0], { 10, 366, 111, 24 } },
        { buttons[1], { 127, 366, 111, 24 } },
        { buttons[5], { 595, 366, 111, 24 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.c->getBounds(), c.bounds) << c.c->getName() << " " << c.c->getBounds().toString();
    EXPECT_EQ (browser->getPresetList().getRowHeight(), 24);
    EXPECT_EQ (QVBankBrowser::statusBand (browser->getLocalBounds(), 1.0f), juce::Rectangle<int> (10, 322, 700, 38));

    // Any size lays out without negative sizes.
    for (const auto& size : { juce::Point<int> { 0, 0 }, juce::Point<int> { 15, 9 }, juce::Point<int> { 1440, 40 } })
    {
        browser->setSize (size.x, size.y);
        for (auto* child : browser->getChildren())
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << size.toString();
        // The row height stops at 1, even when the browser has no size.
        EXPECT_GE (browser->getPresetList().getRowHeight(), 1);
    }
}

TEST_F (BrowserPanelFixture, AStatusSentenceHoldsFor4000MsThenTheBandFallsBack)
{
    browser->setBrowserVisible (true);
    const auto fallback = browser->statusLineText();
    EXPECT_EQ (fallback, "hover a preset to read what it does. Click loads; double-click loads and closes.");

    // Set at 5000 on the test clock, so it holds up to and including 9000 and is gone at 9001.
    browser->setStatusText ("Held.");
    EXPECT_EQ (browser->statusLineText(), "Held.");
    tick (4000);
    EXPECT_EQ (browser->statusLineText(), "Held."); // the deadline itself has not passed
    tick (1);
    EXPECT_EQ (browser->statusLineText(), fallback);
    // While the browser is visible its own band shows the sentence, and onStatus is not called.
    EXPECT_TRUE (sentences.isEmpty());

    // Across the counter's wrap.
    clock.milliseconds = 0xffffff00u;
    browser->setStatusText ("Wrapped.");
    // 0xffffff00 + 0x200 wraps to 0x100, a smaller number than the start although just 512 ms have
    // passed. Another 4000 ms make 4512, past the hold. Comparing raw clock values would get this
    // wrong.
    tick (0x200);
    EXPECT_EQ (browser->statusLineText(), "Wrapped.");
    tick (4000);
    EXPECT_EQ (browser->statusLineText(), fallback);

    browser->setBrowserVisible (false);
    browser->setStatusText ("While hidden.");
    // Hidden, the browser has no band to show, so the sentence goes to onStatus. It is the only
    // entry, so none of the earlier ones were passed on.
    EXPECT_EQ (sentences, juce::StringArray { "While hidden." });
}

TEST_F (BrowserPanelFixture, HoverHelpNamesThePresetEvenWithHelpOffAndTheButtonsOnlyWithItOn)
{
    const auto dot = juce::String::charToString (0x00b7);
    browser->setBrowserVisible (true);
    browser->showFolder (browser->indexOfFolder (Bank::root().getChildFile ("Bass").getFullPathName()));
    auto& files = browser->getPresetList();
    // The list's place in the browser plus the row's place in the list gives a point in browser
    // coordinates, as updateTooltipsAt expects.
    const auto rowAt = [&] (int row) { return files.getPosition() + files.getRowPosition (row, true).getCentre(); };

    tooltipsEnabledQuery() = [] { return false; };
    browser->updateTooltipsAt (rowAt (0));
    EXPECT_EQ (browser->getHoverHelp(), "Round  " + dot + "  bass, warm  " + dot + "  Round and warm.");
    EXPECT_EQ (browser->statusLineText(), browser->getHoverHelp());
    browser->updateTooltipsAt (rowAt (1));
    EXPECT_EQ (browser->getHoverHelp(), "Thin  (no description)");
    browser->updateTooltipsAt (rowAt (2));
    EXPECT_EQ (browser->getHoverHelp(), "Wreck  (unreadable preset)");
    // With help off a button gives no text, and the help of the row hovered before is cleared, not
    // left standing.
    browser->updateTooltipsAt (centreOf (*browser->bottomButtons()[5]));
    EXPECT_EQ (browser->getHoverHelp(), "");

    tooltipsEnabledQuery() = [] { return true; };
    browser->updateTooltipsAt (centreOf (*browser->bottomButtons()[5]));
    EXPECT_EQ (browser->getHoverHelp(), "Closes the browser. Nothing is saved or discarded by closing.");
    browser->updateTooltipsAt (centreOf (browser->getStarButton()));
    EXPECT_TRUE (browser->getHoverHelp().startsWith ("While lit, search results are restricted to favorites."));
    // The corner lies in the margin, over no child, so the help is emptied again.
    browser->updateTooltipsAt ({ 0, 0 });
    EXPECT_EQ (browser->getHoverHelp(), "");
}

TEST_F (BrowserPanelFixture, ClosingKeepsTheViewButASearchComesBackAsItsFolder)
{
    browser->setBrowserVisible (true);
    browser->showFavourites();
    browser->setBrowserVisible (false);
    browser->setBrowserVisible (true);
    EXPECT_EQ (browser->getView(), favouritesView);

    const auto bass = browser->indexOfFolder (Bank::root().getChildFile ("Bass").getFullPathName());
    browser->showFolder (bass);
    browser->getSearchBox().setText ("round", false);
    // The text was set without a change notification, so the search has to be run by hand.
    browser->runSearch();
    EXPECT_EQ (browser->getView(), searchView);
    // Gives the reopening a held sentence to drop, as checked below along with the search text.
    browser->setStatusText ("Something.");
    browser->setBrowserVisible (false);
    browser->setBrowserVisible (true);
    EXPECT_EQ (browser->getView(), folderView);
    EXPECT_EQ (browser->getSelectedFolder(), bass);
    EXPECT_EQ (browser->getSearchBox().getText(), "");
    EXPECT_EQ (browser->getHeldStatus(), "");

    // Blanks alone are no search.
    browser->getSearchBox().setText ("   ", false);
    // The folder view is already showing here, and a search made of blanks must leave it in place.
    browser->runSearch();
    EXPECT_EQ (browser->getView(), folderView);
}

TEST_F (BrowserPanelFixture, OpeningWithAGoneLoadedFileSelectsNoRow)
{
    const auto file = Bank::root().getChildFile ("Bass/Thin.Vorlainepreset");
    processor.setLoadedPreset (file, "Thin", 0);
    browser->setBrowserVisible (true);
    // Thin comes after Round in Bass, so opening goes to the loaded preset's folder and selects
    // row 1.
    EXPECT_EQ (browser->getPresetList().getSelectedRow(), 1);
    browser->setBrowserVisible (false);

    // Deleted while the browser is closed, so only the next opening can notice. The processor
    // still names the file as loaded.
    file.deleteFile();
    browser->setBrowserVisible (true);
    EXPECT_EQ (browser->getPresetList().getSelectedRow(), -1);
    EXPECT_FALSE (browser->wasFolderClickedLast());
}

TEST (BrowserOutsideClick, AClickOutsideClosesTheBrowserAndTheNextOneWithin400MsReachesNothing)
{
    Bank bank;
    platform::TestClock clock;
    platform::ScopedTestClock clockScope { clock };
    clock.milliseconds = 1000;
    editorsize::ScopedTestDisplays displays { { { 0, 0, 1920, 1080 } } };
    PluginProcessor processor;
    PluginEditor editor (processor);
    auto& browser = *editor.bankBrowser;
    auto& catcher = browser.getOutsideCatcher();

    browser.setBrowserVisible (true);
    ASSERT_EQ (catcher.getParentComponent(), &editor);
    EXPECT_TRUE (catcher.isVisible());
    EXPECT_EQ (catcher.getBounds(), editor.getLocalBounds());
    // A higher child index lies further in front, so a difference of one leaves no component
    // between the two.
    EXPECT_EQ (editor.getIndexOfChildComponent (&catcher) + 1, editor.getIndexOfChildComponent (&browser));
    // It lies right under the browser: the browser takes its own clicks, the catcher all others.
    editor.setVisible (true);
    EXPECT_TRUE (browser.isParentOf (editor.getComponentAt (browser.getBounds().getCentre())));
    // Two pixels in from the bottom left corner of the editor, outside the browser's bounds.
    EXPECT_EQ (editor.getComponentAt (2, editor.getHeight() - 2), &catcher);

    catcher.mouseDown (guitest::mouseEvent (catcher, { 2.0f, (float) editor.getHeight() - 2.0f }));
    EXPECT_FALSE (browser.isVisible());
    // The catcher outlives the browser for a moment, so the second click of a double-click does
    // not land on a control underneath.
    EXPECT_TRUE (catcher.isVisible());
    EXPECT_TRUE (catcher.hitTest (2, 2));
    // The click came at 1000, so at 1400 exactly 400 ms have passed and clicks are still caught.
    // At 1401 they go through.
    clock.milliseconds = 1400;
    EXPECT_TRUE (catcher.hitTest (2, 2));
    clock.milliseconds = 1401;
    EXPECT_FALSE (catcher.hitTest (2, 2));
    // Letting clicks through depends on the clock alone, but hiding the catcher takes a timer
    // callback. The cast reaches it through the Timer base and throws if the catcher is no Timer.
    dynamic_cast<juce::Timer&> (catcher).timerCallback();
    EXPECT_FALSE (catcher.isVisible());

    // With the in-window menu showing, clicks pass the catcher to it.
    browser.setBrowserVisible (true);
    // Added hidden and shown in a separate step. Only the menu's visibility decides the hit test,
    // as the last check shows after hiding it.
    editor.addChildComponent (editor.inlineMenu);
    editor.inlineMenu.setVisible (true);
    EXPECT_FALSE (catcher.hitTest (2, 2));
    editor.inlineMenu.setVisible (false);
    EXPECT_TRUE (catcher.hitTest (2, 2));
}

//==================================================================================================
TEST (BrowserHoldToMenu, AHeldLeftPressBecomesARightPressOnceAndMovingCancelsIt)
{
    juce::Component list;
    list.setSize (200, 100);
    HoldToMenu hold;
    int fired = 0;
    bool wasRight = false;
    hold.onHold = [&] (const juce::MouseEvent& e) { ++fired; wasRight = e.mods.isRightButtonDown(); };

    const auto press = guitest::mouseEvent (list, { 20.4f, 30.6f });
    hold.mouseDown (press);
    // A left press arms the hold. The timer callback is then called by hand in place of waiting,
    // and a second call must not fire again.
    EXPECT_TRUE (hold.isPending());
    hold.timerCallback();
    EXPECT_EQ (fired, 1);
    EXPECT_TRUE (wasRight);
    EXPECT_TRUE (hold.hasFired);
    // The time identifies which press has fired.
    EXPECT_EQ (hold.firedPressTime, press.mouseDownTime);
    hold.timerCallback();
    EXPECT_EQ (fired, 1);

    hold.mouseDown (press);
    // The press was at x = 20.4, so this moves it 6.6 pixels and cancels the hold. The drag to
    // 26.0 further down is 5.6 pixels and is still tolerated.
    hold.mouseDrag (press.withNewPosition (juce::Point<float> (27.0f, 30.6f)));
    EXPECT_FALSE (hold.isPending());
    hold.mouseDown (press);
    hold.mouseDrag (press.withNewPosition (juce::Point<float> (26.0f, 30.6f)));
    EXPECT_TRUE (hold.isPending());
    hold.mouseUp (press);
    EXPECT_FALSE (hold.isPending());

    // A right press opens a menu by itself and must not arm the hold as well.
    hold.mouseDown (guitest::mouseEvent (list, { 20.0f, 30.0f }, guitest::right()));
    EXPECT_FALSE (hold.isPending());

    juce::ScrollBar bar (true);
    list.addAndMakeVisible (bar);
    bar.setBounds (190, 0, 10, 100);
    // Holding the scroll bar inside the list is scrolling, so a press that comes from it does not
    // count.
    hold.mouseDown (guitest::mouseEvent (bar, { 5.0f, 5.0f }));
    EXPECT_FALSE (hold.isPending());
    EXPECT_EQ (fired, 1);
}

TEST (BrowserListKeys, TheOwnerSeesKeysFirstAndAMovedSelectionIsReportedOnce)
{
    struct Model : juce::ListBoxModel
    {
        int getNumRows() override { return 5; }
        void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    } model;
    BrowserListBox list ("files", &model);
    list.setBounds (0, 0, 100, 200);
    list.setRowHeight (20);
    // The list box learns its number of rows here. Before that it has no row 0 to select.
    list.updateContent();
    // Selected before the callbacks are set, so this first selection is not among the reported
    // moves.
    list.selectRow (0);

    juce::Array<int> moved;
    int asked = 0;
    list.onSelectionMoved = [&] (int row) { moved.add (row); };
    // Returning true takes the key from the list. Only Escape is taken, and the others go on to
    // the list's own handling.
    list.onKey = [&] (const juce::KeyPress& key) { ++asked; return key == juce::KeyPress::escapeKey; };

    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    list.keyPressed (juce::KeyPress (juce::KeyPress::upKey)); // already at the top
    EXPECT_FALSE (list.keyPressed (juce::KeyPress ('x')));
    // Down goes to 1 and Up back to 0. The second Up leaves the selection at 0 and reports
    // nothing, though the owner was asked about all five keys.
    EXPECT_EQ (moved, (juce::Array<int> { 1, 0 }));
    EXPECT_EQ (asked, 5);
}

TEST (BrowserPanelKeyButton, SpaceClicksAnEnabledButtonAndNoOtherKeyIsTaken)
{
    PanelKeyButton<juce::TextButton> button ("OK");
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    EXPECT_TRUE (button.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    // Passing true makes the call return false once the queue is empty, which ends the loop.
    while (juce::dispatchNextMessageOnSystemQueue (true)) {} // triggerClick posts the click
    EXPECT_EQ (clicks, 1);
    // An untaken key travels on to the parent components, so Return and Escape stay available to
    // the panel around the button.
    EXPECT_FALSE (button.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (button.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    button.setEnabled (false);
    // A disabled button still takes the space bar, so the key does not travel on, but it must not
    // click.
    EXPECT_TRUE (button.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    button.setEnabled (true); // a click posted by the disabled one would show now
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    EXPECT_EQ (clicks, 1);
}

TEST (BrowserStarButton, TheStarTakesTheOnColourExactlyWhileLitAndFitsTheSmallerSide)
{
    GlyphFitLAF laf;
    juce::TextButton star;
    star.setLookAndFeel (&laf);
    // With a transparent background, the pixels read below show the star's own colour.
    star.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    star.setColour (juce::TextButton::textColourOffId, juce::Colours::red);
    star.setColour (juce::TextButton::textColourOnId, juce::Colours::lime);
    star.setSize (60, 22);

    // The middle of a 60 by 22 button, which the star covers in both states.
    const auto centre = [&] { return guitest::render (star).getPixelAt (30, 11); };
    EXPECT_EQ (centre().getRed(), 255);
    star.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (centre().getGreen(), 255);

    // R = 0.36 * 22: the point above the centre reaches about 7.9 pixels up, not further.
    const auto image = guitest::render (star);
    guitest::saveRender (image, "browser-star");
    // Both limits are at half strength, so a softened edge pixel counts only when it is mostly
    // covered.
    const auto isStar = [&] (int x, int y) { return image.getPixelAt (x, y).getGreen() > 128 && image.getPixelAt (x, y).getRed() < 128; };
    EXPECT_TRUE (isStar (30, 11 - 6));
    EXPECT_FALSE (isStar (30, 11 - 9));
    // x = 12 and x = 48 are 18 pixels to either side of the centre, far outside a radius of 7.9
    // taken from the height of 22 and not from the width of 60.
    EXPECT_FALSE (isStar (12, 11));
    EXPECT_FALSE (isStar (48, 11));
    // Detached before the look and feel goes out of scope, since a component must not keep
    // pointing at a destroyed one.
    star.setLookAndFeel (nullptr);
}

TEST (BrowserDescribeTagsAndNote, JoinsTagsAndNoteWithADottedSeparator)
{
    const auto dot = juce::String ("  ") + juce::String::charToString (0x00b7) + "  ";
    struct Case { juce::StringArray tags; juce::String note; juce::String expected; };
    // Each result starts with its own spacing because the preset's name is put in front of it. A
    // missing note is told after two spaces without a dot, while an empty tag list leaves out its
    // part and its dot.
    const Case cases[] = {
        { {}, {}, "  (no description)" },
        { {}, "Warm.", dot + "Warm." },
        { { "a", "b" }, {}, dot + "a, b  (no description)" },
        { { "a" }, "Warm.", dot + "a" + dot + "Warm." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (QVBankBrowser::describeTagsAndNote (c.tags, c.note), c.expected) << c.expected;
}

TEST_F (BrowserPanelFixture, TheNextBrowserOfTheInstanceOpensInFavoritesWhenThisOneShowedThem)
{
    browser->showFavourites();
    // The choice has to survive the browser, so it is kept in the processor, which lives longer
    // than any one browser.
    browser.reset();
    EXPECT_EQ (processor.browserShowedFavourites, 1);
    browser = std::make_unique<QVBankBrowser> (processor);
    EXPECT_EQ (browser->getView(), favouritesView);
    // Row 0 of the folder list is Favorites, so the selected row agrees with the view.
    EXPECT_EQ (browser->getCategoryList().getSelectedRow(), 0);

    // Showing a folder before closing sets the remembered choice back to 0, and the next browser
    // starts in the folder view.
    browser->showFolder (0);
    browser.reset();
    EXPECT_EQ (processor.browserShowedFavourites, 0);
    browser = std::make_unique<QVBankBrowser> (processor);
    EXPECT_EQ (browser->getView(), folderView);
}

// The browser's keyboard with no display: shortcuts, the keys of the open panels and of the lists.
#include "gui/browser/BankFixture.h"
#include "gui/browser/QVBankBrowser.h"
#include "gui/browser/ScanTestSupport.h"
#include "platform/Trash.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using browsertest::Bank;

namespace
{
// Tests hand key presses straight to the browser's handler through key(), naming the component the
// key came from, so neither a window nor real focus is needed. As the bank is listed in open(),
// files written later need another refreshBank(). The home trash folder is deleted before and
// after each test, so nothing carries over from one to the next.
struct KeysFixture : ::testing::Test
{
    Bank bank;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<QVBankBrowser> browser;

    void SetUp() override
    {
        platform::homeTrashFolder().deleteRecursively();
        processor = std::make_unique<PluginProcessor>();
    }
    void open()
    {
        browser = std::make_unique<QVBankBrowser> (*processor);
        browser->setSize (720, 400);
        browser->setBrowserVisible (true);
        browser->refreshBank();
    }
    // Messages still queued when the browser goes are run while the processor exists, and before
    // the trash folder is deleted.
    void TearDown() override
    {
        browser.reset();
        banktest::runPendingMessages();
        processor.reset();
        platform::homeTrashFolder().deleteRecursively();
    }
    // Returns whether the browser took the key; false leaves it to the component that has it. A
    // null origin means that no particular component sent it.
    bool key (int code, int mods = 0, juce::Component* origin = nullptr)
    {
        return browser->handleBrowserKey (juce::KeyPress (code, mods, 0), origin);
    }
    // The folder must be in the browser's current list, so refresh first if it was created after
    // open().
    void showFolder (const juce::String& relative)
    {
        browser->showFolder (browser->indexOfFolder (Bank::root().getChildFile (relative).getFullPathName()));
    }
};

// The same on a window of a (virtual) display.
struct OnScreenKeysFixture : KeysFixture
{
};

constexpr int ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier,
              alt = juce::ModifierKeys::altModifier;
} // namespace

// Ctrl+S opens the panel with a read-only name, and Ctrl+Shift+S opens it with a name to edit. One
// more modifier, such as Alt, or a missing Ctrl must open nothing.
TEST_F (KeysFixture, SaveShortcutsNeedExactlyTheirModifiers)
{
    const auto loaded = bank.preset ("Loaded");
    processor->setLoadedPresetFromFile (loaded, "Loaded");
    open();

    const struct
    {
        int mods;
        bool opens, saveAs;
    } cases[] = {
        { ctrl, true, false }, { ctrl | shift, true, true }, { ctrl | alt, false, false },
        { ctrl | shift | alt, false, false }, { shift, false, false }, { 0, false, false },
    };
    for (const auto& c : cases)
    {
        // The casts give the braced list a single element type; without them the loop could not
        // deduce one from nullptr and two list pointers.
        for (auto* origin : { (juce::Component*) nullptr, (juce::Component*) &browser->getPresetList(),
                              (juce::Component*) &browser->getCategoryList() })
        {
            EXPECT_EQ (key ('s', c.mods, origin), c.opens) << c.mods;
            EXPECT_EQ (browser->getSavePanel().isVisible(), c.opens) << c.mods;
            if (c.opens)
                EXPECT_EQ (browser->getSavePanel().nameEditor.isReadOnly(), ! c.saveAs) << c.mods;
            // An open panel takes every key, so leaving it up would make the next case return true
            // whatever its modifiers.
            browser->hideSavePanel();
        }
        // Even the exact shortcut is left alone when it comes from the search box.
        EXPECT_FALSE (key ('s', c.mods, &browser->getSearchBox())) << "the box types it";
        EXPECT_FALSE (browser->getSavePanel().isVisible());
    }
}

// Keys are sent with the preset list or the search box as origin to show that an open panel wins
// over both.
TEST_F (KeysFixture, AnOpenPanelTakesEveryKeyAndOnlyPlainReturnCommits)
{
    const auto warm = bank.preset ("Pads/Warm");
    open();
    showFolder ("Pads");
    ASSERT_TRUE (browser->selectRowForPath (warm.getFullPathName()));

    auto& form = browser->getSavePanel();
    key ('s', ctrl | shift);
    ASSERT_TRUE (form.isVisible());
    int commits = 0;
    // Replacing the handler counts commits without saving. It also leaves the panel open after
    // Return, so that Escape still has something to close.
    form.okButton.onClick = [&commits] { ++commits; };
    // Key state changes are also claimed while a panel is open, and let through again once it has
    // closed.
    EXPECT_TRUE (browser->keyStateChanged (true));
    for (int mods : { shift, alt })
        EXPECT_TRUE (key (juce::KeyPress::returnKey, mods, &browser->getPresetList()));
    // From the list, Delete would normally raise the delete warning and Left would move to the
    // categories. Here they are swallowed without effect.
    for (int code : { (int) juce::KeyPress::deleteKey, (int) juce::KeyPress::leftKey, (int) 'x' })
        EXPECT_TRUE (key (code, 0, &browser->getPresetList()));
    EXPECT_EQ (commits, 0);
    EXPECT_TRUE (form.isVisible());
    EXPECT_TRUE (warm.existsAsFile());
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_EQ (commits, 1);
    EXPECT_TRUE (key (juce::KeyPress::escapeKey, 0, &browser->getSearchBox()));
    EXPECT_FALSE (form.isVisible());
    EXPECT_TRUE (browser->isVisible()) << "Escape closed only the panel";
    EXPECT_FALSE (browser->keyStateChanged (true));

    // The warning strip: Tab alternates its buttons, Escape cancels.
    EXPECT_TRUE (key (juce::KeyPress::deleteKey, 0, &browser->getPresetList()));
    auto& strip = browser->getWarningPanel();
    ASSERT_TRUE (strip.isVisible());
    auto* first = browser->nextPanelField (nullptr, true);
    EXPECT_EQ (first, &strip.okButton);
    EXPECT_EQ (browser->nextPanelField (first, true), &strip.cancelButton);
    // With two buttons both directions wrap: forward from Cancel gives OK, and backward from OK
    // gives Cancel.
    EXPECT_EQ (browser->nextPanelField (&strip.cancelButton, true), &strip.okButton);
    EXPECT_EQ (browser->nextPanelField (&strip.okButton, false), &strip.cancelButton);
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (strip.isVisible());
    EXPECT_TRUE (warm.existsAsFile());
    // With no panel open there is no field to go to.
    EXPECT_EQ (browser->nextPanelField (nullptr, true), nullptr);
}

TEST_F (KeysFixture, TheListsArrowKeysMoveBetweenTheBoxAndTheLists)
{
    bank.preset ("Bass/Sub");
    bank.preset ("Bass/Sublime");
    open();
    // The search index arrives through the message loop, so the test waits for it before it
    // searches.
    ASSERT_TRUE (banktest::runMessagesUntil ([this] { return browser->getCurrentIndex() != nullptr; }));
    auto& files = browser->getPresetList();
    auto& cats = browser->getCategoryList();

    // In a folder, Up from the first row stays in the list; in Search it goes to the box.
    showFolder ("Bass");
    files.selectRow (0);
    EXPECT_FALSE (key (juce::KeyPress::upKey, 0, &files));
    // Setting the text without a notification starts no search, so runSearch() is called directly.
    // "sub" matches both Sub and Sublime.
    browser->getSearchBox().setText ("sub", false);
    browser->runSearch();
    ASSERT_EQ (browser->getView(), searchView);
    ASSERT_EQ (browser->getFiles().size(), 2);
    // From the second row Up is left to the list; only from the first row does it go to the box.
    files.selectRow (1);
    EXPECT_FALSE (key (juce::KeyPress::upKey, 0, &files));
    files.selectRow (0);
    EXPECT_TRUE (key (juce::KeyPress::upKey, 0, &files));

    // Left: the view's row in "cats" when it has none, and no preset selected.
    cats.deselectAllRows();
    EXPECT_TRUE (key (juce::KeyPress::leftKey, 0, &files));
    // Row 1 is Search, the view on show. The selection was cleared before, so the key itself must
    // have restored it.
    EXPECT_EQ (cats.getSelectedRow(), 1);
    EXPECT_EQ (files.getSelectedRow(), -1);
    EXPECT_TRUE (browser->wasFolderClickedLast());

    // Delete from an empty "files" list acts on the folder.
    browser->clearSearch();
    // Created after open(), so the folder needs a refresh before showFolder() can find it.
    bank.folder ("Empty");
    browser->refreshBank();
    showFolder ("Empty");
    ASSERT_TRUE (browser->getFiles().isEmpty());
    // Backspace acts as Delete here. The warning has to name the folder, as there is no preset to
    // delete.
    EXPECT_TRUE (key (juce::KeyPress::backspaceKey, 0, &files));
    EXPECT_TRUE (browser->getWarningPanel().isVisible());
    EXPECT_TRUE (browser->getWarningPanel().getMessage().contains ("Empty")) << browser->getWarningPanel().getMessage();
}

// Unlike the other tests, keys go through the window's peer and reach whichever component has the
// focus, so the real Tab traversal is tested.
TEST_F (OnScreenKeysFixture, TabAlternatesTheWarningButtonsAndReturnConfirms)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display: run under xvfb-run";

    const auto warm = bank.preset ("Pads/Warm");
    open();
    showFolder ("Pads");
    ASSERT_TRUE (browser->selectRowForPath (warm.getFullPathName()));
    // A component has a peer only once it is on the desktop, and press() sends its keys there.
    browser->addToDesktop (0);
    browser->setVisible (true);
    browser->toFront (true);
    auto* peer = browser->getPeer();
    ASSERT_NE (peer, nullptr);
    // Delete must start from the preset list to apply to the selected preset.
    browser->getPresetList().grabKeyboardFocus();
    const auto press = [peer] (int code, int mods = 0) { peer->handleKeyPress (juce::KeyPress (code, mods, 0)); };

    press (juce::KeyPress::deleteKey);
    auto& strip = browser->getWarningPanel();
    ASSERT_TRUE (strip.isVisible());
    press (juce::KeyPress::tabKey);
    EXPECT_TRUE (strip.okButton.hasKeyboardFocus (false));
    press (juce::KeyPress::tabKey);
    EXPECT_TRUE (strip.cancelButton.hasKeyboardFocus (false));
    press (juce::KeyPress::tabKey, shift);
    EXPECT_TRUE (strip.okButton.hasKeyboardFocus (false));
    // The last Shift+Tab put the focus back on OK, so Return confirms. From Cancel this would not
    // test the same thing.
    press (juce::KeyPress::returnKey);
    EXPECT_FALSE (strip.isVisible());
    EXPECT_FALSE (warm.exists());
    // The window goes before TearDown destroys the browser.
    browser->removeFromDesktop();
}

// The browser's context menus: their items in each situation and what each item does.
#include "gui/browser/BankFixture.h"
#include "gui/browser/QVBankBrowser.h"
#include "gui/GuiTestSupport.h"
#include "gui/editor/EditorSize.h"
#include "gui/editor/PluginEditor.h"
#include "platform/Trash.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using browsertest::Bank;

namespace
{
// "H:header", "+item" (enabled), "-item" (disabled) and "|" for a separator.
juce::StringArray describe (const InlineMenu::Page& items)
{
    // Checks run in order of precedence: a separator yields "|" whatever its other fields hold,
    // and a header never gets an enabled mark. Only an ordinary item shows "+" or "-".
    juce::StringArray out;
    for (const auto& item : items)
        out.add (item.separator ? juce::String ("|")
                 : item.header  ? "H:" + item.text
                                : (item.enabled ? "+" : "-") + item.text);
    return out;
}

// The processor is declared before the editor that refers to it, and the bank before both, so
// members are destroyed in a workable order even without TearDown.
struct MenusFixture : ::testing::Test
{
    Bank bank;
    editorsize::ScopedTestDisplays displays { { { 0, 0, 1920, 1080 } } };
    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;
    // Points into the editor, which owns the browser: null until open() runs and dangling once the
    // editor is reset.
    QVBankBrowser* browser = nullptr;
    juce::Array<juce::File> revealed;

    // Tests write their presets and stars first and then call this, because the closing
    // refreshBank reads the bank into the lists. The trash folder is emptied so that nothing left
    // by an earlier test is in it.
    void open()
    {
        platform::homeTrashFolder().deleteRecursively();
        editor = std::make_unique<PluginEditor> (processor);
        browser = editor->bankBrowser.get();
        // Reveals are recorded in call order instead of being carried out, and true reports
        // success. The lambda captures the fixture, so the browser must be gone before the fixture
        // is.
        browser->revealFile = [this] (const juce::File& f) { revealed.add (f); return true; };
        browser->setBrowserVisible (true);
        browser->refreshBank();
    }

    void TearDown() override
    {
        // The editor goes first, while the processor, the bank and the recorder its lambda uses
        // still exist.
        editor.reset();
        platform::homeTrashFolder().deleteRecursively();
    }

    // Turns a path inside the bank into a row of the folder list. Rows 0 and 1 are Favorites and
    // Search, so folder index 0, the bank root, is row 2.
    int folderRow (const juce::String& relative)
    {
        return browser->indexOfFolder (Bank::root().getChildFile (relative).getFullPathName()) + 2;
    }
    // Takes the 2 off again, because the browser's showFolder counts folders and not list rows.
    void showFolder (const juce::String& relative) { browser->showFolder (folderRow (relative) - 2); }
    int rowOf (const juce::File& f) { return browser->getFiles().indexOf (f.getFullPathName()); }
};
} // namespace

TEST_F (MenusFixture, ThePresetMenuNamesTheRowOrTheViewAndEnablesWhatApplies)
{
    const auto punch = bank.preset ("Drums/Punch");
    // Starred before open() so that Punch is row 0 of the Favorites view later on as well as of
    // Drums.
    Bank::star (punch);
    open();

    const juce::StringArray rowItems { "+Load preset", "|", "+Save here...", "+Rename...", "+Edit description and tags...",
                                       "+Tags", "+Delete", "|", "+Save these settings as the startup default", "|",
                                       "+Show in Explorer" };
    // Without a row, the items that need a preset are greyed. Saving here, the startup default and
    // Show in Explorer need none and stay enabled.
    const juce::StringArray noRow { "-Load preset", "|", "+Save here...", "-Rename...", "-Edit description and tags...",
                                    "-Tags", "-Delete", "|", "+Save these settings as the startup default", "|",
                                    "+Show in Explorer" };
    auto inView = noRow;
    // Index 2 is "Save here..." only while the header is absent. Once a header is inserted at 0 it
    // moves to index 3, so each expectation is edited first and given its header afterwards.
    inView.set (2, "-Save here...");

    showFolder ("Drums");
    auto expected = rowItems;
    expected.insert (0, "H:Punch");
    EXPECT_EQ (describe (browser->buildPresetMenu (0)), expected);
    expected = noRow;
    // With no row to name, the header falls back to the folder on show.
    expected.insert (0, "H:Drums");
    EXPECT_EQ (describe (browser->buildPresetMenu (-1)), expected);
    EXPECT_EQ (describe (browser->buildPresetMenu (1)), expected) << "a row past the list is no row";

    // Favorites is no folder, so there is nowhere to save to: "Save here..." is greyed with a row
    // and without one.
    browser->showFavourites();
    expected = inView;
    expected.insert (0, "H:Favorites");
    EXPECT_EQ (describe (browser->buildPresetMenu (-1)), expected);
    expected = rowItems;
    expected.set (2, "-Save here...");
    expected.insert (0, "H:Punch");
    EXPECT_EQ (describe (browser->buildPresetMenu (0)), expected);

    browser->getSearchBox().setText ("pun", true);
    browser->runSearch();
    // Stops here if the search view did not come up, since the expected header and greyed items
    // hold for that view alone.
    ASSERT_EQ (browser->getView(), searchView);
    expected = inView;
    expected.insert (0, "H:Search");
    EXPECT_EQ (describe (browser->buildPresetMenu (-1)), expected);

    // Show in Explorer: the preset, else the folder (the bank in the views).
    browser->handlePresetMenuPick (browser->presetMenuTarget (-1), 5);
    // The pick above was made in the search view and gives the bank root. Back in Drums, row 0
    // gives the preset and no row gives the folder, which is the order checked below.
    showFolder ("Drums");
    browser->handlePresetMenuPick (browser->presetMenuTarget (0), 5);
    browser->handlePresetMenuPick (browser->presetMenuTarget (-1), 5);
    EXPECT_EQ (revealed, (juce::Array<juce::File> { Bank::root(), punch, Bank::root().getChildFile ("Drums") }));
}

TEST_F (MenusFixture, TheFolderMenuCountsPresetsAtAnyDepthAndLeavesTheBankRootAlone)
{
    bank.folder ("Empty");
    // One holds its single preset two levels down, and Three holds A and B itself plus C in Sub.
    // The counts should be 1 and 3 only if subfolders are included.
    bank.preset ("One/Deep/Solo");
    bank.preset ("Three/A");
    bank.preset ("Three/B");
    bank.preset ("Three/Sub/C");
    open();

    // The rows come from folderRow, which asks the browser, so the table can be built only after
    // open(). Row -1 means a click below the rows and gets the bank root's menu. A folder with no
    // presets shows no count, and one preset takes the singular.
    const struct
    {
        int row;
        juce::StringArray items;
    } cases[] = {
        { 0, { "H:Favorites", "+Show preset bank in Explorer" } },
        { 1, { "H:Search", "+Show preset bank in Explorer" } },
        { 2, { "H:Preset bank", "+New folder...", "|", "+Show in Explorer" } },
        { -1, { "H:Preset bank", "+New folder...", "|", "+Show in Explorer" } },
        { folderRow ("Empty"), { "H:Empty", "+New folder...", "+Rename folder...", "+Delete folder...", "|", "+Show in Explorer" } },
        { folderRow ("One"), { "H:One", "+New folder...", "+Rename folder...", "+Delete folder (1 preset)...", "|", "+Show in Explorer" } },
        { folderRow ("Three"), { "H:Three", "+New folder...", "+Rename folder...", "+Delete folder (3 presets)...", "|", "+Show in Explorer" } },
        { folderRow ("Three/Sub"), { "H:Sub", "+New folder...", "+Rename folder...", "+Delete folder (1 preset)...", "|", "+Show in Explorer" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (describe (browser->buildFolderMenu (c.row)), c.items) << "row " << c.row;

    // Id 4 is Show in Explorer in both handlers. The bank menu takes no target and reveals the
    // bank root, as row 2 of the folder menu does.
    browser->handleBankMenuPick (4);
    browser->handleFolderMenuPick (browser->folderMenuTarget (2), 4);
    browser->handleFolderMenuPick (browser->folderMenuTarget (folderRow ("Three")), 4);
    EXPECT_EQ (revealed, (juce::Array<juce::File> { Bank::root(), Bank::root(), Bank::root().getChildFile ("Three") }));

    // The bank root's menu has no rename or delete: a forged pick does nothing.
    browser->handleFolderMenuPick (browser->folderMenuTarget (2), 2);
    // On an ordinary folder, id 2 opens the name panel for renaming and id 3 the delete warning,
    // so either one getting through would leave a panel open.
    browser->handleFolderMenuPick (browser->folderMenuTarget (2), 3);
    EXPECT_FALSE (browser->isPanelOpen());
}

TEST_F (MenusFixture, EachPresetItemRunsTheButtonsAction)
{
    const auto punch = bank.preset ("Drums/Punch", 6.0f);
    open();
    showFolder ("Drums");
    ASSERT_TRUE (browser->selectRowForPath (punch.getFullPathName()));
    // Taken once while the list still holds Punch and reused down to the end, where it has gone
    // stale on purpose.
    const auto target = browser->presetMenuTarget (0);

    browser->handlePresetMenuPick (target, 3);
    EXPECT_TRUE (browser->getSavePanel().isVisible());
    EXPECT_TRUE (browser->isPanelForRename());
    // Each panel is closed before the next pick, so a visible panel can only come from the pick
    // just made.
    browser->hideSavePanel();

    // Ids do not follow the menu's order: the description item is listed right after Rename (3)
    // but has id 7.
    browser->handlePresetMenuPick (target, 7);
    EXPECT_TRUE (browser->isPanelForDescription());
    browser->hideSavePanel();

    browser->handlePresetMenuPick (target, 2);
    EXPECT_TRUE (browser->getSavePanel().isVisible());
    // Save, rename, description and folder naming share one panel. None of the three special modes
    // may be on here, and the name must be editable.
    EXPECT_FALSE (browser->isPanelForRename() || browser->isPanelForDescription() || browser->isPanelForFolder());
    EXPECT_FALSE (browser->getSavePanel().nameEditor.isReadOnly()) << "SAVE AS";
    browser->hideSavePanel();

    browser->handlePresetMenuPick (target, 4);
    EXPECT_TRUE (browser->getWarningPanel().isVisible());
    // Cancelling leaves Punch on disk, which the load and the move below depend on.
    browser->getWarningPanel().cancel();

    // The row's items do nothing without a row.
    for (int id : { 1, 3, 4, 7, 8 })
        browser->handlePresetMenuPick (browser->presetMenuTarget (-1), id);
    EXPECT_FALSE (browser->isPanelOpen());
    // An empty File means no preset is loaded, so id 1 without a row loaded nothing.
    EXPECT_TRUE (processor.getLoadedPresetPath() == juce::File());

    browser->handlePresetMenuPick (target, 1);
    EXPECT_EQ (processor.getLoadedPresetPath(), punch);
    EXPECT_FALSE (browser->isVisible()) << "Load preset closes the browser";

    // A row the list has dropped since the menu opened.
    browser->setBrowserVisible (true);
    // The new place is the bank root, outside Drums, so after the refresh the old path is no
    // longer in the list.
    const auto moved = Bank::root().getChildFile ("Elsewhere" + juce::String (presetFileExtension));
    ASSERT_TRUE (punch.moveFileTo (moved));
    browser->refreshBank();
    browser->handlePresetMenuPick (target, 1);
    EXPECT_EQ (browser->getHeldStatus(), "Moved or vanished; nothing loaded.");
}

TEST_F (MenusFixture, EachFolderItemRunsTheButtonsActionOnTheClickedFolder)
{
    bank.preset ("Keys/Rhodes");
    bank.folder ("Pads");
    open();
    // No folder is shown first, so the picks below can find Keys only through this target.
    const auto keys = browser->folderMenuTarget (folderRow ("Keys"));

    browser->handleFolderMenuPick (keys, 2);
    ASSERT_TRUE (browser->isPanelForFolder());
    // Rename starts from the current name, whereas New folder opens the same panel with an empty
    // one.
    EXPECT_EQ (browser->getSavePanel().nameEditor.getText(), "Keys");
    browser->hideSavePanel();

    browser->handleFolderMenuPick (keys, 3);
    EXPECT_TRUE (browser->getWarningPanel().isVisible());
    browser->getWarningPanel().cancel();

    browser->handleFolderMenuPick (keys, 1);
    EXPECT_TRUE (browser->isPanelForFolder());
    EXPECT_TRUE (browser->getSavePanel().nameEditor.getText().isEmpty());
    browser->hideSavePanel();
}

TEST_F (MenusFixture, RightClicksAndHeldPressesOpenTheMenusInTheEditorAndAPickActs)
{
    const auto rhodes = bank.preset ("Keys/Rhodes", 5.0f);
    open();
    // Gives the lists enough room for a row and for free space below it, which the positions below
    // rely on.
    editor->setSize (1200, 700);
    showFolder ("Keys");
    auto& files = browser->getPresetList();
    auto& menu = editor->inlineMenu;

    // A right click on a row: the first enabled item is "Load preset".
    auto* rowComponent = files.getComponentAt (files.getRowPosition (0, true).getCentre());
    // getRowPosition with true is relative to the list box, the same space getComponentAt expects,
    // so no conversion is needed. The pointer is used right after, hence the assert.
    ASSERT_NE (rowComponent, nullptr);
    const auto right = guitest::mouseEvent (*rowComponent, { 60.0f, 5.0f }, guitest::right());
    rowComponent->mouseDown (right);
    rowComponent->mouseUp (right);
    ASSERT_TRUE (menu.isVisible());
    EXPECT_TRUE (menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (menu.isVisible());
    EXPECT_EQ (processor.getLoadedPresetPath(), rhodes);

    // A held press below the rows: the preset menu without a row, whose first enabled item is
    // "Save here...".
    browser->setBrowserVisible (true);
    showFolder ("Keys");
    // The list's bottom left corner in its own coordinates, moved 20 pixels right and 4 up: inside
    // the list but below its single row.
    const auto below = files.getLocalArea (nullptr, files.getScreenBounds()).getBottomLeft() + juce::Point<int> (20, -4);
    const auto held = guitest::mouseEvent (files, below.toFloat(), guitest::right());
    // Calls the hold's callback directly with the right press it would deliver, so nothing waits
    // for a timer.
    browser->getPresetHold().onHold (held);
    ASSERT_TRUE (menu.isVisible());
    menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (browser->getSavePanel().isVisible());
    browser->hideSavePanel();

    // A held press on a folder row shows that folder, then its menu: New folder goes inside it.
    auto& cats = browser->getCategoryList();
    const auto keysRow = folderRow ("Keys");
    const auto at = cats.getRowPosition (keysRow, true).getCentre();
    // Moves away from Keys first, so that the selected folder checked below can only come from the
    // press.
    browser->showFolder (0);
    browser->getCategoryHold().onHold (guitest::mouseEvent (cats, at.toFloat(), guitest::right()));
    ASSERT_TRUE (menu.isVisible());
    EXPECT_EQ (browser->getSelectedFolder(), keysRow - 2);
    // Escape closes the menu without picking anything.
    menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (menu.isVisible());
}

// With no editor around it the browser has no in-window menu to use, so showMenuAtEvent returns
// false and drops the callback.
TEST (BrowserMenusWithoutEditor, ARightClickShowsNothing)
{
    Bank bank;
    bank.preset ("Keys/Rhodes");
    PluginProcessor processor;
    QVBankBrowser browser (processor);
    browser.setSize (720, 400);
    browser.setBrowserVisible (true);
    browser.refreshBank();
    const auto e = guitest::mouseEvent (browser.getPresetList(), { 10.0f, 300.0f }, guitest::right());
    // FAIL returns from the function it stands in, which compiles here because the lambda returns
    // void. It would report a callback that ran after all.
    EXPECT_FALSE (browser.showMenuAtEvent (e, browser.buildPresetMenu (-1), [] (int) { FAIL(); }));
    browser.backgroundClicked (e);
    EXPECT_FALSE (browser.isPanelOpen());
    browser.setBrowserVisible (false);
}

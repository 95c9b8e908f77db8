// The browser's file actions through its buttons, keys and inline panels.
#include "gui/browser/QVBankBrowser.h"
#include "gui/browser/BankFixture.h"
#include "platform/Trash.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using browsertest::Bank;

namespace
{
// Runs the browser without a window. The two callbacks append to loaded and renamed, so comparing
// with a one-element list checks both the name and that it was reported once. The bank is declared
// first and so outlives the processor and browser.
struct ActionsFixture : ::testing::Test
{
    Bank bank;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<QVBankBrowser> browser;
    juce::StringArray loaded, renamed;

    void SetUp() override
    {
        // A file left in the Trash by an earlier run could clash with one a test deletes and then
        // looks up there by name.
        platform::homeTrashFolder().deleteRecursively();
        processor = std::make_unique<PluginProcessor>();
        browser = std::make_unique<QVBankBrowser> (*processor);
        browser->onPresetLoaded = [this] (const juce::String& name) { loaded.add (name); };
        browser->onPresetRenamed = [this] (const juce::String& name) { renamed.add (name); };
        // The size is fixed because tests compare positions that follow from it.
        browser->setSize (720, 400);
        browser->setBrowserVisible (true);
    }

    // The browser goes before the processor, because it was built on a reference to it.
    void TearDown() override
    {
        browser->setBrowserVisible (false);
        browser.reset();
        processor.reset();
        platform::homeTrashFolder().deleteRecursively();
    }

    SavePanel& form() { return browser->getSavePanel(); }
    WarningInlinePanel& strip() { return browser->getWarningPanel(); }

    // Finds a bottom button by its caption. A missing caption marks the test as failed; the first
    // button is then returned just because the reference has to point at something.
    juce::TextButton& button (const juce::String& text)
    {
        for (auto* b : browser->bottomButtons())
            if (b->getButtonText() == text)
                return *b;
        ADD_FAILURE() << "no button " << text;
        return *browser->bottomButtons().getFirst();
    }

    // Calls the handler directly, so no mouse event or running message loop is needed.
    void click (const juce::String& text) { button (text).onClick(); }
    void ok() { form().okButton.onClick(); }
    // Returns whether the browser consumed the key. The origin is the component the key came from;
    // with the category list as origin, Delete and Backspace aim at the folder instead of a
    // preset.
    bool key (int code, int mods = 0, juce::Component* origin = nullptr)
    {
        return browser->handleBrowserKey (juce::KeyPress (code, mods, 0), origin);
    }

    // Refreshes first, so that files the test has just written are listed. An empty name means row
    // 0, the bank itself. A failed ASSERT leaves this helper but not the calling test.
    void showFolderNamed (const juce::String& relative)
    {
        browser->refreshBank();
        const auto index = relative.isEmpty() ? 0 : browser->indexOfFolder (Bank::root().getChildFile (relative).getFullPathName());
        ASSERT_GE (index, 0) << relative;
        browser->showFolder (index);
    }

    // Call it after showFolderNamed, so that the file's folder is the one on show.
    void selectPreset (const juce::File& file) { ASSERT_TRUE (browser->selectRowForPath (file.getFullPathName())); }
};

// The same on a window of a (virtual) display.
struct OnScreenActionsFixture : ActionsFixture
{
};
} // namespace

TEST_F (ActionsFixture, SaveAsOpensTheFormAndARefusedNameKeepsItOpenWithTheReason)
{
    bank.preset ("Drums/Taken");
    showFolderNamed ("Drums");

    click ("SAVE AS");
    ASSERT_TRUE (form().isVisible());
    EXPECT_TRUE (browser->getSaveScrim().isVisible());
    EXPECT_FALSE (form().nameEditor.isReadOnly());
    EXPECT_EQ (form().nameLabel.getText(), "NAME");
    // Centred in the 720 by 400 browser: (720 - 480) / 2 = 120 and (400 - 300) / 2 = 50.
    EXPECT_EQ (form().getBounds(), juce::Rectangle<int> (120, 50, 480, 300));

    // The false argument sets the text without sending a change message to listeners.
    form().nameEditor.setText ("Taken", false);
    ok();
    EXPECT_TRUE (form().isVisible());
    EXPECT_EQ (form().getMessage(), "\"Taken\" is taken here. Pick another name, or rename the other one first.");

    // The refusal left the form open, so the corrected name goes into the same form with no second
    // SAVE AS.
    form().nameEditor.setText ("Fresh", false);
    form().descriptionEditor.setText ("new one", false);
    form().tagsEditor.setText ("a, b", false);
    ok();
    EXPECT_FALSE (form().isVisible());
    EXPECT_FALSE (browser->getSaveScrim().isVisible());
    const auto saved = Bank::root().getChildFile ("Drums/Fresh.Vorlainepreset");
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_EQ (browser->getHeldStatus(), "Saved Fresh");
    // Saving under a new name also makes that file the loaded one. The callback, the browser, the
    // processor and the selected row must agree on it, or the SAVE below would open for another
    // preset.
    EXPECT_EQ (loaded, juce::StringArray { "Fresh" });
    EXPECT_EQ (browser->getLoadedPresetName(), "Fresh");
    EXPECT_EQ (processor->getLoadedPresetPath(), saved);
    EXPECT_EQ (browser->getPresetList().getSelectedRow(), browser->getFiles().indexOf (saved.getFullPathName()));

    // SAVE opens with the name fixed and the loaded file's description.
    click ("SAVE");
    ASSERT_TRUE (form().isVisible());
    EXPECT_TRUE (form().nameEditor.isReadOnly());
    EXPECT_EQ (form().nameEditor.getText(), "Fresh");
    EXPECT_EQ (form().descriptionEditor.getText(), "new one");
    EXPECT_EQ (form().tagsEditor.getText(), "a, b");
    // The key counts as handled although nothing happens, so it is not passed on to another
    // component.
    EXPECT_TRUE (key (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (form().isVisible()) << "Shift+Return does nothing";
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_FALSE (form().isVisible());
    EXPECT_EQ (browser->getHeldStatus(), "Saved Fresh");
}

// Both refusals come before the form opens, with the reason in the held status. Favorites is still
// on show for the second click, yet the message is about the missing preset: SAVE goes by what is
// loaded, not by the folder in view.
TEST_F (ActionsFixture, SaveAsFromAViewAndSaveWithNothingLoadedOpenNothing)
{
    browser->showFavourites();
    click ("SAVE AS");
    EXPECT_FALSE (form().isVisible());
    EXPECT_TRUE (browser->getHeldStatus().startsWith ("Pick a folder on the left to save into; Favorites is a view"));

    processor->clearLoadedPreset();
    click ("SAVE");
    EXPECT_FALSE (form().isVisible());
    EXPECT_EQ (browser->getHeldStatus(), "Nothing loaded to overwrite. Use SAVE AS (or load a preset first).");
}

TEST_F (ActionsFixture, RenamingTheLoadedPresetTellsTheEditorAndFollowsInTheProcessor)
{
    const auto file = bank.preset ("Keys/Rhodes", 2.0f, "soft", "keys");
    // The loaded preset is known in three places, the processor, its A/B slots and the browser.
    // The test sets each by hand, since it does not load through the browser.
    processor->setLoadedPresetFromFile (file, "Rhodes");
    processor->abSlots.resetBoth ("Rhodes");
    browser->setLoadedPresetName ("Rhodes");
    showFolderNamed ("Keys");
    selectPreset (file);

    click ("RENAME");
    ASSERT_TRUE (form().isVisible());
    EXPECT_TRUE (browser->isPanelForRename());
    EXPECT_EQ (form().nameEditor.getText(), "Rhodes");
    EXPECT_EQ (form().descriptionEditor.getText(), "soft");

    form().nameEditor.setText ("Rhodes Mk2", false);
    ok();
    EXPECT_FALSE (form().isVisible());
    EXPECT_FALSE (browser->isPanelForRename());
    const auto target = Bank::root().getChildFile ("Keys/Rhodes Mk2.Vorlainepreset");
    EXPECT_EQ (browser->getHeldStatus(), "Renamed to Rhodes Mk2");
    EXPECT_EQ (renamed, juce::StringArray { "Rhodes Mk2" });
    EXPECT_EQ (browser->getLoadedPresetName(), "Rhodes Mk2");
    EXPECT_EQ (processor->getLoadedPresetPath(), target);
    // The slots keep a path of their own. One left behind by the rename would point at a file that
    // is gone.
    EXPECT_EQ (processor->abSlots.slots[1].identity.path, target);
    // Looked up through the selected row, because a new name can move the preset to another place
    // in the list.
    EXPECT_EQ (browser->getFiles()[browser->getPresetList().getSelectedRow()], target.getFullPathName());
    EXPECT_TRUE (browser->getScanState().isPendingLocalChange (file.getFullPathName()))
        << "a scan started before the rename must not bring the old name back";

    // With the folder list used last and no row, RENAME renames the folder.
    browser->getPresetList().deselectAllRows();
    // Together with the cleared rows this decides what RENAME acts on; with a preset row selected
    // it would be the preset again.
    browser->focusCategories();
    click ("RENAME");
    ASSERT_TRUE (form().isVisible());
    EXPECT_EQ (form().nameLabel.getText(), "RENAME FOLDER");
    EXPECT_EQ (form().nameEditor.getText(), "Keys");
    // A folder has no description, so the shared form hides that field.
    EXPECT_FALSE (form().descriptionEditor.isVisible());
    form().nameEditor.setText ("Piano", false);
    ok();
    EXPECT_EQ (browser->getHeldStatus(), "Folder renamed to \"Piano\".");
    // The loaded file was not renamed itself, but its folder was, so the stored path has to change
    // in the middle: Keys/Rhodes Mk2 becomes Piano/Rhodes Mk2.
    EXPECT_EQ (processor->getLoadedPresetPath(), Bank::root().getChildFile ("Piano/Rhodes Mk2.Vorlainepreset"));
    EXPECT_EQ (browser->getFolders()[browser->getSelectedFolder()], Bank::root().getChildFile ("Piano").getFullPathName());
}

// DELETE by itself just asks. Escape drops the question and keeps the file, so the second click
// has to ask again before Return confirms it.
TEST_F (ActionsFixture, DeleteAsksInTheStripAndEscapeOrCancelKeepTheFile)
{
    const auto file = bank.preset ("Pads/Warm");
    showFolderNamed ("Pads");
    selectPreset (file);

    click ("DELETE");
    ASSERT_TRUE (strip().isVisible());
    EXPECT_EQ (strip().getMessage(), "Delete \"Warm\"?");
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (strip().isVisible());
    EXPECT_TRUE (file.existsAsFile());

    click ("DELETE");
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_FALSE (strip().isVisible());
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (browser->getHeldStatus(), "Deleted (moved to the Trash).");
    // The freedesktop.org Trash layout keeps deleted items in a subfolder called "files".
    EXPECT_TRUE (platform::homeTrashFolder().getChildFile ("files/Warm.Vorlainepreset").existsAsFile());
    EXPECT_FALSE (browser->getFiles().contains (file.getFullPathName()));

    // The Default and the bank root are refused before any question.
    showFolderNamed ({});
    // The Default preset lies in the bank's top folder, which the empty name has just brought up.
    selectPreset (getDefaultPresetFile());
    click ("DELETE");
    EXPECT_FALSE (strip().isVisible());
    EXPECT_TRUE (browser->getHeldStatus().startsWith ("\"Default\" is the startup preset and cannot be deleted here."));
    browser->focusCategories();
    // With the category list as origin the key aims at the selected folder, which is still row 0,
    // the bank itself.
    EXPECT_TRUE (key (juce::KeyPress::deleteKey, 0, &browser->getCategoryList()));
    EXPECT_EQ (browser->getHeldStatus(), "That is the preset bank itself, not a folder. Select a folder to delete it.");
}

TEST_F (ActionsFixture, DeletingAFolderFromTheCategoriesCountsItsPresetsAndShowsTheParent)
{
    // The count goes down through subfolders: One, Two and Deep/Three make 3 presets, and
    // readme.txt is the 1 other file. The folder Deep itself is not mentioned in the question.
    bank.preset ("Synth/Bass/One");
    bank.preset ("Synth/Bass/Two");
    Bank::root().getChildFile ("Synth/Bass/readme.txt").replaceWithText ("x");
    const auto loadedFile = bank.preset ("Synth/Bass/Deep/Three");
    processor->setLoadedPresetFromFile (loadedFile, "Three");
    browser->setLoadedPresetName ("Three");
    showFolderNamed ("Synth/Bass");

    EXPECT_TRUE (key (juce::KeyPress::backspaceKey, 0, &browser->getCategoryList()));
    ASSERT_TRUE (strip().isVisible());
    EXPECT_EQ (strip().getMessage(), "Move the folder \"Bass\" to the Trash?\n\nIt contains 3 presets and 1 other file, "
                                     "which go with it. You can put them back from the Trash.");
    strip().okButton.onClick();
    EXPECT_EQ (browser->getHeldStatus(), "Folder \"Bass\" moved to the Trash.");
    EXPECT_FALSE (Bank::root().getChildFile ("Synth/Bass").exists());
    EXPECT_EQ (browser->getFolders()[browser->getSelectedFolder()], Bank::root().getChildFile ("Synth").getFullPathName());
    // The parent is selected now. If the folder list still counted as used last, a further delete
    // could aim at that parent.
    EXPECT_FALSE (browser->wasFolderClickedLast());
    // One note for the folder covers the preset two levels down, so a scan begun before the delete
    // cannot bring it back in a search.
    EXPECT_TRUE (browser->getScanState().isPendingLocalChange (loadedFile.getFullPathName()));
    // The path is cleared so that nothing points into the deleted folder, while the file is
    // remembered separately as missing.
    EXPECT_TRUE (processor->getLoadedPresetPath().getFullPathName().isEmpty());
    EXPECT_EQ (processor->getMissingLoadedFile(), loadedFile);
}

// The hint follows the folder on show, first the top of the bank and then Drums. Escape also has
// to reset the folder mode, because the same form serves saving and renaming.
TEST_F (ActionsFixture, NewFolderNamesWhereItGoesAndEscapeClosesTheForm)
{
    bank.folder ("Drums");
    showFolderNamed ({});
    click ("NEW FOLDER");
    ASSERT_TRUE (form().isVisible());
    EXPECT_TRUE (browser->isPanelForFolder());
    EXPECT_EQ (form().getHint(), "The new folder goes inside the top of the bank. Right-click a folder to create one inside "
                                 "that folder instead.");
    EXPECT_EQ (form().nameLabel.getText(), "FOLDER NAME");
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (form().isVisible());
    EXPECT_FALSE (browser->isPanelForFolder());

    showFolderNamed ("Drums");
    click ("NEW FOLDER");
    EXPECT_TRUE (form().getHint().startsWith ("The new folder goes inside \"Drums\"")) << form().getHint();
    // Seen from Drums, this would resolve to a folder Escape directly in the bank, which is where
    // the check below looks. The slash gets the name refused before anything is created.
    form().nameEditor.setText ("../Escape", false);
    ok();
    EXPECT_EQ (form().getMessage(), "Names cannot contain  / \\ : * ? \" < > |");
    EXPECT_FALSE (Bank::root().getChildFile ("Escape").exists());
    form().nameEditor.setText ("Toms", false);
    ok();
    EXPECT_TRUE (Bank::root().getChildFile ("Drums/Toms").isDirectory());
    EXPECT_EQ (browser->getHeldStatus(), "Folder \"Toms\" ready; Save will put presets in it.");
    // The new folder is selected at once, so a SAVE AS that follows would go into it.
    EXPECT_EQ (browser->getFolders()[browser->getSelectedFolder()], Bank::root().getChildFile ("Drums/Toms").getFullPathName());
}

TEST_F (ActionsFixture, EditingDescriptionAndTagsRewritesTheSelectedPreset)
{
    const auto file = bank.preset ("Tape", 2.0f, "old", "warm");
    showFolderNamed ({});
    selectPreset (file);
    browser->editDescriptionClicked();
    ASSERT_TRUE (form().isVisible());
    EXPECT_TRUE (form().nameEditor.isReadOnly());
    EXPECT_EQ (form().nameLabel.getText(), "NAME (fixed - this edits the description and tags only)");
    form().descriptionEditor.setText ("new", false);
    // Tags are compared without case, so these two count as one tag. The form refuses them and
    // stays open instead of dropping one silently.
    form().tagsEditor.setText ("warm, WARM", false);
    ok();
    EXPECT_EQ (form().getMessage(), "\"WARM\" and \"warm\" are the same tag (case does not make two). Remove one.");
    form().tagsEditor.setText ("warm, tape", false);
    ok();
    EXPECT_FALSE (form().isVisible());
    EXPECT_EQ (browser->getHeldStatus(), "Description and tags updated for \"Tape\".");
    LoadedPresetRecord record;
    // Read back from disk, since the status line alone would not prove that the file was
    // rewritten. The tags must come back in the order typed.
    ASSERT_TRUE (readPresetFile (file, record));
    EXPECT_EQ (record.note, "new");
    EXPECT_EQ (record.tags, (juce::StringArray { "warm", "tape" }));
}

TEST_F (ActionsFixture, AClickOnTheStatusStripOpensRenameForTheSelectedPreset)
{
    const auto file = bank.preset ("Strip");
    showFolderNamed ({});
    selectPreset (file);
    // Asks the browser's own layout function for the strip, so the test does not repeat its
    // coordinates. Three pixels above its top edge is already outside.
    const auto band = QVBankBrowser::statusBand (browser->getLocalBounds(), 1.0f);
    ASSERT_TRUE (browser->isOverRenameStrip (band.getCentre()));
    EXPECT_FALSE (browser->isOverRenameStrip (band.getTopLeft().translated (0, -3)));

    // Built by hand as a plain click: pressed and released at the same point, one click, not
    // dragged.
    juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), band.getCentre().toFloat(), {},
                         juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, browser.get(), browser.get(),
                         juce::Time(), band.getCentre().toFloat(), juce::Time(), 1, false);
    browser->mouseUp (up);
    EXPECT_TRUE (form().isVisible());
    EXPECT_TRUE (browser->isPanelForRename());
    EXPECT_FALSE (browser->isOverRenameStrip (band.getCentre())) << "not while a panel is open";
}

// Keyboard focus needs a real window, so the browser goes onto the desktop here and the test is
// skipped where there is no display.
TEST_F (OnScreenActionsFixture, TabCyclesTheOpenFormAndEscapeReturnsTheFocus)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display: run under xvfb-run";

    const auto file = bank.preset ("Loaded");
    processor->setLoadedPresetFromFile (file, "Loaded");
    showFolderNamed ({});
    browser->addToDesktop (0);
    browser->setVisible (true);
    browser->toFront (true);
    auto* peer = browser->getPeer();
    ASSERT_NE (peer, nullptr);
    // The search box holds the focus before the form opens; it is the place Escape has to return
    // to.
    browser->getSearchBox().grabKeyboardFocus();
    ASSERT_TRUE (browser->getSearchBox().hasKeyboardFocus (false));

    // Goes through the window's peer, so JUCE hands the key to whichever component has the focus.
    // The fixture's key helper calls the browser directly and would not show that.
    const auto press = [peer] (int code, int mods = 0) { peer->handleKeyPress (juce::KeyPress (code, mods, 0)); };

    // SAVE: the fixed name is skipped; the description takes the focus first.
    browser->handleBrowserKey (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0), nullptr);
    ASSERT_TRUE (form().isVisible());
    EXPECT_TRUE (form().descriptionEditor.hasKeyboardFocus (false));
    // The focus starts on the description, so four Tabs pass tags, OK and Cancel and wrap round to
    // the description. Shift+Tab from there must step back to Cancel. The casts give the list one
    // common element type.
    for (auto* next : { (juce::Component*) &form().tagsEditor, (juce::Component*) &form().okButton,
                        (juce::Component*) &form().cancelButton, (juce::Component*) &form().descriptionEditor })
    {
        press (juce::KeyPress::tabKey);
        EXPECT_TRUE (next->hasKeyboardFocus (false));
    }
    press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (form().cancelButton.hasKeyboardFocus (false));

    press (juce::KeyPress::escapeKey);
    EXPECT_FALSE (form().isVisible());
    EXPECT_TRUE (browser->getSearchBox().hasKeyboardFocus (false));
    // Once the form is closed, its Cancel button no longer asks for the focus.
    EXPECT_FALSE (form().cancelButton.getWantsKeyboardFocus());
    // This destroys the peer, so the press helper must not be used after it.
    browser->removeFromDesktop();
}

#include "gui/browser/QVBankBar.h"
#include "gui/editor/PluginEditor.h"

// Uses a whole editor and sets no callbacks itself, so the bar can follow the browser just through
// what the editor connects. Without the fixture, the test empties the Trash itself at both ends.
// The locals are destroyed in reverse order: editor, processor, then bank.
TEST (BrowserActionsInEditor, TheBankBarFollowsARenameAndShowsADeleteAtOnce)
{
    Bank bank;
    platform::homeTrashFolder().deleteRecursively();
    const auto file = bank.preset ("Bus/Glue");

    PluginProcessor processor;
    processor.setLoadedPresetFromFile (file, "Glue");
    PluginEditor editor (processor);
    auto& browser = *editor.bankBrowser;
    auto& bar = *editor.bankBar;
    // Tells the editor about the preset that was put straight into the processor, so the bar shows
    // its name before the rename.
    editor.presetLoaded ("Glue");
    ASSERT_EQ (bar.getPresetName(), "Glue");

    browser.setBrowserVisible (true);
    // The order matters: the refresh lists the new file, showing Bus fills the preset list, and
    // then the row can be found.
    browser.refreshBank();
    browser.showFolder (browser.indexOfFolder (Bank::root().getChildFile ("Bus").getFullPathName()));
    ASSERT_TRUE (browser.selectRowForPath (file.getFullPathName()));

    for (auto* b : browser.bottomButtons())
        if (b->getButtonText() == "RENAME")
            b->onClick();
    browser.getSavePanel().nameEditor.setText ("Glue Soft", false);
    browser.getSavePanel().okButton.onClick();
    EXPECT_EQ (bar.getPresetName(), "Glue Soft");
    EXPECT_FALSE (bar.isFileGone());

    // No new selection is needed, because the row follows the renamed file. DELETE therefore asks
    // about Glue Soft.
    for (auto* b : browser.bottomButtons())
        if (b->getButtonText() == "DELETE")
            b->onClick();
    ASSERT_TRUE (browser.getWarningPanel().isVisible());
    browser.getWarningPanel().okButton.onClick();
    EXPECT_TRUE (bar.isFileGone()) << "the bar polls at once";
    EXPECT_TRUE (bar.shownText (1000.0f).endsWith (" (deleted)")) << bar.shownText (1000.0f);
    browser.setBrowserVisible (false);
    platform::homeTrashFolder().deleteRecursively();
}

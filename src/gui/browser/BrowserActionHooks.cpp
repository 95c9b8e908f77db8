// The browser's side of its inline panels and file actions (save, rename, folders, delete,
// description and tags). The actions themselves are commands (presets/BankActions.h): they look
// at the disk again, act and say what to show; this file opens the panels, hands the fields to
// them and shows what they return. No file is written here.
#include "gui/browser/QVBankBrowser.h"

#include "gui/browser/BankListing.h"
#include "gui/editor/PluginEditor.h"
#include "gui/editor/Z47FontLookAndFeel.h"
#include "platform/Clock.h"
#include "presets/BankFolder.h"
#include "presets/CaseFolding.h"
#include "presets/PresetFile.h"
#include "processor/PluginProcessor.h"

namespace
{
int roundUnits (float x) { return juce::roundToInt (x); }
} // namespace

//==================================================================================================
void QVBankBrowser::setUpPanels()
{
    auto& panel = panels.savePanel;
    panels.fallbackFocus = [this]() -> juce::Component* { return &filesList; };
    panel.cancelButton.onClick = [this] { hideSavePanel(); };
    // The panel captured by reference owns the editor that holds this callback, so the reference
    // lasts as long as the callback.
    panel.descriptionEditor.onTextChange = [&panel] { panel.updateDescriptionCounter(); };
    panel.tagsEditor.onTextChange = [&panel] { panel.updateTagsCounter(); };

    // With true, events from nested children arrive as well, such as those of a text editor's
    // inner parts. mouseMove and mouseUp therefore have to check which component an event came
    // from.
    for (auto* c : std::initializer_list<juce::Component*> { &panel.nameEditor, &panel.descriptionEditor,
                                                             &panel.modeToggle, &panel.tagsEditor })
        c->addMouseListener (this, true);
}

void QVBankBrowser::layoutPanels()
{
    const auto w = getWidth(), h = getHeight();

    // The form: a sixth in from the sides and an eighth from top and bottom, or the 480 : 276
    // shape centred when that leaves it too low.
    auto x = w / 6, y = h / 8;
    // Taking off the rounded margin twice keeps both sides equal: a width of 1000 gives x = 166
    // and a form of 668, with 166 left on the right.
    auto width = juce::jmax (0, w - 2 * (w / 6));
    auto height = juce::jmax (0, h - 2 * (h / 8));
    auto k = (float) width / SavePanel::designWidth;
    if (height < roundUnits (276.0f * k))
    {
        // The margin shrinks to a fortieth of the height but not below 4: for h = 288 it is 7,
        // which leaves 274 for the form.
        const auto m = juce::jmax (4, h / 40);
        height = h - 2 * m;
        // The scale may only go down here, so the form gets narrower along with its height and
        // keeps its shape.
        k = juce::jmin (k, (float) height / 276.0f);
        height = juce::jmin (roundUnits (276.0f * k), height);
        width = roundUnits (480.0f * k);
        x = w / 2 - width / 2;
        y = h / 2 - height / 2;
    }
    panels.savePanel.setBounds (x, y, juce::jmax (0, width), juce::jmax (0, height));

    // The form may be resized while it shows, so a visible scrim has to follow its new bounds.
    if (panels.scrim.isVisible())
        updateSaveScrim (true);

    panels.warning.setBounds (roundUnits (0.1f * (float) w), roundUnits (0.3f * (float) h), roundUnits (0.8f * (float) w),
                              roundUnits (0.4f * (float) h));
}

void QVBankBrowser::applyPanelColours()
{
    panels.savePanel.applyColours();
    panels.warning.applyColours();
}

//==================================================================================================
bool QVBankBrowser::isSavePanelVisible() const
{
    return panels.savePanel.isVisible();
}

bool QVBankBrowser::isWarningPanelVisible() const
{
    return panels.warning.isVisible();
}

bool QVBankBrowser::isPanelOpen() const
{
    return isSavePanelVisible() || isWarningPanelVisible();
}

void QVBankBrowser::showStatusInPanel (const juce::String& text)
{
    panels.savePanel.setMessage (text);
}

// Clears the mode flags along with the panel, but leaves renamingFolder and newFolderParent as
// they are; those are emptied by resetSavePanel.
void QVBankBrowser::hideSavePanel()
{
    panels.savePanel.setVisible (false);
    panelForRename = panelForDescription = panelForFolder = false;
}

// Leaves the mode flags alone. They do no harm to the next form, since each opener goes through
// resetSavePanel before it sets its own.
void QVBankBrowser::hidePanels()
{
    panels.savePanel.setVisible (false);
    panels.warning.setVisible (false);
}

// Has to run before an opener sets its mode flag or folder paths, because it wipes them all.
void QVBankBrowser::resetSavePanel()
{
    panels.resetSavePanel();
    panelForRename = panelForDescription = panelForFolder = false;
    renamingFolder.clear();
    newFolderParent.clear();
}

void QVBankBrowser::showWarning (const juce::String& message, std::function<void()> action)
{
    panels.showWarning (message, std::move (action));
}

void QVBankBrowser::updateSaveScrim (bool show)
{
    panels.updateSaveScrim (show);
}

juce::Component* QVBankBrowser::visiblePanel()
{
    return panels.visiblePanel();
}

void QVBankBrowser::updatePanelHelp()
{
    const auto now = platform::millisecondCounter();
    // 0 means that no timed message is up. Until the deadline passes, the hover help must not
    // overwrite the message.
    if (panelMessageUntil != 0)
    {
        if (! deadlinePassed (panelMessageUntil, now))
            return;
        panelMessageUntil = 0;
    }

    auto& panel = panels.savePanel;
    juce::String text;
    const auto& query = tooltipsEnabledQuery();
    // An empty query counts as tooltips switched on. When they are off, text stays empty and the
    // message line is cleared below.
    if (! query || query())
    {
        const auto over = [] (juce::Component& c) { return c.isVisible() && c.isMouseOver (true); };
        if (over (panel.nameEditor))
        {
            // The first mode that applies wins, and a folder form tells creating from renaming by
            // renamingFolder. With no flag set the form is a save, where a read-only name gives 8
            // and an editable one 0.
            const auto code = panelForFolder ? (renamingFolder.isEmpty() ? 1 : 6)
                            : panelForDescription ? 2
                            : panelForRename ? 7
                            : panel.nameEditor.isReadOnly() ? 8 : 0;
            text = getFieldHelpText (code);
        }
        else if (over (panel.descriptionEditor))
        {
            text = getFieldHelpText (3);
        }
        else if (over (panel.tagsEditor))
        {
            text = getFieldHelpText (5);
        }
    }
    panel.setMessage (text);
}

//==================================================================================================
juce::Component* QVBankBrowser::nextPanelField (const juce::Component* current, bool forward)
{
    juce::Array<juce::Component*> cycle;
    // The warning comes first, so Tab stays among its two buttons even if the form is visible as
    // well.
    if (panels.warning.isVisible())
        cycle = panelButtonsLeftToRight (panels.warning.okButton, panels.warning.cancelButton);
    else if (panels.savePanel.isVisible())
        cycle = panels.savePanel.focusCycle();
    if (cycle.isEmpty())
        return nullptr;

    int index = -1;
    // The focus may sit in a child of a field, so the search climbs through the parents until one
    // of them is in the cycle.
    for (auto* c = current; index < 0 && c != nullptr; c = c->getParentComponent())
        index = cycle.indexOf (const_cast<juce::Component*> (c));
    // With the focus outside the panel, Tab enters at the first field and Shift+Tab at the last.
    if (index < 0)
        return forward ? cycle.getFirst() : cycle.getLast();
    const auto n = cycle.size();
    // Adding n - 1 steps back without a negative remainder: with n = 5 and index 0 it gives 4, the
    // last field.
    return cycle[(index + (forward ? 1 : n - 1)) % n];
}

// Returns true on every path, even with no panel visible, so a caller that wants keys to reach the
// lists must check for an open panel first.
bool QVBankBrowser::handlePanelKey (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();

    if (code == juce::KeyPress::tabKey)
    {
        if (auto* next = nextPanelField (juce::Component::getCurrentlyFocusedComponent(), ! mods.isShiftDown()))
        {
            // A component that does not want keyboard focus passes it on instead of taking it, so
            // a button has to be switched on before the grab.
            if (dynamic_cast<juce::Button*> (next) != nullptr)
                next->setWantsKeyboardFocus (true);
            next->grabKeyboardFocus();
        }
        return true;
    }

    if (panels.warning.isVisible())
    {
        if (code == juce::KeyPress::escapeKey)
            panels.warning.cancel();
        else if (code == juce::KeyPress::returnKey)
            panels.warning.confirm();
        return true;
    }

    if (panels.savePanel.isVisible())
    {
        // Return with Shift or Alt held commits nothing. The handler is copied before it is
        // called, so it stays alive even if the commit puts another one in its place.
        if (code == juce::KeyPress::escapeKey)
            hideSavePanel();
        else if (code == juce::KeyPress::returnKey && ! mods.isShiftDown() && ! mods.isAltDown())
            if (auto commit = panels.savePanel.okButton.onClick)
                commit();
    }
    return true;
}

//==================================================================================================
void QVBankBrowser::noteChangedPaths (const bankactions::Outcome& outcome)
{
    // So that a scan started before the change does not bring the old names back.
    for (const auto& path : outcome.changedPaths)
        notePathChanged (path.getFullPathName());
    for (const auto& folder : outcome.changedFolders)
        noteFolderChanged (folder.getFullPathName());
}

// Carries out what a command returned, in an order the steps depend on. The changed paths are
// noted before the bank is re-read, folders are looked up in the re-read list, and a row is
// selected only once its folder shows. The status goes last, so it is the message left standing.
void QVBankBrowser::applyOutcome (const bankactions::Outcome& o)
{
    noteChangedPaths (o);

    // Without closePanel the form stays open with what was typed, so the user can correct it and
    // press OK again.
    if (o.closePanel)
        hideSavePanel();
    // Has to happen before the callbacks further down, which pass the member and not the outcome's
    // own field.
    if (o.setLoadedName)
        loadedName = o.loadedName;

    if (o.refreshBank)
        refreshBank();

    if (o.showBankRoot)
    {
        showFolder (0);
        clearSearch();
        // Rows 0 and 1 are the Favorites and Search views, so row 2 is folder 0, the bank itself.
        catsList.selectRow (2);
    }
    else if (o.showFolder != juce::File())
    {
        // A folder that is not in the list gives -1, and the bank itself is shown instead.
        const auto index = indexOfFolder (o.showFolder.getFullPathName());
        showFolder (index >= 0 ? index : 0);
        selectCategoryRowForView();
    }

    // A default-constructed File stands for no selection wanted.
    if (o.selectPath != juce::File())
        if (selectRowForPath (o.selectPath.getFullPathName()))
            updateWalkNeighbours (filesList.getSelectedRow());

    if (o.presetInfoChanged)
    {
        showPresetInfo (filesList.getSelectedRow());
        if (view != folderView)
            requestFavouritesRefresh();
    }

    if (o.presetLoaded && onPresetLoaded)
        onPresetLoaded (loadedName);
    if (o.presetRenamed && onPresetRenamed)
        onPresetRenamed (loadedName);

    if (o.status.isNotEmpty())
        setStatusText (o.status);
}

void QVBankBrowser::openSavePanelFor (const bankactions::PanelStart& start, bool nameFixed)
{
    auto& panel = panels.savePanel;
    panel.setNameFixed (nameFixed);
    panel.nameEditor.setText (start.name, false);
    panel.descriptionEditor.setText (start.description, false);
    panel.tagsEditor.setText (start.tags, false);
    panel.setHint ({});
    // The texts above were set without notification, so onTextChange did not run and the counters
    // would still show the former text.
    panel.updateDescriptionCounter();
    panel.updateTagsCounter();
}

//==================================================================================================
void QVBankBrowser::showSavePanel (bool saveAs)
{
    const auto viewName = view == folderView ? juce::String() : currentViewName();
    const auto start = bankactions::openSave (actionSession, saveAs, viewName);
    // A refused save-as returns here and leaves the form's state alone, while a refused plain save
    // goes through resetSavePanel before its status is shown.
    if (! start.open && saveAs)
    {
        setStatusText (start.status);
        return;
    }

    resetSavePanel();
    if (! start.open)
    {
        setStatusText (start.status);
        return;
    }

    auto& panel = panels.savePanel;
    openSavePanelFor (start, ! saveAs);
    panel.nameLabel.setText (saveAs ? "NAME" : "NAME (fixed - a different name is SAVE AS or RENAME)",
                             juce::dontSendNotification);
    // All uses of the form share this one button, so each opener must install its own handler;
    // otherwise OK would run the commit of the form opened before.
    panel.okButton.onClick = [this, saveAs] { commitSavePanel (saveAs); };
    // Passes the first field that can be edited: the name for a save-as, the description when the
    // name is fixed.
    panels.showSavePanel (saveAs ? static_cast<juce::Component&> (panel.nameEditor) : panel.descriptionEditor);
}

void QVBankBrowser::commitSavePanel (bool saveAs)
{
    auto& panel = panels.savePanel;
    // An index outside the list becomes an empty File, so the command is still called and gets no
    // folder.
    const auto folder = selectedFolder >= 0 && selectedFolder < folders.size() ? juce::File (folders[selectedFolder]) : juce::File();
    applyOutcome (bankactions::commitSave (actionSession, saveAs, panel.nameEditor.getText(), panel.descriptionEditor.getText(),
                                           panel.tagsEditor.getText(), folder));
}

void QVBankBrowser::saveAsStartupDefault()
{
    applyOutcome (bankactions::saveAsStartupDefault (actionSession));
}

//==================================================================================================
void QVBankBrowser::renameClicked()
{
    const auto row = filesList.getSelectedRow();
    const bool validRow = row >= 0 && row < files.size();

    // A selected preset wins even when a folder was clicked last; the folder is meant only when no
    // valid row is selected. deleteClicked goes by folderClickedLast alone.
    if (! folderClickedLast || validRow)
    {
        if (! validRow)
        {
            setStatusText ("Select a preset to rename, or pick a folder on the left.");
            return;
        }
        resetSavePanel();
        panelForRename = true;
        const auto start = bankactions::openRenamePreset (juce::File (files[row]));
        if (! start.open)
        {
            setStatusText (start.status);
            // Takes back panelForRename, which was set before the preset turned out not to open.
            resetSavePanel();
            return;
        }
        // Kept until OK is pressed, so the commit can be given the state the form started from.
        panelStart = start;
        openSavePanelFor (start, false);
        panels.savePanel.okButton.onClick = [this] { performRenamePreset(); };
        panels.showSavePanel (panels.savePanel.nameEditor);
        return;
    }

    // Index 0 of folders is the bank itself, so only higher indexes can be renamed.
    if (view != folderView)
        setStatusText (currentViewName() + " is a view, not a folder. Click a preset to rename it, or pick a folder on the left.");
    else if (selectedFolder > 0 && selectedFolder < folders.size())
        showRenameFolderPanel (folders[selectedFolder]);
    else
        setStatusText ("That is the preset bank itself, not a folder. Select a folder to rename it.");
}

void QVBankBrowser::performRenamePreset()
{
    auto& panel = panels.savePanel;
    applyOutcome (bankactions::commitRenamePreset (actionSession, panelStart, panel.nameEditor.getText(),
                                                   panel.descriptionEditor.getText(), panel.tagsEditor.getText(), loadedName));
}

void QVBankBrowser::newFolderClicked()
{
    if (view != folderView)
    {
        setStatusText ("Pick a folder on the left first; " + currentViewName()
                       + " is a view, not a place a folder can go inside.");
        return;
    }

    resetSavePanel();
    // Set after the reset, which would clear it. updatePanelHelp picks its text by this flag, and
    // showRenameFolderPanel reads it as the sign that the form was opened.
    panelForFolder = true;
    newFolderParent = selectedFolder >= 0 && selectedFolder < folders.size() ? folders[selectedFolder] : juce::String();

    auto& panel = panels.savePanel;
    // Both 0 and -1 are worded as the top of the bank; with -1 newFolderParent is empty as well.
    const auto place = selectedFolder <= 0 ? juce::String ("the top of the bank") : "\"" + folderLabel (selectedFolder) + "\"";
    panel.setHint ("The new folder goes inside " + place + ". Right-click a folder to create one inside that folder instead.");
    // A folder has a name only, so the toggle and the description and tag rows are hidden.
    panel.modeToggle.setVisible (false);
    panel.setDetailRowsVisible (false);
    panel.nameLabel.setText ("FOLDER NAME", juce::dontSendNotification);
    panel.nameEditor.setText ({}, false);
    panel.okButton.onClick = [this] { performFolderNameAction(); };
    panels.showSavePanel (panel.nameEditor);
}

// Opens the form for a new folder and then turns it into a rename. renamingFolder must be set
// after that call, because the reset inside it empties the field.
void QVBankBrowser::showRenameFolderPanel (const juce::String& folder)
{
    newFolderClicked();
    if (! panelForFolder)
        return;
    auto& panel = panels.savePanel;
    renamingFolder = folder;
    panel.nameEditor.setText (juce::File (folder).getFileName(), false);
    panel.setHint ("Rename the folder. The presets inside keep their own names untouched.");
    panel.nameLabel.setText ("RENAME FOLDER", juce::dontSendNotification);
    panel.repaint();
}

void QVBankBrowser::performFolderNameAction()
{
    // A filled renamingFolder is what makes this a rename. newFolderParent is no sign of either,
    // since the rename form is opened through newFolderClicked and fills it too.
    const auto outcome = bankactions::commitFolderName (
        actionSession, renamingFolder.isEmpty() ? juce::File() : juce::File (renamingFolder),
        newFolderParent.isEmpty() ? juce::File() : juce::File (newFolderParent), panels.savePanel.nameEditor.getText(),
        juce::File (selectedRowPath()));
    // Cleared only when the form closes. After a refusal it stays open, and the next OK must still
    // rename the folder and not create one.
    if (outcome.closePanel)
        renamingFolder.clear();
    applyOutcome (outcome);
}

//==================================================================================================
void QVBankBrowser::deleteClicked()
{
    // The last click decides here: after a click on a folder, a preset that is still selected is
    // not touched.
    if (folderClickedLast)
    {
        if (view != folderView)
            setStatusText (currentViewName() + " is a view, not a folder. Click a preset to delete it, or pick a folder on the left.");
        else if (selectedFolder > 0 && selectedFolder < folders.size())
            confirmDeleteFolder (folders[selectedFolder]);
        else
            setStatusText ("That is the preset bank itself, not a folder. Select a folder to delete it.");
        return;
    }

    const auto row = filesList.getSelectedRow();
    if (row < 0 || row >= files.size())
    {
        setStatusText ("Select a preset to delete, or pick a folder on the left.");
        return;
    }
    const auto path = files[row];
    if (isDefaultPresetPath (path))
    {
        setStatusText ("\"Default\" is the startup preset and cannot be deleted here. Save over it to change what a new "
                       "instance starts with.");
        return;
    }

    const juce::File file (path);
    // The file and its time are fixed when the question is asked and captured by value. The answer
    // then applies to that preset even if the selection moves meanwhile, and the command learns
    // which state of the file was meant.
    const auto asked = fileMtimeMs (path);
    showWarning (bankactions::deletePresetQuestion (file),
                 [this, file, asked] { applyOutcome (bankactions::deletePreset (actionSession, file, asked)); });
}

void QVBankBrowser::confirmDeleteFolder (const juce::String& folder)
{
    const juce::File dir (folder);
    const auto start = bankactions::askDeleteFolder (dir);
    if (! start.open)
    {
        // An outcome made by hand sends the refusal down the same path as a finished command: the
        // folder is noted as changed, the bank re-read and the reason shown.
        bankactions::Outcome gone;
        gone.changedFolders.add (dir);
        gone.refreshBank = true;
        gone.status = start.status;
        applyOutcome (gone);
        return;
    }

    // For this command start.name holds the text of the question, not a name.
    showWarning (start.name, [this, dir] {
        const auto outcome = bankactions::deleteFolder (actionSession, dir);
        // The folder clicked last may no longer exist. If the flag stayed set, the next delete
        // would ask about whatever folder is selected by then.
        if (outcome.refreshBank)
            folderClickedLast = false;
        applyOutcome (outcome);
    });
}

//==================================================================================================
void QVBankBrowser::editDescriptionClicked()
{
    const auto row = filesList.getSelectedRow();
    if (row < 0 || row >= files.size())
    {
        setStatusText ("Select a preset first, then EDIT DESCRIPTION AND TAGS.");
        return;
    }
    // Opened before the form is reset, so a refusal needs no clearing up, unlike in renameClicked.
    const auto start = bankactions::openEditDescription (juce::File (files[row]));
    if (! start.open)
    {
        setStatusText (start.status);
        return;
    }

    resetSavePanel();
    panelForDescription = true;
    panelStart = start;
    auto& panel = panels.savePanel;
    openSavePanelFor (start, true);
    panel.nameLabel.setText ("NAME (fixed - this edits the description and tags only)", juce::dontSendNotification);
    panel.okButton.onClick = [this] { performEditDescription(); };
    panels.showSavePanel (panel.descriptionEditor);
}

void QVBankBrowser::performEditDescription()
{
    auto& panel = panels.savePanel;
    applyOutcome (bankactions::commitEditDescription (actionSession, panelStart, panel.descriptionEditor.getText(),
                                                      panel.tagsEditor.getText()));
}

//==================================================================================================
int QVBankBrowser::categoryRowForView() const
{
    // Folders start at row 2: selectedFolder 0, the bank itself, gives row 2 and selectedFolder 3
    // gives row 5.
    return view == favouritesView ? 0 : view == searchView ? 1 : selectedFolder + 2;
}

void QVBankBrowser::selectLoadedPreset()
{
    const auto path = processor->getLoadedPresetPath();
    // Asks the disk as well, so a loaded preset that has since been deleted clears the selection.
    if (path.getFullPathName().isEmpty() || ! path.existsAsFile())
    {
        filesList.deselectAllRows();
        return;
    }
    // The preset's folder must be showing before its row can be found. The other views keep their
    // list, and the selection is cleared when the preset is not in it.
    if (view == folderView)
        selectFolderOf (path.getFullPathName());
    if (selectRowForPath (path.getFullPathName()))
        updateWalkNeighbours (filesList.getSelectedRow());
    else
        filesList.deselectAllRows();
}

bool QVBankBrowser::isOverRenameStrip (juce::Point<int> point) const
{
    // The strip shares its place with the status text and the hover help. While one of them shows,
    // or a panel is open, a click there must not start a rename.
    if (isPanelOpen() || (statusUntil != 0 && statusText.isNotEmpty()) || hoverHelp.isNotEmpty())
        return false;
    const auto row = filesList.getSelectedRow();
    if (row < 0 || row >= files.size())
        return false;
    return statusBand (getLocalBounds(), (float) getWidth() / designWidth).contains (point);
}

void QVBankBrowser::mouseMove (const juce::MouseEvent& e)
{
    // Events of the form's fields arrive here too, with positions in their own coordinates, so
    // only those of the browser itself can be tested against the strip.
    const bool over = e.eventComponent == this && isOverRenameStrip (e.getPosition());
    setMouseCursor (over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void QVBankBrowser::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && isOverRenameStrip (e.getPosition()))
    {
        // The strip stands for the selected preset, so a DELETE that follows goes to the preset as
        // well and not to a folder clicked earlier.
        folderClickedLast = false;
        renameClicked();
    }
}

void QVBankBrowser::tagsButtonClicked()
{
    const auto row = filesList.getSelectedRow();
    if (row < 0 || row >= files.size())
    {
        setStatusText ("Select a preset first; TAGS edits the tags of one preset.");
        return;
    }
    auto* editor = findEditor();
    if (editor == nullptr)
        return;
    const auto path = files[row];
    juce::StringArray tagTexts;
    // Fills tagTexts, which the callback then copies. An id picked later still finds its tag, even
    // if the index has been replaced while the menu was open.
    auto items = buildTagsMenu (path, tagTexts);
    // The menu belongs to the editor and may answer after this browser is gone; the SafePointer is
    // null by then.
    juce::Component::SafePointer<QVBankBrowser> safe (this);
    editor->showInlineMenu (tagsButton, { 0, tagsButton.getHeight() }, std::move (items), [safe, path, tagTexts] (int id) {
        if (safe != nullptr)
            safe->handleTagsMenuPick (path, tagTexts, id);
    });
}

void QVBankBrowser::showTagsMenu (const juce::String& path, juce::Point<int> anchor)
{
    juce::StringArray tagTexts;
    auto items = buildTagsMenu (path, tagTexts);
    juce::Component::SafePointer<QVBankBrowser> safe (this);
    showMenuAtPoint (anchor, std::move (items), [safe, path, tagTexts] (int id) {
        if (safe != nullptr)
            safe->handleTagsMenuPick (path, tagTexts, id);
    });
}

void QVBankBrowser::collectBankTags (std::vector<std::pair<juce::String, int>>& tagCounts, juce::StringArray& displayTags) const
{
    tagCounts.clear();
    displayTags.clearQuick();
    const auto& index = scanState.currentIndex;
    if (index == nullptr)
        return;

    std::map<juce::String, std::pair<int, juce::String>> byKey; // key: count, first spelling
    for (const auto& entry : index->entries)
        for (const auto& tag : entry.tags)
        {
            const auto key = foldKey (tag);
            if (key.isEmpty())
                continue;
            // Inserts only when the key is new, so the spelling met first in index order is kept
            // while the count goes up for each further one.
            auto [it, fresh] = byKey.try_emplace (key, 0, tag);
            ++it->second.first;
        }
    for (const auto& [key, value] : byKey)
        tagCounts.emplace_back (key, value.first);
    // Most used first, equal counts by key: counts of 5 for "b", 12 for "x" and 5 for "a" give x,
    // a, b.
    std::sort (tagCounts.begin(), tagCounts.end(), [] (const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first.compareIgnoreCase (b.first) < 0;
    });
    // Keeps displayTags in step with tagCounts, position by position, which buildTagsMenu relies
    // on. Every key comes from byKey, so the lookup adds nothing to it.
    for (const auto& [key, count] : tagCounts)
        displayTags.add (byKey[key].second);
}

InlineMenu::Page QVBankBrowser::buildTagsMenu (const juce::String& path, juce::StringArray& tagTexts) const
{
    tagTexts.clearQuick();
    InlineMenu::Page items;
    LoadedPresetRecord record;
    // Read from the disk and not taken from the index, so the ticks show the tags the file has
    // now, even before a pass has seen them.
    const auto readOk = readPresetFile (juce::File (path), record);
    items.push_back (InlineMenu::makeHeader (juce::File (path).getFileNameWithoutExtension() + " - tags"));
    if (! readOk)
    {
        // Id 0 fits no branch of handleTagsMenuPick, so this row can do nothing.
        items.push_back (InlineMenu::makeItem (0, "(could not read that preset)", false, false, {}));
        return items;
    }

    std::vector<std::pair<juce::String, int>> tagCounts;
    juce::StringArray displayTags;
    collectBankTags (tagCounts, displayTags);
    std::map<juce::String, int> countOf (tagCounts.begin(), tagCounts.end());

    // In whole numbers (346 - 51) / 32 is 9, and less 2 that is 7, which lies within the limits.
    const int maxRows = juce::jlimit (1, 12, (346 - 51) / 32 - 2); // seven rows in the main panel's height
    juce::StringArray shown;
    const auto addRow = [&] (const juce::String& text, bool ticked) {
        const auto key = foldKey (text);
        const auto it = countOf.find (key);
        // A tag the index does not hold yet, or the lack of an index, shows as 0.
        const auto count = it == countOf.end() ? 0 : it->second;
        // The id uses the size before the text is added, so row i gets 100 + i. Adding the text
        // first would shift every pick by one tag.
        items.push_back (InlineMenu::makeItem (100 + tagTexts.size(), text + "  (" + juce::String (count) + ")", true, ticked, {}));
        tagTexts.add (text);
        shown.add (key);
    };
    // The preset's own tags come first. With seven or more of them no row is left for the other
    // tags of the bank.
    for (const auto& tag : record.tags)
        if (tagTexts.size() < maxRows)
            addRow (tag, true);
    // shown holds folded keys, so a tag already ticked is not offered again in another spelling.
    for (size_t i = 0; i < tagCounts.size() && tagTexts.size() < maxRows; ++i)
        if (! shown.contains (tagCounts[i].first))
            addRow (displayTags[(int) i], false);

    items.push_back (InlineMenu::makeSeparator());
    items.push_back (InlineMenu::makeItem (1, "New tag...", true, false, {}));
    // Shares id 1 with the row above, since both lead to the form where tags are typed.
    if (tagTexts.size() < (int) tagCounts.size())
        items.push_back (InlineMenu::makeItem (1, "More tags... (" + juce::String ((int) tagCounts.size()) + " in the bank)",
                                               true, false, {}));
    return items;
}

void QVBankBrowser::handleTagsMenuPick (const juce::String& path, const juce::StringArray& tagTexts, int id)
{
    if (id == 1)
    {
        // editDescriptionClicked takes its preset from the selected row, so the row of path has to
        // be selected before the call.
        for (int i = 0; i < files.size(); ++i)
            if (files[i] == path || files[i].equalsIgnoreCase (path))
                filesList.selectRow (i, false, true);
        editDescriptionClicked();
        return;
    }
    // The ids from 100 on are positions in tagTexts, so 102 is its third tag; an id past the end
    // is ignored.
    if (id >= 100 && id < 100 + tagTexts.size())
        toggleTagOnPreset (path, tagTexts[id - 100]);
}

void QVBankBrowser::toggleTagOnPreset (const juce::String& path, const juce::String& tag)
{
    applyOutcome (bankactions::toggleTag (actionSession, juce::File (path), tag));
}

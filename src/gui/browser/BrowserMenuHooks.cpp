// The browser's context menus and drag and drop onto the categories list.
#include "gui/browser/QVBankBrowser.h"

#include "gui/browser/BankListing.h"
#include "gui/editor/PluginEditor.h"
#include "platform/Shell.h"
#include "presets/BankFolder.h"
#include "presets/NameRules.h"
#include "presets/UserSettings.h"

#include <cstring>

namespace
{
juce::String lastComponent (const juce::String& path)
{
    // A path without a separator comes back whole; one that ends in a separator gives an empty
    // string.
    return path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
}
} // namespace

//==================================================================================================
bool QVBankBrowser::showMenuAtPoint (juce::Point<int> anchor, InlineMenu::Page items, std::function<void (int)> onPick)
{
    // The anchor is in the editor's own coordinates, since the editor is also passed as the
    // reference component. False means that no menu was opened and onPick will not be called.
    auto* editor = findEditor();
    if (editor == nullptr)
        return false;
    editor->showInlineMenu (*editor, anchor, std::move (items), std::move (onPick));
    return true;
}

bool QVBankBrowser::showMenuAtEvent (const juce::MouseEvent& e, InlineMenu::Page items, std::function<void (int)> onPick)
{
    auto* editor = findEditor();
    if (editor == nullptr)
        return false;
    // The event's x and y are relative to its eventComponent, so that same component must be the
    // reference or the menu would open in the wrong place.
    auto* reference = e.eventComponent != nullptr ? e.eventComponent : static_cast<juce::Component*> (this);
    editor->showInlineMenu (*reference, { e.x, e.y }, std::move (items), std::move (onPick));
    return true;
}

//==================================================================================================
QVBankBrowser::PresetMenuTarget QVBankBrowser::presetMenuTarget (int row) const
{
    // Turns a row number into paths, so that a later pick does not depend on row order. Row -1,
    // used for the empty background, leaves hasRow false and only the folder set. That folder is
    // empty when the folder view has no valid selection, and is the bank's root in the other
    // views.
    PresetMenuTarget t;
    t.hasRow = row >= 0 && row < files.size();
    if (t.hasRow)
        t.path = files[row];
    if (view == folderView)
        t.folder = selectedFolder >= 0 && selectedFolder < folders.size() ? folders[selectedFolder] : juce::String();
    else
        t.folder = bankFolder().getFullPathName();
    return t;
}

InlineMenu::Page QVBankBrowser::buildPresetMenu (int row) const
{
    const auto t = presetMenuTarget (row);
    juce::String header;
    if (t.hasRow)
        header = juce::File (t.path).getFileNameWithoutExtension();
    else if (view == favouritesView)
        header = "Favorites";
    else if (view == searchView)
        header = "Search";
    else
        header = lastComponent (t.folder);

    // Items that act on a preset are greyed out without a row. The ids are the ones
    // handlePresetMenuPick tests, so both must change together; their order in the menu carries no
    // meaning.
    const auto r = t.hasRow;
    return { InlineMenu::makeHeader (header),
             InlineMenu::makeItem (1, "Load preset", r, false, {}),
             InlineMenu::makeSeparator(),
             InlineMenu::makeItem (2, "Save here...", view == folderView, false, {}),
             InlineMenu::makeItem (3, "Rename...", r, false, {}),
             InlineMenu::makeItem (7, "Edit description and tags...", r, false, {}),
             InlineMenu::makeItem (8, "Tags", r, false, {}),
             InlineMenu::makeItem (4, "Delete", r, false, {}),
             InlineMenu::makeSeparator(),
             InlineMenu::makeItem (6, "Save these settings as the startup default", true, false, {}),
             InlineMenu::makeSeparator(),
             InlineMenu::makeItem (5, "Show in Explorer", true, false, {}) };
}

void QVBankBrowser::showPresetMenu (int row, const juce::MouseEvent& e)
{
    // The callback may run after the browser has been deleted, in which case the SafePointer reads
    // as null. The target is captured by value and keeps naming the same preset even if the list
    // changes while the menu is open.
    juce::Component::SafePointer<QVBankBrowser> safe (this);
    const auto target = presetMenuTarget (row);
    showMenuAtEvent (e, buildPresetMenu (row), [safe, target] (int id) {
        if (safe != nullptr)
            safe->handlePresetMenuPick (target, id);
    });
}

void QVBankBrowser::handlePresetMenuPick (const PresetMenuTarget& t, int id)
{
    // Ids 5, 2 and 6 are dealt with before the hasRow test because they also work from a menu
    // opened on the background.
    if (id == 5)
    {
        // revealFile is a replaceable callable and may be empty, in which case the pick does
        // nothing.
        if (revealFile)
            revealFile (juce::File (t.hasRow ? t.path : t.folder));
        return;
    }
    if (id == 2)
    {
        showSavePanel (true);
        return;
    }
    if (id == 6)
    {
        saveAsStartupDefault();
        return;
    }
    if (! t.hasRow)
        return;

    switch (id)
    {
        case 1:
        {
            // The row is looked up again by path, ignoring case, because the list may have been
            // refreshed since the menu opened. If the preset is no longer listed, row stays -1 and
            // the status text reports it instead of loading a neighbour.
            int row = -1;
            for (int i = 0; i < files.size() && row < 0; ++i)
                if (files[i].equalsIgnoreCase (t.path))
                    row = i;
            if (row >= 0)
                loadPresetAtRow (row, true);
            else
                setStatusText (describeUnreadable (t.path, "nothing loaded"));
            break;
        }
        case 3: renameClicked(); break;
        case 7: editDescriptionClicked(); break;
        case 8:
        {
            // The tags menu opens where the item was picked: the point recorded by the editor's
            // first InlineMenu child, put through that menu's transform. Without an editor or such
            // a child the anchor stays at 0, 0.
            juce::Point<int> anchor;
            if (auto* editor = findEditor())
                for (auto* child : editor->getChildren())
                    if (auto* menu = dynamic_cast<InlineMenu*> (child))
                    {
                        anchor = menu->lastActivationPoint.toFloat().transformedBy (menu->getTransform()).roundToInt();
                        break;
                    }
            showTagsMenu (t.path, anchor);
            break;
        }
        case 4: deleteClicked(); break;
        default: break;
    }
}

//==================================================================================================
QVBankBrowser::FolderMenuTarget QVBankBrowser::folderMenuTarget (int row) const
{
    FolderMenuTarget t;
    // Rows 0 and 1 are Favorites and Search, so row 2 is folders[0], the top of the bank, and row
    // 3 is folders[1]. The top counts as no folder, which keeps rename and delete away from it.
    const auto folderIndex = row - 2;
    t.hasFolder = row >= 2 && folderIndex > 0 && folderIndex < folders.size();
    if (t.hasFolder)
        t.folder = folders[folderIndex];
    return t;
}

InlineMenu::Page QVBankBrowser::buildFolderMenu (int row) const
{
    // The two view rows offer just one item; its id 4 is the one handleBankMenuPick answers to.
    if (row == 0 || row == 1)
        return { InlineMenu::makeHeader (row == 0 ? "Favorites" : "Search"),
                 InlineMenu::makeItem (4, "Show preset bank in Explorer", true, false, {}) };

    const auto t = folderMenuTarget (row);
    InlineMenu::Page items { InlineMenu::makeHeader (t.hasFolder ? lastComponent (t.folder) : juce::String ("Preset bank")),
                             InlineMenu::makeItem (1, "New folder...", true, false, {}) };
    if (t.hasFolder)
    {
        // Both counts are filled in by the call, but only presets goes into the label: 0 gives no
        // count, 1 the singular and 5 "(5 presets)". The folder is counted each time the menu is
        // built.
        int presets = 0, others = 0;
        countFolderContents (juce::File (t.folder), presets, others);
        const auto text = presets == 0   ? juce::String ("Delete folder...")
                          : presets == 1 ? juce::String ("Delete folder (1 preset)...")
                                         : "Delete folder (" + juce::String (presets) + " presets)...";
        items.push_back (InlineMenu::makeItem (2, "Rename folder...", true, false, {}));
        items.push_back (InlineMenu::makeItem (3, text, true, false, {}));
    }
    items.push_back (InlineMenu::makeSeparator());
    items.push_back (InlineMenu::makeItem (4, "Show in Explorer", true, false, {}));
    return items;
}

void QVBankBrowser::showFolderMenu (int row, const juce::MouseEvent& e)
{
    juce::Component::SafePointer<QVBankBrowser> safe (this);
    // The view rows have no folder to remember, so their picks go to handleBankMenuPick without a
    // target.
    if (row == 0 || row == 1)
    {
        showMenuAtEvent (e, buildFolderMenu (row), [safe] (int id) {
            if (safe != nullptr)
                safe->handleBankMenuPick (id);
        });
        return;
    }
    const auto target = folderMenuTarget (row);
    showMenuAtEvent (e, buildFolderMenu (row), [safe, target] (int id) {
        if (safe != nullptr)
            safe->handleFolderMenuPick (target, id);
    });
}

void QVBankBrowser::handleFolderMenuPick (const FolderMenuTarget& t, int id)
{
    // Rename and delete test hasFolder again, so an id alone cannot start them on the top of the
    // bank. Id 4 falls back to the bank's root there.
    switch (id)
    {
        case 1: newFolderClicked(); break;
        case 2:
            if (t.hasFolder)
                showRenameFolderPanel (t.folder);
            break;
        case 3:
            if (t.hasFolder)
                confirmDeleteFolder (t.folder);
            break;
        case 4:
            if (revealFile)
                revealFile (t.hasFolder ? juce::File (t.folder) : bankFolder());
            break;
        default: break;
    }
}

void QVBankBrowser::handleBankMenuPick (int id)
{
    if (id == 4 && revealFile)
        revealFile (bankFolder());
}

//==================================================================================================
void QVBankBrowser::openMenuForHold (juce::ListBox& list, const juce::MouseEvent& e)
{
    // Works out which row lies under the pointer and passes the event to the list's model as if
    // that row, or the background, had been clicked. The menus are thus opened by the same model
    // methods as for a click.
    auto* model = list.getModel();
    if (model == nullptr)
        return;
    const auto rel = e.getEventRelativeTo (&list);
    int row = -1;
    if (auto* viewport = list.getViewport(); viewport != nullptr && rel.x >= 0 && rel.x < list.getWidth()
                                              && list.getRowHeight() > 0)
    {
        // Adds the scroll position to get a distance from the top of the list's content: scrolled
        // by 50 with the viewport at y = 0, a pointer at y = 15 gives 65, which is row 3 at a row
        // height of 20.
        const auto offset = viewport->getViewPositionY() + rel.y - viewport->getY();
        // The sign is tested first because integer division rounds towards zero: -5 / 20 would be
        // 0 and hit the first row.
        row = offset >= 0 ? offset / list.getRowHeight() : -1;
    }
    // A point below the last row gives a row number past the model's count and is treated as
    // background.
    if (row >= 0 && row < model->getNumRows())
        model->listBoxItemClicked (row, rel);
    else
        model->backgroundClicked (rel);
}

void QVBankBrowser::backgroundClicked (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        showPresetMenu (-1, e);
}

void QVBankBrowser::setDropHoverRow (int row)
{
    // Setting the same row again returns early, which saves repainting the whole list.
    if (row == dropHoverRow)
        return;
    dropHoverRow = row;
    catsList.repaint();
}

void QVBankBrowser::handleCategoryDrop (const juce::String& description, int row)
{
    // The description is either folderDragPrefix followed by a folder's path or the bare path of a
    // preset. Rows 0 and 1 and negative rows are settled first, so row - 2 is at least 0 below;
    // its upper bound is checked by moveFolderTo and movePresetTo.
    const auto isFolder = description.startsWith (folderDragPrefix);
    if (row == 0)
    {
        if (isFolder)
            setStatusText ("Folders cannot be favorites. Star the presets inside it instead.");
        else
            starDroppedPreset (description);
    }
    else if (row == 1)
        setStatusText ("Search is a view, not a place. Drop it on a folder, or on Favorites to star it.");
    else if (row < 0)
        setStatusText ("Drop it on a folder. Nothing was moved.");
    else if (isFolder)
        moveFolderTo (description.substring ((int) strlen (folderDragPrefix)), row - 2);
    else
        movePresetTo (description, row - 2);
}

void QVBankBrowser::starDroppedPreset (const juce::String& path)
{
    const auto name = banklisting::presetStem (path);
    const juce::File file (path);
    // The file may have vanished since the drag began, so its path is noted as changed and the
    // bank is re-read to bring the lists up to date.
    if (path.isEmpty() || ! file.existsAsFile())
    {
        setStatusText ("\"" + name + "\" is gone (deleted or moved outside Z47). It was not starred.");
        notePathChanged (path);
        refreshBank();
        return;
    }
    // Favourites are matched as bank-relative paths, ignoring case. A preset already listed
    // returns here, before the toggle, so dropping it a second time leaves its star as it was.
    const auto rel = toBankRelativePath (file);
    if (rel.isNotEmpty())
        for (const auto& entry : loadFavourites())
            if (entry.equalsIgnoreCase (rel))
            {
                setStatusText ("\"" + name + "\" is already a favorite. Click its star to remove it.");
                return;
            }

    // toggleFavourite reports through this string: if it comes back non-empty, it is shown as the
    // status and the lists are left alone.
    juce::String sentence;
    toggleFavourite (file, sentence);
    if (sentence.isNotEmpty())
    {
        setStatusText (sentence);
        return;
    }
    reloadFavourites();
    // The favourites and search views need their file list rebuilt, while in the folder view the
    // repaints below are enough to show the new star.
    if (view != folderView)
        requestFavouritesRefresh();
    filesList.repaint();
    catsList.repaint();
    setStatusText ("\"" + name + "\" is now a favorite; the file did not move.");
}

juce::String QVBankBrowser::dropPlace (int folderIndex, bool forFolder) const
{
    // Gives the wording for the destination in status messages. The index is not checked here, so
    // callers must have tested it against folders first.
    if (folderIndex == 0)
        return "the top of the bank";
    return "\"" + (forFolder ? folderLabel (folderIndex) : lastComponent (folders[folderIndex])) + "\"";
}

void QVBankBrowser::movePresetTo (const juce::String& presetPath, int folderIndex)
{
    const juce::File preset (presetPath);
    // Checked first, as the move itself checks them: a gone file and the Default refuse anywhere.
    if (folderIndex < 0 || folderIndex >= folders.size())
    {
        // A preset that could otherwise move gets the message about the missing folder. The others
        // go on to movePreset with an empty destination, just to obtain its own refusal.
        if (preset.existsAsFile() && ! isDefaultPresetPath (presetPath))
        {
            setStatusText ("That folder is no longer in the bank. Nothing was moved.");
            refreshBank();
            return;
        }
        applyOutcome (bankactions::movePreset (actionSession, preset, {}, {}));
        return;
    }
    const auto outcome = bankactions::movePreset (actionSession, preset, juce::File (folders[folderIndex]),
                                                  dropPlace (folderIndex, false));
    // After a successful move the selection follows the preset to its new folder, and this is set
    // before applyOutcome runs. A refused move keeps the old selection but is still reported.
    if (outcome.moved)
        selectedFolder = juce::jmax (0, folderIndex);
    applyOutcome (outcome);
}

void QVBankBrowser::moveFolderTo (const juce::String& folderPath, int folderIndex)
{
    const juce::File folder (folderPath);
    if (folderIndex < 0 || folderIndex >= folders.size())
    {
        // Same order as in movePresetTo: a folder that still exists gets the message about the
        // destination, and one that is gone gets moveFolder's own refusal.
        if (folder.isDirectory())
        {
            setStatusText ("That folder is no longer in the bank. Nothing was moved.");
            refreshBank();
            return;
        }
        applyOutcome (bankactions::moveFolder (actionSession, folder, {}, {}));
        return;
    }
    const auto outcome = bankactions::moveFolder (actionSession, folder, juce::File (folders[folderIndex]),
                                                  dropPlace (folderIndex, true));
    if (outcome.moved)
    {
        // The destination becomes the selected folder, so the file rows are deselected: their
        // selection belonged to the list shown before the move.
        selectedFolder = juce::jmax (0, folderIndex);
        filesList.deselectAllRows();
    }
    applyOutcome (outcome);
}

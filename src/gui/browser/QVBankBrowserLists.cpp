// The browser's two lists: the categories and the presets of the current view, the stars and
// the info line of the selected preset.
#include "gui/browser/QVBankBrowser.h"

#include "gui/browser/BankListing.h"
#include "gui/controls/Palette.h"
#include "presets/BankFolder.h"
#include "presets/LoadedPresetRecord.h"
#include "presets/NameRules.h"
#include "presets/PresetFile.h"
#include "presets/UserSettings.h"

#include <cmath>

namespace
{
// categoryRowText puts these characters first in a row's text, and paintCategoryRow passes that
// first character to drawGlyph to pick the shape.
const juce::juce_wchar favouritesGlyph = 0x2605, searchGlyph = 0x2315;

// Draws the row's leading glyph as a shape, so that it never depends on the font having it.
void drawGlyph (juce::Graphics& g, juce::juce_wchar glyph, juce::Rectangle<float> box)
{
    // The radius follows the shorter side, so the shape stays inside a box that is not square: a
    // 12 by 20 box gives r = 5.04.
    const auto centre = box.getCentre();
    const auto r = 0.42f * juce::jmin (box.getWidth(), box.getHeight());
    if (glyph == favouritesGlyph)
    {
        g.fillPath (makeStarPath (centre, r));
        return;
    }
    const auto lens = 0.55f * r, thickness = juce::jmax (1.0f, 0.22f * r);
    const auto c = centre.translated (-0.18f * r, -0.18f * r);
    g.drawEllipse (c.x - lens, c.y - lens, 2.0f * lens, 2.0f * lens, thickness);
    // 0.7071 is the cosine of 45 degrees, so the handle starts on the lens's lower right rim.
    const auto d = lens * 0.7071f;
    g.drawLine (c.x + d, c.y + d, centre.x + 0.8f * r, centre.y + 0.8f * r, thickness * 1.2f);
}

// Both sides are paths relative to the bank, so compare only a path that has been through
// toBankRelativePath. Equality is decided by samePath, not by comparing strings.
bool favouritesContain (const juce::StringArray& list, const juce::String& relative)
{
    for (const auto& entry : list)
        if (banklisting::samePath (entry, relative))
            return true;
    return false;
}
} // namespace

//==================================================================================================
juce::StringArray QVBankBrowser::listPresetsInFolder (const juce::String& folder) const
{
    return banklisting::listPresetsInFolder (juce::File (folder), bankFolder());
}

int QVBankBrowser::indexOfFolder (const juce::String& path) const
{
    return banklisting::indexOfPath (folders, path);
}

// Position 0 is the bank root. It and any position out of range count as depth 0, so
// paintCategoryRow does not indent them.
int QVBankBrowser::folderDepth (int position) const
{
    if (position <= 0 || position >= folders.size())
        return 0;
    return banklisting::folderDepth (juce::File (folders[position]), bankFolder());
}

juce::String QVBankBrowser::folderLabel (int position) const
{
    if (position >= 1 && position < folders.size())
        return banklisting::folderLabel (juce::File (folders[position]), bankFolder());
    return "All / root";
}

//==================================================================================================
void QVBankBrowser::showFolder (int position)
{
    // A bad position leaves the view and its rows as they were. With no folders at all even
    // position 0 is refused, which is why refreshBank empties the preset list itself in that case.
    if (position < 0 || position >= folders.size())
        return;
    view = folderView;
    selectedFolder = position;
    files = listPresetsInFolder (folders[position]);
    filesList.updateContent();
    // Row numbers belong to the list just replaced, so a kept selection would mark an unrelated
    // preset. Callers that want to keep the selection remember its path and look it up again.
    filesList.deselectAllRows();
    filesList.repaint();
    infoLine.clear();
    repaint();
}

void QVBankBrowser::showFavourites()
{
    // selectedFolder is left alone, so it still names the last folder shown. The rows come from
    // listFavouriteFiles, while the star marks come from the member favourites, so after a change
    // both need renewing.
    view = favouritesView;
    files.clearQuick();
    for (const auto& file : listFavouriteFiles())
        files.add (file.getFullPathName());
    filesList.updateContent();
    filesList.deselectAllRows();
    filesList.repaint();
    infoLine.clear();
    repaint();
}

bool QVBankBrowser::selectFolderOf (const juce::String& path)
{
    // Fails when the preset's parent folder is not among the listed folders; nothing is changed
    // then.
    const auto position = indexOfFolder (juce::File (path).getParentDirectory().getFullPathName());
    if (position < 0)
        return false;
    // A folder that is already on show is not read again, which keeps the selection and the info
    // line of the preset list.
    if (position != selectedFolder || view != folderView)
        showFolder (position);
    // Favorites and Search take the first two rows, so folder position 3 is at row 5.
    catsList.selectRow (position + 2);
    return true;
}

bool QVBankBrowser::selectRowForPath (const juce::String& path)
{
    const auto row = banklisting::indexOfPath (files, path);
    if (row < 0)
        return false;
    filesList.selectRow (row);
    folderClickedLast = false;
    return true;
}

juce::String QVBankBrowser::selectedRowPath() const
{
    const auto row = filesList.getSelectedRow();
    // The list can still hold a row beyond the end of files until updateContent has run, hence the
    // upper check.
    return row >= 0 && row < files.size() ? files[row] : juce::String();
}

void QVBankBrowser::reselectPath (const juce::String& path, bool scroll)
{
    if (path.isEmpty())
        return;
    const auto row = banklisting::indexOfPath (files, path);
    // The second argument of selectRow means "do not scroll", so the flag is inverted.
    if (row >= 0)
        filesList.selectRow (row, ! scroll);
}

void QVBankBrowser::selectCategoryRowForView()
{
    catsList.selectRow (view == favouritesView ? 0 : view == searchView ? 1 : selectedFolder + 2);
}

void QVBankBrowser::focusFiles()
{
    if (filesList.getSelectedRow() < 0 && ! files.isEmpty())
        filesList.selectRow (0);
    // JUCE expects a component to be on screen when it asks for the keyboard focus.
    if (filesList.isShowing())
        filesList.grabKeyboardFocus();
    folderClickedLast = false;
}

void QVBankBrowser::focusCategories()
{
    if (catsList.getSelectedRow() < 0)
        selectCategoryRowForView();
    if (catsList.isShowing())
        catsList.grabKeyboardFocus();
    folderClickedLast = true;
}

//==================================================================================================
bool QVBankBrowser::isStarred (const juce::String& path) const
{
    // A path without a bank-relative form cannot be starred, so an empty result must not reach the
    // comparison.
    const auto relative = toBankRelativePath (juce::File (path));
    return relative.isNotEmpty() && favouritesContain (favourites, relative);
}

bool QVBankBrowser::isRowStarred (int row) const
{
    return row >= 0 && row < files.size() && isStarred (files[row]);
}

void QVBankBrowser::reloadFavourites()
{
    // Painting and isStarred look only at this copy, so it has to be reloaded after each change to
    // the stored favourites, as toggleStar and refreshBank do.
    favourites = loadFavourites();
}

void QVBankBrowser::toggleStar (int row)
{
    if (row < 0 || row >= files.size())
        return;
    const auto path = files[row];
    juce::String sentence;
    const auto starred = toggleFavourite (juce::File (path), sentence);
    // A sentence means the star was not changed; it is shown, and the lists stay as they are.
    if (sentence.isNotEmpty())
    {
        setStatusText (sentence);
        return;
    }

    reloadFavourites();
    // In a folder a star changes only the look of its own row. In the other views the whole list
    // is built again, because a star can add or remove rows there.
    if (view == folderView)
        filesList.repaintRow (row);
    else
        requestFavouritesRefresh();
    // The Favorites row shows the number of stars.
    catsList.repaint();
    setStatusText ("\"" + banklisting::presetStem (path) + "\"" + (starred ? " starred." : " un-starred."));
}

void QVBankBrowser::requestFavouritesRefresh()
{
    // The rebuild waits until the current event is over, because listBoxItemClicked still uses row
    // numbers of the present list after toggleStar returns. By then the browser may be gone or may
    // show a folder, so both are checked again.
    juce::WeakReference<juce::Component> ref (this);
    juce::MessageManager::callAsync ([ref] {
        auto* browser = browserFromWeakRef (ref);
        if (browser == nullptr || browser->view == folderView)
            return;
        // Read before the rebuild, which clears the selection. If the preset has left the list,
        // nothing is selected afterwards.
        const auto path = browser->selectedRowPath();
        if (browser->view == favouritesView)
            browser->showFavourites();
        else
            browser->runSearch();
        browser->filesList.updateContent();
        if (path.isNotEmpty())
        {
            const auto row = banklisting::indexOfPath (browser->files, path);
            if (row >= 0)
            {
                browser->filesList.selectRow (row, true);
                browser->showPresetInfo (row);
            }
        }
        browser->catsList.repaint();
    });
}

bool QVBankBrowser::isStarHit (int row, const juce::MouseEvent& e) const
{
    if (row < 0 || row >= files.size())
        return false;
    const auto h = filesList.getRowHeight();
    const auto inset = starInset (h), size = starSize (h);
    // The place of the press counts, not that of the release. At a row height of 24 the inset is 3
    // and the side 18, so x and y from 3 to 20 hit the star.
    const auto p = e.mouseDownPosition.roundToInt();
    return p.x >= inset && p.x < inset + size && p.y >= inset && p.y < inset + size;
}

void QVBankBrowser::showPresetInfo (int row)
{
    if (row < 0 || row >= files.size())
    {
        infoLine.clear();
        repaint();
        return;
    }
    // The file is read on each call. Tags "Bass" and "Warm" with the note "soft" give the two tags
    // joined by a comma, a middle dot, then the note; without tags the note stands alone.
    LoadedPresetRecord record;
    if (! readPresetFile (juce::File (files[row]), record))
        infoLine = "(unreadable preset)";
    else if (! record.tags.isEmpty())
        infoLine = record.tags.joinIntoString (", ") + "  " + juce::String::charToString (0x00b7) + "  " + record.note;
    else
        infoLine = record.note;
    repaint();
}

//==================================================================================================
int QVBankBrowser::getNumRows()
{
    return files.size();
}

void QVBankBrowser::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    // The list may ask for a row that files no longer has, for example before updateContent has
    // followed a shorter list.
    if (row < 0 || row >= files.size())
        return;
    syncPaletteFor (this);
    const auto& p = currentPalette();
    const auto& path = files[row];

    if (selected)
    {
        g.setColour (p[51]);
        g.fillRect (0, 0, w, h);
    }

    // The same box as in isStarHit, so the drawn star and the clickable square stay together when
    // the row height changes.
    const auto inset = starInset (h), size = starSize (h);
    const auto box = juce::Rectangle<int> (inset, inset, size, size).toFloat();
    const auto star = makeStarPath (box.getCentre(), 0.4f * (float) size);
    if (isRowStarred (row))
    {
        g.setColour (p[46]);
        g.fillPath (star);
    }
    else
    {
        g.setColour (p[24]);
        g.strokePath (star, juce::PathStrokeType (juce::jmax (1.0f, 0.07f * (float) size), juce::PathStrokeType::curved));
    }

    // For a row 200 wide and 20 high the star box ends at 18, the name starts at 24 and, with a
    // right margin of 4, 172 remain free.
    const auto x = inset + size + juce::roundToInt (0.3f * (float) h);
    const auto right = juce::roundToInt (0.2f * (float) h);
    auto free = juce::jmax (0, w - right - x);

    if (view != folderView)
    {
        // Rows of these views can come from different folders, so each one names its own. The tag
        // gets at most half of the free width, 86 of 172, and the name keeps the rest.
        const auto tag = banklisting::folderTagOf (path, bankFolder());
        const juce::Font tagFont (0.5f * (float) h);
        const auto tagW = juce::jmin ((int) std::ceil (tagFont.getStringWidthFloat (tag)) + juce::roundToInt (0.4f * (float) h),
                                      free / 2);
        g.setColour (p[24]);
        g.setFont (tagFont);
        g.drawText (tag, w - right - tagW, 0, tagW, h, juce::Justification::centredRight, true);
        free -= tagW;
    }

    g.setColour (p[23]);
    g.setFont (juce::Font (0.6f * (float) h));
    g.drawText (banklisting::presetStem (path), x, 0, free, h, juce::Justification::centredLeft, true);
}

void QVBankBrowser::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // True only if this very press selected the row: selectedRowsChanged recorded the same row and
    // the same press time. An unset time never matches, so a selection made by key or by code is
    // not mistaken for the click's own.
    const auto selectingClick = selectionByMouse && selectedRow == row && selectionPressTime != juce::Time()
                                && selectionPressTime == e.mouseDownTime;
    selectionByMouse = false;

    const auto rightClick = e.mods.isRightButtonDown();
    // A hold has already used this press, so the click that belongs to it must not load or star
    // anything as well.
    if (filesHold.hasFired && filesHold.firedPressTime == e.mouseDownTime && ! rightClick)
        return;

    folderClickedLast = false;
    if (rightClick)
    {
        // Selecting a row does not load it, because selectedRowsChanged only takes notes. A right
        // click therefore leaves the loaded preset alone.
        filesList.selectRow (row);
        showPresetMenu (row, e);
        showPresetInfo (row);
        return;
    }

    if (isStarHit (row, e))
    {
        toggleStar (row);
        // Clicking a star should not move the selection, but the press may have done so already.
        // If row 2 was selected and the star of row 5 is clicked, previousSelectedRow is 2 and row
        // 2 is selected again; with no earlier row the selection is cleared. This runs before the
        // deferred refresh, which then keeps the restored row.
        if (selectingClick)
        {
            if (previousSelectedRow >= 0 && previousSelectedRow < files.size() && previousSelectedRow != row)
                filesList.selectRow (previousSelectedRow, true);
            else
                filesList.deselectAllRows();
        }
        return;
    }

    showPresetInfo (row);
    loadPresetAtRow (row, false);
}

void QVBankBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent& e)
{
    // Two quick clicks on a star toggle it twice and must not load the preset and close the
    // browser.
    if (! isStarHit (row, e))
        loadPresetAtRow (row, true);
}

void QVBankBrowser::selectedRowsChanged (int)
{
    // Keeps one step of history for listBoxItemClicked, which needs the row that was selected
    // before the press.
    previousSelectedRow = selectedRow;
    selectedRow = filesList.getSelectedRow();
    selectionByMouse = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    selectionPressTime = juce::Time();
    if (selectionByMouse)
        for (const auto& source : juce::Desktop::getInstance().getMouseSources())
            if (source.isDragging())
            {
                // The press time ties this selection to one click, since listBoxItemClicked
                // compares it with the time in its event. If no source is pressed, the time stays
                // unset.
                selectionPressTime = source.getLastMouseDownTime();
                break;
            }
}

juce::var QVBankBrowser::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // Only a single row can be dragged; an empty value starts no drag. A preset travels as its
    // bare path, whereas a folder gets folderDragPrefix in front.
    if (rows.size() == 1 && rows[0] >= 0 && rows[0] < files.size())
        return files[rows[0]];
    return {};
}

void QVBankBrowser::presetSelectionMoved (int row)
{
    // Does what a left click beside the star does: shows the info line, then loads and leaves the
    // browser open.
    showPresetInfo (row);
    loadPresetAtRow (row, false);
}

//==================================================================================================
int QVBankBrowser::CatModel::getNumRows()
{
    // The two extra rows are Favorites and Search, which exist even when no folder is listed.
    return browser != nullptr ? browser->folders.size() + 2 : 0;
}

void QVBankBrowser::CatModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (browser != nullptr)
        browser->paintCategoryRow (row, g, width, height, selected);
}

void QVBankBrowser::CatModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (browser != nullptr)
        browser->categoryClicked (row, e);
}

void QVBankBrowser::CatModel::backgroundClicked (const juce::MouseEvent& e)
{
    if (browser != nullptr && e.mods.isRightButtonDown())
        browser->showFolderMenu (-1, e);
}

juce::var QVBankBrowser::CatModel::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    if (browser == nullptr || rows.size() != 1)
        return {};
    const auto r = rows[0];
    // Favorites, Search and the bank root cannot be dragged. With three entries in folders, rows 3
    // and 4 can, as positions 1 and 2.
    if (r < 3 || r - 2 >= browser->folders.size())
        return {};
    return juce::String (folderDragPrefix) + browser->folders[r - 2];
}

// Rows 0 and 1 begin with one glyph and two spaces. paintCategoryRow cuts the text after exactly
// these three characters, so the two must change together.
juce::String QVBankBrowser::categoryRowText (int row) const
{
    const auto glyph = [] (juce::juce_wchar c) { return juce::String::charToString (c); };
    if (row == 0)
        return glyph (favouritesGlyph) + "  Favorites (" + juce::String (favourites.size()) + ")";
    if (row == 1)
        return view == searchView ? glyph (searchGlyph) + "  Search (" + juce::String (matchCount) + ")"
                                  : glyph (searchGlyph) + "  Search (type above)";
    if (row == 2)
        return "All / root";
    if (row - 2 < folders.size())
        return juce::File (folders[row - 2]).getFileName();
    return {};
}

void QVBankBrowser::paintCategoryRow (int row, juce::Graphics& g, int w, int h, bool selected)
{
    if (row < 0 || row >= folders.size() + 2)
        return;
    syncPaletteFor (this);
    const auto& p = currentPalette();
    const auto fh = (float) h;
    const auto left = juce::roundToInt (0.4f * fh), right = juce::roundToInt (0.2f * fh);
    const auto indent = juce::roundToInt (0.55f * fh);

    if (selected)
    {
        g.setColour (p[51]);
        g.fillRect (0, 0, w, h);
    }
    // Drawn after the selection fill, so that a drop target shows even on the selected row.
    if (row == dropHoverRow)
    {
        g.setColour (p[52]);
        g.fillRect (0, 0, w, h);
        g.setColour (p[46]);
        g.drawRect (0, 0, w, h, juce::jmax (1, juce::roundToInt (0.1f * fh)));
    }

    auto font = juce::Font (0.6f * fh, selected ? juce::Font::bold : juce::Font::plain);
    g.setFont (font);
    auto text = categoryRowText (row);
    auto x = left;
    if (row <= 1)
    {
        g.setColour ((row == 0 || view == searchView) ? p[46] : p[24]);
        drawGlyph (g, text[0], juce::Rectangle<float> ((float) x, 0.0f, 0.6f * fh, fh));
        // The glyph is drawn as a shape, but the text still moves on by the width its three
        // leading characters would take in the font.
        x += juce::roundToInt (font.getStringWidthFloat (text.substring (0, 3)));
        text = text.substring (3);
    }
    else
    {
        g.setColour (selected ? p[23] : p[24]);
        // At a row height of 20 a folder of depth 2 starts at 8 + 2 * 11 = 30.
        if (row >= 3)
            x += folderDepth (row - 2) * indent;
    }
    g.drawText (text, x, 0, juce::jmax (0, w - right - x), h, juce::Justification::centredLeft, true);
}

void QVBankBrowser::categoryClicked (int row, const juce::MouseEvent& e)
{
    const auto rightClick = e.mods.isRightButtonDown();
    if (catsHold.hasFired && catsHold.firedPressTime == e.mouseDownTime && ! rightClick)
        return;

    folderClickedLast = true;
    if (row == 0)
        showFavourites();
    else if (row == 1)
        searchBox.grabKeyboardFocus();
    else if (row >= 2 && (view != folderView || row != selectedFolder + 2))
    {
        // showFolder comes first because it leaves the search view. clearSearch then only empties
        // the box and the count, instead of showing the folder a second time.
        showFolder (row - 2);
        clearSearch();
    }
    catsList.selectRow (row);
    if (rightClick)
        showFolderMenu (row, e);
}

// Follows a selection that has already moved, so unlike categoryClicked it need not select the
// row. Row 1 changes neither the view nor the focus.
void QVBankBrowser::categorySelectionMoved (int row)
{
    folderClickedLast = true;
    if (row == 0)
        showFavourites();
    else if (row >= 2)
    {
        showFolder (row - 2);
        clearSearch();
    }
}

//==================================================================================================
// Re-reads everything the lists show from the disk.
void QVBankBrowser::refreshBank()
{
    // Taken before any reading and handed to bankRefreshed at the end, so it never describes a
    // later state of the bank than the lists do.
    const auto bankFingerprint = fingerprintBeforeRefresh();
    // Positions and rows can shift when files come or go, so the folder and the preset are
    // remembered by path.
    const auto folderPath = selectedFolder >= 0 && selectedFolder < folders.size() ? folders[selectedFolder] : juce::String();
    const auto presetPath = selectedRowPath();

    folders.clearQuick();
    files.clearQuick();
    presetTooltipCache.clear();

    const auto bank = bankFolder();
    if (bank.getFullPathName().isNotEmpty() && ! bank.isDirectory())
        bank.createDirectory();

    if (bank.isDirectory())
        folders = banklisting::listBankFolders (bank);
    folderFingerprint = computeFolderFingerprint();
    allPresetsKey = 0;

    selectedFolder = 0;
    // If the folder has gone, the lookup is negative and the selection falls back to position 0,
    // the bank root.
    if (folderPath.isNotEmpty())
        selectedFolder = juce::jmax (0, banklisting::lastIndexOfPath (folders, folderPath));

    // The count is 0 for a missing bank as well as for one without visible entries, and pruning is
    // told which case it is by items > 0. It must come before the reload, so that favourites holds
    // the pruned list.
    const auto items = bank.isDirectory() ? bank.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) : 0;
    pruneMissingFavourites (items > 0);
    reloadFavourites();

    if (view == favouritesView)
        showFavourites();
    else if (view == searchView)
        runSearch();
    else
        showFolder (selectedFolder);
    // showFolder refuses every position when there are no folders, and the other views may have
    // filled files, so the list is emptied here.
    if (folders.isEmpty())
    {
        files.clearQuick();
        filesList.updateContent();
    }

    // The list must know the new number of rows before one of them can be selected.
    catsList.updateContent();
    selectCategoryRowForView();

    if (presetPath.isNotEmpty())
    {
        // The view functions above have dropped the selection. A preset that is no longer listed
        // stays unselected.
        const auto row = banklisting::lastIndexOfPath (files, presetPath);
        if (row >= 0)
            filesList.selectRow (row);
    }
    bankRefreshed (bankFingerprint);
}

void QVBankBrowser::clearSearch()
{
    // Sent without a notification, so that emptying the box does not itself count as typing.
    searchBox.setText ({}, juce::dontSendNotification);
    matchCount = 0;
    matchCountLabel.setText ({}, juce::dontSendNotification);
    // Only the search view needs new rows. Elsewhere the preset list and its selection stay as
    // they are, and just the box and the count are reset.
    if (view == searchView)
    {
        showFolder (selectedFolder);
        catsList.selectRow (selectedFolder + 2);
    }
    catsList.repaint();
    repaint();
}

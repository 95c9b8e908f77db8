/*
 * Runs the preset browser: a folder list, a preset list, a search row, a button row and a status
 * band, plus an invisible component behind it that closes it on an outside click. Keys from the
 * lists and the search box meet in handleBrowserKey(), which gives an open panel the first say.
 * While the browser is open, a timer refreshes the hover help, ends timed messages and polls the
 * favourites. The fields view, files and folderClickedLast steer what the help says and where keys
 * lead. Deadlines are wrapping millisecond counts in which 0 means none.
 */
#include "gui/browser/QVBankBrowser.h"

#include "gui/browser/BankListing.h"
#include "gui/browser/QVBankBar.h"
#include "gui/controls/InlineMenu.h"
#include "gui/controls/Palette.h"
#include "gui/editor/PluginEditor.h"
#include "gui/editor/Z47FontLookAndFeel.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "presets/BankFolder.h"
#include "presets/CaseFolding.h"
#include "presets/LoadedPresetRecord.h"
#include "presets/PresetFile.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
// n design units at scale s, rounded to nearest with ties to even.
int units (float n, float s)
{
    // With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    return (int) std::nearbyint (n * s);
}

// Takes n units from the remaining length r.
int take (int& r, float n, float s)
{
    // Never takes more than is left, so in a small window the later parts shrink to 0 instead of
    // going negative.
    const auto taken = juce::jmin (r, units (n, s));
    r -= taken;
    return taken;
}

} // namespace

//==================================================================================================
QVBankBrowser::QVBankBrowser (PluginProcessor& p) : processor (&p)
{
    setName ("QVBankBrowser");
    setLookAndFeel (&browserLAF);

    catModel.browser = this;
    catsList.setModel (&catModel);

    revealFile = [] (const juce::File& f) { return platform::revealInFileManager (f); };
    // The hold listeners are attached with nested children included, because the rows are child
    // components of the list and receive the mouse events themselves.
    filesHold.onHold = [this] (const juce::MouseEvent& e) { openMenuForHold (filesList, e); };
    catsHold.onHold = [this] (const juce::MouseEvent& e) { openMenuForHold (catsList, e); };
    filesList.addMouseListener (&filesHold, true);
    catsList.addMouseListener (&catsHold, true);

    // Each source passes itself as the origin, since the same key means different things in the
    // folder list, the preset list and the search box.
    catsList.onKey = [this] (const juce::KeyPress& key) { return handleBrowserKey (key, &catsList); };
    filesList.onKey = [this] (const juce::KeyPress& key) { return handleBrowserKey (key, &filesList); };
    searchBox.onKey = [this] (const juce::KeyPress& key) { return handleBrowserKey (key, &searchBox); };
    catsList.onSelectionMoved = [this] (int row) { categorySelectionMoved (row); };
    filesList.onSelectionMoved = [this] (int row) { presetSelectionMoved (row); };
    catsList.onDragHover = [this] (int row) { setDropHoverRow (row); };
    catsList.onDrop = [this] (const juce::String& description, int row) { handleCategoryDrop (description, row); };

    setWantsKeyboardFocus (true);
    // The browser can hold the keyboard focus, but a click on its background does not pull the
    // focus out of a list or the search box.
    setMouseClickGrabsKeyboardFocus (false);

    for (auto* list : { static_cast<juce::ListBox*> (&catsList), static_cast<juce::ListBox*> (&filesList) })
    {
        list->setOutlineThickness (1);
        addAndMakeVisible (*list);
    }

    for (auto* button : bottomButtons())
        addAndMakeVisible (*button);

    addAndMakeVisible (searchBox);
    searchBox.setTextToShowWhenEmpty ("search names, folders, descriptions and #tags", currentPalette()[26]);
    searchBox.onTextChange = [this] { runSearch(); };

    addAndMakeVisible (tagsButton);
    addAndMakeVisible (starButton);
    starButton.setLookAndFeel (&glyphLAF);
    starButton.setClickingTogglesState (true);
    tagsButton.onClick = [this] { tagsButtonClicked(); };
    starButton.onClick = [this] {
        starFilter = starButton.getToggleState();
        // The star filter narrows search results, so the search runs again only in that view.
        // updateContent() then makes the list take up the new number of rows.
        if (view == searchView)
        {
            runSearch();
            filesList.updateContent();
        }
        repaint();
    };

    matchCountLabel.setJustificationType (juce::Justification::centredRight);
    matchCountLabel.setFont (juce::Font (10.0f));
    matchCountLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (matchCountLabel);

    newFolderButton.onClick = [this] { newFolderClicked(); };
    saveButton.onClick = [this] { showSavePanel (false); };
    saveAsButton.onClick = [this] { showSavePanel (true); };
    renameButton.onClick = [this] { renameClicked(); };
    deleteButton.onClick = [this] { deleteClicked(); };
    closeButton.onClick = [this] { setBrowserVisible (false); };

    // Listening with nested children included lets the browser see clicks on rows and inside the
    // search box. The buttons refuse the keyboard focus, so after a click on one the arrow keys
    // still go to the list that had it.
    for (auto* c : std::initializer_list<juce::Component*> { &catsList, &filesList, &newFolderButton, &saveButton,
                                                             &saveAsButton, &renameButton, &deleteButton, &closeButton,
                                                             &searchBox, &tagsButton, &starButton })
    {
        c->addMouseListener (this, true);
        if (auto* button = dynamic_cast<juce::Button*> (c))
            button->setWantsKeyboardFocus (false);
    }

    setUpPanels();
    applyColours();

    // Brings back the view that the destructor of an earlier browser stored in the processor. It
    // is set before refreshBank(), so the first fill already uses it.
    if (processor->browserShowedFavourites != 0)
        view = favouritesView;

    refreshBank();
}

QVBankBrowser::~QVBankBrowser()
{
    // The scan is stopped before anything is taken apart. The lists then let go of their models,
    // and the components of their look-and-feel objects, because JUCE does not own either and
    // would be left with dangling pointers.
    stopScanPass (true);
    processor->browserShowedFavourites = view == favouritesView ? 1 : 0;
    catsList.setModel (nullptr);
    filesList.setModel (nullptr);
    filesList.removeMouseListener (&filesHold);
    catsList.removeMouseListener (&catsHold);
    starButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

juce::Array<juce::TextButton*> QVBankBrowser::bottomButtons() noexcept
{
    // The order here is the order on screen from left to right, as resized() places the buttons by
    // walking this array.
    return { &newFolderButton, &saveButton, &saveAsButton, &renameButton, &deleteButton, &closeButton };
}

juce::File QVBankBrowser::bankFolder() const
{
    // The path is looked up once per process and shared by all browsers; a bank folder that
    // changes later is not picked up here.
    static const juce::String path = getBankFolderPath();
    return juce::File (path);
}

//==================================================================================================
bool QVBankBrowser::deadlinePassed (uint32_t deadline, uint32_t now) noexcept
{
    // The signed difference keeps this right when the counter wraps: for deadline 0xFFFFFFF0 and
    // now 0x10 it is 32, so the deadline has passed. It holds for spans below 2^31 ms, about 24
    // days. At the exact deadline the answer is still false.
    return deadline != 0 && (int32_t) (now - deadline) > 0;
}

uint32_t QVBankBrowser::deadlineAfter (uint32_t ms) noexcept
{
    // A sum that wraps to exactly 0 would read as "no deadline", so it is moved on by 1 ms.
    const auto d = platform::millisecondCounter() + ms;
    return d == 0 ? 1u : d;
}

//==================================================================================================
void QVBankBrowser::setBrowserVisible (bool shouldShow)
{
    if (shouldShow)
    {
        // Made visible first, which runs visibilityChanged() and puts the outside catcher in place
        // behind the browser.
        setVisible (true);
        refreshBank();
        toFront (true);

        const auto loaded = processor->getLoadedPresetPath();
        const auto path = loaded.getFullPathName();
        bool selected = false;
        if (path.isNotEmpty() && loaded.existsAsFile())
        {
            // In the folder view the preset's folder must be chosen first, because its row exists
            // only while that folder is listed. In the other views the row is looked for in the
            // list as it stands.
            if (view == folderView)
                selectFolderOf (path);
            if (selectRowForPath (path))
            {
                updateWalkNeighbours (filesList.getSelectedRow());
                selected = true;
            }
        }
        // Without a loaded preset in the list, an old selection must not look like the loaded one.
        if (! selected)
            filesList.deselectAllRows();

        if (filesList.isShowing())
            filesList.grabKeyboardFocus();
        folderClickedLast = false;
        showPresetInfo (filesList.getSelectedRow());
        startTimer (timerIntervalMs);
        startScanPass();
        return;
    }

    // Hiding comes first, so visibilityChanged() can hide the catcher or keep it for its guard
    // time. A pending message is dropped as well, so it does not show up at the next opening.
    setVisible (false);
    statusText.clear();
    statusUntil = 0;
    stopTimer();
    stopScanPass (false);
    clearSearch();
    hidePanels();
    giveAwayKeyboardFocus();
}

void QVBankBrowser::setLoadedPresetName (const juce::String& name)
{
    loadedName = name;
}

void QVBankBrowser::refreshColours()
{
    // The palette is synced before applyColours(), which copies its colours into the widgets.
    // Components keep those copies, so a palette change has no effect on them until this runs.
    syncPaletteFor (this);
    applyColours();
    sendLookAndFeelChange();
    repaint();
}

void QVBankBrowser::applyColours()
{
    const auto& p = currentPalette();
    browserLAF.loadPaletteColours();
    glyphLAF.loadPaletteColours();

    searchBox.setColour (juce::TextEditor::backgroundColourId, p[5]);
    searchBox.setColour (juce::TextEditor::textColourId, p[23]);
    searchBox.setColour (juce::TextEditor::highlightedTextColourId, p[23]);
    searchBox.setColour (juce::TextEditor::highlightColourId, p[51]);
    searchBox.setColour (juce::TextEditor::outlineColourId, p[67]);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, p[46]);
    searchBox.setColour (juce::CaretComponent::caretColourId, p[48]);
    // The hint colour can be set only together with the hint text, so the same text is handed
    // back.
    searchBox.setTextToShowWhenEmpty (searchBox.getTextToShowWhenEmpty(), p[26]);

    for (auto* list : { static_cast<juce::ListBox*> (&catsList), static_cast<juce::ListBox*> (&filesList) })
    {
        list->setColour (juce::ListBox::backgroundColourId, p[5]);
        list->setColour (juce::ListBox::outlineColourId, p[67]);
    }

    for (auto* button : bottomButtons())
    {
        button->setColour (juce::TextButton::buttonColourId, p[7]);
        button->setColour (juce::TextButton::textColourOffId, p[23]);
    }
    for (auto* button : { &tagsButton, &starButton })
    {
        button->setColour (juce::TextButton::buttonColourId, p[7]);
        button->setColour (juce::TextButton::textColourOffId, p[23]);
        button->setColour (juce::TextButton::textColourOnId, p[46]);
    }
    matchCountLabel.setColour (juce::Label::textColourId, p[24]);
    applyPanelColours();
}

juce::String QVBankBrowser::currentViewName() const
{
    return view == favouritesView ? "Favorites" : "Search";
}

bool QVBankBrowser::isDefaultPresetPath (const juce::String& path) const
{
    // The check for an empty path comes first, so having no path never counts as the default
    // preset.
    return path.isNotEmpty() && banklisting::samePath (path, getDefaultPresetFile().getFullPathName());
}

PluginEditor* QVBankBrowser::findEditor() const
{
    return findParentComponentOfClass<PluginEditor>();
}

QVBankBrowser* QVBankBrowser::browserFromWeakRef (const juce::WeakReference<juce::Component>& ref)
{
    // A component that has been deleted leaves a null reference, and dynamic_cast turns that into
    // a null result, so callers must test for it.
    return dynamic_cast<QVBankBrowser*> (ref.get());
}

// Moves the preset from loaded to missing in the processor. The bar looks at the missing path only
// when the loaded one is empty, so both calls are needed for its mark. The name bar is outside
// this component, so the walk starts at the topmost parent and calls each bar's check at once,
// instead of leaving it up to a second behind.
void QVBankBrowser::markLoadedPresetDeleted (const juce::String& path, const juce::String& displayName)
{
    processor->clearLoadedPreset();
    processor->setMissingLoadedFile (juce::File (path), displayName);

    auto* top = static_cast<juce::Component*> (this);
    while (top->getParentComponent() != nullptr)
        top = top->getParentComponent();

    // Held in a std::function because the lambda calls itself by name.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c) {
        if (auto* bar = dynamic_cast<QVBankBar*> (&c))
            bar->timerCallback();
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (*top);
}

//==================================================================================================
void QVBankBrowser::setStatusText (const juce::String& text)
{
    // While the browser is hidden its band cannot be seen, so the text goes to the owner's
    // callback and nothing is kept.
    if (! isVisible())
    {
        if (onStatus)
            onStatus (text);
        return;
    }
    statusText = text;
    statusUntil = deadlineAfter (statusHoldMs);
    repaint();
    // An open save panel gets the message too, with a deadline of its own.
    if (isSavePanelVisible())
    {
        panelMessageUntil = deadlineAfter (statusHoldMs);
        showStatusInPanel (text);
    }
}

// The first text that applies wins: a timed message, then the help under the mouse, then the info
// line, then the general status.
juce::String QVBankBrowser::statusLineText() const
{
    if (statusUntil != 0 && statusText.isNotEmpty())
        return statusText;
    if (hoverHelp.isNotEmpty())
        return hoverHelp;
    if (infoLine.isNotEmpty())
        return infoLine;
    return updateStatusText();
}

// Builds the part after the preset's name. Tags warm and pad with the note "Soft" give "  ·  warm,
// pad  ·  Soft"; without a note the text ends in "(no description)", even when there are tags.
juce::String QVBankBrowser::describeTagsAndNote (const juce::StringArray& tags, const juce::String& note)
{
    const auto separator = juce::String ("  ") + juce::String::charToString (0x00b7) + "  ";
    juce::String text;
    if (! tags.isEmpty())
        text << separator << tags.joinIntoString (", ");
    if (note.isNotEmpty())
        text << separator << note;
    else
        text << "  (no description)";
    return text;
}

juce::String QVBankBrowser::componentHelp (juce::Point<int> mouse) const
{
    // Hidden components are passed over, so their old bounds cannot answer for what is on screen.
    const auto over = [&] (const juce::Component& c) { return c.isVisible() && c.getBounds().contains (mouse); };
    if (over (catsList))
        return "Click a folder to show its presets. Drag a preset onto a folder to move it. Right-click to add, rename, or delete.";
    if (over (filesList))
    {
        if (view == favouritesView)
            return "Starred presets from across the bank. Click a preset's star to unstar it.";
        if (view == searchView)
            return "Presets matching every word you typed. Click to load; double-click to load and close.";
        return "Click to load; double-click to load and close. Click the star to add a favorite. Right-click for more.";
    }
    if (over (newFolderButton))
        return "Creates a folder inside the selected folder.";
    if (over (saveButton))
        return "Overwrites the preset you loaded, in its own folder, keeping its name and description. Nothing loaded? Use SAVE AS.";
    if (over (saveAsButton))
        return "Names a new preset.";
    // folderClickedLast tells whether a folder or a preset was the last target, and the help names
    // that one.
    if (over (renameButton))
        return folderClickedLast ? "Renames the FOLDER highlighted on the left, because that is what you clicked last. The presets inside keep their own names untouched."
                                 : "Renames the selected preset and re-edits its description. Click a folder on the left first if you mean to rename the folder.";
    if (over (deleteButton))
        return folderClickedLast ? "Moves the selected folder and everything in it to the Trash." : "Moves the selected preset to the Trash.";
    if (over (closeButton))
        return "Closes the browser. Nothing is saved or discarded by closing.";
    if (over (searchBox))
        return "Search names, folders, descriptions, and tags. Start a word with # to search tags only.";
    if (over (tagsButton))
        return "Add or remove tags for this preset. Choose New tag... to create one.";
    if (over (starButton))
        return "While lit, search results are restricted to favorites. It stacks with the search box; nothing else does.";
    return {};
}

void QVBankBrowser::updateTooltips()
{
    updateTooltipsAt (getMouseXYRelative());
}

// Over a preset row the help is the file name and its tags and note; elsewhere it is the text for
// the control under the mouse. It is run by the timer, so it avoids reading files again and
// repainting when nothing has changed.
void QVBankBrowser::updateTooltipsAt (juce::Point<int> mouse)
{
    juce::String help;
    bool onPreset = false;

    if (filesList.getBounds().contains (mouse))
    {
        const auto local = filesList.getLocalPoint (this, mouse);
        const auto row = filesList.getRowContainingPosition (local.x, local.y);
        // Below the last preset the row number is not a valid index into files.
        if (row >= 0 && row < files.size())
        {
            onPreset = true;
            const auto& path = files[row];
            const auto mtime = fileMtimeMs (path);
            juce::String suffix;
            // The index is asked first. If it has no answer, the file is read once and its text
            // kept until the modification time changes. The unreadable text is kept the same way,
            // so a broken file is not read again at every tick.
            if (! indexedHoverSuffix (path, mtime, suffix))
            {
                auto found = presetTooltipCache.find (path);
                if (found == presetTooltipCache.end() || found->second.mtime != mtime)
                {
                    LoadedPresetRecord record;
                    const auto text = readPresetFile (juce::File (path), record)
                                          ? describeTagsAndNote (record.tags, record.note)
                                          : juce::String ("  (unreadable preset)");
                    found = presetTooltipCache.insert_or_assign (path, CachedHover { mtime, text }).first;
                }
                suffix = found->second.text;
            }
            help = banklisting::presetStem (path) + suffix;
        }
    }

    if (! onPreset)
    {
        const auto& query = tooltipsEnabledQuery();
        // The tooltip switch covers only the control help; a preset's tags and note appear either
        // way. When no query is set, tooltips count as enabled.
        if (! query || query())
            help = componentHelp (mouse);
    }

    if (help != hoverHelp)
    {
        hoverHelp = help;
        repaint();
    }
}

// Code 4 and numbers not listed give an empty string.
juce::String QVBankBrowser::getFieldHelpText (int code)
{
    switch (code)
    {
        case 0: return "The name of the new preset. It is also its file name.";
        case 1: return "The folder is created inside whichever folder is selected on the left.";
        case 2: return "Edit the description and tags here. Use Rename to change the name.";
        case 3: return "Up to " + juce::String (200) + " characters, read in the browser before loading.";
        case 5: return "Up to " + juce::String (12) + " tags, " + juce::String (24) + " characters each, comma separated. Search #warm to find them.";
        case 6: return "The new name of this folder. Its presets and stars move with it.";
        case 7: return "The new name of this preset. It is also its file name.";
        case 8: return "SAVE writes over the loaded preset. Use SAVE AS for a new name.";
        default: return {};
    }
}

//==================================================================================================
void QVBankBrowser::timerCallback()
{
    const auto now = platform::millisecondCounter();
    // While the save panel is open it has its own help, so the hover help behind it stays as it
    // was. With the panel closed, a leftover panel deadline is cleared.
    if (isSavePanelVisible())
    {
        updatePanelHelp();
    }
    else
    {
        updateTooltips();
        panelMessageUntil = 0;
    }

    if (statusUntil != 0 && deadlinePassed (statusUntil, now))
    {
        statusUntil = 0;
        statusText.clear();
        repaint();
    }

    // The steps above run at every tick, the disk work below only at each favouritesPollTicks-th
    // one.
    if (++tickCount % favouritesPollTicks != 0)
        return;

    if (view == favouritesView)
    {
        if (isSavePanelVisible())
            return;
        const auto fresh = loadFavourites();
        if (fresh != favourites)
        {
            // The selection is remembered by path and read before the rows are rebuilt, because a
            // changed favourites list can move the same preset to another row number.
            const auto path = selectedRowPath();
            showFavourites();
            filesList.updateContent();
            reselectPath (path, false);
            catsList.repaint();
        }
    }
    if (! isSavePanelVisible())
        startScanPass();
}

//==================================================================================================
juce::Font QVBankBrowser::statusFont (float s)
{
    return juce::Font (15.0f * s);
}

juce::Rectangle<int> QVBankBrowser::statusBand (juce::Rectangle<int> bounds, float s)
{
    // The band is measured up from the bottom, and resized() leaves the space for it. At scale 1
    // and height 400: 380 inside the padding, less 30 for the button row and its gap, gives 350,
    // so the band runs from 322 to 360. In resized() the lists then end at 316 and the buttons
    // start at 366.
    const auto pad = units (10.0f, s);
    auto H = juce::jmax (0, bounds.getHeight() - 2 * pad);
    take (H, 30.0f, s);
    const auto bandH = juce::jmin (H, units (38.0f, s));
    return { pad, pad + H - bandH, juce::jmax (0, bounds.getWidth() - 2 * pad), bandH };
}

juce::Rectangle<int> QVBankBrowser::statusTextArea (juce::Rectangle<int> bounds, float s)
{
    // At scale 1 the band is 38 high, and 4 off the top and bottom leaves 30, room for the two
    // 15-unit lines that paint() allows.
    const auto pad = units (10.0f, s), v = units (4.0f, s);
    const auto band = statusBand (bounds, s);
    return { band.getX() + pad, band.getY() + v, juce::jmax (0, band.getWidth() - 2 * pad),
             juce::jmax (0, band.getHeight() - 2 * v) };
}

void QVBankBrowser::paint (juce::Graphics& g)
{
    syncPaletteFor (this);
    const auto& p = currentPalette();
    // The scale comes from the width alone, here and in resized(); the two must agree or the
    // painted band would not meet the gap between the lists and the buttons.
    const auto s = (float) getWidth() / designWidth;
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (p[4]);
    g.fillRoundedRectangle (bounds, 8.0f * s);
    g.setColour (p[67]);
    g.drawRoundedRectangle (bounds.reduced (0.7f * s), 8.0f * s, 1.4f * s);

    g.setColour (p[8]);
    g.fillRoundedRectangle (statusBand (getLocalBounds(), s).toFloat(), 4.0f * s);

    g.setColour (p[27]);
    g.setFont (statusFont (s));
    g.drawFittedText (statusLineText(), statusTextArea (getLocalBounds(), s), juce::Justification::centredLeft, 2, 0.0f);
}

void QVBankBrowser::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto s = (float) w / designWidth;

    const auto pad = units (10.0f, s);
    const auto W = juce::jmax (0, w - 2 * pad);
    auto H = juce::jmax (0, h - 2 * pad);

    const auto rowH = take (H, 22.0f, s);
    const auto gap = take (H, 6.0f, s);
    const auto listsY = pad + rowH + gap;

    auto R = W;
    // Places the top row from right to left: R is the width still free, and each item takes its
    // share off the right end. A null component makes a gap. At scale 1 with W = 700 the label,
    // star, tags button and three gaps use 226, and the search box gets the remaining 474.
    const auto place = [&] (juce::Component* c, int length) {
        const auto taken = juce::jmin (R, length);
        R -= taken;
        if (c != nullptr)
            c->setBounds (pad + R, pad, taken, rowH);
    };
    place (&matchCountLabel, units (90.0f, s));
    place (nullptr, units (8.0f, s));
    place (&starButton, rowH);
    place (nullptr, units (8.0f, s));
    place (&tagsButton, units (90.0f, s));
    place (nullptr, units (8.0f, s));
    searchBox.setBounds (pad, pad, R, rowH);

    searchBox.setFont (juce::Font (15.0f * s));
    {
        // The usual top indent is 4 pixels. If the text would not fit under it, it is centred
        // instead. With 1-pixel borders at scale 0.7 the box is 15 high and the text 11: 14 is
        // less than 16, so the indent becomes (15 - 2 - 11) / 2 = 1.
        const auto textH = (int) std::ceil (15.0f * s);
        const auto border = searchBox.getBorder();
        const auto boxH = searchBox.getHeight();
        const auto top = boxH - border.getBottom() < border.getTop() + textH + 4
                             ? juce::jmax (0, (boxH - border.getTop() - border.getBottom() - textH) / 2)
                             : 4;
        searchBox.setIndents (searchBox.getLeftIndent(), top);
    }
    matchCountLabel.setFont (juce::Font (10.0f * s));

    const auto brH = take (H, 24.0f, s);
    // H counts down from the bottom here: first the button row, then a gap, the status band and
    // another gap. What is left is the height of the lists. These numbers go with those in
    // statusBand(), so change both together.
    const auto buttonsY = listsY + H;
    take (H, 6.0f, s);
    take (H, 38.0f, s);
    take (H, 6.0f, s);
    const auto L = H;

    const auto catsW = juce::jmin (W, units (190.0f, s));
    catsList.setBounds (pad, listsY, catsW, L);
    auto rest = W - catsW;
    const auto listGap = juce::jmin (rest, units (8.0f, s));
    rest -= listGap;
    filesList.setBounds (pad + catsW + listGap, listsY, rest, L);

    // A list needs a row height of at least 1, even at a tiny scale.
    const auto rowHeight = juce::jmax (1, units (24.0f, s));
    catsList.setRowHeight (rowHeight);
    filesList.setRowHeight (rowHeight);

    const auto g = units (6.0f, s);
    // Six equal buttons with five gaps between them. The division drops the remainder: W = 700
    // gives (700 - 30) / 6 = 111 each, with 4 pixels free at the right. A change in the number of
    // buttons needs new numbers here.
    const auto nominal = (W - 5 * g) / 6;
    auto x = pad;
    R = W;
    for (auto* button : bottomButtons())
    {
        const auto width = juce::jmax (0, juce::jmin (R, nominal));
        button->setBounds (x, buttonsY, width, brH);
        R -= width;
        x += width;
        const auto step = juce::jmax (0, juce::jmin (R, g));
        R -= step;
        x += step;
    }

    layoutPanels();
}

//==================================================================================================
void QVBankBrowser::visibilityChanged()
{
    syncOutsideCatcher();
}

void QVBankBrowser::parentHierarchyChanged()
{
    syncOutsideCatcher();
}

void QVBankBrowser::parentSizeChanged()
{
    syncOutsideCatcher();
}

// Keeps the catcher matched to the browser and is run on each change of visibility, parent or
// parent size. An open browser has a catcher over the whole parent. A closed one keeps it while
// the guard time lasts, and otherwise hides it. It can be called again at any time, as it works
// from the current state.
void QVBankBrowser::syncOutsideCatcher()
{
    auto* parent = getParentComponent();
    auto& catcher = outsideCatcher;

    if (parent != nullptr && isVisible())
    {
        catcher.stopTimer();
        catcher.guardUntil = 0;
        const auto wasShowing = catcher.getParentComponent() == parent && catcher.isVisible();
        if (catcher.getParentComponent() != parent)
            parent->addChildComponent (catcher);
        catcher.setBounds (parent->getLocalBounds());
        catcher.setVisible (true);
        // The stacking order is set only when the catcher first appears; doing it on each resize
        // would lift the browser over whatever has been opened above it since. The browser is
        // raised last, so it ends up in front of the catcher.
        if (! wasShowing)
        {
            catcher.toFront (false);
            toFront (false);
        }
        return;
    }

    const auto now = platform::millisecondCounter();
    // The browser was just closed by an outside click, so the catcher stays up to swallow further
    // clicks. The added 1 keeps the interval above zero when the guard ends in this very
    // millisecond.
    if (parent != nullptr && catcher.guardUntil != 0 && ! deadlinePassed (catcher.guardUntil, now))
    {
        catcher.startTimer ((int) (catcher.guardUntil - now) + 1);
        return;
    }
    catcher.stopTimer();
    catcher.guardUntil = 0;
    catcher.setVisible (false);
}

QVBankBrowser::OutsideCatcher::OutsideCatcher (QVBankBrowser& browser) : owner (browser)
{
    setName ("browserOutsideCatcher");
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void QVBankBrowser::OutsideCatcher::mouseDown (const juce::MouseEvent&)
{
    // While a panel is open an outside click is swallowed without closing, so what was typed there
    // is not lost to a stray click.
    if (! owner.isVisible() || owner.isPanelOpen())
        return;
    // The guard must be set before the browser is hidden, because hiding runs
    // syncOutsideCatcher(), which would otherwise remove the catcher at once and let the second
    // half of a double click reach the control underneath.
    guardUntil = deadlineAfter (outsideGuardMs);
    owner.setBrowserVisible (false);
}

// Decides point by point whether the catcher takes the mouse. Its bounds are the parent's local
// bounds, so x and y can be compared directly with the browser's own bounds.
bool QVBankBrowser::OutsideCatcher::hitTest (int x, int y)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return false;
    // A visible inline menu beside the catcher must get its clicks, so the catcher steps aside for
    // the whole area.
    for (auto* child : parent->getChildren())
        if (child->isVisible() && dynamic_cast<InlineMenu*> (child) != nullptr)
            return false;

    if (! owner.isVisible())
        return guardUntil != 0 && ! deadlinePassed (guardUntil, platform::millisecondCounter());

    // Behind the browser it can claim every point, since the browser is asked first. If it has
    // come to lie in front, it leaves a hole the shape of the browser.
    if (parent->getIndexOfChildComponent (this) < parent->getIndexOfChildComponent (&owner))
        return true;
    return ! owner.getBounds().contains (x, y);
}

void QVBankBrowser::OutsideCatcher::visibilityChanged()
{
    // If the catcher is made visible while the browser is closed and no guard is running, it is
    // hidden again. Hiding calls this once more, but isVisible() is then false, so it does not
    // loop.
    if (isVisible() && ! owner.isVisible()
        && (guardUntil == 0 || deadlinePassed (guardUntil, platform::millisecondCounter())))
        owner.syncOutsideCatcher();
}

void QVBankBrowser::OutsideCatcher::timerCallback()
{
    stopTimer();
    // With the guard cleared, the sync hides the catcher, or keeps it if the browser has been
    // opened again in the meantime.
    guardUntil = 0;
    owner.syncOutsideCatcher();
}

//==================================================================================================
bool QVBankBrowser::keyPressed (const juce::KeyPress& key)
{
    return handleBrowserKey (key, nullptr);
}

bool QVBankBrowser::keyStateChanged (bool)
{
    // Claims key changes while a panel is open, so they do not travel on to the parent components.
    return isVisible() && isPanelOpen();
}

// Returns true when the key has been used up. The origin is the list or box the key came from, or
// null when it reached the browser itself. The order matters: panel keys first, then the search
// box, and only then the shortcuts shared by the rest.
bool QVBankBrowser::handleBrowserKey (const juce::KeyPress& key, juce::Component* origin)
{
    if (! isVisible())
        return false;
    if (isPanelOpen())
        return handlePanelKey (key); // the inline panels' keys are theirs

    // Escape counts only without modifiers, while Enter is compared by key code and so matches
    // with modifiers too.
    const auto escape = key == juce::KeyPress::escapeKey;
    const auto enter = key.getKeyCode() == juce::KeyPress::returnKey;
    const auto code = key.getKeyCode();

    if (origin == &searchBox)
    {
        if (escape)
        {
            // The first Escape empties the search, and the next one closes the browser.
            if (searchBox.getText().isNotEmpty())
                clearSearch();
            else
                setBrowserVisible (false);
            return true;
        }
        if (enter || code == juce::KeyPress::downKey)
        {
            focusFiles();
            return true;
        }
        // Other keys stay with the text editor. Leaving here also keeps Delete and Backspace as
        // editing keys, instead of reaching the delete command below.
        return false;
    }

    if (escape)
    {
        setBrowserVisible (false);
        return true;
    }

    // Ctrl+S and Ctrl+Shift+S, with no other modifier.
    const auto mods = key.getModifiers().withoutMouseButtons().getRawFlags();
    const auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;
    if ((code == 's' || code == 'S') && (mods == ctrl || mods == (ctrl | shift)))
    {
        // Ctrl+S passes false like the SAVE button, and Ctrl+Shift+S passes true like SAVE AS.
        showSavePanel (mods != ctrl);
        return true;
    }

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        // The target is settled before deleteClicked() runs. From the folder list it is the
        // folder; from the preset list it is a preset, unless that list is empty, when it falls to
        // the folder. From elsewhere the last click still decides.
        if (origin == &catsList)
            folderClickedLast = true;
        else if (origin == &filesList)
            folderClickedLast = files.isEmpty();
        deleteClicked();
        return true;
    }

    if (origin == &catsList && (code == juce::KeyPress::rightKey || enter))
    {
        // The row is read after the focus has moved, so a selection made by that move is the one
        // that gets loaded.
        focusFiles();
        const auto row = filesList.getSelectedRow();
        if (row >= 0)
            loadPresetAtRow (row, false);
        else
            setStatusText (noSelectionText());
        return true;
    }

    if (origin == &filesList)
    {
        const auto row = filesList.getSelectedRow();
        if (code == juce::KeyPress::upKey)
        {
            // Up from the first result, or from an empty result list, goes back to the search box.
            // In all other cases false leaves the key to the list, which moves the selection
            // itself.
            if (view == searchView && (row == 0 || files.isEmpty()))
            {
                searchBox.grabKeyboardFocus();
                return true;
            }
            return false;
        }
        if (enter)
        {
            if (row >= 0)
                loadPresetAtRow (row, true);
            else
                setStatusText (noSelectionText());
            return true;
        }
        if (code == juce::KeyPress::leftKey)
        {
            // Left is the way back to the folders, the counterpart of Right in the folder list,
            // and it drops the preset selection.
            focusCategories();
            filesList.deselectAllRows();
            return true;
        }
    }
    return false;
}

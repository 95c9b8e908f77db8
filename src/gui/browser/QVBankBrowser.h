#pragma once

#include "gui/browser/BankScanState.h"
#include "gui/browser/BrowserLooks.h"
#include "gui/browser/BrowserWidgets.h"
#include "gui/browser/InlinePanels.h"
#include "gui/controls/InlineMenu.h"
#include "presets/BankActions.h"
#include "processor/ProcessorPresetSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class PluginEditor;
class PluginProcessor;

// What the preset list shows, how stepping walks and which sentence the status line falls back to.
enum BrowserView : int
{
    folderView = 0,
    favouritesView = 1,
    searchView = 2
};

// The preset bank browser that the editor lays over its main panel: the categories list "cats"
// and the preset list "files", the search row, six buttons and a status band. Message thread only
// (the bank scanner thread shares nothing with it but its own thread object).
//
// Its code is spread over files by concern: QVBankBrowser.cpp (panel, layout, status line, timer,
// outside clicks), QVBankBrowserLists.cpp (categories, presets, stars), QVBankBrowserLoading.cpp
// (loading and stepping), BrowserScanHooks.cpp (index and search), BrowserActionHooks.cpp (inline
// panels and file actions) and BrowserMenuHooks.cpp (context menus, drag and drop).
class QVBankBrowser : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::Timer,
                      public juce::ListBoxModel
{
public:
    using BrowserLAF = ::BrowserLAF;
    using EdgeButtonLAF = ::EdgeButtonLAF;
    using GlyphFitLAF = ::GlyphFitLAF;
    using SavePanel = ::SavePanel;
    using WarningInlinePanel = ::WarningInlinePanel;
    using SaveScrim = ::SaveScrim;

    static constexpr int timerIntervalMs = 250;
    static constexpr uint32_t statusHoldMs = 4000;
    static constexpr uint32_t outsideGuardMs = 400;
    static constexpr float designWidth = 720.0f; // layout units across the browser
    static constexpr int favouritesPollTicks = 6; // every 1.5 s

    explicit QVBankBrowser (PluginProcessor& processor);
    ~QVBankBrowser() override;

    //==============================================================================================
    // What the editor calls.
    void setBrowserVisible (bool shouldShow);
    void stepToNeighbour (int direction);
    void setLoadedPresetName (const juce::String& name);
    const juce::String& getLoadedPresetName() const noexcept { return loadedName; }
    void refreshBank();
    void applyColours();
    void refreshColours();
    void hideSavePanel();
    bool isPanelOpen() const;
    bool isInlinePanelVisible() const { return isPanelOpen(); }
    void setStatusText (const juce::String& text);
    void markLoadedPresetDeleted (const juce::String& path, const juce::String& displayName);
    juce::String currentViewName() const;
    bool isDefaultPresetPath (const juce::String& path) const;
    PluginEditor* findEditor() const;
    static QVBankBrowser* browserFromWeakRef (const juce::WeakReference<juce::Component>& ref);

    std::function<void (const juce::String&)> onPresetLoaded;  // a preset was loaded or saved
    std::function<void (const juce::String&)> onPresetRenamed; // the loaded preset was renamed
    std::function<void (const juce::String&)> onStatus;        // a status sentence while hidden, a loaded note
    std::function<bool (const juce::String&)> fitsStatusStrip; // whether a sentence fits the message strip

    //==============================================================================================
    // Views and lists.
    void showFolder (int position);
    void showFavourites();
    juce::StringArray listPresetsInFolder (const juce::String& folder) const;
    int indexOfFolder (const juce::String& path) const;
    int folderDepth (int position) const;
    juce::String folderLabel (int position) const;
    bool selectFolderOf (const juce::String& path);
    bool selectRowForPath (const juce::String& path);
    bool isStarred (const juce::String& path) const;
    bool isRowStarred (int row) const;
    void reloadFavourites();
    void toggleStar (int row);
    void requestFavouritesRefresh();
    void showPresetInfo (int row);
    bool isStarHit (int row, const juce::MouseEvent& e) const;
    void focusFiles();
    void focusCategories();
    juce::String categoryRowText (int row) const; // the text of a categories row, its glyph first

    // The star box of a row of height h: the square at (inset, inset) with this side.
    static int starInset (int rowHeight) noexcept { return juce::jmax (1, rowHeight / 8); }
    static int starSize (int rowHeight) noexcept { return juce::jmax (1, rowHeight - 2 * starInset (rowHeight)); }

    //==============================================================================================
    // Search and the fallback sentence of the status line.
    void runSearch();
    void clearSearch();
    juce::String updateStatusText() const;

    //==============================================================================================
    // The bank index, its scanner and the changes the browser makes itself (BrowserScanHooks.cpp).
    using FingerprintThread = ::FingerprintThread;

    // Every file action records each file or folder it creates, changes, renames, moves or
    // deletes, then refreshes the bank; search leaves them out until a later pass has seen them.
    void notePathChanged (const juce::String& path);
    void noteFolderChanged (const juce::String& folder);
    bool isPendingLocalChange (const juce::String& path) const;
    // The message thread's side of a finished pass.
    void applyScanResult (const BankScanResult& result);
    const std::shared_ptr<const BankIndex>& getCurrentIndex() const noexcept { return scanState.currentIndex; }
    const BankScanState& getScanState() const noexcept { return scanState; }
    FingerprintThread& getScannerThread() noexcept { return scannerThread; }

    //==============================================================================================
    // Loading and stepping.
    void loadPresetAtRow (int row, bool closeAfter);
    juce::String noSelectionText() const;
    static juce::String fitSentence (const juce::String& text, const std::function<bool (const juce::String&)>& fits);
    juce::String walkContextMarker() const;
    void updateWalkNeighbours (int row);
    int64_t computeFolderFingerprint() const;
    juce::StringArray getAllPresetsCached();
    void stepThroughBank (int direction);
    static int64_t fileMtimeMs (const juce::String& path);
    static bool canReadPreset (const juce::String& path);
    static juce::String describeUnreadable (const juce::String& path, const juce::String& tail);
    static juce::String skippedNote (const juce::String& path);
    static juce::String unwritableOr (const juce::String& path, const juce::String& fallback);

    //==============================================================================================
    // Keys, the status line and its help texts.
    bool handleBrowserKey (const juce::KeyPress& key, juce::Component* origin);
    void updateTooltips();
    void updateTooltipsAt (juce::Point<int> mouse); // the mouse in the browser's coordinates
    void updatePanelHelp();
    juce::String statusLineText() const; // what the status band shows now
    static juce::String describeTagsAndNote (const juce::StringArray& tags, const juce::String& note);
    static juce::String getFieldHelpText (int code);
    static juce::Font statusFont (float s);
    static juce::Rectangle<int> statusBand (juce::Rectangle<int> bounds, float s);
    static juce::Rectangle<int> statusTextArea (juce::Rectangle<int> bounds, float s);
    void syncOutsideCatcher();

    //==============================================================================================
    // Read by the editor's tests and the other parts of the browser.
    BrowserView getView() const noexcept { return view; }
    const juce::StringArray& getFiles() const noexcept { return files; }
    const juce::StringArray& getFolders() const noexcept { return folders; }
    const juce::StringArray& getFavourites() const noexcept { return favourites; }
    int getSelectedFolder() const noexcept { return selectedFolder; }
    const juce::String& getInfoLine() const noexcept { return infoLine; }
    const juce::String& getHeldStatus() const noexcept { return statusText; }
    const juce::String& getHoverHelp() const noexcept { return hoverHelp; }
    bool wasFolderClickedLast() const noexcept { return folderClickedLast; }
    CatListBox& getCategoryList() noexcept { return catsList; }
    BrowserListBox& getPresetList() noexcept { return filesList; }
    SearchEditor& getSearchBox() noexcept { return searchBox; }
    juce::TextButton& getStarButton() noexcept { return starButton; }
    juce::TextButton& getTagsButton() noexcept { return tagsButton; }
    juce::Label& getMatchCountLabel() noexcept { return matchCountLabel; }
    juce::Component& getOutsideCatcher() noexcept { return outsideCatcher; }
    juce::Array<juce::TextButton*> bottomButtons() noexcept;
    HoldToMenu& getPresetHold() noexcept { return filesHold; }
    HoldToMenu& getCategoryHold() noexcept { return catsHold; }

    //==============================================================================================
    // Context menus (BrowserMenuHooks.cpp), shown in the editor's in-window menu.
    struct PresetMenuTarget
    {
        juce::String path;   // the clicked preset; empty without a row
        juce::String folder; // the folder the actions refer to
        bool hasRow = false;
    };
    struct FolderMenuTarget
    {
        juce::String folder; // empty for the bank root or no row
        bool hasFolder = false;
    };
    // row -1: the empty area below the rows.
    void showPresetMenu (int row, const juce::MouseEvent& e);
    InlineMenu::Page buildPresetMenu (int row) const;
    PresetMenuTarget presetMenuTarget (int row) const;
    void handlePresetMenuPick (const PresetMenuTarget& target, int id);
    // row of "cats": 0 Favorites, 1 Search (the bank menu), 2 the bank root, 3 and up folders; -1 none.
    void showFolderMenu (int row, const juce::MouseEvent& e);
    InlineMenu::Page buildFolderMenu (int row) const;
    FolderMenuTarget folderMenuTarget (int row) const;
    void handleFolderMenuPick (const FolderMenuTarget& target, int id);
    void handleBankMenuPick (int id);
    // Drag and drop onto "cats": row 0 stars, rows 2 and up move into folder (row - 2).
    void handleCategoryDrop (const juce::String& description, int row);
    void movePresetTo (const juce::String& presetPath, int folderIndex);
    void moveFolderTo (const juce::String& folderPath, int folderIndex);
    int getDropHoverRow() const noexcept { return dropHoverRow; }

    // The in-window menu of the nearest editor; nothing without one.
    bool showMenuAtPoint (juce::Point<int> anchor, InlineMenu::Page items, std::function<void (int)> onPick);
    bool showMenuAtEvent (const juce::MouseEvent& e, InlineMenu::Page items, std::function<void (int)> onPick);
    // The tags menu of one preset at a point in the editor's coordinates.
    void showTagsMenu (const juce::String& path, juce::Point<int> anchor);
    InlineMenu::Page buildTagsMenu (const juce::String& path, juce::StringArray& tagTexts) const;
    // The bank's folded tags with their numbers of uses, most used first, and a spelling of each.
    void collectBankTags (std::vector<std::pair<juce::String, int>>& tagCounts, juce::StringArray& displayTags) const;
    void handleTagsMenuPick (const juce::String& path, const juce::StringArray& tagTexts, int id);
    void toggleTagOnPreset (const juce::String& path, const juce::String& tag);
    void tagsButtonClicked();
    // Opens the file manager at a file or folder; replaceable so that tests spawn nothing.
    std::function<bool (const juce::File&)> revealFile;

    //==============================================================================================
    // juce::ListBoxModel of "files".
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    void backgroundClicked (const juce::MouseEvent& e) override;

    //==============================================================================================
    // Inline panels and file actions (BrowserActionHooks.cpp).
    void editDescriptionClicked();
    void showRenameFolderPanel (const juce::String& folder);
    void confirmDeleteFolder (const juce::String& folder);
    void saveAsStartupDefault();
    void resetSavePanel();
    void showWarning (const juce::String& message, std::function<void()> action);
    void updateSaveScrim (bool show);
    juce::Component* visiblePanel();
    int categoryRowForView() const;
    void selectLoadedPreset();
    bool isOverRenameStrip (juce::Point<int> point) const;
    juce::Component* nextPanelField (const juce::Component* current, bool forward);
    SavePanel& getSavePanel() noexcept { return panels.savePanel; }
    WarningInlinePanel& getWarningPanel() noexcept { return panels.warning; }
    SaveScrim& getSaveScrim() noexcept { return panels.scrim; }
    bool isPanelForRename() const noexcept { return panelForRename; }
    bool isPanelForDescription() const noexcept { return panelForDescription; }
    bool isPanelForFolder() const noexcept { return panelForFolder; }
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // juce::Component and juce::Timer.
    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void parentSizeChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void timerCallback() override;

private:
    // The model of "cats": Favorites, Search, the bank folder and every folder below it.
    class CatModel : public juce::ListBoxModel
    {
    public:
        QVBankBrowser* browser = nullptr;

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
        void backgroundClicked (const juce::MouseEvent& e) override;
        juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    };

    // Lies under the browser over the whole editor: a click on it closes the browser.
    class OutsideCatcher : public juce::Component,
                           public juce::Timer
    {
    public:
        explicit OutsideCatcher (QVBankBrowser& browser);

        void mouseDown (const juce::MouseEvent& e) override;
        void visibilityChanged() override;
        bool hitTest (int x, int y) override;
        void timerCallback() override;

        QVBankBrowser& owner;
        uint32_t guardUntil = 0;
    };

    // A signed deadline of the millisecond counter: 0 is none, passed once now - deadline > 0.
    static bool deadlinePassed (uint32_t deadline, uint32_t now) noexcept;
    static uint32_t deadlineAfter (uint32_t ms) noexcept;

    juce::File bankFolder() const;
    void selectCategoryRowForView();
    void paintCategoryRow (int row, juce::Graphics& g, int width, int height, bool selected);
    void categoryClicked (int row, const juce::MouseEvent& e);
    void categorySelectionMoved (int row);
    void presetSelectionMoved (int row);
    juce::String componentHelp (juce::Point<int> mouse) const;
    void reselectPath (const juce::String& path, bool scroll);
    juce::String selectedRowPath() const;

    // Hooks of the bank index and search (BrowserScanHooks.cpp).
    void startScanPass();
    void stopScanPass (bool wait);
    bool indexedHoverSuffix (const juce::String& path, int64_t mtime, juce::String& suffix) const;
    juce::String searchStatusText (const juce::String& query) const;
    static void scanPassFinished (juce::Component& owner, BankScanResult result);
    int64_t fingerprintBeforeRefresh() const;            // taken before refreshBank reads anything
    void bankRefreshed (int64_t fingerprintBeforeRefresh); // the end of every refreshBank

    // Hooks of the inline panels and file actions (BrowserActionHooks.cpp).
    bool isSavePanelVisible() const;
    bool isWarningPanelVisible() const;
    void showStatusInPanel (const juce::String& text);
    void hidePanels();
    void newFolderClicked();
    void showSavePanel (bool saveAs);
    void renameClicked();
    void deleteClicked();
    void setUpPanels();
    void layoutPanels();
    void applyPanelColours();
    bool handlePanelKey (const juce::KeyPress& key);
    void applyOutcome (const bankactions::Outcome& outcome);
    void openSavePanelFor (const bankactions::PanelStart& start, bool nameFixed);
    void performRenamePreset();
    void performFolderNameAction();
    void performEditDescription();
    void commitSavePanel (bool saveAs);
    void noteChangedPaths (const bankactions::Outcome& outcome);

    // Hooks of the context menus and drag and drop (BrowserMenuHooks.cpp).
    void openMenuForHold (juce::ListBox& list, const juce::MouseEvent& e);
    void setDropHoverRow (int row);
    void starDroppedPreset (const juce::String& path);
    juce::String dropPlace (int folderIndex, bool forFolder) const;

    //==============================================================================================
    BrowserLAF browserLAF;
    int previousSelectedRow = -1, selectedRow = -1;
    bool selectionByMouse = false;
    juce::Time selectionPressTime;
    PluginProcessor* processor;
    CatListBox catsList { "cats" };
    BrowserListBox filesList { "files", this };
    CatModel catModel;
    HoldToMenu filesHold, catsHold;
    juce::TextButton newFolderButton { "NEW FOLDER" }, saveButton { "SAVE" }, saveAsButton { "SAVE AS" },
        renameButton { "RENAME" }, deleteButton { "DELETE" }, closeButton { "CLOSE" };

    juce::StringArray folders, files;
    int selectedFolder = 0;
    BrowserView view = folderView;
    juce::StringArray favourites;
    juce::String walkPrev, walkNext, walkContext;
    int64_t folderFingerprint = 0;
    juce::StringArray allPresetsCache;
    int64_t allPresetsKey = 0;
    const juce::StringArray* walkListOverride = nullptr;

    juce::String loadedName { "INIT" };
    juce::String infoLine;
    juce::String statusText;
    uint32_t statusUntil = 0;
    juce::String hoverHelp;
    struct CachedHover
    {
        int64_t mtime = 0;
        juce::String text;
    };
    std::map<juce::String, CachedHover> presetTooltipCache;
    int tickCount = 0;
    BankScanState scanState;

    SearchEditor searchBox;
    juce::TextButton tagsButton { "TAGS" };
    GlyphFitLAF glyphLAF;
    juce::TextButton starButton { juce::String::charToString (0x2605) };
    juce::Label matchCountLabel;
    bool starFilter = false;
    int matchCount = 0;
    uint32_t panelMessageUntil = 0;
    OutsideCatcher outsideCatcher { *this };
    bool folderClickedLast = false;
    int dropHoverRow = -1;

    // The actions' view of the processor: a deleted loaded preset is marked through the browser,
    // so every bank bar shows it at once.
    class ActionSession : public ProcessorPresetSession
    {
    public:
        ActionSession (PluginProcessor& p, QVBankBrowser& b) : ProcessorPresetSession (p), browser (b) {}
        void markLoadedPresetDeleted (const juce::File& path, const juce::String& name) override
        {
            browser.markLoadedPresetDeleted (path.getFullPathName(), name);
        }

    private:
        QVBankBrowser& browser;
    };

    InlinePanels panels { *this };
    ActionSession actionSession { *processor, *this };
    bool panelForRename = false, panelForDescription = false, panelForFolder = false;
    juce::String renamingFolder, newFolderParent;
    bankactions::PanelStart panelStart; // what the open RENAME or EDIT DESCRIPTION AND TAGS read

    // Last, so that it is the first member to go; the destructor has ended it already.
    FingerprintThread scannerThread { *this, &QVBankBrowser::scanPassFinished };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVBankBrowser)
};

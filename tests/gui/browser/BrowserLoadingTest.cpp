// Loading a preset from the browser's list and stepping through the bank with the bank bar.
#include "gui/browser/BankFixture.h"
#include "gui/browser/BankListing.h"
#include "gui/browser/QVBankBar.h"
#include "gui/browser/QVBankBrowser.h"
#include "gui/GuiTestSupport.h"
#include "gui/editor/EditorSize.h"
#include "gui/editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using browsertest::Bank;

namespace
{
// The whole editor is built, so a load started in the browser can be followed through the
// processor to the name in the bank bar. Status sentences are collected in order, and tests clear
// them before the action whose words they check. Presets written after open() are not in the shown
// list until it is refreshed or a view is shown again.
struct BrowserLoadingFixture : ::testing::Test
{
    Bank bank;
    // The editor is laid out against this one display of fixed size, whatever the machine has.
    editorsize::ScopedTestDisplays displays { { { 0, 0, 1920, 1080 } } };
    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;
    // Owned by the editor, so it must not be used after editor.reset().
    QVBankBrowser* browser = nullptr;
    juce::StringArray sentences;

    // The status callback is replaced before the refresh, so sentences from the refresh are
    // collected too.
    void open()
    {
        editor = std::make_unique<PluginEditor> (processor);
        browser = editor->bankBrowser.get();
        browser->onStatus = [this] (const juce::String& s) { sentences.add (s); };
        browser->refreshBank();
    }

    // An editor has to be destroyed before the processor it was made for.
    void TearDown() override { editor.reset(); }

    // The id must exist: for an unknown one getRawParameterValue() returns null, which is
    // dereferenced here.
    float value (const char* id) { return processor.valueTreeState.getRawParameterValue (id)->load(); }

    juce::String loadedStem() { return banklisting::presetStem (processor.getLoadedPresetPath().getFullPathName()); }

    // Looks only in the list now on show and gives -1 for a preset of another folder. The path is
    // passed without its extension.
    int rowOf (const juce::String& relativePath)
    {
        return browser->getFiles().indexOf (Bank::root().getChildFile (relativePath + presetFileExtension).getFullPathName());
    }

    // The folder is shown first because rowOf() searches only the current list. A failed ASSERT
    // ends this helper, not the calling test.
    void loadByPath (const juce::String& relativePath)
    {
        const auto file = Bank::root().getChildFile (relativePath + presetFileExtension);
        ASSERT_TRUE (browser->selectFolderOf (file.getFullPathName()));
        browser->loadPresetAtRow (rowOf (relativePath), false);
        ASSERT_EQ (processor.getLoadedPresetPath(), file);
    }

    // A press and release on a row of "files", as the list's row component receives them.
    void clickRow (int row, float x)
    {
        auto& list = browser->getPresetList();
        // A list box keeps components only for the rows in view, so the row is scrolled in before
        // its component is looked up.
        list.scrollToEnsureRowIsOnscreen (row);
        auto* rowComponent = list.getComponentAt (list.getRowPosition (row, true).getCentre());
        ASSERT_NE (rowComponent, nullptr);
        // The position is relative to the row: x decides between the star box at the left and the
        // name. The same event serves for press and release, so the click involves no dragging.
        const auto e = guitest::mouseEvent (*rowComponent, { x, 5.0f });
        rowComponent->mouseDown (e);
        rowComponent->mouseUp (e);
    }
};
} // namespace

TEST_F (BrowserLoadingFixture, AClickOnARowLoadsItThroughTheProcessorAndNamesItInTheBar)
{
    bank.preset ("Drums/Snare", 7.0f, "Snare with a fast attack. Second sentence.");
    open();
    // Noted before the load, because a preset must leave the bypass state as it is.
    const auto bypass = value ("bypss");
    browser->setBrowserVisible (true);
    browser->showFolder (browser->indexOfFolder (Bank::root().getChildFile ("Drums").getFullPathName()));

    clickRow (0, 120.0f);

    EXPECT_FLOAT_EQ (value ("ratio"), 7.0f);
    EXPECT_EQ (value ("bypss"), bypass);
    EXPECT_EQ (loadedStem(), "Snare");
    EXPECT_EQ (processor.getLoadedPresetName(), "Snare");
    EXPECT_EQ (editor->bankBar->getPresetName(), "Snare");
    EXPECT_EQ (browser->getLoadedPresetName(), "Snare");
    EXPECT_FALSE (editor->bankBar->isModified());
    EXPECT_EQ (browser->getPresetList().getSelectedRow(), 0);
    // The status is the preset's whole note, with both of its sentences.
    EXPECT_EQ (sentences, juce::StringArray { "Snare with a fast attack. Second sentence." });
    EXPECT_TRUE (browser->isVisible());

    // The star box of the row stars it and loads nothing.
    processor.valueTreeState.getParameter ("ratio")->setValueNotifyingHost (0.0f);
    clickRow (0, 4.0f);
    EXPECT_TRUE (browser->isRowStarred (0));
    // The ratio was set to its lowest value just before the click, so loading the preset again
    // would have brought it back to 7.
    EXPECT_LT (value ("ratio"), 7.0f);
}

TEST_F (BrowserLoadingFixture, AnUnreadableRowLoadsNothingAndSaysWhy)
{
    bank.preset ("Keep", 5.0f);
    bank.broken ("Broken");
    open();
    browser->setBrowserVisible (true);
    browser->showFolder (0);
    // A successful load comes first, so the failures below have a loaded preset that they could
    // wrongly replace.
    browser->loadPresetAtRow (rowOf ("Keep"), false);

    browser->loadPresetAtRow (rowOf ("Broken"), true);
    EXPECT_EQ (browser->getHeldStatus(), "Could not read that file.");
    EXPECT_EQ (loadedStem(), "Keep");
    EXPECT_TRUE (browser->isVisible());

    // The row is looked up before the file is deleted, and the list is not refreshed. It still
    // offers the row, and the load must find out that the file is gone.
    const auto row = rowOf ("Keep");
    Bank::root().getChildFile (juce::String ("Keep") + presetFileExtension).deleteFile();
    browser->loadPresetAtRow (row, false);
    EXPECT_EQ (browser->getHeldStatus(), "Moved or vanished; nothing loaded.");
}

// The walk runs Default, A1, A1b, A2, B1 and crosses folder borders. A1b cannot be read, so a step
// between A1 and A2 passes over it in either direction and says so.
TEST_F (BrowserLoadingFixture, TheBarsArrowsWalkTheBankSkippingUnreadableFilesAndWrapping)
{
    bank.preset ("A/A1", 3.0f);
    bank.broken ("A/A1b");
    bank.preset ("A/A2", 4.0f);
    bank.preset ("B/B1", 5.0f);
    open();

    struct Case { const char* from; int direction; const char* to; juce::String note; };
    const Case cases[] = {
        { "B/B1", +1, "Default", {} }, // past the end of the bank to its start
        { "Default", -1, "B1", {} },
        { "Default", +1, "A1", {} },
        { "A/A1", +1, "A2", "Skipped \"A1b\". Could not read that file." },
        { "A/A2", -1, "A1", "Skipped \"A1b\". Could not read that file." },
    };
    // Each case loads its own starting preset, so the cases do not depend on one another.
    for (const auto& c : cases)
    {
        if (juce::String (c.from) == "Default")
        {
            browser->showFolder (0);
            browser->loadPresetAtRow (0, false);
        }
        else
        {
            loadByPath (c.from);
        }
        // Loading the start may have reported something too; only the words of the step count.
        sentences.clear();
        editor->bankBar->mouseDown (guitest::mouseEvent (*editor->bankBar,
                                                         (c.direction < 0 ? editor->bankBar->getLeftArrowArea()
                                                                          : editor->bankBar->getRightArrowArea()).getCentre().toFloat()));
        EXPECT_EQ (loadedStem(), c.to) << c.from << " " << c.direction;
        EXPECT_EQ (editor->bankBar->getPresetName(), c.to) << c.from;
        // Compares the last sentence, or an empty text if the step said nothing.
        EXPECT_EQ (sentences.isEmpty() ? juce::String() : sentences[sentences.size() - 1], c.note) << c.from;
    }
    // The folder of the stepped-to preset is the one shown.
    EXPECT_EQ (browser->getSelectedFolder(), browser->indexOfFolder (Bank::root().getChildFile ("A").getFullPathName()));
}

// L is loaded and then loses its star, which leaves K and M in the list. The walk must go on from
// the gap between them: forward to M, back to K. Starting again from the top would give K for the
// forward step.
TEST_F (BrowserLoadingFixture, FavoritesWalkKeepsItsPlaceWhenTheLoadedPresetLeavesTheList)
{
    const auto x = bank.preset ("K"), l = bank.preset ("L"), y = bank.preset ("M");
    for (const auto& f : { x, l, y })
        Bank::star (f);
    open();
    browser->showFavourites();
    browser->loadPresetAtRow (browser->getFiles().indexOf (l.getFullPathName()), false);

    juce::String sentence;
    toggleFavourite (l, sentence);
    browser->showFavourites();
    ASSERT_EQ (browser->getFiles().size(), 2);

    browser->stepToNeighbour (+1);
    EXPECT_EQ (loadedStem(), "M");

    // Back to L, un-starred again, and the other way.
    Bank::star (l);
    browser->showFavourites();
    browser->loadPresetAtRow (browser->getFiles().indexOf (l.getFullPathName()), false);
    toggleFavourite (l, sentence);
    browser->showFavourites();
    browser->stepToNeighbour (-1);
    EXPECT_EQ (loadedStem(), "K");
}

// Three dead ends: a bank with just the Default, an empty Favorites view, and a view where the
// other presets cannot be read.
TEST_F (BrowserLoadingFixture, SteppingSaysWhyWhenNothingElseCanLoad)
{
    open();
    browser->stepToNeighbour (+1);
    EXPECT_EQ (sentences.joinIntoString ("|"), "Only the Default is in the bank.");

    sentences.clear();
    browser->showFavourites();
    browser->stepToNeighbour (+1);
    EXPECT_EQ (sentences.joinIntoString ("|"), "Favorites is empty. Pick a folder.");

    const auto good = bank.preset ("Good");
    Bank::star (good);
    Bank::star (bank.broken ("Ugly1"));
    Bank::star (bank.broken ("Ugly2"));
    browser->showFavourites();
    // Row 0 is Good, ahead of Ugly1 and Ugly2.
    browser->loadPresetAtRow (0, false);
    sentences.clear();
    browser->stepToNeighbour (+1);
    EXPECT_EQ (loadedStem(), "Good");
    // The step tries Ugly1, then Ugly2, and comes round to Good again. Only the last file skipped
    // is named, and the loaded preset stays.
    EXPECT_EQ (sentences.joinIntoString ("|"), "Skipped \"Ugly2\". Could not read that file. No other preset here can be read.");
}

TEST_F (BrowserLoadingFixture, SteppingIntoAFolderThatChangedUnderTheListSaysSo)
{
    bank.preset ("A/A1");
    bank.preset ("A/A2");
    open();
    browser->setBrowserVisible (true);
    loadByPath ("A/A2");

    bank.preset ("A/A1b"); // added outside the browser while it shows folder A
    // The folder's time is pushed 5 seconds ahead, so the change shows even where file times are
    // too coarse to tell the two writes apart.
    Bank::root().getChildFile ("A").setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    // Going back from A2 meets A1b, which the shown list does not have, so nothing is loaded and
    // A2 stays.
    browser->stepToNeighbour (-1);

    EXPECT_EQ (loadedStem(), "A2");
    EXPECT_TRUE (browser->getHeldStatus().startsWith ("\"A1b\" is no longer where the bank listed it")) << browser->getHeldStatus();

    // The next step lists the folder again and goes on.
    browser->refreshBank();
    browser->stepToNeighbour (-1);
    EXPECT_EQ (loadedStem(), "A1b");
}

TEST (BrowserFitSentence, KeepsWholeSentencesThenWholeWords)
{
    // Stands for a measure of the drawn width: a text fits when it has at most the given number of
    // characters.
    const auto fitsIn = [] (int chars) { return [chars] (const juce::String& t) { return t.length() <= chars; }; };
    struct Case { juce::String text; int chars; juce::String expected; };
    // Whole sentences are kept while they fit: "One here. Two here." has 19 characters, so it
    // passes at 20 but not at 12. If the first sentence is too long, whole words are kept. The
    // point in "1.5" does not end a sentence, and a comma left at the cut is dropped, as after
    // "beta". The first word stays even when it is too long: 20 characters against a limit of 5.
    const Case cases[] = {
        { "Short.", 40, "Short." },
        { "One here. Two here. Three here.", 20, "One here. Two here." },
        { "One here. Two here. Three here.", 12, "One here." },
        { "One here! Two? Three.", 15, "One here! Two?" },
        { "Version 1.5 is here, truly", 16, "Version 1.5 is" },
        { "Alpha, beta, gamma delta", 12, "Alpha, beta" },
        { "Supercalifragilistic words", 5, "Supercalifragilistic" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (QVBankBrowser::fitSentence (c.text, fitsIn (c.chars)), c.expected) << c.text.toStdString();
    // With no measure given the text comes back whole. Calling an empty std::function would throw,
    // so it has to be checked first.
    EXPECT_EQ (QVBankBrowser::fitSentence ("Anything at all.", {}), "Anything at all.");
}

// Presets and folders dropped on the categories list: moves, stars and refusals.
#include "gui/browser/BankFixture.h"
#include "gui/browser/QVBankBrowser.h"
#include "processor/PluginProcessor.h"
#include "presets/UserSettings.h"

#include <gtest/gtest.h>

using browsertest::Bank;

namespace
{
// Tests write presets and folders through bank, call open(), and then send drops with drop(). The
// outcome is read from three places: the held status sentence, the files on disk and the
// processor's record of the loaded preset. Rows of the categories list and indexes into the folder
// list differ by two, so rowOf() gives rows and callers subtract 2 where the browser wants a
// folder index.
struct DropFixture : ::testing::Test
{
    Bank bank;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<QVBankBrowser> browser;

    // The browser is left to open(), so a test can star files and set the loaded preset before the
    // browser first reads them.
    void SetUp() override { processor = std::make_unique<PluginProcessor>(); }
    // Call it after the bank is filled. The size matters because drop() takes its points from the
    // laid-out rows.
    void open()
    {
        browser = std::make_unique<QVBankBrowser> (*processor);
        browser->setSize (720, 600);
        browser->setBrowserVisible (true);
        browser->refreshBank();
    }
    // The browser was built on *processor, so it has to go first.
    void TearDown() override
    {
        browser.reset();
        processor.reset();
    }

    // An empty path stands for the bank root. A folder that is not listed is recorded as a
    // failure, but the function still returns a row: an index of -1 would give 1, the Search row.
    int rowOf (const juce::String& relative)
    {
        const auto f = relative.isEmpty() ? Bank::root() : Bank::root().getChildFile (relative);
        const auto index = browser->indexOfFolder (f.getFullPathName());
        EXPECT_GE (index, 0) << relative;
        // Favorites (0) and Search (1) come before the folders, so the root at index 0 is row 2
        // and the first folder below it is row 3.
        return index + 2;
    }

    // A synthetic drop at the centre of a row of "cats" (-1: below the last row).
    void drop (const juce::String& description, int row)
    {
        auto& cats = browser->getCategoryList();
        // The -1 point lies 2 pixels above the list's bottom edge, so it misses the rows only
        // while they do not fill the list. That holds for the small banks used here.
        const auto at = row >= 0 ? cats.getRowPosition (row, true).getCentre()
                                 : juce::Point<int> (10, cats.getHeight() - 2);
        // The description string alone says what is dragged; the source component is the preset
        // list even for a folder.
        const juce::DragAndDropTarget::SourceDetails details (description, &browser->getPresetList(), at);
        // A failed ASSERT here leaves only drop(), and the calling test goes on to its own checks.
        ASSERT_TRUE (cats.isInterestedInDragSource (details));
        // Entering must mark the row under the point as hovered, and the drop must clear that mark
        // again, whether the move is accepted or refused.
        cats.itemDragEnter (details);
        EXPECT_EQ (browser->getDropHoverRow(), row);
        cats.itemDropped (details);
        EXPECT_EQ (browser->getDropHoverRow(), -1);
    }
    // The prefix sets a folder drag apart from a preset drag, whose description is the bare path.
    static juce::String folderDrag (const juce::File& f) { return juce::String (folderDragPrefix) + f.getFullPathName(); }
    juce::String status() { return browser->getHeldStatus(); }
};
} // namespace

// A move changes the preset's path, so what is keyed by that path has to follow: the star, the
// loaded record and the selection.
TEST_F (DropFixture, APresetDroppedOnAFolderMovesWithItsStarAndTheLoadedRecord)
{
    const auto kick = bank.preset ("Drums/Kick", 3.0f);
    bank.folder ("Keep");
    Bank::star (kick);
    processor->setLoadedPresetFromFile (kick, "Kick");
    // Taken before the move, to show that moving keeps the recorded file time.
    const auto time = processor->getLoadedPresetMtime();
    open();
    // showFolder() takes a folder index: Drums is row 3 here, so index 1.
    browser->showFolder (rowOf ("Drums") - 2);

    drop (kick.getFullPathName(), rowOf ("Keep"));
    const auto moved = Bank::root().getChildFile ("Keep/Kick" + juce::String (presetFileExtension));
    EXPECT_EQ (status(), "Moved \"Kick\" to \"Keep\".");
    EXPECT_FALSE (kick.exists());
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_TRUE (isFavourite (moved));
    EXPECT_EQ (processor->getLoadedPresetPath(), moved);
    EXPECT_EQ (processor->getLoadedPresetMtime(), time);
    // The view follows the preset into the destination folder and selects it there.
    EXPECT_EQ (browser->getSelectedFolder(), rowOf ("Keep") - 2);
    EXPECT_EQ (browser->getPresetList().getSelectedRow(), browser->getFiles().indexOf (moved.getFullPathName()));
    EXPECT_TRUE (browser->isPendingLocalChange (kick.getFullPathName()));

    // Back to the top of the bank.
    drop (moved.getFullPathName(), 2);
    EXPECT_EQ (status(), "Moved \"Kick\" to the top of the bank.");
    EXPECT_TRUE (Bank::root().getChildFile ("Kick" + juce::String (presetFileExtension)).existsAsFile());
}

// The refused drops come first, while Electric is still in Keys. The later drops build on the
// layout that the accepted move leaves behind.
TEST_F (DropFixture, AFolderDroppedOnAFolderMovesWithEverythingInItButNeverIntoItself)
{
    // Rhodes sits below the folder that moves, so its star and loaded record must be rewritten
    // although the preset itself was never dragged.
    const auto rhodes = bank.preset ("Keys/Electric/Rhodes", 4.0f);
    bank.folder ("Keys/Electric/Vintage");
    bank.folder ("Instruments");
    Bank::star (rhodes);
    processor->setLoadedPresetFromFile (rhodes, "Rhodes");
    open();
    const auto electric = Bank::root().getChildFile ("Keys/Electric");

    // Three refusals: onto itself, onto its own subfolder and onto the parent it already has. The
    // first two share a sentence.
    drop (folderDrag (electric), rowOf ("Keys/Electric"));
    EXPECT_EQ (status(), "Cannot move \"Electric\" inside itself.");
    drop (folderDrag (electric), rowOf ("Keys/Electric/Vintage"));
    EXPECT_EQ (status(), "Cannot move \"Electric\" inside itself.");
    drop (folderDrag (electric), rowOf ("Keys"));
    EXPECT_EQ (status(), "\"Electric\" is already in \"Keys\".");
    EXPECT_TRUE (rhodes.existsAsFile());

    drop (folderDrag (electric), rowOf ("Instruments"));
    EXPECT_EQ (status(), "Moved folder \"Electric\" to \"Instruments\", with everything in it.");
    const auto moved = Bank::root().getChildFile ("Instruments/Electric/Rhodes" + juce::String (presetFileExtension));
    EXPECT_FALSE (electric.exists());
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_TRUE (Bank::root().getChildFile ("Instruments/Electric/Vintage").isDirectory());
    EXPECT_TRUE (isFavourite (moved));
    EXPECT_EQ (processor->getLoadedPresetPath(), moved);
    EXPECT_EQ (processor->getLoadedPresetName(), "Rhodes");
    // The destination is shown, not the moved folder. Rhodes lies one level further down, so no
    // preset row is selected.
    EXPECT_EQ (browser->getSelectedFolder(), rowOf ("Instruments") - 2);
    EXPECT_EQ (browser->getPresetList().getSelectedRow(), -1);

    // The category list's label names a nested destination.
    drop (folderDrag (Bank::root().getChildFile ("Instruments/Electric/Vintage")), rowOf ("Keys"));
    EXPECT_EQ (status(), "Moved folder \"Vintage\" to \"Keys\", with everything in it.");
    drop (folderDrag (Bank::root().getChildFile ("Keys/Vintage")), rowOf ("Instruments/Electric"));
    EXPECT_TRUE (status().startsWith ("Moved folder \"Vintage\" to \"Instruments"));
    // The two bytes are the UTF-8 form of the middle dot that joins the names of a nested folder.
    // They go through fromUTF8 because a plain juce::String literal should hold ASCII only.
    EXPECT_TRUE (status().contains (juce::String::fromUTF8 (" \xc2\xb7 "))) << status();
}

// One browser serves the whole table. That works because each refusal must leave the bank as it
// was, which the checks after the loop confirm.
TEST_F (DropFixture, ANameClashOrAnyOtherRefusalMovesNothing)
{
    // The two Pads get different values, so one overwriting the other would show when their texts
    // are compared at the end.
    const auto a = bank.preset ("A/Pad", 2.0f);
    const auto b = bank.preset ("B/Pad", 5.0f);
    bank.folder ("A/Sub");
    bank.folder ("B/Sub");
    const auto clash = bank.preset ("C/Sub", 1.0f, {}, {}, {}); // a file named like the folder
    bank.folder ("D/Pad" + juce::String (presetFileExtension)); // a folder named like the preset file
    const auto aText = a.loadFileAsString(), bText = b.loadFileAsString();
    open();

    // Built after open() because rowOf() asks the browser. Rows 0, 1 and 2 are Favorites, Search
    // and the bank root, and -1 is the space below the rows. The Default is refused even on row 2,
    // the folder it is already in, with the startup sentence and not the "already in" one. The two
    // Gone paths never existed on disk.
    const struct
    {
        juce::String description;
        int row;
        juce::String sentence;
    } cases[] = {
        { a.getFullPathName(), rowOf ("B"), "\"B\" already has a \"Pad\". Rename one of them first; nothing was moved." },
        { a.getFullPathName(), rowOf ("A"), "\"Pad\" is already in \"A\"." },
        { folderDrag (Bank::root().getChildFile ("A/Sub")), rowOf ("B"),
          "\"B\" already has a folder called \"Sub\". Rename one of them first; nothing was moved." },
        { folderDrag (Bank::root().getChildFile ("A/Sub")), rowOf ("C"),
          "\"C\" already has a folder called \"Sub\". Rename one of them first; nothing was moved." },
        { a.getFullPathName(), rowOf ("D"),
          "Could not move \"Pad\" to \"D\". Something took that name just now, or the folder refused the write. Nothing was moved." },
        { a.getFullPathName(), 1, "Search is a view, not a place. Drop it on a folder, or on Favorites to star it." },
        { a.getFullPathName(), -1, "Drop it on a folder. Nothing was moved." },
        { folderDrag (Bank::root().getChildFile ("A")), 0, "Folders cannot be favorites. Star the presets inside it instead." },
        { getDefaultPresetFile().getFullPathName(), rowOf ("A"),
          "\"Default\" is the startup preset and stays in the bank root. Nothing was moved." },
        { getDefaultPresetFile().getFullPathName(), 2,
          "\"Default\" is the startup preset and stays in the bank root. Nothing was moved." },
        { Bank::root().getChildFile ("Gone" + juce::String (presetFileExtension)).getFullPathName(), rowOf ("A"),
          "\"Gone\" is gone (deleted or moved outside Z47). Nothing was moved." },
        { folderDrag (Bank::root().getChildFile ("Gone")), rowOf ("A"),
          "The folder \"Gone\" is gone (renamed, moved or deleted outside Z47). Nothing was moved." },
    };
    for (const auto& c : cases)
    {
        drop (c.description, c.row);
        EXPECT_EQ (status(), c.sentence) << c.description << " on " << c.row;
    }
    EXPECT_EQ (a.loadFileAsString(), aText);
    EXPECT_EQ (b.loadFileAsString(), bText);
    EXPECT_TRUE (clash.existsAsFile());
    EXPECT_TRUE (Bank::root().getChildFile ("A/Sub").isDirectory());
    EXPECT_TRUE (Bank::root().getChildFile ("D/Pad" + juce::String (presetFileExtension)).isDirectory());
    EXPECT_TRUE (getDefaultPresetFile().existsAsFile());
    // Neither the folder dropped on Favorites nor any other refused drop may leave a star behind.
    EXPECT_TRUE (loadFavourites().isEmpty());
}

TEST_F (DropFixture, APresetDroppedOnFavoritesIsStarredWhereItIs)
{
    const auto warm = bank.preset ("Pads/Warm");
    open();
    drop (warm.getFullPathName(), 0);
    EXPECT_EQ (status(), "\"Warm\" is now a favorite; the file did not move.");
    EXPECT_TRUE (isFavourite (warm));
    EXPECT_TRUE (warm.existsAsFile());
    EXPECT_TRUE (browser->isStarred (warm.getFullPathName()));

    // A second drop must not work as a toggle: the star stays and the sentence points to the way
    // to remove it.
    drop (warm.getFullPathName(), 0);
    EXPECT_EQ (status(), "\"Warm\" is already a favorite. Click its star to remove it.");
    EXPECT_TRUE (isFavourite (warm));

    // Deleted without a refresh, so the drop itself has to notice that the file is gone. That
    // answer comes before "already a favorite", though the preset was starred above.
    ASSERT_TRUE (warm.deleteFile());
    drop (warm.getFullPathName(), 0);
    EXPECT_EQ (status(), "\"Warm\" is gone (deleted or moved outside Z47). It was not starred.");
}

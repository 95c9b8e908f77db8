// What the browser's lists show of a bank on disk, and in which order, in each view.
#include "gui/browser/BankListing.h"
#include "gui/browser/QVBankBrowser.h"
#include "gui/browser/BankFixture.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using browsertest::Bank;
using browsertest::names;
using browsertest::relative;

namespace
{
// The middle dot that separates the names in a nested folder's label and the parts of the info
// line. It is built from its code point because a plain juce::String literal should hold ASCII
// only.
const juce::String dot = juce::String::charToString (0x00b7);

// Folders, a Default, unreadable files, case twins, hidden files, links out of the bank and a
// link loop.
struct BrowserListsFixture : ::testing::Test
{
    Bank bank;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<QVBankBrowser> browser;

    // The bank is complete before the browser exists. Tests that add stars or files afterwards
    // refresh it themselves.
    void SetUp() override
    {
        bank.preset ("a");
        bank.preset ("z");
        // Kick and kick need a case-sensitive file system; elsewhere the second would overwrite
        // the first.
        bank.preset ("Kick");
        bank.preset ("kick");
        // Listed like the others, since the extension is matched without regard to case.
        bank.preset ("UPPER", 2.0f, {}, {}, ".VORLAINEPRESET");
        bank.broken ("Broken");
        // Names that start with a dot stay out of the lists, and so does the .secret folder below.
        bank.preset (".hidden");
        bank.preset ("._a");
        Bank::root().getChildFile ("notes.txt").replaceWithText ("x");

        bank.preset ("Drums/Snare");
        bank.preset ("Drums/default");
        // Plain text order would put Tom 10 before Tom 9; natural order compares the numbers.
        bank.preset ("Drums/Tom 10");
        bank.preset ("Drums/Tom 9");
        bank.preset ("Drums/Kick/Punch", 3.0f, "Punchy.", "kick, punch");
        bank.preset ("Keys/Rhodes");
        bank.preset (".secret/Hidden");

        bank.outside.createDirectory();
        const auto outsidePreset = bank.outside.getChildFile (juce::String ("Elsewhere") + presetFileExtension);
        presettest::writeContainer (outsidePreset, browsertest::presetXml (5.0f));
        // Linked points out of the bank and must not be listed, while Alias points to a preset
        // inside it and is.
        Bank::link (juce::String ("Linked") + presetFileExtension, outsidePreset);
        Bank::link (juce::String ("Alias") + presetFileExtension, Bank::root().getChildFile ("Drums/Snare.Vorlainepreset"));
        Bank::link ("Out", bank.outside);
        // A folder that contains a link to itself: a scan that followed it would never reach the
        // end.
        Bank::link ("Drums/Loop", Bank::root().getChildFile ("Drums"));

        processor = std::make_unique<PluginProcessor>();
        browser = std::make_unique<QVBankBrowser> (*processor);
        browser->setSize (720, 400);
    }

    void TearDown() override
    {
        browser.reset();
        processor.reset();
    }

    // Reads each row the list's model reports, including the two fixed ones above the folders.
    juce::StringArray categoryTexts()
    {
        juce::StringArray texts;
        for (int row = 0; row < browser->getCategoryList().getModel()->getNumRows(); ++row)
            texts.add (browser->categoryRowText (row));
        return texts;
    }
};
} // namespace

// Each folder is followed by its own subfolders before the next sibling. The linked folders Out
// and Drums/Loop and the hidden .secret are absent.
TEST_F (BrowserListsFixture, FoldersListTheBankThenEveryRealFolderBelowIt)
{
    browser->refreshBank();
    EXPECT_EQ (relative (browser->getFolders()), (juce::StringArray { "<bank>", "Drums", "Drums/Kick", "Keys" }));

    // The label of a nested folder includes its parent. Position 9 is past the end of the four
    // folders and falls back to the root's depth and label.
    struct Case { int position; int depth; juce::String label; };
    const Case cases[] = { { 0, 0, "All / root" }, { 1, 1, "Drums" }, { 2, 2, "Drums " + dot + " Kick" }, { 3, 1, "Keys" },
                           { 9, 0, "All / root" } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (browser->folderDepth (c.position), c.depth) << c.position;
        EXPECT_EQ (browser->folderLabel (c.position), c.label) << c.position;
    }
}

// Files that cannot be read are still listed; only the info line and loading tell them apart.
TEST_F (BrowserListsFixture, EachViewShowsItsPresetsInOrder)
{
    Bank::star (Bank::root().getChildFile ("Drums/Kick/Punch.Vorlainepreset"));
    Bank::star (Bank::root().getChildFile ("a.Vorlainepreset"));
    browser->refreshBank();

    // Despite its name this holds the preset extension, which is added to each expected file name.
    const auto root = juce::String (presetFileExtension);
    struct Case { const char* what; std::function<void()> show; juce::StringArray expected; };
    // showFolder() takes an index into the folder list: 0 is the root, 1 is Drums and 2 is
    // Drums/Kick. In the root the Default leads, ahead of "a", and Kick comes before its twin
    // kick. Favorites mixes folders and sorts by file name, so "a" comes before Punch.
    const Case cases[] = {
        { "root", [&] { browser->showFolder (0); },
          { "Default" + root, "a" + root, "Alias" + root, "Broken" + root, "Kick" + root, "kick" + root,
            "UPPER.VORLAINEPRESET", "z" + root } },
        { "Drums", [&] { browser->showFolder (1); }, { "default" + root, "Snare" + root, "Tom 9" + root, "Tom 10" + root } },
        { "Drums/Kick", [&] { browser->showFolder (2); }, { "Punch" + root } },
        { "Favorites", [&] { browser->showFavourites(); }, { "a" + root, "Punch" + root } },
    };
    for (const auto& c : cases)
    {
        c.show();
        EXPECT_EQ (names (browser->getFiles()), c.expected) << c.what;
    }

    EXPECT_EQ (browser->getView(), favouritesView);
    // In this tag the bank root is "root", not the "All / root" of the folder list.
    EXPECT_EQ (banklisting::folderTagOf (browser->getFiles()[0], Bank::root()), "root");
    EXPECT_EQ (banklisting::folderTagOf (browser->getFiles()[1], Bank::root()), "Drums " + dot + " Kick");
}

// The rows show a subfolder's own name, so Drums/Kick is just "Kick". The number after Favorites
// counts the stars, here the one on z.
TEST_F (BrowserListsFixture, CategoriesShowTheCountsAndTheFolderNames)
{
    Bank::star (Bank::root().getChildFile ("z.Vorlainepreset"));
    browser->refreshBank();
    const auto star = juce::String::charToString (0x2605), lens = juce::String::charToString (0x2315);
    EXPECT_EQ (categoryTexts(), (juce::StringArray { star + "  Favorites (1)", lens + "  Search (type above)", "All / root",
                                                     "Drums", "Kick", "Keys" }));
}

// Paths must be compared with their case, or a star or a selection meant for one twin would land
// on the other.
TEST_F (BrowserListsFixture, CaseTwinsAreTwoPresetsWithTheirOwnStars)
{
    browser->refreshBank();
    browser->showFolder (0);
    const auto kick = browser->getFiles().indexOf (Bank::root().getChildFile ("Kick.Vorlainepreset").getFullPathName());
    const auto lower = browser->getFiles().indexOf (Bank::root().getChildFile ("kick.Vorlainepreset").getFullPathName());
    ASSERT_GE (kick, 0);
    ASSERT_GE (lower, 0);

    browser->toggleStar (lower);
    EXPECT_TRUE (browser->isRowStarred (lower));
    EXPECT_FALSE (browser->isRowStarred (kick));
    EXPECT_TRUE (browser->selectRowForPath (browser->getFiles()[kick]));
    EXPECT_EQ (browser->getPresetList().getSelectedRow(), kick);
}

TEST_F (BrowserListsFixture, StarringSaysSoAndKeepsTheSelection)
{
    browser->setBrowserVisible (true);
    browser->showFolder (0);
    browser->getPresetList().selectRow (0);
    // Row 5 is kick: Default, a, Alias, Broken, Kick, kick. Row 0 stays selected, so starring a
    // row does not select it.
    browser->toggleStar (5);
    EXPECT_EQ (browser->getHeldStatus(), "\"kick\" starred.");
    EXPECT_EQ (browser->getPresetList().getSelectedRow(), 0);
    // Stars are stored as paths relative to the bank root.
    EXPECT_EQ (loadFavourites(), juce::StringArray { "kick.Vorlainepreset" });

    browser->toggleStar (5);
    EXPECT_EQ (browser->getHeldStatus(), "\"kick\" un-starred.");
    EXPECT_TRUE (loadFavourites().isEmpty());
    browser->setBrowserVisible (false);
}

// Folder 2 is Drums/Kick, whose only preset, Punch, has both tags and a note. The tags come first,
// then the dot, then the note.
TEST_F (BrowserListsFixture, InfoLineShowsTagsAndNoteOrSaysUnreadable)
{
    browser->refreshBank();
    browser->showFolder (2);
    browser->showPresetInfo (0);
    EXPECT_EQ (browser->getInfoLine(), "kick, punch  " + dot + "  Punchy.");

    browser->showFolder (0);
    browser->showPresetInfo (browser->getFiles().indexOf (Bank::root().getChildFile ("Broken.Vorlainepreset").getFullPathName()));
    EXPECT_EQ (browser->getInfoLine(), "(unreadable preset)");
    // A row past the end clears the line and does not keep the text of the previous row.
    browser->showPresetInfo (99);
    EXPECT_EQ (browser->getInfoLine(), "");
}

// Files are written from 2000 down to 1, so a list left in creation order would fail. In text
// order Preset 10 would come before Preset 2.
TEST_F (BrowserListsFixture, AFolderOfTwoThousandPresetsListsThemInNaturalOrder)
{
    for (int i = 2000; i >= 1; --i)
        bank.preset ("Big/Preset " + juce::String (i));
    browser->refreshBank();
    const auto big = browser->indexOfFolder (Bank::root().getChildFile ("Big").getFullPathName());
    ASSERT_GE (big, 0);
    browser->showFolder (big);
    ASSERT_EQ (browser->getFiles().size(), 2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (banklisting::presetStem (browser->getFiles()[i]), "Preset " + juce::String (i + 1));
}

TEST_F (BrowserListsFixture, StarBoxIsTheSquareAtTheRowsLeft)
{
    // The cases fit an inset of one eighth of the row height and a size of the height less two
    // insets: 24 gives 3 and 24 - 6 = 18. Both are held to at least 1, as in the row of height 1,
    // where the subtraction alone would give -1.
    struct Case { int h; int inset; int size; };
    for (const auto& c : { Case { 24, 3, 18 }, Case { 7, 1, 5 }, Case { 1, 1, 1 }, Case { 48, 6, 36 } })
    {
        EXPECT_EQ (QVBankBrowser::starInset (c.h), c.inset) << c.h;
        EXPECT_EQ (QVBankBrowser::starSize (c.h), c.size) << c.h;
    }
}

// The tags menu: the bank's most used tags and one click that adds or removes a tag on a preset.
#include "gui/browser/BankFixture.h"
#include "gui/browser/QVBankBrowser.h"
#include "gui/browser/ScanTestSupport.h"
#include "gui/editor/EditorSize.h"
#include "gui/editor/PluginEditor.h"
#include "presets/PresetFile.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using browsertest::Bank;

namespace
{
// "H:header", "[x]" ticked, "[ ]" unticked tag rows, "+"/"-" other rows, "|" separators.
juce::StringArray describe (const InlineMenu::Page& items)
{
    juce::StringArray out;
    // The order of the questions matters: separators and headers are sorted out before the id is
    // looked at. Ids from 100 are tag rows, so a ticked row reading "warm  (3)" becomes "[x]warm
    // (3)", while an enabled row with a lower id gets a "+".
    for (const auto& item : items)
        out.add (item.separator ? juce::String ("|")
                 : item.header  ? "H:" + item.text
                 : item.id >= 100 ? (item.ticked ? "[x]" : "[ ]") + item.text
                                  : (item.enabled ? "+" : "-") + item.text);
    return out;
}

// Reads the tags back from the file, so a test sees what was written and not what the browser
// holds. A file that cannot be read fails the test and gives whatever the empty record has.
juce::StringArray tagsOf (const juce::File& f)
{
    LoadedPresetRecord record;
    EXPECT_TRUE (readPresetFile (f, record));
    return record.tags;
}

// Members are destroyed in reverse order, so the editor goes before the processor it refers to,
// and the bank goes last. The plain browser pointer belongs to the editor and is valid only from
// open() until the editor is reset.
struct TagsFixture : ::testing::Test
{
    Bank bank;
    editorsize::ScopedTestDisplays displays { { { 0, 0, 1920, 1080 } } };
    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;
    QVBankBrowser* browser = nullptr;

    // Presets are written before this is called, so that the first pass counts them. With scan
    // false no message is run here, which leaves the browser in its state before the first index.
    void open (bool scan = true)
    {
        editor = std::make_unique<PluginEditor> (processor);
        browser = editor->bankBrowser.get();
        browser->setBrowserVisible (true);
        browser->refreshBank();
        if (scan)
            ASSERT_TRUE (banktest::runMessagesUntil ([this] { return browser->getCurrentIndex() != nullptr; }));
    }
    void TearDown() override
    {
        // The editor goes first; a scanner result still waiting is then run with no browser to
        // receive it, while the processor still stands.
        editor.reset();
        banktest::runPendingMessages();
    }
    // Builds the menu afresh from the file and the present index. The tag texts belonging to the
    // row ids are dropped here, as only the rows are compared.
    juce::StringArray menuOf (const juce::File& f)
    {
        juce::StringArray texts;
        return describe (browser->buildTagsMenu (f.getFullPathName(), texts));
    }
};
} // namespace

TEST_F (TagsFixture, TheMenuListsThePresetsTagsThenTheBanksMostUsedUpToSevenRows)
{
    const auto lead = bank.preset ("Lead", 2.0f, {}, "Bright, solo");
    bank.preset ("A", 2.0f, {}, "warm, bass, dark");
    bank.preset ("B", 2.0f, {}, "WARM, bass, Air");
    bank.preset ("C", 2.0f, {}, "warm, air, bright");
    bank.preset ("D", 2.0f, {}, "zest, yell, vox, urge, tape");
    const auto nine = bank.preset ("Nine", 2.0f, {}, "t1, t2, t3, t4, t5, t6, t7, t8, t9");
    const auto bare = bank.preset ("Bare");
    // The bank now holds 20 different tags when case is ignored: warm, bass, dark, air, bright and
    // solo, five from D and nine from Nine. "WARM" in B counts towards "warm", which gives 3.
    open();

    // Counts: warm 3, air 2, bass 2, bright 2, then the ones used once by key.
    EXPECT_EQ (menuOf (lead), (juce::StringArray { "H:Lead - tags", "[x]Bright  (2)", "[x]solo  (1)", "[ ]warm  (3)",
                                                   "[ ]Air  (2)", "[ ]bass  (2)", "[ ]dark  (1)", "[ ]t1  (1)", "|",
                                                   "+New tag...", "+More tags... (20 in the bank)" }));
    // Nine has more tags of its own than there are rows. The menu stops at t7, so t8 and t9 do not
    // show, and no tag from the rest of the bank gets in.
    const auto nineMenu = menuOf (nine);
    // One header, seven tag rows, then the separator and the two rows for a new tag and for more
    // tags.
    EXPECT_EQ (nineMenu.size(), 1 + 7 + 3);
    EXPECT_EQ (nineMenu[7], "[x]t7  (1)");
    EXPECT_EQ (nineMenu[8], "|");

    // A preset without tags gets the bank's seven most used; an unreadable one a single row.
    const auto bareMenu = menuOf (bare);
    EXPECT_EQ (bareMenu[1], "[ ]warm  (3)");
    EXPECT_EQ (bareMenu[6], "[ ]solo  (1)");
    EXPECT_EQ (bareMenu[7], "[ ]t1  (1)");
    EXPECT_EQ (bareMenu.size(), 1 + 7 + 3);
    juce::StringArray texts;
    EXPECT_EQ (describe (browser->buildTagsMenu (Bank::root().getChildFile ("Nowhere.x").getFullPathName(), texts)),
               (juce::StringArray { "H:Nowhere - tags", "-(could not read that preset)" }));
}

TEST_F (TagsFixture, BeforeTheFirstPassOnlyThePresetsOwnTagsShowWithNoCounts)
{
    const auto lead = bank.preset ("Lead", 2.0f, {}, "warm");
    bank.preset ("Other", 2.0f, {}, "air, dark");
    open (false);
    // If the index is already in, the state this test is about is over, so it is skipped instead
    // of failed.
    if (browser->getCurrentIndex() != nullptr)
        GTEST_SKIP() << "the first pass came in already";
    // The preset's own tags are read from its file, but the counts come from the index, so they
    // stand at 0. The tags of Other and the "More tags" row are absent for the same reason.
    EXPECT_EQ (menuOf (lead), (juce::StringArray { "H:Lead - tags", "[x]warm  (0)", "|", "+New tag..." }));
}

TEST_F (TagsFixture, APickRewritesOnlyThatPresetAndTheLoadedRecordFollows)
{
    const auto lead = bank.preset ("Pads/Lead", 3.0f, "Soft pad.", "Warm, wide");
    const auto other = bank.preset ("Pads/Other", 2.0f, {}, "air");
    processor.setLoadedPresetFromFile (lead, "Lead");
    open();
    // The neighbour's text is kept to show later that a pick on one preset leaves the other file
    // as it was.
    const auto otherText = other.loadFileAsString();
    browser->showFolder (browser->indexOfFolder (Bank::root().getChildFile ("Pads").getFullPathName()));

    // Removal compares ignoring case and quotes the menu's spelling.
    browser->toggleTagOnPreset (lead.getFullPathName(), "warm");
    EXPECT_EQ (browser->getHeldStatus(), "\"warm\" removed from \"Lead\".");
    EXPECT_EQ (tagsOf (lead), juce::StringArray { "wide" });
    // "air" is not among Lead's tags, so the same call now adds it, behind the tags already there.
    browser->toggleTagOnPreset (lead.getFullPathName(), "air");
    EXPECT_EQ (browser->getHeldStatus(), "\"air\" added to \"Lead\".");
    EXPECT_EQ (tagsOf (lead), (juce::StringArray { "wide", "air" }));

    LoadedPresetRecord record;
    ASSERT_TRUE (readPresetFile (lead, record));
    // The tag change rewrites the whole file, so the description has to be carried over.
    EXPECT_EQ (record.note, "Soft pad.");
    EXPECT_EQ (other.loadFileAsString(), otherText);
    EXPECT_EQ (processor.getLoadedPresetPath(), lead);
    // The rewrite can give the file a new time. The time remembered by the processor has to
    // follow, so that it still agrees with the file on disk.
    EXPECT_EQ (processor.getLoadedPresetMtime(), QVBankBrowser::fileMtimeMs (lead.getFullPathName()));
    // The folder holds Lead and Other; a leftover from the rewrite would make a third file.
    EXPECT_TRUE (lead.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*").size() == 2)
        << "no temporary file left behind";

    // A tag the validator refuses leaves the file untouched.
    const auto leadText = lead.loadFileAsString();
    browser->toggleTagOnPreset (lead.getFullPathName(), "#odd");
    EXPECT_TRUE (browser->getHeldStatus().isNotEmpty());
    EXPECT_TRUE (juce::CharacterFunctions::isUpperCase (browser->getHeldStatus()[0])) << browser->getHeldStatus();
    EXPECT_EQ (lead.loadFileAsString(), leadText);

    // No such file exists, so the toggle has to report it and stop.
    browser->toggleTagOnPreset (Bank::root().getChildFile ("Gone.x").getFullPathName(), "air");
    EXPECT_EQ (browser->getHeldStatus(), "Could not read that preset.");

    // Through the menu's ids; id 1 opens the description-and-tags panel for that preset.
    juce::StringArray texts;
    browser->buildTagsMenu (lead.getFullPathName(), texts);
    // Tag rows take their ids from 100 in the order of this array, so id 100 is texts[0], here
    // "wide". The array has to come from the same build of the menu as the id.
    ASSERT_EQ (texts[0], "wide");
    browser->handleTagsMenuPick (lead.getFullPathName(), texts, 100);
    EXPECT_EQ (tagsOf (lead), juce::StringArray { "air" });
    // With no row selected, getSelectedRow gives -1, so the check below passes only if the pick
    // itself selects the preset.
    browser->getPresetList().deselectAllRows();
    browser->handleTagsMenuPick (lead.getFullPathName(), texts, 1);
    EXPECT_TRUE (browser->isPanelForDescription());
    EXPECT_EQ (browser->getFiles()[browser->getPresetList().getSelectedRow()], lead.getFullPathName());
}

TEST_F (TagsFixture, TheTagsButtonNeedsASelectedPresetAndOpensTheMenuInTheEditor)
{
    const auto lead = bank.preset ("Lead", 2.0f, {}, "warm");
    open();
    browser->showFolder (0);
    browser->getPresetList().deselectAllRows();
    // Without a selected row the button explains itself in the status line and leaves the menu
    // closed.
    browser->getTagsButton().onClick();
    EXPECT_EQ (browser->getHeldStatus(), "Select a preset first; TAGS edits the tags of one preset.");
    EXPECT_FALSE (editor->inlineMenu.isVisible());

    ASSERT_TRUE (browser->selectRowForPath (lead.getFullPathName()));
    browser->getTagsButton().onClick();
    ASSERT_TRUE (editor->inlineMenu.isVisible());
    // The header cannot be picked, so one step down lands on the first tag row, the ticked "warm",
    // and return removes it.
    editor->inlineMenu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    editor->inlineMenu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (tagsOf (lead), juce::StringArray());
    EXPECT_EQ (browser->getHeldStatus(), "\"warm\" removed from \"Lead\".");

    // The preset menu's Tags item opens the tags menu where the preset menu was.
    browser->handlePresetMenuPick (browser->presetMenuTarget (browser->getPresetList().getSelectedRow()), 8);
    EXPECT_TRUE (editor->inlineMenu.isVisible());
}

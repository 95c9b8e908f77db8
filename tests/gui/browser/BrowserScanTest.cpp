// The browser with its scanner: passes while it is open, changes from outside and from the browser
// itself, search over the index, and closing or destroying it during a pass.
#include "gui/browser/QVBankBrowser.h"

#include "gui/browser/BankFixture.h"
#include "gui/browser/ScanTestSupport.h"
#include "gui/editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using banktest::runMessagesUntil;
using banktest::runPendingMessages;
using browsertest::Bank;
using browsertest::relative;

namespace
{
// The whole sentence the status line holds after a pass has found an outside change; tests compare
// it word for word.
const juce::String changedSentence = "The bank changed on disk; the list has been re-read.";

// Each test starts from the same four presets and a browser that has been built but not opened, so
// no index exists until a test opens it. "Deep" is in Bass/Sub's description but not in its name,
// which the rename test relies on.
struct BrowserScanFixture : ::testing::Test
{
    Bank bank;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<QVBankBrowser> browser;

    void SetUp() override
    {
        bank.preset ("Bass/Sub", 2.0f, "Deep and round.", "warm, low");
        bank.preset ("Bass/Growl", 2.0f, "Gritty.", "aggressive");
        bank.preset ("Drums/Kick", 3.0f, "Punchy.", "warm");
        bank.preset ("Lead");
        processor = std::make_unique<PluginProcessor>();
        browser = std::make_unique<QVBankBrowser> (*processor);
        browser->setSize (720, 400);
    }

    void TearDown() override
    {
        // The browser was built on a reference to the processor, so it has to go first. The
        // messages run in between, so anything its scanner had posted is dealt with while the
        // processor still exists.
        browser.reset();
        runPendingMessages();
        processor.reset();
    }

    // Opens the browser and waits for its first pass to be applied.
    void openAndScan()
    {
        browser->setBrowserVisible (true);
        ASSERT_TRUE (runMessagesUntil ([this] { return browser->getCurrentIndex() != nullptr; }));
    }

    // Six ticks of the 250 ms timer start a pass; waits until it has been applied.
    void tickUntilApplied()
    {
        auto& thread = browser->getScannerThread();
        // A pass already under way is let finish and its result is applied before the present
        // index is remembered. Otherwise that older result could change the index and end the wait
        // below before the pass started by these ticks is in.
        ASSERT_TRUE (thread.waitForThreadToExit (60000));
        runPendingMessages();
        const auto before = browser->getCurrentIndex();
        for (int i = 0; i < 6; ++i)
            browser->timerCallback();
        // The wait compares the index itself, not its contents, so a pass over an unchanged bank
        // also has to bring a new one.
        ASSERT_TRUE (runMessagesUntil ([&] { return browser->getCurrentIndex() != before; }));
    }

    // The text is set without a change notification, then the search is run directly, so the list
    // can be checked as soon as this returns.
    void type (const juce::String& text)
    {
        browser->getSearchBox().setText (text, false);
        browser->runSearch();
    }

    // The comparison with an expected array includes the order, so tests fix the sorting of the
    // list as well as its contents.
    juce::StringArray shown() { return relative (browser->getFiles()); }
};
} // namespace

TEST_F (BrowserScanFixture, SearchAnswersFromTheIndexOnceTheFirstPassIsIn)
{
    browser->setBrowserVisible (true);
    type ("warm");
    // No message has been run since opening, but the check stays conditional, so the waiting
    // sentence is only expected while there really is no index.
    if (browser->getCurrentIndex() == nullptr)
    {
        EXPECT_TRUE (browser->getFiles().isEmpty());
        EXPECT_EQ (browser->updateStatusText(),
                   "still reading the bank - \"warm\" will be answered as soon as the first pass finishes.");
    }
    // The applied pass runs the showing search again.
    ASSERT_TRUE (runMessagesUntil ([this] { return browser->getCurrentIndex() != nullptr; }));
    EXPECT_EQ (browser->getView(), searchView);
    // Bass/Sub and Drums/Kick carry the tag "warm"; Bass/Growl is tagged "aggressive" only and
    // Lead was written with no tags.
    EXPECT_EQ (shown(), (juce::StringArray { "Bass/Sub.Vorlainepreset", "Drums/Kick.Vorlainepreset" }));
    EXPECT_EQ (browser->getMatchCountLabel().getText(), "2 / 2");
    EXPECT_EQ (browser->updateStatusText(), "2 matches for \"warm\" - the folder each one lives in is on the right.");

    // Both terms have to hold. "bass" alone would fit Sub and Growl by their folder, and "#warm"
    // alone would fit Sub and Kick, which leaves only Sub.
    type ("bass #warm");
    EXPECT_EQ (shown(), (juce::StringArray { "Bass/Sub.Vorlainepreset" }));
    EXPECT_EQ (browser->updateStatusText(), "1 match for \"bass #warm\" - the folder each one lives in is on the right.");

    // The star keeps to favourites.
    Bank::star (Bank::root().getChildFile ("Drums/Kick.Vorlainepreset"));
    // The favourite was set through the fixture and not through the browser, so the browser is
    // refreshed before the star filter is used.
    browser->refreshBank();
    auto& star = browser->getStarButton();
    // Setting the state without a notification does not call onClick, so the handler is called by
    // hand and runs exactly once.
    star.setToggleState (true, juce::dontSendNotification);
    star.onClick();
    // Sub matches the text but is not a favourite, and Kick is a favourite but does not match
    // "bass", so nothing is left.
    EXPECT_EQ (shown(), juce::StringArray());
    EXPECT_EQ (browser->updateStatusText(),
               "nothing matches \"bass #warm\". Descriptions and tags are searched too; type #tag to search tags only. "
               "The star is lit, so only favorites were considered.");
    type ("#warm");
    EXPECT_EQ (shown(), (juce::StringArray { "Drums/Kick.Vorlainepreset" }));
    star.setToggleState (false, juce::dontSendNotification);
    star.onClick();
    // With the star off, "#warm" finds Sub and Kick again without being typed anew; the click
    // itself has to repeat the search.
    EXPECT_EQ (shown().size(), 2);

    // Blanks only leave the Search view.
    type ("   ");
    EXPECT_EQ (browser->getView(), folderView);
    EXPECT_EQ (browser->getMatchCountLabel().getText(), "");
    EXPECT_EQ (browser->updateStatusText(), "hover a preset to read what it does. Click loads; double-click loads and closes.");
}

TEST_F (BrowserScanFixture, AChangeOnDiskIsReReadAfterTheNextPass)
{
    openAndScan();
    EXPECT_EQ (browser->getHeldStatus(), "");

    // Written straight to disk after the first index came in, with no call to the browser, so only
    // the next pass can find it.
    bank.preset ("Pads/Air", 2.0f, "Airy.");
    tickUntilApplied();
    EXPECT_EQ (browser->getHeldStatus(), changedSentence);
    // The folder list is re-read along with the index; a new preset in a new folder has to appear
    // in both.
    EXPECT_TRUE (relative (browser->getFolders()).contains ("Pads"));
    type ("airy");
    EXPECT_EQ (shown(), (juce::StringArray { "Pads/Air.Vorlainepreset" }));

    // Steady again: no second re-read.
    browser->setStatusText ("something else");
    // The other text serves as a marker: a second report would overwrite it. The pass is still
    // applied, as the helper waits for a new index.
    tickUntilApplied();
    EXPECT_EQ (browser->getHeldStatus(), "something else");
}

TEST_F (BrowserScanFixture, TheBrowsersOwnRenameIsNotReportedAndItsOldPathStaysOutOfSearch)
{
    openAndScan();
    const auto old = Bank::root().getChildFile ("Bass/Sub.Vorlainepreset");
    const auto renamed = Bank::root().getChildFile ("Bass/Sub Deep.Vorlainepreset");

    // A pass is under way when the browser renames, as a file action does.
    for (int i = 0; i < 6; ++i)
        browser->timerCallback();
    // The order matters: the file is moved, its old path is noted as the browser's own change, and
    // then the bank is re-read.
    ASSERT_TRUE (old.moveFileTo (renamed));
    browser->notePathChanged (old.getFullPathName());
    browser->refreshBank();
    EXPECT_TRUE (browser->isPendingLocalChange (old.getFullPathName()));

    // The index in use was made before the rename and still lists Bass/Sub, whose description
    // begins with "Deep". Only the pending mark on the old path keeps it out of the result.
    type ("deep");
    EXPECT_FALSE (shown().contains ("Bass/Sub.Vorlainepreset"));

    // The pass under way may have read the bank before or after the rename. It is let out first,
    // so that the next one surely starts after it; that pass has to clear the pending mark and
    // find the new name, without a report.
    ASSERT_TRUE (browser->getScannerThread().waitForThreadToExit (60000));
    runPendingMessages();
    tickUntilApplied();
    EXPECT_EQ (browser->getHeldStatus(), "");
    EXPECT_FALSE (browser->getScanState().hasPendingLocalChanges());
    EXPECT_EQ (shown(), (juce::StringArray { "Bass/Sub Deep.Vorlainepreset" }));
}

TEST_F (BrowserScanFixture, NoPassWhileClosedAndNoReportWhileAPanelWouldBeHit)
{
    openAndScan();
    browser->setBrowserVisible (false);
    // A pass still winding down is waited for, so a thread found running further down could only
    // be a new one.
    ASSERT_TRUE (browser->getScannerThread().waitForThreadToExit (60000));
    bank.preset ("Closed/While");
    for (int i = 0; i < 12; ++i)
        runPendingMessages();
    EXPECT_FALSE (browser->getScannerThread().isThreadRunning());

    // Re-opening re-reads the bank itself and scans again; the change is not reported twice.
    browser->setBrowserVisible (true);
    // No message has been run since opening, so the folder list must come from the re-read done by
    // opening and not from a pass result.
    EXPECT_TRUE (relative (browser->getFolders()).contains ("Closed"));
    ASSERT_TRUE (browser->getScannerThread().waitForThreadToExit (60000));
    runPendingMessages();
    EXPECT_EQ (browser->getHeldStatus(), "");
}

TEST_F (BrowserScanFixture, ClosingOrDestroyingDuringAPassEndsItQuietly)
{
    // 2500 presets in 25 folders, "Many 0" to "Many 24", give a pass enough work to be still
    // running when the browser is closed or destroyed.
    for (int i = 0; i < 2500; ++i)
        bank.preset ("Many " + juce::String (i / 100) + "/P" + juce::String (i));

    // Closing asks the pass to stop; it posts nothing, and the index stays as it was.
    browser->setBrowserVisible (true);
    // Closed without running a message in between, so no result can have been applied before the
    // close.
    browser->setBrowserVisible (false);
    ASSERT_TRUE (browser->getScannerThread().waitForThreadToExit (60000));
    runPendingMessages();
    EXPECT_EQ (browser->getCurrentIndex(), nullptr);

    // Destroying the open browser mid-pass joins the thread; nothing calls back afterwards.
    for (int round = 0; round < 4; ++round)
    {
        auto other = std::make_unique<QVBankBrowser> (*processor);
        other->setBrowserVisible (true);
        EXPECT_TRUE (other->getScannerThread().isThreadRunning());
        // The destructor has to end the thread before the members it uses go. The messages run
        // next would bring out a call that still aimed at the destroyed browser.
        other.reset();
        runPendingMessages();
    }

    // Re-opening starts a new pass, which is applied.
    browser->setBrowserVisible (true);
    ASSERT_TRUE (runMessagesUntil ([this] { return browser->getCurrentIndex() != nullptr; }));
    // The 2500 written here and the four from SetUp make 2504.
    EXPECT_GE (browser->getCurrentIndex()->entries.size(), 2504u);
}

TEST_F (BrowserScanFixture, ClosingTheEditorDuringAPassJoinsTheScanner)
{
    for (int i = 0; i < 2500; ++i)
        bank.preset ("Many " + juce::String (i / 100) + "/P" + juce::String (i));

    for (int round = 0; round < 3; ++round)
    {
        auto editor = std::make_unique<PluginEditor> (*processor);
        QVBankBrowser* inside = nullptr;
        // The browser is looked up among the editor's direct children by its type, so this test
        // needs no access to the editor's members.
        for (auto* child : editor->getChildren())
            if (auto* b = dynamic_cast<QVBankBrowser*> (child))
                inside = b;
        ASSERT_NE (inside, nullptr);
        inside->setBrowserVisible (true);
        EXPECT_TRUE (inside->getScannerThread().isThreadRunning());
        // Destroys the browser through its owner, in the middle of the pass, while the processor
        // lives on for the next round.
        editor.reset();
        runPendingMessages();
    }
}

/*
 * Checks the bookkeeping that ties passes over the preset bank to changes the browser makes
 * itself. Notes and refreshes move counters, and a result carries the counter values its pass
 * started with. From these takeIndex tells whether the pass could have seen the notes, and
 * takeOutsideChange whether a refresh came in between. The first tests work on the state by hand;
 * the later ones scan a fixture bank on disk through ScanProbe, in the order refresh, scan,
 * change, scan.
 */
#include "gui/browser/BankScanState.h"

#include "gui/browser/IndexFixture.h"
#include "gui/browser/ScanTestSupport.h"

#include <gtest/gtest.h>

using banktest::FixtureBank;
using banktest::ScanProbe;

namespace
{
// Walks the bank but leaves the result unapplied, so a test can slip a change in between. Both
// counters are copied before the walk: copied after it, they would claim that the pass had seen
// changes made while it ran. If the build fails, the result keeps a null index.
BankScanResult passOver (const juce::File& root, const BankScanState& state)
{
    auto index = std::make_shared<BankIndex>();
    BankScanResult result;
    result.localGeneration = state.localChangeGeneration;
    result.refreshGeneration = state.refreshGeneration;
    if (buildBankIndex (root, nullptr, *index, state.currentIndex.get()))
    {
        // Read before the move, which leaves index null.
        result.fingerprint = index->fingerprint;
        result.index = std::move (index);
    }
    return result;
}
} // namespace

// Both kinds of note raise the same counter, so two notes give generation 2. A path note matches
// that exact string, case included; a folder note matches what lies below the folder at any depth,
// but not the folder's own path.
TEST (BankScanState, PendingChangesMatchExactPathsAndFolderPrefixes)
{
    BankScanState state;
    EXPECT_FALSE (state.hasPendingLocalChanges());
    state.notePathChanged ("/bank/Bass/Sub.Vorlainepreset");
    state.noteFolderChanged ("/bank/Drums");
    EXPECT_EQ (state.localChangeGeneration, 2);

    struct Case
    {
        const char* path;
        bool pending;
    };
    // "Drums2" begins with the letters of "Drums", so a prefix test has to include the separator
    // to keep it apart.
    for (const auto& c : { Case { "/bank/Bass/Sub.Vorlainepreset", true }, Case { "/bank/Bass/sub.Vorlainepreset", false },
                           Case { "/bank/Bass/Sub.Vorlainepreset2", false }, Case { "/bank/Drums/Kick.Vorlainepreset", true },
                           Case { "/bank/Drums/Deep/Kick.Vorlainepreset", true }, Case { "/bank/Drums2/Kick.Vorlainepreset", false },
                           Case { "/bank/drums/Kick.Vorlainepreset", false }, Case { "/bank/Drums", false } })
        EXPECT_EQ (state.isPendingLocalChange (c.path), c.pending) << c.path;
}

// The early pass carries generation 1 while the state has reached 2, so its index is taken but
// both notes stay. That includes the note for a.Vorlainepreset, which the pass did start after:
// notes are not cleared one by one.
TEST (BankScanState, NotesStayUntilAPassThatStartedAfterThemIsApplied)
{
    BankScanState state;
    state.notePathChanged ("/bank/a.Vorlainepreset");
    BankScanResult early;
    early.index = std::make_shared<BankIndex>();
    early.localGeneration = state.localChangeGeneration;
    state.noteFolderChanged ("/bank/F"); // after the pass started

    EXPECT_TRUE (state.takeIndex (early));
    EXPECT_EQ (state.currentIndex, early.index);
    EXPECT_TRUE (state.isPendingLocalChange ("/bank/a.Vorlainepreset"));
    EXPECT_TRUE (state.isPendingLocalChange ("/bank/F/x.Vorlainepreset"));

    // A failed pass changes nothing.
    BankScanResult failed;
    // The generation is up to date here, so the null index alone makes takeIndex refuse.
    failed.localGeneration = state.localChangeGeneration;
    EXPECT_FALSE (state.takeIndex (failed));
    EXPECT_EQ (state.currentIndex, early.index);
    EXPECT_TRUE (state.hasPendingLocalChanges());

    BankScanResult late;
    late.index = std::make_shared<BankIndex>();
    // Now the result's generation equals the state's, 2, and both notes can go.
    late.localGeneration = state.localChangeGeneration;
    EXPECT_TRUE (state.takeIndex (late));
    EXPECT_FALSE (state.hasPendingLocalChanges());
}

TEST (BankScanState, ReactsToAnOutsideChangeOnlyForAPassThatNoRefreshOvertook)
{
    struct Case
    {
        const char* what;
        int ackOffset;    // the pass's refresh count relative to the current one; no pass: none
        bool hasAck;
        int64_t fingerprint;
        bool mayReact;
        bool reacts;
    };
    const Case cases[] {
        { "same fingerprint", 0, true, 10, true, false },
        { "changed", 0, true, 11, true, true },
        { "changed, no pass count", 0, false, 11, true, true },
        { "changed, but a refresh came after the pass started", -1, true, 11, true, false },
        { "changed, browser hidden or a panel open", 0, true, 11, false, false },
        { "bank gone", 0, true, 0, true, true },
    };
    for (const auto& c : cases)
    {
        BankScanState state;
        // Two refreshes with the same fingerprint: the count moves on while lastFingerprint stays
        // 10, so offset -1 stands for a pass begun between the two.
        state.noteRefreshed (10);
        state.noteRefreshed (10);
        BankScanResult result;
        result.fingerprint = c.fingerprint;
        result.refreshGeneration = state.refreshGeneration + c.ackOffset;
        // The result has no index to apply; what matters here is that takeIndex still records the
        // refresh count of the pass.
        if (c.hasAck)
            state.takeIndex (result);
        EXPECT_EQ (state.takeOutsideChange (result.fingerprint, c.mayReact), c.reacts) << c.what;
        // The recorded count is used up whatever the answer, so it cannot be weighed against a
        // later fingerprint.
        EXPECT_EQ (state.scanAckGeneration, -1) << c.what;
        // A change that is not reported leaves 10 in place, so fingerprint 11 still differs at the
        // next pass and can be reported then.
        EXPECT_EQ (state.lastFingerprint, c.reacts ? c.fingerprint : 10) << c.what;
    }
}

TEST (BankScanState, ARenameByTheBrowserIsNotReportedAndHidesTheOldPathUntilTheNextPass)
{
    FixtureBank bank;
    const auto old = bank.addPreset ("Bass/Sub", "deep");
    ScanProbe probe (bank.root);
    probe.refresh(); // the browser opens
    ASSERT_TRUE (probe.scanOnce());
    EXPECT_EQ (probe.search ("sub"), "Bass/Sub");

    // A pass walks the bank, then the browser renames before that pass is applied.
    const auto stale = passOver (bank.root, probe.state);
    ASSERT_TRUE (old.moveFileTo (bank.presetFile ("Bass/Sub Renamed")));
    // The stale index still lists the old path, so search needs this note to skip it.
    probe.state.notePathChanged (old.getFullPathName());
    probe.refresh();

    probe.apply (stale);
    EXPECT_EQ (probe.outsideChanges, 0);
    EXPECT_EQ (probe.search ("sub"), ""); // the old path is left out, the new one not read yet
    EXPECT_TRUE (probe.state.isPendingLocalChange (old.getFullPathName()));

    // The next pass started after the rename: nothing to report, the notes go.
    ASSERT_TRUE (probe.scanOnce());
    EXPECT_EQ (probe.outsideChanges, 0);
    // Both refreshes are the test's own calls; a reported outside change would have added a third.
    EXPECT_EQ (probe.refreshes, 2);
    EXPECT_FALSE (probe.state.hasPendingLocalChanges());
    EXPECT_EQ (probe.search ("sub"), "Bass/Sub Renamed");
}

TEST (BankScanState, ChangesMadeOutsideShowAfterTheNextPass)
{
    struct Change
    {
        const char* what;
        std::function<void (FixtureBank&)> apply;
        const char* query;
        const char* found;
    };
    const std::vector<Change> changes {
        { "added", [] (FixtureBank& b) { b.addPreset ("Bass/New", "fresh"); }, "bass", "Bass/New|Bass/Sub" },
        { "removed", [] (FixtureBank& b) { b.presetFile ("Bass/Sub").deleteFile(); }, "bass", "" },
        { "renamed", [] (FixtureBank& b) { b.presetFile ("Bass/Sub").moveFileTo (b.presetFile ("Bass/Low")); }, "bass",
          "Bass/Low" },
        { "touched",
          [] (FixtureBank& b) {
              // The explicit times, 800000 before and 900000 now, make the rewrite visible however
              // coarse the file system's clock is.
              b.addPreset ("Bass/Sub", "rewritten");
              FixtureBank::setTime (b.presetFile ("Bass/Sub"), 900000);
          },
          "rewritten", "Bass/Sub" },
        { "folder added", [] (FixtureBank& b) { b.root.getChildFile ("Pads").createDirectory(); }, "bass", "Bass/Sub" },
    };

    for (const auto& change : changes)
    {
        FixtureBank bank;
        bank.addPreset ("Bass/Sub", "deep");
        FixtureBank::setTime (bank.presetFile ("Bass/Sub"), 800000);
        ScanProbe probe (bank.root);
        probe.refresh();
        ASSERT_TRUE (probe.scanOnce()) << change.what;
        EXPECT_EQ (probe.outsideChanges, 0) << change.what;

        change.apply (bank);
        ASSERT_TRUE (probe.scanOnce()) << change.what;
        EXPECT_EQ (probe.outsideChanges, 1) << change.what;
        EXPECT_EQ (probe.search (change.query), change.found) << change.what;

        // Re-read once: the bank is steady again.
        ASSERT_TRUE (probe.scanOnce()) << change.what;
        EXPECT_EQ (probe.outsideChanges, 1) << change.what;
        // One refresh is the opening call above, the other answers the reported change.
        EXPECT_EQ (probe.refreshes, 2) << change.what;
    }
}

// The held-back change leaves the last fingerprint alone. That is why the final scan reports it,
// although nothing on disk changed since the scan before.
TEST (BankScanState, AChangeSeenWhileThePanelIsOpenIsReportedOnceItCloses)
{
    FixtureBank bank;
    bank.addPreset ("Lead");
    ScanProbe probe (bank.root);
    probe.refresh();
    ASSERT_TRUE (probe.scanOnce());

    bank.addPreset ("Pad");
    probe.panelOpen = true;
    ASSERT_TRUE (probe.scanOnce());
    EXPECT_EQ (probe.outsideChanges, 0);
    EXPECT_EQ (probe.search ("pad"), "Pad"); // search follows the index regardless

    probe.panelOpen = false;
    ASSERT_TRUE (probe.scanOnce());
    EXPECT_EQ (probe.outsideChanges, 1);
}

/*
 * Runs bank passes on their own thread and checks what reaches the component that owns the
 * scanner. A pass gets the previous index and two generation numbers, and its result comes back
 * through a posted call to the handler, which counts it and stores it if the owner is a sink. The
 * tests run messages by hand, so they can stop the thread or destroy the owner between the end of
 * a pass and the delivery of its result. The counter lies outside the owners, so a call made for
 * an owner already gone would still show.
 */
#include "gui/browser/FingerprintThread.h"

#include "gui/browser/IndexFixture.h"
#include "gui/browser/ScanTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using banktest::FixtureBank;
using banktest::runMessagesUntil;
using banktest::runPendingMessages;

namespace
{
// Shared by the whole program and raised by every delivered result, so a test that checks it needs
// it set to zero first.
std::atomic<int> handlerCalls { 0 };

struct ResultSink : juce::Component
{
    std::vector<BankScanResult> results;
};

// An owner that is not a ResultSink, such as ScanningOwner, is only counted; its result is
// dropped.
void record (juce::Component& owner, BankScanResult result)
{
    ++handlerCalls;
    if (auto* sink = dynamic_cast<ResultSink*> (&owner))
        sink->results.push_back (std::move (result));
}

// Owns its scanner as the browser does and ends it in its destructor.
struct ScanningOwner : juce::Component
{
    explicit ScanningOwner (const juce::File& root) : thread (*this, &record, root) {}
    ~ScanningOwner() override
    {
        // The request comes before the wait, which would otherwise last for the rest of the pass.
        // The wait has no time limit, and being in the destructor body it ends before the thread
        // member and the component are taken down.
        thread.signalThreadShouldExit();
        thread.waitForThreadToExit (-1);
        EXPECT_FALSE (thread.isThreadRunning());
    }
    FingerprintThread thread;
};

// A bank large enough that a pass is still reading when it is asked to stop.
class FingerprintThreadOnLargeBank : public testing::Test
{
protected:
    // Written once for all tests of the suite, as 3000 files take time, so no test may change it.
    // i % 30 spreads them over 30 folders of 100: P31 lies in F1.
    static void SetUpTestSuite()
    {
        bank = new FixtureBank();
        for (int i = 0; i < 3000; ++i)
            bank->addPreset ("F" + juce::String (i % 30) + "/P" + juce::String (i), "note", { "tag" });
    }
    static void TearDownTestSuite() { delete bank; }
    void SetUp() override
    {
        // Calls left over from an earlier test are run before the counter is cleared; the other
        // way round they would be counted in this test.
        runPendingMessages();
        handlerCalls = 0;
    }
    static FixtureBank* bank;
};
FixtureBank* FingerprintThreadOnLargeBank::bank = nullptr;
} // namespace

TEST (FingerprintThread, HandsTheIndexToItsOwnerOnTheMessageThread)
{
    FixtureBank bank;
    bank.addPreset ("A");
    bank.addPreset ("Sub/B");
    ResultSink sink;
    FingerprintThread thread (sink, &record, bank.root);
    EXPECT_EQ (thread.getThreadName(), "Z47 preset bank poll");

    ASSERT_TRUE (thread.startPass (nullptr, 3, 7));
    ASSERT_TRUE (runMessagesUntil ([&] { return sink.results.size() == 1; }));
    // A copy, since the second result makes the vector grow and a reference into it could then
    // dangle.
    const auto first = sink.results[0];
    ASSERT_NE (first.index, nullptr);
    EXPECT_EQ (first.index->entries.size(), 2u);
    EXPECT_EQ (first.fingerprint, first.index->fingerprint);
    EXPECT_EQ (first.fingerprint, computeBankFingerprint (bank.root));
    // The two numbers given to startPass come back unchanged, which lets an owner tell which state
    // of its own a result belongs to.
    EXPECT_EQ (first.localGeneration, 3);
    EXPECT_EQ (first.refreshGeneration, 7);

    // The next pass takes the read entries over.
    ASSERT_TRUE (thread.waitForThreadToExit (60000));
    ASSERT_TRUE (thread.startPass (first.index, 4, 8));
    ASSERT_TRUE (runMessagesUntil ([&] { return sink.results.size() == 2; }));
    EXPECT_EQ (sink.results[1].index->entries.size(), 2u);
    EXPECT_EQ (sink.results[1].index->entries[0].searchText, first.index->entries[0].searchText);
    EXPECT_EQ (sink.results[1].localGeneration, 4);
}

TEST (FingerprintThread, AMissingBankPostsNoIndexAndNoFingerprint)
{
    FixtureBank bank;
    ResultSink sink;
    FingerprintThread thread (sink, &record, bank.root.getChildFile ("absent"));
    ASSERT_TRUE (thread.startPass (nullptr, 0, 0));
    ASSERT_TRUE (runMessagesUntil ([&] { return sink.results.size() == 1; }));
    // A missing folder still yields a result, so a handler has to expect a null index.
    EXPECT_EQ (sink.results[0].index, nullptr);
    EXPECT_EQ (sink.results[0].fingerprint, 0);
}

TEST_F (FingerprintThreadOnLargeBank, AnExitRequestEndsThePassWithoutPosting)
{
    ResultSink sink;
    FingerprintThread thread (sink, &record, bank->root);
    ASSERT_TRUE (thread.startPass (nullptr, 0, 0));
    EXPECT_FALSE (thread.startPass (nullptr, 0, 0)); // one pass at a time
    thread.signalThreadShouldExit();
    ASSERT_TRUE (thread.waitForThreadToExit (60000));
    runPendingMessages();
    EXPECT_EQ (handlerCalls, 0);

    // Re-opening starts a new pass, which completes.
    ASSERT_TRUE (thread.startPass (nullptr, 0, 0));
    // The same object runs again after it was stopped, so the earlier exit request must not carry
    // over into the new pass.
    ASSERT_TRUE (runMessagesUntil ([&] { return sink.results.size() == 1; }));
    EXPECT_EQ (sink.results[0].index->entries.size(), 3000u);
    // All 3000 files are listed although 1000 are counted as unread, so a file can have an entry
    // before its contents were read: 3000 - 1000 = 2000 were.
    EXPECT_EQ (sink.results[0].index->unreadCount, 1000);
}

TEST_F (FingerprintThreadOnLargeBank, AnOwnerGoneBeforeTheCallArrivesIsNotCalled)
{
    auto sink = std::make_unique<ResultSink>();
    FingerprintThread thread (*sink, &record, bank->root);
    ASSERT_TRUE (thread.startPass (nullptr, 0, 0));
    ASSERT_TRUE (thread.waitForThreadToExit (60000)); // the call is posted and waits
    // The owner goes while the call is still queued; delivery must notice this and skip the
    // handler.
    sink.reset();
    runPendingMessages();
    EXPECT_EQ (handlerCalls, 0);
}

TEST_F (FingerprintThreadOnLargeBank, DestroyingTheOwnerDuringAPassJoinsTheThreadAndNothingCallsBack)
{
    for (int round = 0; round < 12; ++round)
    {
        auto owner = std::make_unique<ScanningOwner> (bank->root);
        ASSERT_TRUE (owner->thread.startPass (nullptr, round, round));
        // Rounds 1, 4, 7 and 10 run messages before the owner goes and the others do not, so the
        // pass is cut off at different moments.
        if (round % 3 == 1)
            runPendingMessages();
        owner.reset();
    }
    runPendingMessages();
    EXPECT_EQ (handlerCalls, 0);

    // An owner that lets its pass finish hears from it.
    ScanningOwner owner (bank->root);
    ASSERT_TRUE (owner.thread.startPass (nullptr, 0, 0));
    ASSERT_TRUE (runMessagesUntil ([] { return handlerCalls == 1; }));
}

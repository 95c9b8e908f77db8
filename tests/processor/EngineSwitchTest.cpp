#include "processor/EngineSwitchSupport.h"

#include "engine/dsp/HalfbandOversampler.h"
#include "platform/Clock.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <malloc.h>


using namespace switchtest;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// One processor prepared at 44.1 kHz and the input it plays, block by block.
struct Player
{
    explicit Player (bool eco)
    {
        processor.setEcoMode (eco, false);
        processor.prepareToPlay (rate, blockSize);
    }

    // Plays the next block; returns the processed block.
    const juce::AudioBuffer<double>& play()
    {
        fillBlock (buffer, position);
        processor.processBlock (buffer, midi);
        position += blockSize;
        return buffer;
    }

    PluginProcessor processor;
    juce::AudioBuffer<double> buffer { 4, blockSize };
    juce::MidiBuffer midi;
    int64_t position = 0;
};

double maximumDifference (const juce::AudioBuffer<double>& a, const juce::AudioBuffer<double>& b)
{
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}

// Threads of this process.
int threadCount()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}
} // namespace

//==================================================================================================
// The engine that takes over plays what an engine prepared with the new settings from the start
// plays on the same input, and a parameter change that arrives just before the swap still reaches
// the new engine.
TEST (EngineSwitch, EcoChangeWhilePlayingSwapsToAnEngineThatMatchesAFreshOne)
{
    struct Case
    {
        bool trueLatency;
        bool changeBeforeSwap; // move M. OUT while the next engine waits for the swap
    };
    const Case cases[] = { { false, false }, { true, false }, { false, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "true latency " << c.trueLatency << ", change " << c.changeBeforeSwap);
        ScopedTrueLatency trueLatency (c.trueLatency);
        Player switching (false);
        Player reference (true);
        ASSERT_EQ (switching.processor.getLatencySamples(), oversamplingLatencyFor (rate, false, c.trueLatency));

        for (int i = 0; i < 40; ++i)
        {
            switching.play();
            reference.play();
        }

        auto* before = switching.processor.currentEngine.get();
        switching.processor.setEcoMode (true, false);
        switching.processor.stepEngineSwitch();
        ASSERT_NE (stateOf (switching.processor), SwitchState::idle);

        int afterSwap = -1;
        bool changed = false;
        double worst = 0.0;
        for (int i = 0; i < 3000 && afterSwap < 60; ++i)
        {
            // Hold the audio until the next engine has caught up, so that the change lands between
            // the last record and the swap.
            if (c.changeBeforeSwap && ! changed && stateOf (switching.processor) == SwitchState::captured)
                waitForState (switching.processor, [] (int s) { return s != SwitchState::captured; });

            if (c.changeBeforeSwap && ! changed && stateOf (switching.processor) == SwitchState::ready)
            {
                setParameter (switching.processor, "masvol", 6.0f);
                setParameter (reference.processor, "masvol", 6.0f);
                changed = true;
            }

            const auto& out = switching.play();
            const auto& expected = reference.play();
            if (switching.processor.currentEngine.get() != before)
                ++afterSwap;
            if (afterSwap >= 0)
                worst = std::max (worst, maximumDifference (out, expected));
            if (i % 4 == 3)
                switching.processor.stepEngineSwitch();
            sleepMs();
        }

        ASSERT_GE (afterSwap, 60) << "no swap";
        EXPECT_EQ (changed, c.changeBeforeSwap);
        EXPECT_LT (worst, 1.0e-4) << "output across the swap differs from the fresh engine's";
        EXPECT_TRUE (switching.processor.ecoRunning.load());

        ASSERT_TRUE (waitForState (switching.processor,
                                   [] (int s) { return s == SwitchState::finished || s == SwitchState::idle; }));
        switching.processor.stepEngineSwitch();
        EXPECT_EQ (stateOf (switching.processor), SwitchState::idle);
        EXPECT_EQ (switching.processor.getLatencySamples(), oversamplingLatencyFor (rate, true, c.trueLatency));
        EXPECT_TRUE (switching.processor.retiredEngines.isEmpty());
        EXPECT_EQ (switching.processor.switchFailures.load(), 0);
    }
}

// Offline, the current engine is re-prepared for the new settings and warms up from the history.
TEST (EngineSwitch, OfflineChangeRebuildsTheEngineInPlace)
{
    ScopedTrueLatency trueLatency (true);
    Player player (false);
    player.processor.setNonRealtime (true);
    for (int i = 0; i < 20; ++i)
        player.play();

    auto* engine = player.processor.currentEngine.get();
    player.processor.setEcoMode (true, false);
    EXPECT_TRUE (player.processor.inPlacePending.load());
    player.processor.stepEngineSwitch();

    EXPECT_EQ (player.processor.currentEngine.get(), engine);
    EXPECT_EQ (stateOf (player.processor), SwitchState::idle);
    EXPECT_TRUE (player.processor.ecoRunning.load());
    EXPECT_FALSE (player.processor.inPlacePending.load());
    EXPECT_EQ (engine->getOversamplingFactor(), oversamplingFactorFor (rate, true));
    EXPECT_EQ (player.processor.getLatencySamples(), oversamplingLatencyFor (rate, true, true));
    EXPECT_EQ (player.processor.historyWarmUpLength, (int) std::ceil (0.016 * rate));
    EXPECT_TRUE (player.processor.historyWarmUpRequest.load());
    EXPECT_TRUE (engine->switchStates[0].valid) << "the compressor's state was kept for the warm-up";

    const auto& out = player.play();
    EXPECT_FALSE (player.processor.historyWarmUpRequest.load());
    EXPECT_GT (out.getMagnitude (0, 0, blockSize), 0.1) << "the rebuilt engine plays on at once";
}

// Changes that keep the oversampling factor and the latency only update the running flags.
TEST (EngineSwitch, ChangesThatKeepFactorAndLatencyStartNoSwitch)
{
    struct Case
    {
        double sampleRate;
        bool eco, trueLatency;       // running
        bool newEco, newTrueLatency; // requested
        bool switches;
    };
    const Case cases[] = {
        { 192000.0, false, false, true, false, false }, // factor 1 either way
        { 192000.0, true, true, false, true, false },
        { 44100.0, false, false, false, true, false }, // true latency matters only under ECO
        { 44100.0, true, false, true, true, true },    // 123 to 99 samples
        { 44100.0, false, false, true, false, true },  // factor 4 to 2
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " eco " << c.eco << "->" << c.newEco << " tl "
                                         << c.trueLatency << "->" << c.newTrueLatency);
        ScopedTrueLatency trueLatency (c.trueLatency);
        PluginProcessor p;
        p.setEcoMode (c.eco, false);
        p.prepareToPlay (c.sampleRate, blockSize);

        p.setEcoMode (c.newEco, false);
        trueLatency.set (c.newTrueLatency);
        p.stepEngineSwitch();

        EXPECT_EQ (stateOf (p) != SwitchState::idle, c.switches);
        if (! c.switches)
        {
            EXPECT_EQ (p.ecoRunning.load(), c.newEco);
            EXPECT_EQ (p.trueLatencyRunning.load(), c.newTrueLatency);
        }
        p.cancelEngineSwitch();
        EXPECT_EQ (stateOf (p), SwitchState::idle);
    }
}

// When the host stops calling the block entries, the 50 ms step captures and swaps itself.
TEST (EngineSwitch, TimerCapturesAndSwapsWhileTheHostCallsNoBlocks)
{
    platform::TestClock clock;
    platform::ScopedTestClock installed (clock);
    clock.milliseconds = 10000u;
    ScopedTrueLatency trueLatency (true);
    Player player (false);
    auto& p = player.processor;
    for (int i = 0; i < 20; ++i)
        player.play();

    clock.milliseconds = 20000u; // no block for ten seconds
    ASSERT_FALSE (p.isProcessing());
    auto* before = p.currentEngine.get();
    p.setEcoMode (true, false);
    p.stepEngineSwitch();

    // Steps as the timer would run them; the clock moves on so that the take-over wait can end.
    for (int i = 0; i < 2000 && (stateOf (p) != SwitchState::idle || p.currentEngine.get() == before); ++i)
    {
        p.stepEngineSwitch();
        clock.milliseconds += 10u;
        sleepMs();
    }

    EXPECT_NE (p.currentEngine.get(), before);
    EXPECT_EQ (stateOf (p), SwitchState::idle);
    EXPECT_TRUE (p.ecoRunning.load());
    EXPECT_EQ (p.getLatencySamples(), oversamplingLatencyFor (rate, true, true));
    EXPECT_TRUE (p.retiredEngines.isEmpty());

    const auto& out = player.play();
    EXPECT_GT (out.getMagnitude (0, 0, blockSize), 0.1) << "the new engine plays on at once";
}

// A second change while the first build runs gives that build up without counting a failure, and
// the next step builds for the latest request.
TEST (EngineSwitch, ChangeDuringABuildRestartsWithoutCountingAFailure)
{
    ScopedTrueLatency trueLatency (false);
    Player player (false);
    auto& p = player.processor;
    p.setEcoMode (true, false);
    p.stepEngineSwitch();
    ASSERT_NE (stateOf (p), SwitchState::idle);

    trueLatency.set (true);
    p.stepEngineSwitch();
    ASSERT_TRUE (waitForState (p, [] (int s) { return s == SwitchState::failed; }));
    EXPECT_FALSE (p.switchState.overflowed);

    p.stepEngineSwitch();
    EXPECT_EQ (p.switchFailures.load(), 0);
    EXPECT_NE (stateOf (p), SwitchState::idle) << "a new build starts on the same step";
    EXPECT_TRUE (p.switchState.target.eco);
    EXPECT_TRUE (p.switchState.target.trueLatency);
    p.cancelEngineSwitch();
}

// A host block longer than the recorder holds fails the switch; after three failures the next step
// re-prepares the current engine instead.
TEST (EngineSwitch, ThreeRecorderOverflowsFallBackToTheInPlaceRebuild)
{
    ScopedTrueLatency trueLatency (false);
    Player player (false);
    auto& p = player.processor;
    for (int i = 0; i < 10; ++i)
        player.play();

    const auto capacity = std::max (8 * blockSize, (int) std::floor (0.25 * rate));
    juce::AudioBuffer<double> huge (4, capacity + 1);
    juce::MidiBuffer midi;
    p.setEcoMode (true, false);

    for (int failure = 1; failure <= 3; ++failure)
    {
        SCOPED_TRACE (failure);
        p.stepEngineSwitch();
        ASSERT_NE (stateOf (p), SwitchState::idle);
        // The huge block is the one that captures, so it is recorded before the thread can
        // catch up and move on.
        ASSERT_TRUE (waitForState (p, [] (int s) { return s == SwitchState::built; }));
        ASSERT_EQ (p.switchState.recorder.getCapacity(), capacity);
        fillBlock (huge, player.position);
        p.processBlock (huge, midi);
        ASSERT_TRUE (waitForState (p, [] (int s) { return s == SwitchState::failed; }));
        EXPECT_TRUE (p.switchState.overflowed);
        p.stepEngineSwitch();
        EXPECT_EQ (p.switchFailures.load(), failure);
        p.cancelEngineSwitch();
    }

    auto* engine = p.currentEngine.get();
    p.stepEngineSwitch();
    EXPECT_EQ (p.switchFailures.load(), 0);
    EXPECT_EQ (p.currentEngine.get(), engine);
    EXPECT_EQ (stateOf (p), SwitchState::idle);
    EXPECT_TRUE (p.ecoRunning.load());
    EXPECT_EQ (engine->getOversamplingFactor(), oversamplingFactorFor (rate, true));
}

// Destroying the processor while the next engine is built stops the thread and frees that engine.
TEST (EngineSwitch, DestroyingTheProcessorDuringABuildStopsTheThreadAndDeletesTheNextEngine)
{
    ScopedTrueLatency trueLatency (false);
    const auto threadsBefore = threadCount();
    const auto buildAndDestroy = [threadsBefore] (bool toggle) {
        auto player = std::make_unique<Player> (false);
        for (int i = 0; i < 4; ++i)
            player->play();
        if (toggle)
        {
            player->processor.setEcoMode (true, false);
            player->processor.stepEngineSwitch();
            EXPECT_TRUE (waitForState (player->processor, [] (int s) { return s == SwitchState::built; }));
            EXPECT_TRUE (player->processor.switchThread.isThreadRunning());
            EXPECT_EQ (player->processor.switchThread.getThreadName(), "Z47 engine switch");
            EXPECT_EQ (threadCount(), threadsBefore + 1);
        }
        player.reset();
    };

    buildAndDestroy (true); // first-use allocations of the framework happen here
    buildAndDestroy (false);
    const auto before = mallinfo2().uordblks;
    buildAndDestroy (false);
    const auto plain = (long) mallinfo2().uordblks - (long) before;
    buildAndDestroy (true);
    const auto withBuild = (long) mallinfo2().uordblks - (long) before;

    EXPECT_EQ (threadCount(), threadsBefore) << "the switch thread still runs";
    EXPECT_LT (withBuild - plain, 64 * 1024) << "the next engine was left behind";
}

// Only the three stage IDs (in any case) reach the engage bits and the live engine; any other ID
// reads as engaged.
TEST (EngineSwitch, SetStageEngagedActsOnlyOnTheThreeStages)
{
    struct Case
    {
        const char* id;
        int bitsAfterOff;
    };
    const Case cases[] = { { "hpass", 6 }, { "O2", 5 }, { "Clipper", 3 }, { "mix", 7 }, { "", 7 }, { "hpass2", 7 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        PluginProcessor p;
        auto& engine = *p.currentEngine;
        p.setStageEngaged (c.id, false);
        EXPECT_EQ (p.stageEngageBits.load(), c.bitsAfterOff);
        EXPECT_EQ (engine.scHighPassEngaged.load(), (c.bitsAfterOff & 1) != 0);
        EXPECT_EQ (engine.o2Engaged.load(), (c.bitsAfterOff & 2) != 0);
        EXPECT_EQ (engine.clipperEngaged.load(), (c.bitsAfterOff & 4) != 0);
        EXPECT_EQ (p.isStageEngaged (c.id), c.bitsAfterOff == 7);
        EXPECT_EQ (p.isStageEngaged ("HPASS"), (c.bitsAfterOff & 1) != 0);
        EXPECT_EQ (p.isStageEngaged ("o2"), (c.bitsAfterOff & 2) != 0);
        EXPECT_EQ (p.isStageEngaged ("clipper"), (c.bitsAfterOff & 4) != 0);

        p.setStageEngaged (c.id, true);
        EXPECT_EQ (p.stageEngageBits.load(), 7);
        EXPECT_TRUE (p.isStageEngaged (c.id));
        EXPECT_TRUE (engine.scHighPassEngaged && engine.o2Engaged && engine.clipperEngaged);
    }
}

// The audio thread's share of a switch (capture, recording, swap) allocates nothing and takes no lock.
TEST (EngineSwitch, AudioThreadStepsNeitherAllocateNorLock)
{
    ScopedTrueLatency trueLatency (true);
    Player player (false);
    auto& p = player.processor;
    for (int i = 0; i < 20; ++i)
        player.play();

    auto* before = p.currentEngine.get();
    p.setEcoMode (true, false);
    p.stepEngineSwitch();

    realtime::Counts total;
    int recordedBlocks = 0;
    for (int i = 0; i < 3000 && p.currentEngine.get() == before; ++i)
    {
        fillBlock (player.buffer, player.position);
        player.position += blockSize;
        const auto s = stateOf (p);
        {
            realtime::ScopedGuard guard;
            p.processBlock (player.buffer, player.midi);
            const auto counts = guard.counts();
            total.allocations += counts.allocations;
            total.locks += counts.locks;
        }
        // the capturing block records too; a quick warm-up can leave it the only one
        if (s == SwitchState::built || s == SwitchState::captured)
            ++recordedBlocks;
        sleepMs();
    }

    ASSERT_NE (p.currentEngine.get(), before) << "no swap";
    EXPECT_GT (recordedBlocks, 0);
    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    p.cancelEngineSwitch();
}

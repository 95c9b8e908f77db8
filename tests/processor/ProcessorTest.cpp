/*
 * Exercises the processor from outside: its processing heartbeat, its timers, the path from a
 * parameter change to the value table, and its behaviour on the audio thread. Time comes from a
 * test clock where it matters, so limits are checked to the millisecond. The realtime tests do
 * their setup first and then count allocations, and in two of them locks, under a ScopedGuard.
 */
#include "processor/PluginProcessor.h"

#include "platform/Clock.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace
{
// Reads the processor's own value table, not the parameter tree, so it shows what the listener has
// stored.
float slotValue (PluginProcessor& p, const char* id)
{
    return p.valueSlotFor (id)->load();
}

void setParameter (PluginProcessor& p, const char* id, float rawValue)
{
    auto* parameter = p.valueTreeState.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}
} // namespace

TEST (ProcessorHeartbeat, StaysProcessingForMaxOf250MsOrThreeBlocksAfterTheLastBlock)
{
    struct Case
    {
        int blockSize;
        uint32_t window; // ms
    };
    // Three blocks of 512 at 48 kHz last 32 ms, so the 250 ms minimum applies; three blocks of
    // 48000 last 3000 ms and exceed it.
    const Case cases[] = { { 512, 250 }, { 48000, 3000 } };

    for (const auto& c : cases)
    {
        platform::TestClock clock;
        platform::ScopedTestClock installed (clock);
        clock.milliseconds = 0xfffff000u; // the window straddles the counter's wrap

        PluginProcessor processor;
        processor.prepareToPlay (48000.0, c.blockSize);
        juce::AudioBuffer<float> buffer (2, c.blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        // The last millisecond inside the window. At exactly the window's length the processor
        // must already count as idle.
        clock.milliseconds = 0xfffff000u + c.window - 1;
        EXPECT_TRUE (processor.isProcessing()) << c.blockSize;
        clock.milliseconds = 0xfffff000u + c.window;
        EXPECT_FALSE (processor.isProcessing()) << c.blockSize;
    }
}

TEST (ProcessorTimers, HeldPeaksAreReleasedTwoSecondsAfterTheLastNewPeak)
{
    platform::TestClock clock;
    platform::ScopedTestClock installed (clock);
    PluginProcessor processor;

    // 256 ms before the 32-bit counter wraps, so both times below are small numbers again: 1999 ms
    // later it reads 1743. Unsigned subtraction still gives the true distance, whereas comparing
    // the two times directly would not.
    processor.lastPeakTimeMs = 0xffffff00u;
    clock.milliseconds = 0xffffff00u + 1999u;
    processor.timerCallback (10);
    EXPECT_EQ (processor.peakResetRequest.load(), 0);

    clock.milliseconds = 0xffffff00u + 2000u; // past the wrap
    processor.timerCallback (10);
    EXPECT_EQ (processor.peakResetRequest.load(), 1);
}

TEST (ProcessorTimers, UnknownTimerIdsDoNothing)
{
    platform::TestClock clock;
    platform::ScopedTestClock installed (clock);
    PluginProcessor processor;
    clock.milliseconds = 100000u;

    // 11 lies between the ids 10 and 12 that other tests use for the peak and MATCH timers.
    processor.timerCallback (0);
    processor.timerCallback (11);
    EXPECT_EQ (processor.peakResetRequest.load(), 0);
    EXPECT_EQ (processor.matchRestartCounter.load(), 0);
}

TEST (ProcessorParameters, ListenerStoresRawValuesInTheValueTable)
{
    PluginProcessor processor;
    EXPECT_FLOAT_EQ (slotValue (processor, "hpass"), 0.5f) << "the slot keeps the table default until a change";
    EXPECT_FLOAT_EQ (slotValue (processor, "attck"), 0.0228f);

    setParameter (processor, "trshld", -12.0f);
    // Plain units are expected in the slot, 120 and not its normalised position in the range.
    setParameter (processor, "hpass", 120.0f);
    setParameter (processor, "link", 1.0f);
    EXPECT_FLOAT_EQ (slotValue (processor, "trshld"), -12.0f);
    EXPECT_FLOAT_EQ (slotValue (processor, "hpass"), 120.0f);
    EXPECT_FLOAT_EQ (slotValue (processor, "link"), 1.0f);

    // Former parameters are not listened to.
    setParameter (processor, "outtrim", 3.0f);
    // The parameter itself has moved to 3.0, but its slot keeps the default.
    EXPECT_FLOAT_EQ (slotValue (processor, "outtrim"), 0.0f);
}

TEST (ProcessorParameters, OnlySoundChangesRestartMatch)
{
    struct Case
    {
        const char* id;
        float value;
        bool restarts;
    };
    // Each value differs from the parameter's default in the layout, since setting an unchanged
    // value would not reach the listener and the row would prove nothing.
    const Case cases[] = {
        { "trshld", -10.0f, true },         { "ratio", 4.0f, true },
        { "qv_z47_outtrim_sldr", 2.0f, false }, { "delta", 1.0f, false },
        { "solomidsidebtn", 1.0f, false },  { "scbtn", 1.0f, false },
        { "mixedphaseflip", 1.0f, false },  { "osbtn", 1.0f, false },
        { "oversampletype", 2.0f, false },  { "infoDump", 1.0f, false },
    };

    PluginProcessor processor;
    for (const auto& c : cases)
    {
        // Read again for each row, because one processor serves them all and earlier rows may have
        // moved the counter.
        const auto before = processor.matchRestartCounter.load();
        setParameter (processor, c.id, c.value);
        EXPECT_EQ (processor.matchRestartCounter.load() != before, c.restarts) << c.id;
    }
}

TEST (ProcessorParameters, ChangeFromTheAudioThreadNeitherAllocatesNorLocks)
{
    PluginProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    // Built before the guard starts, as creating the strings allocates.
    const juce::StringArray ids { "trshld", "ratio", "qv_z47_outtrim_sldr", "bypss", "clipmetermode" };

    realtime::ScopedGuard guard;
    // Calls the listener directly, so the counts cover the processor's own handling and not the
    // parameter tree's. The list mixes sound parameters, the trim, bypass and a meter key.
    for (const auto& id : ids)
        processor.parameterChanged (id, 0.5f);
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}

TEST (ProcessorParameters, HostAutomationThroughTheParameterDoesNotAllocate)
{
    PluginProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    // Looked up before the guard starts, so the loop measures the value changes alone.
    auto* threshold = processor.valueTreeState.getParameter ("trshld");

    realtime::ScopedGuard guard;
    // Sixteen different values, from 0 to 0.9375, so that repeated changes are covered. Just
    // allocations are checked on this path, which runs through the parameter tree.
    for (int i = 0; i < 16; ++i)
        threshold->setValue ((float) i / 16.0f);
    EXPECT_EQ (guard.counts().allocations, 0u);
}

TEST (ProcessorBlocks, ProcessingAfterPrepareNeitherAllocatesNorLocks)
{
    PluginProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<double> doubles (2, 512);
    juce::AudioBuffer<float> floats (2, 512);
    doubles.clear();
    floats.clear();
    juce::MidiBuffer midi;

    realtime::ScopedGuard guard;
    // Alternates double and float blocks on one processor, so that switching precision after
    // prepareToPlay must not allocate either.
    for (int i = 0; i < 8; ++i)
    {
        processor.processBlock (doubles, midi);
        processor.processBlock (floats, midi);
    }
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}

TEST (ProcessorBlocks, ResetIsServedAtTheNextBlockStart)
{
    PluginProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    processor.reset();
    EXPECT_EQ (processor.resetRequest.load(), 1) << "reset waits for the audio thread";

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    // One block is enough to take up the request and clear it.
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.resetRequest.load(), 0);
}

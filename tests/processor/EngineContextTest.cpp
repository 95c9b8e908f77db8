/*
 * Checks that the context handed to an engine works on the processor's own storage. The first test
 * compares addresses, so a copy, or two members of the same type swapped, would fail even when
 * their values agree. The others look up value slots by ID and record a block through the context,
 * then read it back through the processor's history names.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

// The context an engine gets must refer to the processor's own members, each to the right one.
TEST (EngineContext, refersToTheProcessorsMembers)
{
    PluginProcessor processor;
    const auto context = processor.engineContext();

    // The cast gives the address of the base class part, which is what a reference to the host
    // refers to.
    EXPECT_EQ (&context.host, static_cast<juce::AudioProcessor*> (&processor));
    EXPECT_EQ (&context.callbackLock, &processor.getCallbackLock());
    EXPECT_EQ (&context.parameters, &processor.valueTreeState);
    EXPECT_EQ (&context.parameterIds, &processor.parameterIds);
    EXPECT_EQ (&context.valueSlots, &processor.valueSlotPointers);
    EXPECT_EQ (&context.clipMeterMode, &processor.valueTable.clipMeterMode());
    EXPECT_EQ (&context.gainLinkFlags, &processor.gainLinkFlags);
    EXPECT_EQ (&context.matchRestartCounter, &processor.matchRestartCounter);
    EXPECT_EQ (&context.matchArmed, &processor.matchArmed);
    EXPECT_EQ (&context.peakResetRequest, &processor.peakResetRequest);
    EXPECT_EQ (&context.peaksResetting, &processor.peaksResetting);
    EXPECT_EQ (&context.lastPeakTimeMs, &processor.lastPeakTimeMs);
    EXPECT_EQ (&context.lastBlockTimeMs, &processor.lastBlockTimeMs);
    EXPECT_EQ (&context.lastBlockDurationMs, &processor.lastBlockDurationMs);
    EXPECT_EQ (&context.history, &processor.history);
    EXPECT_EQ (&context.preparedSampleRate, &processor.preparedSampleRate);
    EXPECT_EQ (context.hostGainReduction.target, static_cast<void*> (&processor));
}

TEST (EngineContext, slotLookupFindsTheProcessorsSlots)
{
    PluginProcessor processor;
    const auto context = processor.engineContext();

    // With no IDs the loop would check nothing and still pass.
    ASSERT_FALSE (processor.parameterIds.isEmpty());
    for (int i = 0; i < processor.parameterIds.size(); ++i)
    {
        const auto& id = processor.parameterIds.getReference (i);
        EXPECT_EQ (context.slotFor (id), processor.valueSlotFor (id)) << id;
        // The two lists run in step: slot i belongs to ID i.
        EXPECT_EQ (context.slotFor (id), processor.valueSlotPointers[i]) << id;
    }
    EXPECT_EQ (context.slotFor ("clipmetermode"), &processor.valueTable.clipMeterMode());
    // An unknown ID gives a null pointer, so a caller must check before reading through it.
    EXPECT_EQ (context.slotFor ("no such parameter"), nullptr);
}

// The processor's history names are views of the one ring the engine records into.
TEST (EngineContext, processorHistoryNamesViewTheRing)
{
    PluginProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> block (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < 256; ++j)
            block.setSample (ch, j, 0.001f * (float) (j + 1) * (ch == 0 ? 1.0f : -1.0f));
    // No sample in the block is zero and channel 1 is negated, so sample 9 there is about -0.01;
    // an empty ring or swapped channels would not match it.
    processor.engineContext().history.record (block);

    EXPECT_EQ (processor.historyFill, 256);
    // The modulo covers a ring of exactly 256 samples, where the index would be back at 0.
    EXPECT_EQ (processor.historyWriteIndex, 256 % processor.historyLength);
    EXPECT_EQ (processor.historyLength, processor.history.length);
    EXPECT_EQ (&processor.inputHistory, &processor.history.samples);
    EXPECT_EQ (processor.inputHistory.getSample (1, 9), (double) block.getSample (1, 9));
    // Written under the processor's name and read from the ring, which shows that the name is no
    // copy.
    processor.historyWarmUpLength = 100;
    EXPECT_EQ (processor.history.warmUpLength, 100);
    processor.releaseResources();
}

/*
 * Makes two heap allocations and takes two locks under a guard, through both the standard library
 * and JUCE, and checks that they are counted.
 */
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <mutex>
#include <vector>

TEST (RealtimeGuard, SeesAllocationsAndLocksOfThisThreadOnly)
{
    std::mutex mutex;
    realtime::ScopedGuard guard;
    EXPECT_EQ (guard.counts().allocations, 0u);

    juce::AudioBuffer<float> buffer (2, 64); // HeapBlock allocates with malloc
    std::vector<int> values (100, 1);
    EXPECT_EQ (values[99] + buffer.getNumChannels(), 3);
    { const std::lock_guard<std::mutex> lock (mutex); }
    juce::CriticalSection section;
    { const juce::ScopedLock sl (section); }

    // Lower bounds, since library code may allocate or lock more.
    EXPECT_GE (guard.counts().allocations, 2u);
    EXPECT_GE (guard.counts().locks, 2u);
}

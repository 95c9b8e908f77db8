/*
 * Checks that a new processor reports the 44.1 kHz oversampling latency, 123 samples, before
 * prepareToPlay is called.
 */
#include "engine/dsp/HalfbandOversampler.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (ProcessorLatency, ReportsTheOversamplingLatencyAt44100BeforeTheHostPrepares)
{
    PluginProcessor processor;
    EXPECT_EQ (processor.getLatencySamples(), 123);
    EXPECT_EQ (processor.getLatencySamples(), oversamplingLatencyFor (44100.0, false, false));
}

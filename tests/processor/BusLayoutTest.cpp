/*
 * Asks a newly made PluginProcessor which bus layouts it supports and what it reports about itself
 * to a host. The layout test turns each table row into a JUCE layout and compares the answer with
 * the expected one.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// One row of the layout table: the three channel sets and the answer expected for them.
struct LayoutCase
{
    Set input, sidechain, output;
    bool accepted;
};

juce::AudioProcessor::BusesLayout makeLayout (const LayoutCase& c)
{
    juce::AudioProcessor::BusesLayout layout;
    // The order counts: input bus 0 is the main input and bus 1 the sidechain.
    layout.inputBuses.add (c.input);
    layout.inputBuses.add (c.sidechain);
    layout.outputBuses.add (c.output);
    return layout;
}
} // namespace

TEST (ProcessorBuses, AcceptsMonoOrStereoMainWithEqualInputAndAnySidechainUpToStereo)
{
    // The sidechain need not match the main width, so a mono main with a stereo sidechain passes.
    // A mono input with a stereo output fails, and so does a disabled main bus.
    const LayoutCase cases[] = {
        { Set::mono(), Set::disabled(), Set::mono(), true },
        { Set::stereo(), Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::disabled(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), Set::mono(), true },
        { Set::mono(), Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), Set::mono(), false },
        { Set::create5point1(), Set::disabled(), Set::create5point1(), false },
        { Set::stereo(), Set::create5point1(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), Set::disabled(), false },
    };

    PluginProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (makeLayout (c)), c.accepted)
            << c.input.getDescription() << " / " << c.sidechain.getDescription() << " / "
            << c.output.getDescription();
}

TEST (ProcessorBasics, NameTailProgramsAndBypassParameter)
{
    PluginProcessor processor;
    EXPECT_EQ (processor.getName(), "Z47 Vorlaine");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 1.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    EXPECT_TRUE (processor.supportsDoublePrecisionProcessing());
    // Double precision is already in use here, before any prepare call.
    EXPECT_TRUE (processor.isUsingDoublePrecision());

    auto* bypass = processor.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // The host's bypass must be the very parameter object in the value tree, not a second one with
    // the same value.
    EXPECT_EQ (bypass, processor.valueTreeState.getParameter ("bypss"));
}

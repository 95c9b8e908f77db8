#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Makes processors created on this thread believe they run under the given plug-in wrapper, and
// puts back the type that was in force before.
class ScopedWrapperType
{
public:
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
        : previous (currentType())
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    }

    ~ScopedWrapperType() { juce::AudioProcessor::setTypeOfNextNewPlugin (previous); }

    // The type the next processor created on this thread will get.
    static juce::AudioProcessor::WrapperType currentType()
    {
        Probe probe;
        return probe.wrapperType;
    }

private:
    struct Probe final : juce::AudioProcessor
    {
        using juce::AudioProcessor::processBlock;
        const juce::String getName() const override { return {}; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    juce::AudioProcessor::WrapperType previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedWrapperType)
};

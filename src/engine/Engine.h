#pragma once

#include "processor/PluginProcessor.h"

// One complete signal chain prepared for one sample rate, block size and oversampling setting.
// Placeholder: passes audio through unchanged with no latency until the chain lands.
class PluginProcessor::Engine
{
public:
    explicit Engine (PluginProcessor& owner);
    ~Engine();

    void prepare (double sampleRate, int largestBlock, const EngineSettings& config);
    void prepareParameters (double sampleRate, int largestBlock, const EngineSettings& config);
    void resetState (bool resetGains, bool clearDryDelay) noexcept;
    void resetLevelMeters() noexcept;

    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept;
    void process (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept;

    void parameterChanged (const juce::String& id, float value) noexcept;

    int getLatencySamples() const noexcept { return latencySamples.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate; }

    // Start-up fade (silence or dry for the latency, then a short fade in).
    int startupCounter = 0;
    int startupSilenceLength = 0;
    int startupFadeLength = 1;
    bool startupActive = false;
    bool startupFromSilence = false;

private:
    template <typename Sample>
    void processBlock (juce::AudioBuffer<Sample>& buffer) noexcept;

    PluginProcessor& processor;
    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    std::atomic<int> latencySamples { 0 };
};

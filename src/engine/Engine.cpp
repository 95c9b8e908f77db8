#include "engine/Engine.h"

#include "platform/Clock.h"

PluginProcessor::Engine::Engine (PluginProcessor& owner) : processor (owner) {}

PluginProcessor::Engine::~Engine() = default;

void PluginProcessor::Engine::prepare (double rate, int largestBlock, const EngineSettings&)
{
    sampleRate = rate;
    maxBlockSize = juce::jmax (1, largestBlock);
    latencySamples.store (0, std::memory_order_relaxed);
}

void PluginProcessor::Engine::prepareParameters (double, int, const EngineSettings&) {}

void PluginProcessor::Engine::resetState (bool, bool) noexcept {}

void PluginProcessor::Engine::resetLevelMeters() noexcept {}

void PluginProcessor::Engine::parameterChanged (const juce::String&, float) noexcept {}

template <typename Sample>
void PluginProcessor::Engine::processBlock (juce::AudioBuffer<Sample>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    const auto now = platform::millisecondCounter();
    processor.lastBlockTimeMs.store (now, std::memory_order_relaxed);
    processor.lastBlockDurationMs.store ((uint32_t) std::ceil (n * 1000.0 / juce::jmax (1.0, sampleRate)),
                                         std::memory_order_relaxed);

    // Outputs without a matching input are silent.
    const auto inputs = processor.getTotalNumInputChannels();
    for (int ch = inputs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);
}

void PluginProcessor::Engine::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&, bool) noexcept
{
    processBlock (buffer);
}

void PluginProcessor::Engine::process (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&, bool) noexcept
{
    processBlock (buffer);
}

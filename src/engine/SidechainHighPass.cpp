/*
 * Filters the detector signal in place with one of two high-passes tuned to the same cutoff. Both
 * are redesigned together, so either order can be picked per block, but only the picked one runs
 * and advances its state.
 */
#include "engine/SidechainHighPass.h"

#include <algorithm>

SidechainHighPass::SidechainHighPass()
{
    twoPole.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    twoPole.setResonance (resonance);
}

void SidechainHighPass::prepare (const juce::dsp::ProcessSpec& baseSpec)
{
    rate = baseSpec.sampleRate;
    channels = std::max<size_t> (1, baseSpec.numChannels);
    onePole.setDesign ((float) cutoff, 0.5f, 1.0f);
    onePole.prepare (baseSpec);
    twoPole.prepare ({ rate, baseSpec.maximumBlockSize, (juce::uint32) channels });
    // Runs once rate is updated, because the upper cutoff limit depends on it: 22005.9 Hz at 44.1
    // kHz.
    designTwoPole();
    twoPole.reset();
}

void SidechainHighPass::reset() noexcept
{
    onePole.reset();
    twoPole.reset();
}

void SidechainHighPass::designTwoPole() noexcept
{
    // The state-variable filter asserts a cutoff below Nyquist; it is off below 10 Hz anyway.
    twoPole.setCutoffFrequency (std::clamp (cutoff, 1.0, 0.499 * rate));
}

// Changes the designs without calling reset on either filter.
bool SidechainHighPass::setCutoff (double frequencyHz) noexcept
{
    if (frequencyHz == cutoff)
        return false;
    cutoff = frequencyHz;
    onePole.setDesign ((float) cutoff, 0.5f, 1.0f);
    designTwoPole();
    return true;
}

void SidechainHighPass::process (const juce::dsp::AudioBlock<double>& detector, int order) noexcept
{
    if (! isOn())
        return;
    if (order == 0)
    {
        onePole.process (detector);
        return;
    }
    // The two-pole is prepared for this many channels; further detector channels pass unfiltered.
    const auto numChannels = std::min (detector.getNumChannels(), channels);
    const auto n = detector.getNumSamples();
    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        auto* data = detector.getChannelPointer (ch);
        for (size_t i = 0; i < n; ++i)
            data[i] = twoPole.processSample ((int) ch, data[i]);
    }
    // Flushes tiny leftover state values to zero so that decaying tails don't run into slow
    // denormal arithmetic.
    twoPole.snapToZero();
}

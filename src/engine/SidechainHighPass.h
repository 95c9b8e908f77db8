#pragma once

#include "engine/IirFilter.h"

// The detector's high-pass at the base rate: a first-order filter or a two-pole state-variable
// filter (resonance 1/sqrt 2), both at the "hpass" frequency. Below 10 Hz the filter is off.
class SidechainHighPass
{
public:
    static constexpr double offBelowHz = 10.0;
    static constexpr double resonance = 0.70710678118654752440;

    SidechainHighPass();

    void prepare (const juce::dsp::ProcessSpec& baseSpec);
    void reset() noexcept;

    // Redesigns both filters when the frequency changed. Returns whether it did.
    bool setCutoff (double frequencyHz) noexcept;

    // order 0: the one-pole; otherwise the two-pole.
    void process (const juce::dsp::AudioBlock<double>& detector, int order) noexcept;

    double getCutoff() const noexcept { return cutoff; }
    bool isOn() const noexcept { return cutoff >= offBelowHz; }

private:
    void designTwoPole() noexcept;

    IirFilter onePole { IirFilter::firstOrderHighPass };
    juce::dsp::StateVariableTPTFilter<double> twoPole;
    double cutoff = 1000.0; // Hz
    double rate = 44100.0;
    size_t channels = 2;
};

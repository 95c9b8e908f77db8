#pragma once

#include "engine/dsp/IirFilter.h"
#include "engine/dsp/SidechainFilterRun.h"

// The detector's high-pass at the base rate: a first-order filter or a two-pole state-variable
// filter (resonance 1/sqrt 2, topology-preserving, as the framework's), both at the "hpass"
// frequency. Below 10 Hz the filter is off. Two channels run side by side in one SSE2 register.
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

    // process, then the filters of chain in turn (see IirFilter::processChain), in one pass over
    // the samples with the same arithmetic, so the same bits. Returns false, having done nothing,
    // unless the two-pole runs on a two-channel block and the chain is 0..4 filters that run
    // lanes.
    bool processThenChain (const juce::dsp::AudioBlock<double>& detector, int order, IirFilter* const* chain,
                           int count) noexcept;
    // The same reading source (channels x at least the detector's samples; it may be the
    // detector itself) and writing the detector: what copying source into it first gives.
    bool processThenChain (const juce::dsp::AudioBlock<const double>& source, const juce::dsp::AudioBlock<double>& detector,
                           int order, IirFilter* const* chain, int count) noexcept;

    // processThenChain in pieces: loads the filters into run (reading source, writing the
    // detector) where processThenChain would run, else returns false, having done nothing. The
    // run must be finished (SidechainFilterRun::finish) before these filters are used again.
    bool beginRun (const juce::dsp::AudioBlock<const double>& source, const juce::dsp::AudioBlock<double>& detector,
                   int order, IirFilter* const* chain, int count, SidechainFilterRun& run) noexcept;
    // Stores a run's state back (what SidechainFilterRun::finish does after the last samples).
    void endRun (SidechainFilterRun& run) noexcept;

    double getCutoff() const noexcept { return cutoff; }
    bool isOn() const noexcept { return cutoff >= offBelowHz; }

private:
    void designTwoPole() noexcept;
    void processTwoPoleReference (const juce::dsp::AudioBlock<double>& detector) noexcept;
    void processTwoPolePair (double* left, double* right, size_t n) noexcept;
    void snapTwoPoleToZero() noexcept;

    IirFilter onePole { IirFilter::firstOrderHighPass };
    // The two-pole's design and per-channel states.
    double g = 0.0, h = 0.0, r2 = 0.0;
    std::vector<double> s1 = std::vector<double> (2), s2 = std::vector<double> (2);
    double cutoff = 1000.0; // Hz
    double rate = 44100.0;
    size_t channels = 2;
};

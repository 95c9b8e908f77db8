/*
 * Runs the detector through up to two EQ bands, optionally straight after the high-pass. Each
 * processing call has two routes: a fused one, where chainFor collects the switched-on bands'
 * filters into one array for a single pass, and a plain one that runs high-pass, first band and
 * second band in turn. The reference switch selects the plain route, and a high-pass that declines
 * the fused pass leads there too. Both routes keep the same filter order. beginRunAfter only
 * starts the fused pass, and the caller has to finish it.
 */
#include "engine/dsp/SidechainEq.h"

#include "engine/dsp/DspReference.h"

void SidechainEq::prepare (const juce::dsp::ProcessSpec& baseSpec)
{
    for (auto& b : bands)
        b.prepare (baseSpec, baseSpec.sampleRate);
}

void SidechainEq::reset() noexcept
{
    for (auto& b : bands)
        b.reset();
}

void SidechainEq::updateCoefficients (float frequency1, float gain1, float frequency2, float gain2,
                                      float drift) noexcept
{
    bands[0].updateCoefficients (frequency1, gain1, drift);
    bands[1].updateCoefficients (frequency2, gain2, drift);
}

void SidechainEq::process (const juce::dsp::AudioBlock<double>& detector, bool on1, int type1, bool on2,
                           int type2) noexcept
{
    if (! dspReference::active())
    {
        // Both bands' filters in one pass over the detector.
        IirFilter* chain[4] {};
        // chainFor fills the array and returns its count within the same call. With both bands off
        // the count is 0.
        IirFilter::processChain (chain, chainFor (on1, type1, on2, type2, chain), detector);
        return;
    }

    if (on1)
        bands[0].processType (type1, detector);
    if (on2)
        bands[1].processType (type2, detector);
}

int SidechainEq::chainFor (bool on1, int type1, bool on2, int type2, IirFilter** chain) noexcept
{
    // The count passes through both bands, so the second appends behind whatever the first added.
    // If the first band is off, the second starts at slot 0.
    int count = 0;
    if (on1)
        count = bands[0].appendFilters (type1, chain, count);
    if (on2)
        count = bands[1].appendFilters (type2, chain, count);
    return count;
}

void SidechainEq::processAfter (SidechainHighPass& highPass, int order, const juce::dsp::AudioBlock<double>& detector,
                                bool on1, int type1, bool on2, int type2) noexcept
{
    if (! dspReference::active())
    {
        IirFilter* chain[4] {};
        // A false return means the detector was not touched, so the separate passes below start
        // from unfiltered samples.
        if (highPass.processThenChain (detector, order, chain, chainFor (on1, type1, on2, type2, chain)))
            return;
    }
    highPass.process (detector, order);
    process (detector, on1, type1, on2, type2);
}

void SidechainEq::processAfter (SidechainHighPass& highPass, int order, const juce::dsp::AudioBlock<const double>& source,
                                const juce::dsp::AudioBlock<double>& detector, bool on1, int type1, bool on2,
                                int type2) noexcept
{
    if (! dspReference::active())
    {
        IirFilter* chain[4] {};
        if (highPass.processThenChain (source, detector, order, chain, chainFor (on1, type1, on2, type2, chain)))
            return;
    }
    // When source and detector share their first channel pointer the samples are already in place.
    // Otherwise the source, which may be longer, is cut to the detector's length before the copy.
    if (source.getChannelPointer (0) != detector.getChannelPointer (0))
        detector.copyFrom (source.getSubBlock (0, detector.getNumSamples()));
    processAfter (highPass, order, detector, on1, type1, on2, type2);
}

bool SidechainEq::beginRunAfter (SidechainHighPass& highPass, int order, const juce::dsp::AudioBlock<const double>& source,
                                 const juce::dsp::AudioBlock<double>& detector, bool on1, int type1, bool on2, int type2,
                                 SidechainFilterRun& run) noexcept
{
    if (dspReference::active())
        return false;
    IirFilter* chain[4] {};
    // The local array may go out of scope here because beginRun copies the filter pointers into
    // the run.
    return highPass.beginRun (source, detector, order, chain, chainFor (on1, type1, on2, type2, chain), run);
}

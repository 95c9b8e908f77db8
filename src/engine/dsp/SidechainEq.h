#pragma once

#include "engine/dsp/EqBand.h"
#include "engine/dsp/SidechainHighPass.h"

// The two detector EQ bands at the base rate. Their on switches and types are the taken
// (switched) settings, which change only at full dry, so no fade is needed here.
class SidechainEq
{
public:
    void prepare (const juce::dsp::ProcessSpec& baseSpec);
    void reset() noexcept;

    void updateCoefficients (float frequency1, float gain1, float frequency2, float gain2, float drift) noexcept;

    // Types outside 0..2 process nothing.
    void process (const juce::dsp::AudioBlock<double>& detector, bool on1, int type1, bool on2, int type2) noexcept;

    // highPass.process (detector, order), then process: in one pass over the detector where the
    // filters allow it (see SidechainHighPass::processThenChain).
    void processAfter (SidechainHighPass& highPass, int order, const juce::dsp::AudioBlock<double>& detector, bool on1,
                       int type1, bool on2, int type2) noexcept;
    // The same on a copy of source (channels x at least the detector's samples) in the detector,
    // without the copy where the one pass runs.
    void processAfter (SidechainHighPass& highPass, int order, const juce::dsp::AudioBlock<const double>& source,
                       const juce::dsp::AudioBlock<double>& detector, bool on1, int type1, bool on2, int type2) noexcept;

    // processAfter from source in pieces: begins run where the one pass runs (see
    // SidechainHighPass::beginRun), else returns false, having done nothing.
    bool beginRunAfter (SidechainHighPass& highPass, int order, const juce::dsp::AudioBlock<const double>& source,
                        const juce::dsp::AudioBlock<double>& detector, bool on1, int type1, bool on2, int type2,
                        SidechainFilterRun& run) noexcept;

    const EqBand& band (int b) const noexcept { return bands[(size_t) b]; }

private:
    int chainFor (bool on1, int type1, bool on2, int type2, IirFilter** chain) noexcept;

    std::array<EqBand, 2> bands { EqBand (EqBand::Kind::scEq1), EqBand (EqBand::Kind::scEq2) };
};

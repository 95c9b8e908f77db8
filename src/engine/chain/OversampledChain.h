#pragma once

#include "engine/dsp/HalfbandOversampler.h"
#include "engine/dsp/SidechainFilterRun.h"
#include "engine/dsp/SideUpsampler.h"
#include "engine/dsp/TransformerCore.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <vector>

// The oversampled core of the chain: the main half-band oversampler for the wet signal and two
// side upsamplers that bring the detector and the dry signal to the same rate and alignment.
class OversampledChain
{
public:
    void prepare (double sampleRate, int largestBlock, bool eco, bool trueLatency);

    // Callback A gets the upsampled detector, callback B the upsampled dry signal.
    void setCallbacks (CoreCallback afterInput, CoreCallback afterOutput) noexcept;

    // One chunk. wet (1 or 2 channels) is processed in place; detector and dry hold at least as
    // many samples as wet. The first chunk after prepare or clearWarmedUp resets every filter
    // and settles it on the chunk's first samples. Returns the number of wet samples processed
    // (the chunk cut to the prepared largest block).
    // detectorFilters: a begun run of the detector's filters that writes the detector (which
    // holds their output only once it is finished). It is finished before the detector is read,
    // stepped beside the dry upsampling where that can take it.
    int process (const juce::dsp::AudioBlock<double>& wet,
                 const juce::dsp::AudioBlock<const double>& detector,
                 const juce::dsp::AudioBlock<const double>& dry,
                 int32_t inMode, const TransformerSettings& inSettings,
                 int32_t outMode, const TransformerSettings& outSettings,
                 SidechainFilterRun* detectorFilters = nullptr) noexcept;

    // The next chunk resets and warms up again.
    void clearWarmedUp() noexcept { warmedUp = false; }
    bool isWarmedUp() const noexcept { return warmedUp; }

    int getLatency() const noexcept { return latency; }
    int getFactor() const noexcept { return oversampler.getFactor(); }
    HalfbandOversampler& getOversampler() noexcept { return oversampler; }

    // Where the wet input (or the detector) is the dry one bit for bit and has been for long
    // enough, the dry upsampler's output is its upsampled signal too, and it is not upsampled
    // again (on by default; the tests compare both ways). Calls that took the dry upsampler's
    // output for the wet or the detector, by every chain so far.
    static void setSharedUpsampling (bool on) noexcept { sharing.store (on, std::memory_order_relaxed); }
    static int64_t sharedCalls() noexcept { return sharedCallCount.load (std::memory_order_relaxed); }

private:
    static void channelPointers (const juce::dsp::AudioBlock<const double>& block, const double* (&out)[2],
                                 int& count) noexcept;

    SideUpsampler detectorUpsampler, dryUpsampler;
    HalfbandOversampler oversampler;
    std::vector<double> scratch; // second channel of a mono bus
    int latency = 0;
    bool warmedUp = false;

    // The main up stages' state is the dry upsampler's (theirs is left behind until taken back).
    bool upShared = false;
    // Input samples in a row that were the same for wet and dry and that both up cascades took.
    int sameInputRun = 0;
    // The same for the detector upsampler.
    bool detectorShared = false;
    int sameDetectorRun = 0;
    static inline std::atomic<bool> sharing { true };
    static inline std::atomic<int64_t> sharedCallCount { 0 };
};

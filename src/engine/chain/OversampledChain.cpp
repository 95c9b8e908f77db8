#include "engine/chain/OversampledChain.h"

#include "engine/dsp/DspReference.h"

#include <algorithm>
#include <cstring>

void OversampledChain::prepare (double sampleRate, int largestBlock, bool eco, bool trueLatency)
{
    const int fullFactor = oversamplingFactorFor (sampleRate, false);
    int factor = fullFactor;
    int extraDelay = 0;

    if (eco)
    {
        factor = std::max (1, fullFactor / 2);
        // Without true latency ECO keeps the full-rate latency so the host's delay stays put.
        if (! trueLatency)
            extraDelay = oversamplingStageLatency (fullFactor) - oversamplingStageLatency (factor);
    }

    oversampler.prepare (sampleRate, largestBlock, factor, extraDelay);
    latency = oversampler.getLatency();
    scratch.assign ((size_t) std::max (1, largestBlock), 0.0);

    for (SideUpsampler* side : { &detectorUpsampler, &dryUpsampler })
        side->prepare (largestBlock, factor);

    warmedUp = false;
    upShared = detectorShared = false;
    sameInputRun = sameDetectorRun = 0;
}

void OversampledChain::setCallbacks (CoreCallback afterInput, CoreCallback afterOutput) noexcept
{
    oversampler.setCallbacks (afterInput, afterOutput);
}

void OversampledChain::channelPointers (const juce::dsp::AudioBlock<const double>& block,
                                        const double* (&out)[2], int& count) noexcept
{
    count = (int) std::min<size_t> (block.getNumChannels(), 2);
    out[0] = count > 0 ? block.getChannelPointer (0) : nullptr;
    out[1] = count > 1 ? block.getChannelPointer (1) : out[0];
}

int OversampledChain::process (const juce::dsp::AudioBlock<double>& wet,
                               const juce::dsp::AudioBlock<const double>& detector,
                               const juce::dsp::AudioBlock<const double>& dry,
                               int32_t inMode, const TransformerSettings& inSettings,
                               int32_t outMode, const TransformerSettings& outSettings,
                               SidechainFilterRun* detectorFilters) noexcept
{
    oversampler.getInputTransformer().setMode (inMode, inSettings);
    oversampler.getOutputTransformer().setMode (outMode, outSettings);

    const int wetChannels = (int) std::min<size_t> (wet.getNumChannels(), 2);
    // The detector's filters beside the dry upsampling, only where nothing reads the detector
    // before it: not while warming up (the detector's first samples), nor while the detector
    // upsampler's state is the dry one's (the check whether it stays so reads the detector first;
    // without it the sharing would end).
    if (detectorFilters != nullptr
        && (wetChannels == 0 || ! warmedUp || detectorShared || dry.getNumChannels() == 0))
    {
        detectorFilters->finish();
        detectorFilters = nullptr;
    }
    if (wetChannels == 0)
        return 0;

    const int n = (int) wet.getNumSamples();
    double* wet0 = wet.getChannelPointer (0);
    const bool stereo = wetChannels > 1;
    double* wet1 = stereo ? wet.getChannelPointer (1) : scratch.data();

    const double* det[2];
    const double* dr[2];
    int detChannels = 0, dryChannels = 0;
    channelPointers (detector, det, detChannels);
    channelPointers (dry, dr, dryChannels);

    // The wet input the dry one bit for bit, both stereo, both upsampled block by block alike.
    const int count = std::min (n, oversampler.getCapacity());
    const bool sameInput = sharing.load (std::memory_order_relaxed) && warmedUp && stereo && dryChannels == 2
                           && oversampler.getFactor() > 1 && dryUpsampler.getFactor() == oversampler.getFactor()
                           && count > 0 && (int) dry.getNumSamples() >= n && oversampler.upsamplesInBlocks()
                           && std::memcmp (wet0, dr[0], sizeof (double) * (size_t) count) == 0
                           && std::memcmp (wet1, dr[1], sizeof (double) * (size_t) count) == 0;
    const auto detectorIsDry = [&] {
        return sharing.load (std::memory_order_relaxed) && warmedUp && detChannels == 2 && dryChannels == 2
               && dryUpsampler.getFactor() > 1 && count > 0 && (int) detector.getNumSamples() >= n
               && (int) dry.getNumSamples() >= n && ! dspReference::active()
               && std::memcmp (det[0], dr[0], sizeof (double) * (size_t) count) == 0
               && std::memcmp (det[1], dr[1], sizeof (double) * (size_t) count) == 0;
    };
    // with the detector's filters still to run, not shared (see above), so not taken here
    bool sameDetector = detectorFilters == nullptr && detectorIsDry();
    if (detectorShared && ! sameDetector)
    {
        detectorUpsampler.takeState (dryUpsampler);
        detectorShared = false;
        sameDetectorRun = 0;
    }
    if (upShared && ! sameInput)
    {
        // the dry upsampler's state is the one the main up stages would have now
        const HalfbandUpStage* stages[2][2];
        dryUpsampler.currentStages (stages);
        oversampler.takeUpState (stages);
        upShared = false;
        sameInputRun = 0;
    }

    if (! warmedUp)
    {
        upShared = detectorShared = false;
        sameInputRun = sameDetectorRun = 0;
        oversampler.reset();
        detectorUpsampler.reset();
        dryUpsampler.reset();
        if (n > 0)
        {
            oversampler.warmUp (wet0[0], stereo ? wet1[0] : wet0[0]);
            if (detChannels > 0 && detector.getNumSamples() > 0)
                detectorUpsampler.warmUp (det[0][0], det[1][0]);
            if (dryChannels > 0 && dry.getNumSamples() > 0)
                dryUpsampler.warmUp (dr[0][0], dr[1][0]);
            warmedUp = true;
        }
    }

    // Where the main up stages take the dry upsampler's output, it goes straight into their buffers too.
    double* const sharedOut0 = upShared ? oversampler.upsampledBuffer (0) : nullptr;
    double* const sharedOut1 = upShared ? oversampler.upsampledBuffer (1) : nullptr;
    const auto upsampleDry = [&] (SidechainFilterRun* run) {
        dryUpsampler.process (dr, dryChannels, std::min (n, (int) dry.getNumSamples()), sharedOut0, sharedOut1, run);
    };
    if (detectorFilters != nullptr)
    {
        // the dry signal first, the detector's filters in its kernels' idle slots
        upsampleDry (detectorFilters);
        detectorFilters->finish();
        sameDetector = detectorIsDry();
    }
    if (detectorShared)
        sharedCallCount.fetch_add (1, std::memory_order_relaxed);
    else
        detectorUpsampler.process (det, detChannels, std::min (n, (int) detector.getNumSamples()));
    if (detectorFilters == nullptr)
        upsampleDry (nullptr);
    const SideUpsampler& detectorSide = detectorShared ? dryUpsampler : detectorUpsampler;
    oversampler.setSideSignals (detectorSide.getOutput (0), detectorSide.getOutput (1), dryUpsampler.getOutput (0),
                                dryUpsampler.getOutput (1));
    sameDetectorRun = sameDetector ? std::min (sameDetectorRun + count, HalfbandOversampler::upMemory) : 0;
    detectorShared = sameDetectorRun >= HalfbandOversampler::upMemory;

    if (upShared)
    {
        sharedCallCount.fetch_add (1, std::memory_order_relaxed);
        return oversampler.process (wet0, wet1, wet0, wet1, n, sharedOut0, sharedOut1);
    }

    const int done = oversampler.process (wet0, stereo ? wet1 : nullptr, wet0, wet1, n);
    // after enough of the same input both cascades hold the same state
    sameInputRun = sameInput ? std::min (sameInputRun + count, HalfbandOversampler::upMemory) : 0;
    upShared = sameInputRun >= HalfbandOversampler::upMemory;
    return done;
}

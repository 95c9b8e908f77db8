#pragma once

#include "engine/dsp/HalfbandPhaseFilter.h"

#include <vector>

// Brings a side signal (detector or dry) up to the core's rate with the same half-band filters
// as the main path, so it lines up with the wet signal inside the core.
class SideUpsampler
{
public:
    // factor 1, 2 or 4.
    void prepare (int largestBlock, int factor);
    void reset() noexcept;
    void warmUp (double x0, double x1) noexcept;

    // channels: numChannels arrays of n samples (a mono block is used for both outputs).
    // Upsamples min(n, prepared largest block) samples; at factor 1 the outputs are the inputs.
    // copy0, copy1 (factor above 1): the outputs go there too, in the same pass where it can.
    // run: where the kernels can, they step it beside their sums (its first half in the first of
    // two stages, the rest in the second); what they leave is left for the caller to step.
    void process (const double* const* channels, int numChannels, int n, double* copy0 = nullptr,
                  double* copy1 = nullptr, SidechainFilterRun* run = nullptr) noexcept;

    const double* getOutput (int channel) const noexcept { return outputs[channel == 0 ? 0 : 1]; }

    // The up stages, stages[channel][0] (199 taps) and [1] (97 taps, at factor 4), after
    // writing the block path's windows back into them.
    void currentStages (const HalfbandUpStage* (&stages)[2][2]) noexcept;
    // Takes the state of another upsampler of the same factor, as if it had taken its input.
    void takeState (SideUpsampler& other) noexcept;
    int getFactor() const noexcept { return factor; }

private:
    void upsample (int channel, double x, double* out) noexcept;
    // Both stages over n samples of each channel into the buffers (and copy0, copy1 where given);
    // second false: channel 1's stages are left alone and its buffer gets a scratch lane.
    void upsampleBlock (const double* left, const double* right, bool second, int n, double* copy0 = nullptr,
                        double* copy1 = nullptr, SidechainFilterRun* run = nullptr) noexcept;

    const double* outputs[2] = { nullptr, nullptr };
    HalfbandUpStage stage1[2], stage2[2]; // 199 and 97 taps
    std::vector<double> buffers[2];
    HalfbandStereoBlock block;
    int factor = 1;
    int capacity = 0;
};

/*
 * Raises one or two channels to two or four times their rate through cascaded halfband stages and
 * publishes the result as a pair of pointers in outputs. prepare must come first, as it sets the
 * factor, filter designs and buffer sizes that process relies on.
 */
#include "engine/SideUpsampler.h"

#include "engine/HalfbandOversampler.h"

#include <algorithm>

void SideUpsampler::prepare (int largestBlock, int newFactor)
{
    // Rounds down to a supported factor: 3 gives 2, 8 gives 4, 0 gives 1.
    factor = newFactor >= 4 ? 4 : newFactor >= 2 ? 2 : 1;
    capacity = std::max (1, largestBlock);

    const auto first = designKaiserHalfband (HalfbandOversampler::upTaps[0], HalfbandOversampler::kaiserBeta);
    const auto second = designKaiserHalfband (HalfbandOversampler::upTaps[1], HalfbandOversampler::kaiserBeta);
    for (int ch = 0; ch < 2; ++ch)
    {
        stage1[ch].setDesign (first);
        stage2[ch].setDesign (second);
        buffers[ch].assign ((size_t) capacity * (size_t) factor, 0.0);
    }
    outputs[0] = outputs[1] = nullptr;
    reset();
}

void SideUpsampler::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        stage1[ch].reset();
        stage2[ch].reset();
    }
}

// Writes factor samples to out. Needs a factor of 2 or 4; both callers return early at 1.
void SideUpsampler::upsample (int channel, double x, double* out) noexcept
{
    double a = 0.0, b = 0.0;
    stage1[channel].process (x, a, b);
    if (factor == 2)
    {
        out[0] = a;
        out[1] = b;
        return;
    }
    // a before b: the second stage keeps history, so its inputs must arrive in time order.
    stage2[channel].process (a, out[0], out[1]);
    stage2[channel].process (b, out[2], out[3]);
}

void SideUpsampler::warmUp (double x0, double x1) noexcept
{
    if (factor == 1)
        return;

    double samples[4];
    for (int round = 0; round < HalfbandOversampler::warmUpRounds; ++round)
    {
        upsample (0, x0, samples);
        upsample (1, x1, samples);
    }
}

void SideUpsampler::process (const double* const* channels, int numChannels, int n) noexcept
{
    if (numChannels <= 0 || channels == nullptr)
    {
        outputs[0] = outputs[1] = nullptr;
        return;
    }

    const bool stereo = numChannels > 1;

    if (factor == 1)
    {
        // No copy is made here, so outputs stay valid only as long as the caller's buffers.
        outputs[0] = channels[0];
        outputs[1] = stereo ? channels[1] : channels[0];
        return;
    }

    // Samples beyond the prepared capacity are left out, which keeps the writes inside the
    // buffers.
    const int count = std::clamp (n, 0, capacity);
    for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
    {
        const double* in = channels[ch];
        double* out = buffers[ch].data();
        for (int i = 0; i < count; ++i)
            upsample (ch, in[i], out + (size_t) i * (size_t) factor);
    }

    outputs[0] = buffers[0].data();
    outputs[1] = stereo ? buffers[1].data() : buffers[0].data();
}

/*
 * Raises one or two channels to 1, 2 or 4 times their rate through one or two halfband stages.
 * process normally hands whole blocks to upsampleBlock, while the reference mode steps upsample
 * sample by sample through the same stages. Code that touches the stages directly calls
 * block.flush() first, and reset calls block.invalidate() before clearing them. prepare must run
 * before process, since it sets the factor and sizes the buffers.
 */
#include "engine/dsp/SideUpsampler.h"

#include "engine/dsp/DspReference.h"
#include "engine/dsp/HalfbandOversampler.h"
#include "engine/dsp/SidechainFilterRun.h"

#include <algorithm>

void SideUpsampler::prepare (int largestBlock, int newFactor)
{
    // Other factors round down to a supported one: 3 becomes 2, 8 becomes 4, and 0 becomes 1.
    factor = newFactor >= 4 ? 4 : newFactor >= 2 ? 2 : 1;
    // At least 1, or the block loop in warmUp would never advance.
    capacity = std::max (1, largestBlock);

    const auto first = designKaiserHalfband (HalfbandOversampler::upTaps[0], HalfbandOversampler::kaiserBeta);
    const auto second = designKaiserHalfband (HalfbandOversampler::upTaps[1], HalfbandOversampler::kaiserBeta);
    for (int ch = 0; ch < 2; ++ch)
    {
        stage1[ch].setDesign (first);
        stage2[ch].setDesign (second);
        buffers[ch].assign ((size_t) capacity * (size_t) factor, 0.0);
    }
    // The second stage receives two samples per input sample, so a capacity of 512 needs 1024
    // positions at factor 4 but 512 at factor 2.
    block.prepare (capacity * std::max (1, factor / 2), (HalfbandOversampler::upTaps[0] + 1) / 2,
                   factor >= 4 ? 2 : factor >= 2 ? 1 : 0, 0);
    outputs[0] = outputs[1] = nullptr;
    reset();
}

void SideUpsampler::reset() noexcept
{
    block.invalidate();
    for (int ch = 0; ch < 2; ++ch)
    {
        stage1[ch].reset();
        stage2[ch].reset();
    }
}

void SideUpsampler::currentStages (const HalfbandUpStage* (&stages)[2][2]) noexcept
{
    block.flush();
    for (int ch = 0; ch < 2; ++ch)
    {
        stages[ch][0] = &stage1[ch];
        stages[ch][1] = &stage2[ch];
    }
}

// Copies the filter histories of both stages and channels; factor, capacity and buffers stay this
// object's own. Both sides are flushed before the windows are read or replaced, the other one
// inside currentStages.
void SideUpsampler::takeState (SideUpsampler& other) noexcept
{
    const HalfbandUpStage* stages[2][2];
    other.currentStages (stages);
    block.flush();
    for (int ch = 0; ch < 2; ++ch)
        for (HalfbandUpStage* to : { &stage1[ch], &stage2[ch] })
        {
            const HalfbandUpStage& from = *stages[ch][to == &stage1[ch] ? 0 : 1];
            to->phase0.setWindow (from.phase0.window(), 1);
            to->phase1.setWindow (from.phase1.window(), 1);
        }
}

// Writes factor values to out, for factors 2 and 4 only; callers handle factor 1 beforehand.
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
    // a precedes b in time, and the second stage keeps history, so the order of these calls
    // matters.
    stage2[channel].process (a, out[0], out[1]);
    stage2[channel].process (b, out[2], out[3]);
}

// Runs constant inputs through the stages so that their histories settle on x0 and x1; the output
// is discarded.
void SideUpsampler::warmUp (double x0, double x1) noexcept
{
    if (factor == 1)
        return;

    if (! dspReference::active())
    {
        // all rounds through each stage in turn: the same as round by round
        for (int done = 0; done < HalfbandOversampler::warmUpRounds;)
        {
            const int n = std::min (capacity, HalfbandOversampler::warmUpRounds - done);
            // Refilled each time round, because upsampleBlock leaves its output in these same
            // buffers.
            std::fill (buffers[0].begin(), buffers[0].begin() + n, x0);
            std::fill (buffers[1].begin(), buffers[1].begin() + n, x1);
            upsampleBlock (buffers[0].data(), buffers[1].data(), true, n);
            done += n;
        }
        return;
    }

    block.flush();
    double samples[4];
    for (int round = 0; round < HalfbandOversampler::warmUpRounds; ++round)
    {
        upsample (0, x0, samples);
        upsample (1, x1, samples);
    }
}

void SideUpsampler::upsampleBlock (const double* left, const double* right, bool second, int n, double* copy0,
                                   double* copy1, SidechainFilterRun* run) noexcept
{
    // the two stages take about the same work (half the taps on twice the positions)
    const int all = run != nullptr ? run->length : 0;
    double* in = block.upInput (stage1[0], second ? &stage1[1] : nullptr, 0);
    // The input is interleaved into the block's own storage before any output is written, which
    // lets warmUp pass the output buffers as input.
    for (int i = 0; i < n; ++i)
    {
        in[2 * i] = left[i];
        in[2 * i + 1] = right[i];
    }
    double* out0 = buffers[0].data();
    double* out1 = buffers[1].data();
    if (factor == 2)
    {
        block.upRun (stage1[0], second ? &stage1[1] : nullptr, 0, n, out0, out1, copy0, copy1, run, all);
        return;
    }
    // The first stage writes straight into the second stage's input, so that pointer is fetched
    // before either run. With n = 64, the second run takes 128 positions and yields 256 samples
    // per channel. A run of length 256 is given the target 128 in the first pass and 256 in the
    // second.
    double* middle = block.upInput (stage2[0], second ? &stage2[1] : nullptr, 1);
    block.upRun (stage1[0], second ? &stage1[1] : nullptr, 0, n, middle, nullptr, nullptr, nullptr, run, all / 2);
    block.upRun (stage2[0], second ? &stage2[1] : nullptr, 1, 2 * n, out0, out1, copy0, copy1, run, all);
}

void SideUpsampler::process (const double* const* channels, int numChannels, int n, double* copy0,
                             double* copy1, SidechainFilterRun* run) noexcept
{
    // Without input the outputs become null, while the filter histories and the copies stay
    // untouched.
    if (numChannels <= 0 || channels == nullptr)
    {
        outputs[0] = outputs[1] = nullptr;
        return;
    }

    const bool stereo = numChannels > 1;

    if (factor == 1)
    {
        // No filtering or copying here: the outputs alias the caller's channels and last only as
        // long as those do.
        outputs[0] = channels[0];
        outputs[1] = stereo ? channels[1] : channels[0];
        return;
    }

    // Samples beyond the prepared capacity are not processed.
    const int count = std::clamp (n, 0, capacity);
    // The block pass fills the copies itself only for stereo with both destinations given;
    // otherwise they are copied at the end.
    const bool copyInPass = stereo && copy0 != nullptr && copy1 != nullptr && ! dspReference::active();
    if (dspReference::active())
    {
        block.flush();
        for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
        {
            const double* in = channels[ch];
            double* out = buffers[ch].data();
            for (int i = 0; i < count; ++i)
                upsample (ch, in[i], out + (size_t) i * (size_t) factor);
        }
    }
    else if (count > 0)
    {
        upsampleBlock (channels[0], stereo ? channels[1] : channels[0], stereo, count, copyInPass ? copy0 : nullptr,
                       copyInPass ? copy1 : nullptr, run);
    }

    outputs[0] = buffers[0].data();
    // Mono shares the left buffer, so a requested copy1 receives the left channel too.
    outputs[1] = stereo ? buffers[1].data() : buffers[0].data();
    if (! copyInPass)
        for (int ch = 0; ch < 2; ++ch)
            if (double* copy = ch == 0 ? copy0 : copy1)
                std::copy (outputs[ch], outputs[ch] + (size_t) count * (size_t) factor, copy);
}

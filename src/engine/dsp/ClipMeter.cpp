/*
 * Measures how many dB a DynamicsPair takes away by comparing the mean channel RMS before and
 * after it runs in place. process handles a whole block, while processPiece carries its sums
 * across consecutive pieces and touches the meter only on the last. Both end in updateMeter, which
 * first moves the ramp on by the elapsed time and then gives it the new amount. The ramp counts
 * base-rate samples, hence the division of block lengths by divisor.
 */
#include "engine/dsp/ClipMeter.h"

#include "engine/dsp/DspReference.h"
#include "engine/simd/Sse2.h"

#include <cmath>

namespace
{
constexpr double rampSeconds = 0.5;
constexpr double rmsSpeed = 2.5; // RMS mode runs its ramp this many times faster

// Silence and anything quieter than -100 dB read as -100, so the logarithm never sees zero and two
// silent sides differ by 0 dB. An input of 0.5 gives about -6.02.
float levelDb (float x) noexcept
{
    return x > 0.0f ? std::max (20.0f * std::log10 (x), -100.0f) : -100.0f;
}
} // namespace

void ClipMeter::prepare (double baseRate) noexcept
{
    // At 48000 Hz the ramp takes 24000 steps.
    meter.reset ((int) std::floor (rampSeconds * baseRate));
    meter.setCurrentAndTargetValue (0.0);
}

void ClipMeter::reset() noexcept
{
    meter.setCurrentAndTargetValue (0.0);
}

float ClipMeter::meanRms (const juce::dsp::AudioBlock<const double>& block) noexcept
{
    const auto channels = (int) block.getNumChannels();
    const auto samples = (int) block.getNumSamples();
    if (channels == 0 || samples == 0)
        return 0.0f;

    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        const auto* x = block.getChannelPointer ((size_t) c);
        double squares = 0.0;
        for (int i = 0; i < samples; ++i)
            squares += x[i] * x[i];
        // The root is taken per channel before averaging: channels at 0.6 and 0.2 give 0.4, not
        // the 0.447 of their pooled squares.
        sum += std::sqrt ((float) (squares / samples));
    }
    return sum / (float) channels;
}

// Adds the squares in four interleaved partial sums, so rounding can differ slightly from meanRms.
// Sums repeats this grouping and has to change along with it. With 10 samples the vector loop
// takes 0 to 7 and the scalar loop adds 8 and 9.
float ClipMeter::meanRmsBlock (const juce::dsp::AudioBlock<const double>& block) noexcept
{
    const auto channels = (int) block.getNumChannels();
    const auto samples = (int) block.getNumSamples();
    if (channels == 0 || samples == 0)
        return 0.0f;

    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        const auto* x = block.getChannelPointer ((size_t) c);
        auto a = _mm_setzero_pd();
        auto b = _mm_setzero_pd();
        int i = 0;
        for (; i + 4 <= samples; i += 4)
        {
            const auto p = _mm_loadu_pd (x + i);
            const auto q = _mm_loadu_pd (x + i + 2);
            a = _mm_add_pd (a, _mm_mul_pd (p, p));
            b = _mm_add_pd (b, _mm_mul_pd (q, q));
        }
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, _mm_add_pd (a, b));
        double squares = lanes[0] + lanes[1];
        for (; i < samples; ++i)
            squares += x[i] * x[i];
        sum += std::sqrt ((float) (squares / samples));
    }
    return sum / (float) channels;
}

float ClipMeter::process (juce::dsp::AudioBlock<double> block, DynamicsPair& pair, int divisor, bool engaged,
                          bool peakMode) noexcept
{
    // updateMeter divides by this, so it must be at least 1.
    divisor = std::max (1, divisor);
    const auto n = (int) block.getNumSamples();

    float before = 0.0f, after = 0.0f;
    if (dspReference::active())
    {
        before = meanRms (block);
        if (engaged)
            pair.process (block);
        after = meanRms (block);
    }
    else
    {
        // A pair that left every sample as it was leaves the RMS as it was.
        before = meanRmsBlock (block);
        if (engaged)
            pair.process (block);
        // wasTransparent() is consulted only when engaged, because otherwise the pair has not run
        // on this block.
        after = engaged && ! pair.wasTransparent() ? meanRmsBlock (block) : before;
    }
    return updateMeter (before, after, n, divisor, peakMode);
}

float ClipMeter::updateMeter (float before, float after, int n, int divisor, bool peakMode) noexcept
{
    // Positive when level was lost: an RMS falling from 1.0 to 0.5 gives about 6.02 dB.
    const auto amount = levelDb (before) - levelDb (after);

    if (peakMode)
    {
        // The elapsed time is applied before the comparison below, so the new amount meets the
        // meter's value as it stands now. 512 samples with divisor 4 skip 128 steps.
        meter.skip (n / divisor);
        if ((double) amount > meter.getCurrentValue())
            meter.setCurrentAndTargetValue ((double) amount);
        else
            meter.setTargetValue ((double) amount);
    }
    else
    {
        // The ramp length stays fixed and time runs faster instead: 512 samples with divisor 4
        // skip 320 steps.
        meter.skip ((int) std::floor ((double) n * rmsSpeed / (double) divisor));
        meter.setTargetValue ((double) amount);
    }
    return amount;
}

void ClipMeter::Sums::clear() noexcept
{
    for (int c = 0; c < 2; ++c)
        a[c] = b[c] = _mm_setzero_pd();
}

// Whole groups of four, as meanRmsBlock takes them; a piece's remainder is left for finish().
void ClipMeter::Sums::add (const juce::dsp::AudioBlock<const double>& block, int channels) noexcept
{
    const auto samples = (int) block.getNumSamples();
    for (int c = 0; c < channels; ++c)
    {
        const auto* x = block.getChannelPointer ((size_t) c);
        auto sa = a[c], sb = b[c];
        for (int i = 0; i + 4 <= samples; i += 4)
        {
            const auto p = _mm_loadu_pd (x + i);
            const auto q = _mm_loadu_pd (x + i + 2);
            sa = _mm_add_pd (sa, _mm_mul_pd (p, p));
            sb = _mm_add_pd (sb, _mm_mul_pd (q, q));
        }
        a[c] = sa;
        b[c] = sb;
    }
}

// Divides by the length of the whole measurement but takes leftover samples only from the last
// piece. Earlier pieces must therefore be multiples of four long, or their remainders would be
// counted in total and missing from the sum.
float ClipMeter::Sums::finish (const juce::dsp::AudioBlock<const double>& lastPiece, int channels, int total) const noexcept
{
    if (channels == 0 || total == 0)
        return 0.0f;

    const auto samples = (int) lastPiece.getNumSamples();
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        const auto* x = lastPiece.getChannelPointer ((size_t) c);
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, _mm_add_pd (a[c], b[c]));
        double squares = lanes[0] + lanes[1];
        // Rounds down to a multiple of four, where add() stopped: a piece of 10 samples resumes at
        // 8.
        for (int i = samples & ~3; i < samples; ++i)
            squares += x[i] * x[i];
        sum += std::sqrt ((float) (squares / total));
    }
    return sum / (float) channels;
}

float ClipMeter::processPiece (juce::dsp::AudioBlock<double> block, DynamicsPair& pair, int divisor, bool engaged,
                               bool peakMode, bool first, bool last) noexcept
{
    divisor = std::max (1, divisor);
    // Sums holds accumulators for two channels only.
    const auto channels = std::min ((int) block.getNumChannels(), 2);
    if (first)
    {
        beforeSums.clear();
        afterSums.clear();
        pieceTotal = 0;
        piecesTransparent = true;
    }

    // The view shares the block's memory, so after pair.process it shows the processed samples.
    const juce::dsp::AudioBlock<const double> view (block);
    beforeSums.add (view, channels);
    // The before side's remainder is taken before the pair changes the samples.
    const float before = last ? beforeSums.finish (view, channels, pieceTotal + (int) block.getNumSamples()) : 0.0f;
    if (engaged)
    {
        pair.process (block);
        // Once false, this stays false until the next first piece. If pieces one and two are
        // transparent and three is not, afterSums already holds the copied sums of the first two
        // and adds only the third.
        piecesTransparent = piecesTransparent && pair.wasTransparent();
        // Until a piece changes a sample both sides sum the same samples.
        if (piecesTransparent)
            afterSums = beforeSums;
        else
            afterSums.add (view, channels);
    }
    pieceTotal += (int) block.getNumSamples();
    if (! last)
        return 0.0f;

    // pieceTotal now includes this piece, whereas the before side ran ahead of the update and
    // added the length itself.
    const float after = engaged && ! piecesTransparent ? afterSums.finish (view, channels, pieceTotal) : before;
    return updateMeter (before, after, pieceTotal, divisor, peakMode);
}

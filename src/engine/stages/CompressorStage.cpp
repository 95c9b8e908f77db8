/*
 * Turns two detector signals into per-sample gains and gain reductions in dB, for one or two
 * channels at the oversampled rate. prepare sizes the buffers, begin then sets up AUTO timing and
 * the link for a chunk, and computeGains fills slices of gains and gainsDb, with envelopes as the
 * step between follower and curve. A reference path works sample by sample where the usual one
 * works on blocks. With the link active, the dB values are blended first and the gains rebuilt
 * from them. finishMeter smooths an average reduction for display, and sumInOrder gives a sum that
 * does not depend on register width.
 */
#include "engine/stages/CompressorStage.h"

#include "engine/dsp/DspReference.h"
#include "engine/simd/DynamicsKernels.h"
#include "engine/simd/InstructionSets.h"
#include "engine/simd/Sse2.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
constexpr int framesBaseSamples = 1024; // AUTO frames start at multiples of this song position
constexpr double linkGlideSeconds = 0.03;
constexpr float meterFallSeconds = 0.3f;
} // namespace

void CompressorStage::prepare (double baseRate, int largestBlock, int oversamplingFactor)
{
    factor = std::max (1, oversamplingFactor);
    avx2 = DynamicsProcessor::hasAvx2();
    avx512 = DynamicsProcessor::hasAvx512();
    // Counted in oversampled samples, so a slice's at + length must stay within it.
    capacity = std::max (1, largestBlock) * factor;

    scratch.assign ((size_t) capacity, 0.0);
    // Two values a sample, interleaved by channel; the stride stays 2 even when one channel runs.
    envelopes.assign ((size_t) (2 * capacity), 0.0);
    for (int c = 0; c < 2; ++c)
    {
        gains[c].assign ((size_t) capacity, 1.0f);
        gainsDb[c].assign ((size_t) capacity, 0.0f);
    }

    // Counted in oversampled samples because the link takes one step for each of them: 48000 Hz at
    // factor 4 gives 5760 steps.
    linkAmount.reset ((int) std::floor ((double) factor * baseRate * linkGlideSeconds));
    // Makes the next begin jump to its link target instead of gliding from a stale amount.
    linkSnap = true;
    linkActive = false;

    // Counted in base-rate samples, unlike the link's glide; finishMeter divides by factor to
    // match.
    grMeter.reset ((int) std::floor (baseRate * (double) meterFallSeconds));
    grMeter.setCurrentAndTargetValue (0.0);
    limitLit = 0;
}

void CompressorStage::reset() noexcept
{
    linkAmount.setCurrentAndTargetValue (linkAmount.getTargetValue());
    linkSnap = true;
    std::fill (scratch.begin(), scratch.end(), 0.0);
    resetMeter();
}

void CompressorStage::resetMeter() noexcept
{
    grMeter.setCurrentAndTargetValue (0.0);
}

void CompressorStage::begin (DynamicsProcessor& dynamics, const Settings& settings,
                             const TransportRecord& transport, int channels) noexcept
{
    auto& ballistics = dynamics.ballistics;
    dynamics.setAutoAttack (settings.autoAttack);
    dynamics.setAutoRelease (settings.autoRelease);

    // AUTO frames follow the song position: a frame is 1024 base-rate samples.
    auto& analyser = ballistics.analyser;
    // Frame length and position are both scaled by factor. Position 2500 at factor 4 leaves 452,
    // so the analyser stands at 1808 of 4096.
    analyser.setFrameLength (factor * framesBaseSamples);
    auto phase = transport.position % framesBaseSamples;
    // The remainder keeps the sign of a negative position: -100 becomes 924, the place in the
    // frame that began at -1024.
    if (phase < 0)
        phase += framesBaseSamples;
    analyser.setFramePosition ((int) phase * factor);

    // The target is a fraction, 50 percent giving 0.5, and 0 unless there are exactly two channels
    // to link.
    const auto target = settings.link && channels == 2 ? settings.linkPercent / 100.0 : 0.0;
    if (linkSnap)
    {
        linkAmount.setCurrentAndTargetValue (target);
        linkSnap = false;
    }
    else
    {
        linkAmount.setTargetValue (target);
    }

    // Decided on the first chunk only and held for those that follow. A running glide counts as
    // active, so a link being switched off still fades to zero rather than stopping dead.
    if (transport.firstChunk)
        linkActive = linkAmount.isSmoothing() || target > 0.0;

    reference = dspReference::active();
}

// offset counts oversampled samples from the transport position and at is the index into the gain
// buffers; begin must have run for this chunk. finish asks for the last sample's read-outs.
void CompressorStage::computeGains (DynamicsProcessor& dynamics, const double* det0, const double* det1,
                                    int offset, int at, int length, int channels,
                                    const TransportRecord& transport, bool finish) noexcept
{
    if (reference)
    {
        computeGainsReference (dynamics, det0, det1, offset, at, length, channels, transport);
        return;
    }

    // The followers and GROOVE per sample, frame by frame for AUTO; then the static curve over the
    // whole slice (it does not move within a call).
    auto& ballistics = dynamics.ballistics;
    const auto autoOn = ballistics.autoAttack || ballistics.autoRelease;

    // Both detectors are averaged whatever the channel count, so det1 must be readable for length
    // samples even in mono when AUTO is on.
    if (autoOn)
        for (int i = 0; i < length; ++i)
            scratch[(size_t) i] = (det0[i] + det1[i]) * 0.5;

    const auto driftStart = (int64_t) factor * transport.position + offset;
    auto* env = envelopes.data();

    // The curve's outputs; the followers' quiet stretches may work part of them out on the way.
    const auto linked = linkActive && channels == 2;
    // Left null when linked, since applyLink later writes the gains from the blended dB values.
    float* const g0 = linked ? nullptr : gains[0].data() + at;
    float* const g1 = gains[1].data() + at;
    float* const d0 = gainsDb[0].data() + at;
    float* const d1 = gainsDb[1].data() + at;
    dynamicsKernels::CurveJob job;
    const auto withJob = dynamics.beginCurveJob (job, env, channels, g0, g1, d0, d1);

    int done = 0;
    while (done < length)
    {
        // Pieces end at AUTO frame boundaries: 300 remaining and a length of 512 give 300, then
        // 212. The lower bound of 1 keeps the loop moving if nothing remains.
        const auto piece = std::clamp (ballistics.analyser.remaining(), 1, length - done);
        dynamics.envelopeBlock (det0 + done, det1 + done, channels, piece, driftStart + done, env + 2 * done,
                                withJob ? &job : nullptr);
        // Follows envelopeBlock, so a piece is shaped with the times held before it and new times
        // first apply to the next piece.
        if (autoOn)
            ballistics.updateAutoTimes (scratch.data() + done, piece);
        done += piece;
    }

    // Samples before job.next already have their curve outputs. With next at 40 of 64, the curve
    // runs on the last 24, from env + 80.
    const auto from = withJob ? job.next : 0;
    dynamics.curveBlock (env + 2 * from, length - from, channels, g0 != nullptr ? g0 + from : nullptr, g1 + from,
                         d0 + from, d1 + from);

    // The read-outs and the lamp as the last channel's last sample left them.
    if (finish)
    {
        // Needs a length of at least 1. Two channels and 64 samples read env[127]. finishGain
        // comes before the getters, and all of it before the link, which reads the dB value stored
        // here.
        const auto last = channels - 1;
        limitLit = dynamics.finishGain (env[2 * (length - 1) + last]);
        gains[(size_t) last][(size_t) (at + length - 1)] = dynamics.getGain();
        gainsDb[(size_t) last][(size_t) (at + length - 1)] = dynamics.getGainReductionDb();
    }

    if (linkActive)
    {
        if (channels < 2)
        {
            // One channel has nothing to blend with, but the glide still has to advance by the
            // slice's time.
            linkAmount.skip (length);
            return;
        }
        applyLink (at, length);
    }
}

// The link's blend of each channel's reduction with the larger one, then the gains from it.
void CompressorStage::applyLink (int at, int length) noexcept
{
    auto* d0 = gainsDb[0].data() + at;
    auto* d1 = gainsDb[1].data() + at;
    auto* g0 = gains[0].data() + at;
    auto* g1 = gains[1].data() + at;
    // A settled link has one amount for the whole slice, so the kernels blend and compute gains in
    // one go; a glide needs the loop below.
    if (avx2 && ! linkAmount.isSmoothing())
    {
        if (avx512)
            DynamicsProcessor::linkGainsAvx512 (d0, d1, g0, g1, length, linkAmount.getTargetValue());
        else
            DynamicsProcessor::linkGainsAvx2 (d0, d1, g0, g1, length, linkAmount.getTargetValue());
        return;
    }
    for (int i = 0; i < length; ++i)
    {
        const auto u = linkAmount.getNextValue();
        // Reductions are negative, so the minimum is the larger one. With -6 and -2 at u = 0.5, m
        // is -6, the first stays -6 and the second becomes -4.
        const auto m = (double) std::min (d0[i], d1[i]);
        d0[i] = (float) ((1.0 - u) * (double) d0[i] + u * m);
        d1[i] = (float) ((1.0 - u) * (double) d1[i] + u * m);
    }
    if (avx512)
        DynamicsProcessor::gainsForDbAvx512 (d0, d1, g0, g1, length);
    else if (avx2)
        DynamicsProcessor::gainsForDbAvx2 (d0, d1, g0, g1, length);
    else
        DynamicsProcessor::gainsForDb (d0, d1, g0, g1, length);
}

void CompressorStage::computeGainsReference (DynamicsProcessor& dynamics, const double* det0, const double* det1,
                                             int offset, int at, int length, int channels,
                                             const TransportRecord& transport) noexcept
{
    auto& ballistics = dynamics.ballistics;
    const auto autoOn = ballistics.autoAttack || ballistics.autoRelease;

    if (autoOn)
        for (int i = 0; i < length; ++i)
            scratch[(size_t) i] = (det0[i] + det1[i]) * 0.5;

    const double* detectors[2] = { det0, det1 };
    const auto driftStart = (int64_t) factor * transport.position + offset;

    int done = 0;
    while (done < length)
    {
        const auto piece = std::clamp (ballistics.analyser.remaining(), 1, length - done);
        for (int i = done; i < done + piece; ++i)
        {
            // Set once per sample, ahead of the channel loop, so both channels see the same time.
            dynamics.setDriftTime (driftStart + i);
            for (int c = 0; c < channels; ++c)
            {
                int limited = 0;
                dynamics.computeGain (c, detectors[c][i], 1.0, limited);
                gains[c][(size_t) (at + i)] = dynamics.getGain();
                gainsDb[c][(size_t) (at + i)] = dynamics.getGainReductionDb();
                // Overwritten on each pass, so the last channel's last sample decides, as in the
                // block path.
                limitLit = limited;
            }
        }

        if (autoOn)
            ballistics.updateAutoTimes (scratch.data() + done, piece);
        done += piece;
    }

    if (linkActive)
    {
        if (channels < 2)
        {
            linkAmount.skip (length);
            return;
        }
        applyLinkReference (at, length);
    }
}

void CompressorStage::applyLinkReference (int at, int length) noexcept
{
    for (int i = at; i < at + length; ++i)
    {
        const auto u = linkAmount.getNextValue();
        // Taken before the inner loop overwrites the first channel, so both channels blend with
        // the same unmodified minimum.
        const auto m = (double) std::min (gainsDb[0][(size_t) i], gainsDb[1][(size_t) i]);
        for (int c = 0; c < 2; ++c)
        {
            const auto db = (float) ((1.0 - u) * (double) gainsDb[c][(size_t) i] + u * m);
            gainsDb[c][(size_t) i] = db;
            // At -100 dB or below the gain is exactly zero; -6 dB gives about 0.501.
            gains[c][(size_t) i] = db <= -100.0f ? 0.0f : (float) std::pow (10.0, (double) db / 20.0);
        }
    }
}

float CompressorStage::finishMeter (double sum, int channels, int n) noexcept
{
    // The sign flips to make reduction positive: a sum of -1200 over 2 channels and 100 samples
    // reads 6. Both channels and n must be nonzero.
    const auto average = -sum / (double) (channels * n);
    // The fall advances by this call's time before the comparison. A larger average is then taken
    // at once, while a smaller one becomes the target to glide down to.
    grMeter.skip (n / factor);
    if (grMeter.getCurrentValue() > average)
        grMeter.setTargetValue (average);
    else
        grMeter.setCurrentAndTargetValue (average);
    return (float) grMeter.getCurrentValue();
}

namespace
{
// The meter sum's parts over p's first whole values (a multiple of four), four at a time: as
// dynamicsKernels::sumPartsAvx2.
void sumPartsTwoLane (const float* p, int whole, float& least, double& magnitudes, double& sum) noexcept
{
    const auto signMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto infinity = _mm_set1_ps (HUGE_VALF);
    auto smallest = infinity;
    auto magnitude = _mm_setzero_pd(), s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd();
    for (int i = 0; i < whole; i += 4)
    {
        const auto x = _mm_loadu_ps (p + i);
        const auto v = _mm_and_ps (x, signMask);
        const auto zero = _mm_cmpeq_ps (v, _mm_setzero_ps());
        // Zeros are replaced by infinity so they cannot win the minimum, which must be the
        // smallest nonzero magnitude.
        smallest = _mm_min_ps (smallest, _mm_or_ps (_mm_and_ps (zero, infinity), _mm_andnot_ps (zero, v)));
        // The low and high pairs of floats are widened separately, since a register holds only two
        // doubles.
        magnitude = _mm_add_pd (magnitude, _mm_add_pd (_mm_cvtps_pd (v), _mm_cvtps_pd (_mm_movehl_ps (v, v))));
        s0 = _mm_add_pd (s0, _mm_cvtps_pd (x));
        s1 = _mm_add_pd (s1, _mm_cvtps_pd (_mm_movehl_ps (x, x)));
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, smallest);
    alignas (16) double sums[2];
    _mm_store_pd (sums, magnitude);
    // Folded into the caller's running values rather than assigned, so several arrays can be
    // accumulated in turn.
    least = std::min (least, std::min (std::min (lanes[0], lanes[1]), std::min (lanes[2], lanes[3])));
    magnitudes += sums[0] + sums[1];
    _mm_store_pd (sums, _mm_add_pd (s0, s1));
    sum += sums[0] + sums[1];
}
} // namespace

// Every value is a whole multiple of the smallest nonzero one's ulp q, and so is any partial sum;
// while the magnitudes add up to less than 2^53 q every partial sum is a double, so each addition
// is exact and the order cannot matter. The magnitudes' sum is rounded itself: 1e-9 relative
// covers that for any count a call has, in any order.
double CompressorStage::sumInOrder (const float* a, const float* b, int count) noexcept
{
    // One pass for the smallest nonzero magnitude, the magnitudes' sum and the sum, a register at a
    // time; the rest one by one.
    const float* parts[2] = { a, b };
#if Z47_X86
    const auto wide = simd::has (simd::Width::avx2);
#else
    const auto wide = false;
#endif
    // Rounds down to whole registers: a count of 21 gives 16 in eights or 20 in fours, and the
    // tail loop takes the rest.
    const auto whole = count & ~(wide ? 7 : 3);
    auto least = HUGE_VALF;
    double total = 0.0, registers = 0.0;
    for (const auto* p : parts)
    {
        if (p == nullptr)
            continue;
#if Z47_X86
        if (wide)
        {
            dynamicsKernels::sumPartsAvx2 (p, whole, least, total, registers);
            continue;
        }
#endif
        sumPartsTwoLane (p, whole, least, total, registers);
    }
    double tail = 0.0;
    for (const auto* p : parts)
        if (p != nullptr)
            for (int i = whole; i < count; ++i)
            {
                const auto v = std::abs (p[i]);
                if (v != 0.0f)
                    least = std::min (least, v);
                total += (double) v;
                tail += (double) p[i];
            }

    auto exact = false;
    // An untouched least means no finite nonzero value was found; the total then tells all zeros
    // from infinities.
    if (least == HUGE_VALF)
        exact = total == 0.0;
    else if (least > 0.0f && least < HUGE_VALF)
    {
        uint32_t bits = 0;
        std::memcpy (&bits, &least, sizeof bits);
        // The exponent field gives the ulp: 1.0f has 127, hence 2^-23. Subnormals have field 0 but
        // share the ulp of field 1, 2^-149, hence the max.
        const auto ulp = std::ldexp (1.0, std::max (1, (int) (bits >> 23)) - 150);
        // With a smallest value of 1.0 the magnitudes may add up to just under 2^30. A NaN total
        // fails the comparison and takes the ordered sum.
        exact = total * (1.0 + 1.0e-9) < 9007199254740992.0 * ulp; // 2^53 ulp
    }
    if (exact)
        return tail + registers;

    // Rounding may now depend on order, so the values are added one at a time, all of a and then
    // all of b, whatever the register width.
    double sum = 0.0;
    for (const auto* p : parts)
        if (p != nullptr)
            for (int i = 0; i < count; ++i)
                sum += (double) p[i];
    return sum;
}

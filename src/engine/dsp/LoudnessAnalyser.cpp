/*
 * Measures how loud a processed signal is against its dry input, using K-weighted power sums over
 * blocks of 0.1 s. The process call filters each chunk, cuts it at block ends and adds up four
 * sums: stored dry power, processed power, running dry times processed, and running dry power. A
 * finished block goes to endBlock, which drops it or feeds it into two smoothing stages, and the
 * slower stage is published through a sequence counter, so a reader needs no lock. A new
 * generation or a non-finite block starts the averaging afresh, while the last published values
 * stay readable, marked as restarting.
 */
#include "engine/dsp/LoudnessAnalyser.h"

#include "engine/dsp/DspReference.h"
#include "engine/simd/InstructionSets.h"
#include "engine/simd/LoudnessKernels.h"
#include "engine/simd/Sse2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

//==================================================================================================
void MatchResult::write (int32_t newState, int32_t newGeneration, const std::array<double, 4>& newValues) noexcept
{
    // Odd from here on; the fence keeps the payload stores below from moving above the increment.
    sequence.fetch_add (1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    // Relaxed order is enough for the payload, because the counter on either side does the
    // ordering. The fields are atomic so that a read overlapping this write is not a data race.
    state.store (newState, std::memory_order_relaxed);
    generation.store (newGeneration, std::memory_order_relaxed);
    for (size_t i = 0; i < values.size(); ++i)
        values[i].store (newValues[i], std::memory_order_relaxed);

    // Even again: a reader that loads this count with acquire order sees the whole payload. The
    // scheme needs a single writer, since a second one could make the count even in the middle of
    // a write.
    sequence.fetch_add (1, std::memory_order_release);
}

bool MatchResult::tryRead (Snapshot& out) const noexcept
{
    // An odd count means a write is under way, so the reader gives up at once instead of waiting.
    const auto before = sequence.load (std::memory_order_acquire);
    if ((before & 1) != 0)
        return false;

    out.state = state.load (std::memory_order_relaxed);
    out.generation = generation.load (std::memory_order_relaxed);
    for (size_t i = 0; i < values.size(); ++i)
        out.values[i] = values[i].load (std::memory_order_relaxed);

    // Keeps the payload loads above from moving below the second read of the counter.
    std::atomic_thread_fence (std::memory_order_acquire);
    // A changed count means a write overlapped the copy. The snapshot may then mix old and new
    // fields, so the caller may use it only when this returns true.
    return sequence.load (std::memory_order_relaxed) == before;
}

//==================================================================================================
namespace
{
constexpr int minimumCapacity = 8192;           // samples
constexpr double blockSeconds = 0.1;
constexpr double shortTimeConstantSeconds = 0.4;
constexpr double gateMeanPower = 1e-6;          // -60 dB
constexpr int initialBlocks = 4;

// The K-weighting pre-filter (a high shelf of about +4 dB above 1.68 kHz) for the rate.
void designShelf (double rate, double& b0, double& b1, double& b2, double& a1, double& a2) noexcept
{
    // Bilinear design with k as the warped corner frequency. The gain is 1 at DC and vh at
    // Nyquist, where vh is 10^0.2, about 1.585 or +4 dB; vb, near the square root of vh, shapes
    // the transition.
    const double k = std::tan (5284.078578647624 / rate);
    const double vh = std::pow (10.0, 0.1999921926985);
    const double vb = std::pow (vh, 0.499666774155);
    const double q = 0.7071752369554193;
    const double a0 = 1.0 + k / q + k * k;
    b0 = (vh + vb * k / q + k * k) / a0;
    b1 = 2.0 * (k * k - vh) / a0;
    b2 = (vh - vb * k / q + k * k) / a0;
    a1 = 2.0 * (k * k - 1.0) / a0;
    a2 = (1.0 - k / q + k * k) / a0;
}

// The K-weighting high-pass (a corner of about 38 Hz) for the rate.
void designHighPass (double rate, double& b0, double& b1, double& b2, double& a1, double& a2) noexcept
{
    const double k = std::tan (119.80611514566837 / rate);
    const double q = 0.5003270373253953;
    const double a0 = 1.0 + k / q + k * k;
    // The numerator is not divided by a0, so the gain at Nyquist is a0 rather than 1: about 1.005
    // at 48 kHz. The two zeros at DC remove a constant offset.
    b0 = 1.0;
    b1 = -2.0;
    b2 = 1.0;
    a1 = 2.0 * (k * k - 1.0) / a0;
    a2 = (1.0 - k / q + k * k) / a0;
}
} // namespace

LoudnessAnalyser::LoudnessAnalyser()
{
    prepare (sampleRate, 0, channels);
    reset (0);
}

// Sets the values that depend on rate, block size and channel count. Filter memories, block
// position and averages are left alone; the constructor clears them with reset straight
// afterwards. This may allocate, so it does not belong on the audio thread.
void LoudnessAnalyser::prepare (double rate, int largestBlock, int numChannels)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    channels = std::clamp (numChannels, 1, 2);
    const int newCapacity = std::max (largestBlock, minimumCapacity);
    blockLength = std::max (1, (int) std::lround (blockSeconds * sampleRate));
    // One-pole step for one update per block. With a block of 0.1 s and a time constant of 0.4 s
    // it is 1 - exp(-0.25), about 0.221, so each accepted block closes some 22 % of the gap.
    shortCoefficient = 1.0 - std::exp (-blockLength / (shortTimeConstantSeconds * sampleRate));
    longCoefficient = 1.0 - std::exp (-blockLength / (longTimeConstantSeconds * sampleRate));
    warmupBlocks = 1;
    // Without x86 this is false, so processPair never picks the wide run, whose body is empty
    // there.
    wideLanes = Z47_X86 != 0 && simd::has (simd::Width::avx2);

    // The size test also catches buffers that have not been allocated yet although the stored
    // capacity already matches.
    if (newCapacity != capacity || dryWeighted[0].size() != (size_t) newCapacity)
    {
        capacity = newCapacity;
        for (auto* buffers : { &dryWeighted, &processedWeighted })
            for (auto& channel : *buffers)
                channel.assign ((size_t) capacity, 0.0);
    }

    Biquad pre, highPass;
    designShelf (sampleRate, pre.b0, pre.b1, pre.b2, pre.a1, pre.a2);
    designHighPass (sampleRate, highPass.b0, highPass.b1, highPass.b2, highPass.a1, highPass.a2);
    // The three sets get identical coefficients; processPair relies on this when it treats the two
    // dry sets as twins.
    for (auto& set : filters)
        for (auto& channel : set)
        {
            channel.pre = pre;
            channel.highPass = highPass;
        }
}

void LoudnessAnalyser::clearFilters() noexcept
{
    for (auto& set : filters)
        for (auto& channel : set)
            channel.clear();
}

void LoudnessAnalyser::reset (int32_t newGeneration) noexcept
{
    clearFilters();
    blockSums = {};
    shortValues = {};
    longValues = {};
    generation = newGeneration;
    blockPosition = 0;
    blockIncomplete = false;
    invalid = false;
    // The first block after a reset is thrown away, as it holds the settling of filters that start
    // from zero.
    skipBlocks = 1;
    // Must be cleared before restart, which would otherwise publish the old values as restarting
    // instead of none.
    hasResult = false;
    restart();
}

void LoudnessAnalyser::restart() noexcept
{
    // Only the start-up average begins again here. The block being filled and the filter memories
    // carry on, so a caller that needs them cleared does so itself.
    initialPhase = true;
    initialSums = {};
    initialCount = 0;
    if (hasResult)
        publishResult (MatchResult::restarting, lastPublished.values);
    else
        publishResult (MatchResult::none, {});
}

void LoudnessAnalyser::publishResult (int32_t state, const Sums& values) noexcept
{
    lastPublished.state = state;
    lastPublished.generation = generation;
    lastPublished.values = values;
    published.write (state, generation, values);
}

//==================================================================================================
void LoudnessAnalyser::process (const double* const* dry, const double* const* processed, int numChannels,
                                int numSamples, int32_t currentGeneration) noexcept
{
    chunkLength = std::max (0, numSamples);
    // A chunk longer than the buffers is still filtered, to keep the filter memories in step with
    // the signal, but its blocks are not measured.
    fits = chunkLength <= capacity;

    // Cleanup after a non-finite block waits for the next call, because processPair keeps filter
    // states in local registers and writes them back at its end, which would undo a clear made in
    // endBlock. The sums are cleared too, since the rest of that chunk may have spoiled them. The
    // block position stays, so at least one block is skipped to drop the partly filled one.
    if (invalid)
    {
        invalid = false;
        clearFilters();
        blockSums = {};
        skipBlocks = std::max (skipBlocks, 1);
        restart();
    }

    if (currentGeneration != generation)
    {
        generation = currentGeneration;
        // In the middle of a block two blocks are skipped: the current one, which mixes both
        // generations, and one more to settle. On a block boundary one is enough.
        skipBlocks = std::max (warmupBlocks, blockPosition >= 1 ? 2 : 1);
        restart();
    }

    // Comes after the generation check, so an empty chunk can still trigger a restart.
    if (chunkLength == 0 || numChannels < 1 || dry == nullptr || processed == nullptr)
        return;

    const int c = std::min (numChannels, channels);
    // The scalar route below handles mono, oversized chunks and the reference mode.
    if (c == 2 && fits && ! dspReference::active())
    {
        processPair (dry, processed);
        return;
    }
    weight (dry, c, filters[dryStored], fits ? dryWeighted.data() : nullptr);
    weight (processed, c, filters[processedSet], fits ? processedWeighted.data() : nullptr);
    accumulate (dry, c);
}

void LoudnessAnalyser::weight (const double* const* input, int numChannels, FilterSet& set,
                               std::vector<double>* output) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& filter = set[(size_t) ch];
        const double* in = input[ch];
        if (output != nullptr)
        {
            double* out = output[ch].data();
            for (int i = 0; i < chunkLength; ++i)
                out[i] = filter.process (in[i]);
        }
        else
        {
            // The output is dropped; the calls are made only to advance the filter state.
            for (int i = 0; i < chunkLength; ++i)
                filter.process (in[i]);
        }
    }
}

void LoudnessAnalyser::accumulate (const double* const* dry, int numChannels) noexcept
{
    int done = 0;
    while (done < chunkLength)
    {
        // Stops at whichever comes first, the end of the chunk or of the block. With 4410 samples
        // to a block, 4000 of them filled and a chunk of 1024, the passes take 410 and then 614.
        const int length = std::min (chunkLength - done, blockLength - blockPosition);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& running = filters[dryRunning][(size_t) ch];
            const double* in = dry[ch] + done;

            if (fits)
            {
                const double* d = dryWeighted[(size_t) ch].data() + done;
                const double* p = processedWeighted[(size_t) ch].data() + done;
                double dd = 0.0, pp = 0.0, ep = 0.0, ee = 0.0;
                for (int i = 0; i < length; ++i)
                {
                    const double e = running.process (in[i]);
                    dd += d[i] * d[i];
                    pp += p[i] * p[i];
                    ep += e * p[i];
                    ee += e * e;
                }
                blockSums[0] += dd;
                blockSums[1] += pp;
                blockSums[2] += ep;
                blockSums[3] += ee;
            }
            else
            {
                for (int i = 0; i < length; ++i)
                    running.process (in[i]);
            }
        }

        // Set on every pass, because endBlock clears the flag and a long chunk can span several
        // blocks.
        if (! fits)
            blockIncomplete = true;

        blockPosition += length;
        done += length;
        if (blockPosition >= blockLength)
            endBlock();
    }
}

namespace
{
// One K-weighting per lane: the shelf, then the high-pass, with the arithmetic of Channel::process.
struct WeightingLanes
{
    // load fills these by position, so its list must keep this order; all have the same type, and
    // a swap would still compile. The p and s fields belong to the shelf, the h fields to the
    // high-pass.
    __m128d pb0, pb1, pb2, pa1, pa2, hb0, hb1, hb2, ha1, ha2, s1, s2, h1, h2;

    template <typename Channel>
    static WeightingLanes load (const Channel& left, const Channel& right) noexcept
    {
        // _mm_set_pd takes the high lane first, hence the swap: left sits in the low lane, where
        // store expects it.
        const auto pair = [] (double l, double r) noexcept { return _mm_set_pd (r, l); };
        return { pair (left.pre.b0, right.pre.b0), pair (left.pre.b1, right.pre.b1),
                 pair (left.pre.b2, right.pre.b2), pair (left.pre.a1, right.pre.a1),
                 pair (left.pre.a2, right.pre.a2), pair (left.highPass.b0, right.highPass.b0),
                 pair (left.highPass.b1, right.highPass.b1), pair (left.highPass.b2, right.highPass.b2),
                 pair (left.highPass.a1, right.highPass.a1), pair (left.highPass.a2, right.highPass.a2),
                 pair (left.s1, right.s1), pair (left.s2, right.s2), pair (left.h1, right.h1), pair (left.h2, right.h2) };
    }

    template <typename Channel>
    void store (Channel& left, Channel& right) const noexcept
    {
        _mm_storel_pd (&left.s1, s1); _mm_storeh_pd (&right.s1, s1);
        _mm_storel_pd (&left.s2, s2); _mm_storeh_pd (&right.s2, s2);
        _mm_storel_pd (&left.h1, h1); _mm_storeh_pd (&right.h1, h1);
        _mm_storel_pd (&left.h2, h2); _mm_storeh_pd (&right.h2, h2);
    }

    __m128d step (__m128d x) noexcept
    {
        const __m128d y = _mm_add_pd (_mm_mul_pd (pb0, x), s1);
        // Uses the old s2, so it must run before s2 is updated on the next line. The same holds
        // for h1 and h2.
        s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (pb1, x), _mm_mul_pd (pa1, y)), s2);
        s2 = _mm_sub_pd (_mm_mul_pd (pb2, x), _mm_mul_pd (pa2, y));
        const __m128d z = _mm_add_pd (_mm_mul_pd (hb0, y), h1);
        h1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (hb1, y), _mm_mul_pd (ha1, z)), h2);
        h2 = _mm_sub_pd (_mm_mul_pd (hb2, y), _mm_mul_pd (ha2, z));
        return z;
    }
};

template <typename Channel>
bool sameFilter (const Channel& a, const Channel& b) noexcept
{
    // Compares coefficients and memories bit by bit. States of 0.0 and -0.0 count as different,
    // which merely costs the separate run.
    return std::memcmp (&a, &b, sizeof (Channel)) == 0;
}
} // namespace

void LoudnessAnalyser::processPair (const double* const* dry, const double* const* processed) noexcept
{
    // The running dry weighting sees the same samples from the same state as the stored one, so it
    // gives the same values; it runs on its own only if the two ever differ.
    auto& stored = filters[dryStored];
    auto& running = filters[dryRunning];
    const bool twin = sameFilter (stored[0], running[0]) && sameFilter (stored[1], running[1]);

    if (twin && wideLanes)
    {
        processPairWide (dry, processed);
        return;
    }

    auto d = WeightingLanes::load (stored[0], stored[1]);
    auto p = WeightingLanes::load (filters[processedSet][0], filters[processedSet][1]);
    auto e = WeightingLanes::load (running[0], running[1]);

    int done = 0;
    while (done < chunkLength)
    {
        const int length = std::min (chunkLength - done, blockLength - blockPosition);
        __m128d dd = _mm_setzero_pd(), pp = dd, ep = dd, ee = dd;
        for (int i = done; i < done + length; ++i)
        {
            const __m128d x = _mm_loadh_pd (_mm_load_sd (dry[0] + i), dry[1] + i);
            const __m128d dw = d.step (x);
            const __m128d pw = p.step (_mm_loadh_pd (_mm_load_sd (processed[0] + i), processed[1] + i));
            const __m128d ew = twin ? dw : e.step (x);
            dd = _mm_add_pd (dd, _mm_mul_pd (dw, dw));
            pp = _mm_add_pd (pp, _mm_mul_pd (pw, pw));
            ep = _mm_add_pd (ep, _mm_mul_pd (ew, pw));
            if (! twin)
                ee = _mm_add_pd (ee, _mm_mul_pd (ew, ew));
        }
        if (twin)
            ee = dd;

        alignas (16) double sums[4][2];
        _mm_store_pd (sums[0], dd);
        _mm_store_pd (sums[1], pp);
        _mm_store_pd (sums[2], ep);
        _mm_store_pd (sums[3], ee);
        // Adds left before right, the order accumulate uses, since floating-point sums depend on
        // it.
        for (int ch = 0; ch < 2; ++ch)
            for (size_t k = 0; k < 4; ++k)
                blockSums[k] += sums[k][ch];

        blockPosition += length;
        done += length;
        if (blockPosition >= blockLength)
            endBlock();
    }

    d.store (stored[0], stored[1]);
    p.store (filters[processedSet][0], filters[processedSet][1]);
    // Copying the whole set keeps the two dry filters bitwise equal, so the next chunk finds twins
    // again.
    if (twin)
        running = stored;
    else
        e.store (running[0], running[1]);
}

// Both weightings in the lanes of one 256-bit register, the running dry weighting the stored one's
// twin: the same sums as the two-lane run.
void LoudnessAnalyser::processPairWide (const double* const* dry, const double* const* processed) noexcept
{
#if Z47_X86
    auto& stored = filters[dryStored];
    auto& weighted = filters[processedSet];
    // Lanes 0 and 1 carry dry left and right, 2 and 3 processed left and right. The running dry
    // set has no lane, so this run is valid only when it equals the stored one.
    Channel* const lanes[4] = { &stored[0], &stored[1], &weighted[0], &weighted[1] };
    loudnessKernels::WeightingQuad quad;
    for (size_t k = 0; k < 4; ++k)
    {
        const Channel& c = *lanes[k];
        quad.pb0[k] = c.pre.b0, quad.pb1[k] = c.pre.b1, quad.pb2[k] = c.pre.b2;
        quad.pa1[k] = c.pre.a1, quad.pa2[k] = c.pre.a2;
        quad.hb0[k] = c.highPass.b0, quad.hb1[k] = c.highPass.b1, quad.hb2[k] = c.highPass.b2;
        quad.ha1[k] = c.highPass.a1, quad.ha2[k] = c.highPass.a2;
        quad.s1[k] = c.s1, quad.s2[k] = c.s2, quad.h1[k] = c.h1, quad.h2[k] = c.h2;
    }

    int done = 0;
    while (done < chunkLength)
    {
        const int length = std::min (chunkLength - done, blockLength - blockPosition);
        double sums[3][2];
        loudnessKernels::runAvx2 (quad, dry[0] + done, dry[1] + done, processed[0] + done, processed[1] + done,
                                  length, sums);
        for (int ch = 0; ch < 2; ++ch)
        {
            blockSums[0] += sums[0][ch];
            blockSums[1] += sums[1][ch];
            blockSums[2] += sums[2][ch];
            // Running dry power equals stored dry power for twins, so row 0 feeds both sums.
            blockSums[3] += sums[0][ch];
        }

        blockPosition += length;
        done += length;
        if (blockPosition >= blockLength)
            endBlock();
    }

    // The memories live in quad across block ends and go back to the filters only once the chunk
    // is done.
    for (size_t k = 0; k < 4; ++k)
    {
        Channel& c = *lanes[k];
        c.s1 = quad.s1[k], c.s2 = quad.s2[k], c.h1 = quad.h1[k], c.h2 = quad.h2[k];
    }
    filters[dryRunning] = stored;
#else
    (void) dry;
    (void) processed;
#endif
}

void LoudnessAnalyser::endBlock() noexcept
{
    // Takes the sums and opens the next block first, so each early return below leaves a clean
    // start.
    const Sums sums = blockSums;
    blockSums = {};
    blockPosition = 0;
    const bool incomplete = blockIncomplete;
    blockIncomplete = false;

    // Tested before the skip count, so a bad value is caught during warm-up as well. The invalid
    // flag makes the next process call clear the filters, whose memories could hold the value on.
    if (! std::all_of (sums.begin(), sums.end(), [] (double v) { return std::isfinite (v); }))
    {
        invalid = true;
        if (skipBlocks > 0)
            --skipBlocks;
        return;
    }

    if (skipBlocks > 0)
    {
        --skipBlocks;
        return;
    }

    // Quiet or incomplete blocks leave the averages untouched instead of pulling them down. At
    // 44.1 kHz with two channels the dry sum must exceed 8820 * 1e-6, or 0.00882.
    if (incomplete || ! (sums[0] / ((double) blockLength * channels) > gateMeanPower))
        return;

    if (initialPhase)
    {
        for (size_t i = 0; i < sums.size(); ++i)
            initialSums[i] += sums[i];
        // Counts accepted blocks, which need not be consecutive; nothing new is published until
        // the fourth.
        if (++initialCount < initialBlocks)
            return;

        // Both stages start from the plain mean, so the smoothing has no climb from zero.
        for (size_t i = 0; i < sums.size(); ++i)
            shortValues[i] = longValues[i] = initialSums[i] / initialBlocks;
        initialPhase = false;
        hasResult = true;
    }
    else
    {
        for (size_t i = 0; i < sums.size(); ++i)
        {
            shortValues[i] += (sums[i] - shortValues[i]) * shortCoefficient;
            // Follows the short stage just updated above, not the raw block, so a single loud
            // block reaches the published values smoothed twice.
            longValues[i] += (shortValues[i] - longValues[i]) * longCoefficient;
        }
    }

    publishResult (MatchResult::current, longValues);
}

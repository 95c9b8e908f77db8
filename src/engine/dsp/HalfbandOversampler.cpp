/*
 * Raises a block to 1, 2, 4 or 8 times its rate, runs two transformers and two callbacks on the
 * raised samples, then filters it down and delays it. process() chooses between two paths with
 * different homes for the filter history: sample by sample it sits in the stages' own rings, block
 * by block in the pair buffers of `block`. A switch to the first path therefore starts with
 * block.flush(). prepare() comes before anything else, as it designs the filters and sizes the
 * buffers that process() cuts its block length to.
 */
#include "engine/dsp/HalfbandOversampler.h"

#include "engine/dsp/DspReference.h"

#include <algorithm>
#include <cstring>

// 48000 gives 4, or 2 with eco; 96000 gives 2, or 1 with eco; 192000 gives 1 either way.
int oversamplingFactorFor (double sampleRate, bool eco) noexcept
{
    if (eco)
        return sampleRate < 50000.0 ? 2 : 1;
    if (sampleRate < 50000.0)
        return 4;
    return sampleRate < 100000.0 ? 2 : 1;
}

int oversamplingStageLatency (int factor) noexcept
{
    switch (factor)
    {
        case 2: return 99;  // 199 taps at 2x, up and down: 2 x 99 / 2
        case 4: return 123; // + 97 taps at 4x: 2 x 48 / 4
        case 8: return 129; // + 49 taps at 8x: 2 x 24 / 8
        default: return 0;
    }
}

// With eco on but trueLatency off this looks up the full-rate factor: at 48000 it reports 123,
// though the eco factor 2 delays by 99. An extra delay of 24 passed to prepare() makes up the
// difference.
int oversamplingLatencyFor (double sampleRate, bool eco, bool trueLatency) noexcept
{
    return oversamplingStageLatency (oversamplingFactorFor (sampleRate, eco && trueLatency));
}

namespace
{
// Rounds down to a factor the stages can build: 3 becomes 2, 7 becomes 4, 20 becomes 8, and zero
// or less becomes 1.
int validFactor (int factor) noexcept
{
    if (factor >= 8)
        return 8;
    if (factor >= 4)
        return 4;
    return factor >= 2 ? 2 : 1;
}

// The n > 0 test also keeps a negative count from turning into a huge size_t, and memmove allows
// ranges that overlap.
void copyIfApart (const double* source, double* destination, int n) noexcept
{
    if (source != destination && n > 0)
        std::memmove (destination, source, sizeof (double) * (size_t) n);
}
} // namespace

void HalfbandOversampler::prepare (double sampleRate, int largestBlock, int newFactor, int newExtraDelay)
{
    factor = validFactor (newFactor);
    capacity = std::max (1, largestBlock);

    // All three stages get a design whatever the factor, since reset() and onGrid() visit all
    // three.
    for (int s = 0; s < 3; ++s)
    {
        const std::vector<double> design = designKaiserHalfband (upTaps[s], kaiserBeta);
        for (int ch = 0; ch < 2; ++ch)
        {
            up[(size_t) ch][(size_t) s].setDesign (design);
            down[(size_t) ch][(size_t) s].setDesign (design);
        }
    }

    for (auto& buffer : oversampled)
        buffer.assign ((size_t) capacity * (size_t) factor, 0.0);
    // The last up stage takes the longest input, capacity * factor / 2 pairs: a block of 512 at
    // factor 4 means 1024. The longest phase is half of 199 taps rounded up, 100. At factor 1 the
    // division gives 0, hence the max.
    block.prepare (capacity * std::max (1, factor / 2), (upTaps[0] + 1) / 2, stageCount(), stageCount());

    inputTransformer.prepare (sampleRate * factor);
    outputTransformer.prepare (sampleRate * factor);

    extraDelay = std::max (newExtraDelay, 0);
    latency = extraDelay + oversamplingStageLatency (factor);
    // The ring is exactly as long as the delay; with no delay it is empty and delayAlign() returns
    // before touching it.
    for (auto& ring : delayRing)
        ring.assign ((size_t) extraDelay, 0.0);
    delayPos = 0;
    warmedUp = false;
}

void HalfbandOversampler::reset() noexcept
{
    // The pair buffers are dropped, not flushed: a slot left live would carry the old history into
    // the next block past the cleared rings.
    block.invalidate();
    inputTransformer.reset();
    outputTransformer.reset();
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 3; ++s)
        {
            up[(size_t) ch][(size_t) s].reset();
            down[(size_t) ch][(size_t) s].reset();
        }
    for (auto& ring : delayRing)
        std::fill (ring.begin(), ring.end(), 0.0);
    delayPos = 0;
}

void HalfbandOversampler::setCallbacks (CoreCallback afterInput, CoreCallback afterOutput) noexcept
{
    callbackA = afterInput;
    callbackB = afterOutput;
}

// The pointers are kept, not the samples, so the arrays must outlive the process call that
// follows. The callbacks get them with the core's sample count, which is factor times n.
void HalfbandOversampler::setSideSignals (const double* detector0, const double* detector1, const double* dry0,
                                          const double* dry1) noexcept
{
    detector[0] = detector0;
    detector[1] = detector1;
    dry[0] = dry0;
    dry[1] = dry1;
}

int HalfbandOversampler::stageCount() const noexcept
{
    return factor >= 8 ? 3 : factor >= 4 ? 2 : factor >= 2 ? 1 : 0;
}

// Needs a factor of at least 2, as stage 0 runs without a check. At factor 4, one input becomes 2
// samples and then 4.
void HalfbandOversampler::upsample (int channel, double x, double* out) noexcept
{
    auto& stages = up[(size_t) channel];
    const int count = stageCount();

    double samples[8], expanded[8];
    stages[0].process (x, samples[0], samples[1]);
    int length = 2;
    for (int s = 1; s < count; ++s)
    {
        // The results go to a second array because sample 0 yields entries 0 and 1, which in place
        // would overwrite sample 1 before it is read.
        for (int j = 0; j < length; ++j)
            stages[(size_t) s].process (samples[j], expanded[2 * j], expanded[2 * j + 1]);
        length *= 2;
        std::copy (expanded, expanded + length, samples);
    }
    std::copy (samples, samples + length, out);
}

double HalfbandOversampler::downsample (int channel, const double* in) noexcept
{
    auto& stages = down[(size_t) channel];
    double samples[8];
    int length = factor;
    std::copy (in, in + length, samples);

    // The stages run from the highest rate down, so at factor 8 the count goes 8, 4, 2, 1.
    // `produced` does not pass j, which lets outputs overwrite inputs already taken.
    for (int s = stageCount() - 1; s >= 0; --s)
    {
        int produced = 0;
        for (int j = 0; j < length; ++j)
        {
            double y = 0.0;
            if (stages[(size_t) s].process (samples[j], y))
                samples[produced++] = y;
        }
        length = produced;
    }
    return length > 0 ? samples[0] : 0.0;
}

// The block path splits its input into even and odd samples from the first one on, so a down stage
// standing in the middle of a pair forces the per-sample path.
bool HalfbandOversampler::onGrid() const noexcept
{
    for (const auto& stages : down)
        for (const auto& stage : stages)
            if (! HalfbandStereoBlock::onGrid (stage))
                return false;
    return true;
}

// in1 null: only channel 0 is upsampled (os1 gets a scratch lane that the core overwrites).
// Each stage writes straight into the next one's input, the last one into os0 and os1.
void HalfbandOversampler::upsampleBlock (const double* in0, const double* in1, double* os0, double* os1,
                                         int n) noexcept
{
    const int count = stageCount();
    // On a mono bus the second stage is null, which leaves the state of channel 1's up stages
    // alone.
    const auto second = [this, in1] (int s) { return in1 != nullptr ? &up[1][(size_t) s] : nullptr; };

    double* source = block.upInput (up[0][0], second (0), 0);
    const double* right = in1 != nullptr ? in1 : in0;
    // The input is copied into the slot before any output is written, so os0 and os1 may be in0
    // and in1; warmUpBlock() relies on this.
    for (int i = 0; i < n; ++i)
    {
        source[2 * i] = in0[i];
        source[2 * i + 1] = right[i];
    }

    int length = n;
    for (int s = 0; s + 1 < count; ++s)
    {
        // The next stage's slot must be set up before this stage runs, because upInput() loads the
        // history that the new samples have to follow. With n = 64 at factor 4, stage 0 puts 128
        // pairs there and stage 1 writes 256 samples per channel.
        double* target = block.upInput (up[0][(size_t) s + 1], second (s + 1), s + 1);
        block.upRun (up[0][(size_t) s], second (s), s, length, target);
        length *= 2;
    }
    block.upRun (up[0][(size_t) count - 1], second (count - 1), count - 1, length, os0, os1);
}

void HalfbandOversampler::downsampleBlock (const double* os0, const double* os1, double* out0, double* out1,
                                           int n) noexcept
{
    int s = stageCount() - 1;
    double* even = nullptr;
    double* odd = nullptr;
    block.downInput (down[0][(size_t) s], down[1][(size_t) s], s, even, odd);
    // m counts the outputs of the current stage: with n = 64 at factor 4, 128 for stage 1 and 64
    // for stage 0.
    int m = n * factor / 2;
    for (int j = 0; j < m; ++j)
    {
        // Two neighbouring samples of each channel are regrouped by time: the low halves form the
        // even pair, the high halves the odd pair.
        const __m128d a = _mm_loadu_pd (os0 + 2 * j);
        const __m128d b = _mm_loadu_pd (os1 + 2 * j);
        _mm_storeu_pd (even + 2 * j, _mm_unpacklo_pd (a, b));
        _mm_storeu_pd (odd + 2 * j, _mm_unpackhi_pd (a, b));
    }

    for (; s > 0; --s, m /= 2)
    {
        block.downInput (down[0][(size_t) s - 1], down[1][(size_t) s - 1], s - 1, even, odd);
        block.downRunEvenOdd (down[0][(size_t) s], s, m, even, odd);
    }
    // By now os0 and os1 have been read to their end, so the outputs may land in the same arrays.
    block.downRunSplit (down[0][0], 0, m, out0, out1);
}

// The per-sample warm-up round by round is the same as all rounds through each stage in turn.
void HalfbandOversampler::warmUpBlock (double x0, double x1, double (&settled)[2]) noexcept
{
    double* os0 = oversampled[0].data();
    double* os1 = oversampled[1].data();
    for (int done = 0; done < warmUpRounds;)
    {
        // Runs are cut to the buffers: with a capacity of 200 they are 200, 200 and 112.
        const int n = std::min (capacity, warmUpRounds - done);
        std::fill (os0, os0 + n, x0);
        std::fill (os1, os1 + n, x1);
        upsampleBlock (os0, os1, os0, os1, n);
        downsampleBlock (os0, os1, os0, os1, n);
        settled[0] = os0[n - 1];
        settled[1] = os1[n - 1];
        done += n;
    }
}

void HalfbandOversampler::delayAlign (double* out0, double* out1, int n) noexcept
{
    if (extraDelay <= 0)
        return;

    // each sample swaps with the ring's oldest, in runs up to the ring's end
    double* ring0 = delayRing[0].data();
    double* ring1 = delayRing[1].data();
    for (int done = 0; done < n;)
    {
        // With a delay of 24, delayPos at 20 and n = 10, the first run takes 4 samples to the
        // ring's end and the second takes 6 from its start.
        const int run = std::min (n - done, extraDelay - delayPos);
        std::swap_ranges (out0 + done, out0 + done + run, ring0 + delayPos);
        std::swap_ranges (out1 + done, out1 + done + run, ring1 + delayPos);
        done += run;
        delayPos += run;
        if (delayPos == extraDelay)
            delayPos = 0;
    }
}

void HalfbandOversampler::processCore (double* ch0, double* ch1, int count) noexcept
{
    // Only two running transformers have chains to overlap.
    const auto running = [] (const TransformerCore& t) { return t.isEnabled() && t.getFade() >= 1.0; };
    const bool inPieces = piecesAllowed && stereo && count > pieceSamples && pipeliningOn() && ! dspReference::active()
                          && running (inputTransformer) && running (outputTransformer)
                          && inputTransformer.usesWideInstructions() == outputTransformer.usesWideInstructions();
    // The permission is used up by this call whichever branch follows, so allowPieces() has to be
    // called again before the next one.
    piecesAllowed = false;
    piece = { 0, count, true, true };
    if (inPieces)
    {
        processCoreInPieces (ch0, ch1, count);
        return;
    }

    // Callback A gets a null channel 1 on a mono bus, so the copy is made before each transformer
    // to feed both of its channels the same signal.
    if (! stereo)
        copyIfApart (ch0, ch1, count);
    inputTransformer.process (ch0, ch1, count);
    callbackA (ch0, stereo ? ch1 : nullptr, detector[0], detector[1], count);
    if (! stereo)
        copyIfApart (ch0, ch1, count);
    outputTransformer.process (ch0, ch1, count);
    callbackB (ch0, stereo ? ch1 : nullptr, dry[0], dry[1], count);
}

void HalfbandOversampler::processCoreInPieces (double* ch0, double* ch1, int count) noexcept
{
    const auto length = [count] (int offset) { return std::min (pieceSamples, count - offset); };
    piecedCallCount.fetch_add (1, std::memory_order_relaxed);

    // The first piece has no predecessor to share a step with, so its input transformer runs
    // alone. From then on each piece finds its input stage already done.
    inputTransformer.process (ch0, ch1, length (0));
    for (int offset = 0; offset < count; offset += pieceSamples)
    {
        const int n = length (offset);
        const int next = offset + n;
        piece = { offset, count, offset == 0, next >= count };
        callbackA (ch0 + offset, ch1 + offset, detector[0] != nullptr ? detector[0] + offset : nullptr,
                   detector[1] != nullptr ? detector[1] + offset : nullptr, n);
        // The two transformers work on separate sample ranges here, so this piece's output stage
        // can overlap the next one's input stage. A count of 100 gives pieces of 64 and 36, the
        // second ending in the plain call.
        if (next < count)
            TransformerCore::processPair (outputTransformer, ch0 + offset, ch1 + offset, n, inputTransformer,
                                          ch0 + next, ch1 + next, length (next));
        else
            outputTransformer.process (ch0 + offset, ch1 + offset, n);
    }
    piece = { 0, count, true, true };
    callbackB (ch0, ch1, dry[0], dry[1], count);
}

bool HalfbandOversampler::upsamplesInBlocks() const noexcept
{
    return factor > 1 && ! dspReference::active() && onGrid();
}

void HalfbandOversampler::takeUpState (const HalfbandUpStage* const (&stages)[2][2]) noexcept
{
    // The flush must come first: a slot still live would make the next block continue from its own
    // pairs and ignore the windows set here.
    block.flush();
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < std::min (stageCount(), 2); ++s)
        {
            const HalfbandUpStage& from = *stages[ch][s];
            HalfbandUpStage& to = up[(size_t) ch][(size_t) s];
            to.phase0.setWindow (from.phase0.window(), 1);
            to.phase1.setWindow (from.phase1.window(), 1);
        }
}

int HalfbandOversampler::process (const double* in0, const double* in1, double* out0, double* out1, int n,
                                  const double* upsampled0, const double* upsampled1) noexcept
{
    stereo = in1 != nullptr;
    // A longer block is cut rather than refused, so the caller has to look at the returned count.
    n = std::clamp (n, 0, capacity);
    if (n == 0)
        return 0;

    if (factor == 1)
    {
        copyIfApart (in0, out0, n);
        if (stereo)
            copyIfApart (in1, out1, n);
        processCore (out0, out1, n);
        delayAlign (out0, out1, n);
        return n;
    }

    double* os0 = oversampled[0].data();
    double* os1 = oversampled[1].data();
    const bool reference = dspReference::active() || ! onGrid();
    if (reference)
        block.flush();

    if (reference)
    {
        for (int i = 0; i < n; ++i)
            upsample (0, in0[i], os0 + (size_t) i * (size_t) factor);
        if (stereo)
            for (int i = 0; i < n; ++i)
                upsample (1, in1[i], os1 + (size_t) i * (size_t) factor);
    }
    else if (upsampled0 != nullptr && upsampled1 != nullptr)
    {
        // Nothing is copied when the caller wrote straight into upsampledBuffer().
        copyIfApart (upsampled0, os0, n * factor);
        copyIfApart (upsampled1, os1, n * factor);
    }
    else
    {
        upsampleBlock (in0, in1, os0, os1, n);
    }

    processCore (os0, os1, n * factor);

    if (reference)
    {
        // The inputs were all consumed before this loop, so out0 and out1 may be the input arrays.
        for (int i = 0; i < n; ++i)
        {
            out0[i] = downsample (0, os0 + (size_t) i * (size_t) factor);
            out1[i] = downsample (1, os1 + (size_t) i * (size_t) factor);
        }
    }
    else
    {
        downsampleBlock (os0, os1, out0, out1, n);
    }

    delayAlign (out0, out1, n);
    return n;
}

// Runs the filters and fills the delay, but not the transformers. At factor 1 there is nothing to
// settle and x0, x1 go to the delay unchanged.
void HalfbandOversampler::warmUp (double x0, double x1) noexcept
{
    double settled[2] = { x0, x1 };

    if (factor > 1 && ! dspReference::active() && onGrid())
    {
        warmUpBlock (x0, x1, settled);
    }
    else if (factor > 1)
    {
        block.flush();
        double samples[8];
        for (int round = 0; round < warmUpRounds; ++round)
        {
            upsample (0, x0, samples);
            settled[0] = downsample (0, samples);
            upsample (1, x1, samples);
            settled[1] = downsample (1, samples);
        }
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        // Negative zero compares equal to 0.0, so this turns it into a plain zero.
        const double value = settled[ch] == 0.0 ? 0.0 : settled[ch];
        std::fill (delayRing[ch].begin(), delayRing[ch].end(), value);
    }
    delayPos = 0;
    warmedUp = true;
}

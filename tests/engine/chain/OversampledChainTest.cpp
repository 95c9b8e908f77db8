/*
 * Drives the oversampled chain with impulses, sines, constants and noise and checks timing, level,
 * exact repeatability and real-time behaviour. Chunks go through process, which overwrites the wet
 * signal in place, while detector and dry are read beside it and reach callback A and callback B
 * after upsampling. Several tests use ChainRunner, which feeds one signal to all three; the later
 * comparisons build separate signals and render them twice, once per code path, recording what the
 * callbacks receive. A chain has to be prepared before it processes, and its first chunk also
 * warms up the filters.
 */
#include "engine/chain/OversampledChain.h"

#include "engine/dsp/DspReference.h"
#include "engine/dsp/SidechainEq.h"
#include "engine/dsp/SidechainFilterRun.h"
#include "engine/dsp/SidechainHighPass.h"
#include "engine/ReferencePathSignals.h"
#include "engine/TestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace
{
const TransformerSettings noSettings {};

// Runs a stereo (or mono) signal through a prepared chain in chunks, with the transformers off
// and the signal itself as detector and dry.
struct ChainRunner
{
    OversampledChain chain;
    int largestBlock = 256;

    void prepare (double rate, bool eco, bool trueLatency, int block = 256)
    {
        largestBlock = block;
        chain.prepare (rate, block, eco, trueLatency);
    }

    // Returns the processed left channel and, on request, the right one. The chunk must not exceed
    // the prepared block, because process handles no more than that and its return value is not
    // looked at here. A last chunk may be short: 1024 samples in chunks of 100 end with one of 24.
    std::vector<double> run (const std::vector<double>& input, int chunk, bool stereo = true,
                             std::vector<double>* right = nullptr)
    {
        // process overwrites the wet signal, so it works on copies while detector and dry keep
        // pointing at the untouched input.
        std::vector<double> left = input;
        std::vector<double> second = input;
        for (size_t start = 0; start < left.size(); start += (size_t) chunk)
        {
            const size_t n = std::min ((size_t) chunk, left.size() - start);
            double* wet[2] = { left.data() + start, second.data() + start };
            const double* side[2] = { input.data() + start, input.data() + start };
            juce::dsp::AudioBlock<double> wetBlock (wet, stereo ? 2 : 1, n);
            juce::dsp::AudioBlock<const double> sideBlock (side, stereo ? 2 : 1, n);
            chain.process (wetBlock, sideBlock, sideBlock, 0, noSettings, 0, noSettings);
        }
        if (right != nullptr)
            *right = second;
        return left;
    }
};

// One row holds the settings and the factor and latency they must give, the latency in samples at
// the outer rate. Several tests pick rows by index, for example 0 for factor 4, 11 for factor 2
// and 19 for factor 1, so reordering the table changes what they cover.
struct Config
{
    double rate;
    bool eco, trueLatency;
    // The rows put the steps at 50000 and 100000 Hz: factor 4 below the first, 2 between them, 1
    // from the second on. Eco halves the factor, but not below 1. With eco alone the latency stays
    // that of the normal mode; true latency reports what the smaller factor needs, so eco at 44100
    // Hz gives 123 or 99.
    int factor, latency;
};

// Every configuration the chain can be prepared in, at the factor boundaries.
const Config configs[] = {
    { 44100, false, false, 4, 123 },  { 44100, true, false, 2, 123 },  { 44100, true, true, 2, 99 },
    { 48000, false, false, 4, 123 },  { 49999, false, false, 4, 123 }, { 49999, true, false, 2, 123 },
    { 49999, true, true, 2, 99 },     { 50000, false, false, 2, 99 },  { 50000, true, false, 1, 99 },
    { 50000, true, true, 1, 0 },      { 88200, false, false, 2, 99 },  { 96000, false, false, 2, 99 },
    { 96000, true, false, 1, 99 },    { 96000, true, true, 1, 0 },     { 99999, false, false, 2, 99 },
    { 99999, true, true, 1, 0 },      { 100000, false, false, 1, 0 },  { 100000, true, false, 1, 0 },
    { 100000, true, true, 1, 0 },     { 192000, false, false, 1, 0 },  { 192000, true, false, 1, 0 },
};
} // namespace

TEST (OversamplingConfiguration, FactorAndReportedLatencyBySampleRateEcoAndTrueLatency)
{
    for (const Config& c : configs)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz eco " << c.eco << " true latency " << c.trueLatency);
        EXPECT_EQ (oversamplingFactorFor (c.rate, c.eco), c.factor);
        EXPECT_EQ (oversamplingLatencyFor (c.rate, c.eco, c.trueLatency), c.latency);

        OversampledChain chain;
        chain.prepare (c.rate, 64, c.eco, c.trueLatency);
        EXPECT_EQ (chain.getFactor(), c.factor);
        EXPECT_EQ (chain.getLatency(), c.latency);
    }
    EXPECT_EQ (oversamplingStageLatency (8), 129);
}

TEST (OversamplingConfiguration, EcoWithoutTrueLatencyMakesUpTheDifferenceWithADelay)
{
    struct Case
    {
        double rate;
        bool trueLatency;
        // Samples of plain delay added so that eco keeps the latency of the normal mode: 123 - 99
        // = 24 at 44100 Hz, 99 - 0 = 99 at 96000 Hz, and nothing at 192000 Hz, where both modes
        // run at factor 1.
        int extraDelay;
    };
    for (const Case& c : { Case { 44100, false, 24 }, Case { 44100, true, 0 }, Case { 96000, false, 99 },
                           Case { 96000, true, 0 }, Case { 192000, false, 0 } })
    {
        OversampledChain chain;
        chain.prepare (c.rate, 64, true, c.trueLatency);
        EXPECT_EQ (chain.getOversampler().getExtraDelay(), c.extraDelay) << c.rate << " " << c.trueLatency;
    }
}

TEST (OversampledChainAlignment, AnImpulsePeaksExactlyAtTheReportedLatency)
{
    for (const Config& c : configs)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz eco " << c.eco << " true latency " << c.trueLatency);
        ChainRunner runner;
        runner.prepare (c.rate, c.eco, c.trueLatency);

        // The impulse comes after some zeros because the chain warms up on the first sample it
        // gets. With a latency of 123 the peak is due at 133, in the second chunk of 100.
        const int at = 10;
        std::vector<double> x (1024, 0.0);
        x[at] = 1.0;
        const auto y = runner.run (x, 100);

        const auto peak = std::max_element (y.begin(), y.end(), [] (double a, double b)
                                            { return std::abs (a) < std::abs (b); });
        EXPECT_EQ ((int) (peak - y.begin()), at + runner.chain.getLatency());
        EXPECT_NEAR (*peak, 1.0, 0.02);
        // At factor 1 the signal is at most delayed, so the sample has to come back unchanged.
        if (c.factor == 1)
        {
            EXPECT_EQ (*peak, 1.0);
        }
    }
}

TEST (OversampledChainAlignment, SinesNullAgainstTheDelayedInputBelowMinus90dB)
{
    struct Case
    {
        double rate;
        bool eco, trueLatency;
    };
    for (const Case& c : { Case { 44100, false, false }, Case { 48000, false, false }, Case { 44100, true, false },
                           Case { 48000, true, true } })
        for (double frequency : { 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 20000.0 })
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz eco " << c.eco << " tl " << c.trueLatency << ", "
                                             << frequency << " Hz");
            ChainRunner runner;
            runner.prepare (c.rate, c.eco, c.trueLatency);
            const int length = 16384;
            const auto x = testsignals::sine (frequency, c.rate, length, 0.5);
            const auto y = runner.run (x, 256);

            const int latency = runner.chain.getLatency();
            std::vector<double> difference ((size_t) length, 0.0);
            // Output sample i belongs to input sample i - latency; the first outputs have no such
            // input and their difference stays zero.
            for (int i = latency; i < length; ++i)
                difference[(size_t) i] = y[(size_t) i] - x[(size_t) (i - latency)];

            const int from = 2048;
            // The error is taken relative to the input, so -90 dB means a residue of about 0.00003
            // of the sine's level, at each frequency up to 20 kHz.
            const double null = testsignals::decibels (testsignals::rms (difference, from, length)
                                                       / testsignals::rms (x, from, length));
            EXPECT_LT (null, -90.0);
        }
}

TEST (OversampledChainAlignment, DcGainIsUnityWithin1e5)
{
    for (const Config& c : configs)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz eco " << c.eco << " true latency " << c.trueLatency);
        ChainRunner runner;
        runner.prepare (c.rate, c.eco, c.trueLatency);
        std::vector<double> x (2048, 0.25);
        x[0] = 0.0; // start from silence, then a step
        const auto y = runner.run (x, 128);
        // The last of 2048 samples is well past the latency of at most 123, so it shows the
        // settled level. Dividing by the input turns it into a gain.
        EXPECT_NEAR (y.back() / 0.25, 1.0, 1e-5);
    }
}

TEST (OversampledChainWarmUp, ADcInputEqualToTheFirstSamplePassesWithoutATransient)
{
    for (const Config& c : configs)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz eco " << c.eco << " true latency " << c.trueLatency);
        ChainRunner runner;
        runner.prepare (c.rate, c.eco, c.trueLatency);
        const std::vector<double> x (1024, -0.7);
        const auto y = runner.run (x, 128);
        // The comparison begins at output 0, inside the latency. The filters and the delay must
        // therefore already hold -0.7 from the first sample on; starting from zeros they would let
        // a step through.
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR (y[i], y.back(), 1e-12) << i;
        EXPECT_NEAR (y.back() / -0.7, 1.0, 1e-5);
    }
}

TEST (OversampledChainWarmUp, ClearingWarmedUpRestartsFromTheNextChunk)
{
    ChainRunner runner;
    runner.prepare (44100, false, false);
    runner.run (testsignals::sine (3000.0, 44100, 2000), 200);
    EXPECT_TRUE (runner.chain.isWarmedUp());

    // The warm-up takes place in the next process call, which then starts from 0.3 as a new chain
    // would.
    runner.chain.clearWarmedUp();
    const std::vector<double> dc (600, 0.3);
    const auto y = runner.run (dc, 200);
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_NEAR (y[i], y.back(), 1e-12) << i; // no trace of the sine
}

TEST (OversampledChainStreaming, OutputDoesNotDependOnHowTheSignalIsCutIntoChunks)
{
    // Factor 4, factor 2 with and without the extra delay, and factor 1 with a delay of 99
    // samples.
    for (const Config& c : { configs[0], configs[1], configs[7], configs[12] })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz eco " << c.eco);
        std::vector<double> x = testsignals::sine (1234.5, c.rate, 3000, 0.4);
        for (size_t i = 0; i < x.size(); i += 97)
            x[i] += 0.3;

        ChainRunner whole, pieces;
        whole.prepare (c.rate, c.eco, c.trueLatency, 512);
        pieces.prepare (c.rate, c.eco, c.trueLatency, 512);
        const auto a = whole.run (x, 512);
        // 37 divides neither 512 nor 3000: this run takes 82 chunks, the last of 3 samples,
        // against 6 in the other. Equality without tolerance requires that the sums for a sample
        // do not change with its place in a chunk.
        const auto b = pieces.run (x, 37);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (a[i], b[i]) << i;
    }
}

TEST (OversampledChainStreaming, AChunkLongerThanThePreparedBlockProcessesOnlyWhatFits)
{
    for (const Config& c : { configs[0], configs[12], configs[19] })
    {
        SCOPED_TRACE (c.rate);
        OversampledChain chain;
        chain.prepare (c.rate, 64, c.eco, c.trueLatency);
        std::vector<double> left (100, 0.5), right (100, 0.5);
        double* wet[2] = { left.data(), right.data() };
        juce::dsp::AudioBlock<double> block (wet, 2, 100);
        const std::vector<double> sideCopy (left);
        const double* sideChannels[2] = { sideCopy.data(), sideCopy.data() };
        juce::dsp::AudioBlock<const double> sideBlock (sideChannels, 2, 100);

        // Prepared for 64 and given 100, the chain reports 64 and must leave samples 64 to 99 as
        // they were. A caller has to use the returned count to know how far it got.
        EXPECT_EQ (chain.process (block, sideBlock, sideBlock, 0, noSettings, 0, noSettings), 64);
        for (int i = 64; i < 100; ++i)
            EXPECT_EQ (left[(size_t) i], 0.5);
    }
}

namespace
{
// Records what the core's callbacks are handed.
struct CallbackProbe
{
    int calls = 0;
    int count = 0;
    bool rightMissing = false;
    // Largest difference between wet and side over the calls so far. It means something only when
    // both were fed the same signal, as ChainRunner does.
    double largestSideMismatch = 0.0;
    double scale = 1.0; // applied to the wet signal in place

    void operator() (double* left, double* right, const double* side0, const double* side1, int n)
    {
        ++calls;
        count = n;
        // A mono bus is handed on as a null right pointer, so every access to it below is guarded.
        rightMissing = right == nullptr;
        for (int i = 0; i < n; ++i)
        {
            // Measured before the scaling below; afterwards a scale of 0.5 would itself count as a
            // mismatch.
            largestSideMismatch = std::max (largestSideMismatch, std::abs (left[i] - side0[i]));
            if (right != nullptr)
                largestSideMismatch = std::max (largestSideMismatch, std::abs (right[i] - side1[i]));
            left[i] *= scale;
            if (right != nullptr)
                right[i] *= scale;
        }
    }
};
} // namespace

TEST (OversampledChainCallbacks, GetTheOversampledBlockWithSideSignalsAlignedToTheWetSignal)
{
    for (const Config& c : { configs[0], configs[1], configs[11], configs[19] })
        for (bool stereo : { true, false })
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz eco " << c.eco << " stereo " << stereo);
            ChainRunner runner;
            runner.prepare (c.rate, c.eco, c.trueLatency);
            CallbackProbe a, b;
            // Callback A leaves the wet signal alone and B halves it, so B still compares an
            // unchanged signal and the output shows that changes made in the core get through.
            b.scale = 0.5;
            runner.chain.setCallbacks (CoreCallback::refer (a), CoreCallback::refer (b));

            const auto x = testsignals::sine (2500.0, c.rate, 1000, 0.6);
            std::vector<double> right;
            const auto y = runner.run (x, 100, stereo, &right);

            EXPECT_EQ (a.calls, 10);
            // Ten chunks of 100 make one call each, and each call covers the whole upsampled
            // chunk, 400 samples at factor 4.
            EXPECT_EQ (a.count, 100 * c.factor);
            EXPECT_EQ (a.rightMissing, ! stereo);
            EXPECT_EQ (b.rightMissing, ! stereo);
            // wet, detector and dry went through the same filters: identical inside the core
            EXPECT_LT (a.largestSideMismatch, 1e-15);
            EXPECT_LT (b.largestSideMismatch, 1e-15);

            const int latency = runner.chain.getLatency();
            EXPECT_NEAR (y[500 + (size_t) latency], 0.5 * x[500], 1e-4);
        }
}

TEST (OversampledChainCallbacks, MonoBusFeedsBothTransformerChannelsTheSameSignal)
{
    ChainRunner runner;
    runner.prepare (48000, false, false);
    OversampledChain& chain = runner.chain;
    const auto x = testsignals::sine (700.0, 48000, 4000, 0.8);

    std::vector<double> left = x;
    for (size_t start = 0; start < left.size(); start += 200)
    {
        double* wet[1] = { left.data() + start };
        const double* side[1] = { x.data() + start };
        juce::dsp::AudioBlock<double> wetBlock (wet, 1, 200);
        juce::dsp::AudioBlock<const double> sideBlock (side, 1, 200);
        // A single channel goes in while modes 1 and 2 switch the transformers on; each of them
        // still keeps two channel states.
        chain.process (wetBlock, sideBlock, sideBlock, 1, transformerSelectionFor (TransformerStage::input, 1).settings,
                       2, transformerSelectionFor (TransformerStage::output, 2).settings);
    }

    for (TransformerCore* t : { &chain.getOversampler().getInputTransformer(), &chain.getOversampler().getOutputTransformer() })
    {
        EXPECT_TRUE (t->isEnabled());
        // Exact equality is expected because both channel states go through the same samples. The
        // check against zero further down rules out that they agree merely because nothing ran.
        EXPECT_EQ (t->channel (0).B, t->channel (1).B);
        EXPECT_EQ (t->channel (0).M, t->channel (1).M);
        EXPECT_NE (t->channel (0).B, 0.0);
    }
}

TEST (OversampledChainRealtime, ProcessNeitherAllocatesNorLocks)
{
    for (const Config& c : { configs[0], configs[1], configs[11], configs[12], configs[19] })
    {
        SCOPED_TRACE (c.rate);
        OversampledChain chain;
        chain.prepare (c.rate, 256, c.eco, c.trueLatency);
        CallbackProbe a, b;
        chain.setCallbacks (CoreCallback::refer (a), CoreCallback::refer (b));

        std::vector<double> left = testsignals::sine (440.0, c.rate, 256), right = left, side = left;
        double* wet[2] = { left.data(), right.data() };
        const double* sideChannels[2] = { side.data(), side.data() };
        juce::dsp::AudioBlock<double> wetBlock (wet, 2, 256);
        juce::dsp::AudioBlock<const double> sideBlock (sideChannels, 2, 256);
        // Looked up before the guard starts, as the buffers and the chain are built before it, so
        // only process and clearWarmedUp are measured.
        const auto inA = transformerSelectionFor (TransformerStage::input, 1);
        const auto outAB = transformerSelectionFor (TransformerStage::output, 2);

        realtime::ScopedGuard guard;
        for (int block = 0; block < 4; ++block)
            chain.process (wetBlock, sideBlock, sideBlock, inA.mode, inA.settings, outAB.mode, outAB.settings);
        // Makes the following call warm up again, this time with the transformers at mode 0, so
        // that this path is measured as well.
        chain.clearWarmedUp();
        chain.process (wetBlock, sideBlock, sideBlock, 0, inA.settings, 0, outAB.settings);
        EXPECT_EQ (guard.counts().allocations, 0u);
        EXPECT_EQ (guard.counts().locks, 0u);
    }
}

namespace
{
// Keeps every side signal a callback is handed.
struct SideRecorder
{
    // Each call appends its left wet samples and then its right ones, so two recordings can be
    // compared only when both were cut into the same chunks.
    std::vector<double> wet, side0, side1;

    void operator() (double* l, double* r, const double* s0, const double* s1, int n)
    {
        wet.insert (wet.end(), l, l + n);
        if (r != nullptr)
            wet.insert (wet.end(), r, r + n);
        side0.insert (side0.end(), s0, s0 + n);
        // Read even when the right wet pointer is null, so the chain has to supply a valid second
        // side signal on a mono bus too.
        side1.insert (side1.end(), s1, s1 + n);
    }
};

// Bit for bit with the SSE2 and AVX2 filter kernels; within rounding (below -250 dB of the
// reference) with the fused ones, which reorder the sums.
bool matchesReference (const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    // A level of -250 dB is about 3e-13 of the reference, room for rounding in double precision
    // and little else.
    if (HalfbandStereoBlock::fusedKernelAvailable())
        return referencepath::differenceDb (a, b) < -250.0;
    // Compares the bytes, which is stricter than == on values: 0.0 and -0.0 would count as
    // different.
    return std::memcmp (a.data(), b.data(), sizeof (double) * a.size()) == 0;
}
} // namespace

// The optimised filters run the same sums in the same order as the reference (or, with the fused
// kernels, sums that differ by rounding only), so the chain and the side signals its callbacks
// get agree with the reference bit for bit (tighter than any level bound) or within rounding: a
// detector that is the dry signal, departs from it and comes back; one that differs throughout;
// mono and stereo; each factor.
TEST (OversampledChainReference, OptimisedPathMatchesTheReference)
{
    struct Case
    {
        double rate;
        bool eco, stereo, detectorStartsAsDry;
    };
    for (const Case& c : { Case { 48000, false, true, true }, Case { 48000, true, true, true },
                           Case { 96000, false, true, true }, Case { 48000, false, false, true },
                           Case { 44100, false, true, false }, Case { 192000, false, true, true } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " eco " << c.eco << " stereo " << c.stereo << " dry "
                                         << c.detectorStartsAsDry);
        std::mt19937 rng (11);
        std::uniform_real_distribution<double> dist (-1.0, 1.0);
        const int length = 3000;
        std::vector<double> dry[2], det[2], wetIn[2];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                // Loud and nearly silent stretches of 400 samples alternate, on a constant offset
                // of 0.02 or 0.04 that differs between the channels.
                const double level = (i / 400) % 2 == 0 ? 1.5 : 1.0e-6;
                const double x = level * dist (rng) + 0.02 * (ch + 1);
                dry[ch].push_back (x);
                wetIn[ch].push_back (0.8 * x);
                // With a detector that starts as the dry signal, samples 700 to 1399 depart from
                // it and sample 1400 is the dry one again. The departure begins in a quiet
                // stretch, spans a loud one and ends in a quiet one.
                const bool departs = (i >= 700 && i < 1400) || ! c.detectorStartsAsDry;
                det[ch].push_back (departs ? x * 0.5 + 1.0e-3 : x);
            }

        std::vector<double> out[2][2];
        SideRecorder recorded[2][2];
        for (int variant = 0; variant < 2; ++variant)
        {
            std::optional<dspReference::Scope> reference;
            // The scope switches to the reference filters for as long as it lives. It is created
            // before the chain, so prepare runs under it too, and it ends with this pass of the
            // loop, leaving later tests on the optimised path.
            if (variant == 1)
                reference.emplace();

            OversampledChain chain;
            chain.prepare (c.rate, 128, c.eco, false);
            chain.setCallbacks (CoreCallback::refer (recorded[variant][0]), CoreCallback::refer (recorded[variant][1]));
            std::vector<double> wet[2] = { wetIn[0], wetIn[1] };
            // Uneven sizes up to the prepared 128, including single samples, repeat every seven
            // chunks with a sum of 501; the last chunk is cut to the 94 samples that remain.
            const int sizes[] = { 128, 3, 77, 128, 64, 1, 100 };
            int start = 0;
            for (int b = 0; start < length; ++b)
            {
                const int n = std::min (sizes[b % 7], length - start);
                double* w[2] = { wet[0].data() + start, wet[1].data() + start };
                const double* d[2] = { dry[0].data() + start, dry[1].data() + start };
                const double* s[2] = { det[0].data() + start, det[1].data() + start };
                const int channels = c.stereo ? 2 : 1;
                chain.process (juce::dsp::AudioBlock<double> (w, (size_t) channels, (size_t) n),
                               juce::dsp::AudioBlock<const double> (s, (size_t) channels, (size_t) n),
                               juce::dsp::AudioBlock<const double> (d, (size_t) channels, (size_t) n), 0, noSettings,
                               0, noSettings);
                start += n;
            }
            out[variant][0] = wet[0];
            out[variant][1] = wet[1];
        }

        // Two silent outputs would match as well, so the reference has to show a real level first.
        EXPECT_GT (testsignals::rms (out[1][0], 1000, 3000), 1.0e-3);
        EXPECT_TRUE (matchesReference (out[0][0], out[1][0]));
        // On a mono run the second buffer never went through the chain.
        if (c.stereo)
        {
            EXPECT_TRUE (matchesReference (out[0][1], out[1][1]));
        }
        for (int callback = 0; callback < 2; ++callback)
        {
            SCOPED_TRACE (callback == 0 ? "detector" : "dry");
            EXPECT_TRUE (matchesReference (recorded[0][callback].wet, recorded[1][callback].wet));
            EXPECT_TRUE (matchesReference (recorded[0][callback].side0, recorded[1][callback].side0));
            EXPECT_TRUE (matchesReference (recorded[0][callback].side1, recorded[1][callback].side1));
        }
    }
}

namespace
{
// Where the wet input or the detector is the dry one, the chain upsamples it once and hands the
// dry upsampler's output on. Nothing may show it: the wet and the side signals of both callbacks
// are the same bit for bit as without, through departures shorter than the up stages' memory,
// longer ones, one channel departing alone and a single sample, of the wet and of the detector
// apart, at each factor and block size.
void expectTakingTheDryUpsamplersOutputChangesNoSample()
{
    struct Case
    {
        double rate;
        bool eco;
        int largest;
    };
    struct Departure
    {
        // The range includes from and excludes to, so 3500 to 3501 is a single sample.
        int from, to, channel; // channel 2: both
        double gain;
    };
    const Departure departures[] = { { 1000, 1100, 2, 0.5 }, { 2000, 2600, 1, 1.001 }, { 3500, 3501, 0, -1.0 },
                                     { 3700, 3960, 2, 0.25 } };
    // These ranges partly overlap those of the wet signal: from 2300 to 2599 the detector departs
    // on channel 0 while the wet signal departs on channel 1, so the two cannot be treated as one.
    const Departure detectorDepartures[] = { { 500, 560, 2, 0.7 }, { 2300, 3000, 0, 0.7 }, { 4200, 4201, 1, -1.0 } };
    const auto departed = [] (const auto& list, int i, int ch, double x) {
        // The first matching range wins, and the ranges within a list do not overlap. At sample
        // 2000 channel 1 gives 1.001 x while channel 0 returns x itself, bit for bit the dry
        // value.
        for (const Departure& d : list)
            if (i >= d.from && i < d.to && (d.channel == 2 || d.channel == ch))
                return d.gain * x;
        return x;
    };
    for (const Case& c : { Case { 48000, false, 128 }, Case { 48000, true, 128 }, Case { 96000, false, 128 },
                           Case { 44100, false, 64 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " eco " << c.eco << " block " << c.largest);
        std::mt19937 rng (5);
        std::uniform_real_distribution<double> dist (-1.0, 1.0);
        const int length = 5000;
        std::vector<double> dry[2], det[2], wetIn[2];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const double x = dist (rng) + 0.01 * ch;
                dry[ch].push_back (x);
                wetIn[ch].push_back (departed (departures, i, ch, x));
                det[ch].push_back (departed (detectorDepartures, i, ch, x));
            }

        std::vector<double> out[2][2];
        SideRecorder recorded[2][2];
        int64_t shared[2] = {};
        for (int variant = 0; variant < 2; ++variant)
        {
            // A static switch that holds beyond a single chain, set before the chain is made. The
            // first pass shares, the second upsamples each signal by itself.
            OversampledChain::setSharedUpsampling (variant == 0);
            const auto before = OversampledChain::sharedCalls();
            OversampledChain chain;
            chain.prepare (c.rate, c.largest, c.eco, false);
            chain.setCallbacks (CoreCallback::refer (recorded[variant][0]), CoreCallback::refer (recorded[variant][1]));
            std::vector<double> wet[2] = { wetIn[0], wetIn[1] };
            const int sizes[] = { 128, 3, 77, 128, 64, 1, 100 };
            int start = 0;
            for (int b = 0; start < length; ++b)
            {
                const int n = std::min ({ sizes[b % 7], c.largest, length - start });
                double* w[2] = { wet[0].data() + start, wet[1].data() + start };
                const double* d[2] = { dry[0].data() + start, dry[1].data() + start };
                const double* s[2] = { det[0].data() + start, det[1].data() + start };
                chain.process (juce::dsp::AudioBlock<double> (w, 2, (size_t) n),
                               juce::dsp::AudioBlock<const double> (s, 2, (size_t) n),
                               juce::dsp::AudioBlock<const double> (d, 2, (size_t) n), 0, noSettings, 0, noSettings);
                start += n;
            }
            shared[variant] = OversampledChain::sharedCalls() - before;
            out[variant][0] = wet[0];
            out[variant][1] = wet[1];
        }
        // Sharing goes back on because the setting outlives this function and would change later
        // tests.
        OversampledChain::setSharedUpsampling (true);

        // Without these counts the comparison could pass with sharing never used, or used in both
        // passes.
        EXPECT_GT (shared[0], 40);
        EXPECT_EQ (shared[1], 0);
        EXPECT_GT (testsignals::rms (out[0][0], 1000, 5000), 0.1);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (out[0][ch], out[1][ch]) << "channel " << ch;
        for (int callback = 0; callback < 2; ++callback)
        {
            SCOPED_TRACE (callback == 0 ? "detector" : "dry");
            EXPECT_EQ (recorded[0][callback].wet, recorded[1][callback].wet);
            EXPECT_EQ (recorded[0][callback].side0, recorded[1][callback].side0);
            EXPECT_EQ (recorded[0][callback].side1, recorded[1][callback].side1);
        }
    }
}
} // namespace

TEST (OversampledChainSharing, TakingTheDryUpsamplersOutputChangesNoSample)
{
    expectTakingTheDryUpsamplersOutputChangesNoSample();
}

// The dry upsampler writes the main up stages' samples in the same pass as its own, through each
// width's kernels.
TEST (OversampledChainSharing, EveryWidthsKernelsHandTheSameSamplesOn)
{
    // Both renders are made within one width, so the widths are not compared with each other; each
    // has to be exact in itself.
    referencepath::underEveryWidth ([] (simd::Width width) {
        SCOPED_TRACE (simd::nameOf (width));
        expectTakingTheDryUpsamplersOutputChangesNoSample();
    });
}

namespace
{
// Records the upsampled detector callback A is handed.
struct DetectorProbe
{
    std::vector<double> seen[2];

    void operator() (double*, double*, const double* side0, const double* side1, int n)
    {
        seen[0].insert (seen[0].end(), side0, side0 + n);
        seen[1].insert (seen[1].end(), side1, side1 + n);
    }
};
} // namespace

// The detector's filters handed over as a run (stepped beside the dry upsampling where the width's
// kernel can, else finished first) give the detector, the upsampled detector and the wet output of
// filtering it first, bit for bit: on the warm-up chunk, while the detector upsampler takes the dry
// one's output (a silent stretch, where the filtered detector is the dry signal) and after it.
TEST (OversampledChainDetectorFilters, ARunGivesTheSamplesOfFilteringFirst)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> dist (-0.5, 0.5);
    constexpr size_t length = 9000;
    std::vector<double> dry[2], source[2];
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < length; ++i)
        {
            // Outside samples 2500 to 5999 dry and source are separate random draws. Inside both
            // are zero, which lets the filters ring out until detector and dry agree.
            const bool silent = i >= 2500 && i < 6000;
            dry[ch].push_back (silent ? 0.0 : dist (rng));
            source[ch].push_back (silent ? 0.0 : dist (rng));
        }
    const int sizes[] = { 97, 1, 64, 13, 97, 6, 50 };

    referencepath::underEveryWidth ([&] (simd::Width width) {
        for (const Config& c : { configs[3], configs[1], configs[11], configs[16] })
        {
            SCOPED_TRACE (testing::Message() << simd::nameOf (width) << ", " << c.rate << " Hz eco " << c.eco);
            std::vector<double> wetOut[2][2], detectorOut[2][2];
            DetectorProbe probes[2];
            int64_t sharedBefore = 0;
            for (int variant = 0; variant < 2; ++variant)
            {
                const juce::dsp::ProcessSpec spec { c.rate, 97, 2 };
                // Both passes need filters of their own with the same settings, since filter state
                // carried over from the first pass would make the second differ.
                SidechainHighPass highPass;
                SidechainEq eq;
                highPass.prepare (spec);
                eq.prepare (spec);
                highPass.setCutoff (150.0);
                eq.updateCoefficients (400.0f, 0.5f, 3000.0f, 0.6f, 0.0f);
                OversampledChain chain;
                chain.prepare (c.rate, 97, c.eco, c.trueLatency);
                chain.setCallbacks (CoreCallback::refer (probes[variant]), {});
                sharedBefore = OversampledChain::sharedCalls();
                std::vector<double> detector[2] = { std::vector<double> (97), std::vector<double> (97) };
                size_t start = 0;
                for (int block = 0; start < length; ++block)
                {
                    const size_t n = std::min ((size_t) sizes[block % 7], length - start);
                    // not the dry signal, so that only the detector can share the dry upsampling
                    std::vector<double> wet[2];
                    for (int ch = 0; ch < 2; ++ch)
                        for (size_t i = 0; i < n; ++i)
                            wet[ch].push_back (0.5 * dry[ch][start + i]);
                    double* wetPointers[2] = { wet[0].data(), wet[1].data() };
                    double* detectorPointers[2] = { detector[0].data(), detector[1].data() };
                    const double* sourcePointers[2] = { source[0].data() + start, source[1].data() + start };
                    const double* dryPointers[2] = { dry[0].data() + start, dry[1].data() + start };
                    const juce::dsp::AudioBlock<double> detectorBlock (detectorPointers, 2, n);
                    const juce::dsp::AudioBlock<const double> sourceBlock (sourcePointers, 2, n);
                    SidechainFilterRun run;
                    // The first pass filters the whole block before the chain sees it. The second
                    // only sets the run up and fails at once if none can be started; the detector
                    // samples need not be complete until process has carried the run through.
                    if (variant == 0)
                        eq.processAfter (highPass, 1, sourceBlock, detectorBlock, true, 0, true, 2);
                    else
                        ASSERT_TRUE (eq.beginRunAfter (highPass, 1, sourceBlock, detectorBlock, true, 0, true, 2, run));
                    chain.process (juce::dsp::AudioBlock<double> (wetPointers, 2, n),
                                   juce::dsp::AudioBlock<const double> (detectorBlock),
                                   juce::dsp::AudioBlock<const double> (dryPointers, 2, n), 0, noSettings, 0, noSettings,
                                   variant == 1 ? &run : nullptr);
                    // Holds in both passes: the first never starts the run, and in the second
                    // process has to finish it.
                    EXPECT_EQ (run.owner, nullptr) << "the run is finished";
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        wetOut[variant][ch].insert (wetOut[variant][ch].end(), wet[ch].begin(), wet[ch].end());
                        // Copied only after process, because the run may write the detector during
                        // that call. The buffer keeps its 97 samples throughout, so only the first
                        // n belong to this block.
                        detectorOut[variant][ch].insert (detectorOut[variant][ch].end(), detector[ch].begin(),
                                                         detector[ch].begin() + (long) n);
                    }
                    start += n;
                }
                // At factor 1 nothing is upsampled, so there is nothing to share. Otherwise both
                // passes must have shared at some point, or the case the comparison is meant for
                // would not have occurred.
                if (chain.getFactor() > 1)
                    EXPECT_GT (OversampledChain::sharedCalls(), sharedBefore) << "the detector shares in the silence";
            }
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_TRUE (detectorOut[1][ch] == detectorOut[0][ch]) << "detector channel " << ch;
                EXPECT_TRUE (probes[1].seen[ch] == probes[0].seen[ch]) << "upsampled detector channel " << ch;
                EXPECT_TRUE (wetOut[1][ch] == wetOut[0][ch]) << "wet channel " << ch;
            }
        }
    });
}

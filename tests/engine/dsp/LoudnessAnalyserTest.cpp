/*
 * Checks a loudness meter that compares a dry and a processed signal in 100 ms blocks, and the
 * record through which its readings are published. Feed generates chunks and passes them to
 * process with a generation number; read then takes a snapshot holding a state, that generation
 * and four values, the first two of which lufs turns into levels. Each analyser is prepared and
 * then reset before it is fed. The later tests cover the record's sequence counter, also with a
 * concurrent writer, and compare the optimised path with the reference path record by record.
 */
#include "engine/dsp/LoudnessAnalyser.h"

#include "engine/dsp/DspReference.h"
#include "engine/ReferencePathSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A stereo (or mono) signal fed to the analyser in chunks, dry and processed side by side.
struct Feed
{
    // Held by reference, so the analyser must outlive the feed.
    LoudnessAnalyser& analyser;
    int channels;
    // Size of every buffer; run must not be asked for more samples than this.
    int chunk;
    std::vector<std::vector<double>> dry, processed;
    // Sent with each chunk; a value that differs from the analyser's current one makes it restart.
    int32_t generation = 0;
    // Carried from one sine call to the next, so a signal fed in several calls has no phase jump
    // where they join.
    double phase = 0.0;

    Feed (LoudnessAnalyser& a, int numChannels, int chunkLength)
        : analyser (a), channels (numChannels), chunk (chunkLength),
          dry ((size_t) numChannels, std::vector<double> ((size_t) chunkLength)),
          processed ((size_t) numChannels, std::vector<double> ((size_t) chunkLength))
    {
    }

    // Runs n samples of a sine (amplitude dryGain for the dry, processedGain for the processed).
    void sine (double rate, double frequency, double dryGain, double processedGain, int n)
    {
        // Splits n into chunks: 48000 samples with a chunk of 512 become 93 full chunks and one of
        // 384. With n = 0 nothing is fed, which the generation test uses for its boundary case.
        while (n > 0)
        {
            const int length = std::min (n, chunk);
            for (int i = 0; i < length; ++i)
            {
                const double x = std::sin (phase);
                phase += 2.0 * pi * frequency / rate;
                for (int ch = 0; ch < channels; ++ch)
                {
                    dry[(size_t) ch][(size_t) i] = dryGain * x;
                    processed[(size_t) ch][(size_t) i] = processedGain * x;
                }
            }
            run (length);
            n -= length;
        }
    }

    void run (int length)
    {
        // Sends what the buffers hold now, so calling run directly replays their contents. In
        // mono, channels - 1 is 0 and both pointers name the one channel.
        const double* d[2] = { dry[0].data(), dry[(size_t) (channels - 1)].data() };
        const double* p[2] = { processed[0].data(), processed[(size_t) (channels - 1)].data() };
        analyser.process (d, p, channels, length, generation);
    }
};

MatchResult::Snapshot read (const LoudnessAnalyser& analyser)
{
    MatchResult::Snapshot s;
    EXPECT_TRUE (analyser.result().tryRead (s)) << "no writer runs here";
    return s;
}

// Loudness of a block power sum (over samples and channels), as the standard defines it.
double lufs (double blockSum, int blockLength)
{
    // blockSum already adds the channels, so only the samples are divided out. Two channels of a
    // sine with peak 0.1 give 2 x 0.005 = 0.01 per sample, or -20 dB; the weighting's gain near 1
    // kHz cancels the -0.691.
    return -0.691 + 10.0 * std::log10 (blockSum / blockLength);
}

// Converts to amplitude, not power, hence the 20: -20 dB gives 0.1.
double amplitudeFromDb (double db) { return std::pow (10.0, db / 20.0); }

// Magnitude response of the standard's published 48 kHz K-weighting biquads.
double publishedKWeightingGain (double frequency)
{
    // A delay of one sample turns the phase by -2 pi f / 48000, so each filter stage becomes a
    // ratio of two polynomials in that delay. The rate is fixed because the coefficients hold for
    // 48 kHz only.
    const auto z = std::polar (1.0, -2.0 * pi * frequency / 48000.0); // z^-1
    const auto stage = [&] (double b0, double b1, double b2, double a1, double a2) {
        return (b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
    };
    // The stages run in series, so their responses multiply. The second has the numerator (1 -
    // z)^2, which is zero at 0 Hz, so it removes the lowest frequencies.
    const auto h = stage (1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                          0.73248077421585)
                   * stage (1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621);
    return std::abs (h);
}

class LoudnessAnalyserTest : public ::testing::Test
{
protected:
    // Called again for each case in the loops: reset drops the previous case's result, and its
    // generation 0 is the one a new Feed sends, so the first chunk is not taken for a change.
    void prepare (double rate, int largestBlock, int channels)
    {
        analyser.setLongTimeConstant (5.0);
        analyser.prepare (rate, largestBlock, channels);
        analyser.reset (0);
    }

    LoudnessAnalyser analyser;
};
} // namespace

TEST_F (LoudnessAnalyserTest, SineAt997HzAndMinus20DbfsReadsMinus20LufsAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        prepare (rate, 512, 2);
        Feed feed (analyser, 2, 512);
        // Three seconds are 30 blocks, well past the five that the first result takes.
        feed.sine (rate, 997.0, amplitudeFromDb (-20.0), amplitudeFromDb (-20.0), (int) (3.0 * rate));

        const auto s = read (analyser);
        ASSERT_EQ (s.state, MatchResult::current) << rate;
        EXPECT_NEAR (lufs (s.values[0], analyser.getBlockLength()), -20.0, 0.05) << rate;
        EXPECT_NEAR (lufs (s.values[1], analyser.getBlockLength()), -20.0, 0.05) << rate;
        EXPECT_NEAR (s.values[2] / s.values[0], 1.0, 1e-9) << "dry x processed of equal signals";
        EXPECT_NEAR (s.values[3] / s.values[0], 1.0, 1e-9);
    }
}

TEST_F (LoudnessAnalyserTest, WeightingAt48kFollowsThePublishedFilter)
{
    // The analyser's reading relative to the plain sine power is the filter's power gain.
    for (const double frequency : { 30.0, 60.0, 200.0, 997.0, 2500.0, 6000.0, 15000.0 })
    {
        prepare (48000.0, 480, 1);
        Feed feed (analyser, 1, 480);
        const double amplitude = 0.25;
        feed.sine (48000.0, frequency, amplitude, amplitude, 2 * 48000);

        const auto s = read (analyser);
        ASSERT_EQ (s.state, MatchResult::current) << frequency;
        // With one channel, amplitude^2 / 2 is the whole unweighted power per sample, so the ratio
        // leaves only the filter's gain. Even at 30 Hz a 100 ms block holds three full periods, so
        // its sum does not depend on the phase at which it starts.
        const double measuredDb = 10.0 * std::log10 (s.values[0] / analyser.getBlockLength() / (amplitude * amplitude / 2.0));
        const double expectedDb = 20.0 * std::log10 (publishedKWeightingGain (frequency));
        EXPECT_NEAR (measuredDb, expectedDb, 0.02) << frequency << " Hz";
    }
}

TEST_F (LoudnessAnalyserTest, MonoUsesTheOneChannelAndStereoAddsBoth)
{
    struct Case
    {
        int channels;
        double expectedLufs;
    };
    // Each channel has a power of 0.1^2 / 2 = 0.005, which is -23.01 dB; the second channel
    // doubles it to 0.01, or -20 dB.
    const Case cases[] = { { 1, -23.01 }, { 2, -20.0 } };

    for (const auto& c : cases)
    {
        prepare (48000.0, 256, c.channels);
        Feed feed (analyser, c.channels, 256);
        feed.sine (48000.0, 997.0, 0.1, 0.1, 2 * 48000);
        const auto s = read (analyser);
        ASSERT_EQ (s.state, MatchResult::current);
        EXPECT_NEAR (lufs (s.values[0], analyser.getBlockLength()), c.expectedLufs, 0.05) << c.channels;
    }
}

TEST_F (LoudnessAnalyserTest, ProcessedLevelIsMeasuredAgainstTheDry)
{
    prepare (48000.0, 512, 2);
    Feed feed (analyser, 2, 512);
    feed.sine (48000.0, 500.0, 0.2, 0.1, 48000); // processed 6.02 dB quieter
    const auto s = read (analyser);
    ASSERT_EQ (s.state, MatchResult::current);
    // Half the amplitude is a quarter of the power, and 10 log10 (4) = 6.02 dB. Both signals have
    // the same frequency, so the weighting cancels in the ratio.
    EXPECT_NEAR (10.0 * std::log10 (s.values[0] / s.values[1]), 6.0206, 0.01);
}

TEST_F (LoudnessAnalyserTest, FirstResultAfterOneSkippedAndFourMeasuredBlocks)
{
    prepare (48000.0, 4800, 2);
    Feed feed (analyser, 2, 4800); // one chunk per 100 ms block
    feed.generation = 0;

    for (int block = 1; block <= 4; ++block)
    {
        feed.sine (48000.0, 1000.0, 0.1, 0.1, 4800);
        EXPECT_EQ (read (analyser).state, MatchResult::none) << "after block " << block;
    }
    // The fifth chunk brings the last sample of the fourth measured block, and the result is
    // published within that same call.
    feed.sine (48000.0, 1000.0, 0.1, 0.1, 4800);
    const auto s = read (analyser);
    EXPECT_EQ (s.state, MatchResult::current);
    EXPECT_EQ (s.generation, 0);
}

TEST_F (LoudnessAnalyserTest, BlocksBelowMinus60DbMeanPowerAreNotAccepted)
{
    struct Case
    {
        double levelDb; // sine peak, dBFS
        bool accepted;
    };
    // K-weighted mean power of a 1 kHz sine: peak² / 2 x 1.17; the gate is 1e-6 per channel-sample.
    const Case cases[] = { { -20.0, true }, { -55.0, true }, { -62.0, false }, { -100.0, false } };

    for (const auto& c : cases)
    {
        prepare (48000.0, 512, 2);
        Feed feed (analyser, 2, 512);
        // The processed signal stays at 0.5 in every case, so the dry level alone decides whether
        // a block is accepted.
        feed.sine (48000.0, 1000.0, amplitudeFromDb (c.levelDb), 0.5, 48000);
        // At -55 dB the mean power is 3.16e-6 / 2 x 1.17 = 1.85e-6, above the gate; at -62 dB it
        // is 6.31e-7 / 2 x 1.17 = 3.7e-7, below it.
        EXPECT_EQ (read (analyser).state == MatchResult::current, c.accepted) << c.levelDb;
    }
}

TEST_F (LoudnessAnalyserTest, SilenceKeepsTheLastResult)
{
    prepare (48000.0, 512, 2);
    Feed feed (analyser, 2, 512);
    feed.sine (48000.0, 1000.0, 0.1, 0.05, 48000);
    feed.sine (48000.0, 1000.0, 0.0, 0.0, 4800); // the filters' tail may still pass the gate
    const auto before = read (analyser);
    ASSERT_EQ (before.state, MatchResult::current);

    feed.sine (48000.0, 1000.0, 0.0, 0.0, 48000);
    const auto after = read (analyser);
    EXPECT_EQ (after.state, MatchResult::current);
    // Compared exactly, since a rejected block must not let the averages decay even slightly.
    EXPECT_EQ (after.values, before.values);
}

TEST_F (LoudnessAnalyserTest, GenerationChangeRestartsAndSkipsTheBrokenBlock)
{
    struct Case
    {
        const char* name;
        int offsetIntoBlock; // samples into a block when the generation changes
        int blocksUntilResult;
    };
    // Mid-block: the rest of that block and one more are skipped; on a boundary only one.
    const Case cases[] = { { "on a boundary", 0, 5 }, { "mid-block", 1200, 6 } };

    for (const auto& c : cases)
    {
        prepare (48000.0, 1200, 2);
        Feed feed (analyser, 2, 1200);
        feed.sine (48000.0, 700.0, 0.1, 0.2, 48000); // ten whole blocks
        const auto measured = read (analyser);
        ASSERT_EQ (measured.state, MatchResult::current);
        feed.sine (48000.0, 700.0, 0.1, 0.2, c.offsetIntoBlock);

        feed.generation = 7;
        feed.sine (48000.0, 700.0, 0.1, 0.2, 1); // the change is seen at this chunk
        const auto restarting = read (analyser);
        EXPECT_EQ (restarting.state, MatchResult::restarting) << c.name;
        EXPECT_EQ (restarting.generation, 7) << c.name;
        EXPECT_EQ (restarting.values, measured.values) << c.name << ": the last values are kept";

        // Run to the end of the block the change fell in, then whole blocks.
        feed.sine (48000.0, 700.0, 0.1, 0.2, 4800 - c.offsetIntoBlock - 1);
        // The block that holds the change counts as number 1. On a boundary it is the skipped
        // block and four measured ones follow: 1 + 4 = 5. At offset 1200 it is broken, the next is
        // skipped and then four are measured: 1 + 1 + 4 = 6.
        int blocks = 1;
        // The limit of 20 ends the loop if no result ever comes, so the test fails on the count
        // instead of hanging.
        while (read (analyser).state != MatchResult::current && blocks < 20)
        {
            feed.sine (48000.0, 700.0, 0.1, 0.2, 4800);
            ++blocks;
        }
        EXPECT_EQ (blocks, c.blocksUntilResult) << c.name;
        EXPECT_EQ (read (analyser).generation, 7) << c.name;
    }
}

TEST_F (LoudnessAnalyserTest, ChunksLongerThanTheCapacityAreNotMeasured)
{
    struct Case
    {
        int largestBlock;
        int chunk;
        bool measured;
    };
    const Case cases[] = { { 512, 8192, true }, { 512, 9000, false }, { 16384, 9000, true } };

    for (const auto& c : cases)
    {
        prepare (48000.0, c.largestBlock, 2);
        // The capacity does not fall below 8192, so after preparing for 512 a chunk of 8192 is
        // still measured and one of 9000 is not. Preparing for 16384 raises it and lets 9000
        // through.
        EXPECT_EQ (analyser.getCapacity(), std::max (8192, c.largestBlock));
        Feed feed (analyser, 2, c.chunk);
        feed.sine (48000.0, 1000.0, 0.1, 0.1, 3 * 48000);
        EXPECT_EQ (read (analyser).state == MatchResult::current, c.measured) << c.chunk;
    }
}

TEST_F (LoudnessAnalyserTest, NanDropsTheBlockAndRestartsFromCleanFilters)
{
    for (const bool inProcessed : { false, true })
    {
        prepare (48000.0, 480, 2);
        Feed feed (analyser, 2, 480);
        feed.sine (48000.0, 1000.0, 0.1, 0.1, 48000);
        ASSERT_EQ (read (analyser).state, MatchResult::current);

        auto& target = inProcessed ? feed.processed : feed.dry;
        // The run below replays the last chunk with this one bad sample in the second channel. The
        // next sine call overwrites the buffers, so no other chunk is spoiled.
        target[1][100] = std::numeric_limits<double>::quiet_NaN();
        feed.run (480);
        // The first 4320 of these samples complete the block with the NaN and the other 480 begin
        // the next one, far short of a new result, so the state must still be restarting.
        feed.sine (48000.0, 1000.0, 0.1, 0.1, 4800); // the spoiled block ends here
        EXPECT_EQ (read (analyser).state, MatchResult::restarting) << inProcessed;

        feed.sine (48000.0, 1000.0, 0.1, 0.1, 48000);
        const auto s = read (analyser);
        EXPECT_EQ (s.state, MatchResult::current) << inProcessed;
        // The filters feed their output back, so a NaN left in their state would spoil every later
        // value. Finite readings at the right level show that the state was cleared.
        for (const double v : s.values)
            EXPECT_TRUE (std::isfinite (v)) << inProcessed;
        EXPECT_NEAR (lufs (s.values[0], analyser.getBlockLength()), -20.0, 0.05);
    }
}

TEST_F (LoudnessAnalyserTest, ResetForgetsTheResult)
{
    prepare (48000.0, 512, 2);
    Feed feed (analyser, 2, 512);
    feed.sine (48000.0, 1000.0, 0.1, 0.1, 48000);
    ASSERT_EQ (read (analyser).state, MatchResult::current);

    analyser.reset (3);
    // Nothing is fed after reset, so reset itself has to publish the empty record with the new
    // generation.
    const auto s = read (analyser);
    EXPECT_EQ (s.state, MatchResult::none);
    EXPECT_EQ (s.generation, 3);
    EXPECT_EQ (s.values, (std::array<double, 4> {}));
}

TEST_F (LoudnessAnalyserTest, ProcessNeitherAllocatesNorLocks)
{
    prepare (48000.0, 512, 2);
    Feed feed (analyser, 2, 512);
    feed.sine (48000.0, 1000.0, 0.1, 0.1, 512); // the feed's own set-up stays outside the guard

    realtime::ScopedGuard guard;
    for (int i = 0; i < 200; ++i)
    {
        // The generation steps from 0 to 3, so the guard covers three restarts as well as the
        // measuring.
        feed.generation = i / 50;
        feed.run (512);
    }
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}

TEST (MatchResultPublication, ReaderNeverAcceptsATornRecord)
{
    // The writer publishes records whose fields all carry the same number; a reader that accepts
    // a copy must see one record whole.
    MatchResult result;
    // The reader may start before the loop's first write, so this record has to meet the same
    // rule: its state is 0 % 3, and -0.0 compares equal to 0.
    result.write (0, 0, { 0.0, -0.0, 0.0, 0.5 });
    constexpr int writes = 1000000;
    std::atomic<bool> started { false }, done { false };
    // Needs no atomic: the reader thread alone changes it, and this thread looks at it only after
    // join.
    long torn = 0;

    std::thread reader ([&] {
        MatchResult::Snapshot s;
        started.store (true, std::memory_order_release);
        while (! done.load (std::memory_order_acquire))
        {
            // A refused read is no error here; the reader tries again until the writer is done.
            if (! result.tryRead (s))
                continue;
            const double k = s.generation;
            if (s.state != s.generation % 3 || s.values[0] != k || s.values[1] != -k || s.values[2] != 2.0 * k
                || s.values[3] != k + 0.5)
                ++torn;
        }
    });

    // Without this wait the writer could finish before the reader has begun, and no read would
    // overlap a write.
    while (! started.load (std::memory_order_acquire))
        std::this_thread::yield();
    for (int k = 1; k <= writes; ++k)
    {
        const double v = k;
        result.write (k % 3, k, { v, -v, 2.0 * v, v + 0.5 });
    }
    done.store (true, std::memory_order_release);
    reader.join();

    EXPECT_EQ (torn, 0);
    MatchResult::Snapshot last;
    ASSERT_TRUE (result.tryRead (last));
    EXPECT_EQ (last.generation, writes);
    // Each write adds two to the sequence, and one write came before the loop, which makes 2 x
    // 1000001.
    EXPECT_EQ (result.currentSequence(), 2 * (writes + 1));
}

TEST (MatchResultPublication, OddSequenceMeansAWriteInProgress)
{
    MatchResult result;
    result.write (2, 5, { 1.0, 2.0, 3.0, 4.0 });
    MatchResult::Snapshot s;
    ASSERT_TRUE (result.tryRead (s));

    result.sequence.fetch_add (1); // as if the writer stopped between its two increments
    // The same record was readable before the increment, so the odd count alone turns the reader
    // away.
    EXPECT_FALSE (result.tryRead (s));
}

namespace
{
// The published records after each chunk of noise, with a NaN chunk, a generation change and
// chunks longer than the capacity along the way.
std::vector<MatchResult::Snapshot> publishedRecords (int channels, bool reference)
{
    constexpr double rate = 48000.0;
    constexpr size_t length = 240000;
    LoudnessAnalyser analyser;
    analyser.setLongTimeConstant (1.5);
    analyser.prepare (rate, 512, channels);
    analyser.reset (0);

    std::vector<std::vector<double>> dry, processed;
    for (int ch = 0; ch < channels; ++ch)
    {
        dry.push_back (referencepath::hotThenQuiet (length, 31u + (uint32_t) ch));
        processed.push_back (referencepath::hotThenQuiet (length, 41u + (uint32_t) ch));
    }
    // This is 1.04 s into the run, so both paths meet the NaN in the middle of the material.
    dry[0][50000] = std::numeric_limits<double>::quiet_NaN();

    std::vector<MatchResult::Snapshot> records;
    int32_t generation = 0;
    size_t index = 0;
    for (size_t offset = 0; offset < length; ++index)
    {
        // Chunks 50, 147, 244 and so on ask for 9000 samples, above the capacity of 8192 that
        // preparing for 512 gives.
        const auto wanted = index % 97 == 50 ? (size_t) 9000 : (size_t) referencepath::blockLength (index);
        const auto n = std::min (wanted, length - offset);
        // Changes once, at the first chunk that starts beyond the middle of the signal, so the
        // restart falls at the same place in both runs.
        if (offset > 120000 && generation == 0)
            generation = 1;
        const double* d[2] = { dry[0].data() + offset, dry[(size_t) (channels - 1)].data() + offset };
        const double* p[2] = { processed[0].data() + offset, processed[(size_t) (channels - 1)].data() + offset };
        if (reference)
        {
            // The reference path applies while this object lives, which is for the process call
            // alone.
            dspReference::Scope scope;
            analyser.process (d, p, channels, (int) n, generation);
        }
        else
        {
            analyser.process (d, p, channels, (int) n, generation);
        }
        records.push_back (read (analyser));
        offset += n;
    }
    return records;
}
} // namespace

// The two-lane pass does per lane the arithmetic of the one-channel loops, and the sums are added
// in the same order, so the published values match bit for bit (within -100 dB is the bound).
TEST (LoudnessAnalyserReference, OptimisedPathPublishesTheReferenceRecords)
{
    for (const int channels : { 1, 2 })
    {
        const auto optimised = publishedRecords (channels, false);
        const auto reference = publishedRecords (channels, true);
        ASSERT_EQ (optimised.size(), reference.size());
        std::vector<double> a, b;
        int current = 0;
        for (size_t i = 0; i < reference.size(); ++i)
        {
            EXPECT_EQ (optimised[i].state, reference[i].state) << "record " << i;
            EXPECT_EQ (optimised[i].generation, reference[i].generation) << "record " << i;
            // Exact equality also fails on a NaN, so no published value may be one.
            EXPECT_EQ (optimised[i].values, reference[i].values) << "record " << i;
            current += reference[i].state == MatchResult::current ? 1 : 0;
            a.insert (a.end(), optimised[i].values.begin(), optimised[i].values.end());
            b.insert (b.end(), reference[i].values.begin(), reference[i].values.end());
        }
        // Two runs that never left the state none would match as well, so a minimum of measured
        // records keeps the comparison from being empty.
        EXPECT_GT (current, 20) << "the material produced measurements";
        EXPECT_LT (referencepath::differenceDb (a, b), -100.0) << channels << " channels";
    }
}

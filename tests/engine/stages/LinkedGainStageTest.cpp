#include "engine/stages/LinkedGainStage.h"

#include "engine/dsp/DspReference.h"
#include "engine/ReferencePathSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

juce::AudioParameterFloat makeGainParameter (const char* id, float start, float end, float skew = 1.0f)
{
    return juce::AudioParameterFloat (juce::ParameterID { id, 1 }, id, juce::NormalisableRange<float> (start, end, 0.01f, skew), 0.0f);
}

double gainOf (float db)
{
    return db <= -100.0f ? 0.0 : (double) std::pow (10.0f, db / 20.0f);
}

// The gain applied to each of n samples of a unit signal, in chunks of chunkSize.
std::vector<double> run (LinkedGainStage& stage, int n, int chunkSize = 64)
{
    std::vector<double> gains;
    juce::AudioBuffer<double> block (1, chunkSize);
    for (int done = 0; done < n; done += chunkSize)
    {
        const auto len = std::min (chunkSize, n - done);
        block.setSize (1, len, false, false, true);
        juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0, len);
        stage.process (block, 0);
        for (int i = 0; i < len; ++i)
            gains.push_back (block.getSample (0, i));
    }
    return gains;
}

struct PreparedStage
{
    explicit PreparedStage (float start = -24.0f, float end = 24.0f, float skew = 1.0f)
        : parameter (makeGainParameter ("g", start, end, skew))
    {
        stage.prepare (rate, &parameter);
        stage.updateFromParameter(); // consumes the first jump
    }

    bool request (float db)
    {
        stage.setRequestedGain (gainOf (db));
        return stage.updateFromParameter();
    }

    juce::AudioParameterFloat parameter;
    LinkedGainStage stage;
};
} // namespace

TEST (LinkedGainStage, FirstUpdateAfterPrepareJumps)
{
    auto parameter = makeGainParameter ("g", -24.0f, 24.0f);
    LinkedGainStage stage;
    stage.prepare (rate, &parameter);
    stage.setRequestedGain (gainOf (6.0f));
    EXPECT_FALSE (stage.updateFromParameter());
    const auto gains = run (stage, 256);
    for (const auto g : gains)
        ASSERT_EQ (g, gainOf (6.0f));
    EXPECT_FALSE (stage.isMoving());
}

TEST (LinkedGainStage, AMoveOfHalfTheRangeTakesAtLeast40msThenSettlesOnTheTarget)
{
    PreparedStage s;
    EXPECT_TRUE (s.request (24.0f));
    const auto gains = run (s.stage, (int) (0.3 * rate));
    const auto target = gainOf (24.0f);
    const auto fastest = (int) (0.5 * 0.08 * rate);
    for (size_t i = 1; i < gains.size(); ++i)
        ASSERT_GE (gains[i], gains[i - 1]) << i;
    EXPECT_LT (gains[(size_t) fastest - 2], target);
    EXPECT_EQ (gains.back(), target);
    // Knob travel runs at the fastest speed first: the dB position moves evenly.
    const auto db = [&] (size_t i) { return 20.0 * std::log10 (gains[i]); };
    EXPECT_NEAR (db (1000) - db (500), db (1500) - db (1000), 1e-6);
    EXPECT_FALSE (s.stage.isMoving());
}

TEST (LinkedGainStage, RestartRampsFromTheLastGainOnlyWhenTheGainChanged)
{
    {
        PreparedStage s;
        s.request (-6.0f);
        run (s.stage, 48000);
        s.stage.requestRestart();
        s.request (-6.0f);
        for (const auto g : run (s.stage, 512))
            ASSERT_EQ (g, gainOf (-6.0f));
    }
    {
        PreparedStage s;
        s.request (-6.0f);
        run (s.stage, 48000);
        s.stage.requestRestart();
        s.stage.setRequestedGain (gainOf (6.0f));
        // The restart takes the new gain at once as its target and ramps there over 5 ms.
        EXPECT_FALSE (s.stage.updateFromParameter());
        const auto gains = run (s.stage, 512);
        const auto from = gainOf (-6.0f), to = gainOf (6.0f);
        const int length = 240; // floor (0.005 * 48000)
        for (int i = 0; i < length - 1; ++i)
            ASSERT_NEAR (gains[(size_t) i], from + (i + 1.0) / length * (to - from), 1e-12) << i;
        for (int i = length - 1; i < 512; ++i)
            ASSERT_EQ (gains[(size_t) i], to) << i;
    }
}

TEST (LinkedGainStage, ASplitHostBlockGetsOneUnbrokenGainLine)
{
    PreparedStage s;
    s.stage.setRequestedGain (gainOf (-12.0f)); // published gain still 1
    s.stage.armBlockRamp (512);
    juce::AudioBuffer<double> block (1, 512);
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0, 512);
    int offset = 0;
    for (const auto len : { 100, 200, 212 })
    {
        juce::AudioBuffer<double> chunk (block.getArrayOfWritePointers(), 1, offset, len);
        s.stage.process (chunk, offset);
        offset += len;
    }
    s.stage.finishBlockRamp();

    const auto from = 1.0, to = (double) (float) gainOf (-12.0f);
    for (int k = 0; k < 512; ++k)
        ASSERT_NEAR (block.getSample (0, k), from + k * (to - from) / 512.0, 1e-12) << k;
    EXPECT_EQ (s.stage.getPublishedGain(), gainOf (-12.0f));
    EXPECT_FALSE (s.stage.isBlockRampArmed());
}

TEST (LinkedGainStage, LinkedStagesArriveTogetherWithTheFollowerLinearInTheLeadersProgress)
{
    PreparedStage a (-9.0f, 9.0f, 1.01f);
    PreparedStage b (-24.0f, 24.0f, 0.7f);
    const bool changedA = a.request (9.0f);
    const bool changedB = b.request (-3.0f);
    ASSERT_TRUE (changedA && changedB);
    a.stage.link (changedA, b.stage, changedB, false);
    EXPECT_TRUE (b.stage.isLinked()); // a has the longer way to go and leads

    const auto n = (int) (0.3 * rate);
    const auto ga = run (a.stage, n, 32);
    const auto gb = run (b.stage, n, 32);

    // The follower's dB is the leader's progress scaled to its own move: 0..9 dB against 0..-3 dB.
    size_t arrivedA = 0, arrivedB = 0;
    for (size_t i = 0; i < ga.size(); ++i)
    {
        const auto dbA = 20.0 * std::log10 (ga[i]);
        const auto dbB = 20.0 * std::log10 (gb[i]);
        if (arrivedA == 0 && ga[i] == gainOf (9.0f))
            arrivedA = i;
        if (arrivedB == 0 && gb[i] == gainOf (-3.0f))
            arrivedB = i;
        if (arrivedA == 0)
        {
            ASSERT_NEAR (dbB, -dbA / 3.0, 1e-4) << i;
        }
    }
    EXPECT_GT (arrivedA, 0u);
    EXPECT_EQ (arrivedA, arrivedB);
    EXPECT_FALSE (b.stage.isLinked());
}

TEST (LinkedGainStage, LinkingNeedsBothChangedOrTheTogetherFlag)
{
    struct Case
    {
        bool together;
        bool linked;
    };
    for (const auto& c : { Case { false, false }, Case { true, true } })
    {
        PreparedStage a, b;
        b.request (-6.0f); // b sits at a new target after its glide
        run (b.stage, 48000);
        const bool changedA = a.request (12.0f);
        a.stage.link (changedA, b.stage, false, c.together);
        EXPECT_EQ (b.stage.isLinked(), c.linked);
    }
}

TEST (LinkedGainStage, ASidechainCopyAppliesTheSameGainSampleForSample)
{
    PreparedStage a;
    a.request (10.0f);
    run (a.stage, 333);
    LinkedGainStage copy;
    copy.copyFrom (a.stage);
    const auto ga = run (a.stage, 4000);
    const auto gc = run (copy, 4000);
    EXPECT_EQ (ga, gc);
}

namespace
{
// Stereo material through a stage that rests at unity, jumps, glides, restarts and takes split
// host blocks; requests change every few blocks.
std::vector<std::vector<double>> renderGainStage (bool reference)
{
    constexpr size_t length = 30000;
    PreparedStage s;
    std::vector<std::vector<double>> x { referencepath::hotThenQuiet (length, 51u), referencepath::hotThenQuiet (length, 52u) };
    const float requests[] = { 0.0f, 0.0f, -6.0f, -6.0f, 0.0f, 12.0f, 12.0f, 0.0f, -100.0f, 0.0f };
    size_t index = 0;
    for (size_t offset = 0; offset < length; ++index)
    {
        const auto n = std::min ((size_t) referencepath::blockLength (index), length - offset);
        if (index % 6 == 0)
            s.request (requests[(index / 6) % 10]);
        if (index % 17 == 5)
            s.stage.requestRestart();
        double* pointers[] = { x[0].data() + offset, x[1].data() + offset };
        const auto run = [&] {
            if (index % 9 == 4 && n >= 2)
            {
                // A split host block: one line across two chunks.
                s.stage.armBlockRamp ((int) n);
                const auto half = (int) n / 2;
                s.stage.process (pointers, 2, half, 0);
                double* rest[] = { pointers[0] + half, pointers[1] + half };
                s.stage.process (rest, 2, (int) n - half, half);
                s.stage.finishBlockRamp();
            }
            else
            {
                s.stage.process (pointers, 2, (int) n, 0);
            }
        };
        if (reference)
        {
            dspReference::Scope scope;
            run();
        }
        else
        {
            run();
        }
        offset += n;
    }
    return x;
}
} // namespace

// Skipping a unit gain is exact (x * 1 is x), so the bits match; -100 dB is the chain's bound.
TEST (LinkedGainStage, OptimisedPathRendersTheReferenceThroughRestsGlidesAndSplitBlocks)
{
    const auto optimised = renderGainStage (false);
    const auto reference = renderGainStage (true);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_LT (referencepath::differenceDb (optimised[ch], reference[ch]), -100.0);
        EXPECT_EQ (optimised[ch], reference[ch]) << "ch " << ch;
    }
}

// The line over a block, on and around the eight-sample steps and off their alignment, ramping to
// a gain and then settled on it: the optimised path gives the plain loop's samples bit for bit.
TEST (LinkedGainStage, LinesOfEveryLengthGiveThePlainLoopsSamples)
{
    for (const int n : { 1, 7, 8, 9, 15, 17, 63, 333 })
        for (const auto gain : { 0.5, 1.9952623149688795 })
        {
            std::vector<double> out[2];
            for (int side = 0; side < 2; ++side)
            {
                std::optional<dspReference::Scope> scope;
                if (side == 1)
                    scope.emplace();
                PreparedStage s;
                auto x = referencepath::hotThenQuiet ((size_t) (2 * n + 1), 7u);
                s.stage.setRequestedGain (gain);
                double* ramp[] = { x.data() + 1 };
                s.stage.process (ramp, 1, n, 0);
                double* settled[] = { x.data() + 1 + n };
                s.stage.process (settled, 1, n, 0);
                out[side] = x;
            }
            EXPECT_EQ (out[0], out[1]) << n << " " << gain;
        }
}

// What the stage tells of its last call must hold for the samples: "left as they were" only where
// every sample came out unchanged, and never for a gain that moved or is not 1.
TEST (LinkedGainStage, TellsWhetherItsLastCallLeftTheSamplesAsTheyWere)
{
    struct Case
    {
        const char* name;
        float fromDb, toDb; // the gain before the call and the one requested for it
        int n;
        bool splitBlock;
    };
    const Case cases[] = {
        { "settled at unity", 0.0f, 0.0f, 64, false }, { "settled below unity", -6.0f, -6.0f, 64, false },
        { "line to unity", -6.0f, 0.0f, 64, false },   { "line away from unity", 0.0f, 3.0f, 64, false },
        { "no samples", -6.0f, 3.0f, 0, false },       { "unity over a split block", 0.0f, 0.0f, 64, true },
        { "line over a split block", 0.0f, -3.0f, 64, true },
    };
    for (const auto& c : cases)
    {
        for (const bool reference : { false, true })
        {
            std::optional<dspReference::Scope> scope;
            if (reference)
                scope.emplace();
            PreparedStage s;
            s.stage.setRequestedGain (gainOf (c.fromDb));
            s.stage.publishRequestedGain();
            if (c.splitBlock)
                s.stage.armBlockRamp (4 * std::max (1, c.n));
            s.stage.setRequestedGain (gainOf (c.toDb));
            auto x = referencepath::hotThenQuiet ((size_t) std::max (1, c.n), 3u);
            const auto before = x;
            double* channels[] = { x.data() };
            s.stage.process (channels, 1, c.n, 0);
            const bool unchanged = x == before;
            EXPECT_TRUE (unchanged || ! s.stage.leftSamplesAsTheyWere()) << c.name << ", reference " << reference;
            // The fast path's own skip of a settled unit gain is what it tells.
            const bool skip = ! reference && c.n > 0 && c.fromDb == 0.0f && c.toDb == 0.0f;
            EXPECT_EQ (s.stage.leftSamplesAsTheyWere(), skip || c.n == 0) << c.name << ", reference " << reference;
        }
    }
}

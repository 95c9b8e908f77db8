/*
 * Renders generated signals through Rig instances and checks the output, the chunk boundaries and
 * the processor's counters against values worked out in the tests. The usual order is to set the
 * starting parameters, prepare, render a warm-up, change something and render again. That order
 * matters: the latency is read after preparing, and the delay lines, the smoothing grid and the
 * transport count carry over from one render to the next. Where the expected signal is hard to
 * compute, a second rig gets the same input and serves as the reference. Chunk tests attach a
 * ChunkLog only after the warm-up, so that its records cover just the blocks under test.
 */
#include "engine/EngineFixture.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
// Tight enough to tell a plain delayed copy from a processed signal, yet it leaves room for the
// rounding of a linear mix in double.
constexpr double silenceTolerance = 1e-12;
// The oversampling filters pass DC within a few parts in a million.
constexpr double dcTolerance = 1e-5;

// Plays the first samples of a freshly prepared processor so the start-up fade is over.
void playPastStartup (Rig& rig, int blockSize)
{
    // The bypass test builds makeSignal (2048, 7) again to know what is still in the delay when
    // its measurement starts. Length and second argument have to stay the same in both places.
    rig.render (makeSignal (2048, 7), blockSize);
}
} // namespace

//==================================================================================================
TEST (EngineBypass, FadesLinearlyToTheDelayedInputThenPassesItBitForBitAndFadesBack)
{
    struct Case
    {
        double rate;
        // Both lengths are 15 ms rounded down: 0.015 * 44100 = 661.5 gives 661, and 0.015 * 48000
        // gives 720.
        int fadeLength;
    };
    for (const auto& c : { Case { 44100.0, 661 }, Case { 48000.0, 720 } })
    {
        SCOPED_TRACE (c.rate);
        // The twin plays the same input unbypassed: its output is the processed signal.
        Rig rig, twin;
        // Both rigs need identical calls up to the bypass change, otherwise the twin's output is
        // no longer the processed half of the expected mix.
        for (auto* r : { &rig, &twin })
        {
            setNeutral (*r);
            r->setParameter ("intrim", 6.0f);
            r->prepare (c.rate, 512);
            playPastStartup (*r, 512);
        }
        const auto latency = rig.engine().getLatencySamples();

        // The dry runs on from the warm-up signal for the latency.
        const auto warm = makeSignal (2048, 7);
        // Holds the expected dry signal, already shifted: in[i] is what the delay gives at output
        // sample i. The first latency samples are the end of the warm-up, then comes the source.
        // The last latency samples, from 3000 on, come out only in the following render.
        juce::AudioBuffer<double> in (2, 3000 + latency);
        for (int ch = 0; ch < 2; ++ch)
        {
            in.copyFrom (ch, 0, warm, ch, 2048 - latency, latency);
            in.copyFrom (ch, latency, makeSignal (3000, 1), ch, 0, 3000);
        }
        const auto source = makeSignal (3000, 1);

        rig.setParameter ("bypss", 1.0f);
        const auto out = rig.render (source, 500);
        // The twin has to render this stretch too. Its output is needed for the mix, and its state
        // must stay in step with the bypassed rig for the way back.
        const auto processed = twin.render (source, 500);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < source.getNumSamples(); ++i)
            {
                const auto x = in.getSample (ch, i);
                if (i < c.fadeLength)
                {
                    // The ramp counts from i + 1, so the first sample already has 1/661 of the dry
                    // and sample 660 has all of it. That is why exact equality can be asked from
                    // sample 661 on.
                    const auto b = (double) (i + 1) / c.fadeLength;
                    ASSERT_NEAR (out.getSample (ch, i), b * x + (1.0 - b) * processed.getSample (ch, i), silenceTolerance) << i;
                }
                else
                {
                    ASSERT_EQ (out.getSample (ch, i), x) << i;
                }
            }

        rig.setParameter ("bypss", 0.0f);
        // The comparison holds only if the rig's chain kept running on the input while bypassed.
        // Had it paused, its filters would differ from the twin's when the processed signal
        // returns.
        const auto back = rig.render (source, 500);
        const auto processedBack = twin.render (source, 500);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < source.getNumSamples(); ++i)
            {
                // While i is below the latency, the delay still gives the tail of the previous
                // render, found at in[3000 + i]. The sum relies on delayedSample contributing zero
                // there.
                const auto x = delayedSample (source, ch, i, latency) + (i < latency ? in.getSample (ch, 3000 + i) : 0.0);
                // Mirror image of the fade above: sample 0 has 660/661 of the dry, sample 660 has
                // none.
                const auto b = i < c.fadeLength ? 1.0 - (double) (i + 1) / c.fadeLength : 0.0;
                ASSERT_NEAR (back.getSample (ch, i), b * x + (1.0 - b) * processedBack.getSample (ch, i), 1e-9) << i;
            }
    }
}

TEST (EngineBypass, HostBypassedCallGivesTheDelayedInputFromItsFirstSample)
{
    for (const bool useFloat : { false, true })
    {
        Rig rig;
        // The 6 dB of gain makes processed and dry signal clearly different, so processed samples
        // could not pass the exact comparison below.
        rig.setParameter ("intrim", 6.0f);
        rig.prepare (48000.0, 512);
        playPastStartup (rig, 512);

        const auto latency = rig.engine().getLatencySamples();
        const auto in = makeSignal (2000, 2);
        Rig::Options options;
        // The bypass parameter is left alone here. The bypass comes from the kind of call, and no
        // fade is expected.
        options.bypassedCall = true;
        options.useFloat = useFloat;
        const auto out = rig.render (in, 512, options);
        // Starts at the latency because the samples before it still come from the warm-up signal,
        // not from this input.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = latency; i < in.getNumSamples(); ++i)
            {
                const auto x = in.getSample (ch, i - latency);
                // On the float path the input is rounded to float before it reaches the engine, so
                // the expected value has to make the same round trip to be equal bit for bit.
                ASSERT_EQ (out.getSample (ch, i), useFloat ? (double) (float) x : x) << i;
            }
    }
}

//==================================================================================================
TEST (EngineStartup, FirstPreparationIsSilentForTheLatencyThenFadesInLinearly)
{
    struct Case
    {
        double rate;
        // Each is 2 ms rounded down, for example 0.002 * 44100 = 88.2 gives 88.
        int fadeLength;
    };
    for (const auto& c : { Case { 44100.0, 88 }, Case { 48000.0, 96 }, Case { 96000.0, 192 } })
    {
        SCOPED_TRACE (c.rate);
        Rig rig;
        setNeutral (rig);
        rig.prepare (c.rate, 64);
        const auto latency = rig.engine().getLatencySamples();
        // With a constant input the output level shows the ramp directly, so no filter response
        // has to be modelled.
        const auto in = makeConstant (1024, 0.5);
        const auto out = rig.render (in, 64);
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            // Counted from the first input sample to leave the delay. Unlike the bypass fade, this
            // ramp starts at exactly zero: e = 0 gives 0, e = 44 gives 0.5 at 44.1 kHz, and e = 88
            // gives 1.
            const auto e = i - latency;
            const auto ramp = e < 0 ? 0.0 : juce::jmin (1.0, (double) e / c.fadeLength);
            ASSERT_NEAR (out.getSample (0, i), ramp * neutralGain * throughGains (rig, 0.5), dcTolerance) << i;
        }
    }
}

TEST (EngineStartup, ResetRequestCrossfadesFromTheDryIntoTheProcessedSignal)
{
    Rig rig;
    setNeutral (rig);
    rig.setParameter ("intrim", 6.0f);
    rig.prepare (48000.0, 256);
    // The same constant is played before and after the reset, so the delayed dry is 0.25
    // throughout, even while the delay still holds samples from before it.
    rig.render (makeConstant (2048, 0.25), 256);
    const auto latency = rig.engine().getLatencySamples();

    rig.processor.reset();
    const auto in = makeConstant (1024, 0.25);
    const auto out = rig.render (in, 256);
    for (int i = 0; i < in.getNumSamples(); ++i)
    {
        // The weight stays 0 for the whole latency, so the dry is heard instead of silence, then
        // rises over 96 samples (2 ms at 48 kHz). At latency + 48 it is 0.5, halfway between 0.25
        // and the processed level.
        const auto w = juce::jlimit (0.0, 1.0, (double) (i - latency) / 96.0);
        ASSERT_NEAR (out.getSample (1, i), (1.0 - w) * 0.25 + w * neutralGain * throughGains (rig, 0.25), dcTolerance) << i;
    }
}

//==================================================================================================
TEST (EngineInput, NonFiniteSamplesNeverReachTheOutputOrTheState)
{
    struct Case
    {
        double value;
        int channel;
        // Offset inside the second block of 1024, so 0 and 1023 are that block's first and last
        // samples.
        int index;
        bool useFloat;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { nan, 0, 700, false }, { inf, 1, 3, false }, { -inf, 0, 1023, false },
        { nan, 2, 100, false }, { nan, 1, 900, true }, { inf, 0, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        auto clean = makeSignal (4096, 3);
        // The third channel is silent except where a case puts a bad value in it. Such a value
        // must not show in the two channels compared.
        juce::AudioBuffer<double> dirty (3, 4096);
        dirty.clear();
        for (int ch = 0; ch < 2; ++ch)
            dirty.copyFrom (ch, 0, clean, ch, 0, 4096);

        const auto blockStart = 1024;
        dirty.setSample (c.channel, blockStart + c.index, c.value);
        // This sets the rule under test: a non-finite sample counts as 0.0. A case on channel 2
        // needs no change to the clean signal, as that channel is zero anyway.
        if (c.channel < 2)
            clean.setSample (c.channel, blockStart + c.index, 0.0);

        Rig::Options options;
        options.useFloat = c.useFloat;
        Rig reference, tested;
        for (auto* rig : { &reference, &tested })
        {
            rig->setParameter ("intrim", -3.0f);
            rig->prepare (44100.0, 1024);
        }
        const auto expected = reference.render (clean, 1024, options);
        const auto out = tested.render (dirty, 1024, options);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
            {
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << i;
                // Exact equality runs to the end, two blocks past the bad one. A value that had
                // slipped into a filter or an envelope would still show there.
                ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;
            }
    }
}

//==================================================================================================
TEST (EngineBlocks, HostBlockSizeDoesNotChangeTheOutput)
{
    struct Case
    {
        // Several cases have a host block larger than the prepared size, such as 1500 with 512,
        // which the engine has to split by itself.
        int prepared;
        int block;
        bool useFloat;
    };
    const Case cases[] = { { 1024, 32, false }, { 1024, 480, false }, { 1024, 512, false }, { 1024, 1000, false },
                           { 512, 1500, false }, { 512, 1500, true }, { 1024, 1000, true } };

    const auto in = makeSignal (9000, 4);
    auto renderWith = [&in] (int prepared, int block, bool useFloat) {
        Rig rig;
        rig.setParameter ("intrim", 3.0f);
        rig.setParameter ("qv_z47_outtrim_sldr", -2.0f);
        rig.setParameter ("invol", 4.0f);
        rig.setParameter ("masvol", -1.5f);
        rig.setParameter ("outvol", 2.0f);
        rig.prepare (44100.0, prepared);
        // All runs start at the same transport position, so the cuts at multiples of 1024 fall on
        // the same input samples. From 700 the first one comes after 324 samples.
        rig.startPosition = 700;
        Rig::Options options;
        options.useFloat = useFloat;
        return rig.render (in, block, options);
    };

    const auto reference = renderWith (1024, 1024, false);
    // Float runs need a reference of their own, because rounding input and output to float already
    // breaks equality with the double run.
    const auto referenceFloat = renderWith (1024, 1024, true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.prepared << " / " << c.block << (c.useFloat ? " float" : ""));
        const auto out = renderWith (c.prepared, c.block, c.useFloat);
        const auto& expected = c.useFloat ? referenceFloat : reference;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;
    }
}

TEST (EngineBlocks, ChunksNeverCrossAMultipleOf1024TransportSamples)
{
    struct Case
    {
        int prepared;
        int64_t position;
        int block;
        // A record holds the transport position, the length, and whether the chunk is the first
        // and the last of its host block.
        std::vector<ChunkRecord> expected;
    };
    // A chunk's length is the smallest of three: what is left of the block, the prepared size, and
    // the distance to the next multiple of 1024. From 1000 with 1500 samples that gives 24, 512,
    // 512 and 452. Negative positions follow the same grid: from -1000, 512 samples lead to -488,
    // and the next cut falls at 0 after 488.
    const Case cases[] = {
        { 512, 1000, 1500, { { 1000, 24, true, false }, { 1024, 512, false, false }, { 1536, 512, false, false },
                             { 2048, 452, false, true } } },
        { 512, -1000, 1500, { { -1000, 512, true, false }, { -488, 488, false, false }, { 0, 500, false, true } } },
        { 1024, 1000, 512, { { 1000, 24, true, false }, { 1024, 488, false, true } } },
        { 512, 100, 400, { { 100, 400, true, true } } },
        { 1024, -100, 200, { { -100, 100, true, false }, { 0, 100, false, true } } },
        { 512, 2048, 1024, { { 2048, 512, true, false }, { 2560, 512, false, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        Rig rig;
        rig.prepare (44100.0, c.prepared);
        rig.render (makeSignal (256), 256); // past the first block
        ChunkLog log (rig.engine());
        rig.startPosition = c.position;
        rig.render (makeSignal (c.block), c.block);
        EXPECT_EQ (log.chunks, c.expected);
    }
}

TEST (EngineBlocks, WithoutAPlayingPositionTheTransportCountsOnFromThePreviousBlock)
{
    Rig rig;
    rig.prepare (44100.0, 512);
    // Without a playing transport the count starts at 0 after preparation and goes on across host
    // blocks, so the third block is still cut at 1024.
    rig.head.playing = false;
    rig.startPosition = 5000; // ignored while not playing
    ChunkLog log (rig.engine());
    rig.render (makeSignal (1100), 500);
    // The last host block runs from 1000 to 1100 and is cut at 1024.
    const std::vector<ChunkRecord> expected = {
        { 0, 500, true, true }, { 500, 500, true, true }, { 1000, 24, true, false }, { 1024, 76, false, true },
    };
    EXPECT_EQ (log.chunks, expected);
}

TEST (EngineBlocks, PiecesFollowTheSmoothingGridWhileAParameterGlidesAndEndWithTheBypassFade)
{
    {
        Rig rig;
        rig.prepare (44100.0, 1024);
        rig.render (makeSignal (40), 40); // grid position 8
        rig.setParameter ("ratio", 4.0f);
        ChunkLog log (rig.engine());
        rig.startPosition = 40;
        rig.render (makeSignal (100), 100);
        // The 40 samples before leave the grid at 40 % 32 = 8, so the first piece needs 24 to
        // reach the next grid point. Two full steps follow, and 12 samples remain of the 100.
        EXPECT_EQ (log.lengths(), (std::vector<int> { 24, 32, 32, 12 }));
    }
    {
        Rig rig;
        rig.prepare (44100.0, 1024);
        rig.render (makeSignal (1024), 1024);
        rig.setParameter ("bypss", 1.0f);
        ChunkLog log (rig.engine());
        // From 1024 the 1000 samples end before 2048, so no transport cut mixes with the one under
        // test.
        rig.startPosition = 1024;
        rig.render (makeSignal (1000), 1000);
        // The 661 samples are the 15 ms bypass fade at 44.1 kHz. The cut at its end lets the rest
        // of the block run fully bypassed.
        EXPECT_EQ (log.lengths(), (std::vector<int> { 661, 339 }));
    }
}

//==================================================================================================
TEST (EngineSmoothing, AMovedParameterGlidesOnThe32SampleGridAndEndsOnItsTarget)
{
    Rig rig;
    rig.prepare (44100.0, 1024);
    // 64 is a multiple of 32, so the measured render starts on a grid point. The modulo test in
    // the loop depends on that.
    rig.render (makeSignal (64), 32);

    const auto& range = rig.processor.valueTreeState.getParameter ("ratio")->getNormalisableRange();
    rig.setParameter ("ratio", 4.0f);
    // Largest step in the 0..1 range if the whole range takes 80 ms: 32 / 3528, about 0.009 per
    // grid step.
    const auto maxStepPerGrid = 32.0 / (0.08 * 44100.0);

    std::vector<float> dispatched;
    Rig::Options options;
    // Runs before each block, so entry b is the value that the blocks before b have left behind.
    // The push after the render adds the result of the last block.
    options.beforeBlock = [&] (int) { dispatched.push_back (rig.slot ("ratio")); };
    rig.render (makeSignal (8 * 1024), 8, options);
    dispatched.push_back (rig.slot ("ratio"));

    // Values change only every 32 samples (four blocks of 8), never by more than the fastest
    // glide allows, always toward the target, and end exactly on it.
    for (size_t b = 1; b + 1 < dispatched.size(); ++b)
    {
        // Block b covers samples 8b to 8b + 7, so only blocks 4, 8, 12 and so on start at a grid
        // point and may change the value.
        if (b % 4 != 0)
        {
            EXPECT_EQ (dispatched[b + 1], dispatched[b]) << b;
        }
        // Compared in the normalised range, because the speed limit applies there and not to the
        // ratio itself.
        const auto step = range.convertTo0to1 (dispatched[b + 1]) - range.convertTo0to1 (dispatched[b]);
        EXPECT_GE (step, 0.0f) << b;
        EXPECT_LE (step, maxStepPerGrid + 1e-6) << b;
    }
    EXPECT_EQ (dispatched.back(), 4.0f);

    // The move is half a second's minimum speed at least: it is still on its way after 25 ms.
    EXPECT_LT (dispatched[(size_t) (0.025 * 44100 / 8)], 4.0f);
}

TEST (EngineSmoothing, AfterASnapTheDispatchedValueCrossfadesInAStraightLineOver5ms)
{
    Rig rig;
    rig.prepare (44100.0, 1024);
    rig.render (makeSignal (64), 32);
    ASSERT_EQ (rig.slot ("ratio"), 1.0f);

    rig.engine().snapRequest.store (1);
    rig.setParameter ("ratio", 4.0f);
    const int rampLength = 220; // floor (0.005 * 44100)

    for (int block = 0; block < 10; ++block)
    {
        rig.render (makeSignal (32), 32);
        // The slot shows the value at the start of the block just rendered. Block 0 therefore
        // still reads 1.0, block 6 reads 1 + 3 * 192 / 220, about 3.62, and block 7 at 224 samples
        // is past the ramp and reads 4.0.
        const auto since = juce::jmin (block * 32, rampLength);
        const auto expected = since >= rampLength ? 4.0 : 1.0 + 3.0 * since / rampLength;
        EXPECT_NEAR (rig.slot ("ratio"), expected, 1e-5) << block;
    }
}

//==================================================================================================
TEST (EngineGains, AGainMoveGlidesInTheKnobScaleAtNoMoreThanTheFullRangePer80ms)
{
    Rig rig;
    setNeutral (rig);
    rig.prepare (44100.0, 512);
    rig.render (makeConstant (4096, 1.0), 512);
    const auto latency = rig.engine().getLatencySamples();

    rig.setParameter ("intrim", 9.0f);
    const auto out = rig.render (makeConstant (8192, 1.0), 512);
    // Taken after the trim has changed, so it is the level at the end of the glide.
    const auto target = neutralGain * throughGains (rig, 1.0);

    // 0 dB to +9 dB is about half of the -9..+9 dB knob: at least 40 ms. (The oversampling
    // filters ripple by a few parts in a million on the way.)
    for (int i = 1; i < out.getNumSamples(); ++i)
        ASSERT_GE (out.getSample (0, i), out.getSample (0, i - 1) - 1e-5) << i;
    EXPECT_LT (out.getSample (0, latency + (int) (0.04 * 44100)), target);
    EXPECT_GT (out.getSample (0, latency + (int) (0.04 * 44100)), 1.5);
    // Guards the helper rather than the engine: 9 dB more input must give exactly 9 dB more output
    // here. Otherwise the target would not stand for a pure gain change.
    ASSERT_DOUBLE_EQ (throughGains (rig, 1.0) / throughGains (rig, 1.0 / engineGain (9.0f)), engineGain (9.0f));
    // 100 ms lies beyond the 80 ms that even a move over the full range may take at top speed, so
    // the glide is over.
    EXPECT_NEAR (out.getSample (0, latency + (int) (0.1 * 44100)), target, dcTolerance * target);
    EXPECT_NEAR (out.getSample (1, 8191), target, dcTolerance * target);
}

TEST (EngineGains, LinkedTrimsMoveTogetherSoOppositeMovesCancel)
{
    Rig rig;
    setNeutral (rig);
    // Must be set before the trims move. With the link on, both trims are expected to follow one
    // common glide.
    rig.processor.gainLinkFlags[0].store (1);
    rig.prepare (192000.0, 512);
    rig.render (makeConstant (16384, 1.0), 512);

    rig.setParameter ("intrim", 9.0f);
    rig.setParameter ("qv_z47_outtrim_sldr", -9.0f);
    const auto out = rig.render (makeConstant (32768, 1.0), 512);

    // At 192 kHz the core runs without oversampling and latency, so trim in and trim out meet.
    double worst = 0.0;
    // Every sample of the glide is checked, not just its end: a +9 dB and a -9 dB trim have to
    // multiply to 1 all along the way.
    for (int i = 0; i < out.getNumSamples(); ++i)
        worst = juce::jmax (worst, std::abs (out.getSample (0, i) - neutralGain));
    EXPECT_LT (worst, 1e-5);
    EXPECT_NEAR (out.getSample (0, 32767), neutralGain * throughGains (rig, 1.0), 1e-9);

    // Moved apart in time, the two glide each in their own knob scale and the level moves.
    Rig apart;
    setNeutral (apart);
    apart.prepare (192000.0, 512);
    apart.render (makeConstant (16384, 1.0), 512);
    apart.setParameter ("intrim", 9.0f);
    // 2048 samples at 192 kHz are about 10.7 ms, less than the 40 ms or more that a 9 dB move
    // takes. The input trim is therefore still moving when the output trim starts.
    apart.render (makeConstant (2048, 1.0), 512);
    apart.setParameter ("qv_z47_outtrim_sldr", -9.0f);
    const auto moved = apart.render (makeConstant (32768, 1.0), 512);
    double spread = 0.0;
    for (int i = 0; i < moved.getNumSamples(); ++i)
        spread = juce::jmax (spread, std::abs (moved.getSample (0, i) - neutralGain));
    EXPECT_GT (spread, 0.05);
}

TEST (EngineDispatch, GainsFromDbAndKeysOutsideTheParameterList)
{
    struct Case
    {
        const char* id;
        float db;
        double gain;
    };
    // At -100 dB and below the gain is exactly zero, while -99.9 dB still gives about 0.00001. The
    // expected gains are computed in float and then widened, since a power taken in double would
    // differ in the last digits and fail the exact comparison.
    const Case cases[] = {
        { "outvol", -100.0f, 0.0 },
        { "outvol", -99.9f, (double) std::pow (10.0f, -99.9f / 20.0f) },
        { "masvol", -120.0f, 0.0 },
        { "invol", 6.0f, (double) std::pow (10.0f, 6.0f / 20.0f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        Rig rig;
        setNeutral (rig);
        rig.prepare (48000.0, 256);
        rig.render (makeConstant (1024, 1.0), 256);
        // Dispatched straight to the engine, past the parameter and its range. The slot must
        // afterwards hold the value as given, even where the knob stops earlier.
        rig.engine().dispatchParameter (c.id, c.db);
        rig.render (makeConstant (9600, 1.0), 256); // the knob glides to the end of its range
        const auto out = rig.render (makeConstant (256, 1.0), 256);
        EXPECT_NEAR (out.getSample (0, 100), neutralGain * throughGains (rig, 1.0), dcTolerance * throughGains (rig, 1.0));
        EXPECT_EQ (engineGain (c.db), c.gain);
        EXPECT_EQ (rig.slot (c.id), c.db);
    }

    // A key that is not a parameter is dispatched at once, on the calling thread.
    Rig rig;
    rig.processor.parameterChanged ("clipmetermode", 1.0f);
    EXPECT_EQ (rig.processor.valueTable.clipMeterMode().load(), 1.0f);
}

//==================================================================================================
TEST (EngineSwitching, ModeChangeFadesToDryHoldsForABlockAnd20msThenFadesBack)
{
    Rig rig;
    setNeutral (rig);
    rig.setParameter ("intrim", 6.0f);
    rig.prepare (48000.0, 480);
    const auto warm = makeSignal (4800);
    rig.render (warm, 480);
    const auto latency = rig.engine().getLatencySamples();

    rig.setParameter ("msbtn", 1.0f);
    const auto counterBefore = rig.processor.matchRestartCounter.load();
    const auto in = makeSignal (6720, 5);
    const auto out = rig.render (in, 480);

    // The dry is the input delayed by the latency; the wet is the whole signal before the switch
    // and the processed mid with the unprocessed side after it.
    const auto dryAt = [&] (int ch, int t) {
        return t >= latency ? in.getSample (ch, t - latency) : warm.getSample (ch, 4800 - latency + t);
    };
    // At 48 kHz the fade takes 20 ms (960 samples) and the hold one block of 480 plus another 20
    // ms. The whole switch lasts 960 + 1440 + 960 = 3360 samples, half of the render, and the rest
    // checks the new mode on its own.
    const int fade = 960, hold = 480 + 960;
    for (int ch = 0; ch < 2; ++ch)
        for (int t = 0; t < in.getNumSamples(); ++t)
        {
            const auto dry = dryAt (ch, t);
            double wet;
            if (t < fade)
            {
                wet = neutralGain * throughGains (rig, dry);
            }
            else
            {
                // From here on the wet follows the new mode, although it is heard only after the
                // hold. Only the mid takes neutralGain; the side is added back to the left and
                // subtracted from the right.
                const auto l = throughGains (rig, dryAt (0, t)), r = throughGains (rig, dryAt (1, t));
                const auto mid = 0.5 * (l + r), side = 0.5 * (l - r);
                wet = neutralGain * mid + (ch == 0 ? side : -side);
            }
            // Share of the dry: 1/960 at t = 0, 1 from t = 959 to 2399, then falling to 0 at t =
            // 3359.
            double v;
            if (t < fade)
                v = (double) (t + 1) / fade;
            else if (t < fade + hold)
                v = 1.0;
            else if (t < 2 * fade + hold)
                v = 1.0 - (double) (t - fade - hold + 1) / fade;
            else
                v = 0.0;
            // During the hold the output must be the dry itself, hence the tight tolerance there.
            // The wet is only a sample-by-sample model of the chain and gets a looser one.
            const auto expected = v >= 1.0 ? dry : wet + v * (dry - wet);
            ASSERT_NEAR (out.getSample (ch, t), expected, v >= 1.0 ? silenceTolerance : 2e-3)
                << t << " dry " << dry << " wet " << wet;
        }
    // The restart must be counted once for the switch, not once per block of the fade.
    EXPECT_EQ (rig.processor.matchRestartCounter.load(), counterBefore + 1);
}

//==================================================================================================
TEST (EngineRealtime, BlocksAllocateNothingAndTakeNoLock)
{
    struct Case
    {
        const char* name;
        int prepared; // 0: not prepared
        int block;
        bool useFloat;
    };
    const Case cases[] = {
        { "prepared size", 512, 512, false },   { "larger than prepared", 512, 1500, false },
        { "small blocks, float", 1024, 100, true }, { "larger, float", 256, 3000, true },
        { "before prepare", 0, 2000, false },    { "before prepare, float", 0, 700, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.setParameter ("intrim", 2.0f);
        if (c.prepared > 0)
            rig.prepare (44100.0, c.prepared);

        Rig::Options options;
        options.useFloat = c.useFloat;
        options.guarded = true;
        // The windows are 3000 samples wide because the largest block is 3000. At least one block
        // then starts in each of them, whatever the block size.
        options.beforeBlock = [&rig] (int start) {
            // Moves, fades, a mode switch and a warm-up replay on the way.
            if (start == 0)
                rig.setParameter ("ratio", 8.0f);
            if (start >= 3000 && start < 3000 + 3000)
                rig.setParameter ("bypss", 1.0f);
            if (start >= 9000)
            {
                rig.setParameter ("bypss", 0.0f);
                rig.setParameter ("msbtn", 2.0f);
            }
            if (start >= 12000 && start < 12000 + 3000)
            {
                // The length is written before the request is raised, so a block that sees the
                // request finds it in place.
                rig.processor.historyWarmUpLength = 700;
                rig.processor.historyWarmUpRequest.store (true);
            }
        };
        rig.render (makeSignal (18000), c.block, options);
        EXPECT_EQ (rig.allocations, 0u);
        EXPECT_EQ (rig.locks, 0u);
        // The flag has to be cleared by the blocks, also on a rig that was never prepared. This
        // shows that the request was taken up, so the counts above include it.
        EXPECT_FALSE (rig.processor.historyWarmUpRequest.load());
    }
}

TEST (EngineRealtime, HostBypassedBlocksAllocateNothing)
{
    Rig rig;
    rig.prepare (44100.0, 512);
    Rig::Options options;
    options.bypassedCall = true;
    options.guarded = true;
    // Blocks of 1500 exceed the prepared 512, so the bypassed path has to cope with oversized
    // blocks as well.
    rig.render (makeSignal (5000), 1500, options);
    EXPECT_EQ (rig.allocations, 0u);
}

//==================================================================================================
TEST (EngineTiming, BlocksStampTheHeartbeatWithTheirDuration)
{
    platform::TestClock clock;
    // Installed before the rig is built, so no part of the rig starts out on the real clock.
    const platform::ScopedTestClock installed (clock);
    clock.milliseconds.store (50000);

    Rig rig;
    rig.prepare (44100.0, 512);

    struct Case
    {
        int block;
        // Durations are rounded up to whole milliseconds: 100 samples last 2.27 ms and count as 3,
        // 512 last 11.6 ms and count as 12.
        uint32_t durationMs;
    };
    for (const auto& c : { Case { 441, 10 }, Case { 100, 3 }, Case { 512, 12 } })
    {
        // Moving the clock before each block gives each one its own time stamp, so a stale stamp
        // would be noticed.
        clock.milliseconds.fetch_add (20);
        rig.render (makeSignal (c.block), c.block);
        EXPECT_EQ (rig.processor.lastBlockDurationMs.load(), c.durationMs);
        EXPECT_EQ (rig.processor.lastBlockTimeMs.load(), clock.milliseconds.load());
    }

    const auto last = clock.milliseconds.load();
    // The limit is exclusive: 249 ms after the last block still counts as processing, 250 ms no
    // longer does.
    clock.milliseconds.store (last + 249);
    EXPECT_TRUE (rig.processor.isProcessing());
    clock.milliseconds.store (last + 250);
    EXPECT_FALSE (rig.processor.isProcessing());
}

TEST (EngineHistory, KeepsTheLastQuarterSecondOfTheHostInput)
{
    Rig rig;
    rig.prepare (48000.0, 1024);
    auto& p = rig.processor;
    // A quarter of a second at 48 kHz; the ring positions below are worked out from this length.
    ASSERT_EQ (p.historyLength, 12000);

    const auto first = makeSignal (5000, 1);
    rig.render (first, 1000);
    EXPECT_EQ (p.historyFill, 5000);
    EXPECT_EQ (p.historyWriteIndex, 5000);
    EXPECT_EQ (p.inputHistory.getSample (1, 4321), first.getSample (1, 4321));

    // One block longer than the ring writes only its last 12000 samples.
    const auto second = makeSignal (20000, 2);
    rig.render (second, 20000);
    EXPECT_EQ (p.historyFill, 12000);
    // The index moves by the 12000 samples written, one full turn, and so returns to 5000. Moving
    // it by the block's 20000 would give 1000.
    EXPECT_EQ (p.historyWriteIndex, 5000);
    // Ring position 5000 now holds the oldest sample kept, number 8000 of the block. The read
    // wraps from j = 7000 on: j = 7976 is found at position 976.
    for (int j = 0; j < 12000; j += 997)
        EXPECT_EQ (p.inputHistory.getSample (0, (5000 + j) % 12000), second.getSample (0, 8000 + j)) << j;
}

//==================================================================================================
TEST (EngineWarming, AWarmingEngineUsesItsOwnPlayHeadAndLeavesTheProcessorsHeartbeatAndHistoryAlone)
{
    Rig rig;
    rig.prepare (44100.0, 512);
    rig.render (makeSignal (2000), 500);
    const auto stamp = rig.processor.lastBlockTimeMs.load();
    const auto fill = rig.processor.historyFill;
    const auto writeIndex = rig.processor.historyWriteIndex;

    // A second engine on the same processor. It shares the heartbeat and history members, which is
    // why the values were noted beforehand.
    PluginProcessor::Engine replacement (rig.processor);
    replacement.warming = true;
    replacement.prepare (44100.0, 512, EngineSettings { false, false, false });
    replacement.prepareParameters (44100.0, 512, EngineSettings { false, false, false });

    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (true);
    info.setTimeInSamples (3000);
    // The chunks are expected to start at 3000, the position set here, and not where the rig's own
    // transport has got to. The first cut is at 3072, three times 1024.
    replacement.warmPlayHead.position = info;

    ChunkLog log (replacement);
    juce::AudioBuffer<double> block (4, 600);
    block.clear();
    juce::MidiBuffer midi;
    replacement.process (block, midi, false);
    EXPECT_EQ (log.chunks, (std::vector<ChunkRecord> { { 3000, 72, true, false }, { 3072, 512, false, false },
                                                       { 3584, 16, false, true } }));

    // A replay feeds the chain directly, not through the host-block frame.
    log.chunks.clear();
    juce::AudioBuffer<double> history (2, 2000);
    history.clear();
    replacement.preRollAvailable = 1800;
    replacement.warmUp (history, 1200, 2, 64, false);
    EXPECT_TRUE (log.chunks.empty());

    EXPECT_EQ (rig.processor.lastBlockTimeMs.load(), stamp);
    EXPECT_EQ (rig.processor.historyFill, fill);
    EXPECT_EQ (rig.processor.historyWriteIndex, writeIndex);
}

//==================================================================================================
TEST (EngineLifecycle, PreparingTwiceMatchesPreparingOnce)
{
    const auto in = makeSignal (5000, 6);
    Rig once, twice;
    for (auto* rig : { &once, &twice })
        rig->setParameter ("intrim", 4.0f);
    once.prepare (48000.0, 512);
    twice.prepare (48000.0, 512);
    // Leaves a different signal in filters, delays and envelopes. The second preparation has to
    // clear all of it for the exact comparison to hold.
    twice.render (makeSignal (3000, 9), 512);
    twice.prepare (48000.0, 512);

    const auto a = once.render (in, 512);
    const auto b = twice.render (in, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << i;
}

TEST (EngineLifecycle, AMonoBusWithAStereoSidechainProcessesTheMainChannelOnly)
{
    Rig rig;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    // The layout has to be accepted before preparing, as the channel count is settled then: one
    // main channel plus two for the sidechain make three.
    ASSERT_TRUE (rig.processor.setBusesLayout (layout));
    setNeutral (rig);
    rig.setParameter ("intrim", -5.0f);
    rig.prepare (44100.0, 256);
    ASSERT_EQ (rig.processor.getTotalNumInputChannels(), 3);

    const auto latency = rig.engine().getLatencySamples();
    const auto in = makeSignal (2000, 8);
    Rig::Options options;
    options.guarded = true;
    const auto out = rig.render (in, 700, options);
    // Skips the latency and 200 samples more, which covers the 88-sample start-up fade at 44.1
    // kHz.
    for (int i = 200 + latency; i < in.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (0, i), neutralGain * throughGains (rig, in.getSample (0, i - latency)), 1e-4) << i;
    EXPECT_EQ (rig.allocations, 0u);
}

TEST (EngineLifecycle, IdleOnlyWhenNothingFadesOrGlides)
{
    Rig rig;
    rig.prepare (44100.0, 512);
    rig.render (makeSignal (1024), 512);
    EXPECT_TRUE (rig.engine().isIdle());

    rig.setParameter ("intrim", 6.0f);
    // 6 dB is a third of the 18 dB knob range, so the glide takes at least 80 / 3, about 27 ms.
    // These 512 samples are under 12 ms.
    rig.render (makeSignal (512), 512);
    EXPECT_FALSE (rig.engine().isIdle()); // the gain glides
    rig.render (makeSignal (22050), 512);
    EXPECT_TRUE (rig.engine().isIdle());

    rig.setParameter ("bypss", 1.0f);
    // 100 samples end well inside the 661-sample bypass fade.
    rig.render (makeSignal (100), 100);
    EXPECT_FALSE (rig.engine().isIdle()); // fading to the dry
    rig.render (makeSignal (2048), 512);
    EXPECT_TRUE (rig.engine().isIdle()); // fully bypassed

    rig.setParameter ("bypss", 0.0f);
    Rig::Options hostBypassed;
    hostBypassed.bypassedCall = true;
    rig.render (makeSignal (100), 100, hostBypassed);
    // After 100 samples a normal block would still be fading back. The host-bypassed call leaves
    // no fade pending, so the engine is idle at once.
    EXPECT_TRUE (rig.engine().isIdle());
}

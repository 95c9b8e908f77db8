/*
 * Checks the EQ band at three levels: slot parameters read back after a coefficient update,
 * magnitude at probe frequencies, and audio rendered through the two-band detector EQ. The tests
 * follow one order of calls: prepare with the rates, update the coefficients, then read slots or
 * process a block in place. Slot checks compare floats exactly, so the expected expressions must
 * round just as the band's own arithmetic does. The last test renders the same signal twice, with
 * and without a reference scope, and requires identical samples.
 */
#include "engine/dsp/EqBand.h"
#include "engine/dsp/SidechainEq.h"
#include "engine/stages/InputEqStage.h"

#include "engine/dsp/DspReference.h"
#include "engine/ReferencePathSignals.h"
#include "engine/ToneTestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

TEST (EqBand, Eq1FrequencyFloorFollowsTheBaseRate)
{
    // The rates sit on both sides of the steps: 96000 still gives 15 Hz while 96001 gives 20, and
    // 191999 gives 20 while 192000 gives 25.
    struct Case { double baseRate; int factor; float floorHz; };
    const Case cases[] = {
        { 44100.0, 4, 15.0f },  { 96000.0, 2, 15.0f },  { 96001.0, 1, 20.0f },  { 191999.0, 1, 20.0f },
        { 192000.0, 1, 25.0f }, { 383999.0, 1, 25.0f }, { 384000.0, 1, 40.0f }, { 768000.0, 1, 40.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (eqLowestFrequency (c.baseRate), c.floorHz) << c.baseRate;

        InputEqStage input;
        // The stage runs at the oversampled rate but takes its floor from the base rate. For 96000
        // with factor 2 it runs at 192000, and a floor taken from that rate would be 25 Hz instead
        // of the expected 15.
        input.prepare ({ c.baseRate * c.factor, 64, 2 }, c.baseRate);
        // Asking for 15 Hz, the lowest floor in the table, makes any higher floor show up as a
        // raised slot frequency.
        input.updateCoefficients (15.0f, 0.5f, 15.0f, 0.5f, 0.0f);
        SidechainEq detector;
        detector.prepare ({ c.baseRate, 64, 2 });
        detector.updateCoefficients (15.0f, 0.5f, 15.0f, 0.5f, 0.0f);
        for (auto s : { EqBand::slotA, EqBand::slotB, EqBand::slotC, EqBand::slotD })
        {
            EXPECT_EQ (input.band (0).slot (s).getFrequency(), c.floorHz) << c.baseRate;
            EXPECT_EQ (detector.band (0).slot (s).getFrequency(), c.floorHz) << c.baseRate;
            EXPECT_EQ (input.band (1).slot (s).getFrequency(), 15.0f) << "EQ2 has no floor";
            EXPECT_EQ (detector.band (1).slot (s).getFrequency(), 15.0f) << "EQ2 has no floor";
        }
        EXPECT_EQ (input.band (0).slot (EqBand::slotA).getSampleRate(), c.baseRate * c.factor);
        EXPECT_EQ (detector.band (0).slot (EqBand::slotA).getSampleRate(), c.baseRate);
    }
}

TEST (EqBand, SlotsCarryTheBandDesignAndTheDrift)
{
    EqBand band (EqBand::Kind::scEq2);
    band.prepare ({ 48000.0, 64, 1 }, 48000.0);
    const float g = 0.9f, drift = 0.0015f, d = 1.0f + drift;
    band.updateCoefficients (2000.0f, g, drift);

    // The Q is linear in the gain, from 0.84945 at g = 0 to 2.002 at g = 1.2. Here g / 1.2 is
    // 0.75, so qC is about 1.7139.
    const float qC = 0.84945f + (2.002f - 0.84945f) * g / 1.2f;
    EXPECT_EQ (band.slot (EqBand::slotA).getFrequency(), d * 2000.0f);
    EXPECT_EQ (band.slot (EqBand::slotA).getGain(), d * (1.0f + g));
    EXPECT_EQ (band.slot (EqBand::slotB).getGain(), d * g);
    EXPECT_EQ (band.slot (EqBand::slotC).getQ(), d * qC);
    EXPECT_EQ (band.slot (EqBand::slotC).getGain(), d * (1.0f - g / 2.0f));
    EXPECT_EQ (band.slot (EqBand::slotD).getQ(), d * (2.0f * (d * qC))); // twice slot C's drifted q, drifted again
    EXPECT_EQ (band.slot (EqBand::slotD).getGain(), d * (1.0f + g / 6.0f));
    EXPECT_TRUE (band.slot (EqBand::slotA).isMatched());
    EXPECT_TRUE (band.slot (EqBand::slotC).isMatched());
    EXPECT_TRUE (band.slot (EqBand::slotD).isMatched());
    EXPECT_EQ (band.slot (EqBand::slotB).getType(), IirFilter::bell);
}

TEST (EqBand, RedesignsOnlyTheSlotsThatMoved)
{
    EqBand band (EqBand::Kind::inEq1);
    band.prepare ({ 192000.0, 64, 2 }, 48000.0);
    // The return value counts the redesigned slots. Each call is measured against the settings
    // left by the one before, so the order of these four calls matters.
    EXPECT_EQ (band.updateCoefficients (500.0f, 0.4f, 0.0f), 4);
    EXPECT_EQ (band.updateCoefficients (500.0f, 0.4f, 0.0f), 0);
    EXPECT_EQ (band.updateCoefficients (500.0f, 0.6f, 0.0f), 3) << "the IN band-pass ignores the gain";
    EXPECT_EQ (band.updateCoefficients (510.0f, 0.6f, 0.0f), 4);
}

TEST (SidechainEq, MatchedBandsHitTheirGainsAtTheBaseRate)
{
    // S/C type 0 is the matched shelf, type 1 the matched bell (centre 1 + g), type 2 the cut and boost.
    constexpr double rate = 44100.0;
    // For type 2 the expected value is the product of slot C's 1 - g/2 and slot D's 1 + g/6: g =
    // 1.2 gives 0.4 * 1.2 = 0.48, and g = 0.6 gives 0.7 * 1.1 = 0.77.
    struct Case { int band; int type; float f; float g; double probeHz; double expected; };
    const Case cases[] = {
        { 1, 0, 200.0f, 1.0f, 0.0, 2.0 },          { 2, 1, 12000.0f, 1.2f, 12000.0, 2.2 },
        { 1, 1, 100.0f, 0.5f, 100.0, 1.5 },        { 2, 2, 15000.0f, 1.2f, 15000.0, 0.4 * 1.2 },
        { 1, 2, 300.0f, 0.6f, 300.0, 0.7 * 1.1 },  { 2, 0, 5000.0f, 1.2f, 20000.0, 2.2 },
    };
    for (const auto& c : cases)
    {
        SidechainEq eq;
        eq.prepare ({ rate, 64, 1 });
        // Both bands get the same settings, but only the one named by the case is measured.
        eq.updateCoefficients (c.f, c.g, c.f, c.g, 0.0f);
        const auto& band = eq.band (c.band - 1);
        double gain = 1.0;
        // A probe at 0 Hz is replaced by 0.01 Hz, which stands in for DC in the shelf case.
        if (c.type == 0)
            gain = band.slot (EqBand::slotA).magnitudeAt (c.probeHz == 0.0 ? 0.01 : c.probeHz);
        else if (c.type == 1)
            gain = band.slot (EqBand::slotB).magnitudeAt (c.probeHz);
        else
            gain = band.slot (EqBand::slotC).magnitudeAt (c.probeHz) * band.slot (EqBand::slotD).magnitudeAt (c.probeHz);
        EXPECT_NEAR (tonetest::toDb (gain), tonetest::toDb (c.expected), 0.5) << "band " << c.band << " type " << c.type;
    }
}

TEST (SidechainEq, ProcessesOnlyBandsThatAreOnWithAKnownType)
{
    SidechainEq eq;
    eq.prepare ({ 48000.0, 512, 1 });
    eq.updateCoefficients (1000.0f, 1.2f, 1000.0f, 1.2f, 0.0f);
    struct Case { bool on1; int type1; bool on2; int type2; bool changes; };
    // Types 3 and -1 lie outside the known 0 to 2, so an enabled band with such a type must leave
    // the signal untouched.
    const Case cases[] = { { false, 1, false, 1, false }, { true, 3, true, -1, false }, { true, 1, false, 0, true },
                           { false, 0, true, 2, true } };
    for (const auto& c : cases)
    {
        // The same EQ serves every case, so filter state from the previous one must be cleared
        // first.
        eq.reset();
        const auto x = tonetest::sine (0.5, 1000.0, 48000.0, 512);
        auto y = x;
        double* channels[] = { y.data() };
        // The guard starts after the vectors are built, so their allocations are not counted
        // against process.
        realtime::ScopedGuard guard;
        eq.process (juce::dsp::AudioBlock<double> (channels, 1, y.size()), c.on1, c.type1, c.on2, c.type2);
        EXPECT_EQ (guard.counts().allocations, 0u);
        // The comparison is exact: a skipped band may not alter even the last bit of a sample.
        EXPECT_EQ (y != x, c.changes) << c.on1 << c.type1 << c.on2 << c.type2;
    }
}

// Every on/type combination of the two detector bands (the fused chain and the bands in turn do
// the same arithmetic in the same order, so the bits match; -100 dB is the chain's bound).
TEST (SidechainEq, OptimisedPathRendersTheReferenceForEveryBandCombination)
{
    constexpr size_t length = 3000;
    for (const int channels : { 1, 2 })
        for (int combination = 0; combination < 64; ++combination)
        {
            // Bits 0 and 1 switch the bands and the next two pairs hold their types. Combination
            // 27 (binary 011011) turns both on with type1 = 2 and type2 = 1; a pair can also give
            // 3, the unknown type.
            const bool on1 = (combination & 1) != 0, on2 = (combination & 2) != 0;
            const int type1 = (combination >> 2) & 3, type2 = (combination >> 4) & 3;
            // Each render builds its own EQ and input, so no filter state passes between the two
            // results being compared.
            const auto render = [&] (bool reference) {
                SidechainEq eq;
                eq.prepare ({ 48000.0, 512, (juce::uint32) channels });
                std::vector<std::vector<double>> x;
                for (int ch = 0; ch < channels; ++ch)
                    x.push_back (referencepath::hotThenQuiet (length, 3u + (uint32_t) ch));
                size_t index = 0;
                for (size_t offset = 0; offset < length; ++index)
                {
                    // The last block is cut to the samples that remain, so offset ends exactly at
                    // length.
                    const auto n = std::min ((size_t) referencepath::blockLength (index), length - offset);
                    // Band 1's frequency rises by 1 Hz per block, so the comparison also covers
                    // coefficients that change while filter state is carried over.
                    eq.updateCoefficients (200.0f + (float) index, 0.3f, 5000.0f, 0.9f, 0.0f);
                    std::vector<double*> pointers;
                    for (auto& channel : x)
                        pointers.push_back (channel.data() + offset);
                    const juce::dsp::AudioBlock<double> block (pointers.data(), (size_t) channels, n);
                    if (reference)
                    {
                        // The scope lives only for this process call; the coefficient updates run
                        // outside it in both renders.
                        dspReference::Scope scope;
                        eq.process (block, on1, type1, on2, type2);
                    }
                    else
                    {
                        eq.process (block, on1, type1, on2, type2);
                    }
                    offset += n;
                }
                return x;
            };
            const auto optimised = render (false);
            const auto reference = render (true);
            for (int ch = 0; ch < channels; ++ch)
            {
                EXPECT_LT (referencepath::differenceDb (optimised[(size_t) ch], reference[(size_t) ch]), -100.0)
                    << "combination " << combination << ", " << channels << " channels";
                EXPECT_EQ (optimised[(size_t) ch], reference[(size_t) ch])
                    << "combination " << combination << ", " << channels << " channels";
            }
        }
}

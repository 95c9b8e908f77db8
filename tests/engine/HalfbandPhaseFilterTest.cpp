/*
 * Checks the half-band filters from the design upwards: the Bessel function behind the Kaiser
 * window, the designed taps, their split into two phases, and the filters and down stage that run
 * them. The filter is compared with plain convolution or a pure delay, so a faster internal path
 * must give the same numbers as the textbook sum. Random data comes from a fixed seed, which keeps
 * a failure repeatable.
 */
#include "engine/HalfbandPhaseFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

TEST (HalfbandDesign, BesselI0MatchesReferenceValues)
{
    EXPECT_DOUBLE_EQ (besselI0 (0.0), 1.0);
    EXPECT_NEAR (besselI0 (1.0), 1.2660658777520082, 1e-15);
    // Dividing by the reference makes the tolerance relative; neighbouring doubles near 2815 are
    // already about 4.5e-13 apart, too coarse for an absolute 1e-14.
    EXPECT_NEAR (besselI0 (10.0) / 2815.716628466254, 1.0, 1e-14);
}

TEST (HalfbandDesign, KaiserHalfbandHasUnitCentreZeroEvenTapsAndSymmetry)
{
    for (int count : { 199, 97, 49 })
    {
        SCOPED_TRACE (count);
        const auto taps = designKaiserHalfband (count, 10.0);
        ASSERT_EQ ((int) taps.size(), count);
        const int c = (count - 1) / 2;
        // The end tap is the ideal sinc value times the window. With 199 taps c is 99 and the
        // value is about -1.1e-6; with 97 and 49 taps c is even, so the end tap is 0.
        EXPECT_DOUBLE_EQ (taps[(size_t) c], 0.5);
        // window is 1/I0(beta) at the ends
        EXPECT_NEAR (taps[0], std::sin (-c * M_PI / 2) / (-c * M_PI) / besselI0 (10.0), 1e-18);

        double sum = 0.0;
        for (int i = -c; i <= c; ++i)
        {
            const double h = taps[(size_t) (c + i)];
            sum += h;
            if (i != 0 && i % 2 == 0)
            {
                EXPECT_EQ (h, 0.0) << i;
            }
            EXPECT_NEAR (h, taps[(size_t) (c - i)], 1e-15);
        }
        EXPECT_NEAR (sum, 1.0, 1e-5); // pass-band gain at DC
    }
}

TEST (HalfbandDesign, ThePhaseHoldingTheCentreIsASingleTapAndTheOtherIsSymmetric)
{
    struct Case
    {
        int count;
        bool centreInPhase1;
    };
    // Even tap indices go to phase0 and odd ones to phase1, so the parity of the centre decides:
    // index 99 of 199 taps is odd, while 48 of 97 and 24 of 49 are even.
    for (const Case& c : { Case { 199, true }, Case { 97, false }, Case { 49, false } })
    {
        SCOPED_TRACE (c.count);
        HalfbandUpStage stage;
        stage.setDesign (designKaiserHalfband (c.count, 10.0));
        const HalfbandPhaseFilter& single = c.centreInPhase1 ? stage.phase1 : stage.phase0;
        const HalfbandPhaseFilter& dense = c.centreInPhase1 ? stage.phase0 : stage.phase1;
        EXPECT_TRUE (single.isSingleTap());
        EXPECT_FALSE (dense.isSingleTap());
        EXPECT_TRUE (dense.isSymmetric());

        // the single tap is the centre doubled: a pure delay with gain 1
        HalfbandPhaseFilter copy = single;
        // step changes the filter's history, so the impulse runs through a copy with cleared
        // state.
        copy.reset();
        // Within its phase the centre sits at half its full index, rounded down: 99 gives 49, 48
        // gives 24 and 24 gives 12.
        const int delay = (c.count - 1) / 4;
        std::vector<double> out;
        for (int i = 0; i < 3 * delay + 3; ++i)
            out.push_back (copy.step (i == 0 ? 1.0 : 0.0));
        for (int i = 0; i < (int) out.size(); ++i)
            EXPECT_EQ (out[(size_t) i], i == delay ? 1.0 : 0.0) << i;
    }
}

TEST (HalfbandPhaseFilter, StepIsTheDirectConvolutionAcrossRingWraps)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);

    struct Case
    {
        const char* name;
        int count;
        bool symmetric;
    };
    for (const Case& c : { Case { "plain", 13, false }, Case { "symmetric even", 24, true },
                           Case { "symmetric odd", 9, true }, Case { "short symmetric", 6, true } })
    {
        SCOPED_TRACE (c.name);
        std::vector<double> h ((size_t) c.count);
        for (auto& v : h)
            v = dist (rng);
        // Mirrors the first half onto the second; with 9 taps that is four pairs, and the middle
        // tap at index 4 keeps its own value.
        if (c.symmetric)
            for (int k = 0; k < c.count / 2; ++k)
                h[(size_t) (c.count - 1 - k)] = h[(size_t) k];

        HalfbandPhaseFilter filter;
        filter.setCoefficients (h);
        // Symmetry is reported only above 7 taps, so the mirrored 6-tap case must answer false yet
        // still filter correctly.
        EXPECT_EQ (filter.isSymmetric(), c.symmetric && c.count > 7);

        std::vector<double> x (200);
        for (auto& v : x)
            v = dist (rng);
        for (int n = 0; n < (int) x.size(); ++n)
        {
            double expected = 0.0;
            // Stopping at k <= n treats input before the first sample as silence, so the filter
            // must start with a zero history after setCoefficients.
            for (int k = 0; k < c.count && k <= n; ++k)
                expected += h[(size_t) k] * x[(size_t) (n - k)];
            ASSERT_NEAR (filter.step (x[(size_t) n]), expected, 1e-12) << n;
        }
    }
}

TEST (HalfbandDownStage, FirstSampleAfterResetGivesAnOutputThenEverySecond)
{
    HalfbandDownStage stage;
    stage.setDesign (designKaiserHalfband (49, 10.0));
    for (int round = 0; round < 2; ++round)
    {
        stage.reset();
        for (int i = 0; i < 10; ++i)
        {
            double y = 0.0;
            // Two inputs make one output: samples 0, 2, 4, 6 and 8 return true and the odd ones
            // false, in both rounds.
            EXPECT_EQ (stage.process (1.0, y), i % 2 == 0) << i;
        }
    }
}

#include "engine/dsp/AnalogDrift.h"

#include "engine/dsp/DspReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// The drift with each sine taken in long double of the same double argument.
double driftInLongDouble (int index, int variant, int64_t time)
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr double frequencies[] = { 0.0917, 0.2263, 0.4129 };
    const auto t = (double) time;
    long double sum = 0.0L;
    for (int i = 0; i < 3; ++i)
    {
        const double x = twoPi * frequencies[i] * (1.0 + 0.031 * index) * t + 1.37 * index + 0.7 + 2.11 * variant
                         + 1.93 * i;
        sum += std::sin ((long double) x);
    }
    return std::clamp ((double) (0.5L * sum), -1.0, 1.0);
}

std::vector<int64_t> driftTimes()
{
    std::vector<int64_t> times;
    for (int64_t t = -5000; t <= 200000; ++t) // the slow drift's frame indices and the start of a song
        times.push_back (t);
    std::mt19937_64 random (11u);
    std::uniform_real_distribution<double> exponent (0.0, 40.0);
    for (int i = 0; i < 100000; ++i) // anywhere up to 2^40 samples, evenly over the octaves
    {
        const auto t = (int64_t) std::exp2 (exponent (random));
        times.push_back (i % 5 == 0 ? -t : t);
    }
    for (const int64_t t : { (int64_t) 1 << 40, ((int64_t) 1 << 40) - 1, ((int64_t) 1 << 39) + 12345, (int64_t) 4 * 48000 * 3600 * 24 })
        times.push_back (t);
    return times;
}
} // namespace

TEST (AnalogDrift, FastFormStaysWithinItsBoundOfTheReferenceUpToTwoToTheForty)
{
    const auto times = driftTimes();
    for (int index = 0; index < 3; ++index)
        for (int variant = 0; variant < 2; ++variant)
        {
            double worstReference = 0.0, worstExact = 0.0;
            for (const auto t : times)
            {
                const auto fast = analogDriftFast (index, variant, t);
                ASSERT_EQ (fast, analogDriftPortable (index, variant, t)) << index << " " << variant << " " << t;
                worstReference = std::max (worstReference, std::abs (fast - analogDriftReference (index, variant, t)));
                worstExact = std::max (worstExact, std::abs (fast - driftInLongDouble (index, variant, t)));
            }
            EXPECT_LE (worstReference, analogDriftBound) << index << " " << variant;
            EXPECT_LE (worstExact, analogDriftBound) << index << " " << variant;
        }
}

TEST (AnalogDrift, FollowsTheReferenceSwitchAndFallsBackBeyondItsRange)
{
    const int64_t times[] = { 0, 1, -77, 123456789, (int64_t) 1 << 40 };
    for (const auto t : times)
    {
        EXPECT_EQ (analogDrift (2, 1, t), analogDriftFast (2, 1, t)) << t;
        dspReference::Scope scope;
        EXPECT_EQ (analogDrift (2, 1, t), analogDriftReference (2, 1, t)) << t;
    }
    // Beyond the reduction's range the fast form is the reference.
    for (const auto t : { (int64_t) 1 << 45, -((int64_t) 1 << 50), (int64_t) 1 << 62 })
        EXPECT_EQ (analogDriftFast (0, 1, t), analogDriftReference (0, 1, t)) << t;
}

TEST (AnalogDrift, RunOfFourTimesIsTheFastFormBitForBit)
{
    // Over the whole range of times (negative ones, up to 2^40 and runs that straddle the
    // reduction's limit, where some lanes take the reference), each of the four values must be
    // analogDriftFast's exactly.
    auto starts = driftTimes();
    for (const int64_t t : { ((int64_t) 1 << 41) - 2, ((int64_t) 1 << 44), -((int64_t) 1 << 46) - 1 })
        starts.push_back (t);
    for (int index = 0; index < 3; ++index)
        for (int variant = 0; variant < 2; ++variant)
            for (size_t k = 0; k < starts.size(); k += index == 2 ? 1 : 7)
            {
                const auto start = starts[k];
                double run[4] {};
                analogDriftFastRun (index, variant, start, run);
                for (int lane = 0; lane < 4; ++lane)
                    ASSERT_EQ (run[lane], analogDriftFast (index, variant, start + lane))
                        << index << " " << variant << " " << start << " + " << lane;
            }
}

TEST (AnalogDrift, WideRunIsTheFastFormBitForBit)
{
    // Eight (or four) times at once over the whole range of times, and runs that straddle the
    // reduction's limit at every lane for each term: each value must be analogDriftFast's exactly.
    auto starts = driftTimes();
    for (const int64_t t : { ((int64_t) 1 << 41) - 5, ((int64_t) 1 << 44), -((int64_t) 1 << 46) - 3 })
        starts.push_back (t);
    constexpr double twoPi = 6.283185307179586476925286766559;
    for (const double frequency : { 0.0917, 0.2263, 0.4129 })
        for (int index = 0; index < 3; ++index)
        {
            const auto edge = (int64_t) (3.4e12 / (twoPi * frequency * (1.0 + 0.031 * index)));
            for (int64_t d = -9; d <= 1; ++d)
            {
                starts.push_back (edge + d);
                starts.push_back (-edge + d);
            }
        }
    for (int index = 0; index < 3; ++index)
        for (int variant = 0; variant < 2; ++variant)
            for (const auto start : starts)
            {
                double run[8] {};
                const auto length = analogDriftFastRunWide (index, variant, start, run);
                ASSERT_TRUE (length == 8 || length == 4);
                for (int lane = 0; lane < length; ++lane)
                    ASSERT_EQ (run[lane], analogDriftFast (index, variant, start + lane))
                        << index << " " << variant << " " << start << " + " << lane;
            }
}

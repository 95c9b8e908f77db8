/*
 * Compares the two-lane exp and log with the standard library over dense sweeps, keeping the worst
 * error of either lane, and then checks a few exact results.
 */
#include "engine/DynamicsMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
double lane (__m128d v, int i)
{
    // _mm_store_pd needs a 16-byte aligned target.
    alignas (16) double x[2];
    _mm_store_pd (x, v);
    return x[i];
}
} // namespace

TEST (DynamicsMath, ExpIsWithinItsBoundOverItsWholeRange)
{
    double worst = 0.0;
    for (double x = -708.0; x <= 708.0; x += 0.000731)
    {
        // _mm_set_pd takes the high lane first, so lane 0 holds x and lane 1 holds -x. Different
        // inputs reveal mixed-up lanes.
        const auto y = dynamicsMath::exp (_mm_set_pd (-x, x));
        worst = std::max (worst, std::abs (lane (y, 0) / std::exp (x) - 1.0));
        worst = std::max (worst, std::abs (lane (y, 1) / std::exp (-x) - 1.0));
    }
    EXPECT_LT (worst, 3e-13);
    EXPECT_EQ (lane (dynamicsMath::exp (_mm_set1_pd (0.0)), 0), 1.0);
    // The true value, about 1.2e-308, is subnormal; the function is expected to give exactly 0
    // there.
    EXPECT_EQ (lane (dynamicsMath::exp (_mm_set1_pd (-709.0)), 0), 0.0);
    EXPECT_EQ (lane (dynamicsMath::exp (_mm_set1_pd (-HUGE_VAL)), 0), 0.0);
}

TEST (DynamicsMath, LogIsWithinItsBoundOverEveryPositiveNormalNumber)
{
    double worst = 0.0;
    // Multiplying spreads the points evenly over the exponents, which a fixed step could not do.
    for (double x = 2.2250738585072014e-308; x < 1.7e308; x *= 1.000713)
    {
        const auto y = dynamicsMath::log (_mm_set_pd (x * 1.37, x));
        // The error is absolute here, as log passes through 0 at x = 1 and a relative one would
        // blow up.
        worst = std::max (worst, std::abs (lane (y, 0) - std::log (x)));
        // Near the top of the sweep x * 1.37 can overflow, so lane 1 is left out there.
        if (x * 1.37 < 1.7e308)
            worst = std::max (worst, std::abs (lane (y, 1) - std::log (x * 1.37)));
    }
    EXPECT_LT (worst, 6e-13);
    EXPECT_EQ (lane (dynamicsMath::log (_mm_set1_pd (1.0)), 0), 0.0);
}

/*
 * Measures the two-lane exp and log against the standard library, then compares the four-lane and
 * eight-lane forms with the two-lane results. Accuracy is thus measured once, at the narrowest
 * width, and the wider forms only have to agree with it. The wide calls sit in helpers built for
 * their own instruction set, which the tests reach after a run-time check of the processor.
 */
#include "engine/maths/DynamicsMath.h"
#include "engine/simd/InstructionSets.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
double lane (__m128d v, int i)
{
    // _mm_store_pd needs a 16-byte aligned target; index 0 is the low lane.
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
        // _mm_set_pd takes the high lane first, so lane 0 holds x and lane 1 holds -x.
        const auto y = dynamicsMath::exp (_mm_set_pd (-x, x));
        worst = std::max (worst, std::abs (lane (y, 0) / std::exp (x) - 1.0));
        worst = std::max (worst, std::abs (lane (y, 1) / std::exp (-x) - 1.0));
    }
    EXPECT_LT (worst, 3e-13);
    EXPECT_EQ (lane (dynamicsMath::exp (_mm_set1_pd (0.0)), 0), 1.0);
    // The true value, about 1.2e-308, is below the smallest normal double, and the result must be
    // exactly zero.
    EXPECT_EQ (lane (dynamicsMath::exp (_mm_set1_pd (-709.0)), 0), 0.0);
    EXPECT_EQ (lane (dynamicsMath::exp (_mm_set1_pd (-HUGE_VAL)), 0), 0.0);
}

TEST (DynamicsMath, LogIsWithinItsBoundOverEveryPositiveNormalNumber)
{
    double worst = 0.0;
    // Multiplying steps evenly through the exponents; a fixed increment could not cover both ends
    // of the range.
    for (double x = 2.2250738585072014e-308; x < 1.7e308; x *= 1.000713)
    {
        const auto y = dynamicsMath::log (_mm_set_pd (x * 1.37, x));
        worst = std::max (worst, std::abs (lane (y, 0) - std::log (x)));
        // Near the top x * 1.37 overflows to infinity, where the difference of the logs would be
        // meaningless.
        if (x * 1.37 < 1.7e308)
            worst = std::max (worst, std::abs (lane (y, 1) - std::log (x * 1.37)));
    }
    EXPECT_LT (worst, 6e-13);
    EXPECT_EQ (lane (dynamicsMath::log (_mm_set1_pd (1.0)), 0), 0.0);
}

#if Z47_X86
// The attribute enables AVX2 for this function alone, so call it only after the run-time check.
// Plain pointers keep 256-bit types out of the caller.
__attribute__ ((target ("avx2"))) static void exp4Lanes (const double* x, double* y)
{
    _mm256_storeu_pd (y, dynamicsMath::exp4 (_mm256_loadu_pd (x)));
}
#endif

TEST (DynamicsMath, FourLaneExpIsTheTwoLaneExpBitForBit)
{
    if (! simd::has (simd::Width::avx2))
        GTEST_SKIP() << "no AVX2";
#if Z47_X86
    std::vector<double> xs { 0.0, -0.0, 1.0, -1.0, 708.0, -708.0, 709.0, -709.0, 1e300, -1e300, HUGE_VAL, -HUGE_VAL,
                             std::nan ("") };
    for (double x = -720.0; x <= 720.0; x += 0.0173)
        xs.push_back (x);
    // Padding to a multiple of four keeps the last load inside the vector.
    while (xs.size() % 4 != 0)
        xs.push_back (0.5);
    for (size_t i = 0; i < xs.size(); i += 4)
    {
        double four[4];
        exp4Lanes (xs.data() + i, four);
        for (size_t j = 0; j < 4; j += 2)
        {
            // With i = 4 and j = 2 this loads xs[6] and xs[7], to match four[2] and four[3].
            const auto two = dynamicsMath::exp (_mm_loadu_pd (xs.data() + i + j));
            for (int k = 0; k < 2; ++k)
            {
                const auto expected = lane (two, k);
                // NaN never equals itself, so EXPECT_EQ would fail even when both widths return
                // it.
                if (std::isnan (expected))
                    EXPECT_TRUE (std::isnan (four[j + (size_t) k])) << xs[i + j + (size_t) k];
                else
                    EXPECT_EQ (four[j + (size_t) k], expected) << xs[i + j + (size_t) k];
            }
        }
    }
#endif
}

#if Z47_X86
__attribute__ ((target ("avx2,avx512f,avx512dq"))) static void eightLanes (const double* x, double* expOut, double* logOut)
{
    _mm512_storeu_pd (expOut, dynamicsMath::exp8 (_mm512_loadu_pd (x)));
    _mm512_storeu_pd (logOut, dynamicsMath::log8 (_mm512_loadu_pd (x)));
}
#endif

TEST (DynamicsMath, EightLaneExpAndLogAreTheTwoLaneOnesBitForBit)
{
    if (! simd::has (simd::Width::avx512))
        GTEST_SKIP() << "no AVX-512";
#if Z47_X86
    std::vector<double> xs { 0.0, -0.0, 1.0, -1.0, 708.0, -708.0, 709.0, -709.0, 1e300, -1e300, HUGE_VAL, -HUGE_VAL,
                             std::nan (""), 2.2250738585072014e-308, 1.7976931348623157e308, 1.4142135623730951,
                             1.4142135623730954, 0.7071067811865476 };
    // These also go to log, so its results for zero and negative inputs must agree too.
    for (double x = -720.0; x <= 720.0; x += 0.0173)
        xs.push_back (x);
    for (double x = 2.2250738585072014e-308; x < 1.7e308; x *= 1.0713)
        xs.push_back (x);
    while (xs.size() % 8 != 0)
        xs.push_back (0.5);
    // Comparing bits tells 0.0 from -0.0, which == would not; any two NaNs count as the same.
    const auto same = [] (double a, double b) { return std::isnan (a) ? std::isnan (b) : std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b); };
    for (size_t i = 0; i < xs.size(); i += 8)
    {
        double e8[8], l8[8];
        eightLanes (xs.data() + i, e8, l8);
        for (size_t j = 0; j < 8; j += 2)
        {
            const auto e2 = dynamicsMath::exp (_mm_loadu_pd (xs.data() + i + j));
            const auto l2 = dynamicsMath::log (_mm_loadu_pd (xs.data() + i + j));
            for (int k = 0; k < 2; ++k)
            {
                EXPECT_TRUE (same (e8[j + (size_t) k], lane (e2, k))) << "exp " << xs[i + j + (size_t) k];
                EXPECT_TRUE (same (l8[j + (size_t) k], lane (l2, k))) << "log " << xs[i + j + (size_t) k];
            }
        }
    }
#endif
}

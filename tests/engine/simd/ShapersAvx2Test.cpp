/*
 * Checks the vector shapers at three widths, each against a reference already established. The
 * four-lane sine chain is measured against a long double chain or the scalar sineShaper, and the
 * four-lane soft clip against the scalar softClipCubic. Groups of four registers must then
 * reproduce the single-register results, and the eight-lane forms must reproduce the four-lane
 * ones. The last test checks the loaders that interleave two channels. Vector code sits in small
 * helpers that take double pointers, and the tests ask whether the processor supports it before
 * calling them.
 */
#include "engine/simd/ShapersAvx2.h"
#include "engine/simd/ShapersAvx512.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// The sine chain in long double: the exact value the four-lane forms are held to.
long double exactChain (long double v)
{
    // With v = 0 the steps give s1 = 0, s2 = sin (-0.1), about -0.0998, s3 about -0.1984 and a
    // result near -0.2590, so silence does not map to 0. The whole-number powers keep std::pow
    // defined when s1 or s2 is negative.
    const long double s1 = std::sin (v);
    const long double s2 = std::sin (std::pow (s1, 8.0L) + s1 - 0.1L);
    const long double s3 = std::sin (std::pow (s2, 4.0L) + s2 - 0.1L);
    return s3 * s3 + s3 - 0.1L;
}

#if Z47_X86
// The target attribute enables AVX2 and FMA for this function alone, so the rest of the file can
// be built for a lesser processor. Passing pointers keeps 256-bit values out of the callers, and
// the unaligned load and store let them use ordinary double arrays.
[[gnu::target ("avx2,fma")]] void shapeFour (const double* in, double* out)
{
    _mm256_storeu_pd (out, shapers::avx2::sineShaper (_mm256_loadu_pd (in)));
}

// Same arrangement as shapeFour, and likewise to be called only once haveAvx2 has returned true.
[[gnu::target ("avx2,fma")]] void clipFour (const double* in, double* out)
{
    _mm256_storeu_pd (out, shapers::avx2::softClipCubic (_mm256_loadu_pd (in)));
}

#endif

bool haveAvx2() { return shapers::avx2::available(); }
} // namespace

// Each form holds its stated bound over its whole range, lane by lane, whatever shares the register:
// the polynomials within 3e-16 of the exact chain up to |v| 1/8 and 1/4, the three sines within
// 4e-15 of sineShaper beyond; 0 gives sineShaperRest exactly and NaN or infinity give NaN.
TEST (ShapersAvx2, SineChainFormsHoldTheirBoundsLaneByLane)
{
    // This has to come before the first helper call, since running an AVX2 instruction on a
    // processor without it ends the process.
    if (! haveAvx2())
        GTEST_SKIP() << "no AVX2 and FMA here";
#if Z47_X86
    struct Case { double from, to; double bound; bool againstExact; };
    // Neighbouring ranges share their end points and the loop includes both ends, so a boundary
    // value is tested under the rows on either side. mediumChainBound, for example, must be within
    // 3e-16 of the exact chain and within 4e-15 of sineShaper.
    const Case cases[] = {
        { 0.0, shapers::avx2::smallChainBound, 3e-16, true },
        { shapers::avx2::smallChainBound, shapers::avx2::mediumChainBound, 3e-16, true },
        { shapers::avx2::mediumChainBound, 2.0, 4e-15, false },
        { 2.0, 40.0, 4e-15, false },
    };
    // Neighbours from every tier, so each lane's form is picked by its own value.
    const double neighbours[] = { 0.01, -0.2, 1.5, 7.0 };
    for (const auto& c : cases)
    {
        const int steps = 20000;
        for (int i = 0; i <= steps; ++i)
        {
            const double magnitude = c.from + (c.to - c.from) * i / steps;
            // Both signs are needed because the even powers and the -0.1 offsets make the chain
            // neither odd nor even.
            for (const double v : { magnitude, -magnitude })
            {
                const double expected = c.againstExact ? (double) exactChain (v) : sineShaper (v);
                for (int lane = 0; lane < 4; ++lane)
                {
                    // Refilled for each lane so that only the lane under test differs from the
                    // neighbours.
                    double in[4] = { neighbours[0], neighbours[1], neighbours[2], neighbours[3] };
                    in[lane] = v;
                    double out[4];
                    shapeFour (in, out);
                    ASSERT_NEAR (out[lane], expected, c.bound) << v << " in lane " << lane;
                }
            }
        }
    }

    // The four special values share one register, so this also shows that the NaN and infinite
    // lanes leave the two resting lanes exact. Both signs of zero must give the same rest value.
    const double specials[4] = { 0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };
    double out[4];
    shapeFour (specials, out);
    EXPECT_EQ (out[0], sineShaperRest);
    EXPECT_EQ (out[1], sineShaperRest);
    EXPECT_TRUE (std::isnan (out[2]));
    EXPECT_TRUE (std::isnan (out[3]));
#endif
}

TEST (ShapersAvx2, FourLaneSoftClipMatchesTheScalarOne)
{
    if (! haveAvx2())
        GTEST_SKIP() << "no AVX2 and FMA here";
#if Z47_X86
    for (double v = -3.0; v <= 3.0; v += 0.001)
    {
        // The lanes get unrelated sizes at the same time: 40 * v reaches 120 in magnitude, well
        // into the flat part, while 0.5 * v stays within 1.5.
        const double in[4] = { v, -v, 0.5 * v, 40.0 * v };
        double out[4];
        clipFour (in, out);
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_NEAR (out[lane], softClipCubic (in[lane]), 1e-15) << in[lane];
    }
    // The limits are compared exactly, as a clipped lane has to be 1 or -1 with no rounding left
    // over.
    const double specials[4] = { std::numeric_limits<double>::quiet_NaN(), 40.0, -40.0, 0.0 };
    double out[4];
    clipFour (specials, out);
    EXPECT_TRUE (std::isnan (out[0])) << "NaN passes as with std::clamp";
    EXPECT_EQ (out[1], 1.0);
    EXPECT_EQ (out[2], -1.0);
    EXPECT_EQ (out[3], 0.0);
#endif
}

#if Z47_X86
namespace
{
// Takes 16 values as four registers, register k covering in[4k] to in[4k + 3]. The group forms
// overwrite their array, so the shaper and the clipper each get their own copy of the input.
[[gnu::target ("avx2,fma")]] void sideBySide (const double* in, double* shaped, double* clipped)
{
    __m256d s[4], c[4];
    for (int k = 0; k < 4; ++k)
        s[k] = c[k] = _mm256_loadu_pd (in + 4 * k);
    shapers::avx2::sineShapers<4> (s);
    shapers::avx2::softClipCubics<4> (c);
    for (int k = 0; k < 4; ++k)
    {
        _mm256_storeu_pd (shaped + 4 * k, s[k]);
        _mm256_storeu_pd (clipped + 4 * k, c[k]);
    }
}
} // namespace
#endif

// Four registers side by side give exactly what each register gives alone, whichever forms its
// lanes take: all small, small with medium, any beyond the polynomials, a NaN among them.
TEST (ShapersAvx2, SideBySideFormsGiveTheSingleRegisterResultsExactly)
{
    if (! haveAvx2())
        GTEST_SKIP() << "no AVX2 and FMA here";
#if Z47_X86
    struct Case { const char* name; double scale; double extra; };
    // The scale is the largest magnitude the sine can give: 0.12 stays under the small bound of
    // 1/8, 0.25 spreads over both polynomials and 1.9 goes past them. An extra of 0.0 means no
    // value is planted.
    const Case cases[] = {
        { "all small", 0.12, 0.0 },
        { "small and medium", 0.25, 0.0 },
        { "beyond the polynomials", 1.9, 0.0 },
        { "one lane far out", 0.1, 25.0 },
        { "a NaN lane", 0.1, std::numeric_limits<double>::quiet_NaN() },
    };
    for (const auto& c : cases)
        for (int seed = 0; seed < 200; ++seed)
        {
            double in[16];
            for (int i = 0; i < 16; ++i)
                in[i] = c.scale * std::sin (0.37 * (double) (i + 16 * seed) + 0.1 * seed);
            // NaN differs from 0.0, so the NaN row passes this test too. Since 5 and 16 share no
            // factor, 16 successive seeds plant the value in each of the 16 lanes once.
            if (c.extra != 0.0)
                in[(seed * 5) % 16] = c.extra;
            double shaped[16], clipped[16];
            sideBySide (in, shaped, clipped);
            for (int k = 0; k < 4; ++k)
            {
                double single[4], clip[4];
                shapeFour (in + 4 * k, single);
                clipFour (in + 4 * k, clip);
                for (int lane = 0; lane < 4; ++lane)
                {
                    const int i = 4 * k + lane;
                    // A NaN result has to be matched as NaN, because ASSERT_EQ would reject two of
                    // them.
                    if (std::isnan (single[lane]))
                        ASSERT_TRUE (std::isnan (shaped[i])) << c.name << ", " << in[i];
                    else
                        ASSERT_EQ (shaped[i], single[lane]) << c.name << ", " << in[i];
                    if (std::isnan (clip[lane]))
                        ASSERT_TRUE (std::isnan (clipped[i])) << c.name << ", " << in[i];
                    else
                        ASSERT_EQ (clipped[i], clip[lane]) << c.name << ", " << in[i];
                }
            }
        }
#endif
}

#if Z47_X86
namespace
{
// The eight-lane counterpart of sideBySide: 32 values in four registers, register k starting at
// in[8k].
[[Z47_SHAPERS512_TARGET]] void sideBySide512 (const double* in, double* shaped, double* clipped)
{
    __m512d s[4], c[4];
    for (int k = 0; k < 4; ++k)
        s[k] = c[k] = _mm512_loadu_pd (in + 8 * k);
    shapers::avx512::sineShapers<4> (s);
    shapers::avx512::softClipCubics<4> (c);
    for (int k = 0; k < 4; ++k)
    {
        _mm512_storeu_pd (shaped + 8 * k, s[k]);
        _mm512_storeu_pd (clipped + 8 * k, c[k]);
    }
}

// Stricter than ==, which treats 0.0 and -0.0 as equal. NaNs match whatever their payload bits
// are, and a NaN against a number fails in either order.
bool sameBits (double a, double b)
{
    return std::isnan (a) ? std::isnan (b) : std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b);
}
} // namespace
#endif

// The eight-lane forms give the four-lane results exactly, lane by lane, whichever forms the lanes
// of a group take: all small, small with medium, beyond the polynomials, far out, NaN and infinity.
TEST (ShapersAvx2, EightLaneFormsGiveTheFourLaneResultsExactly)
{
    if (! shapers::avx512::available())
        GTEST_SKIP() << "no AVX-512F here";
#if Z47_X86
    // quietEvery: every such eight-lane register scaled to the small polynomial's range, so that
    // registers of one group take different forms.
    struct Case { const char* name; double scale; double extra; int quietEvery = 0; };
    const Case cases[] = {
        { "all small", 0.12, 0.0 },
        { "small and medium", 0.25, 0.0 },
        { "beyond the polynomials", 1.9, 0.0 },
        { "one lane far out", 0.2, -31.0 },
        { "a NaN lane", 0.1, std::numeric_limits<double>::quiet_NaN() },
        { "an infinite lane", 0.24, std::numeric_limits<double>::infinity() },
        { "small registers beside medium ones", 0.25, 0.0, 2 },
        { "small registers beside one beyond", 0.25, 3.0, 3 },
    };
    for (const auto& c : cases)
        for (int seed = 0; seed < 200; ++seed)
        {
            double in[32];
            // A quiet register is scaled by 0.45, which brings 0.25 down to 0.1125, below 1/8.
            // With quietEvery 2 and seed 0 these are registers 0 and 2, and the seed moves the
            // choice along.
            for (int i = 0; i < 32; ++i)
                in[i] = c.scale * std::sin (0.41 * (double) (i + 32 * seed) + 0.07 * seed)
                        * (c.quietEvery > 0 && (i / 8 + seed) % c.quietEvery == 0 ? 0.45 : 1.0);
            // Planted after the scaling, so a quiet register does not shrink it. Steps of 7 visit
            // all 32 lanes in 32 seeds.
            if (c.extra != 0.0)
                in[(seed * 7) % 32] = c.extra;
            double shaped[32], clipped[32];
            sideBySide512 (in, shaped, clipped);
            // Eight-lane register r is compared with the four-lane results for k = 2r and 2r + 1.
            for (int k = 0; k < 8; ++k)
            {
                double single[4], clip[4];
                shapeFour (in + 4 * k, single);
                clipFour (in + 4 * k, clip);
                for (int lane = 0; lane < 4; ++lane)
                {
                    const int i = 4 * k + lane;
                    ASSERT_TRUE (sameBits (single[lane], shaped[i])) << c.name << ", " << in[i] << ": " << shaped[i];
                    ASSERT_TRUE (sameBits (clip[lane], clipped[i])) << c.name << ", " << in[i] << ": " << clipped[i];
                }
            }
        }
#endif
}

#if Z47_X86
namespace
{
// Reads register k of an n-sample stereo run. It shares its signature with pairsEight so that both
// fit the read pointer in Form.
[[gnu::target ("avx2,fma")]] void pairsFour (const double* left, const double* right, int n, int k, double* out)
{
    _mm256_storeu_pd (out, shapers::avx2::pairsOfChannels (left, right, n, k));
}

[[Z47_SHAPERS512_TARGET]] void pairsEight (const double* left, const double* right, int n, int k, double* out)
{
    _mm512_storeu_pd (out, shapers::avx512::pairsOfChannels (left, right, n, k));
}
} // namespace
#endif

// The registers read straight from the channels hold their samples interleaved (left, right, left,
// ...) and zero in every lane past the last sample, at each tail length: the values after it (NaN
// here) never reach a register.
TEST (ShapersAvx2, ChannelPairsAreInterleavedAndZeroPastTheLastSample)
{
    if (! haveAvx2())
        GTEST_SKIP() << "no AVX2 and FMA here";
#if Z47_X86
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Form { const char* name; int lanes; bool available; void (*read) (const double*, const double*, int, int, double*); };
    // The four-lane row can say true outright because the skip above has already ruled out
    // machines without AVX2.
    const Form forms[] = {
        { "four lanes", 4, true, pairsFour },
        { "eight lanes", 8, shapers::avx512::available(), pairsEight },
    };
    for (const auto& form : forms)
    {
        if (! form.available)
            continue;
        // A sample takes two lanes, left and right, so four lanes hold 2 samples and eight lanes
        // hold 4.
        const int perRegister = form.lanes / 2; // samples
        for (int n = 0; n <= 3 * perRegister; ++n)
        {
            // The largest case, eight lanes with n = 12, reads registers up to samples 12 to 15,
            // so 16 slots are enough.
            std::vector<double> left (16, nan), right (16, nan);
            for (int i = 0; i < n; ++i)
            {
                left[(size_t) i] = 1.0 + i;
                right[(size_t) i] = -1.0 - i;
            }
            // Goes on to a register lying wholly past the end, which must be all zeros. With n = 0
            // that is the only one read.
            for (int k = 0; k * perRegister < n + perRegister; ++k)
            {
                double out[8];
                form.read (left.data(), right.data(), n, k, out);
                for (int lane = 0; lane < form.lanes; ++lane)
                {
                    const int sample = k * perRegister + lane / 2;
                    // For eight lanes, n = 6 and k = 1 the samples are 4 to 7, so the register
                    // should read 5, -5, 6, -6, 0, 0, 0, 0.
                    const double expected = sample >= n ? 0.0 : lane % 2 == 0 ? left[(size_t) sample] : right[(size_t) sample];
                    EXPECT_TRUE (sameBits (out[lane], expected))
                        << form.name << ", n " << n << ", register " << k << ", lane " << lane << ": " << out[lane];
                }
            }
        }
    }
#endif
}

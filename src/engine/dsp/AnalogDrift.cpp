#include "engine/dsp/AnalogDrift.h"

#include "engine/dsp/DspReference.h"
#include "engine/maths/FastMath.h"
#include "engine/simd/InstructionSets.h"
#include "engine/simd/Sse2.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double frequencies[] = { 0.0917, 0.2263, 0.4129 };

// The sine's argument for term i, rounded exactly as the reference form rounds it.
[[gnu::always_inline]] inline double argument (int index, int variant, int i, double t) noexcept
{
    return twoPi * frequencies[i] * (1.0 + 0.031 * index) * t + 1.37 * index + 0.7 + 2.11 * variant + 1.93 * i;
}

// pi = piPart0 + ... + piPart5 to about 2^-130: the first five have 13 significant bits, so
// k * piPart is exact for |k| <= 2^40, and each subtraction below cancels exactly while the
// products are large; the rounded tail only adds |k| 2^-128.
constexpr double piPart0 = 0x1.922p+1;
constexpr double piPart1 = -0x1.2afp-17;
constexpr double piPart2 = 0x1.0b4p-33;
constexpr double piPart3 = 0x1.847p-47;
constexpr double piPart4 = -0x1.9dap-61;
constexpr double piPart5 = 0x1.98a2e03707345p-76;
constexpr double inversePi = 0.31830988618379067154;
constexpr double roundMagic = 6755399441055744.0; // 1.5 * 2^52
constexpr double reductionLimit = 3.4e12;        // below pi 2^40: |k| <= 2^40

[[gnu::always_inline]] inline double reducedSine (double x) noexcept
{
    const double shifted = x * inversePi + roundMagic;
    const double k = shifted - roundMagic;
    double r = x - k * piPart0;
    r -= k * piPart1;
    r -= k * piPart2;
    r -= k * piPart3;
    r -= k * piPart4;
    r -= k * piPart5;
    // |r| <= pi / 2 + 2^-12 (the rounding of x / pi): inside sinBounded's range.
    const double s = fastmath::sinBounded (r);
    return (std::bit_cast<uint64_t> (shifted) & 1) != 0 ? -s : s;
}
} // namespace

double analogDriftReference (int index, int variant, int64_t time) noexcept
{
    const auto t = (double) time;

    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        sum += std::sin (argument (index, variant, i, t));
    return std::clamp (0.5 * sum, -1.0, 1.0);
}

#if Z47_X86
namespace
{
// reducedSine in four lanes, every operation as in the scalar form (no fused multiply-adds).
__attribute__ ((target ("avx2"))) inline __m256d reducedSineAvx2 (__m256d x) noexcept
{
    using namespace fastmath::detail;
    const auto c = [] (double v) __attribute__ ((target ("avx2"))) { return _mm256_set1_pd (v); };
    const auto magic = c (roundMagic);
    const auto shifted = _mm256_add_pd (_mm256_mul_pd (x, c (inversePi)), magic);
    const auto k = _mm256_sub_pd (shifted, magic);
    auto r = _mm256_sub_pd (x, _mm256_mul_pd (k, c (piPart0)));
    r = _mm256_sub_pd (r, _mm256_mul_pd (k, c (piPart1)));
    r = _mm256_sub_pd (r, _mm256_mul_pd (k, c (piPart2)));
    r = _mm256_sub_pd (r, _mm256_mul_pd (k, c (piPart3)));
    r = _mm256_sub_pd (r, _mm256_mul_pd (k, c (piPart4)));
    r = _mm256_sub_pd (r, _mm256_mul_pd (k, c (piPart5)));
    const auto r2 = _mm256_mul_pd (r, r);
    auto p = _mm256_add_pd (_mm256_mul_pd (r2, c (sb17)), c (sb15));
    p = _mm256_add_pd (_mm256_mul_pd (p, r2), c (sb13));
    p = _mm256_add_pd (_mm256_mul_pd (p, r2), c (sb11));
    p = _mm256_add_pd (_mm256_mul_pd (p, r2), c (sb9));
    p = _mm256_add_pd (_mm256_mul_pd (p, r2), c (sb7));
    p = _mm256_add_pd (_mm256_mul_pd (p, r2), c (sb5));
    p = _mm256_add_pd (_mm256_mul_pd (p, r2), c (sb3));
    p = _mm256_add_pd (_mm256_mul_pd (p, r2), c (sb1));
    const auto sign = _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_castpd_si256 (shifted), 63));
    return _mm256_xor_pd (_mm256_mul_pd (p, r), sign);
}

// The three terms in lanes 0..2 of four, every operation as in the scalar form (no fused
// multiply-adds), so the lanes are bit for bit reducedSine's.
__attribute__ ((target ("avx2"))) double analogDriftAvx2 (int index, int variant, int64_t time) noexcept
{
    const auto t = _mm256_set1_pd ((double) time);
    const auto base = _mm256_set_pd (0.0, twoPi * frequencies[2], twoPi * frequencies[1], twoPi * frequencies[0]);
    auto x = _mm256_mul_pd (_mm256_mul_pd (base, _mm256_set1_pd (1.0 + 0.031 * index)), t);
    x = _mm256_add_pd (x, _mm256_set1_pd (1.37 * index));
    x = _mm256_add_pd (x, _mm256_set1_pd (0.7));
    x = _mm256_add_pd (x, _mm256_set1_pd (2.11 * variant));
    x = _mm256_add_pd (x, _mm256_set_pd (0.0, 1.93 * 2, 1.93 * 1, 1.93 * 0));

    const auto magnitude = _mm256_andnot_pd (_mm256_set1_pd (-0.0), x);
    if ((_mm256_movemask_pd (_mm256_cmp_pd (magnitude, _mm256_set1_pd (reductionLimit), _CMP_LE_OQ)) & 7) != 7)
        return analogDriftReference (index, variant, time);

    const auto sines = reducedSineAvx2 (x);

    alignas (32) double lanes[4];
    _mm256_store_pd (lanes, sines);
    return std::clamp (0.5 * ((lanes[0] + lanes[1]) + lanes[2]), -1.0, 1.0);
}

// Four times in the lanes, a term at a time; each lane's operations as analogDriftAvx2's lane of
// that term.
__attribute__ ((target ("avx2"))) void analogDriftRunAvx2 (int index, int variant, int64_t start, double* out) noexcept
{
    const auto t = _mm256_set_pd ((double) (start + 3), (double) (start + 2), (double) (start + 1), (double) start);
    using namespace fastmath::detail;
    const auto c = [] (double v) __attribute__ ((target ("avx2"))) { return _mm256_set1_pd (v); };
    __m256d sines[3];
    int beyond = 0;
    for (int i = 0; i < 3; ++i)
    {
        auto x = _mm256_mul_pd (_mm256_mul_pd (c (twoPi * frequencies[i]), c (1.0 + 0.031 * index)), t);
        x = _mm256_add_pd (x, c (1.37 * index));
        x = _mm256_add_pd (x, c (0.7));
        x = _mm256_add_pd (x, c (2.11 * variant));
        x = _mm256_add_pd (x, c (1.93 * i));
        const auto magnitude = _mm256_andnot_pd (c (-0.0), x);
        beyond |= ~_mm256_movemask_pd (_mm256_cmp_pd (magnitude, c (reductionLimit), _CMP_LE_OQ)) & 15;

        sines[i] = reducedSineAvx2 (x);
    }
    const auto sum = _mm256_mul_pd (c (0.5), _mm256_add_pd (_mm256_add_pd (sines[0], sines[1]), sines[2]));
    _mm256_storeu_pd (out, _mm256_min_pd (_mm256_max_pd (sum, c (-1.0)), c (1.0)));
    for (int lane = 0; lane < 4; ++lane)
        if ((beyond & (1 << lane)) != 0)
            out[lane] = analogDriftReference (index, variant, start + lane);
}

#define Z47_DRIFT_TARGET_512 __attribute__ ((target ("avx2,avx512f,avx512dq,avx512vl")))

// The reference for a lane beyond the reduction's range, kept out of the AVX-512 code: inlined
// there, its sums could be fused with the products before them.
[[gnu::noinline]] double referenceOutOfLine (int index, int variant, int64_t time) noexcept
{
    return analogDriftReference (index, variant, time);
}

// reducedSineAvx2 in eight lanes; the sums go through the rounding-mode forms, which the compiler
// cannot fuse with the products before them.
Z47_DRIFT_TARGET_512 inline __m512d reducedSine512 (__m512d x) noexcept
{
    using namespace fastmath::detail;
    const auto c = [] (double v) Z47_DRIFT_TARGET_512 { return _mm512_set1_pd (v); };
    const auto add = [] (__m512d a, __m512d b) Z47_DRIFT_TARGET_512 { return _mm512_add_round_pd (a, b, _MM_FROUND_CUR_DIRECTION); };
    const auto sub = [] (__m512d a, __m512d b) Z47_DRIFT_TARGET_512 { return _mm512_sub_round_pd (a, b, _MM_FROUND_CUR_DIRECTION); };
    const auto magic = c (roundMagic);
    const auto shifted = add (_mm512_mul_pd (x, c (inversePi)), magic);
    const auto k = sub (shifted, magic);
    auto r = sub (x, _mm512_mul_pd (k, c (piPart0)));
    r = sub (r, _mm512_mul_pd (k, c (piPart1)));
    r = sub (r, _mm512_mul_pd (k, c (piPart2)));
    r = sub (r, _mm512_mul_pd (k, c (piPart3)));
    r = sub (r, _mm512_mul_pd (k, c (piPart4)));
    r = sub (r, _mm512_mul_pd (k, c (piPart5)));
    const auto r2 = _mm512_mul_pd (r, r);
    auto p = add (_mm512_mul_pd (r2, c (sb17)), c (sb15));
    p = add (_mm512_mul_pd (p, r2), c (sb13));
    p = add (_mm512_mul_pd (p, r2), c (sb11));
    p = add (_mm512_mul_pd (p, r2), c (sb9));
    p = add (_mm512_mul_pd (p, r2), c (sb7));
    p = add (_mm512_mul_pd (p, r2), c (sb5));
    p = add (_mm512_mul_pd (p, r2), c (sb3));
    p = add (_mm512_mul_pd (p, r2), c (sb1));
    const auto sign = _mm512_slli_epi64 (_mm512_castpd_si512 (shifted), 63);
    return _mm512_castsi512_pd (_mm512_xor_si512 (_mm512_castpd_si512 (_mm512_mul_pd (p, r)), sign));
}

// analogDriftRunAvx2 for eight times; scale is 1 + 0.031 index, worked out by the caller (here it
// could be fused).
Z47_DRIFT_TARGET_512 void analogDriftRun512 (int index, int variant, double scale, int64_t start, double* out) noexcept
{
    const auto c = [] (double v) Z47_DRIFT_TARGET_512 { return _mm512_set1_pd (v); };
    const auto add = [] (__m512d a, __m512d b) Z47_DRIFT_TARGET_512 { return _mm512_add_round_pd (a, b, _MM_FROUND_CUR_DIRECTION); };
    const auto t = _mm512_setr_pd ((double) start, (double) (start + 1), (double) (start + 2), (double) (start + 3),
                                   (double) (start + 4), (double) (start + 5), (double) (start + 6), (double) (start + 7));
    __m512d sines[3];
    int beyond = 0;
    for (int i = 0; i < 3; ++i)
    {
        auto x = _mm512_mul_pd (_mm512_mul_pd (c (twoPi * frequencies[i]), c (scale)), t);
        x = add (x, c (1.37 * index));
        x = add (x, c (0.7));
        x = add (x, c (2.11 * variant));
        x = add (x, c (1.93 * i));
        beyond |= (int) (__mmask8) ~_mm512_cmp_pd_mask (_mm512_abs_pd (x), c (reductionLimit), _CMP_LE_OQ);
        sines[i] = reducedSine512 (x);
    }
    const auto sum = _mm512_mul_pd (c (0.5), add (add (sines[0], sines[1]), sines[2]));
    _mm512_storeu_pd (out, _mm512_min_pd (_mm512_max_pd (sum, c (-1.0)), c (1.0)));
    for (int lane = 0; lane < 8; ++lane)
        if ((beyond & (1 << lane)) != 0)
            out[lane] = referenceOutOfLine (index, variant, start + lane);
}

bool drift512() noexcept { return simd::has (simd::Width::avx512); }

bool driftAvx2() noexcept { return simd::has (simd::Width::avx2); }

} // namespace
#endif

double analogDriftPortable (int index, int variant, int64_t time) noexcept
{
    const auto t = (double) time;
    const double x0 = argument (index, variant, 0, t);
    const double x1 = argument (index, variant, 1, t);
    const double x2 = argument (index, variant, 2, t);
    if (! (std::abs (x0) <= reductionLimit && std::abs (x1) <= reductionLimit && std::abs (x2) <= reductionLimit))
        return analogDriftReference (index, variant, time);

    // Summed in the reference's order.
    const double sum = (reducedSine (x0) + reducedSine (x1)) + reducedSine (x2);
    return std::clamp (0.5 * sum, -1.0, 1.0);
}

double analogDriftFast (int index, int variant, int64_t time) noexcept
{
#if Z47_X86
    if (driftAvx2())
        return analogDriftAvx2 (index, variant, time);
#endif
    return analogDriftPortable (index, variant, time);
}

double analogDrift (int index, int variant, int64_t time) noexcept
{
    return dspReference::active() ? analogDriftReference (index, variant, time) : analogDriftFast (index, variant, time);
}

void analogDriftFastRun (int index, int variant, int64_t start, double* out) noexcept
{
#if Z47_X86
    if (driftAvx2())
    {
        analogDriftRunAvx2 (index, variant, start, out);
        return;
    }
#endif
    for (int lane = 0; lane < 4; ++lane)
        out[lane] = analogDriftPortable (index, variant, start + lane);
}

int analogDriftFastRunWide (int index, int variant, int64_t start, double* out) noexcept
{
#if Z47_X86
    if (drift512())
    {
        analogDriftRun512 (index, variant, 1.0 + 0.031 * index, start, out);
        return 8;
    }
#endif
    analogDriftFastRun (index, variant, start, out);
    return 4;
}

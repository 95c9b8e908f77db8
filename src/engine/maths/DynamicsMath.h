#pragma once

#include "engine/maths/FastMath.h"
#include "engine/simd/Sse2.h"
#include "engine/simd/WideTarget.h"

#if Z47_X86
// The four- and eight-lane forms, written once (DynamicsMathLanes.h) and compiled for each width.
#define Z47_DYNAMICS_TARGET_256 __attribute__ ((target (Z47_WIDE_AVX2)))
#define Z47_DYNAMICS_TARGET_512 __attribute__ ((target (Z47_WIDE_AVX512)))

Z47_WIDE_BEGIN (Z47_WIDE_AVX2)
namespace dynamicsMath::lanes256
{
#define Z47_LANES_WIDTH 256
#include "engine/simd/WideLanes.h"
#include "engine/simd/DynamicsMathLanes.h"
} // namespace dynamicsMath::lanes256
Z47_WIDE_END

Z47_WIDE_BEGIN (Z47_WIDE_AVX512)
namespace dynamicsMath::lanes512
{
#define Z47_LANES_WIDTH 512
#include "engine/simd/WideLanes.h"
#include "engine/simd/DynamicsMathLanes.h"
} // namespace dynamicsMath::lanes512
Z47_WIDE_END
#endif

// exp and log for the dynamics' static curves, two lanes (one per channel). The gains end in
// single precision, so these stop their series earlier than fastmath's:
//
//   exp   |x| <= 708             rel 3e-13; 0 below -708, clamped to exp (708) above
//   log   x > 0, normal          abs 6e-13; callers keep other values away
//
// The bounds are checked against the standard library over the whole range by the tests.
//
// exp4 and log4 are exp and log for four lanes with AVX2 (callers check the processor first): the
// same operations in the same order without fused multiply-adds, so every lane is bit for bit
// exp's and log's. exp8 and log8 are the same for eight lanes with AVX-512 (F, DQ, VL), their sums
// kept apart from the products. Both come from one source, DynamicsMathLanes.h.
namespace dynamicsMath
{
[[gnu::always_inline]] inline __m128d exp (__m128d x) noexcept
{
    const auto clamped = _mm_min_pd (_mm_max_pd (x, _mm_set1_pd (-708.0)), _mm_set1_pd (708.0));
    const auto magic = _mm_set1_pd (6755399441055744.0);
    const auto k = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (clamped, _mm_set1_pd (1.4426950408889634074)), magic), magic);
    const auto r = _mm_sub_pd (_mm_sub_pd (clamped, _mm_mul_pd (k, _mm_set1_pd (0.6931471803691238))),
                               _mm_mul_pd (k, _mm_set1_pd (1.9082149292705877e-10)));
    // Degree 10 in Estrin's scheme.
    const auto r2 = _mm_mul_pd (r, r);
    const auto r4 = _mm_mul_pd (r2, r2);
    const auto r8 = _mm_mul_pd (r4, r4);
    const auto c = [] (double v) { return _mm_set1_pd (v); };
    const auto p01 = _mm_add_pd (c (1.0), r);
    const auto p23 = _mm_add_pd (c (1.0 / 2.0), _mm_mul_pd (r, c (1.0 / 6.0)));
    const auto p45 = _mm_add_pd (c (1.0 / 24.0), _mm_mul_pd (r, c (1.0 / 120.0)));
    const auto p67 = _mm_add_pd (c (1.0 / 720.0), _mm_mul_pd (r, c (1.0 / 5040.0)));
    const auto p89 = _mm_add_pd (c (1.0 / 40320.0), _mm_mul_pd (r, c (1.0 / 362880.0)));
    const auto p810 = _mm_add_pd (p89, _mm_mul_pd (r2, c (1.0 / 3628800.0)));
    const auto p03 = _mm_add_pd (p01, _mm_mul_pd (r2, p23));
    const auto p47 = _mm_add_pd (p45, _mm_mul_pd (r2, p67));
    const auto p = _mm_add_pd (_mm_add_pd (p03, _mm_mul_pd (r4, p47)), _mm_mul_pd (r8, p810));
    const auto y = _mm_mul_pd (p, fastmath::detail::powerOfTwo (k));
    return _mm_andnot_pd (_mm_cmplt_pd (x, _mm_set1_pd (-708.0)), y);
}

[[gnu::always_inline]] inline __m128d log (__m128d x) noexcept
{
    const auto one = _mm_set1_pd (1.0);
    const auto bits = _mm_castpd_si128 (x);
    auto m = _mm_or_pd (_mm_and_pd (x, _mm_castsi128_pd (_mm_set1_epi64x (0x000fffffffffffffll))), one);
    const auto high = _mm_srli_epi32 (_mm_shuffle_epi32 (bits, _MM_SHUFFLE (3, 1, 3, 1)), 20);
    auto e = _mm_sub_pd (_mm_cvtepi32_pd (high), _mm_set1_pd (1023.0));
    const auto big = _mm_cmpgt_pd (m, _mm_set1_pd (1.4142135623730951));
    m = _mm_or_pd (_mm_and_pd (big, _mm_mul_pd (m, _mm_set1_pd (0.5))), _mm_andnot_pd (big, m));
    e = _mm_add_pd (e, _mm_and_pd (big, one));
    // ln m = 2 atanh s, s = (m - 1) / (m + 1), |s| <= 0.1716: terms to s^13.
    const auto s = _mm_div_pd (_mm_sub_pd (m, one), _mm_add_pd (m, one));
    const auto s2 = _mm_mul_pd (s, s);
    const auto s4 = _mm_mul_pd (s2, s2);
    const auto c = [] (double v) { return _mm_set1_pd (v); };
    const auto q01 = _mm_add_pd (one, _mm_mul_pd (s2, c (1.0 / 3.0)));
    const auto q23 = _mm_add_pd (c (1.0 / 5.0), _mm_mul_pd (s2, c (1.0 / 7.0)));
    const auto q45 = _mm_add_pd (c (1.0 / 9.0), _mm_mul_pd (s2, c (1.0 / 11.0)));
    const auto q456 = _mm_add_pd (q45, _mm_mul_pd (s4, c (1.0 / 13.0)));
    const auto q = _mm_add_pd (_mm_add_pd (q01, _mm_mul_pd (s4, q23)), _mm_mul_pd (_mm_mul_pd (s4, s4), q456));
    const auto series = _mm_mul_pd (_mm_add_pd (s, s), q);
    return _mm_add_pd (_mm_mul_pd (e, _mm_set1_pd (0.6931471803691238)),
                       _mm_add_pd (_mm_mul_pd (e, _mm_set1_pd (1.9082149292705877e-10)), series));
}

#if Z47_X86
Z47_DYNAMICS_TARGET_256 inline __m256d exp4 (__m256d x) noexcept { return lanes256::exp (x); }
Z47_DYNAMICS_TARGET_256 inline __m256d log4 (__m256d x) noexcept { return lanes256::log (x); }
Z47_DYNAMICS_TARGET_512 inline __m512d exp8 (__m512d x) noexcept { return lanes512::exp (x); }
Z47_DYNAMICS_TARGET_512 inline __m512d log8 (__m512d x) noexcept { return lanes512::log (x); }

// The same by the register's type, for the kernels written once for both widths.
Z47_DYNAMICS_TARGET_256 __attribute__ ((always_inline)) inline __m256d exp (__m256d x) noexcept { return lanes256::exp (x); }
Z47_DYNAMICS_TARGET_256 __attribute__ ((always_inline)) inline __m256d log (__m256d x) noexcept { return lanes256::log (x); }
Z47_DYNAMICS_TARGET_512 inline __m512d exp (__m512d x) noexcept { return lanes512::exp (x); }
Z47_DYNAMICS_TARGET_512 inline __m512d log (__m512d x) noexcept { return lanes512::log (x); }

// Sums and differences in the current rounding mode that the compiler cannot fuse with a product
// (AVX-512 has fused multiply-adds, and GCC contracts the plain intrinsics).
Z47_DYNAMICS_TARGET_512 inline __m512d add8 (__m512d a, __m512d b) noexcept { return lanes512::add (a, b); }
Z47_DYNAMICS_TARGET_512 inline __m512d sub8 (__m512d a, __m512d b) noexcept { return lanes512::sub (a, b); }
#endif
} // namespace dynamicsMath

#pragma once

#include "engine/maths/FastMath.h"
#include "engine/simd/Sse2.h"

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
// kept apart from the products.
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
__attribute__ ((target ("avx2"))) inline __m256d exp4 (__m256d x) noexcept
{
    const auto clamped = _mm256_min_pd (_mm256_max_pd (x, _mm256_set1_pd (-708.0)), _mm256_set1_pd (708.0));
    const auto magic = _mm256_set1_pd (6755399441055744.0);
    const auto k = _mm256_sub_pd (_mm256_add_pd (_mm256_mul_pd (clamped, _mm256_set1_pd (1.4426950408889634074)), magic),
                                  magic);
    const auto r = _mm256_sub_pd (_mm256_sub_pd (clamped, _mm256_mul_pd (k, _mm256_set1_pd (0.6931471803691238))),
                                  _mm256_mul_pd (k, _mm256_set1_pd (1.9082149292705877e-10)));
    const auto r2 = _mm256_mul_pd (r, r);
    const auto r4 = _mm256_mul_pd (r2, r2);
    const auto r8 = _mm256_mul_pd (r4, r4);
    const auto c = [] (double v) __attribute__ ((target ("avx2"))) { return _mm256_set1_pd (v); };
    const auto p01 = _mm256_add_pd (c (1.0), r);
    const auto p23 = _mm256_add_pd (c (1.0 / 2.0), _mm256_mul_pd (r, c (1.0 / 6.0)));
    const auto p45 = _mm256_add_pd (c (1.0 / 24.0), _mm256_mul_pd (r, c (1.0 / 120.0)));
    const auto p67 = _mm256_add_pd (c (1.0 / 720.0), _mm256_mul_pd (r, c (1.0 / 5040.0)));
    const auto p89 = _mm256_add_pd (c (1.0 / 40320.0), _mm256_mul_pd (r, c (1.0 / 362880.0)));
    const auto p810 = _mm256_add_pd (p89, _mm256_mul_pd (r2, c (1.0 / 3628800.0)));
    const auto p03 = _mm256_add_pd (p01, _mm256_mul_pd (r2, p23));
    const auto p47 = _mm256_add_pd (p45, _mm256_mul_pd (r2, p67));
    const auto p = _mm256_add_pd (_mm256_add_pd (p03, _mm256_mul_pd (r4, p47)), _mm256_mul_pd (r8, p810));
    // 2^k from the biased exponent.
    const auto ki = _mm256_cvtepi32_epi64 (_mm256_cvtpd_epi32 (k));
    const auto scale = _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_add_epi64 (ki, _mm256_set1_epi64x (1023)), 52));
    const auto y = _mm256_mul_pd (p, scale);
    return _mm256_andnot_pd (_mm256_cmp_pd (x, _mm256_set1_pd (-708.0), _CMP_LT_OQ), y);
}

__attribute__ ((target ("avx2"))) inline __m256d log4 (__m256d x) noexcept
{
    const auto one = _mm256_set1_pd (1.0);
    const auto bits = _mm256_castpd_si256 (x);
    auto m = _mm256_or_pd (_mm256_and_pd (x, _mm256_castsi256_pd (_mm256_set1_epi64x (0x000fffffffffffffll))), one);
    // The biased exponent (with the sign bit above it, as log's) as an exact double.
    const auto high = _mm256_srli_epi64 (bits, 52);
    const auto twoTo52 = _mm256_set1_pd (4503599627370496.0);
    const auto biased = _mm256_sub_pd (_mm256_or_pd (_mm256_castsi256_pd (high), twoTo52), twoTo52);
    auto e = _mm256_sub_pd (biased, _mm256_set1_pd (1023.0));
    const auto big = _mm256_cmp_pd (m, _mm256_set1_pd (1.4142135623730951), _CMP_GT_OQ);
    m = _mm256_or_pd (_mm256_and_pd (big, _mm256_mul_pd (m, _mm256_set1_pd (0.5))), _mm256_andnot_pd (big, m));
    e = _mm256_add_pd (e, _mm256_and_pd (big, one));
    const auto s = _mm256_div_pd (_mm256_sub_pd (m, one), _mm256_add_pd (m, one));
    const auto s2 = _mm256_mul_pd (s, s);
    const auto s4 = _mm256_mul_pd (s2, s2);
    const auto c = [] (double v) __attribute__ ((target ("avx2"))) { return _mm256_set1_pd (v); };
    const auto q01 = _mm256_add_pd (one, _mm256_mul_pd (s2, c (1.0 / 3.0)));
    const auto q23 = _mm256_add_pd (c (1.0 / 5.0), _mm256_mul_pd (s2, c (1.0 / 7.0)));
    const auto q45 = _mm256_add_pd (c (1.0 / 9.0), _mm256_mul_pd (s2, c (1.0 / 11.0)));
    const auto q456 = _mm256_add_pd (q45, _mm256_mul_pd (s4, c (1.0 / 13.0)));
    const auto q = _mm256_add_pd (_mm256_add_pd (q01, _mm256_mul_pd (s4, q23)), _mm256_mul_pd (_mm256_mul_pd (s4, s4), q456));
    const auto series = _mm256_mul_pd (_mm256_add_pd (s, s), q);
    return _mm256_add_pd (_mm256_mul_pd (e, _mm256_set1_pd (0.6931471803691238)),
                          _mm256_add_pd (_mm256_mul_pd (e, _mm256_set1_pd (1.9082149292705877e-10)), series));
}
#define Z47_DYNAMICS_TARGET_512 __attribute__ ((target ("avx2,avx512f,avx512dq,avx512vl")))

// Sums and differences in the current rounding mode that the compiler cannot fuse with a product
// (AVX-512 has fused multiply-adds, and GCC contracts the plain intrinsics).
Z47_DYNAMICS_TARGET_512 inline __m512d add8 (__m512d a, __m512d b) noexcept
{
    return _mm512_add_round_pd (a, b, _MM_FROUND_CUR_DIRECTION);
}

Z47_DYNAMICS_TARGET_512 inline __m512d sub8 (__m512d a, __m512d b) noexcept
{
    return _mm512_sub_round_pd (a, b, _MM_FROUND_CUR_DIRECTION);
}

Z47_DYNAMICS_TARGET_512 inline __m512d exp8 (__m512d x) noexcept
{
    const auto c = [] (double v) Z47_DYNAMICS_TARGET_512 { return _mm512_set1_pd (v); };
    const auto clamped = _mm512_min_pd (_mm512_max_pd (x, c (-708.0)), c (708.0));
    const auto magic = c (6755399441055744.0);
    const auto k = sub8 (add8 (_mm512_mul_pd (clamped, c (1.4426950408889634074)), magic), magic);
    const auto r = sub8 (sub8 (clamped, _mm512_mul_pd (k, c (0.6931471803691238))),
                                  _mm512_mul_pd (k, c (1.9082149292705877e-10)));
    const auto r2 = _mm512_mul_pd (r, r);
    const auto r4 = _mm512_mul_pd (r2, r2);
    const auto r8 = _mm512_mul_pd (r4, r4);
    const auto p01 = add8 (c (1.0), r);
    const auto p23 = add8 (c (1.0 / 2.0), _mm512_mul_pd (r, c (1.0 / 6.0)));
    const auto p45 = add8 (c (1.0 / 24.0), _mm512_mul_pd (r, c (1.0 / 120.0)));
    const auto p67 = add8 (c (1.0 / 720.0), _mm512_mul_pd (r, c (1.0 / 5040.0)));
    const auto p89 = add8 (c (1.0 / 40320.0), _mm512_mul_pd (r, c (1.0 / 362880.0)));
    const auto p810 = add8 (p89, _mm512_mul_pd (r2, c (1.0 / 3628800.0)));
    const auto p03 = add8 (p01, _mm512_mul_pd (r2, p23));
    const auto p47 = add8 (p45, _mm512_mul_pd (r2, p67));
    const auto p = add8 (add8 (p03, _mm512_mul_pd (r4, p47)), _mm512_mul_pd (r8, p810));
    // 2^k from the biased exponent.
    const auto ki = _mm512_cvtepi32_epi64 (_mm512_cvtpd_epi32 (k));
    const auto scale = _mm512_castsi512_pd (_mm512_slli_epi64 (_mm512_add_epi64 (ki, _mm512_set1_epi64 (1023)), 52));
    const auto y = _mm512_mul_pd (p, scale);
    return _mm512_maskz_mov_pd ((__mmask8) ~_mm512_cmp_pd_mask (x, c (-708.0), _CMP_LT_OQ), y);
}

Z47_DYNAMICS_TARGET_512 inline __m512d log8 (__m512d x) noexcept
{
    const auto c = [] (double v) Z47_DYNAMICS_TARGET_512 { return _mm512_set1_pd (v); };
    const auto one = c (1.0);
    const auto bits = _mm512_castpd_si512 (x);
    auto m = _mm512_or_pd (_mm512_and_pd (x, _mm512_castsi512_pd (_mm512_set1_epi64 (0x000fffffffffffffll))), one);
    const auto high = _mm512_srli_epi64 (bits, 52);
    const auto twoTo52 = c (4503599627370496.0);
    const auto biased = sub8 (_mm512_or_pd (_mm512_castsi512_pd (high), twoTo52), twoTo52);
    auto e = sub8 (biased, c (1023.0));
    const auto big = _mm512_cmp_pd_mask (m, c (1.4142135623730951), _CMP_GT_OQ);
    m = _mm512_mask_mul_pd (m, big, m, c (0.5));
    e = _mm512_mask_add_round_pd (e, big, e, one, _MM_FROUND_CUR_DIRECTION);
    const auto s = _mm512_div_pd (sub8 (m, one), add8 (m, one));
    const auto s2 = _mm512_mul_pd (s, s);
    const auto s4 = _mm512_mul_pd (s2, s2);
    const auto q01 = add8 (one, _mm512_mul_pd (s2, c (1.0 / 3.0)));
    const auto q23 = add8 (c (1.0 / 5.0), _mm512_mul_pd (s2, c (1.0 / 7.0)));
    const auto q45 = add8 (c (1.0 / 9.0), _mm512_mul_pd (s2, c (1.0 / 11.0)));
    const auto q456 = add8 (q45, _mm512_mul_pd (s4, c (1.0 / 13.0)));
    const auto q = add8 (add8 (q01, _mm512_mul_pd (s4, q23)), _mm512_mul_pd (_mm512_mul_pd (s4, s4), q456));
    const auto series = _mm512_mul_pd (add8 (s, s), q);
    return add8 (_mm512_mul_pd (e, c (0.6931471803691238)),
                          add8 (_mm512_mul_pd (e, c (1.9082149292705877e-10)), series));
}
#endif
} // namespace dynamicsMath

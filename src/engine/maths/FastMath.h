#pragma once

#include "engine/simd/Sse2.h"

#include <bit>
#include <cmath>
#include <cstdint>

// Transcendental functions for the per-sample paths, in scalar and two-lane SSE2 forms (one lane
// per channel). Each is a range reduction plus a truncated Taylor series whose remainder lies
// far below the rounding error of the evaluation, so the bounds below come from rounding.
// Bounds are relative to the true value unless said otherwise, and are checked against the
// standard library over each function's whole input range by the tests.
//
//   exp        |x| <= 708         rel 4e-16      outside: 0 below, +inf above; NaN stays NaN
//   expm1      x <= 708           rel 1e-15 (exact 0 at 0); above: +inf
//   tanh       all x              rel 1e-15; +-1 at +-inf; NaN stays NaN
//   sin        |x| <= 1e5         abs 2e-16 + 1e-16 |x| ulp drift of the reduction; beyond: std::sin
//   sinBounded |x| <= 2           abs 5e-16 (no reduction: a degree-17 odd fit); NaN in, NaN out;
//                                 for arguments bounded by construction (outside: meaningless)
//   log        x > 0, normal      abs 4e-16 + rel 1e-15; other x: std::log
//   log10      x > 0, normal      abs 2e-16 + rel 1e-15
//   pow        x > 0, |y ln x| <= 708   rel 5e-16 + 1.2e-15 |y ln x|
//   dbToGain   |db| <= 6000       rel 5e-16 + 2.5e-16 |db| / 8.69  (10^(db / 20))
//   gainToDb   gain > 0, normal   abs 4e-15 + rel 1e-15
namespace fastmath
{
namespace detail
{
    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2Hi = 0.6931471803691238;      // 32 significant bits: k * ln2Hi is exact
    constexpr double ln2Lo = 1.9082149292705877e-10;
    constexpr double piHi = 3.141592651605606;        // 27 bits each: k * piHi, k * piMid exact
    constexpr double piMid = 1.9841871479187034e-09;
    constexpr double piLo = 1.1442377452219664e-17;
    constexpr double inversePi = 0.31830988618379067154;
    constexpr double roundMagic = 6755399441055744.0;   // 1.5 * 2^52: adding it rounds to an integer
    constexpr double sinReductionLimit = 1.0e5;

    // 1 / n! for the series.
    constexpr double f2 = 1.0 / 2.0, f3 = 1.0 / 6.0, f4 = 1.0 / 24.0, f5 = 1.0 / 120.0,
                     f6 = 1.0 / 720.0, f7 = 1.0 / 5040.0, f8 = 1.0 / 40320.0, f9 = 1.0 / 362880.0,
                     f10 = 1.0 / 3628800.0, f11 = 1.0 / 39916800.0, f12 = 1.0 / 479001600.0,
                     f13 = 1.0 / 6227020800.0, f15 = 1.0 / 1307674368000.0,
                     f17 = 1.0 / 355687428096000.0, f19 = 1.0 / 121645100408832000.0,
                     f21 = 1.0 / 51090942171709440000.0;

    // e^r - 1 for |r| <= ln2 / 2 (remainder below 1e-18 relative).
    template <typename V>
    inline V expm1Series (V r, V one) noexcept
    {
        V p = r * f13 + f12 * one;
        p = p * r + f11 * one;
        p = p * r + f10 * one;
        p = p * r + f9 * one;
        p = p * r + f8 * one;
        p = p * r + f7 * one;
        p = p * r + f6 * one;
        p = p * r + f5 * one;
        p = p * r + f4 * one;
        p = p * r + f3 * one;
        p = p * r + f2 * one;
        p = p * r + one;
        return p * r;
    }

    // sin r for |r| <= pi / 2 (remainder below 2e-18).
    template <typename V>
    inline V sinSeries (V r, V one) noexcept
    {
        const V r2 = r * r;
        V p = r2 * f21 - f19 * one;
        p = p * r2 + f17 * one;
        p = p * r2 - f15 * one;
        p = p * r2 + f13 * one;
        p = p * r2 - f11 * one;
        p = p * r2 + f9 * one;
        p = p * r2 - f7 * one;
        p = p * r2 + f5 * one;
        p = p * r2 - f3 * one;
        p = p * r2 + one;
        return p * r;
    }

    // sin x for |x| <= 2: odd Chebyshev fit of degree 17, error below 2e-17 before rounding.
    constexpr double sb1 = 0.99999999999999989, sb3 = -0.16666666666666444, sb5 = 0.0083333333333235164,
                     sb7 = -0.00019841269839304337, sb9 = 2.7557319010710027e-06,
                     sb11 = -2.505209478320314e-08, sb13 = 1.6058519032753626e-10,
                     sb15 = -7.6351093399447357e-13, sb17 = 2.6593725932868607e-15;

    template <typename V>
    [[gnu::always_inline]] inline V sinBoundedSeries (V x, V one) noexcept
    {
        const V x2 = x * x;
        V p = x2 * sb17 + sb15 * one;
        p = p * x2 + sb13 * one;
        p = p * x2 + sb11 * one;
        p = p * x2 + sb9 * one;
        p = p * x2 + sb7 * one;
        p = p * x2 + sb5 * one;
        p = p * x2 + sb3 * one;
        p = p * x2 + sb1 * one;
        return p * x;
    }

    // log m for m in [sqrt(1/2), sqrt(2)]: 2 atanh s with s = (m - 1) / (m + 1), |s| <= 0.1716.
    template <typename V>
    inline V logSeries (V m, V one) noexcept
    {
        const V s = (m - one) / (m + one);
        const V s2 = s * s;
        V p = s2 * (1.0 / 21.0) + (1.0 / 19.0) * one;
        p = p * s2 + (1.0 / 17.0) * one;
        p = p * s2 + (1.0 / 15.0) * one;
        p = p * s2 + (1.0 / 13.0) * one;
        p = p * s2 + (1.0 / 11.0) * one;
        p = p * s2 + (1.0 / 9.0) * one;
        p = p * s2 + (1.0 / 7.0) * one;
        p = p * s2 + (1.0 / 5.0) * one;
        p = p * s2 + (1.0 / 3.0) * one;
        p = p * s2 + one;
        return 2.0 * s * p;
    }
} // namespace detail

//==================================================================================================
inline double exp (double x) noexcept
{
    if (! (x >= -708.0))
        return x != x ? x : 0.0;
    if (x > 708.0)
        return HUGE_VAL;
    const double k = (x * detail::log2e + detail::roundMagic) - detail::roundMagic;
    const double r = (x - k * detail::ln2Hi) - k * detail::ln2Lo;
    const double scale = std::bit_cast<double> ((uint64_t) ((int64_t) k + 1023) << 52);
    return (1.0 + detail::expm1Series (r, 1.0)) * scale;
}

inline double expm1 (double x) noexcept
{
    constexpr double halfLn2 = 0.34657359027997264;
    if (std::abs (x) <= halfLn2)
        return detail::expm1Series (x, 1.0);
    return exp (x) - 1.0;
}

inline double tanh (double x) noexcept
{
    const double ax = std::abs (x);
    if (ax > 19.1) // tanh rounds to 1 from here
        return x > 0.0 ? 1.0 : -1.0;
    const double e = expm1 (2.0 * ax);
    const double t = e / (e + 2.0);
    return x < 0.0 ? -t : t;
}

inline double sin (double x) noexcept
{
    if (! (std::abs (x) <= detail::sinReductionLimit))
        return std::sin (x);
    const double shifted = x * detail::inversePi + detail::roundMagic;
    const double k = shifted - detail::roundMagic;
    const double r = ((x - k * detail::piHi) - k * detail::piMid) - k * detail::piLo;
    const double s = detail::sinSeries (r, 1.0);
    return (std::bit_cast<uint64_t> (shifted) & 1) != 0 ? -s : s;
}

inline double sinBounded (double x) noexcept { return detail::sinBoundedSeries (x, 1.0); }

inline double log (double x) noexcept
{
    if (! (x >= 2.2250738585072014e-308 && x <= 1.7976931348623157e308))
        return std::log (x);
    const uint64_t bits = std::bit_cast<uint64_t> (x);
    int64_t e = (int64_t) (bits >> 52) - 1023;
    double m = std::bit_cast<double> ((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    if (m > 1.4142135623730951)
    {
        m *= 0.5;
        ++e;
    }
    return (double) e * detail::ln2Hi + ((double) e * detail::ln2Lo + detail::logSeries (m, 1.0));
}

inline double log10 (double x) noexcept { return log (x) * 0.43429448190325182765; }

// x^y for x > 0.
inline double pow (double x, double y) noexcept { return exp (y * log (x)); }

// 10^(db / 20) and 20 log10 (gain).
inline double dbToGain (double db) noexcept { return exp (db * 0.11512925464970228420); }
inline double gainToDb (double gain) noexcept { return log (gain) * 8.6858896380650365530; }

//==================================================================================================
// Two lanes at once (SSE2).
namespace detail
{
    struct V2
    {
        __m128d v;
        V2 (__m128d x) noexcept : v (x) {}
        friend V2 operator+ (V2 a, V2 b) noexcept { return _mm_add_pd (a.v, b.v); }
        friend V2 operator- (V2 a, V2 b) noexcept { return _mm_sub_pd (a.v, b.v); }
        friend V2 operator* (V2 a, V2 b) noexcept { return _mm_mul_pd (a.v, b.v); }
        friend V2 operator/ (V2 a, V2 b) noexcept { return _mm_div_pd (a.v, b.v); }
        friend V2 operator* (V2 a, double b) noexcept { return _mm_mul_pd (a.v, _mm_set1_pd (b)); }
        friend V2 operator* (double b, V2 a) noexcept { return _mm_mul_pd (a.v, _mm_set1_pd (b)); }
    };

    inline __m128d select (__m128d mask, __m128d a, __m128d b) noexcept
    {
        return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b));
    }

    inline __m128d absolute (__m128d x) noexcept
    {
        return _mm_andnot_pd (_mm_set1_pd (-0.0), x);
    }

    // 2^k for integral k held in doubles, |k| <= 1022.
    inline __m128d powerOfTwo (__m128d k) noexcept
    {
        const __m128i ki = _mm_cvtpd_epi32 (k);                                 // k0 k1 0 0
        const __m128i biased = _mm_add_epi32 (ki, _mm_set1_epi32 (1023));
        const __m128i high = _mm_shuffle_epi32 (biased, _MM_SHUFFLE (1, 1, 0, 0)); // k0 k0 k1 k1
        const __m128i bits = _mm_and_si128 (_mm_slli_epi32 (high, 20), _mm_set_epi32 (-1, 0, -1, 0));
        return _mm_castsi128_pd (bits);
    }
} // namespace detail

inline __m128d exp (__m128d x) noexcept
{
    using namespace detail;
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d clamped = _mm_min_pd (_mm_max_pd (x, _mm_set1_pd (-708.0)), _mm_set1_pd (708.0));
    const __m128d magic = _mm_set1_pd (roundMagic);
    const __m128d k = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (clamped, _mm_set1_pd (log2e)), magic), magic);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (clamped, _mm_mul_pd (k, _mm_set1_pd (ln2Hi))),
                                  _mm_mul_pd (k, _mm_set1_pd (ln2Lo)));
    __m128d y = _mm_mul_pd (_mm_add_pd (one, expm1Series (V2 (r), V2 (one)).v), powerOfTwo (k));
    y = select (_mm_cmpge_pd (x, _mm_set1_pd (-708.0)), y, _mm_setzero_pd());
    y = select (_mm_cmpgt_pd (x, _mm_set1_pd (708.0)), _mm_set1_pd (HUGE_VAL), y);
    return select (_mm_cmpunord_pd (x, x), x, y);
}

inline __m128d expm1 (__m128d x) noexcept
{
    using namespace detail;
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d small = _mm_cmple_pd (absolute (x), _mm_set1_pd (0.34657359027997264));
    const __m128d series = expm1Series (V2 (x), V2 (one)).v;
    const __m128d large = _mm_sub_pd (exp (x), one);
    return select (small, series, large);
}

inline __m128d tanh (__m128d x) noexcept
{
    using namespace detail;
    const __m128d signBit = _mm_and_pd (x, _mm_set1_pd (-0.0));
    const __m128d ax = _mm_min_pd (_mm_set1_pd (19.1), absolute (x)); // a NaN stays NaN
    const __m128d e = expm1 (_mm_add_pd (ax, ax));
    __m128d t = _mm_div_pd (e, _mm_add_pd (e, _mm_set1_pd (2.0)));
    t = select (_mm_cmpge_pd (ax, _mm_set1_pd (19.1)), _mm_set1_pd (1.0), t);
    return _mm_or_pd (t, signBit);
}

inline __m128d sin (__m128d x) noexcept
{
    using namespace detail;
    const __m128d inRange = _mm_cmple_pd (absolute (x), _mm_set1_pd (sinReductionLimit));
    if (_mm_movemask_pd (inRange) != 3)
    {
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, x);
        return _mm_set_pd (fastmath::sin (lanes[1]), fastmath::sin (lanes[0]));
    }
    const __m128d magic = _mm_set1_pd (roundMagic);
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (inversePi)), magic);
    const __m128d k = _mm_sub_pd (shifted, magic);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (k, _mm_set1_pd (piHi))),
                                              _mm_mul_pd (k, _mm_set1_pd (piMid))),
                                  _mm_mul_pd (k, _mm_set1_pd (piLo)));
    const __m128d s = sinSeries (V2 (r), V2 (_mm_set1_pd (1.0))).v;
    const __m128i odd = _mm_slli_epi64 (_mm_castpd_si128 (shifted), 63); // parity of k to the sign bit
    return _mm_xor_pd (s, _mm_castsi128_pd (odd));
}

[[gnu::always_inline]] inline __m128d sinBounded (__m128d x) noexcept
{
    return detail::sinBoundedSeries (detail::V2 (x), detail::V2 (_mm_set1_pd (1.0))).v;
}

inline __m128d log (__m128d x) noexcept
{
    using namespace detail;
    const __m128d normal = _mm_and_pd (_mm_cmpge_pd (x, _mm_set1_pd (2.2250738585072014e-308)),
                                       _mm_cmple_pd (x, _mm_set1_pd (1.7976931348623157e308)));
    if (_mm_movemask_pd (normal) != 3)
    {
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, x);
        return _mm_set_pd (fastmath::log (lanes[1]), fastmath::log (lanes[0]));
    }
    const __m128i bits = _mm_castpd_si128 (x);
    const __m128d one = _mm_set1_pd (1.0);
    __m128d m = _mm_or_pd (_mm_and_pd (x, _mm_castsi128_pd (_mm_set1_epi64x (0x000fffffffffffffll))), one);
    // Exponents as doubles: the high dword of each lane, shifted down.
    const __m128i high = _mm_srli_epi32 (_mm_shuffle_epi32 (bits, _MM_SHUFFLE (3, 1, 3, 1)), 20);
    __m128d e = _mm_sub_pd (_mm_cvtepi32_pd (high), _mm_set1_pd (1023.0));
    const __m128d big = _mm_cmpgt_pd (m, _mm_set1_pd (1.4142135623730951));
    m = select (big, _mm_mul_pd (m, _mm_set1_pd (0.5)), m);
    e = _mm_add_pd (e, _mm_and_pd (big, one));
    const __m128d series = logSeries (V2 (m), V2 (one)).v;
    return _mm_add_pd (_mm_mul_pd (e, _mm_set1_pd (ln2Hi)),
                       _mm_add_pd (_mm_mul_pd (e, _mm_set1_pd (ln2Lo)), series));
}

inline __m128d dbToGain (__m128d db) noexcept { return exp (_mm_mul_pd (db, _mm_set1_pd (0.11512925464970228420))); }
inline __m128d gainToDb (__m128d gain) noexcept { return _mm_mul_pd (log (gain), _mm_set1_pd (8.6858896380650365530)); }
} // namespace fastmath

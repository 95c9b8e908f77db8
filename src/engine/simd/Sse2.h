/*
 * Gives two-lane code one set of names on every build: real intrinsics on x86-64, inline functions
 * over 16-byte compiler vectors elsewhere. In the second case arithmetic works on the lanes
 * directly, while bitwise and integer operations pass through as<>, which views the same 16 bytes
 * as lanes of another type. Comparisons yield masks of all ones or all zeros per lane; these feed
 * the and, andnot and blend forms to choose values, or the movemask forms to become an int that
 * code can branch on. Nothing here keeps state.
 */
#pragma once

// The two-lane (128-bit) operations the engine's baseline code is written in. On x86-64 they are
// SSE2 itself (and the header brings the wider sets' intrinsics for the kernels that check for
// them). Elsewhere the same operations are defined here lane by lane, each rounding as SSE2 does,
// on the compiler's generic vectors: the scalar form every build has.
#if defined(__x86_64__) || defined(_M_X64)
#define Z47_X86 1
#include <immintrin.h>
#else
// Defined as 0, not left undefined, so that #if Z47_X86 reads the same everywhere and drops the
// AVX kernels on these builds.
#define Z47_X86 0

#include <cmath>
#include <cstdint>
#include <cstring>

// NOLINTBEGIN (the names are SSE2's, so the same code reads the same on every build)
typedef double __m128d __attribute__ ((vector_size (16)));
typedef float __m128 __attribute__ ((vector_size (16)));
// The lanes are 64-bit, so operators applied directly to an __m128i act on two lanes; the epi32
// forms must view it as I32x4 or U32x4 first.
typedef long long __m128i __attribute__ ((vector_size (16)));
typedef struct { float lanes[2]; } __m64;

namespace z47sse2
{
typedef int64_t I64x2 __attribute__ ((vector_size (16)));
typedef int32_t I32x4 __attribute__ ((vector_size (16)));
typedef uint32_t U32x4 __attribute__ ((vector_size (16)));
// The unsigned views serve sums that may wrap and shifts that must bring in zeros; the signed ones
// serve masks and tests of the sign.
typedef uint64_t U64x2 __attribute__ ((vector_size (16)));
// aligned (1) lowers the alignment the compiler may assume, so the loadu and storeu forms can
// dereference any double's address; through plain __m128d they would promise 16 bytes.
typedef double UnalignedD __attribute__ ((vector_size (16), aligned (1)));
typedef float UnalignedF __attribute__ ((vector_size (16), aligned (1)));

// Copies bits, with no conversion of values: 1.0 becomes its bit pattern, not the integer 1.
// memcpy keeps this within the aliasing rules, and the assertion refuses types of unequal size.
template <typename To, typename From>
inline To as (From v) noexcept
{
    static_assert (sizeof (To) == sizeof (From));
    To t;
    std::memcpy (&t, &v, sizeof (t));
    return t;
}
} // namespace z47sse2

// Doubles
inline __m128d _mm_set_pd (double e1, double e0) noexcept { return __m128d { e0, e1 }; }
inline __m128d _mm_set1_pd (double x) noexcept { return __m128d { x, x }; }
inline __m128d _mm_set_sd (double x) noexcept { return __m128d { x, 0.0 }; }
inline __m128d _mm_setzero_pd() noexcept { return __m128d { 0.0, 0.0 }; }
// p must be aligned to 16 bytes, as for _mm_store_pd; _mm_loadu_pd takes any address.
inline __m128d _mm_load_pd (const double* p) noexcept { return *(const __m128d*) p; }
inline __m128d _mm_loadu_pd (const double* p) noexcept { return *(const z47sse2::UnalignedD*) p; }
inline __m128d _mm_load_sd (const double* p) noexcept { return __m128d { *p, 0.0 }; }
// Replaces the high lane and keeps the low one, so after _mm_load_sd it gathers two doubles from
// unrelated addresses, as loadPair does for left and right.
inline __m128d _mm_loadh_pd (__m128d a, const double* p) noexcept { return __m128d { a[0], *p }; }
inline void _mm_store_pd (double* p, __m128d a) noexcept { *(__m128d*) p = a; }
inline void _mm_storeu_pd (double* p, __m128d a) noexcept { *(z47sse2::UnalignedD*) p = a; }
inline void _mm_storel_pd (double* p, __m128d a) noexcept { *p = a[0]; }
inline void _mm_storeh_pd (double* p, __m128d a) noexcept { *p = a[1]; }
inline double _mm_cvtsd_f64 (__m128d a) noexcept { return a[0]; }

inline __m128d _mm_add_pd (__m128d a, __m128d b) noexcept { return a + b; }
inline __m128d _mm_sub_pd (__m128d a, __m128d b) noexcept { return a - b; }
inline __m128d _mm_mul_pd (__m128d a, __m128d b) noexcept { return a * b; }
inline __m128d _mm_div_pd (__m128d a, __m128d b) noexcept { return a / b; }
// Multiplies the low lane alone; the high lane of a passes through.
inline __m128d _mm_mul_sd (__m128d a, __m128d b) noexcept { return __m128d { a[0] * b[0], a[1] }; }
inline __m128d _mm_sqrt_pd (__m128d a) noexcept { return __m128d { std::sqrt (a[0]), std::sqrt (a[1]) }; }
// As SSE2: the second operand where the comparison fails (a NaN in either gives b).
inline __m128d _mm_min_pd (__m128d a, __m128d b) noexcept { return __m128d { a[0] < b[0] ? a[0] : b[0], a[1] < b[1] ? a[1] : b[1] }; }
// Operand order matters: a NaN in a gives b, a NaN in b stays. TwoLaneModel::step relies on it: a
// NaN m clamps to a number, the comparison with m then fails, and the sample goes to settle.
inline __m128d _mm_max_pd (__m128d a, __m128d b) noexcept { return __m128d { a[0] > b[0] ? a[0] : b[0], a[1] > b[1] ? a[1] : b[1] }; }

inline __m128d _mm_and_pd (__m128d a, __m128d b) noexcept { using namespace z47sse2; return as<__m128d> (as<I64x2> (a) & as<I64x2> (b)); }
// The first operand is the one inverted. With a = -0.0, where the sign bit alone is set, this
// clears the sign of b, which is how absolute works.
inline __m128d _mm_andnot_pd (__m128d a, __m128d b) noexcept { using namespace z47sse2; return as<__m128d> (~as<I64x2> (a) & as<I64x2> (b)); }
inline __m128d _mm_or_pd (__m128d a, __m128d b) noexcept { using namespace z47sse2; return as<__m128d> (as<I64x2> (a) | as<I64x2> (b)); }
inline __m128d _mm_xor_pd (__m128d a, __m128d b) noexcept { using namespace z47sse2; return as<__m128d> (as<I64x2> (a) ^ as<I64x2> (b)); }

// expression sees one lane of each operand as x and y. A true lane becomes -1, all 64 bits set, so
// the result serves as a bit mask as well as for its sign.
#define Z47_SSE2_COMPARE_PD(name, expression)                                                    \
    inline __m128d name (__m128d a, __m128d b) noexcept                                           \
    {                                                                                             \
        const auto lane = [] (double x, double y) { return (expression) ? int64_t (-1) : int64_t (0); }; \
        return z47sse2::as<__m128d> (z47sse2::I64x2 { lane (a[0], b[0]), lane (a[1], b[1]) });  \
    }
// The negated forms are true where a NaN takes part, the plain ones false. For x = NaN and y = 1,
// cmpngt gives all ones but cmple gives zero, so the two can't be exchanged.
Z47_SSE2_COMPARE_PD (_mm_cmpeq_pd, x == y)
Z47_SSE2_COMPARE_PD (_mm_cmpneq_pd, ! (x == y))
Z47_SSE2_COMPARE_PD (_mm_cmplt_pd, x < y)
Z47_SSE2_COMPARE_PD (_mm_cmple_pd, x <= y)
Z47_SSE2_COMPARE_PD (_mm_cmpgt_pd, x > y)
Z47_SSE2_COMPARE_PD (_mm_cmpge_pd, x >= y)
Z47_SSE2_COMPARE_PD (_mm_cmpnle_pd, ! (x <= y))
Z47_SSE2_COMPARE_PD (_mm_cmpngt_pd, ! (x > y))
Z47_SSE2_COMPARE_PD (_mm_cmpnge_pd, ! (x >= y))
Z47_SSE2_COMPARE_PD (_mm_cmpord_pd, ! std::isnan (x) && ! std::isnan (y))
Z47_SSE2_COMPARE_PD (_mm_cmpunord_pd, std::isnan (x) || std::isnan (y))
#undef Z47_SSE2_COMPARE_PD

inline int _mm_movemask_pd (__m128d a) noexcept
{
    // The unsigned view makes the shift by 63 leave just 0 or 1; a signed one would spread the
    // sign over the word. Lane 0 lands in bit 0 and lane 1 in bit 1, so 3 means both lanes are
    // set.
    const auto bits = z47sse2::as<z47sse2::U64x2> (a);
    return (int) ((bits[0] >> 63) | ((bits[1] >> 63) << 1));
}

// The FMA and SSE4.1 forms that two-lane code may name in branches it compiles out.
inline __m128d _mm_fmadd_pd (__m128d a, __m128d b, __m128d c) noexcept { return __m128d { std::fma (a[0], b[0], c[0]), std::fma (a[1], b[1], c[1]) }; }
// Negating c before the fused operation is exact, so a b - c is still rounded once; the form below
// negates a for the same reason.
inline __m128d _mm_fmsub_pd (__m128d a, __m128d b, __m128d c) noexcept { return __m128d { std::fma (a[0], b[0], -c[0]), std::fma (a[1], b[1], -c[1]) }; }
inline __m128d _mm_fnmadd_pd (__m128d a, __m128d b, __m128d c) noexcept { return __m128d { std::fma (-a[0], b[0], c[0]), std::fma (-a[1], b[1], c[1]) }; }
inline __m128d _mm_blendv_pd (__m128d a, __m128d b, __m128d mask) noexcept
{
    // The sign bit of each mask lane decides, and the comparison widens it to all 64 bits. A set
    // lane takes b, a clear one a, which is why select passes its values in swapped order.
    const auto m = z47sse2::as<z47sse2::I64x2> (mask) < 0;
    return z47sse2::as<__m128d> ((m & z47sse2::as<z47sse2::I64x2> (b)) | (~m & z47sse2::as<z47sse2::I64x2> (a)));
}

inline __m128d _mm_unpacklo_pd (__m128d a, __m128d b) noexcept { return __m128d { a[0], b[0] }; }
// With the same register for both operands this brings the high lane down to where _mm_cvtsd_f64
// can read it.
inline __m128d _mm_unpackhi_pd (__m128d a, __m128d b) noexcept { return __m128d { a[1], b[1] }; }

// Conversions; rounding to an integer is to nearest, ties to even (SSE2's default mode).
inline __m128d _mm_cvtps_pd (__m128 a) noexcept { return __m128d { (double) a[0], (double) a[1] }; }
inline __m128 _mm_cvtpd_ps (__m128d a) noexcept { return __m128 { (float) a[0], (float) a[1], 0.0f, 0.0f }; }
// nearbyint follows the current rounding mode; in the default one 2.5 gives 2 and 3.5 gives 4,
// where a bare cast would give 3 for the second. The rounded value must fit an int.
inline int _mm_cvtsd_si32 (__m128d a) noexcept { return (int) std::nearbyint (a[0]); }
inline __m128i _mm_cvtpd_epi32 (__m128d a) noexcept
{
    return z47sse2::as<__m128i> (z47sse2::I32x4 { (int32_t) std::nearbyint (a[0]), (int32_t) std::nearbyint (a[1]), 0, 0 });
}
inline __m128d _mm_cvtepi32_pd (__m128i a) noexcept
{
    // The two low 32-bit lanes are converted; the upper two are ignored, matching the zeros
    // _mm_cvtpd_epi32 puts there.
    const auto v = z47sse2::as<z47sse2::I32x4> (a);
    return __m128d { (double) v[0], (double) v[1] };
}
// The casts reinterpret bits and convert nothing. tableScale depends on this to add an integer
// straight into a double's exponent field.
inline __m128d _mm_castsi128_pd (__m128i a) noexcept { return z47sse2::as<__m128d> (a); }
inline __m128i _mm_castpd_si128 (__m128d a) noexcept { return z47sse2::as<__m128i> (a); }
inline __m128 _mm_castsi128_ps (__m128i a) noexcept { return z47sse2::as<__m128> (a); }

// Integers
inline __m128i _mm_set1_epi32 (int x) noexcept { return z47sse2::as<__m128i> (z47sse2::I32x4 { x, x, x, x }); }
// Arguments run from the highest lane to the lowest, the braces from the lowest up, hence the
// reversed order.
inline __m128i _mm_set_epi32 (int e3, int e2, int e1, int e0) noexcept { return z47sse2::as<__m128i> (z47sse2::I32x4 { e0, e1, e2, e3 }); }
inline __m128i _mm_set1_epi64x (long long x) noexcept { return __m128i { x, x }; }
// Added as unsigned lanes so that overflow wraps, as in SSE2; signed overflow would be undefined.
inline __m128i _mm_add_epi32 (__m128i a, __m128i b) noexcept { using namespace z47sse2; return as<__m128i> (as<U32x4> (a) + as<U32x4> (b)); }
inline __m128i _mm_add_epi64 (__m128i a, __m128i b) noexcept { using namespace z47sse2; return as<__m128i> (as<U64x2> (a) + as<U64x2> (b)); }
inline __m128i _mm_sub_epi64 (__m128i a, __m128i b) noexcept { using namespace z47sse2; return as<__m128i> (as<U64x2> (a) - as<U64x2> (b)); }
inline __m128i _mm_and_si128 (__m128i a, __m128i b) noexcept { return a & b; }
// A count of 32 or more gives zeros in SSE2 but is undefined for the C++ operator, so it is caught
// first; the 64-bit forms do the same from 64.
inline __m128i _mm_slli_epi32 (__m128i a, int n) noexcept { using namespace z47sse2; return n > 31 ? __m128i {} : as<__m128i> (as<U32x4> (a) << (uint32_t) n); }
inline __m128i _mm_srli_epi32 (__m128i a, int n) noexcept { using namespace z47sse2; return n > 31 ? __m128i {} : as<__m128i> (as<U32x4> (a) >> (uint32_t) n); }
inline __m128i _mm_slli_epi64 (__m128i a, int n) noexcept { using namespace z47sse2; return n > 63 ? __m128i {} : as<__m128i> (as<U64x2> (a) << (uint64_t) n); }
// Zeros come in from the top, even for negative lanes. tableScale can still use it: k = -256
// shifted right by 8 and left by 52 leaves the top 12 bits set, and adding that wraps to lower the
// exponent by one.
inline __m128i _mm_srli_epi64 (__m128i a, int n) noexcept { using namespace z47sse2; return n > 63 ? __m128i {} : as<__m128i> (as<U64x2> (a) >> (uint64_t) n); }
inline __m128i _mm_unpackhi_epi64 (__m128i a, __m128i b) noexcept { return __m128i { a[1], b[1] }; }
inline int _mm_cvtsi128_si32 (__m128i a) noexcept { return z47sse2::as<z47sse2::I32x4> (a)[0]; }
inline __m128i _mm_shuffle_epi32 (__m128i a, int imm) noexcept
{
    // Each two-bit field of imm, lowest first, names the source of one result lane: 0x4E holds 2,
    // 3, 0, 1 and so swaps the two halves.
    const auto v = z47sse2::as<z47sse2::I32x4> (a);
    return z47sse2::as<__m128i> (z47sse2::I32x4 { v[imm & 3], v[(imm >> 2) & 3], v[(imm >> 4) & 3], v[(imm >> 6) & 3] });
}

// Floats
inline __m128 _mm_set1_ps (float x) noexcept { return __m128 { x, x, x, x }; }
inline __m128 _mm_setzero_ps() noexcept { return __m128 {}; }
inline __m128 _mm_loadu_ps (const float* p) noexcept { return *(const z47sse2::UnalignedF*) p; }
inline void _mm_storeu_ps (float* p, __m128 a) noexcept { *(z47sse2::UnalignedF*) p = a; }
inline void _mm_store_ps (float* p, __m128 a) noexcept { *(__m128*) p = a; }
inline void _mm_store_ss (float* p, __m128 a) noexcept { *p = a[0]; }
inline void _mm_storel_pi (__m64* p, __m128 a) noexcept { p->lanes[0] = a[0]; p->lanes[1] = a[1]; }
// Writes lanes 2 and 3, the half _mm_storel_pi leaves out; both touch just two floats of memory.
inline void _mm_storeh_pi (__m64* p, __m128 a) noexcept { p->lanes[0] = a[2]; p->lanes[1] = a[3]; }
inline __m128 _mm_add_ps (__m128 a, __m128 b) noexcept { return a + b; }
inline __m128 _mm_sub_ps (__m128 a, __m128 b) noexcept { return a - b; }
inline __m128 _mm_mul_ps (__m128 a, __m128 b) noexcept { return a * b; }
inline __m128 _mm_div_ps (__m128 a, __m128 b) noexcept { return a / b; }
inline __m128 _mm_min_ps (__m128 a, __m128 b) noexcept
{
    // The same rule as for doubles: b wherever a < b is false, so also for a NaN or equal values.
    return __m128 { a[0] < b[0] ? a[0] : b[0], a[1] < b[1] ? a[1] : b[1], a[2] < b[2] ? a[2] : b[2], a[3] < b[3] ? a[3] : b[3] };
}
inline __m128 _mm_max_ps (__m128 a, __m128 b) noexcept
{
    return __m128 { a[0] > b[0] ? a[0] : b[0], a[1] > b[1] ? a[1] : b[1], a[2] > b[2] ? a[2] : b[2], a[3] > b[3] ? a[3] : b[3] };
}
inline __m128 _mm_and_ps (__m128 a, __m128 b) noexcept { using namespace z47sse2; return as<__m128> (as<U32x4> (a) & as<U32x4> (b)); }
inline __m128 _mm_andnot_ps (__m128 a, __m128 b) noexcept { using namespace z47sse2; return as<__m128> (~as<U32x4> (a) & as<U32x4> (b)); }
inline __m128 _mm_or_ps (__m128 a, __m128 b) noexcept { using namespace z47sse2; return as<__m128> (as<U32x4> (a) | as<U32x4> (b)); }

// The masks are 32 bits a lane here, so they fit _mm_and_ps and its kin lane for lane.
#define Z47_SSE2_COMPARE_PS(name, expression)                                                        \
    inline __m128 name (__m128 a, __m128 b) noexcept                                                  \
    {                                                                                                 \
        const auto lane = [] (float x, float y) { return (expression) ? int32_t (-1) : int32_t (0); }; \
        return z47sse2::as<__m128> (z47sse2::I32x4 { lane (a[0], b[0]), lane (a[1], b[1]), lane (a[2], b[2]), lane (a[3], b[3]) }); \
    }
Z47_SSE2_COMPARE_PS (_mm_cmpeq_ps, x == y)
Z47_SSE2_COMPARE_PS (_mm_cmpgt_ps, x > y)
Z47_SSE2_COMPARE_PS (_mm_cmpge_ps, x >= y)
Z47_SSE2_COMPARE_PS (_mm_cmple_ps, x <= y)
#undef Z47_SSE2_COMPARE_PS

inline int _mm_movemask_ps (__m128 a) noexcept
{
    const auto bits = z47sse2::as<z47sse2::U32x4> (a);
    // Lane k gives bit k, so 15 means all four signs are set.
    return (int) ((bits[0] >> 31) | ((bits[1] >> 31) << 1) | ((bits[2] >> 31) << 2) | ((bits[3] >> 31) << 3));
}
// The high pair of b moves to the low half, while the high pair of a stays in place.
inline __m128 _mm_movehl_ps (__m128 a, __m128 b) noexcept { return __m128 { b[2], b[3], a[2], a[3] }; }
// The low two result lanes come from a, the high two from b. As a macro it evaluates each argument
// more than once, so they must have no side effects.
#define _mm_shuffle_ps(a, b, imm)                                                                  \
    (__m128 { (a)[(imm) & 3], (a)[((imm) >> 2) & 3], (b)[((imm) >> 4) & 3], (b)[((imm) >> 6) & 3] })
#ifndef _MM_SHUFFLE
// The last argument selects the lowest lane: _MM_SHUFFLE (3, 2, 1, 0) is 0xE4 and keeps every
// lane's position.
#define _MM_SHUFFLE(z, y, x, w) (((z) << 6) | ((y) << 4) | ((x) << 2) | (w))
#endif
// NOLINTEND
#endif

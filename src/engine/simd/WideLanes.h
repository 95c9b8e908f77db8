// The operations the engine's width-generic kernels are written in, for one register width: four
// doubles (Z47_LANES_WIDTH 256, AVX2) or eight (512, AVX-512 F, DQ and VL). Included inside a
// namespace of its own under a target pragma for that width, after every other header (see
// WideTarget.h), so that nothing shared is compiled for a wider set than its other users run. No
// include guard.
//
// Z47_LANES_WIDTH (and Z47_LANES_FMA, see mulAdd) are undefined again at the end.
//
// Sums and differences never fuse with the products before them: with AVX-512 (which has fused
// multiply-adds, and whose plain intrinsics GCC contracts) they are rounded on their own; the
// AVX2 target has no FMA. Where a kernel wants a fused operation it says mulAdd.
//
// The kernels are templates over W, the register of doubles; Mask is what a comparison gives (a
// register for AVX2, a bit mask for AVX-512), Singles the register of as many floats.

#if Z47_LANES_WIDTH == 256
using W = __m256d;
using Mask = __m256d;
using Singles = __m128;
inline constexpr int lanesOfW = 4;

[[gnu::always_inline]] inline W splat (double x) noexcept { return _mm256_set1_pd (x); }
[[gnu::always_inline]] inline W load (const double* p) noexcept { return _mm256_loadu_pd (p); }
[[gnu::always_inline]] inline void store (double* p, W v) noexcept { _mm256_storeu_pd (p, v); }
[[gnu::always_inline]] inline W add (W a, W b) noexcept { return _mm256_add_pd (a, b); }
[[gnu::always_inline]] inline W sub (W a, W b) noexcept { return _mm256_sub_pd (a, b); }
[[gnu::always_inline]] inline W mul (W a, W b) noexcept { return _mm256_mul_pd (a, b); }
[[gnu::always_inline]] inline W divide (W a, W b) noexcept { return _mm256_div_pd (a, b); }
#if defined(Z47_LANES_FMA)
// a b + c in one rounding (only under a target with FMA: define Z47_LANES_FMA there)
[[gnu::always_inline]] inline W mulAdd (W a, W b, W c) noexcept { return _mm256_fmadd_pd (a, b, c); }
#endif
[[gnu::always_inline]] inline W minimum (W a, W b) noexcept { return _mm256_min_pd (a, b); }
[[gnu::always_inline]] inline W maximum (W a, W b) noexcept { return _mm256_max_pd (a, b); }
[[gnu::always_inline]] inline W bitAnd (W a, W b) noexcept { return _mm256_and_pd (a, b); }
[[gnu::always_inline]] inline W bitOr (W a, W b) noexcept { return _mm256_or_pd (a, b); }
[[gnu::always_inline]] inline W bits (long long pattern) noexcept { return _mm256_castsi256_pd (_mm256_set1_epi64x (pattern)); }
[[gnu::always_inline]] inline W bitXor (W a, W b) noexcept { return _mm256_xor_pd (a, b); }
[[gnu::always_inline]] inline W absolute (W x) noexcept { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), x); }
// start, start + 1, ... as doubles
[[gnu::always_inline]] inline W countingFrom (long long start) noexcept
{
    return _mm256_set_pd ((double) (start + 3), (double) (start + 2), (double) (start + 1), (double) start);
}

[[gnu::always_inline]] inline Mask lessThan (W a, W b) noexcept { return _mm256_cmp_pd (a, b, _CMP_LT_OQ); }
[[gnu::always_inline]] inline Mask atMost (W a, W b) noexcept { return _mm256_cmp_pd (a, b, _CMP_LE_OQ); }
[[gnu::always_inline]] inline Mask greaterThan (W a, W b) noexcept { return _mm256_cmp_pd (a, b, _CMP_GT_OQ); }
// not a >= b and not a > b: true where unordered too
[[gnu::always_inline]] inline Mask notAtLeast (W a, W b) noexcept { return _mm256_cmp_pd (a, b, _CMP_NGE_UQ); }
[[gnu::always_inline]] inline Mask notGreater (W a, W b) noexcept { return _mm256_cmp_pd (a, b, _CMP_NGT_UQ); }
[[gnu::always_inline]] inline Mask both (Mask a, Mask b) noexcept { return _mm256_and_pd (a, b); }
[[gnu::always_inline]] inline Mask either (Mask a, Mask b) noexcept { return _mm256_or_pd (a, b); }
[[gnu::always_inline]] inline Mask everyLane() noexcept { return _mm256_castsi256_pd (_mm256_set1_epi32 (-1)); }
[[gnu::always_inline]] inline Mask noLane() noexcept { return _mm256_setzero_pd(); }
// one bit a lane
[[gnu::always_inline]] inline int lanesOf (Mask m) noexcept { return _mm256_movemask_pd (m); }
// a where m, b elsewhere
[[gnu::always_inline]] inline W select (Mask m, W a, W b) noexcept { return _mm256_blendv_pd (b, a, m); }
[[gnu::always_inline]] inline W zeroWhere (Mask m, W v) noexcept { return _mm256_andnot_pd (m, v); }
// 2^k for integral k in the exponent's range
[[gnu::always_inline]] inline W twoToThe (W k) noexcept
{
    const auto ki = _mm256_cvtepi32_epi64 (_mm256_cvtpd_epi32 (k));
    return _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_add_epi64 (ki, _mm256_set1_epi64x (1023)), 52));
}
// x's bits shifted down by count
[[gnu::always_inline]] inline W shiftedDown (W x, int count) noexcept
{
    return _mm256_castsi256_pd (_mm256_srli_epi64 (_mm256_castpd_si256 (x), count));
}
// x's lowest bit moved to the sign, every other bit clear
[[gnu::always_inline]] inline W lowBitAsSign (W x) noexcept
{
    return _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_castpd_si256 (x), 63));
}

[[gnu::always_inline]] inline Singles loadSingles (const float* p) noexcept { return _mm_loadu_ps (p); }
[[gnu::always_inline]] inline void storeSingles (float* p, Singles v) noexcept { _mm_storeu_ps (p, v); }
[[gnu::always_inline]] inline W widen (Singles v) noexcept { return _mm256_cvtps_pd (v); }
[[gnu::always_inline]] inline Singles narrow (W v) noexcept { return _mm256_cvtpd_ps (v); }
[[gnu::always_inline]] inline bool sameSingles (Singles a, Singles b) noexcept
{
    return _mm_movemask_ps (_mm_cmpeq_ps (a, b)) == 15;
}
// Lanes (left, right) of samples i and i + 1, as singles into p0 + i and p1 + i (p1 null: left only).
[[gnu::always_inline]] inline void storeByChannel (float* p0, float* p1, int i, W v) noexcept
{
    const auto f = _mm256_cvtpd_ps (v);
    const auto byChannel = _mm_shuffle_ps (f, f, _MM_SHUFFLE (3, 1, 2, 0));
    _mm_storel_pi (reinterpret_cast<__m64*> (p0 + i), byChannel);
    if (p1 != nullptr)
        _mm_storeh_pi (reinterpret_cast<__m64*> (p1 + i), byChannel);
}

#elif Z47_LANES_WIDTH == 512
using W = __m512d;
using Mask = __mmask8;
using Singles = __m256;
inline constexpr int lanesOfW = 8;

[[gnu::always_inline]] inline W splat (double x) noexcept { return _mm512_set1_pd (x); }
[[gnu::always_inline]] inline W load (const double* p) noexcept { return _mm512_loadu_pd (p); }
[[gnu::always_inline]] inline void store (double* p, W v) noexcept { _mm512_storeu_pd (p, v); }
[[gnu::always_inline]] inline W add (W a, W b) noexcept { return _mm512_add_round_pd (a, b, _MM_FROUND_CUR_DIRECTION); }
[[gnu::always_inline]] inline W sub (W a, W b) noexcept { return _mm512_sub_round_pd (a, b, _MM_FROUND_CUR_DIRECTION); }
[[gnu::always_inline]] inline W mul (W a, W b) noexcept { return _mm512_mul_pd (a, b); }
[[gnu::always_inline]] inline W divide (W a, W b) noexcept { return _mm512_div_pd (a, b); }
[[gnu::always_inline]] inline W mulAdd (W a, W b, W c) noexcept { return _mm512_fmadd_pd (a, b, c); }
[[gnu::always_inline]] inline W minimum (W a, W b) noexcept { return _mm512_min_pd (a, b); }
[[gnu::always_inline]] inline W maximum (W a, W b) noexcept { return _mm512_max_pd (a, b); }
[[gnu::always_inline]] inline W bitAnd (W a, W b) noexcept { return _mm512_and_pd (a, b); }
[[gnu::always_inline]] inline W bitOr (W a, W b) noexcept { return _mm512_or_pd (a, b); }
[[gnu::always_inline]] inline W bits (long long pattern) noexcept { return _mm512_castsi512_pd (_mm512_set1_epi64 (pattern)); }
[[gnu::always_inline]] inline W bitXor (W a, W b) noexcept { return _mm512_xor_pd (a, b); }
[[gnu::always_inline]] inline W absolute (W x) noexcept { return _mm512_abs_pd (x); }
[[gnu::always_inline]] inline W countingFrom (long long start) noexcept
{
    return _mm512_setr_pd ((double) start, (double) (start + 1), (double) (start + 2), (double) (start + 3),
                           (double) (start + 4), (double) (start + 5), (double) (start + 6), (double) (start + 7));
}

[[gnu::always_inline]] inline Mask lessThan (W a, W b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_LT_OQ); }
[[gnu::always_inline]] inline Mask atMost (W a, W b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_LE_OQ); }
[[gnu::always_inline]] inline Mask greaterThan (W a, W b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_GT_OQ); }
[[gnu::always_inline]] inline Mask notAtLeast (W a, W b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_NGE_UQ); }
[[gnu::always_inline]] inline Mask notGreater (W a, W b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_NGT_UQ); }
[[gnu::always_inline]] inline Mask both (Mask a, Mask b) noexcept { return (Mask) (a & b); }
[[gnu::always_inline]] inline Mask either (Mask a, Mask b) noexcept { return (Mask) (a | b); }
[[gnu::always_inline]] inline Mask everyLane() noexcept { return 0xff; }
[[gnu::always_inline]] inline Mask noLane() noexcept { return 0; }
[[gnu::always_inline]] inline int lanesOf (Mask m) noexcept { return m; }
[[gnu::always_inline]] inline W select (Mask m, W a, W b) noexcept { return _mm512_mask_blend_pd (m, b, a); }
[[gnu::always_inline]] inline W zeroWhere (Mask m, W v) noexcept { return _mm512_maskz_mov_pd ((Mask) ~m, v); }
[[gnu::always_inline]] inline W twoToThe (W k) noexcept
{
    const auto ki = _mm512_cvtepi32_epi64 (_mm512_cvtpd_epi32 (k));
    return _mm512_castsi512_pd (_mm512_slli_epi64 (_mm512_add_epi64 (ki, _mm512_set1_epi64 (1023)), 52));
}
[[gnu::always_inline]] inline W shiftedDown (W x, int count) noexcept
{
    return _mm512_castsi512_pd (_mm512_srli_epi64 (_mm512_castpd_si512 (x), (unsigned) count));
}
[[gnu::always_inline]] inline W lowBitAsSign (W x) noexcept
{
    return _mm512_castsi512_pd (_mm512_slli_epi64 (_mm512_castpd_si512 (x), 63));
}

[[gnu::always_inline]] inline Singles loadSingles (const float* p) noexcept { return _mm256_loadu_ps (p); }
[[gnu::always_inline]] inline void storeSingles (float* p, Singles v) noexcept { _mm256_storeu_ps (p, v); }
[[gnu::always_inline]] inline W widen (Singles v) noexcept { return _mm512_cvtps_pd (v); }
[[gnu::always_inline]] inline Singles narrow (W v) noexcept { return _mm512_cvtpd_ps (v); }
[[gnu::always_inline]] inline bool sameSingles (Singles a, Singles b) noexcept
{
    return _mm256_movemask_ps (_mm256_cmp_ps (a, b, _CMP_EQ_OQ)) == 0xff;
}
// Lanes (left, right) of samples i .. i + 3, as singles into p0 + i and p1 + i (p1 null: left only).
[[gnu::always_inline]] inline void storeByChannel (float* p0, float* p1, int i, W v) noexcept
{
    const auto f = _mm256_permutevar8x32_ps (_mm512_cvtpd_ps (v), _mm256_setr_epi32 (0, 2, 4, 6, 1, 3, 5, 7));
    _mm_storeu_ps (p0 + i, _mm256_castps256_ps128 (f));
    if (p1 != nullptr)
        _mm_storeu_ps (p1 + i, _mm256_extractf128_ps (f, 1));
}

#else
#error "Z47_LANES_WIDTH is 256 or 512"
#endif

inline constexpr int everyLaneBits = (1 << lanesOfW) - 1;

// Register k of a chunk's per-lane values, or (settled) one value for all lanes.
template <bool Settled>
[[gnu::always_inline]] inline W laneValue (const double* values, double constant, int k) noexcept
{
    return Settled ? splat (constant) : load (values + lanesOfW * k);
}

template <class T>
[[gnu::always_inline]] inline T broadcast (double x) noexcept
{
    static_assert (sizeof (T) == sizeof (W));
    return splat (x);
}

#undef Z47_LANES_WIDTH
#undef Z47_LANES_FMA

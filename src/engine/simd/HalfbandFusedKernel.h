// The fused half-band kernel on 256-bit registers, included by HalfbandAvx2.cpp with
// Z47_FUSED_KERNEL (its name) and Z47_FUSED_TARGET (its target) defined; it needs kernelSse2, put
// and outputStep in scope.
//
// Eight positions at once as four registers of two positions. The taps are taken by parity
// (k = r + 2t): the lower window entry of position pair b at step t is entry t + b of the
// parity's lower run and the upper one is entry b - t of its upper run, so from step to step the
// four entries of each run slide by one register and only one is new. Even steps add into one
// set of sums, odd steps into another, so a fused add does not wait for the one before. The sums
// differ from the per-sample order by rounding only; every position takes the same order, so the
// outputs do not depend on how the positions fall into blocks.

__attribute__ ((target (Z47_FUSED_TARGET))) void Z47_FUSED_KERNEL (const HalfbandPhaseFilter& f,
                                                                   const double* pairs, int m, double* out,
                                                                   int outStride, double* out1) noexcept
{
    const int count = f.getTapCount();
    if (f.isSingleTap() || ! f.isSymmetric())
    {
        kernelSse2 (f, pairs, m, out, outStride, out1);
        return;
    }

    const double* h = f.tapData();
    const size_t step = outputStep (outStride, out1);
    const int half = count / 2;
    int j = 0;
    for (; j + 8 <= m; j += 8)
    {
        const double* w = pairs + 2 * j;
        __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(),
                a3 = _mm256_setzero_pd();
        __m256d b0 = _mm256_setzero_pd(), b1 = _mm256_setzero_pd(), b2 = _mm256_setzero_pd(),
                b3 = _mm256_setzero_pd();

        for (int r = 0; r < 2; ++r)
        {
            const int steps = (half - r + 1) / 2;
            // lower run: entry i at lo + 4 i; upper run: entry i at hi + 4 i (i <= 3, may be negative)
            const double* lo = w + 2 * r;
            const double* hi = w + 2 * (count - 1 - r);
            const double* tap = h + r;
            __m256d l0 = _mm256_loadu_pd (lo), l1 = _mm256_loadu_pd (lo + 4), l2 = _mm256_loadu_pd (lo + 8),
                    l3 = _mm256_loadu_pd (lo + 12);
// Step t: sums s0..s3 take tap[2t] * (x + upper) with lower entries x0..x3, the upper entries
// loaded; then x0 (the oldest lower entry) takes lower entry t + 4.
#define Z47_FUSED_STEP(t, x0, x1, x2, x3, s0, s1, s2, s3)                                                \
    {                                                                                                   \
        const __m256d c = _mm256_broadcast_sd (tap + 2 * (t));                                           \
        const double* up = hi - 4 * (t);                                                                 \
        s0 = _mm256_fmadd_pd (c, _mm256_add_pd (x0, _mm256_loadu_pd (up)), s0);                          \
        s1 = _mm256_fmadd_pd (c, _mm256_add_pd (x1, _mm256_loadu_pd (up + 4)), s1);                      \
        s2 = _mm256_fmadd_pd (c, _mm256_add_pd (x2, _mm256_loadu_pd (up + 8)), s2);                      \
        s3 = _mm256_fmadd_pd (c, _mm256_add_pd (x3, _mm256_loadu_pd (up + 12)), s3);                     \
        x0 = _mm256_loadu_pd (lo + 4 * ((t) + 4));                                                       \
    }
#define Z47_FUSED_STEP0(t) Z47_FUSED_STEP (t, l0, l1, l2, l3, a0, a1, a2, a3)
#define Z47_FUSED_STEP1(t) Z47_FUSED_STEP (t, l1, l2, l3, l0, b0, b1, b2, b3)
#define Z47_FUSED_STEP2(t) Z47_FUSED_STEP (t, l2, l3, l0, l1, a0, a1, a2, a3)
#define Z47_FUSED_STEP3(t) Z47_FUSED_STEP (t, l3, l0, l1, l2, b0, b1, b2, b3)

            int t = 0;
            for (; t + 4 <= steps; t += 4)
            {
                Z47_FUSED_STEP0 (t)
                Z47_FUSED_STEP1 (t + 1)
                Z47_FUSED_STEP2 (t + 2)
                Z47_FUSED_STEP3 (t + 3)
            }
            const int left = steps - t;
            if (left > 0)
                Z47_FUSED_STEP0 (t)
            if (left > 1)
                Z47_FUSED_STEP1 (t + 1)
            if (left > 2)
                Z47_FUSED_STEP2 (t + 2)
#undef Z47_FUSED_STEP
#undef Z47_FUSED_STEP0
#undef Z47_FUSED_STEP1
#undef Z47_FUSED_STEP2
#undef Z47_FUSED_STEP3
        }

        if ((count & 1) != 0)
        {
            const __m256d c = _mm256_broadcast_sd (h + half);
            const double* mid = w + 2 * half;
            a0 = _mm256_fmadd_pd (c, _mm256_loadu_pd (mid), a0);
            a1 = _mm256_fmadd_pd (c, _mm256_loadu_pd (mid + 4), a1);
            a2 = _mm256_fmadd_pd (c, _mm256_loadu_pd (mid + 8), a2);
            a3 = _mm256_fmadd_pd (c, _mm256_loadu_pd (mid + 12), a3);
        }

        const __m256d sums[4] = { _mm256_add_pd (a0, b0), _mm256_add_pd (a1, b1), _mm256_add_pd (a2, b2),
                                  _mm256_add_pd (a3, b3) };
        const size_t at = step * (size_t) j;
        if (outStride == 1 && out1 == nullptr)
        {
            for (int q = 0; q < 4; ++q)
                _mm256_storeu_pd (out + at + 4 * q, sums[q]);
        }
        else
        {
            for (int q = 0; q < 4; ++q)
            {
                put (out, out1, at + step * (size_t) (2 * q), _mm256_castpd256_pd128 (sums[q]));
                put (out, out1, at + step * (size_t) (2 * q + 1), _mm256_extractf128_pd (sums[q], 1));
            }
        }
    }
    // the rest (at most seven) in the same order, two positions to a register, so an output does
    // not depend on where a block starts
    const int rest = m - j;
    if (rest > 0)
    {
        const double* w = pairs + 2 * j;
        const int wide = rest / 2;
        __m256d sums[2][3] = { { _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd() },
                               { _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd() } };
        __m128d last[2] = { _mm_setzero_pd(), _mm_setzero_pd() };
        const double* lastWindow = w + 4 * wide;
        for (int r = 0; r < 2; ++r)
        {
            const int steps = (half - r + 1) / 2;
            for (int t = 0; t < steps; ++t)
            {
                const int k = r + 2 * t;
                const __m256d c = _mm256_broadcast_sd (h + k);
                for (int q = 0; q < wide; ++q)
                {
                    const double* v = w + 4 * q;
                    const __m256d pair = _mm256_add_pd (_mm256_loadu_pd (v + 2 * k), _mm256_loadu_pd (v + 2 * (count - 1 - k)));
                    sums[t & 1][q] = _mm256_fmadd_pd (c, pair, sums[t & 1][q]);
                }
                if ((rest & 1) != 0)
                {
                    const __m128d pair = _mm_add_pd (_mm_loadu_pd (lastWindow + 2 * k),
                                                     _mm_loadu_pd (lastWindow + 2 * (count - 1 - k)));
                    last[t & 1] = _mm_fmadd_pd (_mm256_castpd256_pd128 (c), pair, last[t & 1]);
                }
            }
        }
        const __m256d c = _mm256_broadcast_sd (h + half);
        const size_t at = step * (size_t) j;
        for (int q = 0; q < wide; ++q)
        {
            if ((count & 1) != 0)
                sums[0][q] = _mm256_fmadd_pd (c, _mm256_loadu_pd (w + 4 * q + 2 * half), sums[0][q]);
            const __m256d y = _mm256_add_pd (sums[0][q], sums[1][q]);
            put (out, out1, at + step * (size_t) (2 * q), _mm256_castpd256_pd128 (y));
            put (out, out1, at + step * (size_t) (2 * q + 1), _mm256_extractf128_pd (y, 1));
        }
        if ((rest & 1) != 0)
        {
            if ((count & 1) != 0)
                last[0] = _mm_fmadd_pd (_mm256_castpd256_pd128 (c), _mm_loadu_pd (lastWindow + 2 * half), last[0]);
            put (out, out1, at + step * (size_t) (2 * wide), _mm_add_pd (last[0], last[1]));
        }
    }
}

#undef Z47_FUSED_KERNEL
#undef Z47_FUSED_TARGET

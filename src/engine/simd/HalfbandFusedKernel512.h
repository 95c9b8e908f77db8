// The fused half-band kernel on 512-bit registers, included by HalfbandAvx512.cpp once; it
// needs kernelSse2, outputStep and the sinks of HalfbandSinks.h in scope.
//
// Thirty-two positions at once as eight registers of four positions. The taps are taken by their
// residue modulo four (k = r + 4t): the lower window entry of register b at step t is entry t + b
// of the residue's lower run and the upper one entry b - t of its upper run, so from step to step
// the eight entries of each run slide by one register and only one is new; all sixteen are held.
// Each loaded register serves eight steps, so the loads stay below the arithmetic, and a step's
// eight sums keep the multiply-adds busy without a second set. The sums differ from the
// per-sample order by rounding only; every position takes the same order (a partial last block
// too, and phases too short for it sixteen at a time, then two or one), so the outputs do not
// depend on how the positions fall into blocks.

#define Z47_WIDE_TARGET __attribute__ ((target ("avx2,fma,avx512f,avx512vl")))

// The sinks of HalfbandSinks.h with four positions to a 512-bit register.
struct WideSink : PlainSink
{
    Z47_WIDE_TARGET void four (int j, __m512d y) const noexcept
    {
        if (outStride == 1 && out1 == nullptr)
        {
            _mm512_storeu_pd (out + step * (size_t) j, y);
            return;
        }
        two (j, _mm512_castpd512_pd256 (y));
        two (j + 2, _mm512_extractf64x4_pd (y, 1));
    }
};

template <typename Sink>
struct WideOf : Sink
{
    Z47_WIDE_TARGET void four (int j, __m512d y) const noexcept
    {
        this->two (j, _mm512_castpd512_pd256 (y));
        this->two (j + 2, _mm512_extractf64x4_pd (y, 1));
    }
};

// A symmetric phase of more than one tap.
template <typename Sink>
Z47_WIDE_TARGET inline void wideFusedRun (const HalfbandPhaseFilter& f, const double* pairs, int m,
                                          const Sink& sink) noexcept
{
    const int count = f.getTapCount();
    const double* h = f.tapData();
    const int half = count / 2;
    int j = 0;
    // The last block may be partial: its positions past m read the buffer's slack beyond the
    // input (see HalfbandStereoBlock::slackPairs) and are not given out. Sixteen or fewer left
    // go to the narrower loops below, at half the work or less.
    for (; half >= 8 && m - j > 16; j += 32)
    {
        const double* w = pairs + 2 * j;
        __m512d a0 = _mm512_setzero_pd(), a1 = _mm512_setzero_pd(), a2 = _mm512_setzero_pd(),
                a3 = _mm512_setzero_pd(), a4 = _mm512_setzero_pd(), a5 = _mm512_setzero_pd(),
                a6 = _mm512_setzero_pd(), a7 = _mm512_setzero_pd();

        for (int r = 0; r < 4; ++r)
        {
            const int steps = (half - r + 3) / 4;
            // lower run: entry i at lo + 8 i; upper run: entry i at hi + 8 i (i <= 7, may be negative)
            const double* lo = w + 2 * r;
            const double* hi = w + 2 * (count - 1 - r);
            const double* tap = h + r;
            __m512d l0 = _mm512_loadu_pd (lo), l1 = _mm512_loadu_pd (lo + 8), l2 = _mm512_loadu_pd (lo + 16),
                    l3 = _mm512_loadu_pd (lo + 24), l4 = _mm512_loadu_pd (lo + 32), l5 = _mm512_loadu_pd (lo + 40),
                    l6 = _mm512_loadu_pd (lo + 48), l7 = _mm512_loadu_pd (lo + 56);
            __m512d u0 = _mm512_loadu_pd (hi), u1 = _mm512_loadu_pd (hi + 8), u2 = _mm512_loadu_pd (hi + 16),
                    u3 = _mm512_loadu_pd (hi + 24), u4 = _mm512_loadu_pd (hi + 32), u5 = _mm512_loadu_pd (hi + 40),
                    u6 = _mm512_loadu_pd (hi + 48), u7 = _mm512_loadu_pd (hi + 56);
// Step t: sum b takes tap[4t] * (x_b + y_b) with lower entries x0..x7 and upper entries y0..y7;
// then x0 (the oldest lower entry) takes lower entry t + 8 and y7 upper entry -t - 1.
#define Z47_WIDE_STEP(t, x0, x1, x2, x3, x4, x5, x6, x7, y0, y1, y2, y3, y4, y5, y6, y7)                 \
    {                                                                                                   \
        const __m512d c = _mm512_set1_pd (tap[4 * (t)]);                                                \
        a0 = _mm512_fmadd_pd (c, _mm512_add_pd (x0, y0), a0);                                            \
        a1 = _mm512_fmadd_pd (c, _mm512_add_pd (x1, y1), a1);                                            \
        a2 = _mm512_fmadd_pd (c, _mm512_add_pd (x2, y2), a2);                                            \
        a3 = _mm512_fmadd_pd (c, _mm512_add_pd (x3, y3), a3);                                            \
        a4 = _mm512_fmadd_pd (c, _mm512_add_pd (x4, y4), a4);                                            \
        a5 = _mm512_fmadd_pd (c, _mm512_add_pd (x5, y5), a5);                                            \
        a6 = _mm512_fmadd_pd (c, _mm512_add_pd (x6, y6), a6);                                            \
        a7 = _mm512_fmadd_pd (c, _mm512_add_pd (x7, y7), a7);                                            \
        x0 = _mm512_loadu_pd (lo + 8 * ((t) + 8));                                                       \
        y7 = _mm512_loadu_pd (hi - 8 * ((t) + 1));                                                       \
    }
#define Z47_WIDE_STEP0(t) Z47_WIDE_STEP (t, l0, l1, l2, l3, l4, l5, l6, l7, u0, u1, u2, u3, u4, u5, u6, u7)
#define Z47_WIDE_STEP1(t) Z47_WIDE_STEP (t, l1, l2, l3, l4, l5, l6, l7, l0, u7, u0, u1, u2, u3, u4, u5, u6)
#define Z47_WIDE_STEP2(t) Z47_WIDE_STEP (t, l2, l3, l4, l5, l6, l7, l0, l1, u6, u7, u0, u1, u2, u3, u4, u5)
#define Z47_WIDE_STEP3(t) Z47_WIDE_STEP (t, l3, l4, l5, l6, l7, l0, l1, l2, u5, u6, u7, u0, u1, u2, u3, u4)
#define Z47_WIDE_STEP4(t) Z47_WIDE_STEP (t, l4, l5, l6, l7, l0, l1, l2, l3, u4, u5, u6, u7, u0, u1, u2, u3)
#define Z47_WIDE_STEP5(t) Z47_WIDE_STEP (t, l5, l6, l7, l0, l1, l2, l3, l4, u3, u4, u5, u6, u7, u0, u1, u2)
#define Z47_WIDE_STEP6(t) Z47_WIDE_STEP (t, l6, l7, l0, l1, l2, l3, l4, l5, u2, u3, u4, u5, u6, u7, u0, u1)
#define Z47_WIDE_STEP7(t) Z47_WIDE_STEP (t, l7, l0, l1, l2, l3, l4, l5, l6, u1, u2, u3, u4, u5, u6, u7, u0)
            int t = 0;
            for (; t + 8 <= steps; t += 8)
            {
                Z47_WIDE_STEP0 (t)
                Z47_WIDE_STEP1 (t + 1)
                Z47_WIDE_STEP2 (t + 2)
                Z47_WIDE_STEP3 (t + 3)
                Z47_WIDE_STEP4 (t + 4)
                Z47_WIDE_STEP5 (t + 5)
                Z47_WIDE_STEP6 (t + 6)
                Z47_WIDE_STEP7 (t + 7)
            }
            const int left = steps - t;
            if (left > 0)
                Z47_WIDE_STEP0 (t)
            if (left > 1)
                Z47_WIDE_STEP1 (t + 1)
            if (left > 2)
                Z47_WIDE_STEP2 (t + 2)
            if (left > 3)
                Z47_WIDE_STEP3 (t + 3)
            if (left > 4)
                Z47_WIDE_STEP4 (t + 4)
            if (left > 5)
                Z47_WIDE_STEP5 (t + 5)
            if (left > 6)
                Z47_WIDE_STEP6 (t + 6)
#undef Z47_WIDE_STEP
#undef Z47_WIDE_STEP0
#undef Z47_WIDE_STEP1
#undef Z47_WIDE_STEP2
#undef Z47_WIDE_STEP3
#undef Z47_WIDE_STEP4
#undef Z47_WIDE_STEP5
#undef Z47_WIDE_STEP6
#undef Z47_WIDE_STEP7
        }

        if ((count & 1) != 0)
        {
            const __m512d c = _mm512_set1_pd (h[half]);
            const double* mid = w + 2 * half;
            a0 = _mm512_fmadd_pd (c, _mm512_loadu_pd (mid), a0);
            a1 = _mm512_fmadd_pd (c, _mm512_loadu_pd (mid + 8), a1);
            a2 = _mm512_fmadd_pd (c, _mm512_loadu_pd (mid + 16), a2);
            a3 = _mm512_fmadd_pd (c, _mm512_loadu_pd (mid + 24), a3);
            a4 = _mm512_fmadd_pd (c, _mm512_loadu_pd (mid + 32), a4);
            a5 = _mm512_fmadd_pd (c, _mm512_loadu_pd (mid + 40), a5);
            a6 = _mm512_fmadd_pd (c, _mm512_loadu_pd (mid + 48), a6);
            a7 = _mm512_fmadd_pd (c, _mm512_loadu_pd (mid + 56), a7);
        }

        if (j + 32 <= m)
        {
            sink.four (j, a0);
            sink.four (j + 4, a1);
            sink.four (j + 8, a2);
            sink.four (j + 12, a3);
            sink.four (j + 16, a4);
            sink.four (j + 20, a5);
            sink.four (j + 24, a6);
            sink.four (j + 28, a7);
            continue;
        }
        alignas (64) double y[64];
        const __m512d sums[8] = { a0, a1, a2, a3, a4, a5, a6, a7 };
        for (int q = 0; q < 8; ++q)
            _mm512_store_pd (y + 8 * q, sums[q]);
        const int valid = m - j;
        int q = 0;
        for (; q + 2 <= valid; q += 2)
            sink.two (j + q, _mm256_load_pd (y + 2 * q));
        if (q < valid)
            sink.one (j + q, _mm_load_pd (y + 2 * q));
    }

    // sixteen at a time in the same order: four registers, the runs four entries long
    for (; half >= 4 && j + 16 <= m; j += 16)
    {
        const double* w = pairs + 2 * j;
        __m512d a0 = _mm512_setzero_pd(), a1 = _mm512_setzero_pd(), a2 = _mm512_setzero_pd(),
                a3 = _mm512_setzero_pd();
        for (int r = 0; r < 4; ++r)
        {
            const int steps = (half - r + 3) / 4;
            const double* lo = w + 2 * r;
            const double* hi = w + 2 * (count - 1 - r);
            const double* tap = h + r;
            __m512d l0 = _mm512_loadu_pd (lo), l1 = _mm512_loadu_pd (lo + 8), l2 = _mm512_loadu_pd (lo + 16),
                    l3 = _mm512_loadu_pd (lo + 24);
            __m512d u0 = _mm512_loadu_pd (hi), u1 = _mm512_loadu_pd (hi + 8), u2 = _mm512_loadu_pd (hi + 16),
                    u3 = _mm512_loadu_pd (hi + 24);
#define Z47_WIDE_STEP(t, x0, x1, x2, x3, y0, y1, y2, y3)                                                 \
    {                                                                                                   \
        const __m512d c = _mm512_set1_pd (tap[4 * (t)]);                                                \
        a0 = _mm512_fmadd_pd (c, _mm512_add_pd (x0, y0), a0);                                            \
        a1 = _mm512_fmadd_pd (c, _mm512_add_pd (x1, y1), a1);                                            \
        a2 = _mm512_fmadd_pd (c, _mm512_add_pd (x2, y2), a2);                                            \
        a3 = _mm512_fmadd_pd (c, _mm512_add_pd (x3, y3), a3);                                            \
        x0 = _mm512_loadu_pd (lo + 8 * ((t) + 4));                                                       \
        y3 = _mm512_loadu_pd (hi - 8 * ((t) + 1));                                                       \
    }
#define Z47_WIDE_STEP0(t) Z47_WIDE_STEP (t, l0, l1, l2, l3, u0, u1, u2, u3)
#define Z47_WIDE_STEP1(t) Z47_WIDE_STEP (t, l1, l2, l3, l0, u3, u0, u1, u2)
#define Z47_WIDE_STEP2(t) Z47_WIDE_STEP (t, l2, l3, l0, l1, u2, u3, u0, u1)
#define Z47_WIDE_STEP3(t) Z47_WIDE_STEP (t, l3, l0, l1, l2, u1, u2, u3, u0)
            int t = 0;
            for (; t + 4 <= steps; t += 4)
            {
                Z47_WIDE_STEP0 (t)
                Z47_WIDE_STEP1 (t + 1)
                Z47_WIDE_STEP2 (t + 2)
                Z47_WIDE_STEP3 (t + 3)
            }
            const int left = steps - t;
            if (left > 0)
                Z47_WIDE_STEP0 (t)
            if (left > 1)
                Z47_WIDE_STEP1 (t + 1)
            if (left > 2)
                Z47_WIDE_STEP2 (t + 2)
#undef Z47_WIDE_STEP
#undef Z47_WIDE_STEP0
#undef Z47_WIDE_STEP1
#undef Z47_WIDE_STEP2
#undef Z47_WIDE_STEP3
        }
        if ((count & 1) != 0)
        {
            const __m512d c = _mm512_set1_pd (h[half]);
            const double* mid = w + 2 * half;
            a0 = _mm512_fmadd_pd (c, _mm512_loadu_pd (mid), a0);
            a1 = _mm512_fmadd_pd (c, _mm512_loadu_pd (mid + 8), a1);
            a2 = _mm512_fmadd_pd (c, _mm512_loadu_pd (mid + 16), a2);
            a3 = _mm512_fmadd_pd (c, _mm512_loadu_pd (mid + 24), a3);
        }
        sink.four (j, a0);
        sink.four (j + 4, a1);
        sink.four (j + 8, a2);
        sink.four (j + 12, a3);
    }

    // the rest (fewer than sixteen) in the same order, two positions to a register
    for (; j < m; j += 16)
    {
        const double* w = pairs + 2 * j;
        const int rest = std::min (m - j, 16);
        const int wide = rest / 2;
        __m256d sums[8];
        for (auto& s : sums)
            s = _mm256_setzero_pd();
        __m128d last = _mm_setzero_pd();
        const double* lastWindow = w + 4 * wide;
        for (int r = 0; r < 4; ++r)
        {
            const int steps = (half - r + 3) / 4;
            for (int t = 0; t < steps; ++t)
            {
                const int k = r + 4 * t;
                const __m256d c = _mm256_broadcast_sd (h + k);
                for (int q = 0; q < wide; ++q)
                {
                    const double* v = w + 4 * q;
                    const __m256d pair = _mm256_add_pd (_mm256_loadu_pd (v + 2 * k), _mm256_loadu_pd (v + 2 * (count - 1 - k)));
                    sums[q] = _mm256_fmadd_pd (c, pair, sums[q]);
                }
                if ((rest & 1) != 0)
                {
                    const __m128d pair = _mm_add_pd (_mm_loadu_pd (lastWindow + 2 * k),
                                                     _mm_loadu_pd (lastWindow + 2 * (count - 1 - k)));
                    last = _mm_fmadd_pd (_mm256_castpd256_pd128 (c), pair, last);
                }
            }
        }
        const __m256d c = _mm256_broadcast_sd (h + half);
        for (int q = 0; q < wide; ++q)
        {
            if ((count & 1) != 0)
                sums[q] = _mm256_fmadd_pd (c, _mm256_loadu_pd (w + 4 * q + 2 * half), sums[q]);
            sink.two (j + 2 * q, sums[q]);
        }
        if ((rest & 1) != 0)
        {
            if ((count & 1) != 0)
                last = _mm_fmadd_pd (_mm256_castpd256_pd128 (c), _mm_loadu_pd (lastWindow + 2 * half), last);
            sink.one (j + 2 * wide, last);
        }
    }
}

Z47_WIDE_TARGET void kernelFma512 (const HalfbandPhaseFilter& f, const double* pairs, int m, double* out,
                                   int outStride, double* out1) noexcept
{
    if (f.isSingleTap() || ! f.isSymmetric())
    {
        kernelSse2 (f, pairs, m, out, outStride, out1);
        return;
    }
    wideFusedRun (f, pairs, m, WideSink { { out, out1, outStride, outputStep (outStride, out1) } });
}

Z47_WIDE_TARGET void upKernelFma512 (const HalfbandPhaseFilter& dense, const double* pairs, int m,
                                     const double* single, double gain, bool singleFirst, double* out,
                                     double* out1, double* copy0, double* copy1) noexcept
{
    if (copy0 != nullptr && out1 != nullptr)
        wideFusedRun (dense, pairs, m, WideOf<UpSink<true>> { { single, gain, singleFirst, out, out1, copy0, copy1 } });
    else
        wideFusedRun (dense, pairs, m,
                      WideOf<UpSink<false>> { { single, gain, singleFirst, out, out1, nullptr, nullptr } });
}

Z47_WIDE_TARGET void downKernelFma512 (const HalfbandPhaseFilter& dense, const double* pairs, int m,
                                       const double* single, double gain, double* out0, double* out1,
                                       double* even, double* odd) noexcept
{
    wideFusedRun (dense, pairs, m, WideOf<DownSink> { { single, gain, out0, out1, even, odd } });
}

#undef Z47_WIDE_TARGET

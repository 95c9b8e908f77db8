// The fused half-band kernels on 256-bit registers, included by HalfbandAvx2.cpp once inside
// namespace halfbandKernels; they need kernelSse2, outputStep and the sinks of HalfbandSinks.h in
// scope.
//
// Six positions at once as three registers of two positions. The taps are taken by parity
// (k = r + 2t): the lower window entry of register b at step t is entry t + b of the parity's
// lower run and the upper one is entry b - t of its upper run, so from step to step the three
// entries of each run slide by one register and only one of each is new; all six are held. Even
// steps add into one set of sums, odd steps into another, so a fused add does not wait for the
// one before. The sums differ from the per-sample order by rounding only; every position takes
// the same order (the rest too, two to a register), so the outputs do not depend on how the
// positions fall into blocks.

#define Z47_FUSED_TARGET __attribute__ ((target ("avx2,fma")))

// Work stepped beside the sums, a little at every tick: one in each six taps' steps of the
// positions' sums (but those left over at the end of a run).
struct NoWork
{
    void tick() noexcept {}
};

// A symmetric phase of more than one tap.
template <typename Sink, typename Work = NoWork>
Z47_FUSED_TARGET inline void fusedRun (const HalfbandPhaseFilter& f, const double* pairs, int m,
                                       const Sink& sink, Work&& work = {}) noexcept
{
    const int count = f.getTapCount();
    const double* h = f.tapData();
    const int half = count / 2;
    int j = 0;
    for (; j + 6 <= m; j += 6)
    {
        const double* w = pairs + 2 * j;
        __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd();
        __m256d b0 = _mm256_setzero_pd(), b1 = _mm256_setzero_pd(), b2 = _mm256_setzero_pd();

        for (int r = 0; r < 2; ++r)
        {
            const int steps = (half - r + 1) / 2;
            // lower run: entry i at lo + 4 i; upper run: entry i at hi + 4 i (i <= 2, may be negative)
            const double* lo = w + 2 * r;
            const double* hi = w + 2 * (count - 1 - r);
            const double* tap = h + r;
            __m256d l0 = _mm256_loadu_pd (lo), l1 = _mm256_loadu_pd (lo + 4), l2 = _mm256_loadu_pd (lo + 8);
            __m256d u0 = _mm256_loadu_pd (hi), u1 = _mm256_loadu_pd (hi + 4), u2 = _mm256_loadu_pd (hi + 8);
// Step t: sums s0..s2 take tap[2t] * (x + y) with lower entries x0..x2 and upper entries y0..y2;
// then x0 (the oldest lower entry) takes lower entry t + 3 and y2 upper entry -t - 1. Without
// work beside it, the held entries and the sums are kept in registers at every step: left to
// itself the compiler spills a sum and reads entries from memory again, and the loads (two
// vector loads a cycle) rather than the multiply-adds then bound the loop. The work's state
// needs those registers more.
#define Z47_FUSED_STEP(t, x0, x1, x2, y0, y1, y2, s0, s1, s2)                                           \
    {                                                                                                   \
        const __m256d c = _mm256_broadcast_sd (tap + 2 * (t));                                           \
        s0 = _mm256_fmadd_pd (c, _mm256_add_pd (x0, y0), s0);                                            \
        s1 = _mm256_fmadd_pd (c, _mm256_add_pd (x1, y1), s1);                                            \
        s2 = _mm256_fmadd_pd (c, _mm256_add_pd (x2, y2), s2);                                            \
        x0 = _mm256_loadu_pd (lo + 4 * ((t) + 3));                                                       \
        y2 = _mm256_loadu_pd (hi - 4 * ((t) + 1));                                                       \
        if constexpr (std::is_same_v<std::decay_t<Work>, NoWork>)                                       \
            asm ("" : "+x"(l0), "+x"(l1), "+x"(l2), "+x"(u0), "+x"(u1), "+x"(u2), "+x"(a0), "+x"(a1),   \
                 "+x"(a2), "+x"(b0), "+x"(b1), "+x"(b2));                                               \
    }
#define Z47_FUSED_STEP0(t) Z47_FUSED_STEP (t, l0, l1, l2, u0, u1, u2, a0, a1, a2)
#define Z47_FUSED_STEP1(t) Z47_FUSED_STEP (t, l1, l2, l0, u2, u0, u1, b0, b1, b2)
#define Z47_FUSED_STEP2(t) Z47_FUSED_STEP (t, l2, l0, l1, u1, u2, u0, a0, a1, a2)
#define Z47_FUSED_STEP3(t) Z47_FUSED_STEP (t, l0, l1, l2, u0, u1, u2, b0, b1, b2)
#define Z47_FUSED_STEP4(t) Z47_FUSED_STEP (t, l1, l2, l0, u2, u0, u1, a0, a1, a2)
#define Z47_FUSED_STEP5(t) Z47_FUSED_STEP (t, l2, l0, l1, u1, u2, u0, b0, b1, b2)

            int t = 0;
            for (; t + 6 <= steps; t += 6)
            {
                Z47_FUSED_STEP0 (t)
                Z47_FUSED_STEP1 (t + 1)
                Z47_FUSED_STEP2 (t + 2)
                Z47_FUSED_STEP3 (t + 3)
                Z47_FUSED_STEP4 (t + 4)
                Z47_FUSED_STEP5 (t + 5)
                work.tick();
            }
            const int left = steps - t;
            if (left > 0)
                Z47_FUSED_STEP0 (t)
            if (left > 1)
                Z47_FUSED_STEP1 (t + 1)
            if (left > 2)
                Z47_FUSED_STEP2 (t + 2)
            if (left > 3)
                Z47_FUSED_STEP3 (t + 3)
            if (left > 4)
                Z47_FUSED_STEP4 (t + 4)
#undef Z47_FUSED_STEP
#undef Z47_FUSED_STEP0
#undef Z47_FUSED_STEP1
#undef Z47_FUSED_STEP2
#undef Z47_FUSED_STEP3
#undef Z47_FUSED_STEP4
#undef Z47_FUSED_STEP5
        }

        if ((count & 1) != 0)
        {
            const __m256d c = _mm256_broadcast_sd (h + half);
            const double* mid = w + 2 * half;
            a0 = _mm256_fmadd_pd (c, _mm256_loadu_pd (mid), a0);
            a1 = _mm256_fmadd_pd (c, _mm256_loadu_pd (mid + 4), a1);
            a2 = _mm256_fmadd_pd (c, _mm256_loadu_pd (mid + 8), a2);
        }

        sink.two (j, _mm256_add_pd (a0, b0));
        sink.two (j + 2, _mm256_add_pd (a1, b1));
        sink.two (j + 4, _mm256_add_pd (a2, b2));
    }
    // the rest (at most five) in the same order, two positions to a register
    const int rest = m - j;
    if (rest > 0)
    {
        const double* w = pairs + 2 * j;
        const int wide = rest / 2;
        __m256d sums[2][2] = { { _mm256_setzero_pd(), _mm256_setzero_pd() },
                               { _mm256_setzero_pd(), _mm256_setzero_pd() } };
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
        for (int q = 0; q < wide; ++q)
        {
            if ((count & 1) != 0)
                sums[0][q] = _mm256_fmadd_pd (c, _mm256_loadu_pd (w + 4 * q + 2 * half), sums[0][q]);
            sink.two (j + 2 * q, _mm256_add_pd (sums[0][q], sums[1][q]));
        }
        if ((rest & 1) != 0)
        {
            if ((count & 1) != 0)
                last[0] = _mm_fmadd_pd (_mm256_castpd256_pd128 (c), _mm_loadu_pd (lastWindow + 2 * half), last[0]);
            sink.one (j + 2 * wide, _mm_add_pd (last[0], last[1]));
        }
    }
}

Z47_FUSED_TARGET void kernelFma (const HalfbandPhaseFilter& f, const double* pairs, int m, double* out,
                                 int outStride, double* out1) noexcept
{
    if (f.isSingleTap() || ! f.isSymmetric())
    {
        kernelSse2 (f, pairs, m, out, outStride, out1);
        return;
    }
    fusedRun (f, pairs, m, PlainSink { out, out1, outStride, outputStep (outStride, out1) });
}

Z47_FUSED_TARGET void upKernelFma (const HalfbandPhaseFilter& dense, const double* pairs, int m,
                                   const double* single, double gain, bool singleFirst, double* out,
                                   double* out1, double* copy0, double* copy1) noexcept
{
    if (copy0 != nullptr && out1 != nullptr)
        fusedRun (dense, pairs, m, UpSink<true> { single, gain, singleFirst, out, out1, copy0, copy1 });
    else
        fusedRun (dense, pairs, m, UpSink<false> { single, gain, singleFirst, out, out1, nullptr, nullptr });
}

// A filter run stepped at the ticks, samples spread evenly over them (so that its dependency
// chain runs in the issue slots the sums leave): from where it stands towards goal.
template <int filters>
struct FilterRunWork
{
    SidechainFilterRun::Local<filters> local;
    int credit;  // samples owed, 16 fractional bits
    int perTick; // the same per tick

    [[gnu::always_inline]] void tick() noexcept
    {
        credit += perTick;
        if (credit >= 1 << 16)
        {
            credit -= 1 << 16;
            local.step();
        }
    }
};

template <int filters>
Z47_FUSED_TARGET inline void upFusedStepping (const HalfbandPhaseFilter& dense, const double* pairs, int m,
                                              const double* single, double gain, bool singleFirst, double* out,
                                              double* out1, double* copy0, double* copy1, SidechainFilterRun& run,
                                              int goal) noexcept
{
    // the ticks fusedRun gives: one in each whole six steps of each parity's run, per six positions
    const int half = dense.getTapCount() / 2;
    const int ticks = (m / 6) * ((half + 1) / 2 / 6 + half / 2 / 6);
    const int owed = std::min (goal, run.length) - run.done;
    FilterRunWork<filters> work { SidechainFilterRun::Local<filters> (run), 0,
                                  owed > 0 && ticks > 0 ? (int) (((int64_t) owed << 16) / ticks) : 0 };
    if (copy0 != nullptr && out1 != nullptr)
        fusedRun (dense, pairs, m, UpSink<true> { single, gain, singleFirst, out, out1, copy0, copy1 }, work);
    else
        fusedRun (dense, pairs, m, UpSink<false> { single, gain, singleFirst, out, out1, nullptr, nullptr }, work);
    work.local.storeTo (run);
    run.stepTo<filters> (goal);
}

Z47_FUSED_TARGET void upKernelFmaStepping (const HalfbandPhaseFilter& dense, const double* pairs, int m,
                                           const double* single, double gain, bool singleFirst, double* out,
                                           double* out1, double* copy0, double* copy1, SidechainFilterRun& run,
                                           int goal) noexcept
{
    switch (run.count)
    {
        case 0: upFusedStepping<0> (dense, pairs, m, single, gain, singleFirst, out, out1, copy0, copy1, run, goal); break;
        case 1: upFusedStepping<1> (dense, pairs, m, single, gain, singleFirst, out, out1, copy0, copy1, run, goal); break;
        case 2: upFusedStepping<2> (dense, pairs, m, single, gain, singleFirst, out, out1, copy0, copy1, run, goal); break;
        case 3: upFusedStepping<3> (dense, pairs, m, single, gain, singleFirst, out, out1, copy0, copy1, run, goal); break;
        default: upFusedStepping<4> (dense, pairs, m, single, gain, singleFirst, out, out1, copy0, copy1, run, goal); break;
    }
}

Z47_FUSED_TARGET void downKernelFma (const HalfbandPhaseFilter& dense, const double* pairs, int m,
                                     const double* single, double gain, double* out0, double* out1,
                                     double* even, double* odd) noexcept
{
    fusedRun (dense, pairs, m, DownSink { single, gain, out0, out1, even, odd });
}

#undef Z47_FUSED_TARGET

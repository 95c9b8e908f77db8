// The soul saturator's memoryless stages written once over the register W (see SoulKernels.h).
// Included by SoulAvx2.cpp and SoulAvx512.cpp after WideLanes.h, inside the namespace and target of
// one width, with shaperLanes naming the shapers of that width. No include guard.

template <class W, bool Settled>
void secondStage (const double* y1s, double* hs, double* ws, int registers, const soulKernels::SoulLanes& lanes,
                  double clipGain) noexcept
{
    // Each pass takes N registers and there is no tail loop, so registers must be a multiple of N
    // here or the last pass reads and writes beyond the buffers.
    constexpr int N = soulKernels::soulGroup;
    const W one = broadcast<W> (1.0);
    const W clipMix = broadcast<W> (clipGain);
    for (int k0 = 0; k0 < registers; k0 += N)
    {
        W y1[N], A[N], B[N], c[N], t[N], h[N];
        for (int j = 0; j < N; ++j)
        {
            y1[j] = load (y1s + lanesOfW * (k0 + j));
            A[j] = laneValue<Settled> (lanes.a, lanes.constantA, k0 + j);
            B[j] = laneValue<Settled> (lanes.b, lanes.constantB, k0 + j);
            c[j] = mul (B[j], y1[j]);
        }
        shaperLanes::softClipCubics<N> (c);
        for (int j = 0; j < N; ++j)
        {
            // A scales a blend of the clipped B y1, weighted by clipGain, and the direct y1,
            // weighted by 1 - B; at B = 1 the direct part is zero.
            t[j] = mul (A[j], mulAdd (c[j], clipMix, mul (sub (one, B[j]), y1[j])));
            // The shapers write over their argument, so t goes into two arrays: c for the clip
            // that feeds ws, h for the sine that feeds hs.
            c[j] = t[j];
            h[j] = t[j];
        }
        shaperLanes::softClipCubics<N> (c);
        shaperLanes::sineShapers<N> (h);
        for (int j = 0; j < N; ++j)
        {
            store (ws + lanesOfW * (k0 + j), mulAdd (c[j], clipMix, y1[j]));
            store (hs + lanesOfW * (k0 + j), h[j]);
        }
    }
}

template <class W, bool Settled>
void firstStage (const double* xs, double* out, int registers, const soulKernels::SoulLanes& lanes, bool mod,
                 double clipGain) noexcept
{
    constexpr int N = soulKernels::soulGroup;
    const W one = broadcast<W> (1.0);
    const W clipMix = broadcast<W> (clipGain);
    for (int k0 = 0; k0 < registers; k0 += N)
    {
        W x[N], v[N];
        for (int j = 0; j < N; ++j)
        {
            x[j] = load (xs + lanesOfW * (k0 + j));
            // The drive into the shaper is B with mod and A without; mod is one value for the
            // whole call.
            v[j] = mul (mod ? laneValue<Settled> (lanes.b, lanes.constantB, k0 + j)
                            : laneValue<Settled> (lanes.a, lanes.constantA, k0 + j),
                        x[j]);
        }
        if (mod)
        {
            shaperLanes::softClipCubics<N> (v);
            for (int j = 0; j < N; ++j)
            {
                // v now holds the clipped B x, so B is fetched again for the direct share. G
                // multiplies last and scales both shares alike.
                const W B = laneValue<Settled> (lanes.b, lanes.constantB, k0 + j);
                const W G = laneValue<Settled> (lanes.g, lanes.constantG, k0 + j);
                store (out + lanesOfW * (k0 + j), mul (mulAdd (v[j], clipMix, mul (sub (one, B), x[j])), G));
            }
        }
        else
        {
            shaperLanes::sineShapers<N> (v);
            for (int j = 0; j < N; ++j)
                store (out + lanesOfW * (k0 + j), v[j]);
        }
    }
}

// The stages settled or ramping, registers counted in four-lane registers.
template <class W>
void firstStageOf (bool settled, const double* xs, double* out, int registers, const soulKernels::SoulLanes& lanes,
                   bool mod, double clipGain) noexcept
{
    // The same samples counted in registers of W: a chunk of 64 is 16 four-lane registers, so 16 *
    // 4 / 8 = 8 for __m512d, two passes of soulGroup. The division truncates, so registers must
    // fill whole passes.
    const int count = registers * 4 / lanesOfW;
    if (settled)
        firstStage<W, true> (xs, out, count, lanes, mod, clipGain);
    else
        firstStage<W, false> (xs, out, count, lanes, mod, clipGain);
}

template <class W>
void secondStageOf (bool settled, const double* y1s, double* hs, double* ws, int registers,
                    const soulKernels::SoulLanes& lanes, double clipGain) noexcept
{
    // The settled argument, not lanes.settled, picks the instantiation, so the way ramp values are
    // read is fixed at compile time, outside the loops.
    const int count = registers * 4 / lanesOfW;
    if (settled)
        secondStage<W, true> (y1s, hs, ws, count, lanes, clipGain);
    else
        secondStage<W, false> (y1s, hs, ws, count, lanes, clipGain);
}

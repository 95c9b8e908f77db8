// The O2 stage's memoryless pass written once over the register W (see O2Kernels.h). Included by
// O2Avx2.cpp and O2Avx512.cpp after WideLanes.h, inside the namespace and target of one width,
// with shaperLanes naming the shapers of that width. No include guard.

// AllClip: every lane's clip amount is above 0 (settled ones), so every lane takes the clip stage.
template <class W, bool Settled, bool AllClip = false>
void o2Shapers (const double* es, double* hSum, double* hBase, double* lSum, double* lBase, int registers,
                const o2Kernels::O2Lanes& lanes, double clipGain) noexcept
{
    constexpr int N = o2Kernels::o2Group;
    const W one = broadcast<W> (1.0);
    const W clipMix = broadcast<W> (clipGain);
    const W zero = broadcast<W> (0.0);
    for (int k0 = 0; k0 < registers; k0 += N)
    {
        W e[N], amount[2 * N], c[2 * N], s[2 * N];
        for (int j = 0; j < N; ++j)
        {
            const int k = k0 + j;
            e[j] = load (es + lanesOfW * k);
            amount[j] = laneValue<Settled> (lanes.sumClip, lanes.constantSumClip, k);
            amount[N + j] = laneValue<Settled> (lanes.clip, lanes.constantClip, k);
            s[j] = laneValue<Settled> (lanes.sumSine, lanes.constantSumSine, k);
            s[N + j] = laneValue<Settled> (lanes.sine, lanes.constantSine, k);
            c[j] = mul (amount[j], e[j]);
            c[N + j] = mul (amount[N + j], e[j]);
        }
        shaperLanes::softClipCubics<2 * N> (c);
        W v[2 * N], h[2 * N];
        for (int j = 0; j < 2 * N; ++j)
        {
            const W x = e[j % N];
            const W clipped = mulAdd (c[j], clipMix, mul (sub (one, amount[j]), x));
            v[j] = AllClip ? clipped : select (greaterThan (amount[j], zero), clipped, x);
            h[j] = mul (v[j], s[j]);
        }
        shaperLanes::sineShapers<N> (h);
        shaperLanes::sineShapers<N> (h + N);
        for (int j = 0; j < N; ++j)
        {
            const int k = k0 + j;
            store (hSum + lanesOfW * k, h[j]);
            store (hBase + lanesOfW * k, h[N + j]);
            store (lSum + lanesOfW * k, mul (sub (one, s[j]), v[j]));
            store (lBase + lanesOfW * k, mul (sub (one, s[N + j]), v[N + j]));
        }
    }
}

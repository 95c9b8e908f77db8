// MOD saturation's memoryless pass written once over the register W (see ModKernels.h). Included
// by ModAvx2.cpp and ModAvx512.cpp after WideLanes.h, inside the namespace and target of one width,
// with shaperLanes naming the shapers of that width (ShapersAvx2.h, ShapersAvx512.h). No include
// guard.

// The clip stage and sine chain of modKernels::modGroup registers at a time, the signal read from the
// channels' n samples.
template <class W>
void modShapers (const double* drive, const double* left, const double* right, int n, double* hs, double* ls,
                 int registers, double clipPerDb, double sinePerDb) noexcept
{
    constexpr int N = modKernels::modGroup;
    const W one = broadcast<W> (1.0);
    const W clipMix = broadcast<W> (clipMixGain);
    const W zero = broadcast<W> (0.0);
    const W clipScale = broadcast<W> (clipPerDb), sineScale = broadcast<W> (sinePerDb);
    for (int k0 = 0; k0 < registers; k0 += N)
    {
        W x[N], clip[N], sine[N], c[N];
        Mask clipping[N];
        int anyClip = 0;
        for (int j = 0; j < N; ++j)
        {
            const W d = load (drive + lanesOfW * (k0 + j));
            x[j] = shaperLanes::pairsOfChannels (left, right, n, k0 + j);
            clip[j] = mul (d, clipScale);
            sine[j] = mul (d, sineScale);
            c[j] = mul (clip[j], x[j]);
            clipping[j] = greaterThan (clip[j], zero);
            anyClip |= lanesOf (clipping[j]);
        }
        if (anyClip != 0)
        {
            shaperLanes::softClipCubics<N> (c);
            for (int j = 0; j < N; ++j)
            {
                const W clipped = mulAdd (c[j], clipMix, mul (sub (one, clip[j]), x[j]));
                x[j] = select (clipping[j], clipped, x[j]);
            }
        }
        W h[N];
        for (int j = 0; j < N; ++j)
            h[j] = mul (x[j], sine[j]);
        shaperLanes::sineShapers<N> (h);
        for (int j = 0; j < N; ++j)
        {
            store (hs + lanesOfW * (k0 + j), h[j]);
            store (ls + lanesOfW * (k0 + j), mul (sub (one, sine[j]), x[j]));
        }
    }
}

// The linked gain stage's gain line over whole registers, written once for both wide widths:
// x[k] *= from + k step with the product k step and the sum each rounded on their own, as the
// plain loop rounds them. Included by GainLineAvx2.cpp and GainLineAvx512.cpp after WideLanes.h,
// inside the namespace and target of one width. No include guard.

template <class W>
int line (double* x, int n, double from, double step) noexcept
{
    int k = 0;
    if (step == 0.0)
    {
        const auto g = splat (from);
        for (; k + lanesOfW <= n; k += lanesOfW)
            store (x + k, mul (load (x + k), g));
        return k;
    }
    const auto fromV = splat (from), stepV = splat (step), width = splat ((double) lanesOfW);
    auto index = countingFrom (0);
    for (; k + lanesOfW <= n; k += lanesOfW)
    {
        store (x + k, mul (load (x + k), add (fromV, mul (index, stepV))));
        index = add (index, width);
    }
    return k;
}

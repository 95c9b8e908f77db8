// The analog drift's kernels written once over the register W (see DriftKernels.h). Included by
// DriftAvx2.cpp and DriftAvx512.cpp after WideLanes.h, inside the namespace and target of one
// width. No include guard.

// The sine of x for |x| <= reductionLimit, lane by lane as the portable form's reducedSine.
template <class W>
[[gnu::always_inline]] inline W reducedSine (W x) noexcept
{
    using namespace analogDriftTerms;
    namespace fd = fastmath::detail;
    const auto magic = broadcast<W> (roundMagic);
    const auto shifted = add (mul (x, broadcast<W> (inversePi)), magic);
    const auto k = sub (shifted, magic);
    auto r = sub (x, mul (k, broadcast<W> (piPart0)));
    r = sub (r, mul (k, broadcast<W> (piPart1)));
    r = sub (r, mul (k, broadcast<W> (piPart2)));
    r = sub (r, mul (k, broadcast<W> (piPart3)));
    r = sub (r, mul (k, broadcast<W> (piPart4)));
    r = sub (r, mul (k, broadcast<W> (piPart5)));
    const auto r2 = mul (r, r);
    auto p = add (mul (r2, broadcast<W> (fd::sb17)), broadcast<W> (fd::sb15));
    p = add (mul (p, r2), broadcast<W> (fd::sb13));
    p = add (mul (p, r2), broadcast<W> (fd::sb11));
    p = add (mul (p, r2), broadcast<W> (fd::sb9));
    p = add (mul (p, r2), broadcast<W> (fd::sb7));
    p = add (mul (p, r2), broadcast<W> (fd::sb5));
    p = add (mul (p, r2), broadcast<W> (fd::sb3));
    p = add (mul (p, r2), broadcast<W> (fd::sb1));
    return bitXor (mul (p, r), lowBitAsSign (shifted));
}

// lanesOfW times from start, a term at a time; a lane whose argument lies beyond the reduction's
// range takes reference (out of line, so its sums are not fused here).
template <class W>
void driftRun (int index, int variant, double scale, int64_t start, double* out,
               double (*reference) (int, int, int64_t) noexcept) noexcept
{
    using namespace analogDriftTerms;
    const auto t = countingFrom (start);
    W sines[3];
    int beyond = 0;
    for (int i = 0; i < 3; ++i)
    {
        auto x = mul (mul (broadcast<W> (twoPi * frequencies[i]), broadcast<W> (scale)), t);
        x = add (x, broadcast<W> (1.37 * index));
        x = add (x, broadcast<W> (0.7));
        x = add (x, broadcast<W> (2.11 * variant));
        x = add (x, broadcast<W> (1.93 * i));
        beyond |= ~lanesOf (atMost (absolute (x), broadcast<W> (reductionLimit))) & everyLaneBits;
        sines[i] = reducedSine (x);
    }
    const auto sum = mul (broadcast<W> (0.5), add (add (sines[0], sines[1]), sines[2]));
    store (out, minimum (maximum (sum, broadcast<W> (-1.0)), broadcast<W> (1.0)));
    for (int lane = 0; lane < lanesOfW; ++lane)
        if ((beyond & (1 << lane)) != 0)
            out[lane] = reference (index, variant, start + lane);
}

// The dynamics processor's kernels that run at both wide widths, written once over the register
// W: the straight-line compressor's curve, the gains for reductions in dB and the link's blend.
// Every lane takes the two-lane code's operations in the same order with no sum fused into a
// product, so each width gives the two-lane results bit for bit. Included by DynamicsAvx2.cpp and
// DynamicsAvx512.cpp after WideLanes.h, inside the namespace and target of one width. No include
// guard.

// The straight-line compressor's curve (and GR limit), a register of interleaved envelope pairs
// at a time (lanesOfW / 2 samples): the constants, and one register's step.
template <class W>
struct LineCompressorLanes
{
    W limitGain, limitDb, limitLn, floorDb, zero, one, smallest, largestNormal, unityBelow, edgeLow, edgeHigh,
        edgeLowMargin, edgeHighMargin, kneeRef, mainRef, kneeLnRef, mainLnRef, kneeExponent, mainExponent;
    bool kneeOn, lowerAlways, upperNever;

    explicit LineCompressorLanes (const dynamicsKernels::CurveSetup& s) noexcept
        : limitGain (broadcast<W> (s.limitGain)), limitDb (broadcast<W> ((double) s.limitDb)),
          limitLn (broadcast<W> (s.limitLn)), floorDb (broadcast<W> (dynamicsBlock::floorDb)),
          zero (broadcast<W> (0.0)), one (broadcast<W> (1.0)), smallest (broadcast<W> (DBL_MIN)),
          largestNormal (broadcast<W> (DBL_MAX)),
          unityBelow (broadcast<W> (s.kneeOn ? std::min (s.kneeRef, s.mainRef) : s.mainRef)),
          edgeLow (broadcast<W> (s.edgeLow)), edgeHigh (broadcast<W> (s.edgeHigh)),
          edgeLowMargin (broadcast<W> (dynamicsBlock::stepMargin * s.edgeLow)),
          edgeHighMargin (broadcast<W> (dynamicsBlock::stepMargin * s.edgeHigh)), kneeRef (broadcast<W> (s.kneeRef)),
          mainRef (broadcast<W> (s.mainRef)), kneeLnRef (broadcast<W> (s.kneeLnRef)),
          mainLnRef (broadcast<W> (s.mainLnRef)), kneeExponent (broadcast<W> (s.kneeExponent)),
          mainExponent (broadcast<W> (s.mainExponent)), kneeOn (s.kneeOn), lowerAlways (s.lowerAlways),
          upperNever (s.upperNever)
    {
    }

    // Samples i .. i + lanesOfW / 2 - 1 into the outputs; false (nothing written) where a lane
    // needs the per-sample code.
    template <bool withGains>
    [[gnu::always_inline]] bool step (const double* envelopes, int i, float* const* gainsOut,
                                      float* const* dbOut) const noexcept
    {
        // Lanes are (left, right) of sample i, then of sample i + 1, ...
        const auto e = load (envelopes + 2 * i);
        if (lanesOf (either (notAtLeast (e, smallest), notGreater (largestNormal, e))) != 0)
            return false;

        // Below both reference gains the gain is 1 whichever line applies.
        if (lanesOf (lessThan (e, unityBelow)) == everyLaneBits)
        {
            const auto limitedOne = lessThan (one, limitGain);
            if constexpr (withGains)
                storeByChannel (gainsOut[0], gainsOut[1], i, select (limitedOne, limitGain, one));
            storeByChannel (dbOut[0], dbOut[1], i, select (limitedOne, limitDb, zero));
            return true;
        }
        const auto lnE = dynamicsMath::log (e);
        auto inside = noLane();
        if (kneeOn)
        {
            const auto lower = lowerAlways ? everyLane() : greaterThan (e, edgeLow);
            const auto upper = upperNever ? noLane() : lessThan (e, edgeHigh);
            inside = both (lower, upper);
            auto edge = noLane();
            if (! lowerAlways)
                edge = either (edge, atMost (absolute (sub (e, edgeLow)), edgeLowMargin));
            if (! upperNever)
                edge = either (edge, atMost (absolute (sub (e, edgeHigh)), edgeHighMargin));
            if (lanesOf (edge) != 0)
                return false;
        }
        const auto ref = select (inside, kneeRef, mainRef);
        const auto lnRef = select (inside, kneeLnRef, mainLnRef);
        const auto exponent = select (inside, kneeExponent, mainExponent);
        const auto below = lessThan (e, ref);
        const auto lnG = select (below, zero, mul (exponent, sub (lnE, lnRef)));
        auto g = one;
        if constexpr (withGains)
            g = dynamicsMath::exp (lnG);
        auto db = mul (lnG, broadcast<W> (dynamicsBlock::twentyOverLn10));
        const auto limited = lessThan (lnG, limitLn);
        g = select (limited, limitGain, g);
        db = select (limited, limitDb, maximum (db, floorDb));
        if constexpr (withGains)
            storeByChannel (gainsOut[0], gainsOut[1], i, g);
        storeByChannel (dbOut[0], dbOut[1], i, db);
        return true;
    }
};

// The straight-line compressor's curve for count interleaved envelope pairs; returns how many
// samples it did (a whole number of registers: from the register with a lane for the per-sample
// code on, the rest is left to the caller).
template <class W, bool withGains>
int lineCompressorCurve (const dynamicsKernels::CurveSetup& s, const double* envelopes, int count, float* const* gainsOut,
                         float* const* dbOut) noexcept
{
    constexpr int samplesOfW = lanesOfW / 2;
    const LineCompressorLanes<W> curve (s);
    int i = 0;
    for (; i + samplesOfW <= count; i += samplesOfW)
        if (! curve.template step<withGains> (envelopes, i, gainsOut, dbOut))
            break;
    return i;
}

// DynamicsProcessor::gainsForDb over whole registers; the rest of count goes to tail.
template <class W>
void gainsForDb (const float* db0, const float* db1, float* gain0, float* gain1, int count,
                 void (*tail) (const float*, const float*, float*, float*, int) noexcept) noexcept
{
    using namespace dynamicsBlock;
    const auto floorDbV = broadcast<W> (floorDb);
    const auto scale = broadcast<W> (ln10Over20);
    const auto whole = count & ~(lanesOfW - 1);
    for (int i = 0; i < whole; i += lanesOfW)
    {
        // A full link leaves both channels the same reduction: their gains are worked out once.
        const auto a = loadSingles (db0 + i), b = loadSingles (db1 + i);
        const auto dbA = widen (a);
        const auto ga = narrow (zeroWhere (atMost (dbA, floorDbV), dynamicsMath::exp (mul (dbA, scale))));
        storeSingles (gain0 + i, ga);
        if (sameSingles (a, b))
            storeSingles (gain1 + i, ga);
        else
        {
            const auto dbB = widen (b);
            storeSingles (gain1 + i, narrow (zeroWhere (atMost (dbB, floorDbV), dynamicsMath::exp (mul (dbB, scale)))));
        }
    }
    tail (db0 + whole, db1 + whole, gain0 + whole, gain1 + whole, count - whole);
}

// The link's blend of each channel's reduction with the larger one by u, over whole registers (the
// rest by dynamicsBlock::linkBlend), then the gains.
template <class W>
void linkGains (float* db0, float* db1, float* gain0, float* gain1, int count, double u,
                void (*gains) (const float*, const float*, float*, float*, int) noexcept) noexcept
{
    const auto keep = broadcast<W> (1.0 - u), share = broadcast<W> (u);
    const auto whole = count & ~(lanesOfW - 1);
    for (int i = 0; i < whole; i += lanesOfW)
    {
        const auto a = widen (loadSingles (db0 + i));
        const auto b = widen (loadSingles (db1 + i));
        const auto m = minimum (b, a); // std::min (a, b)
        storeSingles (db0 + i, narrow (add (mul (keep, a), mul (share, m))));
        storeSingles (db1 + i, narrow (add (mul (keep, b), mul (share, m))));
    }
    dynamicsBlock::linkBlend (db0 + whole, db1 + whole, count - whole, u);
    gains (db0, db1, gain0, gain1, count);
}

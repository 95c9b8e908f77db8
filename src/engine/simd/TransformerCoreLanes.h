// Two-lane model of TransformerCore.cpp, included there once per instruction set inside its own
// namespace; relies on V, expTableSize and expTable declared before it, on lanesBlend (whether
// the instruction set has blendv) and lanesFuse (whether it has FMA). Where TRANSFORMER_FOUR_LANES
// is defined (builds with AVX2 and FMA), also the four-lane model that steps two transformers in
// one register. No include guard.
//
// The arithmetic is written once for both widths (templates over the register type W), and every
// product that meets a sum goes through mulAdd and its kin: with FMA each is one fused operation,
// so a lane rounds the same way whatever code the compiler shares around it (two models or one).

inline V splat (double x) noexcept { return _mm_set1_pd (x); }
inline V lanes (double lane0, double lane1) noexcept { return _mm_set_pd (lane1, lane0); }
// a where mask (all ones or all zeros per lane), b elsewhere
inline V select (V mask, V a, V b) noexcept
{
    if constexpr (lanesBlend)
        return _mm_blendv_pd (b, a, mask);
    else
        return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b));
}
inline V absolute (V x) noexcept { return _mm_andnot_pd (_mm_set1_pd (-0.0), x); }
inline V bitAnd (V a, V b) noexcept { return _mm_and_pd (a, b); }
inline V cmpGt (V a, V b) noexcept { return _mm_cmpgt_pd (a, b); }
inline V cmpLe (V a, V b) noexcept { return _mm_cmple_pd (a, b); }
inline V minimum (V a, V b) noexcept { return _mm_min_pd (a, b); }
inline V maximum (V a, V b) noexcept { return _mm_max_pd (a, b); }
// a b + c, a b - c and c - a b
inline V mulAdd (V a, V b, V c) noexcept
{
    if constexpr (lanesFuse)
        return _mm_fmadd_pd (a, b, c);
    else
        return a * b + c;
}
inline V mulSub (V a, V b, V c) noexcept
{
    if constexpr (lanesFuse)
        return _mm_fmsub_pd (a, b, c);
    else
        return a * b - c;
}
inline V negMulAdd (V a, V b, V c) noexcept
{
    if constexpr (lanesFuse)
        return _mm_fnmadd_pd (a, b, c);
    else
        return c - a * b;
}

#if defined(TRANSFORMER_FOUR_LANES)
using Q = __m256d;

inline Q select (Q mask, Q a, Q b) noexcept { return _mm256_blendv_pd (b, a, mask); }
inline Q absolute (Q x) noexcept { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), x); }
inline Q bitAnd (Q a, Q b) noexcept { return _mm256_and_pd (a, b); }
inline Q cmpGt (Q a, Q b) noexcept { return _mm256_cmp_pd (a, b, _CMP_GT_OQ); }
inline Q cmpLe (Q a, Q b) noexcept { return _mm256_cmp_pd (a, b, _CMP_LE_OQ); }
inline Q minimum (Q a, Q b) noexcept { return _mm256_min_pd (a, b); }
inline Q maximum (Q a, Q b) noexcept { return _mm256_max_pd (a, b); }
inline Q mulAdd (Q a, Q b, Q c) noexcept { return _mm256_fmadd_pd (a, b, c); }
inline Q mulSub (Q a, Q b, Q c) noexcept { return _mm256_fmsub_pd (a, b, c); }
inline Q negMulAdd (Q a, Q b, Q c) noexcept { return _mm256_fnmadd_pd (a, b, c); }
#endif

template <class W>
inline W broadcast (double x) noexcept
{
    if constexpr (sizeof (W) == sizeof (V))
        return _mm_set1_pd (x);
#if defined(TRANSFORMER_FOUR_LANES)
    else
        return _mm256_set1_pd (x);
#endif
}

template <class W>
inline W zeros() noexcept
{
    return broadcast<W> (0.0);
}

// 2^(k >> 8) 2^((k & 255) / 256) for k = shifted - magic taken as integers
inline V tableScale (V shifted, V magic) noexcept
{
    const __m128i k = _mm_sub_epi64 (_mm_castpd_si128 (shifted), _mm_castpd_si128 (magic));
    const int j0 = _mm_cvtsi128_si32 (k) & (expTableSize - 1);
    const int j1 = _mm_cvtsi128_si32 (_mm_unpackhi_epi64 (k, k)) & (expTableSize - 1);
    const V step = _mm_loadh_pd (_mm_load_sd (expTable.value + j0), expTable.value + j1);
    return _mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (step), _mm_slli_epi64 (_mm_srli_epi64 (k, 8), 52)));
}

#if defined(TRANSFORMER_FOUR_LANES)
inline Q tableScale (Q shifted, Q magic) noexcept
{
    const __m256i k = _mm256_sub_epi64 (_mm256_castpd_si256 (shifted), _mm256_castpd_si256 (magic));
    const __m256i j = _mm256_and_si256 (k, _mm256_set1_epi64x (expTableSize - 1));
    const Q step = _mm256_i64gather_pd (expTable.value, j, 8);
    return _mm256_castsi256_pd (_mm256_add_epi64 (_mm256_castpd_si256 (step), _mm256_slli_epi64 (_mm256_srli_epi64 (k, 8), 52)));
}
#endif

// TransformerCore::exp2Over256.
template <class W>
[[gnu::always_inline]] inline W exp2Steps (W y) noexcept
{
    // y = k + f with integral k, |f| <= 1/2: 2^(y / 256) = 2^(k >> 8) 2^((k & 255) / 256) e^(f ln2 / 256)
    const W magic = broadcast<W> (6755399441055744.0); // 1.5 * 2^52: adding it rounds to an integer in the low bits
    const W shifted = y + magic;
    const W f = y - (shifted - magic);
    const W scale = tableScale (shifted, magic);

    // e^(f ln2 / 256) to degree 4 in f: the remainder stays below 3.8e-17
    constexpr double r = 0.69314718055994530942 / expTableSize;
    constexpr double c2 = r * r / 2.0, c3 = c2 * r / 3.0, c4 = c3 * r / 4.0;
    const W f2 = f * f;
    const W p = mulAdd (f2 * f2, broadcast<W> (c4),
                        mulAdd (f2, mulAdd (f, broadcast<W> (c3), broadcast<W> (c2)), mulAdd (f, broadcast<W> (r), broadcast<W> (1.0))));
    return p * scale;
}

constexpr double argumentLimitSteps = 80.0 * TransformerCore::stepsPerNeper; // tanh argument clamped to +-40
constexpr double stepNepers = 0.69314718055994530942 / expTableSize;

template <class W>
inline W clampedArgument (W y) noexcept
{
    return minimum (maximum (y, broadcast<W> (-argumentLimitSteps)), broadcast<W> (argumentLimitSteps));
}

// e^t for |t| <= expChangeLimit (four table steps), to degree 6: the remainder t^7 / 5040 stays
// below 3.4e-18, the rounding of its evaluation below 4e-16. Multiplies an exponential already at
// hand by the change of its argument.
constexpr double expChangeLimitSteps = 4.0;
constexpr double expChangeLimit = expChangeLimitSteps * stepNepers;
static_assert (expChangeLimit == TransformerCore::smallChangeLimit);

[[gnu::always_inline]] inline V expOfChange (V t) noexcept
{
    const V t2 = t * t;
    const V t4 = t2 * t2;
    return ((t + 1.0) + t2 * (t * (1.0 / 6.0) + 0.5))
           + t4 * ((t * (1.0 / 120.0) + (1.0 / 24.0)) + t2 * (1.0 / 720.0));
}

// Per-lane constants of the channel models, read once per block. Every member is one register.
template <class W>
struct LaneConstants
{
    W currentPerH, currentPerB, seriesR, divider, fluxRate, loadDivider;
    W yPerB, yPerM; // y = yPerB b - yPerM m
    W Ms, alpha, oneMinusC, oneMinusCK, irreversibleFloor;
    W gapBound;
    W cD, alphaCD, oneMinusCKCD, reversibleSum, irreversibleSum, cA;
    W maxB, substepThreshold, minusMs;
    W restB, restM, restU;
    // h dB/dt = h (kIn input - kB b + kM m): the reference's current and flux rate folded together
    W kIn, kB, kM;
    // the argument's change in nepers of E per change of b and m
    W tPerB, tPerM;
    // the slope's quotient per unit h dB/dt, as polynomials in E (see slopeFactor)
    W numRPerE;                 // reversible numerator / E
    W sumRLinear;               // reversible sum = E (E + sumRLinear) + 1
    W numICubic;                // numICubic (E^2 + E) + |G| (numIE2 E^2 + numIE1 E + numIE0)
    W numIE2, numIE1, numIE0;
    W sumIE3, sumIE2, sumIE1;   // sumIE3 (E^3 + 1) + sumIE2 E^2 + sumIE1 E + |G| (...)
    W sumIGE2, sumIGE1, sumIGE0;
    // the load voltage times outScale: x outPerX - b outPerB + m outPerM
    W outPerX, outPerB, outPerM;

    LaneConstants() noexcept = default;

    // the two channels of one transformer (W = V)
    LaneConstants (const TransformerCore::ChannelModel& a, const TransformerCore::ChannelModel& b) noexcept
    {
        using CM = TransformerCore::ChannelModel;
        const auto pair = [&a, &b] (double CM::* member) { return lanes (a.*member, b.*member); };
        const auto both = [&a, &b] (auto f) { return lanes (f (a), f (b)); };
        currentPerH = pair (&CM::currentPerH);
        currentPerB = pair (&CM::currentPerB);
        seriesR = pair (&CM::seriesR);
        divider = pair (&CM::divider);
        fluxRate = pair (&CM::fluxRate);
        loadDivider = pair (&CM::loadDivider);
        const double steps = 2.0 * TransformerCore::stepsPerNeper;
        yPerB = both ([steps] (const CM& ch) { return steps * TransformerCore::inverseMu0 * ch.inverseA; });
        yPerM = both ([steps] (const CM& ch) { return steps * (1.0 - ch.alpha) * ch.inverseA; });
        Ms = pair (&CM::Ms);
        minusMs = _mm_sub_pd (_mm_setzero_pd(), Ms);
        alpha = pair (&CM::alpha);
        oneMinusC = pair (&CM::oneMinusC);
        oneMinusCK = pair (&CM::oneMinusCK);
        irreversibleFloor = both ([] (const CM& ch) { return ch.oneMinusCK - 1.0e-9; });
        gapBound = pair (&CM::gapBound);
        // c dMan = cD E / D^2 and c alpha dMan = cA E / D^2
        cD = both ([] (const CM& ch) { return 4.0 * ch.c * ch.MsOverA; });
        cA = both ([] (const CM& ch) { return 4.0 * ch.cAlpha * ch.MsOverA; });
        alphaCD = both ([] (const CM& ch) { return ch.alpha * 4.0 * ch.c * ch.MsOverA; });
        oneMinusCKCD = both ([] (const CM& ch) { return ch.oneMinusCK * 4.0 * ch.c * ch.MsOverA; });
        reversibleSum = both ([] (const CM& ch) { return 4.0 * ch.c * ch.MsOverA - 4.0 * ch.cAlpha * ch.MsOverA; });
        irreversibleSum = both ([] (const CM& ch)
                                { return ch.alpha * (4.0 * ch.c * ch.MsOverA - 4.0 * ch.cAlpha * ch.MsOverA); });
        maxB = pair (&CM::maxB);
        substepThreshold = pair (&CM::substepThreshold);
        restB = pair (&CM::restB);
        restM = pair (&CM::restM);
        restU = pair (&CM::restU);
        kIn = both ([] (const CM& ch) { return ch.divider * ch.fluxRate; });
        kB = both ([] (const CM& ch)
                   { return ch.divider * ch.fluxRate * ch.seriesR * (TransformerCore::inverseMu0 * ch.currentPerH + ch.currentPerB); });
        kM = both ([] (const CM& ch) { return ch.divider * ch.fluxRate * ch.seriesR * ch.currentPerH; });
        tPerB = yPerB * splat (stepNepers);
        tPerM = yPerM * splat (stepNepers);

        // slopeFactor's polynomials in E (D = E + 1)
        const double i = TransformerCore::inverseMu0;
        numRPerE = both ([i] (const CM& ch) { return i * 4.0 * ch.c * ch.MsOverA; });
        sumRLinear = both ([] (const CM& ch) { return 2.0 + (4.0 * ch.c * ch.MsOverA - 4.0 * ch.cAlpha * ch.MsOverA); });
        numICubic = both ([i] (const CM& ch) { return i * ch.oneMinusCK * 4.0 * ch.c * ch.MsOverA; });
        numIE2 = both ([i] (const CM& ch) { return i * ch.oneMinusC; });
        numIE1 = both ([i] (const CM& ch) { return i * (2.0 * ch.oneMinusC - ch.alpha * 4.0 * ch.c * ch.MsOverA); });
        numIE0 = numIE2;
        sumIE3 = oneMinusCK;
        sumIE2 = both ([] (const CM& ch)
                       { return ch.oneMinusCK * (3.0 + (4.0 * ch.c * ch.MsOverA - 4.0 * ch.cAlpha * ch.MsOverA)); });
        sumIE1 = sumIE2;
        sumIGE2 = oneMinusC - alpha;
        sumIGE1 = both ([] (const CM& ch)
                        { return 2.0 * (ch.oneMinusC - ch.alpha)
                                 - ch.alpha * (4.0 * ch.c * ch.MsOverA - 4.0 * ch.cAlpha * ch.MsOverA); });
        sumIGE0 = sumIGE2;
    }

    void setOutputScale (double outScale) noexcept
    {
        const V perX = divider * loadDivider * splat (outScale);
        outPerX = perX;
        outPerB = mulAdd (splat (TransformerCore::inverseMu0), currentPerH, currentPerB) * seriesR * perX;
        outPerM = currentPerH * seriesR * perX;
    }

    W argument (W b, W m) const noexcept { return mulSub (b, yPerB, m * yPerM); }
};
using Lanes = LaneConstants<V>;

// h dM/dt / (h dB/dt) at (b, m) with E = e^2x there, for the sign of the motion hdBdt: the
// reference's num / (mu0 (den + num)) as one quotient of polynomials in E, multiplied through by D^2
// (reversible) or by D^2 and the irreversible denominator times D, the numerators over mu0:
//     numR = cD E,  sumR = D^2 + reversibleSum E,
//     numI = oneMinusCKCD E D + |G| (oneMinusC D^2 - alphaCD E),
//     sumI = oneMinusCK D sumR + |G| ((oneMinusC - alpha) D^2 - irreversibleSum E),
// expanded in E. The quotient hangs on (m, E) alone, so the division runs alongside the work on
// hdBdt, and the step's dm is hdBdt times it.
// The irreversible part counts where the gap lies along the motion, G hdBdt > 0 (the reference's
// test but where hdBdt = 0, where dm is zero either way, or where the product underflows, where
// |G| is so small that both quotients agree far below rounding), and its denominator
// (1 - c) k - alpha |gap| exceeds 1e-9. The reference's guard 1 - c alpha dMan > 1e-12 (never false
// for the two materials: c alpha Ms / a stays below 0.23); its other guard, num >= 0, holds by
// construction.
template <class W>
[[gnu::always_inline]] inline W slopeFactor (const LaneConstants<W>& c, W m, W E, W hdBdt) noexcept
{
    const W zero = zeros<W>();
    const W one = broadcast<W> (1.0);

    const W E2 = E * E;
    const W D = E + one;
    const W D2 = D * D;
    const W G = mulSub (E, c.Ms - m, c.Ms + m);
    const W absG = absolute (G);

    const W along = cmpGt (G * hdBdt, zero);
    const W irreversible = bitAnd (along, cmpGt (c.irreversibleFloor * D, c.alpha * absG));
    const W valid = cmpGt (negMulAdd (c.cA, E, D2), D2 * 1.0e-12);

    // |G| times its polynomial last, so that the quotient waits on no more than the sum does
    const W numR = c.numRPerE * E;
    const W sumR = mulAdd (E + c.sumRLinear, E, one);
    const W numI = mulAdd (absG, mulAdd (E2, c.numIE2, mulAdd (E, c.numIE1, c.numIE0)), c.numICubic * (E2 + E));
    const W sumI = mulAdd (absG, mulAdd (E2, c.sumIGE2, mulAdd (E, c.sumIGE1, c.sumIGE0)),
                           mulAdd (E2, mulAdd (E, c.sumIE3, c.sumIE2), mulAdd (E, c.sumIE1, c.sumIE3)));

    const W num = select (bitAnd (valid, irreversible), numI, bitAnd (valid, numR));
    const W sum = select (irreversible, sumI, sumR);
    return num / sum;
}

// E e^t for |t| <= expChangeLimit, expOfChange's series with E folded into its coefficients, so
// the product is no extra step after the series.
template <class W>
struct ExpSeries
{
    W e0, e2, e3, e4, e5, e6; // E / k!

    explicit ExpSeries (W E) noexcept
        : e0 (E), e2 (E * 0.5), e3 (E * (1.0 / 6.0)), e4 (E * (1.0 / 24.0)), e5 (E * (1.0 / 120.0)), e6 (E * (1.0 / 720.0))
    {
    }

    [[gnu::always_inline]] W at (W t) const noexcept
    {
        const W t2 = t * t;
        const W t4 = t2 * t2;
        return mulAdd (t4, mulAdd (t2, e6, mulAdd (t, e5, e4)), mulAdd (t2, mulAdd (t, e3, e2), mulAdd (t, e0, e0)));
    }
};

// h dB/dt = (h kIn) input - (h kB) b + (h kM) m for h = T / 2 and T, and over a substep
template <class W>
struct StepFactors
{
    W inHalf, bHalf, mHalf, inFull, bFull, mFull;

    static StepFactors over (const LaneConstants<W>& c, W h) noexcept
    {
        const W halfH = h * 0.5;
        return { halfH * c.kIn, halfH * c.kB, halfH * c.kM, h * c.kIn, h * c.kB, h * c.kM };
    }
};

// The pieces of a midpoint step: h dB/dt at the start (input u) and at the midpoint (input um,
// the state moved by hd1 and dm1), and the change of the argument in nepers of E for a move hd
// with quotient q (one rounding after the quotient, as it is on the step's critical path).
template <class W>
[[gnu::always_inline]] inline W startSlope (const StepFactors<W>& f, W u, W b, W m) noexcept
{
    return mulAdd (m, f.mHalf, mulSub (u, f.inHalf, b * f.bHalf));
}

template <class W>
[[gnu::always_inline]] inline W midSlope (const StepFactors<W>& f, W um, W bm, W m, W dm1) noexcept
{
    return mulAdd (dm1, f.mFull, mulAdd (m, f.mFull, mulSub (um, f.inFull, bm * f.bFull)));
}

template <class W>
[[gnu::always_inline]] inline W stepChange (const LaneConstants<W>& c, W hd, W q) noexcept
{
    return negMulAdd (hd * c.tPerM, q, hd * c.tPerB);
}

// Within range of the table's argument limit the exponentials move by e^t; y only picks the branch.
template <class W>
inline W inRangeOf (W y) noexcept
{
    return cmpLe (absolute (y), broadcast<W> (argumentLimitSteps - 2.0 * expChangeLimitSteps));
}

template <class W>
inline W outputOf (const LaneConstants<W>& c, W x, W b, W m) noexcept
{
    return mulAdd (m, c.outPerM, mulSub (x, c.outPerX, b * c.outPerB));
}

// Where the state (m, with E = e^2x there) lies beyond the gap bound, |Man - m| > gapBound: with
// G = (Man - m) D as in slopeFactor, |G| > gapBound D. Off the step's critical path.
template <class W>
[[gnu::always_inline]] inline W beyondGapBound (const LaneConstants<W>& c, W m, W E) noexcept
{
    const W G = mulSub (E, c.Ms - m, c.Ms + m);
    return cmpGt (absolute (G), mulAdd (E, c.gapBound, c.gapBound));
}

// The channel model of each lane, for the rare scalar work.
template <size_t lanesOfW>
struct LaneModels
{
    const TransformerCore::ChannelModel* model[lanesOfW];
};

template <class W>
struct BoundedLanes
{
    W m;
    int moved; // one bit a lane
};

// ChannelModel::boundedMagnetisation on the lanes of (b, m) set in mask (one bit a lane). Out of
// line and on values alone, so that the models' state stays in registers on the hot path.
template <class W, size_t lanesOfW>
[[gnu::noinline]] BoundedLanes<W> boundLanes (LaneModels<lanesOfW> models, int mask, W b, W m) noexcept
{
    static_assert (sizeof (W) == lanesOfW * sizeof (double));
    double bs[lanesOfW], ms[lanesOfW];
    std::memcpy (bs, &b, sizeof b);
    std::memcpy (ms, &m, sizeof m);
    int moved = 0;
    for (int lane = 0; lane < (int) lanesOfW; ++lane)
    {
        if (((mask >> lane) & 1) == 0)
            continue;
        const double bounded = models.model[lane]->boundedMagnetisation (bs[lane], ms[lane]);
        if (bounded != ms[lane])
        {
            ms[lane] = bounded;
            moved |= 1 << lane;
        }
    }
    BoundedLanes<W> out { m, moved };
    std::memcpy (&out.m, ms, sizeof ms);
    return out;
}

// A midpoint step's trial with the series' exponential at the midpoint: the slopes, the changes
// of the argument over the first half (t) and over the whole step, and whether (b, m) lay in range.
template <class W>
struct MidpointTrial
{
    W inRange, bm, mm, t, Em, hd2, q2, change;
};

template <class W>
[[gnu::always_inline]] inline MidpointTrial<W> trialMidpoint (const LaneConstants<W>& c, const StepFactors<W>& f,
                                                              const ExpSeries<W>& series, W hd1, W um, W b, W m,
                                                              W e) noexcept
{
    MidpointTrial<W> r;
    r.inRange = inRangeOf (c.argument (b, m));
    const W q1 = slopeFactor (c, m, e, hd1);
    const W dm1 = hd1 * q1;
    r.bm = b + hd1;
    r.mm = m + dm1;
    r.t = stepChange (c, hd1, q1);
    r.Em = series.at (r.t);
    r.hd2 = midSlope (f, um, r.bm, m, dm1);
    r.q2 = slopeFactor (c, r.mm, r.Em, r.hd2);
    r.change = stepChange (c, r.hd2, r.q2);
    return r;
}

// The constants of both models: the per-lane ones with the output scale, the substep counts and
// the step factors over a sample and over a substep. TransformerCore keeps them from block to block
// and builds them afresh where their inputs change.
struct TwoLaneConstants
{
    Lanes c;
    V substepCount, inverseSubsteps;
    StepFactors<V> whole, sub;

    TwoLaneConstants (const TransformerCore::ChannelModel& a, const TransformerCore::ChannelModel& b,
                      double outputScale) noexcept
        : c (a, b),
          substepCount (lanes ((double) a.substeps, (double) b.substeps)),
          inverseSubsteps (splat (1.0) / substepCount),
          whole (StepFactors<V>::over (c, lanes (a.T, b.T))),
          sub (StepFactors<V>::over (c, lanes (a.T, b.T) / substepCount))
    {
        c.setOutputScale (outputScale);
    }
};

// Whether the carried exponentials of a pair of channel models still belong to their states (and
// to one age): a model built on them takes them up, else works them out afresh.
inline bool keptExponentials (const TransformerCore::ChannelModel& a, const TransformerCore::ChannelModel& b) noexcept
{
    return a.B == a.expB && a.M == a.expM && b.B == b.expB && b.M == b.expM && a.expAge == b.expAge;
}

// A lane's state back into its channel model, the exponential carried with it, and the overflows
// and gap bounds counted meanwhile.
inline void storeChannel (TransformerCore::ChannelModel& ch, double b, double m, double u, double e, int32_t age,
                          int32_t overflows, int32_t bounds) noexcept
{
    ch.B = ch.expB = b;
    ch.M = ch.expM = m;
    ch.u = u;
    ch.anhystereticExp = e;
    ch.expAge = age;
    ch.overflowCount += overflows;
    ch.gapBoundCount += bounds;
}

// Both models over a block: their constants, and the state in registers.
struct TwoLaneModel
{
    const TwoLaneConstants& k;
    const Lanes& c;
    const StepFactors<V>& whole;
    const StepFactors<V>& sub;
    V B, M, U;
    V E; // e^2x at (B, M)
    int32_t expAge;
    int32_t overflows[2] = { 0, 0 };
    int32_t bounds[2] = { 0, 0 };       // states brought back within the gap bound
    LaneModels<2> models;

    TwoLaneModel (const TwoLaneConstants& constants, const TransformerCore::ChannelModel& a,
                  const TransformerCore::ChannelModel& b) noexcept
        : k (constants),
          c (constants.c),
          whole (constants.whole),
          sub (constants.sub),
          B (lanes (a.B, b.B)),
          M (lanes (a.M, b.M)),
          U (lanes (a.u, b.u)),
          models { { &a, &b } }
    {
        // the carried exponential where it still belongs to the state, both lanes afresh otherwise
        if (keptExponentials (a, b))
        {
            E = lanes (a.anhystereticExp, b.anhystereticExp);
            expAge = a.expAge;
        }
        else
        {
            refreshExp();
        }
    }

    void refreshExp() noexcept
    {
        E = exp2Steps (clampedArgument (c.argument (B, M)));
        expAge = 0;
    }

    void store (TransformerCore::ChannelModel& a, TransformerCore::ChannelModel& b) const noexcept
    {
        const auto high = [] (V v) { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); };
        storeChannel (a, _mm_cvtsd_f64 (B), _mm_cvtsd_f64 (M), _mm_cvtsd_f64 (U), _mm_cvtsd_f64 (E), expAge, overflows[0],
                      bounds[0]);
        storeChannel (b, high (B), high (M), high (U), high (E), expAge, overflows[1], bounds[1]);
    }

    static bool smallChanges (V t, V inRange) noexcept
    {
        return _mm_movemask_pd (_mm_and_pd (_mm_cmple_pd (absolute (t), splat (expChangeLimit)), inRange)) == 3;
    }

    // One midpoint step from (b, m) with e = e^2x there, h dB/dt at the start hd1 and the input
    // at the midpoint um; returns e^2x at the new (b, m). The slopes' quotients hang on (m, e)
    // alone, and e^t multiplies e through the series' coefficients.
    [[gnu::always_inline]] V midpoint (const StepFactors<V>& f, V hd1, V um, V& b, V& m, V e) const noexcept
    {
        const V inRange = inRangeOf (c.argument (b, m));
        const ExpSeries<V> series (e);

        const V q1 = slopeFactor (c, m, e, hd1);
        const V dm1 = hd1 * q1;
        const V bm = b + hd1, mm = m + dm1;
        const V t = stepChange (c, hd1, q1);
        V Em;
        if (smallChanges (t, inRange)) [[likely]]
            Em = series.at (t);
        else
            Em = exp2Steps (clampedArgument (c.argument (bm, mm)));

        const V hd2 = midSlope (f, um, bm, m, dm1);
        const V q2 = slopeFactor (c, mm, Em, hd2);
        b = b + hd2;
        m = mulAdd (hd2, q2, m);
        const V change = stepChange (c, hd2, q2);
        if (smallChanges (change, inRange)) [[likely]]
            return series.at (change);
        return exp2Steps (clampedArgument (c.argument (b, m)));
    }

    // midpoint where both changes of the argument are small and in range, with one test at the
    // end instead of one before each use; false (and b, m untouched) otherwise. Lanes in unused
    // (results thrown away) pass the test.
    [[gnu::always_inline]] bool smallMidpoint (const StepFactors<V>& f, V hd1, V um, V& b, V& m, V e, V& next,
                                               V unused = _mm_setzero_pd()) const noexcept
    {
        const ExpSeries<V> series (e);
        const auto r = trialMidpoint (c, f, series, hd1, um, b, m, e);
        const V small = _mm_and_pd (_mm_cmple_pd (absolute (r.t), splat (expChangeLimit)),
                                    _mm_cmple_pd (absolute (r.change), splat (expChangeLimit)));
        if (_mm_movemask_pd (_mm_or_pd (_mm_and_pd (small, r.inRange), unused)) != 3) [[unlikely]]
            return false;
        b = b + r.hd2;
        m = mulAdd (r.hd2, r.q2, m);
        next = series.at (r.change);
        return true;
    }

    // Substeps where either lane is saturated; the other lane takes its single step alongside and
    // then holds. e is e^2x at (b, m); returns it at the new (b, m).
    template <bool held>
    [[gnu::always_inline]] V substepRun (const StepFactors<V>& f, V u0, V uStep, int count, V n, V& b, V& m, V e) const noexcept
    {
        const V halfStep = uStep * 0.5;
        V uj = u0;
        for (int j = 0; j < count; ++j)
        {
            // the input at the substep's start and midpoint: u0 + j d / n and u0 + (j + 1/2) d / n
            const V jv = splat ((double) j);
            uj = mulAdd (jv, uStep, u0);
            const V um = u0 + mulAdd (jv, uStep, halfStep);
            const V hd1 = startSlope (f, uj, b, m);
            if constexpr (held)
            {
                const V active = _mm_cmplt_pd (jv, n);
                V bn = b, mn = m, En;
                if (! smallMidpoint (f, hd1, um, bn, mn, e, En, _mm_xor_pd (active, _mm_castsi128_pd (_mm_set1_epi32 (-1)))))
                    En = midpoint (f, hd1, um, bn, mn, e);
                b = select (active, bn, b);
                m = select (active, mn, m);
                e = select (active, En, e);
            }
            else
            {
                V En;
                if (! smallMidpoint (f, hd1, um, b, m, e, En))
                    En = midpoint (f, hd1, um, b, m, e);
                e = En;
            }
        }
        return e;
    }

    V substeps (V saturated, V u0, V d, V& b, V& m, V e) const noexcept
    {
        const V one = splat (1.0);
        const V n = select (saturated, k.substepCount, one);
        const V inverseN = select (saturated, k.inverseSubsteps, one);
        const int n0 = _mm_cvtsd_si32 (n), n1 = _mm_cvtsd_si32 (_mm_unpackhi_pd (n, n));
        const V uStep = inverseN * d;
        if (n0 == n1) // both lanes saturated: no lane holds
            return substepRun<false> (sub, u0, uStep, n0, n, b, m, e);

        const StepFactors<V> f {
            select (saturated, sub.inHalf, whole.inHalf), select (saturated, sub.bHalf, whole.bHalf),
            select (saturated, sub.mHalf, whole.mHalf),   select (saturated, sub.inFull, whole.inFull),
            select (saturated, sub.bFull, whole.bFull),   select (saturated, sub.mFull, whole.mFull),
        };
        return substepRun<true> (f, u0, uStep, std::max (n0, n1), n, b, m, e);
    }

    // One sample of both models (the reference's step); returns the scaled load voltages.
    [[gnu::always_inline]] V step (V x) noexcept
    {
        const V u0 = U;
        U = x;
        const V d = x - u0;
        V b = B, m = M;

        const V saturated = _mm_cmpgt_pd (absolute (b), c.substepThreshold);
        V next; // e^2x at the new (b, m)
        V held = _mm_setzero_pd(); // saturated lanes the substeps carried beyond the gap bound
        if (_mm_movemask_pd (saturated) == 0) [[likely]]
        {
            const V hd1 = startSlope (whole, u0, b, m);
            const V um = mulAdd (d, splat (0.5), u0);
            if (! smallMidpoint (whole, hd1, um, b, m, E, next)) [[unlikely]]
                next = midpoint (whole, hd1, um, b, m, E);
        }
        else
        {
            next = substeps (saturated, u0, d, b, m, E);
            held = _mm_and_pd (saturated, beyondGapBound (c, m, next));
        }

        // within range, M unclamped and within the gap bound in both lanes: the state as it stands
        const V settled = _mm_andnot_pd (held, _mm_and_pd (_mm_cmple_pd (absolute (b), c.maxB),
                                                           _mm_cmpeq_pd (_mm_min_pd (_mm_max_pd (m, c.minusMs), c.Ms), m)));
        if (_mm_movemask_pd (settled) == 3) [[likely]]
        {
            B = b;
            M = m;
            if (++expAge < TransformerCore::expRefreshSamples) [[likely]]
                E = next;
            else
                refreshExp();
            return outputFor (x);
        }
        return settle (x, b, m, next, saturated);
    }

    V outputFor (V x) const noexcept { return outputOf (c, x, B, M); }

    // After a clamp of M, a saturated step beyond the gap bound or an overflow in either lane.
    V settle (V x, V b, V m, V next, V saturated) noexcept
    {
        const V ok = _mm_and_pd (_mm_cmpord_pd (b - b, m - m), _mm_cmple_pd (absolute (b), c.maxB));
        M = _mm_min_pd (_mm_max_pd (m, c.minusMs), c.Ms);
        B = b;

        // the next sample's exponential where M stays unclamped; afresh otherwise and every
        // expRefreshSamples samples
        const bool unclamped = _mm_movemask_pd (_mm_cmpeq_pd (M, m)) == 3;
        if (unclamped && ++expAge < TransformerCore::expRefreshSamples)
            E = next;
        else
            refreshExp();

        // the gap bound after the substeps where the state is in range, judged on e^2x at the
        // stored state (next where M stayed unclamped, as in step); the exponential afresh after
        // a move
        const int beyond = _mm_movemask_pd (
            _mm_and_pd (_mm_and_pd (ok, saturated), beyondGapBound (c, M, unclamped ? next : E)));
        if (beyond != 0) [[unlikely]]
        {
            const auto bounded = boundLanes (models, beyond, B, M);
            if (bounded.moved != 0)
            {
                M = bounded.m;
                refreshExp();
                bounds[0] += bounded.moved & 1;
                bounds[1] += (bounded.moved >> 1) & 1;
            }
        }

        const V out = outputFor (x);
        if (_mm_movemask_pd (ok) != 3)
            return recover (ok, out);
        return out;
    }

    // After an overflow in either lane.
    V recover (V ok, V out) noexcept
    {
        // Back to the bias point, silent for this sample.
        const int okLanes = _mm_movemask_pd (ok);
        overflows[0] += (okLanes & 1) == 0;
        overflows[1] += (okLanes & 2) == 0;
        B = select (ok, B, c.restB);
        M = select (ok, M, c.restM);
        U = select (ok, U, c.restU);
        refreshExp();
        return _mm_and_pd (ok, out);
    }
};

#if defined(TRANSFORMER_FOUR_LANES)
inline Q join (V low, V high) noexcept { return _mm256_insertf128_pd (_mm256_castpd128_pd256 (low), high, 1); }
inline V lowHalf (Q q) noexcept { return _mm256_castpd256_pd128 (q); }
inline V highHalf (Q q) noexcept { return _mm256_extractf128_pd (q, 1); }

// Per lane: whether every (any) lane of its half is set.
inline Q wholeHalves (Q mask) noexcept { return _mm256_and_pd (mask, _mm256_permute_pd (mask, 5)); }
inline Q anyOfHalves (Q mask) noexcept { return _mm256_or_pd (mask, _mm256_permute_pd (mask, 5)); }
// All lanes of the low half where low, of the high half where high.
inline Q halves (bool low, bool high) noexcept
{
    const long long l = low ? -1 : 0, h = high ? -1 : 0;
    return _mm256_castsi256_pd (_mm256_set_epi64x (h, h, l, l));
}

// The four-lane registers of a struct of two-lane ones (every member one register), low half from
// low, high half from high.
template <class Four, class Two>
inline void joinRegisters (Four& four, const Two& low, const Two& high) noexcept
{
    static_assert (sizeof (Two) % sizeof (V) == 0 && sizeof (Four) == 2 * sizeof (Two));
    for (size_t k = 0; k < sizeof (Two) / sizeof (V); ++k)
    {
        V l, h;
        std::memcpy (&l, reinterpret_cast<const char*> (&low) + k * sizeof (V), sizeof (V));
        std::memcpy (&h, reinterpret_cast<const char*> (&high) + k * sizeof (V), sizeof (V));
        const Q q = join (l, h);
        std::memcpy (reinterpret_cast<char*> (&four) + k * sizeof (Q), &q, sizeof (Q));
    }
}

// Two TwoLaneModels in one register, lanes 0-1 the first, 2-3 the second: each half takes every
// decision the two-lane model takes for both its lanes together (series or table, substeps and
// holding, the exponential's refresh, recovery) on its own, so both halves step exactly as their
// two-lane models would; one dependency chain carries both. The constants stay apart from the
// state, and the rare paths out of line, so that the state lives in registers.
struct FourLaneConstants
{
    LaneConstants<Q> c;
    StepFactors<Q> whole, sub;
    Q substepCount, inverseSubsteps;

    FourLaneConstants (const TwoLaneConstants& low, const TwoLaneConstants& high) noexcept
        : substepCount (join (low.substepCount, high.substepCount)),
          inverseSubsteps (join (low.inverseSubsteps, high.inverseSubsteps))
    {
        joinRegisters (c, low.c, high.c);
        joinRegisters (whole, low.whole, high.whole);
        joinRegisters (sub, low.sub, high.sub);
    }
};

// The state after a step's midpoints: b, m and e^2x there.
struct Motion
{
    Q b, m, e;
};

[[gnu::noinline]] Q freshExp (const LaneConstants<Q>& c, Q b, Q m) noexcept
{
    return exp2Steps (clampedArgument (c.argument (b, m)));
}

// TwoLaneModel's smallMidpoint and, where that fails, midpoint, per half: a half where both
// changes are small and in range (or whose lanes are all unused) takes the series' result, the
// others midpoint's. The quick test here; where a half fails, midpointsPerHalf goes on from the
// trial (midpoint's first steps are the trial's) and blends.
[[gnu::noinline]] Motion midpointsPerHalf (const LaneConstants<Q>& c, const MidpointTrial<Q>& r, Q b, Q m, Q e,
                                           Q unused) noexcept;

[[gnu::always_inline]] inline Q advance (const LaneConstants<Q>& c, const StepFactors<Q>& f, Q hd1, Q um, Q& b, Q& m, Q e,
                                         Q unused) noexcept
{
    const Q limit = broadcast<Q> (expChangeLimit);
    const ExpSeries<Q> series (e);
    const auto r = trialMidpoint (c, f, series, hd1, um, b, m, e);
    const Q small = bitAnd (cmpLe (absolute (r.t), limit), cmpLe (absolute (r.change), limit));
    if (_mm256_movemask_pd (_mm256_or_pd (bitAnd (small, r.inRange), unused)) == 15) [[likely]]
    {
        b = b + r.hd2;
        m = mulAdd (r.hd2, r.q2, m);
        return series.at (r.change);
    }

    const Motion moved = midpointsPerHalf (c, r, b, m, e, unused);
    b = moved.b;
    m = moved.m;
    return moved.e;
}

Motion midpointsPerHalf (const LaneConstants<Q>& c, const MidpointTrial<Q>& r, Q b, Q m, Q e, Q unused) noexcept
{
    const Q limit = broadcast<Q> (expChangeLimit);
    const ExpSeries<Q> series (e);
    const auto [inRange, bm, mm, t, Em, hd2, q2, change] = r;
    const Q firstSmall = cmpLe (absolute (t), limit);
    const Q pass = _mm256_or_pd (bitAnd (bitAnd (firstSmall, cmpLe (absolute (change), limit)), inRange), unused);
    const Q bNext = b + hd2;

    // midpoint: the table where the first change is large, then again where the second is
    const Q firstHalves = wholeHalves (bitAnd (firstSmall, inRange));
    Q Emid = Em;
    if (_mm256_movemask_pd (firstHalves) != 15)
        Emid = select (firstHalves, Em, exp2Steps (clampedArgument (c.argument (bm, mm))));
    const Q q2mid = slopeFactor (c, mm, Emid, hd2);
    const Q mMid = mulAdd (hd2, q2mid, m);
    const Q changeMid = stepChange (c, hd2, q2mid);
    Q nextMid = series.at (changeMid);
    const Q secondHalves = wholeHalves (bitAnd (cmpLe (absolute (changeMid), limit), inRange));
    if (_mm256_movemask_pd (secondHalves) != 15)
        nextMid = select (secondHalves, nextMid, exp2Steps (clampedArgument (c.argument (bNext, mMid))));

    const Q passHalves = wholeHalves (pass);
    return { bNext, select (passHalves, mulAdd (hd2, q2, m), mMid), select (passHalves, series.at (change), nextMid) };
}

// TwoLaneModel::substeps per half, with the unsaturated step (hd1Whole, umWhole) in a half where
// neither lane is saturated; the halves run alongside, each holding after its count.
[[gnu::noinline]] Motion substepsPerHalf (const FourLaneConstants& k, Q saturated, Q u0, Q d, Q hd1Whole, Q umWhole,
                                                 Q b, Q m, Q e) noexcept
{
    const Q one = broadcast<Q> (1.0);
    const Q n = select (saturated, k.substepCount, one);
    const Q inverseN = select (saturated, k.inverseSubsteps, one);
    const Q uStep = inverseN * d;

    // a half whose lanes take the same count steps both with the substep factors (TwoLaneModel's
    // substepRun<false>), any other each lane with its own
    const Q someSaturated = anyOfHalves (saturated);
    const Q sameCount = _mm256_cmp_pd (n, _mm256_permute_pd (n, 5), _CMP_EQ_OQ);
    const Q bySub = _mm256_or_pd (saturated, bitAnd (sameCount, someSaturated));
    const StepFactors<Q>& s = k.sub;
    const StepFactors<Q>& w = k.whole;
    const StepFactors<Q> f {
        select (bySub, s.inHalf, w.inHalf), select (bySub, s.bHalf, w.bHalf), select (bySub, s.mHalf, w.mHalf),
        select (bySub, s.inFull, w.inFull), select (bySub, s.bFull, w.bFull), select (bySub, s.mFull, w.mFull),
    };
    const V nMax = _mm_max_pd (lowHalf (n), highHalf (n));
    const int count = _mm_cvtsd_si32 (_mm_max_pd (nMax, _mm_unpackhi_pd (nMax, nMax)));

    const Q halfStep = uStep * 0.5;
    const Q allOnes = _mm256_castsi256_pd (_mm256_set1_epi32 (-1));
    for (int j = 0; j < count; ++j)
    {
        const Q jv = broadcast<Q> ((double) j);
        const Q uj = mulAdd (jv, uStep, u0);
        Q um = u0 + mulAdd (jv, uStep, halfStep);
        Q hd1 = startSlope (f, uj, b, m);
        if (j == 0)
        {
            hd1 = select (someSaturated, hd1, hd1Whole);
            um = select (someSaturated, um, umWhole);
        }
        const Q active = _mm256_cmp_pd (jv, n, _CMP_LT_OQ);
        Q bn = b, mn = m;
        const Q En = advance (k.c, f, hd1, um, bn, mn, e, _mm256_xor_pd (active, allOnes));
        b = select (active, bn, b);
        m = select (active, mn, m);
        e = select (active, En, e);
    }
    return { b, m, e };
}

struct FourLaneModel
{
    const FourLaneConstants& k;
    Q B, M, U;
    Q E; // e^2x at (B, M)
    int32_t expAge[2];
    int32_t overflows[4] = { 0, 0, 0, 0 };
    int32_t bounds[4] = { 0, 0, 0, 0 };
    LaneModels<4> models;

    // From the four channel models (first's two, then second's), as TwoLaneModel takes each pair:
    // the carried exponential per half where it still belongs to the state, afresh otherwise.
    FourLaneModel (const FourLaneConstants& constants, const TransformerCore::ChannelModel& a0,
                   const TransformerCore::ChannelModel& a1, const TransformerCore::ChannelModel& b0,
                   const TransformerCore::ChannelModel& b1) noexcept
        : k (constants),
          B (_mm256_setr_pd (a0.B, a1.B, b0.B, b1.B)),
          M (_mm256_setr_pd (a0.M, a1.M, b0.M, b1.M)),
          U (_mm256_setr_pd (a0.u, a1.u, b0.u, b1.u)),
          E (_mm256_setr_pd (a0.anhystereticExp, a1.anhystereticExp, b0.anhystereticExp, b1.anhystereticExp)),
          expAge { a0.expAge, b0.expAge },
          models { { &a0, &a1, &b0, &b1 } }
    {
        const bool lowKept = keptExponentials (a0, a1), highKept = keptExponentials (b0, b1);
        if (! (lowKept && highKept))
            refreshHalves (! lowKept, ! highKept, E);
    }

    // The state back into the four channel models, as TwoLaneModel::store leaves each pair.
    void store (TransformerCore::ChannelModel& a0, TransformerCore::ChannelModel& a1, TransformerCore::ChannelModel& b0,
                TransformerCore::ChannelModel& b1) const noexcept
    {
        alignas (32) double b[4], m[4], u[4], e[4];
        _mm256_store_pd (b, B);
        _mm256_store_pd (m, M);
        _mm256_store_pd (u, U);
        _mm256_store_pd (e, E);
        TransformerCore::ChannelModel* const lane[4] = { &a0, &a1, &b0, &b1 };
        for (int i = 0; i < 4; ++i)
            storeChannel (*lane[i], b[i], m[i], u[i], e[i], expAge[i / 2], overflows[i], bounds[i]);
    }

    // e^2x at (B, M) afresh in the halves that ask for it (ages back to zero), next in the others.
    void refreshHalves (bool low, bool high, Q next) noexcept
    {
        const Q fresh = freshExp (k.c, B, M);
        E = low && high ? fresh : select (halves (low, high), fresh, next);
        if (low)
            expAge[0] = 0;
        if (high)
            expAge[1] = 0;
    }

    // One sample of both transformers; returns their scaled load voltages.
    [[gnu::always_inline]] Q step (Q x) noexcept
    {
        const LaneConstants<Q>& c = k.c;
        const Q u0 = U;
        U = x;
        const Q d = x - u0;
        Q b = B, m = M;

        const Q hd1 = startSlope (k.whole, u0, b, m);
        const Q um = mulAdd (d, broadcast<Q> (0.5), u0);
        const Q saturated = cmpGt (absolute (b), c.substepThreshold);
        Q next; // e^2x at the new (b, m)
        Q held = zeros<Q>(); // TwoLaneModel::step's
        if (_mm256_movemask_pd (saturated) == 0) [[likely]]
        {
            next = advance (c, k.whole, hd1, um, b, m, E, zeros<Q>());
        }
        else
        {
            const Motion moved = substepsPerHalf (k, saturated, u0, d, hd1, um, b, m, E);
            b = moved.b;
            m = moved.m;
            next = moved.e;
            held = bitAnd (saturated, beyondGapBound (c, m, next));
        }

        const Q settled = _mm256_andnot_pd (held, bitAnd (cmpLe (absolute (b), c.maxB),
                                                          _mm256_cmp_pd (minimum (maximum (m, c.minusMs), c.Ms), m, _CMP_EQ_OQ)));
        if (_mm256_movemask_pd (settled) == 15) [[likely]]
        {
            B = b;
            M = m;
            const bool lowAged = ++expAge[0] >= TransformerCore::expRefreshSamples;
            const bool highAged = ++expAge[1] >= TransformerCore::expRefreshSamples;
            if (! (lowAged || highAged)) [[likely]]
                E = next;
            else
                refreshHalves (lowAged, highAged, next);
            return outputOf (c, x, B, M);
        }
        return settle (x, b, m, next, saturated);
    }

    // TwoLaneModel::settle per half (a settled half comes out as in step).
    Q settle (Q x, Q b, Q m, Q next, Q saturated) noexcept
    {
        const LaneConstants<Q>& c = k.c;
        const Q ok = bitAnd (_mm256_cmp_pd (b - b, m - m, _CMP_ORD_Q), cmpLe (absolute (b), c.maxB));
        M = minimum (maximum (m, c.minusMs), c.Ms);
        B = b;

        const int unclamped = _mm256_movemask_pd (_mm256_cmp_pd (M, m, _CMP_EQ_OQ));
        const bool lowClamped = (unclamped & 3) != 3, highClamped = (unclamped & 12) != 12;
        const bool lowFresh = lowClamped || ++expAge[0] >= TransformerCore::expRefreshSamples;
        const bool highFresh = highClamped || ++expAge[1] >= TransformerCore::expRefreshSamples;
        if (lowFresh || highFresh)
            refreshHalves (lowFresh, highFresh, next);
        else
            E = next;

        // TwoLaneModel::settle's gap bound per half
        const Q judged = select (halves (lowClamped, highClamped), E, next);
        const int beyond = _mm256_movemask_pd (bitAnd (bitAnd (ok, saturated), beyondGapBound (c, M, judged)));
        if (beyond != 0) [[unlikely]]
        {
            const auto bounded = boundLanes (models, beyond, B, M);
            if (bounded.moved != 0)
            {
                M = bounded.m;
                // the exponential afresh in each half the bound moved (as in TwoLaneModel::settle)
                refreshHalves ((bounded.moved & 3) != 0, (bounded.moved & 12) != 0, E);
                for (int lane = 0; lane < 4; ++lane)
                    bounds[lane] += (bounded.moved >> lane) & 1;
            }
        }

        const Q out = outputOf (c, x, B, M);
        const int okLanes = _mm256_movemask_pd (ok);
        if (okLanes == 15)
            return out;

        // Back to the bias point where a lane overflowed, silent for this sample; the exponential
        // afresh in its half.
        for (int lane = 0; lane < 4; ++lane)
            overflows[lane] += ((okLanes >> lane) & 1) == 0;
        B = select (ok, B, c.restB);
        M = select (ok, M, c.restM);
        U = select (ok, U, c.restU);
        refreshHalves ((okLanes & 3) != 3, (okLanes & 12) != 12, E);
        return bitAnd (ok, out);
    }
};
#endif

// The constants in TransformerCore's store for them, built there by this build of the lane code.
using ConstantStore = TransformerCore::LaneConstantStore;

inline void buildTwoLaneConstants (ConstantStore& store, const TransformerCore::ChannelModel& a,
                                   const TransformerCore::ChannelModel& b, double outScale) noexcept
{
    static_assert (sizeof (TwoLaneConstants) == ConstantStore::twoLaneBytes);
    static_assert (offsetof (ConstantStore, twoLanes) % alignof (TwoLaneConstants) == 0);
    ::new (store.twoLanes) TwoLaneConstants (a, b, outScale);
}

inline const TwoLaneConstants& twoLaneConstantsIn (const ConstantStore& store) noexcept
{
    return *std::launder (reinterpret_cast<const TwoLaneConstants*> (store.twoLanes));
}

#if defined(TRANSFORMER_FOUR_LANES)
// those of a pair, in the first one's store, from the two-lane ones of both
inline void buildFourLaneConstants (ConstantStore& first, const ConstantStore& second) noexcept
{
    static_assert (sizeof (FourLaneConstants) == ConstantStore::fourLaneBytes);
    static_assert (offsetof (ConstantStore, fourLanes) % alignof (FourLaneConstants) == 0);
    ::new (first.fourLanes) FourLaneConstants (twoLaneConstantsIn (first), twoLaneConstantsIn (second));
}

inline const FourLaneConstants& fourLaneConstantsIn (const ConstantStore& store) noexcept
{
    return *std::launder (reinterpret_cast<const FourLaneConstants*> (store.fourLanes));
}
#endif

template <bool stereo>
inline V loadPair (const double* left, const double* right, int i) noexcept
{
    return stereo ? _mm_loadh_pd (_mm_load_sd (left + i), right + i) : _mm_set1_pd (left[i]);
}

template <bool stereo>
inline void storePair (double* left, double* right, int i, V y) noexcept
{
    _mm_storel_pd (left + i, y);
    if (stereo)
        _mm_storeh_pd (right + i, y);
}

// One block of both models: TransformerCore::processLanes.
template <bool stereo>
void processBlock (const ConstantStore& store, TransformerCore::ChannelModel& channel0,
                   TransformerCore::ChannelModel& channel1, double inScale, double biasVoltage, bool enabled,
                   double& fade, double fadeStep, double* left, double* right, int numSamples) noexcept
{
    TwoLaneModel model (twoLaneConstantsIn (store), channel0, channel1);
    const V inScaleV = splat (inScale), biasV = splat (biasVoltage);

    if (enabled && fade >= 1.0)
    {
        for (int i = 0; i < numSamples; ++i)
            storePair<stereo> (left, right, i, model.step (mulAdd (loadPair<stereo> (left, right, i), inScaleV, biasV)));
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            fade = enabled ? std::min (fade + fadeStep, 1.0) : std::max (fade - fadeStep, 0.0);
            if (fade <= 0.0)
                continue;

            const V x = loadPair<stereo> (left, right, i);
            const V y = model.step (mulAdd (x, inScaleV, biasV));
            storePair<stereo> (left, right, i, fade >= 1.0 ? y : mulAdd (y - x, splat (fade), x));
        }
    }

    model.store (channel0, channel1);
}

// Two transformers over their spans, each with the arithmetic of its own processBlock<true> in the
// steady (fully faded in) state; the longer of the two spans finishes alone. Where the build has
// four lanes, one FourLaneModel steps both (its constants in the first one's store), straight from
// and back into the channel models, where the longer span's rest then finds its exponential kept;
// otherwise the two step alternately, one sample of each per iteration, so that their independent
// dependency chains overlap in the core.
inline void processPairBlock (const ConstantStore& storeA, TransformerCore::ChannelModel& a0,
                              TransformerCore::ChannelModel& a1, double inScaleA, double biasA, double* leftA,
                              double* rightA, int countA, const ConstantStore& storeB,
                              TransformerCore::ChannelModel& b0, TransformerCore::ChannelModel& b1, double inScaleB,
                              double biasB, double* leftB, double* rightB, int countB) noexcept
{
    const int both = std::min (countA, countB);
#if defined(TRANSFORMER_FOUR_LANES)
    if (both > 0)
    {
        FourLaneModel pair (fourLaneConstantsIn (storeA), a0, a1, b0, b1);
        const Q in = join (splat (inScaleA), splat (inScaleB)), bias = join (splat (biasA), splat (biasB));
        for (int i = 0; i < both; ++i)
        {
            const Q y = pair.step (mulAdd (join (loadPair<true> (leftA, rightA, i), loadPair<true> (leftB, rightB, i)), in, bias));
            storePair<true> (leftA, rightA, i, lowHalf (y));
            storePair<true> (leftB, rightB, i, highHalf (y));
        }
        pair.store (a0, a1, b0, b1);
    }
    double steady = 1.0;
    if (countA > both)
        processBlock<true> (storeA, a0, a1, inScaleA, biasA, true, steady, 0.0, leftA + both, rightA + both, countA - both);
    if (countB > both)
        processBlock<true> (storeB, b0, b1, inScaleB, biasB, true, steady, 0.0, leftB + both, rightB + both, countB - both);
#else
    TwoLaneModel first (twoLaneConstantsIn (storeA), a0, a1), second (twoLaneConstantsIn (storeB), b0, b1);
    const V inA = splat (inScaleA), biasVA = splat (biasA);
    const V inB = splat (inScaleB), biasVB = splat (biasB);
    for (int i = 0; i < both; ++i)
    {
        const V ya = first.step (mulAdd (loadPair<true> (leftA, rightA, i), inA, biasVA));
        const V yb = second.step (mulAdd (loadPair<true> (leftB, rightB, i), inB, biasVB));
        storePair<true> (leftA, rightA, i, ya);
        storePair<true> (leftB, rightB, i, yb);
    }
    for (int i = both; i < countA; ++i)
        storePair<true> (leftA, rightA, i, first.step (mulAdd (loadPair<true> (leftA, rightA, i), inA, biasVA)));
    for (int i = both; i < countB; ++i)
        storePair<true> (leftB, rightB, i, second.step (mulAdd (loadPair<true> (leftB, rightB, i), inB, biasVB)));

    first.store (a0, a1);
    second.store (b0, b1);
#endif
}

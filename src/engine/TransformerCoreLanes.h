// Two-lane model of TransformerCore.cpp, included there once per instruction set inside its own
// namespace; relies on V, expTableSize and expTable declared before it, and on lanesBlend (whether
// the instruction set has blendv). No include guard.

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

// TransformerCore::exp2Over256.
[[gnu::always_inline]] inline V exp2Steps (V y) noexcept
{
    // y = k + f with integral k, |f| <= 1/2: 2^(y / 256) = 2^(k >> 8) 2^((k & 255) / 256) e^(f ln2 / 256)
    const V magic = splat (6755399441055744.0); // 1.5 * 2^52: adding it rounds to an integer in the low bits
    const V shifted = y + magic;
    const V f = y - (shifted - magic);
    const __m128i k = _mm_sub_epi64 (_mm_castpd_si128 (shifted), _mm_castpd_si128 (magic));
    const int j0 = _mm_cvtsi128_si32 (k) & (expTableSize - 1);
    const int j1 = _mm_cvtsi128_si32 (_mm_unpackhi_epi64 (k, k)) & (expTableSize - 1);
    const V step = _mm_loadh_pd (_mm_load_sd (expTable.value + j0), expTable.value + j1);
    const __m128i scale = _mm_add_epi64 (_mm_castpd_si128 (step), _mm_slli_epi64 (_mm_srli_epi64 (k, 8), 52));

    // e^(f ln2 / 256) to degree 4 in f: the remainder stays below 3.8e-17
    constexpr double r = 0.69314718055994530942 / expTableSize;
    constexpr double c2 = r * r / 2.0, c3 = c2 * r / 3.0, c4 = c3 * r / 4.0;
    const V f2 = f * f;
    const V p = ((f * r + 1.0) + f2 * (f * c3 + c2)) + (f2 * f2) * c4;
    return p * _mm_castsi128_pd (scale);
}

constexpr double argumentLimitSteps = 80.0 * TransformerCore::stepsPerNeper; // tanh argument clamped to +-40
constexpr double stepNepers = 0.69314718055994530942 / expTableSize;

inline V clampedArgument (V y) noexcept
{
    return _mm_min_pd (_mm_max_pd (y, splat (-argumentLimitSteps)), splat (argumentLimitSteps));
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

// Per-lane constants of the two channel models, read once per block.
struct Lanes
{
    V currentPerH, currentPerB, seriesR, divider, fluxRate, loadDivider;
    V yPerB, yPerM; // y = yPerB b - yPerM m
    V Ms, alpha, oneMinusC, oneMinusCK, irreversibleFloor;
    V cD, alphaCD, oneMinusCKCD, reversibleSum, irreversibleSum, cA;
    V maxB, substepThreshold, minusMs;
    V restB, restM, restU;
    // h dB/dt = h (kIn input - kB b + kM m): the reference's current and flux rate folded together
    V kIn, kB, kM;
    // the argument's change in nepers of E per change of b and m
    V tPerB, tPerM;
    // the slope's quotient per unit h dB/dt, as polynomials in E (see slopeFactor)
    V numRPerE;                 // reversible numerator / E
    V sumRLinear;               // reversible sum = E (E + sumRLinear) + 1
    V numICubic;                // numICubic (E^2 + E) + |G| (numIE2 E^2 + numIE1 E + numIE0)
    V numIE2, numIE1, numIE0;
    V sumIE3, sumIE2, sumIE1;   // sumIE3 (E^3 + 1) + sumIE2 E^2 + sumIE1 E + |G| (...)
    V sumIGE2, sumIGE1, sumIGE0;
    // the load voltage times outScale: x outPerX - b outPerB + m outPerM
    V outPerX, outPerB, outPerM;

    Lanes (const TransformerCore::ChannelModel& a, const TransformerCore::ChannelModel& b) noexcept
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
        outPerB = (splat (TransformerCore::inverseMu0) * currentPerH + currentPerB) * seriesR * perX;
        outPerM = currentPerH * seriesR * perX;
    }

    V argument (V b, V m) const noexcept { return b * yPerB - m * yPerM; }
};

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
[[gnu::always_inline]] inline V slopeFactor (const Lanes& c, V m, V E, V hdBdt) noexcept
{
    const V zero = _mm_setzero_pd();
    const V one = splat (1.0);

    const V E2 = E * E;
    const V D = E + one;
    const V D2 = D * D;
    const V G = E * (c.Ms - m) - (c.Ms + m);
    const V absG = absolute (G);

    const V along = _mm_cmpgt_pd (G * hdBdt, zero);
    const V irreversible = _mm_and_pd (along, _mm_cmpgt_pd (c.irreversibleFloor * D, c.alpha * absG));
    const V valid = _mm_cmpgt_pd (D2 - c.cA * E, D2 * 1.0e-12);

    const V numR = c.numRPerE * E;
    const V sumR = (E + c.sumRLinear) * E + one;
    const V numI = c.numICubic * (E2 + E) + absG * (E2 * c.numIE2 + (E * c.numIE1 + c.numIE0));
    const V sumI = (E2 * (E * c.sumIE3 + c.sumIE2) + (E * c.sumIE1 + c.sumIE3))
                   + absG * (E2 * c.sumIGE2 + (E * c.sumIGE1 + c.sumIGE0));

    const V num = _mm_and_pd (valid, select (irreversible, numI, numR));
    const V sum = select (irreversible, sumI, sumR);
    return num / sum;
}

// E e^t for |t| <= expChangeLimit, expOfChange's series with E folded into its coefficients, so
// the product is no extra step after the series.
struct ExpSeries
{
    V e0, e2, e3, e4, e5, e6; // E / k!

    explicit ExpSeries (V E) noexcept
        : e0 (E), e2 (E * 0.5), e3 (E * (1.0 / 6.0)), e4 (E * (1.0 / 24.0)), e5 (E * (1.0 / 120.0)), e6 (E * (1.0 / 720.0))
    {
    }

    [[gnu::always_inline]] V at (V t) const noexcept
    {
        const V t2 = t * t;
        const V t4 = t2 * t2;
        return ((t * e0 + e0) + t2 * (t * e3 + e2)) + t4 * ((t * e5 + e4) + t2 * e6);
    }
};

// Both models over a block: the per-lane constants, and the state in registers.
struct TwoLaneModel
{
    Lanes c;
    V T, substepCount, inverseSubsteps;
    V B, M, U;
    V E; // e^2x at (B, M)
    int32_t expAge;
    // h dB/dt = (h kIn) input - (h kB) b + (h kM) m for h = T / 2 and T, and over a substep
    struct StepFactors
    {
        V inHalf, bHalf, mHalf, inFull, bFull, mFull;

        static StepFactors over (const Lanes& c, V h) noexcept
        {
            const V halfH = h * 0.5;
            return { halfH * c.kIn, halfH * c.kB, halfH * c.kM, h * c.kIn, h * c.kB, h * c.kM };
        }
    };
    StepFactors whole, sub;
    int32_t overflows[2] = { 0, 0 };

    TwoLaneModel (const TransformerCore::ChannelModel& a, const TransformerCore::ChannelModel& b, double outputScale) noexcept
        : c (a, b),
          T (lanes (a.T, b.T)),
          substepCount (lanes ((double) a.substeps, (double) b.substeps)),
          inverseSubsteps (splat (1.0) / substepCount),

          B (lanes (a.B, b.B)),
          M (lanes (a.M, b.M)),
          U (lanes (a.u, b.u)),
          whole (StepFactors::over (c, T)),
          sub (StepFactors::over (c, T / substepCount))
    {
        c.setOutputScale (outputScale);
        // the carried exponential where it still belongs to the state, both lanes afresh otherwise
        const V kept = _mm_and_pd (_mm_cmpeq_pd (B, lanes (a.expB, b.expB)), _mm_cmpeq_pd (M, lanes (a.expM, b.expM)));
        if (_mm_movemask_pd (kept) == 3 && a.expAge == b.expAge)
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
        a.B = _mm_cvtsd_f64 (B);
        b.B = _mm_cvtsd_f64 (_mm_unpackhi_pd (B, B));
        a.M = _mm_cvtsd_f64 (M);
        b.M = _mm_cvtsd_f64 (_mm_unpackhi_pd (M, M));
        a.u = _mm_cvtsd_f64 (U);
        b.u = _mm_cvtsd_f64 (_mm_unpackhi_pd (U, U));
        a.anhystereticExp = _mm_cvtsd_f64 (E);
        b.anhystereticExp = _mm_cvtsd_f64 (_mm_unpackhi_pd (E, E));
        a.expB = a.B;
        b.expB = b.B;
        a.expM = a.M;
        b.expM = b.M;
        a.expAge = b.expAge = expAge;
        a.overflowCount += overflows[0];
        b.overflowCount += overflows[1];
    }

    // Within range of the table's argument limit the exponentials move by e^t; y only picks the branch.
    static V inRangeOf (V y) noexcept
    {
        return _mm_cmple_pd (absolute (y), splat (argumentLimitSteps - 2.0 * expChangeLimitSteps));
    }

    static bool smallChanges (V t, V inRange) noexcept
    {
        return _mm_movemask_pd (_mm_and_pd (_mm_cmple_pd (absolute (t), splat (expChangeLimit)), inRange)) == 3;
    }

    // One midpoint step from (b, m) with e = e^2x there, h dB/dt at the start hd1 and the input
    // at the midpoint um; returns e^2x at the new (b, m). The slopes' quotients hang on (m, e)
    // alone, and e^t multiplies e through the series' coefficients.
    [[gnu::always_inline]] V midpoint (const StepFactors& f, V hd1, V um, V& b, V& m, V e) const noexcept
    {
        const V inRange = inRangeOf (c.argument (b, m));
        const ExpSeries series (e);

        const V q1 = slopeFactor (c, m, e, hd1);
        const V dm1 = hd1 * q1;
        const V bm = b + hd1, mm = m + dm1;
        const V t = hd1 * c.tPerB - (hd1 * c.tPerM) * q1;
        V Em;
        if (smallChanges (t, inRange)) [[likely]]
            Em = series.at (t);
        else
            Em = exp2Steps (clampedArgument (c.argument (bm, mm)));

        const V hd2 = (um * f.inFull - bm * f.bFull + m * f.mFull) + dm1 * f.mFull;
        const V q2 = slopeFactor (c, mm, Em, hd2);
        b = b + hd2;
        m = m + hd2 * q2;
        const V change = hd2 * c.tPerB - (hd2 * c.tPerM) * q2;
        if (smallChanges (change, inRange)) [[likely]]
            return series.at (change);
        return exp2Steps (clampedArgument (c.argument (b, m)));
    }

    // midpoint where both changes of the argument are small and in range, with one test at the
    // end instead of one before each use; false (and b, m untouched) otherwise. Lanes in unused
    // (results thrown away) pass the test.
    [[gnu::always_inline]] bool smallMidpoint (const StepFactors& f, V hd1, V um, V& b, V& m, V e, V& next,
                                               V unused = _mm_setzero_pd()) const noexcept
    {
        const V inRange = inRangeOf (c.argument (b, m));
        const ExpSeries series (e);

        const V q1 = slopeFactor (c, m, e, hd1);
        const V dm1 = hd1 * q1;
        const V bm = b + hd1, mm = m + dm1;
        const V t = hd1 * c.tPerB - (hd1 * c.tPerM) * q1;
        const V Em = series.at (t);

        const V hd2 = (um * f.inFull - bm * f.bFull + m * f.mFull) + dm1 * f.mFull;
        const V q2 = slopeFactor (c, mm, Em, hd2);
        const V change = hd2 * c.tPerB - (hd2 * c.tPerM) * q2;
        const V small = _mm_and_pd (_mm_cmple_pd (absolute (t), splat (expChangeLimit)),
                                    _mm_cmple_pd (absolute (change), splat (expChangeLimit)));
        if (_mm_movemask_pd (_mm_or_pd (_mm_and_pd (small, inRange), unused)) != 3) [[unlikely]]
            return false;
        b = b + hd2;
        m = m + hd2 * q2;
        next = series.at (change);
        return true;
    }

    // Substeps where either lane is saturated; the other lane takes its single step alongside and
    // then holds. e is e^2x at (b, m); returns it at the new (b, m).
    template <bool held>
    [[gnu::always_inline]] V substepRun (const StepFactors& f, V u0, V uStep, int count, V n, V& b, V& m, V e) const noexcept
    {
        const V halfStep = uStep * 0.5;
        V uj = u0;
        for (int j = 0; j < count; ++j)
        {
            // the input at the substep's start and midpoint: u0 + j d / n and u0 + (j + 1/2) d / n
            const V jv = splat ((double) j);
            uj = u0 + jv * uStep;
            const V um = u0 + (jv * uStep + halfStep);
            const V hd1 = (uj * f.inHalf - b * f.bHalf) + m * f.mHalf;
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
        const V n = select (saturated, substepCount, one);
        const V inverseN = select (saturated, inverseSubsteps, one);
        const int n0 = _mm_cvtsd_si32 (n), n1 = _mm_cvtsd_si32 (_mm_unpackhi_pd (n, n));
        const V uStep = inverseN * d;
        if (n0 == n1) // both lanes saturated: no lane holds
            return substepRun<false> (sub, u0, uStep, n0, n, b, m, e);

        const StepFactors f {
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
        if (_mm_movemask_pd (saturated) == 0) [[likely]]
        {
            const V hd1 = (u0 * whole.inHalf - b * whole.bHalf) + m * whole.mHalf;
            const V um = u0 + d * 0.5;
            if (! smallMidpoint (whole, hd1, um, b, m, E, next)) [[unlikely]]
                next = midpoint (whole, hd1, um, b, m, E);
        }
        else
        {
            next = substeps (saturated, u0, d, b, m, E);
        }

        // within range and M unclamped in both lanes: the state as it stands
        const V settled = _mm_and_pd (_mm_cmple_pd (absolute (b), c.maxB), _mm_cmpeq_pd (_mm_min_pd (_mm_max_pd (m, c.minusMs), c.Ms), m));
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
        return settle (x, b, m, next);
    }

    V outputFor (V x) const noexcept { return (x * c.outPerX - B * c.outPerB) + M * c.outPerM; }

    // After a clamp of M or an overflow in either lane.
    V settle (V x, V b, V m, V next) noexcept
    {
        const V ok = _mm_and_pd (_mm_cmpord_pd (b - b, m - m), _mm_cmple_pd (absolute (b), c.maxB));
        M = _mm_min_pd (_mm_max_pd (m, c.minusMs), c.Ms);
        B = b;

        // the next sample's exponential where M stays unclamped; afresh otherwise and every
        // expRefreshSamples samples
        if (_mm_movemask_pd (_mm_cmpeq_pd (M, m)) == 3 && ++expAge < TransformerCore::expRefreshSamples)
            E = next;
        else
            refreshExp();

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
void processBlock (TransformerCore::ChannelModel& channel0, TransformerCore::ChannelModel& channel1, double outScale,
                   double inScale, double biasVoltage, bool enabled, double& fade, double fadeStep,
                   double* left, double* right, int numSamples) noexcept
{
    TwoLaneModel model (channel0, channel1, outScale);
    const V inScaleV = splat (inScale), biasV = splat (biasVoltage);

    if (enabled && fade >= 1.0)
    {
        for (int i = 0; i < numSamples; ++i)
            storePair<stereo> (left, right, i, model.step (loadPair<stereo> (left, right, i) * inScaleV + biasV));
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            fade = enabled ? std::min (fade + fadeStep, 1.0) : std::max (fade - fadeStep, 0.0);
            if (fade <= 0.0)
                continue;

            const V x = loadPair<stereo> (left, right, i);
            const V y = model.step (x * inScaleV + biasV);
            storePair<stereo> (left, right, i, fade >= 1.0 ? y : x + (y - x) * splat (fade));
        }
    }

    model.store (channel0, channel1);
}

// Two transformers stepped alternately, one sample of each per iteration: the two dependency
// chains are independent, so they overlap in the core. Each model's arithmetic is exactly that
// of its own processBlock<true> in the steady (fully faded-in) state; the longer of the two
// spans finishes alone.
inline void processPairBlock (TransformerCore::ChannelModel& a0, TransformerCore::ChannelModel& a1, double outScaleA,
                              double inScaleA, double biasA, double* leftA, double* rightA, int countA,
                              TransformerCore::ChannelModel& b0, TransformerCore::ChannelModel& b1, double outScaleB,
                              double inScaleB, double biasB, double* leftB, double* rightB, int countB) noexcept
{
    TwoLaneModel first (a0, a1, outScaleA), second (b0, b1, outScaleB);
    const V inA = splat (inScaleA), biasVA = splat (biasA);
    const V inB = splat (inScaleB), biasVB = splat (biasB);

    const int both = std::min (countA, countB);
    for (int i = 0; i < both; ++i)
    {
        const V ya = first.step (loadPair<true> (leftA, rightA, i) * inA + biasVA);
        const V yb = second.step (loadPair<true> (leftB, rightB, i) * inB + biasVB);
        storePair<true> (leftA, rightA, i, ya);
        storePair<true> (leftB, rightB, i, yb);
    }
    for (int i = both; i < countA; ++i)
        storePair<true> (leftA, rightA, i, first.step (loadPair<true> (leftA, rightA, i) * inA + biasVA));
    for (int i = both; i < countB; ++i)
        storePair<true> (leftB, rightB, i, second.step (loadPair<true> (leftB, rightB, i) * inB + biasVB));

    first.store (a0, a1);
    second.store (b0, b1);
}

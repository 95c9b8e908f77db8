// Two-lane model of TransformerCore.cpp, included there once per instruction set inside its own
// namespace; relies on V, expTableSize and expTable declared before it. No include guard.

inline V splat (double x) noexcept { return _mm_set1_pd (x); }
inline V lanes (double lane0, double lane1) noexcept { return _mm_set_pd (lane1, lane0); }
inline V select (V mask, V a, V b) noexcept { return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b)); }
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
    }

    V argument (V b, V m) const noexcept { return b * yPerB - m * yPerM; }
};

struct Slope
{
    V db, dm; // h dB/dt and h dM/dt
};

// dm of the slope at (b, m) with E = e^2x there and hdBdt = h dB/dt, times the step h.
[[gnu::always_inline]] inline V slopeDm (const Lanes& c, V m, V E, V hdBdt) noexcept
{
    const V zero = _mm_setzero_pd();
    const V one = splat (1.0);

    const V perMu0 = hdBdt * TransformerCore::inverseMu0; // dm = perMu0 mu0 dM/dB
    const V oneMinusCPerMu0 = c.oneMinusC * perMu0;
    const V rising = _mm_cmpge_pd (hdBdt, zero);
    const V MsMinusM = c.Ms - m, MsPlusM = c.Ms + m;

    const V D = E + one;
    const V D2 = D * D;
    const V perMu0E = perMu0 * E;
    const V G = E * MsMinusM - MsPlusM;
    const V absG = absolute (G);

    // The irreversible part counts where the gap lies along the motion and its denominator
    // (1 - c) k - alpha |gap| exceeds 1e-9.
    const V along = _mm_or_pd (_mm_and_pd (rising, _mm_cmpgt_pd (G, zero)), _mm_andnot_pd (rising, _mm_cmplt_pd (G, zero)));
    const V irreversible = _mm_and_pd (along, _mm_cmpgt_pd (c.irreversibleFloor * D, c.alpha * absG));
    // The reference's guard 1 - c alpha dMan > 1e-12 (never false for the two materials: c alpha Ms / a
    // stays below 0.23); its other guard, num >= 0, holds by construction.
    const V valid = _mm_cmpgt_pd (D2 - c.cA * E, D2 * 1.0e-12);

    // num (times perMu0) and den + num, times D^2 (reversible) or times D^2 and the irreversible
    // denominator times D
    const V numR = c.cD * perMu0E;
    const V sumR = D2 + c.reversibleSum * E;
    const V numI = c.oneMinusCKCD * perMu0E * D + absG * (D2 * oneMinusCPerMu0 - c.alphaCD * perMu0E);
    const V sumI = c.oneMinusCK * D * sumR + absG * ((c.oneMinusC - c.alpha) * D2 - c.irreversibleSum * E);

    const V num = _mm_or_pd (_mm_and_pd (_mm_and_pd (irreversible, valid), numI), _mm_andnot_pd (irreversible, _mm_and_pd (valid, numR)));
    const V sum = select (irreversible, sumI, sumR);
    return num / sum;
}

// The slope at (b, m) with E = e^2x there and the given input, times the step h.
[[gnu::always_inline]] inline Slope slope (const Lanes& c, V b, V m, V E, V input, V h) noexcept
{
    const V H = b * TransformerCore::inverseMu0 - m;
    const V i = H * c.currentPerH + b * c.currentPerB;
    const V dBdt = (input - i * c.seriesR) * c.divider * c.fluxRate;
    const V hdBdt = h * dBdt;
    return { hdBdt, slopeDm (c, m, E, hdBdt) };
}

// Both models over a block: the per-lane constants, and the state in registers.
struct TwoLaneModel
{
    Lanes c;
    V T, halfT, substepCount, substepT, inverseSubsteps, outScale;
    V B, M, U;
    V E; // e^2x at (B, M)
    int32_t expAge;
    V inHalf, bHalf, mHalf, inFull, bFull, mFull; // kIn, kB, kM times T / 2 and T
    int32_t overflows[2] = { 0, 0 };

    TwoLaneModel (const TransformerCore::ChannelModel& a, const TransformerCore::ChannelModel& b, double outputScale) noexcept
        : c (a, b),
          T (lanes (a.T, b.T)),
          halfT (T * 0.5),
          substepCount (lanes ((double) a.substeps, (double) b.substeps)),
          substepT (T / substepCount),
          inverseSubsteps (splat (1.0) / substepCount),
          outScale (splat (outputScale)),
          B (lanes (a.B, b.B)),
          M (lanes (a.M, b.M)),
          U (lanes (a.u, b.u)),
          inHalf (halfT * c.kIn), bHalf (halfT * c.kB), mHalf (halfT * c.kM),
          inFull (T * c.kIn), bFull (T * c.kB), mFull (T * c.kM)
    {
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

    // Substeps where either lane is saturated; the other lane takes its single step alongside.
    // E is e^2x at (b, m); returns it at the new (b, m).
    [[gnu::noinline]] V substeps (V saturated, V u0, V d, V& b, V& m, V E) const noexcept
    {
        const V n = select (saturated, substepCount, splat (1.0));
        const V h = select (saturated, substepT, T); // T / n
        const V halfH = h * 0.5;
        const V inverseN = select (saturated, inverseSubsteps, splat (1.0));
        const int count = std::max (_mm_cvtsd_si32 (n), _mm_cvtsd_si32 (_mm_unpackhi_pd (n, n)));
        for (int j = 0; j < count; ++j)
        {
            const V jv = splat ((double) j);
            const V active = _mm_cmplt_pd (jv, n);
            const V inRange = inRangeOf (c.argument (b, m));
            const Slope k1 = slope (c, b, m, E, u0 + jv * inverseN * d, halfH);
            const V bm = b + k1.db, mm = m + k1.dm;
            const V t = k1.db * c.tPerB - k1.dm * c.tPerM;
            const V Em = _mm_movemask_pd (_mm_and_pd (_mm_cmple_pd (absolute (t), splat (expChangeLimit)), inRange)) == 3
                             ? E * expOfChange (t)
                             : exp2Steps (clampedArgument (c.argument (bm, mm)));
            const Slope k2 = slope (c, bm, mm, Em, u0 + (jv + 0.5) * inverseN * d, h);
            const V bn = b + k2.db, mn = m + k2.dm;
            const V change = k2.db * c.tPerB - k2.dm * c.tPerM;
            const V En = _mm_movemask_pd (_mm_and_pd (_mm_cmple_pd (absolute (change), splat (expChangeLimit)), inRange)) == 3
                             ? E * expOfChange (change)
                             : exp2Steps (clampedArgument (c.argument (bn, mn)));
            b = select (active, bn, b);
            m = select (active, mn, m);
            E = select (active, En, E);
        }
        return E;
    }

    // One sample of both models (the reference's step); returns the scaled load voltages.
    [[gnu::always_inline]] V step (V x) noexcept
    {
        const V u0 = U;
        U = x;
        const V d = x - u0;
        V b = B, m = M;

        const V saturated = _mm_cmpgt_pd (absolute (b), c.substepThreshold);
        const V inRange = inRangeOf (c.argument (b, m));
        V next; // e^2x at the new (b, m)
        if (_mm_movemask_pd (saturated) == 0) [[likely]]
        {
            // The midpoint slope takes its exponential from the first one's times e^t, t the
            // argument's change, where that change is small.
            const V hd1 = (u0 * inHalf - b * bHalf) + m * mHalf;
            const V dm1 = slopeDm (c, m, E, hd1);
            const V bm = b + hd1, mm = m + dm1;
            const V t = hd1 * c.tPerB - dm1 * c.tPerM;
            V Em;
            if (_mm_movemask_pd (_mm_and_pd (_mm_cmple_pd (absolute (t), splat (expChangeLimit)), inRange)) == 3) [[likely]]
                Em = E * expOfChange (t);
            else
                Em = exp2Steps (clampedArgument (c.argument (bm, mm)));
            const V hd2 = ((u0 + d * 0.5) * inFull - bm * bFull + m * mFull) + dm1 * mFull;
            const V dm2 = slopeDm (c, mm, Em, hd2);
            b = b + hd2;
            m = m + dm2;
            const V change = hd2 * c.tPerB - dm2 * c.tPerM;
            if (_mm_movemask_pd (_mm_and_pd (_mm_cmple_pd (absolute (change), splat (expChangeLimit)), inRange)) == 3) [[likely]]
                next = E * expOfChange (change);
            else
                next = exp2Steps (clampedArgument (c.argument (b, m)));
        }
        else
        {
            next = substeps (saturated, u0, d, b, m, E);
        }

        const V ok = _mm_and_pd (_mm_cmpord_pd (b - b, m - m), _mm_cmple_pd (absolute (b), c.maxB));
        M = _mm_min_pd (_mm_max_pd (m, c.minusMs), c.Ms);
        B = b;

        // the next sample's exponential where M stays unclamped; afresh otherwise and every
        // expRefreshSamples samples
        if (_mm_movemask_pd (_mm_cmpeq_pd (M, m)) == 3 && ++expAge < TransformerCore::expRefreshSamples) [[likely]]
            E = next;
        else
            refreshExp();

        const V current = (B * TransformerCore::inverseMu0 - M) * c.currentPerH + B * c.currentPerB;
        V out = (x - current * c.seriesR) * c.divider * c.loadDivider;

        if (_mm_movemask_pd (ok) != 3) [[unlikely]]
            out = recover (ok, out);
        return out * outScale;
    }

    // After an overflow in either lane.
    [[gnu::noinline]] V recover (V ok, V out) noexcept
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

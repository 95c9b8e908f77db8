/*
 * Designs first- and second-order filters and runs them in place over double-precision blocks.
 * setDesign stores the parameters and, outside reference mode, only marks the design as pending;
 * process, getCoefficients and magnitudeAt call designNow first, so they work on current
 * coefficients. designAt then picks a framework maker or the matched design for the filter's type.
 * Processing keeps two state values per channel, which prepare allocates, so prepare comes before
 * process. Channels 0 and 1 share one SSE2 register, further channels run as scalars, and
 * processChain can take several stereo filters through one loop over the samples.
 */
#include "engine/dsp/IirFilter.h"

#include "engine/dsp/DspReference.h"
#include "engine/simd/IirQuadLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double polePullBack = 0.9 * pi; // rad: poles above this angle are pulled back to it
constexpr int fitPoints = 24;

// The framework's makers assert on frequencies at or above Nyquist and tan() turns unstable there.
double designFrequency (float frequencyHz, double rate) noexcept
{
    // At 48 kHz the upper limit is 23952 Hz, so a request for 30000 Hz is designed there.
    // designMatched does not use this clamp; it has its own lower limit and pulls high poles back
    // instead.
    return std::clamp ((double) frequencyHz, 0.01, 0.499 * rate);
}

// The framework's end-of-block denormal guard: states within 1e-8 (and NaN) become 0.
inline void snapToZero (double& x) noexcept
{
    // The comparison is negated so that NaN, which fails both tests, is cleared as well. One bad
    // input sample therefore cannot keep ringing through the recursive state into later blocks.
    if (! (x < -1.0e-8f || x > 1.0e-8f))
        x = 0;
}

// Tied to the switch in processChain, whose default case runs exactly six filters: raising this
// without adding cases would leave the later filters of a longer chain out.
constexpr int longestFusedChain = 6;

// Takes each stereo sample through the whole chain before moving on to the next. The result
// matches running the filters one after another over the block, because a filter depends only on
// its own state and on its input so far.
template <int count>
void runLanes (IirFilter* const* chain, double* left, double* right, size_t n) noexcept
{
    // Every state is copied out before the loop and written back after it, so the filters of a
    // chain must be distinct: one listed twice would run from two separate copies, and the last
    // one stored would win.
    std::array<IirFilter::Lanes, (size_t) count> lanes;
    for (int k = 0; k < count; ++k)
        lanes[(size_t) k] = chain[k]->loadLanes();
    for (size_t i = 0; i < n; ++i)
    {
        __m128d x = _mm_loadh_pd (_mm_load_sd (left + i), right + i);
        for (int k = 0; k < count; ++k)
            x = lanes[(size_t) k].step (x);
        _mm_storel_pd (left + i, x);
        _mm_storeh_pd (right + i, x);
    }
    for (int k = 0; k < count; ++k)
        chain[k]->storeLanes (lanes[(size_t) k]);
}
} // namespace

IirFilter::IirFilter (int32_t filterType) : type (filterType)
{
    // Both initial sets pass the signal through unchanged. Their length matters too: prepare reads
    // the filter order from them before the first design, so it has to match what designAt makes
    // for this type.
    if (type == firstOrderHighPass)
        coefficients = new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 1.0, 0.0);
    else
        coefficients = new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0);
}

std::unique_ptr<IirFilter> makeIirFilter (int32_t type)
{
    return std::make_unique<IirFilter> (type);
}

void IirFilter::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    // At least one state is kept even for a spec of zero channels. The vector's size later caps
    // how many channels process touches.
    const auto channels = (size_t) std::max<juce::uint32> (1, spec.numChannels);
    state.assign (channels, { 0.0, 0.0 });
    order = coefficients->getFilterOrder();
#if Z47_HAS_IIR_QUAD_LANES
    cascadesInOneRegister = iirquad::available();
#endif
    updateCoefficients (spec.sampleRate);
}

void IirFilter::reset() noexcept
{
    // Clears the memory of past samples only; the coefficients and any pending design stay.
    for (auto& s : state)
        s = { 0.0, 0.0 };
}

bool IirFilter::setDesign (float newFrequencyHz, float newQ, float newGain) noexcept
{
    // Exact comparison is enough to spot a repeated setting. A NaN parameter never equals itself,
    // so it counts as a change on every call.
    if (newFrequencyHz == frequency && newQ == q && newGain == gain)
        return false;
    frequency = newFrequencyHz;
    q = newQ;
    gain = newGain;
    // Reference mode designs at once. Otherwise several changes between two blocks cost a single
    // design, made when the coefficients are next needed.
    if (dspReference::active())
        updateCoefficients (spec.sampleRate);
    else
        designPending = true;
    return true;
}

void IirFilter::updateCoefficients (double rate) noexcept
{
    designPending = false;
    designAt (rate);
}

void IirFilter::designAt (double rate) const noexcept
{
    // A zero, negative or NaN rate leaves the coefficients as they were, which before the first
    // design means pass-through.
    if (! (rate > 0.0))
        return;

    using Maker = juce::dsp::IIR::ArrayCoefficients<double>;
    // The method is const yet changes the filter: it writes through the coefficients pointer,
    // which lets const getters complete a pending design.
    auto& target = *coefficients;
    const auto f = designFrequency (frequency, rate);
    const auto quality = std::max ((double) q, 0.001);

    switch (type)
    {
        // The plain low-pass and high-pass use the framework's default Q, so q and gain have no
        // effect on them.
        case lowPass:            target = Maker::makeLowPass (rate, f); break;
        case highPass:           target = Maker::makeHighPass (rate, f); break;
        case bandPass:           target = Maker::makeBandPass (rate, f, quality); break;
        case firstOrderHighPass: target = Maker::makeFirstOrderHighPass (rate, f); break;
        case lowShelf:
            if (matched) designMatched (rate);
            else target = Maker::makeLowShelf (rate, f, quality, (double) gain);
            break;
        case highShelf:
            if (matched) designMatched (rate);
            else target = Maker::makeHighShelf (rate, f, quality, (double) gain);
            break;
        case peak:
            if (matched) designMatched (rate);
            else target = Maker::makePeakFilter (rate, f, quality, (double) gain);
            break;
        // The bell has no framework counterpart here and is matched whatever the flag says;
        // unknown type values end up here too.
        case bell:
        default:
            designMatched (rate);
            break;
    }
}

void IirFilter::designMatched (double fs) const noexcept
{
    // The floors keep the divisions by f0, Q and A finite, and the square roots real, for zero or
    // negative settings.
    const double f0 = std::max ((double) frequency, 2.0);
    const double G = std::max ((double) gain, 1e-15);
    const double A = std::sqrt (G);
    const double rootA = std::sqrt (A);
    const double Q = std::max ((double) q, 0.001);

    // Analog prototype N(s) / D(s) normalised to w0 = 1.
    double N2 = 1.0, N1 = 0.0, N0 = 1.0, D2 = 1.0, D1 = 1.0 / Q, D0 = 1.0;
    switch (type)
    {
        case lowShelf:
            // With gain 4, A is 2: the response is N0 / D0 = 4 at DC, N2 / D2 = 1 far above the
            // corner, and 2, the square root of the gain, at the corner itself.
            N2 = A; N1 = A * rootA / Q; N0 = A * A;
            D2 = A; D1 = rootA / Q; D0 = 1.0;
            break;
        case highShelf:
            N2 = A * A; N1 = A * rootA / Q; N0 = A;
            D2 = 1.0; D1 = rootA / Q; D0 = A;
            break;
        case peak:
            // The gain at the centre is N1 / D1 = A * A, the requested gain, while DC and the far
            // end stay at 1.
            N2 = 1.0; N1 = A / Q; N0 = 1.0;
            D2 = 1.0; D1 = 1.0 / (A * Q); D0 = 1.0;
            break;
        default: // bell
            // Here gain is the amount added at the centre: N1 / D1 = gain + 1, so 0 is flat, 1
            // doubles, and negative values count as 0. D1 does not depend on gain, so the poles
            // stay put as it changes.
            N2 = 1.0; N1 = (std::max ((double) gain, 0.0) + 1.0) / Q; N0 = 1.0;
            D2 = 1.0; D1 = 1.0 / Q; D0 = 1.0;
            break;
    }

    // Poles by impulse invariance.
    const double w0 = 2.0 * pi * f0 / fs;
    // The sign separates two real poles from a complex pair. For the bell the switch is at Q =
    // 0.5, where 1 / Q squared equals 4.
    const double disc = D1 * D1 - 4.0 * D2 * D0;
    double a1, a2;
    if (disc >= 0.0)
    {
        const double root = std::sqrt (disc);
        const double p1 = std::exp ((-D1 + root) / (2.0 * D2) * w0);
        const double p2 = std::exp ((-D1 - root) / (2.0 * D2) * w0);
        a1 = -(p1 + p2);
        a2 = p1 * p2;
    }
    else
    {
        double sigma = -D1 / (2.0 * D2) * w0;
        double omega = std::sqrt (-disc) / (2.0 * D2) * w0;
        if (omega > polePullBack)
        {
            // Scaling both parts keeps their ratio, and with it the pole's damping. A bell at
            // 23000 Hz with Q 10 at 48 kHz has omega of about 3.007, above the limit of 2.827, so
            // both shrink by about 0.940.
            const double scale = polePullBack / omega;
            sigma *= scale;
            omega *= scale;
        }
        a1 = -2.0 * std::exp (sigma) * std::cos (omega);
        a2 = std::exp (2.0 * sigma);
    }

    // Denominator magnitude in the phi basis, numerator DC term from the prototype.
    const double A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
    const double A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
    const double A2 = -4.0 * a2;
    const double B0 = (N0 / D0) * (N0 / D0) * A0;

    // Fit the two remaining numerator terms to the prototype's magnitude on a log grid.
    const double top = std::min (0.47 * fs, 20000.0);
    const double ratio = std::pow (top / 20.0, 1.0 / (fitPoints - 1));
    std::array<double, fitPoints> x {}, y {}, z {};
    double fk = 20.0;
    for (int k = 0; k < fitPoints; ++k, fk *= ratio)
    {
        const double s = std::sin (pi * fk / fs);
        const double phi1 = s * s;
        const double phi0 = 1.0 - phi1;
        const double w = fk / f0;
        const double nRe = N0 - N2 * w * w, nIm = N1 * w;
        const double dRe = D0 - D2 * w * w, dIm = D1 * w;
        const double h2 = (nRe * nRe + nIm * nIm) / (dRe * dRe + dIm * dIm);
        // t is the numerator's squared magnitude that would hit the prototype exactly. Dividing
        // each row by it makes the fit minimise relative error, so quiet parts of the curve count
        // as much as loud ones.
        const double t = h2 * (phi1 * A1 + phi0 * A0 + 4.0 * phi0 * phi1 * A2);
        x[(size_t) k] = phi1 / t;
        z[(size_t) k] = 4.0 * phi0 * phi1 / t;
        y[(size_t) k] = 1.0 - phi0 * B0 / t;
    }

    double sxx = 0.0, sxz = 0.0, sxy = 0.0;
    for (int k = 0; k < fitPoints; ++k)
    {
        sxx += x[(size_t) k] * x[(size_t) k];
        sxz += x[(size_t) k] * z[(size_t) k];
        sxy += x[(size_t) k] * y[(size_t) k];
    }
    // Least squares for y = B1 * x + B2 * z, solved by making z orthogonal to x: zp is what
    // remains of z, B2 follows from zp alone, and B1 is then found by back substitution.
    const double a = std::sqrt (sxx);
    const double c = sxz / a;
    double syz = 0.0, szz = 0.0;
    for (int k = 0; k < fitPoints; ++k)
    {
        const double zp = z[(size_t) k] - x[(size_t) k] * c / a;
        syz += y[(size_t) k] * zp;
        szz += zp * zp;
    }
    double B2 = szz > 0.0 ? syz / szz : 0.0;
    // B1 is the squared magnitude at Nyquist, whose root is taken below, so a negative fit becomes
    // 0.
    const double B1 = std::max ((sxy / a - c * B2) / a, 0.0);

    // Factor the numerator magnitude back into coefficients.
    const double E = std::sqrt (B0);
    const double H = std::sqrt (B1);
    const double W = 0.5 * (H + E);
    // Without real roots B2 is raised to the nearest value that has them, which makes b0 and b2
    // equal.
    if (W * W + B2 < 0.0)
        B2 = -W * W;
    const double J = std::sqrt (W * W + B2);
    const double b0 = 0.5 * (J + W);
    const double b1 = 0.5 * (E - H);
    const double b2 = b0 != 0.0 ? -B2 / (4.0 * b0) : 0.0;

    *coefficients = std::array<double, 6> { b0, b1, b2, 1.0, a1, a2 };
}

void IirFilter::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    designNow();
    if (dspReference::active())
    {
        processReference (block);
        return;
    }

    // Channels beyond those prepared are left unprocessed.
    const auto channels = std::min (block.getNumChannels(), state.size());
    const auto n = block.getNumSamples();
    size_t ch = 0;
    if (channels >= 2)
    {
        processPair (block.getChannelPointer (0), block.getChannelPointer (1), n);
        ch = 2;
    }
    for (; ch < channels; ++ch)
        processChannel (block.getChannelPointer (ch), n, state[ch]);
}

// The straightforward path: each channel on its own, as the framework's filter runs it.
void IirFilter::processReference (const juce::dsp::AudioBlock<double>& block) noexcept
{
    const auto channels = std::min (block.getNumChannels(), state.size());
    for (size_t ch = 0; ch < channels; ++ch)
        processChannel (block.getChannelPointer (ch), block.getNumSamples(), state[ch]);
}

void IirFilter::processChannel (double* data, size_t n, std::array<double, 2>& channelState) const noexcept
{
    // The leading denominator coefficient is not stored, so a1 sits at index 2 for first order and
    // at index 3 for second.
    const auto* c = coefficients->getRawCoefficients();
    if (order == 1)
    {
        const auto b0 = c[0], b1 = c[1], a1 = c[2];
        auto lv1 = channelState[0];
        for (size_t i = 0; i < n; ++i)
        {
            const auto input = data[i];
            const auto output = input * b0 + lv1;
            data[i] = output;
            lv1 = (input * b1) - (output * a1);
        }
        snapToZero (lv1);
        channelState[0] = lv1;
        return;
    }

    const auto b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    auto lv1 = channelState[0];
    auto lv2 = channelState[1];
    for (size_t i = 0; i < n; ++i)
    {
        const auto input = data[i];
        const auto output = (input * b0) + lv1;
        data[i] = output;
        // lv1 has to be updated before lv2, since it takes the lv2 of the previous sample.
        lv1 = (input * b1) - (output * a1) + lv2;
        lv2 = (input * b2) - (output * a2);
    }
    snapToZero (lv1);
    snapToZero (lv2);
    channelState[0] = lv1;
    channelState[1] = lv2;
}

void IirFilter::processPair (double* left, double* right, size_t n) noexcept
{
    if (order == 2)
    {
        auto lanes = loadLanes();
        for (size_t i = 0; i < n; ++i)
        {
            const __m128d y = lanes.step (_mm_loadh_pd (_mm_load_sd (left + i), right + i));
            _mm_storel_pd (left + i, y);
            _mm_storeh_pd (right + i, y);
        }
        storeLanes (lanes);
        return;
    }

    const auto* c = coefficients->getRawCoefficients();
    const __m128d b0 = _mm_set1_pd (c[0]), b1 = _mm_set1_pd (c[1]), a1 = _mm_set1_pd (c[2]);
    // _mm_set_pd takes the high lane first: right goes high and left low, as in the sample loads.
    // First order uses only the first state value of each channel.
    __m128d lv1 = _mm_set_pd (state[1][0], state[0][0]);
    for (size_t i = 0; i < n; ++i)
    {
        const __m128d x = _mm_loadh_pd (_mm_load_sd (left + i), right + i);
        const __m128d y = _mm_add_pd (_mm_mul_pd (x, b0), lv1);
        lv1 = _mm_sub_pd (_mm_mul_pd (x, b1), _mm_mul_pd (y, a1));
        _mm_storel_pd (left + i, y);
        _mm_storeh_pd (right + i, y);
    }
    _mm_storel_pd (&state[0][0], lv1);
    _mm_storeh_pd (&state[1][0], lv1);
    snapToZero (state[0][0]);
    snapToZero (state[1][0]);
}

void IirFilter::processChain (IirFilter* const* chain, int count, const juce::dsp::AudioBlock<double>& block) noexcept
{
    // One loop needs exactly two channels and every filter able to run as lanes; a single
    // unsuitable filter sends the whole chain down the filter-by-filter path.
    bool fused = block.getNumChannels() == 2 && count >= 2 && count <= longestFusedChain && ! dspReference::active();
    for (int k = 0; k < count && fused; ++k)
        fused = chain[k]->canRunLanes();
    if (! fused)
    {
        for (int k = 0; k < count; ++k)
            chain[k]->process (block);
        return;
    }

    auto* left = block.getChannelPointer (0);
    auto* right = block.getChannelPointer (1);
    const auto n = block.getNumSamples();
#if Z47_HAS_IIR_QUAD_LANES
    // Only the first filter's flag is checked, because it reflects the processor rather than the
    // filter.
    if (count == 2 && chain[0]->cascadesInOneRegister)
    {
        auto first = chain[0]->loadLanes();
        auto second = chain[1]->loadLanes();
        iirquad::runCascade (first, second, left, right, (int) n);
        chain[0]->storeLanes (first);
        chain[1]->storeLanes (second);
        return;
    }
#endif
    switch (count)
    {
        case 2: runLanes<2> (chain, left, right, n); break;
        case 3: runLanes<3> (chain, left, right, n); break;
        case 4: runLanes<4> (chain, left, right, n); break;
        case 5: runLanes<5> (chain, left, right, n); break;
        default: runLanes<6> (chain, left, right, n); break;
    }
}

std::array<double, 5> IirFilter::getCoefficients() const noexcept
{
    designNow();
    const auto* raw = coefficients->getRawCoefficients();
    // The result is ordered b0, b1, b2, a1, a2. First order is padded with zeros so that callers
    // can treat it as a second-order section.
    if (coefficients->getFilterOrder() == 1)
        return { raw[0], raw[1], 0.0, raw[2], 0.0 };
    return { raw[0], raw[1], raw[2], raw[3], raw[4] };
}

double IirFilter::magnitudeAt (double frequencyHz) const noexcept
{
    designNow();
    return coefficients->getMagnitudeForFrequency (frequencyHz, spec.sampleRate);
}

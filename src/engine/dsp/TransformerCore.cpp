#include "engine/dsp/TransformerCore.h"

#include "engine/dsp/DspReference.h"
#include "engine/simd/InstructionSets.h"
#include "engine/simd/Sse2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace
{
constexpr TransformerSettings inputClassA { -1.0, 0.29, 0 };
constexpr TransformerSettings inputClassAB { 4.2, 0.0, 0 };
constexpr TransformerSettings outputClassA { -1.3, 0.19, 0 };
constexpr TransformerSettings outputClassAB { 4.9, 0.0, 1 };

constexpr int bisectionSteps = 80;
constexpr int gapBisectionSteps = 64; // halves 2 Ms of the type 1 material below its rounding
constexpr double gapBoundMargin = 1.0e-6; // the bound's distance inside (1 - c) k / alpha, relative
constexpr double maxBiasFraction = 0.9;
constexpr int maxSubsteps = 16;
} // namespace

TransformerSelection transformerSelectionFor (TransformerStage stage, int classChoice) noexcept
{
    const bool input = stage == TransformerStage::input;
    TransformerSelection selection;
    selection.mode = (classChoice == 1 || classChoice == 2) ? classChoice : 0;
    if (classChoice == 2)
        selection.settings = input ? inputClassAB : outputClassAB;
    else
        selection.settings = input ? inputClassA : outputClassA;
    return selection;
}

TransformerCore::Material TransformerCore::materialFor (int type) noexcept
{
    if (type == 1)
        return { 1600000.0, 15.0, 30.0, 4.69e-6, 0.2 };
    return { 620000.0, 3.6, 4.0, 2.2e-6, 0.6 };
}

//==================================================================================================
void TransformerCore::ChannelModel::recompute() noexcept
{
    seriesR = s * Rp + Rs;
    loadSide = s * Rsec + RL;
    divider = 1.0 / (seriesR / loadSide + 1.0);
    loadDivider = RL / loadSide;
    currentPerH = s * l / N;
    currentPerB = s * lg / (N * mu0);
    fluxRate = 1.0 / (s * s * A * N);
    maxB = 1.5 * mu0 * Ms;
    substepThreshold = 0.6 * mu0 * Ms;
    inverseA = 1.0 / a;
    MsOverA = Ms / a;
    oneMinusC = 1.0 - c;
    oneMinusCK = (1.0 - c) * k;
    cAlpha = c * alpha;
    gapBound = (1.0 - gapBoundMargin) * oneMinusCK / alpha;
    stiffnessDirty = true;
    expB = expM = std::numeric_limits<double>::quiet_NaN(); // the argument's scale may have changed
}

void TransformerCore::ChannelModel::setMaterial (const Material& m) noexcept
{
    Ms = m.Ms;
    a = m.a;
    k = m.k;
    alpha = m.alpha;
    c = m.c;
    recompute();
}

void TransformerCore::ChannelModel::setDriveScale (double driveScale) noexcept
{
    s = driveScale;
    recompute();
}

int32_t TransformerCore::ChannelModel::substepCountFor (double b) noexcept
{
    if (std::abs (b) <= substepThreshold)
        return 1;

    refreshSubsteps();
    return substeps;
}

void TransformerCore::ChannelModel::refreshSubsteps() noexcept
{
    if (! stiffnessDirty)
        return;

    stiffnessDirty = false;
    stiffness = s * (l + lg) * divider * seriesR * T / (s * s * A * mu0 * N * N);
    const double wanted = forcedSubsteps > 0 ? (double) forcedSubsteps : std::ceil (stiffness);
    substeps = (int32_t) std::clamp (wanted, 1.0, (double) maxSubsteps);
}

double TransformerCore::ChannelModel::currentFor (double b, double m) const noexcept
{
    const double H = b * inverseMu0 - m;
    return H * currentPerH + b * currentPerB;
}

TransformerCore::ChannelModel::Slope TransformerCore::ChannelModel::derivative (double b, double m,
                                                                                double input) const noexcept
{
    const double H = b * inverseMu0 - m;
    const double i = H * currentPerH + b * currentPerB;
    const double dBdt = (input - i * seriesR) * divider * fluxRate;
    const double direction = dBdt >= 0.0 ? 1.0 : -1.0;

    const double He = H + alpha * m;
    const double x = std::clamp (He * inverseA, -40.0, 40.0);
    const double L = std::tanh (x);
    const double dL = 1.0 - L * L;
    const double Man = Ms * L;
    const double dMan = MsOverA * dL;

    const double gap = Man - m;
    double irreversible = 0.0;
    const double irreversibleDen = oneMinusCK - alpha * std::abs (gap);
    if (gap * direction > 0.0 && irreversibleDen > 1.0e-9)
        irreversible = oneMinusC * std::abs (gap) / irreversibleDen;

    const double den = 1.0 - cAlpha * dMan;
    const double num = c * dMan + irreversible;
    const double dMdB = (den > 1.0e-12 && num >= 0.0) ? num / (mu0 * (den + num)) : 0.0;

    return { dBdt, dMdB * dBdt };
}

double TransformerCore::ChannelModel::step (double x) noexcept
{
    const double u0 = u;
    u = x;

    const bool saturated = std::abs (B) > substepThreshold;
    const int32_t n = substepCountFor (B);
    const double h = T / (double) n;
    const double inverseN = 1.0 / (double) n;
    double b = B, m = M;

    for (int32_t j = 0; j < n; ++j)
    {
        const double uj = u0 + (double) j * inverseN * (x - u0);
        const double um = u0 + ((double) j + 0.5) * inverseN * (x - u0);
        const Slope k1 = derivative (b, m, uj);
        const Slope k2 = derivative (b + 0.5 * h * k1.dB, m + 0.5 * h * k1.dM, um);
        b += h * k2.dB;
        m += h * k2.dM;
    }

    if (! std::isfinite (b) || ! std::isfinite (m) || std::abs (b) > maxB)
    {
        // Back to the bias point: a Class A core restarting from zero flux would thump.
        ++overflowCount;
        B = restB;
        M = restM;
        u = restU;
        return 0.0;
    }

    M = std::clamp (m, -Ms, Ms);
    B = b;
    if (saturated)
    {
        const double bounded = boundedMagnetisation (B, M);
        if (bounded != M)
        {
            ++gapBoundCount;
            M = bounded;
        }
    }
    return (x - currentFor (B, M) * seriesR) * divider * loadDivider;
}

// Out of line: the lane builds call this one compiled code, so each build rounds it alike.
[[gnu::noinline]] double TransformerCore::ChannelModel::boundedMagnetisation (double b, double m) const noexcept
{
    const auto gapAt = [this, b] (double mm)
    {
        const double H = b * inverseMu0 - mm;
        const double x = std::clamp ((H + alpha * mm) * inverseA, -40.0, 40.0);
        return Ms * std::tanh (x) - mm;
    };
    const double gap = gapAt (m);
    if (! (std::abs (gap) > gapBound))
        return m;

    // Bisection between m (beyond) and the clamp on the other side (never beyond on this side:
    // there the gap has the other sign or is zero), keeping the end that stays within.
    const bool below = gap < 0.0;
    double within = below ? -Ms : Ms, beyond = m;
    for (int i = 0; i < gapBisectionSteps; ++i)
    {
        const double mid = 0.5 * (within + beyond);
        const double g = gapAt (mid);
        if (below ? g >= -gapBound : g <= gapBound)
            within = mid;
        else
            beyond = mid;
    }
    return within;
}

void TransformerCore::ChannelModel::setState (double b, double m, double input) noexcept
{
    B = b;
    M = std::clamp (m, -Ms, Ms);
    u = input;
}

//==================================================================================================
TransformerCore::TransformerCore() noexcept
{
    const Material material = materialFor (0);
    channel0.setMaterial (material);
    channel1.setMaterial (material);
}

void TransformerCore::prepare (double sampleRate) noexcept
{
    for (ChannelModel* ch : { &channel0, &channel1 })
    {
        ch->Rs = 600.0;
        ch->RL = 10000.0;
        ch->T = 1.0 / sampleRate;
        ch->recompute();
        ch->B = ch->M = ch->u = 0.0;
    }
    instructions = bestInstructions();
    resetPending = true;
    update();
    enabled = false;
    fade = 0.0;
    fadeStep = 1.0 / std::max (sampleRate * fadeTime, 1.0);
}

void TransformerCore::setMode (int32_t newMode, const TransformerSettings& newSettings) noexcept
{
    if (newMode != 0)
    {
        if (newMode != mode)
        {
            mode = newMode;
            resetPending = true;
            dirty = true;
        }
        if (newSettings.driveDb != driveDb || newSettings.bias != bias || newSettings.coreType != coreType)
        {
            driveDb = newSettings.driveDb;
            bias = newSettings.bias;
            coreType = newSettings.coreType;
            dirty = true;
        }
        if (! enabled && fade <= 0.0)
        {
            // Start from the bias point of the new setting.
            if (dirty)
                update();
            setStatesToBiasPoint();
        }
    }
    enabled = newMode != 0;
}

void TransformerCore::update() noexcept
{
    dirty = false;
    laneInputsMayMove = true;

    if (coreType != lastCoreType)
    {
        lastCoreType = coreType;
        const Material material = materialFor (coreType);
        channel0.setMaterial (material);
        channel1.setMaterial (material);
    }

    const double driveScale = std::clamp (std::pow (10.0, driveDb / 40.0), 0.25, 4.0);
    if (driveScale != channel0.s)
    {
        channel0.setDriveScale (driveScale);
        channel1.setDriveScale (driveScale);
    }

    inScale = fullScaleVolts;
    outScale = 1.0 / (channel0.loadDivider * channel0.divider * inScale);

    computeBiasPoint();

    if (resetPending)
    {
        resetPending = false;
        setStatesToBiasPoint();
    }
}

void TransformerCore::computeBiasPoint() noexcept
{
    const ChannelModel& ch = channel0;

    if (mode == 1 && bias > 0.0)
    {
        const double f = std::min (bias, maxBiasFraction);
        biasB = ch.Ms * mu0 * f;
        const double hTarget = biasB / mu0;

        double lo = 0.0, hi = std::min (hTarget, ch.Ms), mid = 0.0;
        for (int i = 0; i < bisectionSteps; ++i)
        {
            mid = (lo + hi) * 0.5;
            const double x = (hTarget - mid + ch.alpha * mid) / ch.a;
            if (ch.Ms * std::tanh (x) - mid > 0.0)
                lo = mid;
            else
                hi = mid;
        }
        biasM = (lo + hi) * 0.5;

        const double s = ch.s;
        biasVoltage = ((hTarget - biasM) * ch.l * s + biasB * ch.lg * s / mu0) / ch.N * (s * ch.Rp + ch.Rs);
    }
    else
    {
        biasB = biasM = biasVoltage = 0.0;
    }

    for (ChannelModel* model : { &channel0, &channel1 })
    {
        model->restB = biasB;
        model->restM = std::clamp (biasM, -model->Ms, model->Ms);
        model->restU = biasVoltage;
    }
}

void TransformerCore::setStatesToBiasPoint() noexcept
{
    channel0.setState (biasB, biasM, biasVoltage);
    channel1.setState (biasB, biasM, biasVoltage);
}

void TransformerCore::reset() noexcept
{
    channel0.setState (0.0, 0.0, 0.0);
    channel1.setState (0.0, 0.0, 0.0);
    setStatesToBiasPoint();
    fade = enabled ? 1.0 : 0.0;
}

void TransformerCore::process (double* left, double* right, int numSamples) noexcept
{
    if (dirty)
        update();

    if (dspReference::active())
        processReference (left, right, numSamples);
    else
        processBoth (left, right, numSamples);
}

void TransformerCore::processReference (double* left, double* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        fade = enabled ? std::min (fade + fadeStep, 1.0) : std::max (fade - fadeStep, 0.0);
        if (fade <= 0.0)
            continue;

        const double xl = left[i];
        const double xr = right != nullptr ? right[i] : xl;
        const double yl = channel0.step (xl * inScale + biasVoltage) * outScale;
        const double yr = channel1.step (xr * inScale + biasVoltage) * outScale;

        if (fade >= 1.0)
        {
            left[i] = yl;
            if (right != nullptr)
                right[i] = yr;
        }
        else
        {
            left[i] = xl + (yl - xl) * fade;
            if (right != nullptr)
                right[i] = xr + (yr - xr) * fade;
        }
    }
}

//==================================================================================================
// Both channels in one SSE2 register, one lane each. The lanes never mix: each lane's arithmetic is
// the same whatever the other lane does, and a lane that needs more substeps than the other has
// the other lane idle meanwhile.
//
// The slope is the reference's, rearranged for a short dependency chain: with E = e^2x (x the
// anhysteretic argument), D = E + 1 and G = (Man - m) D,
//     tanh x = (E - 1) / D,   1 - tanh^2 x = 4E / D^2,
// so mu0 dM/dB = num / (den + num) becomes one quotient of polynomials in E, multiplied through by
// D^2 and, with the irreversible part, by that part's denominator times D. Both forms are built
// and the mask picks one. The argument is taken in table steps, y = 2x stepsPerNeper.
namespace
{
using V = __m128d;

constexpr int expTableSize = 256;

// 2^(j / 256), j = 0..255.
struct ExpTable
{
    alignas (64) double value[expTableSize];

    ExpTable() noexcept
    {
        for (int j = 0; j < expTableSize; ++j)
            value[j] = std::exp2 ((double) j / expTableSize);
    }
};
const ExpTable expTable;

// Numbers the builds of the two-lane constants of every transformer.
std::atomic<uint64_t> laneConstantBuilds { 0 };

} // namespace

// The same code twice: once for SSE2, once with FMA for machines that have AVX2 and FMA (chosen in
// prepare). Each lane's arithmetic stays the same within one instruction set.
// The lane code's templates over the register types drop their may_alias attribute, which it does
// not rely on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
namespace
{
// Clang ignores GCC's target pragma, so there the wide builds stay SSE2 code without blends.
#if defined(__clang__)
constexpr bool wideBuildsBlend = false;
#else
constexpr bool wideBuildsBlend = true;
#endif

namespace sse2
{
constexpr bool lanesBlend = false;
constexpr bool lanesFuse = false;
#include "engine/simd/TransformerCoreLanes.h"
} // namespace sse2
} // namespace

#if Z47_X86
// Both wide builds also have the four-lane model for two transformers at once, but where the target
// pragma is ignored (there they stay SSE2 code).
#if ! defined(__clang__)
#define TRANSFORMER_FOUR_LANES
#endif

#pragma GCC push_options
#pragma GCC target("avx2,fma")
#pragma GCC optimize("fp-contract=fast")
namespace
{
namespace wide
{
constexpr bool lanesBlend = wideBuildsBlend;
constexpr bool lanesFuse = wideBuildsBlend;
#include "engine/simd/TransformerCoreLanes.h"
} // namespace wide
} // namespace
#pragma GCC pop_options

// The FMA build again where the 32 registers of AVX-512VL's encoding are there.
#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512vl")
#pragma GCC optimize("fp-contract=fast")
namespace
{
namespace wide32
{
constexpr bool lanesBlend = wideBuildsBlend;
constexpr bool lanesFuse = wideBuildsBlend;
#include "engine/simd/TransformerCoreLanes.h"
} // namespace wide32
} // namespace
#pragma GCC pop_options
#undef TRANSFORMER_FOUR_LANES
#endif
#pragma GCC diagnostic pop

__m128d TransformerCore::exp2Over256 (__m128d y) noexcept
{
    return sse2::exp2Steps (y);
}

__m128d TransformerCore::expOfSmallChange (__m128d t) noexcept
{
    return sse2::expOfChange (t);
}

bool TransformerCore::instructionsAvailable (LaneInstructions set) noexcept
{
    switch (set)
    {
        case LaneInstructions::sse2:
            return true;
        case LaneInstructions::fma:
            return simd::has (simd::Width::avx2);
        case LaneInstructions::fma32Registers:
            return simd::has (simd::Width::avx512);
    }
    return false;
}

TransformerCore::LaneInstructions TransformerCore::bestInstructions() noexcept
{
    if (instructionsAvailable (LaneInstructions::fma32Registers))
        return LaneInstructions::fma32Registers;
    if (instructionsAvailable (LaneInstructions::fma))
        return LaneInstructions::fma;
    return LaneInstructions::sse2;
}

void TransformerCore::setInstructions (LaneInstructions set) noexcept
{
    if (set == LaneInstructions::fma32Registers && ! instructionsAvailable (set))
        set = LaneInstructions::fma;
    if (set == LaneInstructions::fma && ! instructionsAvailable (set))
        set = LaneInstructions::sse2;
    instructions = set;
    laneInputsMayMove = true;
}

// The two-lane constants afresh where any of their inputs changed since they were built.
void TransformerCore::refreshTwoLaneConstants() noexcept
{
    if (! laneInputsMayMove)
        return;

    static_assert (std::is_standard_layout_v<ChannelModel>);
    constexpr size_t modelBytes = offsetof (ChannelModel, stiffness) - offsetof (ChannelModel, Ms);
    static_assert (modelBytes == (laneInputsPerModel - 4) * sizeof (double));

    double inputs[laneInputCount];
    double* at = inputs;
    for (const ChannelModel* model : { &channel0, &channel1 })
    {
        std::memcpy (at, reinterpret_cast<const unsigned char*> (model) + offsetof (ChannelModel, Ms), modelBytes);
        at += laneInputsPerModel - 4;
        *at++ = (double) model->substeps;
        *at++ = model->restB;
        *at++ = model->restM;
        *at++ = model->restU;
    }
    *at++ = outScale;
    *at = (double) instructions;
    laneInputsMayMove = false;
    if (twoLaneBuild != 0 && std::memcmp (inputs, laneInputs, sizeof inputs) == 0)
        return;

    std::memcpy (laneInputs, inputs, sizeof inputs);
    switch (instructions)
    {
#if Z47_X86
        case LaneInstructions::fma32Registers:
            wide32::buildTwoLaneConstants (laneConstants, channel0, channel1, outScale);
            break;
        case LaneInstructions::fma:
            wide::buildTwoLaneConstants (laneConstants, channel0, channel1, outScale);
            break;
#endif
        case LaneInstructions::sse2:
        default:
            sse2::buildTwoLaneConstants (laneConstants, channel0, channel1, outScale);
            break;
    }
    twoLaneBuild = laneConstantBuilds.fetch_add (1, std::memory_order_relaxed) + 1;
}

// The four-lane constants of this transformer and second afresh where either's two-lane ones were
// built again since (both up to date, on this one's instruction set).
void TransformerCore::refreshFourLaneConstants ([[maybe_unused]] const TransformerCore& second) noexcept
{
#if Z47_X86 && ! defined(__clang__)
    if (fourLaneBuilds[0] == twoLaneBuild && fourLaneBuilds[1] == second.twoLaneBuild)
        return;

    if (instructions == LaneInstructions::fma32Registers)
        wide32::buildFourLaneConstants (laneConstants, second.laneConstants);
    else if (instructions == LaneInstructions::fma)
        wide::buildFourLaneConstants (laneConstants, second.laneConstants);
    else
        return;
    fourLaneBuilds[0] = twoLaneBuild;
    fourLaneBuilds[1] = second.twoLaneBuild;
#endif
}

template <bool stereo>
void TransformerCore::processLanes (double* left, double* right, int numSamples) noexcept
{
#if Z47_X86
    switch (instructions)
    {
        case LaneInstructions::fma32Registers:
            wide32::processBlock<stereo> (laneConstants, channel0, channel1, inScale, biasVoltage, enabled, fade,
                                          fadeStep, left, right, numSamples);
            return;
        case LaneInstructions::fma:
            wide::processBlock<stereo> (laneConstants, channel0, channel1, inScale, biasVoltage, enabled, fade, fadeStep,
                                        left, right, numSamples);
            return;
        case LaneInstructions::sse2:
            break;
    }
#endif
    sse2::processBlock<stereo> (laneConstants, channel0, channel1, inScale, biasVoltage, enabled, fade, fadeStep, left,
                                right, numSamples);
}

void TransformerCore::processBoth (double* left, double* right, int numSamples) noexcept
{
    if (! enabled && fade <= 0.0)
        return; // faded out: the reference passes every sample through and leaves the models alone

    channel0.refreshSubsteps();
    channel1.refreshSubsteps();
    refreshTwoLaneConstants();

    if (right != nullptr)
        processLanes<true> (left, right, numSamples);
    else
        processLanes<false> (left, right, numSamples);
}

void TransformerCore::processPair (TransformerCore& first, double* leftA, double* rightA, int countA,
                                   TransformerCore& second, double* leftB, double* rightB, int countB) noexcept
{
    const auto steady = [] (const TransformerCore& t) { return t.enabled && t.fade >= 1.0; };
    if (dspReference::active() || ! steady (first) || ! steady (second)
        || first.instructions != second.instructions || countA <= 0 || countB <= 0)
    {
        first.process (leftA, rightA, countA);
        second.process (leftB, rightB, countB);
        return;
    }

    for (TransformerCore* t : { &first, &second })
    {
        if (t->dirty)
            t->update();
        t->channel0.refreshSubsteps();
        t->channel1.refreshSubsteps();
        t->refreshTwoLaneConstants();
    }
    first.refreshFourLaneConstants (second);

    auto* block = &sse2::processPairBlock;
#if Z47_X86
    if (first.instructions == LaneInstructions::fma32Registers)
        block = &wide32::processPairBlock;
    else if (first.instructions == LaneInstructions::fma)
        block = &wide::processPairBlock;
#endif
    block (first.laneConstants, first.channel0, first.channel1, first.inScale, first.biasVoltage, leftA, rightA, countA,
           second.laneConstants, second.channel0, second.channel1, second.inScale, second.biasVoltage, leftB, rightB,
           countB);
}

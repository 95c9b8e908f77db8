/*
 * Sums three sines of different frequencies and clamps half the sum to -1..1. analogDrift chooses
 * between the std::sin form and the fast form, which uses the AVX2 kernel where present and the
 * portable code otherwise. The run functions evaluate consecutive times with the fast form. These
 * functions carry nothing from one call to the next, so times may be asked for in any order.
 */
#include "engine/dsp/AnalogDrift.h"

#include "engine/dsp/AnalogDriftTerms.h"
#include "engine/dsp/DspReference.h"
#include "engine/maths/FastMath.h"
#include "engine/simd/DriftKernels.h"
#include "engine/simd/InstructionSets.h"
#include "engine/simd/Sse2.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
using namespace analogDriftTerms;

// The sine's argument for term i, rounded exactly as the reference form rounds it.
[[gnu::always_inline]] inline double argument (int index, int variant, int i, double t) noexcept
{
    return twoPi * frequencies[i] * (1.0 + 0.031 * index) * t + 1.37 * index + 0.7 + 2.11 * variant + 1.93 * i;
}

// Subtracts the nearest multiple k of pi and flips the sign for odd k. For x = 4, k is 1 and r
// about 0.858, whose sine 0.757 becomes -0.757.
[[gnu::always_inline]] inline double reducedSine (double x) noexcept
{
    // Adding roundMagic pushes the fraction out of the mantissa, which rounds to an integer and
    // leaves the parity of k in the lowest bit. This needs strict floating-point evaluation:
    // cancelling the addition against the subtraction would leave k unrounded.
    const double shifted = x * inversePi + roundMagic;
    const double k = shifted - roundMagic;
    double r = x - k * piPart0;
    r -= k * piPart1;
    r -= k * piPart2;
    r -= k * piPart3;
    r -= k * piPart4;
    r -= k * piPart5;
    // |r| <= pi / 2 + 2^-12 (the rounding of x / pi): inside sinBounded's range.
    const double s = fastmath::sinBounded (r);
    return (std::bit_cast<uint64_t> (shifted) & 1) != 0 ? -s : s;
}
} // namespace

double analogDriftReference (int index, int variant, int64_t time) noexcept
{
    const auto t = (double) time;

    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        sum += std::sin (argument (index, variant, i, t));
    return std::clamp (0.5 * sum, -1.0, 1.0);
}

#if Z47_X86
namespace
{
bool drift512() noexcept { return simd::has (simd::Width::avx512); }

bool driftAvx2() noexcept { return simd::has (simd::Width::avx2); }
} // namespace
#endif

double analogDriftPortable (int index, int variant, int64_t time) noexcept
{
    const auto t = (double) time;
    const double x0 = argument (index, variant, 0, t);
    const double x1 = argument (index, variant, 1, t);
    const double x2 = argument (index, variant, 2, t);
    // One argument past the limit sends all three terms to std::sin. At index 0 the third term
    // grows by about 2.59 per time step, so this happens near time 1.31e12.
    if (! (std::abs (x0) <= reductionLimit && std::abs (x1) <= reductionLimit && std::abs (x2) <= reductionLimit))
        return analogDriftReference (index, variant, time);

    // Summed in the reference's order.
    const double sum = (reducedSine (x0) + reducedSine (x1)) + reducedSine (x2);
    return std::clamp (0.5 * sum, -1.0, 1.0);
}

double analogDriftFast (int index, int variant, int64_t time) noexcept
{
#if Z47_X86
    if (driftAvx2())
        return driftKernels::driftAvx2 (index, variant, time);
#endif
    return analogDriftPortable (index, variant, time);
}

double analogDrift (int index, int variant, int64_t time) noexcept
{
    return dspReference::active() ? analogDriftReference (index, variant, time) : analogDriftFast (index, variant, time);
}

void analogDriftFastRun (int index, int variant, int64_t start, double* out) noexcept
{
#if Z47_X86
    if (driftAvx2())
    {
        // The factor is the one argument() applies to the frequencies, for example 1.062 for index
        // 2; the two must stay equal for the results to match.
        driftKernels::driftRunAvx2 (index, variant, 1.0 + 0.031 * index, start, out);
        return;
    }
#endif
    for (int lane = 0; lane < 4; ++lane)
        out[lane] = analogDriftPortable (index, variant, start + lane);
}

// The width depends on the processor, so a caller has to step its start time by the returned
// count.
int analogDriftFastRunWide (int index, int variant, int64_t start, double* out) noexcept
{
#if Z47_X86
    if (drift512())
    {
        driftKernels::driftRunAvx512 (index, variant, 1.0 + 0.031 * index, start, out);
        return 8;
    }
#endif
    analogDriftFastRun (index, variant, start, out);
    return 4;
}

/*
 * Designs Kaiser-windowed half-band lowpass filters and loads them into the phase filters of a 2x
 * up or down stage. A stage's setDesign splits the design into its even and odd taps;
 * setCoefficients then reverses each half and works out whether it is a single tap or symmetric.
 * Loading also clears the delay ring, so a new design starts from silence.
 */
#include "engine/HalfbandPhaseFilter.h"

#include <algorithm>
#include <cmath>

// Sums the squares of (x/2)^k / k! until a term no longer matters; for x = 2 the terms are 1, 1,
// 0.25, 0.028, about 2.28 in all.
double besselI0 (double x) noexcept
{
    constexpr int maxTerms = 40;
    const double half = x * 0.5;
    double sum = 1.0;
    double power = 1.0; // (x/2)^k / k!

    for (int k = 1; k <= maxTerms; ++k)
    {
        power *= half / (double) k;
        const double term = power * power;
        sum += term;
        if (term < 1.0e-18 * sum)
            break;
    }
    return sum;
}

std::vector<double> designKaiserHalfband (int count, double beta)
{
    std::vector<double> taps ((size_t) std::max (count, 0), 0.0);
    if (count <= 0)
        return taps;

    const int c = (count - 1) / 2;
    const double pi = 3.14159265358979323846;
    const double norm = besselI0 (beta);
    const double span = count > 1 ? (double) (count - 1) : 1.0;

    for (int i = -c; i <= c; ++i)
    {
        // Even offsets other than the centre stay exactly 0, not a rounding residue of the sine,
        // so setCoefficients can recognise a phase with one tap. For count 7 the unwindowed taps
        // are -0.106, 0, 0.318, 0.5, 0.318, 0, -0.106.
        double ideal = 0.0;
        if (i == 0)
            ideal = 0.5;
        else if ((i & 1) != 0)
            ideal = std::sin (i * pi * 0.5) / (i * pi);

        const double e = (double) (c + i) * 2.0 / span - 1.0;
        const double window = besselI0 (beta * std::sqrt (std::max (1.0 - e * e, 0.0))) / norm;
        taps[(size_t) (c + i)] = window * ideal;
    }
    return taps;
}

void HalfbandPhaseFilter::setCoefficients (const std::vector<double>& coefficients)
{
    count = (int32_t) coefficients.size();
    taps.assign (coefficients.rbegin(), coefficients.rend());
    ring.assign ((size_t) count * 2, 0.0);
    pos = 0;

    int nonZero = 0;
    double largest = 0.0;
    for (int k = 0; k < count; ++k)
    {
        largest = std::max (largest, std::abs (taps[(size_t) k]));
        if (std::abs (taps[(size_t) k]) > 1.0e-300)
        {
            ++nonZero;
            singleTapIndex = k;
        }
    }

    // In a 7-tap design the odd phase is offsets -2, 0 and 2, so just the centre tap counts.
    singleTap = nonZero == 1;
    singleTapValue = singleTap ? taps[(size_t) singleTapIndex] : 0.0;
    if (! singleTap)
        singleTapIndex = 0;

    // Mirrored taps of the window formula agree to rounding, not bit for bit.
    symmetric = false;
    if (! singleTap && count > 7)
    {
        symmetric = true;
        const double tolerance = 1.0e-12 * largest;
        for (int k = 0; k < count / 2; ++k)
            if (std::abs (taps[(size_t) k] - taps[(size_t) (count - 1 - k)]) > tolerance)
                symmetric = false;
    }
}

void HalfbandPhaseFilter::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0);
    pos = 0;
}

namespace
{
std::vector<double> phaseTaps (const std::vector<double>& design, size_t first, double gain)
{
    std::vector<double> out;
    for (size_t k = first; k < design.size(); k += 2)
        out.push_back (design[k] * gain);
    return out;
}
} // namespace

void HalfbandUpStage::setDesign (const std::vector<double>& design)
{
    // The gain of 2 makes up for the zeros between input samples: each phase of a unity-gain
    // design sums to about 0.5, so to about 1 here.
    phase0.setCoefficients (phaseTaps (design, 0, 2.0));
    phase1.setCoefficients (phaseTaps (design, 1, 2.0));
}

void HalfbandDownStage::setDesign (const std::vector<double>& design)
{
    phase0.setCoefficients (phaseTaps (design, 0, 1.0));
    phase1.setCoefficients (phaseTaps (design, 1, 1.0));
    toggle = false;
}

#include "engine/AnalogDrift.h"

#include "engine/DspReference.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double frequencies[] = { 0.0917, 0.2263, 0.4129 };

// The sine's argument for term i, rounded exactly as the reference form rounds it.
[[gnu::always_inline]] inline double argument (int index, int variant, int i, double t) noexcept
{
    return twoPi * frequencies[i] * (1.0 + 0.031 * index) * t + 1.37 * index + 0.7 + 2.11 * variant + 1.93 * i;
}

// pi = piPart0 + ... + piPart5 to about 2^-130: the first five have 13 significant bits, so
// k * piPart is exact for |k| <= 2^40, and each subtraction below cancels exactly while the
// products are large; the rounded tail only adds |k| 2^-128.
constexpr double piPart0 = 0x1.922p+1;
constexpr double piPart1 = -0x1.2afp-17;
constexpr double piPart2 = 0x1.0b4p-33;
constexpr double piPart3 = 0x1.847p-47;
constexpr double piPart4 = -0x1.9dap-61;
constexpr double piPart5 = 0x1.98a2e03707345p-76;
constexpr double inversePi = 0.31830988618379067154;
constexpr double roundMagic = 6755399441055744.0; // 1.5 * 2^52
constexpr double reductionLimit = 3.4e12;        // below pi 2^40: |k| <= 2^40

[[gnu::always_inline]] inline double reducedSine (double x) noexcept
{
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

double analogDriftFast (int index, int variant, int64_t time) noexcept
{
    const auto t = (double) time;
    const double x0 = argument (index, variant, 0, t);
    const double x1 = argument (index, variant, 1, t);
    const double x2 = argument (index, variant, 2, t);
    if (! (std::abs (x0) <= reductionLimit && std::abs (x1) <= reductionLimit && std::abs (x2) <= reductionLimit))
        return analogDriftReference (index, variant, time);

    // Summed in the reference's order.
    const double sum = (reducedSine (x0) + reducedSine (x1)) + reducedSine (x2);
    return std::clamp (0.5 * sum, -1.0, 1.0);
}

double analogDrift (int index, int variant, int64_t time) noexcept
{
    return dspReference::active() ? analogDriftReference (index, variant, time) : analogDriftFast (index, variant, time);
}

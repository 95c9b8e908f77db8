#include "engine/AnalogDrift.h"

#include <algorithm>
#include <cmath>

double analogDrift (int index, int variant, int64_t time) noexcept
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr double frequencies[] = { 0.0917, 0.2263, 0.4129 };
    const auto t = (double) time;

    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        sum += std::sin (twoPi * frequencies[i] * (1.0 + 0.031 * index) * t + 1.37 * index + 0.7 + 2.11 * variant
                         + 1.93 * i);
    return std::clamp (0.5 * sum, -1.0, 1.0);
}

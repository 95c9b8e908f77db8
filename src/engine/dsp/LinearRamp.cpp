/*
 * Moves a value in a straight line to its target over a fixed number of samples, starting again
 * from the value reached when the target changes.
 */
#include "engine/dsp/LinearRamp.h"

#include <algorithm>

void LinearRamp::prepare (int lengthInSamples) noexcept
{
    length = std::max (1, lengthInSamples);
    start = target;
    position = positionBefore = length;
}

void LinearRamp::setTarget (double x) noexcept
{
    if (x == target)
        return;
    // Reads the old target and position, so it must run before both are overwritten.
    start = current();
    target = x;
    position = 0;
}

void LinearRamp::jumpTo (double x) noexcept
{
    start = target = x;
    position = positionBefore = length;
}

std::pair<double, double> LinearRamp::advance (int n) noexcept
{
    positionBefore = position;
    const auto before = current();
    position = (int) std::min ((long long) position + std::max (0, n), (long long) length);
    return { before, current() };
}

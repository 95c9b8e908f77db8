/*
 * Divides the song position into fixed-length frames, one length for the amounts and one for the
 * EQ, and recomputes a drift value only when its frame index changes, reporting which one moved.
 */
#include "engine/dsp/SlowDrift.h"

#include "engine/dsp/AnalogDrift.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int64_t frameGrid = 1024; // samples

int64_t periodFor (double sampleRate, double seconds) noexcept
{
    // The small subtraction stops rounding error from adding a frame to an exact multiple. At
    // 44100 Hz, 1.5 s is 64.6 grid steps, giving 65, or 66560 samples.
    const auto frames = (int64_t) std::ceil (sampleRate * seconds / (double) frameGrid - 1e-9);
    return std::max<int64_t> (1, frames) * frameGrid;
}

int64_t floorDivide (int64_t a, int64_t b) noexcept
{
    // Division truncates towards zero, so position -1 would otherwise share frame 0; here it lands
    // in frame -1.
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
} // namespace

int64_t SlowDrift::amountPeriod (double sampleRate) noexcept { return periodFor (sampleRate, 1.5); }
int64_t SlowDrift::eqPeriod (double sampleRate) noexcept { return periodFor (sampleRate, 0.03); }

void SlowDrift::reset() noexcept
{
    amountFrame = none;
    eqFrame = none;
}

SlowDrift::Step SlowDrift::update (int64_t position, double sampleRate) noexcept
{
    Step step;
    const int64_t k1 = floorDivide (position, amountPeriod (sampleRate));
    if (k1 != amountFrame)
    {
        amountFrame = k1;
        amount = (float) analogDrift (0, 0, k1) * 0.0034f;
        step.amountsChanged = true;
    }
    const int64_t k2 = floorDivide (position, eqPeriod (sampleRate));
    if (k2 != eqFrame)
    {
        eqFrame = k2;
        eq = (float) analogDrift (1, 0, k2) * 0.01f * 0.15f;
        step.eqChanged = true;
    }
    return step;
}

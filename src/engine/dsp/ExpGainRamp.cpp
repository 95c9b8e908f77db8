#include "engine/dsp/ExpGainRamp.h"

#include <algorithm>
#include <cmath>

namespace
{
// A geometric glide cannot start or end at silence; it runs from or to -100 dB instead and the
// last step lands on the target itself.
constexpr double silenceFloorGain = 1.0e-5; // -100 dB
} // namespace

void ExpGainRamp::setTarget (double x) noexcept
{
    target = x;
    const auto n = std::max (1, (int) std::lround (rate * seconds));
    remaining = n;

    if (! (current > silenceFloorGain))
        current = silenceFloorGain;
    const auto to = target > silenceFloorGain ? target : silenceFloorGain;
    multiplier = std::pow (to / current, 1.0 / (double) n);
    if (! std::isfinite (multiplier))
        multiplier = 1.0;
}

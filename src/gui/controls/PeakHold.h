#pragma once

#include <cstdint>

// Hold-and-fall filter of a numeric level readout: a new peak shows at once and holds for a
// second, then the shown value falls 30 % of the gap per call. Called once per readout tick.
struct PeakHold
{
    static constexpr uint32_t holdMs = 1000;

    float shown = -100.0f;
    uint32_t heldAt = 0; // millisecond counter when shown last rose (wraps)
    float floor = -100.0f;

    float update (float x);
    float update (float x, uint32_t nowMs);
};

#pragma once

#include <cstdint>

// A linear glide in fixed steps toward a target its owner keeps: it steps while more than one
// step remains and lands exactly on the target with the last one.
struct StepRamp
{
    double current = 0.0;
    double step = 0.0;
    int32_t remaining = 0;

    // Glides from the current value to target over length samples (at rest if already there).
    void restart (double target, int32_t length) noexcept
    {
        if (current == target)
        {
            step = 0.0;
            remaining = 0;
            return;
        }
        step = (target - current) / (double) length;
        remaining = length;
    }

    void advance (double target) noexcept
    {
        if (remaining > 1)
        {
            current += step;
            --remaining;
        }
        else if (remaining == 1)
        {
            current = target;
            remaining = 0;
        }
    }

    void land (double target) noexcept
    {
        current = target;
        step = 0.0;
        remaining = 0;
    }
};

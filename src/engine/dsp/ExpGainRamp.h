#pragma once

// A gain that moves geometrically (linearly in dB) to its target over a fixed time.
struct ExpGainRamp
{
    double rate = 44100.0;
    double seconds = 0.02;
    double current = 1.0;
    double target = 1.0;
    double multiplier = 1.0;
    int remaining = 0;

    void setTarget (double x) noexcept;

    // Lands on x at once.
    void jumpTo (double x) noexcept
    {
        current = target = x;
        multiplier = 1.0;
        remaining = 0;
    }

    // One sample on; the last step lands exactly on the target.
    double next() noexcept
    {
        if (remaining > 0)
        {
            --remaining;
            current = remaining == 0 ? target : current * multiplier;
        }
        return current;
    }

    bool isRamping() const noexcept { return remaining > 0; }
};

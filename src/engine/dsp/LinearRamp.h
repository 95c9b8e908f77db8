#pragma once

#include <utility>

// A fixed-length linear ramp from a start value to a target, counted in samples.
struct LinearRamp
{
    double start = 0.0;
    double target = 0.0;
    int length = 1;   // samples, at least 1
    int position = 1; // samples into the ramp, at most length
    int positionBefore = 1;

    // Sets the ramp's length and leaves it at rest on its target.
    void prepare (int lengthInSamples) noexcept;

    // Starts a new ramp from the value reached; nothing happens when x is already the target.
    void setTarget (double x) noexcept;

    // Lands on x at once.
    void jumpTo (double x) noexcept;

    double current() const noexcept { return valueAt (position); }

    // The value at a sample index of the ramp (the target from length on).
    double valueAt (int index) const noexcept
    {
        return index < length ? start + (target - start) * (double) index / (double) length : target;
    }

    bool isRunning() const noexcept { return position < length; }

    // Moves on by n samples; returns the values before and after.
    std::pair<double, double> advance (int n) noexcept;
};

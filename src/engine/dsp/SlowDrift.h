#pragma once

#include <cstdint>
#include <limits>

// The slow drift of the clipper threshold, the SOUL and O2 amounts (a period of about 1.5 s) and
// the EQ settings (about 30 ms), stepped along the song position so that renders repeat exactly.
class SlowDrift
{
public:
    struct Step
    {
        bool amountsChanged = false; // apply amountFactor / thresholdFactor
        bool eqChanged = false;      // redesign the EQ with eqDrift
    };

    // Period lengths in samples: whole multiples of 1024 of at least the period.
    static int64_t amountPeriod (double sampleRate) noexcept;
    static int64_t eqPeriod (double sampleRate) noexcept;

    void reset() noexcept; // the next update steps both

    // Per chunk with the chunk's song position (base-rate samples) and the base rate.
    Step update (int64_t position, double sampleRate) noexcept;

    float amountDrift() const noexcept { return amount; }                 // e, within +-0.0034
    float thresholdFactor() const noexcept { return 1.0f + 0.5f * amount; } // clipper threshold
    float amountFactor() const noexcept { return 1.0f + 0.15f * amount; }   // SOUL and O2 amounts
    float eqDrift() const noexcept { return eq; }                         // within +-0.0015

private:
    static constexpr int64_t none = std::numeric_limits<int64_t>::min();
    int64_t amountFrame = none;
    int64_t eqFrame = none;
    float amount = 0.0f;
    float eq = 0.0f;
};

#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

// A consistent copy of the engine's loudness measurement, as MATCH uses it.
struct MatchMeasurement
{
    int32_t state = 0;      // 0 none, 1 restarting (the figures are the last ones), 2 current
    bool readFailed = false; // no consistent copy was obtained
    int32_t counter = 0;    // the MATCH restart counter the engine measured under
    std::array<double, 4> figures {}; // [0] K-weighted dry power, [1] K-weighted processed power
};

// What the editor's MATCH box shows.
struct MatchStatus
{
    int32_t state = 0;
    float proposedTrimDb = 0.0f;
    float differenceDb = 0.0f; // proposed minus the current trim
    bool bypassed = false;
};

// The MATCH box's value text: the difference to one decimal, with a sign ("+1.3", "-1.5", "0.0").
juce::String formatMatchDb (const MatchStatus& status);

#pragma once

// The framework's filters snap tiny states to zero only on Intel builds; the engine (and its tests,
// which compare some units with those filters sample for sample) takes the x86-64 behaviour as
// its own, so this build makes them snap as they do there.
#define JUCE_SNAP_TO_ZERO(n) \
    if (! (n < -1.0e-8f || n > 1.0e-8f)) \
        n = 0;

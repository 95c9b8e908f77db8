#pragma once

#include "presets/LoadedPresetRecord.h"

#include <array>

class PluginProcessor;

// Two slots, A and B, each holding a sound to compare. Message thread only, no lock.
// Only what loading and restoring touch is here so far: storing the current sound into the active
// slot, and seeding both.
struct ABSlots
{
    struct Slot
    {
        LoadedPresetRecord record;
        bool filled = false;
        juce::String name { "INIT" };
        ParameterValueMap baseline;
        LoadedPresetIdentity identity;
    };

    explicit ABSlots (PluginProcessor& processor) : owner (processor) {}

    // The active slot takes the current sound, the name and a fresh baseline.
    void storeCurrent (const juce::String& name);
    // Both slots take the current sound, the name, one fresh baseline and the loaded identity.
    void resetBoth (const juce::String& name);

    int activeIndex() const noexcept { return active < 0 ? 0 : (active > 1 ? 1 : active); }

    PluginProcessor& owner;
    std::array<Slot, 2> slots;
    int active = 0;
};

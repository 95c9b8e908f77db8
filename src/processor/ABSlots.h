#pragma once

#include "presets/LoadedPresetRecord.h"

#include <array>

class PluginProcessor;

// Two slots, A and B, each holding a sound to compare: the active one and the one the A/B button
// switches to. A slot stores no bypass and no display options. Message thread only, no lock; the
// editor reads `active` and reads and writes the active slot's name and baseline directly.
struct ABSlots
{
    struct Slot
    {
        LoadedPresetRecord record; // every parameter but "bypss" and the internal ones
        bool filled = false;
        juce::String name { "INIT" };
        ParameterValueMap baseline; // what the editor marks the slot's sound as modified against
        LoadedPresetIdentity identity;
    };

    explicit ABSlots (PluginProcessor& processor) : owner (processor) {}

    // The current raw value of every parameter by ID.
    ParameterValueMap snapshotParameterValues();

    // The active slot takes the current sound, the name and a fresh baseline.
    void storeCurrent (const juce::String& name);
    // Both slots take the current sound, the name, one fresh baseline and the loaded identity.
    void resetBoth (const juce::String& name);

    // 0: nothing done (target active or not 0/1); 1: the empty target took a copy of the active
    // slot; 2: the target's sound was applied and its identity became the loaded one.
    int switchToSlot (int target);

    // The other slot takes the current sound, the active slot's name and baseline, and the loaded
    // identity.
    void copyActiveToOther();

    // A preset file got a new name or place: slot identities at oldFile, or inside it, follow.
    // newName empty and times 0 when the caller has none.
    void followRename (const juce::File& oldFile, const juce::File& newFile, const juce::String& newName,
                       int64_t oldMtime, int64_t newMtime);
    // The path part of followRename only.
    void followFolderMove (const juce::File& oldFile, const juce::File& newFile);

    // Whether the other slot holds a stored sound with a value that differs from values by more
    // than max(|x|, 1) * 1e-5. IDs values lacks are not compared; NaN never differs.
    bool otherDiffersFrom (const ParameterValueMap& values) const;

    int activeIndex() const noexcept { return active < 0 ? 0 : (active > 1 ? 1 : active); }

    PluginProcessor& owner;
    std::array<Slot, 2> slots;
    int active = 0;
};

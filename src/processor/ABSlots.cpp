/*
 * Keeps two sounds for comparison and exchanges them with the processor. The active slot's sound
 * lives in the processor, so its stored record can be out of date until a method here captures it
 * again; switching and copying therefore capture first. Preset identities travel with the sounds,
 * and the two follow methods rewrite their paths when files or folders move.
 */
#include "processor/ABSlots.h"

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
enum class PathMatch { none, exact, inside };

// Paths compare as this platform's file paths do.
PathMatch retarget (juce::File& path, const juce::File& oldFile, const juce::File& newFile)
{
    if (path == oldFile)
    {
        path = newFile;
        return PathMatch::exact;
    }
    if (path.isAChildOf (oldFile))
    {
        // Keeps the part below the moved folder: with "Bass" moved to "Low", "Bass/Deep/Sub"
        // becomes "Low/Deep/Sub".
        path = newFile.getChildFile (path.getRelativePathFrom (oldFile));
        return PathMatch::inside;
    }
    return PathMatch::none;
}
} // namespace

ParameterValueMap ABSlots::snapshotParameterValues()
{
    return owner.snapshotParameterValues();
}

void ABSlots::storeCurrent (const juce::String& name)
{
    // The slot's identity is left as it was; resetBoth is the method that sets it too.
    auto& slot = slots[(size_t) activeIndex()];
    slot.record = owner.captureSlotState();
    slot.filled = true;
    slot.name = name;
    slot.baseline = snapshotParameterValues();
}

void ABSlots::resetBoth (const juce::String& name)
{
    const auto record = owner.captureSlotState();
    const auto snapshot = snapshotParameterValues();
    const auto identity = owner.getLoadedPresetIdentity();
    for (auto& slot : slots)
    {
        slot.record = record;
        slot.filled = true;
        slot.name = name;
        slot.baseline = snapshot;
        slot.identity = identity;
    }
}

int ABSlots::switchToSlot (int target)
{
    if (target == active || (target != 0 && target != 1))
        return 0;

    // The name and baseline of the slot left behind are the editor's, written just before.
    auto& left = slots[(size_t) activeIndex()];
    // Must come before applyPresetValues, which replaces the sound that is captured here.
    left.record = owner.captureSlotState();
    left.filled = true;
    left.identity = owner.getLoadedPresetIdentity();

    auto& next = slots[(size_t) target];
    if (next.filled)
    {
        owner.applyPresetValues (next.record);
        owner.setLoadedIdentity (next.identity); // the missing-file pair stays as it is
        active = target;
        return 2;
    }

    // Copies the whole slot, name and baseline included. Nothing is applied, because the processor
    // already plays this sound.
    next = left;
    active = target;
    return 1;
}

void ABSlots::copyActiveToOther()
{
    const auto& current = slots[(size_t) activeIndex()];
    auto& other = slots[(size_t) (1 - activeIndex())];
    other.record = owner.captureSlotState();
    other.filled = true;
    other.name = current.name;
    other.baseline = current.baseline;
    other.identity = owner.getLoadedPresetIdentity();
}

void ABSlots::followRename (const juce::File& oldFile, const juce::File& newFile, const juce::String& newName,
                            int64_t oldMtime, int64_t newMtime)
{
    for (auto& slot : slots)
    {
        auto& identity = slot.identity;
        if (identity.path == juce::File())
            continue;

        const auto match = retarget (identity.path, oldFile, newFile);
        if (match == PathMatch::none)
            continue;

        if (match == PathMatch::exact && newName.isNotEmpty())
        {
            // A slot still showing the file's name takes the new one; a name the user gave stays.
            if (slot.name == identity.name)
                slot.name = newName;
            // Has to follow the comparison above, which needs the old name.
            identity.name = newName;
        }

        // The time is carried over only when the slot recorded the old file's time; a slot that
        // recorded another time keeps it.
        if (oldMtime != 0 && identity.mtime == oldMtime)
            identity.mtime = newMtime;
    }
}

void ABSlots::followFolderMove (const juce::File& oldFile, const juce::File& newFile)
{
    for (auto& slot : slots)
        if (slot.identity.path != juce::File())
            retarget (slot.identity.path, oldFile, newFile);
}

bool ABSlots::otherDiffersFrom (const ParameterValueMap& values) const
{
    const auto& other = slots[(size_t) (1 - activeIndex())];
    if (! other.filled)
        return false;

    for (const auto& [id, x] : other.record.values)
    {
        // The tolerance grows with the stored value: for 200 it is 0.002, while for 0.5 the floor
        // of 1 makes it 0.00001.
        const auto it = values.find (id);
        // Comparisons with NaN are false, so a NaN never counts as differing.
        if (it != values.end() && std::abs (it->second - x) > std::max (std::abs (x), 1.0f) * 0.00001f)
            return true;
    }
    return false;
}

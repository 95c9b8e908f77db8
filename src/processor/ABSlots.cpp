#include "processor/ABSlots.h"

#include "processor/PluginProcessor.h"

void ABSlots::storeCurrent (const juce::String& name)
{
    auto& slot = slots[(size_t) activeIndex()];
    slot.record = owner.captureSlotState();
    slot.filled = true;
    slot.name = name;
    slot.baseline = owner.snapshotParameterValues();
}

void ABSlots::resetBoth (const juce::String& name)
{
    const auto record = owner.captureSlotState();
    const auto snapshot = owner.snapshotParameterValues();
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

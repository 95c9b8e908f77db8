/*
 * Lets code that works on preset banks read and update one processor through the abstract
 * PresetSession interface, so that code needs no knowledge of PluginProcessor. The object keeps no
 * state beyond a reference to the processor it serves.
 */
#pragma once

#include "presets/BankActions.h"

// A forward declaration is enough, because the header only stores and passes a reference.
class PluginProcessor;

// The bank actions' view of a processor: its loaded identity, pre-load state and A/B slots, all
// under its state lock.
class ProcessorPresetSession : public PresetSession
{
public:
    explicit ProcessorPresetSession (PluginProcessor& p) : processor (p) {}

    LoadedPresetIdentity loadedIdentity() override;
    void setLoadedPreset (const juce::File& path, const juce::String& name, int64_t mtime) override;
    void setLoadedPresetFromFile (const juce::File& path, const juce::String& name) override;
    void markLoadedPresetDeleted (const juce::File& path, const juce::String& name) override;
    void clearPreviousState() override;
    void forgetPreviousStateFor (const juce::File& fileOrFolder) override;
    void followPresetRename (const juce::File& oldPath, const juce::File& newPath) override;
    void followSlotRename (const juce::File& oldFile, const juce::File& newFile, const juce::String& newName,
                           int64_t oldMtime, int64_t newMtime) override;
    void capturePresetRecord (LoadedPresetRecord& record, const juce::String& name, const juce::String& note) override;
    const juce::AudioProcessor* formattingProcessor() override;

private:
    // Not owned: the processor must outlive this session.
    PluginProcessor& processor;
};

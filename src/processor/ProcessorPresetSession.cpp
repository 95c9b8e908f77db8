/*
 * Carries the calls of the bank actions over to a PluginProcessor. Where the processor has a
 * matching method, the call is forwarded with its arguments unchanged. markLoadedPresetDeleted and
 * followSlotRename do more than forward one call, so they take the processor's stateLock
 * themselves for as long as they work.
 */
#include "processor/ProcessorPresetSession.h"

#include "processor/PluginProcessor.h"

LoadedPresetIdentity ProcessorPresetSession::loadedIdentity() { return processor.getLoadedPresetIdentity(); }

void ProcessorPresetSession::setLoadedPreset (const juce::File& path, const juce::String& name, int64_t mtime)
{
    processor.setLoadedPreset (path, name, mtime);
}

void ProcessorPresetSession::setLoadedPresetFromFile (const juce::File& path, const juce::String& name)
{
    processor.setLoadedPresetFromFile (path, name);
}

void ProcessorPresetSession::markLoadedPresetDeleted (const juce::File& path, const juce::String& name)
{
    // Held over both calls so that no other holder of the lock sees the preset cleared but not yet
    // recorded as missing. A JUCE CriticalSection is re-entrant, so a callee may take it again.
    const juce::ScopedLock sl (processor.stateLock);
    processor.clearLoadedPreset();
    processor.setMissingLoadedFile (path, name);
}

void ProcessorPresetSession::clearPreviousState() { processor.clearPreviousState(); }

void ProcessorPresetSession::forgetPreviousStateFor (const juce::File& fileOrFolder)
{
    processor.forgetPreviousStateFor (fileOrFolder);
}

void ProcessorPresetSession::followPresetRename (const juce::File& oldPath, const juce::File& newPath)
{
    processor.followPresetRename (oldPath, newPath);
}

void ProcessorPresetSession::followSlotRename (const juce::File& oldFile, const juce::File& newFile,
                                               const juce::String& newName, int64_t oldMtime, int64_t newMtime)
{
    // The slots are reached directly here, not through a processor method, so the lock has to be
    // taken at this point.
    const juce::ScopedLock sl (processor.stateLock);
    processor.abSlots.followRename (oldFile, newFile, newName, oldMtime, newMtime);
}

void ProcessorPresetSession::capturePresetRecord (LoadedPresetRecord& record, const juce::String& name,
                                                  const juce::String& note)
{
    processor.capturePresetRecord (record, name, note);
}

const juce::AudioProcessor* ProcessorPresetSession::formattingProcessor() { return &processor; }

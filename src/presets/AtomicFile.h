#pragma once

#include "presets/NameRules.h" // isTempSaveName

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

// File times are milliseconds since 1970 (0: unknown, which switches the change checks off).
int64_t fileTimeMs (const juce::File& file);

// Writes the document as a preset container through a fresh sibling temporary file that takes
// the target's place once it is complete on disk. expectedTime != 0 requires the target to still
// have that time and expectedSize; renameMode creates a new file only.
bool writeFileAtomically (const juce::File& target, const juce::XmlElement& document, int64_t expectedTime,
                          int64_t expectedSize, bool renameMode);

// The same for bytes that are already a complete file.
bool writeBytesAtomically (const juce::File& target, const void* data, size_t size, bool renameMode);

// Reads, edits and writes back an existing preset file; one more attempt when it changed meanwhile.
bool rewritePresetFile (const juce::File& file, std::function<bool (juce::XmlElement&)> edit);

// Why the target cannot be written, or the empty string.
juce::String describeUnwritablePreset (const juce::File& target);

// Renames or moves a file or folder, never over an existing entry.
bool renameOrMovePreset (const juce::File& from, const juce::File& to);

bool changedOnDiskSince (const juce::File& file, int64_t loadedTime);

// The name under which the folder listing holds the file.
juce::String onDiskFileName (const juce::File& file);

juce::File fileInFolder (const juce::String& folder, const juce::String& name);


// Tests only: called after the temporary file is complete, before it takes the target's place;
// false makes the write fail there.
extern bool (*atomicWriteTestHook)();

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

// A temporary file of a write that is this old is left over from a write that was killed: writes
// finish within moments.
inline constexpr int64_t staleTemporaryAgeMs = 60 * 1000;

// The form of this store's temporary preset files: a name, "_temp", 1 to 8 lower-case hexadecimal
// digits, and the preset extension.
bool isTemporaryPresetFileName (const juce::String& fileName);

// Removes the temporary preset files that killed writes left in the folder and its subfolders
// (symbolic links are not followed): regular files of that form last modified staleTemporaryAgeMs
// or more ago. Returns the number removed.
int removeStaleTemporaries (const juce::File& folder);

// Tests only: called after the temporary file is complete, before it takes the target's place;
// false makes the write fail there.
extern bool (*atomicWriteTestHook)();

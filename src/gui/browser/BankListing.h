#pragma once

#include <juce_core/juce_core.h>

// What the browser's lists show of the bank folder, read straight from the disk, and the path
// texts of its rows. Paths use this platform's separator and compare as this platform compares
// them (on Linux "Kick" and "kick" are two presets). Symbolic links never lead the lists out of
// the bank: a linked folder is not walked, a linked preset shows only when it resolves inside.
// Message thread or scanner thread; nothing here keeps state.
namespace banklisting
{
// The name a preset is shown by: the file name up to its last dot.
juce::String presetStem (const juce::String& path);

// Whether two paths name the same entry as this platform compares names.
bool samePath (const juce::String& a, const juce::String& b);

// Position of the first (or last) entry of list equal to path by samePath; -1 when none.
int indexOfPath (const juce::StringArray& list, const juce::String& path);
int lastIndexOfPath (const juce::StringArray& list, const juce::String& path);

// The folder's path below bank with " · " between the levels; empty for the bank itself and
// for anything outside it.
juce::String folderLabel (const juce::File& folder, const juce::File& bank);

// 0 for the bank (and outside it), else the number of levels below it.
int folderDepth (const juce::File& folder, const juce::File& bank);

// The tag a preset row carries in Favorites and Search: "root" or its folder's label.
juce::String folderTagOf (const juce::String& presetPath, const juce::File& bank);

// Strict weak order of full paths by comparePresetPaths, exact text breaking its ties.
bool presetPathLess (const juce::String& a, const juce::String& b);

// Whether the file name carries the preset extension, letter case ignored.
bool hasPresetExtension (const juce::String& fileName);

// The preset files directly inside folder, sorted, the Default moved to the front. Hidden
// files (a leading dot) and "._" companions are left out, and so is a link that leads outside
// the bank or to no file.
juce::StringArray listPresetsInFolder (const juce::File& folder, const juce::File& bank);

// Every folder below folder, depth first, parent before children, in listing order. Hidden
// folders and symbolic links are not entered.
void collectBankSubfolders (const juce::File& folder, juce::StringArray& out);

// The bank folder followed by every folder below it, sorted (a folder right before its subfolders).
juce::StringArray listBankFolders (const juce::File& bank);
} // namespace banklisting

#pragma once

#include <juce_core/juce_core.h>

// The bank: one folder tree of preset files shared by every instance.

// The bank folder, created (with its parents) when missing. Called when the bank is read (listed
// or indexed), it also removes the temporary files that killed writes left in it.
juce::File getBankFolder();
juce::String getBankFolderPath();    // computed once per process
juce::File getDefaultPresetFile();   // "<bank>/Default.Vorlainepreset"

// A bank file's path relative to the bank with "/" separators; empty outside the bank.
juce::String toBankRelativePath (const juce::File& file);
// The bank file a relative path names; the empty file for anything that is not a bank path.
juce::File fromBankRelativePath (const juce::String& text);

// Creates the folder and its missing parents: "" on success, else why not.
juce::String ensureFolderInBank (const juce::File& folder);

inline constexpr int minimumDefaultWidth = 584;
inline constexpr int maximumDefaultWidth = 16384;

int readDefaultPresetWidth();
bool writeDefaultPresetWidth (int width);

juce::String describeDefaultWriteFailure (const juce::File& file);

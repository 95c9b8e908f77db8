#pragma once

#include "presets/CaseFolding.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// Rules for every text the user types for the bank (preset and folder names, tags, descriptions),
// the checks that decide where a save writes, and the small text helpers around them.
//
// Validators return a status sentence; the empty string means accepted. Sentences of the name,
// tag and description validators begin in lower case: a caller that shows one alone passes it
// through capitaliseFirst. Nothing here keeps state; every function may be called from any thread.
// Letter case is compared with the fixed tables of CaseFolding.h, never with the locale.

// UTF-8 byte limit of a preset or folder name: 242 minus the byte length of ".Vorlainepreset".
int presetNameByteLimit() noexcept;

juce::String validatePresetName (const juce::String& name);

// True for the form of a save's temporary file: "<something>_temp" followed by 1 to 8 lower-case
// hexadecimal digits.
bool isTempSaveName (const juce::String& name);

juce::String validateTag (const juce::String& tag);
juce::String validateTagList (const juce::String& text);
juce::String validateDescription (const juce::String& text);

// The text with its first character upper-cased.
juce::String capitaliseFirst (const juce::String& text);

// Where a SAVE or SAVE AS writes. target: the full path of the file the save writes (empty when it
// must not go ahead); renameFrom: the loaded file that the save writes and then renames to target
// (empty when there is nothing to rename); message: why not (empty on success).
struct SaveCheck
{
    juce::String target;
    juce::String renameFrom;
    juce::String message;
};

// Answers whether a file changed on disk since it was loaded at loadedTime (ms since 1970).
using ChangedOnDiskCheck = bool (*) (const juce::File& file, int64_t loadedTime);

// loadedPath and loadedTime identify the loaded preset; folder is where SAVE AS writes; newName is
// the name typed. defaultPreset is the bank's Default preset file, which a SAVE under a new name
// leaves in place; changedOnDisk is the bank's change check.
SaveCheck checkSaveOver (const juce::String& loadedPath,
                         int64_t loadedTime,
                         const juce::File& folder,
                         bool saveAs,
                         const juce::String& newName,
                         const juce::File& defaultPreset,
                         ChangedOnDiskCheck changedOnDisk);

// The same against the bank's Default preset and the bank's change check.
SaveCheck checkSaveOver (const juce::String& loadedPath,
                         int64_t loadedTime,
                         const juce::File& folder,
                         bool saveAs,
                         const juce::String& newName);

// The sentence for a loaded preset whose file is no longer there.
juce::String describeGoneLoadedFile (const juce::String& loadedPath);

// Counts the files below folder (recursively, hidden ones skipped): preset files and the rest.
void countFolderContents (const juce::File& folder, int& presetFiles, int& otherFiles);

// The search box's words: foldKey of the text split at blanks, tabs and line breaks.
juce::StringArray splitSearchWords (const juce::String& text);

// word comes from splitSearchWords; foldedText and foldedTags went through foldKey. "#word" looks
// for the rest inside the tags, any other word inside the text.
bool matchesSearchWord (const juce::String& word, const juce::String& foldedText, const juce::StringArray& foldedTags);

// The components of a path split at "/" and "\\" (stored paths may carry either).
juce::StringArray splitPath (const juce::String& path);

// Natural, case-blind order of two full preset paths, component by component; a folder comes before
// the files in it, siblings by name without the preset extension.
int comparePresetPaths (const juce::String& a, const juce::String& b);

// Stereo roles: 1 MID, 2 SIDE, 3 L, 4 R, 0 none.
juce::String stereoModeName (int role);
juce::String roleSuffix (int role);
juce::String appendRoleNote (const juce::String& note, bool add, int role);
juce::String applyRoleSuffix (const juce::String& name, bool add, int role);

// A text from saved state made safe to show: no control characters, bidirectional marks,
// embeddings, isolates or byte-order mark, trimmed, at most 1,024 UTF-8 bytes of whole characters.
juce::String sanitiseDisplayText (const juce::String& text);

// The file or folder that name (plus extension, e.g. ".Vorlainepreset", or empty for a folder)
// addresses inside folder, which must be bankFolder itself or lie below it (an empty folder means
// bankFolder). Returns the empty file unless the name passes validatePresetName and the target,
// with every symbolic link resolved, lies inside the bank: both folders must exist, and an entry
// already at the target must resolve inside the bank too. The name is trimmed as the rules trim it.
juce::File resolveBankTarget (const juce::File& bankFolder,
                              const juce::File& folder,
                              const juce::String& name,
                              const juce::String& extension);

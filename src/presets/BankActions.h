#pragma once

#include "presets/LoadedPresetRecord.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

// The browser's file actions: save over, save as, the startup Default, renaming presets and
// folders, new folders, delete to the Trash, and description and tags. Each commit looks at the
// disk again, acts (or refuses with a sentence), and returns what the browser must show and
// refresh; the browser itself writes no file. Message thread only.

// What the actions read and change in the instance that runs them (the processor, under its
// state lock).
class PresetSession
{
public:
    virtual ~PresetSession() = default;

    virtual LoadedPresetIdentity loadedIdentity() = 0;
    virtual void setLoadedPreset (const juce::File& path, const juce::String& name, int64_t mtime) = 0;
    virtual void setLoadedPresetFromFile (const juce::File& path, const juce::String& name) = 0;
    // The loaded file went to the Trash: the identity is cleared and the file kept as missing.
    virtual void markLoadedPresetDeleted (const juce::File& path, const juce::String& name) = 0;
    virtual void clearPreviousState() = 0;
    virtual void forgetPreviousStateFor (const juce::File& fileOrFolder) = 0;
    // Slot identities and the pre-load state at oldPath, or inside it, move to newPath.
    virtual void followPresetRename (const juce::File& oldPath, const juce::File& newPath) = 0;
    // ABSlots::followRename under the state lock.
    virtual void followSlotRename (const juce::File& oldFile, const juce::File& newFile, const juce::String& newName,
                                   int64_t oldMtime, int64_t newMtime) = 0;
    virtual void capturePresetRecord (LoadedPresetRecord& record, const juce::String& name, const juce::String& note) = 0;
    // Formats values by the parameter ranges when the Default is written; may be null.
    virtual const juce::AudioProcessor* formattingProcessor() = 0;
};

namespace bankactions
{
// What a commit did and what the browser does next.
struct Outcome
{
    bool closePanel = false; // done (or nothing to do): the panel hides
    juce::String status;     // the sentence to show; may be empty

    juce::Array<juce::File> changedPaths;   // for the index's notePathChanged
    juce::Array<juce::File> changedFolders; // for the index's noteFolderChanged
    bool refreshBank = false;

    juce::File selectPath; // the files row to select afterwards (refreshBank first)
    juce::File showFolder; // the folder to show afterwards
    bool showBankRoot = false;

    bool setLoadedName = false; // the browser's loadedName takes loadedName
    juce::String loadedName;
    bool presetLoaded = false;        // then onPresetLoaded (loadedName)
    bool presetRenamed = false;       // then onPresetRenamed (loadedName)
    bool loadedPresetDeleted = false; // the bank bars poll now
    bool presetInfoChanged = false;   // show the selected row's information again
    bool moved = false;               // a move into another folder took place
};

// Fields a flow opens the panel with, or why it does not open.
struct PanelStart
{
    bool open = false;
    juce::String status;
    juce::String name, description, tags;
    juce::File path;          // the preset the panel works on
    juce::String stem;        // its name at opening
    int64_t mtime = 0;        // its time at opening (0: unknown)
    LoadedPresetRecord record; // what it held at opening (RENAME)
};

// A file's stem, or a folder's name.
juce::String stemOf (const juce::File& file);

// "Could not read that file." while it is there, else "Moved or vanished; " + tail + ".".
juce::String describeUnreadable (const juce::File& file, const juce::String& tail);

// The note and tags as the panel shows them.
juce::String noteForPanel (const juce::String& note);
juce::String tagsForPanel (const juce::StringArray& tags);

// The description and tags checks of every commit: "" or the sentence (capitalised).
juce::String checkFields (const juce::String& description, const juce::String& tags);

//--------------------------------------------------------------------------------------------------
// SAVE (saveAs false) and SAVE AS. viewName is "" in a folder view, else "Favorites" or "Search".
PanelStart openSave (PresetSession& session, bool saveAs, const juce::String& viewName);
// The panel's OK: folder is the selected folder (SAVE AS writes there).
Outcome commitSave (PresetSession& session, bool saveAs, const juce::String& nameText, const juce::String& description,
                    const juce::String& tags, const juce::File& folder);
Outcome saveAsStartupDefault (PresetSession& session);

//--------------------------------------------------------------------------------------------------
// RENAME of a preset.
PanelStart openRenamePreset (const juce::File& preset);
// browserLoadedName: the name the browser shows as loaded.
Outcome commitRenamePreset (PresetSession& session, const PanelStart& opened, const juce::String& nameText,
                            const juce::String& description, const juce::String& tags,
                            const juce::String& browserLoadedName);

// RENAME FOLDER (renamingFolder set) and NEW FOLDER (in parent). selectedPreset: the files row
// selected when OK was pressed (followed into a renamed folder).
Outcome commitFolderName (PresetSession& session, const juce::File& renamingFolder, const juce::File& parent,
                          const juce::String& nameText, const juce::File& selectedPreset);

//--------------------------------------------------------------------------------------------------
// DELETE. The question for a preset, and the action; askedTime is the file's time when asked.
juce::String deletePresetQuestion (const juce::File& preset);
Outcome deletePreset (PresetSession& session, const juce::File& preset, int64_t askedTime);

// The question for a folder (open true), or the refusal when it is gone.
PanelStart askDeleteFolder (const juce::File& folder);
Outcome deleteFolder (PresetSession& session, const juce::File& folder);

//--------------------------------------------------------------------------------------------------
// EDIT DESCRIPTION AND TAGS.
PanelStart openEditDescription (const juce::File& preset);
Outcome commitEditDescription (PresetSession& session, const PanelStart& opened, const juce::String& description,
                               const juce::String& tags);

// The tags menu's toggle: removes the tag (compared ignoring case) or adds it, rewriting only
// the note and tags of that one file.
Outcome toggleTag (PresetSession& session, const juce::File& preset, const juce::String& tag);

//--------------------------------------------------------------------------------------------------
// Moves by drag and drop into a folder of the bank (never over an existing entry). place is how
// the sentences name the destination: "the top of the bank" or a quoted name.
Outcome movePreset (PresetSession& session, const juce::File& preset, const juce::File& destination,
                    const juce::String& place);
Outcome moveFolder (PresetSession& session, const juce::File& folder, const juce::File& destination,
                    const juce::String& place);
} // namespace bankactions

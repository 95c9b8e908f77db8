/*
 * Carries out what the preset browser asks of the bank: saving, renaming, moving, deleting and
 * tagging, with the result handed back as a value for the caller to show. Form-based actions take
 * two steps: an open function reads the preset and its file time, and the matching commit function
 * works on the user's text. The commits validate first, then change the disk, and only then bring
 * the session and the favorites in line, so a refusal leaves those as they were. Trouble after the
 * disk change is added to the status sentence; the change itself is not undone. The session's
 * loaded identity (path, name and file time) ties the actions together, since a later SAVE relies
 * on it to notice foreign changes.
 */
#include "presets/BankActions.h"

#include "platform/Files.h"
#include "platform/Trash.h"
#include "presets/AtomicFile.h"
#include "presets/BankFolder.h"
#include "presets/CaseFolding.h"
#include "presets/NameRules.h"
#include "presets/PresetFile.h"
#include "presets/UserSettings.h"

#include <sys/stat.h>

namespace bankactions
{
namespace
{
using platform::EntryKind;

juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }
juce::String plural (int n) { return n == 1 ? juce::String() : juce::String ("s"); }

// Asks about what a link leads to, and treats the empty path as no file.
bool isFile (const juce::File& f) { return f.getFullPathName().isNotEmpty() && platform::entryKind (f) == EntryKind::file; }
bool isFolder (const juce::File& f) { return f.getFullPathName().isNotEmpty() && platform::entryKind (f) == EntryKind::folder; }
// Asks about the entry itself, so a symbolic link with a missing target still occupies its name.
bool existsAtAll (const juce::File& f) { return platform::entryKindNoFollow (f) != EntryKind::none; }

// Two names of one entry on disk (a name in other letter case on a disk that ignores case).
bool sameEntry (const juce::File& a, const juce::File& b)
{
    // lstat describes a link rather than its target, so the two count as different entries. Inode
    // numbers are unique only within one file system, hence the device comparison. If either entry
    // cannot be examined, the answer is false.
    struct stat sa {}, sb {};
    return ::lstat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::lstat (b.getFullPathName().toRawUTF8(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Letter case is ignored, so the startup preset stays protected when its path is spelled
// differently on a disk that ignores case. Without a default path no file is protected.
bool isBankDefault (const juce::File& f)
{
    const auto d = getDefaultPresetFile();
    return d != juce::File() && casefold::equalsIgnoringCase (f.getFullPathName(), d.getFullPathName());
}

// The empty file stands for "no bank folder"; callers test for it before they compare paths.
juce::File bankRoot()
{
    const auto path = getBankFolderPath();
    return path.isEmpty() ? juce::File() : juce::File (path);
}

// A folder of the bank below its root (the root itself is not one).
bool isFolderInBank (const juce::File& folder) { return toBankRelativePath (folder).isNotEmpty(); }

juce::StringArray tagsFromField (const juce::String& text)
{
    // Blank pieces are dropped: "bass, , warm " gives "bass" and "warm". Duplicates are kept here.
    juce::StringArray tags;
    for (const auto& piece : juce::StringArray::fromTokens (text, ",", {}))
        if (const auto t = piece.trim(); t.isNotEmpty())
            tags.add (t);
    return tags;
}

// The target of a typed name in folder: directly inside it, never elsewhere.
juce::File childNamed (const juce::File& folder, const juce::String& name, const juce::String& extension)
{
    // A separator in the name shows up as a different parent: "sub/Lead" typed for folder A would
    // have the parent A/sub, so the empty file is returned.
    const auto file = fileInFolder (folder.getFullPathName(), name + extension);
    if (file == juce::File() || file.getParentDirectory() != folder)
        return {};
    return file;
}

// Fills in the status only. A caller that also needs a refresh or a changed path must set it on
// the result.
Outcome refusal (const juce::String& sentence)
{
    Outcome o;
    o.status = sentence;
    return o;
}

const juce::String explorer { "Explorer" };
} // namespace

//==================================================================================================
juce::String stemOf (const juce::File& file)
{
    // A dot in a folder name is not an extension: a folder "Vol. 2" keeps its full name, where the
    // file rule would cut it to "Vol".
    return isFolder (file) ? file.getFileName() : file.getFileNameWithoutExtension();
}

// The tail says what was not done: "nothing renamed" becomes "Moved or vanished; nothing renamed."
juce::String describeUnreadable (const juce::File& file, const juce::String& tail)
{
    if (isFile (file))
        return "Could not read that file.";
    return "Moved or vanished; " + tail + ".";
}

// Shows the note with the role passed as absent; commitRenamePreset passes the record's own role
// when it writes the note back.
juce::String noteForPanel (const juce::String& note) { return appendRoleNote (note, false, 0); }

juce::String tagsForPanel (const juce::StringArray& tags)
{
    // toggleTag builds the same string before it validates a list, so the two must stay in step.
    return splitTagList (tags.joinIntoString (",")).joinIntoString (", ");
}

// Returns the first complaint, description before tags; the empty string means that both were
// accepted.
juce::String checkFields (const juce::String& description, const juce::String& tags)
{
    if (const auto s = validateDescription (description); s.isNotEmpty())
        return capitaliseFirst (s);
    if (const auto s = validateTagList (tags); s.isNotEmpty())
        return capitaliseFirst (s);
    return {};
}

//==================================================================================================
PanelStart openSave (PresetSession& session, bool saveAs, const juce::String& viewName)
{
    PanelStart start;
    // A view gives no folder to save into, so SAVE AS stops here, while SAVE can go on because its
    // target is the loaded file.
    if (saveAs && viewName.isNotEmpty())
    {
        start.status = "Pick a folder on the left to save into; " + viewName
                       + " is a view, not a folder. SAVE (overwrite the loaded preset) still works from here.";
        return start;
    }

    // SAVE AS opens with blank fields, since nothing of the loaded preset is read for it.
    if (saveAs)
    {
        start.open = true;
        return start;
    }

    const auto loaded = session.loadedIdentity();
    if (loaded.path.getFullPathName().isEmpty())
    {
        start.status = "Nothing loaded to overwrite. Use SAVE AS (or load a preset first).";
        return start;
    }
    // The session can still name a file that has since been moved or deleted, so the disk is asked
    // before the form opens.
    if (! isFile (loaded.path))
    {
        start.status = describeGoneLoadedFile (loaded.path.getFullPathName());
        return start;
    }

    start.open = true;
    start.path = loaded.path;
    start.name = applyRoleSuffix (loaded.path.getFileNameWithoutExtension(), false, 0);
    // The panel opens even if this read fails; the description and tags are then left empty.
    LoadedPresetRecord record;
    if (readPresetFile (loaded.path, record))
    {
        start.description = noteForPanel (record.note);
        start.tags = tagsForPanel (record.tags);
    }
    return start;
}

namespace
{
// Writes the current sound in one of two ways, chosen by checkSaveOver: to the old file followed
// by a rename, or straight to the target. Session changes wait until the write has succeeded.
Outcome performSave (PresetSession& session, const juce::String& name, const juce::String& description,
                     const juce::String& tagsText, bool saveAs, const juce::File& folder)
{
    LoadedPresetRecord record;
    // The tags are set after the capture, so the list from the form is the one that gets written.
    session.capturePresetRecord (record, name, description);
    record.tags = tagsFromField (tagsText);

    const auto loaded = session.loadedIdentity();
    const auto loadedPath = loaded.path.getFullPathName();

    // The answer is a message, a target, or neither; the last case still gets a general sentence,
    // so no save ends without a reason.
    const auto check = checkSaveOver (loadedPath, loaded.mtime, folder, saveAs, record.name);
    if (check.message.isNotEmpty() || check.target.isEmpty())
        return refusal (check.message.isNotEmpty() ? check.message : juce::String ("Could not write that file."));

    const juce::File target (check.target);
    juce::String starNote;
    Outcome o;

    if (check.renameFrom.isNotEmpty() && check.renameFrom != check.target)
    {
        const juce::File old (check.renameFrom);
        // Content goes first, under the old name. If the rename then fails, the sound is saved all
        // the same; in the other order a failed write would leave the new name on the old content.
        if (! writePresetFile (old, record, nullptr, false))
        {
            const auto why = describeUnwritablePreset (old);
            return refusal (why.isNotEmpty() ? why : juce::String ("Could not write that file. Nothing was changed."));
        }

        if (! renameOrMovePreset (old, target))
        {
            // The content is saved; the name follows on the next save.
            const auto stem = old.getFileNameWithoutExtension();
            // Our own write changed the file's time, so the session must take the file up again,
            // or the next SAVE would see this write as someone else's.
            session.setLoadedPresetFromFile (old, stem);
            o.closePanel = true;
            o.refreshBank = true;
            o.selectPath = old;
            o.setLoadedName = true;
            o.loadedName = stem;
            o.presetLoaded = true;
            o.status = "Saved, but could not rename the file to " + quoted (record.name)
                       + " (something took that name, or permissions). The name will follow on the next save.";
            return o;
        }

        // A star that cannot follow does not undo the save; it only lengthens the status at the
        // end.
        juce::String sentence;
        moveFavourites (old, target, sentence);
        if (sentence.isNotEmpty())
            starNote = " Its star DID NOT FOLLOW the new name: the favorites list could not be saved.";
        session.followSlotRename (old, target, record.name, 0, 0);
        o.changedPaths.add (old);
    }
    // A new file (SAVE AS, or a SAVE that leaves the Default in place) never replaces one that appeared.
    else if (! writePresetFile (target, record, nullptr, saveAs || check.target != loadedPath))
    {
        if (saveAs)
        {
            // A file may have taken the name between the first check and the write. Asking again
            // turns the plain write failure into the precise reason, using the identity as it is
            // now.
            const auto again = session.loadedIdentity();
            const auto recheck = checkSaveOver (again.path.getFullPathName(), again.mtime, folder, true, record.name);
            if (recheck.message.isNotEmpty())
                return refusal (recheck.message);
        }
        const auto why = describeUnwritablePreset (target);
        return refusal (why.isNotEmpty() ? why : juce::String ("Could not write that file."));
    }

    // Reached only with the new content on disk, so a refused save keeps the state that could be
    // returned to.
    session.clearPreviousState();
    session.setLoadedPresetFromFile (target, record.name);

    o.closePanel = true;
    o.refreshBank = true;
    o.selectPath = target;
    o.setLoadedName = true;
    o.loadedName = record.name;
    o.presetLoaded = true;
    o.status = "Saved " + record.name;

    // The extra note is for a plain SAVE over a file in the bank root whose name merely starts
    // with "Default", such as "Default 2". The user might otherwise believe that the startup
    // preset had been changed.
    const bool renamed = check.renameFrom.isNotEmpty() && check.renameFrom != check.target;
    const auto root = bankRoot();
    if (! saveAs && ! renamed && check.target == loadedPath && root != juce::File() && target.getParentDirectory() == root
        && ! isBankDefault (target) && target.getFileNameWithoutExtension().startsWith ("Default"))
        o.status << " - your startup Default is kept unchanged";
    o.status << starNote;
    return o;
}
} // namespace

Outcome commitSave (PresetSession& session, bool saveAs, const juce::String& nameText, const juce::String& description,
                    const juce::String& tags, const juce::File& folder)
{
    juce::String name;
    if (saveAs)
    {
        // Trimmed before validation, so that spaces around the typed name neither fail it nor
        // reach the file name.
        name = casefold::trimWhiteSpace (nameText);
        if (const auto s = validatePresetName (name); s.isNotEmpty())
            return refusal (capitaliseFirst (s));
    }
    else
    {
        // Taken fresh: the host may have restored another state since the panel opened.
        const auto loaded = session.loadedIdentity();
        if (loaded.path.getFullPathName().isNotEmpty())
            name = loaded.path.getFileNameWithoutExtension();
    }

    // With SAVE, the name stays empty when the session no longer has a loaded path. The form is
    // closed because it has no file left to act on.
    if (name.isEmpty())
    {
        Outcome o;
        o.closePanel = true;
        o.status = "There is nothing loaded to overwrite any more (the host restored this session's state). Use SAVE AS.";
        return o;
    }

    if (const auto s = checkFields (description, tags); s.isNotEmpty())
        return refusal (s);

    return performSave (session, name, description, tags, saveAs, folder);
}

// Replaces the sound of the startup preset but keeps its tags and description. Loading is not
// involved: another preset that is loaded stays the loaded one.
Outcome saveAsStartupDefault (PresetSession& session)
{
    LoadedPresetRecord record;
    session.capturePresetRecord (record, "Default", "Loaded on every new instance of Z47.");

    const auto file = getDefaultPresetFile();
    LoadedPresetRecord existing;
    if (file != juce::File() && readPresetFile (file, existing))
    {
        // What the user wrote into the startup preset earlier survives. A blank note does not, so
        // the standard sentence from the capture is used in its place.
        record.tags = existing.tags;
        if (existing.note.trim().isNotEmpty())
            record.note = existing.note;
    }

    // The missing path is tested first, so nothing is written without one.
    // describeUnwritablePreset returns nothing for the empty path, which leads to the general
    // sentence.
    if (file == juce::File() || ! writePresetFile (file, record, session.formattingProcessor(), false))
    {
        const auto why = describeUnwritablePreset (file);
        return refusal (why.isNotEmpty() ? why : juce::String ("Could not write the startup default."));
    }

    session.clearPreviousState();
    // Only if the startup preset is itself the loaded one must its recorded time be renewed;
    // otherwise the write just made would look like a change by another program.
    const auto loaded = session.loadedIdentity();
    if (casefold::equalsIgnoringCase (loaded.path.getFullPathName(), file.getFullPathName()))
        session.setLoadedPresetFromFile (loaded.path, loaded.name);

    Outcome o;
    o.refreshBank = true;
    o.showBankRoot = true;
    o.selectPath = file;
    o.status = "Saved as the startup default (in the bank root); every new insert of Z47 starts here. Save over it "
               "again to change it.";
    return o;
}

namespace
{
// Reads a preset for a form that shows its name, description and tags; a file that cannot be
// read gives its sentence ending in what was not done.
PanelStart openPresetPanel (const juce::File& preset, const juce::String& nothingDone)
{
    PanelStart start;
    // Taken before the read: if the file changes while it is being read, the commit finds a newer
    // time and refuses instead of working from stale contents.
    start.mtime = fileTimeMs (preset);
    if (! isFile (preset) || ! readPresetFile (preset, start.record))
    {
        start.status = describeUnreadable (preset, nothingDone);
        return start;
    }
    start.open = true;
    // The record is kept whole next to the form texts, so that commitRenamePreset can use its
    // role, which the form does not show separately.
    start.path = preset;
    start.stem = preset.getFileNameWithoutExtension();
    start.name = start.stem;
    start.description = noteForPanel (start.record.note);
    start.tags = tagsForPanel (start.record.tags);
    return start;
}
} // namespace

//==================================================================================================
PanelStart openRenamePreset (const juce::File& preset)
{
    PanelStart start;
    // Refused before the file is read, so the form does not open for a rename that could not be
    // allowed.
    if (isBankDefault (preset))
    {
        start.status = "\"Default\" is the startup preset and cannot be renamed. Every new instance looks for it by "
                       "that name.";
        return start;
    }

    return openPresetPanel (preset, "nothing renamed");
}

// Renames the file first, then rewrites the name, description and tags inside it, and last updates
// the session and the favorites. The form's record is used instead of a new read, which is sound
// only because a file changed since opening is refused.
Outcome commitRenamePreset (PresetSession& session, const PanelStart& opened, const juce::String& nameText,
                            const juce::String& description, const juce::String& tags,
                            const juce::String& browserLoadedName)
{
    const auto newName = casefold::trimWhiteSpace (nameText);
    if (const auto s = validatePresetName (newName); s.isNotEmpty())
        return refusal (capitaliseFirst (s));
    if (const auto s = checkFields (description, tags); s.isNotEmpty())
        return refusal (s);

    const auto& old = opened.path;
    const auto& stem = opened.stem;
    const auto folder = old.getParentDirectory();

    // Tells apart three ways in which the file can be missing: its folder is gone, a folder now
    // has its name, or the file alone is gone. Each asks something different of the user.
    if (! isFile (old))
    {
        if (! folder.isDirectory())
            return refusal ("The folder that held " + quoted (stem)
                            + " was renamed, moved or deleted outside Z47. Z47 does not guess which folder it became. "
                              "Nothing was renamed - close this, find the preset in the browser and rename it there.");
        if (isFolder (old))
            return refusal ("A folder now has the name " + quoted (stem) + ". The preset file is gone. Nothing was renamed.");
        return refusal (quoted (stem) + " is gone (moved or deleted outside Z47). Nothing was renamed.");
    }

    if (changedOnDiskSince (old, opened.mtime))
        return refusal (quoted (stem) + " changed on disk since you opened RENAME (another instance, or " + explorer
                        + "). Nothing was renamed - close this and reopen RENAME to work from the current contents.");

    auto record = opened.record;
    // The suffix for the role is put back on the typed name, and the role into the note, from the
    // record read at opening.
    record.name = applyRoleSuffix (newName, record.hasRole, record.role);
    record.note = appendRoleNote (description, record.hasRole, record.role);
    record.tags = tagsFromField (tags);
    // Validated a second time because the suffix can break a rule that the typed name alone had
    // met.
    if (const auto s = validatePresetName (record.name); s.isNotEmpty())
        return refusal (capitaliseFirst (s));

    // Stays in the same folder; a rename from this form is not a way to move a preset.
    const auto target = childNamed (folder, record.name, presetFileExtension);
    if (target == juce::File() || toBankRelativePath (old).isEmpty())
        return refusal ("Could not rename that file to " + quoted (record.name)
                        + ". Something took that name just now, or the folder refused the write. Nothing was renamed.");

    // Another file of that name, in any letter case: names that differ only in case are two files here.
    if (target != old && isFile (target) && ! sameEntry (target, old))
        return refusal (quoted (record.name) + " already exists there. Nothing was renamed.");

    // Both must be read before the rename: afterwards the old path has no time to ask for, and the
    // loaded path is compared with the old one.
    const auto oldTime = fileTimeMs (old);
    const auto loadedBefore = session.loadedIdentity();
    // With an unchanged name both paths are equal and the call succeeds without touching the disk,
    // so a form in which only the description or tags were edited passes through here as well.
    if (! renameOrMovePreset (old, target))
        return refusal ("Could not rename that file to " + quoted (record.name)
                        + ". Something took that name just now, or the folder refused the write. Nothing was renamed.");

    Outcome o;
    juce::String starSentence;
    moveFavourites (old, target, starSentence);
    // An edit that kept the name leaves the path valid, so it is not reported as changed.
    if (old.getFullPathName() != target.getFullPathName())
        o.changedPaths.add (old);

    // A failure here cannot be turned into a refusal, since the file already has its new name; the
    // status reports it below.
    const bool rewritten = rewritePresetIdentity (target, record);

    const bool wasLoaded = loadedBefore.path == old;
    const bool anythingLoaded = loadedBefore.path.getFullPathName().isNotEmpty();

    if (wasLoaded)
    {
        // Equal times mean the session knew the file's latest state, so it may take over the time
        // of the rewritten file. If it loaded at 1000 and the file stood at 1500 before the
        // rename, it keeps 1000.
        if (loadedBefore.mtime == oldTime)
            session.setLoadedPresetFromFile (target, record.name);
        else
            session.setLoadedPreset (target, record.name, loadedBefore.mtime); // a later SAVE still sees the change
    }

    // Slot names and times first (they match the old path), then the paths of the slots and of
    // the pre-load state.
    session.followSlotRename (old, target, record.name, oldTime, fileTimeMs (target));
    session.followPresetRename (old, target);

    // The session decides when it has a loaded path. Only without one is the browser's displayed
    // name compared with the old stem.
    const bool follows = anythingLoaded ? wasLoaded : browserLoadedName == stem;
    if (follows)
    {
        o.setLoadedName = true;
        o.loadedName = record.name;
        o.presetRenamed = true;
    }

    o.closePanel = true;
    o.refreshBank = true;
    o.selectPath = target;
    o.status = "Renamed to " + record.name;
    if (! rewritten)
        o.status << ", but could not update the file's contents - its description and tags are still the old ones.";
    if (starSentence.isNotEmpty())
        o.status << " Its star DID NOT FOLLOW: the favorites list could not be saved.";
    return o;
}

//==================================================================================================
Outcome commitFolderName (PresetSession& session, const juce::File& renamingFolder, const juce::File& parentIn,
                          const juce::String& nameText, const juce::File& selectedPreset)
{
    const auto name = casefold::trimWhiteSpace (nameText);
    if (const auto s = validatePresetName (name); s.isNotEmpty())
        return refusal (capitaliseFirst (s));

    // A path in renamingFolder selects the rename; an empty one selects creation under the parent,
    // where an empty parent stands for the bank root.
    const bool renaming = renamingFolder.getFullPathName().isNotEmpty();
    const auto root = bankRoot();
    const auto parent = renaming ? renamingFolder.getParentDirectory()
                                 : (parentIn.getFullPathName().isEmpty() ? root : parentIn);
    const auto target = childNamed (parent, name, {});

    if (renaming)
    {
        // The same name again closes the form without touching the disk and without a message.
        if (name == renamingFolder.getFileName())
        {
            Outcome o;
            o.closePanel = true;
            return o;
        }
        // The folder may have gone since the form was opened, and the bank root does not count as
        // a folder in the bank, so it cannot be renamed here.
        if (! isFolder (renamingFolder) || ! isFolderInBank (renamingFolder))
            return refusal (quoted (renamingFolder.getFileName()) + " is no longer in the bank. Nothing was renamed.");
        if (target == juce::File() || (existsAtAll (target) && ! sameEntry (target, renamingFolder)))
            return refusal (quoted (name) + " already exists.");

        // Fetched before the rename, while the session still refers to the old folder.
        const auto loaded = session.loadedIdentity();
        if (! renameOrMovePreset (renamingFolder, target))
            return refusal ("Could not rename that folder to " + quoted (name)
                            + ". Something took that name just now, or the bank refused the write.");

        Outcome o;
        juce::String starSentence;
        moveFavourites (renamingFolder, target, starSentence);
        o.changedFolders.add (renamingFolder);

        // The part below the folder is kept: with A renamed to B, "A/x/Lead" becomes "B/x/Lead".
        // Renaming a folder does not change the times of the files in it, so the recorded time is
        // passed on as it was. The test compares paths only and still works now that the old
        // folder is gone.
        if (loaded.path.isAChildOf (renamingFolder))
            session.setLoadedPreset (target.getChildFile (loaded.path.getRelativePathFrom (renamingFolder)), loaded.name,
                                     loaded.mtime);
        session.followPresetRename (renamingFolder, target);

        o.closePanel = true;
        o.refreshBank = true;
        o.showFolder = target;
        // A selection inside the folder is carried over in the same way; any other is left out of
        // the result.
        if (selectedPreset.isAChildOf (renamingFolder))
            o.selectPath = target.getChildFile (selectedPreset.getRelativePathFrom (renamingFolder));
        o.status = "Folder renamed to " + quoted (name) + ".";
        if (starSentence.isNotEmpty())
            o.status << " The stars inside DID NOT FOLLOW: the favorites list could not be saved.";
        return o;
    }

    // The root needs its own test because isFolderInBank says no to it. It is accepted by its path
    // alone, without asking whether it exists on disk yet.
    const bool parentIsRoot = root != juce::File() && casefold::equalsIgnoringCase (parent.getFullPathName(), root.getFullPathName());
    if (! parentIsRoot && (! isFolder (parent) || ! isFolderInBank (parent)))
        return refusal (quoted (parent.getFileName()) + " is no longer in the bank. Nothing was created.");
    if (target == juce::File())
        return refusal ("Could not create that folder (permissions?)");
    if (isFolder (target))
        return refusal ("Folder " + quoted (name) + " already exists.");
    // Comes after the folder test, so what is left is a file or a link, including one whose target
    // is missing.
    if (existsAtAll (target))
        return refusal ("A file named " + quoted (name) + " is in the way. Pick another name.");
    // The disk is asked once more after the creation, so success is reported only when the folder
    // is really there.
    if (ensureFolderInBank (target).isNotEmpty() || ! isFolder (target))
        return refusal ("Could not create that folder (permissions?)");

    Outcome o;
    o.closePanel = true;
    o.refreshBank = true;
    o.showFolder = target;
    o.status = "Folder " + quoted (name) + " ready; Save will put presets in it.";
    return o;
}

//==================================================================================================
juce::String deletePresetQuestion (const juce::File& preset)
{
    return "Delete " + quoted (preset.getFileNameWithoutExtension()) + "?";
}

// The file and its time are checked before anything is moved, and the session and favorites change
// only once the Trash has taken it. An askedTime of 0 skips the comparison with the time at which
// the question was put.
Outcome deletePreset (PresetSession& session, const juce::File& preset, int64_t askedTime)
{
    const auto stem = preset.getFileNameWithoutExtension();
    if (! isFile (preset))
    {
        // Not a plain refusal: the path is reported and a refresh requested, so that the caller
        // can catch up with the disk.
        Outcome o;
        o.status = quoted (stem) + " is already gone (deleted or moved outside Z47). It was NOT moved to the Trash.";
        o.changedPaths.add (preset);
        o.refreshBank = true;
        return o;
    }

    // Another file took the name after the question: it is not the one the user chose.
    if (askedTime != 0 && fileTimeMs (preset) != askedTime)
        return refusal (quoted (stem) + " changed on disk since you pressed DELETE. It was NOT moved to the Trash - "
                                        "press DELETE again to delete it as it is now.");

    if (isBankDefault (preset))
        return refusal ("\"Default\" is the startup preset and cannot be deleted here. Save over it to change what a "
                        "new instance starts with.");
    // The bank test comes first, so a file outside the bank is not handed to the Trash.
    if (toBankRelativePath (preset).isEmpty() || ! platform::moveToTrash (preset).moved)
        return refusal ("Could not move that preset to the Trash (permissions?). It was NOT deleted.");

    Outcome o;
    const auto loaded = session.loadedIdentity();
    // Read after the move, yet the comparison still holds because it only looks at paths.
    if (loaded.path == preset)
    {
        session.markLoadedPresetDeleted (preset, loaded.name);
        o.loadedPresetDeleted = true;
    }
    // The session may also remember this file as the preset to go back to, which is separate from
    // the loaded one.
    session.forgetPreviousStateFor (preset);

    juce::String starSentence;
    removeFavouritesUnder (preset, starSentence);

    o.changedPaths.add (preset);
    o.refreshBank = true;
    o.status = "Deleted (moved to the Trash).";
    if (starSentence.isNotEmpty())
        o.status << " Its star is still listed: the favorites list could not be saved.";
    return o;
}

// The finished question is returned in the name field and a refusal in the status; open tells the
// caller which of them to show.
PanelStart askDeleteFolder (const juce::File& folder)
{
    PanelStart start;
    start.path = folder;
    start.stem = folder.getFileName();
    if (! isFolder (folder))
    {
        start.status = "The folder " + quoted (start.stem)
                       + " is gone (renamed, moved or deleted outside Z47). Nothing was deleted.";
        return start;
    }

    int p = 0, others = 0;
    countFolderContents (folder, p, others);
    auto sentence = "Move the folder " + quoted (start.stem) + " to the Trash?";
    if (p == 0 && others == 0)
    {
        sentence << "\n\nIt is empty.";
    }
    else
    {
        // One preset and nothing else gives "1 preset, which goes with it". Two presets and one
        // other file give "2 presets and 1 other file, which go with it", since the verb depends
        // on the sum of both.
        sentence << "\n\nIt contains " << p << " preset" << plural (p);
        if (others > 0)
            sentence << " and " << others << " other file" << plural (others);
        sentence << (p + others == 1 ? ", which goes with it." : ", which go with it.");
        sentence << " You can put them back from the Trash.";
    }
    start.open = true;
    start.name = sentence;
    return start;
}

Outcome deleteFolder (PresetSession& session, const juce::File& folder)
{
    const auto name = folder.getFileName();
    // Filled in before the checks, so that a folder already gone still sends the browser to the
    // parent and refreshes it.
    Outcome o;
    o.showFolder = folder.getParentDirectory();
    o.refreshBank = true;
    o.changedFolders.add (folder);

    if (! isFolder (folder))
    {
        o.status = "The folder " + quoted (name)
                   + " is gone (renamed, moved or deleted outside Z47). It was NOT moved to the Trash, and no stars "
                     "were changed.";
        return o;
    }

    // This refusal is a new result without the fields set above: the folder is still in place, so
    // the browser need not leave it.
    if (! isFolderInBank (folder) || ! platform::moveToTrash (folder).moved)
        return refusal ("Could not move that folder to the Trash.");

    const auto loaded = session.loadedIdentity();
    // Names the loaded preset's own path to the session, not the folder's, because that file is
    // what the session has loaded.
    if (loaded.path.getFullPathName().isNotEmpty() && loaded.path.isAChildOf (folder))
    {
        session.markLoadedPresetDeleted (loaded.path, loaded.name);
        o.loadedPresetDeleted = true;
    }
    session.forgetPreviousStateFor (folder);

    juce::String starSentence;
    // Covers the stars of everything below the folder in one call. If the list cannot be saved,
    // the folder stays in the Trash and the status says so.
    removeFavouritesUnder (folder, starSentence);

    o.status = "Folder " + quoted (name) + " moved to the Trash.";
    if (starSentence.isNotEmpty())
        o.status << " Its stars are still listed: the favorites list could not be saved.";
    return o;
}

//==================================================================================================
PanelStart openEditDescription (const juce::File& preset)
{
    return openPresetPanel (preset, "nothing changed");
}

// Rewrites the two texts in place. The startup preset is accepted here, unlike in a rename,
// because its name and path stay the same.
Outcome commitEditDescription (PresetSession& session, const PanelStart& opened, const juce::String& description,
                               const juce::String& tags)
{
    if (const auto s = checkFields (description, tags); s.isNotEmpty())
        return refusal (s);

    const auto& path = opened.path;
    if (! isFile (path))
        return refusal (quoted (opened.stem) + " is gone (moved or deleted outside Z47). Nothing was written.");

    // Written over a newer version, the other program's description and tags would be lost.
    if (changedOnDiskSince (path, opened.mtime))
        return refusal (quoted (opened.stem) + " changed on disk since you opened it here (another instance, or "
                        + explorer + "). Nothing was written - close this and reopen it to work from the current contents.");

    // The time just before our own write shows below whether the session was up to date with the
    // file.
    const auto before = fileTimeMs (path);
    if (! rewritePresetNoteAndTags (path, description, tagsFromField (tags)))
    {
        const auto why = describeUnwritablePreset (path);
        return refusal (why.isNotEmpty() ? why : juce::String ("Could not update that preset's description and tags."));
    }

    const auto loaded = session.loadedIdentity();
    // Only a session that knew this very state takes the new time. One that was already behind
    // keeps its old time, so that the earlier foreign change can still be noticed.
    if (loaded.path == path && loaded.mtime == before)
        session.setLoadedPresetFromFile (path, loaded.name);
    // Old and new path are the same here; the call serves to hand the slots the times before and
    // after the write.
    session.followSlotRename (path, path, {}, before, fileTimeMs (path));

    Outcome o;
    o.closePanel = true;
    o.presetInfoChanged = true;
    o.status = "Description and tags updated for " + quoted (opened.stem) + ".";
    return o;
}

// Works on a fresh read instead of contents from an opened form, so other tags added meanwhile are
// kept.
Outcome toggleTag (PresetSession& session, const juce::File& preset, const juce::String& tag)
{
    LoadedPresetRecord record;
    if (! isFile (preset) || ! readPresetFile (preset, record))
        return refusal ("Could not read that preset.");

    auto tags = record.tags;
    // Letter case is ignored and the first match counts: toggling "warm" on a preset tagged "Warm"
    // removes that tag instead of adding a second.
    int found = -1;
    for (int i = 0; i < tags.size() && found < 0; ++i)
        if (tags[i] == tag || tags[i].compareIgnoreCase (tag) == 0)
            found = i;

    // Removal skips validation, so a tag that breaks the rules can still be taken off.
    if (found >= 0)
        tags.remove (found);
    else
    {
        if (const auto s = validateTag (tag); s.isNotEmpty())
            return refusal (capitaliseFirst (s));
        // Added to the local copy first, because the list as a whole has rules of its own. A
        // refusal drops the copy and leaves the file untouched.
        tags.add (tag);
        if (const auto s = validateTagList (splitTagList (tags.joinIntoString (",")).joinIntoString (", ")); s.isNotEmpty())
            return refusal (capitaliseFirst (s));
    }

    const auto before = fileTimeMs (preset);
    // The note is passed back as it was read, since this call writes both fields together.
    if (! rewritePresetNoteAndTags (preset, record.note, tags))
    {
        const auto why = describeUnwritablePreset (preset);
        return refusal (why.isNotEmpty() ? why : juce::String ("Could not update that preset's tags."));
    }

    // As in commitEditDescription, the session takes the new time only if it was current before
    // the write.
    const auto loaded = session.loadedIdentity();
    if (loaded.path == preset && loaded.mtime == before)
        session.setLoadedPresetFromFile (preset, loaded.name);
    session.followSlotRename (preset, preset, {}, before, fileTimeMs (preset));

    Outcome o;
    o.presetInfoChanged = true;
    o.status = quoted (tag) + (found >= 0 ? " removed from " : " added to ") + quoted (stemOf (preset)) + ".";
    return o;
}

//==================================================================================================
namespace
{
// Inside the bank folder, symbolic links resolved; the bank itself counts as inside.
bool liesInBank (const juce::File& f)
{
    const auto root = bankRoot();
    if (root == juce::File() || f.getFullPathName().isEmpty())
        return false;
    // isAChildOf compares path text only, so a link in the bank that leads elsewhere would pass
    // it; resolvesInside settles that case.
    return f == root || (f.isAChildOf (root) && platform::resolvesInside (f, root));
}

// A negative count says how many stars could not be stored: -3 gives "3 star(s) inside". A failed
// save of the list is a separate matter, so both sentences can appear together. The save message
// itself is not shown, only tested.
juce::String starTrouble (int stars, const juce::String& saveMessage, bool folder)
{
    juce::String s;
    if (stars < 0)
        s << (folder ? " " + juce::String (-stars)
                           + " star(s) inside DID NOT FOLLOW: the destination folder's name holds a character the "
                             "favorites list cannot store. Rename it and star them again."
                     : juce::String (" ITS STAR DID NOT FOLLOW: that folder's name holds a character the favorites "
                                     "list cannot store. Rename the folder and star it again."));
    if (saveMessage.isNotEmpty())
        s << (folder ? " The stars inside DID NOT FOLLOW: the favorites list could not be saved."
                     : " ITS STAR DID NOT FOLLOW: the favorites list could not be saved.");
    return s;
}
} // namespace

// Moves one preset to another folder under the same file name; place is the destination's wording
// for the messages and plays no part in the paths. Session and favorites follow after the rename.
Outcome movePreset (PresetSession& session, const juce::File& preset, const juce::File& destination,
                    const juce::String& place)
{
    const auto name = stemOf (preset);
    if (! isFile (preset) || ! liesInBank (preset))
    {
        // Beyond the sentence, the vanished path and a refresh are passed on, so the caller does
        // not go on offering the file.
        auto o = refusal (quoted (name) + " is gone (deleted or moved outside Z47). Nothing was moved.");
        o.changedPaths.add (preset);
        o.refreshBank = true;
        return o;
    }
    if (isBankDefault (preset))
        return refusal ("\"Default\" is the startup preset and stays in the bank root. Nothing was moved.");
    if (! isFolder (destination) || ! liesInBank (destination))
    {
        auto o = refusal ("That folder is no longer in the bank. Nothing was moved.");
        o.refreshBank = true;
        return o;
    }
    // Asked before the name check, which would otherwise find the preset itself and speak of a
    // second one.
    if (preset.getParentDirectory() == destination)
        return refusal (quoted (name) + " is already in " + place + ".");

    const auto target = fileInFolder (destination.getFullPathName(), preset.getFileName());
    // Gives the clear sentence for the common case. A folder or a broken link of that name is
    // caught by renameOrMovePreset and ends in the general one.
    if (isFile (target))
        return refusal (place + " already has a " + quoted (name) + ". Rename one of them first; nothing was moved.");

    // The session's view from before the move, to be compared with the old path afterwards.
    const auto loaded = session.loadedIdentity();
    if (target == juce::File() || target.getParentDirectory() != destination || ! renameOrMovePreset (preset, target))
        return refusal ("Could not move " + quoted (name) + " to " + place
                        + ". Something took that name just now, or the folder refused the write. Nothing was moved.");

    if (loaded.path == preset)
        session.setLoadedPreset (target, stemOf (target), loaded.mtime); // a move keeps the file's time
    // Name and time stay the same in a move, so the slots need only the new path and
    // followSlotRename is not called.
    session.followPresetRename (preset, target);
    juce::String saveMessage;
    const auto stars = moveFavourites (preset, target, saveMessage);

    Outcome o;
    o.changedPaths.add (preset);
    o.refreshBank = true;
    o.selectPath = target;
    o.moved = true;
    o.status = "Moved " + quoted (name) + " to " + place + "." + starTrouble (stars, saveMessage, false);
    return o;
}

// Moves a folder with its contents by a single rename, so the presets in it are not handled one by
// one. The session and favorites are then shifted from the old path prefix to the new one.
Outcome moveFolder (PresetSession& session, const juce::File& folder, const juce::File& destination,
                    const juce::String& place)
{
    const auto name = folder.getFileName();
    // liesInBank accepts the bank root, so the root needs its own test here to stay where it is.
    if (! isFolder (folder) || ! liesInBank (folder) || folder == bankRoot())
    {
        auto o = refusal ("The folder " + quoted (name) + " is gone (renamed, moved or deleted outside Z47). Nothing was moved.");
        o.changedFolders.add (folder);
        o.refreshBank = true;
        return o;
    }
    if (! isFolder (destination) || ! liesInBank (destination))
    {
        auto o = refusal ("That folder is no longer in the bank. Nothing was moved.");
        o.refreshBank = true;
        return o;
    }
    // The system refuses to move a folder into itself as well; asking first gives the user the
    // real reason.
    if (destination == folder || destination.isAChildOf (folder))
        return refusal ("Cannot move " + quoted (name) + " inside itself.");
    if (folder.getParentDirectory() == destination)
        return refusal (quoted (name) + " is already in " + place + ".");

    const auto target = fileInFolder (destination.getFullPathName(), name);
    // An entry of any kind blocks the name. Two folders of the same name are not merged.
    if (existsAtAll (target))
        return refusal (place + " already has a folder called " + quoted (name)
                        + ". Rename one of them first; nothing was moved.");

    const auto loaded = session.loadedIdentity();
    if (target == juce::File() || target.getParentDirectory() != destination || ! renameOrMovePreset (folder, target))
        return refusal ("Could not move folder " + quoted (name) + " to " + place
                        + ". Something took that name just now, or the folder refused the write. Nothing was moved.");

    // The loaded preset keeps its place below the folder: moving A into B turns "A/x/Lead" into
    // "B/A/x/Lead". Its recorded time is kept, because the move leaves the files inside untouched.
    if (loaded.path.getFullPathName().isNotEmpty() && loaded.path.isAChildOf (folder))
        session.setLoadedPreset (target.getChildFile (loaded.path.getRelativePathFrom (folder)), loaded.name, loaded.mtime);
    session.followPresetRename (folder, target);
    juce::String saveMessage;
    // The count and the message describe different failures, and starTrouble turns them into
    // sentences after the success message, since the move itself stands.
    const auto stars = moveFavourites (folder, target, saveMessage);

    Outcome o;
    o.changedFolders.add (folder);
    o.refreshBank = true;
    o.moved = true;
    o.status = "Moved folder " + quoted (name) + " to " + place + ", with everything in it."
               + starTrouble (stars, saveMessage, true);
    return o;
}
} // namespace bankactions

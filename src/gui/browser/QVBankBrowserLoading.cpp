// Loading a preset of the list through the processor, and stepping to the previous or next one.
#include "gui/browser/QVBankBrowser.h"

#include "gui/browser/BankListing.h"
#include "platform/Files.h"
#include "presets/AtomicFile.h"
#include "presets/BankFolder.h"
#include "presets/LoadedPresetRecord.h"
#include "presets/NameRules.h"
#include "presets/PresetFile.h"
#include "processor/PluginProcessor.h"

namespace
{
bool isExistingFile (const juce::String& path)
{
    return path.isNotEmpty() && platform::entryKind (juce::File (path)) == platform::EntryKind::file;
}

juce::String cleanedStem (const juce::String& path)
{
    return sanitiseDisplayText (banklisting::presetStem (path));
}

bool sameFolder (const juce::String& a, const juce::String& b)
{
    return banklisting::samePath (juce::File (a).getParentDirectory().getFullPathName(),
                                  juce::File (b).getParentDirectory().getFullPathName());
}

// Wraps a position into 0 .. count - 1 the way stepping walks past either end.
int wrapped (int n, int count)
{
    // This jumps to the opposite end rather than taking a remainder: with count 5, -1 gives 4, and
    // both 5 and 7 give 0. The callers turn away an empty list first, since -1 with count 0 would
    // stay -1.
    if (n < 0)
        return count - 1;
    if (n >= count)
        return 0;
    return n;
}

// Where a walk starts when the loaded preset is not in the list: beside the remembered neighbours.
int startBesideNeighbours (int p, int q, int direction, int count)
{
    // Going back starts at the remembered previous entry, else just before the remembered next
    // one: p = -1 and q = 3 give 2. The result may be -1 (q = 0) or, going forward, count (p at
    // the last entry), so it has to pass through wrapped() before it serves as an index.
    if (direction < 0)
        return p >= 0 ? p : q < 0 ? count - 1 : q - 1;
    return q >= 0 ? q : p < 0 ? 0 : p + 1;
}
} // namespace

//==================================================================================================
int64_t QVBankBrowser::fileMtimeMs (const juce::String& path)
{
    return path.isEmpty() ? 0 : platform::modificationTimeMs (juce::File (path));
}

bool QVBankBrowser::canReadPreset (const juce::String& path)
{
    LoadedPresetRecord record;
    // The record is thrown away: a walk tests a candidate this way before it touches the folder,
    // the selection or the processor, and loadPresetAtRow() then reads the file again.
    return path.isNotEmpty() && readPresetFile (juce::File (path), record);
}

juce::String QVBankBrowser::describeUnreadable (const juce::String& path, const juce::String& tail)
{
    if (isExistingFile (path))
        return "Could not read that file.";
    return "Moved or vanished; " + tail + ".";
}

juce::String QVBankBrowser::skippedNote (const juce::String& path)
{
    return "Skipped \"" + banklisting::presetStem (path) + "\". " + describeUnreadable (path, "nothing loaded from it");
}

juce::String QVBankBrowser::unwritableOr (const juce::String& path, const juce::String& fallback)
{
    const auto sentence = describeUnwritablePreset (juce::File (path));
    return sentence.isNotEmpty() ? sentence : fallback;
}

juce::String QVBankBrowser::noSelectionText() const
{
    return files.isEmpty() ? "No preset here to load." : "Select a preset first.";
}

juce::String QVBankBrowser::walkContextMarker() const
{
    if (view == favouritesView)
        return "*";
    // The query is part of the marker, so neighbours remembered for "pad" ("?pad") no longer apply
    // once the box holds other text. The folder view has one fixed marker whichever folder is
    // shown, as its walk covers all folders.
    if (view == searchView)
        return "?" + searchBox.getText();
    return "walk";
}

//==================================================================================================
void QVBankBrowser::loadPresetAtRow (int row, bool closeAfter)
{
    if (row < 0 || row >= files.size())
        return;
    const auto path = files[row];
    const juce::File file (path);
    // Taken before the read, so if the file is rewritten in the meantime, the stored time is the
    // older one and can differ from the file's.
    const auto mtime = fileMtimeMs (path);

    LoadedPresetRecord record;
    if (! readPresetFile (file, record))
    {
        setStatusText (describeUnreadable (path, "nothing loaded"));
        return;
    }

    loadedName = banklisting::presetStem (path);
    // Has to come before loadPresetRecord(), after which the state to go back to would already be
    // replaced.
    processor->rememberPreviousState();
    processor->loadPresetRecord (record, loadedName);
    processor->setLoadedPreset (file, loadedName, mtime);

    if (isSavePanelVisible())
        hideSavePanel();

    filesList.selectRow (row);
    updateWalkNeighbours (row);

    if (onPresetLoaded)
        onPresetLoaded (loadedName);
    if (onStatus && record.note.isNotEmpty())
        onStatus (fitSentence (record.note, fitsStatusStrip));
    if (closeAfter)
        setBrowserVisible (false);
}

// Shortens in three stages: the longest run of whole sentences that fits, else the longest run of
// whole words, else the first word even if that is too wide. Without a fits function the text
// comes back whole.
juce::String QVBankBrowser::fitSentence (const juce::String& text, const std::function<bool (const juce::String&)>& fits)
{
    if (! fits || text.isEmpty() || fits (text))
        return text;

    juce::String result;
    for (int i = 0; i < text.length(); ++i)
    {
        const auto c = text[i];
        if (c != '.' && c != '!' && c != '?')
            continue;
        // A mark ends a sentence only before whitespace or at the end of the text, so the point in
        // "1.5" is not taken for one.
        if (i + 1 < text.length() && ! juce::CharacterFunctions::isWhitespace (text[i + 1]))
            continue;
        const auto prefix = text.substring (0, i + 1).trimEnd();
        if (! fits (prefix))
            break;
        result = prefix;
    }
    if (result.isNotEmpty())
        return result;

    juce::StringArray words;
    words.addTokens (text, " ", {});
    words.removeEmptyStrings();
    const auto trimmed = [] (const juce::String& t) { return t.trimCharactersAtEnd (",;:"); };

    juce::String accepted;
    for (const auto& word : words)
    {
        const auto candidate = accepted.isEmpty() ? word : accepted + " " + word;
        if (! fits (trimmed (candidate)))
            break;
        accepted = candidate;
    }
    if (accepted.isNotEmpty())
        return trimmed (accepted);
    return words.isEmpty() ? text : words[0];
}

//==================================================================================================
int64_t QVBankBrowser::computeFolderFingerprint() const
{
    auto sum = (uint64_t) (folders.size() + 1);
    for (const auto& folder : folders)
        sum += (uint64_t) folder.hashCode64() + (uint64_t) platform::modificationTimeMs (juce::File (folder));
    const auto result = (int64_t) sum;
    // 0 is kept free as the "no cache" value of allPresetsKey, so a sum that happens to be 0
    // becomes 1.
    return result == 0 ? 1 : result;
}

juce::StringArray QVBankBrowser::getAllPresetsCached()
{
    // Computed before the folders are listed: if a folder's time changes during the listing, the
    // stored key is outdated and the next call rebuilds.
    const auto fingerprint = computeFolderFingerprint();
    if (allPresetsKey != 0 && allPresetsKey == fingerprint)
        return allPresetsCache;

    juce::StringArray all;
    for (const auto& folder : folders)
        all.addArray (listPresetsInFolder (folder));
    allPresetsCache = all;
    allPresetsKey = fingerprint;
    return all;
}

void QVBankBrowser::updateWalkNeighbours (int row)
{
    const auto b = files.size();
    if (row < 0 || row >= b)
    {
        walkPrev.clear();
        walkNext.clear();
        walkContext.clear();
        return;
    }

    if (view == folderView)
    {
        // During a bank step the walk's own list is used, so the neighbours come from the same
        // snapshot that chose the preset.
        const auto all = walkListOverride != nullptr ? *walkListOverride : getAllPresetsCached();
        const auto m = all.size();
        const auto g = banklisting::indexOfPath (all, files[row]);
        if (g >= 0)
        {
            // m is added so that the index cannot go below zero: with m = 5 and g = 0, (0 + 5 - 1)
            // % 5 is 4, the last entry.
            walkPrev = all[(g + m - 1) % m];
            walkNext = all[(g + 1) % m];
            walkContext = walkContextMarker();
            return;
        }
    }

    walkPrev = files[(row + b - 1) % b];
    walkNext = files[(row + 1) % b];
    walkContext = walkContextMarker();
}

//==================================================================================================
void QVBankBrowser::stepToNeighbour (int direction)
{
    direction = direction < 0 ? -1 : 1;
    if (! isVisible() && folderFingerprint != computeFolderFingerprint())
        refreshBank();

    const auto loaded = processor->getLoadedPresetPath().getFullPathName();

    if (view == folderView)
    {
        // With the browser hidden, the listing may move to the loaded preset's folder; while it is
        // visible, the folder on screen stays until the walk has found a preset.
        if (! isVisible() && isExistingFile (loaded) && banklisting::indexOfPath (files, loaded) < 0)
            selectFolderOf (loaded);
        stepThroughBank (direction);
        return;
    }

    if (files.isEmpty())
    {
        setStatusText (currentViewName() + " is empty. Pick a folder.");
        return;
    }

    const auto count = files.size();
    int s = loaded.isNotEmpty() ? banklisting::lastIndexOfPath (files, loaded) : -1;
    if (s < 0)
    {
        // The path is not among the rows, so the same name in the same folder is accepted, or the
        // name alone when there is no path. Counting down picks the last match.
        const auto name = sanitiseDisplayText (loadedName);
        if (name.isNotEmpty())
            for (int i = count; --i >= 0;)
                if (cleanedStem (files[i]) == name && (loaded.isEmpty() || sameFolder (files[i], loaded)))
                {
                    s = i;
                    break;
                }
    }

    int n;
    if (s >= 0)
    {
        updateWalkNeighbours (s);
        n = s + direction;
    }
    else
    {
        // Remembered neighbours count only in the view and query they came from; otherwise p and q
        // are -1 and the walk starts at one end.
        const auto inContext = walkContext.isNotEmpty() && walkContext == walkContextMarker();
        const auto p = inContext ? banklisting::lastIndexOfPath (files, walkPrev) : -1;
        const auto q = inContext ? banklisting::lastIndexOfPath (files, walkNext) : -1;
        n = startBesideNeighbours (p, q, direction, count);
    }

    juce::String skipped;
    // At most one round: with count 4, s = 2 and direction 1 the rows tried are 3, 0 and 1, and
    // the return to 2 ends it. If s is -1, the number of tries ends the loop instead.
    for (int tries = 0; tries < count; ++tries, n += direction)
    {
        n = wrapped (n, count);
        if (n == s)
            break;
        if (canReadPreset (files[n]))
        {
            loadPresetAtRow (n, false);
            if (skipped.isNotEmpty())
                setStatusText (skippedNote (skipped));
            return;
        }
        skipped = files[n];
    }

    setStatusText (skipped.isEmpty() ? juce::String ("No other preset here can be read.")
                                     : skippedNote (skipped) + " No other preset here can be read.");
}

void QVBankBrowser::stepThroughBank (int direction)
{
    // A copy of the list: path below refers into it and walkListOverride points at it, so both
    // outlast a cache rebuild while folders are switched.
    const auto all = getAllPresetsCached();
    const auto count = all.size();
    if (count == 0)
    {
        setStatusText ("The bank has no presets.");
        return;
    }
    if (count == 1)
    {
        setStatusText (isDefaultPresetPath (all[0]) ? "Only the Default is in the bank." : "No other preset in the bank.");
        return;
    }

    const auto loaded = processor->getLoadedPresetPath().getFullPathName();
    int s = loaded.isNotEmpty() ? banklisting::indexOfPath (all, loaded) : -1;
    const auto name = sanitiseDisplayText (loadedName);
    if (s < 0 && name.isNotEmpty())
    {
        if (loaded.isNotEmpty())
        {
            for (int i = 0; i < count && s < 0; ++i)
                if (sameFolder (all[i], loaded) && cleanedStem (all[i]) == name)
                    s = i;
        }
        else
        {
            // Without a path, a name match in the folder being shown wins over the same name
            // elsewhere; the second loop does nothing once s is set.
            for (int i = 0; i < count && s < 0; ++i)
                if (banklisting::indexOfPath (files, all[i]) >= 0 && cleanedStem (all[i]) == name)
                    s = i;
            for (int i = 0; i < count && s < 0; ++i)
                if (cleanedStem (all[i]) == name)
                    s = i;
        }
    }

    int n;
    if (s >= 0)
    {
        n = s + direction;
    }
    else
    {
        const auto inContext = walkContext.isNotEmpty() && walkContext == walkContextMarker();
        const auto p = inContext ? banklisting::indexOfPath (all, walkPrev) : -1;
        const auto q = inContext ? banklisting::indexOfPath (all, walkNext) : -1;
        n = startBesideNeighbours (p, q, direction, count);
    }

    juce::String skipped;
    for (int tries = 0; tries < count; ++tries, n += direction)
    {
        n = wrapped (n, count);
        if (n == s)
            break;
        const auto& path = all[n];
        if (! canReadPreset (path))
        {
            skipped = path;
            continue;
        }

        // loadPresetAtRow() takes a row of files, so the preset's folder has to be selected before
        // its row can be looked up.
        selectFolderOf (path);
        const auto row = banklisting::indexOfPath (files, path);
        // Clearing the key makes the next step list the folders again, even if the fingerprint has
        // not changed.
        if (row < 0)
        {
            // The folder no longer holds it: the listing changed under the walk.
            allPresetsKey = 0;
            setStatusText ("\"" + banklisting::presetStem (path)
                           + "\" is no longer where the bank listed it (the folder changed on disk). Nothing loaded; step again.");
            return;
        }
        walkListOverride = &all;
        loadPresetAtRow (row, false);
        if (skipped.isNotEmpty())
            setStatusText (skippedNote (skipped));
        // all is a local, so the pointer has to be cleared before the return would leave it
        // dangling.
        walkListOverride = nullptr;
        return;
    }

    setStatusText (skipped.isEmpty() ? juce::String ("No other preset in the bank can be read.")
                                     : skippedNote (skipped) + " No other preset in the bank can be read.");
}

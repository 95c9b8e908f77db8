/*
 * Puts preset files on disk so that a target name goes from its old content to the complete new
 * one in a single rename. Both public write functions end in placeBytes, which fills a sibling
 * temporary file, checks it and the target, and then renames it into place. rewritePresetFile
 * wraps a read, an edit callback and such a write, using the time and size noted before the read
 * to detect a change by another program. The remaining helpers rename without replacing, compare
 * names and times with the disk, and clear out old temporaries. Failures come back as plain
 * values, and describeUnwritablePreset supplies a sentence for the user where it knows the cause.
 */
#include "presets/AtomicFile.h"

#include "platform/Files.h"
#include "presets/PresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

bool (*atomicWriteTestHook)() = nullptr;

namespace
{
// One generator per thread, so concurrent writers share no generator state; the seeding on first
// use makes equal names from two threads or processes unlikely.
juce::Random& threadRandom()
{
    thread_local juce::Random random;
    thread_local bool seeded = false;
    if (! seeded)
    {
        random.setSeedRandomly();
        seeded = true;
    }
    return random;
}

juce::File chooseTemporaryFile (const juce::File& target)
{
    for (;;)
    {
        // The unsigned cast keeps the number within eight hexadecimal digits. A draw of 0x1f for
        // "Lead" gives the stem "Lead_temp1f", the form that isTemporaryPresetFileName looks for.
        const auto name = target.getFileNameWithoutExtension() + "_temp"
                          + juce::String::toHexString ((juce::uint32) threadRandom().nextInt())
                          + target.getFileExtension();
        const auto candidate = target.getSiblingFile (name);
        if (platform::entryKindNoFollow (candidate) == platform::EntryKind::none)
            return candidate;
    }
}

// Cleans up on each early return of placeBytes. After a successful rename the temporary name no
// longer exists, so the destructor finds nothing to delete.
struct TemporaryRemover
{
    juce::File file;
    ~TemporaryRemover()
    {
        if (file != juce::File() && platform::entryKindNoFollow (file) == platform::EntryKind::file)
            file.deleteFile();
    }
};

bool hasBackslash (const juce::File& file) { return file.getFullPathName().containsChar ('\\'); }
} // namespace

int64_t fileTimeMs (const juce::File& file)
{
    return platform::modificationTimeMs (file);
}

namespace
{
bool placeBytes (const juce::File& target, const void* data, size_t size, int64_t expectedTime, int64_t expectedSize,
                 bool renameMode)
{
    // A rename needs write permission on the folder, not on the file it replaces, so a read-only
    // preset would be overwritten without this check.
    if (describeUnwritablePreset (target).isNotEmpty() || hasBackslash (target))
        return false;

    TemporaryRemover temporary;
    // Exclusive creation: a name that appeared meanwhile is never appended to.
    for (int attempt = 0;; ++attempt)
    {
        temporary.file = chooseTemporaryFile (target);
        if (platform::writeNewFile (temporary.file, data, size))
            break;
        // A name taken since it was chosen is worth another try, up to four in all; a failure that
        // left no entry is not. Clearing the file first keeps the remover from deleting an entry
        // that another writer made.
        const bool lostRace = platform::entryKindNoFollow (temporary.file) != platform::EntryKind::none;
        temporary.file = juce::File();
        if (! lostRace || attempt >= 3)
            return false;
    }

    // A short write must not replace a good preset.
    if (platform::fileSize (temporary.file) != (int64_t) size)
        return false;

    // Compared after the slow part, the write, so that little time is left for another program to
    // change the target. A zero time skips the size comparison too.
    if (expectedTime != 0
        && (fileTimeMs (target) != expectedTime || platform::fileSize (target) != expectedSize))
        return false;

    if (atomicWriteTestHook != nullptr && ! atomicWriteTestHook())
        return false;

    const bool placed = renameMode ? renameOrMovePreset (temporary.file, target)
                                   : platform::renameReplacing (temporary.file, target);
    if (! placed)
        return false;

    // The new content is already in place, so the outcome of this step does not affect the return
    // value.
    platform::makeOwnerWritable (target);
    return true;
}
} // namespace

bool writeBytesAtomically (const juce::File& target, const void* data, size_t size, bool renameMode)
{
    return placeBytes (target, data, size, 0, -1, renameMode);
}

bool writeFileAtomically (const juce::File& target, const juce::XmlElement& document, int64_t expectedTime,
                          int64_t expectedSize, bool renameMode)
{
    if (describeUnwritablePreset (target).isNotEmpty())
        return false;
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (document, data);
    return placeBytes (target, data.getData(), data.getSize(), expectedTime, expectedSize, renameMode);
}

// The callback can run twice, each time on a freshly read document, so it must not count on
// changes made in the first run. Its false return abandons the rewrite.
bool rewritePresetFile (const juce::File& file, std::function<bool (juce::XmlElement&)> edit)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const auto kind = platform::entryKind (file);
        if (file.getFullPathName().isEmpty() || kind == platform::EntryKind::none || kind == platform::EntryKind::folder)
            return false;

        // Noted before the read: a change during the read then fails the comparison in placeBytes
        // instead of being overwritten.
        const auto t = fileTimeMs (file);
        const auto s = platform::fileSize (file);

        auto doc = readXmlFile (file);
        if (doc == nullptr)
        {
            // The read may have met the file while another program was replacing it, so one more
            // read is tried if it is still there.
            const auto again = platform::entryKind (file);
            if (again != platform::EntryKind::none && again != platform::EntryKind::folder)
                doc = readXmlFile (file);
            if (doc == nullptr)
                return false;
        }

        if (! edit (*doc))
            return false;

        if (writeFileAtomically (file, *doc, t, s, false))
            return true;

        // An unchanged target means the write failed for some other reason, which a second attempt
        // would only meet again.
        if (fileTimeMs (file) == t && platform::fileSize (file) == s)
            return false;
    }
    return false;
}

juce::String describeUnwritablePreset (const juce::File& target)
{
    const auto kind = platform::entryKind (target);
    if (kind == platform::EntryKind::folder)
        return "\"" + target.getFileName() + "\" is a folder on disk, not a preset. Move it or remove it, then try again.";
    if (target.getFullPathName().isEmpty() || kind == platform::EntryKind::none || ! platform::isLocked (target))
        return {};
    return "\"" + target.getFileNameWithoutExtension() + "\" is locked (read-only). Unlock it, then save again.";
}

bool renameOrMovePreset (const juce::File& from, const juce::File& to)
{
    const auto a = from.getFullPathName(), b = to.getFullPathName();
    if (a == b)
        return true;

    // Names that differ only in letter case are two names here: the general rule applies, so a
    // second file that differs only in case is never replaced.
    if (platform::entryKindNoFollow (to) != platform::EntryKind::none)
        return false;
    if (! b.startsWithChar ('/') || b.containsChar ('\\'))
        return false;
    if (platform::entryKind (to.getParentDirectory()) != platform::EntryKind::folder)
        return false;
    // The checks above can be outdated by now; this call makes the final decision about an
    // occupied name.
    return platform::renameNoReplace (from, to);
}

bool changedOnDiskSince (const juce::File& file, int64_t loadedTime)
{
    if (loadedTime == 0)
        return false;
    // An older time counts as a change too, as when a backup was restored.
    if (platform::entryKind (file) == platform::EntryKind::none || fileTimeMs (file) != loadedTime)
        return true;
    // A rename in letter case only can leave the time alone, so the listed name is compared as
    // well. No listed name is not taken as a change.
    const auto name = onDiskFileName (file);
    return name.isNotEmpty() && name != file.getFileName();
}

juce::String onDiskFileName (const juce::File& file)
{
    const auto name = file.getFileName();
    juce::String caseless;
    for (const auto& entry : platform::listFolder (file.getParentDirectory()))
    {
        // An exact match wins at once; a match in other letter case is used only after the whole
        // listing was searched.
        if (entry == name)
            return entry;
        if (casefold::equalsIgnoringCase (entry, name))
            caseless = entry;
    }
    return caseless;
}

juce::File fileInFolder (const juce::String& folder, const juce::String& name)
{
    if (folder.isEmpty() || name.isEmpty())
        return {};
    // Joined as text because getChildFile would take a name starting with "/" or "~" as an
    // absolute path. Callers must still check the resulting parent.
    return juce::File (folder.endsWithChar ('/') ? folder + name : folder + "/" + name);
}

bool isTemporaryPresetFileName (const juce::String& fileName)
{
    return fileName.endsWith (presetFileExtension)
        && isTempSaveName (fileName.dropLastCharacters ((int) std::strlen (presetFileExtension)));
}

namespace
{
int removeStaleTemporariesBelow (const juce::File& folder, int64_t now, int depth)
{
    int removed = 0;
    for (const auto& name : platform::listFolder (folder))
    {
        const auto entry = folder.getChildFile (name);
        // Age protects writes still under way: a temporary modified 59999 ms ago stays, one of
        // 60000 ms goes. Folders more than 64 levels down are not entered.
        const auto kind = platform::entryKindNoFollow (entry);
        if (kind == platform::EntryKind::folder && depth < 64)
            removed += removeStaleTemporariesBelow (entry, now, depth + 1);
        else if (kind == platform::EntryKind::file && isTemporaryPresetFileName (name)
                 && now - platform::modificationTimeMs (entry) >= staleTemporaryAgeMs && entry.deleteFile())
            ++removed;
    }
    return removed;
}
} // namespace

int removeStaleTemporaries (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty())
        return 0;
    return removeStaleTemporariesBelow (folder, juce::Time::currentTimeMillis(), 0);
}

/*
 * Walks a preset bank's folder tree and makes two things of one pass: entries that search can
 * match, and a fingerprint summed from the paths and times of the items met. buildBankIndex clears
 * its target, lets walkBank append entries in listing order, then sorts them and records each
 * path's row, so find gives answers only after that last step. A previous index hands over entries
 * whose time has not moved, which keeps the read budget for the rest. A pass stopped by its thread
 * leaves the target half filled.
 */
#include "gui/browser/BankIndex.h"

#include "platform/Files.h"
#include "presets/BankFolder.h"
#include "presets/CaseFolding.h"
#include "presets/NameRules.h"
#include "presets/PresetFile.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
enum class ChildKind { skip, folder, file, linkedFile, other };

// What the walk makes of one listed name: links to folders and names beginning with "." are
// skipped, links to anything else count as what they point to.
ChildKind classifyChild (const juce::String& name, const juce::File& child)
{
    if (name.startsWithChar ('.'))
        return ChildKind::skip;

    switch (platform::entryKindNoFollow (child))
    {
        case platform::EntryKind::none:   return ChildKind::skip; // gone since the listing
        case platform::EntryKind::folder: return ChildKind::folder;
        case platform::EntryKind::file:   return ChildKind::file;
        case platform::EntryKind::other:  break;
    }

    // Only EntryKind::other gets here, which is where a link lands, so this second query looks at
    // the link's target. A link without a target comes out as other: it counts in the fingerprint
    // but gets no entry.
    switch (platform::entryKind (child))
    {
        case platform::EntryKind::folder: return ChildKind::skip; // never followed: it may lead out or loop
        case platform::EntryKind::file:   return ChildKind::linkedFile;
        case platform::EntryKind::none:
        case platform::EntryKind::other:  break;
    }
    return ChildKind::other;
}

// Not getChildFile: it would take a name beginning with "~" for a home folder.
juce::File childOf (const juce::File& folder, const juce::String& name)
{
    // Trailing slashes go first, so the root folder "/" gives "/name" and not "//name".
    return juce::File (folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + name);
}

bool shouldExit (const juce::Thread* thread) { return thread != nullptr && thread->threadShouldExit(); }

uint64_t itemSum (const juce::File& item, int64_t mtime)
{
    // Unsigned addition wraps where signed addition would be undefined, and it gives the same
    // total in whatever order the folder is listed.
    return (uint64_t) item.getFullPathName().hashCode64() + (uint64_t) mtime;
}

juce::String folderLabelOf (const juce::File& root, const juce::File& file)
{
    const auto parent = file.getParentDirectory();
    if (parent.getFullPathName() == root.getFullPathName())
        return {};
    return parent.getRelativePathFrom (root);
}

// A path split at its separators and lower-cased once, compared as comparePresetPaths compares.
struct PathSortKey
{
    explicit PathSortKey (const juce::String& path)
    {
        parts = splitPath (casefold::toLowerCase (path));
        const auto extension = casefold::toLowerCase (presetFileExtension);
        lastIsPreset = parts[parts.size() - 1].endsWith (extension);
        if (lastIsPreset)
            lastStem = parts[parts.size() - 1].dropLastCharacters (extension.length());
    }

    static int compare (const PathSortKey& a, const PathSortKey& b)
    {
        const auto shared = juce::jmin (a.parts.size(), b.parts.size());
        for (int i = 0; i < shared; ++i)
        {
            // Two presets at the same depth are compared by stem first, so "kick" stands before
            // "kick 2". With the extension attached, its dot would be compared with the space and
            // turn them round.
            if (a.parts.size() == b.parts.size() && i == shared - 1 && a.lastIsPreset && b.lastIsPreset)
                if (const auto byName = a.lastStem.compareNatural (b.lastStem, true); byName != 0)
                    return byName;
            if (const auto byPart = a.parts[i].compareNatural (b.parts[i], true); byPart != 0)
                return byPart;
        }
        return a.parts.size() - b.parts.size();
    }

    juce::StringArray parts;
    juce::String lastStem;
    bool lastIsPreset = false;
};

// The order in which the items should stand, by their paths.
std::vector<size_t> presetPathOrder (size_t count, const std::function<const juce::String& (size_t)>& pathAt)
{
    std::vector<PathSortKey> keys;
    keys.reserve (count);
    for (size_t i = 0; i < count; ++i)
        keys.emplace_back (pathAt (i));
    // Positions are sorted and the items stay put: for the paths c, a, b the result is 1, 2, 0,
    // the source position of each item in its new order.
    std::vector<size_t> order (count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    std::sort (order.begin(), order.end(), [&keys] (size_t a, size_t b) { return PathSortKey::compare (keys[a], keys[b]) < 0; });
    return order;
}

// Reads the file only while budget lasts. With the budget spent the entry can be found by name and
// folder only, and its wasRead stays false, so the next pass does not take it over but tries to
// read it.
BankIndex::Entry makeEntry (const juce::File& root, const juce::File& file, const juce::String& stem, int64_t mtime,
                            const juce::Thread* thread, BankIndex& index, int& budget, bool& stopped)
{
    BankIndex::Entry entry;
    entry.path = file.getFullPathName();
    entry.mtime = mtime;
    const auto label = folderLabelOf (root, file);

    if (budget < 1)
    {
        ++index.unreadCount;
        entry.searchText = foldKey (stem + " " + label);
        return entry;
    }

    if (shouldExit (thread))
    {
        stopped = true;
        return entry;
    }

    // Charged before the read, so an unreadable file costs one as well. It still counts as read
    // and is taken over by later passes until its time changes.
    --budget;
    LoadedPresetRecord record;
    entry.wasRead = true;
    entry.readOk = readPresetFile (file, record);
    entry.description = record.note;
    entry.tags = record.tags;
    for (const auto& tag : record.tags)
        entry.foldedTags.add (foldKey (tag));
    entry.searchText = foldKey (stem + " " + label + " " + record.note + " " + record.tags.joinIntoString (" "));
    return entry;
}
} // namespace

// The pointer leads into entries and holds only while that vector is left alone.
const BankIndex::Entry* BankIndex::find (const juce::String& path) const
{
    const auto it = rowOfPath.find (path);
    if (it == rowOfPath.end() || it->second < 0 || (size_t) it->second >= entries.size())
        return nullptr;
    return &entries[(size_t) it->second];
}

const juce::File& scannerBankFolder()
{
    static const juce::File folder = getBankFolder();
    return folder;
}

int64_t walkBank (const juce::File& root, const juce::File& folder, const juce::Thread* thread, BankIndex* index,
                  const BankIndex* previous, int& budget)
{
    uint64_t sum = 0;

    for (const auto& name : platform::listFolder (folder))
    {
        if (shouldExit (thread))
            return 0;

        const auto child = childOf (folder, name);
        const auto kind = classifyChild (name, child);
        if (kind == ChildKind::skip)
            continue;

        // Taken before the file is read: if someone writes in between, the entry keeps the older
        // time and a later pass can notice the difference.
        const auto mtime = platform::modificationTimeMs (child);
        // Added before any test of extension, link target or budget, so the sum is the same with
        // or without an index and both kinds of pass can be compared.
        sum += itemSum (child, mtime);

        if (kind == ChildKind::folder)
        {
            sum += (uint64_t) walkBank (root, child, thread, index, previous, budget);
            // An empty folder also sums to 0, so the return value cannot tell a stop; the thread
            // has to be asked again.
            if (shouldExit (thread))
                return 0;
            continue;
        }

        if (index == nullptr || (kind != ChildKind::file && kind != ChildKind::linkedFile)
            || ! casefold::endsWithIgnoringCase (name, presetFileExtension))
            continue;
        // As in the browser's lists: a link is not followed out of the bank.
        if (kind == ChildKind::linkedFile && ! platform::resolvesInside (child, root))
            continue;

        const auto stem = name.upToLastOccurrenceOf (".", false, false);
        if (isTempSaveName (stem))
            continue; // a save in progress

        if (previous != nullptr)
            if (const auto* old = previous->find (child.getFullPathName()); old != nullptr && old->mtime == mtime && old->wasRead)
            {
                index->entries.push_back (*old);
                continue;
            }

        bool stopped = false;
        auto entry = makeEntry (root, child, stem, mtime, thread, *index, budget, stopped);
        if (stopped)
            return 0;
        index->entries.push_back (std::move (entry));
    }

    return (int64_t) sum;
}

bool buildBankIndex (const juce::File& root, const juce::Thread* thread, BankIndex& index, const BankIndex* previous)
{
    if (root.getFullPathName().isEmpty() || platform::entryKind (root) != platform::EntryKind::folder)
        return false;

    // previous must be another object than index, since its entries would be gone before the walk
    // could look them up.
    index.entries.clear();
    index.rowOfPath.clear();
    index.unreadCount = 0;
    index.fingerprint = 0;
    if (previous != nullptr)
        index.entries.reserve (previous->entries.size());

    // The budget covers the whole tree. With 2500 new presets the first pass reads 2000 and leaves
    // 500 unread; the next one, given that index as previous, takes over the 2000 and reads the
    // 500.
    int budget = bankReadBudget;
    index.fingerprint = walkBank (root, root, thread, &index, previous, budget);
    if (shouldExit (thread))
        return false;

    const auto order = presetPathOrder (index.entries.size(), [&index] (size_t i) -> const juce::String& {
        return index.entries[i].path;
    });
    std::vector<BankIndex::Entry> sorted;
    sorted.reserve (order.size());
    for (const auto i : order)
        sorted.push_back (std::move (index.entries[i]));
    index.entries = std::move (sorted);

    // Filled after the sort, because rows noted during the walk would point at other entries once
    // these have moved.
    index.rowOfPath.clear();
    index.rowOfPath.reserve (index.entries.size());
    for (size_t i = 0; i < index.entries.size(); ++i)
        index.rowOfPath[index.entries[i].path] = (int) i;
    return true;
}

int64_t computeBankFingerprint (const juce::File& root)
{
    if (root.getFullPathName().isEmpty() || platform::entryKind (root) != platform::EntryKind::folder)
        return 0;
    int budget = bankReadBudget;
    return walkBank (root, root, nullptr, nullptr, nullptr, budget);
}

int64_t computeBankFingerprint()
{
    return computeBankFingerprint (scannerBankFolder());
}

void sortPresetPaths (juce::StringArray& paths)
{
    const auto order = presetPathOrder ((size_t) paths.size(), [&paths] (size_t i) -> const juce::String& {
        return paths.getReference ((int) i);
    });
    juce::StringArray sorted;
    sorted.ensureStorageAllocated ((int) order.size());
    // Copies by old position, so paths itself may only be replaced after the loop.
    for (const auto i : order)
        sorted.add (paths[(int) i]);
    paths = std::move (sorted);
}

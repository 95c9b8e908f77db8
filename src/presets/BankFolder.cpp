/*
 * Locates and creates the shared preset folder, converts between its files and relative path text,
 * and keeps a window width inside the Default preset. The folder is derived from the product's
 * documents folder: one route does this afresh and clears stale temporaries, while the other
 * caches the path text and serves the path conversions and the Default. An empty string or empty
 * file means that no bank is available, and the conversions and the Default's location pass that
 * on.
 */
#include "presets/BankFolder.h"
#include "presets/CaseFolding.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "presets/AtomicFile.h"
#include "presets/PresetFile.h"

#include <cmath>

namespace
{
juce::File locateBankFolder()
{
    const auto base = platform::productDocumentsFolder();
    if (base.getFullPathName().isEmpty())
        return {};
    const auto folder = base.getChildFile ("Presets");
    // The folder is returned whether or not creating it succeeded, so a non-empty result does not
    // prove that it exists.
    if (! folder.isDirectory())
        platform::createFolders (folder);
    return folder;
}
} // namespace

juce::File getBankFolder()
{
    // Works out the location again instead of using the cached path, so a bank folder deleted
    // while the process runs is created anew here.
    const auto folder = locateBankFolder();
    if (folder != juce::File())
        removeStaleTemporaries (folder);
    return folder;
}

juce::String getBankFolderPath()
{
    // The first call decides for the whole process, and an empty answer is kept as well.
    static const juce::String path = locateBankFolder().getFullPathName();
    return path;
}

juce::File getDefaultPresetFile()
{
    const auto bank = getBankFolderPath();
    if (bank.isEmpty())
        return {};
    return juce::File (bank).getChildFile (juce::String ("Default") + presetFileExtension);
}

juce::String toBankRelativePath (const juce::File& file)
{
    const auto bankPath = getBankFolderPath();
    if (file.getFullPathName().isEmpty() || bankPath.isEmpty())
        return {};

    const juce::File bank (bankPath);
    // isAChildOf compares path text, so a link inside the bank passes it; resolvesInside is the
    // second test for that case. The bank folder is not its own child and gives an empty result.
    if (! file.isAChildOf (bank) || ! platform::resolvesInside (file, bank))
        return {};

    const auto relative = file.getRelativePathFrom (bank);
    if (relative.startsWith ("..") || relative.containsChar ('\\'))
        return {};
    for (auto p = relative.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() < 0x20)
            return {};
    return relative;
}

juce::File fromBankRelativePath (const juce::String& text)
{
    const auto bankPath = getBankFolderPath();
    if (text.isEmpty() || bankPath.isEmpty())
        return {};

    juce::StringArray parts;
    parts.addTokens (text, "/", {});
    // One bad part refuses the whole text. Splitting keeps empty parts, so "/a", "a//b" and "a/"
    // all fail, and "Bass/../x" fails at its second part.
    for (const auto& part : parts)
    {
        if (part.isEmpty() || part == "." || part == ".." || part.containsChar (':') || part.containsChar ('\\'))
            return {};
        for (auto p = part.getCharPointer(); ! p.isEmpty();)
            if (p.getAndAdvance() < 0x20)
                return {};
    }

    const juce::File bank (bankPath);
    const juce::File file (bankPath + "/" + parts.joinIntoString ("/"));
    // Links inside the bank are not followed out of it.
    if (! file.isAChildOf (bank) || ! platform::resolvesInside (file, bank))
        return {};
    return file;
}

juce::String ensureFolderInBank (const juce::File& folder)
{
    return platform::createFolders (folder);
}

int readDefaultPresetWidth()
{
    const auto file = getDefaultPresetFile();
    if (file.getFullPathName().isEmpty() || platform::entryKind (file) != platform::EntryKind::file)
        return 0;

    auto doc = readXmlFile (file);
    if (doc == nullptr || ! casefold::equalsIgnoringCase (doc->getTagName(), presetRootTag))
        return 0;

    // The first matching entry decides: if its value is unusable the answer is 0, and later
    // entries are not tried.
    for (auto* child : doc->getChildIterator())
    {
        if (casefold::equalsIgnoringCase (child->getTagName(), "EXTRA") && child->getStringAttribute ("id") == "qv_z47_width")
        {
            const auto x = child->getDoubleAttribute ("value");
            if (! std::isfinite (x))
                return 0;
            // The range is tested on the rounded double, before the cast, because casting a double
            // too large for int is undefined. 583.4 rounds to 583 and gives 0, while 583.6 gives
            // 584. A missing value attribute reads as 0.0 and falls below the minimum.
            const auto w = std::nearbyint (x);
            return (w >= minimumDefaultWidth && w <= maximumDefaultWidth) ? (int) w : 0;
        }
    }
    return 0;
}

bool writeDefaultPresetWidth (int width)
{
    const auto file = getDefaultPresetFile();
    // An existing Default is edited in place of being built anew: the edit sets the width entry
    // alone, and refuses a root with another tag.
    if (platform::entryKind (file) == platform::EntryKind::file)
        return rewritePresetFile (file, [width] (juce::XmlElement& root) {
            if (! casefold::equalsIgnoringCase (root.getTagName(), presetRootTag))
                return false;
            setExtraValue (root, "qv_z47_width", width);
            return true;
        });

    juce::XmlElement root (presetRootTag);
    root.setAttribute ("fmt", "1");
    auto* note = root.createNewChildElement ("EXTRA");
    note->setAttribute ("id", "qv_z47_presetnote");
    note->setAttribute ("value", "Window size only - no startup sound is stored here yet. Save over this preset to set one.");
    auto* w = root.createNewChildElement ("EXTRA");
    w->setAttribute ("id", "qv_z47_width");
    w->setAttribute ("value", width);

    const auto parent = file.getParentDirectory();
    if (parent.getFullPathName().isEmpty() || ! parent.isDirectory())
        if (ensureFolderInBank (parent).isNotEmpty())
            return false;
    return writeFileAtomically (file, root, 0, -1, false);
}

juce::String describeDefaultWriteFailure (const juce::File& file)
{
    const auto kind = platform::entryKind (file);
    // The kind is settled before the lock is looked at, so a locked folder is reported as a folder
    // and a missing file never as locked.
    if (kind == platform::EntryKind::folder)
        return "The Default is a folder. Remove it.";
    if (file.getFullPathName().isEmpty() || kind == platform::EntryKind::none)
        return "Cannot write the Default to the bank.";
    if (platform::isLocked (file))
        return "The Default is locked. Unlock it.";
    return "Cannot write the Default to the bank.";
}

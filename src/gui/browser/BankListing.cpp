/*
 * Lists the presets and folders of a bank from the disk and turns their paths into the texts shown
 * for them. The listing functions drop names that cannot count before they ask the disk about an
 * entry, then sort with presetPathLess. The labels and depths rest on relativeBelow, so a place
 * outside the bank gives an empty text or 0. The lookups in path lists go through samePath, which
 * follows the platform's rule for letter case.
 */
#include "gui/browser/BankListing.h"

#include "platform/Files.h"
#include "presets/CaseFolding.h"
#include "presets/NameRules.h"
#include "presets/PresetFile.h"

#include <algorithm>

namespace banklisting
{
namespace
{
const juce::String levelSeparator = juce::String (" ") + juce::String::charToString (0x00b7) + " ";

// The path of file below bank with the platform's separators; empty when it is not below.
juce::String relativeBelow (const juce::File& file, const juce::File& bank)
{
    if (! file.isAChildOf (bank))
        return {};
    return file.getRelativePathFrom (bank);
}

bool isHiddenName (const juce::String& name)
{
    return name.startsWithChar ('.');
}
} // namespace

juce::String presetStem (const juce::String& path)
{
    const auto separator = path.lastIndexOfChar (juce::File::getSeparatorChar());
    const auto dot = path.lastIndexOfChar ('.');
    // The dot must lie beyond the first character of the name. In "/b/.x" the separator is at 2
    // and the dot at 3, so the name stays whole, while "/b/Kick.v2.x" gives "Kick.v2". Without a
    // separator the index is -1 and the name starts at 0.
    return dot > separator + 1 ? path.substring (separator + 1, dot) : path.substring (separator + 1);
}

bool samePath (const juce::String& a, const juce::String& b)
{
    return juce::File::areFileNamesCaseSensitive() ? a == b : casefold::equalsIgnoringCase (a, b);
}

int indexOfPath (const juce::StringArray& list, const juce::String& path)
{
    if (path.isEmpty())
        return -1;
    for (int i = 0; i < list.size(); ++i)
        if (samePath (list[i], path))
            return i;
    return -1;
}

int lastIndexOfPath (const juce::StringArray& list, const juce::String& path)
{
    if (path.isEmpty())
        return -1;
    // The decrement is part of the test, so the body starts at the last entry and does not run for
    // an empty list.
    for (int i = list.size(); --i >= 0;)
        if (samePath (list[i], path))
            return i;
    return -1;
}

juce::String folderLabel (const juce::File& folder, const juce::File& bank)
{
    const auto relative = relativeBelow (folder, bank);
    return relative.replace (juce::String::charToString (juce::File::getSeparatorChar()), levelSeparator);
}

int folderDepth (const juce::File& folder, const juce::File& bank)
{
    const auto relative = relativeBelow (folder, bank);
    if (relative.isEmpty())
        return 0;
    // One level more than there are separators: "Drums/Kicks" has one and gives 2.
    int levels = 1;
    for (auto p = relative.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == (juce::juce_wchar) juce::File::getSeparatorChar())
            ++levels;
    return levels;
}

juce::String folderTagOf (const juce::String& presetPath, const juce::File& bank)
{
    const auto parent = juce::File (presetPath).getParentDirectory();
    // Asked first because folderLabel is empty for the bank itself. A preset outside the bank
    // still ends up with an empty tag.
    if (samePath (parent.getFullPathName(), bank.getFullPathName()))
        return "root";
    return folderLabel (parent, bank);
}

bool presetPathLess (const juce::String& a, const juce::String& b)
{
    const auto order = comparePresetPaths (a, b);
    // Paths that differ but tie in comparePresetPaths fall back to their exact text, so std::sort
    // puts them in the same order each time.
    return order != 0 ? order < 0 : a.compare (b) < 0;
}

bool hasPresetExtension (const juce::String& fileName)
{
    // Strictly longer, so a file named just like the extension, with no stem, is not a preset.
    return fileName.length() > juce::String (presetFileExtension).length()
           && casefold::endsWithIgnoringCase (fileName, presetFileExtension);
}

juce::StringArray listPresetsInFolder (const juce::File& folder, const juce::File& bank)
{
    juce::StringArray names;
    for (const auto& name : platform::listFolder (folder))
    {
        if (isHiddenName (name) || ! hasPresetExtension (name))
            continue;
        const auto file = folder.getChildFile (name);
        const auto kind = platform::entryKindNoFollow (file);
        if (kind == platform::EntryKind::file)
            names.add (name);
        else if (kind == platform::EntryKind::other && platform::entryKind (file) == platform::EntryKind::file
                 && platform::resolvesInside (file, bank))
            names.add (name); // a link to a preset elsewhere in the bank
    }

    // Siblings share every folder level, so their names alone give the order of their full paths.
    std::sort (names.begin(), names.end(), presetPathLess);
    juce::StringArray presets;
    presets.ensureStorageAllocated (names.size());
    for (const auto& name : names)
        presets.add (folder.getChildFile (name).getFullPathName());

    const auto isDefault = [] (const juce::String& path) { return casefold::equalsIgnoringCase (presetStem (path), "Default"); };
    if (presets.isEmpty() || isDefault (presets[0]))
        return presets;
    // The search starts at 1 because row 0 was tested above. Moving one entry keeps the order of
    // the others: A, B, Default becomes Default, A, B.
    for (int i = 1; i < presets.size(); ++i)
        if (isDefault (presets[i]))
        {
            presets.move (i, 0);
            break;
        }
    return presets;
}

void collectBankSubfolders (const juce::File& folder, juce::StringArray& out)
{
    for (const auto& name : platform::listFolder (folder))
    {
        if (isHiddenName (name))
            continue;
        const auto child = folder.getChildFile (name);
        if (platform::entryKindNoFollow (child) != platform::EntryKind::folder)
            continue; // files, and links that could lead out of the bank or around in a loop
        out.add (child.getFullPathName());
        collectBankSubfolders (child, out);
    }
}

juce::StringArray listBankFolders (const juce::File& bank)
{
    juce::StringArray below;
    collectBankSubfolders (bank, below);
    std::sort (below.begin(), below.end(), presetPathLess);
    // Inserted after the sort, so the bank stands at index 0 however its path would compare.
    below.insert (0, bank.getFullPathName());
    return below;
}
} // namespace banklisting

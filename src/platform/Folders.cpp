/*
 * Works out the base folders from the environment on every call, with no caching, so a changed
 * variable takes effect at once. currentRoots settles the home first, because the data and
 * configuration roots fall back to folders below it. An empty juce::File stands for "no root" and
 * passes through childOf to the product folders, so callers must check for it.
 */
#include "platform/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform
{
namespace
{
juce::File absoluteFromEnvironment (const char* name)
{
    // A relative value is treated as if the variable were unset.
    const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
    if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
        return juce::File (value);
    return {};
}

juce::File passwordDatabaseHome()
{
    std::vector<char> buffer (16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r (::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
        || entry.pw_dir == nullptr)
        return {};
    // pw_dir points into the local buffer, so the text is copied out before the function returns.
    const juce::String path = juce::CharPointer_UTF8 (entry.pw_dir);
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::File childOf (const juce::File& root, const char* relative)
{
    // Keeps a missing root missing instead of building a path from the relative part alone.
    return root == juce::File() ? juce::File() : root.getChildFile (relative);
}
} // namespace

bool isFolderOwnedByUser (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    struct stat st {};
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &st) == 0 && S_ISDIR (st.st_mode) && st.st_uid == ::getuid();
}

FolderRoots currentRoots()
{
    FolderRoots roots;
    roots.home = absoluteFromEnvironment ("HOME");
    if (roots.home == juce::File())
    {
        roots.home = passwordDatabaseHome();
        // Only the password database's home is checked for ownership; one taken from HOME is used
        // as given.
        if (! isFolderOwnedByUser (roots.home))
            roots.home = juce::File();
    }

    // An absolute XDG variable is used even when there is no home.
    roots.dataHome = absoluteFromEnvironment ("XDG_DATA_HOME");
    if (roots.dataHome == juce::File())
        roots.dataHome = childOf (roots.home, ".local/share");

    roots.configHome = absoluteFromEnvironment ("XDG_CONFIG_HOME");
    if (roots.configHome == juce::File())
        roots.configHome = childOf (roots.home, ".config");
    return roots;
}

juce::File sharedDocumentsFolder() { return currentRoots().dataHome; }
juce::File applicationDataFolder() { return currentRoots().configHome; }

juce::File productDocumentsFolder()
{
    return childOf (sharedDocumentsFolder(), "Quelvar/Z47 Vorlaine");
}

juce::File productApplicationDataFolder()
{
    return childOf (applicationDataFolder(), "Quelvar/Z47 Vorlaine");
}
} // namespace platform

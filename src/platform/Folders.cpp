#include "platform/Folders.h"

namespace platform
{
namespace
{
juce::File absoluteFromEnvironment (const char* name)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
    if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
        return juce::File (value);
    return {};
}
} // namespace

FolderRoots currentRoots()
{
    FolderRoots roots;
    roots.home = absoluteFromEnvironment ("HOME");
    if (roots.home == juce::File())
        roots.home = juce::File ("/tmp");

    roots.dataHome = absoluteFromEnvironment ("XDG_DATA_HOME");
    if (roots.dataHome == juce::File())
        roots.dataHome = roots.home.getChildFile (".local/share");

    roots.configHome = absoluteFromEnvironment ("XDG_CONFIG_HOME");
    if (roots.configHome == juce::File())
        roots.configHome = roots.home.getChildFile (".config");
    return roots;
}

juce::File sharedDocumentsFolder() { return currentRoots().dataHome; }
juce::File applicationDataFolder() { return currentRoots().configHome; }

juce::File productDocumentsFolder()
{
    return sharedDocumentsFolder().getChildFile ("Quelvar").getChildFile ("Z47 Vorlaine");
}

juce::File productApplicationDataFolder()
{
    return applicationDataFolder().getChildFile ("Quelvar").getChildFile ("Z47 Vorlaine");
}
} // namespace platform

#pragma once

#include <juce_core/juce_core.h>

// Where the system keeps its files on this platform. Everything is derived from one set of roots
// read from the environment (HOME and the XDG base-directory variables), so a test or a build step
// that points those at a temporary folder never touches a user's bank or settings.
namespace platform
{
// An empty root means that there is none: nothing is placed below it.
struct FolderRoots
{
    juce::File home;
    juce::File dataHome;   // $XDG_DATA_HOME, else ~/.local/share
    juce::File configHome; // $XDG_CONFIG_HOME, else ~/.config
};

// The roots as the environment gives them now. Without an absolute HOME the home is the password
// database's entry for the user, as the XDG rules take it, and only when it is a folder that user
// owns; otherwise there is no home, and the roots that would lie under it are empty too.
FolderRoots currentRoots();

// True when the path is an existing folder owned by the process's real user.
bool isFolderOwnedByUser (const juce::File& folder);

// Stands in for the all-users documents folder (empty when there is no root for it): the bank and the user guides live below it.
juce::File sharedDocumentsFolder();

// Stands in for the user's application-data folder: the settings file lives below it.
juce::File applicationDataFolder();

// "<documents>/Quelvar/Z47 Vorlaine" and "<application data>/Quelvar/Z47 Vorlaine".
juce::File productDocumentsFolder();
juce::File productApplicationDataFolder();
} // namespace platform

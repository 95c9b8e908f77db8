#pragma once

#include <juce_core/juce_core.h>

// Where the system keeps its files on this platform. Everything is derived from one set of roots
// read from the environment (HOME and the XDG base-directory variables), so a test or a build step
// that points those at a temporary folder never touches a user's bank or settings.
namespace platform
{
struct FolderRoots
{
    juce::File home;
    juce::File dataHome;   // $XDG_DATA_HOME, else ~/.local/share
    juce::File configHome; // $XDG_CONFIG_HOME, else ~/.config
};

// The roots as the environment gives them now.
FolderRoots currentRoots();

// Stands in for the all-users documents folder: the bank and the user guides live below it.
juce::File sharedDocumentsFolder();

// Stands in for the user's application-data folder: the settings file lives below it.
juce::File applicationDataFolder();

// "<documents>/Quelvar/Z47 Vorlaine" and "<application data>/Quelvar/Z47 Vorlaine".
juce::File productDocumentsFolder();
juce::File productApplicationDataFolder();
} // namespace platform

#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

// The per-user settings file, shared by every instance in every host, and the four switch
// settings it holds, read into process-wide flags once per process.

// Process-wide flags (0 or 1), read by any thread.
extern std::atomic<int> tooltipSetting;     // "tooltip_on", default 0
extern std::atomic<int> wheelSetting;       // "wheel_on", default 1
extern std::atomic<int> ecoSetting;         // "eco_on", default 0
extern std::atomic<int> trueLatencySetting; // "true_latency", default 0

juce::PropertiesFile::Options makeGlobalSettingsOptions();

// "<application data>/Quelvar/Z47 Vorlaine/Settings/Z47 Vorlaine_Globals.settings".
juce::File globalSettingsFile();

// Opens the settings file for one read or write; the file is never kept open.
std::unique_ptr<juce::PropertiesFile> openGlobalSettings();

// Read the file now into the flags ("tooltip_on" and "wheel_on"; "eco_on" and "true_latency").
void loadControlSettings();
void loadEcoSettings();

// The first call in the process runs both reads; later calls read nothing.
void loadUserSettingsOnce();

// One read-change-write of the settings file, under an advisory lock (flock) on it so that
// instances in other processes never write over each other's changes: change edits what was read
// under the lock, and the file is saved at once when something changed. False, with nothing
// written, when the lock cannot be had within settingsLockWaitMs (a settings file that exists but
// cannot be opened, a folder in its place, or another writer holding it that long) or when a
// needed save fails.
bool updateGlobalSettings (const std::function<void (juce::PropertiesFile&)>& change);

// How long a writer waits for the lock of the settings file, in milliseconds (tests shorten it).
extern std::atomic<int> settingsLockWaitMs;

// Sets one integer key and saves at once when the stored value changed. False when the save failed.
bool writeGlobalSetting (const juce::String& key, int value);

// Writers of the switch settings: each sets its flag first, then the file.
bool setTooltipSetting (bool on);
bool setWheelSetting (bool on);
bool setTrueLatencySetting (bool on);
bool persistEcoSetting (bool on);

//==================================================================================================
// The favourites: one list of starred presets per user, stored as the bank-relative paths joined
// with "\n" under "favourites". Every operation reads the file afresh and saves at once, the
// changing ones under the settings file's lock (updateGlobalSettings). Entries
// compare as this platform's file paths do (case-sensitive on Linux: "Kick" and "kick" are two
// presets). Nothing outside the bank is ever added or resolved.

// The stored list without blank lines and later duplicates.
juce::StringArray loadFavourites();
// Stores the list; true when saved or when nothing changed.
bool saveFavourites (const juce::StringArray& list);

bool isFavourite (const juce::File& file);
// Stars or un-stars; returns whether the preset is starred afterwards. message is empty unless
// something went wrong.
bool toggleFavourite (const juce::File& file, juce::String& message);
// The starred presets that exist as files, in preset-path order.
juce::Array<juce::File> listFavouriteFiles();
// Carries the stars of a renamed or moved file or folder: the number of entries rewritten, or
// minus the number that would be when the destination has no bank path (nothing changes then).
int moveFavourites (const juce::File& from, const juce::File& to, juce::String& message);
// Drops the stars of a deleted file or folder and what lies under it; the number dropped.
int removeFavouritesUnder (const juce::File& file, juce::String& message);
// Drops stars whose preset is gone, unless two or more and at least half of the list are gone
// (a bank that is away must not wipe the list); the number dropped.
int pruneMissingFavourites (bool enabled);

#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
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

// Sets one integer key and saves at once when the stored value changed. False when the save failed.
bool writeGlobalSetting (const juce::String& key, int value);

// Writers of the switch settings: each sets its flag first, then the file.
bool setTooltipSetting (bool on);
bool setWheelSetting (bool on);
bool setTrueLatencySetting (bool on);
bool persistEcoSetting (bool on);

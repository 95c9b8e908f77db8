#include "presets/UserSettings.h"

#include "platform/Folders.h"

std::atomic<int> tooltipSetting { 0 };
std::atomic<int> wheelSetting { 1 };
std::atomic<int> ecoSetting { 0 };
std::atomic<int> trueLatencySetting { 0 };

namespace
{
const char* const productName = "Z47 Vorlaine";

// A switch stored as 0 or 1; any other stored number gives otherValues.
int switchValue (const juce::PropertiesFile& file, const char* key, int defaultValue, int otherValues)
{
    const int stored = file.getIntValue (key, defaultValue);
    return (stored == 0 || stored == 1) ? stored : otherValues;
}

bool writeSwitch (std::atomic<int>& flag, const char* key, bool on)
{
    flag.exchange (on ? 1 : 0);
    return writeGlobalSetting (key, on ? 1 : 0);
}
} // namespace

juce::PropertiesFile::Options makeGlobalSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = juce::String (productName) + "_Globals";
    options.filenameSuffix = "settings";
    options.folderName = "Quelvar/" + juce::String (productName) + "/Settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 200;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File globalSettingsFile()
{
    const auto options = makeGlobalSettingsOptions();
    return platform::productApplicationDataFolder()
        .getChildFile ("Settings")
        .getChildFile (options.applicationName + "." + options.filenameSuffix);
}

std::unique_ptr<juce::PropertiesFile> openGlobalSettings()
{
    return std::make_unique<juce::PropertiesFile> (globalSettingsFile(), makeGlobalSettingsOptions());
}

void loadControlSettings()
{
    const auto file = openGlobalSettings();
    tooltipSetting.exchange (switchValue (*file, "tooltip_on", 0, 0));
    wheelSetting.exchange (switchValue (*file, "wheel_on", 1, 1));
}

void loadEcoSettings()
{
    const auto file = openGlobalSettings();
    ecoSetting.exchange (file->getIntValue ("eco_on", 0) == 1 ? 1 : 0);
    trueLatencySetting.exchange (file->getIntValue ("true_latency", 0) == 1 ? 1 : 0);
}

void loadUserSettingsOnce()
{
    static const bool controlsRead = (loadControlSettings(), true);
    static const bool ecoRead = (loadEcoSettings(), true);
    juce::ignoreUnused (controlsRead, ecoRead);
}

bool writeGlobalSetting (const juce::String& key, int value)
{
    const auto file = openGlobalSettings();
    file->setValue (key, value); // marks the file changed only when the stored text differs
    return file->saveIfNeeded();
}

bool setTooltipSetting (bool on) { return writeSwitch (tooltipSetting, "tooltip_on", on); }
bool setWheelSetting (bool on) { return writeSwitch (wheelSetting, "wheel_on", on); }
bool setTrueLatencySetting (bool on) { return writeSwitch (trueLatencySetting, "true_latency", on); }
bool persistEcoSetting (bool on) { return writeSwitch (ecoSetting, "eco_on", on); }

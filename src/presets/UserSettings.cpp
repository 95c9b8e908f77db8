/*
 * Keeps the global switches and the list of starred presets in one settings file. The switches are
 * mirrored in atomics, loaded once and updated by their setters, while the starred list is read
 * from the file whenever it is needed. Changes go through updateGlobalSettings, which takes a
 * lock, reads the file afresh, applies the change and saves, so that several running instances do
 * not overwrite each other's entries. Starred presets are stored as bank-relative paths, one per
 * line.
 */
#include "presets/UserSettings.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "presets/BankFolder.h"
#include "presets/NameRules.h"

#include <algorithm>

std::atomic<int> tooltipSetting { 0 };
// Starts at 1, the same default loadControlSettings uses, so the switch reads the same before and
// after loading when nothing is stored.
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
    // The running setting changes first and stays changed even if saving fails; the result reports
    // the saving alone.
    flag.exchange (on ? 1 : 0);
    return writeGlobalSetting (key, on ? 1 : 0);
}

const char* const favouritesKey = "favourites";

const char* const favouritesSaveFailure =
    "The favorites list could not be saved (the settings file is not writable, or the disk is full). Nothing was "
    "changed; the stars are as they were.";

const char* const cannotStar =
    "That preset cannot be starred: its name or its folder's name holds a character the favorites list cannot store "
    "(a line break or a backslash), or it is not inside the preset bank. Rename it to star it.";

// Bank paths compare as the platform compares file paths.
bool sameBankPath (const juce::String& a, const juce::String& b)
{
    return juce::File::areFileNamesCaseSensitive() ? a == b : a.compareIgnoreCase (b) == 0;
}

bool startsWithBankPath (const juce::String& text, const juce::String& prefix)
{
    return juce::File::areFileNamesCaseSensitive() ? text.startsWith (prefix) : text.startsWithIgnoreCase (prefix);
}

// The entry names p itself or something inside it.
bool isSameOrUnder (const juce::String& entry, const juce::String& p)
{
    // The added slash keeps siblings apart: "Bass" covers "Bass" and "Bass/Sub" but not
    // "Bassline". An empty p matches nothing instead of the whole list.
    return p.isNotEmpty() && (sameBankPath (entry, p) || startsWithBankPath (entry, p + "/"));
}

int indexOfEntry (const juce::StringArray& list, const juce::String& entry)
{
    for (int i = 0; i < list.size(); ++i)
        if (sameBankPath (list[i], entry))
            return i;
    return -1;
}

// Keeps the first of entries that name the same path.
void dropLaterDuplicates (juce::StringArray& list)
{
    // Runs from the end, so a removal does not shift entries still to be checked. Index 0 is left
    // out because nothing stands before it.
    for (int i = list.size(); --i > 0;)
        if (indexOfEntry (list, list[i]) < i)
            list.remove (i);
}

// The stored list without blank lines and later duplicates.
juce::StringArray favouritesIn (const juce::PropertiesFile& file)
{
    juce::StringArray lines;
    lines.addLines (file.getValue (favouritesKey));

    juce::StringArray list;
    // Drops blank lines and repeats in memory; the file keeps them until a changed list is stored.
    for (const auto& line : lines)
        if (line.containsNonWhitespaceChars() && indexOfEntry (list, line) < 0)
            list.add (line);
    return list;
}

// Marks the file changed only on a new text.
void storeFavourites (juce::PropertiesFile& file, const juce::StringArray& list)
{
    file.setValue (favouritesKey, list.joinIntoString ("\n"));
}

bool namesExistingFile (const juce::String& entry)
{
    const auto file = fromBankRelativePath (entry);
    return file != juce::File() && file.existsAsFile();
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
    // No process lock is given to the properties file, because updateGlobalSettings holds its own
    // file lock around reading and saving.
    options.processLock = nullptr;
    return options;
}

juce::File globalSettingsFile()
{
    const auto options = makeGlobalSettingsOptions();
    const auto folder = platform::productApplicationDataFolder();
    if (folder == juce::File())
        return {};
    // The suffix in the options has no dot, so it is added here.
    return folder.getChildFile ("Settings")
        .getChildFile (options.applicationName + "." + options.filenameSuffix);
}

std::unique_ptr<juce::PropertiesFile> openGlobalSettings()
{
    // A new object each time reads the file again, which is how changes saved by another instance
    // are noticed.
    return std::make_unique<juce::PropertiesFile> (globalSettingsFile(), makeGlobalSettingsOptions());
}

void loadControlSettings()
{
    const auto file = openGlobalSettings();
    // The last argument decides what a stored number other than 0 or 1 means: a 7 turns tooltips
    // off but leaves the wheel on.
    tooltipSetting.exchange (switchValue (*file, "tooltip_on", 0, 0));
    wheelSetting.exchange (switchValue (*file, "wheel_on", 1, 1));
}

void loadEcoSettings()
{
    const auto file = openGlobalSettings();
    // Exactly 1 switches on; any other number counts as off.
    ecoSetting.exchange (file->getIntValue ("eco_on", 0) == 1 ? 1 : 0);
    trueLatencySetting.exchange (file->getIntValue ("true_latency", 0) == 1 ? 1 : 0);
}

void loadUserSettingsOnce()
{
    // Static locals are initialised once per process, even when several threads arrive together,
    // so later calls cost no file access and do not reset the switches.
    static const bool controlsRead = (loadControlSettings(), true);
    static const bool ecoRead = (loadEcoSettings(), true);
    juce::ignoreUnused (controlsRead, ecoRead);
}

std::atomic<int> settingsLockWaitMs { 2000 };

bool updateGlobalSettings (const std::function<void (juce::PropertiesFile&)>& change)
{
    const auto path = globalSettingsFile();
    const bool folderReady = path != juce::File() && platform::createFolders (path.getParentDirectory()).isEmpty();
    // Taken before the file is opened, so that reading, changing and saving form one unit;
    // otherwise another instance could save in between and lose its change. As it is declared
    // before the file object, it is also released after it.
    const platform::FileLock lock (path, folderReady ? settingsLockWaitMs.load() : -1);

    const auto file = openGlobalSettings();
    // Runs even without the lock, so callers still learn the stored state through their captures,
    // such as wasStarred in toggleFavourite. The change itself is then discarded.
    change (*file);
    if (! lock.isHeld())
    {
        file->setNeedsToBeSaved (false); // its destructor would save otherwise
        return false;
    }
    // Also true when the change left the file as it was, since there is nothing to save.
    return file->saveIfNeeded();
}

bool writeGlobalSetting (const juce::String& key, int value)
{
    // setValue marks the file changed only when the stored text differs.
    return updateGlobalSettings ([&] (juce::PropertiesFile& file) { file.setValue (key, value); });
}

bool setTooltipSetting (bool on) { return writeSwitch (tooltipSetting, "tooltip_on", on); }
bool setWheelSetting (bool on) { return writeSwitch (wheelSetting, "wheel_on", on); }
bool setTrueLatencySetting (bool on) { return writeSwitch (trueLatencySetting, "true_latency", on); }
bool persistEcoSetting (bool on) { return writeSwitch (ecoSetting, "eco_on", on); }

//==================================================================================================
juce::StringArray loadFavourites()
{
    return favouritesIn (*openGlobalSettings());
}

bool saveFavourites (const juce::StringArray& list)
{
    // Replaces the whole stored list with the caller's; the functions below edit the list as
    // re-read under the lock.
    return updateGlobalSettings ([&] (juce::PropertiesFile& file) { storeFavourites (file, list); });
}

bool isFavourite (const juce::File& file)
{
    const auto rel = toBankRelativePath (file);
    // Reads the settings file on each call with a storable path, which matters when asking for
    // many files in a row.
    return rel.isNotEmpty() && indexOfEntry (loadFavourites(), rel) >= 0;
}

// Returns whether the preset is starred after the call. A failed save therefore gives back the old
// state along with a message, so the display can follow the result in either case.
bool toggleFavourite (const juce::File& file, juce::String& message)
{
    message.clear();
    const auto rel = toBankRelativePath (file);
    if (rel.isEmpty())
    {
        message = cannotStar;
        return false;
    }

    bool wasStarred = false;
    const bool saved = updateGlobalSettings ([&] (juce::PropertiesFile& settings) {
        auto list = favouritesIn (settings);
        const auto index = indexOfEntry (list, rel);
        wasStarred = index >= 0;
        if (wasStarred)
            list.remove (index);
        else
            list.add (rel);
        storeFavourites (settings, list);
    });

    if (! saved)
    {
        message = favouritesSaveFailure;
        return wasStarred;
    }
    return ! wasStarred;
}

juce::Array<juce::File> listFavouriteFiles()
{
    juce::Array<juce::File> files;
    // Entries whose file is gone are skipped here but stay in the stored list.
    for (const auto& entry : loadFavourites())
        if (const auto file = fromBankRelativePath (entry); file != juce::File() && file.existsAsFile())
            files.add (file);

    if (files.size() >= 2)
        std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
            return comparePresetPaths (a.getFullPathName(), b.getFullPathName()) < 0;
        });
    return files;
}

// Returns how many entries followed the move from one path to another, for a single preset or a
// whole folder. A negative number means the new path cannot be stored: with three entries under
// the old path the result is -3 and the list is unchanged.
int moveFavourites (const juce::File& from, const juce::File& to, juce::String& message)
{
    message.clear();
    const auto oldPath = toBankRelativePath (from);
    if (oldPath.isEmpty())
        return 0;

    const auto newPath = toBankRelativePath (to);
    if (newPath.isEmpty())
    {
        const auto list = loadFavourites();
        return -(int) std::count_if (list.begin(), list.end(),
                                     [&] (const juce::String& entry) { return isSameOrUnder (entry, oldPath); });
    }

    if (newPath == oldPath)
        return 0;

    int count = 0;
    const bool saved = updateGlobalSettings ([&] (juce::PropertiesFile& settings) {
        auto list = favouritesIn (settings);
        for (auto& entry : list)
        {
            if (isSameOrUnder (entry, oldPath))
            {
                // Swaps the front part and keeps the rest: moving "Bass" to "Low" turns "Bass/Sub"
                // into "Low/Sub", and the entry "Bass" itself, with nothing left over, into "Low".
                entry = newPath + entry.substring (oldPath.length());
                ++count;
            }
        }
        if (count != 0)
        {
            // A moved entry may land on a path that was already starred. The one dropped still
            // counts in the result.
            dropLaterDuplicates (list);
            storeFavourites (settings, list);
        }
    });

    // The count is returned even when saving failed, so the message is what tells the caller that
    // the stored list did not change.
    if (count != 0 && ! saved)
        message = favouritesSaveFailure;
    return count;
}

int removeFavouritesUnder (const juce::File& file, juce::String& message)
{
    message.clear();
    const auto rel = toBankRelativePath (file);
    if (rel.isEmpty())
        return 0;

    int count = 0;
    const bool saved = updateGlobalSettings ([&] (juce::PropertiesFile& settings) {
        auto list = favouritesIn (settings);
        // Backwards, because a removal shifts the later entries down and a forward loop would skip
        // one.
        for (int i = list.size(); --i >= 0;)
        {
            if (isSameOrUnder (list[i], rel))
            {
                list.remove (i);
                ++count;
            }
        }
        if (count != 0)
            storeFavourites (settings, list);
    });

    if (count != 0 && ! saved)
        message = favouritesSaveFailure;
    return count;
}

int pruneMissingFavourites (bool enabled)
{
    if (! enabled)
        return 0;

    int missing = 0;
    const bool saved = updateGlobalSettings ([&] (juce::PropertiesFile& settings) {
        auto list = favouritesIn (settings);
        missing = (int) std::count_if (list.begin(), list.end(),
                                       [] (const juce::String& entry) { return ! namesExistingFile (entry); });
        // Nothing is removed when two or more entries are missing and they make up at least half
        // the list, as happens when the bank folder is unavailable. Two of four are kept, two of
        // five are removed, and a single missing one goes even if it is the whole list.
        if (missing == 0 || (missing >= 2 && missing * 2 >= list.size()))
        {
            missing = 0;
            return;
        }

        for (int i = list.size(); --i >= 0;)
            if (! namesExistingFile (list[i]))
                list.remove (i);
        storeFavourites (settings, list);
    });

    // Reports removals that reached the file; a failed save counts as none.
    return saved ? missing : 0;
}

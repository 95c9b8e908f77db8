/*
 * Checks the process-wide setting flags against the settings file behind them. Loading turns
 * stored text into flags of 0 or 1, falling back to defaults; the writers change one flag and save
 * its key before returning. New plugin instances take their ECO and true-latency state from the
 * flags and not from the file. Because flags and file outlive a single test, the fixture saves the
 * flags first, deletes the file, and undoes both afterwards.
 */
#include "presets/UserSettings.h"

#include "engine/dsp/HalfbandOversampler.h"
#include "platform/Folders.h"
#include "processor/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// A plain copy of the four atomic flags. They are loaded one after another, so it is a consistent
// snapshot only while no other thread writes them.
struct Flags
{
    int tooltip, wheel, eco, trueLatency;
    bool operator== (const Flags&) const = default;
};

Flags currentFlags()
{
    return { tooltipSetting.load(), wheelSetting.load(), ecoSetting.load(), trueLatencySetting.load() };
}

// Writes the atomics only and leaves the file untouched, so a test can put the flags out of step
// with what is stored.
void restoreFlags (const Flags& f)
{
    tooltipSetting = f.tooltip;
    wheelSetting = f.wheel;
    ecoSetting = f.eco;
    trueLatencySetting = f.trueLatency;
}

// Lets GoogleTest print the flags by name when a comparison fails, instead of raw bytes.
std::ostream& operator<< (std::ostream& out, const Flags& f)
{
    return out << "{tooltip " << f.tooltip << ", wheel " << f.wheel << ", eco " << f.eco << ", true latency "
               << f.trueLatency << "}";
}

// What another program (or an older session) left in the file.
void storeRaw (const std::vector<std::pair<const char*, juce::String>>& entries)
{
    auto file = openGlobalSettings();
    // Drops keys left by an earlier table row, so a key missing from the entries is really absent
    // from the file.
    file->clear();
    for (const auto& [key, value] : entries)
        file->setValue (key, value);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE (file->save());
}

// Opens the file through a new PropertiesFile, so the answer comes from what was saved to disk and
// not from values another object holds in memory. The "<absent>" fallback tells a missing key from
// an empty one.
juce::String storedText (const char* key)
{
    juce::PropertiesFile file (globalSettingsFile(), makeGlobalSettingsOptions());
    return file.getValue (key, "<absent>");
}

// Each test starts without a settings file and leaves the process-wide flags as it found them.
class UserSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The one-time load has to be used up before the flags are saved. If it first ran later,
        // inside a test, it would overwrite the flags that test had set up.
        loadUserSettingsOnce(); // whatever the process read first stays read
        saved = currentFlags();
        globalSettingsFile().deleteFile();
    }

    void TearDown() override
    {
        restoreFlags (saved);
        globalSettingsFile().deleteFile();
    }

    // Calls the loaders directly, since the once-only entry point would do nothing after SetUp.
    void loadAll()
    {
        loadControlSettings();
        loadEcoSettings();
    }

    Flags saved {};
};
} // namespace

TEST_F (UserSettingsTest, FileLivesInTheProductSettingsFolder)
{
    const auto file = globalSettingsFile();
    EXPECT_EQ (file.getFileName(), juce::String ("Z47 Vorlaine_Globals.settings"));
    EXPECT_EQ (file.getParentDirectory(), platform::productApplicationDataFolder().getChildFile ("Settings"));
    EXPECT_TRUE (testenv::isInsideTemporaryHome (file.getFullPathName().toStdString()));
    EXPECT_EQ (makeGlobalSettingsOptions().storageFormat, juce::PropertiesFile::storeAsXML);
}

TEST_F (UserSettingsTest, StoredValuesBecomeFlags)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, juce::String>> entries;
        Flags expected;
    };
    // Expected flags are in the order tooltip, wheel, eco, true latency, with defaults 0, 1, 0, 0.
    // Only 0 and 1 are accepted, so a wheel value of 7 gives its default 1. Text is read as a
    // leading integer: "1.9" gives 1 and "0x" gives 0. Text without digits reads as 0, which is a
    // valid value, so "off" turns the wheel flag to 0 and does not fall back to 1.
    const Case cases[] = {
        { "empty file", {}, { 0, 1, 0, 0 } },
        { "all on", { { "tooltip_on", "1" }, { "wheel_on", "1" }, { "eco_on", "1" }, { "true_latency", "1" } },
          { 1, 1, 1, 1 } },
        { "all off", { { "tooltip_on", "0" }, { "wheel_on", "0" }, { "eco_on", "0" }, { "true_latency", "0" } },
          { 0, 0, 0, 0 } },
        { "out of range", { { "tooltip_on", "7" }, { "wheel_on", "7" }, { "eco_on", "2" }, { "true_latency", "-1" } },
          { 0, 1, 0, 0 } },
        { "leading integer", { { "tooltip_on", "1 yes" }, { "eco_on", "1.9" }, { "wheel_on", "0x" } }, { 1, 0, 1, 0 } },
        { "not a number", { { "tooltip_on", "on" }, { "wheel_on", "off" } }, { 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        storeRaw (c.entries);
        // 5 is a value loading never yields, so a flag the loaders skipped would show up in the
        // comparison.
        restoreFlags ({ 5, 5, 5, 5 });
        loadAll();
        EXPECT_EQ (currentFlags(), c.expected) << c.name;
    }
}

TEST_F (UserSettingsTest, MissingOrBrokenFileReadsAsDefaults)
{
    restoreFlags ({ 5, 5, 5, 5 });
    loadAll();
    EXPECT_EQ (currentFlags(), (Flags { 0, 1, 0, 0 })) << "missing";
    EXPECT_FALSE (globalSettingsFile().exists()) << "reading creates nothing";

    const char* broken = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"eco_on\" val=";
    // The folder may not exist yet at this point, and writing the text needs it.
    ASSERT_TRUE (globalSettingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (globalSettingsFile().replaceWithText (broken));
    restoreFlags ({ 5, 5, 5, 5 });
    loadAll();
    EXPECT_EQ (currentFlags(), (Flags { 0, 1, 0, 0 })) << "broken";
    EXPECT_EQ (globalSettingsFile().loadFileAsString(), juce::String (broken)) << "reading leaves the file alone";
}

TEST_F (UserSettingsTest, WritersSetTheFlagAndTheFileAtOnce)
{
    struct Case
    {
        const char* key;
        bool (*write) (bool);
        std::atomic<int>* flag;
    };
    const Case cases[] = { { "tooltip_on", setTooltipSetting, &tooltipSetting },
                           { "wheel_on", setWheelSetting, &wheelSetting },
                           { "true_latency", setTrueLatencySetting, &trueLatencySetting },
                           { "eco_on", persistEcoSetting, &ecoSetting } };

    for (const auto& c : cases)
    {
        // Going on and then off makes at least one of the two writes a real change, whatever the
        // flag held before.
        for (const bool on : { true, false })
        {
            EXPECT_TRUE (c.write (on)) << c.key;
            EXPECT_EQ (c.flag->load(), on ? 1 : 0) << c.key;
            EXPECT_EQ (storedText (c.key), on ? "1" : "0") << c.key << ": saved before the writer returns";
        }
    }
}

TEST_F (UserSettingsTest, WritingOneKeyKeepsTheOthers)
{
    // These keys belong to other features. A writer that saved only its own key, or mangled the
    // line break inside the list, would lose the user's data.
    storeRaw ({ { "favourites", "Drums/Snare.Vorlainepreset\nBus.Vorlainepreset" }, { "qv_z47_globaltheme", "2" } });
    ASSERT_TRUE (setWheelSetting (false));
    EXPECT_EQ (storedText ("favourites"), "Drums/Snare.Vorlainepreset\nBus.Vorlainepreset");
    EXPECT_EQ (storedText ("qv_z47_globaltheme"), "2");
    EXPECT_EQ (storedText ("wheel_on"), "0");
}

TEST_F (UserSettingsTest, DeletedFileIsRecreatedByTheNextWriteAndTheFlagsStay)
{
    ASSERT_TRUE (setTooltipSetting (true));
    // Removes the whole Settings folder, so the next writer has to create the folder as well as
    // the file.
    ASSERT_TRUE (globalSettingsFile().getParentDirectory().deleteRecursively());
    EXPECT_EQ (tooltipSetting.load(), 1) << "nothing re-reads the file";

    ASSERT_TRUE (setWheelSetting (false));
    EXPECT_TRUE (globalSettingsFile().existsAsFile());
    EXPECT_EQ (storedText ("wheel_on"), "0");
    // A writer saves its own key and not the other flags held in memory, so the tooltip key stays
    // away although its flag is still 1.
    EXPECT_EQ (storedText ("tooltip_on"), "<absent>");
}

TEST_F (UserSettingsTest, FileIsReadOncePerProcess)
{
    const auto before = currentFlags();
    // Stores the opposite of each current flag, so that a second read by either the call or the
    // constructor below would change at least one of them.
    storeRaw ({ { "tooltip_on", before.tooltip == 1 ? "0" : "1" },
                { "wheel_on", before.wheel == 1 ? "0" : "1" },
                { "eco_on", before.eco == 1 ? "0" : "1" },
                { "true_latency", before.trueLatency == 1 ? "0" : "1" } });

    loadUserSettingsOnce();
    PluginProcessor later;
    EXPECT_EQ (currentFlags(), before);
    EXPECT_EQ (later.ecoRequested.load(), before.eco == 1);
}

TEST_F (UserSettingsTest, EcoTurnedOnWithPersistReachesOnlyLaterInstances)
{
    ASSERT_TRUE (persistEcoSetting (false));
    // The constructor takes the ECO state from the flag once; the later change to the flag does
    // not reach this object.
    PluginProcessor running;
    EXPECT_FALSE (running.ecoRequested.load());

    ASSERT_TRUE (persistEcoSetting (true));
    PluginProcessor later;
    EXPECT_TRUE (later.ecoRequested.load());
    EXPECT_FALSE (running.ecoRequested.load()) << "a running instance keeps its own ECO state";
}

TEST_F (UserSettingsTest, NewInstancesFollowTheTrueLatencySetting)
{
    // The setting matters under ECO.
    ASSERT_NE (oversamplingLatencyFor (44100.0, true, true), oversamplingLatencyFor (44100.0, true, false));
    // Sets the atomics without saving, which is enough because the constructor follows the flags.
    ecoSetting = 1;
    for (const int setting : { 1, 0 })
    {
        trueLatencySetting = setting;
        PluginProcessor processor;
        EXPECT_EQ (processor.getLatencySamples(), oversamplingLatencyFor (44100.0, true, setting == 1))
            << "the latency reported before the host prepares";
        // The latency was checked before this call, and the running state is checked after it, so
        // both the constructor and the prepare step must honour the setting.
        processor.prepareToPlay (48000.0, 256);
        EXPECT_EQ (processor.trueLatencyRunning.load(), setting == 1);
    }
}

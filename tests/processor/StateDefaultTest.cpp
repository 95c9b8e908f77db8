/*
 * Checks how a new processor finds or creates the bank's Default preset and loads it. Constructing
 * a PluginProcessor is what drives the code; the tests then look at the file, pendingMessage, the
 * parameters and leftover temporary files. atomicWriteTestHook lets a test fail a write or slip a
 * file in ahead of it. The hooks share hookCalls, so a test resets it before installing a hook and
 * removes the hook once the processor exists. The last test uses child processes with data folders
 * of their own.
 */
#include "StateTestSupport.h"
#include "presets/AtomicFile.h"
#include "presets/PresetTestSupport.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

using namespace statetest;

namespace
{
int hookCalls = 0;

juce::StringArray bankTemporaries()
{
    juce::StringArray temporaries;
    // listFolder gives bare names. The leading slash turns each into the absolute path that
    // juce::File expects, and the extension is cut because the check is made on the name without
    // it.
    for (const auto& name : platform::listFolder (getBankFolder()))
        if (isTempSaveName (juce::File ("/" + name).getFileNameWithoutExtension()))
            temporaries.add (name);
    return temporaries;
}
} // namespace

TEST (StateDefault, AFreshBankGetsTheFactoryDefaultAndLoadsIt)
{
    presettest::DefaultGuard guard;
    PluginProcessor p;
    EXPECT_EQ (p.pendingMessage, "");

    LoadedPresetRecord onDisk;
    ASSERT_TRUE (readPresetFile (getDefaultPresetFile(), onDisk));
    EXPECT_TRUE (onDisk.note.startsWith ("Gentle compression"));
    EXPECT_EQ (onDisk.tags.size(), 6);
    // What the note describes is what the Default holds.
    EXPECT_EQ (onDisk.values.at ("trshld"), -18.0f);
    EXPECT_EQ (onDisk.values.at ("soul"), 30.0f);
    EXPECT_EQ (onDisk.extras.at ("qv_z47_theme"), "bright");
    EXPECT_EQ (readDefaultPresetWidth(), 1167);
    auto doc = readXmlFile (getDefaultPresetFile());
    // Both start empty, so a missing entry fails the comparisons below just as a wrong value does.
    juce::String height, version;
    for (auto* e : doc->getChildWithTagNameIterator ("EXTRA"))
    {
        if (e->getStringAttribute ("id") == "qv_z47_height")
            height = e->getStringAttribute ("value");
        if (e->getStringAttribute ("id") == "qv_z47_versioncode")
            version = e->getStringAttribute ("value");
    }
    EXPECT_EQ (height, "346");
    EXPECT_EQ (version, "196871");

    EXPECT_EQ (valueOf (p, "trshld"), -18.0f);
    EXPECT_EQ (p.getLoadedPresetName(), "Default");
    EXPECT_TRUE (bankTemporaries().isEmpty());
}

TEST (StateDefault, AnExistingDefaultIsLeftUntouched)
{
    presettest::DefaultGuard guard;
    LoadedPresetRecord mine;
    mine.note = "mine";
    mine.values = { { "ratio", 11.0f } };
    ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), mine, nullptr));
    juce::MemoryBlock before;
    getDefaultPresetFile().loadFileAsData (before);
    // The time is compared as well as the bytes, because a rewrite with identical content would
    // change only the time.
    const auto time = fileTimeMs (getDefaultPresetFile());

    PluginProcessor p;
    juce::MemoryBlock after;
    getDefaultPresetFile().loadFileAsData (after);
    EXPECT_EQ (after, before);
    EXPECT_EQ (fileTimeMs (getDefaultPresetFile()), time);
    EXPECT_EQ (p.pendingMessage, "");
    EXPECT_EQ (valueOf (p, "ratio"), 11.0f);
}

TEST (StateDefault, AFolderInTheDefaultsPlaceIsReported)
{
    presettest::DefaultGuard guard;
    // Something that is not a preset file now holds the Default's name. It has to be reported and
    // left in place, not replaced.
    getDefaultPresetFile().createDirectory();
    PluginProcessor p;
    EXPECT_EQ (p.pendingMessage, "The Default is a folder. Remove it.");
    EXPECT_TRUE (getDefaultPresetFile().isDirectory());
    EXPECT_TRUE (bankTemporaries().isEmpty());
}

TEST (StateDefault, AFailedRewriteKeepsTheFactoryCopy)
{
    presettest::DefaultGuard guard;
    hookCalls = 0;
    atomicWriteTestHook = [] { return ++hookCalls == 1; }; // the factory copy lands, the rewrite fails
    PluginProcessor p;
    atomicWriteTestHook = nullptr;

    // Creating the Default takes two writes, the factory copy and then a rewrite. The hook returns
    // true at count 1 and false at count 2, so only the second fails. That costs a message but not
    // the sound: the factory threshold of -18 is still loaded.
    EXPECT_EQ (hookCalls, 2);
    EXPECT_EQ (p.pendingMessage, "Cannot write the Default to the bank.");
    LoadedPresetRecord onDisk;
    ASSERT_TRUE (readPresetFile (getDefaultPresetFile(), onDisk));
    EXPECT_TRUE (onDisk.note.startsWith ("Gentle compression"));
    EXPECT_EQ (valueOf (p, "trshld"), -18.0f);
    EXPECT_TRUE (bankTemporaries().isEmpty());
}

namespace
{
// Filled by the test before it installs the hook, as the hook takes no arguments.
juce::MemoryBlock otherInstancesDefault;

// Another instance's Default lands just before this instance's factory copy would.
bool plantOtherDefault()
{
    // Planting happens on the first call only, so a later write would not be covered up by a
    // second planting. Returning true lets the write go ahead, which means the writing code itself
    // has to notice the other file and keep it.
    if (++hookCalls == 1)
        getDefaultPresetFile().replaceWithData (otherInstancesDefault.getData(), otherInstancesDefault.getSize());
    return true;
}
} // namespace

TEST (StateDefault, ADefaultThatAnotherInstanceCreatesMeanwhileIsKept)
{
    presettest::DefaultGuard guard;
    LoadedPresetRecord theirs;
    theirs.note = "theirs";
    theirs.values = { { "ratio", 11.0f } };
    // The other Default is made with the ordinary writer, kept as bytes and then cleared from the
    // bank. The processor so starts without a Default, and the hook can plant exactly these bytes.
    ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), theirs, nullptr));
    ASSERT_TRUE (getDefaultPresetFile().loadFileAsData (otherInstancesDefault));
    presettest::DefaultGuard::clear();

    hookCalls = 0;
    atomicWriteTestHook = plantOtherDefault;
    PluginProcessor p;
    atomicWriteTestHook = nullptr;

    juce::MemoryBlock onDisk;
    ASSERT_TRUE (getDefaultPresetFile().loadFileAsData (onDisk));
    EXPECT_EQ (onDisk, otherInstancesDefault);
    EXPECT_EQ (hookCalls, 1) << "nothing more is written once the other Default is there";
    EXPECT_EQ (p.pendingMessage, "");
    EXPECT_EQ (valueOf (p, "ratio"), 11.0f);
    EXPECT_TRUE (bankTemporaries().isEmpty());
}

namespace
{
// One instance starting in a bank that may have no Default yet: 0 when it reported nothing.
int startInstance (const std::vector<std::string>&)
{
    PluginProcessor p;
    // The result becomes the code that the parent test compares with 0. A reported message or a
    // threshold other than -18 gives 1.
    return p.pendingMessage.isEmpty() && valueOf (p, "trshld") == -18.0f ? 0 : 1;
}
// The name has to match the one passed to runTogether below.
const testchild::Registration startInstanceTask ("startInstance", startInstance);
} // namespace

TEST (StateDefault, InstancesStartingTogetherInAnEmptyBankAllGetTheFactoryDefault)
{
    // Whether the instances collide depends on timing, so the start of twelve processes is
    // repeated in twenty new folders.
    for (int round = 0; round < 20; ++round)
    {
        presettest::OutsideScratch data;
        std::vector<testchild::Child> children (
            12, testchild::Child { {}, { { "XDG_DATA_HOME", data.folder.getFullPathName().toStdString() } } });
        const auto codes = testchild::runTogether ("startInstance", children);
        for (size_t i = 0; i < codes.size(); ++i)
            EXPECT_EQ (codes[i], 0) << "round " << round << ", instance " << i;

        // The path is spelled out because getBankFolder answers for this process, while
        // XDG_DATA_HOME was set for the children only.
        const auto bank = data.folder.getChildFile ("Quelvar/Z47 Vorlaine/Presets");
        LoadedPresetRecord onDisk;
        ASSERT_TRUE (readPresetFile (bank.getChildFile ("Default.Vorlainepreset"), onDisk)) << round;
        EXPECT_TRUE (onDisk.note.startsWith ("Gentle compression")) << round;
        EXPECT_EQ (onDisk.values.at ("trshld"), -18.0f) << round;
        // The Default must be the only entry, so instances that lost the race may leave no
        // temporary file behind.
        EXPECT_EQ (platform::listFolder (bank), juce::StringArray { "Default.Vorlainepreset" }) << round;
    }
}

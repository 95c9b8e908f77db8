/*
 * Tests the processor's record of the loaded preset by direct calls instead of chunks: applying a
 * record, tracking its name, file and time, following renames, stepping back one state, and
 * handling EXTRA entries. A load touches parameters, extras, the active slot and the baseline
 * together, so several are checked after one call. loadPresetRecord applies the sound, while
 * setLoadedPreset notes the file it came from; where a test needs both, it calls them in that
 * order.
 */
#include "StateTestSupport.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

using namespace statetest;

TEST (StateLoadedPreset, LoadingAppliesWhatThePresetHoldsAndKeepsTheRest)
{
    PluginProcessor p;
    setValue (p, "ratio", 9.0f);
    setValue (p, "bypss", 0.0f);

    LoadedPresetRecord record;
    // Only the threshold may take effect here. Bypass and infoDump are held back, and the unknown
    // id has to be ignored without spoiling the rest.
    record.values = { { "trshld", -30.0f }, { "bypss", 1.0f }, { "infoDump", 1.0f }, { "unknownId", 3.0f } };
    record.extras = { { "qv_z47_theme", "grey" }, { "qv_z47_width", "900" }, { "qv_z47_metermode", "rms" } };
    p.loadPresetRecord (record, "Wide Bus");

    EXPECT_EQ (valueOf (p, "trshld"), -30.0f);
    EXPECT_EQ (valueOf (p, "ratio"), 9.0f);
    EXPECT_EQ (valueOf (p, "bypss"), 0.0f) << "a preset load never changes bypass";
    EXPECT_EQ (valueOf (p, "infoDump"), 0.0f);
    EXPECT_EQ (p.getExtraValue ("qv_z47_theme"), "grey");
    EXPECT_EQ (p.getExtraValue ("qv_z47_metermode"), "rms");
    EXPECT_EQ (p.getExtraValue ("qv_z47_width"), ""); // window size is never applied
    EXPECT_EQ (p.getExtraValue ("qv_z47_presetname"), "Wide Bus");

    const auto& slot = p.abSlots.slots[(size_t) p.abSlots.activeIndex()];
    EXPECT_EQ (slot.name, "Wide Bus");
    EXPECT_EQ (slot.record.values.count ("bypss"), 0u);
    // After a load the baseline equals all live values, including the ratio of 9 that the record
    // did not hold, so nothing counts as changed yet.
    EXPECT_EQ (p.copyPresetBaseline(), p.snapshotParameterValues());
}

TEST (StateLoadedPreset, EqualValuesSendNoGestureButStillCountAsALoad)
{
    PluginProcessor p;
    GestureCounter counter;
    p.addListener (&counter);
    LoadedPresetRecord same;
    // Captured from the processor itself, so each value already equals the live one and the load
    // has nothing to move.
    p.capturePresetRecord (same, "Same", {});
    const auto restores = p.engineSwitchRestoreCounter.load();
    p.loadPresetRecord (same, "Same");
    EXPECT_EQ (counter.gestures, 0);
    EXPECT_EQ (p.engineSwitchRestoreCounter.load(), restores + 1);
    EXPECT_EQ (p.abSlots.slots[0].name, "Same");

    LoadedPresetRecord one;
    one.values = { { "ratio", 12.0f } };
    p.applyPresetValues (one);
    // Gestures go with changed parameters: one differing value gives one.
    EXPECT_EQ (counter.gestures, 1);
    // The counter is declared after p and so is destroyed first. It must be removed before that,
    // or p would keep a pointer to a dead listener.
    p.removeListener (&counter);
}

TEST (StateLoadedPreset, TheFirstRunDefaultNeverChangesBypass)
{
    presettest::DefaultGuard guard;
    LoadedPresetRecord defaults;
    defaults.values = { { "trshld", -7.0f }, { "bypss", 1.0f } };
    ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), defaults, nullptr));

    PluginProcessor p; // loads the Default
    EXPECT_EQ (valueOf (p, "trshld"), -7.0f);
    EXPECT_EQ (valueOf (p, "bypss"), 0.0f);
    EXPECT_EQ (p.getLoadedPresetName(), "Default");
    // The Default loads with a name but no path.
    EXPECT_EQ (p.getLoadedPresetPath(), juce::File());
    EXPECT_EQ (p.abSlots.slots[1].name, "Default");

    // Moving the threshold away from the file's -7 makes a second load visible.
    setValue (p, "trshld", -1.0f);
    p.loadDefaultPresetOnce(); // once per instance
    EXPECT_EQ (valueOf (p, "trshld"), -1.0f);
}

TEST (StateLoadedPreset, MissingFileCountsOnlyWhileItsNameIsLoaded)
{
    PluginProcessor p;
    const auto file = getBankFolder().getChildFile ("Gone.Vorlainepreset");
    p.setLoadedPreset ({}, "Gone", 0);
    p.setMissingLoadedFile (file, "Gone");
    EXPECT_EQ (p.getMissingLoadedFile(), file);
    // The name differs only in case, yet it counts as another preset and drops the remembered
    // file.
    p.setLoadedPreset ({}, "gone", 0); // clears the pair as well
    EXPECT_EQ (p.getMissingLoadedFile(), juce::File());
    // "gone" is the loaded name now, so a missing file noted for "Gone" is not reported.
    p.setMissingLoadedFile (file, "Gone");
    EXPECT_EQ (p.getMissingLoadedFile(), juce::File());
}

TEST (StateLoadedPreset, RenamesAndDeletionsFollowThePathsAsThisPlatformComparesThem)
{
    PluginProcessor p;
    const auto bank = getBankFolder();
    const auto drums = bank.getChildFile ("Drums"), perc = bank.getChildFile ("Perc");
    // Only this path lies in the renamed folder. "Drumsets" merely begins with the same letters,
    // and "drums" differs in case, so a plain prefix test or a comparison that ignores case would
    // move too much.
    p.abSlots.slots[0].identity.path = drums.getChildFile ("Kick.Vorlainepreset");
    p.abSlots.slots[1].identity.path = bank.getChildFile ("Drumsets/Kick.Vorlainepreset");
    p.setLoadedPreset (bank.getChildFile ("drums/Snare.Vorlainepreset"), "Snare", 1);
    p.rememberPreviousState();
    p.followPresetRename (drums, perc);

    EXPECT_EQ (p.abSlots.slots[0].identity.path, perc.getChildFile ("Kick.Vorlainepreset"));
    EXPECT_EQ (p.abSlots.slots[1].identity.path, bank.getChildFile ("Drumsets/Kick.Vorlainepreset"));
    EXPECT_EQ (p.previousState.path, bank.getChildFile ("drums/Snare.Vorlainepreset")); // "drums" is another folder

    // Forgetting uses the same comparison, so "Drums" leaves the state alone and "drums" clears
    // it.
    p.forgetPreviousStateFor (drums);
    EXPECT_TRUE (p.previousState.valid);
    p.forgetPreviousStateFor (bank.getChildFile ("drums"));
    EXPECT_FALSE (p.previousState.valid);
}

TEST (StateLoadedPreset, PreviousStateComesBack)
{
    PluginProcessor p;
    EXPECT_FALSE (p.restorePreviousState());
    setValue (p, "ratio", 2.0f);
    p.setLoadedPreset (getBankFolder().getChildFile ("A.Vorlainepreset"), "A", 5);
    // The state is captured at this call, so it has to come after A is set up and before B
    // replaces it.
    p.rememberPreviousState();

    LoadedPresetRecord other;
    other.values = { { "ratio", 20.0f } };
    p.loadPresetRecord (other, "B");
    p.setLoadedPreset (getBankFolder().getChildFile ("B.Vorlainepreset"), "B", 6);

    ASSERT_TRUE (p.restorePreviousState());
    EXPECT_EQ (valueOf (p, "ratio"), 2.0f);
    EXPECT_EQ (p.getLoadedPresetName(), "A");
    EXPECT_EQ (p.getLoadedPresetMtime(), 5);
    // Going back uses up the remembered state, so a second step has nothing to return to.
    EXPECT_FALSE (p.restorePreviousState());
}

TEST (StateLoadedPreset, StateEntries)
{
    PluginProcessor p;
    auto& state = p.valueTreeState.state;
    // Counting down keeps the remaining indexes right, as removing a child shifts those behind it.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).getType().toString() == "EXTRA")
            state.removeChild (i, nullptr);

    // This text is what getStateEntry returns for an entry it cannot find; getExtraValue turns it
    // into an empty string.
    EXPECT_EQ (p.getStateEntry ("qv_z47_theme", "EXTRA").toString(), "Invalid Tree!!");
    EXPECT_EQ (p.getExtraValue ("qv_z47_theme"), "");
    p.setStateEntry ("dark", "qv_z47_theme", "EXTRA");
    EXPECT_EQ (p.getStateEntry ("QV_Z47_THEME", "EXTRA").toString(), "dark");
    EXPECT_EQ (p.getStateEntry ("other", "EXTRA").toString(), "Invalid Tree!!");

    // A second entry with the same id. Writing has to reach both, or a reader could get an
    // outdated value. The twin variable shares its data with the child in the tree, so it shows
    // the change.
    juce::ValueTree twin ("EXTRA");
    twin.setProperty ("id", "qv_z47_theme", nullptr);
    twin.setProperty ("value", "grey", nullptr);
    state.appendChild (twin, nullptr);
    p.setStateEntry ("bright", "qv_z47_theme", "EXTRA");
    EXPECT_EQ (twin.getProperty ("value").toString(), "bright");
    EXPECT_EQ (p.getExtraValue ("qv_z47_theme"), "bright");

    // An entry that holds the marker text counts as absent, so the capture leaves it out.
    p.setStateEntry ("Invalid Tree!!", "qv_z47_theme", "EXTRA");
    LoadedPresetRecord captured;
    p.capturePresetRecord (captured, "  Name  ", "note");
    EXPECT_EQ (captured.extras.count ("qv_z47_theme"), 0u);
    EXPECT_EQ (captured.name, "Name");
    EXPECT_EQ (captured.values.count ("infoDump"), 0u);
    EXPECT_EQ (captured.values.count ("bypss"), 1u);
    // A captured preset holds bypass, a slot does not.
    EXPECT_EQ (p.captureSlotState().values.count ("bypss"), 0u);
}

TEST (StateLoadedPreset, FreshInstanceUntilTheEditorStampsIt)
{
    PluginProcessor p;
    EXPECT_TRUE (p.isFreshInstance());
    // It is the version entry that ends the fresh state; constructing the processor does not write
    // it.
    p.setStateEntry ("3.1.7", "qv_z47_version", "EXTRA");
    EXPECT_FALSE (p.isFreshInstance());
}

TEST (StateLoadedPreset, BaselineUpdatesOnlyForTheRestoreTheEditorSaw)
{
    PluginProcessor p;
    const ParameterValueMap mine { { "ratio", 3.0f } };
    // A count that is not the current one marks values gathered around a different restore. They
    // are dropped, so they cannot overwrite the baseline of the restore that is in force.
    p.updatePresetBaseline (mine, p.restoreCount.load() + 1);
    EXPECT_NE (p.copyPresetBaseline(), mine);
    p.updatePresetBaseline (mine, p.restoreCount.load());
    EXPECT_EQ (p.copyPresetBaseline(), mine);
    // An empty map is ignored even when the count matches, so it cannot wipe the baseline.
    p.updatePresetBaseline ({}, p.restoreCount.load());
    EXPECT_EQ (p.copyPresetBaseline(), mine);
}

/*
 * Checks the two A/B slots of a plugin instance. A switch first stores the live sound in the slot
 * being left, then applies the target slot, or fills an empty target with the current sound.
 * Besides parameter values a slot carries a name, a baseline and the identity of its loaded
 * preset, while bypass and display options stay with the instance. Further tests cover copying,
 * following renamed files and folders, and the tolerance used to tell whether the other slot
 * differs. Most tests use a fixture that writes a known Default before the instance is created.
 */
#include "ScopedWrapperType.h"
#include "StateTestSupport.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace statetest;

namespace
{
// Counts the gestures one operation sends.
template <typename Operation>
int gesturesDuring (PluginProcessor& p, Operation&& operation)
{
    // The counter lives on this stack frame, so it must be removed from the processor before the
    // function returns. Changes made before or after the operation are not counted.
    GestureCounter counter;
    p.addListener (&counter);
    operation();
    p.removeListener (&counter);
    return counter.gestures;
}

// All three fields matter: the same path with another modification time counts as a different
// loaded preset.
bool sameIdentity (const LoadedPresetIdentity& a, const LoadedPresetIdentity& b)
{
    return a.path == b.path && a.name == b.name && a.mtime == b.mtime;
}

// Uses EXPECT throughout, so one call reports each field that differs.
void expectSameSlot (const ABSlots::Slot& a, const ABSlots::Slot& b, const char* what)
{
    EXPECT_EQ (a.filled, b.filled) << what;
    EXPECT_EQ (a.name, b.name) << what;
    EXPECT_EQ (a.record.values, b.record.values) << what;
    EXPECT_EQ (a.baseline, b.baseline) << what;
    EXPECT_TRUE (sameIdentity (a.identity, b.identity)) << what;
}

// A bank whose Default holds a known sound, and an instance that loaded it.
class ABSlotsTest : public ::testing::Test
{
protected:
    // The Default file must exist before the processor is constructed, because the constructor
    // loads it into both slots. Its bypass value of 1 gives later tests a bypass entry that must
    // not end up in the slot values.
    void SetUp() override
    {
        LoadedPresetRecord defaults;
        defaults.values = { { "trshld", -12.0f }, { "ratio", 4.0f }, { "bypss", 1.0f } };
        ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), defaults, nullptr));
        processor = std::make_unique<PluginProcessor>();
    }

    PluginProcessor& p() { return *processor; }
    ABSlots& ab() { return processor->abSlots; }

    presettest::DefaultGuard guard;
    presettest::BankScratch bank;
    // Declared last so that it is destroyed first, while the guard and the scratch bank still
    // exist.
    std::unique_ptr<PluginProcessor> processor;
};
} // namespace

TEST_F (ABSlotsTest, AFreshInstanceHoldsTheDefaultInBothSlotsAndSwitchingChangesNothingAudible)
{
    for (const auto& slot : ab().slots)
    {
        EXPECT_TRUE (slot.filled);
        EXPECT_EQ (slot.name, "Default");
        EXPECT_EQ (slot.record.values.at ("trshld"), -12.0f);
    }

    const auto before = p().snapshotParameterValues();
    int result = -1;
    // Both slots hold the same values, so applying B has nothing to change and sends no gesture.
    // The result 2 means a filled slot was applied; 1 means an empty slot was filled, and 0 that
    // nothing happened.
    EXPECT_EQ (gesturesDuring (p(), [&] { result = ab().switchToSlot (1); }), 0);
    EXPECT_EQ (result, 2);
    EXPECT_EQ (ab().active, 1);
    EXPECT_EQ (p().snapshotParameterValues(), before);
}

TEST_F (ABSlotsTest, AChangeLeftInASlotComesBackWithIt)
{
    // Nothing stores this edit explicitly. The switch itself must save ratio 10 into A before it
    // applies B, or the switch back would bring 4.
    setValue (p(), "ratio", 10.0f);
    ASSERT_EQ (ab().switchToSlot (1), 2);
    EXPECT_EQ (valueOf (p(), "ratio"), 4.0f) << "B holds the Default";

    setValue (p(), "trshld", -30.0f);
    ASSERT_EQ (ab().switchToSlot (0), 2);
    EXPECT_EQ (valueOf (p(), "ratio"), 10.0f);
    // The edit to -30 was made while B was active, so A must still have the Default's -12.
    EXPECT_EQ (valueOf (p(), "trshld"), -12.0f);

    ASSERT_EQ (ab().switchToSlot (1), 2);
    EXPECT_EQ (valueOf (p(), "ratio"), 4.0f);
    EXPECT_EQ (valueOf (p(), "trshld"), -30.0f);
}

TEST_F (ABSlotsTest, SwitchingToTheActiveSlotOrToNoSlotDoesNothing)
{
    // A change since the last store would land in A if the switch stored anything.
    setValue (p(), "ratio", 7.0f);
    // A copy and not a reference, so it still shows the old state if a call below modifies the
    // slots.
    const auto slotsBefore = ab().slots;

    // 0 is the active slot, while -1, 2 and 100 lie outside the two slots and must be refused
    // before they are used as an index.
    for (const int target : { 0, -1, 2, 100 })
    {
        EXPECT_EQ (ab().switchToSlot (target), 0) << target;
        EXPECT_EQ (ab().active, 0) << target;
        expectSameSlot (ab().slots[0], slotsBefore[0], "A");
        expectSameSlot (ab().slots[1], slotsBefore[1], "B");
        EXPECT_EQ (valueOf (p(), "ratio"), 7.0f) << target;
    }
}

TEST (ABSlots, SwitchingToAnEmptySlotKeepsTheSoundAndCopiesTheActiveSlot)
{
    ScopedWrapperType aax (juce::AudioProcessor::wrapperType_AAX); // no Default is loaded
    PluginProcessor p;
    auto& ab = p.abSlots;
    for (const auto& slot : ab.slots)
    {
        EXPECT_FALSE (slot.filled);
        EXPECT_EQ (slot.name, "INIT");
    }

    presettest::BankScratch bank;
    const auto kick = bank.folder.getChildFile ("Kick.Vorlainepreset");
    p.setLoadedPreset (kick, "Kick", 1234);
    setValue (p, "ratio", 6.0f);
    ab.slots[0].name = "Kick (edited)"; // what the editor writes just before a switch
    // Differs from the live ratio of 6, so the checks below can tell a copied baseline from one
    // rebuilt out of the current sound.
    ab.slots[0].baseline = { { "ratio", 3.0f } };

    const auto before = p.snapshotParameterValues();
    int result = -1;
    EXPECT_EQ (gesturesDuring (p, [&] { result = ab.switchToSlot (1); }), 0);
    // 1 reports that B was empty and was filled from the current sound, so no parameter moved.
    EXPECT_EQ (result, 1);
    EXPECT_EQ (ab.active, 1);
    EXPECT_EQ (p.snapshotParameterValues(), before);

    const auto& b = ab.slots[1];
    EXPECT_TRUE (b.filled);
    EXPECT_EQ (b.name, "Kick (edited)");
    EXPECT_EQ (b.baseline, (ParameterValueMap { { "ratio", 3.0f } }));
    // Identity comes from what the processor had loaded, not from the slot name, which has been
    // edited and no longer equals "Kick".
    EXPECT_TRUE (sameIdentity (b.identity, { kick, "Kick", 1234 }));
    EXPECT_EQ (b.record.values.at ("ratio"), 6.0f);
    // A was empty as well. Leaving it stores the current sound there too, so afterwards both slots
    // are filled and equal.
    expectSameSlot (ab.slots[0], b, "A keeps what it gave B");
}

TEST_F (ABSlotsTest, CopyGivesTheOtherSlotTheCurrentSoundUnderTheActiveNameAndBaseline)
{
    const auto bus = bank.folder.getChildFile ("Bus.Vorlainepreset");
    p().setLoadedPreset (bus, "Bus", 77);
    setValue (p(), "ratio", 9.0f);
    ab().slots[0].name = "Bus *";
    // Neither value matches the live sound, which shows that the copy takes the baseline from the
    // active slot as it is, while the values come from the processor.
    ab().slots[0].baseline = { { "ratio", 2.0f }, { "trshld", -3.0f } };

    ab().copyActiveToOther();
    EXPECT_EQ (ab().active, 0);
    const auto& b = ab().slots[1];
    EXPECT_TRUE (b.filled);
    EXPECT_EQ (b.record.values, p().captureSlotState().values);
    EXPECT_EQ (b.name, "Bus *");
    EXPECT_EQ (b.baseline, ab().slots[0].baseline);
    EXPECT_TRUE (sameIdentity (b.identity, { bus, "Bus", 77 }));

    int result = -1;
    EXPECT_EQ (gesturesDuring (p(), [&] { result = ab().switchToSlot (1); }), 0) << "no value differs";
    EXPECT_EQ (result, 2);
}

TEST_F (ABSlotsTest, SlotsNeverHoldBypassOrDisplayOptions)
{
    struct Case
    {
        const char* name;
        void (*operation) (ABSlots&);
    };
    // Lambdas without captures convert to plain function pointers, so each operation that fills a
    // slot can sit in one table.
    const Case cases[] = {
        { "store", [] (ABSlots& s) { s.storeCurrent ("Stored"); } },
        { "reset both", [] (ABSlots& s) { s.resetBoth ("Both"); } },
        { "switch away", [] (ABSlots& s) { s.switchToSlot (1 - s.active); } },
        { "copy", [] (ABSlots& s) { s.copyActiveToOther(); } },
    };

    for (const auto& c : cases)
    {
        // Set again for each row, so there is a bypass value and a display option to leak whatever
        // the row before did.
        setValue (p(), "bypss", 1.0f);
        p().setStateEntry ("grey", "qv_z47_theme", "EXTRA");
        c.operation (ab());
        for (const auto& slot : ab().slots)
        {
            EXPECT_EQ (slot.record.values.count ("bypss"), 0u) << c.name;
            EXPECT_EQ (slot.record.values.count ("infoDump"), 0u) << c.name;
            EXPECT_TRUE (slot.record.extras.empty()) << c.name;
        }
    }
    ab().storeCurrent ("Stored");
    // Values and baseline follow different rules: bypass is left out of what a switch would apply,
    // but is kept in the baseline.
    EXPECT_EQ (ab().slots[(size_t) ab().active].baseline.count ("bypss"), 1u) << "the baseline holds every parameter";
}

TEST_F (ABSlotsTest, SwitchingNeverChangesBypassOrDisplayOptions)
{
    // A is stored while bypass is off and the theme is dark. Both are changed later with B active,
    // so a slot that had kept them would bring the old settings back on the first return to A.
    setValue (p(), "bypss", 0.0f);
    p().setStateEntry ("dark", "qv_z47_theme", "EXTRA");
    ab().storeCurrent ("A");

    ASSERT_EQ (ab().switchToSlot (1), 2);
    setValue (p(), "bypss", 1.0f);
    p().setStateEntry ("grey", "qv_z47_theme", "EXTRA");
    p().setStateEntry ("rms", "qv_z47_metermode", "EXTRA");

    // B is active when the loop starts, so each target is the other, filled slot and each pass is
    // a real switch with result 2.
    for (const int target : { 0, 1, 0 })
    {
        ASSERT_EQ (ab().switchToSlot (target), 2);
        EXPECT_EQ (valueOf (p(), "bypss"), 1.0f);
        EXPECT_EQ (p().getExtraValue ("qv_z47_theme"), "grey");
        EXPECT_EQ (p().getExtraValue ("qv_z47_metermode"), "rms");
    }
}

TEST_F (ABSlotsTest, SwitchingBackBringsBackTheLoadedPresetOfThatSlot)
{
    const auto one = bank.folder.getChildFile ("One.Vorlainepreset");
    const auto two = bank.folder.getChildFile ("Two.Vorlainepreset");
    const auto gone = bank.folder.getChildFile ("Gone.Vorlainepreset");

    // Only the live identity is set here. The switch has to write it into A along with the sound,
    // or there would be nothing to bring back.
    p().setLoadedPreset (one, "One", 111);
    ASSERT_EQ (ab().switchToSlot (1), 2);
    EXPECT_TRUE (sameIdentity (p().getLoadedPresetIdentity(), { {}, "Default", 0 })) << "what B was seeded with";

    // Goes into B when the next switch leaves it, replacing the Default identity it was seeded
    // with.
    p().setLoadedPreset (two, "Two", 222);
    p().setMissingLoadedFile (gone, "Gone");
    ASSERT_EQ (ab().switchToSlot (0), 2);
    EXPECT_TRUE (sameIdentity (p().getLoadedPresetIdentity(), { one, "One", 111 }));
    EXPECT_EQ (p().missingPath, gone) << "the missing-file pair is not the switch's";
    EXPECT_EQ (p().missingName, "Gone");

    ASSERT_EQ (ab().switchToSlot (1), 2);
    EXPECT_TRUE (sameIdentity (p().getLoadedPresetIdentity(), { two, "Two", 222 }));
}

TEST_F (ABSlotsTest, RenamesRetargetTheSlotsThatReferToTheFile)
{
    // One rename applied to one slot. The identity always starts with the name "Kick" and the time
    // 500, so an expected time of 500 means the time was kept.
    struct Case
    {
        const char* what;
        const char* slotName;
        const char* path; // relative to the scratch folder; "" for none
        const char* oldPath;
        const char* newPath;
        const char* newName;
        int64_t oldMtime, newMtime;
        const char* expectedSlotName;
        const char* expectedPath;
        const char* expectedIdentityName;
        int64_t expectedMtime;
    };
    const bool caseSensitive = juce::File::areFileNamesCaseSensitive();
    // The slot name follows only while it still equals the identity's name. The time changes only
    // if the old time given equals the stored one: 500 to 900 gives 900, while 400 or 0 keeps 500.
    // For a folder rename the rest of the path is kept, so Drums/Sub/Kick becomes Perc/Sub/Kick
    // and the new name "Perc" is not given to the preset. Matching stops at whole path parts,
    // which keeps Drumsets out of a rename of Drums.
    const Case cases[] = {
        { "a slot still showing the file's name follows it", "Kick", "Drums/Kick", "Drums/Kick", "Drums/Punch", "Punch",
          0, 0, "Punch", "Drums/Punch", "Punch", 500 },
        { "a name the user gave stays", "My kick", "Drums/Kick", "Drums/Kick", "Drums/Punch", "Punch", 0, 0, "My kick",
          "Drums/Punch", "Punch", 500 },
        { "no new name keeps both names", "Kick", "Drums/Kick", "Drums/Kick", "Perc/Kick", "", 0, 0, "Kick",
          "Perc/Kick", "Kick", 500 },
        { "old time 0 keeps the time", "Kick", "Drums/Kick", "Drums/Kick", "Drums/Kick", "", 0, 900, "Kick",
          "Drums/Kick", "Kick", 500 },
        { "a matching old time takes the new", "Kick", "Drums/Kick", "Drums/Kick", "Drums/Kick", "", 500, 900, "Kick",
          "Drums/Kick", "Kick", 900 },
        { "another old time keeps the time", "Kick", "Drums/Kick", "Drums/Kick", "Drums/Kick", "", 400, 900, "Kick",
          "Drums/Kick", "Kick", 500 },
        { "inside a renamed folder only the path follows", "Kick", "Drums/Sub/Kick", "Drums", "Perc", "Perc", 0, 0,
          "Kick", "Perc/Sub/Kick", "Kick", 500 },
        { "a sibling whose name begins the same is left alone", "Kick", "Drumsets/Kick", "Drums", "Perc", "Perc", 500,
          900, "Kick", "Drumsets/Kick", "Kick", 500 },
        { "letter case compares as the platform's paths do", "Kick", "Drums/kick", "Drums/Kick", "Drums/Punch", "Punch",
          0, 0, caseSensitive ? "Kick" : "Punch", caseSensitive ? "Drums/kick" : "Drums/Punch",
          caseSensitive ? "Kick" : "Punch", 500 },
        { "a slot without a path is left alone", "Kick", "", "", "Drums/Punch", "Punch", 0, 0, "Kick", "", "Kick",
          500 },
    };

    // An empty entry must become a File without a path. That makes the last row compare an empty
    // slot path with an empty old path, which are equal and still must not match.
    const auto fileAt = [this] (const char* rel) {
        return juce::String (rel).isEmpty() ? juce::File() : bank.folder.getChildFile (rel);
    };

    for (const auto& c : cases)
    {
        // A new pair of slots for each row, so a rename in one row cannot carry over and the
        // processor's own slots stay out of it.
        ABSlots slots { p() };
        slots.slots[0].name = c.slotName;
        slots.slots[0].identity = { fileAt (c.path), "Kick", 500 };
        // Should stay untouched in each row, which catches a rename applied to both slots without
        // comparing paths.
        slots.slots[1].identity = { bank.folder.getChildFile ("Elsewhere"), "Elsewhere", 500 };

        slots.followRename (fileAt (c.oldPath), fileAt (c.newPath), c.newName, c.oldMtime, c.newMtime);

        const auto& s = slots.slots[0];
        EXPECT_EQ (s.name, c.expectedSlotName) << c.what;
        EXPECT_EQ (s.identity.path, fileAt (c.expectedPath)) << c.what;
        EXPECT_EQ (s.identity.name, c.expectedIdentityName) << c.what;
        EXPECT_EQ (s.identity.mtime, c.expectedMtime) << c.what;
        EXPECT_TRUE (sameIdentity (slots.slots[1].identity, { bank.folder.getChildFile ("Elsewhere"), "Elsewhere", 500 }))
            << c.what << ": an unrelated slot";
    }
}

TEST_F (ABSlotsTest, AFolderMoveCarriesOnlyThePaths)
{
    const auto drums = bank.folder.getChildFile ("Drums");
    const auto perc = bank.folder.getChildFile ("Perc");
    ab().slots[0].name = "Kick";
    ab().slots[0].identity = { drums.getChildFile ("Kick.Vorlainepreset"), "Kick", 500 };
    ab().slots[1].name = "Hat";
    // Lies one folder deeper than the other preset, so the move has to keep the part Hats/ below
    // the folder that changed.
    ab().slots[1].identity = { drums.getChildFile ("Hats/Hat.Vorlainepreset"), "Hat", 600 };

    ab().followFolderMove (drums, perc);
    EXPECT_TRUE (sameIdentity (ab().slots[0].identity, { perc.getChildFile ("Kick.Vorlainepreset"), "Kick", 500 }));
    EXPECT_TRUE (sameIdentity (ab().slots[1].identity, { perc.getChildFile ("Hats/Hat.Vorlainepreset"), "Hat", 600 }));
    EXPECT_EQ (ab().slots[0].name, "Kick");

    // The processor's own rename follower moves the slots the same way.
    p().followPresetRename (perc.getChildFile ("Kick.Vorlainepreset"), drums.getChildFile ("Kick.Vorlainepreset"));
    EXPECT_EQ (ab().slots[0].identity.path, drums.getChildFile ("Kick.Vorlainepreset"));
    // Only the Kick file was renamed back, so a preset elsewhere under Perc stays where it is.
    EXPECT_EQ (ab().slots[1].identity.path, perc.getChildFile ("Hats/Hat.Vorlainepreset"));
}

TEST_F (ABSlotsTest, TheOtherSlotDiffersOnlyBeyondARelativeTolerance)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float stored, given;
        bool differs;
    };
    // The tolerance is 0.00001 times the magnitude of the value, but never less than 0.00001. At
    // 1000 it is 0.01, so a gap of 0.005 is equal and 0.02 differs. At 0.5 a gap of 0.000009 still
    // counts as equal, which scaling alone (0.000005) would not allow. NaN on either side never
    // counts as a difference.
    const Case cases[] = {
        { 1000.0f, 1000.005f, false }, // tolerance 0.01
        { -1000.0f, -1000.02f, true },
        { 0.5f, 0.500011f, true },     // tolerance 0.00001
        { 0.5f, 0.500009f, false },
        { 0.0f, 0.000011f, true },
        { 0.0f, -0.000009f, false },
        { 3.0f, 3.0f, false },
        { nan, 1.0f, false },
        { 1.0f, nan, false },
    };

    for (const auto& c : cases)
    {
        ABSlots slots { p() };
        slots.slots[1].filled = true;
        // The second entry is the same on both sides, so the ratio alone decides the outcome.
        slots.slots[1].record.values = { { "ratio", c.stored }, { "trshld", -5.0f } };
        EXPECT_EQ (slots.otherDiffersFrom ({ { "ratio", c.given }, { "trshld", -5.0f } }), c.differs)
            << c.stored << " against " << c.given;
    }

    ABSlots slots { p() };
    // Values are present but the slot is not marked as filled, so the flag and not the map decides
    // whether it is compared.
    slots.slots[1].record.values = { { "ratio", 1.0f } };
    EXPECT_FALSE (slots.otherDiffersFrom ({ { "ratio", 2.0f } })) << "an empty slot differs from nothing";
    slots.slots[1].filled = true;
    EXPECT_FALSE (slots.otherDiffersFrom ({ { "trshld", 2.0f } })) << "IDs the map lacks are not compared";

    // Slot 1 still holds ratio 1, equal to the value given below. Comparing against the active
    // slot by mistake would therefore return false.
    slots.active = 1;
    slots.slots[0].filled = true;
    slots.slots[0].record.values = { { "ratio", 5.0f } };
    EXPECT_TRUE (slots.otherDiffersFrom ({ { "ratio", 1.0f } })) << "with B active, A is the other slot";
}

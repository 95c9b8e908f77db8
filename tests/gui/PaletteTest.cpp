/*
 * The first tests compare the default palette and the three theme palettes, slot by slot, with a
 * table of reference colours. The others exercise the registry of palette owners, where a
 * component is registered with a callable and syncPaletteFor runs one of these callables: that of
 * the nearest registered ancestor, or else that of the newest living owner through a hook.
 * Registry, hook and current palette are shared by the whole process, so the fixture empties the
 * registry before and after each test. Owners are destroyed on purpose in some tests, since
 * entries outlive their components until prunePaletteOwners removes them.
 */
#include "gui/controls/Palette.h"

#include <gtest/gtest.h>

namespace
{
// One palette slot and the value it must hold in each of the four sets. The index is written out
// in the row so that a failure names the slot and does not depend on counting lines.
struct PaletteRow
{
    int index;
    uint32_t defaultSet, dark, bright, grey;
};

// Every colour of the default set and of the three theme sets.
const PaletteRow referenceRows[] = {
    { 0, 0xff1b1b1d, 0xff141414, 0xff131313, 0xff111110 },
    { 1, 0xff3a3029, 0xff22364a, 0xffd8cec8, 0xff2c2a29 },
    { 2, 0xff2a231d, 0xff1a2735, 0xffc4b9b3, 0xff1e1c1c },
    { 3, 0xff342b25, 0xff1f3144, 0xffcbc0ba, 0xff282625 },
    { 4, 0xff2e2620, 0xff1a2a3a, 0xffc6bbb5, 0xff232120 },
    { 5, 0xff3f352c, 0xff26394d, 0xffe0d7d2, 0xff302e2d },
    { 6, 0xff342b25, 0xff1f3144, 0xffcbc0ba, 0xff282625 },
    { 7, 0xff453a31, 0xff2c4259, 0xffb3a8a2, 0xff3a3736 },
    { 8, 0xff16160f, 0xff0e0e0e, 0xff0e0e0e, 0xff0e0e0e },
    { 9, 0x9e000000, 0x9e000000, 0x9e000000, 0x9e000000 },
    { 10, 0x0fffffff, 0x0fe2e8ee, 0x0f231f1d, 0x0fe4e1de },
    { 11, 0xff332a24, 0xff2a2a2a, 0xff2a2a2a, 0xff2a2a2a },
    { 12, 0xff1e1813, 0xff171717, 0xff171717, 0xff171717 },
    { 13, 0xff453a31, 0xff333333, 0xff333333, 0xff333333 },
    { 14, 0xff54473c, 0xff404040, 0xff404040, 0xff404040 },
    { 15, 0xff000000, 0xff000000, 0xff000000, 0xff000000 },
    { 16, 0x14ffffff, 0x14e4dccf, 0x14e4dccf, 0x14e4dccf },
    { 17, 0x1cffffff, 0x1ce4dccf, 0x1ce4dccf, 0x1ce4dccf },
    { 18, 0x2bffffff, 0x2be4dccf, 0x2be4dccf, 0x2be4dccf },
    { 19, 0x3dffffff, 0x3de4dccf, 0x3de4dccf, 0x3de4dccf },
    { 20, 0x0dffffff, 0x0de4dccf, 0x0de4dccf, 0x0de4dccf },
    { 21, 0xffc9c9c9, 0xff26394d, 0xffd3c8c2, 0xff302e2d },
    { 22, 0xff797979, 0xff1a2735, 0xffb3a8a2, 0xff1e1c1c },
    { 23, 0xffe4dccf, 0xffe2e8ee, 0xff231f1d, 0xffe4e1de },
    { 24, 0xffa2968a, 0xff97a6b5, 0xff665d58, 0xffa29d99 },
    { 25, 0x8ca2968a, 0x8c97a6b5, 0x8c665d58, 0x8ca29d99 },
    { 26, 0xcca2968a, 0xcc97a6b5, 0xcc665d58, 0xcca29d99 },
    { 27, 0xffd9b36a, 0xffd9b36a, 0xffd9b36a, 0xffd9b36a },
    { 28, 0xffe4dccf, 0xffe0e0e0, 0xffe0e0e0, 0xffe0e0e0 },
    { 29, 0xff1a1a16, 0xff141414, 0xff141414, 0xff141414 },
    { 30, 0xff8a8a82, 0xff808080, 0xff808080, 0xff808080 },
    { 31, 0xffffffff, 0xffe2e8ee, 0xff231f1d, 0xffe4e1de },
    { 32, 0xbfffffff, 0xbfe2e8ee, 0xbf231f1d, 0xbfe4e1de },
    { 33, 0x8cffffff, 0x8ce2e8ee, 0x8c231f1d, 0x8ce4e1de },
    { 34, 0xffffffff, 0xffe4dccf, 0xffe4dccf, 0xffe4dccf },
    { 35, 0xffffffff, 0xffe4dccf, 0xffe4dccf, 0xffe4dccf },
    { 36, 0xffffffff, 0xffe4dccf, 0xffe4dccf, 0xffe4dccf },
    { 37, 0xffffffff, 0xffe4dccf, 0xffe4dccf, 0xffe4dccf },
    { 38, 0x66ffffff, 0x66e4dccf, 0x66e4dccf, 0x66e4dccf },
    { 39, 0xffffffff, 0xffe4dccf, 0xffe4dccf, 0xffe4dccf },
    { 40, 0xbfffffff, 0xbfe4dccf, 0xbfe4dccf, 0xbfe4dccf },
    { 41, 0xa6ffffff, 0xa6e4dccf, 0xa6e4dccf, 0xa6e4dccf },
    { 42, 0xffffffff, 0xffe4dccf, 0xffe4dccf, 0xffe4dccf },
    { 43, 0xff000000, 0xff000000, 0xff000000, 0xff000000 },
    { 44, 0xff000000, 0xffe2e8ee, 0xff231f1d, 0xffe4e1de },
    { 45, 0xffffffff, 0xffe2e8ee, 0xff231f1d, 0xffe4e1de },
    { 46, 0xffa05a14, 0xffcf8a3d, 0xffcf8a3d, 0xffcf8a3d },
    { 47, 0x00000000, 0x00000000, 0x00000000, 0x00000000 },
    { 48, 0xffe8a83c, 0xffe8a83c, 0xffe8a83c, 0xffe8a83c },
    { 49, 0xffe8a83c, 0xffe8a83c, 0xffe8a83c, 0xffe8a83c },
    { 50, 0xffffa500, 0xffffa500, 0xffffa500, 0xffffa500 },
    { 51, 0x38a05a14, 0x38cf8a3d, 0x38cf8a3d, 0x38cf8a3d },
    { 52, 0x4ca05a14, 0x4ccf8a3d, 0x4ccf8a3d, 0x4ccf8a3d },
    { 53, 0xff443a32, 0xff2c3e52, 0xffe0d8d3, 0xff363433 },
    { 54, 0x38a05a14, 0x38cf8a3d, 0x38cf8a3d, 0x38cf8a3d },
    { 55, 0x66a05a14, 0x66cf8a3d, 0x66cf8a3d, 0x66cf8a3d },
    { 56, 0xff55524a, 0xff3a3a3a, 0xff3a3a3a, 0xff3a3a3a },
    { 57, 0x33000000, 0x33000000, 0x33000000, 0x33000000 },
    { 58, 0x33000000, 0x33000000, 0x33000000, 0x33000000 },
    { 59, 0x8c000000, 0x8c000000, 0x8c000000, 0x8c000000 },
    { 60, 0x4cffffff, 0x4ce4dccf, 0x4ce4dccf, 0x4ce4dccf },
    { 61, 0x59ffa500, 0x59ffa500, 0x59ffa500, 0x59ffa500 },
    { 62, 0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000 },
    { 63, 0xff49a75b, 0xff49a75b, 0xff49a75b, 0xff49a75b },
    { 64, 0xffadff2f, 0xffadff2f, 0xffadff2f, 0xffadff2f },
    { 65, 0xff006400, 0xff006400, 0xff006400, 0xff006400 },
    { 66, 0xff8b0000, 0xff8b0000, 0xff8b0000, 0xff8b0000 },
    { 67, 0xff6b5a4b, 0xff3d5670, 0xffa0948d, 0xff4a4644 },
    { 68, 0x736b5a4b, 0x733d5670, 0x73a0948d, 0x734a4644 },
    { 69, 0xff7e6f62, 0xff566c82, 0xffaca19b, 0xff615e5c },
    { 70, 0xff322a23, 0xff1e2d3d, 0xffb3aca8, 0xff262424 },
    { 71, 0xff655547, 0xff4a4a4a, 0xff4a4a4a, 0xff4a4a4a },
    { 72, 0xff3f3f3a, 0xff2e2e2e, 0xff2e2e2e, 0xff2e2e2e },
    { 73, 0x40ffffff, 0x40e4dccf, 0x40e4dccf, 0x40e4dccf },
    { 74, 0x8cffffff, 0x8ce4dccf, 0x8ce4dccf, 0x8ce4dccf },
    { 75, 0x66ffffff, 0x66e4dccf, 0x66e4dccf, 0x66e4dccf },
    { 76, 0x29ffffff, 0x29e4dccf, 0x29e4dccf, 0x29e4dccf },
    { 77, 0x73ffffff, 0x73e2e8ee, 0x73231f1d, 0x73e4e1de },
    { 78, 0xff000000, 0x8ce2e8ee, 0x8c231f1d, 0x8ce4e1de },
    { 79, 0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000 },};

TEST (PaletteSets, DefaultAndThemeSetsHoldTheReferenceColours)
{
    // The default set is written into a palette the caller owns, while the theme sets come back as
    // references to shared objects; that is why only this one needs a fill step.
    Palette fresh;
    makeDefaultPalette (fresh);
    const auto& dark = paletteForTheme (0);
    const auto& bright = paletteForTheme (1);
    const auto& grey = paletteForTheme (2);

    // Ties the table to the palette's size: a slot added to Palette without a row here stops the
    // test at once instead of going unchecked. The rows run from 0 to 79, which makes 80.
    ASSERT_EQ (std::size (referenceRows), (size_t) Palette::size);
    for (const auto& row : referenceRows)
    {
        SCOPED_TRACE (row.index);
        EXPECT_EQ (fresh.argb[(size_t) row.index], row.defaultSet);
        EXPECT_EQ (dark.argb[(size_t) row.index], row.dark);
        EXPECT_EQ (bright.argb[(size_t) row.index], row.bright);
        EXPECT_EQ (grey.argb[(size_t) row.index], row.grey);
    }
}

TEST (PaletteSets, UnknownThemesGiveTheBrightSetAndSetsAreShared)
{
    // Addresses are compared, not colours, so this also proves that no copy is made per call. Both
    // 3, above the known range of 0 to 2, and -1, below it, fall back to theme 1.
    EXPECT_EQ (&paletteForTheme (1), &paletteForTheme (3));
    EXPECT_EQ (&paletteForTheme (1), &paletteForTheme (-1));
    EXPECT_EQ (&paletteForTheme (0), &paletteForTheme (0));
    EXPECT_NE (&paletteForTheme (0), &paletteForTheme (2));
}

// Tests of the registry run in a fixture that starts and ends with an empty registry.
class PaletteRegistry : public ::testing::Test
{
protected:
    // Clearing on both sides keeps entries left by earlier code in the process out of a test, and
    // a test's own entries out of later ones.
    void SetUp() override { clearRegistry(); }
    void TearDown() override { clearRegistry(); }

    // Emptying the list does not touch the hook, so the prune comes second: it then finds no owner
    // left and drops the hook as well. In the other order the hook could still call a callable of
    // a finished test.
    static void clearRegistry()
    {
        paletteOwners().clear();
        prunePaletteOwners();
    }

    // The names of the callables that ran, in order, so a test can tell which owner was chosen and
    // also that no other one was.
    std::vector<std::string> calls;
    // Makes a callable that only logs its name. It captures the fixture, so it must not be called
    // after the test; TearDown removes the registrations before the fixture goes away.
    std::function<void()> recorder (std::string name)
    {
        return [this, name] { calls.push_back (name); };
    }
};

TEST_F (PaletteRegistry, RegisteringTwiceKeepsOneEntryAtTheEndWithTheNewerCallable)
{
    juce::Component a, b;
    registerPaletteOwner (&a, recorder ("a1"));
    registerPaletteOwner (&b, recorder ("b"));
    registerPaletteOwner (&a, recorder ("a2"));

    ASSERT_EQ (paletteOwners().size(), 2u);
    // The entries go from a1, b to b, a2: the second registration replaces the first and also
    // counts as the newest, which matters for the hook.
    EXPECT_EQ (paletteOwners().back().component, &a);
    syncPaletteFor (&a);
    EXPECT_EQ (calls, std::vector<std::string> ({ "a2" }));
}

TEST_F (PaletteRegistry, NullOwnerOrEmptyCallableRegistersNothing)
{
    juce::Component a;
    // Both halves of an entry are required. The hook stays empty as well, because only an accepted
    // registration installs it.
    registerPaletteOwner (nullptr, recorder ("x"));
    registerPaletteOwner (&a, {});
    EXPECT_TRUE (paletteOwners().empty());
    EXPECT_FALSE ((bool) paletteSyncHook());
}

TEST_F (PaletteRegistry, ChildSyncsThroughTheNearestRegisteredAncestor)
{
    juce::Component editorA, editorB, panel, row;
    editorA.addChildComponent (panel);
    panel.addChildComponent (row);
    registerPaletteOwner (&editorA, recorder ("A"));
    registerPaletteOwner (&editorB, recorder ("B"));

    // The search climbs from row over panel to editorA, two levels up. editorB was registered
    // later but is no ancestor, so being newest does not help it. The children were added hidden,
    // and visibility plays no part.
    syncPaletteFor (&row);
    EXPECT_EQ (calls, std::vector<std::string> ({ "A" }));
}

TEST_F (PaletteRegistry, UnhostedComponentSyncsThroughTheHookOfTheNewestLiveOwner)
{
    juce::Component older, loose;
    registerPaletteOwner (&older, recorder ("older"));
    {
        // Held by a pointer in an inner scope so that the owner dies at the closing brace while
        // its entry stays in the list.
        auto newer = std::make_unique<juce::Component>();
        registerPaletteOwner (newer.get(), recorder ("newer"));
        syncPaletteFor (&loose);
        EXPECT_EQ (calls.back(), "newer");
    }
    // The destroyed owner is still listed but is skipped by the hook.
    ASSERT_EQ (paletteOwners().size(), 2u);
    // A component without a registered ancestor and a null component take the same route through
    // the hook. The hook has to look for a living owner at each call, for the owner it used a
    // moment ago is gone.
    syncPaletteFor (&loose);
    syncPaletteFor (nullptr);
    EXPECT_EQ (calls, std::vector<std::string> ({ "newer", "older", "older" }));
}

TEST_F (PaletteRegistry, DestroyedOwnerIsSkippedByTheAncestorSearch)
{
    juce::Component survivor;
    auto child = std::make_unique<juce::Component>();
    auto owner = std::make_unique<juce::Component>();
    owner->addChildComponent (*child);
    registerPaletteOwner (owner.get(), recorder ("gone"));
    registerPaletteOwner (&survivor, recorder ("survivor"));
    // The child is detached first and survives its owner, since a JUCE component does not delete
    // its children. It then has no parent, so the sync has to reach the survivor by way of the
    // hook.
    owner->removeChildComponent (child.get());
    owner.reset();

    syncPaletteFor (child.get());
    EXPECT_EQ (calls, std::vector<std::string> ({ "survivor" }));

    // Of the two entries only the dead one is removed; up to here the dead entry was skipped, not
    // erased.
    prunePaletteOwners();
    EXPECT_EQ (paletteOwners().size(), 1u);
}

TEST_F (PaletteRegistry, EmptyRegistryLeavesThePaletteAsItIs)
{
    // A reference to the shared palette, not a copy: the assignment below changes the current
    // palette itself, and what the owner's callable writes later shows up here.
    auto& palette = currentPalette();
    palette = paletteForTheme (0);
    juce::Component c;
    // With no owner and no hook the call has nothing to run and must leave every colour alone.
    syncPaletteFor (&c);
    EXPECT_EQ (palette, paletteForTheme (0));
    EXPECT_FALSE ((bool) paletteSyncHook());

    // Pruning the last owner clears the hook; the palette keeps its contents.
    {
        // The owner lives only in this scope, so it is already destroyed when the prune looks at
        // it. Its callable has run by then, and the colours it wrote must stay although nobody is
        // left to sync them.
        juce::Component owner;
        registerPaletteOwner (&owner, [] { currentPalette() = paletteForTheme (2); });
        syncPaletteFor (&owner);
    }
    prunePaletteOwners();
    EXPECT_FALSE ((bool) paletteSyncHook());
    EXPECT_EQ (palette, paletteForTheme (2));
}
} // namespace

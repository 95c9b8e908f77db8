/*
 * Drives the preset bank's save, rename, folder, delete and description flows against real files,
 * then compares the returned status sentence and flags with what is on disk. Most flows run in two
 * steps: an open or ask call records what the user saw, and a commit call checks the disk again
 * before it acts, so the tests change files between the two. The fixture shares one processor, one
 * session and one scratch folder, and a preset must be loaded before SAVE has something to
 * overwrite. After a successful change the tests also follow the loaded identity, the A/B slots
 * and the stars, which have to move with the file. The last tests kill a save or slip a file in
 * during one to show that existing content survives.
 */
#include "presets/BankActions.h"

#include "PresetTestSupport.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Trash.h"
#include "presets/AtomicFile.h"
#include "presets/CaseFolding.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorPresetSession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace bankactions;

// Every entry below a folder with what identifies its state: kind, size, time, inode.
using Tree = std::map<std::string, std::string>;

// Fills the tree by recursion with the full path as key, so one map covers the whole hierarchy. A
// folder is entered in the map before its contents, and entries at depth 32 are recorded but not
// descended into.
void collect (const juce::File& folder, Tree& tree, int depth)
{
    for (const auto& name : platform::listFolder (folder))
    {
        const auto entry = folder.getChildFile (name);
        struct stat st {};
        // lstat describes a symbolic link itself and not its target, so a link that is replaced or
        // redirected shows up as a change. An entry that vanished since the listing is skipped.
        if (::lstat (entry.getFullPathName().toRawUTF8(), &st) != 0)
            continue;
        // Nanoseconds and the inode are part of the state because a file replaced by another of
        // the same size within the same second would otherwise look untouched.
        tree[entry.getFullPathName().toStdString()] = std::to_string (st.st_mode) + "/" + std::to_string (st.st_size) + "/"
                                                     + std::to_string (st.st_mtim.tv_sec) + "." + std::to_string (st.st_mtim.tv_nsec)
                                                     + "/" + std::to_string (st.st_ino);
        // The mode comes from lstat, so a link to a folder does not count as a folder here and the
        // walk cannot be led out of the home or round in a circle.
        if (S_ISDIR (st.st_mode) && depth < 32)
            collect (entry, tree, depth + 1);
    }
}

// The whole temporary home, without the settings file's folder and the folders above it (stars
// may be saved there).
Tree snapshotHome()
{
    Tree tree;
    collect (platform::currentRoots().home, tree, 0);
    // Both tests below are "starts with" checks, as rfind with position 0 matches at the front
    // only. With settings at /h/.config/app, the first drops /h/.config/app and what lies in it,
    // the second drops /h/.config. Those upper folders must go too, because creating the settings
    // folder changes their times.
    const auto settings = globalSettingsFile().getParentDirectory().getFullPathName().toStdString();
    for (auto it = tree.begin(); it != tree.end();)
        it = (it->first.rfind (settings, 0) == 0 || settings.rfind (it->first + "/", 0) == 0) ? tree.erase (it) : std::next (it);
    return tree;
}

// The paths added, removed or changed between two snapshots.
std::set<std::string> differences (const Tree& before, const Tree& after)
{
    // Two passes are needed: the first finds removed and changed paths, the second finds paths
    // that are new. Creating or removing an entry also changes the time of the folder that holds
    // it, so that folder is normally in the result as well.
    std::set<std::string> changed;
    for (const auto& [path, state] : before)
        if (auto it = after.find (path); it == after.end() || it->second != state)
            changed.insert (path);
    for (const auto& [path, state] : after)
        if (before.count (path) == 0)
            changed.insert (path);
    return changed;
}

// A failed read returns a marker text and not an empty string, so a damaged or absent file cannot
// pass for a preset whose note is empty.
juce::String noteOf (const juce::File& file)
{
    LoadedPresetRecord record;
    return readPresetFile (file, record) ? record.note : juce::String ("<unreadable>");
}

// Shared setup for the tests that need a processor. The session keeps working on the processor it
// is built with, so the processor has to be declared before it: members are constructed in the
// order of declaration and destroyed in reverse.
class BankActionsTest : public ::testing::Test
{
protected:
    // Stars and trashed files outlive a single test on disk. Both are cleared before and after,
    // because tests expect exact star lists and expect a trashed file under its plain name, which
    // a leftover of the same name would prevent.
    void SetUp() override
    {
        globalSettingsFile().deleteRecursively();
        platform::homeTrashFolder().deleteRecursively();
    }
    void TearDown() override
    {
        globalSettingsFile().deleteRecursively();
        platform::homeTrashFolder().deleteRecursively();
    }

    // The path is relative to the scratch folder and may name subfolders that do not exist yet,
    // such as "Drums/Deep/Tom.Vorlainepreset"; the write creates them. EXPECT is used because
    // ASSERT needs a function that returns void.
    juce::File makePreset (const juce::String& rel, const juce::String& note = {}, const juce::StringArray& tags = {})
    {
        const auto file = bank.folder.getChildFile (rel);
        LoadedPresetRecord record;
        record.name = file.getFileNameWithoutExtension();
        record.note = note;
        record.tags = tags;
        record.values = { { "ratio", 4.0f } };
        EXPECT_TRUE (writePresetFile (file, record, nullptr)) << rel;
        return file;
    }

    // Loads the file's identity as the browser would, with both A/B slots on it.
    void load (const juce::File& file)
    {
        // This also records the file's current time as the one known to the session. Calling load
        // again after another program's change therefore makes the file saveable again.
        processor.setLoadedPresetFromFile (file, file.getFileNameWithoutExtension());
        processor.abSlots.resetBoth (file.getFileNameWithoutExtension());
    }

    // Imitates a change by another program without touching the content. Five seconds are added
    // and the rest is cut to whole seconds: 10250 ms becomes 15250 and is stored as 15 s. The time
    // thus moves forward by more than four seconds, enough to show on a disk with coarse times.
    static void bumpTime (const juce::File& file)
    {
        const auto t = fileTimeMs (file) + 5000;
        const struct timespec times[2] = { { (time_t) (t / 1000), 0 }, { (time_t) (t / 1000), 0 } };
        ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
    }

    // Stars are looked up by their path relative to the bank, so star checks go through this
    // conversion.
    static juce::String rel (const juce::File& f) { return toBankRelativePath (f); }

    PluginProcessor processor;
    ProcessorPresetSession session { processor };
    presettest::BankScratch bank;
};

//==================================================================================================
// Typed names: each is refused with its sentence, touching nothing anywhere, or acts inside the
// bank folder it was typed for and nowhere else.
struct NameCase
{
    // One typed name with the result expected from each of the three flows that accept a name. The
    // flows differ because a preset gets a file extension and a folder does not.
    juce::String name;
    const char* saveAs;    // expected sentence, or "ok"
    const char* rename;
    const char* newFolder;
};

// These strings live for the whole run because the table keeps raw pointers into them. Built as
// locals inside nameCases, they would leave the table with dangling pointers once it returned.
const juce::String tooLong = "That name is too long (the limit is 227 bytes - accented or emoji characters cost 2-4 bytes each).";
const juce::String forbidden = "Names cannot contain  / \\ : * ? \" < > |";
const juce::String hidden = "A leading dot makes a hidden file the browser cannot show.";

std::vector<NameCase> nameCases()
{
    const auto ok = "ok";
    const auto longName = juce::String::repeatedString ("a", 255);
    // The limit counts bytes, not characters. 227 plain letters are just accepted, while 114
    // accented letters at 2 bytes each make 228 bytes and are refused by one, although they are
    // far fewer characters.
    const auto atLimit = juce::String::repeatedString ("b", 227);
    const auto accented = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 114); // 228 bytes
    // Some rows also fix the order of the checks: "../escape" breaks both the dot rule and the
    // slash rule and must report the forbidden characters. "Taken" exists as a preset file with an
    // extension, so a folder may still have that name. "Shelf" exists as a folder, so a preset may
    // have it.
    return {
        { "", "The name is empty.", "The name is empty.", "The name is empty." },
        { "   ", "The name is empty.", "The name is empty.", "The name is empty." },
        { "a/b", forbidden.toRawUTF8(), forbidden.toRawUTF8(), forbidden.toRawUTF8() },
        { "../escape", forbidden.toRawUTF8(), forbidden.toRawUTF8(), forbidden.toRawUTF8() },
        { "..", hidden.toRawUTF8(), hidden.toRawUTF8(), hidden.toRawUTF8() },
        { ".hidden", hidden.toRawUTF8(), hidden.toRawUTF8(), hidden.toRawUTF8() },
        { "/etc/passwd", forbidden.toRawUTF8(), forbidden.toRawUTF8(), forbidden.toRawUTF8() },
        { "~root", "Names cannot start with ~ (it reads as a folder path).", "Names cannot start with ~ (it reads as a folder path).",
          "Names cannot start with ~ (it reads as a folder path)." },
        { longName, tooLong.toRawUTF8(), tooLong.toRawUTF8(), tooLong.toRawUTF8() },
        { accented, tooLong.toRawUTF8(), tooLong.toRawUTF8(), tooLong.toRawUTF8() },
        { atLimit, ok, ok, ok },
        { juce::String::fromUTF8 ("Sn\xc3\xa4re \xe2\x98\x83 \xf0\x9f\xa5\x81"), ok, ok, ok },
        { "kick", ok, ok, ok }, // "Kick" exists: on this disk the case twin is another name
        { "$HOME", ok, ok, ok },
        { "`touch pwned`", ok, ok, ok },
        { "it's", ok, ok, ok },
        { "\"quoted\"", forbidden.toRawUTF8(), forbidden.toRawUTF8(), forbidden.toRawUTF8() },
        { "CON", "That name is reserved on Windows.", "That name is reserved on Windows.", "That name is reserved on Windows." },
        { "Mix_temp1f", "Names cannot end with _temp and a hex number (a save uses that form).",
          "Names cannot end with _temp and a hex number (a save uses that form).",
          "Names cannot end with _temp and a hex number (a save uses that form)." },
        { "Taken", "\"Taken\" is taken here. Pick another name, or rename the other one first.",
          "\"Taken\" already exists there. Nothing was renamed.", ok },
        { "Shelf", ok, ok, "Folder \"Shelf\" already exists." },
    };
}

TEST_F (BankActionsTest, TypedNamesAreRefusedWithTheirSentenceOrActOnlyInsideTheBankFolder)
{
    // The counter gives each pair of name and flow its own folder, 21 names times 3 flows, so a
    // file made by one case cannot cause a clash in the next.
    int n = 0;
    for (const auto& c : nameCases())
    {
        for (int flow = 0; flow < 3; ++flow)
        {
            const auto folder = bank.folder.getChildFile ("case" + juce::String (n++));
            ASSERT_TRUE (folder.getChildFile ("Shelf").createDirectory());
            makePreset (folder.getFileName() + "/Taken.Vorlainepreset");
            const auto kick = makePreset (folder.getFileName() + "/Kick.Vorlainepreset", "the other kick");
            const auto orig = makePreset (folder.getFileName() + "/Orig.Vorlainepreset");

            // Taken after the fixtures are written, so that the difference holds nothing but the
            // effects of the flow. The call that opens RENAME falls between the two snapshots too
            // and must therefore leave the disk alone.
            const auto before = snapshotHome();
            Outcome o;
            juce::String expected;
            if (flow == 0)
            {
                expected = c.saveAs;
                // The flag true selects SAVE AS, which uses the typed name and the given folder.
                // With false the loaded preset's own file is written.
                o = commitSave (session, true, c.name, "note", "warm", folder);
            }
            else if (flow == 1)
            {
                expected = c.rename;
                const auto opened = openRenamePreset (orig);
                ASSERT_TRUE (opened.open);
                o = commitRenamePreset (session, opened, c.name, "note", "warm", {});
            }
            else
            {
                expected = c.newFolder;
                // An empty first file means "create a folder in the second one". A first file that
                // is set means "rename that folder", as the folder tests further down do.
                o = commitFolderName (session, {}, folder, c.name, {});
            }
            const auto changed = differences (before, snapshotHome());
            const auto what = "flow " + std::to_string (flow) + " name [" + c.name.toStdString() + "]";

            if (expected != "ok")
            {
                EXPECT_EQ (o.status, expected) << what;
                EXPECT_FALSE (o.closePanel) << what;
                // Reading the first element of the set is fine even though it is expected to be
                // empty: the message is evaluated only when the check fails, and then there is at
                // least one path.
                EXPECT_TRUE (changed.empty()) << what << ": " << *changed.begin();
                continue;
            }

            EXPECT_TRUE (o.closePanel) << what << ": " << o.status;
            // The name is expected on disk after trimming, with the extension for presets and bare
            // for a folder.
            const auto target = folder.getChildFile (casefold::trimWhiteSpace (c.name) + (flow == 2 ? "" : ".Vorlainepreset"));
            EXPECT_EQ (platform::entryKind (target), flow == 2 ? platform::EntryKind::folder : platform::EntryKind::file) << what;
            // The case folder itself is allowed in the set because a new, removed or renamed entry
            // changes its time.
            for (const auto& path : changed)
                EXPECT_TRUE (juce::File (path) == folder || juce::File (path).isAChildOf (folder)) << what << " touched " << path;
            // Guards the "kick" row: on a disk that tells case apart, "kick" and "Kick" are two
            // files, and the older one must keep its content.
            EXPECT_EQ (noteOf (kick), "the other kick") << what;
            if (flow == 1)
            {
                EXPECT_FALSE (orig.exists()) << what;
            }
        }
    }
}

//==================================================================================================
TEST_F (BankActionsTest, SaveOverWritesInPlaceAndRechecksTheDiskAtCommit)
{
    const auto file = makePreset ("Bus.Vorlainepreset", "old note", { "glue" });
    load (file);

    const auto opened = openSave (session, false, {});
    ASSERT_TRUE (opened.open);
    EXPECT_EQ (opened.name, "Bus");
    EXPECT_EQ (opened.description, "old note");
    EXPECT_EQ (opened.tags, "glue");

    // With SAVE the typed name has no effect, so passing "ignored" must still write to Bus.
    auto o = commitSave (session, false, "ignored", "new note", "glue, bus", bank.folder);
    EXPECT_EQ (o.status, "Saved Bus");
    EXPECT_TRUE (o.closePanel && o.presetLoaded);
    EXPECT_EQ (noteOf (file), "new note");
    // The exact listing shows that no temporary and no second copy is left beside the preset.
    EXPECT_EQ (platform::listFolder (bank.folder), juce::StringArray { "Bus.Vorlainepreset" });
    // The session has to take over the time of its own write. Otherwise the next SAVE would take
    // that write for a change by another program and refuse.
    EXPECT_EQ (processor.getLoadedPresetMtime(), fileTimeMs (file));

    // Changed by another program after the load: refused, nothing written.
    bumpTime (file);
    const auto changedTime = fileTimeMs (file);
    o = commitSave (session, false, {}, "mine", {}, bank.folder);
    EXPECT_EQ (o.status, "Changed on disk since you loaded it (another instance, or Explorer). Reload it, or use SAVE AS.");
    EXPECT_FALSE (o.closePanel);
    EXPECT_EQ (fileTimeMs (file), changedTime);
    EXPECT_EQ (noteOf (file), "new note");

    // Gone between opening and committing.
    load (file);
    // The load just before brings the known time up to date, so the missing file is the sole
    // reason left for the refusal.
    ASSERT_TRUE (file.deleteFile());
    o = commitSave (session, false, {}, "mine", {}, bank.folder);
    EXPECT_EQ (o.status, "The loaded preset's file is gone (moved or deleted outside Z47). Use SAVE AS.");
    EXPECT_FALSE (file.exists());

    // The host restored a state without a loaded preset.
    processor.clearLoadedPreset();
    o = commitSave (session, false, {}, "mine", {}, bank.folder);
    EXPECT_EQ (o.status, "There is nothing loaded to overwrite any more (the host restored this session's state). Use SAVE AS.");
    // This refusal closes the panel, unlike the changed-on-disk one, which leaves it open with the
    // typed text.
    EXPECT_TRUE (o.closePanel);
}

TEST_F (BankActionsTest, SaveAsRefusesTheLoadedPresetAndANameTakenMeanwhile)
{
    const auto file = makePreset ("Lead.Vorlainepreset");
    load (file);
    // Typing the loaded preset's own name gets a sentence that points to SAVE, not the general one
    // for a taken name.
    auto o = commitSave (session, true, "Lead", {}, {}, bank.folder);
    EXPECT_EQ (o.status, "That IS the loaded preset. Use SAVE.");

    o = commitSave (session, true, "Lead 2", "second", "a, b", bank.folder);
    EXPECT_EQ (o.status, "Saved Lead 2");
    const auto saved = bank.folder.getChildFile ("Lead 2.Vorlainepreset");
    EXPECT_EQ (noteOf (saved), "second");
    // SAVE AS also switches the session to the new file, so a following SAVE goes to "Lead 2" and
    // no longer to "Lead".
    EXPECT_EQ (processor.getLoadedPresetPath(), saved);

    // Field checks run before anything is written.
    o = commitSave (session, true, "Lead 3", juce::String::repeatedString ("x", 205), {}, bank.folder);
    // 205 characters against a limit of 200 gives the 5 in the sentence.
    EXPECT_EQ (o.status, "Description is 5 characters over; the strip shows 200.");
    // Tags are compared without regard to case. The sentence names the later spelling first, then
    // the one it collides with.
    o = commitSave (session, true, "Lead 3", {}, "warm, Warm", bank.folder);
    EXPECT_EQ (o.status, "\"Warm\" and \"warm\" are the same tag (case does not make two). Remove one.");
    EXPECT_FALSE (bank.folder.getChildFile ("Lead 3.Vorlainepreset").exists());

    // SAVE AS from a view is refused before the panel opens.
    EXPECT_FALSE (openSave (session, true, "Favorites").open);
    // The third argument is the name of the view the browser is showing. A plain folder passes it
    // empty, as in the SAVE test above, and is allowed.
    EXPECT_EQ (openSave (session, true, "Search").status,
               "Pick a folder on the left to save into; Search is a view, not a folder. SAVE (overwrite the loaded "
               "preset) still works from here.");
}

TEST_F (BankActionsTest, SavingADefaultLookalikeInTheRootSaysTheDefaultIsKept)
{
    // This preset goes directly into the bank root, outside the scratch folder, so the test has to
    // delete it itself.
    const auto root = getBankFolder();
    const auto lookalike = root.getChildFile ("Default 2.Vorlainepreset");
    LoadedPresetRecord record;
    record.name = "Default 2";
    ASSERT_TRUE (writePresetFile (lookalike, record, nullptr));
    load (lookalike);
    auto o = commitSave (session, false, {}, {}, {}, root);
    EXPECT_EQ (o.status, "Saved Default 2 - your startup Default is kept unchanged");
    lookalike.deleteFile();

    // The extra sentence depends on the place as well as the name: a similar name inside a
    // subfolder saves with the plain status.
    const auto inFolder = makePreset ("Default 3.Vorlainepreset");
    load (inFolder);
    o = commitSave (session, false, {}, {}, {}, bank.folder);
    EXPECT_EQ (o.status, "Saved Default 3");
}

TEST_F (BankActionsTest, ARoleSuffixedStemIsSavedThenRenamedAndStaysWhenTheNameIsTaken)
{
    // The bytes spell a long dash, so the stem is "Vox", a dash and "MID". SAVE drops the dash and
    // the role and leaves "Vox" as the file name.
    const auto suffixed = makePreset (juce::String::fromUTF8 ("Vox \xe2\x80\x94 MID.Vorlainepreset"));
    load (suffixed);
    juce::String sentence;
    ASSERT_TRUE (toggleFavourite (suffixed, sentence));

    auto o = commitSave (session, false, {}, "plain now", {}, bank.folder);
    const auto plain = bank.folder.getChildFile ("Vox.Vorlainepreset");
    EXPECT_EQ (o.status, "Saved Vox");
    EXPECT_FALSE (suffixed.exists());
    EXPECT_EQ (noteOf (plain), "plain now");
    // The content is written first and the file renamed after it, so everything that pointed to
    // the old path has to follow: the loaded path, the star and the slot. The old path is reported
    // as changed.
    EXPECT_EQ (processor.getLoadedPresetPath(), plain);
    EXPECT_TRUE (loadFavourites().contains (rel (plain)));
    EXPECT_EQ (processor.abSlots.slots[0].identity.path, plain);
    EXPECT_EQ (o.changedPaths, juce::Array<juce::File> { suffixed });

    // When the stripped name is taken, checkSaveOver refuses before writing.
    const auto again = makePreset (juce::String::fromUTF8 ("Pad \xe2\x80\x94 SIDE.Vorlainepreset"), "kept");
    // Here the short name is occupied before the save begins, so both files keep their notes. The
    // last test of the document covers the other case, where the name is taken only after the
    // check.
    const auto other = makePreset ("Pad.Vorlainepreset", "other");
    load (again);
    o = commitSave (session, false, {}, "new", {}, bank.folder);
    EXPECT_EQ (o.status, "Renaming to \"Pad\" would overwrite an existing preset. Rename or delete it first.");
    EXPECT_EQ (noteOf (again), "kept");
    EXPECT_EQ (noteOf (other), "other");
}

TEST_F (BankActionsTest, StartupDefaultKeepsItsNoteAndTags)
{
    presettest::DefaultGuard guard;
    auto o = saveAsStartupDefault (session);
    EXPECT_EQ (o.status, "Saved as the startup default (in the bank root); every new insert of Z47 starts here. Save over "
                         "it again to change it.");
    LoadedPresetRecord record;
    ASSERT_TRUE (readPresetFile (getDefaultPresetFile(), record));
    EXPECT_EQ (record.note, "Loaded on every new instance of Z47.");

    // Changes the note and tags in the file itself. The second save stores the current sound again
    // and has to read these back from the existing file, or the standard note would replace them.
    ASSERT_TRUE (rewritePresetNoteAndTags (getDefaultPresetFile(), "my start", { "home" }));
    o = saveAsStartupDefault (session);
    ASSERT_TRUE (readPresetFile (getDefaultPresetFile(), record));
    EXPECT_EQ (record.note, "my start");
    EXPECT_EQ (record.tags, juce::StringArray { "home" });
}

//==================================================================================================
TEST_F (BankActionsTest, RenamingTheLoadedPresetCarriesTheNameSlotsStarsAndPreLoadState)
{
    // The order matters: remembering the state while Prev is loaded ties the pre-load state to
    // Prev, and loading Kick afterwards makes Kick the current one. Each rename below can then be
    // checked against its own holder of the path.
    const auto previous = makePreset ("Prev.Vorlainepreset");
    const auto kick = makePreset ("Kick.Vorlainepreset", "punchy", { "drums" });
    load (previous);
    processor.rememberPreviousState();
    load (kick);
    processor.abSlots.slots[1].name = "my B"; // a name the user gave stays
    juce::String sentence;
    ASSERT_TRUE (toggleFavourite (kick, sentence));

    const auto opened = openRenamePreset (kick);
    ASSERT_TRUE (opened.open);
    EXPECT_EQ (opened.description, "punchy");
    // The blanks around the typed name are trimmed, so "  Kick Hard " becomes the file name and
    // loaded name "Kick Hard".
    const auto o = commitRenamePreset (session, opened, "  Kick Hard ", "punchier", "drums, hard", "Kick");
    const auto renamed = bank.folder.getChildFile ("Kick Hard.Vorlainepreset");

    EXPECT_EQ (o.status, "Renamed to Kick Hard");
    EXPECT_TRUE (o.presetRenamed && o.setLoadedName);
    EXPECT_EQ (o.loadedName, "Kick Hard");
    EXPECT_EQ (o.selectPath, renamed);
    EXPECT_EQ (o.changedPaths, juce::Array<juce::File> { kick });
    EXPECT_FALSE (kick.exists());

    LoadedPresetRecord record;
    ASSERT_TRUE (readPresetFile (renamed, record));
    EXPECT_EQ (record.note, "punchier");
    EXPECT_EQ (record.tags, (juce::StringArray { "drums", "hard" }));

    const auto identity = processor.getLoadedPresetIdentity();
    EXPECT_EQ (identity.path, renamed);
    EXPECT_EQ (identity.name, "Kick Hard");
    // The rename also writes a new note and new tags into the file. The known time has to match
    // the result, in the processor and in both slots, or SAVE would refuse after the user's own
    // rename.
    EXPECT_EQ (identity.mtime, fileTimeMs (renamed)) << "an unchanged file stays saveable";
    for (const auto& slot : processor.abSlots.slots)
    {
        EXPECT_EQ (slot.identity.path, renamed);
        EXPECT_EQ (slot.identity.name, "Kick Hard");
        EXPECT_EQ (slot.identity.mtime, fileTimeMs (renamed));
    }
    // Slot 0 still carried the file's stem as its name and follows the rename. Slot 1 had a
    // different name and keeps it, although its path and identity move.
    EXPECT_EQ (processor.abSlots.slots[0].name, "Kick Hard");
    EXPECT_EQ (processor.abSlots.slots[1].name, "my B");

    EXPECT_TRUE (loadFavourites().contains (rel (renamed)));
    EXPECT_FALSE (loadFavourites().contains (rel (kick)));

    // The pre-load state is kept; renaming its own file carries it too.
    const auto openedPrev = openRenamePreset (previous);
    // The remembered state holds a path too. Without the update, going back would restore an
    // identity that points to a file which no longer exists.
    ASSERT_TRUE (commitRenamePreset (session, openedPrev, "Prev 2", {}, {}, "Kick Hard").closePanel);
    ASSERT_TRUE (processor.restorePreviousState());
    EXPECT_EQ (processor.getLoadedPresetPath(), bank.folder.getChildFile ("Prev 2.Vorlainepreset"));

    // SAVE works on the renamed file without a changed-on-disk refusal.
    load (renamed);
    EXPECT_EQ (commitSave (session, false, {}, {}, {}, bank.folder).status, "Saved Kick Hard");
}

TEST_F (BankActionsTest, RenameRechecksTheDiskAndNeverReplacesACaseTwin)
{
    // The two names differ only in case, so this test needs a disk that tells case apart.
    const auto kick = makePreset ("Kick.Vorlainepreset", "upper");
    const auto twin = makePreset ("kick.Vorlainepreset", "lower");

    auto opened = openRenamePreset (kick);
    auto o = commitRenamePreset (session, opened, "kick", {}, {}, {});
    EXPECT_EQ (o.status, "\"kick\" already exists there. Nothing was renamed.");
    EXPECT_EQ (noteOf (kick), "upper");
    EXPECT_EQ (noteOf (twin), "lower");

    // A case-only rename without a twin renames and notes the old path.
    ASSERT_TRUE (twin.deleteFile());
    opened = openRenamePreset (kick);
    o = commitRenamePreset (session, opened, "KICK", {}, {}, {});
    EXPECT_EQ (o.status, "Renamed to KICK");
    // One exact entry proves that the file was renamed and not copied: neither the old spelling
    // nor a temporary remains.
    EXPECT_EQ (platform::listFolder (bank.folder), juce::StringArray { "KICK.Vorlainepreset" });
    EXPECT_EQ (o.changedPaths, juce::Array<juce::File> { kick });

    const auto file = bank.folder.getChildFile ("KICK.Vorlainepreset");
    opened = openRenamePreset (file);
    // The change falls between opening and committing. The opened record keeps the time it saw,
    // and the commit compares it with the disk.
    bumpTime (file);
    o = commitRenamePreset (session, opened, "Other", {}, {}, {});
    EXPECT_EQ (o.status, "\"KICK\" changed on disk since you opened RENAME (another instance, or Explorer). Nothing was "
                         "renamed - close this and reopen RENAME to work from the current contents.");

    opened = openRenamePreset (file);
    ASSERT_TRUE (file.deleteFile());
    // The folder gets the preset's full name including the extension, so the path still exists but
    // is no longer a file. Once it is removed, the same opened record must lead to the "gone"
    // sentence.
    ASSERT_TRUE (file.createDirectory());
    o = commitRenamePreset (session, opened, "Other", {}, {}, {});
    EXPECT_EQ (o.status, "A folder now has the name \"KICK\". The preset file is gone. Nothing was renamed.");
    ASSERT_TRUE (file.deleteRecursively());
    o = commitRenamePreset (session, opened, "Other", {}, {}, {});
    EXPECT_EQ (o.status, "\"KICK\" is gone (moved or deleted outside Z47). Nothing was renamed.");

    const auto deep = makePreset ("Gone/Deep.Vorlainepreset");
    opened = openRenamePreset (deep);
    // Removing the whole parent is reported differently from a missing file, since the folder
    // itself is what disappeared.
    ASSERT_TRUE (deep.getParentDirectory().deleteRecursively());
    o = commitRenamePreset (session, opened, "Other", {}, {}, {});
    EXPECT_TRUE (o.status.startsWith ("The folder that held \"Deep\" was renamed, moved or deleted outside Z47.")) << o.status;

    // A preset outside the bank is never renamed.
    presettest::OutsideScratch outside;
    const auto stray = outside.folder.getChildFile ("Stray.Vorlainepreset");
    LoadedPresetRecord record;
    ASSERT_TRUE (writeFileAtomically (stray, *buildPresetDocument (record, nullptr, false), 0, -1, false));
    // Opening RENAME on a file outside the bank still succeeds, so it is the commit that has to
    // refuse. Both names are checked afterwards to show that nothing moved.
    opened = openRenamePreset (stray);
    ASSERT_TRUE (opened.open);
    o = commitRenamePreset (session, opened, "Moved", {}, {}, {});
    EXPECT_FALSE (o.closePanel);
    EXPECT_TRUE (stray.existsAsFile());
    EXPECT_FALSE (outside.folder.getChildFile ("Moved.Vorlainepreset").exists());

    // The startup preset is refused at opening already, so no commit can follow. A file that is
    // absent is refused at the same point.
    EXPECT_EQ (openRenamePreset (getDefaultPresetFile()).status,
               "\"Default\" is the startup preset and cannot be renamed. Every new instance looks for it by that name.");
    EXPECT_EQ (openRenamePreset (bank.folder.getChildFile ("None.Vorlainepreset")).status, "Moved or vanished; nothing renamed.");
}

// Two threads rename different files to the same free name, and exactly one may succeed. An
// implementation that first looked whether the name is free and then renamed with replacement
// could let both succeed and lose one file. The 200 rounds give the threads many chances to
// overlap.
TEST (BankRename, RacingRenamesToOneNameNeverReplaceEachOther)
{
    presettest::BankScratch bank;
    for (int round = 0; round < 200; ++round)
    {
        const auto a = bank.folder.getChildFile ("a" + juce::String (round));
        const auto b = bank.folder.getChildFile ("b" + juce::String (round));
        const auto target = bank.folder.getChildFile ("t" + juce::String (round));
        ASSERT_TRUE (a.replaceWithText ("a"));
        ASSERT_TRUE (b.replaceWithText ("b"));
        bool wonA = false, wonB = false;
        std::thread other ([&] { wonB = renameOrMovePreset (b, target); });
        wonA = renameOrMovePreset (a, target);
        // Join comes before the checks for two reasons: wonB is written by the other thread, and a
        // failed ASSERT returns from the test, where destroying a thread that is not joined would
        // end the whole program.
        other.join();
        ASSERT_NE (wonA, wonB) << round;
        // Each file holds its own letter, so the content of the target tells which one arrived and
        // must agree with the reported winner.
        EXPECT_EQ (target.loadFileAsString(), wonA ? "a" : "b");
        EXPECT_TRUE ((wonA ? b : a).existsAsFile()) << "the loser keeps its file";
    }
}

//==================================================================================================
TEST_F (BankActionsTest, RenamingAFolderCarriesTheLoadedPresetSlotsStarsAndSelection)
{
    // The preset sits two levels down, so its path changes although its name does not. The paths
    // held by session, slot, star and selection need their front part replaced: "Drums/Deep/Tom"
    // becomes "Percussion/Deep/Tom".
    const auto inner = makePreset ("Drums/Deep/Tom.Vorlainepreset");
    const auto folder = bank.folder.getChildFile ("Drums");
    load (inner);
    juce::String sentence;
    ASSERT_TRUE (toggleFavourite (inner, sentence));

    // The last argument is the preset selected in the browser. It comes back in selectPath at its
    // new place, so the selection survives the rename.
    const auto o = commitFolderName (session, folder, {}, "Percussion", inner);
    const auto moved = bank.folder.getChildFile ("Percussion/Deep/Tom.Vorlainepreset");
    EXPECT_EQ (o.status, "Folder renamed to \"Percussion\".");
    EXPECT_EQ (o.changedFolders, juce::Array<juce::File> { folder });
    EXPECT_EQ (o.showFolder, bank.folder.getChildFile ("Percussion"));
    EXPECT_EQ (o.selectPath, moved);
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_EQ (processor.getLoadedPresetPath(), moved);
    EXPECT_EQ (processor.getLoadedPresetName(), "Tom");
    EXPECT_EQ (processor.abSlots.slots[0].identity.path, moved);
    EXPECT_TRUE (loadFavourites().contains (rel (moved)));

    // Its own name closes without a sentence; a vanished folder is reported.
    const auto same = commitFolderName (session, bank.folder.getChildFile ("Percussion"), {}, "Percussion", {});
    EXPECT_TRUE (same.closePanel);
    EXPECT_TRUE (same.status.isEmpty());
    const auto gone = commitFolderName (session, bank.folder.getChildFile ("Nowhere"), {}, "Else", {});
    EXPECT_EQ (gone.status, "\"Nowhere\" is no longer in the bank. Nothing was renamed.");
    ASSERT_TRUE (bank.folder.getChildFile ("Keys").createDirectory());
    EXPECT_EQ (commitFolderName (session, bank.folder.getChildFile ("Percussion"), {}, "Keys", {}).status,
               "\"Keys\" already exists.");

    // NEW FOLDER checks its parent and what is in the way.
    const auto parentGone = commitFolderName (session, {}, bank.folder.getChildFile ("Vanished"), "New", {});
    EXPECT_EQ (parentGone.status, "\"Vanished\" is no longer in the bank. Nothing was created.");
    makePreset ("File.Vorlainepreset");
    // This file has no extension, so its name is exactly the one the folder would get. A preset
    // called Plain would not be in the way.
    ASSERT_TRUE (bank.folder.getChildFile ("Plain").replaceWithText ("x"));
    EXPECT_EQ (commitFolderName (session, {}, bank.folder, "Plain", {}).status,
               "A file named \"Plain\" is in the way. Pick another name.");
    EXPECT_EQ (commitFolderName (session, {}, bank.folder, "Fresh", {}).status,
               "Folder \"Fresh\" ready; Save will put presets in it.");
}

//==================================================================================================
TEST_F (BankActionsTest, DeletingTheLoadedPresetTrashesItAndTheIdentityStarAndPreLoadStateFollow)
{
    const auto file = makePreset ("Gone Soon.Vorlainepreset", "bye");
    load (file);
    // The pre-load state is tied to the same file as the loaded preset, so that the delete has two
    // references to deal with.
    processor.rememberPreviousState();
    juce::String sentence;
    ASSERT_TRUE (toggleFavourite (file, sentence));

    EXPECT_EQ (deletePresetQuestion (file), "Delete \"Gone Soon\"?");
    // The time belongs to the moment of the question. deletePreset gets it back with the answer
    // and can tell whether the file changed while the question was open.
    const auto asked = fileTimeMs (file);
    const auto o = deletePreset (session, file, asked);
    EXPECT_EQ (o.status, "Deleted (moved to the Trash).");
    EXPECT_TRUE (o.loadedPresetDeleted);
    EXPECT_EQ (o.changedPaths, juce::Array<juce::File> { file });
    EXPECT_FALSE (file.exists());

    // The home trash keeps the content under "files" and a matching ".trashinfo" under "info". The
    // info file stores the encoded original path, which a file manager needs to put the file back.
    const auto trashed = platform::homeTrashFolder().getChildFile ("files/Gone Soon.Vorlainepreset");
    EXPECT_EQ (noteOf (trashed), "bye");
    EXPECT_TRUE (platform::homeTrashFolder().getChildFile ("info/Gone Soon.Vorlainepreset.trashinfo")
                     .loadFileAsString()
                     .contains ("Path=" + platform::encodeTrashPath (file.getFullPathName())));

    EXPECT_TRUE (processor.getLoadedPresetPath().getFullPathName().isEmpty());
    // The loaded path is emptied, but the deleted file is remembered separately as missing. The
    // pre-load state cannot be restored any more because its file was the same one.
    EXPECT_EQ (processor.getMissingLoadedFile(), file);
    EXPECT_FALSE (processor.restorePreviousState());
    EXPECT_FALSE (loadFavourites().contains (rel (file)));

    // The sound does not change, and SAVE now refuses.
    EXPECT_EQ (commitSave (session, false, {}, {}, {}, bank.folder).status,
               "There is nothing loaded to overwrite any more (the host restored this session's state). Use SAVE AS.");
}

TEST_F (BankActionsTest, DeleteRechecksTheFileAtTheAnswer)
{
    const auto file = makePreset ("Twice.Vorlainepreset");
    const auto asked = fileTimeMs (file);
    bumpTime (file);
    auto o = deletePreset (session, file, asked);
    EXPECT_TRUE (o.status.startsWith ("\"Twice\" changed on disk since you pressed DELETE.")) << o.status;
    EXPECT_TRUE (file.existsAsFile());

    ASSERT_TRUE (file.deleteFile());
    // The old time is passed again, but a missing file is reported as gone and not as changed. The
    // outcome also asks for a refresh, since the browser still lists the file.
    o = deletePreset (session, file, asked);
    EXPECT_EQ (o.status, "\"Twice\" is already gone (deleted or moved outside Z47). It was NOT moved to the Trash.");
    EXPECT_TRUE (o.refreshBank);

    // The startup preset is refused by what it is; no matching time is needed.
    EXPECT_TRUE (deletePreset (session, getDefaultPresetFile(), 0).status.startsWith ("\"Default\" is the startup preset"));
    EXPECT_TRUE (getDefaultPresetFile().existsAsFile());
}

TEST_F (BankActionsTest, AFolderQuestionCountsWhatItHolds)
{
    // Files to create in a folder, and the end of the question expected for them. Presets are
    // counted by their extension alone, as their content here is just "x", and files in subfolders
    // count too. The subfolder itself and the hidden file do not: x, y, z and .hidden give 3 other
    // files.
    struct Case { std::vector<const char*> files; const char* tail; };
    const std::vector<Case> cases {
        { {}, "\n\nIt is empty." },
        { { "a.Vorlainepreset" }, "\n\nIt contains 1 preset, which goes with it. You can put them back from the Trash." },
        { { "a.Vorlainepreset", "sub/b.Vorlainepreset", "notes.txt" },
          "\n\nIt contains 2 presets and 1 other file, which go with it. You can put them back from the Trash." },
        { { "x.txt", "y.txt", "z.txt", ".hidden" },
          "\n\nIt contains 0 presets and 3 other files, which go with it. You can put them back from the Trash." },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const auto folder = bank.folder.getChildFile ("F" + juce::String (n++));
        ASSERT_TRUE (folder.createDirectory());
        for (const auto* f : c.files)
        {
            ASSERT_TRUE (folder.getChildFile (f).getParentDirectory().createDirectory());
            ASSERT_TRUE (folder.getChildFile (f).replaceWithText ("x"));
        }
        const auto asked = askDeleteFolder (folder);
        EXPECT_TRUE (asked.open);
        // The question text is returned in the name field, while status stays for the case where
        // nothing can be asked.
        EXPECT_EQ (asked.name, "Move the folder \"" + folder.getFileName() + "\" to the Trash?" + c.tail);
    }
    const auto gone = askDeleteFolder (bank.folder.getChildFile ("Nope"));
    EXPECT_FALSE (gone.open);
    EXPECT_EQ (gone.status, "The folder \"Nope\" is gone (renamed, moved or deleted outside Z47). Nothing was deleted.");
}

TEST_F (BankActionsTest, DeletingAFolderTrashesItWholeAndMarksALoadedPresetAtAnyDepth)
{
    // One preset lies three folders below the bank folder and the other one level down, both
    // starred, so each delete can be checked for touching just its own star and loaded preset.
    const auto deep = makePreset ("Synths/Pads/Warm/Deep.Vorlainepreset");
    const auto beside = makePreset ("Keys/Near.Vorlainepreset");
    juce::String sentence;
    ASSERT_TRUE (toggleFavourite (deep, sentence));
    ASSERT_TRUE (toggleFavourite (beside, sentence));

    // A folder next to the loaded preset's leaves it alone.
    load (beside);
    auto o = deleteFolder (session, bank.folder.getChildFile ("Synths"));
    EXPECT_EQ (o.status, "Folder \"Synths\" moved to the Trash.");
    EXPECT_FALSE (o.loadedPresetDeleted);
    EXPECT_EQ (processor.getLoadedPresetPath(), beside);
    // After a delete the browser is sent to the parent, because the folder it showed is gone.
    EXPECT_EQ (o.showFolder, bank.folder);
    EXPECT_EQ (o.changedFolders, juce::Array<juce::File> { bank.folder.getChildFile ("Synths") });
    // The folder moves as a whole, so its inner structure is intact in the trash and can be put
    // back in one piece.
    EXPECT_TRUE (platform::homeTrashFolder().getChildFile ("files/Synths/Pads/Warm/Deep.Vorlainepreset").existsAsFile());
    EXPECT_FALSE (loadFavourites().contains (rel (deep)));
    EXPECT_TRUE (loadFavourites().contains (rel (beside)));

    o = deleteFolder (session, bank.folder.getChildFile ("Keys"));
    EXPECT_TRUE (o.loadedPresetDeleted);
    // The loaded preset was inside the deleted folder, so it is treated like a preset that was
    // deleted directly. With both starred presets now trashed, the star list must be empty.
    EXPECT_EQ (processor.getMissingLoadedFile(), beside);
    EXPECT_TRUE (loadFavourites().isEmpty());

    o = deleteFolder (session, bank.folder.getChildFile ("Keys"));
    EXPECT_EQ (o.status, "The folder \"Keys\" is gone (renamed, moved or deleted outside Z47). It was NOT moved to the "
                         "Trash, and no stars were changed.");

    // The bank itself is never trashed.
    EXPECT_EQ (deleteFolder (session, getBankFolder()).status, "Could not move that folder to the Trash.");
    EXPECT_TRUE (getBankFolder().isDirectory());
}

TEST_F (BankActionsTest, WithNoUsableTrashNothingIsDeleted)
{
    const auto file = makePreset ("Stay.Vorlainepreset");
    // A plain file in the place of the trash folder keeps the trash from being set up. The delete
    // must then fail and leave the preset where it is, not fall back to removing it for good.
    ASSERT_TRUE (platform::homeTrashFolder().replaceWithText ("not a folder"));
    // An asked time of 0 does not lead to the changed-on-disk sentence; the call goes on to the
    // trash and fails there.
    const auto o = deletePreset (session, file, 0);
    EXPECT_EQ (o.status, "Could not move that preset to the Trash (permissions?). It was NOT deleted.");
    EXPECT_TRUE (file.existsAsFile());
    platform::homeTrashFolder().deleteFile();
}

//==================================================================================================
TEST_F (BankActionsTest, EditingDescriptionKeepsSaveWorkingAndRechecksTheFile)
{
    // The note starts with a sentence about the mode. The editor leaves it out and offers "warm
    // tape" alone, and the note written back is just the edited text.
    const auto file = makePreset ("Tape.Vorlainepreset", "Saved in MID mode. warm tape");
    load (file);
    const auto opened = openEditDescription (file);
    ASSERT_TRUE (opened.open);
    EXPECT_EQ (opened.description, "warm tape");

    auto o = commitEditDescription (session, opened, "hot tape", "tape, hot");
    EXPECT_EQ (o.status, "Description and tags updated for \"Tape\".");
    LoadedPresetRecord record;
    ASSERT_TRUE (readPresetFile (file, record));
    EXPECT_EQ (record.note, "hot tape");
    EXPECT_EQ (record.tags, (juce::StringArray { "tape", "hot" }));
    // Editing rewrites the file and so changes its time. The processor and the slot have to take
    // the new time over, or the SAVE below would be refused.
    EXPECT_EQ (processor.getLoadedPresetMtime(), fileTimeMs (file));
    EXPECT_EQ (processor.abSlots.slots[0].identity.mtime, fileTimeMs (file));
    EXPECT_EQ (commitSave (session, false, {}, "hot tape", {}, bank.folder).status, "Saved Tape");

    const auto again = openEditDescription (file);
    bumpTime (file);
    o = commitEditDescription (session, again, "mine", {});
    EXPECT_TRUE (o.status.startsWith ("\"Tape\" changed on disk since you opened it here")) << o.status;
    EXPECT_EQ (noteOf (file), "hot tape");

    ASSERT_TRUE (file.deleteFile());
    // The same opened record is used again: a missing file gets its own sentence, before any
    // comparison of times could matter.
    o = commitEditDescription (session, again, "mine", {});
    EXPECT_EQ (o.status, "\"Tape\" is gone (moved or deleted outside Z47). Nothing was written.");

    const auto locked = makePreset ("Locked.Vorlainepreset");
    ASSERT_TRUE (locked.setReadOnly (true));
    o = commitEditDescription (session, openEditDescription (locked), "x", {});
    EXPECT_EQ (o.status, "\"Locked\" is locked (read-only). Unlock it, then save again.");
    EXPECT_FALSE (o.closePanel);
    locked.setReadOnly (false);
}

//==================================================================================================
// A save killed at any moment leaves the old preset whole: the new one or the old one, never less.
TEST_F (BankActionsTest, ASaveKilledMidWayLeavesAReadablePreset)
{
    const auto file = makePreset ("Killed.Vorlainepreset", "start");
    load (file);

    // Each round waits a little differently before the kill, round times 97 modulo 1500
    // microseconds: 0, 97, 194 and so on up to 1455 in round 15, then 52 in round 16. The kill
    // thus hits different points of a save.
    for (int round = 0; round < 25; ++round)
    {
        // The pipe tells the parent that the child is really saving. Without it, a slow start
        // could mean that the child is killed before its first write.
        int fds[2];
        ASSERT_EQ (::pipe (fds), 0);
        const auto child = ::fork();
        ASSERT_GE (child, 0);
        // The child saves in an endless loop and must not return, or a second copy of the test
        // program would carry on with the remaining tests. It ends by _exit or by a signal.
        if (child == 0)
        {
            ::close (fds[0]);
            for (int i = 0;; ++i)
            {
                commitSave (session, false, {}, "round " + juce::String (i), {}, bank.folder);
                const char tick = 1;
                if (::write (fds[1], &tick, 1) != 1)
                    ::_exit (0);
            }
        }
        ::close (fds[1]);
        char ticks[4];
        size_t got = 0;
        // Waits for four ticks, one for each commitSave call that returned. The parent has closed
        // its writing end before this, so if the child dies early, read returns 0 and the loop
        // stops instead of waiting for ever. The bytes are only counted, so overwriting them does
        // no harm.
        while (got < sizeof (ticks))
        {
            const auto n = ::read (fds[0], ticks, sizeof (ticks) - got);
            if (n <= 0)
                break;
            got += (size_t) n;
        }
        ::usleep ((useconds_t) (round * 97 % 1500));
        ::kill (child, SIGKILL);
        int status = 0;
        ::waitpid (child, &status, 0);
        ::close (fds[0]);

        LoadedPresetRecord record;
        // The child has been waited for, so nothing writes any more. The file must read as a
        // complete preset whether the kill came before or after the final rename.
        ASSERT_TRUE (readPresetFile (file, record)) << "round " << round;
        EXPECT_TRUE (record.note == "start" || record.note.startsWith ("round ")) << record.note;
        // The child's saves updated the identity in its own copy of memory only. The parent still
        // knows the old time and has to load again, or the next round's saves would be refused as
        // changed on disk.
        load (file);
    }

    // Only the preset and the temporaries of killed writes are there; the next save works.
    for (const auto& name : platform::listFolder (bank.folder))
        EXPECT_TRUE (name == "Killed.Vorlainepreset" || isTemporaryPresetFileName (name)) << name;
    EXPECT_EQ (commitSave (session, false, {}, "after", {}, bank.folder).status, "Saved Killed");
}
} // namespace

namespace
{
// A file that another program creates while a save is under way, just before its final rename.
juce::File& racingFile()
{
    // The hook is a function without parameters, so the path it should create is handed over
    // through this shared variable, set by the test before the save.
    static juce::File file;
    return file;
}

bool createRacingFile()
{
    // Clears itself first, so it fires once for each time it is set. A save that writes a second
    // time then runs undisturbed.
    atomicWriteTestHook = nullptr;
    return racingFile().replaceWithText ("made outside");
}

struct HookReset
{
    // Runs on each way out of the test, also after a failed check that returns early, so that no
    // later test writes with the hook still in place.
    ~HookReset() { atomicWriteTestHook = nullptr; }
};
} // namespace

TEST_F (BankActionsTest, ANameTakenDuringTheSaveIsNeverReplaced)
{
    HookReset reset;

    // SAVE AS: the write refuses to replace the newcomer, and the re-check says why.
    racingFile() = bank.folder.getChildFile ("Race.Vorlainepreset");
    // The name is free when the save checks it and taken when the write finishes. The status is
    // the one for a name taken from the start, and the newcomer keeps its content.
    atomicWriteTestHook = createRacingFile;
    auto o = commitSave (session, true, "Race", "mine", {}, bank.folder);
    EXPECT_EQ (o.status, "\"Race\" is taken here. Pick another name, or rename the other one first.");
    EXPECT_FALSE (o.closePanel);
    EXPECT_EQ (racingFile().loadFileAsString(), "made outside");

    // SAVE of a suffixed stem: the content is saved under the old name, the newcomer is kept.
    const auto suffixed = makePreset (juce::String::fromUTF8 ("Keys \xe2\x80\x94 L.Vorlainepreset"), "old");
    load (suffixed);
    racingFile() = bank.folder.getChildFile ("Keys.Vorlainepreset");
    // Set again because the first run cleared it, and only after makePreset, whose own write could
    // otherwise fire it. The hook takes the name "Keys" while the content is still being written
    // under the old name, so the write succeeds and the rename after it fails.
    atomicWriteTestHook = createRacingFile;
    o = commitSave (session, false, {}, "new content", {}, bank.folder);
    EXPECT_EQ (o.status, "Saved, but could not rename the file to \"Keys\" (something took that name, or permissions). "
                         "The name will follow on the next save.");
    // The content is stored, so this counts as a finished save and closes the panel. The session
    // stays on the old file name, where the new content is, and a later save can try the rename
    // again.
    EXPECT_TRUE (o.closePanel);
    EXPECT_EQ (noteOf (suffixed), "new content");
    EXPECT_EQ (racingFile().loadFileAsString(), "made outside");
    EXPECT_EQ (processor.getLoadedPresetPath(), suffixed);
    EXPECT_EQ (o.loadedName, suffixed.getFileNameWithoutExtension());
}

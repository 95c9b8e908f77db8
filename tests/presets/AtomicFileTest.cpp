/*
 * Checks how preset files are written, renamed and watched for changes, using real files in a
 * scratch folder. Small XML documents that differ in one note are written and read back, so the
 * note shows which write took effect, while the folder listing shows whether a temporary file
 * stayed behind. Refused writes and renames are checked the same way: the old content must still
 * be there. One test ends a forked child in the middle of a write, another changes the file while
 * it is being rewritten.
 */
#include "presets/AtomicFile.h"

#include "PresetTestSupport.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
struct AtomicFileFixture : ::testing::Test
{
    presettest::OutsideScratch scratch;
    juce::File file (const juce::String& name) const { return scratch.folder.getChildFile (name); }

    // Sorted with case respected, so comparisons do not depend on the order in which the folder
    // lists its entries.
    juce::StringArray names() const
    {
        auto list = platform::listFolder (scratch.folder);
        list.sort (false);
        return list;
    }

    static std::unique_ptr<juce::XmlElement> document (const juce::String& note)
    {
        auto root = std::make_unique<juce::XmlElement> ("Vorlaine");
        setExtraText (*root, "qv_z47_presetnote", note);
        return root;
    }

    static juce::String noteOf (const juce::File& f)
    {
        auto doc = readXmlFile (f);
        return doc == nullptr ? juce::String ("<none>") : doc->getChildByName ("EXTRA")->getStringAttribute ("value");
    }
};

// Sets access and modification time alike. The ASSERT needs a void function, and its failure
// leaves only this helper: the calling test runs on.
void setModificationTime (const juce::File& f, int64_t seconds, long nanoseconds)
{
    const struct timespec times[2] = { { (time_t) seconds, nanoseconds }, { (time_t) seconds, nanoseconds } };
    ASSERT_EQ (::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0), 0);
}
} // namespace

TEST_F (AtomicFileFixture, WriteReplacesTheTargetAndLeavesNoTemporary)
{
    const auto target = file ("A.Vorlainepreset");
    // The 0 and -1 take the places of the expected time and size and set no condition: the first
    // write finds no file, the second replaces one, and both succeed.
    ASSERT_TRUE (writeFileAtomically (target, *document ("one"), 0, -1, false));
    ASSERT_TRUE (writeFileAtomically (target, *document ("two"), 0, -1, false));
    EXPECT_EQ (noteOf (target), "two");
    EXPECT_EQ (names(), juce::StringArray { "A.Vorlainepreset" });

    // Rename mode never replaces.
    EXPECT_FALSE (writeFileAtomically (target, *document ("three"), 0, -1, true));
    EXPECT_EQ (noteOf (target), "two");
    EXPECT_EQ (names(), juce::StringArray { "A.Vorlainepreset" });
}

TEST_F (AtomicFileFixture, AWriteKilledBeforeTheRenameLeavesTheOldFileIntact)
{
    const auto target = file ("Keep.Vorlainepreset");
    ASSERT_TRUE (writeFileAtomically (target, *document ("old"), 0, -1, false));

    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // The hook is set in the child's copy of memory only, so the parent's later writes run
        // without it. _exit skips destructors and exit handlers, which keeps the child from
        // cleaning up the shared scratch folder; the return merely gives the lambda its bool type.
        atomicWriteTestHook = [] { ::_exit (0); return true; };
        writeFileAtomically (target, *document ("new"), 0, -1, false);
        ::_exit (1);
    }
    int status = 0;
    // The folder may be inspected only once the child has ended.
    ASSERT_EQ (::waitpid (child, &status, 0), child);

    EXPECT_EQ (noteOf (target), "old");
    const auto left = names();
    // The target and the abandoned temporary. In this sort "." comes before "_", so a name like
    // "Keep_temp1" lands after "Keep.Vorlainepreset", at index 1.
    ASSERT_EQ (left.size(), 2);
    EXPECT_TRUE (isTempSaveName (juce::File (scratch.folder.getChildFile (left[1])).getFileNameWithoutExtension()))
        << left[1];

    // The next write still works, and the leftover is never written into.
    ASSERT_TRUE (writeFileAtomically (target, *document ("next"), 0, -1, false));
    EXPECT_EQ (noteOf (target), "next");
}

TEST_F (AtomicFileFixture, TemporaryFilesAreCreatedExclusively)
{
    const auto existing = file ("taken");
    existing.replaceWithText ("keep");
    EXPECT_FALSE (platform::writeNewFile (existing, "xx", 2));
    EXPECT_EQ (existing.loadFileAsString(), "keep");
}

TEST (AtomicFile, TempSaveNames)
{
    struct Case
    {
        const char* stem;
        bool temp;
    };
    // The cases fit a suffix of "_temp" plus one to eight lower-case hex digits: "deadbeef" has
    // eight and passes, "123456789" has nine and fails.
    const Case cases[] = { { "Kick_temp1", true },      { "Kick_tempdeadbeef", true }, { "Kick_temp", false },
                           { "Kick_tempDEAD", false },   { "Kick_temp123456789", false }, { "Kick_tempzz", false },
                           { "Kick", false } };
    for (const auto& c : cases)
        EXPECT_EQ (isTempSaveName (c.stem), c.temp) << c.stem;
}

TEST_F (AtomicFileFixture, PresetWritesRefuseTemporaryNames)
{
    LoadedPresetRecord record;
    // "1f" makes the stem a temporary name, so the write is refused before anything, even a
    // temporary, appears in the folder.
    EXPECT_FALSE (writePresetFile (file ("Kick_temp1f.Vorlainepreset"), record, nullptr));
    EXPECT_TRUE (names().isEmpty());
}

TEST_F (AtomicFileFixture, LockedTargetsAndFoldersAreRefusedBeforeWriting)
{
    const auto locked = file ("Locked.Vorlainepreset");
    ASSERT_TRUE (writeFileAtomically (locked, *document ("old"), 0, -1, false));
    // Replacing a file by rename needs write permission on its folder, not on the file, so mode
    // 0444 alone would not stop the write. The refusal has to come from an explicit check.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0444), 0);
    EXPECT_EQ (describeUnwritablePreset (locked), "\"Locked\" is locked (read-only). Unlock it, then save again.");
    EXPECT_FALSE (writeFileAtomically (locked, *document ("new"), 0, -1, false));
    EXPECT_EQ (noteOf (locked), "old");

    const auto folder = file ("Folder.Vorlainepreset");
    folder.createDirectory();
    EXPECT_EQ (describeUnwritablePreset (folder),
               "\"Folder.Vorlainepreset\" is a folder on disk, not a preset. Move it or remove it, then try again.");
    EXPECT_FALSE (writeFileAtomically (folder, *document ("new"), 0, -1, false));
    // An empty text means nothing stands in the way, which includes a target that does not exist
    // yet.
    EXPECT_EQ (describeUnwritablePreset (file ("Missing")), "");
    EXPECT_EQ (names().size(), 2);
}

TEST_F (AtomicFileFixture, RenamesNeverReplaceAndCaseOnlyNamesAreTwoFiles)
{
    const auto upper = file ("Kick"), lower = file ("kick"), other = file ("Snare");
    upper.replaceWithText ("K");
    lower.replaceWithText ("k");
    other.replaceWithText ("s");

    // Renaming a file to its own name counts as success, although the target exists.
    EXPECT_TRUE (renameOrMovePreset (upper, upper));
    EXPECT_FALSE (renameOrMovePreset (upper, lower));   // "kick" is another file here
    EXPECT_FALSE (renameOrMovePreset (upper, other));
    EXPECT_FALSE (renameOrMovePreset (upper, file ("no-folder/Kick")));
    EXPECT_FALSE (renameOrMovePreset (upper, file ("back\\slash")));
    // One comparison covers all three files: "K", "k" and "s" are each still in place after the
    // refusals. This needs a file system that tells case apart.
    EXPECT_EQ (upper.loadFileAsString() + lower.loadFileAsString() + other.loadFileAsString(), "Kks");

    lower.deleteFile();
    EXPECT_TRUE (renameOrMovePreset (upper, lower)); // a case-only rename when the other name is free
    EXPECT_EQ (lower.loadFileAsString(), "K");
    EXPECT_FALSE (upper.exists());
}

TEST_F (AtomicFileFixture, ChangeDetectionSeesSubSecondChangesAndRenames)
{
    const auto f = file ("Watch.Vorlainepreset");
    ASSERT_TRUE (writeFileAtomically (f, *document ("v"), 0, -1, false));
    setModificationTime (f, 1700000000, 100000000);
    const auto loaded = fileTimeMs (f);
    // 1700000000 seconds and 100000000 nanoseconds make 1700000000100 milliseconds.
    EXPECT_EQ (loaded, 1700000000100);

    // A remembered time of 0 means none is known, and is not reported as a change.
    EXPECT_FALSE (changedOnDiskSince (f, 0));
    EXPECT_FALSE (changedOnDiskSince (f, loaded));
    setModificationTime (f, 1700000000, 600000000); // same second, later
    EXPECT_TRUE (changedOnDiskSince (f, loaded));
    f.deleteFile();
    // A file that has vanished counts as changed.
    EXPECT_TRUE (changedOnDiskSince (f, loaded));
}

TEST_F (AtomicFileFixture, ConditionalWriteRefusesAChangedTarget)
{
    const auto f = file ("Cond.Vorlainepreset");
    ASSERT_TRUE (writeFileAtomically (f, *document ("a"), 0, -1, false));
    const auto t = fileTimeMs (f), s = platform::fileSize (f);
    // Time and size are each enough to refuse. Here the expected time is one millisecond later
    // than the file's, so an older file is refused too, not just a newer one.
    EXPECT_FALSE (writeFileAtomically (f, *document ("b"), t + 1, s, false));
    EXPECT_FALSE (writeFileAtomically (f, *document ("b"), t, s + 1, false));
    EXPECT_TRUE (writeFileAtomically (f, *document ("b"), t, s, false));
    EXPECT_EQ (noteOf (f), "b");
}

TEST_F (AtomicFileFixture, RewriteRetriesOnceWhenTheFileChangesUnderIt)
{
    const auto f = file ("Race.Vorlainepreset");
    ASSERT_TRUE (writeFileAtomically (f, *document ("start"), 0, -1, false));

    int calls = 0;
    int64_t stamp = 1700000000;
    // Builds an edit callback that overwrites the file during its first "times" calls, as another
    // program might between the read and the save. "times" is copied because the parameter is gone
    // once the callback is returned; the counter is shared, so it must be reset before each use.
    auto changeUnderneath = [&] (int times) {
        return [&, times] (juce::XmlElement& root) {
            if (++calls <= times)
            {
                writeFileAtomically (f, *document ("other " + juce::String (calls)), 0, -1, false);
                // Each interference gets its own whole second, so it shows as a change however
                // quickly the writes follow each other.
                setModificationTime (f, ++stamp, 0);
            }
            setExtraText (root, "qv_z47_presettags", "edited");
            return true;
        };
    };

    // Call 1 puts "other 1" on disk, so the save is refused; call 2 edits that new content
    // undisturbed and is saved.
    EXPECT_TRUE (rewritePresetFile (f, changeUnderneath (1)));
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (noteOf (f), "other 1"); // the second attempt edited the new content

    calls = 0;
    // Both attempts are disturbed and there is no third, so the last outside content stays.
    EXPECT_FALSE (rewritePresetFile (f, changeUnderneath (2)));
    EXPECT_EQ (noteOf (f), "other 2");

    // An edit that returns false abandons the rewrite.
    EXPECT_FALSE (rewritePresetFile (f, [] (juce::XmlElement&) { return false; }));
    EXPECT_EQ (names(), juce::StringArray { "Race.Vorlainepreset" });
}

TEST_F (AtomicFileFixture, OnDiskNameAndFileInFolder)
{
    file ("Name.Vorlainepreset").replaceWithText ("x");
    EXPECT_EQ (onDiskFileName (file ("Name.Vorlainepreset")), "Name.Vorlainepreset");
    // The lookup ignores case but returns the spelling found on disk.
    EXPECT_EQ (onDiskFileName (file ("NAME.Vorlainepreset")), "Name.Vorlainepreset");
    EXPECT_EQ (onDiskFileName (file ("Other")), "");
    EXPECT_EQ (fileInFolder ("/a/b", "c").getFullPathName(), "/a/b/c");
    EXPECT_EQ (fileInFolder ("/a/b/", "c").getFullPathName(), "/a/b/c");
    // An empty folder gives an empty File, not a path made from the name alone.
    EXPECT_EQ (fileInFolder ("", "c"), juce::File());
}

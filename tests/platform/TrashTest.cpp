/*
 * Checks moving files and folders to the trash, the info file written with each, and the way back.
 * The fixture tests build their files in a scratch bank, call platform::moveToTrash, then read the
 * info file with a small parser kept here, so the path encoder under test is checked by separate
 * decoding code. A file trashed in the home folder records its full path, one on a second file
 * system a path relative to that file system's top directory. The last test calls the encoder
 * directly.
 */
#include "platform/Trash.h"

#include "platform/Files.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The "Path=" value decoded, as a file manager reads it.
juce::String decodePath (const juce::String& encoded)
{
    // Bytes are gathered first and read as UTF-8 only at the end, because one character can span
    // several escapes: "%C3%BC" becomes the bytes C3 and BC, which form a single letter.
    juce::MemoryOutputStream bytes;
    const auto* p = encoded.toRawUTF8();
    for (size_t i = 0; p[i] != 0; ++i)
    {
        // The tests run left to right, so a "%" within the last two characters meets the
        // terminating zero, reads nothing beyond it, and is copied as it stands.
        if (p[i] == '%' && p[i + 1] != 0 && p[i + 2] != 0)
        {
            bytes.writeByte ((char) juce::String (juce::CharPointer_UTF8 (p + i + 1), 2).getHexValue32());
            // With the loop's own increment this steps over the sign and both digits. In "a%20b"
            // the sign is at 1, so i becomes 3 and the next round reads the "b" at 4.
            i += 2;
        }
        else
        {
            bytes.writeByte (p[i]);
        }
    }
    return juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getDataSize());
}

// The fields are filled independently, so path may hold text while valid is false, for instance
// when the date line is absent. Tests that need both must look at valid first.
struct TrashInfo
{
    bool valid = false;
    juce::String path;
    juce::String date;
};

TrashInfo readInfo (const juce::File& info)
{
    TrashInfo result;
    juce::StringArray lines;
    lines.addLines (info.loadFileAsString());
    // The header must be the first line, character for character. An info file that cannot be read
    // loads as empty text and ends here as well, with valid still false.
    if (lines.isEmpty() || lines[0] != "[Trash Info]")
        return result;
    // Lines may come in either order, and a repeated key overwrites the earlier value.
    for (const auto& line : lines)
    {
        if (line.startsWith ("Path="))
            result.path = decodePath (line.fromFirstOccurrenceOf ("=", false, false));
        else if (line.startsWith ("DeletionDate="))
            result.date = line.fromFirstOccurrenceOf ("=", false, false);
    }
    result.valid = result.path.isNotEmpty() && result.date.isNotEmpty();
    return result;
}

// Checks the shape only, not the calendar: "2024-13-45T99:99:99" passes, while a trailing "Z"
// makes 20 characters and fails.
bool looksLikeLocalDate (const juce::String& date)
{
    // YYYY-MM-DDThh:mm:ss
    if (date.length() != 19)
        return false;
    for (int i = 0; i < 19; ++i)
    {
        const auto c = date[i];
        const bool ok = (i == 4 || i == 7) ? c == '-' : i == 10 ? c == 'T' : (i == 13 || i == 16) ? c == ':'
                                                                                                  : (c >= '0' && c <= '9');
        if (! ok)
            return false;
    }
    return true;
}

// Both hooks delete the whole home trash folder with its contents, so these tests need a home set
// aside for them. Starting empty also matters for the names: a leftover entry could already hold
// the name a test expects to get.
struct TrashFixture : ::testing::Test
{
    void SetUp() override { platform::homeTrashFolder().deleteRecursively(); }
    void TearDown() override { platform::homeTrashFolder().deleteRecursively(); }

    presettest::BankScratch bank;
};
} // namespace

TEST_F (TrashFixture, AFileGoesToTheHomeTrashWithAnInfoFileThatRestoresIt)
{
    // Spaces, a percent sign and letters beyond ASCII must survive the encoding of the path.
    const auto original = bank.folder.getChildFile ("Sub 1").getChildFile (juce::String::fromUTF8 ("Kick 100% \xc3\xbc\xe2\x98\x83.Vorlainepreset"));
    ASSERT_TRUE (original.getParentDirectory().createDirectory());
    ASSERT_TRUE (original.replaceWithText ("the preset"));

    const auto outcome = platform::moveToTrash (original);
    ASSERT_TRUE (outcome.moved) << outcome.reason;
    EXPECT_FALSE (original.exists());
    EXPECT_TRUE (outcome.trashedEntry.isAChildOf (platform::homeTrashFolder().getChildFile ("files")));
    // The shared name is what ties the pair together: the info file is the trashed entry's full
    // name, extension included, plus ".trashinfo".
    EXPECT_EQ (outcome.infoFile, platform::homeTrashFolder().getChildFile ("info").getChildFile (
                                     outcome.trashedEntry.getFileName() + ".trashinfo"));
    EXPECT_EQ (outcome.trashedEntry.loadFileAsString(), "the preset");

    const auto info = readInfo (outcome.infoFile);
    ASSERT_TRUE (info.valid) << outcome.infoFile.loadFileAsString();
    EXPECT_TRUE (looksLikeLocalDate (info.date)) << info.date;
    EXPECT_EQ (info.path, original.getFullPathName());

    // What a file manager does to put it back.
    ASSERT_TRUE (platform::renameNoReplace (outcome.trashedEntry, juce::File (info.path)));
    EXPECT_EQ (original.loadFileAsString(), "the preset");
}

TEST_F (TrashFixture, EqualNamesGetUniqueTrashNamesAndEachRestoresItsOwnFile)
{
    juce::Array<juce::File> originals;
    juce::Array<platform::TrashOutcome> outcomes;
    for (const auto* folder : { "a", "b", "c" })
    {
        const auto file = bank.folder.getChildFile (folder).getChildFile ("Same.Vorlainepreset");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // Each file holds the name of its own folder, so the content later tells which original a
        // trashed entry came from.
        ASSERT_TRUE (file.replaceWithText (folder));
        originals.add (file);
        outcomes.add (platform::moveToTrash (file));
        ASSERT_TRUE (outcomes.getLast().moved) << outcomes.getLast().reason;
    }

    juce::StringArray names;
    for (const auto& o : outcomes)
        names.addIfNotAlreadyThere (o.trashedEntry.getFileName());
    EXPECT_EQ (names.size(), 3);
    // One of the three keeps the plain name; the other two have to differ from it and from each
    // other.
    EXPECT_TRUE (names.contains ("Same.Vorlainepreset"));

    // Both arrays were filled in the same pass, so index i pairs an original with its outcome. For
    // "b", the trashed text must be "b", the name of the original's parent folder.
    for (int i = 0; i < originals.size(); ++i)
    {
        const auto info = readInfo (outcomes[i].infoFile);
        EXPECT_EQ (info.path, originals[i].getFullPathName());
        EXPECT_EQ (outcomes[i].trashedEntry.loadFileAsString(), originals[i].getParentDirectory().getFileName());
    }
}

TEST_F (TrashFixture, AFolderGoesWholeAndAMissingEntryOrUnusableTrashIsRefused)
{
    const auto folder = bank.folder.getChildFile ("Drums");
    ASSERT_TRUE (folder.getChildFile ("Deep").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Deep").getChildFile ("Snare.Vorlainepreset").replaceWithText ("s"));
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("n"));

    const auto outcome = platform::moveToTrash (folder);
    ASSERT_TRUE (outcome.moved) << outcome.reason;
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (outcome.trashedEntry.getChildFile ("Deep").getChildFile ("Snare.Vorlainepreset").loadFileAsString(), "s");
    EXPECT_EQ (outcome.trashedEntry.getChildFile ("notes.txt").loadFileAsString(), "n");
    EXPECT_EQ (readInfo (outcome.infoFile).path, folder.getFullPathName());

    // The first call took the folder away, so the same path now names nothing and must be refused
    // with a reason.
    const auto gone = platform::moveToTrash (folder);
    EXPECT_FALSE (gone.moved);
    EXPECT_TRUE (gone.reason.isNotEmpty());

    // A file where the trash should be: nothing is moved, and no other trash is made on this disk.
    platform::homeTrashFolder().deleteRecursively();
    // The folder has to be deleted first so that a plain file can take its name; "files" and
    // "info" then cannot be created beneath it.
    ASSERT_TRUE (platform::homeTrashFolder().replaceWithText ("in the way"));
    const juce::File rootTrash ("/.Trash-" + juce::String ((int) ::getuid()));
    // The machine may already have this folder, so the test compares before and after instead of
    // demanding that it be absent.
    const bool rootTrashBefore = rootTrash.exists();
    const auto kept = bank.folder.getChildFile ("Kept.Vorlainepreset");
    ASSERT_TRUE (kept.replaceWithText ("k"));
    const auto refused = platform::moveToTrash (kept);
    EXPECT_FALSE (refused.moved);
    EXPECT_TRUE (refused.reason.isNotEmpty());
    EXPECT_EQ (kept.loadFileAsString(), "k");
    EXPECT_EQ (rootTrash.exists(), rootTrashBefore);
    platform::homeTrashFolder().deleteFile();
}

TEST_F (TrashFixture, ABankOnASecondFileSystemUsesItsTopDirectoryTrash)
{
    const auto mountPoint = bank.folder.getChildFile ("mounted");
    ASSERT_TRUE (mountPoint.createDirectory());
    // Mounting needs privileges that many test runs lack, so a failure skips the test instead of
    // failing it.
    if (::mount ("z47-test", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror (errno) << "); the top-directory trash is not tested";

    // A failed ASSERT returns from the test early, so the unmount sits in a destructor. It runs
    // before the fixture's bank is destroyed, and MNT_DETACH lets it work even while something
    // still uses the mount.
    struct Unmount
    {
        juce::File at;
        ~Unmount() { ::umount2 (at.getFullPathName().toRawUTF8(), MNT_DETACH); }
    } unmount { mountPoint };

    const auto original = mountPoint.getChildFile ("Far").getChildFile ("Pad.Vorlainepreset");
    ASSERT_TRUE (original.getParentDirectory().createDirectory());
    ASSERT_TRUE (original.replaceWithText ("far away"));

    const auto outcome = platform::moveToTrash (original);
    ASSERT_TRUE (outcome.moved) << outcome.reason;
    const auto topTrash = mountPoint.getChildFile (".Trash-" + juce::String ((int) ::getuid()));
    // The trash must lie on the mounted file system itself, since a plain rename cannot cross from
    // one file system to another.
    EXPECT_TRUE (outcome.trashedEntry.isAChildOf (topTrash.getChildFile ("files")));
    EXPECT_TRUE (outcome.infoFile.isAChildOf (topTrash.getChildFile ("info")));
    EXPECT_FALSE (platform::homeTrashFolder().getChildFile ("files").getChildFile ("Pad.Vorlainepreset").exists());

    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the trash folder's place would be judged
    // by its own mode. The mask keeps the nine permission bits: only the owner may list, enter or
    // change the folder.
    ASSERT_EQ (::lstat (topTrash.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0700u);

    // In a top-directory trash the path is relative to the top directory.
    const auto info = readInfo (outcome.infoFile);
    EXPECT_EQ (info.path, "Far/Pad.Vorlainepreset");
    ASSERT_TRUE (platform::renameNoReplace (outcome.trashedEntry, mountPoint.getChildFile (info.path)));
    EXPECT_EQ (original.loadFileAsString(), "far away");
}

TEST (TrashPath, EncodingKeepsSlashesAndUnreservedCharacters)
{
    // The percent sign is itself escaped, as "%25"; otherwise a name containing "%20" would decode
    // to a space.
    EXPECT_EQ (platform::encodeTrashPath ("/a b/c%d/e_f-g.h~"), "/a%20b/c%25d/e_f-g.h~");
    // Each UTF-8 byte gets its own escape, with upper-case hex digits.
    EXPECT_EQ (platform::encodeTrashPath (juce::String::fromUTF8 ("/\xc3\xbc")), "/%C3%BC");
    // A raw line break would end the "Path=" line early and cut the name short when it is read
    // back.
    EXPECT_EQ (platform::encodeTrashPath ("/new\nline"), "/new%0Aline");
}

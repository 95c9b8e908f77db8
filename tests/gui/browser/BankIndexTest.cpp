/*
 * Builds bank indexes from real files and checks what is listed, in which order, and when a file
 * is read again. indexOf runs one pass; giving it the index of an earlier pass lets entries with
 * unchanged times be taken over, so several tests chain passes. The fingerprint is checked
 * alongside, as it has to move with changes in the tree and stay put for names the scan ignores.
 * File times steer both, which is why the tests set them by hand instead of relying on the clock.
 */
#include "gui/browser/BankIndex.h"

#include "gui/browser/IndexFixture.h"
#include "platform/Files.h"
#include "presets/CaseFolding.h"
#include "presets/NameRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using banktest::FixtureBank;
using banktest::joined;
using banktest::utf8;

namespace
{
// A failed build marks the test as failed but still returns the index, so this suits only roots
// that exist. With previous left null nothing is taken over.
BankIndex indexOf (const juce::File& root, const BankIndex* previous = nullptr)
{
    BankIndex index;
    EXPECT_TRUE (buildBankIndex (root, nullptr, index, previous));
    return index;
}

// Keeps the order of the entries, so comparing the result also checks the sorting, and drops the
// root so that expectations don't depend on where the bank lies.
juce::StringArray relativePaths (const BankIndex& index, const juce::File& root)
{
    juce::StringArray paths;
    for (const auto& e : index.entries)
        paths.add (juce::File (e.path).getRelativePathFrom (root));
    return paths;
}

// The link stores the target's full path, so it works from whichever folder it is put in. False is
// returned if the link's name is already taken.
bool makeSymlink (const juce::File& target, const juce::File& link)
{
    return ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}
} // namespace

TEST (BankIndex, ListsEveryPresetSortedWithWhatItRead)
{
    FixtureBank bank;
    bank.addPreset ("Drums/Kick 10", "Punchy kick", { "Warm", "Low End" });
    bank.addPreset ("Drums/Kick 9");
    bank.addPreset (utf8 ("Bass/Sub Café"), "Deep and round");
    bank.addPreset ("Default");
    bank.addPreset ("Drums/Room/Far");
    bank.addFile ("Drums/readme.txt");

    const auto index = indexOf (bank.root);
    // Files and folders are sorted together by name, so Default falls between Bass and Drums, and
    // numbers compare by value, which puts Kick 9 before Kick 10. The text file is left out.
    EXPECT_EQ (joined (relativePaths (index, bank.root)),
               utf8 ("Bass/Sub Café.Vorlainepreset|Default.Vorlainepreset|Drums/Kick 9.Vorlainepreset|"
                     "Drums/Kick 10.Vorlainepreset|Drums/Room/Far.Vorlainepreset"));
    EXPECT_EQ (index.unreadCount, 0);
    // Equal sizes plus a matching row for each entry make the map an exact inverse of the list,
    // which also rules out duplicate paths.
    ASSERT_EQ (index.rowOfPath.size(), index.entries.size());
    for (size_t i = 0; i < index.entries.size(); ++i)
        EXPECT_EQ (index.rowOfPath.at (index.entries[i].path), (int) i);

    const auto* kick = index.find (bank.presetFile ("Drums/Kick 10").getFullPathName());
    ASSERT_NE (kick, nullptr);
    EXPECT_TRUE (kick->wasRead);
    EXPECT_TRUE (kick->readOk);
    EXPECT_EQ (kick->description, "Punchy kick");
    EXPECT_EQ (kick->tags, juce::StringArray ({ "Warm", "Low End" }));
    EXPECT_EQ (kick->foldedTags, juce::StringArray ({ "warm", "low end" }));
    EXPECT_EQ (kick->mtime, platform::modificationTimeMs (bank.presetFile ("Drums/Kick 10")));
    EXPECT_EQ (kick->searchText, "kick 10 drums punchy kick warm low end");

    // The folder label is the path below the root; presets in the root have none.
    EXPECT_EQ (index.find (bank.presetFile (utf8 ("Bass/Sub Café")).getFullPathName())->searchText, "sub cafe bass deep and round ");
    // Name, folder, description and tags are joined by single spaces even when a part is empty.
    // Far has neither description nor tags and so ends in two spaces; Default also lacks a folder
    // and ends in three.
    EXPECT_EQ (index.find (bank.presetFile ("Drums/Room/Far").getFullPathName())->searchText, "far drums/room  ");
    EXPECT_EQ (index.find (bank.presetFile ("Default").getFullPathName())->searchText, "default   ");
    EXPECT_EQ (index.find (bank.root.getChildFile ("nothing").getFullPathName()), nullptr);

    // The standalone function and the build must agree, or a comparison of a stored index with the
    // disk would report a change that never happened.
    EXPECT_EQ (index.fingerprint, computeBankFingerprint (bank.root));
}

TEST (BankIndex, SkipsHiddenNamesAndLinksToFolders)
{
    FixtureBank bank;
    bank.addPreset ("Keep");
    bank.addPreset ("Deep/Kept");
    const auto deep = bank.root.getChildFile ("Deep");
    // Adding names to a folder changes its modification time, so it is pinned before the first
    // fingerprint and again after the additions.
    FixtureBank::setTime (deep, 1000);
    const auto before = computeBankFingerprint (bank.root);

    FixtureBank outside;
    outside.addPreset ("Elsewhere");

    // None of these is listed, and none changes the fingerprint.
    bank.addPreset (".Hidden");
    bank.addPreset (".dotfolder/Inside");
    bank.addPreset ("Deep/.cache/Inside");
    bank.addFile ("Deep/.hidden-file");
    ASSERT_TRUE (makeSymlink (outside.root, bank.root.getChildFile ("Linked")));
    // A scan that followed this link would come back to Deep again and again.
    ASSERT_TRUE (makeSymlink (bank.root, deep.getChildFile ("Loop"))); // back to the root
    FixtureBank::setTime (deep, 1000); // the folder's own time is counted

    // The root also gained names but its time was not put back, so the root's own time must stay
    // out of the fingerprint.
    EXPECT_EQ (computeBankFingerprint (bank.root), before);
    const auto index = indexOf (bank.root);
    EXPECT_EQ (index.fingerprint, before);
    EXPECT_EQ (joined (relativePaths (index, bank.root)), "Deep/Kept.Vorlainepreset|Keep.Vorlainepreset");

    // A link to a preset file counts as that file when it stays inside the bank; one that leads
    // out of it changes the fingerprint but is not listed.
    ASSERT_TRUE (makeSymlink (bank.presetFile ("Keep"), bank.file ("Alias.Vorlainepreset")));
    ASSERT_TRUE (makeSymlink (outside.presetFile ("Elsewhere"), bank.file ("Linked.Vorlainepreset")));
    const auto withLinks = indexOf (bank.root);
    EXPECT_NE (withLinks.fingerprint, before);
    EXPECT_EQ (joined (relativePaths (withLinks, bank.root)),
               "Alias.Vorlainepreset|Deep/Kept.Vorlainepreset|Keep.Vorlainepreset");
    EXPECT_TRUE (withLinks.find (bank.file ("Alias.Vorlainepreset").getFullPathName())->readOk);
}

TEST (BankIndex, TemporarySaveFilesCountButAreNotListed)
{
    FixtureBank bank;
    bank.addPreset ("Keep");
    const auto before = computeBankFingerprint (bank.root);

    // juce::TemporaryFile adds _temp and hex digits to a name, so 1a2b looks like a save in
    // progress while XYZ, further down, does not.
    bank.addPreset ("Keep_temp1a2b");
    EXPECT_NE (computeBankFingerprint (bank.root), before);
    bank.addPreset ("Keep_tempXYZ"); // not the temporary form: a preset like any other
    EXPECT_EQ (relativePaths (indexOf (bank.root), bank.root),
               juce::StringArray ({ "Keep.Vorlainepreset", "Keep_tempXYZ.Vorlainepreset" }));
}

TEST (BankIndex, UnreadableAndSpecialFiles)
{
    FixtureBank bank;
    const auto broken = bank.addFile ("Odd/Broken.Vorlainepreset", "not a container");
    FixtureBank::setTime (broken, 5000);
    // On POSIX systems juce::File takes a name starting with ~ for a home folder, so such a file
    // is found only if its path is built with the folder in front.
    const auto tilde = bank.addPreset ("~Tilde", "home-like name");
    bank.addPreset ("Case");
    // The extension has to match in any case, and the entry keeps the spelling found on disk.
    ASSERT_TRUE (bank.presetFile ("Case").moveFileTo (bank.root.getChildFile ("Case.VORLAINEPRESET")));
    // A FIFO named like a preset must not block the scanner.
    const auto fifo = bank.root.getChildFile ("Pipe.Vorlainepreset");
    // A plain open for reading waits until someone opens the other end, which nobody does here, so
    // the test would hang.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    const auto index = indexOf (bank.root);
    EXPECT_EQ (joined (relativePaths (index, bank.root)), "~Tilde.Vorlainepreset|Case.VORLAINEPRESET|Odd/Broken.Vorlainepreset");

    const auto* b = index.find (broken.getFullPathName());
    ASSERT_NE (b, nullptr);
    EXPECT_TRUE (b->wasRead);
    EXPECT_FALSE (b->readOk);
    EXPECT_EQ (b->searchText, "broken odd  ");
    EXPECT_EQ (index.find (tilde.getFullPathName())->description, "home-like name");

    // The unreadable file is not read again while its time stays.
    bank.addPreset ("Odd/Broken", "now readable");
    // Rewriting moved the time, so it is set back to 5000. The disk now holds a good preset, so a
    // failed entry can only have come from the earlier index.
    FixtureBank::setTime (broken, 5000);
    const auto again = indexOf (bank.root, &index);
    EXPECT_FALSE (again.find (broken.getFullPathName())->readOk);
    FixtureBank::setTime (broken, 6000);
    // The failure was carried through the second index as well; only the step from 5000 to 6000
    // causes a new read.
    const auto third = indexOf (bank.root, &again);
    const auto* reread = third.find (broken.getFullPathName());
    ASSERT_NE (reread, nullptr);
    EXPECT_TRUE (reread->readOk);
    EXPECT_EQ (reread->description, "now readable");
}

TEST (BankIndex, MissingRootGivesNoIndexAndNoFingerprint)
{
    FixtureBank bank;
    const auto missing = bank.root.getChildFile ("absent");
    const auto file = bank.addFile ("plain.txt");
    // A path that doesn't exist, a plain file and an empty juce::File all count as no bank: the
    // build returns false and the fingerprint is 0. buildBankIndex is called directly because
    // indexOf expects success.
    for (const auto& root : { missing, file, juce::File() })
    {
        BankIndex index;
        index.unreadCount = 7;
        EXPECT_FALSE (buildBankIndex (root, nullptr, index, nullptr));
        EXPECT_EQ (computeBankFingerprint (root), 0);
    }
}

TEST (BankIndex, ReadsAtMostTheBudgetPerPassAndTakesOverWhatItRead)
{
    FixtureBank bank;
    for (int i = 0; i < 4500; ++i)
        bank.addPreset ("F" + juce::String (i % 9) + "/P" + juce::String (i), "note " + juce::String (i), { "t" + juce::String (i % 3) });

    std::vector<int> unread;
    BankIndex index;
    for (int pass = 0; pass < 4; ++pass)
    {
        // The new index is built while the old one is still being read from, and replaces it only
        // afterwards. Without the previous index, each pass would start over.
        auto next = indexOf (bank.root, pass == 0 ? nullptr : &index);
        unread.push_back (next.unreadCount);
        index = std::move (next);
    }
    // A pass reads up to 2000 files: 4500 leaves 2500, then 500, then none. The fourth pass shows
    // that a complete index stays complete.
    EXPECT_EQ (unread, (std::vector<int> { 2500, 500, 0, 0 }));
    ASSERT_EQ (index.entries.size(), 4500u);
    for (const auto& e : index.entries)
        EXPECT_TRUE (e.wasRead && e.readOk && e.description.startsWith ("note ")) << e.path;

    // An unread entry is searchable by name and folder only.
    const auto first = indexOf (bank.root);
    // This pass had no earlier index to draw on, so it is back to 2500 unread entries.
    int unreadSeen = 0;
    for (const auto& e : first.entries)
        if (! e.wasRead)
        {
            ++unreadSeen;
            EXPECT_TRUE (e.description.isEmpty() && e.tags.isEmpty());
            // P12 lies in F3, as 12 % 9 is 3, so its text is "p12 f3", without the trailing spaces
            // of an entry that was read and found empty.
            EXPECT_EQ (e.searchText, foldKey (juce::File (e.path).getFileNameWithoutExtension() + " "
                                              + juce::File (e.path).getParentDirectory().getFileName()));
        }
    EXPECT_EQ (unreadSeen, 2500);
}

TEST (BankIndex, UnchangedFilesAreTakenOverAndTouchedOnesReadAgain)
{
    FixtureBank bank;
    const auto file = bank.addPreset ("Lead", "first words");
    FixtureBank::setTime (file, 100000);
    const auto first = indexOf (bank.root);

    // Rewritten, but with its old time: the old entry stands.
    bank.addPreset ("Lead", "second words");
    FixtureBank::setTime (file, 100000);
    const auto same = indexOf (bank.root, &first);
    EXPECT_EQ (same.find (file.getFullPathName())->description, "first words");
    // The content changed but not the time, so the content plays no part in the fingerprint
    // either.
    EXPECT_EQ (same.fingerprint, first.fingerprint);

    // The smallest step is enough to count as a change.
    FixtureBank::setTime (file, 100001);
    const auto touched = indexOf (bank.root, &same);
    EXPECT_EQ (touched.find (file.getFullPathName())->description, "second words");
    EXPECT_NE (touched.fingerprint, first.fingerprint);
}

TEST (BankIndex, FingerprintFollowsEveryChangeOfTheTree)
{
    struct Change
    {
        const char* what;
        std::function<void (FixtureBank&)> apply;
    };
    // A rename keeps the file's time, so names must count as well as times. The text file counts
    // too, although it would never be listed.
    const std::vector<Change> changes {
        { "preset added", [] (FixtureBank& b) { b.addPreset ("Bass/New"); } },
        { "preset removed", [] (FixtureBank& b) { b.presetFile ("Bass/Sub").deleteFile(); } },
        { "preset renamed", [] (FixtureBank& b) { b.presetFile ("Bass/Sub").moveFileTo (b.presetFile ("Bass/Sub 2")); } },
        { "preset touched", [] (FixtureBank& b) { FixtureBank::setTime (b.presetFile ("Bass/Sub"), 300000); } },
        { "folder added", [] (FixtureBank& b) { b.root.getChildFile ("Pads").createDirectory(); } },
        { "folder renamed", [] (FixtureBank& b) { b.root.getChildFile ("Bass").moveFileTo (b.root.getChildFile ("Low")); } },
        { "other file added", [] (FixtureBank& b) { b.addFile ("Bass/notes.txt"); } },
    };

    for (const auto& change : changes)
    {
        // A fresh bank for each change keeps one change from hiding or causing the effect of
        // another.
        FixtureBank bank;
        bank.addPreset ("Bass/Sub");
        bank.addPreset ("Lead");
        for (const auto& f : { bank.presetFile ("Bass/Sub"), bank.presetFile ("Lead"), bank.root.getChildFile ("Bass") })
            FixtureBank::setTime (f, 200000);
        const auto before = computeBankFingerprint (bank.root);
        // Renaming Bass to Low leaves only one of the two folders in place, so the loop after this
        // tries both names and skips the one that is gone.
        change.apply (bank);
        // Put the folders' own times back so that only the change itself can move the sum.
        for (const auto& f : { bank.root.getChildFile ("Bass"), bank.root.getChildFile ("Low") })
            if (f.isDirectory())
                FixtureBank::setTime (f, 200000);
        EXPECT_NE (computeBankFingerprint (bank.root), before) << change.what;
    }
}

TEST (BankIndex, SortsPathsInPresetPathOrder)
{
    // Chosen for near ties: names differing only in case, 002 against 2, folders beside files of
    // the same name, and extensions that merely begin like the preset one.
    const juce::StringArray paths { "/b/Kick 10.Vorlainepreset", "/b/Kick 9.Vorlainepreset", "/b/kick 9.Vorlainepreset",
                                    "/b/Kick.VORLAINEPRESET", "/b/Kick", "/b/Kick/Inner.Vorlainepreset", "/b/Bass",
                                    "/b/Bass.Vorlainepreset", "/b/Bass 2/x.Vorlainepreset", "/b/a.Vorlainepreset.txt",
                                    "/b/a.Vorlainepreset2", "/b/a.Vorlainepreset", utf8 ("/b/École.Vorlainepreset"),
                                    "/b/Zed.Vorlainepreset", "/b/a/b/c.Vorlainepreset", "/b/a/b", "/b", "/b/~x.Vorlainepreset",
                                    "/b/Set 002/p.Vorlainepreset", "/b/Set 2/p.Vorlainepreset", "/b/Set 10/p.Vorlainepreset" };
    // The fixed seed gives the same shuffles on every run, so a failure can be repeated.
    juce::Random random (47);
    for (int round = 0; round < 20; ++round)
    {
        auto shuffled = paths;
        // A Fisher-Yates shuffle: with 21 paths i runs from 20 down to 1 and swaps with a place
        // from 0 to i.
        for (int i = shuffled.size(); --i > 0;)
            shuffled.strings.swap (i, random.nextInt (i + 1));
        sortPresetPaths (shuffled);
        // The paths are all distinct, so the same size and every path present mean that sorting
        // lost and doubled nothing.
        ASSERT_EQ (shuffled.size(), paths.size());
        for (const auto& p : paths)
            EXPECT_TRUE (shuffled.contains (p));
        // Neighbours are checked with comparePresetPaths itself, so this holds the sort to that
        // order without spelling the order out; a result of 0 is allowed for ties.
        for (int i = 1; i < shuffled.size(); ++i)
            EXPECT_LE (comparePresetPaths (shuffled[i - 1], shuffled[i]), 0) << shuffled[i - 1] << " / " << shuffled[i];
    }
}

/*
 * Tests the list of starred presets, which is kept as bank-relative paths, one a line, under a
 * single key of the global settings file. A test plants presets and raw list text through the
 * fixture, calls the favourites functions, and reads the result back both through loadFavourites
 * and as the bare stored text. The later tests deal with rivals for that file: child processes
 * starring at once, a lock held elsewhere, and a file that may not be read. Their child tasks are
 * registered in the second unnamed namespace.
 */
#include "presets/UserSettings.h"

#include "presets/BankFolder.h"
#include "presets/PresetTestSupport.h"
#include "platform/Files.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Compared letter for letter with what the toggle reports, also by the child task
// starAsAnotherUser, so a change of wording in the program has to be made here too.
const juce::String saveFailure =
    "The favorites list could not be saved (the settings file is not writable, or the disk is full). Nothing was "
    "changed; the stars are as they were.";

const juce::String cannotStar =
    "That preset cannot be starred: its name or its folder's name holds a character the favorites list cannot store "
    "(a line break or a backslash), or it is not inside the preset bank. Rename it to star it.";

// Each test starts without a settings file and works in a fresh folder of the bank.
class FavouritesTest : public ::testing::Test
{
protected:
    // Deletes recursively because blockSettingsFile may have left a folder at this path, which a
    // plain file delete would not remove.
    void SetUp() override { globalSettingsFile().deleteRecursively(); }
    void TearDown() override { globalSettingsFile().deleteRecursively(); }

    // The bank-relative path of a name inside the scratch folder.
    juce::String entry (const juce::String& rel) const { return bank.folder.getFileName() + "/" + rel; }
    juce::File fileAt (const juce::String& rel) const { return bank.folder.getChildFile (rel); }

    juce::File makePreset (const juce::String& rel) const
    {
        const auto file = fileAt (rel);
        file.getParentDirectory().createDirectory();
        // The content is no valid preset. The tests using this need the file only to exist, as
        // starring and listing go by path.
        file.replaceWithText ("stands in for a preset");
        return file;
    }

    // The list as another instance (or an older version) left it.
    static void storeText (const juce::String& text)
    {
        // Writes the setting directly and not through saveFavourites, so a test can plant repeats,
        // blank lines or paths that the program itself would refuse to star.
        auto file = openGlobalSettings();
        file->setValue ("favourites", text);
        ASSERT_TRUE (file->save());
    }

    static juce::String storedText()
    {
        // Opens the settings anew each time, so it sees what was really saved. The "<absent>"
        // fallback tells a missing key from a stored empty list.
        return openGlobalSettings()->getValue ("favourites", "<absent>");
    }

    void storeEntries (std::initializer_list<const char*> rels) const
    {
        juce::StringArray list;
        for (const auto* rel : rels)
            list.add (entry (rel));
        storeText (list.joinIntoString ("\n"));
    }

    juce::StringArray entries (std::initializer_list<const char*> rels) const
    {
        juce::StringArray list;
        for (const auto* rel : rels)
            list.add (entry (rel));
        return list;
    }

    // Makes the settings file impossible to read or save: a folder stands where it should be.
    static void blockSettingsFile()
    {
        // The inner folder keeps the blocking one from being empty, so it can neither be removed
        // by a plain delete nor replaced by renaming a file onto it.
        ASSERT_TRUE (globalSettingsFile().getChildFile ("keep").createDirectory());
    }

    presettest::BankScratch bank;
    presettest::OutsideScratch outside;
};
} // namespace

TEST_F (FavouritesTest, LoadingDropsBlankLinesAndRepeats)
{
    const bool caseSensitive = juce::File::areFileNamesCaseSensitive();
    struct Case
    {
        const char* what;
        juce::String stored;
        juce::StringArray expected;
    };
    // The expected lists show the clean-up: CR LF, CR and LF each end a line, lines of white space
    // vanish, and a repeat is dropped in favour of its first place, so a, b, a, c, b becomes a, b,
    // c.
    const Case cases[] = {
        { "empty", "", {} },
        { "one a line", "A.Vorlainepreset\nDrums/B.Vorlainepreset", { "A.Vorlainepreset", "Drums/B.Vorlainepreset" } },
        { "every line break", "a\r\nb\rc\nd", { "a", "b", "c", "d" } },
        { "blank and white-space lines", "\n\na\n \t \n\r\nb\n", { "a", "b" } },
        { "repeats keep the first in place", "a\nb\na\nc\nb", { "a", "b", "c" } },
        { "letter case is the platform's", "Kick\nkick\nKICK\nkick",
          caseSensitive ? juce::StringArray { "Kick", "kick", "KICK" } : juce::StringArray { "Kick" } },
    };

    for (const auto& c : cases)
    {
        storeText (c.stored);
        EXPECT_EQ (loadFavourites(), c.expected) << c.what;
    }
}

TEST_F (FavouritesTest, AMissingOrBrokenSettingsFileIsAnEmptyList)
{
    EXPECT_TRUE (loadFavourites().isEmpty());
    EXPECT_FALSE (globalSettingsFile().exists()) << "reading creates nothing";

    ASSERT_TRUE (globalSettingsFile().getParentDirectory().createDirectory());
    // The XML breaks off inside an attribute, so the file exists but cannot be parsed. Reading it
    // must give an empty list and not an error.
    ASSERT_TRUE (globalSettingsFile().replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"favourites\" val="));
    EXPECT_TRUE (loadFavourites().isEmpty());
    EXPECT_FALSE (isFavourite (makePreset ("Kick.Vorlainepreset")));
}

TEST_F (FavouritesTest, SavingJoinsTheEntriesWithLineFeedsAndKeepsOtherSettings)
{
    auto file = openGlobalSettings();
    file->setValue ("wheel_on", "0");
    ASSERT_TRUE (file->save());
    // Closes this copy of the settings before saveFavourites opens its own, so that two open
    // copies cannot overwrite each other.
    file.reset();

    ASSERT_TRUE (saveFavourites ({ "a", "Drums/b" }));
    EXPECT_EQ (storedText(), "a\nDrums/b");
    EXPECT_EQ (openGlobalSettings()->getValue ("wheel_on"), "0");

    // Saving the same list again writes nothing.
    const auto old = juce::Time (2001, 0, 1, 0, 0);
    ASSERT_TRUE (globalSettingsFile().setLastModificationTime (old));
    EXPECT_TRUE (saveFavourites ({ "a", "Drums/b" }));
    EXPECT_EQ (globalSettingsFile().getLastModificationTime(), old);
}

TEST_F (FavouritesTest, StarringAppendsAndStarringAgainUnstars)
{
    const auto kick = makePreset ("Kick.Vorlainepreset");
    const auto snare = makePreset ("Drums/Snare.Vorlainepreset");
    // Starts with text in it to show that a successful toggle clears the message and does not
    // merely leave it alone.
    juce::String message = "stale";

    EXPECT_TRUE (toggleFavourite (snare, message));
    EXPECT_EQ (message, "");
    EXPECT_TRUE (toggleFavourite (kick, message));
    // New stars go to the end, so the list is in the order of starring and not sorted: the snare
    // was starred first.
    EXPECT_EQ (storedText(), entry ("Drums/Snare.Vorlainepreset") + "\n" + entry ("Kick.Vorlainepreset"));
    EXPECT_TRUE (isFavourite (kick));
    EXPECT_TRUE (isFavourite (snare));

    // The return value is the state after the call, so false here means un-starred and not failed;
    // the empty message tells the two apart.
    EXPECT_FALSE (toggleFavourite (snare, message));
    EXPECT_EQ (message, "");
    EXPECT_FALSE (isFavourite (snare));
    EXPECT_EQ (storedText(), entry ("Kick.Vorlainepreset"));
}

TEST_F (FavouritesTest, PresetsWhoseNamesDifferInLetterCaseAreStarredApart)
{
    if (! juce::File::areFileNamesCaseSensitive())
        GTEST_SKIP() << "this platform's file names ignore case";

    const auto upper = makePreset ("Kick.Vorlainepreset");
    const auto lower = makePreset ("kick.Vorlainepreset");
    juce::String message;

    ASSERT_TRUE (toggleFavourite (upper, message));
    EXPECT_FALSE (isFavourite (lower));

    EXPECT_TRUE (toggleFavourite (lower, message)) << "stars the other preset rather than un-starring the first";
    EXPECT_TRUE (isFavourite (upper));
    EXPECT_EQ (listFavouriteFiles().size(), 2);

    EXPECT_FALSE (toggleFavourite (lower, message));
    EXPECT_TRUE (isFavourite (upper));
    EXPECT_EQ (loadFavourites(), entries ({ "Kick.Vorlainepreset" }));

    // Moving or deleting one of them leaves the other's star alone.
    ASSERT_TRUE (toggleFavourite (lower, message));
    EXPECT_EQ (removeFavouritesUnder (lower, message), 1);
    // The star of the lower-case preset was removed just before, so there is nothing to move. A
    // comparison that ignored case would have carried off the other preset's star and returned 1.
    EXPECT_EQ (moveFavourites (lower, fileAt ("Snare.Vorlainepreset"), message), 0);
    EXPECT_EQ (loadFavourites(), entries ({ "Kick.Vorlainepreset" }));
}

TEST_F (FavouritesTest, NothingOutsideTheBankIsStarredOrListed)
{
    const auto kick = makePreset ("Kick.Vorlainepreset");
    const auto away = outside.folder.getChildFile ("Away.Vorlainepreset");
    ASSERT_TRUE (away.replaceWithText ("outside"));
    const auto broken = makePreset ("Line\nBreak.Vorlainepreset");
    storeEntries ({ "Kick.Vorlainepreset" });

    juce::String message;
    // One input for each ground of refusal: a file outside the bank, a name holding the list's own
    // separator, the bank folder itself, and no path at all.
    for (const auto& file : { away, broken, getBankFolder(), juce::File() })
    {
        EXPECT_FALSE (toggleFavourite (file, message)) << file.getFullPathName();
        EXPECT_EQ (message, cannotStar) << file.getFullPathName();
        EXPECT_FALSE (isFavourite (file)) << file.getFullPathName();
    }
    EXPECT_EQ (storedText(), entry ("Kick.Vorlainepreset")) << "the list is not touched";

    // A link inside the bank that leads out of it.
    const auto link = fileAt ("Link.Vorlainepreset");
    // The call is made on the target and the argument is the link to create, so
    // Link.Vorlainepreset inside the bank points to the file outside.
    ASSERT_TRUE (away.createSymbolicLink (link, true));
    EXPECT_FALSE (toggleFavourite (link, message));

    // Entries another program wrote that would name files outside the bank resolve to nothing.
    const auto escape = "../../../../../../../../.." + away.getFullPathName();
    // Only the first entry is in the accepted form. The ones with a ".." or "." part would even
    // lead back to the same existing Kick preset, yet they are refused for their form, so the
    // preset is listed once.
    storeText (juce::StringArray { entry ("Kick.Vorlainepreset"), escape, away.getFullPathName(),
                                   entry ("../" + bank.folder.getFileName() + "/Kick.Vorlainepreset"),
                                   entry ("Link.Vorlainepreset"), entry (".") + "/Kick.Vorlainepreset",
                                   "C:" + entry ("Kick.Vorlainepreset") }
                   .joinIntoString ("\n"));
    EXPECT_EQ (listFavouriteFiles(), juce::Array<juce::File> { kick });
}

TEST_F (FavouritesTest, TheListShowsExistingPresetsInPresetOrder)
{
    for (const auto* rel : { "Zed.Vorlainepreset", "Preset 10.Vorlainepreset", "Preset 2.Vorlainepreset",
                             "alpha.Vorlainepreset", "Drums/Kick.Vorlainepreset" })
        makePreset (rel);
    storeEntries ({ "Zed.Vorlainepreset", "Gone.Vorlainepreset", "Preset 10.Vorlainepreset", "Drums",
                    "Preset 2.Vorlainepreset", "alpha.Vorlainepreset", "Drums/Kick.Vorlainepreset" });

    // The order ignores letter case, so "alpha" comes before "Drums", and compares digits as
    // numbers, so 2 comes before 10.
    const juce::StringArray expected { "alpha.Vorlainepreset", "Drums/Kick.Vorlainepreset", "Preset 2.Vorlainepreset",
                                       "Preset 10.Vorlainepreset", "Zed.Vorlainepreset" };
    juce::StringArray listed;
    for (const auto& file : listFavouriteFiles())
        listed.add (file.getRelativePathFrom (bank.folder));
    EXPECT_EQ (listed, expected) << "a folder entry and a missing preset are left out";
}

TEST_F (FavouritesTest, MovingAFolderCarriesTheStarsInsideIt)
{
    makePreset ("Drums/Kick.Vorlainepreset");
    // Three entries count as inside Drums: the folder's own, Kick, and Bass one level deeper.
    // "Drumsets" shares the letters but not the path part, so a bare prefix test would wrongly
    // move it.
    storeEntries ({ "Drums", "Drums/Kick.Vorlainepreset", "Drums/Sub/Bass.Vorlainepreset",
                    "Drumsets/Snare.Vorlainepreset", "Other.Vorlainepreset" });
    juce::String message = "stale";

    // Only the stored entries are rewritten here. Nothing is moved on disk, and most of the listed
    // presets do not exist.
    EXPECT_EQ (moveFavourites (fileAt ("Drums"), fileAt ("Perc"), message), 3);
    EXPECT_EQ (message, "");
    EXPECT_EQ (loadFavourites(), entries ({ "Perc", "Perc/Kick.Vorlainepreset", "Perc/Sub/Bass.Vorlainepreset",
                                            "Drumsets/Snare.Vorlainepreset", "Other.Vorlainepreset" }))
        << "the sibling whose name begins with the old folder's stays";

    EXPECT_EQ (moveFavourites (fileAt ("Other.Vorlainepreset"), fileAt ("Renamed.Vorlainepreset"), message), 1);
    // Index 4 is the place the entry had before: a move renames it there and does not append it.
    EXPECT_EQ (loadFavourites()[4], entry ("Renamed.Vorlainepreset"));
}

TEST_F (FavouritesTest, MovesThatCannotBeCarried)
{
    storeEntries ({ "Drums/Kick.Vorlainepreset", "Drums/Snare.Vorlainepreset", "Other.Vorlainepreset" });
    const auto before = storedText();
    juce::String message;

    struct Case
    {
        const char* what;
        juce::File from, to;
        int expected;
    };
    // A negative result is the number of stars that the move would lose: one for Other, two for
    // the presets under Drums. Zero means that there was nothing to carry.
    const Case cases[] = {
        { "a preset moved out of the bank", fileAt ("Other.Vorlainepreset"),
          outside.folder.getChildFile ("Other.Vorlainepreset"), -1 },
        { "a folder moved out of the bank", fileAt ("Drums"), outside.folder.getChildFile ("Drums"), -2 },
        { "a move to the same path", fileAt ("Drums"), fileAt ("Drums"), 0 },
        { "a move from outside the bank", outside.folder.getChildFile ("Drums"), fileAt ("Perc"), 0 },
        { "nothing starred there", fileAt ("Bass"), fileAt ("Perc"), 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (moveFavourites (c.from, c.to, message), c.expected) << c.what;
        EXPECT_EQ (message, "") << c.what;
        EXPECT_EQ (storedText(), before) << c.what << ": the list is unchanged";
    }
}

TEST_F (FavouritesTest, AMoveOntoAStarredPathKeepsOneEntry)
{
    storeEntries ({ "B/Kick.Vorlainepreset", "A/Kick.Vorlainepreset", "A/Hat.Vorlainepreset" });
    juce::String message;
    // Both A entries count as moved, although A/Kick lands on the B/Kick already listed and melts
    // into it, so three entries become two.
    EXPECT_EQ (moveFavourites (fileAt ("A"), fileAt ("B"), message), 2);
    EXPECT_EQ (loadFavourites(), entries ({ "B/Kick.Vorlainepreset", "B/Hat.Vorlainepreset" }));
    // The bare text is checked too, because loadFavourites drops repeats itself and would hide one
    // left in the file.
    EXPECT_EQ (storedText(), entries ({ "B/Kick.Vorlainepreset", "B/Hat.Vorlainepreset" }).joinIntoString ("\n"));
}

TEST_F (FavouritesTest, DeletingAFolderDropsTheStarsInsideIt)
{
    storeEntries ({ "Drums", "Drums/Kick.Vorlainepreset", "Drumsets/Snare.Vorlainepreset", "Drums/Sub/Bass.Vorlainepreset",
                    "Other.Vorlainepreset" });
    juce::String message = "stale";

    EXPECT_EQ (removeFavouritesUnder (fileAt ("Drums"), message), 3);
    EXPECT_EQ (message, "");
    EXPECT_EQ (loadFavourites(), entries ({ "Drumsets/Snare.Vorlainepreset", "Other.Vorlainepreset" }));

    EXPECT_EQ (removeFavouritesUnder (fileAt ("Other.Vorlainepreset"), message), 1);
    EXPECT_EQ (removeFavouritesUnder (fileAt ("Bass"), message), 0);
    // A folder outside the bank has no bank-relative path, so no entry can lie under it and the
    // list stays as it is.
    EXPECT_EQ (removeFavouritesUnder (outside.folder, message), 0);
    EXPECT_EQ (loadFavourites(), entries ({ "Drumsets/Snare.Vorlainepreset" }));
}

TEST_F (FavouritesTest, PruningLeavesTheListAloneWhenMuchOfItIsGone)
{
    struct Case
    {
        int total, gone, removed;
    };
    // Several missing entries are pruned only while they are fewer than half: 2 of 5 go, but 2 of
    // 4 and 2 of 2 stay. A single missing entry goes even when it is the only one in the list.
    const Case cases[] = { { 4, 2, 0 }, { 5, 2, 2 }, { 1, 1, 1 }, { 3, 1, 1 }, { 2, 2, 0 }, { 3, 0, 0 } };

    for (const auto& c : cases)
    {
        juce::StringArray list, kept;
        for (int i = 0; i < c.total; ++i)
        {
            // The name carries the case's own numbers, such as P4-2-0, because files made for an
            // earlier case are still in the folder and would otherwise make a missing preset look
            // present.
            const auto rel = "P" + juce::String (c.total) + "-" + juce::String (c.gone) + "-" + juce::String (i)
                             + ".Vorlainepreset";
            list.add (entry (rel));
            if (i >= c.gone)
            {
                makePreset (rel);
                kept.add (entry (rel));
            }
        }
        storeText (list.joinIntoString ("\n"));

        // The call with pruning switched off comes first, while there is still something to
        // remove, and must change nothing.
        EXPECT_EQ (pruneMissingFavourites (false), 0);
        EXPECT_EQ (loadFavourites(), list) << "switched off";
        EXPECT_EQ (pruneMissingFavourites (true), c.removed) << c.total << " with " << c.gone << " gone";
        EXPECT_EQ (loadFavourites(), c.removed > 0 ? kept : list) << c.total << " with " << c.gone << " gone";
    }

    // A preset that became a folder counts as gone.
    makePreset ("Now a folder.Vorlainepreset/inside.Vorlainepreset");
    makePreset ("Stays.Vorlainepreset");
    storeEntries ({ "Now a folder.Vorlainepreset", "Stays.Vorlainepreset" });
    EXPECT_EQ (pruneMissingFavourites (true), 1);
    EXPECT_EQ (loadFavourites(), entries ({ "Stays.Vorlainepreset" }));
}

TEST_F (FavouritesTest, ASettingsFileThatCannotBeSavedKeepsTheStarsAsTheyWere)
{
    const auto kick = makePreset ("Kick.Vorlainepreset");
    blockSettingsFile();
    juce::String message;

    // When the save fails the toggle returns the unchanged state, so callers can show the star
    // from the return value without asking again.
    EXPECT_FALSE (toggleFavourite (kick, message)) << "not starred before, so not starred after";
    EXPECT_EQ (message, saveFailure);
    EXPECT_FALSE (saveFavourites ({ entry ("Kick.Vorlainepreset") }));
    EXPECT_TRUE (globalSettingsFile().getChildFile ("keep").isDirectory()) << "nothing was replaced";
    EXPECT_FALSE (isFavourite (kick));
}

namespace
{
constexpr int starsPerChild = 60;

// Used by the children to star and by the parent to look the stars up, so both sides form the same
// names. The files are never created, as starring goes through without them.
juce::File childPreset (const juce::File& folder, const std::string& child, int i)
{
    return folder.getChildFile ("child" + juce::String (child) + "-" + juce::String (i) + ".Vorlainepreset");
}

// Stars presets of its own while the other children star theirs; fails on any claimed success
// that is not one.
int starOwnPresets (const std::vector<std::string>& args)
{
    const juce::File folder (juce::String (args.at (0)));
    settingsLockWaitMs = 60000; // a busy machine must not starve one child of the lock
    for (int i = 0; i < starsPerChild; ++i)
    {
        juce::String message;
        // Every name is used once, so each toggle can only add a star. Either a false result or a
        // message means that this one was not stored.
        if (! toggleFavourite (childPreset (folder, args.at (1), i), message) || message.isNotEmpty())
            return 1;
    }
    return 0;
}
const testchild::Registration starOwnPresetsTask ("starOwnPresets", starOwnPresets);

// Stars one preset: 0 when the toggle reported the save failure, 1 when it claimed success.
int starAsAnotherUser (const std::vector<std::string>& args)
{
    juce::String message;
    const bool starred = toggleFavourite (juce::File (juce::String (args.at (0))), message);
    return (! starred && message == saveFailure) ? 0 : 1;
}
const testchild::Registration starAsAnotherUserTask ("starAsAnotherUser", starAsAnotherUser);

// Shortens the wait for the settings lock for one scope.
struct LockWait
{
    // exchange sets the new wait and returns the old one in a single step; the destructor puts the
    // old one back.
    explicit LockWait (int ms) : saved (settingsLockWaitMs.exchange (ms)) {}
    ~LockWait() { settingsLockWaitMs = saved; }
    int saved;
};

// Adds search permission for everyone to a folder and its parents up to the top folder; puts
// the old modes back afterwards.
class SearchableForOthers
{
public:
    SearchableForOthers (juce::File folder, const juce::File& top)
    {
        // Takes the folder by value because the loop climbs with it, treating the top folder as
        // well before it stops.
        for (;; folder = folder.getParentDirectory())
        {
            struct stat st {};
            if (::stat (folder.getFullPathName().toRawUTF8(), &st) == 0)
            {
                // The mode is noted before it is changed, without the file type bits. 0711 adds
                // only the right to pass through for others, not to list: 0700 becomes 0711. A
                // folder whose stat fails is neither changed nor restored.
                saved.emplace_back (folder, st.st_mode & 07777);
                ::chmod (folder.getFullPathName().toRawUTF8(), (st.st_mode & 07777) | 0711);
            }
            // The root is its own parent, so the second test ends the climb when the top folder is
            // not among the parents.
            if (folder == top || folder.getParentDirectory() == folder)
                break;
        }
    }
    ~SearchableForOthers()
    {
        for (const auto& [folder, mode] : saved)
            ::chmod (folder.getFullPathName().toRawUTF8(), mode);
    }

private:
    std::vector<std::pair<juce::File, mode_t>> saved;
};
} // namespace

TEST_F (FavouritesTest, InstancesStarringAtOnceKeepEveryStar)
{
    std::vector<testchild::Child> children;
    // Four children share the folder, and the number passed as second argument keeps their preset
    // names apart.
    for (int child = 0; child < 4; ++child)
        children.push_back ({ { bank.folder.getFullPathName().toStdString(), std::to_string (child) }, {} });
    const auto codes = testchild::runTogether ("starOwnPresets", children);
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ (codes[i], 0) << "child " << i << " reported a failure";

    const auto list = loadFavourites();
    int kept = 0;
    for (size_t child = 0; child < children.size(); ++child)
        for (int i = 0; i < starsPerChild; ++i)
            kept += list.contains (entry (childPreset (bank.folder, std::to_string (child), i).getFileName())) ? 1 : 0;
    // All 240 stars must be there, 4 times 60. A child that wrote back a list read before
    // another's save would lose some.
    EXPECT_EQ (kept, (int) children.size() * starsPerChild);
    // Equal sizes show that the list holds nothing else either, such as a repeated or damaged
    // line.
    EXPECT_EQ (list.size(), kept);
}

TEST_F (FavouritesTest, ASettingsLockThatCannotBeHadReportsTheFailure)
{
    storeEntries ({ "Kick.Vorlainepreset" });
    const auto before = globalSettingsFile().loadFileAsString();
    const auto snare = makePreset ("Snare.Vorlainepreset");
    const auto kick = makePreset ("Kick.Vorlainepreset");

    {
        // A wait of 20 ms lets each attempt below give up quickly while the lock stays taken for
        // the whole block.
        const LockWait shortWait (20);
        const platform::FileLock otherWriter (globalSettingsFile(), 0);
        ASSERT_TRUE (otherWriter.isHeld());

        juce::String message;
        EXPECT_FALSE (toggleFavourite (snare, message));
        EXPECT_EQ (message, saveFailure);
        // Un-starring fails here, so the answer is the old state, true. Only the message shows
        // that nothing was done.
        EXPECT_TRUE (toggleFavourite (kick, message)) << "still starred";
        EXPECT_EQ (message, saveFailure);
        EXPECT_FALSE (saveFavourites ({}));
        // Writers of other settings use the same lock and so have to fail in the same way.
        EXPECT_FALSE (writeGlobalSetting ("wheel_on", 0));
    }
    EXPECT_EQ (globalSettingsFile().loadFileAsString(), before) << "nothing was written";

    juce::String message;
    EXPECT_TRUE (toggleFavourite (snare, message)) << "the lock is free again";
    EXPECT_EQ (message, "");
}

// Running as root, which reads every file, the file is made unreadable for a child process that
// runs as the unprivileged user "nobody"; otherwise its mode bits are cleared for this process.
TEST_F (FavouritesTest, ASettingsFileThatExistsButCannotBeReadIsNeverReplaced)
{
    const auto settings = globalSettingsFile();
    storeEntries ({ "A.Vorlainepreset", "B.Vorlainepreset", "C.Vorlainepreset" });
    // A second setting is stored so that a file rebuilt from the favourites alone would show up in
    // the byte comparison at the end.
    ASSERT_TRUE (writeGlobalSetting ("wheel_on", 0));
    juce::MemoryBlock before;
    ASSERT_TRUE (settings.loadFileAsData (before));
    const auto kick = makePreset ("Kick.Vorlainepreset");

    if (::geteuid() == 0)
    {
        const auto* nobody = ::getpwnam ("nobody");
        ASSERT_NE (nobody, nullptr);
        // Readable and writable by its owner only, so the child, which runs as another user,
        // cannot read the list it would have to extend.
        ASSERT_EQ (::chmod (settings.getFullPathName().toRawUTF8(), 0600), 0);
        // The folder lets the other user create and rename files, so only the file's own mode
        // stands between it and a replacement.
        const auto folder = settings.getParentDirectory();
        // Keeps the folder's present mode, which is put back once the child has finished.
        struct stat st {};
        ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &st), 0);
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
        const auto top = platform::currentRoots().home;
        {
            // Starts at the parent, since the settings folder itself has just been opened fully.
            // The two guards may share upper folders; they are destroyed in reverse order, so the
            // first one, which saw the original modes, restores last.
            const SearchableForOthers settingsPath (folder.getParentDirectory(), top);
            const SearchableForOthers bankPath (bank.folder, top);
            const auto codes = testchild::runTogetherAs ("starAsAnotherUser",
                                                         { { { kick.getFullPathName().toStdString() }, {} } },
                                                         nobody->pw_uid, nobody->pw_gid);
            EXPECT_EQ (codes, std::vector<int> { 0 }) << "the toggle reports the save failure";
        }
        ::chmod (folder.getFullPathName().toRawUTF8(), st.st_mode & 07777);
        struct stat file {};
        ASSERT_EQ (::stat (settings.getFullPathName().toRawUTF8(), &file), 0);
        // A replacement made by the child would belong to that user, so an owner of 0 shows that
        // the file is still the old one.
        EXPECT_EQ (file.st_uid, 0u) << "still the owner's file";
    }
    else
    {
        // Clearing the mode bits does not stop the owner from renaming another file over this one,
        // so only the code's own care keeps the list. The mode is put back before the final read.
        ASSERT_EQ (::chmod (settings.getFullPathName().toRawUTF8(), 0), 0);
        juce::String message;
        EXPECT_FALSE (toggleFavourite (kick, message));
        EXPECT_EQ (message, saveFailure);
        EXPECT_FALSE (writeGlobalSetting ("tooltip_on", 1));
        ::chmod (settings.getFullPathName().toRawUTF8(), 0600);
    }

    juce::MemoryBlock after;
    // Compares the raw bytes, so even a rewrite with the same settings in another layout would be
    // noticed.
    ASSERT_TRUE (settings.loadFileAsData (after));
    EXPECT_EQ (after, before);
}

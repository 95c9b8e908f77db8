/*
 * Tests where the preset bank lives, how paths turn into bank-relative text and back, how its
 * folders and leftover temporaries are treated, and how the Default preset is read and written.
 * The cases call the library functions directly, then check the return values and what is left on
 * disk. They share one bank folder, one Default file and one process environment, so they work
 * inside scratch folders and scoped guards. For the race on making folders, makeSharedFolders is
 * registered as a task for child processes, and the parent checks their exit codes and the folders
 * they left.
 */
#include "presets/BankFolder.h"

#include "PresetTestSupport.h"
#include "platform/Folders.h"
#include "presets/AtomicFile.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

using presettest::wrapDocument;
using presettest::writeContainer;

namespace
{
constexpr int treesPerChild = 10;
// A tree is a chain of 21 folders, the tree folder and level0 to level19 below it. The long chain
// gives racing processes many moments at which one finds a folder missing just as another makes
// it.
constexpr int treeDepth = 20;

// Only builds the path and touches no disk, so the children and the checking parent arrive at the
// same names: tree 3 is base/tree3/level0/ and so on down to level19.
juce::File deepFolder (const juce::File& base, int tree)
{
    auto folder = base.getChildFile ("tree" + juce::String (tree));
    for (int level = 0; level < treeDepth; ++level)
        folder = folder.getChildFile ("level" + juce::String (level));
    return folder;
}

// Every child makes the same deep folders at the same moment as the others.
int makeSharedFolders (const std::vector<std::string>& args)
{
    const juce::File base (juce::String (args.at (0)));
    // Failures are counted instead of ending the loop, so a child keeps competing for the
    // remaining trees. An empty text from ensureFolderInBank means success.
    int failures = 0;
    for (int tree = 0; tree < treesPerChild; ++tree)
        if (ensureFolderInBank (deepFolder (base, tree)).isNotEmpty())
            ++failures;
    return failures == 0 ? 0 : 1;
}
// A namespace-scope object, so the task is registered during start-up. Its name must stay the same
// as the one passed to runTogether below.
const testchild::Registration makeSharedFoldersTask ("makeSharedFolders", makeSharedFolders);

// Sets or unsets environment variables for one scope.
class EnvironmentChange
{
public:
    // A null value unsets the variable, which differs from setting it to empty text. The old state
    // has to be remembered first, as it cannot be read back after the change.
    void set (const char* name, const char* value)
    {
        remember (name);
        if (value == nullptr)
            ::unsetenv (name);
        else
            ::setenv (name, value, 1);
    }
    ~EnvironmentChange()
    {
        // Undoes the changes newest first, because a name may have been set twice. If HOME was /a
        // and became x, then y, the list holds /a and x; restoring x and then /a ends at the true
        // original.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->second)
                ::setenv (it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv (it->first.c_str());
        }
    }

private:
    void remember (const char* name)
    {
        // The text is copied because a later setenv may invalidate the pointer getenv returned. A
        // variable that was not set is kept as nullopt, so the destructor unsets it rather than
        // leaving it empty.
        const char* value = std::getenv (name);
        saved.emplace_back (name, value ? std::optional<std::string> (value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
} // namespace

TEST (BankFolder, LivesUnderTheProductDocumentsFolder)
{
    EXPECT_EQ (getBankFolderPath(), platform::productDocumentsFolder().getChildFile ("Presets").getFullPathName());
    EXPECT_TRUE (getBankFolder().isDirectory());
    EXPECT_EQ (getDefaultPresetFile().getFullPathName(), getBankFolderPath() + "/Default.Vorlainepreset");
}

TEST (BankFolder, RelativePathsResolveOnlyInsideTheBank)
{
    const juce::File bank (getBankFolderPath());
    struct Case
    {
        const char* text;
        bool resolves;
    };
    // Accepted text is a plain chain of names joined by single slashes. Refused are empty text, a
    // leading, doubled or trailing slash, a "." or ".." part, a colon, a backslash and a control
    // character. "Drums/../../x" would climb one level above the bank.
    const Case cases[] = {
        { "Drums/Kick.Vorlainepreset", true }, { "Kick.Vorlainepreset", true },
        { "", false },      { "/Drums/Kick", false }, { "Drums//Kick", false }, { "Drums/", false },
        { "./Kick", false }, { "../Kick", false },    { "Drums/../../x", false }, { "C:/x", false },
        { "a:b", false },    { "Drums\\Kick", false }, { "Dr\tums/Kick", false },
    };
    for (const auto& c : cases)
    {
        const auto file = fromBankRelativePath (c.text);
        // A default-constructed File stands for a refusal, so one comparison covers both kinds of
        // case.
        EXPECT_EQ (file != juce::File(), c.resolves) << c.text;
        if (c.resolves)
        {
            // Accepted text must survive the round trip: the file is the bank's path plus that
            // text, and converting the file back gives the same text again.
            EXPECT_EQ (file.getFullPathName(), bank.getFullPathName() + "/" + c.text);
            EXPECT_EQ (toBankRelativePath (file), c.text);
        }
    }

    presettest::OutsideScratch outside;
    EXPECT_EQ (toBankRelativePath (outside.folder.getChildFile ("Kick.Vorlainepreset")), "");
    // Empty text means "no place in the bank". The bank itself gets that answer too, since it has
    // no name below itself.
    EXPECT_EQ (toBankRelativePath (bank), "");
    EXPECT_EQ (toBankRelativePath ({}), "");
    // A backslash is an ordinary file name character here, but fromBankRelativePath refuses it, so
    // no text is handed out that could not be turned back into the file.
    EXPECT_EQ (toBankRelativePath (bank.getChildFile ("back\\slash.Vorlainepreset")), "");
    // Paths compare as this platform does: another letter case is another folder.
    EXPECT_EQ (toBankRelativePath (juce::File (bank.getFullPathName().toUpperCase()).getChildFile ("x")), "");
}

TEST (BankFolder, LinksInsideTheBankAreNotFollowedOutOfIt)
{
    presettest::BankScratch scratch;
    presettest::OutsideScratch outside;
    const auto link = scratch.folder.getChildFile ("elsewhere");
    ASSERT_EQ (::symlink (outside.folder.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // The scratch folder lies directly in the bank, so its name alone is the first part of a
    // bank-relative path.
    const auto inner = scratch.folder.getFileName();

    // Neither test folder holds a Kick file, so the refusal comes from where the folder link leads
    // and not from the preset being there or missing. Both directions of the conversion must
    // refuse.
    EXPECT_EQ (fromBankRelativePath (inner + "/elsewhere/Kick.Vorlainepreset"), juce::File());
    EXPECT_EQ (toBankRelativePath (link.getChildFile ("Kick.Vorlainepreset")), "");

    const auto inside = scratch.folder.getChildFile ("Real");
    inside.createDirectory();
    const auto innerLink = scratch.folder.getChildFile ("alias");
    ASSERT_EQ (::symlink (inside.getFullPathName().toRawUTF8(), innerLink.getFullPathName().toRawUTF8()), 0);
    // A link as such is no reason to refuse: this one ends at a folder that is still inside the
    // bank, so the path resolves.
    EXPECT_NE (fromBankRelativePath (inner + "/alias/Kick.Vorlainepreset"), juce::File());
}

TEST (BankFolder, FoldersThatOtherProcessesMakeAtTheSameMomentAreNoFailure)
{
    presettest::BankScratch scratch;
    // All twelve children get the same folder as their only argument, so they compete for the same
    // 210 folders: 10 trees of 21 each.
    std::vector<testchild::Child> children (12, testchild::Child { { scratch.folder.getFullPathName().toStdString() }, {} });
    const auto codes = testchild::runTogether ("makeSharedFolders", children);
    // A code of 0 says that the child took losing a race as success. The loop after this one
    // checks that the folders are really there, which the codes alone would not prove.
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ (codes[i], 0) << "child " << i;
    for (int tree = 0; tree < treesPerChild; ++tree)
        EXPECT_TRUE (deepFolder (scratch.folder, tree).isDirectory()) << tree;
}

TEST (BankFolder, WithoutAnAbsoluteHomeTheUsersHomeComesFromThePasswordDatabase)
{
    const auto* entry = ::getpwuid (::getuid());
    ASSERT_NE (entry, nullptr);
    // getpwuid returns storage that later calls may overwrite, so the path is copied into a File
    // before the code under test can look up the account again.
    const juce::File passwordHome (juce::String (juce::CharPointer_UTF8 (entry->pw_dir)));
    // Some accounts have a home that is missing or belongs to someone else. The expectations below
    // then turn to empty paths, so the test holds on such machines as well.
    const bool usable = platform::isFolderOwnedByUser (passwordHome);

    // Unset, empty and relative are the three ways for HOME not to be absolute. The cast gives the
    // list one element type, since a bare nullptr would keep it from being deduced.
    for (const char* home : { (const char*) nullptr, "", "relative/home" })
    {
        // Declared inside the loop, so each round ends with the variables restored and the checks
        // after the loop see the original XDG values.
        EnvironmentChange environment;
        environment.set ("HOME", home);
        // With the XDG variables out of the way, both roots have to be derived from the home
        // folder.
        environment.set ("XDG_DATA_HOME", nullptr);
        environment.set ("XDG_CONFIG_HOME", nullptr);
        const auto roots = platform::currentRoots();
        const auto label = home == nullptr ? "unset" : home;
        const auto expected = [&] (const char* below) {
            return usable ? passwordHome.getChildFile (below).getFullPathName() : juce::String();
        };
        EXPECT_EQ (roots.home.getFullPathName(), usable ? passwordHome.getFullPathName() : juce::String()) << label;
        EXPECT_EQ (roots.dataHome.getFullPathName(), expected (".local/share")) << label;
        EXPECT_EQ (roots.configHome.getFullPathName(), expected (".config")) << label;
        EXPECT_FALSE (platform::productDocumentsFolder().getFullPathName().startsWith ("/tmp/")) << label;
        if (! usable)
        {
            EXPECT_EQ (platform::productDocumentsFolder().getFullPathName(), "") << label;
            EXPECT_EQ (platform::productApplicationDataFolder().getFullPathName(), "") << label;
        }
    }

    // The XDG variables still place their own roots.
    EnvironmentChange environment;
    // Only HOME is taken away here. The comparison reads the XDG variables from the test's own
    // environment, which therefore has to provide both.
    environment.set ("HOME", nullptr);
    const auto roots = platform::currentRoots();
    EXPECT_EQ (roots.dataHome.getFullPathName(), juce::String (std::getenv ("XDG_DATA_HOME")));
    EXPECT_EQ (roots.configHome.getFullPathName(), juce::String (std::getenv ("XDG_CONFIG_HOME")));
}

TEST (BankFolder, AHomeMustBeAFolderOwnedByTheUser)
{
    presettest::OutsideScratch scratch;
    const auto file = scratch.folder.getChildFile ("file");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // Root owns every folder it makes: for it, a folder handed to another user stands in.
    auto foreign = juce::File ("/");
    if (::getuid() == 0)
    {
        foreign = scratch.folder.getChildFile ("foreign");
        ASSERT_TRUE (foreign.createDirectory());
        ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    }

    struct Case
    {
        const char* name;
        juce::File folder;
        bool owned;
    };
    // Ownership is asked of an existing folder only: a missing path, a regular file and an empty
    // path count as not owned, although the file belongs to the user.
    const Case cases[] = {
        { "own folder", scratch.folder, true },
        { "missing", scratch.folder.getChildFile ("missing"), false },
        { "a file", file, false },
        { "another user's folder", foreign, false },
        { "no path", juce::File(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (platform::isFolderOwnedByUser (c.folder), c.owned) << c.name;
}

TEST (BankFolder, ReadingTheBankRemovesOnlyStaleTemporariesOfItsOwnWrites)
{
    presettest::BankScratch scratch;
    presettest::OutsideScratch outside;
    const auto now = juce::Time::currentTimeMillis();
    // The two times lie on either side of the limit: stale has just reached the full age, while
    // fresh is 5 seconds short of it, which leaves the test that long to reach the sweep.
    const auto stale = now - staleTemporaryAgeMs;
    const auto fresh = now - staleTemporaryAgeMs + 5000;

    struct Case
    {
        const char* name;
        juce::int64 time;
        bool removed;
    };
    // A temporary is a non-empty name, "_temp", one to eight lower-case hex digits and the exact
    // extension. So "ffffffff" goes, while nine digits, "1A2B", a bare "_temp1a" and another
    // spelling of the extension stay. The Sub entry shows that subfolders are searched too.
    const Case files[] = {
        { "Kick_temp1a2b.Vorlainepreset", stale, true },
        { "Sub/Deep_tempffffffff.Vorlainepreset", stale, true },
        { "Default_temp0.Vorlainepreset", stale - 86400000, true },
        { "Snare_temp3c.Vorlainepreset", fresh, false }, // a write may still be under way
        { "Kick.Vorlainepreset", stale, false },
        { "Bass_temp1A2B.Vorlainepreset", stale, false },
        { "Bass_temp123456789.Vorlainepreset", stale, false },
        { "_temp1a.Vorlainepreset", stale, false },
        { "Notes_temp1a.txt", stale, false },
        { "Kick_temp1a.vorlainepreset", stale, false },
    };
    for (const auto& c : files)
    {
        const auto file = scratch.folder.getChildFile (c.name);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("left over"));
        // The time is set after the text is written, because writing would make the file look new
        // again.
        ASSERT_TRUE (file.setLastModificationTime (juce::Time (c.time))) << c.name;
    }

    // Not regular files of the bank: a folder of that form, a link to such a file elsewhere, and
    // a link to a folder elsewhere that holds one.
    const auto folderOfThatForm = scratch.folder.getChildFile ("Dir_temp1a.Vorlainepreset");
    ASSERT_TRUE (folderOfThatForm.createDirectory());
    // The folder is given a stale time so that its kind, and not its age, is what spares it.
    ASSERT_TRUE (folderOfThatForm.setLastModificationTime (juce::Time (stale)));
    const auto elsewhere = outside.folder.getChildFile ("Far_temp1a.Vorlainepreset");
    ASSERT_TRUE (elsewhere.replaceWithText ("not the bank's"));
    ASSERT_TRUE (elsewhere.setLastModificationTime (juce::Time (stale)));
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(),
                          scratch.folder.getChildFile ("Link_temp1a.Vorlainepreset").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (outside.folder.getFullPathName().toRawUTF8(),
                          scratch.folder.getChildFile ("Away").getFullPathName().toRawUTF8()), 0);

    // This call performs the sweep, so everything above must be in place before it and every check
    // on the remaining files must come after it.
    EXPECT_EQ (getBankFolder(), juce::File (getBankFolderPath()));

    for (const auto& c : files)
        EXPECT_EQ (scratch.folder.getChildFile (c.name).existsAsFile(), ! c.removed) << c.name;
    EXPECT_TRUE (folderOfThatForm.isDirectory());
    EXPECT_TRUE (elsewhere.existsAsFile());
    // existsAsFile follows links, so this passes only while both the link and the file it points
    // to are still there.
    EXPECT_TRUE (scratch.folder.getChildFile ("Link_temp1a.Vorlainepreset").existsAsFile());
}

TEST (BankFolder, EnsureFolderCreatesMissingParents)
{
    presettest::BankScratch scratch;
    const auto deep = scratch.folder.getChildFile ("a/b/c");
    EXPECT_EQ (ensureFolderInBank (deep), "");
    EXPECT_TRUE (deep.isDirectory());
    const auto file = scratch.folder.getChildFile ("file");
    file.replaceWithText ("x");
    // A regular file stands where a parent folder is needed, so the folder cannot be made and the
    // result is a non-empty error text.
    EXPECT_NE (ensureFolderInBank (file.getChildFile ("sub")), "");
}

TEST (BankFolder, DefaultWidthIsReadWithinItsRange)
{
    presettest::DefaultGuard guard;
    struct Case
    {
        const char* stored;
        int width;
    };
    // Values are rounded before use, with halves going to the even number: 584.5 gives 584 and
    // 585.5 gives 586. 583.4 and 1000000000 fall outside the range, and text that is no number is
    // refused; all of these give 0.
    const Case cases[] = { { "583.4", 0 },  { "16384", 16384 }, { "584.5", 584 }, { "585.5", 586 },
                           { "1000000000", 0 }, { "nan", 0 },   { "wide", 0 },    { "1167", 1167 } };
    for (const auto& c : cases)
    {
        // The second width entry of 900 must never be the answer. The first entry decides even
        // when its value is refused, so "wide" gives 0 and not 900.
        writeContainer (getDefaultPresetFile(),
                        wrapDocument ("<EXTRA id=\"qv_z47_width\" value=\"" + juce::String (c.stored)
                                      + "\"/><EXTRA id=\"qv_z47_width\" value=\"900\"/>"));
        EXPECT_EQ (readDefaultPresetWidth(), c.width) << c.stored;
    }
    presettest::DefaultGuard::clear();
    EXPECT_EQ (readDefaultPresetWidth(), 0);
}

TEST (BankFolder, StoringAWidthWithoutADefaultCreatesOneWithOnlyNoteAndWidth)
{
    presettest::DefaultGuard guard;
    ASSERT_TRUE (writeDefaultPresetWidth (1300));
    auto doc = readXmlFile (getDefaultPresetFile());
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<Vorlaine fmt=\"1\"><EXTRA id=\"qv_z47_presetnote\" value=\"Window size only - no startup sound is "
               "stored here yet. Save over this preset to set one.\"/><EXTRA id=\"qv_z47_width\" value=\"1300\"/></Vorlaine>");
    EXPECT_EQ (readDefaultPresetWidth(), 1300);

    ASSERT_TRUE (writeDefaultPresetWidth (700));
    EXPECT_EQ (readDefaultPresetWidth(), 700);
    // Still two children after the second write: the width entry was replaced, not added again,
    // and the note stayed.
    EXPECT_EQ (readXmlFile (getDefaultPresetFile())->getNumChildElements(), 2);
}

TEST (BankFolder, DefaultWriteFailureSentences)
{
    presettest::DefaultGuard guard;
    const auto file = getDefaultPresetFile();
    // A missing file, no path and a writable regular file all get the general sentence. Only a
    // read-only file and a folder have a cause of their own to name.
    EXPECT_EQ (describeDefaultWriteFailure (file), "Cannot write the Default to the bank.");
    EXPECT_EQ (describeDefaultWriteFailure ({}), "Cannot write the Default to the bank.");
    file.replaceWithText ("x");
    EXPECT_EQ (describeDefaultWriteFailure (file), "Cannot write the Default to the bank.");
    file.setReadOnly (true);
    EXPECT_EQ (describeDefaultWriteFailure (file), "The Default is locked. Unlock it.");
    file.setReadOnly (false);
    // The file has to go first, since a folder cannot be made where a file stands.
    file.deleteFile();
    file.createDirectory();
    EXPECT_EQ (describeDefaultWriteFailure (file), "The Default is a folder. Remove it.");
}

TEST (BankFolder, WritingTheDefaultKeepsItsStoredWindowSize)
{
    presettest::DefaultGuard guard;
    writeContainer (getDefaultPresetFile(),
                    wrapDocument ("<EXTRA id=\"qv_z47_width\" value=\"1200\"/><EXTRA id=\"qv_z47_height\" value=\"356\"/>"));

    LoadedPresetRecord record;
    record.values = { { "ratio", 2.0f } };
    // The record's window size of 900 by 267 deliberately differs from the stored 1200 by 356, so
    // the output shows which of the two won.
    record.extras = { { "qv_z47_width", "900" }, { "qv_z47_height", "267" }, { "qv_z47_theme", "dark" } };
    ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), record, nullptr));

    juce::StringArray extras;
    const auto written = readXmlFile (getDefaultPresetFile());
    ASSERT_NE (written, nullptr);
    for (auto* e : written->getChildWithTagNameIterator ("EXTRA"))
        extras.add (e->getStringAttribute ("id").fromFirstOccurrenceOf ("qv_z47_", false, false) + "="
                    + e->getStringAttribute ("value"));
    // The stored pair replaces the record's and comes last, after the version code, while the
    // theme is taken from the record. Comparing one joined string checks the order as well as the
    // values.
    EXPECT_EQ (extras.joinIntoString ("|"),
               "presetname=|presetnote=|presettags=|theme=dark|versioncode=196871|width=1200|height=356");

    // Any other preset takes both window keys from the record.
    presettest::BankScratch scratch;
    const auto other = scratch.folder.getChildFile ("Other.Vorlainepreset");
    ASSERT_TRUE (writePresetFile (other, record, nullptr));
    LoadedPresetRecord back;
    ASSERT_TRUE (readPresetFile (other, back));
    // The record comes back with just its own three extras, so the entries the writer adds, such
    // as the version code, must not turn up among them.
    EXPECT_EQ (back.extras, record.extras);
}

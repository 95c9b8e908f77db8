/*
 * Judges the texts typed for the bank, decides which file a save may write, and orders, searches
 * and tidies preset names and notes. Refusals travel as sentences: checkSaveOver runs a new name
 * through validatePresetName before it looks at the disk, then returns either a target or a
 * message. resolveBankTarget applies the same name rules and then compares real locations on disk.
 * The functions only read the disk and create or rename nothing, so their answers describe the
 * moment of the call. Validators trim a private copy, which means a caller that goes on to use an
 * accepted text has to trim it too.
 */
#include "presets/NameRules.h"

#include "presets/AtomicFile.h"
#include "presets/BankFolder.h"
#include "presets/PresetFile.h"

#include <filesystem>
#include <system_error>

namespace
{
const char* const presetExtension = presetFileExtension;
// Counts the extension as well: with the 15 bytes of ".Vorlainepreset" a name itself may take 242
// - 15 = 227 bytes.
constexpr int maximumFileNameBytes = 242;
constexpr int maximumTagCharacters = 24;
constexpr int maximumTags = 12;
constexpr int maximumDescriptionCharacters = 200;
constexpr size_t maximumDisplayBytes = 1024;

using casefold::trimWhiteSpace;

// The plain const char* constructor of juce::String is meant for ASCII, so literals holding bytes
// above 0x7F have to come through here.
juce::String fromUtf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

bool isForbiddenNameCharacter (juce::juce_wchar c) noexcept
{
    switch (c)
    {
        case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|': return true;
        default: return false;
    }
}

// C0 controls, DEL and the C1 controls.
bool isNameControlCharacter (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Walks whole characters rather than bytes, so a test sees the code point even when it takes
// several UTF-8 bytes. An empty text gives false.
bool containsCharacter (const juce::String& text, bool (*test) (juce::juce_wchar) noexcept)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (test (p.getAndAdvance()))
            return true;
    return false;
}

// Narrower than isNameControlCharacter: DEL and the C1 range pass this test.
bool isBelowSpace (juce::juce_wchar c) noexcept
{
    return c < 0x20;
}

// Device names that Windows reserves in every folder, with or without an extension.
bool isReservedDeviceName (const juce::String& upper)
{
    // Built on the first call and then shared; initialisation of a function-local static is
    // thread-safe.
    static const juce::StringArray names = []
    {
        juce::StringArray list { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" };
        for (int i = 0; i <= 9; ++i)
        {
            list.add ("COM" + juce::String (i));
            list.add ("LPT" + juce::String (i));
        }
        for (const char* digit : { "\xc2\xb9", "\xc2\xb2", "\xc2\xb3" }) // superscript 1, 2, 3
        {
            list.add ("COM" + fromUtf8 (digit));
            list.add ("LPT" + fromUtf8 (digit));
        }
        return list;
    }();

    // The match is exact, so the caller must pass upper-case text. validatePresetName does that
    // with toAsciiUpperCase, which leaves the superscript digits alone.
    return names.contains (upper, false);
}

juce::String plural (int n)
{
    return n == 1 ? juce::String() : juce::String ("s");
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

// appendRoleNote both writes this sentence and recognises it for removal. If the wording changes,
// sentences already stored in notes are no longer stripped.
juce::String roleSentence (int role)
{
    return "Saved in " + stereoModeName (role) + " mode.";
}

const juce::StringArray& roleSentences()
{
    static const juce::StringArray list { roleSentence (1), roleSentence (2), roleSentence (3), roleSentence (4) };
    return list;
}

const juce::StringArray& roleSuffixes()
{
    static const juce::StringArray list { roleSuffix (1), roleSuffix (2), roleSuffix (3), roleSuffix (4) };
    return list;
}

// Natural comparison (runs of digits by value) that ignores letter case through the fixed table.
int compareNaturalIgnoringCase (const juce::String& a, const juce::String& b)
{
    // Both sides are lowered first and the comparison is then asked to be case-sensitive, which
    // keeps JUCE's locale-dependent folding out of it. "Bass 2" sorts before "bass 10".
    return casefold::toLowerCase (a).compareNatural (casefold::toLowerCase (b), true);
}


// Cuts by length without looking at what it removes, so the caller must already know that the name
// ends with the extension, in whatever letter case.
juce::String stripPresetExtension (const juce::String& name)
{
    return name.dropLastCharacters (juce::String (presetExtension).length());
}

// Windows gets the wide string because a narrow one would be read in the active code page;
// elsewhere the path is passed on as UTF-8 bytes.
std::filesystem::path toFsPath (const juce::File& file)
{
   #if JUCE_WINDOWS
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
   #else
    return std::filesystem::path (file.getFullPathName().toStdString());
   #endif
}

// Compares the identity of the files, not their spelling, so "Bass" and "bass" are the same on a
// disk that ignores case. An error, such as a missing file, gives false; checkSaveOver then treats
// an existing target as somebody else's file and refuses.
bool isSameFileOnDisk (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    const bool same = std::filesystem::equivalent (toFsPath (a), toFsPath (b), error);
    return ! error && same;
}

// The canonical form of an existing entry (every link resolved); empty when it cannot be resolved.
std::filesystem::path canonicalOf (const std::filesystem::path& path)
{
    std::error_code error;
    auto result = std::filesystem::canonical (path, error);
    return error ? std::filesystem::path() : result;
}

// Compares component by component, because a plain text prefix would place "/bank2/x" inside
// "/bank". The root counts as lying within itself. An empty path, which is how canonicalOf reports
// failure, lies nowhere.
bool liesWithin (const std::filesystem::path& child, const std::filesystem::path& root)
{
    if (child.empty() || root.empty())
        return false;

    auto c = child.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c)
    {
        if (r->empty())
            continue; // a trailing separator of the root
        // The end test has to come first: a child shorter than the root would otherwise be read
        // past its last component.
        if (c == child.end() || *c != *r)
            return false;
    }
    return true;
}
} // namespace

// Empty components are kept: "/A\B" gives "", "A", "B", and an empty path gives one empty part, so
// the result has at least one entry.
juce::StringArray splitPath (const juce::String& path)
{
    juce::StringArray parts;
    auto start = path.getCharPointer();
    for (auto p = start;; )
    {
        const auto c = *p;
        if (c == 0 || c == '\\' || c == '/')
        {
            // Added before the end test, so the text after the last separator becomes a component
            // too.
            parts.add (juce::String (start, p));
            if (c == 0)
                break;
            ++p;
            start = p;
        }
        else
        {
            ++p;
        }
    }
    return parts;
}

int presetNameByteLimit() noexcept
{
    return maximumFileNameBytes - (int) std::char_traits<char>::length (presetExtension);
}

// The tests run in order and the first failure supplies the sentence, so a name that breaks
// several rules reports one of them.
juce::String validatePresetName (const juce::String& name)
{
    const auto t = trimWhiteSpace (name);
    const auto limit = presetNameByteLimit();

    if (t.isEmpty())
        return "the name is empty.";
    if (containsCharacter (t, isForbiddenNameCharacter))
        return "names cannot contain  / \\ : * ? \" < > |";
    // Measured in bytes, not characters: with a limit of 227, a name of 100 characters at 3 bytes
    // each is 300 bytes and is refused.
    if ((int) t.getNumBytesAsUTF8() > limit)
        return "that name is too long (the limit is " + juce::String (limit)
               + " bytes - accented or emoji characters cost 2-4 bytes each).";
    if (containsCharacter (t, isNameControlCharacter))
        return "names cannot contain control characters.";
    if (t.startsWithChar ('.'))
        return "a leading dot makes a hidden file the browser cannot show.";
    if (t.startsWithChar ('~'))
        return "names cannot start with ~ (it reads as a folder path).";
    if (isTempSaveName (t))
        return "names cannot end with _temp and a hex number (a save uses that form).";
    // Windows drops a trailing dot from a path component, so a folder typed as "Bass." would end
    // up as "Bass".
    if (t.endsWithChar ('.'))
        return "names cannot end with a dot.";

    // Tests the whole name and also the part before the first dot, since Windows reserves device
    // names with an extension as well. "con.bak" becomes "CON.BAK", the dot is at 3, and the base
    // "CON" is refused; the trim catches "con .bak" in the same way.
    const auto upper = casefold::toAsciiUpperCase (t);
    const auto dot = upper.indexOfChar ('.');
    const auto base = trimWhiteSpace (dot < 0 ? upper : upper.substring (0, dot));
    if (isReservedDeviceName (upper) || isReservedDeviceName (base))
        return "that name is reserved on Windows.";

    return {};
}

bool isTempSaveName (const juce::String& name)
{
    // The last "_temp" counts, and it needs something in front of it, so position 0 is rejected
    // together with "not found" (-1).
    const auto p = name.lastIndexOf ("_temp");
    if (p <= 0)
        return false;

    // Skips the 5 characters of "_temp". "Bass_temp1f" leaves "1f" and matches; "Bass_tempo"
    // leaves "o" and does not. The lower length bound is needed because containsOnly accepts an
    // empty text, which would make plain "Bass_temp" match.
    const auto rest = name.substring (p + 5);
    return rest.length() >= 1 && rest.length() <= 8 && rest.containsOnly ("0123456789abcdef");
}

juce::String validateTag (const juce::String& tag)
{
    const auto t = trimWhiteSpace (tag);

    if (t.isEmpty())
        return "a tag cannot be empty.";
    if (t.containsChar (','))
        return "a tag cannot contain a comma - the comma is what separates one tag from the next.";
    if (containsCharacter (t, isBelowSpace))
        return "a tag cannot contain control characters.";
    if (t.startsWithChar ('#'))
        return "a tag cannot start with # - typing #warm in the search box means \"the tag warm\", so a tag that "
               "started with one could never be searched for.";

    // Counts characters, unlike the byte limit on names, so accents cost nothing extra. A tag of
    // 27 characters is reported as 3 too long.
    const auto n = t.length();
    if (n > maximumTagCharacters)
        return "that tag is " + juce::String (n - maximumTagCharacters) + " character"
               + plural (n - maximumTagCharacters) + " too long (the limit is " + juce::String (maximumTagCharacters)
               + ").";

    return {};
}

juce::String validateTagList (const juce::String& text)
{
    const auto tags = splitTagList (text);

    // Checked before the pairwise search below, which therefore handles at most 12 tags, or 66
    // comparisons.
    if (tags.size() > maximumTags)
        return "that is " + juce::String (tags.size()) + " tags; the limit is " + juce::String (maximumTags) + ".";

    for (int i = 0; i < tags.size(); ++i)
    {
        const auto sentence = validateTag (tags[i]);
        if (sentence.isNotEmpty())
            return sentence;

        // Compares with the earlier tags only, so each pair is seen once; "Warm, warm" is refused
        // with the later tag quoted first.
        for (int j = 0; j < i; ++j)
            if (casefold::equalsIgnoringCase (tags[i], tags[j]))
                return quoted (tags[i]) + " and " + quoted (tags[j])
                       + " are the same tag (case does not make two). Remove one.";
    }

    return {};
}

// Blanks at either end do not count towards the limit, and an empty description is accepted. 203
// characters are reported as 3 over.
juce::String validateDescription (const juce::String& text)
{
    const auto n = trimWhiteSpace (text).length();
    if (n > maximumDescriptionCharacters)
        return "description is " + juce::String (n - maximumDescriptionCharacters) + " character"
               + plural (n - maximumDescriptionCharacters) + " over; the strip shows "
               + juce::String (maximumDescriptionCharacters) + ".";
    return {};
}

juce::String capitaliseFirst (const juce::String& text)
{
    if (text.isEmpty())
        return text;

    const auto first = text[0];
    // ASCII goes through the fixed table so that "i" becomes "I" even under a Turkish locale;
    // other letters are left to JUCE's own function.
    const auto upper = first < 0x80 ? casefold::asciiUpperCaseOf (first) : juce::CharacterFunctions::toUpperCase (first);
    return juce::String::charToString (upper) + text.substring (1);
}

// Ends in one of two states: target set and message empty, or message set with target and
// renameFrom both empty. SAVE AS is settled in its own block and writes into folder; SAVE ignores
// folder and stays in the loaded file's directory.
SaveCheck checkSaveOver (const juce::String& loadedPath,
                         int64_t loadedTime,
                         const juce::File& folder,
                         bool saveAs,
                         const juce::String& newName,
                         const juce::File& defaultPreset,
                         ChangedOnDiskCheck changedOnDisk)
{
    SaveCheck check;
    const auto limit = presetNameByteLimit();
    const juce::File loadedFile (loadedPath);

    // An exact comparison on the untrimmed text: a change of letter case alone already counts as a
    // new name and takes the rename path.
    const bool sameName = ! saveAs && loadedPath.isNotEmpty() && newName == loadedFile.getFileNameWithoutExtension();

    // The name the file gets: the validators look at the trimmed name, so that is the one written.
    auto name = newName;

    if (sameName)
    {
        // An unchanged name skips validatePresetName, so a file whose existing name breaks a rule,
        // such as a leading dot, can still be saved over. Only its length is tested.
        if ((int) newName.getNumBytesAsUTF8() > limit)
        {
            check.message = "That preset's file name is too long to save over (the limit is " + juce::String (limit)
                            + " bytes). Use SAVE AS.";
            return check;
        }
    }
    else
    {
        const auto sentence = validatePresetName (newName);
        if (sentence.isNotEmpty())
        {
            check.message = capitaliseFirst (sentence);
            return check;
        }
        name = trimWhiteSpace (newName);
    }

    const auto fileName = name + presetExtension;

    if (saveAs)
    {
        // Two ways to recognise the loaded preset: the same path text, which works even if the
        // file is gone, or the same file under another spelling. Typing "bass" with "Bass" loaded
        // on a disk that ignores case gets this message instead of "is taken here".
        const auto target = folder.getChildFile (fileName);
        // A name in other letter case is another file unless the disk ignores case.
        if (loadedPath.isNotEmpty()
            && (target.getFullPathName() == loadedPath || (target.existsAsFile() && isSameFileOnDisk (target, loadedFile))))
        {
            check.message = "That IS the loaded preset. Use SAVE.";
            return check;
        }
        if (target.existsAsFile())
        {
            check.message = quoted (name) + " is taken here. Pick another name, or rename the other one first.";
            return check;
        }
        check.target = target.getFullPathName();
        return check;
    }

    if (loadedPath.isEmpty())
    {
        check.message = "Nothing loaded to overwrite. Use SAVE AS (or load a preset first).";
        return check;
    }
    // Comes before the change check so that a deleted file gets its own explanation rather than
    // "Changed on disk".
    if (! loadedFile.existsAsFile())
    {
        check.message = describeGoneLoadedFile (loadedPath);
        return check;
    }
    // A null changedOnDisk skips this test.
    if (changedOnDisk != nullptr && changedOnDisk (loadedFile, loadedTime))
    {
        check.message = "Changed on disk since you loaded it (another instance, or Explorer). Reload it, or use SAVE AS.";
        return check;
    }

    // An unchanged name reuses loadedPath character for character, so the comparison below finds
    // no difference and no rename is planned.
    const auto target = sameName ? loadedPath : loadedFile.getParentDirectory().getChildFile (fileName).getFullPathName();
    check.target = target;

    if (target != loadedPath)
    {
        const juce::File targetFile (target);
        // Separates a real rename from a change of case. "Bass" to an existing "Lead" is beyond
        // case and refused at once. "Bass" to "bass" is allowed if the existing target is the
        // loaded file itself.
        const bool beyondCase = ! casefold::equalsIgnoringCase (target, loadedPath);

        // On a case-sensitive disk a name that differs only in case can be another preset; the rename
        // would replace it.
        const bool otherFileInTheWay = targetFile.existsAsFile() && (beyondCase || ! isSameFileOnDisk (targetFile, loadedFile));

        if (otherFileInTheWay)
        {
            check.message = "Renaming to " + quoted (name)
                            + " would overwrite an existing preset. Rename or delete it first.";
            // Takes back the target set above, since callers read a filled target as permission to
            // write.
            check.target = {};
        }
        else if (casefold::equalsIgnoringCase (loadedPath, defaultPreset.getFullPathName()))
        {
            // The Default stays as it is, also under a name in other letter case; the save writes a
            // new file at target.
        }
        else
        {
            check.renameFrom = loadedPath;
        }
    }

    return check;
}

SaveCheck checkSaveOver (const juce::String& loadedPath, int64_t loadedTime, const juce::File& folder, bool saveAs,
                         const juce::String& newName)
{
    return checkSaveOver (loadedPath, loadedTime, folder, saveAs, newName, getDefaultPresetFile(), changedOnDiskSince);
}

// Relies on the caller having found that the file is missing: for a file that is still there it
// would return the last sentence. The parent is examined first, because a missing folder explains
// the missing file.
juce::String describeGoneLoadedFile (const juce::String& loadedPath)
{
    const juce::File file (loadedPath);

    if (! file.getParentDirectory().isDirectory())
        return "The folder that held the loaded preset was renamed, moved or deleted outside Z47. Z47 does not guess "
               "which folder it became. Open the preset again, or use SAVE AS.";
    if (file.isDirectory())
        return "A folder now has the loaded preset's name. The preset file is gone. Use SAVE AS.";
    return "The loaded preset's file is gone (moved or deleted outside Z47). Use SAVE AS.";
}

// Both counts are reset first, so a folder that does not exist reports 0 and 0. The extension is
// matched without regard to case, and with 7 files of which 5 are presets the results are 5 and 2.
void countFolderContents (const juce::File& folder, int& presetFiles, int& otherFiles)
{
    presetFiles = 0;
    otherFiles = 0;

    if (! folder.isDirectory())
        return;

    int all = 0;
    // Linked folders are followed, but noCycles keeps a link back to a parent from looping
    // forever.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        ++all;
        if (casefold::endsWithIgnoringCase (entry.getFile().getFileName(), presetExtension))
            ++presetFiles;
    }

    otherFiles = juce::jmax (0, all - presetFiles);
}

juce::StringArray splitSearchWords (const juce::String& text)
{
    juce::StringArray words;
    juce::StringArray pieces;
    // Folds before splitting, so typographic spaces that foldKey turns into plain ones separate
    // words as well. Doubled blanks produce empty pieces, which the loop drops: "Warm  #Pad" gives
    // "warm" and "#pad".
    pieces.addTokens (foldKey (text), " \t\r\n", "");
    for (const auto& piece : pieces)
    {
        const auto word = trimWhiteSpace (piece);
        if (word.isNotEmpty())
            words.add (word);
    }
    return words;
}

// Matches parts of words: "#war" finds the tag "warm". A lone "#" accepts whatever has at least
// one tag. The comparison itself is case-sensitive, so both sides must have gone through the same
// folding.
bool matchesSearchWord (const juce::String& word, const juce::String& foldedText, const juce::StringArray& foldedTags)
{
    if (word.startsWithChar ('#'))
    {
        const auto rest = word.substring (1);
        for (const auto& tag : foldedTags)
            if (rest.isEmpty() || tag.contains (rest))
                return true;
        return false;
    }

    return word.isEmpty() || foldedText.contains (word);
}

// A result of 0 does not mean identical texts: "A/b" and "a\B" compare equal because case and the
// kind of separator are ignored.
int comparePresetPaths (const juce::String& a, const juce::String& b)
{
    const auto partsA = splitPath (a);
    const auto partsB = splitPath (b);
    const auto shared = juce::jmin (partsA.size(), partsB.size());

    for (int i = 0; i < shared; ++i)
    {
        if (partsA.size() == partsB.size() && i == shared - 1
            && casefold::endsWithIgnoringCase (partsA[i], presetExtension)
            && casefold::endsWithIgnoringCase (partsB[i], presetExtension))
        {
            // With the extension left on, "Bass 2" would sort before "Bass", because a space ranks
            // ahead of the dot. Names that tie here go on to the full comparison below.
            const auto byName = compareNaturalIgnoringCase (stripPresetExtension (partsA[i]), stripPresetExtension (partsB[i]));
            if (byName != 0)
                return byName;
        }

        const auto byPart = compareNaturalIgnoringCase (partsA[i], partsB[i]);
        if (byPart != 0)
            return byPart;
    }

    // All shared components are equal, so the shorter path comes first: "A" against "A/B" gives 1
    // - 2 = -1.
    return partsA.size() - partsB.size();
}

juce::String stereoModeName (int role)
{
    switch (role)
    {
        case 1: return "MID";
        case 2: return "SIDE";
        case 3: return "L";
        case 4: return "R";
        default: return "NONE";
    }
}

// A space, an em dash, a space and the mode name, as in " — MID". applyRoleSuffix puts the same
// text together by hand, so the two must stay in step or old suffixes are no longer recognised.
juce::String roleSuffix (int role)
{
    if (role == 0)
        return {};
    return fromUtf8 (" \xe2\x80\x94 ") + stereoModeName (role);
}

// Puts the sentence in front of the note, not after it, and replaces any role sentences already
// there. "Saved in MID mode. Saved in L mode. Warm" with role 2 becomes "Saved in SIDE mode.
// Warm". With add false or role 0 it only strips.
juce::String appendRoleNote (const juce::String& note, bool add, int role)
{
    auto t = trimWhiteSpace (note);

    // Starts over after each removal because the sentences can be stacked in any order. Every pass
    // that continues has shortened the text, so the loop ends.
    for (bool removed = true; removed;)
    {
        removed = false;
        for (const auto& sentence : roleSentences())
        {
            if (t.startsWith (sentence))
            {
                t = trimWhiteSpace (t.substring (sentence.length()));
                removed = true;
                break;
            }
        }
    }

    if (add && role != 0)
    {
        const auto r = roleSentence (role);
        return t.isEmpty() ? r : r + " " + t;
    }

    return t;
}

// Replaces rather than stacks: "Bass — MID" with role 3 becomes "Bass — L", and repeating the call
// changes nothing.
juce::String applyRoleSuffix (const juce::String& name, bool add, int role)
{
    auto t = trimWhiteSpace (name);

    for (bool removed = true; removed;)
    {
        removed = false;
        for (const auto& suffix : roleSuffixes())
        {
            // The suffix begins with a space and t is trimmed, so a match always leaves some name
            // in front of it. A name that is just "— MID" is therefore kept.
            if (t.endsWith (suffix))
            {
                t = trimWhiteSpace (t.dropLastCharacters (suffix.length()));
                removed = true;
                break;
            }
        }
    }

    if (add && role != 0 && t.isNotEmpty())
        return t + fromUtf8 (" \xe2\x80\x94 ") + stereoModeName (role);

    return t;
}

juce::String sanitiseDisplayText (const juce::String& text)
{
    const auto dropped = [] (juce::juce_wchar c)
    {
        // Besides control characters this drops the marks that reorder text invisibly: U+061C,
        // U+200E and U+200F, the embeddings and overrides, the isolates, and the byte-order mark.
        return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
               || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
    };

    juce::String kept;
    kept.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! dropped (c))
            kept << juce::String::charToString (c);
    }

    // Trimmed after the marks are gone, since a blank hidden behind one of them would otherwise
    // survive at the end.
    kept = trimWhiteSpace (kept);
    if (kept.getNumBytesAsUTF8() <= maximumDisplayBytes)
        return kept;

    const auto start = kept.getCharPointer();
    auto end = start;
    size_t bytes = 0;
    while (! end.isEmpty())
    {
        // Asks for the size before taking the character, so the cut never splits one: after 1,023
        // bytes a 2-byte "é" would reach 1,025, and the text ends at 1,023.
        const auto size = juce::CharPointer_UTF8::getBytesRequiredFor (*end);
        if (bytes + size > maximumDisplayBytes)
            break;
        bytes += size;
        ++end;
    }
    return juce::String (start, end);
}

juce::File resolveBankTarget (const juce::File& bankFolder,
                              const juce::File& folder,
                              const juce::String& name,
                              const juce::String& extension)
{
    const auto t = trimWhiteSpace (name);
    // The extension is joined on after the name check, so it is held to the same character bans; a
    // separator in it would move the candidate out of parent.
    if (validatePresetName (t).isNotEmpty() || containsCharacter (extension, isForbiddenNameCharacter)
        || containsCharacter (extension, isNameControlCharacter))
        return {};

    if (bankFolder.getFullPathName().isEmpty() || ! bankFolder.isDirectory())
        return {};

    const auto parent = folder.getFullPathName().isEmpty() ? bankFolder : folder;
    if (! parent.isDirectory())
        return {};

    // Both sides are resolved before comparing, so a linked folder inside the bank that leads
    // elsewhere is judged by where it really is. A path that cannot be resolved comes back empty
    // and is refused.
    const auto bankReal = canonicalOf (toFsPath (bankFolder));
    const auto parentReal = canonicalOf (toFsPath (parent));
    if (! liesWithin (parentReal, bankReal))
        return {};

    const auto candidate = parent.getChildFile (t + extension);

    // The name holds no separator and is no "." or "..", so the candidate sits directly in parent.
    if (candidate.getParentDirectory() != parent)
        return {};

    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link still counts as an existing
    // entry; a check that follows links would report nothing there. canonicalOf then fails for it
    // and the target is refused.
    const auto status = std::filesystem::symlink_status (toFsPath (candidate), error);
    if (! error && std::filesystem::exists (status))
    {
        // An entry already there (a link among them) must resolve inside the bank; a dangling link
        // would let a write create its target anywhere.
        if (! liesWithin (canonicalOf (toFsPath (candidate)), bankReal))
            return {};
    }
    else if (error && error != std::errc::no_such_file_or_directory)
    {
        // A missing entry is the normal case for a new file and is let through. With any other
        // error the place cannot be examined, so no target is given.
        return {};
    }

    // The path is returned as the caller spelled it, not in its resolved form.
    return candidate;
}

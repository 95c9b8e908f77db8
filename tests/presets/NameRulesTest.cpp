/*
 * Pins down, row by row, which preset names, tags, descriptions and save targets are accepted and
 * the exact sentence a refusal gives, along with case folding, search matching and path order. The
 * table tests hand each input to a rule function and compare the result; an empty sentence means
 * the input passed. The save and bank tests first build real files, folders and symbolic links
 * through ScratchFolder, which wipes its folder at both ends of its life. Sentences are compared
 * in full, so rewording one in the rules has to be matched here.
 */
#include "platform/Folders.h"
#include "presets/CaseFolding.h"
#include "presets/NameRules.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <locale.h>
#include <unistd.h>
#include <wctype.h>

namespace
{
// The plain const char* constructor of juce::String expects ASCII, so literals with UTF-8 bytes
// must be decoded here; otherwise é would count as two characters in the length tests.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

juce::String repeated (const char* piece, int times)
{
    return juce::String::repeatedString (utf8 (piece), times);
}

// These start in lower case, as validatePresetName returns them; the save tests expect the same
// wording with a capital first letter.
const char* const forbiddenSentence = "names cannot contain  / \\ : * ? \" < > |";
const char* const tooLongSentence =
    "that name is too long (the limit is 227 bytes - accented or emoji characters cost 2-4 bytes each).";
const char* const controlSentence = "names cannot contain control characters.";
const char* const leadingDotSentence = "a leading dot makes a hidden file the browser cannot show.";
const char* const tildeSentence = "names cannot start with ~ (it reads as a folder path).";
const char* const tempSentence = "names cannot end with _temp and a hex number (a save uses that form).";
const char* const endDotSentence = "names cannot end with a dot.";
const char* const reservedSentence = "that name is reserved on Windows.";

// A folder below the test's temporary home, removed afterwards.
class ScratchFolder
{
public:
    // Clears what an unfinished earlier run may have left. The name must be a non-empty relative
    // path: with an empty one getChildFile gives the home folder itself, and the delete would take
    // all of it.
    explicit ScratchFolder (const char* name)
        : folder (platform::currentRoots().home.getChildFile (name))
    {
        folder.deleteRecursively();
        folder.createDirectory();
    }

    // Also runs after a failed ASSERT or a skip, since both leave the test by returning. A copy of
    // this object would delete the same folder when it ends, so pass it by reference.
    ~ScratchFolder() { folder.deleteRecursively(); }

    // Creates the parent folders first so that a nested path such as A/B/Three works. A file
    // already at that path is replaced.
    juce::File file (const juce::String& relative, const juce::String& content = "x") const
    {
        auto f = folder.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (content);
        return f;
    }

    juce::File folder;
};

// Switches this thread to a locale whose case rules differ from the C locale's, when one is installed.
class ScopedTurkishLocale
{
public:
    // Stops at the first name the system has installed. newlocale gives 0 for a missing one, so
    // after a fruitless loop locale is 0 and the thread stays as it was. uselocale affects the
    // calling thread alone and hands back the locale to restore.
    ScopedTurkishLocale()
    {
        for (const char* name : { "tr_TR.UTF-8", "tr_TR.utf8", "tr_TR", "az_AZ.UTF-8" })
            if ((locale = newlocale (LC_ALL_MASK, name, (locale_t) 0)) != (locale_t) 0)
                break;

        if (locale != (locale_t) 0)
            previous = uselocale (locale);
    }

    // The thread must return to its former locale before freelocale, since freeing a locale still
    // in use is undefined behaviour.
    ~ScopedTurkishLocale()
    {
        if (locale != (locale_t) 0)
        {
            uselocale (previous);
            freelocale (locale);
        }
    }

    bool active() const { return locale != (locale_t) 0; }

private:
    locale_t locale = (locale_t) 0;
    locale_t previous = (locale_t) 0;
};
} // namespace

//==================================================================================================
TEST (NameRules, PresetNamesFollowTheRulesInOrder)
{
    struct Case
    {
        juce::String name;
        const char* sentence;
    };

    // Rows that break two rules fix the order: 300 letters plus a slash must give the separator
    // sentence, not the length one. Device names are judged by the part before the first dot,
    // ignoring case and trailing spaces, so "CON .txt" is refused; COM10 passes because just one
    // digit may follow. Literals like "a\x01" "b" are split because a hex escape swallows every
    // hex digit after it, and b is one.
    const Case cases[] = {
        { "", "the name is empty." },
        { "   \t ", "the name is empty." },
        { "  Kick  ", "" },
        { "a/b", forbiddenSentence },
        { "a\\b", forbiddenSentence },
        { "a:b", forbiddenSentence },
        { "a*b", forbiddenSentence },
        { "a?b", forbiddenSentence },
        { "a\"b", forbiddenSentence },
        { "a<b", forbiddenSentence },
        { "a>b", forbiddenSentence },
        { "a|b", forbiddenSentence },
        { ".a/b", forbiddenSentence },              // separators before the leading dot
        { repeated ("a", 227), "" },
        { repeated ("a", 228), tooLongSentence },
        { repeated ("a", 225) + utf8 ("\xc3\xa9"), "" },            // 227 bytes
        { repeated ("a", 226) + utf8 ("\xc3\xa9"), tooLongSentence }, // the accent's second byte is one too many
        { repeated ("a", 300) + "/", forbiddenSentence },
        { "a\tb", controlSentence },
        { "a\x01" "b", controlSentence },
        { "a\x7f" "b", controlSentence },
        { utf8 ("a\xc2\x85" "b"), controlSentence },   // NEL inside the name
        { utf8 ("a\xc2\x9b" "b"), controlSentence },   // CSI
        { ".", leadingDotSentence },
        { "..", leadingDotSentence },
        { " .", leadingDotSentence },
        { ".hidden", leadingDotSentence },
        { "~home", tildeSentence },
        { "Bass_temp1a2b", tempSentence },
        { "Bass_temp", "" },
        { "_temp1a2b", "" },
        { "Bass_temp1A2B", "" },
        { "Bass_temp123456789", "" },
        { "Bass_tempabcdef12", tempSentence },
        { "Kick.", endDotSentence },
        { "Kick .", endDotSentence },
        { "CON", reservedSentence },
        { "con", reservedSentence },
        { "CON.TXT", reservedSentence },
        { "con.txt", reservedSentence },
        { "CON .txt", reservedSentence },
        { "lpt1", reservedSentence },
        { "aux.Kick", reservedSentence },
        { "Nul", reservedSentence },
        { "PRN", reservedSentence },
        { "COM9", reservedSentence },
        { "COM0", reservedSentence },
        { "LPT0", reservedSentence },
        { utf8 ("COM\xc2\xb9"), reservedSentence },  // COM with superscript one
        { utf8 ("lpt\xc2\xb3.x"), reservedSentence },
        { "CONIN$", reservedSentence },
        { "conout$.Kick", reservedSentence },
        { "COM10", "" },
        { "CONSOLE", "" },
        { "Kick.v2", "" },
        { utf8 ("\xc3\x86r\xc3\xb8 Stra\xc3\x9f" "e"), "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (validatePresetName (c.name), juce::String (c.sentence)) << c.name;
}

TEST (NameRules, TempSaveNameNeedsSomethingBeforeAndLowerCaseHex)
{
    struct Case
    {
        const char* name;
        bool temp;
    };

    // The text after the last _temp decides: "a_temp1_temp2" leaves 2 and counts, "a_temp1_temp"
    // leaves nothing and does not. One to eight lower-case hex digits are allowed there, so
    // 12345678 counts and 123456789 does not.
    const Case cases[] = {
        { "Bass_temp1a2b", true },  { "Bass_temp0", true },         { "x_temp12345678", true },
        { "Bass_temp", false },     { "_temp1a2b", false },         { "Bass_temp1A2B", false },
        { "x_temp123456789", false }, { "Bass_temp1g", false },     { "a_temp1_temp", false },
        { "a_temp1_temp2", true },  { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isTempSaveName (c.name), c.temp) << c.name;
}

TEST (NameRules, TagsFollowTheRulesInOrder)
{
    struct Case
    {
        juce::String tag;
        const char* sentence;
    };

    // "#a,b" breaks two rules and must report the comma, which fixes the order. The length
    // sentence gives the excess over 24: 25 letters are 1 character too long, 27 are 3 characters,
    // so singular and plural are worded apart.
    const Case cases[] = {
        { "", "a tag cannot be empty." },
        { "  ", "a tag cannot be empty." },
        { "warm", "" },
        { "  warm  ", "" },
        { "a,b", "a tag cannot contain a comma - the comma is what separates one tag from the next." },
        { "a\tb", "a tag cannot contain control characters." },
        { "#warm", "a tag cannot start with # - typing #warm in the search box means \"the tag warm\", so a tag "
                   "that started with one could never be searched for." },
        { "#a,b", "a tag cannot contain a comma - the comma is what separates one tag from the next." },
        { repeated ("a", 24), "" },
        { repeated ("\xc3\xa9", 24), "" }, // characters, not bytes
        { repeated ("a", 25), "that tag is 1 character too long (the limit is 24)." },
        { repeated ("a", 27), "that tag is 3 characters too long (the limit is 24)." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (validateTag (c.tag), juce::String (c.sentence)) << c.tag;
}

TEST (NameRules, TagListsCountFirstThenEachTagThenDuplicates)
{
    struct Case
    {
        juce::String text;
        juce::String sentence;
    };

    // Blank entries are dropped before counting, so "warm,, dark , " holds two tags. Duplicates
    // are found by the later tag: in "dark, warm, WARM, Dark" the third entry repeats the second
    // before the fourth repeats the first, so WARM is named, followed by the earlier spelling. The
    // comparison ignores case but keeps accents, unlike foldKey.
    const Case cases[] = {
        { "", "" },
        { "warm, dark", "" },
        { "warm,, dark , ", "" },
        { "a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12", "" },
        { "a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a13", "that is 13 tags; the limit is 12." },
        { "#a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a13", "that is 13 tags; the limit is 12." },
        { "warm, #dark", "a tag cannot start with # - typing #warm in the search box means \"the tag warm\", so a "
                         "tag that started with one could never be searched for." },
        { "warm, dark, Warm", "\"Warm\" and \"warm\" are the same tag (case does not make two). Remove one." },
        { "dark, warm, WARM, Dark", "\"WARM\" and \"warm\" are the same tag (case does not make two). Remove one." },
        { utf8 ("\xc3\x84rger, \xc3\xa4rger"),
          utf8 ("\"\xc3\xa4rger\" and \"\xc3\x84rger\" are the same tag (case does not make two). Remove one.") },
        { utf8 ("warm, w\xc3\xa4rm"), "" }, // accents make two tags
        { "KIRMIZI, kirmizi", "\"kirmizi\" and \"KIRMIZI\" are the same tag (case does not make two). Remove one." },
        { "warm, " + repeated ("a", 25), "that tag is 1 character too long (the limit is 24)." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (validateTagList (c.text), c.sentence) << c.text;
}

TEST (NameRules, DescriptionsUpTo200Characters)
{
    struct Case
    {
        juce::String text;
        const char* sentence;
    };

    // The 200 characters are counted after trimming, so the blanks and line break around the text
    // cost nothing. 200 accented letters are 400 bytes and still fit.
    const Case cases[] = {
        { "", "" },
        { repeated ("a", 200), "" },
        { "  " + repeated ("a", 200) + "\n", "" },
        { repeated ("\xc3\xa9", 200), "" },
        { repeated ("a", 201), "description is 1 character over; the strip shows 200." },
        { repeated ("a", 203), "description is 3 characters over; the strip shows 200." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (validateDescription (c.text), juce::String (c.sentence)) << c.text.length();
}

// A first character without an upper case, such as the quote that opens the duplicate-tag
// sentence, is left as it is, and empty text stays empty.
TEST (NameRules, CapitaliseFirstUpperCasesOnlyTheFirstCharacter)
{
    EXPECT_EQ (capitaliseFirst (""), "");
    EXPECT_EQ (capitaliseFirst ("the name is empty."), "The name is empty.");
    EXPECT_EQ (capitaliseFirst ("a tag"), "A tag");
    EXPECT_EQ (capitaliseFirst ("\"x\" is"), "\"x\" is");
}

//==================================================================================================
TEST (CaseFolding, FoldKeyFoldsLatinLettersQuotesDashesAndSpaces)
{
    struct Case
    {
        const char* text;
        const char* key;
    };

    // One character may become two, as ß becomes ss, so a key can be longer than its text and
    // positions in one do not fit the other. Accents come off the Latin letters, while the Greek
    // and Cyrillic rows are lowered but keep theirs. The low single quote U+201A stays, though the
    // low double quote U+201E turns into a plain one.
    const Case cases[] = {
        { "\xc3\x86r\xc3\xb8 Stra\xc3\x9f" "e", "aero strasse" },
        { "\xc4\xb2", "j" },
        { "\xc4\xb3s", "js" },
        { "KICK Snare 09", "kick snare 09" },
        { "\xc3\x80\xc3\x87\xc3\x91\xc4\x9f", "acng" },
        { "\xc5\x92uvre \xc5\x93uf", "oeuvre oeuf" },
        { "\xc3\x90\xc3\xb0\xc4\x90\xc4\x91\xc3\x98\xc3\xb8\xc3\x9e\xc3\xbe\xc4\xa6\xc4\xa7\xc4\xb1\xc4\xb8\xc4\xbf\xc5\x80"
          "\xc5\x81\xc5\x82\xc5\x89\xc5\x8a\xc5\x8b\xc5\xa6\xc5\xa7\xc5\xbf",
          "ddddootthhikllllnnntts" },
        { "\xc4\xb0I\xc4\xb1i", "iiii" },
        { "\xc3\x97\xc3\xb7", "\xc3\x97\xc3\xb7" }, // the signs stay
        { "\xc3\xbf\xc5\xb8", "yy" },
        { "\xe2\x80\x98" "a\xe2\x80\x99\xe2\x80\x9b\xe2\x80\x9a", "'a''\xe2\x80\x9a" },
        { "\xe2\x80\x9c" "a\xe2\x80\x9d\xe2\x80\x9e", "\"a\"\"" },
        { "\xe2\x80\x90\xe2\x80\x91\xe2\x80\x92\xe2\x80\x93\xe2\x80\x94\xe2\x80\x95\xe2\x88\x92", "-------" },
        { "a\xc2\xa0" "b\xe2\x80\x87" "c\xe2\x80\xaf" "d", "a b c d" },
        { "\xce\x91\xce\x92\xce\x93 \xce\x86", "\xce\xb1\xce\xb2\xce\xb3 \xce\xac" },
        { "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2 \xd0\x81", "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd1\x91" },
        { "\xe1\xba\x9e", "\xc3\x9f" },                       // capital sharp s lowers to ß
        { "\xef\xbc\xa1\xef\xbc\xba", "\xef\xbd\x81\xef\xbd\x9a" }, // fullwidth A Z
        { "\xf0\x9f\x8e\xb8 \xf0\x90\x90\x80", "\xf0\x9f\x8e\xb8 \xf0\x90\x90\x80" }, // above U+FFFF stays
    };

    for (const auto& c : cases)
        EXPECT_EQ (foldKey (utf8 (c.text)), utf8 (c.key)) << c.text;
}

// The fixed table must agree with the Unicode simple lower-case mapping wherever it claims to
// cover a block; the C library's C.UTF-8 tables serve as the reference.
TEST (CaseFolding, TableAgreesWithUnicodeLowerCaseInTheBlocksItCovers)
{
    const auto reference = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) 0);
    if (reference == (locale_t) 0)
        GTEST_SKIP() << "no C.UTF-8 locale to compare with";

    struct Block
    {
        juce::juce_wchar first, last;
    };

    // Both ends are included. Code points outside these ranges are not compared, so a block added
    // to the table needs its range added here too.
    const Block blocks[] = { { 0x0000, 0x052F }, { 0x0531, 0x0556 }, { 0x10A0, 0x10CD }, { 0x1E00, 0x1EFF },
                             { 0x2126, 0x212B }, { 0x2160, 0x216F }, { 0x24B6, 0x24CF }, { 0x2C00, 0x2C2F },
                             { 0xFF21, 0xFF3A } };

    int mismatches = 0;
    for (const auto& block : blocks)
    {
        for (auto c = block.first; c <= block.last; ++c)
        {
            const auto expected = (juce::juce_wchar) towlower_l ((wint_t) c, reference);
            const auto actual = casefold::lowerCaseOf (c);
            // The count rises just when the two differ, and the post-increment compares the old
            // value, so the first 20 differences are printed and the rest are merely counted for
            // the final check.
            if (expected != actual && mismatches++ < 20)
                ADD_FAILURE() << std::hex << "U+" << (int) c << ": table " << (int) actual << ", Unicode "
                              << (int) expected;
        }
    }

    freelocale (reference);
    EXPECT_EQ (mismatches, 0);
}

// lowerCaseOf changes case and nothing else, where foldKey would turn é into e. equalsIgnoringCase
// therefore tells "été" from "ete", and it does not trim. trimWhiteSpace takes the no-break space,
// U+3000 and the line separator U+2028 off the ends and keeps the space inside.
TEST (CaseFolding, LatinOneAndExtendedALowerCaseKeepsTheAccent)
{
    EXPECT_EQ (casefold::lowerCaseOf (0x00C9), (juce::juce_wchar) 0x00E9); // É é
    EXPECT_EQ (casefold::lowerCaseOf (0x0178), (juce::juce_wchar) 0x00FF); // Ÿ ÿ
    EXPECT_EQ (casefold::lowerCaseOf (0x0141), (juce::juce_wchar) 0x0142); // Ł ł
    EXPECT_EQ (casefold::lowerCaseOf (0x00D7), (juce::juce_wchar) 0x00D7); // ×
    EXPECT_TRUE (casefold::equalsIgnoringCase (utf8 ("\xc3\x89t\xc3\xa9"), utf8 ("\xc3\xa9T\xc3\x89")));
    EXPECT_FALSE (casefold::equalsIgnoringCase (utf8 ("\xc3\xa9t\xc3\xa9"), "ete"));
    EXPECT_FALSE (casefold::equalsIgnoringCase ("Kick", "Kick "));
    EXPECT_TRUE (casefold::endsWithIgnoringCase ("a.VORLAINEPRESET", ".Vorlainepreset"));
    EXPECT_EQ (casefold::trimWhiteSpace (utf8 ("\xc2\xa0\xe3\x80\x80 a b\t\xe2\x80\xa8")), "a b");
}

TEST (CaseFolding, SameResultsUnderATurkishLocale)
{
    const auto inputs = juce::StringArray { "KIRMIZI", "Istanbul", utf8 ("\xc4\xb0zmir"), "lpt1", "iI", "is" };

    // These must be filled before ScopedTurkishLocale is built. Taken later, both sides would come
    // from the Turkish locale and agree even if it had changed them.
    juce::StringArray keys, lowers, sentences;
    for (const auto& s : inputs)
    {
        keys.add (foldKey (s));
        lowers.add (casefold::toLowerCase (s));
        sentences.add (validatePresetName (s) + "|" + capitaliseFirst (s));
    }
    const auto tagSentence = validateTagList ("KIRMIZI, kirmizi");
    const auto order = comparePresetPaths ("/b/IRMAK.Vorlainepreset", "/b/irmak.Vorlainepreset");

    ScopedTurkishLocale turkish;
    if (! turkish.active())
        GTEST_SKIP() << "no Turkish locale installed";

    ASSERT_EQ ((juce::juce_wchar) towlower ((wint_t) 'I'), (juce::juce_wchar) 0x0131)
        << "the locale does not change the C library's lower case";

    for (int i = 0; i < inputs.size(); ++i)
    {
        EXPECT_EQ (foldKey (inputs[i]), keys[i]) << inputs[i];
        EXPECT_EQ (casefold::toLowerCase (inputs[i]), lowers[i]) << inputs[i];
        EXPECT_EQ (validatePresetName (inputs[i]) + "|" + capitaliseFirst (inputs[i]), sentences[i]) << inputs[i];
    }
    // Fixed expectations as well, because the loop alone would accept a result that was wrong in
    // the same way before and after the switch.
    EXPECT_EQ (foldKey ("KIRMIZI"), "kirmizi");
    EXPECT_TRUE (casefold::equalsIgnoringCase ("KIRMIZI", "kirmizi"));
    EXPECT_EQ (validateTagList ("KIRMIZI, kirmizi"), tagSentence);
    EXPECT_EQ (comparePresetPaths ("/b/IRMAK.Vorlainepreset", "/b/irmak.Vorlainepreset"), order);
    EXPECT_EQ (order, 0);
}

//==================================================================================================
TEST (NameRules, SearchWordsAndMatching)
{
    // Words come back folded, so ß arrives as ss. A run of mixed white space, the no-break space
    // included, is one gap, and blanks at either end yield no empty word.
    EXPECT_EQ (splitSearchWords (utf8 ("  Warm\tBASS\r\n#Pad \xc2\xa0 Stra\xc3\x9f" "e ")),
               juce::StringArray ({ "warm", "bass", "#pad", "strasse" }));
    EXPECT_TRUE (splitSearchWords (" \t\n").isEmpty());

    const juce::StringArray tags { "warm", "dark pad" };
    struct Case
    {
        const char* word;
        const char* text;
        bool withTags;
        bool match;
    };

    // A leading # searches the tags and ignores the text, so "#warm" fails on the text "warm"
    // without tags. The rest may be part of a tag: "#pad" finds "dark pad". A lone # needs at
    // least one tag to match, while an empty word needs nothing.
    const Case cases[] = {
        { "", "anything", true, true },        { "kick", "big kick 2", true, true },
        { "snare", "big kick 2", true, false }, { "#warm", "", true, true },
        { "#pad", "", true, true },            { "#cold", "warm", true, false },
        { "#", "", true, true },               { "#", "", false, false },
        { "#warm", "warm", false, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (matchesSearchWord (c.word, c.text, c.withTags ? tags : juce::StringArray()), c.match) << c.word;
}

TEST (NameRules, PresetPathsSortNaturallyFoldersBeforeTheirFiles)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    };

    // Digits compare as numbers, so 9 comes before 10. The extension has to be left out: with it,
    // "Kick-2" would come before "Kick", because a hyphen sorts below a dot. Folders are compared
    // before file names, which puts A/z ahead of B/a. Names that differ in case alone give 0, so 0
    // does not prove that two paths are the same file.
    const Case cases[] = {
        { "/bank/Kick 9.Vorlainepreset", "/bank/Kick 10.Vorlainepreset", -1 },
        { "/bank/Drums", "/bank/Drums/Kick.Vorlainepreset", -1 },
        { "/bank/Drums/Zap.Vorlainepreset", "/bank/Drums", 1 },
        { "/bank/Kick.Vorlainepreset", "/bank/Kick-2.Vorlainepreset", -1 }, // by name without the extension
        { "/bank/kick.Vorlainepreset", "/bank/KICK.VORLAINEPRESET", 0 },
        { "/bank/A/z.Vorlainepreset", "/bank/B/a.Vorlainepreset", -1 },
        { "C:\\bank\\Kick 9.Vorlainepreset", "C:\\bank\\Kick 10.Vorlainepreset", -1 },
        { "C:\\bank\\Drums", "C:\\bank\\Drums\\Kick.Vorlainepreset", -1 },
        { "/bank/x", "/bank/x", 0 },
    };

    for (const auto& c : cases)
    {
        const auto result = comparePresetPaths (c.a, c.b);
        // Reduces the result to its sign, so the size is free to vary: 5 becomes 1 - 0 = 1 and -3
        // becomes 0 - 1 = -1.
        EXPECT_EQ ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST (NameRules, RoleSuffixesAndNotes)
{
    const auto dash = utf8 (" \xe2\x80\x94 ");

    EXPECT_EQ (stereoModeName (0), "NONE");
    EXPECT_EQ (stereoModeName (1), "MID");
    EXPECT_EQ (stereoModeName (2), "SIDE");
    EXPECT_EQ (stereoModeName (3), "L");
    EXPECT_EQ (stereoModeName (4), "R");
    EXPECT_EQ (stereoModeName (5), "NONE");
    EXPECT_EQ (roleSuffix (0), "");
    EXPECT_EQ (roleSuffix (2), dash + "SIDE");

    struct SuffixCase
    {
        juce::String name;
        bool add;
        int role;
        juce::String result;
    };

    // Trailing role suffixes are stripped first and at most one is put back, so applying MID to a
    // name that ends in it does not double it. Role 0 adds nothing, but an unknown role such as 9
    // adds NONE, the name stereoModeName falls back to. A plain hyphen does not make a suffix, so
    // "Bass - MID" survives.
    const SuffixCase suffixCases[] = {
        { "Bass" + dash + "SIDE" + dash + "MID", false, 0, "Bass" },
        { "Bass" + dash + "SIDE" + dash + "MID", true, 2, "Bass" + dash + "SIDE" },
        { "  Bass  ", true, 3, "Bass" + dash + "L" },
        { "Bass", true, 0, "Bass" },
        { "Bass", true, 9, "Bass" + dash + "NONE" },
        { "Bass" + dash + "MID", true, 1, "Bass" + dash + "MID" },
        { "Bass - MID", false, 0, "Bass - MID" },
    };

    for (const auto& c : suffixCases)
        EXPECT_EQ (applyRoleSuffix (c.name, c.add, c.role), c.result) << c.name;

    struct NoteCase
    {
        const char* note;
        bool add;
        int role;
        const char* result;
    };

    // Role sentences at the front are removed, two of them in the first row, and the new one goes
    // before what is left. The same sentence further in stays. With add false the role number has
    // no effect, so 2 still leaves an empty note.
    const NoteCase noteCases[] = {
        { "Saved in MID mode. Saved in L mode.  Warm pad", true, 4, "Saved in R mode. Warm pad" },
        { "", true, 1, "Saved in MID mode." },
        { " Saved in SIDE mode. ", false, 2, "" },
        { "x", true, 9, "Saved in NONE mode. x" },
        { "x", true, 0, "x" },
        { "Note. Saved in MID mode.", false, 0, "Note. Saved in MID mode." },
    };

    for (const auto& c : noteCases)
        EXPECT_EQ (appendRoleNote (c.note, c.add, c.role), juce::String (c.result)) << c.note;
}

TEST (NameRules, DisplayTextLosesControlsAndBidiMarksAndIsCutAtWholeCharacters)
{
    // The first space stands behind U+0001, so trimming has to come after the removal or that
    // space would be left at the front.
    EXPECT_EQ (sanitiseDisplayText (utf8 ("\x01 Hel\x7flo\xc2\x85\xe2\x80\x8e\xe2\x80\xaa w\xd8\x9corld\xe2\x81\xa6\xef\xbb\xbf ")),
               "Hello world");

    const auto accents = sanitiseDisplayText (repeated ("\xc3\xa9", 1100));
    EXPECT_EQ (accents.getNumBytesAsUTF8(), 1024u);
    EXPECT_EQ (accents.length(), 512);

    // 1023 + 2 = 1025 bytes is one over the limit of 1024. Cutting at the limit would leave half
    // an accent and invalid UTF-8, so the whole letter goes and 1023 bytes remain.
    const auto cut = sanitiseDisplayText (repeated ("a", 1023) + utf8 ("\xc3\xa9"));
    EXPECT_EQ (cut, repeated ("a", 1023));

    EXPECT_EQ (sanitiseDisplayText (repeated ("a", 1024)), repeated ("a", 1024));
}

//==================================================================================================
class SaveCheckTest : public ::testing::Test
{
protected:
    // Static because changed is a static function and has no object to read from. The flag
    // outlives each fixture object, so SetUp has to clear it or one test's value would carry over
    // to the next.
    static bool changedFlag;
    static bool changed (const juce::File&, int64_t) { return changedFlag; }

    void SetUp() override
    {
        changedFlag = false;
        kick = scratch.file ("Kick.Vorlainepreset");
        snare = scratch.file ("Snare.Vorlainepreset");
        defaultPreset = scratch.file ("Default.Vorlainepreset");
        sub = scratch.folder.getChildFile ("Sub");
        sub.createDirectory();
    }

    // Passes sub as the folder although the loaded files lie one level above it. The expected
    // targets sit beside the loaded file, so a plain save must not use the folder argument.
    SaveCheck save (const juce::File& loaded, const juce::String& name)
    {
        return checkSaveOver (loaded.getFullPathName(), 1234, sub, false, name, defaultPreset, changed);
    }

    SaveCheck saveAs (const juce::File& loaded, const juce::File& folder, const juce::String& name)
    {
        return checkSaveOver (loaded.getFullPathName(), 1234, folder, true, name, defaultPreset, changed);
    }

    juce::String in (const char* name) const { return scratch.folder.getChildFile (name).getFullPathName(); }

    ScratchFolder scratch { "SaveCheckBank" };
    juce::File kick, snare, defaultPreset, sub;
};

bool SaveCheckTest::changedFlag = false;

TEST_F (SaveCheckTest, SaveAsWritesANewFileOrSaysWhyNot)
{
    struct Case
    {
        const char* label;
        juce::String name;
        juce::String target;
        juce::String message;
    };

    // On a disk that tells letter case apart, "kick" next to the loaded "Kick" is a new name.
    const bool caseApart = ! scratch.folder.getChildFile ("KICK.Vorlainepreset").exists();

    // Each row has either a target or a message, not both. Two rows ask for Hat in turn, so the
    // check has to answer without creating the file, or the second would hear that the name is
    // taken.
    const Case cases[] = {
        { "new name", "Hat", in ("Hat.Vorlainepreset"), "" },
        { "trimmed name", "  Hat\n", in ("Hat.Vorlainepreset"), "" },
        { "the loaded file", "Kick", "", "That IS the loaded preset. Use SAVE." },
        { "the loaded file in other case", "kick", caseApart ? in ("kick.Vorlainepreset") : "",
          caseApart ? "" : "That IS the loaded preset. Use SAVE." },
        { "a name in use", "Snare", "", "\"Snare\" is taken here. Pick another name, or rename the other one first." },
        { "a bad name", "a/b", "", "Names cannot contain  / \\ : * ? \" < > |" },
        { "a reserved name", "con", "", "That name is reserved on Windows." },
    };

    for (const auto& c : cases)
    {
        const auto check = saveAs (kick, scratch.folder, c.name);
        EXPECT_EQ (check.target, c.target) << c.label;
        EXPECT_EQ (check.renameFrom, "") << c.label;
        EXPECT_EQ (check.message, c.message) << c.label;
    }

    const auto intoSub = saveAs (kick, sub, "Kick");
    EXPECT_EQ (intoSub.target, sub.getChildFile ("Kick.Vorlainepreset").getFullPathName());
    EXPECT_EQ (intoSub.message, "");
}

TEST_F (SaveCheckTest, SaveOverwritesOrRenamesTheLoadedFile)
{
    // Saving over CON is allowed because an unchanged name is not held to the naming rules, but
    // the length limit still applies. The long name is 228 + 15 = 243 bytes, which common Linux
    // file systems accept, so that file exists and the refusal comes from the limit.
    const auto odd = scratch.file ("CON.Vorlainepreset");
    const auto longStem = scratch.file (repeated ("a", 228) + ".Vorlainepreset");
    const auto gone = scratch.folder.getChildFile ("Gone.Vorlainepreset");

    struct Case
    {
        const char* label;
        juce::File loaded;
        juce::String name;
        juce::String target, renameFrom, message;
    };

    // renameFrom is filled when the old file is to become the target. The Default preset is the
    // exception: under a new name it gets a target but no renameFrom, so its own file stays.
    const Case cases[] = {
        { "same name", kick, "Kick", kick.getFullPathName(), "", "" },
        { "same name that breaks a rule", odd, "CON", odd.getFullPathName(), "", "" },
        { "same name too long", longStem, repeated ("a", 228), "", "",
          "That preset's file name is too long to save over (the limit is 227 bytes). Use SAVE AS." },
        { "new name renames", kick, "Kick 2", in ("Kick 2.Vorlainepreset"), kick.getFullPathName(), "" },
        { "new name trimmed", kick, " Kick 2 ", in ("Kick 2.Vorlainepreset"), kick.getFullPathName(), "" },
        { "new name in use", kick, "Snare", "", "",
          "Renaming to \"Snare\" would overwrite an existing preset. Rename or delete it first." },
        { "case only", kick, "KICK", in ("KICK.Vorlainepreset"), kick.getFullPathName(), "" },
        { "the Default keeps its file", defaultPreset, "Start", in ("Start.Vorlainepreset"), "", "" },
        { "the Default in other case is never renamed", defaultPreset, "default", in ("default.Vorlainepreset"), "", "" },
        { "bad new name", kick, "Kick.", "", "", "Names cannot end with a dot." },
        { "nothing loaded", juce::File(), "Kick", "", "", "Nothing loaded to overwrite. Use SAVE AS (or load a preset first)." },
        { "file gone", gone, "Gone", "", "", "The loaded preset's file is gone (moved or deleted outside Z47). Use SAVE AS." },
    };

    for (const auto& c : cases)
    {
        const auto check = save (c.loaded, c.name);
        EXPECT_EQ (check.target, c.target) << c.label;
        EXPECT_EQ (check.renameFrom, c.renameFrom) << c.label;
        EXPECT_EQ (check.message, c.message) << c.label;
    }

    changedFlag = true;
    const auto changed = save (kick, "Kick");
    EXPECT_EQ (changed.target, "");
    EXPECT_EQ (changed.message,
               "Changed on disk since you loaded it (another instance, or Explorer). Reload it, or use SAVE AS.");
}

// On a disk that tells letter case apart, "KICK" next to "Kick" is another preset: renaming onto it
// would delete it.
TEST_F (SaveCheckTest, CaseOnlyRenameNeverReplacesAnotherPreset)
{
    const auto other = scratch.file ("KICK.Vorlainepreset", "other");
    // On a disk that ignores case, writing KICK went into Kick's own file, so reading "other" back
    // through kick shows that the two names are one.
    if (! kick.existsAsFile() || kick.loadFileAsString() == "other")
        GTEST_SKIP() << "the scratch folder ignores letter case";

    const auto check = save (kick, "KICK");
    EXPECT_EQ (check.target, "");
    EXPECT_EQ (check.renameFrom, "");
    EXPECT_EQ (check.message, "Renaming to \"KICK\" would overwrite an existing preset. Rename or delete it first.");
    EXPECT_EQ (other.loadFileAsString(), "other");
}

TEST_F (SaveCheckTest, GoneLoadedFileSentences)
{
    // The path exists but is a directory, which needs its own sentence. The path under Moved lacks
    // even its parent folder, and the last one has the parent but no entry of that name.
    const auto folderNow = scratch.folder.getChildFile ("Now.Vorlainepreset");
    folderNow.createDirectory();

    EXPECT_EQ (describeGoneLoadedFile (scratch.folder.getChildFile ("Moved/Kick.Vorlainepreset").getFullPathName()),
               "The folder that held the loaded preset was renamed, moved or deleted outside Z47. Z47 does not guess "
               "which folder it became. Open the preset again, or use SAVE AS.");
    EXPECT_EQ (describeGoneLoadedFile (folderNow.getFullPathName()),
               "A folder now has the loaded preset's name. The preset file is gone. Use SAVE AS.");
    EXPECT_EQ (describeGoneLoadedFile (in ("Gone.Vorlainepreset")),
               "The loaded preset's file is gone (moved or deleted outside Z47). Use SAVE AS.");
}

TEST (NameRules, FolderContentsCountPresetsAndOthersSkippingHidden)
{
    ScratchFolder scratch ("CountBank");
    scratch.file ("A/One.Vorlainepreset");
    scratch.file ("A/two.VORLAINEPRESET");
    scratch.file ("A/readme.txt");
    scratch.file ("A/.hidden.Vorlainepreset");
    scratch.file ("A/B/Three.Vorlainepreset");
    scratch.file ("A/.cache/Four.Vorlainepreset");
    scratch.folder.getChildFile ("A/Empty").createDirectory();

    // Starting at -1 exposes a count that was not written. The three presets are One, two with its
    // upper-case extension and Three in the nested folder; readme.txt is the one other. A hidden
    // folder is skipped with its contents, so Four does not count, and the empty folder adds
    // nothing.
    int presets = -1, others = -1;
    countFolderContents (scratch.folder.getChildFile ("A"), presets, others);
    EXPECT_EQ (presets, 3);
    EXPECT_EQ (others, 1);

    // The counts still hold 3 and 1 here, so the zeros show that a missing folder resets both.
    countFolderContents (scratch.folder.getChildFile ("Missing"), presets, others);
    EXPECT_EQ (presets, 0);
    EXPECT_EQ (others, 0);

    countFolderContents (scratch.folder.getChildFile ("A/readme.txt"), presets, others);
    EXPECT_EQ (presets, 0);
    EXPECT_EQ (others, 0);
}

//==================================================================================================
// Whatever a user types, the target stays inside the bank.
TEST (NameRules, BankTargetsNeverLeaveTheBank)
{
    ScratchFolder scratch ("TargetRoot");
    const auto bank = scratch.folder.getChildFile ("bank");
    const auto outside = scratch.folder.getChildFile ("outside");
    const auto sub = bank.getChildFile ("Sub");
    sub.createDirectory();
    outside.createDirectory();
    outside.getChildFile ("x.Vorlainepreset").replaceWithText ("x");

    // ASSERT_EQ returns from the function it stands in, which is the lambda here, so a link that
    // cannot be made is recorded as a failure but the test carries on.
    const auto link = [] (const juce::File& at, const juce::File& to)
    { ASSERT_EQ (symlink (to.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0); };
    link (bank.getChildFile ("Link"), outside);
    link (bank.getChildFile ("Out.Vorlainepreset"), outside.getChildFile ("x.Vorlainepreset"));
    // An existence test follows the link and says no, yet writing to this path would create the
    // file outside the bank, so the link itself has to be noticed.
    link (bank.getChildFile ("Dangle.Vorlainepreset"), outside.getChildFile ("nothing.Vorlainepreset"));
    link (bank.getChildFile ("Inner"), sub);
    link (scratch.folder.getChildFile ("bankLink"), bank);

    const juce::String ext = ".Vorlainepreset";
    // The length must be given, 4 letters + NUL + 8 characters = 13, because the plain constructor
    // would stop at the NUL and drop the rest.
    const std::string withNul ("Kick\0/../../x", 13);

    struct Case
    {
        const char* label;
        juce::File folder;
        juce::String name;
        juce::String extension;
        juce::File expected; // the empty file: refused
    };

    // Accepted paths keep their links: through Inner the target is Inner/Kick, not Sub/Kick. Where
    // a link leads still decides, so Inner passes and Link, which leaves the bank, does not. The
    // extension is held to the separator rule like the name, and an empty one can name an existing
    // folder such as Sub.
    const Case cases[] = {
        { "plain name", bank, "Kick", ext, bank.getChildFile ("Kick.Vorlainepreset") },
        { "empty folder means the bank", juce::File(), "Kick", ext, bank.getChildFile ("Kick.Vorlainepreset") },
        { "trimmed", bank, "  Kick \t", ext, bank.getChildFile ("Kick.Vorlainepreset") },
        { "subfolder", sub, "Kick", ext, sub.getChildFile ("Kick.Vorlainepreset") },
        { "existing folder inside", bank, "Sub", "", sub },
        { "link to a folder inside", bank.getChildFile ("Inner"), "Kick", ext, bank.getChildFile ("Inner/Kick.Vorlainepreset") },
        { "bank through a link", scratch.folder.getChildFile ("bankLink"), "Kick", ext,
          scratch.folder.getChildFile ("bankLink/Kick.Vorlainepreset") },
        { "longest name", bank, repeated ("a", 227), ext, bank.getChildFile (repeated ("a", 227) + ext) },
        { "NUL ends the name", bank, juce::String (withNul), ext, bank.getChildFile ("Kick.Vorlainepreset") },
        { "dot dot", bank, "..", "", {} },
        { "dot", bank, ".", "", {} },
        { "space dot", bank, " .", "", {} },
        { "dot dot with extension", bank, "..", ext, {} },
        { "slash", bank, "a/b", ext, {} },
        { "backslash", bank, "a\\b", ext, {} },
        { "climb out", bank, "../outside/x", ext, {} },
        { "absolute", bank, "/etc/passwd", "", {} },
        { "home", bank, "~/x", ext, {} },
        { "device name", bank, "CON", ext, {} },
        { "device name with extension", bank, "con.txt", ext, {} },
        { "control character", bank, "a\x01" "b", ext, {} },
        { "line break inside", bank, "a\nb", ext, {} },
        { "very long", bank, repeated ("a", 228), ext, {} },
        { "very very long", bank, repeated ("a", 5000), ext, {} },
        { "folder outside", outside, "Kick", ext, {} },
        { "folder linked outside", bank.getChildFile ("Link"), "Kick", ext, {} },
        { "folder climbing out", juce::File (bank.getFullPathName() + "/../outside"), "Kick", ext, {} },
        { "missing folder", bank.getChildFile ("Missing"), "Kick", ext, {} },
        { "existing link to a file outside", bank, "Out", ext, {} },
        { "dangling link", bank, "Dangle", ext, {} },
        { "existing link to a folder outside", bank, "Link", "", {} },
        { "separator in the extension", bank, "Kick", "/x", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (resolveBankTarget (bank, c.folder, c.name, c.extension).getFullPathName(),
                   c.expected.getFullPathName())
            << c.label;

    // An empty folder argument means the bank, but the bank itself has to exist, and an empty bank
    // path leaves nothing to fall back on.
    EXPECT_EQ (resolveBankTarget (scratch.folder.getChildFile ("nobank"), {}, "Kick", ext), juce::File());
    EXPECT_EQ (resolveBankTarget (juce::File(), {}, "Kick", ext), juce::File());
}

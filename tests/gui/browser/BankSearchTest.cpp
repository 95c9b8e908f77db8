/*
 * Checks the preset search: how typed text becomes words, which index entries they match, where
 * the list is cut off and which sentence describes the outcome. The fixture tests share one bank
 * on disk and one index, built once before them and then just read, so they can run in any order.
 * Their find helper splits the text, runs searchBank and joins the hits into one string. The plain
 * tests fill a BankIndex by hand, which gives them large or half-read banks without files.
 */
#include "gui/browser/BankSearch.h"

#include "gui/browser/IndexFixture.h"
#include "presets/NameRules.h"

#include <gtest/gtest.h>

using banktest::FixtureBank;
using banktest::joined;
using banktest::utf8;

namespace
{
// googletest makes a new fixture object for each test, so the bank and index are static to outlive
// them.
class BankSearchFixture : public testing::Test
{
protected:
    // Runs once before the suite's first test. The files must be on disk before buildBankIndex
    // walks the folder.
    static void SetUpTestSuite()
    {
        bank = new FixtureBank();
        bank->addPreset ("Bass/Sub Bass", "Deep and round", { "Warm", "Low End" });
        bank->addPreset ("Bass/Growl", "Gritty", { "Aggressive" });
        // The tag is "warm" here and "Warm" on Sub Bass, so a search for either spelling crosses a
        // difference in case.
        bank->addPreset ("Drums/Kick Punch", "Fast attack for kicks", { "warm" });
        bank->addPreset ("Drums/Snare Crack");
        bank->addPreset (utf8 ("Vocals/Café Crème"), "Smooth vocal", { "Soft" });
        bank->addPreset ("Mix Bus", "Glue for the mix bus", { "glue" });
        bank->addPreset (utf8 ("Übergang"), utf8 ("Straße"));
        // A file that cannot be read as a preset still gets an entry, found by name and folder. It
        // has no tags, so "#" leaves it out.
        bank->addFile ("Bass/Broken.Vorlainepreset", "not a preset");
        index = new BankIndex();
        ASSERT_TRUE (buildBankIndex (bank->root, nullptr, *index, nullptr));
    }
    static void TearDownTestSuite()
    {
        delete index;
        delete bank;
    }

    // Names of the matches, "Folder/Name" without the extension.
    static juce::String find (const juce::String& text, bool star = false, const juce::StringArray& favourites = {},
                              std::function<bool (const juce::String&)> pending = {})
    {
        BankSearchQuery query;
        query.words = splitSearchWords (text);
        query.starFilter = star;
        query.favourites = favourites;
        query.bankFolder = bank->root;
        // Empty unless a test passes one. searchBank has to take that as nothing pending, since
        // calling an empty std::function throws.
        query.isPendingLocalChange = std::move (pending);
        const auto result = searchBank (index, query);
        // The bank has eight files, far below the limit on listed paths, so the count and the list
        // must agree.
        EXPECT_EQ (result.matchCount, result.paths.size());
        juce::StringArray names;
        for (const auto& path : result.paths)
            names.add (juce::File (path).getRelativePathFrom (bank->root).upToLastOccurrenceOf (".", false, false));
        return joined (names);
    }

    static FixtureBank* bank;
    static BankIndex* index;
};

FixtureBank* BankSearchFixture::bank = nullptr;
BankIndex* BankSearchFixture::index = nullptr;
} // namespace

// The hits are compared as one joined string, so the cases fix their order as well: folder by
// folder, then by name.
TEST_F (BankSearchFixture, WordsAndTagsMatchAsTheBoxAsks)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] {
        { "bass", "Bass/Broken|Bass/Growl|Bass/Sub Bass" },         // name or folder
        { "BASS", "Bass/Broken|Bass/Growl|Bass/Sub Bass" }, // case does not matter
        { "bass sub", "Bass/Sub Bass" },                             // every word must match
        { "  kick\t ", "Drums/Kick Punch" },                         // blanks around words
        { "attack", "Drums/Kick Punch" },                            // the note
        { "mix bus", "Mix Bus" },
        { "warm", "Bass/Sub Bass|Drums/Kick Punch" },                // a tag, as a plain word
        { "#warm", "Bass/Sub Bass|Drums/Kick Punch" },               // a tag, either case
        { "#WARM", "Bass/Sub Bass|Drums/Kick Punch" },
        { "bass #warm", "Bass/Sub Bass" },                           // both
        { "#bass", "" },                                             // names are not tags
        { "#glu", "Mix Bus" },                                       // part of a tag
        { "#low end", "Bass/Sub Bass" },                             // "#low" on tags, "end" anywhere
        { "#", "Bass/Growl|Bass/Sub Bass|Drums/Kick Punch|Mix Bus|Vocals/Café Crème" }, // any tag
        { "# #", "Bass/Growl|Bass/Sub Bass|Drums/Kick Punch|Mix Bus|Vocals/Café Crème" },
        { "cafe", "Vocals/Café Crème" },                             // accents fold
        { "CRÈME", "Vocals/Café Crème" },
        { "strasse", "Übergang" },                                   // ß folds to ss
        { "uber", "Übergang" },
        { "vocals", "Vocals/Café Crème" },                           // the folder
        { "broken", "Bass/Broken" },                                 // unreadable: name and folder
        { "nothing here", "" },
    };
    // The literals hold UTF-8 bytes, while juce::String's plain char constructor expects ASCII, so
    // both sides go through utf8.
    for (const auto& c : cases)
        EXPECT_EQ (find (utf8 (c.text)), utf8 (c.expected)) << c.text;
}

TEST_F (BankSearchFixture, StarLimitsToFavouritesIgnoringCase)
{
    // Favourites are paths relative to the bank, with the extension. The first differs from the
    // file in case and must still match; the last names no file and is simply never met.
    const juce::StringArray favourites { "drums/kick punch.vorlainepreset", utf8 ("Vocals/Café Crème.Vorlainepreset"),
                                         "Gone.Vorlainepreset" };
    EXPECT_EQ (find ("#warm", true, favourites), "Drums/Kick Punch");
    EXPECT_EQ (find ("#", true, favourites), utf8 ("Drums/Kick Punch|Vocals/Café Crème"));
    EXPECT_EQ (find ("bass", true, favourites), "");
    // A lit star with no favourites finds nothing; the empty list does not switch the filter off.
    EXPECT_EQ (find ("bass", true, {}), "");
    EXPECT_EQ (find ("#warm", false, favourites), "Bass/Sub Bass|Drums/Kick Punch");
}

// The callback receives full paths, not relative ones. An entry it flags drops out of matchCount
// as well as the list, which find checks on each call.
TEST_F (BankSearchFixture, LeavesOutWhatTheBrowserChangedSinceTheLastScan)
{
    const auto subBass = bank->presetFile ("Bass/Sub Bass").getFullPathName();
    EXPECT_EQ (find ("#warm", false, {}, [subBass] (const juce::String& p) { return p == subBass; }), "Drums/Kick Punch");
    EXPECT_EQ (find ("#", false, {}, [] (const juce::String&) { return true; }), "");
}

TEST (BankSearch, NoIndexOrNoWordsFindsNothing)
{
    BankSearchQuery query;
    query.words = { "x" };
    EXPECT_EQ (searchBank (nullptr, query).matchCount, 0);

    BankIndex index;
    index.entries.push_back ({ "/b/x.Vorlainepreset", 0, "x", {}, {}, {}, true, true });
    // One match first, so that the zero below can come just from the missing words and not from an
    // entry that could not be found.
    EXPECT_EQ (searchBank (&index, query).matchCount, 1);
    query.words.clear();
    EXPECT_EQ (searchBank (&index, query).matchCount, 0);
}

TEST (BankSearch, ListsTheFirstFiveHundredAndCountsThemAll)
{
    BankIndex index;
    // Every path says "Pad", but the third field says "pad" for i below 812 and "lead" for the
    // other 88. A count of 812 therefore shows that the path itself is not searched.
    for (int i = 0; i < 900; ++i)
        index.entries.push_back ({ "/bank/Pad " + juce::String (i) + ".Vorlainepreset", 0,
                                   (i < 812 ? "pad " : "lead ") + juce::String (i), {}, {}, {}, true, true });
    BankSearchQuery query;
    // Set directly, without splitSearchWords, so the word is written in the same lower case as the
    // entries.
    query.words = { "pad" };
    const auto result = searchBank (&index, query);
    EXPECT_EQ (result.matchCount, 812);
    ASSERT_EQ (result.paths.size(), 500);
    EXPECT_EQ (result.paths[0], "/bank/Pad 0.Vorlainepreset");
    // The list stops at i = 499 and keeps the order of the index, while matchCount runs on to 812.
    EXPECT_EQ (result.paths[499], "/bank/Pad 499.Vorlainepreset");
    EXPECT_EQ (matchCountText (result), "500 / 812");
    EXPECT_EQ (searchStatusSentence (&index, "pad", result.matchCount, false),
               "showing the first 500 of 812 matches - type another word.");
}

// Three states of the index choose the wording: null before the first pass is done, 12 of 30
// entries unread, and complete.
TEST (BankSearch, StatusSentences)
{
    BankIndex reading;
    reading.entries.resize (30);
    reading.unreadCount = 12;
    BankIndex complete;
    complete.entries.resize (30);

    struct Case
    {
        const BankIndex* index;
        const char* query;
        int matches;
        bool star;
        const char* sentence;
    };
    // The blanks around " warm " are gone in the sentence. The last two cases sit on either side
    // of the limit: 500 matches are still all listed and get the usual sentence plus the unread
    // count, while 501 switches to "showing the first 500" and drops the unread part.
    const Case cases[] {
        { nullptr, " warm ", 0, false,
          "still reading the bank - \"warm\" will be answered as soon as the first pass finishes." },
        { &reading, "warm", 0, false, "no match yet for \"warm\" - still reading 12 of 30 presets." },
        { &complete, "warm", 0, false,
          "nothing matches \"warm\". Descriptions and tags are searched too; type #tag to search tags only." },
        { &complete, "warm", 0, true,
          "nothing matches \"warm\". Descriptions and tags are searched too; type #tag to search tags only. The star is "
          "lit, so only favorites were considered." },
        { &complete, "#warm", 1, false, "1 match for \"#warm\" - the folder each one lives in is on the right." },
        { &complete, "warm", 2, false, "2 matches for \"warm\" - the folder each one lives in is on the right." },
        { &reading, "warm", 500, false,
          "500 matches for \"warm\" - the folder each one lives in is on the right. Still reading 12 presets." },
        { &reading, "warm", 501, false, "showing the first 500 of 501 matches - type another word." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (searchStatusSentence (c.index, c.query, c.matches, c.star), c.sentence) << c.sentence;
}

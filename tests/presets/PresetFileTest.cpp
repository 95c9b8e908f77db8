/*
 * Checks preset files from both ends: records go out through writePresetFile and come back through
 * readPresetFile, while writeContainer puts hand-made XML on disk so that repeated, damaged or
 * oversized text reaches the reader. The fixture gives each test its own scratch folder in the
 * bank, and readDocument wraps a fragment, stores it and returns the parsed record. Other tests
 * cover number and tag text, single entries in an XML tree, edits of a stored file and the refusal
 * of targets outside the bank. Tests that print values by parameter share one processor.
 */
#include "presets/PresetFile.h"

#include "PresetTestSupport.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <locale>
#include <unistd.h>

using presettest::wrapDocument;
using presettest::writeContainer;

namespace
{
struct PresetFileFixture : ::testing::Test
{
    presettest::BankScratch scratch; // the writer and the edits work inside the bank only
    // The extension is added here, so tests pass bare names; a file made with "Doc" reads back as
    // a preset named Doc.
    juce::File file (const juce::String& name) const { return scratch.folder.getChildFile (name + presetFileExtension); }

    // Uses EXPECT because gtest's ASSERT macros return without a value and so need a void
    // function. Each call replaces the same Doc file, which lets one test read several documents
    // in turn.
    LoadedPresetRecord readDocument (const juce::String& content, const juce::String& root = "Vorlaine")
    {
        const auto f = file ("Doc");
        EXPECT_TRUE (writeContainer (f, wrapDocument (content, root)));
        LoadedPresetRecord record;
        EXPECT_TRUE (readPresetFile (f, record));
        return record;
    }
};

// Built at the first call and reused until the program ends, so the tests that need parameters
// construct one PluginProcessor between them.
PluginProcessor& sharedProcessor()
{
    static PluginProcessor processor;
    return processor;
}
} // namespace

TEST_F (PresetFileFixture, WrittenRecordReadsBackEqual)
{
    LoadedPresetRecord record;
    record.name = "Kick Glue";
    record.note = "Punchy \"glue\" & <more>";
    record.tags = { "drums", "bus" };
    // These are compared as floats after a trip through text, so each value has to fit the
    // decimals its parameter prints: -18 is stored as -18.0 and 0.03 for attck as 0.030000.
    record.values = { { "trshld", -18.0f }, { "ratio", 3.0f }, { "attck", 0.03f }, { "bypss", 1.0f } };
    record.extras = { { "qv_z47_theme", "dark" }, { "qv_z47_width", "900" }, { "qv_z47_height", "267" } };

    // Named like record.name because the reader takes the name from the file; a different file
    // name would fail the name check below.
    const auto f = file ("Kick Glue");
    ASSERT_TRUE (writePresetFile (f, record, &sharedProcessor()));

    LoadedPresetRecord back;
    ASSERT_TRUE (readPresetFile (f, back));
    EXPECT_EQ (back.name, record.name);
    EXPECT_EQ (back.note, record.note);
    EXPECT_EQ (back.tags, record.tags);
    EXPECT_EQ (back.values, record.values);
    EXPECT_EQ (back.extras, record.extras);

    // The container: magic, length of the text, the text on one line, a zero byte.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (f.loadFileAsData (bytes));
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes.getData()), 0x21324356u);
    // Nine bytes are not text: four of magic, four of length and the closing zero.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes.begin() + 4), bytes.getSize() - 9);
    EXPECT_EQ (bytes[bytes.getSize() - 1], 0);
    EXPECT_FALSE (juce::String::fromUTF8 (bytes.begin() + 8, (int) bytes.getSize() - 9).containsChar ('\n'));
}

TEST_F (PresetFileFixture, ReaderRulesForRepeatedMissingAndForeignEntries)
{
    // A later entry wins, so ratio ends at 4, but the infinite trshld is skipped and -6 stays. The
    // second knee has no value and drops the earlier 3. GUI entries can supply values too, as
    // mixpos shows, yet the 9 for ratio does not displace what PARAM gave. The entry without an id
    // and the Foo element add nothing.
    const auto r = readDocument ("<PARAM id=\"ratio\" value=\"2\"/><PARAM id=\"ratio\" value=\"4\"/>"
                                 "<PARAM id=\"knee\" value=\"3\"/><PARAM id=\"knee\"/>"
                                 "<PARAM id=\"trshld\" value=\"-6\"/><PARAM id=\"trshld\" value=\"inf\"/>"
                                 "<PARAM value=\"1\"/><GUI id=\"mixpos\" value=\"1\"/><GUI id=\"ratio\" value=\"9\"/>"
                                 "<EXTRA id=\"qv_z47_presetname\" value=\"Other\"/><EXTRA id=\"unknown\" value=\"x\"/>"
                                 "<EXTRA id=\"qv_z47_presettags\" value=\" a ,, b ,  ,c\"/>"
                                 "<EXTRA id=\"qv_z47_versioncode\" value=\"196871\"/><Foo id=\"ratio\" value=\"7\"/>");
    EXPECT_EQ (r.name, "Doc"); // from the file name, not the entry
    EXPECT_EQ (r.values, (ParameterValueMap { { "ratio", 4.0f }, { "trshld", -6.0f }, { "mixpos", 1.0f } }));
    EXPECT_EQ (r.tags, (juce::StringArray { "a", "b", "c" }));
    // The name, tags and version entries are not passed on as extras, and an unknown id is
    // dropped.
    EXPECT_TRUE (r.extras.empty());
}

TEST_F (PresetFileFixture, LongNoteIsCutAndOldThemeEntryIsTaken)
{
    const auto longNote = juce::String::repeatedString ("n", 1000);
    // The 1000 characters come back as 800. The GUI theme entry fills qv_z47_theme because no
    // EXTRA entry names it.
    auto r = readDocument ("<EXTRA id=\"qv_z47_presetnote\" value=\"" + longNote + "\"/><GUI id=\"theme\" value=\"dark\"/>");
    EXPECT_EQ (r.note.length(), 800);
    EXPECT_EQ (r.extras["qv_z47_theme"], "dark");

    // The EXTRA entry beats the GUI one although the GUI entry comes later, so document order does
    // not decide between the two kinds.
    r = readDocument ("<EXTRA id=\"qv_z47_theme\" value=\"grey\"/><GUI id=\"theme\" value=\"dark\"/>");
    EXPECT_EQ (r.extras["qv_z47_theme"], "grey");
}

TEST_F (PresetFileFixture, OlderFilesAreMigratedOnlyWhenTheyHoldValues)
{
    // The two version codes are neighbours and pin the boundary: 131587 is migrated, 131588 is
    // not. Migration turns the 5 of qv_z47_bwrls_sldr into 10 and adds qv_z47_lmtrls_sldr with 5,
    // an entry the document does not hold.
    auto r = readDocument ("<PARAM id=\"qv_z47_bwrls_sldr\" value=\"5\"/><EXTRA id=\"qv_z47_versioncode\" value=\"131587\"/>");
    EXPECT_EQ (r.values, (ParameterValueMap { { "qv_z47_bwrls_sldr", 10.0f }, { "qv_z47_lmtrls_sldr", 5.0f } }));

    r = readDocument ("<PARAM id=\"qv_z47_bwrls_sldr\" value=\"5\"/><EXTRA id=\"qv_z47_versioncode\" value=\"131588\"/>");
    EXPECT_EQ (r.values, (ParameterValueMap { { "qv_z47_bwrls_sldr", 5.0f } }));

    // With no values stored, a low version code must not make migration add entries of its own.
    r = readDocument ("<EXTRA id=\"qv_z47_versioncode\" value=\"1\"/>");
    EXPECT_TRUE (r.values.empty());
}

TEST_F (PresetFileFixture, RefusedFilesLeaveTheRecordUntouched)
{
    LoadedPresetRecord record;
    record.name = "untouched";

    // Container and XML are well formed here, which leaves the case of the root name as the reason
    // for refusal.
    const auto wrongCase = file ("WrongCase");
    writeContainer (wrongCase, wrapDocument ("<PARAM id=\"ratio\" value=\"2\"/>", "vorlaine"));
    const auto notXml = file ("NotXml");
    writeContainer (notXml, "<Vorlaine><PARAM");
    const auto noMagic = file ("NoMagic");
    // Stored as plain text, without the magic and length in front.
    noMagic.replaceWithText (wrapDocument ({}));
    const auto empty = file ("Empty");
    empty.create();
    juce::String deep;
    for (int i = 0; i < 65; ++i)
        deep << "<a>";
    const auto tooDeep = file ("TooDeep");
    writeContainer (tooDeep, "<Vorlaine>" + deep);

    // One record serves all seven reads, so a reader that set the name before giving up would be
    // noticed. The last two entries are a path that does not exist and a folder.
    for (const auto& f : { wrongCase, notXml, noMagic, empty, tooDeep, file ("Missing"), scratch.folder })
    {
        EXPECT_FALSE (readPresetFile (f, record)) << f.getFileName();
        EXPECT_EQ (record.name, "untouched");
    }
}

TEST_F (PresetFileFixture, SizeLimitIsOneMebibyteInclusive)
{
    auto makeFile = [this] (const juce::String& name, int totalBytes) {
        const auto start = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Vorlaine fmt=\"1\"><EXTRA id=\"pad\" value=\"");
        const juce::String end ("\"/></Vorlaine>");
        // Padding fills what is left of totalBytes after the nine container bytes and the fixed
        // text. Everything is ASCII, so length() in characters equals the byte count.
        const auto padding = totalBytes - 9 - start.length() - end.length();
        const auto f = file (name);
        writeContainer (f, start + juce::String::repeatedString ("p", padding) + end);
        return f;
    };
    LoadedPresetRecord record;
    const auto exact = makeFile ("Exact", maximumPresetFileBytes);
    ASSERT_EQ (exact.getSize(), maximumPresetFileBytes);
    EXPECT_TRUE (readPresetFile (exact, record));
    EXPECT_FALSE (readPresetFile (makeFile ("Over", maximumPresetFileBytes + 1), record));
}

// A file of '&' text took the reader minutes (the nesting probe and the parser each rescanned the
// rest for every '&', and the read is tried twice). The bound is loose on purpose.
TEST_F (PresetFileFixture, AFileOfAmpersandTextIsRefusedQuickly)
{
    LoadedPresetRecord record;
    record.name = "untouched";

    // Sizes run 65536, 262144, 1048576 while they stay within the limit, so the refusal has to
    // come from the content and not from the size check.
    for (int size = 65536; size <= maximumPresetFileBytes; size *= 4)
    {
        const juce::String head ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Vorlaine fmt=\"1\">");
        const auto f = file ("Ampersands");
        ASSERT_TRUE (writeContainer (f, head + juce::String::repeatedString ("&", size - 9 - head.length())));
        ASSERT_EQ (f.getSize(), size);

        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE (readPresetFile (f, record)) << size;
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ (record.name, "untouched");
        // Quadratic work grows sixteenfold when the size grows fourfold, so the loop stops at the
        // first slow size instead of waiting for a far slower one.
        if (seconds > 1.0)
        {
            ADD_FAILURE() << size << " bytes took " << seconds << " s";
            break;
        }
    }
}

TEST (PresetNumberText, ValuesArePrintedWithTheDecimalsTheirRangeNeeds)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // The text depends on the parameter as well as the number: 0.03 gets six decimals for attck
    // and four for o2, and 0.5 for hpass comes out as 9. The -0.01 case rounds to zero and must
    // lose its minus sign.
    const Case cases[] = {
        { "attck", 0.03f, "0.030000" }, { "o2", 0.03f, "0.0300" },  { "gainrl", 50.0f, "50.000" },
        { "hpass", 50.0f, "50" },       { "hpass", 0.5f, "9" },      { "link", 1.0f, "1" },
        { "bypss", 0.0f, "0" },         { "trshld", -18.0f, "-18.0" }, { "trshld", -0.01f, "0.0" },
    };
    auto& processor = sharedProcessor();
    for (const auto& c : cases)
    {
        auto* parameter = processor.valueTreeState.getParameter (c.id);
        // ASSERT ends the test on a null pointer, since the next line dereferences it.
        ASSERT_NE (parameter, nullptr) << c.id;
        EXPECT_EQ (formatParameterValue (c.value, *parameter), c.text) << c.id;
    }

    EXPECT_EQ (decimalsNeeded (0.001), 3);
    EXPECT_EQ (decimalsNeeded (1e-6), 6);
    // Six decimals are the most this reports; a finer step yields -1 instead of a count.
    EXPECT_EQ (decimalsNeeded (1e-7), -1);
    EXPECT_EQ (formatTrimmed (1.2500001), "1.25");
    EXPECT_EQ (formatTrimmed (3.0), "3");
}

TEST_F (PresetFileFixture, WithoutAProcessorValuesKeepTheFrameworkText)
{
    LoadedPresetRecord record;
    record.values = { { "hpass", 0.5f } };
    const auto f = file ("Plain");
    // Without a processor there is no parameter to format by, so hpass keeps 0.5 where the table
    // above expects 9.
    ASSERT_TRUE (writePresetFile (f, record, nullptr));
    auto doc = readXmlFile (f);
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->getChildByName ("PARAM")->getStringAttribute ("value"), "0.5");
}

TEST (PresetNumberText, DoubleTextsAreTheFrameworksAndDoNotFollowTheLocale)
{
    const double samples[] = { 0.0, 0.5, -18.0, 0.03, 1e-6, 2.5e-7, 1234567.0, 1e20, -0.1, 0.2000000029802322,
                               99999.99, 12345.678, 0.00012, 3.0, 7e-5, 1e6, 20000.0 };
    // Holds the texts made before the locale changes, as the reference for the second loop.
    juce::StringArray classic;
    for (auto x : samples)
    {
        EXPECT_EQ (serialiseDoubleText (x), juce::var (x).toString()) << x;
        classic.add (serialiseDoubleText (x));
    }

    struct Comma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    // The locale owns the new Comma facet and deletes it with its last reference. Checks up to the
    // restoring call use EXPECT, which carries on after a failure; an early return would leave the
    // comma in force for later tests.
    const auto old = std::locale::global (std::locale (std::locale::classic(), new Comma));
    EXPECT_EQ (formatFixed (-18.0, 1), "-18.0");
    for (size_t i = 0; i < std::size (samples); ++i)
        EXPECT_EQ (serialiseDoubleText (samples[i]), classic[(int) i]);
    juce::XmlElement e ("e");
    e.setAttribute ("v", "0.25");
    EXPECT_EQ (e.getDoubleAttribute ("v"), 0.25);
    std::locale::global (old);
}

TEST (PresetTags, SplitAndNormalise)
{
    EXPECT_EQ (splitTagList (" warm , ,bright,, "), (juce::StringArray { "warm", "bright" }));
    EXPECT_EQ (normaliseTagList ({ " warm ", "", "bright" }), "warm, bright");
}

TEST (PresetExtras, UpsertKeepsOneEntryPerKey)
{
    // Element names match without regard to case but ids match exactly: the first k is updated in
    // place, the lower-case extra with the same id is removed, and K stays.
    auto root = juce::parseXML ("<Vorlaine><EXTRA id=\"k\" value=\"1\"/><X/><extra id=\"k\" value=\"2\"/><EXTRA id=\"K\" value=\"3\"/></Vorlaine>");
    setExtraValue (*root, "k", 7);
    EXPECT_EQ (root->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<Vorlaine><EXTRA id=\"k\" value=\"7\"/><X/><EXTRA id=\"K\" value=\"3\"/></Vorlaine>");
    // A key not yet present is appended as the last child.
    setExtraText (*root, "new", "v");
    EXPECT_EQ (root->getChildElement (root->getNumChildElements() - 1)->getStringAttribute ("id"), "new");
}

TEST_F (PresetFileFixture, InPlaceEditsCheckTheRootAndKeepTheValues)
{
    const auto f = file ("Edit");
    writeContainer (f, wrapDocument ("<PARAM id=\"ratio\" value=\"2.00\"/>", "VORLAINE"));

    LoadedPresetRecord identity;
    identity.name = "New";
    EXPECT_FALSE (rewritePresetIdentity (f, identity)); // root case must match exactly
    // This edit accepts the upper-case root that the identity edit refused.
    EXPECT_TRUE (rewritePresetNoteAndTags (f, "a note", { "x", " y " }));

    auto doc = readXmlFile (f);
    ASSERT_NE (doc, nullptr);
    // Still "2.00", so the edit left the stored text alone rather than parsing and printing the
    // number again.
    EXPECT_EQ (doc->getChildByName ("PARAM")->getStringAttribute ("value"), "2.00");
    juce::StringArray extras;
    for (auto* e : doc->getChildWithTagNameIterator ("EXTRA"))
        extras.add (e->getStringAttribute ("id") + "=" + e->getStringAttribute ("value"));
    EXPECT_EQ (extras.joinIntoString ("|"), "qv_z47_presetnote=a note|qv_z47_presettags=x, y");
}

// Writes stay inside the bank: a bank folder that is a link to a folder outside takes no file,
// neither a new preset nor an edit of one that sits out there.
TEST (PresetFileWrites, StayInsideTheBankThroughLinks)
{
    presettest::BankScratch bank;
    presettest::OutsideScratch outside;
    const auto inside = bank.folder.getChildFile ("Sub");
    ASSERT_TRUE (inside.createDirectory().wasOk());
    const auto victim = outside.folder.getChildFile ("Victim.Vorlainepreset");
    ASSERT_TRUE (writeContainer (victim, wrapDocument ("<EXTRA id=\"qv_z47_presetnote\" value=\"theirs\"/>")));
    juce::MemoryBlock victimBytes;
    ASSERT_TRUE (victim.loadFileAsData (victimBytes));

    // Returns void because ASSERT_EQ needs it. The first argument is where the link is made, the
    // second what it points to, the reverse of symlink's own order.
    const auto link = [] (const juce::File& at, const juce::File& to)
    { ASSERT_EQ (symlink (to.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0); };
    link (bank.folder.getChildFile ("Away"), outside.folder);
    link (bank.folder.getChildFile ("Inner"), inside);
    const auto bankLink = outside.folder.getChildFile ("BankLink");
    link (bankLink, bank.folder);

    LoadedPresetRecord record;
    record.values = { { "ratio", 4.0f } };

    struct Case
    {
        const char* label;
        juce::File target;
        bool written;
    };
    // What counts is where the path ends up, not whether it crosses a link: Inner leads back into
    // the bank and is written, Away leads out and is refused. The Inner case also creates the file
    // edited at the end of the test.
    const Case cases[] = {
        { "in the bank", bank.folder.getChildFile ("Kick.Vorlainepreset"), true },
        { "in a new subfolder", bank.folder.getChildFile ("New/Kick.Vorlainepreset"), true },
        { "through a link inside the bank", bank.folder.getChildFile ("Inner/Kick.Vorlainepreset"), true },
        { "into the bank through a link", bankLink.getChildFile ("Linked.Vorlainepreset"), true },
        { "through a link out of the bank", bank.folder.getChildFile ("Away/Kick.Vorlainepreset"), false },
        { "new subfolder behind the link", bank.folder.getChildFile ("Away/New/Kick.Vorlainepreset"), false },
        { "over a file behind the link", bank.folder.getChildFile ("Away/Victim.Vorlainepreset"), false },
        { "outside the bank", outside.folder.getChildFile ("Kick.Vorlainepreset"), false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (writePresetFile (c.target, record, nullptr), c.written) << c.label;
        // Victim is there before any write, so it exists although its case is refused.
        EXPECT_EQ (c.target.existsAsFile(), c.written || c.target.getFileName() == "Victim.Vorlainepreset") << c.label;
    }
    // A refused write must not leave behind the parent folder it would have needed.
    EXPECT_FALSE (outside.folder.getChildFile ("New").exists());
    EXPECT_FALSE (outside.folder.getChildFile ("Kick.Vorlainepreset").exists());

    const auto behindLink = bank.folder.getChildFile ("Away/Victim.Vorlainepreset");
    LoadedPresetRecord identity;
    identity.name = "Mine";
    EXPECT_FALSE (rewritePresetIdentity (behindLink, identity));
    EXPECT_FALSE (rewritePresetNoteAndTags (behindLink, "mine", { "x" }));
    juce::MemoryBlock after;
    ASSERT_TRUE (victim.loadFileAsData (after));
    EXPECT_EQ (after, victimBytes);

    // The same kind of edit passes through Inner, so the refusals above are due to the link's
    // destination.
    const auto insideFile = bank.folder.getChildFile ("Inner/Kick.Vorlainepreset");
    EXPECT_TRUE (rewritePresetNoteAndTags (insideFile, "mine", { "x" }));
}

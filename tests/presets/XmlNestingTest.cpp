#include "presets/XmlNesting.h"

#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace
{
int depthOf (const juce::String& text)
{
    return xmlNestingDepth (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String nested (int levels, const juce::String& open, const juce::String& close)
{
    juce::String s;
    for (int i = 0; i < levels; ++i)
        s << open;
    for (int i = 0; i < levels; ++i)
        s << close;
    return s;
}
} // namespace

TEST (XmlNesting, CountsRealElementDepthNotMarkupLookalikes)
{
    struct Case
    {
        const char* text;
        int depth;
    };
    const Case cases[] = {
        { "", 0 },
        { "<a/>", 1 },
        { "<?xml version=\"1.0\"?> <a><b/><c><d/></c></a>", 3 },
        { "<a x=\"/>\"><b/></a>", 2 },                      // a quoted "/>" closes nothing
        { "<a x=\"<b><c><d>\"><b/></a>", 2 },               // a quoted "<" opens nothing
        { "<a x='/></a>'><b><c/></b></a>", 3 },
        { "<a><!-- /></a> <b><c> --><b/></a>", 2 },          // comments hold no markup
        { "<a><![CDATA[ <b><c><d> /> ]]><b/></a>", 2 },
        { "<a><?pi /> <b><c> ?><b/></a>", 2 },
        { "<a <!-- /> --> ><b/></a>", 2 },                   // a comment inside a start tag
        { "<a>text &amp; &lt;b&gt; more<b/></a>", 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (depthOf (c.text), c.depth) << c.text;
}

TEST (XmlNesting, DeepDocumentsCannotHideBehindClosingLookalikes)
{
    // A naive count sees every level closed again by the quoted or commented "/>".
    const auto quoted = "<r>" + nested (5000, "<a x=\"/>\">", "</a>") + "</r>";
    EXPECT_GE (depthOf (quoted), 5000);
    const auto commented = "<r>" + nested (5000, "<a><!--/>-->", "</a>") + "</r>";
    EXPECT_GE (depthOf (commented), 5000);
    // Elements without closing tags still nest in the parser.
    EXPECT_GE (depthOf (nested (5000, "<a>", "")), 5000);
    // A gap after "<" still opens an element.
    EXPECT_GE (depthOf (nested (200, "< a>", "</a>")), 200);
}

TEST (XmlNesting, ReadsTheTextOfAContainer)
{
    const auto block = presettest::container (nested (70, "<a>", "</a>"));
    EXPECT_EQ (xmlNestingDepth (block.getData(), block.getSize()), 70);

    auto zeroLength = presettest::container (nested (70, "<a>", "</a>"));
    zeroLength[4] = zeroLength[5] = zeroLength[6] = zeroLength[7] = 0;
    EXPECT_EQ (xmlNestingDepth (zeroLength.getData(), zeroLength.getSize()), 0);
}

TEST (XmlNesting, InputTheParserCannotTakeSafelyReportsAboveEveryLimit)
{
    const char* unsafe[] = {
        "<!DOCTYPE r [<!ENTITY e \"<a>&e;</a>\">]><r>&e;</r>", // a document type: entities expand into markup
        "<r>&<a><a><a>;</r>",                                   // an unknown entity that parses as markup
        "<r>&#x",                                               // a character reference cut off at the end
        "<r a=\"&#x12",
        "<r a=\"\xff\xff\xff\"/>",                           // malformed UTF-8
        "<r>\xf0</r>",
        "<r><?pi?>text</r>",                                    // the parser loops for ever on these
        "<r>\n <!-- c --> <?pi?> text</r>",
    };
    for (const auto* text : unsafe)
        EXPECT_EQ (xmlNestingDepth (text, std::strlen (text)), unsafeXmlDepth) << text;

    // Complete references are fine.
    EXPECT_EQ (depthOf ("<r a=\"&#x41;&#65;\">&#x42;<b/></r>"), 2);
}

// The parser rescans the rest of the text for every '&' in text that no ';' follows and refuses the
// document in the end; the probe must refuse such text at once. The bound is loose on purpose: the
// old quadratic walk took seconds at 64 KiB and minutes at 1 MiB.
TEST (XmlNesting, HostileEntityAndTextInputsAreRefusedInLinearTime)
{
    struct Pattern
    {
        const char* label;
        const char* head;
        const char* unit;
    };
    const Pattern patterns[] = {
        { "bare ampersands", "<Vorlaine>", "&" },
        { "unterminated names", "<Vorlaine>", "&a" },
        { "ampersands after text", "<Vorlaine><PARAM id=\"ratio\" value=\"2\"/>x", "&x " },
        { "in a child", "<Vorlaine><EXTRA>", "&" },
    };

    for (const auto& pattern : patterns)
    {
        for (int size = 1024; size <= 1048576; size *= 4)
        {
            juce::MemoryOutputStream text;
            text << pattern.head;
            while ((int) text.getDataSize() < size)
                text << pattern.unit;
            const auto block = presettest::container (text.toString());

            const auto start = std::chrono::steady_clock::now();
            const auto depth = xmlNestingDepth (block.getData(), block.getSize());
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

            EXPECT_EQ (depth, unsafeXmlDepth) << pattern.label << ", " << size << " bytes";
            if (seconds > 1.0)
            {
                ADD_FAILURE() << pattern.label << ", " << size << " bytes took " << seconds << " s";
                break; // larger sizes would only take longer
            }
        }
    }

    // An ampersand in a quoted value ends the parse at once and stays a depth like any other.
    EXPECT_EQ (depthOf ("<r a=\"&\"/>"), 1);
    EXPECT_EQ (depthOf ("<r a=\"&amp;\"><b c=\"&\"/></r>"), 2);
}

// A closing tag without its '>' closes every open level at once, as in the parser; the probe must
// not look for the '>' again at each of them.
TEST (XmlNesting, AnUnfinishedClosingTagEndsEveryLevelInLinearTime)
{
    EXPECT_EQ (depthOf ("<a><b><c></"), 3);
    EXPECT_EQ (depthOf ("<a><b></c x <d/>"), 2);

    const int levels = 200000;
    juce::MemoryOutputStream text;
    for (int i = 0; i < levels; ++i)
        text << "<a>";
    text << "</";
    while ((int) text.getDataSize() < 1048576)
        text << "xxxxxxxx";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (depthOf (text.toString()), levels);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    EXPECT_LT (seconds, 1.0);
}

/*
 * Lower-cases characters from fixed tables, so results do not depend on the system locale, and
 * builds comparison, trimming and folded keys on top. There are two strengths of folding.
 * lowerCaseOf maps one character to one character and keeps accents; the case-blind comparisons
 * rest on it. foldKey goes further through appendFolded, which drops Latin accents, unifies
 * quotes, dashes and no-break spaces, and may turn one character into two.
 */
#include "presets/CaseFolding.h"

namespace casefold
{
namespace
{
// Some alphabets keep their capitals in one block, others alternate capital and small letter. A
// pair range therefore contains both cases, and its small letters must come back unchanged.
enum class Step
{
    offset,   // lower = upper + delta for every character of the range
    evenPairs, // upper at even code points, lower right after it
    oddPairs   // upper at odd code points, lower right after it
};

// Both ends are inclusive. Gaps between rows matter: the rows ending at 0x00D6 and starting at
// 0x00D8 leave out the sign × at 0x00D7, which has no lower case.
struct Range
{
    juce::juce_wchar first, last;
    Step step;
    // Read for offset rows only; the pair steps add 1 themselves.
    int delta;
};

// Sorted by first code point; ranges do not overlap.
constexpr Range ranges[] = {
    { 0x0041, 0x005A, Step::offset, 32 },      // A-Z
    { 0x00C0, 0x00D6, Step::offset, 32 },      // À-Ö
    { 0x00D8, 0x00DE, Step::offset, 32 },      // Ø-Þ
    { 0x0100, 0x012F, Step::evenPairs, 1 },    // Ā-į
    { 0x0132, 0x0137, Step::evenPairs, 1 },    // Ĳ-ķ
    { 0x0139, 0x0148, Step::oddPairs, 1 },     // Ĺ-ň
    { 0x014A, 0x0177, Step::evenPairs, 1 },    // Ŋ-ŷ
    { 0x0179, 0x017E, Step::oddPairs, 1 },     // Ź-ž
    { 0x0182, 0x0185, Step::evenPairs, 1 },
    { 0x01A0, 0x01A5, Step::evenPairs, 1 },
    { 0x01CD, 0x01DC, Step::oddPairs, 1 },
    { 0x01DE, 0x01EF, Step::evenPairs, 1 },
    { 0x01F8, 0x021F, Step::evenPairs, 1 },
    { 0x0222, 0x0233, Step::evenPairs, 1 },
    { 0x0246, 0x024F, Step::evenPairs, 1 },
    { 0x0370, 0x0373, Step::evenPairs, 1 },
    { 0x0388, 0x038A, Step::offset, 37 },      // Έ-Ί
    { 0x038E, 0x038F, Step::offset, 63 },      // Ύ Ώ
    { 0x0391, 0x03A1, Step::offset, 32 },      // Α-Ρ
    { 0x03A3, 0x03AB, Step::offset, 32 },      // Σ-Ϋ
    { 0x03D8, 0x03EF, Step::evenPairs, 1 },
    { 0x03FD, 0x03FF, Step::offset, -130 },    // Ͻ-Ͽ
    { 0x0400, 0x040F, Step::offset, 80 },      // Ѐ-Џ
    { 0x0410, 0x042F, Step::offset, 32 },      // А-Я
    { 0x0460, 0x0481, Step::evenPairs, 1 },
    { 0x048A, 0x04BF, Step::evenPairs, 1 },
    { 0x04C1, 0x04CE, Step::oddPairs, 1 },
    { 0x04D0, 0x052F, Step::evenPairs, 1 },
    { 0x0531, 0x0556, Step::offset, 48 },      // Armenian
    { 0x10A0, 0x10C5, Step::offset, 7264 },    // Georgian Asomtavruli to Nuskhuri
    { 0x1E00, 0x1E95, Step::evenPairs, 1 },
    { 0x1EA0, 0x1EFF, Step::evenPairs, 1 },
    { 0x2160, 0x216F, Step::offset, 16 },      // Roman numerals
    { 0x24B6, 0x24CF, Step::offset, 26 },      // circled A-Z
    { 0x2C00, 0x2C2F, Step::offset, 48 },      // Glagolitic
    { 0xFF21, 0xFF3A, Step::offset, 32 },      // fullwidth A-Z
};

// One capital whose small letter no range row yields. Several capitals may share a small letter:
// 0x01C4 and 0x01C5 both give 0x01C6.
struct Single
{
    juce::juce_wchar upper, lower;
};

// Sorted by upper.
constexpr Single singles[] = {
    { 0x0130, 0x0069 }, { 0x0178, 0x00FF }, { 0x0181, 0x0253 }, { 0x0186, 0x0254 }, { 0x0187, 0x0188 },
    { 0x0189, 0x0256 }, { 0x018A, 0x0257 }, { 0x018B, 0x018C }, { 0x018E, 0x01DD }, { 0x018F, 0x0259 },
    { 0x0190, 0x025B }, { 0x0191, 0x0192 }, { 0x0193, 0x0260 }, { 0x0194, 0x0263 }, { 0x0196, 0x0269 },
    { 0x0197, 0x0268 }, { 0x0198, 0x0199 }, { 0x019C, 0x026F }, { 0x019D, 0x0272 }, { 0x019F, 0x0275 },
    { 0x01A6, 0x0280 }, { 0x01A7, 0x01A8 }, { 0x01A9, 0x0283 }, { 0x01AC, 0x01AD }, { 0x01AE, 0x0288 }, { 0x01AF, 0x01B0 },
    { 0x01B1, 0x028A }, { 0x01B2, 0x028B }, { 0x01B3, 0x01B4 }, { 0x01B5, 0x01B6 }, { 0x01B7, 0x0292 },
    { 0x01B8, 0x01B9 }, { 0x01BC, 0x01BD }, { 0x01C4, 0x01C6 }, { 0x01C5, 0x01C6 }, { 0x01C7, 0x01C9 },
    { 0x01C8, 0x01C9 }, { 0x01CA, 0x01CC }, { 0x01CB, 0x01CC }, { 0x01F1, 0x01F3 }, { 0x01F2, 0x01F3 },
    { 0x01F4, 0x01F5 }, { 0x01F6, 0x0195 }, { 0x01F7, 0x01BF }, { 0x0220, 0x019E }, { 0x023A, 0x2C65 },
    { 0x023B, 0x023C }, { 0x023D, 0x019A }, { 0x023E, 0x2C66 }, { 0x0241, 0x0242 }, { 0x0243, 0x0180 },
    { 0x0244, 0x0289 }, { 0x0245, 0x028C }, { 0x0376, 0x0377 },
    { 0x037F, 0x03F3 }, { 0x0386, 0x03AC }, { 0x038C, 0x03CC }, { 0x03CF, 0x03D7 }, { 0x03F4, 0x03B8 },
    { 0x03F7, 0x03F8 }, { 0x03F9, 0x03F2 }, { 0x03FA, 0x03FB }, { 0x04C0, 0x04CF }, { 0x10C7, 0x2D27 },
    { 0x10CD, 0x2D2D }, { 0x1E9E, 0x00DF }, { 0x2126, 0x03C9 }, { 0x212A, 0x006B }, { 0x212B, 0x00E5 },
};

// Returns c itself when no row matches, so callers need no separate "not found" case.
juce::juce_wchar lookUpSingle (juce::juce_wchar c) noexcept
{
    for (const auto& s : singles)
        if (s.upper == c)
            return s.lower;
    return c;
}

// Base letters of U+00C0-U+017F from their canonical decompositions. '*' marks the characters that
// fold to something else: the two-letter forms and the signs × and ÷, which stay.
constexpr char latinBase[] = "aaaaaa*ceeeeiiii"  // U+00C0
                             "dnooooo*ouuuuyt*"  // U+00D0
                             "aaaaaa*ceeeeiiii"  // U+00E0
                             "dnooooo*ouuuuyty"  // U+00F0
                             "aaaaaaccccccccdd"  // U+0100
                             "ddeeeeeeeeeegggg"  // U+0110
                             "gggghhhhiiiiiiii"  // U+0120
                             "iijjjjkkklllllll"  // U+0130
                             "lllnnnnnnnnnoooo"  // U+0140
                             "oo**rrrrrrssssss"  // U+0150
                             "ssttttttuuuuuuuu"  // U+0160
                             "uuuuwwyyyzzzzzzs"; // U+0170

// 0x0180 - 0x00C0 is 192 characters, twelve rows of sixteen, plus the terminating null. A letter
// dropped from or added to a row would shift the entries after it, and this stops the build.
static_assert (sizeof (latinBase) == 0x0180 - 0x00C0 + 1);

void appendFolded (juce::String& out, juce::juce_wchar c)
{
    if (c < 0x80)
    {
        out << juce::String::charToString (c >= 'A' && c <= 'Z' ? (juce::juce_wchar) (c + 32) : c);
        return;
    }

    // Must run before the latinBase lookup: each position marked '*' there has a case here, and
    // without it a literal '*' would end up in the key.
    switch (c)
    {
        case 0x00DF: out << "ss"; return;
        case 0x00C6: case 0x00E6: out << "ae"; return;
        case 0x0152: case 0x0153: out << "oe"; return;
        case 0x00D7: case 0x00F7: out << juce::String::charToString (c); return;
        case 0x2018: case 0x2019: case 0x201B: out << "'"; return;
        case 0x201C: case 0x201D: case 0x201E: out << "\""; return;
        case 0x2212: out << "-"; return;
        case 0x00A0: case 0x2007: case 0x202F: out << " "; return;
        default: break;
    }

    if (c >= 0x00C0 && c <= 0x017F)
    {
        // For é (0x00E9) the index is 0x29, or 41, which is the tenth letter of the third row:
        // 'e'.
        out << juce::String::charToString ((juce::juce_wchar) latinBase[c - 0x00C0]);
        return;
    }

    if (c >= 0x2010 && c <= 0x2015)
    {
        out << "-";
        return;
    }

    // Outside the Latin block accents survive: Ά (0x0386) becomes ά (0x03AC), not α. The tables
    // hold nothing above 0xFFFF, so such characters skip the search.
    out << juce::String::charToString (c < 0x10000 ? lowerCaseOf (c) : c);
}
} // namespace

juce::juce_wchar lowerCaseOf (juce::juce_wchar c) noexcept
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? (juce::juce_wchar) (c + 32) : c;

    for (const auto& r : ranges)
    {
        // The rows are sorted by first, so no later row can hold c. Breaking out still leads to
        // the singles table below.
        if (c < r.first)
            break;
        if (c > r.last)
            continue;

        // Each case returns, so a character inside a range never reaches the singles table; an
        // exception added there for such a character would have no effect.
        switch (r.step)
        {
            // delta can be negative, hence the signed sum: 0x03FD - 130 gives 0x037B.
            case Step::offset: return (juce::juce_wchar) ((int) c + r.delta);
            // 0x0100 gives 0x0101, and 0x0101 stays. With oddPairs, 0x0139 gives 0x013A, and
            // 0x013A stays.
            case Step::evenPairs: return (c % 2 == 0) ? c + 1 : c;
            case Step::oddPairs: return (c % 2 == 1) ? c + 1 : c;
        }
    }

    return lookUpSingle (c);
}

juce::juce_wchar asciiUpperCaseOf (juce::juce_wchar c) noexcept
{
    // Letters outside a-z pass through, so é stays é.
    return c >= 'a' && c <= 'z' ? (juce::juce_wchar) (c - 32) : c;
}

juce::String toLowerCase (const juce::String& text)
{
    juce::String out;
    // The size is a starting guess, not a limit: 0x023A takes two bytes in UTF-8 but its small
    // letter 0x2C65 takes three, and the string grows as needed.
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        out << juce::String::charToString (lowerCaseOf (p.getAndAdvance()));
    return out;
}

juce::String toAsciiUpperCase (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        out << juce::String::charToString (asciiUpperCaseOf (p.getAndAdvance()));
    return out;
}

bool equalsIgnoringCase (const juce::String& a, const juce::String& b) noexcept
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();

    for (;;)
    {
        const auto c = p.getAndAdvance();
        const auto d = q.getAndAdvance();

        // Equal characters skip the table search. If one text ends first, its 0 meets a non-zero
        // character and the result is false before either pointer is read beyond its end. Accents
        // count: É equals é but not e.
        if (c != d && lowerCaseOf (c) != lowerCaseOf (d))
            return false;
        if (c == 0)
            return true;
    }
}

bool endsWithIgnoringCase (const juce::String& text, const juce::String& suffix)
{
    const auto n = text.length();
    const auto m = suffix.length();
    // Both lengths count characters, which fits because lower-casing never changes the count. For
    // "Kick.WAV" and ".wav", n is 8 and m is 4, so ".WAV" is compared. An empty suffix matches any
    // text.
    return m <= n && equalsIgnoringCase (text.substring (n - m), suffix);
}

bool isWhiteSpace (juce::juce_wchar c) noexcept
{
    // The no-break spaces 0xA0, 0x2007 and 0x202F count as white space here. The null character
    // does not.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
           || c == 0x3000;
}

juce::String trimWhiteSpace (const juce::String& text)
{
    auto start = text.getCharPointer();
    while (! start.isEmpty() && isWhiteSpace (*start))
        ++start;

    auto end = start.findTerminatingNull();
    auto last = end;
    // last stays one past the final character to keep. Comparing addresses stops the walk at
    // start, so an empty or all-white text yields an empty string. White space between words is
    // untouched.
    while (last.getAddress() > start.getAddress())
    {
        auto before = last;
        --before;
        if (! isWhiteSpace (*before))
            break;
        last = before;
    }

    return juce::String (start, last);
}
} // namespace casefold

// "Café Ærø" becomes "cafe aero". Because one character can become two, a position in the key need
// not be the same position in the text.
juce::String foldKey (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() + 8);
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        casefold::appendFolded (out, p.getAndAdvance());
    return out;
}

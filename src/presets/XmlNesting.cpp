/*
 * Walks XML text with one forward cursor and counts how deeply its elements nest, holding the
 * nesting in a counter instead of recursing. The entry function at the end unwraps and checks the
 * bytes, then hands the text to a probe. Its run loop alternates between reading a start tag and
 * stepping through the content of the innermost open element. The reading methods share the cursor
 * and report trouble through flags: one says the text has run out and unwinds the open levels,
 * another makes the whole result unsafeXmlDepth.
 */
#include "presets/XmlNesting.h"

#include <juce_core/juce_core.h>

#include <climits>

namespace
{
using Ptr = juce::String::CharPointerType;

bool isIdentifierChar (juce::juce_wchar c) noexcept
{
    // Below 160 only the listed ASCII characters count, so 128 to 159 never belong to a name. From
    // 160 up the framework's Unicode test decides.
    if (c < 160)
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-'
               || c == ':' || c == '.';
    return juce::CharacterFunctions::isLetterOrDigit (c);
}

// Returns p itself when no name starts there, which readElementStart uses to detect a missing tag
// name. The terminating zero is no identifier character, so the scan cannot leave the text.
Ptr endOfToken (Ptr p) noexcept
{
    while (isIdentifierChar (*p))
        ++p;
    return p;
}

// Follows the framework's XmlDocument step by step, keeping only the nesting count.
class DepthProbe
{
public:
    // Only the character pointer is kept, so the string must outlive the probe.
    explicit DepthProbe (const juce::String& text) : input (text.getCharPointer()) {}

    // Returns the deepest level reached. For "<a><b/></a>", a opens at depth 1, b is complete and
    // raises maxDepth to 2 while depth stays 1, and "</a>" brings depth to 0, which returns 2.
    int run()
    {
        if (input.isEmpty())
            return 0;

        skipNextWhiteSpace();
        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));
            if (headerEnd.isEmpty())
                return 0;
            input = headerEnd + 2;
            skipNextWhiteSpace();
        }

        // Tested after whitespace, comments and instructions were skipped, so a leading comment
        // does not hide the declaration. The comparison is case-sensitive.
        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            return unsafeXmlDepth;

        // In element mode the cursor is where a start tag is expected; in children mode it is
        // inside the content of the element at the current depth.
        enum class Mode { element, children };
        auto mode = Mode::element;

        for (;;)
        {
            if (unsafe)
                return unsafeXmlDepth;

            if (mode == Mode::element)
            {
                const auto result = readElementStart();
                if (unsafe)
                    return unsafeXmlDepth;
                if (result == Start::opened)
                {
                    maxDepth = juce::jmax (maxDepth, ++depth);
                    mode = Mode::children;
                    continue;
                }
                // A complete element lies one level below the open ones but has no content to
                // walk, so it counts in maxDepth and leaves depth alone.
                if (result == Start::complete)
                    maxDepth = juce::jmax (maxDepth, depth + 1);
                // Nothing is open, so this was the root: the result is 1 for a complete root and 0
                // when no element was found.
                if (depth == 0)
                    return maxDepth;
                if (result == Start::complete)
                {
                    mode = Mode::children;
                    continue;
                }
                // No element: the enclosing child loop ends, and with it that element.
                if (--depth == 0)
                    return maxDepth;
                mode = Mode::children;
                continue;
            }

            if (readChildStep())
            {
                mode = Mode::element;
                continue;
            }

            if (unsafe)
                return unsafeXmlDepth;
            // Once the text has run out, readChildStep returns false on each further pass, so the
            // open levels are taken off one by one until depth reaches 0.
            if (unfinishedClose || --depth == 0)
                return maxDepth;
        }
    }

private:
    // none means no tag name was found, opened means content follows, and complete means no
    // content is read for this element, because it closed itself or its tag was malformed.
    enum class Start { none, complete, opened };

    Ptr input;
    // None of these flags is ever reset: once set, it holds for the rest of the walk.
    bool outOfData = false, unsafe = false, unfinishedClose = false;
    int depth = 0, maxDepth = 0;

    // At the end of the text the cursor is put back on the terminating zero, so later reads find
    // the end again instead of moving past it.
    juce::juce_wchar readNextChar() noexcept
    {
        auto c = input.getAndAdvance();
        if (c == 0)
        {
            outOfData = true;
            --input;
        }
        return c;
    }

    // Loops because comments and instructions can follow one another with whitespace between. An
    // unclosed one sets outOfData and leaves the cursor just behind its opening characters.
    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();
            if (input.isEmpty())
            {
                outOfData = true;
                break;
            }
            if (*input == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    // The index counts from behind "<!--". For " x -->" it is 3, and adding 3 puts
                    // the cursor behind the '>'.
                    const auto close = input.indexOf (juce::CharPointer_ASCII ("-->"));
                    if (close < 0)
                    {
                        outOfData = true;
                        break;
                    }
                    input += close + 3;
                    continue;
                }
                if (input[1] == '?')
                {
                    input += 2;
                    const auto close = input.indexOf (juce::CharPointer_ASCII ("?>"));
                    if (close < 0)
                    {
                        outOfData = true;
                        break;
                    }
                    input += close + 2;
                    continue;
                }
            }
            break;
        }
    }

    // One entity reference at '&': consumes what the parser consumes; flags what it cannot take.
    void skipEntity (bool inText)
    {
        // The cursor must be on the '&' at entry. The five standard names are matched without
        // regard to case, so "&AMP;" is taken as well.
        ++input;
        if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("amp;"), 4) == 0) { input += 4; return; }
        if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("quot;"), 5) == 0) { input += 5; return; }
        if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("apos;"), 5) == 0) { input += 5; return; }
        if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("lt;"), 3) == 0) { input += 3; return; }
        if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("gt;"), 3) == 0) { input += 3; return; }

        if (*input == '#')
        {
            ++input;
            if (*input == 'x' || *input == 'X')
            {
                ++input;
                int numChars = 0;
                while (input[0] != ';')
                {
                    if (input[0] == 0)
                    {
                        // The parser would step past the end of the text here.
                        unsafe = true;
                        return;
                    }
                    // A character that is no hex digit, or a ninth digit, ends the reference
                    // early.
                    if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                        break;
                    ++input;
                }
                // Steps over whatever stopped the loop. In "&#x41;" that is the ';', in "&#x4G;"
                // it is the 'G', and the ';' after it is then read as ordinary text.
                ++input;
                return;
            }
            if (input[0] >= '0' && input[0] <= '9')
            {
                int numChars = 0;
                for (;;)
                {
                    const auto c = input[0];
                    if (c == 0)
                        return;
                    // Only the first character was checked to be a digit; up to 12 characters of
                    // any kind are passed before the reference is given up.
                    if (c == ';' || ++numChars > 12)
                        break;
                    ++input;
                }
                ++input;
                return;
            }
            return;
        }

        const auto nameStart = input;
        const auto semicolon = input.indexOf ((juce::juce_wchar) ';');
        if (semicolon < 0)
        {
            // In text the parser goes on, scans the rest again for every further '&' and refuses the
            // document in the end; refusing it now keeps the walk linear.
            if (inText)
                unsafe = true;
            else
                outOfData = true;
            return;
        }
        // An unknown entity reads as its own name; in text, a name that starts with '<' is parsed
        // as markup by a nested parse. No document of this system holds one.
        if (inText && *nameStart == '<' && semicolon > 1)
            unsafe = true;
        // The index counts from behind the '&': for "&foo;" it is 3, and 4 characters are passed.
        input += semicolon + 1;
    }

    // The first character read becomes the closing quote to look for, so the other kind of quote,
    // '<' and '>' are plain characters inside the value.
    void skipQuotedString()
    {
        const auto quote = readNextChar();
        while (! outOfData && ! unsafe)
        {
            const auto c = readNextChar();
            if (c == quote)
                break;
            // Puts the character back, because skipEntity expects to start on the '&' and the
            // inner loop tests the character itself.
            --input;
            if (c == '&')
            {
                skipEntity (false);
                continue;
            }
            for (;;)
            {
                const auto character = *input;
                if (character == quote)
                {
                    ++input;
                    return;
                }
                if (character == '&')
                    break;
                if (character == 0)
                {
                    outOfData = true;
                    break;
                }
                ++input;
            }
        }
    }

    // Reads one start tag with its attributes and leaves the cursor behind it. Callers must test
    // unsafe before using the result, since an unsafe attribute value also returns complete.
    Start readElementStart()
    {
        skipNextWhiteSpace();
        if (outOfData || *input != '<')
            return Start::none;

        ++input;
        auto end = endOfToken (input);
        // A second try after whitespace accepts a tag such as "< a>".
        if (end == input)
        {
            skipNextWhiteSpace();
            end = endOfToken (input);
            if (end == input)
                return Start::none;
        }
        input = end;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Start::complete;
            }
            if (c == '>')
            {
                ++input;
                return Start::opened;
            }
            if (isIdentifierChar (c))
            {
                input = endOfToken (input);
                skipNextWhiteSpace();
                if (readNextChar() == '=')
                {
                    skipNextWhiteSpace();
                    const auto next = *input;
                    if (next == '"' || next == '\'')
                    {
                        skipQuotedString();
                        if (unsafe)
                            return Start::complete;
                        continue;
                    }
                }
            }
            // Reached by a stray character, a name without '=' or a value without quotes. The
            // element still counts as one level, and the walk goes on from here in the enclosing
            // element.
            return Start::complete;
        }
    }

    // One pass of the child loop. True when a child element starts here; false when the loop ends.
    bool readChildStep()
    {
        for (;;)
        {
            if (unsafe)
                return false;

            // Remembered because whitespace in front of text belongs to the text, which is read
            // again from here.
            const auto preWhitespace = input;
            skipNextWhiteSpace();
            if (outOfData)
                return false;

            if (*input == '<')
            {
                const auto c1 = input[1];
                // The name in a closing tag is not compared with the open element: "</b>" also
                // ends an open a.
                if (c1 == '/')
                {
                    const auto close = input.indexOf ((juce::juce_wchar) '>');
                    if (close < 0)
                    {
                        // Every enclosing level stops at this same tag: all of them end here.
                        unfinishedClose = true;
                        return false;
                    }
                    input += close + 1;
                    return false;
                }
                // Everything up to "]]>" is passed unread, so "<![CDATA[<b>]]>" adds no level. The
                // 9 is the length of the opening "<![CDATA[".
                if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    input += 9;
                    for (;;)
                    {
                        const auto c0 = *input;
                        if (c0 == 0)
                        {
                            outOfData = true;
                            break;
                        }
                        if (c0 == ']' && input[1] == ']' && input[2] == '>')
                        {
                            input += 3;
                            break;
                        }
                        ++input;
                    }
                    continue;
                }
                // The cursor stays on the '<', where readElementStart expects it.
                return true;
            }

            input = preWhitespace;
            if (! skipCharacterBlock())
                return false;
            // A processing instruction followed by text: the parser skips the instruction, rolls
            // back to it for the text and finds it again, for ever.
            if (input == preWhitespace)
            {
                unsafe = true;
                return false;
            }
        }
    }

    // Text up to the next '<'; false when the text runs out (the loop then ends).
    bool skipCharacterBlock()
    {
        for (;;)
        {
            const auto c = *input;
            if (c == '<')
            {
                // A comment in the middle of text does not end the block; the text behind it
                // belongs to the same run.
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto close = input.indexOf (juce::CharPointer_ASCII ("-->"));
                    if (close < 0)
                    {
                        outOfData = true;
                        return false;
                    }
                    input += close + 3;
                    continue;
                }
                return true;
            }
            if (c == 0)
            {
                outOfData = true;
                return false;
            }
            if (c == '&')
            {
                skipEntity (true);
                if (unsafe)
                    return false;
                continue;
            }
            while (*input != '<' && *input != '&' && *input != 0)
                ++input;
        }
    }
};
} // namespace

int xmlNestingDepth (const void* bytes, size_t length)
{
    if (bytes == nullptr || length == 0)
        return 0;
    // The string functions below take int lengths, so a longer block could not be passed on
    // without cutting its size.
    if (length > (size_t) INT_MAX)
        return unsafeXmlDepth;

    const auto* data = static_cast<const char*> (bytes);
    const char* textStart = data;
    int textLength = (int) length;
    // A block that begins with this mark carries its text length in bytes 4 to 7, little-endian,
    // and the text from byte 8. Anything else is taken as plain text from its first byte.
    if (length > 8 && juce::ByteOrder::littleEndianInt (data) == 0x21324356)
    {
        const auto stringLength = (int) juce::ByteOrder::littleEndianInt (data + 4);
        if (stringLength <= 0)
            return 0;
        textStart = data + 8;
        // The stored length is never trusted beyond the block: with 100 bytes and a stored length
        // of 500, 92 are read.
        textLength = juce::jmin ((int) length - 8, stringLength);
    }

    // The parser steps through malformed UTF-8 by its lead bytes, past the end of the text.
    if (! juce::CharPointer_UTF8::isValidString (textStart, textLength))
        return unsafeXmlDepth;

    // The temporary string lives until the end of this statement, which covers the whole run.
    return DepthProbe (juce::String::fromUTF8 (textStart, textLength)).run();
}

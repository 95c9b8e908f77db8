#pragma once

#include <juce_core/juce_core.h>

// Locale-free character tables for comparing and searching bank texts.
//
// The C library's towlower/towupper and JUCE's toLowerCase/equalsIgnoreCase follow the process
// locale (a host running in a Turkish locale lowers "I" to dotless "ı"), so names, tags, paths and
// search words would compare differently from one host to the next. Everything here uses fixed
// tables instead and gives the same answer under every locale.
//
// lowerCaseOf covers, with the simple (one-to-one) lower-case mapping of Unicode:
//   Basic Latin, Latin-1 Supplement, Latin Extended-A, Latin Extended-B, Greek and Coptic
//   (the basic block), Cyrillic and Cyrillic Supplement, Armenian, Georgian, Latin Extended
//   Additional (with ẞ U+1E9E to ß), the letter-like Ω K Å signs, Roman numerals, circled
//   letters, Glagolitic and the fullwidth Latin capitals.
// Every other character is its own lower case (Greek Extended, Coptic, Cherokee and the
// supplementary planes among them).
namespace casefold
{
// The simple lower-case form of c from the fixed table.
juce::juce_wchar lowerCaseOf (juce::juce_wchar c) noexcept;

// 'a'-'z' to 'A'-'Z'; every other character unchanged.
juce::juce_wchar asciiUpperCaseOf (juce::juce_wchar c) noexcept;

// The text with every character passed through lowerCaseOf.
juce::String toLowerCase (const juce::String& text);

// The text with only its ASCII letters upper-cased.
juce::String toAsciiUpperCase (const juce::String& text);

// True when both texts are equal after lowerCaseOf of each character.
bool equalsIgnoringCase (const juce::String& a, const juce::String& b) noexcept;

// True when text ends with suffix, letter case ignored by lowerCaseOf.
bool endsWithIgnoringCase (const juce::String& text, const juce::String& suffix);

// Unicode White_Space: U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
bool isWhiteSpace (juce::juce_wchar c) noexcept;

// The text without white space (isWhiteSpace) at either end.
juce::String trimWhiteSpace (const juce::String& text);
} // namespace casefold

// The comparison key of a text for search and sorting: lower case, the accented letters of
// Latin-1 and Latin Extended-A folded to their base letters (ß to "ss", Æ to "ae", Œ to "oe",
// Ĳ to "j"), typographic quotes, dashes and spaces normalised to their ASCII forms.
juce::String foldKey (const juce::String& text);

#pragma once

#include <cstddef>

// The deepest element nesting that parsing these bytes would reach, found without building a
// tree and without recursion. The bytes are a binary XML container or plain XML text; the text is
// walked as the framework's XML parser walks it, so quoted attribute values, comments, CDATA and
// processing instructions count for nothing. Input the parser could not take safely (a document
// type declaration, an entity that would expand into markup, a character reference cut off at the
// end of the text, a processing instruction followed by text, on which it never returns, an '&' in
// text that no ';' follows, which it rescans to the end for and then refuses) reports
// unsafeXmlDepth, above every limit. The walk takes time linear in the length.
int xmlNestingDepth (const void* bytes, size_t length);

inline constexpr int unsafeXmlDepth = 1 << 30;

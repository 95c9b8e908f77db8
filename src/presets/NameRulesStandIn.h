#pragma once

#include <juce_core/juce_core.h>

// Stand-ins for the name and text rules until they land: no role suffixes or role sentences are
// known yet, so names are only trimmed and notes pass through; display texts lose their control
// characters and are cut to 1024 UTF-8 bytes.
inline juce::String applyRoleSuffix (const juce::String& name, bool /*append*/, int /*role*/)
{
    return name.trim();
}

inline juce::String appendRoleNote (const juce::String& note, bool /*append*/, int /*role*/)
{
    return note;
}

inline juce::String sanitiseDisplayText (const juce::String& text)
{
    juce::String out;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7f && c != 0xfeff && ! (c >= 0x200e && c <= 0x200f) && ! (c >= 0x202a && c <= 0x202e)
            && ! (c >= 0x2066 && c <= 0x2069))
            out << juce::String::charToString (c);
    }
    out = out.trim();
    while (out.getNumBytesAsUTF8() > 1024)
        out = out.dropLastCharacters (1);
    return out;
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// Measuring and drawing the help and message texts of the editor.
struct LaidOutText
{
    juce::TextLayout layout; // lines moved so that the text starts at x = 0
    int lines = 0;
    float width = 0.0f;  // tight horizontal extent of all lines
    float height = 0.0f; // first line's top to last line's bottom
};

LaidOutText layoutText (const juce::String& text, const juce::Font& font, float maxWidth, juce::Colour colour,
                        juce::Justification justification);

// True when every text lays out on one line within the box (left and top justified).
bool allTextsFit (const juce::StringArray& texts, const juce::Font& font, juce::Rectangle<float> box);

// The largest height (at most the box's, at least 1) at which every text fits the box.
float fitStripFontHeight (juce::Rectangle<float> box, const juce::StringArray& texts, const juce::Font& font);

// The text drawTextWithEllipsis shows, and its layout.
LaidOutText shortenWithEllipsis (const juce::String& text, const juce::Font& font, juce::Rectangle<float> box,
                                 juce::Colour colour, juce::Justification justification, juce::String* shown = nullptr);

// Drops words from the end, with "...", until the text fits the box's height or one word is left;
// draws it at the box's left, centred vertically.
void drawTextWithEllipsis (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                           juce::Rectangle<float> box, juce::Colour colour, juce::Justification justification);

// A message with this deadline still shows at time now (both on the wrapping millisecond counter):
// a deadline of 0 means none; otherwise the deadline lies ahead, compared as a signed difference so
// that it holds across the counter's wrap.
bool messageDeadlineAhead (uint32_t deadline, uint32_t now) noexcept;

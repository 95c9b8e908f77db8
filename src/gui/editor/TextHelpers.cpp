/*
 * Measures, fits and draws short texts with JUCE's TextLayout. layoutText does the measuring, and
 * the fitting functions call it repeatedly with other font heights or shorter texts until the
 * result fits the box. The fit tests allow 0.01 of slack so that float rounding does not reject a
 * text that just fits.
 */
#include "gui/editor/TextHelpers.h"

#include <limits>

LaidOutText layoutText (const juce::String& text, const juce::Font& font, float maxWidth, juce::Colour colour,
                        juce::Justification justification)
{
    juce::AttributedString attributed;
    attributed.append (text, font, colour);
    attributed.setJustification (justification);

    LaidOutText result;
    result.layout.createLayout (attributed, maxWidth, 10000000.0f);
    result.lines = result.layout.getNumLines();
    // With no lines the edges below would keep their extreme start values and there would be no
    // first line to read, so width and height stay 0.
    if (result.lines == 0)
        return result;

    auto left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();
    for (const auto& line : result.layout)
    {
        const auto x = line.getLineBoundsX();
        left = juce::jmin (left, x.getStart());
        right = juce::jmax (right, x.getEnd());
    }
    // One common shift keeps the lines aligned to each other: lines starting at 30 and 42 move to
    // 0 and 12.
    for (auto& line : result.layout)
        line.lineOrigin.x -= left;
    result.layout.recalculateSize();

    const auto& first = result.layout.getLine (0);
    const auto& last = result.layout.getLine (result.lines - 1);
    result.width = right - left;
    result.height = (last.lineOrigin.y + last.descent) - (first.lineOrigin.y - first.ascent);
    return result;
}

bool allTextsFit (const juce::StringArray& texts, const juce::Font& font, juce::Rectangle<float> box)
{
    for (const auto& text : texts)
    {
        const auto laid = layoutText (text, font, box.getWidth(), juce::Colours::white, juce::Justification::topLeft);
        if (laid.lines > 1 || laid.height > box.getHeight() + 0.01f || laid.width > box.getWidth() + 0.01f)
            return false;
    }
    return true;
}

float fitStripFontHeight (juce::Rectangle<float> box, const juce::StringArray& texts, const juce::Font& font)
{
    const auto h = box.getHeight();
    if (allTextsFit (texts, font.withHeight (h), box))
        return h;

    float lo = 1.0f, hi = h;
    // Bisection: lo only moves to heights that fit. A box 16 high starts with a gap of 15 and
    // stops after 9 halvings, at about 0.03. If no tried height fits, the untested 1 is returned.
    for (int tries = 0; tries < 24 && hi - lo > 0.05f; ++tries)
    {
        const auto m = (lo + hi) / 2.0f;
        if (allTextsFit (texts, font.withHeight (m), box))
            lo = m;
        else
            hi = m;
    }
    return lo;
}

LaidOutText shortenWithEllipsis (const juce::String& text, const juce::Font& font, juce::Rectangle<float> box,
                                 juce::Colour colour, juce::Justification justification, juce::String* shownOut)
{
    auto shown = text;
    auto laid = layoutText (shown, font, box.getWidth(), colour, justification);
    while (laid.height > box.getHeight() + 0.01f)
    {
        // The dots cling to the last word and leave with it, so they never pile up: "one two
        // three" becomes "one two...", then "one...". A single word stays even if it is too tall.
        auto words = juce::StringArray::fromTokens (shown, " ", {});
        words.removeEmptyStrings();
        if (words.size() <= 1)
            break;
        words.remove (words.size() - 1);
        shown = words.joinIntoString (" ") + "...";
        laid = layoutText (shown, font, box.getWidth(), colour, justification);
    }
    if (shownOut != nullptr)
        *shownOut = shown;
    return laid;
}

void drawTextWithEllipsis (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                           juce::Rectangle<float> box, juce::Colour colour, juce::Justification justification)
{
    const auto laid = shortenWithEllipsis (text, font, box, colour, justification);
    laid.layout.draw (g, { box.getX(), box.getY() + box.getHeight() / 2.0f - laid.height / 2.0f, box.getWidth(),
                           laid.height });
}

bool messageDeadlineAhead (uint32_t deadline, uint32_t now) noexcept
{
    // With deadline 5 just past the wrap and now at 0xFFFFFFFB, the difference is -10, so the
    // message still shows. At the deadline itself it is 0 and the message is over.
    return deadline != 0 && (int32_t) (now - deadline) < 0;
}

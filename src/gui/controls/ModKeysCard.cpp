/*
 * Lays out and paints a card of mouse and key gestures: titled columns of rows, a legend for the
 * mouse symbols and a footer. fitLayout tries font sizes through layoutAt, which measures the
 * content and stores the positions that paint later reads. Measuring and drawing share piecesOf
 * and use the same gaps, so a change to one side must be made to the other or the text will drift
 * out of its column.
 */
#include "gui/controls/ModKeysCard.h"

#include "gui/controls/Palette.h"

#include <cmath>

namespace
{
const juce::String twiceMark = juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + "2";
const juce::String defaultFooter = "Click anywhere to close.";

// Modifiers are bits that can be combined with |, while gestures are plain numbers. The values of
// click and rightClick also serve as the symbol numbers in Piece. ctrl and ctrlToo are separate
// bits that both read "Ctrl".
constexpr int shift = 1, ctrl = 2, alt = 4, ctrlToo = 8;
constexpr int drag = 0, held = 1, click = 2, doubleClick = 3, rightClick = 4;

// A piece of a chord: text, or a mouse-button symbol (2 left, 4 right).
struct Piece
{
    int symbol = 0;
    juce::String text;
};

// Splits a row into what is written left to right: modifiers in table order, then the gesture,
// then the detail. A row with ctrl | alt and held gives "Ctrl", "Alt", "held" and its detail text.
std::vector<Piece> piecesOf (const ModKeysRow& row)
{
    std::vector<Piece> pieces;
    const std::pair<int, const char*> names[] = { { shift, "Shift" }, { ctrl, "Ctrl" }, { alt, "Alt" }, { ctrlToo, "Ctrl" } };
    for (const auto& [bit, name] : names)
        if ((row.modifiers & bit) != 0)
            pieces.push_back ({ 0, name });

    switch (row.gesture)
    {
        case drag: pieces.push_back ({ 0, "Drag" }); break;
        case held: pieces.push_back ({ 0, "held" }); break;
        case click: pieces.push_back ({ click, {} }); break;
        case doubleClick:
            pieces.push_back ({ click, {} });
            pieces.push_back ({ 0, twiceMark });
            break;
        case rightClick: pieces.push_back ({ rightClick, {} }); break;
        // An unknown gesture adds no piece; modifiers and detail still appear.
        default: break;
    }
    if (row.detail.isNotEmpty())
        pieces.push_back ({ 0, row.detail });
    return pieces;
}

float textWidth (const juce::String& text, const juce::Font& font) { return font.getStringWidthFloat (text); }

// The arrow pointer with two click marks, in the square (x, y, s).
void drawPointer (juce::Graphics& g, float x, float y, float s, float fontHeight)
{
    const auto t = juce::jmax (1.0f, 0.085f * fontHeight);
    // The shape is inset by half the line thickness on each side so that it stays within the
    // square; side cannot go below zero for tiny sizes.
    const auto x0 = x + t / 2.0f, y0 = y + t / 2.0f, side = juce::jmax (0.0f, s - t);
    const float points[][2] = { { 0.36f, 0.26f }, { 0.36f, 0.98f }, { 0.52f, 0.82f }, { 0.64f, 1.0f },
                                { 0.75f, 0.95f }, { 0.63f, 0.77f }, { 0.86f, 0.75f } };
    juce::Path arrow;
    arrow.startNewSubPath (x0 + points[0][0] * side, y0 + points[0][1] * side);
    for (int i = 1; i < 7; ++i)
        arrow.lineTo (x0 + points[i][0] * side, y0 + points[i][1] * side);
    arrow.closeSubPath();
    g.fillPath (arrow);

    const auto tipX = x0 + 0.36f * side, tipY = y0 + 0.26f * side;
    juce::Path marks;
    // The arcs are centred on the arrow tip. JUCE measures angles clockwise from the top, so these
    // negative ones put the marks above and to the left of it.
    for (auto r : { 0.19f * side, 0.34f * side })
        marks.addCentredArc (tipX, tipY, r, r, 0.0f, -1.4765f, -0.0942f, true);
    g.strokePath (marks, juce::PathStrokeType (0.9f * t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

ModKeysContent buildModKeysContent()
{
    ModKeysContent c;
    // Each row reads modifiers, gesture, detail, action, with 0 for no modifier and {} for no
    // detail.
    c.sections = {
        { "Knobs",
          { { ctrlToo, drag, {}, "Fine adjust" },
            { 0, rightClick, "and drag", "Fine adjust" },
            { 0, doubleClick, {}, "Back to the default" },
            { 0, doubleClick, "on THR, RLS or SOUL", "Type a value" },
            { shift, drag, "on TRIM IN or TRIM OUT", "The other trim counters; the level stays" },
            { shift, drag, "on T. IN or T. OUT", "MAIN OUT counters; the level stays" } } },
        { "Switches",
          { { 0, click, {}, "The next setting" },
            { 0, rightClick, {}, "The setting before" },
            { shift, click, {}, "Back to the default" } } },
        { "Everything else", { { ctrl | alt, held, "over S/C HPF, O2 or CLIP", "Hear the sound without it" } } },
    };
    c.footer = defaultFooter;
    return c;
}

ModKeysCard::ModKeysCard()
{
    content.footer = defaultFooter;
    backdrop.onClick = [this] { close(); };
}

juce::Font ModKeysCard::bodyFont() const { return juce::Font (fontSize); }
juce::Font ModKeysCard::titleFont() const { return juce::Font (titleFontHeight); }

void ModKeysCard::setContent (ModKeysContent newContent)
{
    content = std::move (newContent);
    // The old positions belong to the old rows. With places empty, paint lays out any new sections
    // itself if no layout has run by then.
    places.clear();
    repaint();
}

juce::StringArray ModKeysCard::chordPieces (const ModKeysRow& row) const
{
    juce::StringArray out;
    // A double click on THR therefore yields "[L]", the twice mark and the detail as three
    // strings.
    for (const auto& p : piecesOf (row))
        out.add (p.symbol == click ? "[L]" : (p.symbol == rightClick ? "[R]" : p.text));
    return out;
}

float ModKeysCard::symbolWidth (int symbol) const
{
    const auto font = bodyFont();
    const auto h = font.getHeight();
    // Only the legend asks for this symbol; in a chord the double click is already split into a
    // left click and a text piece.
    if (symbol == doubleClick)
        return textWidth (twiceMark, font);
    // Letter, gap and pointer square, as drawSymbol places them. At a font height of 20 the gap
    // and square add 3 + 19 = 22 to the letter.
    return textWidth (symbol == rightClick ? "R" : "L", font) + 0.15f * h + 0.95f * h;
}

float ModKeysCard::chordWidth (const ModKeysRow& row) const
{
    const auto font = bodyFont();
    const auto pieces = piecesOf (row);
    float w = 0.0f;
    for (const auto& p : pieces)
        w += p.symbol != 0 ? symbolWidth (p.symbol) : textWidth (p.text, font);
    // One space between neighbours, none at the ends: three pieces take two spaces.
    if (! pieces.empty())
        w += textWidth (" ", font) * (float) (pieces.size() - 1);
    return w;
}

std::vector<ModKeysCard::LegendEntry> ModKeysCard::legendEntries() const
{
    bool left = false, right = false, twice = false;
    for (const auto& section : content.sections)
        for (const auto& row : section.rows)
        {
            // A double click is drawn with the left-click symbol, so it brings in both that entry
            // and "Twice".
            left = left || row.gesture == click || row.gesture == doubleClick;
            right = right || row.gesture == rightClick;
            twice = twice || row.gesture == doubleClick;
        }
    std::vector<LegendEntry> entries;
    if (left)
        entries.push_back ({ click, "Left click" });
    if (right)
        entries.push_back ({ rightClick, "Right click" });
    if (twice)
        entries.push_back ({ doubleClick, "Twice" });
    return entries;
}

float ModKeysCard::legendEntryWidth (const LegendEntry& entry) const
{
    const auto font = bodyFont();
    return symbolWidth (entry.symbol) + textWidth (" ", font) + textWidth (entry.label, font);
}

// Measures everything at font size f and leaves the result in the members, so the last call
// decides what paint shows. The returned rectangle starts at 0, 0 and carries only the card size.
juce::Rectangle<int> ModKeysCard::layoutAt (float f, float wrap)
{
    fontSize = f;
    wrapWidth = wrap;
    const auto body = bodyFont(), title = titleFont();
    rowHeight = (int) std::ceil (f * 1.4f);
    titleHeight = (int) std::ceil (title.getHeight() * 1.6f);

    places.clear();
    float sectionsWidth = 0.0f;
    size_t mostRows = 0;
    for (const auto& section : content.sections)
    {
        SectionPlace place;
        for (const auto& row : section.rows)
        {
            // The widest chord and the widest action may come from different rows; taking each
            // maximum separately lets all actions in the section start at one x.
            place.gestureWidth = juce::jmax (place.gestureWidth, chordWidth (row));
            place.actionWidth = juce::jmax (place.actionWidth, textWidth (row.action, body));
        }
        place.width = juce::jmax (textWidth (section.title, title),
                                  (float) actionGap + place.gestureWidth + place.actionWidth);
        sectionsWidth += place.width;
        mostRows = juce::jmax (mostRows, section.rows.size());
        places.push_back (std::move (place));
    }
    if (! places.empty())
        sectionsWidth += (float) columnGap * (float) (places.size() - 1);

    // Legend on one line, or split into the two most even lines when wider than the wrap width.
    const auto entries = legendEntries();
    const auto entryGap = 1.2f * f;
    // Covers entries from up to but not including to, with gaps only between them.
    const auto lineWidth = [&] (size_t from, size_t to)
    {
        float w = 0.0f;
        for (auto i = from; i < to; ++i)
            w += legendEntryWidth (entries[i]);
        return to > from ? w + entryGap * (float) (to - from - 1) : 0.0f;
    };
    float legendWidth = lineWidth (0, entries.size());
    legendSplit = 0;
    if (legendWidth > wrapWidth && entries.size() >= 2)
    {
        float best = 0.0f;
        for (size_t i = 1; i < entries.size(); ++i)
        {
            const auto w = juce::jmax (lineWidth (0, i), lineWidth (i, entries.size()));
            // Zero means no split chosen yet, so the first candidate is always taken. With entry
            // widths 80, 90, 50 and a gap of 15, splitting after one gives lines of 80 and 155,
            // after two 185 and 50; the first wins with 155.
            if (legendSplit == 0 || w < best)
            {
                best = w;
                legendSplit = (int) i;
            }
        }
        legendWidth = best;
    }

    const auto footerWidth = content.footer.isEmpty() ? 0.0f : textWidth (content.footer, body);
    contentWidth = juce::jmax (legendWidth, sectionsWidth, footerWidth);
    cardWidth = (int) std::ceil (contentWidth) + 2 * margin;

    // Six rows at font size 14.4 are 21 high each, giving 126. A one-line legend and a footer then
    // add 10 + 21 + 21, besides the title and margins. paint steps down by the same amounts.
    int cardHeight = (int) mostRows * rowHeight + titleHeight + 2 * margin;
    const bool hasLegend = ! entries.empty(), hasFooter = content.footer.isNotEmpty();
    if (hasLegend || hasFooter)
        cardHeight += rowHeight / 2;
    if (hasLegend)
        cardHeight += legendSplit == 0 ? rowHeight : 2 * rowHeight;
    if (hasFooter)
        cardHeight += rowHeight;

    // When the legend or footer is wider than the columns, the spare width is shared equally on
    // both sides.
    auto u = (contentWidth - sectionsWidth) / 2.0f + (float) margin;
    for (size_t s = 0; s < places.size(); ++s)
    {
        auto& place = places[s];
        place.x = u;
        for (size_t j = 0; j < content.sections[s].rows.size(); ++j)
        {
            const auto y = (float) (margin + titleHeight + (int) j * rowHeight);
            // These are row tops; rowBaseline turns them into text baselines when drawing.
            place.rows.push_back ({ { u, y }, { u + place.gestureWidth + (float) actionGap, y } });
        }
        u += (float) columnGap + place.width;
    }
    return { 0, 0, cardWidth, cardHeight };
}

juce::Rectangle<int> ModKeysCard::fitLayout (juce::Rectangle<int> area)
{
    const auto availableWidth = juce::jmax (0, area.getWidth() - 16);
    const auto availableHeight = juce::jmax (0, area.getHeight() - 16);
    // The first pass has a limit too large to force a legend split; the second wraps at the width
    // inside the margins. A smaller font is thus preferred over a split legend.
    const float wraps[] = { 1.0e9f, (float) (availableWidth - 2 * margin) };
    for (auto wrap : wraps)
        for (int tenths = 144; tenths >= 120; --tenths)
        {
            const auto size = layoutAt ((float) tenths / 10.0f, wrap);
            if (size.getWidth() <= availableWidth && size.getHeight() <= availableHeight)
                return size;
        }
    // The last resort is returned even if it is larger than the area.
    return layoutAt (smallestFontSize, wraps[1]);
}

void ModKeysCard::close()
{
    // Read before hiding, so a second call does not report the close again. onClose runs last and
    // finds the card and backdrop hidden.
    const bool wasShowing = isVisible() || backdrop.isVisible();
    setVisible (false);
    backdrop.setVisible (false);
    if (wasShowing && onClose)
        onClose();
}

void ModKeysCard::mouseDown (const juce::MouseEvent&) { close(); }

float ModKeysCard::rowBaseline (float rowTop) const
{
    const auto body = bodyFont();
    // Centres the font height in the row, then adds the ascent: a 14.4 font in a 21 row starts 3.3
    // below the row top.
    return rowTop + ((float) rowHeight - body.getHeight()) / 2.0f + body.getAscent();
}

float ModKeysCard::drawText (juce::Graphics& g, const juce::String& text, float x, float baseline) const
{
    const auto font = bodyFont();
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, x, baseline);
    glyphs.draw (g);
    return textWidth (text, font);
}

float ModKeysCard::drawSymbol (juce::Graphics& g, int symbol, float x, float baseline) const
{
    if (symbol == doubleClick)
        return drawText (g, twiceMark, x, baseline);
    const auto h = bodyFont().getHeight();
    const auto letterWidth = drawText (g, symbol == rightClick ? "R" : "L", x, baseline);
    const auto side = 0.95f * h;
    // The square's bottom edge sits on the baseline, level with the foot of the letter.
    drawPointer (g, x + letterWidth + 0.15f * h, baseline - side, side, h);
    return letterWidth + 0.15f * h + side;
}

float ModKeysCard::drawChord (juce::Graphics& g, const ModKeysRow& row, float x, float baseline) const
{
    const auto space = textWidth (" ", bodyFont());
    const auto start = x;
    bool first = true;
    for (const auto& p : piecesOf (row))
    {
        if (! first)
            x += space;
        first = false;
        x += p.symbol != 0 ? drawSymbol (g, p.symbol, x, baseline) : drawText (g, p.text, x, baseline);
    }
    return x - start;
}

void ModKeysCard::paint (juce::Graphics& g)
{
    syncPaletteFor (this);
    // Catches content set since the last layout and reuses the last font size and wrap width; the
    // component's own size is not changed.
    if (places.size() != content.sections.size())
        layoutAt (fontSize, wrapWidth);

    const auto& palette = currentPalette();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (palette[paletteIndex::overlayFill]);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (palette[paletteIndex::border]);
    // An inset of half the 1.4 stroke keeps the whole border inside the component.
    g.drawRoundedRectangle (bounds.getX() + 0.7f, bounds.getY() + 0.7f, bounds.getWidth() - 1.4f,
                            bounds.getHeight() - 1.4f, 6.0f, 1.4f);

    const auto title = titleFont();
    size_t mostRows = 0;
    for (size_t s = 0; s < places.size(); ++s)
    {
        const auto& section = content.sections[s];
        const auto& place = places[s];
        mostRows = juce::jmax (mostRows, section.rows.size());

        g.setColour (palette[paletteIndex::textDim]);
        juce::GlyphArrangement titleGlyphs;
        titleGlyphs.addLineOfText (title, section.title, place.x,
                                   ((float) titleHeight - title.getHeight()) / 2.0f + (float) margin + title.getAscent());
        titleGlyphs.draw (g);

        g.setColour (palette[paletteIndex::text]);
        for (size_t j = 0; j < section.rows.size() && j < place.rows.size(); ++j)
        {
            const auto& at = place.rows[j];
            drawChord (g, section.rows[j], at.gesture.x, rowBaseline (at.gesture.y));
            drawText (g, section.rows[j].action, at.action.x, rowBaseline (at.action.y));
        }

        if (s + 1 < places.size())
        {
            g.setColour (palette[paletteIndex::separator]);
            // The line stands in the middle of the gap and is as tall as the section on its left,
            // not the tallest one.
            g.fillRect (juce::Rectangle<float> (places[s + 1].x - (float) columnGap / 2.0f, (float) margin, 1.0f,
                                                (float) ((int) section.rows.size() * rowHeight + titleHeight)));
        }
    }

    g.setColour (palette[paletteIndex::textDim]);
    // Starts where the tallest section ends plus half a row. drawLine moves y on, so the footer
    // follows zero, one or two legend lines.
    int y = margin + titleHeight + (int) mostRows * rowHeight + rowHeight / 2;
    const auto entries = legendEntries();
    const auto entryGap = 1.2f * fontSize;
    const auto space = textWidth (" ", bodyFont());
    const auto drawLine = [&] (size_t from, size_t to)
    {
        // An empty range leaves y alone, so no blank line appears without a legend.
        if (to <= from)
            return;
        float w = 0.0f;
        for (auto i = from; i < to; ++i)
            w += legendEntryWidth (entries[i]) + (i > from ? entryGap : 0.0f);
        auto x = ((float) getWidth() - w) / 2.0f;
        const auto baseline = rowBaseline ((float) y);
        for (auto i = from; i < to; ++i)
        {
            x += drawSymbol (g, entries[i].symbol, x, baseline) + space;
            x += drawText (g, entries[i].label, x, baseline) + entryGap;
        }
        y += rowHeight;
    };
    if (legendSplit == 0)
        drawLine (0, entries.size());
    else
    {
        drawLine (0, (size_t) legendSplit);
        drawLine ((size_t) legendSplit, entries.size());
    }

    if (content.footer.isNotEmpty())
    {
        g.setFont (bodyFont());
        g.drawText (content.footer, juce::Rectangle<int> (0, y, getWidth(), rowHeight), juce::Justification::centred,
                    false);
    }
}

/*
 * Measures and paints a rounded key whose proportions follow its height. drawPill paints in
 * layers: body, level bar, edge, hover tint, LED and chevron, then either an icon or the label
 * with its value. preferredWidth and fitPillLabel both rely on measurePillLabel, so the width a
 * control asks for and the space its text is fitted into come from the same sums. Changing a gap
 * in the drawing code means changing it in the measuring code too.
 */
#include "gui/controls/PillSpec.h"

#include <cmath>

namespace pillColours
{
// Alert matters only while the pill is on: off with alert 1 still gives row 0. Alert values other
// than 1 count as plain on.
int stateOf (const PillSpec& spec)
{
    if (! spec.on)
        return 0;
    return spec.alert == 1 ? 2 : 1;
}
} // namespace pillColours

// A pill height of 20 gives a font height of 16.8. The scale squeezes only the glyph widths, so
// text at 0.5 keeps its height and gets a horizontal scale of 0.46.
juce::Font makePanelFont (float height, float scale)
{
    const auto h = juce::jlimit (0.1f, 10000.0f, 0.84f * height);
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), h, juce::Font::bold).withHorizontalScale (0.92f * scale);
}

float measureTextWidth (const juce::String& text, const juce::Font& font)
{
    if (text.isEmpty())
        return 0.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The range 0, -1 covers all glyphs, and true counts whitespace, so spaces at the ends add to
    // the width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

juce::StringArray splitPillLabel (const PillSpec& spec)
{
    juce::StringArray segments;
    if (spec.label.isEmpty())
        return segments;
    segments.addTokens (spec.label, ">", "");
    return segments;
}

// Adds up the segments, a gap of 0.48 of the height between neighbours, and the value column. Only
// the glyphs follow the scale; the gaps depend on height alone.
float measurePillLabel (const PillSpec& spec, float height, float scale)
{
    const auto font = makePanelFont (height, scale);
    const auto segments = splitPillLabel (spec);
    float width = 0.0f;
    for (int i = 0; i < segments.size(); ++i)
    {
        width += measureTextWidth (segments[i], font);
        if (i < segments.size() - 1)
            width += 0.48f * height;
    }
    if (spec.value.isNotEmpty() || spec.widthSample.isNotEmpty())
    {
        // The column takes the wider of value and sample, so a changing value does not move the
        // label as long as it is no wider than the sample.
        const auto column = juce::jmax (measureTextWidth (spec.value, font), measureTextWidth (spec.widthSample, font));
        // The gap before the column is left out when there is no label in front of it.
        width += column + (width > 0.0f ? 0.3f * height : 0.0f);
    }
    return width;
}

// The added 1 covers the half-pixel inset on both sides. A label of 50.2 at height 20 without LED
// or mark needs 51 + 1 + 6 + 6 = 64.
float PillSpec::preferredWidth (float h) const
{
    return std::ceil (measurePillLabel (*this, h, 1.0f)) + 1.0f + (led ? 1.05f : 0.3f) * h + (mark != 0 ? 1.05f : 0.3f) * h;
}

// Finds the squeeze and positions for the text. Bounds of 61 by 21 without LED or mark leave 60 by
// 20 after the inset and 48 for text, so a label of 64 gets scale 0.75. The scale stops at 0.5, so
// a very long label can still be wider than the space.
PillLabelFit fitPillLabel (juce::Rectangle<float> bounds, const PillSpec& spec)
{
    const auto h = juce::jmax (bounds.getHeight() - 1.0f, 0.0f);
    const auto x = bounds.getX() + 0.5f;
    const auto w = juce::jmax (bounds.getWidth() - 1.0f, 0.0f);

    const auto textLeft = x + h * (spec.led ? 1.05f : 0.3f);
    const auto available = juce::jmax (x + w - textLeft - h * (spec.mark != 0 ? 1.05f : 0.3f), 0.0f);

    const auto natural = measurePillLabel (spec, h, 1.0f);
    float scale = 1.0f;
    // The test for a positive width avoids a division by zero when there is no text.
    if (available < natural && natural > 0.0f)
        scale = juce::jmax (available / natural, 0.5f);

    // Measured again because the gaps do not shrink with the glyphs, so the width is not simply
    // natural times scale. Centring needs the real width.
    const auto measured = measurePillLabel (spec, h, scale);
    const auto labelX = textLeft + available / 2.0f - measured / 2.0f;
    const auto font = makePanelFont (h, scale);
    const auto valueWidth = juce::jmax (measureTextWidth (spec.widthSample, font), measureTextWidth (spec.value, font));
    return { scale, labelX, labelX + measured - valueWidth, valueWidth };
}

void drawPill (juce::Graphics& g, juce::Rectangle<float> bounds, const PillSpec& spec, bool highlighted, bool down)
{
    // The half-pixel inset keeps a one-pixel stroke, which is centred on the outline, inside the
    // bounds. fitPillLabel applies the same inset.
    const auto x = bounds.getX() + 0.5f;
    const auto y = bounds.getY() + 0.5f;
    const auto w = juce::jmax (bounds.getWidth() - 1.0f, 0.0f);
    const auto h = juce::jmax (bounds.getHeight() - 1.0f, 0.0f);
    const auto r = 0.32f * h;
    const auto cy = y + h / 2.0f;
    const auto state = pillColours::stateOf (spec);

    juce::Path box;
    box.addRoundedRectangle (x, y, w, h, r);

    g.setGradientFill (juce::ColourGradient (juce::Colour (pillColours::gradientTop[(size_t) state]), x, y,
                                             juce::Colour (pillColours::gradientBottom[(size_t) state]), x, y + h, false));
    g.fillPath (box);

    if (spec.fill > 0.0f)
    {
        // The clip gives the square bar the pill's rounded corners. The saved state ends with this
        // block; without it the edge stroke that follows would be clipped too.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (box);
        g.setColour (juce::Colour (pillColours::bar));
        g.fillRect (juce::Rectangle<float> (x, y, w * juce::jmin (spec.fill, 1.0f), h));
    }

    if (spec.outline)
    {
        g.setColour (juce::Colour (pillColours::outline[(size_t) state]));
        g.strokePath (box, juce::PathStrokeType (juce::jmax (0.035f * h, 0.6f)));
    }
    else
    {
        g.setColour (juce::Colour (pillColours::edge));
        g.strokePath (box, juce::PathStrokeType (juce::jmax (0.06f * h, 1.0f)));
    }

    if (highlighted || down)
    {
        // A press wins over hover and gets the stronger white tint.
        g.setColour (juce::Colour (down ? 0x1affffffu : 0x0fffffffu));
        g.fillPath (box);
    }

    // This colour stays set for the LED, chevron, icon and label; only the value text replaces it.
    g.setColour (juce::Colour (pillColours::ink[(size_t) state]));

    if (spec.led)
    {
        const auto centre = juce::Point<float> (x + 0.62f * h, cy);
        const auto ring = 0.42f * h, dot = 0.14f * h;
        g.drawEllipse (juce::Rectangle<float> (ring, ring).withCentre (centre), juce::jmax (0.07f * h, 0.8f));
        g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre (centre));
    }

    if (spec.mark == 1 || spec.mark == 2)
    {
        const auto mx = x + w - 0.62f * h;
        // Y grows downwards, so a positive offset puts the middle point below the ends and the
        // chevron points down.
        const auto d = (spec.mark == 1 ? 0.1f : -0.1f) * h;
        juce::Path chevron;
        chevron.startNewSubPath (mx - 0.2f * h, cy - d);
        chevron.lineTo (mx, cy + d);
        chevron.lineTo (mx + 0.2f * h, cy - d);
        g.strokePath (chevron, juce::PathStrokeType (juce::jmax (0.09f * h, 1.0f), juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
    }

    // An icon replaces label and value, while the LED, chevron and level bar are already painted
    // by now.
    if (spec.icon != 0)
    {
        drawPillIcon (g, spec.icon, { x + w / 2.0f, cy }, h);
        return;
    }

    // Takes the original bounds, because fitPillLabel makes the inset itself.
    const auto fit = fitPillLabel (bounds, spec);
    const auto font = makePanelFont (h, fit.scale);
    g.setFont (font);
    const auto segments = splitPillLabel (spec);
    auto labelX = fit.labelX;
    for (int i = 0; i < segments.size(); ++i)
    {
        const auto segmentWidth = measureTextWidth (segments[i], font);
        // The 2 extra pixels only widen the drawing box. labelX advances by the bare width, which
        // keeps the segments in step with measurePillLabel.
        g.drawText (segments[i], juce::Rectangle<float> (labelX, y, segmentWidth + 2.0f, h),
                    juce::Justification::centredLeft, false);
        labelX += segmentWidth;
        if (i < segments.size() - 1)
        {
            juce::Path triangle;
            // The triangle spans 0.0864 to 0.4128 of the height within a gap of 0.48, so it has
            // space on both sides.
            triangle.addTriangle (labelX + 0.0864f * h, cy - 0.22f * h, labelX + 0.0864f * h, cy + 0.22f * h,
                                  labelX + 0.4128f * h, cy);
            g.fillPath (triangle);
            labelX += 0.48f * h;
        }
    }

    if (spec.value.isNotEmpty())
    {
        // The value colour looks at alert alone, so it can be red while the pill is off.
        const auto rgb = spec.alert == 1 ? pillColours::valueRed : pillColours::valueGreen;
        // The cast selects the overload that takes 0 to 255; the float one expects 0 to 1.
        g.setColour (juce::Colour (rgb).withAlpha ((juce::uint8) (spec.dim ? 0x66 : 0xff)));
        const auto valueWidth = measureTextWidth (spec.value, font);
        g.drawText (spec.value,
                    juce::Rectangle<float> (fit.valueX + (fit.valueWidth - valueWidth) / 2.0f, y, valueWidth + 2.0f, h),
                    juce::Justification::centredLeft, false);
    }
}

// Draws in the colour already set on the graphics context, with all lengths as fractions of a.
// Unknown kinds draw nothing.
void drawPillIcon (juce::Graphics& g, int kind, juce::Point<float> centre, float a)
{
    const auto cx = centre.x, cy = centre.y;
    const auto thickness = juce::jmax (0.1f * a, 1.0f);

    // Shared by kinds 3 and 4; kind 4 passes an x further left to make room for its letter.
    const auto slashedCircle = [&] (float x)
    {
        const auto d = 0.5f * a;
        g.drawEllipse (juce::Rectangle<float> (d, d).withCentre ({ x, cy }), thickness);
        g.drawLine (x - 0.22f * a, cy + 0.36f * a, x + 0.22f * a, cy - 0.36f * a, thickness);
    };

    switch (kind)
    {
        case 1:
        {
            const auto ax = cx, ay = cy + 0.13f * a, radius = 0.3f * a;
            const float from = -1.4923f, to = 0.97389f;
            juce::Path arc;
            arc.addCentredArc (ax, ay, radius, radius, 0.0f, from, to, true);
            g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
            // Arc angles run clockwise from the top, so the end point is sine across and minus
            // cosine down. The head thus sits where the arc stops.
            const auto p = juce::Point<float> (ax + radius * std::sin (to), ay - radius * std::cos (to));
            juce::Path head;
            head.addTriangle (p.x - 0.17f * a, p.y - 0.02f * a, p.x + 0.13f * a, p.y - 0.1f * a, p.x + 0.05f * a,
                              p.y + 0.19f * a);
            g.fillPath (head);
            const auto dot = 0.17f * a;
            g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre ({ ax, ay }));
            break;
        }
        case 2:
            for (auto dy : { -0.21f, 0.0f, 0.21f })
                g.drawLine (cx - 0.32f * a, cy + dy * a, cx + 0.32f * a, cy + dy * a, thickness);
            break;
        case 3:
            slashedCircle (cx);
            break;
        case 4:
            slashedCircle (cx - 0.2f * a);
            g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), juce::jmax (0.1f, 0.52f * a),
                                   juce::Font::bold));
            g.drawText ("W", juce::Rectangle<float> (cx, cy - 0.1f * a, 0.6f * a, 0.52f * a),
                        juce::Justification::centred, false);
            break;
        case 5:
        {
            // The small shift to the left balances the shape: its line starts 0.53 a left of cx
            // and its arrow ends 0.55 a right of it.
            const auto gx = cx - 0.03f * a, ny = cy + 0.13f * a, side = 0.34f * a;
            g.drawRect (juce::Rectangle<float> (side, side).withCentre ({ gx, ny }), thickness);
            g.drawLine (gx - 0.5f * a, ny, gx - 0.17f * a, ny, thickness);
            g.drawLine (gx + 0.17f * a, ny, gx + 0.4f * a, ny, thickness);
            juce::Path heads;
            heads.addTriangle (gx + 0.58f * a, ny, gx + 0.36f * a, ny - 0.14f * a, gx + 0.36f * a, ny + 0.14f * a);
            heads.addTriangle (gx, ny - 0.17f * a, gx - 0.16f * a, ny - 0.37f * a, gx + 0.16f * a, ny - 0.37f * a);
            g.fillPath (heads);
            g.drawLine (gx, cy - 0.44f * a, gx, ny - 0.33f * a, thickness);
            break;
        }
        default:
            break;
    }
}

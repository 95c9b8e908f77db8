/*
 * Renders a panel background as one RGB image: flat colour fields first, then section frames with
 * their titles, then tick scales and legends. paintBackground sets a transform from layout grid
 * units to pixels, so the helpers work in the layout table's coordinates and the strip size only
 * decides the resolution. The strip's theme number picks one colour set, which is handed down with
 * the caption font. Later layers paint over earlier ones, so the order of the calls matters.
 */
#include "BackgroundPainter.h"

#include "gui/editor/PanelLayout.h"

#include <cmath>

namespace artgen
{
// Only 0 and 2 are matched by number; any other value, -1 included, gets the bright set. The last
// colour is the ink at partial alpha, so lines take on a tint of the surface beneath them.
FaceColours faceColoursFor (int theme)
{
    switch (theme)
    {
        case 0: // dark: blue-black face on a near-black backdrop
            return { juce::Colour (0xff232d38), juce::Colour (0xff11161c), juce::Colour (0xff1a222b),
                     juce::Colour (0xffd3d8de), juce::Colour (0x55d3d8de) };
        case 2: // grey: warm dark grey
            return { juce::Colour (0xff3b3937), juce::Colour (0xff1f1e1d), juce::Colour (0xff2e2c2b),
                     juce::Colour (0xffdcd9d5), juce::Colour (0x55dcd9d5) };
        default: // bright: warm paper
            return { juce::Colour (0xffe6dbd5), juce::Colour (0xffc0b6b0), juce::Colour (0xffd6cbc4),
                     juce::Colour (0xff2f2a27), juce::Colour (0x662f2a27) };
    }
}

namespace
{
using panellayout::Item;

juce::Rectangle<float> toRect (panellayout::Box b) { return { b.x, b.y, b.w, b.h }; }

void drawSections (juce::Graphics& g, const FaceColours& c, const juce::Font& font)
{
    const auto titleFont = font.withHeight (21.0f).withExtraKerningFactor (0.12f);
    for (const auto& s : panellayout::sections)
    {
        const juce::Rectangle<float> box (s.x, s.y, s.w, s.h);
        // The 16 extra units leave 8 free on each side of the centred title, which becomes the gap
        // between text and frame line.
        const float titleWidth = titleFont.getStringWidthFloat (s.title) + 16.0f;
        const float titleLeft = box.getX() + 22.0f;

        // The frame, open where the title sits on its top edge.
        juce::Path frame;
        frame.addRoundedRectangle (box, 12.0f);
        g.saveState();
        // The excluded strip reaches 12 units above and below the top edge, enough to hide the
        // stroke. The state must be restored before the title is drawn, because the title lies
        // inside that same strip.
        g.excludeClipRegion (juce::Rectangle<float> (titleLeft, box.getY() - 12.0f, titleWidth, 24.0f).toNearestInt());
        g.setColour (c.line);
        g.strokePath (frame, juce::PathStrokeType (2.0f));
        g.restoreState();

        g.setColour (c.ink.withAlpha (0.8f));
        g.setFont (titleFont);
        g.drawText (s.title, juce::Rectangle<float> (titleLeft, box.getY() - 11.0f, titleWidth, 22.0f),
                    juce::Justification::centred, false);
    }
}

void drawScale (juce::Graphics& g, const Item& item, const FaceColours& c, const juce::Font& font)
{
    const float cx = item.x + item.w / 2.0f, cy = item.y + 0.42f * item.h;
    const float r = item.w / 2.0f;
    // Angles run clockwise from straight up, from -135 to +135 degrees, which leaves the scale
    // open at the bottom.
    const float start = -0.75f * juce::MathConstants<float>::pi, end = 0.75f * juce::MathConstants<float>::pi;
    g.setColour (c.ink.withAlpha (0.75f));
    for (int k = 0; k < item.scale.ticks; ++k)
    {
        // Needs at least two ticks, or this divides by zero. With 11 ticks the step is 27 degrees
        // and k = 5 points straight up.
        const float a = start + (end - start) * (float) k / (float) (item.scale.ticks - 1);
        const bool major = k == 0 || k == item.scale.ticks - 1 || k == item.scale.ticks / 2;
        const float r0 = r * (major ? 0.91f : 0.935f), r1 = r * 0.985f;
        const juce::Point<float> dir (std::sin (a), -std::cos (a));
        g.drawLine ({ cx + dir.x * r0, cy + dir.y * r0, cx + dir.x * r1, cy + dir.y * r1 }, major ? 2.2f : 1.4f);
    }
    const auto textFont = font.withHeight (15.0f);
    g.setFont (textFont);
    // The scale ends lie about 0.71 r below and beside the centre, so these offsets put the end
    // labels just under them.
    const float ty = cy + 0.74f * r;
    if (item.scale.low != nullptr)
        g.drawText (item.scale.low, juce::Rectangle<float> (cx - 0.75f * r - 30.0f, ty, 60.0f, 16.0f),
                    juce::Justification::centred, false);
    if (item.scale.high != nullptr)
        g.drawText (item.scale.high, juce::Rectangle<float> (cx + 0.75f * r - 30.0f, ty, 60.0f, 16.0f),
                    juce::Justification::centred, false);
}

void drawLegends (juce::Graphics& g, const FaceColours& c, const juce::Font& font)
{
    const auto legendFont = font.withHeight (panellayout::legendHeight).withExtraKerningFactor (0.06f);
    for (const auto& item : panellayout::items)
    {
        // Comes before the legend test so that an item without a legend still gets its scale.
        if (item.scale.ticks > 1)
            drawScale (g, item, c, font);
        if (item.legend == nullptr || item.place == panellayout::Legend::none)
            continue;
        g.setColour (c.ink);
        g.setFont (legendFont);
        g.drawText (item.legend, toRect (panellayout::legendBox (item)), juce::Justification::centred, false);
    }
}
} // namespace

juce::Image paintBackground (const art::Strip& strip, const juce::Font& captionFont)
{
    juce::Image image (juce::Image::RGB, strip.width, strip.height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto c = faceColoursFor (strip.theme);
    // Each axis has its own factor: a strip twice as wide as the grid draws one unit as two pixels
    // across.
    g.addTransform (juce::AffineTransform::scale ((float) strip.width / panellayout::gridWidth,
                                                  (float) strip.height / panellayout::gridHeight));

    g.fillAll (c.backdrop);
    // The face plate ends above the bottom rim, where the backdrop shows.
    g.setColour (c.face);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, panellayout::gridWidth, panellayout::bottomRimTop));
    g.setColour (c.band);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, panellayout::gridWidth, panellayout::topStripHeight));
    g.setColour (c.line);
    // Both rules are 2 units thick and straddle their edge, one unit on either side.
    g.fillRect (juce::Rectangle<float> (0.0f, panellayout::topStripHeight - 1.0f, panellayout::gridWidth, 2.0f));
    g.fillRect (juce::Rectangle<float> (0.0f, panellayout::bottomRimTop - 1.0f, panellayout::gridWidth, 2.0f));

    drawSections (g, c, captionFont);
    drawLegends (g, c, captionFont);
    return image;
}
} // namespace artgen

/*
 * Draws the frames of control pictures in code and stacks them into strips. paintStrip walks the
 * frames from top to bottom, clips to each one and calls paintFrame, which turns the theme into a
 * Look and the frame number into a value from 0 to 1, then picks the painter for the strip's kind.
 * The painters build on a few shared helpers for shadows, bevels, housings, dark windows and
 * glows. They hold no state between frames, and each paints from back to front, so the order of
 * calls inside a painter decides what covers what.
 */
#include "ArtPainter.h"

#include "resources/ThemeInks.h"

#include <cmath>

namespace artgen
{
namespace
{
using juce::Colour;
using juce::ColourGradient;
using juce::Graphics;
using juce::Path;
using juce::PathStrokeType;
using juce::Point;
using juce::Rectangle;

constexpr float pi = juce::MathConstants<float>::pi;

// The light falls from the top left in every picture.
struct Look
{
    Colour bodyTop, bodyBottom;   // knob and key bodies
    Colour capTop, capBottom;     // inner cap of knobs
    Colour rimLight, rimShade;    // bevel edges
    Colour pointer;               // knob pointer
    Colour track;                 // unlit scale and slots
    Colour housing, housingEdge;  // boxes behind switches and meters
    Colour legend;                // printed marks
    float shadow;                 // opacity of drop shadows
};

// The initialisers below are positional: they must follow the member order of Look, from bodyTop
// to shadow. Any theme number other than 1 or 2 gets the dark set, while the legend colour is
// still asked for with the number as given.
Look lookFor (int theme)
{
    const Colour legend (art::inks::neutralFor (theme));
    switch (theme)
    {
        case 1: // bright
            return { Colour (0xfff4f1ec), Colour (0xffc9c3bb), Colour (0xffdcd7d0), Colour (0xfff7f4ef),
                     Colour (0xddffffff), Colour (0x55000000), Colour (0xff2a2623), Colour (0xffb5aea6),
                     Colour (0xffd6d0c8), Colour (0xff9d968e), legend, 0.32f };
        case 2: // grey
            return { Colour (0xff6c6a68), Colour (0xff3e3c3b), Colour (0xff4a4847), Colour (0xff5e5c5a),
                     Colour (0x80ffffff), Colour (0x99000000), Colour (0xfff2efe9), Colour (0xff242322),
                     Colour (0xff2f2e2d), Colour (0xff161515), legend, 0.5f };
        default: // dark, and the pictures shared by every theme
            return { Colour (0xff3b3f45), Colour (0xff1b1d20), Colour (0xff23262a), Colour (0xff33373c),
                     Colour (0x66ffffff), Colour (0xb3000000), Colour (0xfff0ebe2), Colour (0xff121315),
                     Colour (0xff1a1b1d), Colour (0xff050505), legend, 0.55f };
    }
}

// Lit colours stay out of Look because they are the same in every theme; only the surfaces around
// them change.
const Colour amber (art::inks::accent);
const Colour amberDeep (art::inks::accentDeep);
const Colour ledGreen (0xff6cf07f);
const Colour ledYellow (0xffffd23c);
const Colour ledRed (0xffff3b2f);

// Variant 1 is yellow, variant 2 red, and any other number falls back to green.
Colour lampColour (int variant)
{
    return variant == 1 ? ledYellow : (variant == 2 ? ledRed : ledGreen);
}

// Spreads the frames evenly so that the first gives 0 and the last exactly 1: with 5 frames, frame
// 2 gives 2 / 4 = 0.5. A strip of one frame gives 0 instead of dividing by zero.
float valueOf (int frame, int frames) { return frames > 1 ? (float) frame / (float) (frames - 1) : 0.0f; }

// The gradient runs over r, not over the bounds of p, so the caller passes the box in which the
// two colours should reach their full strength.
void fillVertical (Graphics& g, const Path& p, Rectangle<float> r, Colour top, Colour bottom)
{
    g.setGradientFill (ColourGradient (top, r.getX(), r.getY(), bottom, r.getX(), r.getBottom(), false));
    g.fillPath (p);
}

// A soft drop shadow: the shape, moved toward the bottom right and blurred with a Gaussian of
// the given sigma. The caller leaves offset + 2.5 sigma of room around the shape.
void dropShadow (Graphics& g, const Path& p, Point<float> offset, float sigma, float alpha)
{
    // The floor keeps the kernel meaningful for tiny shapes: at 0.5 the reach is ceil (1.25) = 2
    // pixels, which makes a 5 x 5 kernel.
    sigma = juce::jmax (0.5f, sigma);
    const int reach = (int) std::ceil (sigma * 2.5f);
    // The kernel is applied only where it lies wholly inside the mask: it reads single-channel
    // pixels left of the image wrongly.
    const auto box = p.getBounds().translated (offset.x, offset.y).getSmallestIntegerContainer().expanded (2 * reach + 1);
    // The border of 2 * reach + 1 pixels has room for the blur and for the strip the kernel must
    // not touch. With sigma 1 the reach is 3 and the border 7: the blur spreads 3 pixels out, the
    // outer 3 stay unprocessed, and 1 is spare.
    juce::Image mask (juce::Image::SingleChannel, box.getWidth(), box.getHeight(), true, juce::SoftwareImageType());
    {
        Graphics mg (mask);
        mg.setColour (juce::Colours::white);
        // The mask has its own origin, so the shape is moved by the shadow offset and back by the
        // corner of the box.
        mg.fillPath (p, juce::AffineTransform::translation (offset.x - (float) box.getX(), offset.y - (float) box.getY()));
    }
    // A second image is needed because the convolution reads neighbouring pixels of the mask while
    // it writes. It starts cleared, so the border that the kernel skips stays transparent.
    juce::Image blurred (juce::Image::SingleChannel, box.getWidth(), box.getHeight(), true, juce::SoftwareImageType());
    juce::ImageConvolutionKernel kernel (2 * reach + 1);
    kernel.createGaussianBlur (sigma);
    kernel.applyToImage (blurred, mask, blurred.getBounds().reduced (reach));
    g.setColour (Colour (0xff000000).withAlpha (alpha));
    // The last argument makes the image act as a mask for the current colour, which is how the
    // black and its alpha set above reach the picture.
    g.drawImageAt (blurred, box.getX(), box.getY(), true);
}

// A bevel: light on the top-left half of the outline, shade on the bottom-right.
void bevel (Graphics& g, const Path& p, Rectangle<float> r, const Look& look, float thickness)
{
    // The gradient runs corner to corner across r, so a single stroke goes from light to shade
    // along the outline. The stroke is centred on the path, and half of the thickness falls
    // outside the shape.
    g.setGradientFill (ColourGradient (look.rimLight, r.getX(), r.getY(), look.rimShade, r.getRight(),
                                       r.getBottom(), false));
    g.strokePath (p, PathStrokeType (thickness));
}

// Three strokes over the same path, widest and faintest first, so that the solid core ends up on
// top. For a width of 3 they are 7.8, 5.1 and 3 pixels wide; the caller therefore needs 1.3 times
// the width free on either side of the path.
void glowStroke (Graphics& g, const Path& p, Colour c, float width)
{
    g.setColour (c.withAlpha (0.18f));
    g.strokePath (p, PathStrokeType (width * 2.6f, PathStrokeType::curved, PathStrokeType::rounded));
    g.setColour (c.withAlpha (0.35f));
    g.strokePath (p, PathStrokeType (width * 1.7f, PathStrokeType::curved, PathStrokeType::rounded));
    g.setColour (c);
    g.strokePath (p, PathStrokeType (width, PathStrokeType::curved, PathStrokeType::rounded));
}

// The font comes in at any size and is set to height here, so callers can share one font object.
// The final false turns off ellipses for text wider than its box.
void drawCaption (Graphics& g, const juce::Font& font, float height, Colour colour, const juce::String& text,
                  Rectangle<float> box, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (font.withHeight (height));
    g.drawText (text, box, justification, false);
}

// Rotary knob: a scale arc lit up to the value, a bevelled body and a pointer.
void paintKnob (Graphics& g, Rectangle<float> area, float v, const Look& look, bool small)
{
    // Angles are measured clockwise from straight up, in radians. The scale covers 270 degrees: a
    // value of 0 points to the lower left at -135 degrees, 0.5 straight up, and 1 to the lower
    // right at +135.
    const auto c = area.getCentre();
    const float size = juce::jmin (area.getWidth(), area.getHeight());
    // The inset leaves room for the glow around the arc. A large knob of 100 pixels gets a radius
    // of 48; its arc lies at 43.2 and is 3.6 wide, and the glow of the lit part ends near 46.7.
    const float radius = size * 0.5f - (small ? size * 0.06f : juce::jmax (1.0f, size * 0.02f));
    const float start = -0.75f * pi, end = 0.75f * pi;
    const float angle = start + (end - start) * v;
    const float arcRadius = radius * 0.9f;
    const float arcWidth = juce::jmax (1.2f, radius * (small ? 0.12f : 0.075f));

    Path track;
    track.addCentredArc (c.x, c.y, arcRadius, arcRadius, 0.0f, start, end, true);
    g.setColour (look.track);
    g.strokePath (track, PathStrokeType (arcWidth, PathStrokeType::curved, PathStrokeType::rounded));

    // At zero only the dark track shows. The lit arc starts at the same angle as the track and
    // ends at the pointer's angle, so the two cannot drift apart.
    if (v > 0.0f)
    {
        Path lit;
        lit.addCentredArc (c.x, c.y, arcRadius, arcRadius, 0.0f, start, angle, true);
        glowStroke (g, lit, amber, arcWidth * 0.75f);
    }

    // The body is drawn after the arc and is small enough to leave it visible: 0.72 or 0.66 of the
    // radius against 0.9 for the middle of the arc.
    const float bodyRadius = radius * (small ? 0.66f : 0.72f);
    Path body;
    body.addEllipse (c.x - bodyRadius, c.y - bodyRadius, bodyRadius * 2.0f, bodyRadius * 2.0f);
    dropShadow (g, body, { radius * 0.03f, radius * 0.05f }, radius * 0.04f, look.shadow);
    const auto bodyBox = body.getBounds();
    fillVertical (g, body, bodyBox, look.bodyTop, look.bodyBottom);
    bevel (g, body, bodyBox, look, juce::jmax (0.8f, radius * 0.035f));

    if (! small)
    {
        const float capRadius = bodyRadius * 0.8f;
        Path cap;
        cap.addEllipse (c.x - capRadius, c.y - capRadius, capRadius * 2.0f, capRadius * 2.0f);
        fillVertical (g, cap, cap.getBounds(), look.capTop, look.capBottom);
        g.setColour (Colour (0x22000000));
        g.strokePath (cap, PathStrokeType (juce::jmax (0.6f, radius * 0.02f)));
    }

    // Unit vector for the angle in a picture whose y axis points down, hence the minus before the
    // cosine: angle 0 gives (0, -1), which is up.
    const auto dir = Point<float> (std::sin (angle), -std::cos (angle));
    Path pointer;
    // The pointer starts away from the centre and stops at 86 percent of the body radius, so it
    // stays off the bevel. On small knobs it starts further in, which keeps it long enough to
    // read.
    pointer.startNewSubPath (c + dir * (bodyRadius * (small ? 0.25f : 0.38f)));
    pointer.lineTo (c + dir * (bodyRadius * 0.86f));
    g.setColour (look.pointer);
    g.strokePath (pointer, PathStrokeType (juce::jmax (1.4f, radius * 0.075f), PathStrokeType::curved,
                                           PathStrokeType::rounded));
}

// Fader: a slot lit up to the value and a cap riding on it.
void paintFader (Graphics& g, Rectangle<float> area, float v, const Look& look, bool horizontal)
{
    // Both directions share these sizes: along is the way the cap moves, across the other way.
    const float along = horizontal ? area.getWidth() : area.getHeight();
    const float across = horizontal ? area.getHeight() : area.getWidth();
    const float capLength = along * (horizontal ? 0.14f : 0.16f);
    const float margin = juce::jmax (3.0f, across * 0.06f); // room for the cap's shadow
    // The distance the cap can move with its margin kept at both ends. A vertical fader of 40 x
    // 200 has margin 3 and a cap of 32, which leaves 200 - 32 - 6 = 162 pixels.
    const float travel = along - capLength - 2.0f * margin;
    const float slot = juce::jmax (3.0f, across * 0.1f);

    Rectangle<float> slotBox, litBox, capBox;
    if (horizontal)
    {
        const float cy = area.getCentreY();
        // The slot begins and ends half a cap inside the travel limits, so its length equals the
        // travel and the middle of the cap runs exactly from one end to the other.
        slotBox = { area.getX() + margin + capLength * 0.5f, cy - slot * 0.5f, area.getWidth() - 2.0f * margin - capLength, slot };
        const float pos = area.getX() + margin + travel * v;
        litBox = slotBox.withWidth (pos + capLength * 0.5f - slotBox.getX());
        capBox = { pos, area.getY() + across * 0.16f, capLength, across * 0.64f };
    }
    else
    {
        const float cx = area.getCentreX();
        slotBox = { cx - slot * 0.5f, area.getY() + margin + capLength * 0.5f, slot, area.getHeight() - 2.0f * margin - capLength };
        // The y axis points down, so a growing value is subtracted and moves the cap up. In a 40 x
        // 200 frame the cap's top is at 165 for 0, at 84 for 0.5 and at 3 for 1.
        const float pos = area.getBottom() - margin - capLength - travel * v;
        // Moving only the top keeps the bottom of the slot fixed, so the light fills from the
        // bottom up to the middle of the cap.
        litBox = slotBox.withTop (pos + capLength * 0.5f);
        capBox = { area.getX() + across * 0.16f, pos, across * 0.68f, capLength };
    }

    g.setColour (look.housingEdge);
    g.fillRoundedRectangle (slotBox.expanded (1.0f), slot * 0.5f + 1.0f);
    g.setColour (look.track);
    g.fillRoundedRectangle (slotBox, slot * 0.5f);
    if (v > 0.0f)
    {
        g.setColour (amber.withAlpha (0.25f));
        g.fillRoundedRectangle (litBox.expanded (2.0f), slot * 0.5f + 2.0f);
        g.setColour (amber);
        g.fillRoundedRectangle (litBox.reduced (slot * 0.2f), slot * 0.3f);
    }

    Path cap;
    cap.addRoundedRectangle (capBox, juce::jmin (capBox.getWidth(), capBox.getHeight()) * 0.18f);
    // The shadow is sized from the margin, not from the cap, so that it stays inside the room
    // reserved at the ends of the travel.
    dropShadow (g, cap, { margin * 0.25f, margin * 0.4f }, margin * 0.22f, look.shadow);
    fillVertical (g, cap, capBox, look.bodyTop, look.bodyBottom);
    bevel (g, cap, capBox, look, 1.2f);
    g.setColour (look.pointer);
    if (horizontal)
        g.fillRect (Rectangle<float> (capBox.getCentreX() - 1.0f, capBox.getY() + 3.0f, 2.0f, capBox.getHeight() - 6.0f));
    else
        g.fillRect (Rectangle<float> (capBox.getX() + 3.0f, capBox.getCentreY() - 1.0f, capBox.getWidth() - 6.0f, 2.0f));
}

// Housing of switches and meters: a recessed rounded box.
void paintHousing (Graphics& g, Rectangle<float> r, const Look& look, float corner)
{
    g.setColour (look.housingEdge);
    g.fillRoundedRectangle (r, corner);
    g.setGradientFill (ColourGradient (look.housing.darker (0.3f), r.getX(), r.getY(), look.housing, r.getX(),
                                       r.getBottom(), false));
    // The edge colour painted first remains as a 1 pixel outline. The inner corner is 1 pixel
    // smaller to stay concentric, and never goes below zero for square boxes.
    g.fillRoundedRectangle (r.reduced (1.0f), juce::jmax (0.0f, corner - 1.0f));
    // A faint light line on the lower edge makes the box look sunk, since the light comes from
    // above. It stops one corner radius short at both ends to stay off the curves.
    g.setColour (look.rimLight.withMultipliedAlpha (0.35f));
    g.drawLine (r.getX() + corner, r.getBottom() - 0.5f, r.getRight() - corner, r.getBottom() - 0.5f, 1.0f);
}

// A dark glass window for LEDs and readouts, the same in every theme.
void paintWindow (Graphics& g, Rectangle<float> r, const Look& look, float corner)
{
    g.setColour (look.rimLight.withMultipliedAlpha (0.5f));
    // This copy lies 1 pixel lower and is then covered by the window itself, so only a thin lit
    // lip remains along the bottom.
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f), corner);
    g.setColour (look.housingEdge.darker (0.5f));
    g.fillRoundedRectangle (r, corner);
    g.setGradientFill (ColourGradient (Colour (0xff050607), r.getX(), r.getY(), Colour (0xff101214), r.getX(),
                                       r.getBottom(), false));
    g.fillRoundedRectangle (r.reduced (1.0f), juce::jmax (0.0f, corner - 1.0f));
}
// A row of position segments, the one of the frame lit.
void paintSegments (Graphics& g, Rectangle<float> area, int position, int positions, const Look& look, int variant)
{
    const auto box = area.reduced (1.0f);
    const float corner = juce::jmin (4.0f, box.getHeight() * 0.3f);
    paintHousing (g, box, look, corner);

    const auto inner = box.reduced (juce::jmax (2.0f, box.getHeight() * 0.14f));
    const float gap = 2.0f;
    // The gaps are taken off before dividing: an inner width of 100 with 3 positions gives (100 -
    // 4) / 3 = 32 per segment, which then start at 0, 34 and 68. positions must be at least 1.
    const float w = (inner.getWidth() - gap * (float) (positions - 1)) / (float) positions;
    const Colour lit = variant == 1 ? ledGreen : amber;
    for (int i = 0; i < positions; ++i)
    {
        const auto seg = Rectangle<float> (inner.getX() + (float) i * (w + gap), inner.getY(), w, inner.getHeight());
        const float segCorner = juce::jmin (2.5f, seg.getHeight() * 0.25f);
        // Exactly one segment matches while position is in 0 to positions - 1; any other number
        // leaves the whole row dark.
        if (i == position)
        {
            g.setColour (lit.withAlpha (0.3f));
            g.fillRoundedRectangle (seg.expanded (1.0f), segCorner + 1.0f);
            g.setGradientFill (ColourGradient (lit.brighter (0.3f), seg.getX(), seg.getY(), lit.darker (0.25f),
                                               seg.getX(), seg.getBottom(), false));
            g.fillRoundedRectangle (seg, segCorner);
            g.setColour (Colour (0x55ffffff));
            g.fillRoundedRectangle (seg.withHeight (seg.getHeight() * 0.35f).reduced (1.0f, 0.5f), segCorner);
        }
        else
        {
            g.setGradientFill (ColourGradient (look.bodyTop.withMultipliedBrightness (0.8f), seg.getX(), seg.getY(),
                                               look.bodyBottom, seg.getX(), seg.getBottom(), false));
            g.fillRoundedRectangle (seg, segCorner);
            // A faint bar in the lit colour marks the unlit segments.
            g.setColour (lit.withAlpha (0.18f));
            g.fillRoundedRectangle (seg.withTrimmedTop (seg.getHeight() * 0.4f).reduced (w * 0.3f, seg.getHeight() * 0.2f),
                                    1.0f);
        }
    }
}

// Small rotary selector with one mark per position.
void paintSelector (Graphics& g, Rectangle<float> area, int position, int positions, const Look& look)
{
    const auto c = area.getCentre();
    const float radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f - 1.0f;
    // The marks cover 63 degrees to either side of straight up: three positions lie at -63, 0 and
    // +63. The pointer further down uses the same formula, so a change to one must be made to the
    // other as well.
    const float spread = 0.35f * pi;
    for (int i = 0; i < positions; ++i)
    {
        const float a = -spread + 2.0f * spread * valueOf (i, positions);
        const auto d = Point<float> (std::sin (a), -std::cos (a));
        g.setColour (i == position ? amber : look.legend.withAlpha (0.5f));
        g.fillEllipse (Rectangle<float> (2.4f, 2.4f).withCentre (c + d * (radius * 0.86f)));
    }
    const float body = radius * 0.66f;
    Path p;
    // The body sits 1 pixel lower than the ring of marks, and the pointer takes its centre from
    // the body's bounds rather than from c so that it follows this shift.
    p.addEllipse (c.x - body, c.y - body + 1.0f, body * 2.0f, body * 2.0f);
    dropShadow (g, p, { 0.4f, 0.8f }, 0.6f, look.shadow);
    fillVertical (g, p, p.getBounds(), look.bodyTop, look.bodyBottom);
    bevel (g, p, p.getBounds(), look, 0.9f);
    const float a = -spread + 2.0f * spread * valueOf (position, positions);
    const auto d = Point<float> (std::sin (a), -std::cos (a));
    const auto pc = p.getBounds().getCentre();
    g.setColour (look.pointer);
    g.drawLine ({ pc + d * (body * 0.2f), pc + d * (body * 0.85f) }, 1.8f);
}

// Thumb wheel: a drum whose ridges roll with the position, with a window of position dots.
void paintWheel (Graphics& g, Rectangle<float> area, int position, int positions, const Look& look)
{
    const auto box = area.reduced (1.0f);
    paintHousing (g, box, look, 3.0f);
    // The right third of the box is kept free for the position dots, whose centres lie 18 percent
    // of the width in from the right edge.
    const auto drum = box.reduced (4.0f, 3.0f).withTrimmedRight (box.getWidth() * 0.32f);
    g.setGradientFill (ColourGradient (look.bodyBottom, drum.getX(), drum.getY(), look.bodyBottom, drum.getX(),
                                       drum.getBottom(), false));
    auto gradient = ColourGradient (look.bodyBottom.darker (0.6f), drum.getX(), drum.getY(), look.bodyBottom.darker (0.6f),
                                    drum.getX(), drum.getBottom(), false);
    // A bright middle between two dark ends gives the flat rectangle the look of a drum seen from
    // the side.
    gradient.addColour (0.5, look.bodyTop);
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (drum, 2.0f);

    // Ridges at fixed drum angles, projected onto the visible half.
    const float phase = (float) position / (float) positions * (pi / 6.0f);
    for (int i = -8; i <= 8; ++i)
    {
        // Ridges are 15 degrees apart and the phase is at least 0 and below 30 degrees. Numbering
        // them from -8 to 8 covers -120 to +120, enough to fill the visible 180 degrees at any
        // phase. With three positions the phases are 0, 10 and 20 degrees, so each frame looks
        // different.
        const float a = (float) i * (pi / 12.0f) + phase;
        if (std::abs (a) >= pi * 0.5f)
            continue;
        // The sine projects the turned ridge onto the flat picture, which crowds the ridges toward
        // the top and bottom. The cosine below fades them there, as they turn away from the
        // viewer.
        const float y = drum.getCentreY() + std::sin (a) * drum.getHeight() * 0.5f;
        const float shade = std::cos (a);
        g.setColour (Colour (0xff000000).withAlpha (0.55f * shade));
        g.fillRect (Rectangle<float> (drum.getX() + 1.0f, y - 0.6f, drum.getWidth() - 2.0f, 1.2f));
        g.setColour (Colour (0xffffffff).withAlpha (0.18f * shade));
        // A light line right under each dark one makes the ridge look raised.
        g.fillRect (Rectangle<float> (drum.getX() + 1.0f, y + 0.6f, drum.getWidth() - 2.0f, 0.8f));
    }

    const float dotX = box.getRight() - box.getWidth() * 0.18f;
    for (int i = 0; i < positions; ++i)
    {
        // Rows lie at 25, 50 and 75 percent of the height for positions 0, 1 and 2; a fourth would
        // have its centre on the lower edge of the box.
        const float y = box.getY() + box.getHeight() * (0.25f + 0.25f * (float) i);
        const auto dot = Rectangle<float> (4.0f, 4.0f).withCentre ({ dotX, y });
        if (i == position)
        {
            g.setColour (amber.withAlpha (0.35f));
            g.fillEllipse (dot.expanded (1.5f));
            g.setColour (amber);
        }
        else
            g.setColour (look.legend.withAlpha (0.35f));
        g.fillEllipse (dot);
    }
}

// The part of a style-22 key frame that takes clicks; the rest of the frame stays transparent.
Rectangle<float> keyClickArea (Rectangle<float> frame)
{
    // As fractions of the frame: in one of 100 x 100 the key takes the rectangle at (35, 12) with
    // a size of 30 x 30.
    return { frame.getX() + frame.getWidth() * 0.35f, frame.getY() + frame.getHeight() * 0.12f,
             frame.getWidth() * 0.3f, frame.getHeight() * 0.3f };
}

// Push key with an LED window; frame 2 is the key held down. Variant 1 is a round key, variant 2
// a key drawn into the click area of a larger frame.
void paintKey (Graphics& g, Rectangle<float> area, int frame, const Look& look, int variant)
{
    // The held-down frame counts as on, so its LED is lit too.
    const bool on = frame >= 1;
    const bool pressed = frame == 2;
    if (variant == 2)
    {
        area = keyClickArea (area);
        // Keeps shadow and glow from spilling into the rest of the frame. The clip is not undone
        // here: paintFrame saves the graphics state before it calls a painter and restores it
        // afterwards.
        g.reduceClipRegion (area.getSmallestIntegerContainer());
    }
    const float size = juce::jmin (area.getWidth(), area.getHeight());
    const bool round = variant == 1;
    // The margin holds the soft shadow: offset plus 2.5 sigma stays inside it.
    const float margin = juce::jmax (2.5f, size * 0.1f);
    auto body = area.reduced (margin);
    // A pressed key moves down by a fifth of the margin, at least half a pixel. The LED is placed
    // from the key's bounds later on and so moves along with it.
    const float sink = pressed ? juce::jmax (0.5f, margin * 0.2f) : 0.0f;
    body = body.translated (0.0f, sink);

    Path key;
    if (round)
    {
        const float d = juce::jmin (body.getWidth(), body.getHeight());
        key.addEllipse (body.withSizeKeepingCentre (d, d));
    }
    else
        key.addRoundedRectangle (body, juce::jmin (body.getWidth(), body.getHeight()) * 0.16f);

    const float lift = (pressed ? 0.5f : 1.0f) * margin;
    // Taking the sink off again keeps the shadow's place tied to the panel instead of to the moved
    // key. At a margin of 5 the resting key has offset 1.5 and sigma 1.1, which reaches 1.5 + 2.75
    // = 4.25 pixels down; the pressed one has half of both, so it seems closer to the panel.
    dropShadow (g, key, { lift * 0.15f, lift * 0.3f - sink }, lift * 0.22f, look.shadow);
    const auto kb = key.getBounds();
    fillVertical (g, key, kb, pressed ? look.bodyTop.darker (0.15f) : look.bodyTop, look.bodyBottom);
    bevel (g, key, kb, look, juce::jmax (0.8f, size * 0.025f));

    // LED window: a round lens on round keys, a bar across the upper part otherwise.
    Rectangle<float> led;
    if (round)
        led = Rectangle<float> (kb.getWidth() * 0.36f, kb.getWidth() * 0.36f).withCentre (kb.getCentre());
    else
    {
        // The limits keep the bar visible on small keys and slim on large ones: a key 30 pixels
        // high gets 3.6, one of 60 or more gets 6.
        const float h = juce::jlimit (2.0f, 6.0f, kb.getHeight() * 0.12f);
        led = Rectangle<float> (kb.getX() + kb.getWidth() * 0.24f, kb.getY() + kb.getHeight() * 0.22f,
                                kb.getWidth() * 0.52f, h);
    }
    const float corner = round ? led.getWidth() * 0.5f : led.getHeight() * 0.5f;
    g.setColour (Colour (0xff080808));
    g.fillRoundedRectangle (led.expanded (1.0f), corner + 1.0f);
    if (on)
    {
        // The halo is bounded by the margin as well as by the LED, which keeps a tall LED from
        // glowing far past the key.
        const float halo = juce::jmin (led.getHeight() * 0.9f, margin * 0.8f);
        g.setColour (ledGreen.withAlpha (0.22f));
        g.fillRoundedRectangle (led.expanded (halo), corner + halo);
        g.setColour (ledGreen.withAlpha (0.4f));
        g.fillRoundedRectangle (led.expanded (halo * 0.4f), corner + halo * 0.4f);
        // A radial gradient, nearly white in the middle and green toward the corners, makes the
        // LED look like a light source.
        g.setGradientFill (ColourGradient (Colour (0xffe8ffe8), led.getCentreX(), led.getCentreY(), ledGreen,
                                           led.getRight(), led.getBottom(), true));
    }
    else
        g.setGradientFill (ColourGradient (Colour (0xff1d3321), led.getX(), led.getY(), Colour (0xff0f1a11),
                                           led.getX(), led.getBottom(), false));
    g.fillRoundedRectangle (led, corner);
}

// Round lamp in a bezel, centred in its frame and `diameter` pixels across with its glow:
// frame 0 dark, frame 1 lit.
void paintLamp (Graphics& g, Rectangle<float> area, bool lit, const Look& look, Colour colour, float diameter)
{
    const auto c = area.getCentre();
    // The requested diameter is cut down to the frame when that is smaller. Everything else is a
    // share of r, the outer limit of the glow: with 34 pixels r is 17, the bezel 11.9 and the lens
    // 8.84.
    const float r = juce::jmin (diameter, area.getWidth(), area.getHeight()) * 0.5f;
    const float bezel = r * 0.7f, lens = r * 0.52f;

    if (lit)
    {
        // The glow fades to nothing exactly at r, so it has no visible rim. It is painted first,
        // so bezel and lens cover its bright centre.
        g.setGradientFill (ColourGradient (colour.withAlpha (0.45f), c.x, c.y, colour.withAlpha (0.0f), c.x + r, c.y, true));
        g.fillEllipse (c.x - r, c.y - r, r * 2.0f, r * 2.0f);
    }

    Path ring;
    ring.addEllipse (c.x - bezel, c.y - bezel, bezel * 2.0f, bezel * 2.0f);
    // Only the dark lamp casts a shadow; on the lit one it would dirty the glow that surrounds the
    // bezel.
    if (! lit)
        dropShadow (g, ring, { r * 0.04f, r * 0.08f }, r * 0.07f, look.shadow);
    fillVertical (g, ring, ring.getBounds(), look.bodyTop, look.bodyBottom);
    bevel (g, ring, ring.getBounds(), look, juce::jmax (0.8f, r * 0.05f));

    const auto lensBox = Rectangle<float> (lens * 2.0f, lens * 2.0f).withCentre (c);
    g.setColour (Colour (0xff050505));
    g.fillEllipse (lensBox.expanded (juce::jmax (0.8f, r * 0.04f)));
    // The centre of the lit gradient lies a little up and to the left of the lens centre, matching
    // the direction of the light.
    if (lit)
        g.setGradientFill (ColourGradient (colour.interpolatedWith (Colour (0xffffffff), 0.45f), c.x - lens * 0.2f,
                                           c.y - lens * 0.25f, colour.darker (0.15f), c.x + lens, c.y + lens, true));
    else
        g.setGradientFill (ColourGradient (colour.withMultipliedBrightness (0.38f).withMultipliedSaturation (0.7f),
                                           c.x, c.y - lens, colour.withMultipliedBrightness (0.16f), c.x, c.y + lens,
                                           false));
    g.fillEllipse (lensBox);

    // Specular highlight, upper left.
    g.setGradientFill (ColourGradient (Colour (lit ? 0xb0ffffff : 0x50ffffff), c.x - lens * 0.3f, c.y - lens * 0.6f,
                                       Colour (0x00ffffff), c.x - lens * 0.3f, c.y, false));
    g.fillEllipse (c.x - lens * 0.7f, c.y - lens * 0.85f, lens * 1.1f, lens * 0.8f);
}

// Shared by the level bar and the peak marker. The bar uses two frames for each segment, so
// lighting all of them takes frame 64, which means 65 frames with the dark one.
constexpr int meterSegments = 32;

// The limits are fractions of the top segment, 31. 22 / 31 is the first value above 0.7 and 28 /
// 31 the first above 0.9, so segments 0 to 21 are green, 22 to 27 yellow and 28 to 31 red.
Colour meterSegmentColour (int segment)
{
    const float f = (float) segment / (float) (meterSegments - 1);
    if (f >= 0.9f)
        return ledRed;
    if (f >= 0.7f)
        return ledYellow;
    return ledGreen;
}

// The level meters stand in pairs 19 px apart: the column keeps to the middle 18 px of its frame.
Rectangle<float> meterColumn (Rectangle<float> area)
{
    const float w = juce::jmin (18.0f, area.getWidth());
    return { area.getCentreX() - w * 0.5f, area.getY() + 2.0f, w, area.getHeight() - 4.0f };
}

// Segment 0 is the lowest. The bar and the peak marker both take their boxes from here, which
// makes a marker laid over the bar land exactly on a segment. A frame 202 pixels high leaves 192
// for the segments, so the pitch is 6 and each box 3.5 high; the rest of the pitch is the gap.
Rectangle<float> meterSegmentBox (Rectangle<float> area, int segment)
{
    const auto column = meterColumn (area).reduced (3.0f, 3.0f);
    const float pitch = column.getHeight() / (float) meterSegments;
    const float y = column.getBottom() - pitch * (float) (segment + 1);
    return { column.getX(), y + 1.0f, column.getWidth(), pitch - 2.5f };
}

// level scales the halo, the whiteness at the top and the brightness at the bottom together, so a
// half-lit segment keeps its hue. The halo reaches 1.5 pixels sideways and 1 pixel up and down,
// and so stays within the gaps that the segment boxes leave.
void paintLitSegment (Graphics& g, Rectangle<float> seg, Colour c, float level)
{
    g.setColour (c.withAlpha (0.25f * level));
    g.fillRoundedRectangle (seg.expanded (1.5f, 1.0f), 2.0f);
    g.setGradientFill (ColourGradient (c.interpolatedWith (Colour (0xffffffff), 0.35f * level), seg.getCentreX(),
                                       seg.getY(), c.withMultipliedBrightness (0.55f + 0.45f * level),
                                       seg.getCentreX(), seg.getBottom(), false));
    g.fillRoundedRectangle (seg, 1.5f);
}

// Level bar: 32 segments, two frames per segment (half lit, then fully lit).
void paintBar (Graphics& g, Rectangle<float> area, int frame, const Look& look)
{
    const auto column = meterColumn (area);
    paintHousing (g, column, look, 3.0f);
    paintWindow (g, column.reduced (2.0f, 2.0f), look, 2.0f);
    for (int s = 0; s < meterSegments; ++s)
    {
        const auto seg = meterSegmentBox (area, s);
        // Steps left for this segment after those below took two each. At frame 5 segments 0 and 1
        // have 5 and 3 and are fully lit, segment 2 has 1 and is half lit, and from segment 3 on
        // the number is negative and they stay dark.
        const int litSteps = frame - 2 * s;
        const auto c = meterSegmentColour (s);
        if (litSteps >= 2)
            paintLitSegment (g, seg, c, 1.0f);
        else if (litSteps == 1)
            paintLitSegment (g, seg, c, 0.55f);
        else
        {
            g.setColour (c.withMultipliedBrightness (0.22f).withMultipliedSaturation (0.6f));
            g.fillRoundedRectangle (seg, 1.5f);
        }
    }
}

// Peak marker: one segment lit on a transparent ground (frame 0 none).
void paintPeak (Graphics& g, Rectangle<float> area, int frame)
{
    if (frame <= 0)
        return;
    // Frame 1 is the lowest segment and frame 32 the highest; later frames stay on the highest.
    const int s = juce::jmin (frame - 1, meterSegments - 1);
    paintLitSegment (g, meterSegmentBox (area, s), meterSegmentColour (s), 1.0f);
}

// The needle frame and the VU box picture share one geometry: the needle's pivot lies inside
// its frame, and the frame sits at (45, 94) in the box when both are placed on the panel.
constexpr float needleFrameWidth = 260.0f, needleFrameHeight = 118.0f;
// In pixels of the 260 x 118 frame. Upright, the tip lies at 98 - 92 = 6 from the top and the tail
// at 107, so both stay inside the frame with space for the shadow.
constexpr float needlePivotX = 130.0f, needlePivotY = 98.0f, needleLength = 92.0f, needleTail = 9.0f;
// 54 degrees to either side of upright.
constexpr float needleSwing = 0.3f * pi;
constexpr float vuBoxWidth = 338.0f, vuBoxHeight = 339.0f, vuNeedleX = 45.0f, vuNeedleY = 94.0f;

// Used for the needle and for the printed scale of the VU box, so that both turn a value into the
// same angle: 0 gives -54 degrees, 0.5 upright and 1 gives +54.
float needleAngle (float v) { return -needleSwing + 2.0f * needleSwing * v; }

// Needle on a transparent ground, turning about a pivot cap near the bottom centre.
void paintNeedle (Graphics& g, Rectangle<float> area, float v, int style)
{
    // The scale comes from the width alone, so the frame must keep the 260 : 118 shape for the
    // pivot and the tail to stay where they belong.
    const float scale = area.getWidth() / needleFrameWidth;
    const auto pivot = area.getTopLeft() + Point<float> (needlePivotX, needlePivotY) * scale;
    const float length = needleLength * scale;
    const float angle = needleAngle (v);
    const auto dir = Point<float> (std::sin (angle), -std::cos (angle));
    // The direction turned by a quarter, pointing right when the needle is upright. The corners
    // are offset along it, which tapers the needle from 4.4 pixels at the tail to 1 at the tip
    // before scaling.
    const auto side = Point<float> (-dir.y, dir.x);
    const auto tip = pivot + dir * length;
    const auto tail = pivot - dir * (needleTail * scale);

    Path needle;
    needle.startNewSubPath (tail - side * (2.2f * scale));
    needle.lineTo (tip - side * (0.5f * scale));
    needle.lineTo (tip + side * (0.5f * scale));
    needle.lineTo (tail + side * (2.2f * scale));
    needle.closeSubPath();

    const float capRadius = 6.5f * scale;
    Path cap;
    cap.addEllipse (pivot.x - capRadius, pivot.y - capRadius, capRadius * 2.0f, capRadius * 2.0f);
    Path all (needle);
    all.addPath (cap);
    // Needle and cap cast one joint shadow; two separate ones would darken twice where they
    // overlap. The alpha is fixed because this painter gets no Look.
    dropShadow (g, all, Point<float> (1.5f, 2.5f) * scale, 1.2f * scale, 0.35f);

    // Style 1 takes dark ink and every other style light ink, since the needle is laid over a
    // printed face whose brightness differs.
    const Colour ink = style == 1 ? Colour (0xff16130f) : Colour (0xfff3eee4);
    g.setColour (ink);
    g.fillPath (needle);
    // A red tip makes the reading point stand out.
    Path tipPart;
    // The red part covers the outer 16 percent of the length. At its lower end it is 0.8 to each
    // side, a little wider than the needle there, so no ink shows beside it.
    tipPart.startNewSubPath (tip - dir * (length * 0.16f) - side * (0.8f * scale));
    tipPart.lineTo (tip - side * (0.5f * scale));
    tipPart.lineTo (tip + side * (0.5f * scale));
    tipPart.lineTo (tip - dir * (length * 0.16f) + side * (0.8f * scale));
    tipPart.closeSubPath();
    g.setColour (Colour (0xffd8321e));
    g.fillPath (tipPart);

    // Counterweight on the tail and the pivot cap over the needle's root.
    g.setColour (ink.interpolatedWith (Colour (0xff7a7570), 0.35f));
    g.fillEllipse (Rectangle<float> (5.0f * scale, 5.0f * scale).withCentre (tail));
    g.setGradientFill (ColourGradient (Colour (0xff5a5d62), pivot.x - capRadius, pivot.y - capRadius,
                                       Colour (0xff121315), pivot.x + capRadius, pivot.y + capRadius, false));
    g.fillPath (cap);
    g.setColour (Colour (0x66ffffff));
    g.drawEllipse (cap.getBounds().reduced (0.5f * scale), 0.8f * scale);
}

// Clip bar: segments that light red from the right end toward the left.
void paintClip (Graphics& g, Rectangle<float> area, float v, const Look& look)
{
    const auto box = area.reduced (1.0f, 1.0f);
    paintHousing (g, box, look, 4.0f);
    paintWindow (g, box.reduced (2.5f, 2.5f), look, 2.5f);
    constexpr int segments = 30;
    const auto inner = box.reduced (6.0f, 5.5f);
    const float pitch = inner.getWidth() / (float) segments;
    // The lit length in segments, with a fraction. With v = 0.05 it is 1.5: the rightmost segment
    // gets level 1, its neighbour 0.5, and the third is clamped to 0 and stays dark.
    const float litAmount = v * (float) segments;
    for (int i = 0; i < segments; ++i)
    {
        const int fromRight = segments - 1 - i;
        const auto seg = Rectangle<float> (inner.getX() + pitch * (float) i + 1.0f, inner.getY(), pitch - 2.0f,
                                           inner.getHeight());
        const float level = juce::jlimit (0.0f, 1.0f, litAmount - (float) fromRight);
        // The floor of 0.35 lets a segment that has only just started to light stand out from the
        // dark ones.
        if (level > 0.0f)
            paintLitSegment (g, seg, ledRed, juce::jmax (0.35f, level));
        else
        {
            g.setColour (ledRed.withMultipliedBrightness (0.2f).withMultipliedSaturation (0.5f));
            g.fillRoundedRectangle (seg, 1.5f);
        }
    }
}

// Limiter box: captions and an amber bar along the top that grows from the right.
void paintLimiter (Graphics& g, Rectangle<float> area, float v, const Look& look, const juce::Font& font)
{
    const auto box = area.reduced (1.0f);
    paintHousing (g, box, look, 4.0f);
    paintWindow (g, box.reduced (2.0f), look, 3.0f);
    const auto barTrack = Rectangle<float> (box.getX() + 6.0f, box.getY() + 4.0f, box.getWidth() - 12.0f, 3.0f);
    g.setColour (amberDeep.withMultipliedBrightness (0.3f));
    g.fillRoundedRectangle (barTrack, 1.5f);
    if (v > 0.0f)
    {
        // Moving only the left edge keeps the bar fixed on the right: a quarter of full scale
        // lights the rightmost quarter of the track.
        const auto lit = barTrack.withLeft (barTrack.getRight() - barTrack.getWidth() * v);
        g.setColour (amber.withAlpha (0.3f));
        g.fillRoundedRectangle (lit.expanded (1.5f), 2.5f);
        g.setColour (amber);
        g.fillRoundedRectangle (lit, 1.5f);
    }
    const auto text = box.withTrimmedTop (8.0f).withTrimmedBottom (2.0f).reduced (6.0f, 0.0f);
    // The captions stand on the dark window, which is dark in every theme, so their ink is asked
    // for with theme 0 instead of the strip's own.
    const Colour ink (art::inks::neutralFor (0));
    drawCaption (g, font, box.getHeight() * 0.56f, ink, "GR", text, juce::Justification::centredLeft);
    drawCaption (g, font, box.getHeight() * 0.56f, ink, "dB", text, juce::Justification::centredRight);
}

// Value box of a value-label knob: a recessed window with a level bar along its bottom and the
// unit printed at the right end. The strips run backwards: frame 0 is the maximum.
void paintValueBox (Graphics& g, Rectangle<float> area, int frame, int frames, const Look& look, int variant,
                    const juce::Font& font)
{
    // Variant 3 is the exception and runs forwards. For the others a strip of 5 frames gives 1 at
    // frame 0, 0.5 at frame 2 and 0 at frame 4.
    const bool reversed = variant != 3;
    const float v = reversed ? 1.0f - valueOf (frame, frames) : valueOf (frame, frames);
    const auto box = area.reduced (1.0f);
    paintHousing (g, box, look, 5.0f);

    const auto window = box.reduced (3.0f, 3.0f);
    paintWindow (g, window, look, 3.0f);

    const auto track = Rectangle<float> (window.getX() + 4.0f, window.getBottom() - 5.0f, window.getWidth() - 8.0f, 2.0f);
    g.setColour (ledGreen.withMultipliedBrightness (0.2f).withMultipliedSaturation (0.5f));
    g.fillRoundedRectangle (track, 1.0f);
    if (v > 0.0f)
    {
        const auto lit = track.withWidth (track.getWidth() * v);
        g.setColour (ledGreen.withAlpha (0.3f));
        g.fillRoundedRectangle (lit.expanded (1.0f), 1.5f);
        g.setColour (ledGreen.withMultipliedBrightness (0.85f));
        g.fillRoundedRectangle (lit, 1.0f);
    }

    const char* units[] = { "dB", "ms" };
    // Only these two variants have a unit, and the check also keeps the index inside the two
    // entries of the array.
    if (variant == 0 || variant == 1)
    {
        // The unit is confined to the last 30 percent of the frame and set right-aligned, which
        // leaves the part to its left free.
        const float left = area.getX() + area.getWidth() * 0.7f;
        drawCaption (g, font, window.getHeight() * 0.55f, ledGreen.withMultipliedBrightness (0.6f), units[variant],
                     Rectangle<float> (left, window.getY(), window.getRight() - 4.0f - left, window.getHeight() - 3.0f),
                     juce::Justification::centredRight);
    }

    // Glass reflection over the upper half.
    g.setGradientFill (ColourGradient (Colour (0x14ffffff), window.getX(), window.getY(), Colour (0x00ffffff),
                                       window.getX(), window.getCentreY(), false));
    // Painted last so that the sheen lies over bar and unit alike, and weak enough to leave both
    // readable.
    g.fillRoundedRectangle (window.reduced (1.0f).withHeight (window.getHeight() * 0.45f), 2.5f);
}

// Centre of a ring in its 205 x 176 frame: where the knob it surrounds lands once the ring and
// the knob are placed on the panel (colour 0 around O2, colour 1 around the threshold).
Point<float> ringCentre (Rectangle<float> area, int variant)
{
    // The centre is given in pixels of the 205 x 176 frame and scaled separately in x and y, so it
    // follows a frame of another size.
    const auto c = variant == 1 ? Point<float> (104.5f, 103.3f) : Point<float> (103.0f, 101.2f);
    return area.getTopLeft() + Point<float> (c.x * area.getWidth() / 205.0f, c.y * area.getHeight() / 176.0f);
}

// Ring of light around a knob seat: a 270 degree track lit from its start up to the value. Colour
// 0 is blue and lights with the frame; colour 1 is red and its strip runs the other way.
void paintRing (Graphics& g, Rectangle<float> area, int frame, int frames, const Look& look, int variant)
{
    const bool red = variant == 1;
    // Red runs backwards: its first frame has the whole ring lit and its last none, while blue
    // starts dark.
    const float v = red ? 1.0f - valueOf (frame, frames) : valueOf (frame, frames);
    const Colour colour = red ? Colour (0xffff4a3a) : Colour (0xff3aa8ff);
    const auto c = ringCentre (area, variant);
    // The radius follows the width of the frame, but the stroke widths and end marks are fixed
    // pixels.
    const float radius = 79.0f * area.getWidth() / 205.0f;
    const float start = -0.75f * pi, end = 0.75f * pi;
    const float width = 5.0f;

    Path track;
    track.addCentredArc (c.x, c.y, radius, radius, 0.0f, start, end, true);
    g.setColour (look.housingEdge);
    // A wider stroke below the track leaves a rim of 1.5 pixels on both sides of it.
    g.strokePath (track, PathStrokeType (width + 3.0f, PathStrokeType::curved, PathStrokeType::rounded));
    g.setColour (colour.withMultipliedBrightness (0.22f).withMultipliedSaturation (0.55f));
    g.strokePath (track, PathStrokeType (width, PathStrokeType::curved, PathStrokeType::rounded));

    if (v > 0.0f)
    {
        Path lit;
        lit.addCentredArc (c.x, c.y, radius, radius, 0.0f, start, start + (end - start) * v, true);
        glowStroke (g, lit, colour, width * 0.8f);
    }

    // End marks of the scale.
    g.setColour (look.legend.withAlpha (0.8f));
    for (float a : { start, end })
    {
        const auto d = Point<float> (std::sin (a), -std::cos (a));
        g.drawLine ({ c + d * (radius + 5.0f), c + d * (radius + 9.0f) }, 1.5f);
    }
}
// VU box: the housing around the gain-reduction needle, with readout windows for the panel's
// numbers, a slot for the clip bar and a printed face in black, yellow or blue. Positions are
// those of the controls the panel places over the box.
void paintVuBox (Graphics& g, Rectangle<float> area, const Look& look, int variant, const juce::Font& font)
{
    const float sx = area.getWidth() / vuBoxWidth, sy = area.getHeight() / vuBoxHeight;
    // Every position below is given in pixels of the 338 x 339 design, and this maps it into the
    // area. When the picture is painted at its design size the scales are 1 and the numbers are
    // plain pixel positions.
    const auto at = [&] (float x, float y, float w, float h)
    { return Rectangle<float> (area.getX() + x * sx, area.getY() + y * sy, w * sx, h * sy); };
    // Lengths without a direction, such as radii, strokes and text heights, use the smaller scale,
    // so circles stay round and text still fits if the two scales differ.
    const float s = juce::jmin (sx, sy);

    // Housing.
    const auto outer = at (3.0f, 3.0f, 332.0f, 332.0f);
    Path shell;
    shell.addRoundedRectangle (outer, 14.0f * s);
    dropShadow (g, shell, Point<float> (0.0f, 1.5f) * s, 1.0f * s, look.shadow);
    fillVertical (g, shell, outer, look.bodyTop, look.bodyBottom);
    bevel (g, shell, outer, look, 1.5f * s);

    // Top row: IN and OUT readouts beside the meter-mode key.
    const float capH = 16.0f * s;
    // The windows end at 146 and begin again at 189, which leaves 43 pixels between them for the
    // key.
    paintWindow (g, at (80.0f, 40.0f, 66.0f, 28.0f), look, 4.0f * s);
    paintWindow (g, at (189.0f, 40.0f, 66.0f, 28.0f), look, 4.0f * s);
    drawCaption (g, font, capH, look.legend, "IN", at (18.0f, 40.0f, 56.0f, 28.0f), juce::Justification::centredRight);
    drawCaption (g, font, capH, look.legend, "OUT", at (261.0f, 40.0f, 60.0f, 28.0f), juce::Justification::centredLeft);

    // Face.
    const Colour faces[] = { Colour (0xff121314), Colour (0xfff1d27a), Colour (0xffa9cbe6) };
    const Colour inks[] = { Colour (0xffe9e4da), Colour (0xff1f1b14), Colour (0xff121a22) };
    // Clamped because it indexes two arrays of three entries; a variant past 2 gets the blue face.
    const int colour = juce::jlimit (0, 2, variant);
    const Colour face = faces[colour], ink = inks[colour];
    const auto faceBox = at (12.0f, 76.0f, 314.0f, 166.0f);
    g.setColour (look.housingEdge);
    g.fillRoundedRectangle (faceBox.expanded (2.0f * s), 9.0f * s);
    g.setGradientFill (ColourGradient (face.brighter (0.08f), faceBox.getX(), faceBox.getY(), face.darker (0.12f),
                                       faceBox.getX(), faceBox.getBottom(), false));
    g.fillRoundedRectangle (faceBox, 8.0f * s);

    // Where the pivot of the needle frame lands in the box: 45 + 130 = 175 across and 94 + 98 =
    // 192 down. If the needle frame is placed elsewhere on the panel, needle and scale no longer
    // match.
    const auto pivot = Point<float> (area.getX() + (vuNeedleX + needlePivotX) * sx, area.getY() + (vuNeedleY + needlePivotY) * sy);
    // The ticks run from 84 to 94 and the needle is 92 long, so its tip ends between them.
    const float markInner = (needleLength - 8.0f) * s, markOuter = (needleLength + 2.0f) * s;
    // The printed scale is slightly curved and ends at 21.8 dB, where the needle reaches its stop.
    // 12 dB gives about 0.544 of the swing, or 4.7 degrees right of upright, and 21 dB lands near
    // 50 of the 54 degrees. Values outside the range are clamped to the ends. Whatever picks the
    // needle's frame has to use the same curve to agree with the print.
    const auto angleFor = [] (float db) { return needleAngle (std::pow (juce::jlimit (0.0f, 1.0f, db / 21.8f), 1.02f)); };
    const auto along = [&] (float angle, float r) { return pivot + Point<float> (std::sin (angle), -std::cos (angle)) * r; };

    // Scale: a base arc, a red zone from 12 dB, a tick per dB and numbers every 3 dB.
    Path arc;
    arc.addCentredArc (pivot.x, pivot.y, markInner, markInner, 0.0f, angleFor (0.0f), angleFor (21.0f), true);
    g.setColour (ink);
    g.strokePath (arc, PathStrokeType (1.2f * s));
    Path red;
    // At radius 87 with a width of 4 the band covers 85 to 89, just outside the base arc at 84.
    red.addCentredArc (pivot.x, pivot.y, markInner + 3.0f * s, markInner + 3.0f * s, 0.0f, angleFor (12.0f),
                       angleFor (21.0f), true);
    g.setColour (Colour (0xffd8321e));
    g.strokePath (red, PathStrokeType (4.0f * s));
    for (int db = 0; db <= 21; ++db)
    {
        const bool major = db % 3 == 0;
        const float a = angleFor ((float) db);
        g.setColour (db >= 12 ? Colour (0xffd8321e) : ink);
        g.drawLine ({ along (a, markInner), along (a, major ? markOuter : markInner + 5.0f * s) }, (major ? 1.6f : 1.0f) * s);
        if (major)
        {
            // The numbers are centred 11 pixels beyond the long ticks, at radius 105, and stay
            // upright instead of turning with the scale.
            const auto p = along (a, markOuter + 11.0f * s);
            drawCaption (g, font, 14.0f * s, db >= 12 ? Colour (0xffd8321e) : ink, juce::String (db),
                         Rectangle<float> (28.0f * s, 16.0f * s).withCentre (p), juce::Justification::centred);
        }
    }
    drawCaption (g, font, 18.0f * s, ink, "GR dB", Rectangle<float> (80.0f * s, 22.0f * s).withCentre (pivot.translated (0.0f, -46.0f * s)),
                 juce::Justification::centred);
    // Window of the gain-reduction readout, right of the pivot.
    paintWindow (g, at (244.0f, 179.0f, 66.0f, 28.0f), look, 4.0f * s);

    // Glass over the face.
    g.setGradientFill (ColourGradient (Colour (0x1effffff), faceBox.getX(), faceBox.getY(), Colour (0x00ffffff),
                                       faceBox.getX(), faceBox.getY() + faceBox.getHeight() * 0.45f, false));
    // Covers the scale and the readout window painted before it, but not the needle, which is a
    // picture of its own.
    g.fillRoundedRectangle (faceBox.withHeight (faceBox.getHeight() * 0.45f), 8.0f * s);

    // Slot of the clip bar, then the bottom row: caption, clip-mode key and clip readout.
    const auto slot = at (9.0f, 248.0f, 320.0f, 31.0f);
    g.setColour (look.housingEdge);
    g.fillRoundedRectangle (slot, 6.0f * s);
    g.setColour (look.rimLight.withMultipliedAlpha (0.4f));
    g.drawLine (slot.getX() + 6.0f * s, slot.getBottom() + 0.5f * s, slot.getRight() - 6.0f * s, slot.getBottom() + 0.5f * s, s);
    drawCaption (g, font, capH, look.legend, "CLIP", at (18.0f, 289.0f, 110.0f, 28.0f), juce::Justification::centredLeft);
    paintWindow (g, at (238.0f, 289.0f, 82.0f, 28.0f), look, 4.0f * s);
}

// The maker's logo: an amber ring with a tail around three bars that step down, and the name.
void paintLogo (Graphics& g, Rectangle<float> area, const juce::Font& font)
{
    // Ring, tail and bars all hang on this point, which is raised a little above the middle to
    // leave space for the name below.
    const auto c = area.getCentre().translated (0.0f, -area.getHeight() * 0.07f);
    const float r = area.getWidth() * 0.3f;
    const float stroke = area.getWidth() * 0.055f;

    Path ring;
    ring.addCentredArc (c.x, c.y, r, r, 0.0f, 0.0f, 2.0f * pi, true);
    g.setGradientFill (ColourGradient (amber.brighter (0.2f), c.x - r, c.y - r, amberDeep, c.x + r, c.y + r, false));
    g.strokePath (ring, PathStrokeType (stroke));

    Path tail;
    tail.startNewSubPath (c.x + r * 0.45f, c.y + r * 0.45f);
    tail.lineTo (c.x + r * 1.05f, c.y + r * 1.05f);
    // The tail reuses the ring's gradient, which is still set, so the colour runs on from ring to
    // tail.
    g.strokePath (tail, PathStrokeType (stroke, PathStrokeType::curved, PathStrokeType::rounded));

    const float barWidth = r * 0.26f, gap = r * 0.14f;
    const float heights[] = { 0.95f, 0.7f, 0.45f };
    // Three bars and two gaps are 1.06 r wide, and half of that to the left of the centre puts the
    // group in the middle.
    float x = c.x - (3.0f * barWidth + 2.0f * gap) * 0.5f;
    for (auto h : heights)
    {
        // The bottom of each bar lies at 0.48 r below the centre whatever its height, so they
        // share a base line and step down at the top.
        const auto bar = Rectangle<float> (x, c.y + r * 0.48f - r * h * 1.0f, barWidth, r * h);
        g.setColour (Colour (0xffe9e4da));
        g.fillRoundedRectangle (bar, barWidth * 0.3f);
        x += barWidth + gap;
    }

    g.setColour (Colour (0xffe9e4da));
    g.setFont (font.withHeight (area.getHeight() * 0.11f));
    g.drawText ("QUELVAR", area.withTrimmedTop (area.getHeight() * 0.8f).withHeight (area.getHeight() * 0.15f),
                juce::Justification::centred, false);
}
} // namespace

// The variant has a meaning of its own for each kind: a size for knobs, a shape for keys, a colour
// for lamps. Kinds that move smoothly get v, while those with distinct states get the frame number
// itself. captionFont is used only by the kinds that print text.
void paintFrame (Graphics& g, const art::Strip& strip, int frame, Rectangle<float> area, const juce::Font& captionFont)
{
    // Puts back the clip and colours that a painter changed, so a caller can go on drawing with
    // the same Graphics.
    const Graphics::ScopedSaveState saved (g);
    const auto look = lookFor (strip.theme);
    const float v = valueOf (frame, strip.frames);
    switch (strip.kind)
    {
        case art::Kind::knob: paintKnob (g, area, v, look, strip.variant == 1); break;
        case art::Kind::vubox: paintVuBox (g, area, look, strip.variant, captionFont); break;
        case art::Kind::fader: paintFader (g, area, v, look, false); break;
        case art::Kind::hfader: paintFader (g, area, v, look, true); break;
        case art::Kind::selector: paintSelector (g, area, frame, strip.frames, look); break;
        case art::Kind::segments: paintSegments (g, area, frame, strip.frames, look, strip.variant); break;
        case art::Kind::wheel: paintWheel (g, area, frame, strip.frames, look); break;
        case art::Kind::key: paintKey (g, area, frame, look, strip.variant); break;
        case art::Kind::lamp:
            // The EQ lamps stand 37 px apart on the panel; the limit lamp sits just below the
            // travel of the gain fader's cap.
            paintLamp (g, area, frame >= 1, look, lampColour (strip.variant), strip.variant == 2 ? 30.0f : 34.0f);
            break;
        case art::Kind::bar: paintBar (g, area, frame, look); break;
        case art::Kind::peak: paintPeak (g, area, frame); break;
        case art::Kind::needle: paintNeedle (g, area, v, strip.variant); break;
        case art::Kind::clip: paintClip (g, area, v, look); break;
        case art::Kind::limiter: paintLimiter (g, area, v, look, captionFont); break;
        case art::Kind::valuebox: paintValueBox (g, area, frame, strip.frames, look, strip.variant, captionFont); break;
        case art::Kind::ring: paintRing (g, area, frame, strip.frames, look, strip.variant); break;
        case art::Kind::logo: paintLogo (g, area, captionFont); break;
    }
}

juce::Image paintStrip (const art::Strip& strip, const juce::Font& captionFont)
{
    juce::Image image (juce::Image::ARGB, strip.width, strip.height, true, juce::SoftwareImageType());
    // Whole pixels only: a strip of 1000 with 10 frames has frames of 100, and frame 3 covers rows
    // 300 to 399. Rows left over by the division stay transparent at the bottom.
    const int frameHeight = strip.height / strip.frames;
    for (int k = 0; k < strip.frames; ++k)
    {
        // A new context for each frame starts with the full image as its clip; narrowing the same
        // one again and again would leave nothing to paint on after the first frame.
        Graphics g (image);
        // Stops glows and shadows from running into the neighbouring frame, where they would show
        // as stray marks.
        g.reduceClipRegion (0, k * frameHeight, strip.width, frameHeight);
        paintFrame (g, strip, k, Rectangle<float> (0.0f, (float) (k * frameHeight), (float) strip.width,
                                                   (float) frameHeight),
                    captionFont);
    }
    return image;
}
} // namespace artgen

// The patchbay drawing of the routing view: vector drawing in design units under one scale.
#include "gui/routing/PatchbayPaths.h"
#include "gui/routing/RoutingColours.h"
#include "gui/routing/RoutingView.h"

#include <cmath>

namespace
{
using namespace patchbay;
using P = juce::Point<float>;
using routing::makeBracketPath;
using routing::makeSagPath;
using R = juce::Rectangle<float>;
namespace st = routing::stage;

// Labels drawn under 5 pixels count as unreadable. RoutingView::paint multiplies labelFont by its
// scale and compares the two, so labels vanish below a scale of about 0.714: at 0.7 the 7 unit
// font comes to 4.9.
constexpr float smallestLabel = 5.0f, labelFont = 7.0f;
constexpr float moduleCorner = 3.5f, jackRadius = 3.8f, bigJackRadius = 5.0f;
constexpr float cableWidth = 2.6f, linkWidth = 2.4f, bracketRadius = 6.0f;
// The panel plate, its corner and the height of the bypass tint over the patchbay.
const R panelPlate { 8.0f, 4.0f, 1151.0f, 190.0f };
// The tint ends at 4 + 158 = 162, above the footer line at 166, so the text and legend below stay
// unveiled under bypass.
constexpr float plateCorner = 5.0f, tintHeight = 158.0f;
// Where the input and output cables leave the plate's sides.
constexpr float cableExitY = 87.0f;

// The editor's look-and-feel supplies the embedded typeface for the italic default font.
juce::Font makeRoutingFont (float height, bool bold = true)
{
    return juce::Font (height, (bold ? juce::Font::bold : juce::Font::plain) | juce::Font::italic).withHorizontalScale (0.9f);
}

// Scales the alpha a colour already has, while alphaOf replaces it. For a colour at alpha 0.3, a
// factor of 0.42 gives about 0.126 here and 0.42 there, so theme colours that carry their own
// transparency need this one.
juce::Colour withAlphaTimes (juce::Colour c, float f) { return c.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, f)); }
juce::Colour alphaOf (juce::Colour c, float a) { return c.withAlpha (juce::jlimit (0.0f, 1.0f, a)); }
juce::Colour rgb (juce::uint32 rgbValue, float alpha) { return alphaOf (juce::Colour (0xff000000 | rgbValue), alpha); }

juce::Colour scaledChannels (juce::Colour c, float f)
{
    return juce::Colour::fromFloatRGBA (c.getFloatRed() * f, c.getFloatGreen() * f, c.getFloatBlue() * f, c.getFloatAlpha());
}

// Takes a diameter, while the jack constants are radii; drawJack doubles them before the call.
R disc (P centre, float diameter) { return R (diameter, diameter).withCentre (centre); }

// Draws one frame of the patchbay. It is built in RoutingView::paint for that call, and its
// references point at the view's snapshot and layout, so it must not outlive them. The order of
// the fields matters, as they are filled by aggregate initialisation. Coordinates are design
// units, which requires the scale transform to be set on g already. Drawing leaves the colour and
// font of g changed, so a new step has to set its own.
struct PatchbayPainter
{
    juce::Graphics& g;
    const RoutingView& view;
    const RoutingSnapshot& s;
    const PatchbayLayout& l;
    RoutingColours c;
    bool bright, small;

    // Unknown stage numbers, such as the -1 of a default slot, read as no glow instead of indexing
    // outside the array.
    float level (int stage) const { return stage >= 0 && stage < routing::stageCount ? view.levels[(size_t) stage] : 0.0f; }

    void text (const juce::String& t, R area, juce::Colour colour, float height, juce::Justification j, bool bold = true)
    {
        g.setColour (colour);
        g.setFont (makeRoutingFont (height, bold));
        g.drawText (t, area, j, false);
    }

    // Labels that go when the view is too small to read them.
    void label (const juce::String& t, R area, juce::Colour colour, float height, juce::Justification j)
    {
        if (! small)
            text (t, area, colour, height, j);
    }

    float textWidth (const juce::String& t, float height, bool bold = true) const
    {
        // Uses the same font as text(), so that a caption's backing fits the caption.
        return makeRoutingFont (height, bold).getStringWidthFloat (t);
    }

    //==============================================================================================
    void drawJack (P centre, float alpha, float r)
    {
        // A dark ring 0.7 wide sets the metal off from the light panel of the bright theme.
        if (bright)
        {
            g.setColour (withAlphaTimes (routing::shade (view.backdropColour, 0.25f, 1.0f), alpha));
            g.fillEllipse (disc (centre, 2.0f * r + 1.4f));
        }
        // The shine runs from the upper left to the lower right of the ring. For r = 3.8 the ring
        // is 7.6 across and the hole 1.15 * 3.8 = 4.37.
        g.setGradientFill ({ rgb (0xdcd8cf, alpha), centre.x - r, centre.y - r, rgb (0x7a756e, alpha), centre.x + r,
                             centre.y + r, false });
        g.fillEllipse (disc (centre, 2.0f * r));
        g.setColour (rgb (0x060606, alpha));
        g.fillEllipse (disc (centre, 1.15f * r));
    }

    void drawPlug (P centre, juce::Colour colour, float alpha)
    {
        g.setColour (withAlphaTimes (scaledChannels (colour, 0.7407407f), alpha));
        g.fillEllipse (disc (centre, 7.0f));
        g.setGradientFill ({ rgb (0xe9e5de, alpha), centre.x - 2.5f, centre.y - 2.5f, rgb (0x8c877f, alpha),
                             centre.x + 2.5f, centre.y + 2.5f, false });
        g.fillEllipse (disc (centre, 4.2f));
    }

    void drawLed (P centre, bool on, float alpha)
    {
        if (on)
        {
            // The faint disc goes under the lamp; drawn after it, it would wash over the lamp's
            // colour.
            g.setColour (withAlphaTimes (c.ledOn, 0.25f * alpha));
            g.fillEllipse (disc (centre, 8.0f));
        }
        g.setColour (withAlphaTimes (on ? c.ledOn : c.ledOff, alpha));
        g.fillEllipse (disc (centre, 4.2f));
    }

    // Fills instead of stroking, because createDashedStroke returns the outline of finished
    // dashes. It paints in the colour the caller has set. The rounded ends lengthen a dash by half
    // the width at either end, so the visible gap is gap - width.
    void strokeDashed (const juce::Path& path, float width, float dash, float gap)
    {
        const float pattern[] { dash, gap };
        juce::Path dashed;
        juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createDashedStroke (dashed, path, pattern, 2);
        g.fillPath (dashed);
    }

    // Paints from back to front: three halos, a dark edge, the coloured body and a highlight. With
    // width 2.6 and glow 1 the halos are 13.6, 9.6 and 6.6 wide, the edge 4.0 and the body 3.2, so
    // the body keeps a dark rim as long as glow stays at 1 or below. alpha scales each of these
    // layers and so dims the cable as a whole.
    void drawCable (const juce::Path& path, juce::Colour colour, float alpha, float glow, float width, bool dashed)
    {
        // Only the joint and end styles are taken from this object; the strokes bring their own
        // widths.
        const juce::PathStrokeType round (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        const auto stroke = [&] (float w) {
            // For a dashed cable of width 2.2 the dark edge is 3.6 wide, more than the 3.5 gap, so
            // its rounded ends join into an unbroken line. The coloured dashes on top keep 1.3
            // between them.
            if (dashed)
                strokeDashed (path, w, 5.0f, 3.5f);
            else
                g.strokePath (path, juce::PathStrokeType (w, round.getJointStyle(), round.getEndStyle()));
        };
        if (glow > 0.0f)
        {
            const auto boost = bright ? 1.4f : 1.0f;
            const std::pair<float, float> halos[] { { 11.0f, 0.1f }, { 7.0f, 0.18f }, { 4.0f, 0.3f } };
            for (const auto& [grow, a] : halos)
            {
                // The halos overlap, so the light builds up towards the cable. At full glow and
                // alpha without the boost, 0.1, 0.18 and 0.3 combine to 1 - 0.9 * 0.82 * 0.7,
                // about 0.48, in the innermost ring.
                g.setColour (alphaOf (c.cableGlow, glow * a * alpha * boost));
                stroke (width + grow);
            }
        }
        g.setColour (alphaOf (juce::Colours::black, (bright ? 0.3f : 0.45f) * alpha));
        stroke (width + 1.4f);
        auto body = colour;
        // A glowing body moves up to 35 % towards cream. The bright theme keeps the pure colour
        // and relies on its stronger halos.
        if (glow > 0.0f && ! bright)
            body = body.interpolatedWith (juce::Colour (0xfffff1d0), glow * 0.35f);
        g.setColour (withAlphaTimes (body, alpha));
        stroke (glow * 0.6f + width);
        if (! dashed)
        {
            auto highlight = path;
            // The thin white line is moved up by 0.22 of the width, 0.57 for a width of 2.6, to
            // lie on the upper half of the body. Dashed cables go without it, as this solid stroke
            // would bridge their gaps.
            highlight.applyTransform (juce::AffineTransform::translation (0.0f, -0.22f * width));
            g.setColour (alphaOf (juce::Colours::white, 0.28f * alpha));
            g.strokePath (highlight, juce::PathStrokeType (width * 0.28f, round.getJointStyle(), round.getEndStyle()));
        }
    }

    void fillHalo (R r, float grow, float alpha, float corner)
    {
        g.setColour (alphaOf (c.amber, alpha));
        g.fillRoundedRectangle (r.expanded (grow), corner);
    }

    // The common box, painted in layers from the halo at the back to the jacks in front. An
    // inactive box is drawn at 0.42 strength, but its halo depends on lvl alone, so a stage that
    // is off can still light up. A transparent accent means no colour bar, and an empty subtitle
    // leaves the lower strip free for the caller.
    void drawModule (R r, const juce::String& title, const juce::String& subtitle, float lvl, bool on,
                     juce::Colour accent, bool withJacks)
    {
        const auto f = on ? 1.0f : 0.42f;
        // The corner radius grows with the halo, 9, 7.2 and 5.6 for the three sizes, which keeps
        // the rings roughly parallel to the box.
        if (lvl > 0.0f)
            for (const auto& [grow, a] : { std::pair<float, float> { 5.0f, 0.1f }, { 3.2f, 0.18f }, { 1.6f, 0.32f } })
                fillHalo (r, grow, lvl * a, grow + 4.0f);

        g.setColour (withAlphaTimes (c.shadow, f));
        g.fillRoundedRectangle (r.translated (0.0f, 1.5f), moduleCorner);
        g.setGradientFill ({ withAlphaTimes (c.boxTop, f), 0.0f, r.getY(), withAlphaTimes (c.boxBottom, f), 0.0f,
                             r.getBottom(), false });
        g.fillRoundedRectangle (r, moduleCorner);
        if (! accent.isTransparent())
        {
            g.setColour (withAlphaTimes (accent, f));
            g.fillRoundedRectangle ({ r.getX() + 3.0f, r.getY() + 1.5f, r.getWidth() - 6.0f, 3.0f }, 1.0f);
        }
        // The bright theme also tints the box face itself, under the outline and title.
        if (lvl > 0.0f && bright)
        {
            g.setColour (alphaOf (c.amber, lvl * 0.16f));
            g.fillRoundedRectangle (r, moduleCorner);
        }

        const auto edge = r.reduced (0.4f);
        const auto outline = lvl > 0.0f ? c.boxOutline.interpolatedWith (c.amber, lvl) : c.boxOutline;
        // An inactive box has a dashed outline in the bright theme. When it glows, a solid amber
        // line follows on top, so that the glow is not broken up by the gaps.
        if (! on && bright)
        {
            juce::Path path;
            path.addRoundedRectangle (edge, moduleCorner);
            g.setColour (lvl > 0.0f ? outline : c.boxOutline.withAlpha ((juce::uint8) 0xb2));
            strokeDashed (path, 0.8f, 4.0f, 2.0f);
            if (lvl > 0.0f)
            {
                g.setColour (alphaOf (c.amber, lvl));
                g.drawRoundedRectangle (edge, moduleCorner, lvl * 0.8f + 0.4f);
            }
        }
        else
        {
            // The outline is dimmed only without a glow, so an inactive box that lights up shows
            // it at full strength. Its width runs from 0.8 at rest to 1.6 at full glow.
            g.setColour (lvl > 0.0f ? outline : withAlphaTimes (c.boxOutline, f));
            g.drawRoundedRectangle (edge, moduleCorner, lvl * 0.8f + 0.8f);
        }

        // Separates the 32 unit boxes of the detector row from the 54 unit boxes of the audio row;
        // the low ones get a smaller title nearer the top.
        const auto low = r.getHeight() <= 40.0f;
        auto titleColour = c.title;
        if (lvl > 0.0f)
            titleColour = titleColour.interpolatedWith (c.amber, lvl * (bright ? 0.35f : 0.6f));
        text (title, { r.getX(), r.getY() + (low ? 2.0f : 4.0f), r.getWidth(), 12.0f }, withAlphaTimes (titleColour, f),
              low ? 8.5f : 9.5f, juce::Justification::centred);
        if (subtitle.isNotEmpty())
            label (subtitle, { r.getX(), r.getBottom() - 12.0f, r.getWidth(), 10.0f },
                   withAlphaTimes (c.subtitle, on ? 1.0f : (bright ? 0.7f : 0.8f)), 7.5f, juce::Justification::centred);
        if (withJacks)
        {
            // The jacks meet the cables because the boxes are centred on their rows: 30 + 54 / 2 =
            // 57 is audioY, and 100 + 32 / 2 = 116 is detectorY. Changing a box's height without
            // its top would part them.
            drawJack ({ r.getX(), r.getCentreY() }, f, jackRadius);
            drawJack ({ r.getRight(), r.getCentreY() }, f, jackRadius);
        }
    }

    void drawSocket (R r, const juce::String& word, float lvl)
    {
        if (lvl > 0.0f)
            fillHalo (r, 3.0f, lvl * 0.35f, 4.0f);
        g.setColour (c.boxBottom.withAlpha ((juce::uint8) 0xcc));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour ((lvl > 0.0f ? c.amber : c.label).withAlpha ((juce::uint8) 0xcc));
        g.drawRoundedRectangle (r, 3.0f, 0.7f);
        drawJack ({ r.getCentreX(), r.getCentreY() - 3.5f }, 0.75f, 2.8f);
        drawJack ({ r.getCentreX(), r.getCentreY() + 3.5f }, 0.75f, 2.8f);
        // The callers pass 0.6 of the stage's level, so the factor 1.6 brings the word to 0.96
        // amber at full glow. The area reaches 10 past each side to leave room for words wider
        // than the 18 unit socket.
        label (word, { r.getX() - 10.0f, r.getBottom() + 1.0f, r.getWidth() + 20.0f, 9.0f },
               c.label.interpolatedWith (c.amber, juce::jlimit (0.0f, 1.0f, lvl * 1.6f)), labelFont,
               juce::Justification::centred);
    }

    // The track leaves 10 units free at each side, so it is 26 long in a 46 unit box. The knob
    // sits at the centre as part of the picture and shows no value.
    void drawFader (R r, float mid)
    {
        const auto cx = r.getCentreX();
        g.setColour (c.track);
        g.fillRoundedRectangle ({ cx - (r.getWidth() - 20.0f) / 2.0f, mid - 1.5f, r.getWidth() - 20.0f, 3.0f }, 1.5f);
        g.setColour (c.title.withAlpha ((juce::uint8) 0xe6));
        g.fillRoundedRectangle ({ cx - 2.5f, mid - 4.5f, 5.0f, 9.0f }, 1.2f);
    }

    void drawTransformer (R r, float mid, int transformerClass)
    {
        const auto cx = r.getCentreX();
        g.setColour (c.title.withAlpha ((juce::uint8) 0xd9));
        // Class 0 has no transformer, so the signal is a plain wire through the box.
        if (transformerClass == 0)
        {
            g.drawLine (r.getX() + 8.0f, mid, r.getRight() - 8.0f, mid, 1.2f);
            return;
        }
        for (const auto side : { -1.0f, 1.0f })
        {
            juce::Path coil;
            const auto x = cx + 6.0f * side;
            for (int k = 0; k < 3; ++k)
            {
                // Three half circles of 5 units stack from mid - 7.5 to mid + 7.5. Arc angles run
                // clockwise from the top, so a start at 0 sweeps down the right side and a start
                // at pi climbs the left side. Each arc begins its own subpath, which avoids lines
                // joining one to the next.
                const auto top = mid - 7.5f + 5.0f * (float) k;
                // Half circles bulging towards the core: the left coil opens left, the right one right.
                const auto from = side < 0 ? 0.0f : juce::MathConstants<float>::pi;
                coil.addCentredArc (x, top + 2.5f, 2.5f, 2.5f, 0.0f, from, from + juce::MathConstants<float>::pi, true);
            }
            g.strokePath (coil, juce::PathStrokeType (1.1f));
            g.drawLine (cx + 1.6f * side, mid - 8.0f, cx + 1.6f * side, mid + 8.0f, 0.9f);
        }
        g.drawLine (r.getX() + 8.0f, mid, cx - 8.5f, mid, 1.0f);
        g.drawLine (cx + 8.5f, mid, r.getRight() - 8.0f, mid, 1.0f);
        // Class 2 shares the coils of class 1 and is told apart by two dots beside the left coil.
        if (transformerClass == 2)
        {
            g.fillEllipse (disc ({ cx - 8.5f, mid - 7.0f }, 2.6f));
            g.fillEllipse (disc ({ cx - 8.5f, mid + 7.0f }, 2.6f));
        }
    }

    void drawSoulCurve (R r, float mid)
    {
        const auto cx = r.getCentreX();
        g.setColour (c.label.withAlpha ((juce::uint8) 0x99));
        g.drawLine (cx - 12.0f, mid, cx + 12.0f, mid, 0.5f);
        g.drawLine (cx, mid - 8.0f, cx, mid + 8.0f, 0.5f);
        juce::Path curve;
        // Samples the curve at 25 points, u from -1 to 1. Dividing by tanh (k) puts the ends a
        // full 8 units from the axis whatever the slope. With soulMod the negative half has its
        // own slope and 0.62 of the height, so it ends 4.96 below the axis. Both halves are 0 at u
        // = 0, so they join without a jump.
        for (int i = 0; i <= 24; ++i)
        {
            const auto u = -1.0f + (float) i / 12.0f;
            float k = 2.6f, q = std::tanh (2.6f * u);
            if (s.soulMod != 0)
            {
                if (u >= 0.0f)
                    k = 1.4f, q = std::tanh (1.4f * u);
                else
                    k = 2.4f, q = 0.62f * std::tanh (2.4f * u);
            }
            const P point { cx + 12.0f * u, mid - 8.0f * q / std::tanh (k) };
            if (i == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }
        g.setColour (alphaOf (s.soulMod != 0 ? c.soulMod : c.soul, s.soul > 0 ? 0.95f : 0.45f));
        g.strokePath (curve, juce::PathStrokeType (1.2f));
    }

    // The clamp keeps other positions inside the table: -1 reads as the first word and 4 as the
    // last. Position 0 gets the longer word when the raw clipper also feeds the detector.
    juce::String clipWord (int position) const
    {
        static const char* const words[] { "RAW", "OUT", "MAIN", "S/C" };
        if (position == 0 && s.clipRawToSc != 0)
            return "RAW>S/C";
        return words[juce::jlimit (0, 3, position)];
    }

    void drawClipperBox (R r, int position, float lvl, bool active)
    {
        drawModule (r, "CLIP", active ? clipWord (position) : juce::String ("OFF"), lvl, active, c.clipper, true);
        const auto tall = r.getHeight() > 40.0f;
        // The wave's zero line is centre + a / 2. That is the middle of a tall box, at -6 + 6, and
        // half a unit below the middle of a low one, at -3 + 3.5.
        const auto centre = r.getCentreY() - (tall ? 6.0f : 3.0f), a = tall ? 12.0f : 7.0f;
        juce::Path wave;
        for (int i = 0; i <= 24; ++i)
        {
            // An active clipper shows a sine cut off at 0.6: with a = 12 the tops stop 5.04 from
            // the zero line instead of reaching 8.4. An inactive one shows the whole sine.
            auto v = std::sin (juce::MathConstants<float>::twoPi * (float) i / 24.0f);
            if (active)
                v = juce::jlimit (-0.6f, 0.6f, v);
            const P point { r.getX() + 9.0f + (r.getWidth() - 18.0f) * (float) i / 24.0f, centre + a / 2.0f - 0.7f * a * v };
            if (i == 0)
                wave.startNewSubPath (point);
            else
                wave.lineTo (point);
        }
        g.setColour (alphaOf (c.clipper, active ? 0.95f : 0.4f));
        g.strokePath (wave, juce::PathStrokeType (1.1f));
    }

    // Mode 0 draws nothing, in step with stageAt and helpKeyAt, which ignore the mark then. Mode 1
    // gives an A, and any other mode a G in the second colour.
    void drawModeMark (R mark, int mode, float lvl)
    {
        if (mode == 0)
            return;
        const auto colour = mode == 1 ? c.autoMark : c.grooveMark;
        if (lvl > 0.0f)
        {
            g.setColour (alphaOf (c.amber, lvl * 0.4f));
            g.fillRoundedRectangle (mark.expanded (1.5f), 3.0f);
        }
        // A dot in the mode's colour replaces the letter at small sizes. The early return is
        // needed because text(), unlike label(), draws at any size.
        if (small)
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x40));
            g.fillEllipse (disc (mark.getCentre(), 8.0f));
            g.setColour (colour);
            g.fillEllipse (disc (mark.getCentre(), 4.2f));
            return;
        }
        g.setColour (alphaOf (colour, bright ? 0.18f : 0.22f));
        g.fillRoundedRectangle (mark, 2.5f);
        text (mode == 1 ? "A" : "G", mark, bright ? scaledChannels (colour, 0.8f) : colour, 9.0f,
              juce::Justification::centred);
    }

    // `on` lights the lamp and brightens the word, while `glowing` says whether the word may turn
    // amber. LINK passes false and so keeps its plain colour.
    void drawKey (R key, const juce::String& word, bool on, float lvl, bool glowing)
    {
        drawLed ({ key.getX() + 5.0f, key.getCentreY() }, on, 1.0f);
        const auto colour = glowing && lvl > 0.0f ? c.title.interpolatedWith (c.amber, lvl)
                                                  : withAlphaTimes (c.title, on ? 1.0f : 0.6f);
        label (word, key.withTrimmedLeft (10.0f), colour, 7.5f, juce::Justification::centredLeft);
    }

    // The marks, keys and key jack take their places from the layout, so the picture agrees with
    // the hit tests. The line under the title is measured from the box and keeps 21 units clear at
    // each side, just beyond the marks, which end 19 units in.
    void drawCompressorBox (R box)
    {
        drawModule (box, s.expander != 0 ? "EXPANDER" : "COMPRESSOR", {}, level (st::compressor), true, {}, true);
        g.setColour (c.title.withAlpha ((juce::uint8) 0xcc));
        const auto lineY = box.getY() + 21.0f;
        g.drawLine (box.getX() + 21.0f, lineY, box.getRight() - 21.0f, lineY, 0.8f);
        const auto cx = box.getCentreX();
        g.drawLine (cx, box.getY() + 16.0f, cx, box.getY() + 21.0f, 1.0f);
        juce::Path head;
        head.addTriangle (cx - 2.5f, box.getY() + 21.0f, cx + 2.5f, box.getY() + 21.0f, cx, box.getY() + 25.0f);
        g.fillPath (head);

        drawModeMark (l.attackMark, s.attackMode, level (st::autoAttack));
        drawModeMark (l.releaseMark, s.releaseMode, level (st::autoRelease));
        if (level (st::mod) > 0.0f)
        {
            g.setColour (alphaOf (c.amber, level (st::mod) * 0.4f));
            // Grows by 2 units, as the hit area of the MOD key does in stageAt.
            g.fillRoundedRectangle (l.modBox.expanded (2.0f), 3.0f);
        }
        drawKey (l.modBox, "MOD", s.soulMod != 0, level (st::mod), true);
        drawKey (l.linkBox, "LINK", s.link != 0, 0.0f, false);
        drawJack (l.detectorEntry, 1.0f, jackRadius);
        label ("KEY", { l.detectorEntry.x - 28.0f, l.detectorEntry.y - 10.0f, 24.0f, 8.0f }, c.subtitle, labelFont,
               juce::Justification::centred);
    }

    // Listen, delta, polarity and bypass have no box on the audio row, so their glow is shown on
    // OUTPUT. The strongest of the five levels wins; they are not added up.
    float outputLevel() const
    {
        float lvl = 0.0f;
        for (const auto stage : { st::output, st::listen, st::delta, st::polarity, st::bypass })
            lvl = juce::jmax (lvl, level (stage));
        return lvl;
    }

    // Bypass outranks listen, and listen outranks delta, in the word shown. The box draws its own
    // jacks because it has more than two: audio enters at the left, delta at the top and listen at
    // the bottom, and the larger one at the right leads out.
    void drawOutputBox (R box)
    {
        const juce::String word = s.bypass != 0 ? "BYPASS" : s.listen != 0 ? "LISTEN" : s.delta != 0 ? "DELTA" : "WET + DRY";
        drawModule (box, "OUTPUT", word, outputLevel(), true, {}, false);
        drawJack ({ box.getX(), box.getCentreY() }, 1.0f, jackRadius);
        drawJack ({ box.getCentreX(), box.getY() }, 1.0f, jackRadius);
        drawJack ({ box.getCentreX(), box.getBottom() }, 1.0f, jackRadius);
        drawJack ({ box.getRight(), box.getCentreY() }, 1.0f, bigJackRadius);
        const auto cx = box.getCentreX(), cy = box.getCentreY();
        drawLed ({ cx - 12.0f, cy + 1.0f }, s.outFlip != 0, 1.0f);
        // The two escaped bytes are the UTF-8 form of a crossed O, hence the explicit pointer
        // type. The space after them matters: F is a hex digit and would otherwise become part of
        // the escape.
        label (juce::CharPointer_UTF8 ("\xc3\x98 FLIP"), { cx - 6.0f, cy - 4.0f, 40.0f, 10.0f },
               withAlphaTimes (c.title, s.outFlip != 0 ? 1.0f : 0.6f), 7.5f, juce::Justification::centredLeft);
    }

    void drawMarkHalo (P centre, float size, float lvl)
    {
        if (lvl > 0.0f)
        {
            g.setColour (alphaOf (c.amber, lvl * 0.35f));
            g.fillEllipse (disc (centre, size));
        }
    }

    // Draws one slot of the audio row according to its stage. mid, one unit under the slot's
    // centre, is the base line for the symbols inside the boxes. CLIP and O2 appear in more than
    // one slot with the same stage, so slot.kind decides between the box and an empty socket.
    void drawStageSlot (const PatchbaySlot& slot)
    {
        const auto r = slot.bounds();
        const auto cx = slot.centreX(), cy = slot.centreY(), mid = slot.y + slot.h / 2.0f + 1.0f;
        const auto lvl = level (slot.stage);
        switch (slot.stage)
        {
            case st::in:
                drawJack ({ cx, cy }, 1.0f, bigJackRadius);
                label ("IN", r.translated (0.0f, -15.0f), c.subtitle, 7.5f, juce::Justification::centred);
                break;
            case st::trimIn:
            case st::mainOut:
            case st::trimOut:
                drawModule (r, slot.stage == st::trimIn ? "TRIM IN" : slot.stage == st::mainOut ? "M. OUT" : "TRIM OUT",
                            "CLEAN", lvl, true, {}, true);
                drawFader (r, mid);
                break;
            case st::midSide:
            {
                drawModule (r, "M/S", s.msMode == 0 ? "DI" : s.msMode == 1 ? "MID" : "SIDE", lvl, true, {}, true);
                g.setColour (c.title.withAlpha ((juce::uint8) 0xd9));
                g.drawLine (slot.x + 6.0f, mid, slot.right() - 6.0f, mid, 1.2f);
                // The branch bends down towards the lower middle of the box, where drawSignalPaths
                // starts the cable of the other half.
                if (s.msMode != 0)
                {
                    juce::Path branch;
                    branch.startNewSubPath (slot.x + 10.0f, mid);
                    branch.quadraticTo (cx, mid, cx, slot.y + slot.h - 12.0f);
                    g.setColour (alphaOf (c.otherHalf, 0.9f));
                    g.strokePath (branch, juce::PathStrokeType (1.2f));
                }
                break;
            }
            case st::wetPolarity:
                drawMarkHalo ({ cx, cy }, 18.0f, lvl);
                // When the polarity is flipped, the disc turns amber and the symbol takes the ink
                // colour, so that it stands out on it.
                g.setColour (s.wetFlip != 0 ? c.amber : c.boxBottom);
                g.fillEllipse (disc ({ cx, cy }, 12.0f));
                g.setColour (s.wetFlip != 0 ? c.ink : c.subtitle);
                g.drawEllipse (disc ({ cx, cy }, 6.0f), 0.9f);
                g.drawLine (cx - 3.6f, cy + 3.6f, cx + 3.6f, cy - 3.6f, 0.9f);
                label ("WET", { slot.x - 6.0f, slot.y - 14.0f, slot.w + 12.0f, slot.h }, c.label, labelFont,
                       juce::Justification::centred);
                break;
            case st::clipper:
                if (slot.kind == PatchbaySlot::box)
                    drawClipperBox (r, slot.position, lvl, s.clipperActive != 0);
                else
                    drawSocket (r, clipWord (slot.position), lvl * 0.6f);
                break;
            case st::txIn:
            case st::txOut:
            {
                // The class is used as an index into the three words, so it must be 0, 1 or 2.
                const auto transformerClass = slot.stage == st::txIn ? s.inClass : s.outClass;
                static const char* const classes[] { "NO TR", "CLASS A", "CLASS A/B" };
                drawModule (r, slot.stage == st::txIn ? "T. IN  TX" : "T. OUT  TX", classes[transformerClass], lvl, true,
                            {}, true);
                drawTransformer (r, mid, transformerClass);
                break;
            }
            case st::inEq:
                // OFF appears only when both bands are off; one lit band is enough to draw the box
                // at full strength.
                drawModule (r, "IN EQ", s.inEq1 == 0 && s.inEq2 == 0 ? "OFF" : "", lvl, s.inEq1 != 0 || s.inEq2 != 0, {},
                            true);
                drawLed ({ cx - 10.0f, mid - 4.0f }, s.inEq1 != 0, 1.0f);
                drawLed ({ cx + 10.0f, mid - 4.0f }, s.inEq2 != 0, 1.0f);
                label ("1", { cx - 16.0f, mid + 1.0f, 12.0f, 8.0f }, c.subtitle, labelFont, juce::Justification::centred);
                label ("2", { cx + 4.0f, mid + 1.0f, 12.0f, 8.0f }, c.subtitle, labelFont, juce::Justification::centred);
                break;
            case st::compressor: drawCompressorBox (r); break;
            case st::soul:
                drawModule (r, "SOUL", juce::String (s.soul) + (s.soulMod != 0 ? " %  2ND 3RD" : " %  3RD"), lvl,
                            s.soul > 0, {}, true);
                drawSoulCurve (r, mid);
                break;
            case st::o2:
                if (slot.kind == PatchbaySlot::socket)
                {
                    drawSocket (r, slot.position == 0 ? "PRE" : "POST", lvl * 0.6f);
                    break;
                }
                // An active O2 at 0 % still shows its number, but the box is dimmed, because full
                // strength also requires at least 1 %.
                drawModule (r, "O2", s.o2Active != 0 ? juce::String (s.o2Percent) + " %" : juce::String ("OFF"), lvl,
                            s.o2Active != 0 && s.o2Percent >= 1, c.o2, true);
                label (s.o2Post != 0 ? "POST" : "PRE", { slot.x, slot.y + 18.0f, slot.w, 12.0f },
                       withAlphaTimes (c.subtitle, s.o2Active != 0 ? 1.0f : 0.5f), labelFont, juce::Justification::centred);
                break;
            case st::mix:
            {
                drawModule (r, s.mixPost != 0 ? "MIX  POST" : "MIX  PRE", juce::String (s.mixPercent) + " % D", lvl, true,
                            c.dry, true);
                g.setColour (alphaOf (c.title, 0.9f));
                g.fillEllipse (disc ({ cx, mid }, 12.0f));
                // Maps 0 to 100 % onto -2.4 to 2.4 radians, measured clockwise from straight up.
                // 50 % points up, and 75 % gives 0.75 * 4.8 - 2.4 = 1.2, leaning to the right.
                // Sine and negated cosine turn that angle into screen offsets.
                const auto a = juce::jlimit (0.0f, 1.0f, (float) s.mixPercent / 100.0f) * 4.8f - 2.4f;
                g.setColour (c.ink);
                g.drawLine (cx, mid, cx + 4.6f * std::sin (a), mid - 4.6f * std::cos (a), 1.4f);
                drawJack ({ cx, slot.y }, 1.0f, jackRadius);
                break;
            }
            case st::limiter:
                drawModule (r, "LMTR", s.limiter != 0 ? "ON" : "OFF", lvl, s.limiter != 0, {}, true);
                drawLed ({ cx, mid }, s.limiter != 0, s.limiter != 0 ? 1.0f : 0.6f);
                break;
            case st::decode:
                drawDecode (slot, mid);
                break;
            case st::match: drawMatch (slot); break;
            case st::output: drawOutputBox (r); break;
            default: break;
        }
    }

    void drawDecode (const PatchbaySlot& slot, float mid)
    {
        const auto ms = s.msMode != 0;
        // The solo setting counts only in a mid/side mode; without one the word is DI whatever
        // msSolo holds.
        const juce::String word = ! ms ? "DI" : s.msSolo == 0 ? "M+S > L/R" : s.msMode == 1 ? "MID SOLO" : "SIDE SOLO";
        drawModule (slot.bounds(), "DECODE", word, level (st::decode), ms, {}, true);
        g.setColour (alphaOf (c.title, ms ? 0.85f : 0.35f));
        g.drawLine (slot.x + 6.0f, mid, slot.right() - 6.0f, mid, 1.2f);
        if (ms)
        {
            juce::Path branch;
            // Mirrors the branch in the M/S box: the other half enters at the lower middle and
            // joins the line to the right. Solo fades it to 0.35, the same strength its cable gets
            // in drawSignalPaths.
            branch.startNewSubPath (slot.centreX(), slot.y + slot.h - 12.0f);
            branch.quadraticTo (slot.centreX(), mid, slot.right() - 10.0f, mid);
            g.setColour (alphaOf (c.otherHalf, s.msSolo != 0 ? 0.35f : 0.9f));
            g.strokePath (branch, juce::PathStrokeType (1.2f));
        }
    }

    void drawMatch (const PatchbaySlot& slot)
    {
        const auto cx = slot.centreX(), cy = slot.centreY();
        drawMarkHalo ({ cx, cy }, 20.0f, level (st::match));
        g.setColour (c.boxBottom);
        g.fillEllipse (disc ({ cx, cy }, 13.0f));
        g.setColour (c.subtitle);
        g.drawEllipse (disc ({ cx, cy }, 13.0f), 0.8f);
        juce::Path gauge;
        gauge.addCentredArc (cx, cy + 2.0f, 4.5f, 4.5f, 0.0f, -1.1f, 1.1f, true);
        g.strokePath (gauge, juce::PathStrokeType (0.9f));
        g.drawLine (cx, cy + 2.0f, cx + 2.4f, cy - 2.4f, 0.9f);
        label ("MATCH", { slot.x - 10.0f, slot.y - 15.0f, slot.w + 20.0f, slot.h }, c.label, labelFont,
               juce::Justification::centred);

        // The arrow from the gauge ends at the upper left of TRIM OUT. It is short because
        // layoutPatchbay adds that box directly after the match mark.
        const auto t = l.slot (l.trimOutIndex).bounds();
        const P tip { t.getX() + 10.0f, t.getY() - 1.0f };
        juce::Path arrow;
        arrow.startNewSubPath (cx + 2.0f, cy - 7.0f);
        arrow.quadraticTo (cx + 6.0f, t.getY() - 6.0f, tip.x, tip.y);
        const auto arrowColour = c.subtitle.withAlpha ((juce::uint8) 0xcc);
        // This colour serves both the dashed line and the head, as strokeDashed sets none of its
        // own.
        g.setColour (arrowColour);
        strokeDashed (arrow, 0.8f, 2.0f, 2.0f);
        juce::Path head;
        head.addTriangle (tip.x, tip.y, t.getX() + 5.5f, t.getY() - 4.5f, t.getX() + 6.5f, t.getY() + 0.5f);
        g.fillPath (head);
    }

    //==============================================================================================
    void drawFrame()
    {
        g.setGradientFill ({ juce::Colour (0x59000000), 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f, 6.0f, false });
        g.fillRect (R (0.0f, 0.0f, designWidth, 6.0f));
        g.setGradientFill ({ c.panelTop, 0.0f, panelPlate.getY(), c.panelBottom, 0.0f, panelPlate.getBottom(), false });
        g.fillRoundedRectangle (panelPlate, plateCorner);
        g.setColour (alphaOf (juce::Colours::black, bright ? 0.22f : 0.55f));
        // The rectangle is 1 unit smaller in both directions, so the line runs half a unit inside
        // the plate's edge.
        g.drawRoundedRectangle (panelPlate.withSizeKeepingCentre (panelPlate.getWidth() - 1.0f, panelPlate.getHeight() - 1.0f),
                                plateCorner, 1.2f);
        g.setColour (alphaOf (juce::Colours::white, bright ? 0.45f : 0.07f));
        g.drawLine (14.0f, 193.5f, 1153.0f, 193.5f, 1.0f);
        // The four screws lie 5 units inside the plate: 8 + 5 and 1159 - 5 across, 4 + 5 and 194 -
        // 5 down. The numbers are written out, so they do not follow a change to panelPlate.
        for (const auto x : { 13.0f, 1154.0f })
            for (const auto y : { 9.0f, 189.0f })
            {
                g.setGradientFill ({ juce::Colour (0xffb9b3aa), x - 2.0f, y - 2.0f, juce::Colour (0xff5c5852), x + 2.0f,
                                     y + 2.0f, false });
                g.fillEllipse (disc ({ x, y }, 5.0f));
                g.setColour (juce::Colour (0x99000000));
                g.drawLine (x - 1.6f, y + 1.0f, x + 1.6f, y - 1.0f, 0.7f);
            }
        g.setColour (alphaOf (c.label, bright ? 0.5f : 0.35f));
        g.drawLine (rowLeft, footerY, rowRight, footerY, 0.6f);
    }

    void drawRowLabels()
    {
        // Starts 8 units right of the tap, clear of the rising dry cable.
        label ("DRY", { l.encodeTap.x + 8.0f, 10.0f, 40.0f, 8.0f }, c.label, labelFont, juce::Justification::centredLeft);
        label ("DETECTOR", { l.scInSlot.x, 88.0f, 60.0f, 8.0f }, c.label, labelFont, juce::Justification::centredLeft);
        label ("S/C IN", { l.scInSlot.x - 6.0f, l.scInSlot.y + l.scInSlot.h + 1.0f, 28.0f, 8.0f }, c.label, labelFont,
               juce::Justification::centred);
    }

    void drawDetectorRow()
    {
        const auto jack = l.scInSlot.bounds().getCentre();
        drawMarkHalo (jack, 18.0f, level (st::scIn));
        // The jack stays visible without an external key, but dimmed to 0.7.
        drawJack (jack, s.externalKey() ? 1.0f : 0.7f, bigJackRadius);
        if (l.scClipSlot.kind == PatchbaySlot::box)
            drawClipperBox (l.scClipSlot.bounds(), 3, level (st::clipper), s.clipperActive != 0);
        else
            drawSocket (l.scClipSlot.bounds(), "S/C", level (st::clipper) * 0.6f);
        drawModule (l.scHpfSlot.bounds(), "S/C HPF",
                    s.hpfOn != 0 ? (s.scFilter2Pole != 0 ? "2 POL" : "1 POL") : "OFF", level (st::scHpf), s.hpfOn != 0,
                    {}, true);
        const auto eq = l.scEqSlot;
        drawModule (eq.bounds(), "S/C EQ", {}, level (st::scEq), s.scEq1 != 0 || s.scEq2 != 0, {}, true);
        drawLed ({ eq.centreX() - 8.0f, eq.y + eq.h - 9.0f }, s.scEq1 != 0, 1.0f);
        drawLed ({ eq.centreX() + 8.0f, eq.y + eq.h - 9.0f }, s.scEq2 != 0, 1.0f);
    }

    // An empty socket shares the stage of its box. Without this test, a glow on CLIP or O2 would
    // also light the audio cables at the places where the box is not plugged in.
    float slotLevel (const PatchbaySlot& slot) const
    {
        if (slot.kind == PatchbaySlot::socket)
            return 0.0f;
        return slot.stage == st::output ? outputLevel() : level (slot.stage);
    }

    void drawAudioCables()
    {
        // Joins each slot to the next, so 21 slots give 20 cables. They run between the drawn
        // edges, not the places: beside an 18 unit socket in a 50 unit place the cable is 10.85 +
        // 16 = 26.85 long and hangs lower. Writing the test as i + 1 < size avoids the unsigned
        // wrap of size - 1.
        for (size_t i = 0; i + 1 < l.slots.size(); ++i)
        {
            const auto& a = l.slots[i];
            const auto& b = l.slots[i + 1];
            const P from { a.right(), audioY }, to { b.x, audioY };
            auto glow = juce::jmax (slotLevel (a), slotLevel (b));
            if (a.stage == st::in)
                glow = juce::jmax (glow, level (st::trimIn));
            // In listen mode the last cable into OUTPUT fades, and the cable leaving the box takes
            // the detector's colour below.
            const auto alpha = (b.stage == st::output && s.listen != 0) ? 0.35f : 1.0f;
            drawCable (makeSagPath (from, to, 0.0f), c.audio, alpha, glow, cableWidth, false);
            drawPlug (from, c.audio, alpha);
            drawPlug (to, c.audio, alpha);
        }

        const auto in = l.slot (l.inIndex);
        juce::Path input;
        input.startNewSubPath (panelPlate.getX(), cableExitY);
        input.cubicTo (12.0f, 73.0f, in.centreX() - 6.0f, 67.0f, in.centreX(), audioY);
        // The cable into IN glows with bypass, since it is shared with the bypass cable that
        // starts at the same jack.
        drawCable (input, c.audio, 1.0f, level (st::bypass), cableWidth, false);
        drawPlug ({ in.centreX(), audioY }, c.audio, 1.0f);

        const auto outRight = l.slot (l.outputIndex).right();
        juce::Path output;
        output.startNewSubPath (outRight, audioY);
        output.cubicTo (outRight + 4.0f, 67.0f, panelPlate.getRight() - 4.0f, 73.0f, panelPlate.getRight(), cableExitY);
        const auto outColour = s.listen != 0 ? c.detector : c.audio;
        drawCable (output, outColour, 1.0f, level (st::output), cableWidth, false);
        drawPlug ({ outRight, audioY }, outColour, 1.0f);
    }

    // Draws the cables that leave the audio row, in the order other half, listen, detector feed,
    // detector row, dry and delta. Later cables cover earlier ones where they cross, and the tap
    // dots come last so that they stay on top. The end points come from the layout, and the rows
    // in between from the patchbay constants.
    void drawSignalPaths()
    {
        const auto& ms = l.slot (l.msIndex);
        const auto& decode = l.slot (l.decodeIndex);
        const auto& out = l.slot (l.outputIndex);
        const auto& mix = l.slot (l.mixIndex);
        const auto solo = s.msSolo != 0;

        if (s.msMode != 0)
        {
            // Runs from the bottom of M/S under the detector row to the bottom of DECODE, and
            // exists only in a mid/side mode.
            const P from { ms.centreX(), ms.y + ms.h }, to { decode.centreX(), decode.y + decode.h };
            drawCable (makeBracketPath (from, otherHalfRowY, to, bracketRadius), c.otherHalf, solo ? 0.35f : 0.9f,
                       juce::jmax (level (st::otherHalf), level (st::midSide) * 0.5f), 2.2f, true);
            drawJack (from, 1.0f, 3.2f);
            drawJack (to, 1.0f, 3.2f);
            // Names the half that is not being processed: mode 1 works on MID, so the caption says
            // SIDE.
            const auto caption = juce::String (s.msMode == 1 ? "SIDE" : "MID")
                                 + (solo ? "  MUTED BY M/S SOLO" : "  UNTOUCHED, DELAYED");
            const auto middle = (from.x + to.x) / 2.0f;
            // The backing hides the cable behind the caption, so it must match the panel at that
            // height. In the bright theme's gradient that is (155 - 4) / 190 = 0.7947 of the way
            // down.
            const auto backing = bright ? c.panelTop.interpolatedWith (c.panelBottom, 0.79473686f) : c.panelBottom;
            // Without a caption at small sizes, an opaque backing would leave a hole in the cable,
            // so it is made transparent.
            g.setColour (small ? backing.withAlpha (0.0f) : backing);
            const auto w = textWidth (caption, labelFont) + 10.0f;
            g.fillRect (R (middle - w / 2.0f, otherHalfRowY - 4.0f, w, 9.0f));
            label (caption, { middle - 75.0f, otherHalfRowY - 4.0f, 150.0f, 9.0f },
                   withAlphaTimes (c.subtitle, solo ? 0.6f : 0.95f), labelFont, juce::Justification::centred);
        }

        {
            const P to { out.centreX(), out.y + out.h };
            const auto path = makeBracketPath (l.detectorEnd, listenRowY, to, bracketRadius);
            // The route is the same in both cases. Switched off, it is a thin dashed line that
            // still glows, so the connection can be pointed out before it is used.
            if (s.listen != 0)
                drawCable (path, c.detector, 1.0f, level (st::listen), linkWidth, false);
            else
                drawCable (path, c.label, 0.55f, level (st::listen), 1.0f, true);
            label ("LISTEN", { out.centreX() - 48.0f, listenRowY - 10.0f, 40.0f, 8.0f },
                   s.listen != 0 ? c.detector.brighter (0.3f) : c.label, labelFont, juce::Justification::centredRight);
        }

        const auto feedGlow = juce::jmax (level (st::scHpf) * 0.6f, level (st::scIn));
        const auto tap = l.detectorTap;
        // With an external key the internal feed hangs loose: a faint stub ends 6 to the right of
        // the tap and 22 below it, with the plug in the air. Otherwise the feed goes down to the
        // detector row.
        if (s.externalKey())
        {
            juce::Path stub;
            stub.startNewSubPath (tap);
            stub.cubicTo (tap.x, tap.y + 12.0f, tap.x + 3.0f, tap.y + 18.0f, tap.x + 6.0f, tap.y + 22.0f);
            drawCable (stub, c.detector, 0.45f, 0.0f, 2.0f, false);
            drawPlug ({ tap.x + 6.0f, tap.y + 22.0f }, c.detector, 0.45f);
        }
        else
        {
            juce::Path feed;
            feed.startNewSubPath (tap);
            feed.lineTo (tap.x, detectorY - 6.0f);
            // The corner has a radius of 6. The layout puts the clipper's place 16 to the right of
            // the tap in practice, which leaves a straight run of 10.
            feed.quadraticTo (tap.x, detectorY, tap.x + 6.0f, detectorY);
            feed.lineTo (l.scClipSlot.x, detectorY);
            drawCable (feed, c.detector, 1.0f, feedGlow, linkWidth, false);
        }

        // This cable depends on extSc alone, while the stub above asks externalKey(). A chosen but
        // unconnected side chain is therefore still drawn, at 0.45 strength and with a caption.
        if (s.extSc != 0)
        {
            const auto jack = l.scInSlot.bounds().getCentre();
            const auto d = l.scClipSlot.x - jack.x;
            juce::Path side;
            side.startNewSubPath (jack);
            side.cubicTo (jack.x + 0.3f * d, jack.y + 14.0f, l.scClipSlot.x - 0.3f * d, 130.0f, l.scClipSlot.x, detectorY);
            const auto alpha = s.extScConnected != 0 ? 1.0f : 0.45f;
            drawCable (side, c.detector, alpha, feedGlow, cableWidth, false);
            drawPlug (jack, c.detector, alpha);
            // A connected input needs a caption only in a mid/side mode, where the text tells that
            // it is summed to mono.
            if (s.extScConnected == 0 || s.msMode != 0)
            {
                const auto connected = s.extScConnected != 0;
                label (connected ? "MONO SUM" : "NOT CONNECTED",
                       { jack.x + 9.0f, jack.y - 13.0f, connected ? 60.0f : 70.0f, 8.0f }, c.subtitle, labelFont,
                       juce::Justification::centredLeft);
            }
        }

        // One plug serves either source, as both the internal feed and the external cable end
        // here.
        drawPlug ({ l.scClipSlot.x, detectorY }, c.detector, 1.0f);

        const auto clipBoxHere = l.scClipSlot.kind == PatchbaySlot::box;
        const auto link = [this] (const PatchbaySlot& a, const PatchbaySlot& b, float glow) {
            const P from { a.right(), detectorY }, to { b.x, detectorY };
            drawCable (makeSagPath (from, to, 0.0f), c.detector, 1.0f, glow, linkWidth, false);
            drawPlug (from, c.detector, 1.0f);
            drawPlug (to, c.detector, 1.0f);
        };
        // The clipper's level counts only when its box is in this row; an empty socket must not
        // light the cable.
        link (l.scClipSlot, l.scHpfSlot, juce::jmax (level (st::scHpf), clipBoxHere ? level (st::clipper) : 0.0f));
        link (l.scHpfSlot, l.scEqSlot, juce::jmax (level (st::scEq), level (st::scHpf)));

        {
            const P from { l.scEqSlot.right(), detectorY };
            const auto d = l.detectorEntry.x - from.x;
            juce::Path key;
            key.startNewSubPath (from);
            // The first control point lies at least 20 units to the right, so the cable leaves S/C
            // EQ sideways even when the compressor's jack is close. With d = 50 the 0.6 share
            // applies and gives 30. The second point lies below the jack, so the cable arrives
            // from underneath.
            key.cubicTo (from.x + juce::jmax (20.0f, 0.6f * d), 122.0f, l.detectorEntry.x, l.detectorEntry.y + 22.0f,
                         l.detectorEntry.x, l.detectorEntry.y);
            drawCable (key, c.detector, 1.0f, juce::jmax (level (st::compressor), level (st::scEq)), linkWidth, false);
            drawPlug (from, c.detector, 1.0f);
            drawPlug (l.detectorEntry, c.detector, 1.0f);
            // The dot marks detectorEnd, where the listen cable branches off.
            g.setColour (c.detector);
            g.fillEllipse (disc (l.detectorEnd, 4.0f));
        }

        {
            const P to { mix.centreX(), mix.y };
            // The dry cable rises from the tap after M/S to its row and comes down into the top of
            // MIX. Below 1 % it is dimmed to 0.45 but still drawn.
            drawCable (makeBracketPath (l.encodeTap, dryRowY, to, bracketRadius), c.dry, s.mixPercent < 1 ? 0.45f : 1.0f,
                       level (st::dry), linkWidth, false);
            drawPlug (to, c.dry, s.mixPercent < 1 ? 0.45f : 1.0f);
        }

        {
            const auto ms2 = s.msMode != 0;
            const P top { out.centreX(), out.y };
            juce::Path path;
            // In a mid/side mode delta starts at the tap before M/S and needs a higher row of its
            // own, as the dry row is already used from the encode tap onwards.
            if (ms2)
            {
                path = makeBracketPath (l.dryTap, deltaRowY, top, bracketRadius);
            }
            else
            {
                // Without mid/side the line carries on along the dry row. It starts 6 units past
                // the middle of MIX, mirroring the corner of the dry cable, which turns down 6
                // units before it.
                path.startNewSubPath (mix.centreX() + 6.0f, dryRowY);
                path.lineTo (out.centreX() - 6.0f, dryRowY);
                path.quadraticTo (out.centreX(), dryRowY, out.centreX(), dryRowY + 6.0f);
                path.lineTo (top);
            }
            const auto on = s.delta != 0;
            if (on)
            {
                drawCable (path, c.dry, 1.0f, level (st::delta), linkWidth, false);
                drawPlug (top, c.dry, 1.0f);
            }
            else
            {
                // The glow is fixed at 0 here, so a delta that is off lights only the OUTPUT box,
                // through outputLevel().
                drawCable (path, c.label, 0.55f, 0.0f, 1.0f, true);
            }
            const juce::String caption = ! on ? "DELTA" : ms2 ? "DELTA  (L/R IN - OUT)" : "DELTA  (IN - OUT)";
            label (caption, { out.centreX() - 108.0f, ms2 ? 12.0f : 10.0f, 100.0f, 8.0f },
                   on ? c.dry.brighter (0.3f) : c.label, labelFont, juce::Justification::centredRight);
        }

        for (const auto point : { l.encodeTap, l.detectorTap })
        {
            g.setColour (c.tapDot);
            g.fillEllipse (disc (point, 5.0f));
        }
        // Relies on the tap colour that the loop above leaves set. The tap before M/S gets a dot
        // only while the delta cable is plugged in there.
        if (s.msMode != 0 && s.delta != 0)
            g.fillEllipse (disc (l.dryTap, 5.0f));
    }

    void drawUnpluggedClipper()
    {
        const auto r = l.parkedClip;
        // With active false the box says OFF, so the position passed here never reaches the
        // screen.
        drawClipperBox (r, 0, level (st::clipper), false);
        // side mirrors the loose ends: each leaves the box at detector height and droops to y =
        // 136, ending 9 units outside the edge.
        for (const auto side : { -1.0f, 1.0f })
        {
            const auto e = side < 0 ? r.getX() : r.getRight();
            juce::Path loose;
            loose.startNewSubPath (e, detectorY);
            loose.cubicTo (e + 10.0f * side, detectorY + 2.0f, e + 12.0f * side, 130.0f, e + 9.0f * side, 136.0f);
            drawCable (loose, c.clipper, 0.7f, level (st::clipper), 2.0f, false);
            drawPlug ({ e + 9.0f * side, 136.0f }, c.clipper, 0.7f);
        }
        label ("UNPLUGGED", { r.getX(), r.getBottom() + 1.0f, r.getWidth(), 9.0f }, c.subtitle, labelFont,
               juce::Justification::centred);
    }

    void drawHoverBoxAndLegend()
    {
        constexpr float hoverFont = 10.5f, hoverY = footerY + 4.0f, hoverH = 16.0f, hoverRight = 778.0f;
        juce::String title, body;
        // A focus of -1 means that no stage is picked out, and the line then sums up the whole
        // path instead.
        if (view.shownFocus == -1)
        {
            title = "PATH";
            body = view.summarisePath (l);
        }
        else
        {
            const auto described = view.describeStage (view.shownFocus);
            title = described.title;
            body = described.explanation;
        }
        const auto tw = textWidth (title, hoverFont);
        text (title, { 18.0f, hoverY, tw + 10.0f, hoverH }, c.amber, hoverFont, juce::Justification::centredLeft);
        // The body starts after the title and ends at 778, before the legend. A very wide title
        // would make the width negative, hence the jmax.
        const R bodyArea { tw + 28.0f, hoverY, juce::jmax (0.0f, hoverRight - (tw + 28.0f)), hoverH };
        drawFittedLine (body, bodyArea);

        if (small)
            return;
        struct Entry
        {
            const char* word;
            juce::Colour colour;
            bool dashed;
        };
        const Entry entries[] { { "OTHER HALF", c.otherHalf, true }, { "DETECTOR", c.detector, false },
                                { "DRY", c.dry, false }, { "AUDIO", c.audio, false } };
        // The legend is laid out from right to left, so the entries are listed in reverse: on
        // screen they read AUDIO, DRY, DETECTOR, OTHER HALF. Each step takes the word's width, 20
        // units for the 15 unit sample and its gap, and 12 units to the next entry.
        auto x = 1149.0f;
        for (const auto& entry : entries)
        {
            const auto ww = textWidth (entry.word, 7.5f);
            x -= ww;
            text (entry.word, { x, 173.0f, ww + 2.0f, 10.0f }, c.subtitle, 7.5f, juce::Justification::centredLeft);
            x -= 20.0f;
            juce::Path sample;
            sample.startNewSubPath (x, 178.0f);
            sample.lineTo (x + 15.0f, 178.0f);
            drawCable (sample, entry.colour, 1.0f, 0.0f, 2.2f, entry.dashed);
            x -= 12.0f;
        }
    }

    // One line without horizontal squeezing: the font shrinks until the line fits.
    void drawFittedLine (const juce::String& body, R area)
    {
        auto font = makeRoutingFont (10.5f, false);
        // Shrinks in steps of 0.25 from 10.5 to 6 at the lowest, at most 18 steps, so the loop
        // ends even for an area of width 0. Text that is still too wide at 6 is cut with an
        // ellipsis by drawText.
        while (font.getHeight() > 6.0f && font.getStringWidthFloat (body) > area.getWidth())
            font = font.withHeight (font.getHeight() - 0.25f);
        g.setFont (font);
        g.setColour (c.title);
        g.drawText (body, area, juce::Justification::centredLeft, true);
    }

    // Veils the finished patchbay and then draws the bypass cable on top, so it has to run after
    // the other drawing. The veil is 158 / 255, about 62 %, opaque. In the bright theme it repeats
    // the panel's gradient, and 0.831579 is 158 / 190, the share of the plate that the tint
    // covers.
    void drawBypass()
    {
        if (bright)
            g.setGradientFill ({ c.panelTop.withAlpha (158.0f / 255.0f), 0.0f, panelPlate.getY(),
                                 c.panelTop.interpolatedWith (c.panelBottom, 0.831579f).withAlpha (158.0f / 255.0f), 0.0f,
                                 panelPlate.getY() + tintHeight, false });
        else
            g.setColour (c.panelBottom.withAlpha (158.0f / 255.0f));
        g.fillRect (panelPlate.withHeight (tintHeight));

        const auto in = l.slot (l.inIndex);
        const auto out = l.slot (l.outputIndex);
        // Runs from the top of IN to the top of OUTPUT along the upper row, ending 8 units inside
        // the right edge, away from the delta jack at the centre.
        const P from { in.centreX(), in.y }, to { out.right() - 8.0f, out.y };
        drawCable (makeBracketPath (from, deltaRowY, to, bracketRadius), c.bypassLine, 1.0f, level (st::bypass), cableWidth,
                   false);
        drawPlug (from, c.bypassLine, 1.0f);
        drawPlug (to, c.bypassLine, 1.0f);

        const juce::String caption = "BYPASS: IN TO OUT, TIME ALIGNED";
        const auto w = textWidth (caption, 8.0f) + 14.0f;
        // The patch is centred on y = 21, which is (21 - 4) / 190 = 0.0895 down the plate's
        // gradient, so in the bright theme it blends into the panel while hiding the cable.
        g.setColour (bright ? c.panelTop.interpolatedWith (c.panelBottom, 0.08947369f) : c.panelBottom);
        // 583.5 is half the design width of 1167, and the text area from 453.5 with width 260 has
        // the same centre.
        g.fillRoundedRectangle ({ 583.5f - w / 2.0f, 15.5f, w, 11.0f }, 3.0f);
        text (caption, { 453.5f, 16.0f, 260.0f, 10.0f }, c.title, 8.0f, juce::Justification::centred);
    }

    void paint()
    {
        // The order is the stacking order. Boxes come before cables, so that plugs lie on top of
        // the jacks, and the bypass veil comes last because it has to cover what was drawn before
        // it.
        drawFrame();
        drawRowLabels();
        for (const auto& slot : l.slots)
            drawStageSlot (slot);
        drawDetectorRow();
        drawAudioCables();
        drawSignalPaths();
        if (s.clipPos == 4)
            drawUnpluggedClipper();
        drawHoverBoxAndLegend();
        if (s.bypass != 0)
            drawBypass();
    }
};
} // namespace

void RoutingView::paint (juce::Graphics& g)
{
    const auto colours = routing::makeRoutingColours (derivedColours, themeIndex, backdropColour, faceColour);
    g.fillAll (colours.background);
    // This s is the scale from design units to pixels, while the painter's s is the snapshot. The
    // background is filled before the check, so an empty layout still leaves a painted surface.
    const auto s = viewScale();
    if (s <= 0.0f || layout.slots.empty())
        return;
    // From here on, coordinates are design units. The fill above had to come first, in the
    // component's own pixels.
    g.addTransform (juce::AffineTransform::scale (s));
    // Set on each paint from the current scale, so resizing the view is enough to bring the labels
    // back.
    smallText = s * labelFont < smallestLabel;
    // The values must follow the painter's field order. derivedColours fills both the choice of
    // palette above and the painter's bright flag, which keeps the extra rings and dashed outlines
    // in step with the derived palette.
    PatchbayPainter painter { g, *this, snapshot, layout, colours, derivedColours, smallText };
    painter.paint();
}

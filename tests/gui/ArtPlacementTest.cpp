// The art as the main panel places it: where each control goes (a 1167 x 346 design drawn at
// W x H pixels), what its skin draws there, and whether the pictures fit together.
#include "gui/controls/BrickwallLimiterGRMeter.h"
#include "gui/controls/CircleLEDComponent.h"
#include "gui/controls/IOMeter.h"
#include "gui/controls/LabelSliderLAF.h"
#include "gui/controls/SliderLAF.h"
#include "resources/ArtImages.h"
#include "resources/ArtTable.h"

#include "GuiTestSupport.h"
#include "Z47BinaryData.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

namespace
{
// Size of the whole panel in pixels. The placing helpers scale design units by W / 1167 across and
// H / 346 down.
struct PanelSize
{
    float W, H;
};
// The design size itself and exactly twice that, so the checks see both the rounding at 1:1 and
// the doubled layout.
constexpr PanelSize panelSizes[] = { { 1167.0f, 346.0f }, { 2334.0f, 692.0f } };

// A component placed by its centre and size in design units.
juce::Rectangle<int> placeCentred (PanelSize p, float cx, float cy, float w, float h)
{
    // Sizes and centres are cut to whole pixels separately, and half the size is then an integer
    // division. At 1167 x 346 the meter at (430.5, 188.75) sized 17 x 227.5 becomes 17 x 227 with
    // its corner at (430 - 8, 188 - 113) = (422, 75).
    const int gw = (int) (p.W * w / 1167.0f), gh = (int) (p.H * h / 346.0f);
    return { (int) (p.W * cx / 1167.0f) - gw / 2, (int) (p.H * cy / 346.0f) - gh / 2, gw, gh };
}

// A knob placed by its corner and size on the 2334 x 692 grid.
juce::Rectangle<int> placeKnob (PanelSize p, float x, float y, float w, float h)
{
    // The grid has twice the design's resolution, hence the factor 0.5. At 1167 x 346 a 144 x 170
    // knob at (83, 150.5) gets the bounds (41, 75, 72, 85), since 41.5 and 75.25 are cut down.
    return { (int) (p.W * x * 0.5f / 1167.0f), (int) (p.H * y * 0.5f / 346.0f), (int) (w * 0.5f * p.W / 1167.0f),
             (int) (h * 0.5f * p.H / 346.0f) };
}

// Bounding box of the pixels above an alpha threshold.
std::optional<juce::Rectangle<int>> opaqueBox (const juce::Image& image, int minAlpha)
{
    // The box starts inside out, so the first matching pixel sets all four edges.
    int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > minAlpha)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
    // The right edge is still -1 when no pixel passed the threshold, so callers must be ready for
    // an empty result.
    if (right < 0)
        return std::nullopt;
    // The extremes are the last pixels inside the box, while a rectangle's right and bottom lie
    // just past it: columns 3 to 7 give a width of 5.
    return juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

// Centre of a 270-degree arc open at the bottom, from its left, right and top extremes.
juce::Point<float> arcCentre (const juce::Rectangle<int>& box)
{
    // The gap at the bottom makes the box shorter than the circle, so half its height would put
    // the centre too high. The width is a full diameter: a box 100 wide at (10, 5) gives the
    // centre (60, 55).
    const float r = (float) box.getWidth() / 2.0f;
    return { (float) box.getX() + r, (float) box.getY() + r };
}

// The union of the opaque boxes of the first, middle and last frame of a strip.
juce::Rectangle<int> contentOf (const char* name)
{
    // The name must be in the table, because its entry is read straight away.
    const auto* strip = art::findStrip (name);
    const auto frames = art::loadFrames (name, strip->frames);
    juce::Rectangle<int> all;
    // Three frames stand for the whole strip; with 65 frames these are 0, 32 and 64. A frame
    // without a visible pixel adds nothing, and any alpha above 0 counts as visible, so faint
    // glows belong to the content.
    for (int k : { 0, strip->frames / 2, strip->frames - 1 })
        if (const auto box = opaqueBox (frames[k], 0))
            all = all.isEmpty() ? *box : all.getUnion (*box);
    return all;
}

// Where a frame's content lands when the frame is drawn across the component's width and
// centred vertically (the meters and rings) or stretched over it (the lamps).
juce::Rectangle<float> placedContent (const char* name, juce::Rectangle<int> component, bool stretched)
{
    const auto* strip = art::findStrip (name);
    const float fw = (float) strip->width, fh = (float) (strip->height / strip->frames);
    // Without stretching, the width alone sets the scale. A 34 x 455 frame of the bar meter in a
    // 17 x 227 component is drawn at 0.5 both ways.
    const float sx = (float) component.getWidth() / fw;
    const float sy = stretched ? (float) component.getHeight() / fh : sx;
    // The offset is negative when the scaled frame is taller than the component: for that meter it
    // is (227 - 227.5) / 2 = -0.25, so the frame overhangs a little at top and bottom.
    const float y0 = stretched ? 0.0f : ((float) component.getHeight() - fh * sy) / 2.0f;
    const auto c = contentOf (name).toFloat();
    // The content box is in frame pixels, so it is scaled and then moved to the component's place.
    // The result is in panel pixels.
    return { (float) component.getX() + c.getX() * sx, (float) component.getY() + y0 + c.getY() * sy, c.getWidth() * sx,
             c.getHeight() * sy };
}

TEST (ArtPlacement, EveryPlacedStripKeepsItsContentInsideItsComponent)
{
    struct Case
    {
        const char* strip;
        float cx, cy, w, h;
        bool stretched;
    };
    const Case cases[] = {
        { "meter_bar", 430.5f, 188.75f, 17.0f, 227.5f, false },   { "meter_bar_bright", 430.5f, 188.75f, 17.0f, 227.5f, false },
        { "meter_peak", 430.5f, 188.75f, 17.0f, 227.5f, false },  { "clip_dark", 580.0f, 174.3f, 157.5f, 12.25f, false },
        { "clip_bright", 580.0f, 174.3f, 157.5f, 12.25f, false }, { "needle0", 583.0f, 119.0f, 130.0f, 59.0f, false },
        { "needle1", 583.0f, 119.0f, 130.0f, 59.0f, false },      { "ring0_dark", 1092.0f, 103.5f, 100.0f, 90.47f, false },
        { "ring1_grey", 76.65f, 103.5f, 100.0f, 90.47f, false },  { "lamp_dark", 509.25f, 314.75f, 43.5f, 43.5f, false },
        { "eqled_green_dark", 1018.5f, 67.25f, 39.5f, 39.5f, true },
    };
    for (const auto& size : panelSizes)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.strip) + " at width " + juce::String (size.W));
            // The bounds are already whole pixels; they become floats for the comparisons, and
            // rounding them back below changes nothing.
            const auto component = placeCentred (size, c.cx, c.cy, c.w, c.h).toFloat();
            const auto content = placedContent (c.strip, component.toNearestInt(), c.stretched);
            // It is the visible content that must fit, not the frame, which may overhang by a
            // fraction of a pixel. The 0.01 absorbs float rounding.
            EXPECT_GE (content.getY(), component.getY() - 0.01f);
            EXPECT_LE (content.getBottom(), component.getBottom() + 0.01f);
            EXPECT_GE (content.getX(), component.getX() - 0.01f);
            EXPECT_LE (content.getRight(), component.getRight() + 0.01f);
        }
}

TEST (ArtPlacement, NeighbouringLampsAndMetersDoNotOverlap)
{
    struct Pair
    {
        const char *left, *right;
        float leftX, rightX, cy, w, h;
        bool stretched;
    };
    // These components overlap by design: the lamps are 39.5 wide but 18.75 apart, and the meters
    // 17 wide but 9.5 apart. The transparent margins of their pictures have to keep the visible
    // parts separate.
    const Pair pairs[] = {
        { "eqled_green_dark", "eqled_yellow_dark", 1018.5f, 1037.25f, 67.25f, 39.5f, 39.5f, true },
        { "eqled_green_bright", "eqled_yellow_bright", 1018.5f, 1037.25f, 67.25f, 39.5f, 39.5f, true },
        { "meter_bar", "meter_bar", 430.5f, 440.0f, 188.75f, 17.0f, 227.5f, false },
        { "meter_bar_grey", "meter_bar_grey", 719.5f, 729.0f, 188.75f, 17.0f, 227.5f, false },
    };
    for (const auto& size : panelSizes)
        for (const auto& p : pairs)
        {
            SCOPED_TRACE (juce::String (p.left) + " at width " + juce::String (size.W));
            const auto a = placedContent (p.left, placeCentred (size, p.leftX, p.cy, p.w, p.h), p.stretched);
            const auto b = placedContent (p.right, placeCentred (size, p.rightX, p.cy, p.w, p.h), p.stretched);
            // The first of a pair is the left one, so comparing its right edge with the other's
            // left edge is enough.
            EXPECT_LE (a.getRight(), b.getX() + 0.01f);
        }
}

TEST (ArtPlacement, RingsAreConcentricWithTheKnobsTheySurround)
{
    struct Case
    {
        int colour;
        float ringX, knobX, knobY;
    };
    // The threshold ring (colour 1) and the O2 ring (colour 0), both 100 x 90.47 at y 103.5.
    const Case cases[] = { { 1, 76.65f, 83.0f, 150.5f }, { 0, 1092.0f, 2113.0f, 148.0f } };
    for (const auto& size : panelSizes)
        for (const auto& c : cases)
            for (int theme = 0; theme < 3; ++theme)
            {
                SCOPED_TRACE ("colour " + juce::String (c.colour) + " theme " + juce::String (theme) + " width "
                              + juce::String (size.W));
                float reading = c.colour == 1 ? 0.0f : 1.0f; // the whole ring lit
                // The ring reads the value through a reference, so the variable has to outlive it.
                CircleLEDComponent ring ([&reading] { return reading; }, c.colour);
                ring.setTheme (theme);
                ring.setBounds (placeCentred (size, c.ringX, 103.5f, 100.0f, 90.47f));
                // The callback is called by hand, so the ring takes its reading before it is
                // rendered and the test need not wait for a timer.
                ring.timerCallback (CircleLEDComponent::pollTimerId);
                // A threshold of 128 leaves out soft glows and shadows, which could widen the box
                // and shift the computed centre.
                const auto ringBox = opaqueBox (guitest::render (ring), 128);
                ASSERT_TRUE (ringBox.has_value());
                // The rendered image has its origin at the component's corner, so the position is
                // added to bring ring and knob into the same panel coordinates.
                const auto ringCentre = arcCentre (*ringBox) + ring.getPosition().toFloat();

                juce::Component panel;
                panel.setSize ((int) size.W, (int) size.H);
                juce::Slider knob;
                LAFs::SliderLAF skin (1, false);
                skin.setTheme (theme);
                // With the value label and the text box both off, no text can enlarge the measured
                // box.
                skin.setValueLabelEnabled (false);
                knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
                knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
                knob.setLookAndFeel (&skin);
                panel.addAndMakeVisible (knob);
                knob.setBounds (placeKnob (size, c.knobX, c.knobY, 144.0f, 170.0f));
                const auto iw = (float) knob.getWidth(), ih = (float) knob.getHeight();
                // The geometry comes from the whole-pixel bounds, so it has to follow setBounds.
                skin.setGeometry (iw, ih, iw, ih, iw / 2.0f, 0.42f * ih);
                knob.setValue (knob.getMaximum(), juce::dontSendNotification); // the whole arc lit
                const auto knobBox = opaqueBox (guitest::render (knob), 128);
                // The skin is declared after the knob and destroyed before it, so the knob must
                // let go of it first. This comes before the assertion, because a failing ASSERT
                // leaves the test at once.
                knob.setLookAndFeel (nullptr);
                ASSERT_TRUE (knobBox.has_value());
                const auto knobCentre = arcCentre (*knobBox) + knob.getPosition().toFloat();

                // The tolerance is 0.75 design units plus half a pixel for rounding: 1.25 pixels
                // at width 1167 and 2 pixels at 2334.
                EXPECT_NEAR (ringCentre.x, knobCentre.x, 0.75f * size.W / 1167.0f + 0.5f);
                EXPECT_NEAR (ringCentre.y, knobCentre.y, 0.75f * size.H / 346.0f + 0.5f);
                // The ring runs outside the knob's own scale.
                EXPECT_GT (ringBox->getWidth(), knobBox->getWidth());
            }
}

TEST (ArtPlacement, StyleTwentyTwoKeysLieInTheirClickArea)
{
    // The button takes clicks in x 0.35 ... 0.65 and y 0.12 ... 0.42 of its 172 x 155 frame.
    for (const char* name : { "btn22_dark", "btn22_bright", "btn22_grey" })
    {
        const auto* strip = art::findStrip (name);
        ASSERT_NE (strip, nullptr) << name;
        const auto frames = art::loadFrames (name, strip->frames);
        // The strip must have three frames, and each of them is checked, so no state of the key
        // may reach outside the click area.
        ASSERT_EQ (frames.size(), 3) << name;
        for (int k = 0; k < frames.size(); ++k)
        {
            const auto& frame = frames.getReference (k);
            const float w = (float) frame.getWidth(), h = (float) frame.getHeight();
            int inside = 0, outside = 0;
            for (int y = 0; y < frame.getHeight(); ++y)
                for (int x = 0; x < frame.getWidth(); ++x)
                {
                    // In a 172 x 155 frame the area runs from 60.2 to 111.8 across and from 18.6
                    // to 65.1 down, which takes in columns 61 to 111 and rows 19 to 65.
                    const bool clickable = (float) x >= w * 0.35f && (float) y >= h * 0.12f
                                           && (float) x < w * 0.35f + w * 0.3f && (float) y < h * 0.12f + h * 0.3f;
                    const auto alpha = frame.getPixelAt (x, y).getAlpha();
                    (clickable ? inside : outside) += alpha > 0 ? 1 : 0;
                }
            // A single pixel of any opacity outside the area fails, shadows included.
            EXPECT_EQ (outside, 0) << name << " frame " << k;
            // More than half of the area must be drawn: 51.6 * 46.5 * 0.5 is cut to 1199 pixels.
            // An empty frame would otherwise pass the check above.
            EXPECT_GT (inside, (int) (w * 0.3f * h * 0.3f * 0.5f)) << name << " frame " << k;
        }
    }
}

TEST (ArtPlacement, FreeStandingPicturesAreNotCutAtTheirFrameEdges)
{
    // Knobs, faders, keys, lamps, needles, rings and markers stand on a transparent ground; their
    // shadows and glows must end inside the frame.
    for (const auto& strip : art::strips)
    {
        using K = art::Kind;
        // Kinds not listed here may fill their frame to the edge, so they are left out.
        const bool freeStanding = strip.kind == K::knob || strip.kind == K::fader || strip.kind == K::hfader
                                  || strip.kind == K::selector || strip.kind == K::key || strip.kind == K::lamp
                                  || strip.kind == K::needle || strip.kind == K::ring || strip.kind == K::peak;
        if (! freeStanding)
            continue;
        SCOPED_TRACE (strip.name);
        const auto frames = art::loadFrames (strip.name, strip.frames);
        int worst = 0;
        for (const auto& frame : frames)
        {
            const int w = frame.getWidth(), h = frame.getHeight();
            // The outermost rows and columns are enough: a shadow cut off by the frame shows up as
            // alpha on its border. The highest value over all frames of the strip is kept.
            for (int x = 0; x < w; ++x)
                worst = juce::jmax (worst, (int) frame.getPixelAt (x, 0).getAlpha(), (int) frame.getPixelAt (x, h - 1).getAlpha());
            for (int y = 0; y < h; ++y)
                worst = juce::jmax (worst, (int) frame.getPixelAt (0, y).getAlpha(), (int) frame.getPixelAt (w - 1, y).getAlpha());
        }
        // Alpha 8 of 255 is about 3 %, which allows for the last faint trace of a soft shadow.
        EXPECT_LE (worst, 8);
    }
}

TEST (ArtPlacement, VuBoxesShowTheirFaceColourInTheirThemesHousing)
{
    const char* themes[] = { "dark", "bright", "grey" };
    const char* colours[] = { "black", "yellow", "blue" };
    int housing[3] = {};
    for (int t = 0; t < 3; ++t)
        for (int c = 0; c < 3; ++c)
        {
            const auto name = juce::String ("vubox_") + themes[t] + "_" + colours[c];
            SCOPED_TRACE (name);
            const auto* strip = art::findStrip (name.toStdString());
            ASSERT_NE (strip, nullptr);
            EXPECT_EQ (strip->width, 338);
            EXPECT_EQ (strip->height, 339);
            EXPECT_EQ (strip->frames, 1);
            EXPECT_EQ (strip->theme, t);
            const auto image = art::loadImage (name.toStdString());
            ASSERT_TRUE (image.isValid());
            // A plain part of the face, left of the scale, and of the housing, left of the face.
            const auto face = image.getPixelAt (40, 160);
            const auto shell = image.getPixelAt (7, 170);
            // The face must be opaque, or the colour checks below would depend on what lies behind
            // the picture.
            EXPECT_EQ (face.getAlpha(), 255);
            // Black is judged by brightness alone, yellow by red and green both standing clear of
            // blue, and blue by its lead over red. The margins leave room for shading.
            if (c == 0)
                EXPECT_LT (guitest::brightness (face), 120);
            else if (c == 1)
                EXPECT_TRUE (face.getRed() > face.getBlue() + 60 && face.getGreen() > face.getBlue() + 30);
            else
                EXPECT_GT ((int) face.getBlue(), (int) face.getRed() + 20);
            // Each face colour overwrites its theme's entry, so the value of the blue box remains
            // for the comparison after the loops.
            housing[t] = guitest::brightness (shell);
        }
    EXPECT_GT (housing[1], housing[2]); // bright above grey above dark
    EXPECT_GT (housing[2], housing[0]);
}
} // namespace


namespace
{
TEST (ArtPlacement, MetersAndValueBoxesShowTheStripOfTheirTheme)
{
    // The meters get constant readings, so the theme is what changes from pass to pass.
    meters::IOMeter level ([] { return -20.0f; }, [] { return -10.0f; });
    meters::BrickwallLimiterGRMeter limiter ([] { return 3.0f; }, [] { return 0.0f; }, [] { return 0.0f; });
    LabelSliderLAF valueBox (" dB", 0);
    std::set<juce::String> bars, boxes;
    std::vector<juce::Image> firstFrames;
    for (int theme = 0; theme < 3; ++theme)
    {
        SCOPED_TRACE (theme);
        level.setTheme (theme);
        limiter.setTheme (theme);
        valueBox.setTheme (theme);
        // The expected name comes from the same lookup in each theme, so this alone would pass if
        // the lookup gave one name for all three. The sets below rule that out.
        EXPECT_EQ (level.getBarStripName(), art::themedName ("meter_bar", theme));
        EXPECT_EQ (limiter.getStripName(), art::themedName ("limiter_box", theme));
        EXPECT_EQ (level.getNumBarFrames(), 65);
        EXPECT_EQ (level.getNumPeakFrames(), 33);
        EXPECT_EQ (limiter.getNumFrames(), 99);
        ASSERT_EQ (valueBox.getFrames().size(), 101);
        bars.insert (level.getBarStripName());
        boxes.insert (limiter.getStripName());
        // The frames are flattened to one fixed size, so that they can be compared pixel by pixel
        // after the loop.
        firstFrames.push_back (guitest::flatten (valueBox.getFrames()[0], 104, 34));
    }
    // A set drops repeated names, so a size of 3 means that each theme picked a strip of its own.
    EXPECT_EQ (bars.size(), 3u);
    EXPECT_EQ (boxes.size(), 3u);
    EXPECT_FALSE (guitest::samePixels (firstFrames[0], firstFrames[1]));
    EXPECT_FALSE (guitest::samePixels (firstFrames[1], firstFrames[2]));
}
} // namespace


namespace
{
// Looks in JUCE's image cache without decoding anything, so asking does not change the answer. A
// name without embedded data also gives false.
bool isDecoded (const char* name)
{
    int size = 0;
    const auto* data = Z47BinaryData::getNamedResource ((juce::String (name) + "_png").toRawUTF8(), size);
    // JUCE's cache keys an image loaded from memory by the address of its data, so the same key is
    // built here from the embedded resource.
    return data != nullptr && juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) data).isValid();
}

TEST (ArtPlacement, ASkinSwitchedBeforeItsFirstPaintDecodesOnlyTheStripItShows)
{
    // The cache is shared by the whole process, so strips left there by earlier tests are dropped
    // first. The two assertions then confirm a clean start; without them the later checks could
    // report an old decode.
    juce::ImageCache::releaseUnusedImages();
    ASSERT_FALSE (isDecoded ("knob4_bright"));
    ASSERT_FALSE (isDecoded ("knob4_grey"));

    juce::Component panel;
    panel.setSize (1167, 346);
    juce::Slider knob;
    LAFs::SliderLAF skin (4, false); // built in the bright theme
    skin.setTheme (0);
    // The skin passes through three themes before it is painted, and no change of theme may load a
    // picture by itself.
    skin.setTheme (2);
    skin.setValueLabelEnabled (false);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setLookAndFeel (&skin);
    panel.addAndMakeVisible (knob);
    knob.setBounds (0, 0, 57, 57);
    // By now the skin is attached and the knob is laid out, and the strip must still be waiting
    // for the first paint.
    skin.setGeometry (57.0f, 57.0f, 0, 0, 0, 0);
    EXPECT_FALSE (isDecoded ("knob4_grey"));
    // Rendering paints the knob, which is the first real use of the frames; the image returned is
    // not needed.
    guitest::render (knob);
    knob.setLookAndFeel (nullptr);
    EXPECT_TRUE (isDecoded ("knob4_grey"));
    // The theme the skin was built in was never painted, so its strip must not have been decoded
    // at any point.
    EXPECT_FALSE (isDecoded ("knob4_bright"));
}
} // namespace

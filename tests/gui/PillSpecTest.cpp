/*
 * Checks how a pill button is laid out and painted from its spec. The drawing tests render a pill
 * into a memory image and probe single pixels or compare whole pictures, while the label tests
 * check splitting, measuring and fitting of the text without painting. Both rest on the same
 * geometry: the pill is inset by half a pixel on each side, so its inner size is one less than its
 * bounds, and text gaps and margins are fractions of that inner height. Changing such a fraction
 * in the drawing code moves the expected positions here too.
 */
#include "gui/controls/PillSpec.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The image starts fully transparent, so whatever shows up was painted by drawPill. Two renders
// can only be compared as whole pictures when they use the same size.
juce::Image renderPill (const PillSpec& spec, int w = 120, int h = 40, bool highlighted = false, bool down = false)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    drawPill (g, { 0.0f, 0.0f, (float) w, (float) h }, spec, highlighted, down);
    return image;
}

// Compares the colour channels only; alpha is left out. The tolerance absorbs antialiasing and the
// small gradient step between the probed row and the true end of the gradient.
void expectNear (juce::Colour c, juce::uint32 argb, int tolerance)
{
    const auto e = juce::Colour (argb);
    EXPECT_NEAR (c.getRed(), e.getRed(), tolerance);
    EXPECT_NEAR (c.getGreen(), e.getGreen(), tolerance);
    EXPECT_NEAR (c.getBlue(), e.getBlue(), tolerance);
}

TEST (PillDrawing, GradientRunsFromTheStateTopToBottomColour)
{
    struct Case
    {
        bool on;
        int alert;
        int state;
    };
    // The state picks the colour pair. Off gives 0 even with an alert, on gives 1, and only on
    // together with alert 1 gives 2; alert 2 leaves the on colours as they are.
    for (auto c : { Case { false, 0, 0 }, Case { false, 1, 0 }, Case { true, 0, 1 }, Case { true, 1, 2 }, Case { true, 2, 1 } })
    {
        SCOPED_TRACE (juce::String (c.on ? "on" : "off") + " alert " + juce::String (c.alert));
        PillSpec spec;
        spec.on = c.on;
        spec.alert = c.alert;
        const auto image = renderPill (spec);
        // Rows just inside the edge and just above the bottom, at the centre column.
        expectNear (image.getPixelAt (60, 3), pillColours::gradientTop[(size_t) c.state], 8);
        expectNear (image.getPixelAt (60, 36), pillColours::gradientBottom[(size_t) c.state], 8);
        EXPECT_GT (guitest::brightness (image.getPixelAt (60, 3)), guitest::brightness (image.getPixelAt (60, 36)));
    }
}

TEST (PillDrawing, LevelBarCoversItsShareOfTheWidth)
{
    PillSpec plain;
    const auto base = renderPill (plain);
    // Zero and negative fills must leave the picture identical to a pill whose fill was never set.
    for (float fill : { 0.0f, -1.0f })
    {
        PillSpec spec;
        spec.fill = fill;
        EXPECT_TRUE (guitest::samePixels (renderPill (spec), base));
    }

    // At half fill the bar ends near x = 60 of 120, so x = 30 lies inside it and x = 90 must keep
    // exactly the bare pill's pixel.
    PillSpec half;
    half.fill = 0.5f;
    const auto halfImage = renderPill (half);
    EXPECT_GT (guitest::brightness (halfImage.getPixelAt (30, 20)), guitest::brightness (base.getPixelAt (30, 20)) + 20);
    EXPECT_EQ (halfImage.getPixelAt (90, 20), base.getPixelAt (90, 20));

    // A fill above 1 still lights the right end at x = 110.
    PillSpec over;
    over.fill = 3.0f;
    EXPECT_GT (guitest::brightness (renderPill (over).getPixelAt (110, 20)), guitest::brightness (base.getPixelAt (110, 20)) + 20);
}

TEST (PillDrawing, VeilBrightensHoverAndMoreSoWhenPressed)
{
    PillSpec spec;
    const auto plain = guitest::brightness (renderPill (spec).getPixelAt (60, 20));
    const auto hover = guitest::brightness (renderPill (spec, 120, 40, true, false).getPixelAt (60, 20));
    const auto pressed = guitest::brightness (renderPill (spec, 120, 40, true, true).getPixelAt (60, 20));
    // Pressed without hover must look the same as pressed with hover, so the two veils replace
    // each other rather than add up.
    const auto pressedOnly = guitest::brightness (renderPill (spec, 120, 40, false, true).getPixelAt (60, 20));
    EXPECT_GT (hover, plain + 20);
    EXPECT_GT (pressed, hover + 20);
    EXPECT_EQ (pressed, pressedOnly);
}

TEST (PillDrawing, LedDotAndMarkUseTheStateInk)
{
    PillSpec spec;
    spec.led = true;
    spec.on = true;
    const auto image = renderPill (spec);
    // Height 40 less the half-pixel inset on both sides. The dot's centre lies 0.62 of this from
    // the left edge: 0.5 + 24.18, which is pixel 24.
    const float inner = 39.0f;
    const int dotX = (int) (0.5f + 0.62f * inner), dotY = 20;
    expectNear (image.getPixelAt (dotX, dotY), pillColours::ink[1], 30);

    // The same pixel without the LED shows the pill's own fill, which proves that the ink colour
    // above comes from the dot.
    PillSpec noLed;
    noLed.on = true;
    expectNear (renderPill (noLed).getPixelAt (dotX, dotY), 0xff1d3424, 12);

    // Chevron pointing down: its point lies below the centre line at the right end.
    PillSpec mark;
    mark.mark = 1;
    const auto marked = renderPill (mark);
    // The mark mirrors the LED at the right end: 0.5 + 119 - 24.18 gives pixel 95.
    const int mx = (int) std::round (0.5f + 119.0f - 0.62f * inner);
    EXPECT_GT (guitest::brightness (marked.getPixelAt (mx, 23)), guitest::brightness (renderPill (PillSpec {}).getPixelAt (mx, 23)) + 100);
}

TEST (PillDrawing, IconReplacesLabelAndValue)
{
    // An icon wins over text, so adding a label and a value must not change a single pixel. The
    // second check makes sure the icon draws something at all, as otherwise two blank pills would
    // pass.
    PillSpec icon;
    icon.icon = 2;
    PillSpec iconWithText = icon;
    iconWithText.label = "RAW>CLP";
    iconWithText.value = "+3.0";
    EXPECT_TRUE (guitest::samePixels (renderPill (icon), renderPill (iconWithText)));
    EXPECT_FALSE (guitest::samePixels (renderPill (icon), renderPill (PillSpec {})));

    // Kinds outside 1..5 draw nothing on the gradient.
    PillSpec unknown;
    unknown.icon = 9;
    EXPECT_TRUE (guitest::samePixels (renderPill (unknown), renderPill (PillSpec {})));
}

TEST (PillDrawing, ValueTextIsGreenOrRedWhateverTheState)
{
    // The pill stays off in both rounds, so the alert alone turns the value text red.
    for (int alert : { 0, 1 })
    {
        PillSpec spec;
        spec.value = "888";
        spec.alert = alert;
        const auto image = renderPill (spec, 160, 40);
        // Glyph edges are antialiased and their position depends on the font, so the whole image
        // is searched for the pixel with the largest lead of the wanted channel over the other.
        int best = 0;
        juce::Colour strongest;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 160; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const auto score = alert == 1 ? c.getRed() - c.getGreen() : c.getGreen() - c.getRed();
                if (score > best)
                {
                    best = score;
                    strongest = c;
                }
            }
        EXPECT_GT (best, 60) << "alert " << alert;
    }
}

TEST (PillLabel, SegmentsSplitAtEveryChevronMark)
{
    struct Case
    {
        const char* label;
        juce::StringArray expected;
    };
    // An empty label gives no segments at all, but a mark at either end keeps an empty segment
    // beside it, so the number of chevrons is always one less than the number of segments.
    const Case cases[] = { { "", {} },
                           { "RAW", { "RAW" } },
                           { "RAW>CLP>S/C", { "RAW", "CLP", "S/C" } },
                           { ">A", { "", "A" } },
                           { "A>", { "A", "" } } };
    for (const auto& c : cases)
    {
        PillSpec spec;
        spec.label = c.label;
        EXPECT_EQ (splitPillLabel (spec), c.expected) << c.label;
    }
}

TEST (PillLabel, MeasuredWidthAddsTheChevronStepsAndTheValueColumn)
{
    const float h = 20.0f;
    const auto font = makePanelFont (h, 1.0f);
    const auto w = [&] (const char* s) { return measureTextWidth (s, font); };
    ASSERT_GT (w ("RAW"), 0.0f);

    PillSpec spec;
    spec.label = "RAW>CLP>S/C";
    // Two chevrons join three segments, each taking 0.48 of the height: 2 * 0.48 * 20 = 19.2 on
    // top of the text.
    EXPECT_NEAR (measurePillLabel (spec, h, 1.0f), w ("RAW") + w ("CLP") + w ("S/C") + 2.0f * 0.48f * h, 0.01f);

    spec.label = "GAIN";
    EXPECT_NEAR (measurePillLabel (spec, h, 1.0f), w ("GAIN"), 0.01f);
    spec.value = "1";
    // The column is as wide as the sample, not the shown value, so the layout stays put while the
    // value changes. The gap of 0.3 * 20 = 6 separates it from the label.
    spec.widthSample = "+24.0";
    EXPECT_NEAR (measurePillLabel (spec, h, 1.0f), w ("GAIN") + w ("+24.0") + 0.3f * h, 0.01f);

    // Without a label there is no gap, and without a sample the value itself sets the width.
    PillSpec valueOnly;
    valueOnly.value = "3.0";
    EXPECT_NEAR (measurePillLabel (valueOnly, h, 1.0f), w ("3.0"), 0.01f);

    EXPECT_FLOAT_EQ (measureTextWidth ("", font), 0.0f);
    // Resetting the spec drops the value and sample set above, which would otherwise widen the
    // result. The LED and the mark together add 2 * 1.05 * 20 = 42, and the text width is rounded
    // up first.
    spec = {};
    spec.label = "GAIN";
    spec.led = true;
    spec.mark = 2;
    EXPECT_FLOAT_EQ (spec.preferredWidth (h), std::ceil (w ("GAIN")) + 1.0f + 2.0f * 1.05f * h);
}

TEST (PillLabel, NarrowPillsSqueezeTheTextDownToHalfScale)
{
    PillSpec spec;
    spec.label = "RAW>CLP>S/C";
    // The pills below are 20 high, so their text is laid out for an inner height of 19.
    const auto natural = measurePillLabel (spec, 19.0f, 1.0f);

    // Spare room never stretches the text beyond its natural width.
    const auto roomy = fitPillLabel ({ 0.0f, 0.0f, natural + 100.0f, 20.0f }, spec);
    EXPECT_FLOAT_EQ (roomy.scale, 1.0f);

    const auto available = 0.8f * natural;
    // Adds back what the fit takes away, 1 for the inset and a margin of 5.7 at each end, so that
    // exactly 0.8 of the natural width is left for the text.
    const auto squeezed = fitPillLabel ({ 0.0f, 0.0f, available + 1.0f + 2.0f * 0.3f * 19.0f, 20.0f }, spec);
    EXPECT_NEAR (squeezed.scale, 0.8f, 0.01f);

    // Here the margins alone exceed the width, and the scale stops at 0.5 instead of reaching zero
    // or going negative.
    const auto tight = fitPillLabel ({ 0.0f, 0.0f, 10.0f, 20.0f }, spec);
    EXPECT_FLOAT_EQ (tight.scale, 0.5f);
}

TEST (PillLabel, ValueColumnSitsAtTheRightEndOfTheCentredBlock)
{
    PillSpec spec;
    spec.label = "IN";
    spec.value = "1";
    spec.widthSample = "+24.0";
    const juce::Rectangle<float> bounds (10.0f, 0.0f, 200.0f, 21.0f);
    const auto fit = fitPillLabel (bounds, spec);
    const auto m = measurePillLabel (spec, 20.0f, 1.0f);
    // The inner pill runs from 10.5 to 209.5. With margins of 6 the text area is 16.5 to 203.5, so
    // the block of label, gap and value column is centred on 110.
    EXPECT_NEAR (fit.labelX + m / 2.0f, (10.5f + 0.3f * 20.0f + 10.5f + 199.0f - 0.3f * 20.0f) / 2.0f, 0.01f);
    EXPECT_NEAR (fit.valueX + fit.valueWidth, fit.labelX + m, 0.01f);
    EXPECT_NEAR (fit.valueWidth, measureTextWidth ("+24.0", makePanelFont (20.0f, 1.0f)), 0.01f);
}

// Far below any real size a pill and its icons paint only next to where they were asked to, and
// leave the context as they found it (the fill bar clips inside a saved state).
TEST (PillDrawing, TinyPillsDrawWithoutFailing)
{
    PillSpec spec;
    spec.label = "A>B";
    spec.led = true;
    spec.mark = 1;
    spec.fill = 0.5f;
    spec.value = "1";
    for (float h : { 0.0f, 0.5f, 1.0f })
    {
        const juce::Rectangle<float> bounds (4.0f, 4.0f, 3.0f, h);
        const juce::Point<float> iconCentre (11.0f, 11.0f);
        // Painted last and away from both the pill and the icons. If drawing left a clip region
        // behind, these white pixels would be missing.
        const juce::Rectangle<int> marker (14, 0, 2, 2);
        juce::Image image (juce::Image::ARGB, 16, 16, true, juce::SoftwareImageType());
        {
            // The inner block ends the graphics context before any pixel is read.
            juce::Graphics g (image);
            drawPill (g, bounds, spec, true, true);
            for (int kind = 1; kind <= 5; ++kind)
                drawPillIcon (g, kind, iconCentre, 0.0f);
            g.setColour (juce::Colours::white);
            g.fillRect (marker);
        }

        const auto pillArea = bounds.expanded (1.0f);
        // Icons of size zero may touch a 4 by 4 area around their centre. Pixels there are neither
        // required nor forbidden.
        const auto iconArea = juce::Rectangle<float> (4.0f, 4.0f).withCentre (iconCentre);
        int pillPixels = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const juce::Rectangle<float> pixel ((float) x, (float) y, 1.0f, 1.0f);
                const auto alpha = image.getPixelAt (x, y).getAlpha();
                if (marker.contains (x, y))
                {
                    EXPECT_EQ (image.getPixelAt (x, y), juce::Colour (juce::Colours::white)) << h << " at " << x << "," << y;
                }
                else if (pixel.intersects (pillArea))
                {
                    pillPixels += alpha > 0 ? 1 : 0;
                }
                else if (! pixel.intersects (iconArea))
                {
                    EXPECT_EQ (alpha, 0) << "painted outside at " << x << "," << y << " for height " << h;
                }
            }
        // Even at height 0 something must be painted within one pixel of the bounds.
        EXPECT_GT (pillPixels, 0) << "no pill drawn at height " << h;
    }
}
} // namespace

namespace
{
TEST (PillDrawing, SegmentsAreJoinedByFilledTriangles)
{
    PillSpec spec;
    spec.label = "RAW>CLP>S/C";
    const juce::Rectangle<float> bounds (0.0f, 0.0f, 260.0f, 41.0f);
    juce::Image image (juce::Image::ARGB, 260, 41, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        drawPill (g, bounds, spec, false, false);
    }
    const float h = 40.0f;
    const auto fit = fitPillLabel (bounds, spec);
    // The font needs the fitted scale, or the segment widths added up below would drift away from
    // the drawn text.
    const auto font = makePanelFont (h, fit.scale);
    // Centroid of each triangle: 0.0864, 0.0864 and 0.4128 of the height past the segment's end.
    auto x = fit.labelX;
    for (const char* segment : { "RAW", "CLP" })
    {
        x += measureTextWidth (segment, font);
        // The average of the three corners is 0.1952 of the height, about 7.8 pixels past the
        // segment's end. An outlined chevron would leave this point dark, so the test tells filled
        // from stroked.
        const auto centroid = x + (0.0864f + 0.0864f + 0.4128f) / 3.0f * h;
        const auto c = image.getPixelAt ((int) centroid, (int) (0.5f + h / 2.0f));
        EXPECT_GT (guitest::brightness (c), 3 * 180) << segment;
        x += 0.48f * h;
    }
}
} // namespace

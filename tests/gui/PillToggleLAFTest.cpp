/*
 * Paints a toggle button through its skin, off and then on, and checks each picture against the
 * same pill drawn directly with drawPill. The two pictures are then compared by ink colour, so a
 * skin that ignored the toggle state would fail even if its pill were otherwise well drawn.
 */
#include "gui/controls/PillToggleLAF.h"

#include "gui/controls/PillSpec.h"

#include "GuiTestSupport.h"
#include "RepaintProbe.h"

#include <gtest/gtest.h>

namespace
{
// Pixels of the image within a few steps of the colour on every channel.
int pixelsNear (const juce::Image& image, juce::uint32 argb)
{
    const auto c = juce::Colour (argb);
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // A channel value of 200 accepts 194 to 206. The alpha test leaves out edge pixels
            // blended with the transparent background.
            count += std::abs (p.getRed() - c.getRed()) <= 6 && std::abs (p.getGreen() - c.getGreen()) <= 6
                             && std::abs (p.getBlue() - c.getBlue()) <= 6 && p.getAlpha() == 0xff
                         ? 1
                         : 0;
        }
    return count;
}
} // namespace

TEST (PillToggleSkin, DrawsItsLabelLitWhileOn)
{
    PillToggleLAF skin;
    skin.label = "LMTR";
    skin.outline = true;
    juce::ToggleButton button ("brickbtn");
    button.setLookAndFeel (&skin);
    button.setSize (70, 24);
    juce::Image renders[2];
    for (bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        const auto image = guitest::render (button);
        // Slot 0 keeps the off picture and slot 1 the on picture, the same order as the two inks
        // in pillColours::ink.
        renders[on ? 1 : 0] = image;
        guitest::saveRender (image, on ? "pill_toggle_on" : "pill_toggle_off");
        PillSpec spec;
        spec.label = "LMTR";
        spec.on = on;
        spec.outline = true;
        juce::Image expected (juce::Image::ARGB, 70, 24, true, juce::SoftwareImageType());
        {
            // The inner scope ends the Graphics object before the image is read.
            juce::Graphics g (expected);
            drawPill (g, { 0.0f, 0.0f, 70.0f, 24.0f }, spec, false, false);
        }
        EXPECT_TRUE (guitest::samePixels (image, expected, 1)) << on;
    }
    button.setLookAndFeel (nullptr);

    // The label is inked in the lit colour only while on, in the plain one only while off.
    EXPECT_FALSE (guitest::samePixels (renders[0], renders[1], 1));
    const auto plain = pillColours::ink[0], lit = pillColours::ink[1];
    EXPECT_GT (pixelsNear (renders[1], lit), 10);
    EXPECT_EQ (pixelsNear (renders[1], plain), 0);
    EXPECT_GT (pixelsNear (renders[0], plain), 10);
    EXPECT_EQ (pixelsNear (renders[0], lit), 0);
}

/*
 * Renders the backdrop of an open panel in two stages. takeSnapshot paints a host into an image,
 * shrinks it and blurs it; later paint stretches that picture over the scrim, dims it and draws a
 * shadow round panelBounds. The scrim does not fill snapshot or panelBounds itself, so the owner
 * sets both before a repaint.
 */
#include "gui/browser/SaveScrim.h"

#include "gui/controls/Palette.h"

SaveScrim::SaveScrim()
{
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (false);
    setVisible (false);
}

juce::Image SaveScrim::takeSnapshot (juce::Component& host, const juce::Array<juce::Component*>& skipped)
{
    // A host without a size still gives a valid 1 x 1 image.
    const auto w = juce::jmax (1, host.getWidth()), h = juce::jmax (1, host.getHeight());
    juce::Image full (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (full);
        host.paint (g);
        for (auto* child : host.getChildren())
        {
            if (! child->isVisible() || skipped.contains (child))
                continue;
            // Undoes the origin shift after each child, or the offsets of siblings would add up.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (child->getPosition());
            child->paintEntireComponent (g, true);
        }
        host.paintOverChildren (g);
    }

    // Blurring at a quarter size is cheaper and reaches further: the 5-pixel kernel covers about
    // 20 host pixels.
    const auto small = full.rescaled (juce::jmax (1, w / 4), juce::jmax (1, h / 4), juce::Graphics::highResamplingQuality);
    juce::Image blurred (small.getFormat(), small.getWidth(), small.getHeight(), true);
    juce::ImageConvolutionKernel kernel (5);
    kernel.createGaussianBlur (2.0f);
    kernel.applyToImage (blurred, small, small.getBounds());
    return blurred;
}

void SaveScrim::paint (juce::Graphics& g)
{
    syncPaletteFor (this);
    const auto& p = currentPalette();

    if (snapshot.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImage (snapshot, getLocalBounds().toFloat());
    }
    g.fillAll (p[paletteIndex::shade].withAlpha ((juce::uint8) 0x73));

    if (! panelBounds.isEmpty())
    {
        // The radius follows the panel: 480 wide gives 16, anything under 210 gives 6.
        const juce::DropShadow shadow (p[paletteIndex::shade].withAlpha ((juce::uint8) 0xd9),
                                       juce::jmax (6, panelBounds.getWidth() / 30), {});
        shadow.drawForRectangle (g, panelBounds);
    }
}

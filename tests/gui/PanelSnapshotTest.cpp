#include "gui/editor/ThemeOptions.h"
#include "gui/editor/Z47GUI.h"

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

// Renders the main panel over its background picture in each theme at scale 1 and 2. With the
// environment variable Z47_SNAPSHOT_DIR set, the pictures are written there as
// panel-<theme>[@2x].png for looking at them.
namespace
{
juce::Image renderPanel (Z47GUI& panel, int scale)
{
    panel.setSize (Z47GUI::designWidth * scale, Z47GUI::designHeight * scale);
    juce::Image image (juce::Image::RGB, panel.getWidth(), panel.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (panel.backgroundImage, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    panel.paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST (PanelSnapshot, EveryThemeRendersTheWholePanelOverItsBackground)
{
    const char* themes[] = { "dark", "bright", "grey" };
    const auto folder = juce::SystemStats::getEnvironmentVariable ("Z47_SNAPSHOT_DIR", {});
    for (int theme = 0; theme < 3; ++theme)
    {
        PluginProcessor processor;
        processor.setStateEntry ("preset", "qv_z47_globaltheme", "EXTRA");
        processor.setStateEntry (themes[theme], "qv_z47_theme", "EXTRA");
        Z47GUI panel (processor);
        themeoptions::applyThemeAndMeterOptions (panel);
        ASSERT_TRUE (panel.backgroundImage.isValid()) << themes[theme];
        EXPECT_EQ (panel.backgroundImage.getWidth(), 2334);
        EXPECT_EQ (panel.backgroundImage.getHeight(), 692);

        for (int scale : { 1, 2 })
        {
            const auto image = renderPanel (panel, scale);
            // The face where the threshold knob's disc sits differs from the bare face beside it.
            const float s = (float) scale;
            const auto knob = image.getPixelAt ((int) (77.5f * s), (int) (111.0f * s));
            const auto face = image.getPixelAt ((int) (21.0f * s), (int) (57.0f * s));
            EXPECT_NE (knob.getARGB(), face.getARGB()) << themes[theme] << " x" << scale;
            if (folder.isNotEmpty())
            {
                const auto file = juce::File (folder).getChildFile (juce::String ("panel-") + themes[theme]
                                                                     + (scale == 2 ? "@2x" : "") + ".png");
                file.getParentDirectory().createDirectory();
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (image, out);
            }
        }
    }
}

#include "gui/controls/PillToggleLAF.h"

#include "gui/controls/PillSpec.h"

#include "GuiTestSupport.h"
#include "RepaintProbe.h"

#include <gtest/gtest.h>

TEST (PillToggleSkin, DrawsItsLabelLitWhileOn)
{
    PillToggleLAF skin;
    skin.label = "LMTR";
    skin.outline = true;
    juce::ToggleButton button ("brickbtn");
    button.setLookAndFeel (&skin);
    button.setSize (70, 24);
    for (bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        const auto image = guitest::render (button);
        guitest::saveRender (image, on ? "pill_toggle_on" : "pill_toggle_off");
        PillSpec spec;
        spec.label = "LMTR";
        spec.on = on;
        spec.outline = true;
        juce::Image expected (juce::Image::ARGB, 70, 24, true, juce::SoftwareImageType());
        {
            juce::Graphics g (expected);
            drawPill (g, { 0.0f, 0.0f, 70.0f, 24.0f }, spec, false, false);
        }
        EXPECT_TRUE (guitest::samePixels (image, expected, 1)) << on;
    }
    button.setLookAndFeel (nullptr);
}

// The editor as a window on a real (virtual) display: run under xvfb-run by scripts/test.
#include "gui/editor/PluginEditor.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (OnScreenEditor, FitsTheDisplayItsWindowIsOn)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display: scripts/test runs this under xvfb-run";

    PluginProcessor processor;
    PluginEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    ASSERT_NE (editor.getPeer(), nullptr);

    const auto area = editorsize::displayAreaFor (editor);
    ASSERT_TRUE (area.has_value());
    EXPECT_EQ (*area, display->userArea);

    editor.refitToDisplay();
    const auto maximum = editorsize::maxWidthForArea (display->userArea, false);
    EXPECT_EQ (editor.constrainer.getMaximumWidth(), maximum);
    EXPECT_EQ (editor.getWidth(), juce::jmin (1167, maximum));
    EXPECT_FALSE (editor.displayChanged());

    // Buttons never take the keyboard focus, even in a window that has it.
    for (auto* button : { static_cast<juce::Button*> (&editor.gearButton), static_cast<juce::Button*> (&editor.abButton),
                          static_cast<juce::Button*> (&editor.routingTab) })
    {
        button->grabKeyboardFocus();
        EXPECT_FALSE (button->hasKeyboardFocus (false)) << button->getName();
    }
    editor.removeFromDesktop();
}

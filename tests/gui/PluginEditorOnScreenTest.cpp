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

TEST (OnScreenHelpStrip, WindowEventsOfChildrenReachTheStripAndAHeldButtonFreezesIt)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display: scripts/test runs this under xvfb-run";

    const auto saved = tooltipSetting.load();
    tooltipSetting = 1;
    {
        PluginProcessor processor;
        PluginEditor editor (processor);
        editor.addToDesktop (0);
        editor.setVisible (true);
        auto* peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);

        const auto send = [&] (juce::Component& over, juce::ModifierKeys mods) {
            const auto at = editor.getLocalPoint (&over, over.getLocalBounds().getCentre()).toFloat();
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        };

        // A move over a child reaches the editor's handlers through the window.
        send (editor.gearButton, {});
        EXPECT_EQ (editor.hoveredHelpKey, "tt_menu");
        EXPECT_EQ (editor.helpText, processor.getHelpText ("tt_menu"));

        // While the button is held, entering and leaving change nothing.
        send (editor.gearButton, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        ASSERT_TRUE (juce::Desktop::getInstance().getMainMouseSource().getCurrentModifiers().isAnyMouseButtonDown());
        const auto at = editor.abButton.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent enterAb (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation,
                                        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                        juce::MouseInputSource::defaultTiltY, &editor.abButton, &editor.abButton, now,
                                        at, now, 1, false);
        editor.mouseEnter (enterAb);
        editor.mouseExit (enterAb);
        EXPECT_EQ (editor.hoveredHelpKey, "tt_menu");
        EXPECT_EQ (editor.helpText, processor.getHelpText ("tt_menu"));

        send (editor.gearButton, {});
        editor.removeFromDesktop();
    }
    tooltipSetting = saved;
}

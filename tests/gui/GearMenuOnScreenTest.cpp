// The gear menu's warning window and the help line under the real mouse: they need a display, so
// scripts/test runs them under xvfb-run.
#include "gui/editor/PluginEditor.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
juce::Array<juce::DialogWindow*> warningWindows()
{
    juce::Array<juce::DialogWindow*> found;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            if (window->getName() == "WARNING")
                found.add (window);
    return found;
}
} // namespace

TEST (OnScreenGearMenu, AMissingGuideShowsTheWarningWindowOncePerChoice)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display: scripts/test runs this under xvfb-run";

    PluginProcessor processor;
    auto editor = std::make_unique<PluginEditor> (processor);
    ASSERT_FALSE (juce::File (editor->guidePaths[0]).exists());

    editor->handleGearMenuItem (4);
    auto windows = warningWindows();
    ASSERT_EQ (windows.size(), 1);
    auto* first = windows[0];
    EXPECT_EQ (editor->warningWindow.getComponent(), first);
    auto* label = dynamic_cast<juce::Label*> (first->getContentComponent());
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "File does not exist!");
    EXPECT_TRUE (label->getJustificationType() == juce::Justification::centred);
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xfff5f5f5));
    EXPECT_TRUE (first->isResizable());
    EXPECT_TRUE (first->isUsingNativeTitleBar());

    // A folder where the guide should be is no guide either; the editor remembers the last window.
    const juce::File folderGuide (editor->guidePaths[3]);
    ASSERT_TRUE (folderGuide.createDirectory());
    editor->handleGearMenuItem (11);
    windows = warningWindows();
    ASSERT_EQ (windows.size(), 2);
    auto* second = editor->warningWindow.getComponent();
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, first);
    folderGuide.deleteRecursively();

    // Closing the editor deletes the last one; the first one owns itself.
    editor.reset();
    windows = warningWindows();
    ASSERT_EQ (windows.size(), 1);
    EXPECT_EQ (windows[0], first);
    delete first;
}

TEST (OnScreenHelpLine, TheEmptyPartOfTheBandExplainsTheHelpLine)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display: scripts/test runs this under xvfb-run";

    loadUserSettingsOnce(); // so that the processor reads nothing over the switch set here
    const auto saved = tooltipSetting.load();
    tooltipSetting = 1;
    {
        PluginProcessor processor;
        PluginEditor editor (processor);
        editor.setTopLeftPosition (40, 40);
        editor.addToDesktop (0);
        editor.setVisible (true);
        ASSERT_TRUE (editor.isShowing());

        const auto spot = editor.stripArea().getCentre().toInt();
        juce::Desktop::setMousePosition (editor.localPointToGlobal (spot));
        if (editor.getMouseXYRelative() != spot)
            GTEST_SKIP() << "the display does not move the pointer";

        editor.timerCallback (PluginEditor::pollTimerId);
        EXPECT_EQ (editor.hoveredHelpKey, "tt_helpstrip");
        EXPECT_EQ (editor.helpText, processor.getHelpText ("tt_helpstrip"));

        // Over the gear button the button's key shows.
        const auto gear = editor.getLocalArea (&editor.gearButton, editor.gearButton.getLocalBounds()).getCentre();
        juce::Desktop::setMousePosition (editor.localPointToGlobal (gear));
        editor.timerCallback (PluginEditor::pollTimerId);
        EXPECT_EQ (editor.hoveredHelpKey, "tt_menu");
        editor.removeFromDesktop();
    }
    tooltipSetting = saved;
}

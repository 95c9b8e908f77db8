// The browser in an editor window on a real (virtual) display: where the keyboard focus goes.
#include "gui/browser/BankFixture.h"
#include "gui/browser/QVBankBrowser.h"
#include "gui/editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using browsertest::Bank;

TEST (OnScreenBrowser, OpeningFocusesThePresetListAndTheKeysLeadFromThere)
{
    // Focus needs a real window, so without a display the test is skipped and not failed.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display: run under xvfb-run";

    Bank bank;
    bank.preset ("Keys/Rhodes", 3.0f);
    bank.preset ("Keys/Wurli", 4.0f);
    PluginProcessor processor;
    PluginEditor editor (processor);
    // Gives the editor a native window of its own. A component that is not on screen cannot take
    // the keyboard focus.
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto& browser = *editor.bankBrowser;

    browser.setBrowserVisible (true);
    EXPECT_TRUE (browser.getPresetList().hasKeyboardFocus (true));
    // The buttons must refuse focus even when asked for it, so that the list keys keep working
    // after a click on one. Passing false asks about the button itself and not its children.
    for (auto* button : browser.bottomButtons())
    {
        button->grabKeyboardFocus();
        EXPECT_FALSE (button->hasKeyboardFocus (false)) << button->getName();
    }

    // Left to the folders, down to Keys, Right loads its first preset.
    browser.getPresetList().grabKeyboardFocus();
    EXPECT_TRUE (browser.getPresetList().keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_TRUE (browser.getCategoryList().hasKeyboardFocus (true));
    EXPECT_TRUE (browser.wasFolderClickedLast());
    const auto keys = browser.indexOfFolder (Bank::root().getChildFile ("Keys").getFullPathName());
    // Folder index keys sits at row keys + 2, so keys + 1 is the row just above it and one Down
    // lands on Keys.
    browser.getCategoryList().selectRow (keys + 1);
    EXPECT_TRUE (browser.getCategoryList().keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (browser.getSelectedFolder(), keys);
    EXPECT_TRUE (browser.getCategoryList().keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (processor.getLoadedPresetName(), "Rhodes");
    EXPECT_TRUE (browser.getPresetList().hasKeyboardFocus (true));

    // Return loads the selection and closes; Escape in an empty search box closes too.
    browser.getPresetList().selectRow (1);
    EXPECT_TRUE (browser.getPresetList().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (processor.getLoadedPresetName(), "Wurli");
    EXPECT_FALSE (browser.isVisible());

    browser.setBrowserVisible (true);
    browser.getSearchBox().grabKeyboardFocus();
    // The box is empty because no search was typed, which is the case where Escape closes the
    // browser.
    EXPECT_TRUE (browser.getSearchBox().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (browser.isVisible());
    editor.removeFromDesktop();
}

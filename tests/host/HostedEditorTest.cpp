// Opens the editor of the built VST3 and LV2 through JUCE's own hosting. Needs a display (the
// host's window is put on the desktop so that it can be resized); scripts/test runs it under a
// virtual display.
#include "support/TestEnvironment.h"
#include "support/XErrors.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>


namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    juce::VST3PluginFormat format;
    const auto bundle = juce::File (Z47_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 256, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2()
{
    static juce::LV2PluginFormat format; // the instance must not outlive its format's world
    juce::OwnedArray<juce::PluginDescription> found;
    const juce::String bundle = Z47_LV2_BUNDLE;
    for (const auto& id : format.searchPathsForPlugins (juce::FileSearchPath (juce::File (bundle).getParentDirectory().getFullPathName()), false, true))
        format.findAllTypesForFile (found, id);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 256, error);
}

struct OpenEditor
{
    explicit OpenEditor (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
    {
        if (editor != nullptr)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
    }
    ~OpenEditor()
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
    }
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST (HostedEditor, Vst3OpensAtTheDesignSizeKeepsItsWidthAndAnswersATallRequest)
{
    ASSERT_FALSE (juce::Desktop::getInstance().getDisplays().displays.isEmpty()) << "no display";
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    {
        OpenEditor open (*plugin);
        ASSERT_NE (open.editor, nullptr);
        EXPECT_EQ (open.editor->getWidth(), 1167);
        EXPECT_EQ (open.editor->getHeight(), 373);

        open.editor->setSize (1000, 900);
        EXPECT_EQ (open.editor->getWidth(), 1000);
        EXPECT_EQ (open.editor->getHeight(), 320);
    }

    // The width lives in the instance's state: the next editor opens at it.
    OpenEditor again (*plugin);
    ASSERT_NE (again.editor, nullptr);
    EXPECT_EQ (again.editor->getWidth(), 1000);
    EXPECT_EQ (again.editor->getHeight(), 320);
}

TEST (HostedEditor, Lv2OpensAtTheDesignSizeKeepsItsWidthAndAnswersATallRequest)
{
    ASSERT_FALSE (juce::Desktop::getInstance().getDisplays().displays.isEmpty()) << "no display";
    auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);
    {
        OpenEditor open (*plugin);
        ASSERT_NE (open.editor, nullptr);
        EXPECT_EQ (open.editor->getWidth(), 1167);
        EXPECT_EQ (open.editor->getHeight(), 373);

        // The LV2 host keeps its own window at the asked size; the plug-in's answer shows in the
        // size its next editor opens at.
        open.editor->setSize (1000, 900);
    }

    // The width lives in the instance's state: the next editor opens at it.
    OpenEditor again (*plugin);
    ASSERT_NE (again.editor, nullptr);
    EXPECT_EQ (again.editor->getWidth(), 1000);
    EXPECT_EQ (again.editor->getHeight(), 320);
}

int main (int argc, char** argv)
{
    testenv::installTemporaryHome();
    testenv::ignoreXErrors();
    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    testenv::removeTemporaryHome();
    return result;
}

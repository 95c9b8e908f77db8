// Renders the editor without a host or a display into PNG files, one per theme and panel state,
// at scale 1 and 2: <folder>/editor-<theme>[-browser|-routing|-menu|-about|-modkeys][@2x].png.
#include "gui/editor/EditorSize.h"
#include "gui/editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

int renderAll (const juce::File& folder)
{
    // A display large enough for the design size, whatever the machine has.
    editorsize::ScopedTestDisplays display ({ { 0, 0, 3840, 2160 } });
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    int written = 0;
    for (const auto* theme : { "dark", "bright", "grey" })
        for (const auto* state : { "", "browser", "routing", "menu", "about", "modkeys" })
        {
            PluginProcessor processor;
            processor.setStateEntry (theme, "qv_z47_theme", "EXTRA");
            processor.setStateEntry (juce::String (state) == "routing" ? "1" : "0", "qv_z47_routing_open", "EXTRA");
            PluginEditor editor (processor);
            if (juce::String (state) == "browser")
                editor.bankBrowser->setBrowserVisible (true);
            if (juce::String (state) == "menu")
                editor.showGearMenu();
            if (juce::String (state) == "about")
            {
                editor.showAbout();
                editor.timerCallback (PluginEditor::pollTimerId); // the tick that shows it
            }
            if (juce::String (state) == "modkeys")
                editor.showModKeysCard();

            const auto stem = juce::String ("editor-") + theme + (*state != 0 ? juce::String ("-") + state : juce::String());
            for (const float scale : { 1.0f, 2.0f })
            {
                const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
                const auto file = folder.getChildFile (stem + (scale > 1.0f ? "@2x" : "") + ".png");
                if (! writePng (image, file))
                {
                    std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
                    return 1;
                }
                std::printf ("%s (%d x %d)\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
                ++written;
            }
        }
    return written > 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    // The processor writes the bank's Default: keep it away from the user's files.
    testenv::installTemporaryHome();
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? juce::String (argv[1])
                                                                                       : juce::String (Z47_SNAPSHOT_DIR));
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = renderAll (folder);
    }
    testenv::removeTemporaryHome();
    return result;
}

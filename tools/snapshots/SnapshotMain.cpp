// Renders the editor without a host or a display into PNG files, one per theme and panel state,
// at scale 1 and 2: <folder>/editor-<theme>[-browser|-routing][@2x].png.
#include "gui/editor/EditorSize.h"
#include "gui/editor/PluginEditor.h"
#include "presets/BankFolder.h"
#include "presets/PresetFile.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
// Returns false if the file cannot be opened or the image cannot be encoded; the stream is flushed
// and closed on return.
bool writePng (const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream on an existing file starts at its end, so without this a second run would
    // append the new picture to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// A small bank for the browser pictures: a few folders, notes, tags and two stars.
void writeSnapshotBank()
{
    const auto bank = getBankFolder();
    struct Item { const char* path; const char* note; const char* tags; bool star; };
    // Slashes in a path become folders below the bank, so "Drums/Kick/Kick Punch" lands two
    // folders deep. Empty notes and tags are allowed.
    const Item items[] = {
        { "Bus Glue", "Gentle 2:1 glue for the mix bus. Slow attack keeps the transients.", "bus, glue", true },
        { "Parallel Smash", "Heavy compression blended in at 30 percent.", "drums, parallel", false },
        { "Vocal Leveler", "Evens out a lead vocal before the de-esser.", "vocal", false },
        { "Drums/Room Crush", "Squashed room mics with the clipper after the compressor.", "drums, room", true },
        { "Drums/Snare Snap", "Fast attack, short release, a touch of SOUL.", "", false },
        { "Drums/Kick/Kick Punch", "Slow attack lets the beater through.", "kick", false },
        { "Drums/Kick/Kick Tight", "", "", false },
        { "Bass/Bass DI Smooth", "Even DI bass with the transformer in Class A.", "bass, warm", false },
        { "Bass/Synth Bass Pump", "Side-chain style pumping on the internal detector.", "bass, pump", false },
        { "Mastering/Master Gentle", "1.5:1 with the limiter at -1 dB.", "master", false },
        { "Vocals/Lead Vocal", "", "vocal", false },
    };
    for (const auto& item : items)
    {
        LoadedPresetRecord record;
        record.note = item.note;
        // Splitting "bus, glue" at the comma leaves a blank before "glue", which the trim removes.
        record.tags = juce::StringArray::fromTokens (item.tags, ",", "");
        record.tags.trim();
        record.tags.removeEmptyStrings();
        record.values["ratio"] = 4.0f;
        const auto file = bank.getChildFile (juce::String (item.path) + presetFileExtension);
        // The nested folders have to exist before the preset is written into them.
        file.getParentDirectory().createDirectory();
        writePresetFile (file, record, nullptr);
        juce::String sentence;
        // The call flips the star, so a file that already has one must be passed over or it would
        // lose it.
        if (item.star && ! isFavourite (file))
            toggleFavourite (file, sentence);
    }
}

// Renders three themes in three panel states at two scales, 18 pictures in all, and returns the
// exit code. The first failure ends the run with 1, leaving the pictures already written in place.
int renderAll (const juce::File& folder)
{
    // A display large enough for the design size, whatever the machine has.
    editorsize::ScopedTestDisplays display ({ { 0, 0, 3840, 2160 } });
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    // Must come before the loop, because the browser pictures select a row of this bank.
    writeSnapshotBank();
    int written = 0;
    for (const auto* theme : { "dark", "bright", "grey" })
        for (const auto* state : { "", "browser", "routing" })
        {
            // A new processor and editor for each theme and state keep one picture's settings out
            // of the next. The state entries are set before the editor is constructed, and the
            // editor, declared last, is destroyed before the processor it refers to.
            PluginProcessor processor;
            processor.setStateEntry (theme, "qv_z47_theme", "EXTRA");
            processor.setStateEntry (juce::String (state) == "routing" ? "1" : "0", "qv_z47_routing_open", "EXTRA");
            PluginEditor editor (processor);
            if (juce::String (state) == "browser")
            {
                editor.bankBrowser->setBrowserVisible (true);
                editor.bankBrowser->loadPresetAtRow (1, false); // a selected row and its note
                editor.bankBrowser->showPresetInfo (1);
            }

            // Tests the first character of state: the empty state gives "editor-dark", and
            // "browser" gives "editor-dark-browser".
            const auto stem = juce::String ("editor-") + theme + (*state != 0 ? juce::String ("-") + state : juce::String());
            for (const float scale : { 1.0f, 2.0f })
            {
                // The scale multiplies the pixels of the snapshot, not the size of the component,
                // so the layout is the same in both files.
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
    // A relative argument is resolved against the working directory, while an absolute path is
    // taken as it is. Without an argument the folder set at build time is used.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? juce::String (argv[1])
                                                                                       : juce::String (Z47_SNAPSHOT_DIR));
    // Declared outside the block so that it survives it. The block ends JUCE's lifetime before the
    // temporary home is removed, so nothing that shuts down with JUCE finds its folders gone.
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = renderAll (folder);
    }
    testenv::removeTemporaryHome();
    return result;
}

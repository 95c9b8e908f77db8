// Opening the bank browser over a large bank: time to the first paint of the open browser and
// to show a folder, over 2,000 presets in 200 folders (10 each, two levels deep).
//
//     build/z47_browser_bench [--presets 2000] [--folders 200] [--runs 5]
#include "gui/browser/QVBankBrowser.h"
#include "presets/BankFolder.h"
#include "presets/PresetFile.h"
#include "processor/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// Builds the preset file by hand: one line of XML, framed by a fixed leading integer, the text
// length and a closing zero byte. The ratio runs from 1 to 20 with i, and the note carries the
// number, so neighbouring files differ.
juce::MemoryBlock presetContainer (int i)
{
    juce::XmlElement root ("Vorlaine");
    root.setAttribute ("fmt", 1);
    auto* param = root.createNewChildElement ("PARAM");
    param->setAttribute ("id", "ratio");
    param->setAttribute ("value", 1.0 + (i % 20));
    auto* note = root.createNewChildElement ("EXTRA");
    note->setAttribute ("id", "qv_z47_presetnote");
    note->setAttribute ("value", "Preset number " + juce::String (i) + " of the benchmark bank.");
    const auto xml = root.toString (juce::XmlElement::TextFormat().singleLine());

    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    // The length counts UTF-8 bytes, not characters, and leaves out the zero byte written after
    // the text.
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    // The stream grows the block in larger steps than it fills; flushing trims it to the bytes
    // written, which has to happen before the block is returned.
    out.flush();
    return block;
}

void writeBank (int presets, int folders)
{
    const auto bank = getBankFolder();
    // Ten folders to a group, and at least one group, so the modulo below never divides by zero
    // for a small folder count.
    const auto groups = std::max (1, folders / 10);
    for (int i = 0; i < presets; ++i)
    {
        // Presets are dealt out in turn rather than filled folder by folder. With 200 folders and
        // 20 groups, preset 435 goes to folder 35 in Group 15 (35 % 20).
        const auto f = i % folders;
        const auto folder = bank.getChildFile ("Group " + juce::String (f % groups)).getChildFile ("Folder " + juce::String (f));
        folder.createDirectory();
        const auto block = presetContainer (i);
        folder.getChildFile ("Preset " + juce::String (i) + presetFileExtension).replaceWithData (block.getData(), block.getSize());
    }
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

struct Figures
{
    // Milliseconds, one entry per run in each list. The paint figure is counted from the start of
    // construction, so it includes the open figure.
    std::vector<double> open, paint, folder;
};

// Takes a copy because sorting would reorder the caller's list; an empty list, as with zero runs,
// gives 0.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Builds a new browser for each run, while the processor and the bank on disk stay the same, so
// later runs can profit from whatever those two keep.
void runOnce (PluginProcessor& processor, Figures& figures)
{
    // A software image lets the browser paint without a window, and it is allocated before the
    // clock starts.
    juce::Image image (juce::Image::ARGB, 651, 320, true, juce::SoftwareImageType());

    const auto t0 = nowMs();
    QVBankBrowser browser (processor);
    browser.setSize (651, 320);
    browser.setBrowserVisible (true);
    const auto t1 = nowMs();
    {
        juce::Graphics g (image);
        browser.paintEntireComponent (g, false);
    }
    const auto t2 = nowMs();

    // The last folder of the list, as a click on its row shows it.
    const auto row = browser.getFolders().size() + 1;
    // List rows run two ahead of folder indexes: with 220 folders the last row is 221 and the
    // folder shown is 219. The row is worked out before the clock starts.
    const auto t3 = nowMs();
    browser.getCategoryList().selectRow (row);
    browser.showFolder (row - 2);
    {
        juce::Graphics g (image);
        browser.paintEntireComponent (g, false);
    }
    const auto t4 = nowMs();

    figures.open.push_back (t1 - t0);
    figures.paint.push_back (t2 - t0);
    figures.folder.push_back (t4 - t3);
    // Hides the browser before it is destroyed, after the last reading, so closing is not timed.
    browser.setBrowserVisible (false);
}
} // namespace

int main (int argc, char** argv)
{
    testenv::installTemporaryHome();
    int presets = 2000, folders = 200, runs = 5;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String key (argv[i]);
        const auto value = juce::String (argv[i + 1]).getIntValue();
        if (key == "--presets") presets = value;
        else if (key == "--folders") folders = value;
        else if (key == "--runs") runs = value;
    }

    {
        juce::ScopedJuceInitialiser_GUI juce;
        PluginProcessor processor;
        const auto w0 = nowMs();
        // The bank must be on disk before the first run, because each run opens its browser
        // straight away.
        writeBank (presets, folders);
        std::printf ("bank: %d presets in %d folders (+ %d groups), written in %.0f ms\n", presets, folders,
                     std::max (1, folders / 10), nowMs() - w0);

        Figures figures;
        for (int i = 0; i < runs; ++i)
            runOnce (processor, figures);
        std::printf ("open (construct, refresh, select):   median %8.2f ms\n", median (figures.open));
        std::printf ("first paint of the open browser:      median %8.2f ms\n", median (figures.paint));
        std::printf ("show a folder and paint it:           median %8.2f ms\n", median (figures.folder));
    }
    testenv::removeTemporaryHome();
    return 0;
}

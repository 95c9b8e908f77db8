// The bank bar: its layout, its clicks, the changed mark and the deleted mark it polls for.
#include "gui/browser/BankFixture.h"
#include "gui/browser/QVBankBar.h"
#include "gui/browser/QVBankBrowser.h"
#include "gui/GuiTestSupport.h"
#include "gui/RepaintProbe.h"
#include "gui/editor/EditorSize.h"
#include "gui/editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using browsertest::Bank;

namespace
{
// The bar is declared after the processor it refers to and so is destroyed before it. Its two
// callbacks only record what they were told, which lets a test check the order of steps and the
// number of toggles.
struct BankBarFixture : ::testing::Test
{
    Bank bank;
    PluginProcessor processor;
    QVBankBar bar { processor, nullptr };
    juce::Array<int> steps;
    int toggles = 0;

    void SetUp() override
    {
        // At a height of 21 one layout unit is one pixel, so the positions in the tests can be
        // read as units.
        bar.setSize (315, 21);
        bar.onStep = [this] (int d) { steps.add (d); };
        bar.onToggleBrowser = [this] { ++toggles; };
    }

    // Only a mouse-down is sent, so the bar has to act on the press and not on the release.
    void press (juce::Point<int> at, juce::ModifierKeys mods = guitest::left())
    {
        bar.mouseDown (guitest::mouseEvent (bar, at.toFloat(), mods));
    }
};
} // namespace

TEST_F (BankBarFixture, ArrowsAndNameBoxShareTheWidthInTwentyOneUnitsOfHeight)
{
    struct Case { int w, h; juce::Rectangle<int> left, name, right; };
    // Sizes scale with height / 21. At 315 by 21 the arrows take 20 and the gaps 2, which leaves
    // 315 - 2 * 22 = 271 for the name; at height 42 all of these double. When space runs out the
    // left arrow is served first, then the right one: at width 30 they get 20 and 10, and the name
    // gets 0.
    const Case cases[] = {
        { 315, 21, { 0, 0, 20, 21 }, { 22, 0, 271, 21 }, { 295, 0, 20, 21 } },
        { 630, 42, { 0, 0, 40, 42 }, { 44, 0, 542, 42 }, { 590, 0, 40, 42 } },
        { 30, 21, { 0, 0, 20, 21 }, { 22, 0, 0, 21 }, { 20, 0, 10, 21 } },
        { 10, 21, { 0, 0, 10, 21 }, { 12, 0, 0, 21 }, { 10, 0, 0, 21 } },
    };
    for (const auto& c : cases)
    {
        bar.setSize (c.w, c.h);
        EXPECT_EQ (bar.getLeftArrowArea(), c.left) << c.w;
        EXPECT_EQ (bar.getNameArea(), c.name) << c.w;
        EXPECT_EQ (bar.getRightArrowArea(), c.right) << c.w;
    }
}

TEST_F (BankBarFixture, ArrowsStepWithAnyButtonAndTheNameTogglesTheBrowserWithTheLeftOne)
{
    // x = 5 lies in the left arrow, 310 in the right one, which starts at 295, and 150 in the name
    // box between them.
    press ({ 5, 10 });
    press ({ 310, 10 });
    press ({ 5, 10 }, guitest::right());
    press ({ 150, 10 }, guitest::right());
    EXPECT_EQ (toggles, 0);
    press ({ 150, 10 });
    EXPECT_EQ (steps, (juce::Array<int> { -1, 1, -1 }));
    EXPECT_EQ (toggles, 1);
}

TEST_F (BankBarFixture, TheChangedMarkIsADotLeftInTheNameBox)
{
    bar.setPresetName ("Bus Glue");
    const auto plain = guitest::render (bar);
    bar.setModified (true);
    EXPECT_TRUE (bar.isModified());
    const auto marked = guitest::render (bar);

    // The dot: diameter 6 units, its left edge (box height - 6) / 2 into the box, centred in height.
    const auto box = bar.getNameArea();
    // With the box at x = 22 and 21 high, the left edge is 22 + 7, as 15 / 2 rounds down, and the
    // centre is x = 32, y = 10.
    const auto centre = juce::Point<int> (box.getX() + (box.getHeight() - 6) / 2 + 3, box.getHeight() / 2);
    EXPECT_NE (plain.getPixelAt (centre.x, centre.y), marked.getPixelAt (centre.x, centre.y));
    int changed = 0;
    for (int y = 0; y < plain.getHeight(); ++y)
        for (int x = 0; x < plain.getWidth(); ++x)
            if (plain.getPixelAt (x, y) != marked.getPixelAt (x, y))
            {
                ++changed;
                // Every changed pixel has to lie within 4 of the centre, so the mark must not
                // shift or redraw the name beside it.
                EXPECT_LT (std::abs (x - centre.x), 5) << x << "," << y;
            }
    // A full dot of diameter 6 covers about 28 pixels; the limit of 10 leaves room for soft edges
    // but rules out a stray speck.
    EXPECT_GT (changed, 10);

    bar.setModified (false);
    EXPECT_TRUE (guitest::samePixels (guitest::render (bar), plain));
}

TEST_F (BankBarFixture, SettingTheSameNameAgainRepaintsNothing)
{
    guitest::RepaintProbe probe (bar);
    bar.setPresetName ("Kick");
    bar.setPresetName ("Kick");
    // The first call changes the name and repaints once; the second finds it unchanged and must
    // not repaint.
    EXPECT_EQ (probe.count, 1);
}

TEST_F (BankBarFixture, ADeletedFileShowsAtTheNextPollAndGoesWhenItComesBack)
{
    const auto file = bank.preset ("Lead", 2.0f);
    processor.setLoadedPreset (file, "Lead", 0);
    bar.setPresetName ("Lead");
    // The poll is called by hand, so the test does not have to wait for the timer.
    bar.timerCallback();
    EXPECT_FALSE (bar.isFileGone());

    juce::MemoryBlock saved;
    file.loadFileAsData (saved);
    file.deleteFile(); // outside the plug-in
    EXPECT_FALSE (bar.isFileGone()); // not before the poll
    bar.timerCallback();
    EXPECT_TRUE (bar.isFileGone());
    // The width of 1000 is ample, so the name is shown whole with the mark behind it.
    EXPECT_EQ (bar.shownText (1000.0f), "Lead (deleted)");

    // A folder in its place counts as gone too.
    file.createDirectory();
    bar.timerCallback();
    EXPECT_TRUE (bar.isFileGone());
    // The folder has to go before a file can be written again under the same path.
    file.deleteRecursively();

    file.replaceWithData (saved.getData(), saved.getSize());
    bar.timerCallback();
    EXPECT_FALSE (bar.isFileGone());
    EXPECT_EQ (bar.shownText (1000.0f), "Lead");

    // Without a loaded file, the missing one the processor remembers for the loaded name is watched.
    processor.clearLoadedPreset();
    // The name is asked for after the clearing, so the missing file is tied to the name the
    // processor holds now.
    processor.setMissingLoadedFile (Bank::root().getChildFile ("Gone.Vorlainepreset"), processor.getLoadedPresetName());
    bar.timerCallback();
    EXPECT_TRUE (bar.isFileGone());
}

TEST_F (BankBarFixture, AGoneLongNameKeepsItsStartAndTheWholeDeletedMark)
{
    // This file was never created, so the first poll already finds it gone.
    processor.setMissingLoadedFile (Bank::root().getChildFile ("x.Vorlainepreset"), processor.getLoadedPresetName());
    bar.timerCallback();
    ASSERT_TRUE (bar.isFileGone());
    bar.setPresetName ("A very long preset name that cannot fit");
    // The name gives way, not the mark: its end is cut and replaced by dots until both fit in the
    // width.
    const auto text = bar.shownText (120.0f);
    EXPECT_TRUE (text.startsWith ("A ver")) << text;
    EXPECT_TRUE (text.endsWith ("... (deleted)")) << text;
    // Even when nothing of the name fits, the mark is returned whole, although it is wider than
    // the space given.
    EXPECT_EQ (bar.shownText (1.0f), "... (deleted)");
}

TEST (BankBarInEditor, DeletingTheLoadedPresetMarksTheBarAtOnce)
{
    Bank bank;
    editorsize::ScopedTestDisplays displays { { { 0, 0, 1920, 1080 } } };
    PluginProcessor processor;
    PluginEditor editor (processor);
    const auto file = bank.preset ("Doomed", 2.0f);
    processor.setLoadedPreset (file, "Doomed", 0);
    // A first poll sets the starting state, so the mark seen later must come from the deletion.
    editor.bankBar->timerCallback();
    ASSERT_FALSE (editor.bankBar->isFileGone());

    file.deleteFile();
    // No poll is run after this call, so the browser itself has to bring the bar up to date.
    editor.bankBrowser->markLoadedPresetDeleted (file.getFullPathName(), "Doomed");
    EXPECT_TRUE (editor.bankBar->isFileGone());
    // The processor lets go of the loaded path but remembers the file as missing; that is the path
    // the bar goes on watching, so the mark can stay after later polls.
    EXPECT_EQ (processor.getLoadedPresetPath(), juce::File());
    EXPECT_EQ (processor.getMissingLoadedFile(), file);
}

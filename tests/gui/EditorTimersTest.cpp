// The editor's timers driven by hand with the driven clock: host restores, the restored width,
// the width watch, display changes, sample-rate changes and the stage hold.
#include "GuiTestSupport.h"
#include "gui/editor/PluginEditor.h"
#include "gui/editor/ThemeOptions.h"
#include "platform/Clock.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"
#include "processor/ScopedWrapperType.h"
#include "processor/StateTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Drives the editor's timers without a message loop: poll() and watch() call timerCallback
// directly, and advance() moves the clock that the time windows are measured on. Members are built
// in order, so the test displays and the driven clock are in place before the processor exists. No
// editor is opened here, because most tests first prepare the state that the editor reads when it
// opens.
struct EditorTimers : ::testing::Test
{
    editorsize::ScopedTestDisplays displays { { { 0, 0, 1920, 1080 } } };
    platform::TestClock clock;
    platform::ScopedTestClock scopedClock { clock };
    // Read before a test can write another theme. The global theme lives outside the processor, so
    // a changed value would otherwise carry over into later tests.
    const juce::String savedTheme = themeoptions::readGlobalTheme();
    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;

    // The body runs after the members are built, so an editor made by open() starts at 100000 ms,
    // and advance() counts from there.
    EditorTimers() { clock.milliseconds = 100000; }
    ~EditorTimers() override
    {
        // The editor goes first, while the processor it was built from and the test clock still
        // exist, and before the global theme changes under it.
        editor.reset();
        themeoptions::writeGlobalTheme (savedTheme);
    }

    // The assignment builds the new editor before it destroys the old one. A test that opens a
    // second editor therefore calls editor.reset() first, so that two never share the processor.
    PluginEditor& open()
    {
        editor = std::make_unique<PluginEditor> (processor);
        return *editor;
    }
    void poll() { editor->timerCallback (PluginEditor::pollTimerId); }
    void watch() { editor->timerCallback (PluginEditor::sizeTimerId); }
    void advance (uint32_t ms) { clock.milliseconds = clock.milliseconds.load() + ms; }

    // A session chunk of this processor with a name, a theme and a width of its own.
    juce::MemoryBlock sessionWith (const juce::String& name, const juce::String& theme, int width)
    {
        // The values are swapped in, saved and put back, so the chunk differs from the live state
        // while the processor ends with the name, theme and width it had. A value added to the
        // chunk needs the same keep and put back, or it leaks into the rest of the test.
        const auto keptName = processor.loadedName;
        const auto keptTheme = processor.getExtraValue ("qv_z47_theme");
        const auto keptWidth = processor.valueTreeState.state.getProperty ("qv_z47_width");
        processor.loadedName = name;
        // setStateEntry takes the value first and the key second, while getExtraValue takes just
        // the key.
        processor.setStateEntry (theme, "qv_z47_theme", "EXTRA");
        processor.valueTreeState.state.setProperty ("qv_z47_width", width, nullptr);
        auto chunk = statetest::save (processor);
        processor.loadedName = keptName;
        processor.setStateEntry (keptTheme, "qv_z47_theme", "EXTRA");
        processor.valueTreeState.state.setProperty ("qv_z47_width", keptWidth, nullptr);
        return chunk;
    }
};
} // namespace

// The session holds another name and theme than the instance, so each value checked after the tick
// must have come from the restore.
TEST_F (EditorTimers, AHostRestoreBringsThePanelUpToDateWithoutMarkingTheSession)
{
    themeoptions::writeGlobalTheme ("preset"); // the instance's own theme shows
    const auto session = sessionWith ("Kick Bus", "dark", 0);
    // Set after the session was saved with "dark". The panel thus starts at index 1 for "bright",
    // and the restore has to move it to index 0.
    processor.setStateEntry ("bright", "qv_z47_theme", "EXTRA");
    open();
    poll();
    ASSERT_EQ (editor->mainPanel.themeIndex, 1);

    // Opening and polling may have set the mark already. Clearing it here makes the later zero
    // speak for the restore and its tick alone.
    processor.stateChangedMark.store (0);
    statetest::restore (processor, session);
    EXPECT_NE (editor->bankBar->getPresetName(), "Kick Bus"); // nothing before the tick
    poll();
    EXPECT_EQ (editor->bankBar->getPresetName(), "Kick Bus");
    EXPECT_EQ (editor->bankBrowser->getLoadedPresetName(), "Kick Bus");
    EXPECT_EQ (editor->mainPanel.themeIndex, 0);
    EXPECT_EQ (processor.getExtraValue ("qv_z47_routing_open"), "0");
    EXPECT_EQ (processor.getExtraValue ("qv_z47_version"), "3.1.7");
    EXPECT_EQ (processor.stateChangedMark.load(), 0) << "a restore is no change of the session";

    // A session without a name shows INIT; a mark set before the restore survives it.
    processor.stateChangedMark.store (1);
    // The empty name is stored as it is, and INIT appears just in the bar. "grey" is index 2,
    // which differs from the 0 left by the first restore, so a skipped update would show.
    statetest::restore (processor, sessionWith ({}, "grey", 0));
    poll();
    EXPECT_EQ (editor->bankBar->getPresetName(), "INIT");
    EXPECT_EQ (editor->mainPanel.themeIndex, 2);
    EXPECT_EQ (processor.stateChangedMark.load(), 1);

    // No restore, no work: a name set meanwhile stays.
    editor->bankBar->setPresetName ("Shown");
    poll();
    EXPECT_EQ (editor->bankBar->getPresetName(), "Shown");
}

// Probes both sides of the time limit: a restore 1500 ms after opening resizes the window, one
// after 10000 ms does not. The clock stands still between calls to advance(), so the restore of
// the too wide session also counts as 1500 ms old.
TEST_F (EditorTimers, ARestoredWidthResizesOnlyInTheFirstTwoSecondsAndWithinTheDisplay)
{
    // Saved once and restored into both editors, so the different outcomes come from the time
    // since opening and not from the session.
    const auto wide = sessionWith ("Wide", "dark", 900);
    // The width of this instance, whatever the Default preset holds.
    processor.valueTreeState.state.setProperty ("qv_z47_width", 1167, nullptr);
    open();
    ASSERT_EQ (editor->getWidth(), 1167);
    advance (1500);
    statetest::restore (processor, wide);
    poll();
    EXPECT_EQ (editor->getWidth(), 900);
    // The recorded size has to follow the restored width, since sizeMatches() compares against it.
    EXPECT_EQ (editor->lastSetSize, juce::Rectangle<int> (0, 0, 900, editor->getHeight()));
    EXPECT_EQ (processor.getExtraValue ("qv_z47_width"), "900");

    // Too wide for the display: clamped.
    statetest::restore (processor, sessionWith ("Huge", "dark", 3400));
    poll();
    EXPECT_EQ (editor->getWidth(), editorsize::maxWidthForArea ({ 0, 0, 1920, 1080 }, false));

    // Ten seconds after opening the window keeps its size.
    editor.reset();
    // The first editor left its own width in the state. Without this line the second one would not
    // open at 1167, and the check for an unchanged width would mean nothing.
    processor.valueTreeState.state.setProperty ("qv_z47_width", 1167, nullptr);
    open();
    advance (10000);
    statetest::restore (processor, wide);
    poll();
    EXPECT_EQ (editor->getWidth(), 1167);
}

// A resize counts as finished when a watch tick finds the same width as the tick before, so
// dragging does not mark the session at every step.
TEST_F (EditorTimers, ResizingByHandTellsTheHostOnceTheWidthHoldsStill)
{
    open();
    // The host's adjustment right after opening is no change.
    editor->setSize (editor->getWidth() + 1, editor->getHeight());
    // Two ticks at one width would report a resize later on, as below. The zero here shows that
    // the time just after opening is left out.
    watch();
    watch();
    EXPECT_EQ (processor.stateChangedMark.load(), 0);

    // Moves past the opening period. The mark is cleared so that the 1 expected below can come
    // from nothing but the resize.
    advance (3000);
    processor.stateChangedMark.store (0);
    editor->setEditorWidth (1000);
    // This tick meets 1000 for the first time and just notes it; the next one finds 1000 again and
    // sets the mark.
    watch(); // still moving
    EXPECT_EQ (processor.stateChangedMark.load(), 0);
    watch(); // held still for one tick
    EXPECT_EQ (processor.stateChangedMark.load(), 1);
    processor.stateChangedMark.store (0);
    watch();
    EXPECT_EQ (processor.stateChangedMark.load(), 0) << "once per resize";
}

// 1700 fits a display 1920 wide but not one 1280 wide, so swapping the displays under an open
// editor forces a repair at the next watch tick.
TEST_F (EditorTimers, ADisplayChangeRepairsTheSize)
{
    processor.valueTreeState.state.setProperty ("qv_z47_width", 1700, nullptr);
    open();
    ASSERT_EQ (editor->getWidth(), 1700);
    {
        const juce::Rectangle<int> small { 0, 0, 1280, 720 };
        // Replaces the fixture's displays until the closing brace, after which the large display
        // counts again.
        editorsize::ScopedTestDisplays smaller { { small } };
        watch();
        const auto m = editorsize::maxWidthForArea (small, false);
        EXPECT_LE (editor->getWidth(), m);
        EXPECT_GE (editor->getWidth(), m - 1); // the aspect ratio may take a pixel
        EXPECT_EQ (editor->constrainer.getMaximumWidth(), m);
        EXPECT_LE (editor->getHeight(), small.getHeight());
        const auto repaired = editor->getWidth();
        // The aspect ratio may round the width down by a pixel. A second tick must accept that
        // result, or the window would keep shrinking.
        watch(); // the same display: nothing more
        EXPECT_EQ (editor->getWidth(), repaired);
    }
    watch(); // back on the large display: the limits open up again
    // Just the limit is checked here; nothing requires the window to grow back to 1700.
    EXPECT_EQ (editor->constrainer.getMaximumWidth(), editorsize::maxWidthForArea ({ 0, 0, 1920, 1080 }, false));
}

TEST_F (EditorTimers, ASampleRateChangeDimsTheWheelAndSetsTheEqOneLowerEnd)
{
    open();
    auto& panel = editor->mainPanel;
    // Reads the three sliders anew at each call, so the same lambda serves before and after a rate
    // change.
    const auto lowerEnds = [&panel] {
        return std::vector<double> { panel.inlpbellfreq.slider.getMinimum(), panel.sclpbellfreq.slider.getMinimum(),
                                     panel.tempLowFreq.slider.getMinimum() };
    };

    // prepareToPlay alone does not change what getSampleRate() returns in JUCE, so both calls are
    // made, in the order a host wrapper uses.
    processor.setRateAndBufferSizeDetails (192000.0, 512);
    processor.prepareToPlay (192000.0, 512);
    poll();
    EXPECT_EQ (processor.editorSampleRate.load(), 192000);
    EXPECT_FLOAT_EQ (editor->osTypeSkin.getDimOpacity(), 0.5f);
    EXPECT_EQ (lowerEnds(), (std::vector<double> { 25.0, 25.0, 25.0 }));

    // Later ticks do not read it again until the rate changes.
    panel.inlpbellfreq.slider.setRange (30.0, panel.inlpbellfreq.slider.getMaximum(), 0.0);
    // The 30.0 set by hand is a marker: a tick that worked out the ranges again would put 25.0
    // back.
    poll();
    EXPECT_EQ (panel.inlpbellfreq.slider.getMinimum(), 30.0);

    // The new rate makes the next tick read again, which replaces the marker and brings all three
    // lower ends to 15.0.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    poll();
    EXPECT_FLOAT_EQ (editor->osTypeSkin.getDimOpacity(), 1.0f);
    EXPECT_EQ (lowerEnds(), (std::vector<double> { 15.0, 15.0, 15.0 }));
    processor.releaseResources();
}

TEST_F (EditorTimers, AHeldStageComesBackOnlyWhenBothKeysAreReleased)
{
    open();
    processor.prepareToPlay (48000.0, 512);
    // The modifier state is static and shared by the whole process, so it is put back at the end.
    // The one ASSERT that could leave the test early stands before the first change to it.
    const auto saved = juce::ModifierKeys::currentModifiers;

    // Switches the stage off directly, without a mouse press; the ticks below then decide from the
    // modifier keys when it comes back.
    processor.setStageEngaged ("o2", false);
    ASSERT_FALSE (processor.isStageEngaged ("o2"));
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    poll();
    EXPECT_FALSE (processor.isStageEngaged ("o2")) << "Ctrl still held";
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    poll();
    EXPECT_FALSE (processor.isStageEngaged ("o2")) << "Alt still held";
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    poll();
    EXPECT_TRUE (processor.isStageEngaged ("o2"));

    // Ctrl+Alt away from the knobs turns nothing off.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);
    poll();
    EXPECT_TRUE (processor.isStageEngaged ("o2"));
    EXPECT_TRUE (processor.isStageEngaged ("clipper"));

    juce::ModifierKeys::currentModifiers = saved;
    processor.releaseResources();
}

TEST_F (EditorTimers, SizesMatchWithinOneAspectStep)
{
    open();
    // Set by hand so that the cases do not depend on the size the editor opened with.
    editor->lastSetSize = { 0, 0, 1167, 373 };
    // r = 3.13: width within ceil(r) + 1 = 5, height within ceil(1 / r) + 1 = 2.
    const std::pair<juce::Rectangle<int>, bool> cases[] = {
        { { 0, 0, 1167, 373 }, true },  { { 0, 0, 1172, 375 }, true },  { { 0, 0, 1162, 371 }, true },
        { { 0, 0, 1173, 373 }, false }, { { 0, 0, 1167, 376 }, false }, { { 0, 0, 1161, 370 }, false },
    };
    // Both limits are inclusive and hold in both directions: 1172 by 375 is 5 and 2 away and
    // matches. 1173 is 6 away and fails on width alone, 376 is 3 away and fails on height alone,
    // and 1161 by 370 fails on both.
    for (const auto& [size, matches] : cases)
        EXPECT_EQ (editor->sizeMatches (size), matches) << size.toString();
}

// Stands apart from the fixture because the wrapper type must be set before the processor is
// built, once for each pass of the loop.
TEST (EditorHostSize, UnderVst3AStuckMismatchIsNudgedOnceAndOnlyThere)
{
    editorsize::ScopedTestDisplays displays { { { 0, 0, 1920, 1080 } } };
    struct ResizeCounter : juce::ComponentListener
    {
        int resizes = 0;
        // Counts size changes and ignores plain moves. A nudge that ends at the old bounds is
        // visible only through this count.
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override { resizes += wasResized ? 1 : 0; }
    };

    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2 })
    {
        const auto vst3 = wrapper == juce::AudioProcessor::wrapperType_VST3;
        SCOPED_TRACE (vst3 ? "VST3" : "LV2");
        ScopedWrapperType type (wrapper);
        PluginProcessor processor;
        PluginEditor editor (processor);
        juce::Component host;
        // The parent plays the host window and is 40 wider and 12 taller than the editor, a
        // mismatch that stays until the test resizes it.
        host.setSize (editor.getWidth() + 40, editor.getHeight() + 12);
        host.addAndMakeVisible (editor);
        ResizeCounter counter;
        editor.addComponentListener (&counter);
        const auto size = editor.getBounds();

        editor.timerCallback (PluginEditor::sizeTimerId); // first sight: only noted
        EXPECT_EQ (counter.resizes, 0);
        editor.timerCallback (PluginEditor::sizeTimerId); // the same mismatch again: one nudge
        EXPECT_EQ (counter.resizes > 0, vst3);
        EXPECT_EQ (editor.getBounds(), size);
        // One nudge may take several resizes, so the count is compared with itself later instead
        // of with a fixed number.
        const auto afterNudge = counter.resizes;
        editor.timerCallback (PluginEditor::sizeTimerId);
        editor.timerCallback (PluginEditor::sizeTimerId);
        EXPECT_EQ (counter.resizes, afterNudge) << "one nudge per mismatch";

        // The host comes round to the editor's size: the record clears.
        host.setSize (editor.getWidth(), editor.getHeight());
        editor.timerCallback (PluginEditor::sizeTimerId);
        EXPECT_FALSE (editor.hostMismatch.seen);
        EXPECT_EQ (editor.hostMismatch.nudges, 0);

        // The counter is destroyed before the editor, so it must be unregistered first, or the
        // editor would keep a dangling listener.
        editor.removeComponentListener (&counter);
        host.removeChildComponent (&editor);
    }
}

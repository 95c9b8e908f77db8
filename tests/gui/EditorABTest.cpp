// The editor's A/B buttons over the processor's two slots, and the bank bar's modified mark.
#include "gui/editor/PluginEditor.h"

#include "gui/browser/QVBankBrowser.h"
#include "gui/browser/SavePanel.h"

#include "gui/GuiTestSupport.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using guitest::runPendingMessages;

void click (juce::Button& button)
{
    // triggerClick only posts a message, so the click takes effect when the queue is run.
    button.triggerClick();
    runPendingMessages();
}

struct ABFixture : ::testing::Test
{
    // Declared first so that the editor finds the same fixed display, whatever screen the test
    // runs on.
    editorsize::ScopedTestDisplays displays { { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    PluginProcessor processor;
    // The editor holds on to the processor and is declared after it, so it is destroyed first.
    std::unique_ptr<PluginEditor> editor = std::make_unique<PluginEditor> (processor);

    // With the timers stopped, running pending messages cannot slip in an extra poll, and the mark
    // changes only where a test asks for it.
    void SetUp() override
    {
        // Ticked by hand.
        for (int id : { PluginEditor::pollTimerId, PluginEditor::sizeTimerId, PluginEditor::helpFadeTimerId })
            editor->stopTimer (id);
        editor->mainPanel.stopTimer (0);
    }

    // Goes through the host path, which expects 0..1, so the plain value is converted first. A
    // failed assertion leaves only this helper; the test itself carries on.
    void set (const char* id, float plainValue)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }
    float value (const char* id) { return processor.valueTreeState.getRawParameterValue (id)->load(); }
    QVBankBar& bar() { return *editor->bankBar; }
    bool marked() { return bar().isModified(); }
    void poll() { editor->timerCallback (PluginEditor::pollTimerId); }
    int active() { return processor.abSlots.activeIndex(); }
};
} // namespace

TEST_F (ABFixture, FirstSwitchToBKeepsTheSoundThenEachSlotKeepsItsOwnSoundAndName)
{
    // An empty slot is what makes the first switch copy the current sound; a filled one would
    // replace it.
    processor.abSlots.slots[1] = ABSlots::Slot {}; // B never filled
    set ("ratio", 4.0f);
    bar().setPresetName ("Alpha");
    // Makes the current values the baseline, so the mark starts clear with ratio at 4.
    editor->presetLoaded ("Alpha");
    const auto copyOnA = guitest::render (editor->abCopyButton);

    click (editor->abButton);
    EXPECT_EQ (active(), 1);
    EXPECT_TRUE (editor->abButton.getToggleState());
    EXPECT_FLOAT_EQ (value ("ratio"), 4.0f) << "the empty slot took a copy";
    EXPECT_EQ (bar().getPresetName(), "Alpha");
    EXPECT_EQ (processor.abSlots.slots[1].name, "Alpha");
    EXPECT_FALSE (marked());
    EXPECT_FALSE (guitest::samePixels (guitest::render (editor->abCopyButton), copyOnA))
        << "A/B copy shows its other frames while B is active";

    set ("ratio", 8.0f);
    bar().setPresetName ("Beta");
    // The mark is worked out by the poll, so a changed value does not show until this runs.
    poll();
    EXPECT_TRUE (marked());
    // Turning this on by hand starts the knob animation, so the switch below has a running one to
    // cut short.
    set ("autoat", 1.0f);
    auto& panel = editor->mainPanel;
    EXPECT_TRUE (panel.isTimerRunning (Z47GUI::attackMorphTimerId)) << "a knob turned by hand animates";

    click (editor->abButton);
    EXPECT_EQ (active(), 0);
    EXPECT_FALSE (editor->abButton.getToggleState());
    // B was left at 8, and A must return with the 4 it had when it was left, together with its own
    // name and baseline.
    EXPECT_FLOAT_EQ (value ("ratio"), 4.0f);
    EXPECT_EQ (bar().getPresetName(), "Alpha");
    EXPECT_EQ (editor->bankBrowser->getLoadedPresetName(), "Alpha");
    EXPECT_FALSE (marked()) << "A is as it was loaded";
    EXPECT_FALSE (panel.isTimerRunning (Z47GUI::attackMorphTimerId)) << "a switch swaps the knobs at once";
    EXPECT_TRUE (panel.attck.slider.isVisible());
    EXPECT_FALSE (panel.tempAutoAttack.slider.isVisible());
    EXPECT_TRUE (guitest::samePixels (guitest::render (editor->abCopyButton), copyOnA));

    click (editor->abButton);
    EXPECT_FLOAT_EQ (value ("ratio"), 8.0f);
    EXPECT_EQ (bar().getPresetName(), "Beta");
    EXPECT_TRUE (marked()) << "B keeps the baseline it left with";
}

TEST_F (ABFixture, SwitchesToTheActiveSlotOrPastBOnlyRefreshTheButtons)
{
    const auto nameOfA = processor.abSlots.slots[0].name;
    set ("ratio", 4.0f);
    bar().setPresetName ("Shown");
    for (int target : { 0, 2, -1 })
    {
        // The button is put in the wrong position on purpose, so that the refresh by the refused
        // switch can be seen.
        editor->abButton.setToggleState (true, juce::dontSendNotification);
        editor->switchABSlot (target);
        EXPECT_EQ (active(), 0) << target;
        EXPECT_FALSE (editor->abButton.getToggleState()) << target;
        EXPECT_EQ (processor.abSlots.slots[0].name, nameOfA) << target;
        EXPECT_FLOAT_EQ (value ("ratio"), 4.0f) << target;
    }
}

TEST_F (ABFixture, BypassAloneNeverMarksTheSlotRightAfterASwitch)
{
    click (editor->abButton); // B: a copy of A
    set ("bypss", 1.0f);
    click (editor->abButton); // back to A, whose stored sound has no bypass
    EXPECT_FLOAT_EQ (value ("bypss"), 1.0f) << "slots keep no bypass";
    // The baseline takes over the live bypass value. With the stored one, the next poll would see
    // a difference and mark a slot nobody touched.
    EXPECT_FLOAT_EQ (editor->baseline.at ("bypss"), 1.0f);
    poll();
    EXPECT_FALSE (marked());
}

TEST_F (ABFixture, CopyWhileOnBFillsAWithBsSoundNameAndBaseline)
{
    click (editor->abButton);
    set ("ratio", 6.0f);
    bar().setPresetName ("Bravo");
    click (editor->abCopyButton);
    EXPECT_EQ (active(), 1) << "the copy changes no slot";
    EXPECT_EQ (processor.abSlots.slots[0].name, "Bravo");
    EXPECT_EQ (processor.abSlots.slots[0].baseline, editor->baseline);

    // B changes after the copy, so the 6 found in A below proves that the slot holds its own
    // values and does not follow B.
    set ("ratio", 2.0f);
    click (editor->abButton);
    EXPECT_FLOAT_EQ (value ("ratio"), 6.0f);
    EXPECT_EQ (bar().getPresetName(), "Bravo");
}

TEST_F (ABFixture, MarkFollowsAnyValueThatLeavesTheBaselineAndClearsWhenItIsBack)
{
    poll();
    ASSERT_FALSE (marked());
    const auto loaded = value ("knee");

    struct Step
    {
        float knee;
        bool marked;
    };
    // The nearest float above the loaded value shows that the comparison is exact and has no
    // tolerance.
    const auto nextUp = std::nextafter (loaded, 1000.0f);
    for (auto step : { Step { loaded + 1.0f, true }, Step { loaded, false }, Step { nextUp, true }, Step { loaded, false } })
    {
        // Written straight to the raw value, because a trip through 0..1 could round the tiny step
        // away.
        processor.valueTreeState.getRawParameterValue ("knee")->store (step.knee);
        poll();
        EXPECT_EQ (marked(), step.marked) << step.knee;
    }

    // The internal parameters and entries without a parameter never mark.
    set ("infoDump", 1.0f);
    // The baseline may name a parameter the processor does not have; the check has to pass over it
    // and not count it as a difference.
    editor->baseline["no_such_parameter"] = 5.0f;
    poll();
    EXPECT_FALSE (marked());

    // A NaN on either side counts as a difference.
    editor->baseline["knee"] = std::numeric_limits<float>::quiet_NaN();
    // A NaN is unequal to everything, itself included, so the mark stays on until the baseline is
    // replaced.
    poll();
    EXPECT_TRUE (marked());
}

TEST_F (ABFixture, PresetLoadTakesTheNewBaselineAndClearsTheMark)
{
    set ("ratio", 3.0f);
    poll();
    ASSERT_TRUE (marked());

    LoadedPresetRecord record;
    processor.capturePresetRecord (record, "Loaded", {});
    // The record was captured at ratio 3. Changing it to 5 makes sure the new baseline comes from
    // the loaded preset and not from the values before it.
    record.values["ratio"] = 5.0f;
    processor.loadPresetRecord (record, "Loaded");
    // Called after the processor has loaded the record, because the baseline is taken from the
    // values in force now.
    editor->presetLoaded ("Loaded");
    EXPECT_FALSE (marked());
    EXPECT_EQ (bar().getPresetName(), "Loaded");
    EXPECT_FLOAT_EQ (editor->baseline.at ("ratio"), 5.0f);
    // The editor, the active slot and the processor each keep a baseline, and after a load the
    // three must agree.
    EXPECT_EQ (processor.abSlots.slots[(size_t) active()].baseline, editor->baseline);
    EXPECT_EQ (processor.copyPresetBaseline(), editor->baseline);

    poll();
    EXPECT_FALSE (marked());
    set ("ratio", 3.0f);
    poll();
    EXPECT_TRUE (marked());
}

TEST_F (ABFixture, AStaleEditorNeverPushesItsBaselineAfterAHostRestore)
{
    const auto before = processor.copyPresetBaseline();
    editor->baseline["ratio"] = 9.0f;
    // A raised count means the host has restored a state this editor has not taken over yet, so
    // its baseline is out of date and must not reach the processor.
    processor.restoreCount.fetch_add (1);
    editor->updateModifiedFlag();
    EXPECT_EQ (processor.copyPresetBaseline(), before);

    // Once the editor's count has caught up, the same call does pass its baseline on.
    editor->lastRestoreCount = processor.restoreCount.load();
    editor->updateModifiedFlag();
    EXPECT_FLOAT_EQ (processor.copyPresetBaseline().at ("ratio"), 9.0f);
}

TEST_F (ABFixture, ASwitchToAFilledSlotOrAHostRestoreClosesTheBrowsersForm)
{
    auto& browser = *editor->bankBrowser;
    // Opens the form through the button with the matching text and reports whether it is showing,
    // so each part below can assert that there is a form to close.
    const auto openForm = [&browser]
    {
        browser.setBrowserVisible (true);
        for (auto* b : browser.bottomButtons())
            if (b->getButtonText() == "NEW FOLDER")
                b->onClick();
        return browser.getSavePanel().isVisible();
    };

    ASSERT_TRUE (openForm());
    editor->switchABSlot (1);
    EXPECT_FALSE (browser.getSavePanel().isVisible()) << "switch to B";

    ASSERT_TRUE (openForm());
    // Only the counter is raised; the poll has to notice it and close the form.
    processor.restoreCount.fetch_add (1);
    poll();
    EXPECT_FALSE (browser.getSavePanel().isVisible()) << "host restore";
}

TEST (ABBaselines, DifferWhenSizeKeyOrValueDiffersOrANaNIsThere)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const ParameterValueMap base { { "a", 1.0f }, { "b", 2.0f } };
    struct Case
    {
        const char* what;
        ParameterValueMap other;
        bool differ;
    };
    const Case cases[] = {
        { "same", base, false },
        { "one more", { { "a", 1.0f }, { "b", 2.0f }, { "c", 0.0f } }, true },
        { "other key", { { "a", 1.0f }, { "c", 2.0f } }, true },
        { "other value", { { "a", 1.0f }, { "b", 2.0001f } }, true },
        { "NaN", { { "a", 1.0f }, { "b", nan } }, true },
        { "empty", {}, true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (PluginEditor::baselinesDiffer (base, c.other), c.differ) << c.what;
        EXPECT_EQ (PluginEditor::baselinesDiffer (c.other, base), c.differ) << c.what;
    }
    const ParameterValueMap withNan { { "a", nan } };
    // Even a map compared with itself differs once it holds a NaN, so a shortcut for identical
    // maps would break this rule.
    EXPECT_TRUE (PluginEditor::baselinesDiffer (withNan, withNan));
}

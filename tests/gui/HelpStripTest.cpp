// The editor's help strip and message strip: help keys under the mouse, the fade on timer 14,
// messages winning over help, the help-line switch and the presses that close overlays.
#include "GuiTestSupport.h"
#include "gui/editor/PluginEditor.h"
#include "platform/Clock.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Builds the event by hand so that a caller can choose the modifiers and the click count; with
// real input JUCE would count clicks from the timing of actual presses. The press time and the
// event time are the same instant, and the last argument says the mouse was not dragged.
juce::MouseEvent pressOf (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, clicks,
                             false);
}

int storedTooltipSetting()
{
    // The fallback of -1 is neither off (0) nor on (1), so a setting that is not stored cannot
    // pass for a stored one.
    return openGlobalSettings()->getIntValue ("tooltip_on", -1);
}

void setParameter (PluginProcessor& p, const char* id, float value)
{
    auto* parameter = p.valueTreeState.getParameter (id);
    // ASSERT_NE returns from this helper, not from the test that called it: an unknown id records
    // a failure and skips the null pointer, but the calling test runs on.
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Drives one editor by calling its handlers directly, with time taken from a test clock that the
// tests move by hand. Member order matters: scopedClock refers to clock, savedSetting is read
// before the constructor body overwrites the global setting, and processor is declared before
// editor because the editor is built on it.
struct HelpStrip : ::testing::Test
{
    editorsize::ScopedTestDisplays displays { { { 0, 0, 1920, 1080 } } };
    platform::TestClock clock;
    platform::ScopedTestClock scopedClock { clock };
    const int savedSetting = tooltipSetting.load();
    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;

    HelpStrip()
    {
        clock.milliseconds = 100000;
        // The setting is global, so it is forced on here; otherwise a test would start with
        // whatever value was there before it.
        tooltipSetting = 1;
    }
    ~HelpStrip() override
    {
        // The editor goes first, while the processor, the test clock and this test's setting are
        // still in place. The old setting is put back after that, for the tests that follow.
        editor.reset();
        tooltipSetting = savedSetting;
    }

    PluginEditor& open()
    {
        // A second call builds the new editor before the old one is destroyed, because the
        // assignment comes after the construction. A test that wants one editor at a time has to
        // reset it first, as the counter-wrap test does.
        editor = std::make_unique<PluginEditor> (processor);
        return *editor;
    }

    // The editor's own handler is called with c as the event's component, so the key is looked up
    // for c. No pointer really moves, so a second hover may follow without a leave for the first.
    void hover (juce::Component& c) { editor->mouseEnter (guitest::mouseEvent (c, { 2.0f, 2.0f }, {})); }
    void leave (juce::Component& c) { editor->mouseExit (guitest::mouseEvent (c, { 2.0f, 2.0f }, {})); }

    // A press (and release) on the strip, through the bottom band under it.
    void pressStrip (juce::ModifierKeys mods = guitest::left(), int clicks = 1)
    {
        // stripArea is in the editor's coordinates while an event on the band needs the band's
        // own, so the centre is converted before the press is built.
        auto& band = editor->bottomBand;
        const auto point = band.getLocalPoint (editor.get(), editor->stripArea().getCentre()).toFloat();
        editor->mouseDown (pressOf (band, point, mods, clicks));
        editor->mouseUp (pressOf (band, point, mods, clicks));
    }
    void press (juce::Component& c)
    {
        editor->mouseDown (pressOf (c, { 2.0f, 2.0f }, guitest::left(), 1));
        editor->mouseUp (pressOf (c, { 2.0f, 2.0f }, guitest::left(), 1));
    }

    // Takes the place of one firing of the poll timer. Expired messages and settings changed
    // elsewhere are noticed on this call, so tests move the clock first and tick afterwards.
    void tick() { editor->timerCallback (PluginEditor::pollTimerId); }
    bool fadeRunning() const { return editor->isTimerRunning (PluginEditor::helpFadeTimerId); }

    // Steps of timer 14 until the shown text changes (at most limit); the number taken, -1 for none.
    int fadeStepsUntilSwap (int limit = 100)
    {
        // This has to be a copy, since shownHelpText itself changes during the loop.
        const auto before = editor->shownHelpText;
        for (int i = 1; i <= limit; ++i)
        {
            editor->helpLineFade();
            if (editor->shownHelpText != before)
                return i;
        }
        return -1;
    }
    // The timer is checked after the step, so the result is at least 1 even if no fade was running
    // on entry; -1 means it was still running after limit steps.
    int fadeStepsUntilStopped (int limit = 100)
    {
        for (int i = 1; i <= limit; ++i)
        {
            editor->helpLineFade();
            if (! fadeRunning())
                return i;
        }
        return -1;
    }

    juce::Image renderStrip()
    {
        // Starts from a cleared, transparent image and calls paintOverChildren alone, so a pixel
        // with alpha above 0 comes from what the editor paints over its children and not from the
        // children themselves.
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        editor->paintOverChildren (g);
        return image;
    }
    // The strongest alpha in the picture serves as the measure of the fade: 0 when nothing was
    // drawn, and below the full value while the text is dimmed.
    int maxStripAlpha()
    {
        const auto image = renderStrip();
        int alpha = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());
        return alpha;
    }
};
} // namespace

TEST_F (HelpStrip, ResolvesHelpKeysByComponentAndParents)
{
    auto& e = open();
    // These locals are destroyed before the fixture's editor, and a JUCE component removes itself
    // from its parent when destroyed, so no dangling child stays behind. They are added without
    // being made visible, so the lookup may not depend on visibility.
    juce::Component insideAb, insideBar, insideBrowser, looseChild;
    insideBar.setName ("tt_ab"); // the bank bar's rule wins over names inside it
    insideBrowser.setName ("tt_ab");
    e.abButton.addChildComponent (insideAb);
    e.bankBar->addChildComponent (insideBar);
    e.bankBrowser->addChildComponent (insideBrowser);
    e.addChildComponent (looseChild);
    e.routingView.hoverHelpKey = "tt_rt_o2";

    // insideAb and looseChild have no name. The first takes its key from abButton above it; the
    // second has just the editor above it and ends with an empty key. The browser gives an empty
    // key even for a child named tt_ab, and the routing view passes on its own hoverHelpKey.
    const std::vector<std::pair<juce::Component*, juce::String>> cases {
        { nullptr, "" },
        { &e.gearButton, "tt_menu" },
        { &insideAb, "tt_ab" },
        { &e.routingTab, "tt_routing" },
        { e.bankBar.get(), "tt_preset" },
        { &insideBar, "tt_preset" },
        { e.bankBrowser.get(), "" },
        { &insideBrowser, "" },
        { &e.inlineMenu, "tt_menu" },
        { &e.inlineMenu.getBackdrop(), "tt_menu" },
        { &e.routingView, "tt_rt_o2" },
        { &looseChild, "" },
        { &e, "" },
    };
    for (const auto& [component, key] : cases)
        EXPECT_EQ (e.helpKeyForComponent (component), key)
            << (component != nullptr ? component->getName() : juce::String ("none"));
}

TEST_F (HelpStrip, HoverShowsTheSentenceAtOnceThenFadesToTheNext)
{
    auto& e = open();
    hover (e.gearButton);
    EXPECT_EQ (e.hoveredHelpKey, "tt_menu");
    ASSERT_TRUE (e.helpText.isNotEmpty());
    EXPECT_EQ (e.helpText, processor.getHelpText ("tt_menu"));
    EXPECT_EQ (e.shownHelpText, e.helpText) << "the first text after a quiet strip shows at once";
    EXPECT_FALSE (fadeRunning());
    const auto full = maxStripAlpha();
    EXPECT_GT (full, 0);

    // helpText follows the pointer at once, while shownHelpText keeps the old sentence until the
    // fade-out has reached 0.
    hover (e.abButton);
    EXPECT_EQ (e.helpText, processor.getHelpText ("tt_ab"));
    EXPECT_EQ (e.shownHelpText, processor.getHelpText ("tt_menu"));
    EXPECT_TRUE (fadeRunning());

    // Out over 10 steps, in over 18; the text dims on the way.
    for (int i = 0; i < 5; ++i)
        e.helpLineFade();
    EXPECT_LT (maxStripAlpha(), full);
    // Five steps were taken above, so five more complete the ten of the fade-out. The swap falls
    // on the step that brings helpFade to 0, so the text does not change while it can still be
    // seen.
    EXPECT_EQ (fadeStepsUntilSwap(), 5);
    EXPECT_EQ (e.shownHelpText, processor.getHelpText ("tt_ab"));
    EXPECT_EQ (e.helpFade, 0.0f);
    EXPECT_EQ (fadeStepsUntilStopped(), 18);
    EXPECT_EQ (e.helpFade, 1.0f);
    EXPECT_EQ (maxStripAlpha(), full);

    // Leaving clears the line, which fades out too.
    leave (e.abButton);
    EXPECT_TRUE (e.hoveredHelpKey.isEmpty());
    EXPECT_TRUE (e.helpText.isEmpty());
    // The empty line is a swap target like a sentence, so the old text stays for the full ten
    // steps after the pointer has left.
    EXPECT_EQ (fadeStepsUntilSwap(), 10);
    EXPECT_TRUE (e.shownHelpText.isEmpty());
}

TEST_F (HelpStrip, OnlyDigitsChangedSwapsWithoutAFadeAndAReturnFadesBackIn)
{
    auto& e = open();
    setParameter (processor, "o2", 0.40f);
    e.setHelpLine ("tt_rt_o2");
    const auto at40 = e.shownHelpText;
    ASSERT_TRUE (at40.contains ("40"));

    // 0.40 and 0.41 give the same sentence apart from its number, so the text is replaced on the
    // spot and helpFade stays at 1. With a fade here, the line would dim whenever the value moved.
    setParameter (processor, "o2", 0.41f);
    e.setHelpLine ("tt_rt_o2");
    EXPECT_TRUE (e.shownHelpText.contains ("41"));
    EXPECT_FALSE (fadeRunning());
    EXPECT_EQ (e.helpFade, 1.0f);

    // Off to another sentence and back before the fade-out ends: no swap.
    const auto at41 = e.shownHelpText;
    e.setHelpLine ("tt_menu");
    ASSERT_TRUE (fadeRunning());
    for (int i = 0; i < 4; ++i)
        e.helpLineFade();
    e.setHelpLine ("tt_rt_o2");
    EXPECT_FALSE (e.helpFadingOut);
    // Four of ten steps out leave 0.6. Seven steps in reach 0.6 + 7/18 = 0.989, so it takes the
    // eighth to arrive at 1 and stop the timer.
    EXPECT_EQ (fadeStepsUntilStopped(), 8); // 0.6 back up to 1 in steps of 1/18
    EXPECT_EQ (e.shownHelpText, at41);
}

TEST_F (HelpStrip, MessageWinsOverHelpAndGivesWayAcrossTheCounterWrap)
{
    // The second start is 4294966295, so 4000 ms later the 32-bit counter has wrapped round to
    // 2999. A plain "now >= deadline" test would call that message expired at once; the times
    // below are unsigned sums that wrap in the same way.
    for (const auto start : { 100000u, 0xffffffffu - 1000u })
    {
        SCOPED_TRACE (start);
        clock.milliseconds = start;
        auto& e = open();
        hover (e.gearButton);

        e.showMessage ("Saved.", 4000);
        EXPECT_TRUE (isMessageShowing (e));
        // targetHelpText is what the strip is heading for: the message while one is showing,
        // otherwise the help line. Help was already on the strip, so the message has to wait for
        // the fade-out before it is shown.
        EXPECT_EQ (e.targetHelpText, "Saved.");
        fadeStepsUntilSwap();
        EXPECT_EQ (e.shownHelpText, "Saved.");

        // Help does not replace a showing message.
        hover (e.abButton);
        tick();
        EXPECT_EQ (e.targetHelpText, "Saved.");
        fadeStepsUntilStopped();
        EXPECT_EQ (e.shownHelpText, "Saved.");

        clock.milliseconds = start + 3999u;
        tick();
        EXPECT_TRUE (isMessageShowing (e));
        EXPECT_EQ (e.messageText, "Saved.");

        clock.milliseconds = start + 4001u;
        tick();
        EXPECT_FALSE (isMessageShowing (e));
        EXPECT_TRUE (e.messageText.isEmpty());
        // A deadline of 0 goes with having no message. The help for tt_ab, hovered while the
        // message was up, now takes over without another hover.
        EXPECT_EQ (e.messageDeadline, 0u);
        EXPECT_EQ (e.targetHelpText, processor.getHelpText ("tt_ab"));
        fadeStepsUntilSwap();
        EXPECT_EQ (e.shownHelpText, processor.getHelpText ("tt_ab"));
        // Closes this editor so that the second start time meets a new one with a quiet strip, and
        // the two do not exist side by side.
        editor.reset();
    }
}

TEST_F (HelpStrip, MessageShowsWhileHelpIsOffThenTheStripGoesBlank)
{
    // Set before open, so the editor starts with help lines off and does not have to notice a
    // change later.
    tooltipSetting = 0;
    auto& e = open();
    hover (e.gearButton);
    EXPECT_TRUE (e.helpText.isEmpty()) << "help lines off: hovering changes nothing";
    EXPECT_TRUE (guitest::isBlank (renderStrip()));

    e.showMessage ("The bank folder is missing.", 4000);
    EXPECT_EQ (e.shownHelpText, "The bank folder is missing.") << "a message on a quiet strip shows at once";
    EXPECT_FALSE (guitest::isBlank (renderStrip()));

    clock.milliseconds = 100000u + 3999u;
    tick();
    EXPECT_FALSE (guitest::isBlank (renderStrip()));

    // The 4000 ms are used up at exactly 104000, so 103999 was the last moment with the message.
    // No fade step is run here: with help lines off the strip has to go blank on the tick itself.
    clock.milliseconds = 100000u + 4000u;
    tick();
    EXPECT_TRUE (guitest::isBlank (renderStrip()));
}

TEST_F (HelpStrip, StripClicksToggleHelpLinesAndStoreTheSetting)
{
    tooltipSetting = 0;
    auto& e = open();

    struct Step
    {
        uint32_t after; // ms since the previous step
        juce::ModifierKeys mods;
        int clicks;
        int expected; // help lines afterwards
    };
    // Times add up from step to step. The last two rows show that an ignored press does not
    // restart the 60 ms window: the press at 60 ms is dropped, and the one 1 ms later counts as 61
    // ms after the press that switched help off, so it toggles.
    const Step steps[] {
        { 1000, guitest::left(), 1, 1 },                                    // on
        { 300, guitest::left(), 2, 1 },                                     // the second click of a double click
        { 300, guitest::left(), 1, 0 },                                     // a new single click
        { 799, guitest::left(), 2, 0 },                                     // double click within 800 ms
        { 800, guitest::left(), 2, 1 },                                     // 800 ms later
        { 1000, guitest::right(), 1, 1 },                                   // right button
        { 1000, juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier), 1, 1 },
        { 1000, guitest::left (juce::ModifierKeys::ctrlModifier), 1, 1 },   // Ctrl
        { 1000, guitest::left(), 1, 0 },                                    // off
        { 60, guitest::left(), 1, 0 },                                      // within 60 ms
        { 1, guitest::left(), 1, 1 },                                       // 61 ms
    };
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        clock.milliseconds = clock.milliseconds.load() + steps[i].after;
        pressStrip (steps[i].mods, steps[i].clicks);
        // The running value and the stored one have to agree after each step. The first step
        // toggles, so there is a stored value to compare from the start.
        EXPECT_EQ (tooltipSetting.load(), steps[i].expected) << "step " << i;
        EXPECT_EQ (storedTooltipSetting(), steps[i].expected) << "step " << i;
    }

    // A press on the strip's owner outside the strip does not toggle.
    clock.milliseconds = clock.milliseconds.load() + 1000;
    // The clock has moved 1000 ms past the last click, so neither the 60 ms nor the 800 ms window
    // can be the reason that nothing toggles.
    press (e.mainPanel);
    EXPECT_EQ (tooltipSetting.load(), 1);
}

TEST_F (HelpStrip, TurningHelpOffClearsTheLineAndOtherEditorsFollow)
{
    auto& e = open();
    // The setting is shared by both editors, and lastTooltipsFlag is the value an editor saw last.
    // This one catches up on its own poll tick at the end of the test.
    PluginEditor other (processor);
    hover (e.gearButton);
    ASSERT_TRUE (e.helpText.isNotEmpty());
    EXPECT_EQ (other.lastTooltipsFlag, 1);

    e.toggleTooltips();
    EXPECT_EQ (tooltipSetting.load(), 0);
    EXPECT_EQ (storedTooltipSetting(), 0);
    EXPECT_TRUE (e.helpText.isEmpty());
    EXPECT_EQ (e.lastTooltipsFlag, 0);
    EXPECT_TRUE (guitest::isBlank (renderStrip()));

    other.timerCallback (PluginEditor::pollTimerId);
    EXPECT_EQ (other.lastTooltipsFlag, 0);
}

TEST_F (HelpStrip, OutsidePressesCloseBrowserMenuAndAboutWithoutToggling)
{
    auto& e = open();
    const auto now = [this] { return clock.milliseconds.load(); };
    const auto stored = storedTooltipSetting();

    // The browser: presses inside it or on the bar keep it; one on the strip closes it only.
    e.bankBrowser->setBrowserVisible (true);
    press (*e.bankBrowser);
    press (*e.bankBar);
    EXPECT_TRUE (e.bankBrowser->isVisible());
    pressStrip();
    EXPECT_FALSE (e.bankBrowser->isVisible());
    EXPECT_EQ (tooltipSetting.load(), 1);
    // The closing press is recorded as a strip click although it toggles nothing. That starts the
    // 60 ms window, which is why the next press, exactly 60 ms later, is ignored as well.
    EXPECT_EQ (e.lastStripClickMs, now());
    clock.milliseconds = now() + 60;
    pressStrip();
    EXPECT_EQ (tooltipSetting.load(), 1) << "within 60 ms of the closing press";

    // The menu: a press on the bottom band dismisses it; one on the main panel leaves it.
    InlineMenu::Page page { InlineMenu::makeItem (1, "One", true, false, {}) };
    clock.milliseconds = now() + 1000;
    e.inlineMenu.show (&e, { 10, 10 }, e.getLocalBounds(), { page }, [] (int) {});
    ASSERT_TRUE (e.inlineMenu.isVisible());
    press (e.mainPanel);
    EXPECT_TRUE (e.inlineMenu.isVisible());
    pressStrip();
    EXPECT_FALSE (e.inlineMenu.isVisible());
    EXPECT_EQ (tooltipSetting.load(), 1);

    // The about window: a press on its link keeps it, any other press closes it.
    clock.milliseconds = now() + 1000;
    // The state is set by hand instead of opening the window, so the link has to be made visible
    // here too. With empty bounds, the press at (2, 2) would lie outside the link.
    e.aboutWindow.openFlag = 1;
    e.aboutWindow.linkButton.setVisible (true);
    ASSERT_FALSE (e.aboutWindow.linkButton.getBounds().isEmpty());
    press (e.aboutWindow.linkButton);
    EXPECT_EQ (e.aboutWindow.openFlag, 1);
    pressStrip();
    EXPECT_EQ (e.aboutWindow.openFlag, 0);
    EXPECT_EQ (tooltipSetting.load(), 1);
    EXPECT_EQ (storedTooltipSetting(), stored) << "no press wrote the setting";
}

TEST_F (HelpStrip, PressesSetTheHoveredKeyShownOnRelease)
{
    auto& e = open();
    // Press and release are sent separately to see the state between them: the press records the
    // key, and the sentence appears on the release.
    e.mouseDown (pressOf (e.abButton, { 2.0f, 2.0f }, guitest::left(), 1));
    EXPECT_EQ (e.hoveredHelpKey, "tt_ab");
    EXPECT_TRUE (e.helpText.isEmpty());
    e.mouseUp (pressOf (e.abButton, { 2.0f, 2.0f }, guitest::left(), 1));
    EXPECT_EQ (e.helpText, processor.getHelpText ("tt_ab"));
}

TEST_F (HelpStrip, MonoTrackDimsItsControlsAndExplainsThem)
{
    // One mono input, a disabled second input and a mono output. The layout is set before the
    // editor opens, so the editor meets a mono track from the start.
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (juce::AudioChannelSet::mono());
    buses.inputBuses.add (juce::AudioChannelSet::disabled());
    buses.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (buses));

    auto& e = open();
    // A std::function captured by reference lets the lambda call itself. The search goes depth
    // first and returns the first component named msbtn, or null if no branch holds one.
    std::function<juce::Component* (juce::Component&)> findMs = [&findMs] (juce::Component& parent) -> juce::Component* {
        for (auto* child : parent.getChildren())
        {
            if (child->getName() == "msbtn")
                return child;
            if (auto* found = findMs (*child))
                return found;
        }
        return nullptr;
    };
    auto* msSwitch = findMs (e.mainPanel);
    ASSERT_NE (msSwitch, nullptr);
    // Overwrites the remembered track state, so that the result of the update does not hang on
    // what the editor stored while opening.
    e.monoTrackState = -1;
    e.updateMonoTrackControls();
    EXPECT_EQ (msSwitch->getAlpha(), 0.4f);

    // msbtn also has sentences that follow its value; on a mono track this explanation stands in
    // their place.
    hover (*msSwitch);
    EXPECT_EQ (e.helpText, "Mono track: no mid or side, so it works as DI.");
}

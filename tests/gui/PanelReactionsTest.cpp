// The main panel's own reactions, its 30 ms timer, the knob swap animations and the linked-gain
// gestures. Timers are driven by hand with the driven clock.
#include "gui/editor/Z47GUI.h"

#include "engine/EngineFixture.h"
#include "gui/GuiTestSupport.h"
#include "platform/Clock.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"
#include "processor/ScopedWrapperType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using guitest::runPendingMessages;

// A click as the button itself takes it: its own click path, toggling included.
void click (juce::Button& button)
{
    // triggerClick only posts a message, so the queue is run before returning; otherwise a check
    // right after the click would still see the old state.
    button.triggerClick();
    runPendingMessages();
}

// Takes the value in the parameter's own units and goes through the normalised 0 to 1 range,
// notifying the host and the listeners as a host change would. An unknown id fails the test, but
// the assertion leaves only this helper and the caller carries on.
void setParameter (PluginProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.valueTreeState.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Reads the plain, not normalised, value. The id must exist, because the pointer is used
// unchecked.
float raw (PluginProcessor& p, const char* id) { return p.valueTreeState.getRawParameterValue (id)->load(); }

// Counts what the processor tells its host.
struct HostLog : juce::AudioProcessorListener
{
    int stateNotices = 0, otherChanges = 0;
    // Parameter index and normalised value in the order they arrived, so a pulse can be checked as
    // 1 followed by 0.
    juce::Array<std::pair<int, float>> parameterValues;
    int gestureBegins = 0, gestureEnds = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        parameterValues.add ({ index, value });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        // Counts a notice only when non-parameter state is the single thing it names. One more
        // flag sends it to otherChanges, which the tests expect to stay at 0, so a notice that
        // claims too much is caught.
        if (d.nonParameterStateChanged && ! d.parameterInfoChanged && ! d.programChanged && ! d.latencyChanged)
            ++stateNotices;
        else
            ++otherChanges;
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }
};

// The member order is part of the setup: the driven clock is installed before the processor and
// the panel are built, so neither ever sees real time, and it outlives both on the way out.
struct PanelTimerFixture : ::testing::Test
{
    platform::TestClock clock;
    platform::ScopedTestClock useClock { clock };
    PluginProcessor processor;
    std::unique_ptr<Z47GUI> panel = std::make_unique<Z47GUI> (processor);
    HostLog host;

    void SetUp() override
    {
        // From here on time passes only when a test calls tick; a real timer firing while messages
        // are run would add ticks that the counts do not expect.
        panel->stopTimer (0); // ticked by hand
        // Building the panel may have left the mark set. It is cleared before the listener is
        // attached, so the host log starts from nothing.
        processor.stateChangedMark = 0;
        processor.addListener (&host);
    }
    void TearDown() override
    {
        // host is declared after processor and so is destroyed before it; the listener has to be
        // taken off first. The panel goes next, while the processor it works on still exists.
        processor.removeListener (&host);
        panel.reset();
    }

    juce::String entry (const char* key) { return processor.getStateEntry (key, "EXTRA").toString(); }
    void tick() { panel->timerCallback (0); }

    // A 1 kHz sine of the given amplitude through the processor, as blocks arrive from a host.
    void play (float amplitude, int blocks = 100)
    {
        // The default of 100 blocks makes 51200 samples, a little over one second at 48 kHz.
        constexpr int blockSize = 512;
        if (! prepared)
        {
            // Preparing happens once per test. Doing it on each call could reset the engine's
            // state between two stretches of sound that are meant to join up.
            processor.setRateAndBufferSizeDetails (48000.0, blockSize);
            processor.prepareToPlay (48000.0, blockSize);
            prepared = true;
        }
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // played runs on across calls, so a second call continues the sine at the phase where the
        // first one stopped and no jump disturbs the meters.
        for (int block = 0; block < blocks; ++block, played += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                // At 48 kHz a period of 1 kHz is 48 samples. The phase is worked out in double so
                // that it stays exact as the position grows.
                const auto x = amplitude
                               * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (played + i) / 48000.0);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            processor.processBlock (buffer, midi);
        }
    }

    // The meters have timers of their own. A panel tick passes them new levels, this call moves
    // what they show, and a further panel tick is needed before the readouts pick that up.
    void tickMeters()
    {
        for (auto* m : { &panel->inMeterL, &panel->inMeterR, &panel->outMeterL, &panel->outMeterR })
            m->timerCallback (0);
        panel->grMeter.timerCallback (0);
    }

    bool prepared = false;
    int64_t played = 0;
};
} // namespace

//==================================================================================================
// control, click, what changes in the panel, in the parameters and in the "EXTRA" entries, and
// whether the next tick tells the host.
TEST (PanelReactions, EachClickChangesPanelParametersAndEntriesAndTellsTheHostOnlyForStoredOptions)
{
    // act does the user's part and check looks at the result before a tick has passed. tellsHost
    // is true for options that are stored with the session and would otherwise change without the
    // host knowing.
    struct Case
    {
        const char* what;
        std::function<void (Z47GUI&)> act;
        std::function<void (Z47GUI&, PluginProcessor&)> check;
        bool tellsHost;
    };
    const auto entry = [] (PluginProcessor& p, const char* key) { return p.getStateEntry (key, "EXTRA").toString(); };

    const Case cases[] = {
        { "VU box: yellow", [] (Z47GUI& g) { click (g.vuClickArea); },
          [&] (Z47GUI& g, PluginProcessor& p) {
              EXPECT_EQ (g.vuColour, 1);
              EXPECT_EQ (entry (p, "qv_z47_clipmetercolour"), "yellow");
          },
          true },
        { "VU box: three clicks are black again",
          [] (Z47GUI& g) {
              // There are three colours, so the third click wraps round to 0, and the entry then
              // says "black" instead of being left out.
              for (int i = 0; i < 3; ++i)
                  click (g.vuClickArea);
          },
          [&] (Z47GUI& g, PluginProcessor& p) {
              EXPECT_EQ (g.vuColour, 0);
              EXPECT_EQ (entry (p, "qv_z47_clipmetercolour"), "black");
          },
          true },
        { "meter mode to RMS", [] (Z47GUI& g) { click (g.meterModeButton.button); },
          [&] (Z47GUI& g, PluginProcessor& p) {
              // On means peak in this switch, so the click turns it off and stores "rms".
              EXPECT_FALSE (g.meterModeButton.button.getToggleState());
              EXPECT_EQ (entry (p, "qv_z47_metermode"), "rms");
          },
          true },
        { "clip meter to RMS", [] (Z47GUI& g) { click (g.rmsPeakClipButton.button); },
          [&] (Z47GUI&, PluginProcessor& p) {
              EXPECT_EQ (p.valueTable.clipMeterMode().load(), 0.0f);
              EXPECT_EQ (entry (p, "qv_z47_clipmetermode"), "rms");
          },
          true },
        { "VU position: the in half", [] (Z47GUI& g) { click (g.vuInButton.button); },
          [&] (Z47GUI& g, PluginProcessor& p) {
              // The two halves show one shared state: a click on the in half switches off both
              // buttons.
              EXPECT_FALSE (g.vuInButton.button.getToggleState());
              EXPECT_FALSE (g.vuOutButton.button.getToggleState());
              EXPECT_EQ (entry (p, "qv_z47_vumeterLRpos"), "in");
          },
          true },
        { "VU position: the out half twice",
          [] (Z47GUI& g) {
              click (g.vuOutButton.button);
              click (g.vuOutButton.button);
          },
          [&] (Z47GUI& g, PluginProcessor& p) {
              // Two clicks end where they began, with the pair switched on and "out" stored; the
              // entry is written although the position is the initial one.
              EXPECT_TRUE (g.vuInButton.button.getToggleState());
              EXPECT_EQ (entry (p, "qv_z47_vumeterLRpos"), "out");
          },
          true },
        { "theme wheel to dark",
          [] (Z47GUI& g) { g.themeWheel.slider.setValue (1.0, juce::sendNotificationSync); },
          [&] (Z47GUI& g, PluginProcessor& p) {
              // Wheel positions and theme numbers differ: position 1 is theme 0, position 2 is
              // theme 2, and other positions such as 1.5 give theme 1.
              EXPECT_EQ (g.themeIndex, 0);
              EXPECT_EQ (entry (p, "qv_z47_theme"), "dark");
          },
          true },
        { "theme wheel to grey",
          [] (Z47GUI& g) { g.themeWheel.slider.setValue (2.0, juce::sendNotificationSync); },
          [&] (Z47GUI& g, PluginProcessor& p) {
              EXPECT_EQ (g.themeIndex, 2);
              EXPECT_EQ (entry (p, "qv_z47_theme"), "grey");
          },
          true },
        { "theme wheel between positions is bright",
          [] (Z47GUI& g) {
              // The wheel visits dark first, so that theme 1 at the end has to come from the
              // reaction to 1.5 and cannot just be a starting value.
              g.themeWheel.slider.setValue (1.0, juce::sendNotificationSync);
              g.themeWheel.slider.setValue (1.5, juce::sendNotificationSync);
          },
          [&] (Z47GUI& g, PluginProcessor& p) {
              EXPECT_EQ (g.themeIndex, 1);
              EXPECT_EQ (entry (p, "qv_z47_theme"), "bright");
          },
          true },
        { "ECO on", [] (Z47GUI& g) { click (g.ecoButton.button); },
          [] (Z47GUI&, PluginProcessor& p) {
              // The switch sets two things: the request in this processor and ecoSetting, which
              // lies outside it.
              EXPECT_TRUE (p.ecoRequested.load());
              EXPECT_EQ (ecoSetting.load(), 1);
          },
          true },
        { "bypass", [] (Z47GUI& g) { click (g.bypss.button); },
          [] (Z47GUI& g, PluginProcessor& p) {
              // The gain reduction meter goes idle in the click's own reaction, before any tick
              // has run.
              EXPECT_EQ (g.grMeter.idle, 1);
              EXPECT_EQ (raw (p, "bypss"), 1.0f);
          },
          false },
        { "peak reset", [] (Z47GUI& g) { click (g.resetPeakButton.button); },
          [] (Z47GUI&, PluginProcessor& p) {
              // The click raises both flags and leaves them up; the engine takes them down in its
              // next block, which the peak reset test below follows through.
              EXPECT_EQ (p.peaksResetting.load(), 1);
              EXPECT_EQ (p.peakResetRequest.load(), 1);
          },
          false },
        { "limiter on", [] (Z47GUI& g) { click (g.limiterSwitch); },
          [] (Z47GUI& g, PluginProcessor& p) {
              EXPECT_TRUE (g.brickThreshold.isVisible());
              EXPECT_TRUE (g.limiterRelease.isVisible());
              EXPECT_TRUE (g.limiterMeter.isVisible());
              EXPECT_EQ (raw (p, "brickbtn"), 1.0f);
          },
          false },
        { "IN EQ band 1 on while the IN set shows",
          [] (Z47GUI& g) {
              // schsw at 1 shows the IN set and at 0 the sidechain set. Band 1's selector appears
              // because its band is on and its set is showing; band 2 is off and the sidechain set
              // is hidden, so theirs stay away.
              g.schsw.slider.setValue (1.0, juce::sendNotificationSync);
              click (g.ineq1onoff.button);
          },
          [] (Z47GUI& g, PluginProcessor& p) {
              EXPECT_TRUE (g.inbandsw1.slider.isVisible());
              EXPECT_FALSE (g.inbandsw2.slider.isVisible());
              EXPECT_FALSE (g.scbandsw1.slider.isVisible());
              EXPECT_EQ (raw (p, "ineq1onoff"), 1.0f);
          },
          false },
        { "M/S switch to SIDE", [] (Z47GUI& g) { g.msbtn.slider.setValue (2.0, juce::sendNotificationSync); },
          [] (Z47GUI& g, PluginProcessor&) { EXPECT_TRUE (g.solomidsidebtn.button.isVisible()); }, false },
        { "M/S switch back to DI",
          [] (Z47GUI& g) {
              // The switch goes to 1 first because a JUCE slider sends nothing when it is set to
              // the value it already has; the step back to 0 is then a real change.
              g.msbtn.slider.setValue (1.0, juce::sendNotificationSync);
              g.msbtn.slider.setValue (0.0, juce::sendNotificationSync);
          },
          [] (Z47GUI& g, PluginProcessor&) { EXPECT_FALSE (g.solomidsidebtn.button.isVisible()); }, false },
        { "link: its parameter only", [] (Z47GUI& g) { click (g.link.button); },
          [] (Z47GUI&, PluginProcessor& p) { EXPECT_EQ (raw (p, "link"), 1.0f); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own clock, processor and panel, so an option stored by one case
        // cannot become the starting state of the next.
        platform::TestClock clock;
        platform::ScopedTestClock useClock (clock);
        PluginProcessor processor;
        Z47GUI panel (processor);
        panel.stopTimer (0); // ticked by hand
        int themeCallbacks = 0;
        panel.onThemeChanged = [&] { ++themeCallbacks; };
        processor.stateChangedMark = 0;
        HostLog host;
        processor.addListener (&host);

        c.act (panel);
        c.check (panel, processor);
        // Reactions only leave a mark. The timer passes it on, which folds several quick changes
        // into one notice.
        EXPECT_EQ (host.stateNotices, 0) << "the reaction itself tells the host nothing";
        EXPECT_EQ (processor.stateChangedMark.load(), c.tellsHost ? 1 : 0);
        // The first tick takes the mark and sends the notice; the second proves that the mark was
        // used up and nothing is sent twice.
        panel.timerCallback (0);
        panel.timerCallback (0);
        EXPECT_EQ (host.stateNotices, c.tellsHost ? 1 : 0);
        EXPECT_EQ (host.otherChanges, 0);
        EXPECT_EQ (processor.stateChangedMark.load(), 0);
        // The case's text selects this check, so the wheel cases have to keep "theme" as their
        // first word.
        if (juce::String (c.what).startsWith ("theme"))
            EXPECT_GE (themeCallbacks, 1);

        processor.removeListener (&host);
        // ecoSetting is shared by the whole process and outlives this processor, so ECO is
        // switched off again or the next case would begin with it on.
        processor.setEcoMode (false, true);
    }
}

TEST_F (PanelTimerFixture, PeakResetDropsTheShownPeaksAndTheEngineClearsItsRequest)
{
    play (0.5f);
    tick();
    tickMeters();
    // A sine of amplitude 0.5 peaks at 20 * log10 (0.5) = -6.02 dB. Asserted first, since the drop
    // to the floor below would prove nothing if no peak had been shown.
    ASSERT_NEAR (panel->inMeterL.getShownPeak(), -6.02f, 0.3f);

    click (panel->resetPeakButton.button);
    for (auto* m : { &panel->inMeterL, &panel->inMeterR, &panel->outMeterL, &panel->outMeterR })
        EXPECT_EQ (m->getShownPeak(), -60.0f);
    // peaksResetting covers the gap between the click and the next audio block: the engine still
    // holds the old peak, and without the flag the next tick would bring it back to the meters.
    EXPECT_EQ (panel->inPeak (0), -100.0f) << "the getters read the floor until the engine has reset";

    // One block is enough for the engine to act on the request. It is silent so that no new peak
    // is measured in the same block and the value stays at the floor.
    play (0.0f, 1);
    EXPECT_EQ (processor.peakResetRequest.load(), 0);
    EXPECT_EQ (processor.peaksResetting.load(), 0);
    EXPECT_LE (panel->inPeak (0), -100.0f);
}

//==================================================================================================
TEST_F (PanelTimerFixture, MetersGoIdleWhileBypassedOrWithoutBlocks)
{
    const auto idleFlags = [this] {
        return std::vector<int> { panel->inMeterL.idle,       panel->inMeterR.idle,      panel->outMeterL.idle,
                                  panel->outMeterR.idle,      panel->grMeter.idle,       panel->clipLevelMeter.idle,
                                  panel->limiterMeter.idle,   panel->grLimitLed.idle };
    };
    clock.milliseconds = 10000;
    tick();
    // Parentheses, not braces: this makes eight flags of value 1, while braces would make the two
    // values 8 and 1.
    EXPECT_EQ (idleFlags(), std::vector<int> (8, 1)) << "no block yet";

    play (0.1f, 2);
    tick();
    EXPECT_EQ (idleFlags(), std::vector<int> (8, 0));

    setParameter (processor, "bypss", 1.0f);
    tick();
    EXPECT_EQ (idleFlags(), std::vector<int> (8, 1));

    setParameter (processor, "bypss", 0.0f);
    tick();
    EXPECT_EQ (idleFlags(), std::vector<int> (8, 0));
    // The driven clock stands still while play and tick run, so this step alone creates the
    // silence from the host. After 300 ms without a block the meters count as unfed, even though
    // bypass is off.
    clock.milliseconds += 300;
    tick();
    EXPECT_EQ (idleFlags(), std::vector<int> (8, 1)) << "the host stopped calling";
}

TEST_F (PanelTimerFixture, StateMarkGivesExactlyOneNoticeThatNamesOnlyNonParameterState)
{
    tick();
    EXPECT_EQ (host.stateNotices, 0);
    processor.stateChangedMark = 1;
    tick();
    tick();
    EXPECT_EQ (host.stateNotices, 1);
    EXPECT_EQ (host.otherChanges, 0);
    EXPECT_TRUE (host.parameterValues.isEmpty()) << "outside Audio Unit hosts no parameter moves";

    // The mark is a flag and not a counter, so two changes before one tick give one notice and the
    // total goes from 1 to 2.
    processor.stateChangedMark = 1;
    processor.stateChangedMark = 1;
    tick();
    EXPECT_EQ (host.stateNotices, 2);
}

TEST (PanelTimer, UnderAudioUnitHostsTheNoticeAlsoPulsesInfoDumpInOneGesture)
{
    for (auto type : { juce::AudioProcessor::wrapperType_AudioUnit, juce::AudioProcessor::wrapperType_AudioUnitv3 })
    {
        // The type must be in force before the processor is built, because a JUCE processor takes
        // its wrapper type at construction.
        ScopedWrapperType wrapper (type);
        PluginProcessor processor;
        Z47GUI panel (processor);
        HostLog host;
        processor.addListener (&host);
        processor.stateChangedMark = 1;
        panel.timerCallback (0);

        auto* dump = processor.valueTreeState.getParameter ("infoDump");
        EXPECT_EQ (host.stateNotices, 1);
        EXPECT_EQ (host.gestureBegins, 1);
        EXPECT_EQ (host.gestureEnds, 1);
        // The parameter goes up to 1 and back to 0 inside a single gesture, so the host sees a
        // change and the value ends where it was. The size is asserted because the entries are
        // then read by index.
        ASSERT_EQ (host.parameterValues.size(), 2);
        EXPECT_EQ (host.parameterValues[0], std::make_pair (dump->getParameterIndex(), 1.0f));
        EXPECT_EQ (host.parameterValues[1], std::make_pair (dump->getParameterIndex(), 0.0f));
        EXPECT_FALSE (panel.infoDumpToggle.getToggleState());
        processor.removeListener (&host);
    }
}

TEST_F (PanelTimerFixture, EcoStateIsCopiedWithoutNotification)
{
    // Switches ECO on in the processor alone, as a change that does not come from the button.
    // ecoSetting stays 0.
    processor.setEcoMode (true, false);
    tick();
    EXPECT_TRUE (panel->ecoButton.button.getToggleState());
    // If the tick moved the button with a notification, its click reaction would run, store the
    // setting and mark the state, and the host would be told of a change that nobody made in the
    // panel.
    EXPECT_EQ (ecoSetting.load(), 0) << "no click reaction ran";
    EXPECT_EQ (processor.stateChangedMark.load(), 0);
    processor.setEcoMode (false, false);
    tick();
    EXPECT_FALSE (panel->ecoButton.button.getToggleState());
}

TEST_F (PanelTimerFixture, ThemeWheelIsOfferedOnlyWhileTheSettingSaysPresetExactly)
{
    struct Case
    {
        const char* word;
        bool shown;
    };
    // "preset" comes twice so that the wheel also has to return after having been hidden. "Preset"
    // shows that the comparison is case-sensitive.
    for (const auto& c : { Case { "preset", true }, Case { "Preset", false }, Case { "preset", true },
                           Case { "dark", false } })
    {
        // The value comes first and its key second, the reverse of what the name may suggest;
        // swapped strings would compile and store the word as a key.
        processor.setStateEntry (c.word, "qv_z47_globaltheme", "EXTRA");
        tick();
        EXPECT_EQ (panel->themeWheel.slider.isVisible(), c.shown) << c.word;
    }
}

TEST_F (PanelTimerFixture, EqLedsLightWhileABandOfTheirSetIsOn)
{
    tick();
    // 1 means the LED is dark. A single band of a set is enough to light it, and the two sets do
    // not affect each other.
    EXPECT_EQ (panel->inEqLed.getDark(), 1);
    EXPECT_EQ (panel->scEqLed.getDark(), 1);
    setParameter (processor, "ineq2onoff", 1.0f);
    tick();
    EXPECT_EQ (panel->inEqLed.getDark(), 0);
    EXPECT_EQ (panel->scEqLed.getDark(), 1);
    setParameter (processor, "sceq1onoff", 1.0f);
    tick();
    EXPECT_EQ (panel->scEqLed.getDark(), 0);
}

//==================================================================================================
TEST_F (PanelTimerFixture, MatchBoxShowsTheProposedDifferenceAndItsClickAppliesIt)
{
    tick();
    EXPECT_EQ (panel->matchBox.getValueText(), "0.0");
    EXPECT_FALSE (panel->matchBox.isActive()) << "nothing measured";

    // MAIN OUT at -6 dB: MATCH proposes about +5.9 dB on the output trim.
    setParameter (processor, "soul", 0.0f);
    setParameter (processor, "masvol", -6.0f);
    // 3 * 48000 / 512 is 281 in whole blocks, just under three seconds of sound, which is long
    // enough for the measurement to finish with state 2.
    play (0.3f, 3 * 48000 / 512);
    tick();
    ASSERT_EQ (processor.getMatchStatus().state, 2);
    EXPECT_TRUE (panel->matchBox.isActive());
    const auto shown = panel->matchBox.getValueText();
    EXPECT_TRUE (shown.startsWith ("+")) << shown;
    EXPECT_NEAR (shown.getFloatValue(), 5.9f, 0.3f);

    // Bypassed: the box goes inactive and a click asks for nothing, but the text refreshes.
    setParameter (processor, "bypss", 1.0f);
    const auto trimBefore = raw (processor, "qv_z47_outtrim_sldr");
    // The false text makes a refresh visible. No tick comes between switching on bypass and the
    // click, so matchClicked itself has to put the text right and take the box out of its active
    // state.
    panel->matchBox.setValueText ("stale", true);
    panel->matchClicked();
    EXPECT_EQ (raw (processor, "qv_z47_outtrim_sldr"), trimBefore);
    EXPECT_FALSE (processor.matchArmed.load());
    EXPECT_FALSE (panel->matchBox.isActive());
    EXPECT_EQ (panel->matchBox.getValueText(), shown);

    // A click on a finished measurement sets the trim at once; the box then shows no difference.
    setParameter (processor, "bypss", 0.0f);
    // The sound runs on with bypass off until a finished measurement is there again, since only
    // state 2 lets a click set the trim at once.
    play (0.3f, 3 * 48000 / 512);
    ASSERT_EQ (processor.getMatchStatus().state, 2);
    click (panel->matchBox);
    EXPECT_NEAR (raw (processor, "qv_z47_outtrim_sldr"), 5.9f, 0.3f);
    // The box shows what is still missing, not the proposal itself: the trim now stands at about
    // +5.9 dB, as proposed, and 0.0 is left.
    EXPECT_EQ (panel->matchBox.getValueText(), "0.0");
    EXPECT_TRUE (panel->matchBox.isActive());
}

TEST_F (PanelTimerFixture, MatchClickWhileMeasuringArmsTheRequestWithTheTime)
{
    setParameter (processor, "masvol", -6.0f);
    play (0.3f, 3 * 48000 / 512);
    // Changing a gain after the measurement takes the state from 2 back to 1, so the click has no
    // valid result to apply and can only leave a request.
    setParameter (processor, "masvol", -3.0f); // the finished result is now of older settings
    ASSERT_EQ (processor.getMatchStatus().state, 1);
    // The arming time comes from the high-resolution clock, which is set apart from the
    // milliseconds that decide about idle meters. It is stored unchanged, hence the exact
    // comparison.
    clock.highResolutionMs = 4321.0;
    panel->matchClicked();
    EXPECT_TRUE (processor.matchArmed.load());
    EXPECT_EQ (processor.matchArmTimeMs, 4321.0);
    EXPECT_TRUE (panel->matchBox.isActive());
}

//==================================================================================================
TEST (PanelReadouts, SnapToThirdsRoundsToHalfDecibels)
{
    // This is not rounding to the nearest half: -12.7 goes to -13.0 although -12.5 is closer. The
    // cases fit cuts at one third and two thirds of a decibel: .1 drops to the whole number, .4
    // and .5 give the half, .7 and .8 go on to the next whole number, counted away from zero on
    // both sides.
    const std::pair<float, float> cases[] = { { -12.7f, -13.0f }, { -12.4f, -12.5f }, { 3.8f, 4.0f },
                                              { 3.1f, 3.0f },     { -0.5f, -0.5f },   { 0.0f, 0.0f },
                                              { -60.0f, -60.0f } };
    for (auto [in, out] : cases)
        EXPECT_FLOAT_EQ (Z47GUI::snapToThirds (in), out) << in;
}

TEST_F (PanelTimerFixture, ReadoutsFollowTheMetersAndResetWhenModeOrPositionChanges)
{
    // The order carries the level to the text: sound, a tick that feeds the meters, the meters'
    // own ticks, and a second tick that writes the readouts from what the meters now show.
    play (0.5f);
    tick();
    tickMeters();
    tick();

    // Peak mode, output pair: one decimal of each meter's shown peak.
    const auto text = [] (float v) { return juce::String ((double) v, 1); };
    ASSERT_TRUE (panel->meterModeButton.button.getToggleState());
    EXPECT_EQ (panel->inReadout.getText(), text (panel->inMeterL.getShownPeak()));
    EXPECT_NEAR (panel->inReadout.getText().getFloatValue(), -6.0f, 0.3f);
    EXPECT_EQ (panel->leftReadout.getText(), text (panel->outMeterL.getShownPeak()));
    EXPECT_EQ (panel->grReadout.getText(), text (panel->grMeter.getShownValue()));
    EXPECT_EQ (panel->clipReadout.getText(), "0.0");

    // RMS mode: the holds start over (the lower RMS shows at once) and the averages snap to halves.
    click (panel->meterModeButton.button);
    tickMeters();
    tick();
    const auto rms = panel->inReadout.getText().getFloatValue();
    // The IN readout is the average of both channels snapped to halves, while the side readouts
    // below show one channel each with a plain decimal.
    EXPECT_FLOAT_EQ (rms, Z47GUI::snapToThirds ((panel->inMeterL.getShownLevel() + panel->inMeterR.getShownLevel()) * 0.5f));
    // Doubling turns a multiple of 0.5 into a whole number, 9.0 into 18 for example, so no
    // fraction may be left.
    EXPECT_FLOAT_EQ (std::fmod (std::abs (rms) * 2.0f, 1.0f), 0.0f) << rms;
    // A sine of amplitude 0.5 has an RMS of 0.354, about -9 dB. The readouts hold the highest
    // value, so without a restart at the mode change the old peak of -6 would cover it.
    EXPECT_LT (rms, -8.0f) << "the peak hold would still show -6";
    EXPECT_EQ (panel->leftReadout.getText(), text (panel->outMeterL.getShownLevel()));

    // The side readouts show the input pair; only they start over.
    click (panel->vuInButton.button);
    // The meters are not ticked here, so their values stand still and a changed readout can only
    // come from the new position.
    tick();
    EXPECT_EQ (panel->leftReadout.getText(), text (panel->inMeterL.getShownLevel()));
    EXPECT_EQ (panel->rightReadout.getText(), text (panel->inMeterR.getShownLevel()));
    EXPECT_FLOAT_EQ (panel->inReadout.getText().getFloatValue(), rms);
}

//==================================================================================================
namespace
{
// Supplies a panel whose two EQ sets have clearly different knob positions, so that a turning knob
// has a distance to cover and its direction can be told.
struct SwapFixture : ::testing::Test
{
    PluginProcessor processor;
    std::unique_ptr<Z47GUI> panel;

    void SetUp() override
    {
        // The parameters are set before the panel exists, so its knobs start at these values and
        // no swap is under way when the test begins. schsw at 0 makes the sidechain set the
        // visible one.
        setParameter (processor, "inlpbellfreq", 100.0f);
        setParameter (processor, "inhpbellfreq", 8000.0f);
        setParameter (processor, "sclpbellfreq", 2000.0f);
        setParameter (processor, "schpbellfreq", 500.0f);
        setParameter (processor, "schsw", 0.0f);
        panel = std::make_unique<Z47GUI> (processor);
        panel->stopTimer (0);
    }

    // A click's toggle, without dispatching messages: the animation timers are ticked by hand.
    static void toggle (juce::Button& b) { b.setToggleState (! b.getToggleState(), juce::sendNotificationSync); }

    // Lists the four IN knobs, the four sidechain knobs and the four temporary ones, in the same
    // order in which showing builds the expected list.
    std::vector<bool> eqVisibility()
    {
        std::vector<bool> v;
        for (auto* k : { &panel->inlpbellfreq, &panel->inhpbellfreq, &panel->inlpbellgain, &panel->inhpbellgain,
                         &panel->sclpbellfreq, &panel->schpbellfreq, &panel->sclpbellgain, &panel->schpbellgain,
                         &panel->tempLowFreq, &panel->tempHighFreq, &panel->tempLowGain, &panel->tempHighGain })
            v.push_back (k->slider.isVisible());
        return v;
    }
    // Builds the expected flags in blocks of four: showing (false, true, false) stands for
    // sidechain knobs visible and the other eight hidden.
    static std::vector<bool> showing (bool in, bool sc, bool temps)
    {
        std::vector<bool> v (4, in);
        v.insert (v.end(), 4, sc);
        v.insert (v.end(), 4, temps);
        return v;
    }
};
} // namespace

TEST_F (SwapFixture, EqSwapTurnsTheTemporaryKnobsForFifteenTicksThenShowsTheNewSet)
{
    ASSERT_FALSE (panel->instantSwaps);
    ASSERT_EQ (eqVisibility(), showing (false, true, false));

    panel->schsw.slider.setValue (1.0, juce::sendNotificationSync);
    // During the turn neither real set is visible; the temporary knobs stand in for both, so the
    // real sliders and their parameters are not moved by the animation.
    EXPECT_EQ (eqVisibility(), showing (false, false, true));
    EXPECT_TRUE (panel->isTimerRunning (7));
    EXPECT_EQ (panel->getTimerInterval (7), 20);
    EXPECT_DOUBLE_EQ (panel->tempLowFreq.slider.getValue(), 2000.0) << "starts at the old set's knob";

    double previous = panel->tempLowFreq.slider.getValue();
    for (int i = 0; i < 14; ++i)
    {
        panel->timerCallback (7);
        // The low knob travels from 2000 down to 100, and each tick has to bring it strictly
        // closer, with no pause and no swing back.
        EXPECT_LT (panel->tempLowFreq.slider.getValue(), previous);
        previous = panel->tempLowFreq.slider.getValue();
    }
    EXPECT_EQ (eqVisibility(), showing (false, false, true));
    // The fifteenth tick ends the turn; at 20 ms each that is 300 ms. The knob lands exactly on
    // the target, without a remainder from the steps before, and in the same tick the real set
    // replaces it.
    panel->timerCallback (7);
    EXPECT_DOUBLE_EQ (panel->tempLowFreq.slider.getValue(), 100.0);
    EXPECT_DOUBLE_EQ (panel->tempHighFreq.slider.getValue(), 8000.0);
    EXPECT_EQ (eqVisibility(), showing (true, false, false));
    EXPECT_FALSE (panel->isTimerRunning (7));
}

TEST_F (SwapFixture, ASecondEqSwapRestartsFromTheOldKnobsAndEndsOnTheNamedSet)
{
    panel->schsw.slider.setValue (1.0, juce::sendNotificationSync);
    for (int i = 0; i < 5; ++i)
        panel->timerCallback (7);
    // The second swap comes after five of fifteen ticks. It starts over from the knobs of the set
    // being left, here IN, and takes a full fifteen ticks instead of the five already spent.
    panel->schsw.slider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (panel->tempLowFreq.slider.getValue(), 100.0) << "the IN knob, not the halfway value";
    EXPECT_EQ (eqVisibility(), showing (false, false, true));
    for (int i = 0; i < 14; ++i)
        panel->timerCallback (7);
    EXPECT_EQ (eqVisibility(), showing (false, false, true));
    panel->timerCallback (7);
    EXPECT_EQ (eqVisibility(), showing (false, true, false));
    EXPECT_DOUBLE_EQ (panel->tempLowFreq.slider.getValue(), 2000.0);
}

TEST_F (SwapFixture, EqualSetsEndAtTheFirstTickAndAReSyncSwapsAtOnce)
{
    // Copies the IN values to the sidechain set, so that no knob has any way to go. The temporary
    // knobs still appear, but the first tick finds everything in place and ends the swap.
    for (auto [in, sc] : { std::pair { "inlpbellfreq", "sclpbellfreq" }, { "inhpbellfreq", "schpbellfreq" },
                           { "inlpbellgain", "sclpbellgain" }, { "inhpbellgain", "schpbellgain" } })
        setParameter (processor, sc, raw (processor, in));
    panel->schsw.slider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (eqVisibility(), showing (false, false, true));
    panel->timerCallback (7);
    EXPECT_EQ (eqVisibility(), showing (true, false, false));

    // A preset load's re-sync: the running animation stops and the set swaps at once.
    panel->schsw.slider.setValue (0.0, juce::sendNotificationSync);
    panel->instantSwaps = true;
    // Called directly because the slider already stands at 0 and would not notify again. The flag
    // serves a single swap: the reaction clears it, so the next change by the user is animated
    // once more.
    panel->sliderValueChanged (&panel->schsw.slider);
    EXPECT_FALSE (panel->isTimerRunning (7));
    EXPECT_EQ (eqVisibility(), showing (false, true, false));
    EXPECT_FALSE (panel->instantSwaps);
}

TEST_F (SwapFixture, AutoAttackTurnsFromTheDrawnFrameToTheSpeedsFrameThenShowsTheSpeedKnob)
{
    setParameter (processor, "autoattackspd", 5.0f);
    guitest::render (*panel); // the skins remember what they drew
    const int startFrame = panel->attck.skin.getCurrentFrame();
    // A skin knows its frame only after drawing, so this fails if the render above did not reach
    // the attack knob, and the morph would then have no frame to start from.
    ASSERT_GE (startFrame, 0);

    auto& speed = panel->autoAttackSpeed.slider;
    // Rebuilds the slider's own mapping, skew included, to get the knob's position from 0 to 1.
    // Times the last frame's index and rounded, that gives the frame to end on: with 101 frames
    // and a position of 0.5 it would be frame 50.
    const juce::NormalisableRange<float> range ((float) speed.getMinimum(), (float) speed.getMaximum(), 0.0001f,
                                                (float) speed.getSkewFactor());
    const float target = std::round ((float) (panel->autoAttackSpeed.skin.getFrameCount() - 1)
                                     * range.convertTo0to1 ((float) speed.getValue()));

    toggle (panel->autoat.button);
    EXPECT_FALSE (panel->attackGroove.button.isVisible()) << "the GROOVE button goes at once";
    EXPECT_TRUE (panel->tempAutoAttack.slider.isVisible());
    EXPECT_FALSE (panel->attck.slider.isVisible());
    EXPECT_FALSE (speed.isVisible());
    // The morph runs in frame numbers, not parameter values, because the attack time and the speed
    // have different ranges and only their pictures can be blended.
    EXPECT_FLOAT_EQ (panel->knobMorphs[4].getCurrentValue(), (float) startFrame);
    EXPECT_TRUE (panel->isTimerRunning (8));

    // Fourteen ticks leave the temporary knob in place; the next one must finish the turn, as with
    // the EQ swap.
    for (int i = 0; i < 14; ++i)
        panel->timerCallback (8);
    EXPECT_TRUE (panel->tempAutoAttack.slider.isVisible());
    panel->timerCallback (8);
    EXPECT_FLOAT_EQ (panel->knobMorphs[4].getCurrentValue(), target);
    EXPECT_TRUE (speed.isVisible());
    EXPECT_FALSE (panel->attck.slider.isVisible());
    EXPECT_FALSE (panel->tempAutoAttack.slider.isVisible());
    EXPECT_FALSE (panel->isTimerRunning (8));

    // And back: from the speed knob's frame to the attack time's, with the GROOVE button back.
    guitest::render (*panel);
    // The speed knob was hidden during the first render, so it had to be drawn once more before
    // this click to have a frame from which the way back can start.
    toggle (panel->autoat.button);
    EXPECT_TRUE (panel->attackGroove.button.isVisible());
    EXPECT_FLOAT_EQ (panel->knobMorphs[4].getCurrentValue(), (float) panel->autoAttackSpeed.skin.getCurrentFrame());
    for (int i = 0; i < 15; ++i)
        panel->timerCallback (8);
    EXPECT_TRUE (panel->attck.slider.isVisible());
    EXPECT_FALSE (speed.isVisible());
}

TEST_F (SwapFixture, AutoReleaseSwapsAtOnceDuringAReSyncAndItsOwnTimerStops)
{
    guitest::render (*panel);
    toggle (panel->autorl.button);
    EXPECT_TRUE (panel->isTimerRunning (9));
    EXPECT_TRUE (panel->tempAutoRelease.slider.isVisible());
    // Attack and release run on timers 8 and 9, so both can turn at the same time and stopping one
    // leaves the other going.
    EXPECT_FALSE (panel->isTimerRunning (8));

    panel->instantSwaps = true;
    // Repeats the reaction for the state the button already has. The running turn is dropped and
    // the end state appears at once: speed knob shown, release knob, temporary knob and GROOVE
    // button hidden.
    panel->buttonClicked (&panel->autorl.button);
    EXPECT_FALSE (panel->isTimerRunning (9));
    EXPECT_FALSE (panel->tempAutoRelease.slider.isVisible());
    EXPECT_TRUE (panel->autoReleaseSpeed.slider.isVisible());
    EXPECT_FALSE (panel->rls.slider.isVisible());
    EXPECT_FALSE (panel->releaseGroove.button.isVisible());
}

//==================================================================================================
TEST (PanelCrossGesture, HeldTrimPairSetsItsFlagAndTheEngineLinksItOnlyThen)
{
    using namespace enginetest;
    // Trim in moves, trim out follows a few blocks later, as the gesture's follower does.
    const auto moveApart = [] (Rig& rig) {
        // For 2048 samples, four blocks, the input trim has moved and the output trim has not.
        // This gap is where a linked and an unlinked engine differ; the returned part begins with
        // the output trim's move.
        rig.setParameter ("intrim", 9.0f);
        rig.render (makeConstant (2048, 1.0), 512);
        rig.setParameter ("qv_z47_outtrim_sldr", -9.0f);
        return rig.render (makeConstant (16384, 1.0), 512);
    };
    // Gives each rig the same neutral settings and lets it settle for 16384 samples, so that the
    // trim moves alone shape the returned output.
    const auto start = [] (Rig& rig) {
        setNeutral (rig);
        rig.prepare (192000.0, 512);
        rig.render (makeConstant (16384, 1.0), 512);
    };

    Rig held;
    Z47GUI panel (held.processor);
    auto& trimIn = panel.intrim.slider;
    const auto shift = guitest::left (juce::ModifierKeys::shiftModifier);
    // The event goes straight to the gesture handler with Shift held. The flag must go up on the
    // press, before any movement, so that the engine has it when the first trim moves.
    panel.trimCross.mouseDown (guitest::mouseEvent (trimIn, { 5.0f, 5.0f }, shift));
    EXPECT_EQ (held.processor.gainLinkFlags[0].load(), 1);
    EXPECT_EQ (held.processor.gainLinkFlags[1].load(), 0);
    EXPECT_EQ (held.processor.gainLinkFlags[2].load(), 0);
    start (held);
    // Both moves fall between press and release; letting go earlier would test an unlinked engine.
    const auto linked = moveApart (held);
    panel.trimCross.mouseUp (guitest::mouseEvent (trimIn, { 5.0f, 5.0f }, shift));
    EXPECT_EQ (held.processor.gainLinkFlags[0].load(), 0);

    // A plain drag sets nothing; the output of a released gesture is that of no gesture.
    Rig released, plain;
    Z47GUI releasedPanel (released.processor);
    // Pressed and released before any sound runs, so this rig differs from the plain one only in
    // having once had the gesture.
    releasedPanel.trimCross.mouseDown (guitest::mouseEvent (releasedPanel.intrim.slider, { 5.0f, 5.0f }, shift));
    releasedPanel.trimCross.mouseUp (guitest::mouseEvent (releasedPanel.intrim.slider, { 5.0f, 5.0f }, shift));
    Z47GUI plainPanel (plain.processor);
    plainPanel.trimCross.mouseDown (guitest::mouseEvent (plainPanel.intrim.slider, { 5.0f, 5.0f }));
    EXPECT_EQ (plain.processor.gainLinkFlags[0].load(), 0);
    start (released);
    start (plain);
    const auto afterRelease = moveApart (released);
    const auto unlinked = moveApart (plain);
    plainPanel.trimCross.mouseUp (guitest::mouseEvent (plainPanel.intrim.slider, { 5.0f, 5.0f }));

    // The largest difference in the first channel; the signal is constant, so even a short
    // deviation at the trim moves stands out.
    double heldVsPlain = 0.0, releasedVsPlain = 0.0;
    for (int i = 0; i < unlinked.getNumSamples(); ++i)
    {
        heldVsPlain = juce::jmax (heldVsPlain, std::abs (linked.getSample (0, i) - unlinked.getSample (0, i)));
        releasedVsPlain = juce::jmax (releasedVsPlain, std::abs (afterRelease.getSample (0, i) - unlinked.getSample (0, i)));
    }
    EXPECT_GT (heldVsPlain, 1e-3);
    // Exactly zero: both rigs went through the same calls with the flag down, and a released
    // gesture may not leave the slightest trace in the sound.
    EXPECT_EQ (releasedVsPlain, 0.0);
}

TEST (PanelCrossGesture, EachPairHasItsOwnFlag)
{
    PluginProcessor processor;
    Z47GUI panel (processor);
    const auto shift = guitest::left (juce::ModifierKeys::shiftModifier);
    // Holds references into the panel, which therefore has to outlive the list of cases.
    struct Case
    {
        CrossMovement& cross;
        juce::Slider& slider;
        size_t flag;
    };
    // The flags are 0 for the trims, 1 for the input pair and 2 for the output pair. The trim pair
    // is gripped by its output knob here and by its input knob in the test above, and either one
    // raises flag 0.
    for (const auto& c : { Case { panel.trimCross, panel.outtrim.slider, 0 }, Case { panel.inputCross, panel.invol.slider, 1 },
                           Case { panel.outputCross, panel.masvol.slider, 2 } })
    {
        c.cross.mouseDown (guitest::mouseEvent (c.slider, { 5.0f, 5.0f }, shift));
        // All three flags are read each time, so a gesture that raised a neighbour's flag as well
        // would fail.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ (processor.gainLinkFlags[i].load(), i == c.flag ? 1 : 0) << c.flag;
        // Without the release this flag would still be up in the next case and break its check of
        // the other two.
        c.cross.mouseUp (guitest::mouseEvent (c.slider, { 5.0f, 5.0f }, shift));
        EXPECT_EQ (processor.gainLinkFlags[c.flag].load(), 0);
    }
}

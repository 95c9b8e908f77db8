/*
 * Builds the main panel, links its controls to the processor and keeps swapped controls, meters,
 * theme and layout in step. Parameter values arrive through attachments; other options live in the
 * processor's state entries, and stateChangedMark asks the regular timer to notify the host.
 * Clicks and slider moves reach two handlers that swap controls, at once while the panel opens and
 * through timed morphs later. Those handlers read the controls' current state, so setup can call
 * them directly once attachments and skins are in place.
 */
#include "gui/editor/Z47GUI.h"

#include "engine/Engine.h"
#include "gui/editor/PanelLayout.h"
#include "gui/editor/ThemeOptions.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
constexpr float W0 = (float) Z47GUI::designWidth, H0 = (float) Z47GUI::designHeight;

// A target approximately equal to the current one leaves the morph as it is.
void aimMorph (juce::SmoothedValue<float>& morph, float target)
{
    if (! juce::approximatelyEqual (target, morph.getTargetValue()))
        morph.setTargetValue (target);
}
} // namespace

//==================================================================================================
Z47GUI::Z47GUI (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      grLimitLed ([this] { return grLimitValue(); }),
      inMeterL ([this] { return inRms (0); }, [this] { return inPeak (0); }),
      inMeterR ([this] { return inRms (1); }, [this] { return inPeak (1); }),
      outMeterL ([this] { return outRms (0); }, [this] { return outPeak (0); }),
      outMeterR ([this] { return outRms (1); }, [this] { return outPeak (1); }),
      grMeter ([this] { return gainReductionValue(); }),
      clipLevelMeter ([this] { return clipLevelValue(); }, [this] { return clipLevelValue(); },
                      [this] { return engineBlockCountValue(); }),
      limiterMeter ([this] { return limiterReductionValue(); }, [this] { return limiterReductionValue(); },
                    [this] { return engineBlockCountValue(); }),
      thresholdRing ([this] { return knobPosition (trshld.slider); }, 1),
      o2Ring ([this] { return knobPosition (o2.slider); }, 0),
      trimCross (intrim.slider, outtrim.slider, true),
      inputCross (invol.slider, masvol.slider, true),
      outputCross (outvol.slider, masvol.slider, true)
{
    // The level holds start at their own floor of -60, so a readout begins at the bottom before
    // any signal arrives. The clip hold differs: it starts at 0 and has its floor at -1.
    inAverageHold.shown = outAverageHold.shown = leftHold.shown = rightHold.shown = -60.0f;
    inAverageHold.floor = outAverageHold.floor = leftHold.floor = rightHold.floor = -60.0f;
    clipHold.shown = 0.0f;
    clipHold.floor = -1.0f;

    limiterSwitchSkin.label = "LMTR";
    matchBox.setValueText ("0.0", false);
    for (auto* label : { &clipReadout, &inReadout, &outReadout, &grReadout, &leftReadout, &rightReadout })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (0xff32cd32));
        label->setJustificationType (juce::Justification::centred);
    }
    // The temporary knobs have no attachment to give them a range, so it is set here. A morph
    // value outside these limits would be clamped by the slider and the knob would stop short of
    // it.
    tempLowFreq.slider.setRange (15.0, 20000.0);
    tempHighFreq.slider.setRange (100.0, 20000.0);
    tempLowGain.slider.setRange (0.0, 1.2);
    tempHighGain.slider.setRange (0.0, 1.2);

    // Attachments come before the listeners are added further down, so the first values they push
    // into the controls do not reach buttonClicked or sliderValueChanged. applyStartOptions runs
    // the needed reactions later, in a fixed order.
    attachAll();
    addChildrenInOrder();

    // Gesture callbacks of the linked gain pairs.
    trimCross.gainMode = true;
    // The index names the pair: 0 for the two trims, 1 for input with master, 2 for output with
    // master. The flag is 1 while the pair is active and 0 afterwards.
    trimCross.onActive = [this] (bool on) { processor.gainLinkFlags[0].exchange (on ? 1 : 0); };
    inputCross.onActive = [this] (bool on) { processor.gainLinkFlags[1].exchange (on ? 1 : 0); };
    outputCross.onActive = [this] (bool on) { processor.gainLinkFlags[2].exchange (on ? 1 : 0); };

    // The interval of 0 adds no steps, so the handler must also give a result for values between
    // 0, 1 and 2. The wheel has no attachment; its choice is stored as a state entry.
    themeWheel.slider.setRange (0.0, 2.0, 0.0);
    setSize (designWidth, designHeight);
    infoDumpToggle.setClickingTogglesState (true);

    // Options from the per-instance entries.
    themeIndex = themeoptions::themeFromWord (entry ("qv_z47_theme"));
    vuColour = themeoptions::vuColourFromWord (entry ("qv_z47_clipmetercolour"));
    const bool clipPeak = ! entry ("qv_z47_clipmetermode").equalsIgnoreCase ("rms");
    // An absent or unknown word counts as peak, since just "rms" turns it off. The toggle is set
    // silently and the processor is told directly on the next line, because this option has no
    // attachment.
    rmsPeakClipButton.button.setToggleState (clipPeak, juce::dontSendNotification);
    processor.parameterChanged ("clipmetermode", clipPeak ? 1.0f : 0.0f);
    const bool vuOut = ! entry ("qv_z47_vumeterLRpos").equalsIgnoreCase ("in");

    for (auto* t : { &bypss, &phaseflip, &mixedphaseflip, &sidechain, &modvin, &attackGroove, &releaseGroove, &autoat,
                     &autorl, &expbtn, &scbtn, &link, &delta, &ecoButton, &ineq1onoff, &ineq2onoff, &sceq1onoff,
                     &sceq2onoff, &solomidsidebtn, &resetPeakButton, &rmsPeakClipButton, &vuInButton, &vuOutButton,
                     &meterModeButton, &kneeType })
        setUpToggle (*t);
    // The processor holds the current eco state. Setting the toggle silently keeps the opening of
    // the panel from counting as a click, which would call setEcoMode and mark the state as
    // changed.
    ecoButton.button.setToggleState (processor.ecoRequested.load(), juce::dontSendNotification);

    limiterSwitch.setClickingTogglesState (true);
    limiterSwitch.setLookAndFeel (&limiterSwitchSkin);
    limiterSwitch.addListener (this);
    setUpKnob (brickThreshold, brickThresholdSkin);
    // Called by hand because the slider has no listener yet: the solo button's visibility must fit
    // the stored position from the start.
    sliderValueChanged (&msbtn.slider);
    sliderValueChanged (&mixpos.slider);
    setUpKnob (limiterRelease, limiterReleaseSkin);
    brickThreshold.setMouseDragSensitivity (100);
    limiterRelease.setMouseDragSensitivity (100);

    thresholdRing.setTheme (themeIndex);
    o2Ring.setTheme (themeIndex);
    for (auto* k : { &trshld, &ratio, &knee, &attck, &rls, &hpass, &inlpbellfreq, &inhpbellfreq, &sclpbellfreq,
                     &schpbellfreq, &o2, &masvol, &invol, &outvol, &autoAttackSpeed, &autoReleaseSpeed, &tempLowFreq,
                     &tempHighFreq, &tempAutoAttack, &tempAutoRelease, &mixingrule })
        k->skin.setTheme (themeIndex);
    for (auto* k : { &msbtn, &scfilterorder, &clipposbtn, &trshld, &ratio, &knee, &attck, &rls, &hpass, &inlpbellfreq,
                     &inhpbellfreq, &sclpbellfreq, &schpbellfreq, &gainrl, &inlpbellgain, &inhpbellgain,
                     &sclpbellgain, &schpbellgain, &schsw, &inbandsw1, &inbandsw2, &scbandsw1, &scbandsw2, &o2,
                     &masvol, &mixpos, &invol, &outvol, &mix, &pressure, &inclass, &outclass, &tempLowFreq,
                     &tempHighFreq, &tempLowGain, &tempHighGain, &tempAutoAttack, &tempAutoRelease, &autoAttackSpeed,
                     &autoReleaseSpeed, &mixingrule, &o2pos, &z716hpf, &linkper, &themeWheel })
        setUpKnob (k->slider, k->skin);
    for (auto* k : { &clipper, &clipperRelease, &intrim, &outtrim })
    {
        setUpKnob (k->slider, k->skin);
        k->slider.hitMode = 2;
        k->slider.circleCentreX = 1.0f;
        k->slider.circleCentreY = 0.6f;
        k->slider.circleRadius = 0.8f;
        k->slider.rectX = 0.0f;
        k->slider.rectY = 0.6f;
        k->slider.rectW = 1.0f;
        k->slider.rectH = 1.0f;
    }
    inclass.skin.setDefaultPosition (0);
    outclass.skin.setDefaultPosition (0);
    inEqLed.setLed (themeIndex, 0, 0);
    scEqLed.setLed (themeIndex, 1, 0);

    setVuColour (vuColour, themeIndex);
    vuClickArea.setClickingTogglesState (true);
    vuClickArea.addListener (this);
    clipLevelMeter.setTheme (themeIndex);
    grLimitLed.setTheme (themeIndex);
    // Full transparency hides the button but leaves it in hit testing, so it still takes clicks.
    // Making it invisible instead would also switch off the peak reset.
    resetPeakButton.button.setAlpha (0.0f);
    rmsPeakClipButton.skin.setTheme (themeIndex);
    setUpKnob (soul, soulSkin);
    soul.setMouseDragSensitivity (400);
    matchBox.setName ("tt_match");
    matchBox.onClick = [this] { matchClicked(); };
    // Both buttons carry the same state: on means the output pair, off the input pair.
    // buttonClicked and updateReadouts rely on the two being equal.
    vuInButton.button.setToggleState (vuOut, juce::dontSendNotification);
    vuOutButton.button.setToggleState (vuOut, juce::dontSendNotification);

    // addChildrenInOrder made all children visible, so the temporary knobs have to be hidden after
    // it. They appear just for the length of a morph.
    for (auto* k : { &tempLowFreq, &tempHighFreq, &tempLowGain, &tempHighGain, &tempAutoAttack, &tempAutoRelease })
        k->slider.setVisible (false);
    // The step count must be set before a morph gets its first target. With no steps the smoothed
    // value would jump to the target and the swap would show no movement.
    for (auto& morph : knobMorphs)
        morph.reset (morphSteps);
    // These two draw the frame the morph hands them instead of one derived from their slider
    // value, and show no value text, which would be meaningless during the turn.
    for (auto* k : { &tempAutoAttack, &tempAutoRelease })
    {
        k->skin.setUseFixedFrame (true);
        k->skin.setValueLabelEnabled (false);
    }
    // The control stays out of sight, yet its attachment still follows the parameter.
    z716hpf.slider.setVisible (false);

    // Timer 0 runs every 30 ms and does the regular refresh. The morph timers use other ids and
    // are started and stopped on demand.
    startTimer (0, 30);

    // Needs the skins, listeners and step counts from above, because it drives the same handlers a
    // user's click would.
    applyStartOptions();

    meterModeButton.button.setToggleState (! entry ("qv_z47_metermode").equalsIgnoreCase ("rms"),
                                           juce::dontSendNotification);
    grMeter.setName ("tt_grmeter");
    clipLevelMeter.setName ("tt_clipmeter");
    limiterMeter.setName ("tt_lmtrmeter");
    for (auto* m : { &inMeterL, &inMeterR, &outMeterL, &outMeterR })
        m->setName ("tt_meter");

    // Sets the idle flags now, so the meters do not wait for the first timer tick to learn that
    // the processor is bypassed or not running.
    setMetersIdle();
    // The size was set before the controls had their skins; place them now.
    resized();
}

Z47GUI::~Z47GUI() = default;

//==================================================================================================
void Z47GUI::attachAll()
{
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    // The ids must match the processor's parameter ids exactly; an unknown id leaves its control
    // unlinked. Both the state and the controls have to outlive the attachments, which hold
    // references to them. Eco mode, the meter options, the theme wheel and the temporary knobs are
    // absent here because other code in this class sets their values.
    auto& state = processor.valueTreeState;

    auto button = [&] (const char* id, juce::Button& b)
    { buttonAttachments.push_back (std::make_unique<ButtonAttachment> (state, id, b)); };
    auto slider = [&] (const char* id, juce::Slider& s)
    { sliderAttachments.push_back (std::make_unique<SliderAttachment> (state, id, s)); };

    button ("infoDump", infoDumpToggle);
    button ("phaseflip", phaseflip.button);
    button ("mixedphaseflip", mixedphaseflip.button);
    button ("bypss", bypss.button);
    button ("modvin", modvin.button);
    button ("autoat", autoat.button);
    button ("autorl", autorl.button);
    button ("expbtn", expbtn.button);
    button ("link", link.button);
    slider ("trshld", trshld.slider);
    slider ("ratio", ratio.slider);
    slider ("knee", knee.slider);
    slider ("attck", attck.slider);
    slider ("rls", rls.slider);
    button ("qv_z47_attackgroove_btn", attackGroove.button);
    button ("qv_z47_releasegroove_btn", releaseGroove.button);
    slider ("hpass", hpass.slider);
    slider ("inlpbellfreq", inlpbellfreq.slider);
    slider ("inhpbellfreq", inhpbellfreq.slider);
    slider ("sclpbellfreq", sclpbellfreq.slider);
    slider ("schpbellfreq", schpbellfreq.slider);
    slider ("o2", o2.slider);
    slider ("masvol", masvol.slider);
    slider ("invol", invol.slider);
    slider ("outvol", outvol.slider);
    slider ("gainrl", gainrl.slider);
    slider ("inlpbellgain", inlpbellgain.slider);
    slider ("inhpbellgain", inhpbellgain.slider);
    slider ("sclpbellgain", sclpbellgain.slider);
    slider ("schpbellgain", schpbellgain.slider);
    slider ("clipper", clipper.slider);
    slider ("qv_z47_clipperrls_sldr", clipperRelease.slider);
    slider ("mix", mix.slider);
    slider ("pressure", pressure.slider);
    slider ("schsw", schsw.slider);
    slider ("inclass", inclass.slider);
    slider ("outclass", outclass.slider);
    button ("scbtn", scbtn.button);
    button ("delta", delta.button);
    slider ("inbandsw1", inbandsw1.slider);
    slider ("inbandsw2", inbandsw2.slider);
    slider ("scbandsw1", scbandsw1.slider);
    slider ("scbandsw2", scbandsw2.slider);
    button ("sidechain", sidechain.button);
    button ("ineq1onoff", ineq1onoff.button);
    button ("ineq2onoff", ineq2onoff.button);
    button ("sceq1onoff", sceq1onoff.button);
    button ("sceq2onoff", sceq2onoff.button);
    slider ("clipposbtn", clipposbtn.slider);
    slider ("msbtn", msbtn.slider);
    button ("brickbtn", limiterSwitch);
    slider ("brickthreshold", brickThreshold);
    slider ("qv_z47_lmtrls_sldr", limiterRelease);
    button ("solomidsidebtn", solomidsidebtn.button);
    slider ("soul", soul);
    slider ("autoattackspd", autoAttackSpeed.slider);
    slider ("autorlsspd", autoReleaseSpeed.slider);
    slider ("intrim", intrim.slider);
    slider ("qv_z47_outtrim_sldr", outtrim.slider);
    slider ("mixpos", mixpos.slider);
    slider ("scfilterorder", scfilterorder.slider);
    slider ("mixingrule", mixingrule.slider);
    slider ("o2pos", o2pos.slider);
    slider ("qv_z47_z716hpf", z716hpf.slider);
    slider ("qv_z47_linkper", linkper.slider);
    button ("qv_z47_kneetype_btn", kneeType.button);
}

void Z47GUI::setUpToggle (Toggle& t)
{
    t.button.setClickingTogglesState (true);
    t.button.setLookAndFeel (&t.skin);
    t.button.addListener (this);
    // Two styles get a smaller click region than the default. For style 22 it is centred across a
    // unit width (0.35 + 0.3 + 0.35 = 1) but sits near the top; for style 5 it is centred both
    // ways (0.25 + 0.5 + 0.25 = 1).
    if (t.skin.getStyle() == 22)
    {
        t.button.hitX = 0.35f;
        t.button.hitY = 0.12f;
        t.button.hitW = 0.3f;
        t.button.hitH = 0.3f;
    }
    else if (t.skin.getStyle() == 5)
    {
        t.button.hitX = t.button.hitY = 0.25f;
        t.button.hitW = t.button.hitH = 0.5f;
    }
}

void Z47GUI::setUpKnob (juce::Slider& s, juce::LookAndFeel& skin)
{
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setLookAndFeel (&skin);
    s.addListener (this);
}

void Z47GUI::addChildrenInOrder()
{
    // The order is also the stacking order: a later child is drawn above an earlier one and is
    // asked first for mouse clicks. Each ring therefore precedes its knob, and vuClickArea follows
    // grMeter so that clicks on the meter reach it. Moving an entry can cover a control or take
    // its clicks away.
    juce::Component* order[] = {
        &themeWheel.slider, &infoDumpToggle, &bypss.button, &phaseflip.button, &mixedphaseflip.button,
        &sidechain.button, &modvin.button, &attackGroove.button, &releaseGroove.button, &autoat.button,
        &autorl.button, &expbtn.button, &scbtn.button, &link.button, &linkper.slider, &delta.button,
        &ecoButton.button, &ineq1onoff.button, &ineq2onoff.button, &sceq1onoff.button, &sceq2onoff.button,
        &limiterSwitch, &brickThreshold, &limiterRelease, &msbtn.slider, &solomidsidebtn.button,
        &scfilterorder.slider, &clipposbtn.slider, &thresholdRing, &trshld.slider, &ratio.slider, &knee.slider,
        &attck.slider, &rls.slider, &hpass.slider, &inlpbellfreq.slider, &inhpbellfreq.slider,
        &sclpbellfreq.slider, &schpbellfreq.slider, &gainrl.slider, &inlpbellgain.slider, &inhpbellgain.slider,
        &sclpbellgain.slider, &schpbellgain.slider, &inEqLed, &scEqLed, &schsw.slider, &inbandsw1.slider,
        &inbandsw2.slider, &scbandsw1.slider, &scbandsw2.slider, &o2Ring, &o2.slider, &masvol.slider,
        &mixpos.slider, &invol.slider, &outvol.slider, &clipper.slider, &clipperRelease.slider, &mix.slider,
        &pressure.slider, &inclass.slider, &outclass.slider, &inMeterL, &inMeterR, &outMeterL, &outMeterR,
        &grMeter, &vuClickArea, &clipLevelMeter, &clipReadout, &limiterMeter, &grLimitLed, &inReadout,
        &outReadout, &grReadout, &resetPeakButton.button, &rmsPeakClipButton.button, &soul, &matchBox,
        &vuInButton.button, &vuOutButton.button, &leftReadout, &rightReadout, &tempLowFreq.slider,
        &tempHighFreq.slider, &tempLowGain.slider, &tempHighGain.slider, &tempAutoAttack.slider,
        &tempAutoRelease.slider, &autoAttackSpeed.slider, &autoReleaseSpeed.slider, &intrim.slider,
        &outtrim.slider, &mixingrule.slider, &o2pos.slider, &z716hpf.slider, &meterModeButton.button,
        &kneeType.button
    };
    // This shows everything, including controls that must start hidden, so code that hides
    // children has to run after it.
    for (auto* c : order)
        addAndMakeVisible (c);
}

juce::String Z47GUI::entry (const juce::String& key)
{
    // writeEntry uses the same group name. If the two differed, a stored option would not be found
    // again.
    return processor.getStateEntry (key, "EXTRA").toString();
}

void Z47GUI::writeEntry (const juce::String& key, const juce::String& value)
{
    processor.setStateEntry (value, key, "EXTRA");
}

void Z47GUI::applyStartOptions()
{
    // The handlers below write entries and set the mark as if the user had changed something. The
    // earlier mark is kept and put back at the end, so opening the panel reports no change of its
    // own but does not lose one that was already waiting.
    const auto mark = processor.stateChangedMark.load();
    processor.stateChangedMark = 0;
    for (auto* b : { &ineq1onoff.button, &ineq2onoff.button, &sceq1onoff.button, &sceq2onoff.button,
                     &rmsPeakClipButton.button })
        buttonClicked (b);
    buttonClicked (&limiterSwitch);
    buttonClicked (&vuInButton.button);
    buttonClicked (&vuOutButton.button);
    // From here the swaps happen without a morph. The schsw call must stay last, because its
    // handler clears the flag again; the two auto toggles would otherwise start their turning
    // animation while the panel opens.
    instantSwaps = true;
    buttonClicked (&autoat.button);
    buttonClicked (&autorl.button);
    sliderValueChanged (&schsw.slider);
    processor.stateChangedMark = 0;
    // A pending change from before the start is handed on; the next tick of timer 0 will report
    // it.
    if (mark == 1)
        processor.stateChangedMark = 1;
}

//==================================================================================================
// Reactions that keep the panel's alternative controls and stored options in step.
void Z47GUI::buttonClicked (juce::Button* b)
{
    if (b == &vuClickArea)
    {
        // The order of the words matches the colour numbers 0, 1 and 2, so the stored word reads
        // back as the same colour. The click steps round: from blue, (2 + 1) % 3 = 0 gives black.
        static const char* words[] = { "black", "yellow", "blue" };
        const int next = (vuColour + 1) % 3;
        setVuColour (next, themeIndex);
        writeEntry ("qv_z47_clipmetercolour", words[next]);
        processor.stateChangedMark = 1;
        // The picture and the needle style both change, so the area covers the box and the gain
        // reduction meter together.
        repaint (vuArea());
    }
    else if (b == &meterModeButton.button)
    {
        writeEntry ("qv_z47_metermode", b->getToggleState() ? "peak" : "rms");
        processor.stateChangedMark = 1;
    }
    else if (b == &bypss.button)
        grMeter.idle = b->getToggleState() ? 1 : 0;
    else if (b == &ineq1onoff.button || b == &ineq2onoff.button || b == &sceq1onoff.button || b == &sceq2onoff.button)
        swapEqControls();
    else if (b == &ecoButton.button)
    {
        // Eco mode goes to the processor rather than to a state entry written here. The timer
        // later compares the toggle with the processor's request, so the two agree even if it is
        // changed elsewhere.
        processor.setEcoMode (b->getToggleState(), true);
        processor.stateChangedMark = 1;
    }
    else if (b == &resetPeakButton.button)
    {
        // The flag goes up before the request: while it is not 0, inPeak and outPeak answer -100,
        // so a meter that has just dropped its peak cannot pick the old one up again from the
        // engine.
        processor.peaksResetting.exchange (1);
        processor.peakResetRequest.exchange (1);
        for (auto* m : { &inMeterL, &inMeterR, &outMeterL, &outMeterR })
            m->dropPeak();
    }
    else if (b == &rmsPeakClipButton.button)
    {
        const bool peak = b->getToggleState();
        // The value goes straight to the processor because this toggle has no attachment. The
        // entry written next lets the constructor restore the choice.
        processor.parameterChanged ("clipmetermode", peak ? 1.0f : 0.0f);
        writeEntry ("qv_z47_clipmetermode", peak ? "peak" : "rms");
        processor.stateChangedMark = 1;
    }
    else if (b == &limiterSwitch)
    {
        const bool on = limiterSwitch.getToggleState();
        // The limiter's two knobs and its meter exist at all times and are just shown or hidden,
        // so their values and links stay intact while it is off.
        for (auto* c : std::initializer_list<juce::Component*> { &brickThreshold, &limiterRelease, &limiterMeter })
            c->setVisible (on);
        if (auto* holder = brickThreshold.getParentComponent())
            holder->repaint (limiterArea());
        limiterMeter.repaint();
    }
    else if (b == &vuInButton.button || b == &vuOutButton.button)
    {
        // The partner button follows silently; a notification would bring its own click back into
        // this handler. The word describes the pair shown, so on is stored as "out".
        auto& other = b == &vuInButton.button ? vuOutButton.button : vuInButton.button;
        other.setToggleState (b->getToggleState(), juce::dontSendNotification);
        writeEntry ("qv_z47_vumeterLRpos", b->getToggleState() ? "out" : "in");
        processor.stateChangedMark = 1;
    }
    else if (b == &autoat.button)
        setAutoSwap (true);
    else if (b == &autorl.button)
        setAutoSwap (false);
}

void Z47GUI::setAutoSwap (bool attack)
{
    auto& toggle = attack ? autoat.button : autorl.button;
    auto& groove = attack ? attackGroove.button : releaseGroove.button;
    auto& temp = attack ? tempAutoAttack.slider : tempAutoRelease.slider;
    auto& speed = attack ? autoAttackSpeed.slider : autoReleaseSpeed.slider;
    auto& manual = attack ? attck.slider : rls.slider;
    const bool on = toggle.getToggleState();
    // The groove button belongs to the manual knob and vanishes at once, even when the knobs
    // themselves take the slower morph.
    groove.setVisible (! on);
    if (! instantSwaps)
    {
        startAutoMorph (attack);
        return;
    }
    // A morph still under way is cancelled first. Its remaining ticks would otherwise keep turning
    // the temporary knob behind the finished swap.
    stopTimer (attack ? attackMorphTimerId : releaseMorphTimerId);
    temp.setVisible (false);
    speed.setVisible (on);
    manual.setVisible (! on);
}

// The temporary knob turns from the frame the old knob showed to the new knob's frame.
void Z47GUI::startAutoMorph (bool attack)
{
    const bool on = (attack ? autoat.button : autorl.button).getToggleState();
    auto& manual = attack ? attck : rls;
    auto& speed = attack ? autoAttackSpeed : autoReleaseSpeed;
    auto& temp = attack ? tempAutoAttack : tempAutoRelease;
    auto& from = on ? manual : speed;
    auto& to = on ? speed : manual;
    auto& morph = knobMorphs[attack ? 4 : 5];

    // The outgoing knob's frame is read before anything changes, so the temporary knob takes over
    // without a visible jump. Current and target are set together, which leaves the morph at rest
    // until aimMorph gives it the new end.
    const int startFrame = from.skin.getCurrentFrame();
    morph.setCurrentAndTargetValue ((float) startFrame);
    temp.skin.setFixedFrame (startFrame);

    // The value has to pass through the incoming slider's skew, or the morph would end on a
    // different frame from the one that knob shows. With 101 frames and a normalised position of
    // 0.25, the target is round (100 * 0.25) = 25.
    const juce::NormalisableRange<float> range ((float) to.slider.getMinimum(), (float) to.slider.getMaximum(), 0.0001f,
                                                (float) to.slider.getSkewFactor());
    const auto p = range.convertTo0to1 ((float) to.slider.getValue());
    aimMorph (morph, (float) std::round ((double) (to.skin.getFrameCount() - 1) * (double) p));

    // The temporary knob appears before the real ones go, so the place is not left empty. If start
    // and target frame are equal nothing smooths, and the first tick finishes the swap.
    temp.slider.setVisible (true);
    manual.slider.setVisible (false);
    speed.slider.setVisible (false);
    startTimer (attack ? attackMorphTimerId : releaseMorphTimerId, morphTickMs);
}

void Z47GUI::tickAutoMorph (bool attack)
{
    // Morphs 4 and 5 turn the attack and release knobs; 0 to 3 belong to the EQ swap. The two
    // kinds can run at the same time because they share neither morphs nor timers.
    auto& morph = knobMorphs[attack ? 4 : 5];
    auto& temp = attack ? tempAutoAttack : tempAutoRelease;
    // Each tick advances by morphSkip steps and cuts the result to a whole frame, so 25.7 shows
    // frame 25. The last step lands exactly on the target, so the cut does not leave the knob one
    // frame short.
    temp.skin.setFixedFrame ((int) morph.skip (morphSkip));
    temp.slider.repaint();
    if (morph.isSmoothing())
        return;

    // The end state comes from the toggle as it stands now, not from what it was when the morph
    // began. The real knob is shown before the temporary one is hidden, again to avoid a gap.
    stopTimer (attack ? attackMorphTimerId : releaseMorphTimerId);
    const bool on = (attack ? autoat.button : autorl.button).getToggleState();
    (attack ? autoAttackSpeed : autoReleaseSpeed).slider.setVisible (on);
    (attack ? attck : rls).slider.setVisible (! on);
    temp.slider.setVisible (false);
}

// The IN set, the S/C set and the temporary knobs, in morph order.
std::array<std::array<Z47GUI::Knob*, 4>, 3> Z47GUI::eqSwapKnobs()
{
    // The index is what ties the rows together: 0 low frequency, 1 high frequency, 2 low gain, 3
    // high gain. knobMorphs uses the same numbers, so reordering one row alone would send a gain
    // to a frequency knob.
    return { { { &inlpbellfreq, &inhpbellfreq, &inlpbellgain, &inhpbellgain },
               { &sclpbellfreq, &schpbellfreq, &sclpbellgain, &schpbellgain },
               { &tempLowFreq, &tempHighFreq, &tempLowGain, &tempHighGain } } };
}

void Z47GUI::startEqSwap()
{
    // The switch selects the IN set at 1 and the S/C set at 0. Any other position leaves the panel
    // as it is.
    const auto value = schsw.slider.getValue();
    if (value != 1.0 && value != 0.0)
        return;
    const auto [inSet, scSet, temps] = eqSwapKnobs();
    const bool in = value == 1.0;
    const auto& from = in ? scSet : inSet;
    const auto& to = in ? inSet : scSet;
    for (size_t k = 0; k < 4; ++k)
    {
        // Morph and temporary knob both start at the outgoing knob's value. The silent set matters
        // less for the sound, as the temporary knobs have no attachment, than for keeping
        // sliderValueChanged out of the animation.
        knobMorphs[k].setCurrentAndTargetValue ((float) from[k]->slider.getValue());
        temps[k]->slider.setValue (from[k]->slider.getValue(), juce::dontSendNotification);
    }
    for (auto* t : temps)
        t->slider.setVisible (true);
    // Both sets are hidden, whichever was showing, so that the temporary knobs stand alone until
    // tickEqSwap reveals the chosen set.
    for (size_t k = 0; k < 4; ++k)
    {
        inSet[k]->slider.setVisible (false);
        scSet[k]->slider.setVisible (false);
    }
    // This morph runs on slider values, not on frames as the auto knobs do. From 1000 to 5000 it
    // therefore passes 3000 halfway, wherever the skin draws that value.
    for (size_t k = 0; k < 4; ++k)
        aimMorph (knobMorphs[k], (float) to[k]->slider.getValue());
    startTimer (eqSwapTimerId, morphTickMs);
}

void Z47GUI::tickEqSwap()
{
    const auto [inSet, scSet, temps] = eqSwapKnobs();
    bool moving = false;
    for (size_t k = 0; k < 4; ++k)
    {
        // The skip stands outside the short-circuit test below it, so all four knobs advance on
        // each tick even when an earlier one is known to be moving.
        temps[k]->slider.setValue (knobMorphs[k].skip (morphSkip), juce::dontSendNotification);
        moving = moving || knobMorphs[k].isSmoothing();
    }
    if (moving)
        return;

    stopTimer (eqSwapTimerId);
    // The switch is read again at the end, so the set revealed fits its current position. Here
    // exactly 0 means S/C and everything else means IN.
    const auto& shown = schsw.slider.getValue() == 0.0 ? scSet : inSet;
    for (size_t k = 0; k < 4; ++k)
        shown[k]->slider.setVisible (true);
    for (auto* t : temps)
        t->slider.setVisible (false);
    repaint (eqArea());
}

void Z47GUI::sliderValueChanged (juce::Slider* s)
{
    if (s == &schsw.slider)
    {
        // This is the path for the opening of the panel: stop a running swap, hide the temporary
        // knobs and show the right set immediately.
        if (instantSwaps)
        {
            stopTimer (eqSwapTimerId);
            for (auto* t : { &tempLowFreq, &tempHighFreq, &tempLowGain, &tempHighGain })
                t->slider.setVisible (false);
            const auto value = schsw.slider.getValue();
            if (value == 1.0 || value == 0.0)
            {
                const bool in = value == 1.0;
                Knob* from[] = { in ? &sclpbellfreq : &inlpbellfreq, in ? &schpbellfreq : &inhpbellfreq,
                                 in ? &sclpbellgain : &inlpbellgain, in ? &schpbellgain : &inhpbellgain };
                Knob* temps[] = { &tempLowFreq, &tempHighFreq, &tempLowGain, &tempHighGain };
                for (int i = 0; i < 4; ++i)
                {
                    // Morphs and temporary knobs are brought to rest on the hidden set's values,
                    // so no half-finished target survives from a cancelled swap.
                    knobMorphs[(size_t) i].setCurrentAndTargetValue ((float) from[i]->slider.getValue());
                    temps[i]->slider.setValue (from[i]->slider.getValue(), juce::dontSendNotification);
                }
                for (auto* k : { &inlpbellfreq, &inhpbellfreq, &inlpbellgain, &inhpbellgain })
                    k->slider.setVisible (in);
                for (auto* k : { &sclpbellfreq, &schpbellfreq, &sclpbellgain, &schpbellgain })
                    k->slider.setVisible (! in);
            }
        }
        else
            startEqSwap();
        // The flag lasts for one change of this switch; later ones animate again. The on/off
        // buttons and band switches change over at once in both cases, without waiting for the
        // knobs.
        instantSwaps = false;
        swapEqControls();
    }
    else if (s == &inbandsw1.slider || s == &inbandsw2.slider || s == &scbandsw1.slider || s == &scbandsw2.slider)
        swapEqControls();
    else if (s == &mixpos.slider || s == &o2pos.slider)
        repaint (routingMarkArea());
    else if (s == &msbtn.slider)
    {
        // Soloing is offered at positions 1 and 2 of the switch and hidden at the others.
        const auto v = msbtn.slider.getValue();
        solomidsidebtn.button.setVisible (v == 1.0 || v == 2.0);
    }
    else if (s == &themeWheel.slider)
    {
        const auto v = themeWheel.slider.getValue();
        // Wheel position and theme number differ: 1 gives dark (0), 2 gives grey (2), and any
        // other value, such as 0 or 1.5, gives bright (1).
        const int theme = v == 1.0 ? 0 : (v == 2.0 ? 2 : 1);
        backgroundImage = themeoptions::backgroundFor (theme);
        applyTheme (theme);
        // applyTheme does not reach this LED or the background picture, so both are handled here
        // beside it.
        grLimitLed.setTheme (theme);
        writeEntry ("qv_z47_theme", themeoptions::themeWord (theme));
        processor.stateChangedMark = 1;
        repaint();
        // Called last, when pictures, skins and the stored word already agree on the new theme, so
        // the receiver sees a finished change.
        if (onThemeChanged)
            onThemeChanged();
    }
}

void Z47GUI::swapEqControls()
{
    const auto route = schsw.slider.getValue();
    // Band switches depend on two things: the selected route and their EQ's on/off button. With
    // the route at 1, the first IN EQ on and the second off, inbandsw1 shows, inbandsw2 hides,
    // both IN buttons show and the S/C controls disappear. Between 0 and 1 visibility stays as it
    // was.
    if (route == 1.0 || route == 0.0)
    {
        const bool in = route == 1.0;
        inbandsw1.slider.setVisible (in && ineq1onoff.button.getToggleState());
        inbandsw2.slider.setVisible (in && ineq2onoff.button.getToggleState());
        ineq1onoff.button.setVisible (in);
        ineq2onoff.button.setVisible (in);
        scbandsw1.slider.setVisible (! in && sceq1onoff.button.getToggleState());
        scbandsw2.slider.setVisible (! in && sceq2onoff.button.getToggleState());
        sceq1onoff.button.setVisible (! in);
        sceq2onoff.button.setVisible (! in);
    }
    repaint (eqArea());
}

void Z47GUI::setMetersIdle()
{
    // A missing parameter counts as not bypassed, which leaves the decision to isProcessing.
    const auto* bypass = processor.valueTreeState.getRawParameterValue ("bypss");
    const bool idle = (bypass != nullptr && bypass->load() > 0.5f) || ! processor.isProcessing();
    // The seven meters and the limit LED share one flag, so the panel goes idle as a whole.
    // updateReadouts also looks at the clip meter's flag, so this has to run before it in the
    // timer.
    const int flag = idle ? 1 : 0;
    inMeterL.idle = inMeterR.idle = outMeterL.idle = outMeterR.idle = flag;
    grMeter.idle = clipLevelMeter.idle = limiterMeter.idle = grLimitLed.idle = flag;
}

void Z47GUI::timerCallback (int timerId)
{
    // The morph ticks leave at the id test below. Without it, a running morph would repeat the
    // complete refresh at the morph's own rate.
    if (timerId == eqSwapTimerId)
        tickEqSwap();
    else if (timerId == attackMorphTimerId || timerId == releaseMorphTimerId)
        tickAutoMorph (timerId == attackMorphTimerId);
    if (timerId != 0)
        return;

    setMetersIdle();
    refreshMatchBox();
    followThemeSetting();
    notifyStateChange();
    // Eco mode can change without a click on this panel, so it is polled. The silent set avoids
    // passing the value back through setEcoMode and marking the state as changed.
    const bool eco = processor.ecoRequested.load();
    if (ecoButton.button.getToggleState() != eco)
        ecoButton.button.setToggleState (eco, juce::dontSendNotification);
    updateReadouts();
    // The LED gets 1 when both IN EQs are off and 0 as soon as one of them is on.
    inEqLed.setLed (themeIndex, 0, ! ineq1onoff.button.getToggleState() && ! ineq2onoff.button.getToggleState() ? 1 : 0);
    updateEqLeds();
}

void Z47GUI::updateEqLeds()
{
    scEqLed.setLed (themeIndex, 1, ! sceq1onoff.button.getToggleState() && ! sceq2onoff.button.getToggleState() ? 1 : 0);
}

void Z47GUI::matchClicked()
{
    // startMatch asks for nothing while bypassed; it arms a running measurement or applies a
    // finished one at once.
    processor.startMatch();
    // Shows the answer to the click at once instead of at the next timer tick.
    refreshMatchBox();
}

void Z47GUI::refreshMatchBox()
{
    // Text and highlight come from one status copy, so they cannot describe two different moments.
    // The highlight needs a state other than 0 and no bypass.
    const auto status = processor.getMatchStatus();
    matchBox.setValueText (formatMatchDb (status), status.state != 0 && ! status.bypassed);
}

// The wheel is offered only while the per-user theme leaves the choice to the instance.
void Z47GUI::followThemeSetting()
{
    // The comparison is exact, including case, and visibility is touched just when the answer
    // changes. Repainting without that test would redraw the wheel's area on every tick.
    const bool offered = entry ("qv_z47_globaltheme") == "preset";
    if (offered != themeWheel.slider.isVisible())
    {
        themeWheel.slider.setVisible (offered);
        repaint (themeWheel.slider.getBounds());
    }
}

void Z47GUI::notifyStateChange()
{
    // The mark is a flag, not a count: several changes between two ticks lead to a single
    // notification.
    if (processor.stateChangedMark != 1)
        return;
    // Cleared before the host is told, so a change that happens during the notification sets the
    // mark anew and is reported on the next tick.
    processor.stateChangedMark = 0;
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));

    // Audio Unit hosts mark their document as changed only on a parameter gesture.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_AudioUnit
        && processor.wrapperType != juce::AudioProcessor::wrapperType_AudioUnitv3)
        return;
    if (auto* dump = processor.valueTreeState.getParameter ("infoDump"))
    {
        // Moves the parameter to 1 and back to 0 inside one gesture, so the host sees an edit
        // while the value ends at 0.
        dump->beginChangeGesture();
        dump->setValueNotifyingHost (1.0f);
        dump->setValueNotifyingHost (0.0f);
        dump->endChangeGesture();
    }
}

float Z47GUI::snapToThirds (float v)
{
    // Gives whole or half steps: 3.2 becomes 3, 3.5 stays 3.5 and 3.8 becomes 4. Since floor
    // rounds downwards, negative levels work alike: -12.2 has w = -13 and f of about 0.8, giving
    // -12.
    const float w = std::floor (v), f = v - w;
    if (f < 0.33f)
        return w;
    if (f < 0.66f)
        return w + 0.5f;
    if (f > 0.66f)
        return w + 1.0f;
    // Reached when f equals 0.66f exactly, or when v is not a number, as every comparison then
    // fails; the value goes back unchanged.
    return v;
}

void Z47GUI::updateReadouts()
{
    const auto show = [] (juce::Label& label, float value)
    { label.setText (juce::String ((double) value, 1), juce::dontSendNotification); };

    // An idle clip meter feeds 0 into the hold instead of its last shown value.
    show (clipReadout, clipHold.update (clipLevelMeter.idle == 0 ? clipLevelMeter.getShownValue() : 0.0f));
    show (grReadout, grMeter.getShownValue());

    const bool peakMode = meterModeButton.button.getToggleState();
    const bool outPair = vuInButton.button.getToggleState();
    // Peak and RMS values must not mix in one hold, so a change of mode starts the averages again
    // from -60. Setting lastVuPosition to the opposite of the current pair makes the next block
    // reset the left and right holds as well.
    if (peakMode != lastMeterMode)
    {
        lastMeterMode = peakMode;
        inAverageHold.shown = outAverageHold.shown = -60.0f;
        lastVuPosition = ! outPair;
    }
    // Left and right holds serve either the input or the output pair; without this reset the new
    // pair would inherit the old pair's held level.
    if (outPair != lastVuPosition)
    {
        lastVuPosition = outPair;
        leftHold.shown = rightHold.shown = -60.0f;
    }

    const auto level = [peakMode] (const meters::IOMeter& m) { return peakMode ? m.getShownPeak() : m.getShownLevel(); };
    // Left and right are averaged in dB before the hold, so -12 and -13 give -12.5. RMS mode then
    // rounds to half steps, which calms the digits; peak mode shows the held value itself.
    const auto average = [peakMode] (PeakHold& hold, float x)
    {
        const auto held = hold.update (x);
        return peakMode ? held : snapToThirds (held);
    };
    show (inReadout, average (inAverageHold, (level (inMeterL) + level (inMeterR)) * 0.5f));
    show (outReadout, average (outAverageHold, (level (outMeterL) + level (outMeterR)) * 0.5f));
    show (leftReadout, leftHold.update (level (outPair ? outMeterL : inMeterL)));
    show (rightReadout, rightHold.update (level (outPair ? outMeterR : inMeterR)));
}

//==================================================================================================
void Z47GUI::placeKnob (float x, float y, float w, float h, juce::Slider& slider, LAFs::SliderLAF& skin)
{
    // Positions and sizes come in half design units, hence the factor 0.5. At design size a height
    // of 38 becomes 19 pixels. Width and height scale separately, and the casts cut off fractions.
    const auto W = (float) getWidth(), H = (float) getHeight();
    const float pw = w * 0.5f * W / W0, ph = h * 0.5f * H / H0;
    const int iw = (int) pw, ih = (int) ph;
    slider.setBounds ((int) (W * x * 0.5f / W0), (int) (H * y * 0.5f / H0), iw, ih);

    // Box size, centre and drag factor handed to the skin. The defaults serve styles not listed
    // below: the full component, a centre a little above the middle and the longest drag.
    const auto fw = (float) iw, fh = (float) ih;
    float bw = fw, bh = fh, cx = fw / 2.0f, cy = 0.42f * fh, m = 2.5f;
    switch (skin.getStyle())
    {
        case 7: case 8: case 9: case 10: case 11: case 12: case 16: case 17:
            bw = (float) (iw / 2); bh = (float) (ih / 2); cx = (float) (iw / 2); cy = (float) (ih / 2); m = 1.0f; break;
        case 2: case 6: case 13: case 14: case 15:
            cx = (float) (iw / 2); cy = (float) (ih / 2); m = 1.0f; break;
        case 3: bw = 0.3f * fw; cx = (float) (iw / 2); cy = 0.29f * fh; break;
        case 4: bw = (float) (iw / 2); cx = (float) (iw / 2); cy = 0.33f * fh; break;
        case 5: cx = (float) (iw / 2); cy = (float) (ih / 2); m = 0.9f; break;
        case 18: bw = (float) (iw * 2 / 3); cx = (float) (iw / 2); cy = 0.46f * fh; m = 1.5f; break;
        default: break;
    }
    // Uses the cut integer size, so the drawing agrees with the bounds the slider really has. It
    // must run again after each change of size.
    skin.setGeometry (fw, fh, bw, bh, cx, cy);
    // Drag distance for the full range, proportional to the knob's width: 60 pixels with m = 2.5
    // need 150 pixels of travel. The lower limit of 1 covers tiny windows, since a sensitivity of
    // 0 is not allowed.
    slider.setMouseDragSensitivity (juce::jmax (1, (int) (W * m * w * 0.5f / W0)));
}

void Z47GUI::placeButton (int x, int y, int w, int h, juce::Button& button, LAFs::ButtonLAF& skin, float a, float b,
                          float c, float d)
{
    // The bounds take half design units as in placeKnob, but a to d are full design units and are
    // scaled without the factor 0.5.
    const auto W = (float) getWidth(), H = (float) getHeight();
    const int bw = (int) ((float) w * 0.5f * W / W0), bh = (int) ((float) h * 0.5f * H / H0);
    button.setBounds ((int) (W * (float) x * 0.5f / W0), (int) (H * (float) y * 0.5f / H0), bw, bh);
    // Style 20 ignores a to d: its box is two thirds of the button around the middle, so a 30 by
    // 30 button gets 20 by 20 at 15, 15.
    if (skin.getStyle() == 20)
        skin.setGeometry ((float) bw, (float) bh, (float) bw * 2.0f / 3.0f, (float) bh * 2.0f / 3.0f, (float) bw / 2.0f,
                          (float) bh / 2.0f);
    else
        skin.setGeometry ((float) bw, (float) bh, W * a / W0, H * b / H0, W * c / W0, H * d / H0);
}

void Z47GUI::placeCentred (float cx, float cy, float w, float h, juce::Component& component)
{
    // Centre and size are full design units here, unlike in placeKnob and placeButton. For a
    // height of 19 at cy = 12.5 the top is 12 - 9 = 3 at design size, which lines up with the top
    // bar's buttons.
    const auto W = (float) getWidth(), H = (float) getHeight();
    const int gw = (int) (W * w / W0), gh = (int) (H * h / H0);
    component.setBounds ((int) (W * cx / W0) - gw / 2, (int) (H * cy / H0) - gh / 2, gw, gh);
}

void Z47GUI::placeLabel (float cx, float cy, float w, float h, float fontHeight, juce::Label& label)
{
    const auto H = (float) getHeight();
    // The limits keep the font height valid when the window is extremely small or large. Font and
    // border are replaced just when they differ, which saves a repaint on layouts that change
    // neither.
    const juce::Font font (juce::jlimit (0.1f, 10000.0f, H * fontHeight / H0));
    if (label.getFont() != font)
    {
        label.setFont (font);
        label.repaint();
    }
    placeCentred (cx, cy, w, h, label);
    // The border grows with the height: 1 above and below and 5 at the sides at design size, 2 and
    // 10 at double size.
    const int v = juce::roundToInt (H / H0), s = juce::roundToInt (5.0f * H / H0);
    const juce::BorderSize<int> border (v, s, v, s);
    if (label.getBorderSize() != border)
    {
        label.setBorderSize (border);
        label.repaint();
    }
}

juce::Component* Z47GUI::componentForKey (const juce::String& key)
{
    struct Named
    {
        const char* key;
        juce::Component* component;
    };
    // The table is searched before the children's names. It is needed for controls whose component
    // name is something else, such as matchBox, named "tt_match", or the meters. A layout key
    // found in neither place gives null, and resized passes over that item.
    const Named members[] = {
        { "resetPeakButton", &resetPeakButton.button }, { "thresholdRing", &thresholdRing }, { "o2Ring", &o2Ring },
        { "inEqLed", &inEqLed }, { "scEqLed", &scEqLed }, { "vuInButton", &vuInButton.button },
        { "vuOutButton", &vuOutButton.button }, { "inMeterL", &inMeterL }, { "inMeterR", &inMeterR },
        { "outMeterL", &outMeterL }, { "outMeterR", &outMeterR }, { "grMeter", &grMeter },
        { "clipLevelMeter", &clipLevelMeter }, { "vuClickArea", &vuClickArea }, { "grLimitLed", &grLimitLed },
        { "clipReadout", &clipReadout }, { "inReadout", &inReadout }, { "outReadout", &outReadout },
        { "grReadout", &grReadout }, { "leftReadout", &leftReadout }, { "rightReadout", &rightReadout },
        { "rmsPeakClipButton", &rmsPeakClipButton.button }, { "meterModeButton", &meterModeButton.button },
        { "themeWheel", &themeWheel.slider }, { "limiterMeter", &limiterMeter }, { "matchBox", &matchBox },
        { "ecoButton", &ecoButton.button }, { "infoDumpToggle", &infoDumpToggle }, { "limiterSwitch", &limiterSwitch },
        { "brickthreshold", &brickThreshold }, { "qv_z47_lmtrls_sldr", &limiterRelease },
    };
    for (const auto& m : members)
        if (key == m.key)
            return m.component;
    for (auto* child : getChildren())
        if (child->getName() == key)
            return child;
    return nullptr;
}

namespace
{
// Gives null when the component uses a look-and-feel of another type. That happens in the first
// layout, run by setSize before the skins are set, and makes resized leave those controls alone.
template <typename Skin>
Skin* skinOf (juce::Component* c)
{
    return c != nullptr ? dynamic_cast<Skin*> (&c->getLookAndFeel()) : nullptr;
}
} // namespace

void Z47GUI::resized()
{
    // Every placement derives from the size, so an empty panel would collapse all controls and
    // hand their skins an empty geometry.
    if (getWidth() == 0 || getHeight() == 0)
        return;

    using panellayout::Op;
    for (const auto& item : panellayout::items)
    {
        // This entry stands for a whole row and has no component, so it must be caught before the
        // key lookup, which would drop it.
        if (item.op == Op::topBar)
        {
            layoutTopBar();
            continue;
        }
        auto* c = componentForKey (item.key);
        if (c == nullptr)
            continue;
        switch (item.op)
        {
            case Op::knob:
                if (auto* s = dynamic_cast<juce::Slider*> (c))
                    if (auto* skin = skinOf<LAFs::SliderLAF> (s))
                        placeKnob (item.x, item.y, item.w, item.h, *s, *skin);
                break;
            case Op::button:
                if (auto* b = dynamic_cast<juce::Button*> (c))
                    if (auto* skin = skinOf<LAFs::ButtonLAF> (b))
                        placeButton ((int) item.x, (int) item.y, (int) item.w, (int) item.h, *b, *skin);
                break;
            case Op::centred: placeCentred (item.x, item.y, item.w, item.h, *c); break;
            case Op::label:
                if (auto* l = dynamic_cast<juce::Label*> (c))
                    placeLabel (item.x, item.y, item.w, item.h, item.font, *l);
                break;
            case Op::topBar: break;
        }
    }
    // Invisible but still in hit testing, so a click on the VU meter changes its colour.
    vuClickArea.setAlpha (0.0f);
}

void Z47GUI::layoutTopBar()
{
    constexpr float h = 19.0f;
    // In order: bypss, mixedphaseflip, phaseflip, clipposbtn, soul, modvin and ecoButton. Measured
    // widths are rounded up so that the text fits.
    float widths[] = { 30.0f,
                       30.0f,
                       34.0f,
                       std::ceil (clipposbtn.skin.preferredPillWidth (h)),
                       std::ceil (Z47SoulSliderLAF::soulPillSpec ({}, -1.0f).preferredWidth (h)),
                       std::ceil (modvin.skin.preferredPillWidth (h)),
                       std::ceil (ecoButton.skin.preferredPillWidth (h)) };
    const float gaps[] = { 10.0f, 3.0f, 10.0f, 3.0f, 3.0f, 3.0f };
    float sum = 0.0f;
    for (auto w : widths)
        sum += w;
    // 32 is the sum of the six gaps and has to change with them. If the row is too wide, the pills
    // alone shrink: with a sum of 400 the factor is 382 / 400 = 0.955 and a 30 wide pill becomes
    // 28.65. Starting at 3, the row then ends at 417.
    if (sum + 32.0f > 414.0f)
        for (auto& w : widths)
            w *= (414.0f - 32.0f) / sum;

    auto pill = [this] (float x, float w, Toggle& t)
    {
        // placeButton expects whole half units, so design values are doubled and rounded; a width
        // of 28.65 becomes 57, which is 28.5 design units.
        placeButton (juce::roundToInt (2.0f * x), juce::roundToInt (2.0f * 3.0f), juce::roundToInt (2.0f * w),
                     juce::roundToInt (2.0f * h), t.button, t.skin, 0.0f, 0.0f, 0.0f, 0.0f);
    };
    float x = 3.0f;
    pill (x, widths[0], bypss);
    x += widths[0] + gaps[0];
    pill (x, widths[1], mixedphaseflip);
    x += widths[1] + gaps[1];
    pill (x, widths[2], phaseflip);
    x += widths[2] + gaps[2];
    placeKnob (2.0f * x, 6.0f, 2.0f * widths[3], 38.0f, clipposbtn.slider, clipposbtn.skin);
    x += widths[3] + 3.0f;
    placeCentred (x + widths[4] / 2.0f, 12.5f, widths[4], h, soul);
    // The skin takes the final pixel size, so this has to follow the placement above.
    soulSkin.setKnobSize ((float) soul.getWidth(), (float) soul.getHeight());
    x += widths[4] + 3.0f;
    pill (x, widths[5], modvin);
    x += widths[5] + gaps[5];
    // The eco pill keeps its right edge at 417 while there is room; the pill before it can push it
    // further right, so they do not overlap.
    x = juce::jmax (417.0f - widths[6], x);
    pill (x, widths[6], ecoButton);

    // 844.5 is the fixed left edge; half the width is added because placeCentred wants the centre.
    // A longer pill grows to the right.
    const float m = std::ceil (MatchBox::matchPillSpec ({}, true).preferredWidth (h));
    placeCentred (844.5f + m / 2.0f, 12.5f, m, h, matchBox);

    const float p = std::ceil (msbtn.skin.preferredPillWidth (h));
    // Worked back from the right edge of msbtn at 1102.5. With p = 60, sidechain runs from 1005.5
    // to 1039.5, msbtn from 1042.5 to 1102.5, and solomidsidebtn starts at 1105.5. A wider msbtn
    // moves sidechain to the left and leaves the solo button where it is.
    x = 1102.5f - p - 3.0f - 34.0f;
    pill (x, 34.0f, sidechain);
    x += 34.0f + 3.0f;
    placeKnob (2.0f * x, 6.0f, 2.0f * p, 38.0f, msbtn.slider, msbtn.skin);
    x += p + 3.0f;
    pill (x, 22.0f, solomidsidebtn);
}

//==================================================================================================
juce::Rectangle<float> Z47GUI::vuBoxRectangle() const
{
    // At design size the box is 169 by 169.5 around 580, 127.25, so its corner lies at 495.5,
    // 42.5. paint and vuArea both use this, which keeps the drawn picture and its repaint area
    // together.
    const auto W = (float) getWidth(), H = (float) getHeight();
    const float w = 169.0f * W / W0, h = 169.5f * H / H0;
    return { 580.0f * W / W0 - w / 2.0f, 127.25f * H / H0 - h / 2.0f, w, h };
}

void Z47GUI::paint (juce::Graphics& g)
{
    if (vuBoxImage.isValid() && ! g.getClipBounds().isEmpty())
    {
        // Images are drawn with the context's current opacity, so it is set to full first.
        g.setOpacity (1.0f);
        g.drawImage (vuBoxImage, vuBoxRectangle(), juce::RectanglePlacement::stretchToFit);
    }

    const juce::uint32 inks[] = { 0xffd6d7d7, 0xff2b2c2b, 0xffc4c4c4 };
    // One ink per theme number. The limit keeps an index outside 0 to 2 from reading past the
    // array.
    g.setColour (juce::Colour (inks[juce::jlimit (0, 2, themeIndex)]));
    const float sx = (float) getWidth() / panellayout::gridWidth, sy = (float) getHeight() / panellayout::gridHeight;
    const juce::PathStrokeType stroke (juce::jmax (1.0f, 1.3f * (float) getHeight() / panellayout::gridHeight),
                                       juce::PathStrokeType::mitered);
    auto chevron = [&] (float x, float y, float dx, float dy)
    {
        juce::Path path;
        // The tip is at x, y and dx, dy is the direction it points; both arms go 8 grid units back
        // and 8 sideways. For 1, 0 at 2080, 628.5 the line runs from 2072, 636.5 to the tip and on
        // to 2072, 620.5, an arrow to the right.
        path.startNewSubPath ((x - 8 * dx - 8 * dy) * sx, (y - 8 * dy + 8 * dx) * sy);
        path.lineTo (x * sx, y * sy);
        path.lineTo ((x - 8 * dx + 8 * dy) * sx, (y - 8 * dy - 8 * dx) * sy);
        g.strokePath (path, stroke);
    };
    // Each switch moves its arrow to another place as well as turning it, so a change must repaint
    // the old and the new position. routingMarkArea covers both.
    if (mixpos.slider.getValue() <= 0.5)
        chevron (2080.0f, 628.5f, 1.0f, 0.0f);
    else
        chevron (2058.5f, 527.0f, 0.0f, -1.0f);
    if (o2pos.slider.getValue() > 0.5)
        chevron (2120.5f, 346.0f, 0.0f, -1.0f);
    else
        chevron (2120.5f, 425.0f, 0.0f, 1.0f);
}

juce::Rectangle<int> Z47GUI::vuArea() const
{
    // The margin of 2 pixels takes in the soft edge of the scaled picture. The meter's bounds join
    // once it has been laid out.
    auto area = vuBoxRectangle().getSmallestIntegerContainer().expanded (2);
    if (! grMeter.getBounds().isEmpty())
        area = area.getUnion (grMeter.getBounds());
    return area;
}

juce::Rectangle<int> Z47GUI::routingMarkArea() const
{
    const float sx = (float) getWidth() / panellayout::gridWidth, sy = (float) getHeight() / panellayout::gridHeight;
    // Encloses the four chevrons of paint with their 8 unit arms: 2058.5 - 8 = 2050.5 on the left,
    // 2120.5 + 8 = 2128.5 on the right and 628.5 + 8 = 636.5 at the bottom. Moving an arrow there
    // means changing these limits too. The 3 extra pixels leave room for the stroke.
    auto area = juce::Rectangle<float>::leftTopRightBottom (2050.5f * sx, 338.0f * sy, 2128.5f * sx, 636.5f * sy)
                    .getSmallestIntegerContainer();
    if (area.getWidth() > 0 && area.getHeight() > 0)
        area = area.expanded (3);
    return area;
}

juce::Rectangle<int> Z47GUI::eqArea() const
{
    juce::Rectangle<int> area;
    // Hidden knobs count as well, since they keep their bounds; the area is the same whichever set
    // is showing.
    for (const auto* k : { &tempLowFreq, &tempHighFreq, &tempLowGain, &tempHighGain, &inlpbellfreq, &inhpbellfreq,
                           &inlpbellgain, &inhpbellgain, &sclpbellfreq, &schpbellfreq, &sclpbellgain, &schpbellgain })
        area = area.isEmpty() ? k->slider.getBounds() : area.getUnion (k->slider.getBounds());
    return area;
}

juce::Rectangle<int> Z47GUI::limiterArea() const
{
    return brickThreshold.getBounds().getUnion (limiterRelease.getBounds()).getUnion (limiterMeter.getBounds());
}

//==================================================================================================
void Z47GUI::applyTheme (int theme)
{
    // Changes skins, LEDs and the VU picture but neither repaints the panel nor loads the
    // background, which stays with the caller.
    themeIndex = theme;
    link.skin.setTheme (theme);
    for (auto* k : { &trshld, &ratio, &knee, &attck, &rls, &hpass, &inlpbellfreq, &inhpbellfreq, &sclpbellfreq,
                     &schpbellfreq, &o2 })
        k->skin.setTheme (theme);
    o2Ring.setTheme (theme);
    thresholdRing.setTheme (theme);
    for (auto* k : { &masvol, &invol, &outvol })
        k->skin.setTheme (theme);
    for (auto* t : { &autoat, &autorl, &expbtn, &scbtn, &ineq1onoff, &ineq2onoff, &sceq1onoff, &sceq2onoff, &kneeType })
        t->skin.setTheme (theme);
    clipLevelMeter.setTheme (theme);
    rmsPeakClipButton.skin.setTheme (theme);
    // The colour stays the same, but its picture exists per theme and has to be fetched again.
    setVuColour (vuColour, theme);
    for (auto* k : { &tempLowFreq, &tempHighFreq, &autoAttackSpeed, &autoReleaseSpeed, &tempAutoAttack, &tempAutoRelease })
        k->skin.setTheme (theme);
    inEqLed.setLed (theme, 0, ! ineq1onoff.button.getToggleState() && ! ineq2onoff.button.getToggleState() ? 1 : 0);
    scEqLed.setLed (theme, 1, ! sceq1onoff.button.getToggleState() && ! sceq2onoff.button.getToggleState() ? 1 : 0);
    attackGroove.skin.setTheme (theme);
    releaseGroove.skin.setTheme (theme);
}

void Z47GUI::setVuColour (int colour, int theme)
{
    // An invalid pair changes nothing, so vuColour stays in the range that the click handler steps
    // through.
    if (colour < 0 || colour > 2 || theme < 0 || theme > 2)
        return;
    vuBoxImage = themeoptions::vuBoxFor (theme, colour);
    grMeter.setNeedleStyle (colour == 0 ? 0 : 1);
    vuColour = colour;
}

//==================================================================================================
// Meter value getters. Each engine read lies inside the processor's engine reader count.
template <typename Read>
float Z47GUI::readEngine (float whenNone, Read&& read) const
{
    // The count must rise before the pointer is loaded. In the other order the engine could be
    // replaced between the two steps without this reader being noticed. The callback returns a
    // plain number, so nothing refers to the engine once the reader is released.
    processor.engineReaders.fetch_add (1);
    float value = whenNone;
    if (auto* engine = processor.liveEngine.load())
        value = read (*engine);
    // Runs whether or not there was an engine, because the count was raised in both cases; an
    // early return above would leave it too high.
    processor.releaseEngineReader();
    return value;
}

bool Z47GUI::mainBusIsStereo() const
{
    // Looks at the first input bus; no input bus counts as not stereo.
    if (processor.getBusCount (true) <= 0)
        return false;
    const auto* bus = processor.getBus (true, 0);
    return bus != nullptr && bus->getNumberOfChannels() > 1;
}

float Z47GUI::inRms (int channel) const
{
    // On a mono bus the right meter reads channel 0, so both sides show the same level. -100 is
    // the answer while no engine exists.
    const int ch = channel == 1 && mainBusIsStereo() ? 1 : 0;
    return readEngine (-100.0f, [ch] (const PluginProcessor::Engine& e) { return e.rmsDb (0, ch); });
}

float Z47GUI::outRms (int channel) const
{
    // The output meters use the same test on the input bus to choose their channel.
    const int ch = channel == 1 && mainBusIsStereo() ? 1 : 0;
    return readEngine (-100.0f, [ch] (const PluginProcessor::Engine& e) { return e.rmsDb (1, ch); });
}

float Z47GUI::inPeak (int channel) const
{
    // Answers as silent during a peak reset, without touching the engine, so the old held peak
    // does not return to the meter.
    if (processor.peaksResetting.load() != 0)
        return -100.0f;
    const int ch = channel == 1 && mainBusIsStereo() ? 1 : 0;
    return readEngine (-100.0f, [ch] (const PluginProcessor::Engine& e) { return e.heldPeakDb (0, ch); });
}

float Z47GUI::outPeak (int channel) const
{
    if (processor.peaksResetting.load() != 0)
        return -100.0f;
    const int ch = channel == 1 && mainBusIsStereo() ? 1 : 0;
    return readEngine (-100.0f, [ch] (const PluginProcessor::Engine& e) { return e.heldPeakDb (1, ch); });
}

float Z47GUI::gainReductionValue() const
{
    // Without an engine the answer is 0, the resting value, where the level getters use -100.
    return readEngine (0.0f, [] (const PluginProcessor::Engine& e) { return e.grDb(); });
}

float Z47GUI::grLimitValue() const
{
    return readEngine (0.0f, [] (const PluginProcessor::Engine& e) { return e.grLimit(); });
}

float Z47GUI::clipLevelValue() const
{
    return readEngine (0.0f, [] (const PluginProcessor::Engine& e) { return e.clipDb(); });
}

float Z47GUI::limiterReductionValue() const
{
    return readEngine (0.0f, [] (const PluginProcessor::Engine& e) { return e.limiterDb(); });
}

float Z47GUI::engineBlockCountValue() const
{
    return readEngine (0.0f, [] (const PluginProcessor::Engine& e) { return e.blockCount(); });
}

float Z47GUI::knobPosition (const juce::Slider& s)
{
    // Linear in the slider's value, with no regard to its skew: from -60 to 0 a value of -15 gives
    // 0.75. Equal limits give 0 instead of a division by zero.
    const auto start = (float) s.getMinimum(), end = (float) s.getMaximum();
    return end != start ? ((float) s.getValue() - start) / (end - start) : 0.0f;
}

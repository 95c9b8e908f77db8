#pragma once

#include "gui/controls/BrickwallLimiterGRMeter.h"
#include "gui/controls/ButtonLAF.h"
#include "gui/controls/CircleLEDComponent.h"
#include "gui/controls/ClipMeter.h"
#include "gui/controls/CrossMovement.h"
#include "gui/controls/EQLEDComponent.h"
#include "gui/controls/GRLimitLEDComponent.h"
#include "gui/controls/GainReductionMeter.h"
#include "gui/controls/IOMeter.h"
#include "gui/controls/LabelSliderLAF.h"
#include "gui/controls/MSlider.h"
#include "gui/controls/MToggleButton.h"
#include "gui/controls/MatchBox.h"
#include "gui/controls/PeakHold.h"
#include "gui/controls/PillToggleLAF.h"
#include "gui/controls/SliderLAF.h"
#include "gui/controls/WheelSlider.h"
#include "gui/controls/Z47SoulSliderLAF.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class PluginProcessor;

// The main panel: every knob, switch, meter, LED and readout of the processor, each bound to its
// parameter, laid out on the design grid of 1167 x 346 units and scaled with the panel's size.
// A plain child of the editor, which paints the panel's background picture behind it.
// Message thread only.
class Z47GUI : public juce::AudioProcessorEditor,
               public juce::Button::Listener,
               public juce::Slider::Listener,
               public juce::MultiTimer
{
public:
    static constexpr int designWidth = 1167, designHeight = 346;

    explicit Z47GUI (PluginProcessor& processor);
    ~Z47GUI() override;

    void mouseDown (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void timerCallback (int timerId) override;

    // Theme 0 dark, 1 bright, 2 grey: every themed skin reloads its strip.
    void applyTheme (int theme);
    // Colour 0 black, 1 yellow, 2 blue: the VU box picture and the needle style.
    void setVuColour (int colour, int theme);
    int getThemeIndex() const noexcept { return themeIndex; }

    // Placement on the grids (knobs and buttons: fine grid of 2334 x 692; the others: 1167 x 346).
    void placeKnob (float x, float y, float w, float h, juce::Slider& slider, LAFs::SliderLAF& skin);
    void placeButton (int x, int y, int w, int h, juce::Button& button, LAFs::ButtonLAF& skin, float a = 0.0f,
                      float b = 0.0f, float c = 0.0f, float d = 0.0f);
    void placeCentred (float cx, float cy, float w, float h, juce::Component& component);
    void placeLabel (float cx, float cy, float w, float h, float fontHeight, juce::Label& label);
    void layoutTopBar();

    // Repaint areas, in pixels.
    juce::Rectangle<int> vuArea() const;
    juce::Rectangle<int> routingMarkArea() const;
    juce::Rectangle<int> eqArea() const;
    juce::Rectangle<int> limiterArea() const;
    juce::Rectangle<float> vuBoxRectangle() const;

    // The component a layout-table key names (component name or member name); null for none.
    juce::Component* componentForKey (const juce::String& key);

    // Meter value getters over the live engine (each read inside the engine reader count).
    float inRms (int channel) const;
    float outRms (int channel) const;
    float inPeak (int channel) const;
    float outPeak (int channel) const;
    float gainReductionValue() const;
    float grLimitValue() const;
    float clipLevelValue() const;
    float limiterReductionValue() const;
    float engineBlockCountValue() const;
    static float knobPosition (const juce::Slider& slider);
    bool mainBusIsStereo() const;

    void swapEqControls();
    void setMetersIdle();
    // MATCH box click: asks for the trim (not while bypassed) and refreshes the box text.
    void matchClicked();
    // A readout level rounded to the nearest half dB, with the thirds of a dB as the bounds.
    static float snapToThirds (float v);
    void updateEqLeds();

    // Timers of the knob swap animations, each ticking every 20 ms while it runs.
    static constexpr int eqSwapTimerId = 7, attackMorphTimerId = 8, releaseMorphTimerId = 9;
    static constexpr int morphTickMs = 20, morphSteps = 150000, morphSkip = 10000;

    //==============================================================================================
    int vuColour = 0;
    int themeIndex = 1;
    juce::Image backgroundImage;
    std::function<void()> onThemeChanged;
    juce::Image vuBoxImage;
    std::array<juce::SmoothedValue<float>, 6> knobMorphs;
    bool instantSwaps = false;
    PeakHold inAverageHold, outAverageHold, leftHold, rightHold, clipHold;
    bool lastMeterMode = false, lastVuPosition = false;
    PluginProcessor& processor;

    // A toggle with its skin; the skin outlives the button.
    struct Toggle
    {
        Toggle (const char* name, int style, bool blink = false) : skin (style, blink, false), button (name) {}
        LAFs::ButtonLAF skin;
        MToggleButton button;
    };

    // A knob or switch with its skin.
    template <typename SliderType>
    struct SkinnedSlider
    {
        SkinnedSlider (const char* name, int style, bool isSwitch) : skin (style, isSwitch), slider (name) {}
        SkinnedSlider (const char* name, int style) : SkinnedSlider (name, style, ! (style <= 5 || style == 18)) {}
        LAFs::SliderLAF skin;
        SliderType slider;
    };
    using Knob = SkinnedSlider<WheelSlider>;
    using SmallKnob = SkinnedSlider<MSlider>;

    juce::ToggleButton infoDumpToggle { "infoDump" };
    EQLEDComponent inEqLed, scEqLed;

    Toggle phaseflip { "phaseflip", 9 }, mixedphaseflip { "mixedphaseflip", 8 }, sidechain { "sidechain", 11 },
        bypss { "bypss", 2 }, modvin { "modvin", 17 }, resetPeakButton { "tt_resetpeak", 20 },
        meterModeButton { "metermode", 20 }, autoat { "autoat", 22 }, autorl { "autorl", 22 },
        expbtn { "expbtn", 22 }, scbtn { "scbtn", 22, true }, link { "link", 22 }, delta { "delta", 23, true },
        ecoButton { "tt_eco", 36 }, ineq1onoff { "ineq1onoff", 22 }, ineq2onoff { "ineq2onoff", 22 },
        sceq1onoff { "sceq1onoff", 22 }, sceq2onoff { "sceq2onoff", 22 }, rmsPeakClipButton { "clipmetermode", 29 },
        solomidsidebtn { "solomidsidebtn", 31, true }, vuInButton { "tt_vuio", 32 }, vuOutButton { "tt_vuio", 33 },
        kneeType { "qv_z47_kneetype_btn", 22 };

    PillToggleLAF limiterSwitchSkin;
    MToggleButton limiterSwitch { "brickbtn" };
    LabelSliderLAF brickThresholdSkin { " dB", 0 }, limiterReleaseSkin { " ms", 1 };
    WheelSlider brickThreshold { "brickthreshold" }, limiterRelease { "qv_z47_lmtrls_sldr" };
    Z47SoulSliderLAF soulSkin;
    WheelSlider soul { "soul" };
    MatchBox matchBox { "MATCH" };

    SmallKnob clipper { "clipper", 4 }, clipperRelease { "qv_z47_clipperrls_sldr", 3 }, intrim { "intrim", 3 },
        outtrim { "qv_z47_outtrim_sldr", 3 };
    Knob trshld { "trshld", 1 }, ratio { "ratio", 1 }, knee { "knee", 1 }, attck { "attck", 1 }, rls { "rls", 1 },
        hpass { "hpass", 1 }, inlpbellfreq { "inlpbellfreq", 1 }, inhpbellfreq { "inhpbellfreq", 1 },
        sclpbellfreq { "sclpbellfreq", 1 }, schpbellfreq { "schpbellfreq", 1 }, o2 { "o2", 1 },
        masvol { "masvol", 1 }, invol { "invol", 1 }, outvol { "outvol", 1 }, gainrl { "gainrl", 5 },
        inlpbellgain { "inlpbellgain", 5 }, inhpbellgain { "inhpbellgain", 5 }, sclpbellgain { "sclpbellgain", 5 },
        schpbellgain { "schpbellgain", 5 }, mix { "mix", 4 }, pressure { "pressure", 4 }, schsw { "schsw", 11 },
        inbandsw1 { "inbandsw1", 7 }, inbandsw2 { "inbandsw2", 8 }, scbandsw1 { "scbandsw1", 9 },
        scbandsw2 { "scbandsw2", 10 }, inclass { "inclass", 12 }, outclass { "outclass", 12 },
        clipposbtn { "clipposbtn", 13 }, msbtn { "msbtn", 14 }, mixpos { "mixpos", 17 }, o2pos { "o2pos", 17 },
        scfilterorder { "scfilterorder", 16 }, autoAttackSpeed { "autoAttackSpeedRatioSlider", 1 },
        autoReleaseSpeed { "autoReleaseSpeedRatioSlider", 1 }, tempLowFreq { "tempLowshelfBellFreqSlider", 1 },
        tempHighFreq { "tempHighshelfBellFreqSlider", 1 }, tempLowGain { "tempLowshelfBellGainSlider", 5 },
        tempHighGain { "tempHighshelfBellGainSlider", 5 }, tempAutoAttack { "tempAutoAttackSpeedRatioSlider", 1 },
        tempAutoRelease { "tempAutoReleaseSpeedRatioSlider", 1 }, mixingrule { "mixingrule", 1 },
        z716hpf { "qv_z47_z716hpf", 6 }, linkper { "qv_z47_linkper", 18, false }, themeWheel { "tt_theme", 2, true };

    GRLimitLEDComponent grLimitLed;
    juce::TextButton vuClickArea { "tt_grmeter" };
    meters::IOMeter inMeterL, inMeterR, outMeterL, outMeterR;
    meters::GainReductionMeter grMeter;
    meters::ClipMeter clipLevelMeter;
    meters::BrickwallLimiterGRMeter limiterMeter;
    juce::Label clipReadout, inReadout, outReadout, grReadout, leftReadout, rightReadout;
    CircleLEDComponent thresholdRing, o2Ring;
    Toggle attackGroove { "qv_z47_attackgroove_btn", 5 }, releaseGroove { "qv_z47_releasegroove_btn", 5 };
    CrossMovement trimCross, inputCross, outputCross;

    // Declared last: the attachments go first.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;

private:
    template <typename Read>
    float readEngine (float whenNone, Read&& read) const;

    void setUpToggle (Toggle& toggle);
    void setUpKnob (juce::Slider& slider, juce::LookAndFeel& skin);
    void attachAll();
    void addChildrenInOrder();
    void writeEntry (const juce::String& key, const juce::String& value);
    juce::String entry (const juce::String& key);
    void setAutoSwap (bool attack);
    void startAutoMorph (bool attack);
    void tickAutoMorph (bool attack);
    void startEqSwap();
    std::array<std::array<Knob*, 4>, 3> eqSwapKnobs();
    void tickEqSwap();
    void refreshMatchBox();
    void followThemeSetting();
    void notifyStateChange();
    void updateReadouts();
    void applyStartOptions();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Z47GUI)
};

/*
 * Declares a skin that serves one slider as its look-and-feel, its listener for mouse, key, label
 * and value events, and the target of three numbered timers, all in one object. The slider asks
 * the drawing and layout overrides for its picture, while events and timer ticks arrive at
 * callbacks on the same instance. Both paths share the style, theme, frames, current frame and
 * label alpha kept here, which is why one instance cannot serve two sliders.
 */
#pragma once

#include "gui/controls/PillSpec.h"
#include "resources/ArtImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace LAFs
{
// Look and click behaviour of a knob or multi-position switch: film-strip frames (two switch
// styles are pills), click stepping for switches, a hover value label and fine drag for knobs.
// Also a hidden component that listens to its slider. One skin per slider; message thread only.
class SliderLAF : public juce::Component,
                  public juce::LookAndFeel_V4,
                  public juce::MultiTimer,
                  public juce::Label::Listener,
                  public juce::KeyListener,
                  public juce::Slider::Listener
{
public:
    // MultiTimer passes the id to timerCallback, so these three must stay distinct: starting a
    // timer under an id already in use restarts that timer instead of adding another.
    static constexpr int fadeInTimerId = 0;
    static constexpr int fadeOutTimerId = 1;
    static constexpr int exitWaitTimerId = 2;

    SliderLAF (int style, bool isSwitch);
    ~SliderLAF() override;

    void setStyle (int newStyle);
    void setTheme (int newTheme);
    void setGeometry (float width, float height, float drawWidth, float drawHeight, float centreX, float centreY);

    // This setter and the inline ones below only store their value: nothing is clamped or
    // repainted, so a caller that wants the change on screen at once must repaint the slider.
    void setDefaultPosition (int position) { defaultPosition = position; }
    void setValueLabelEnabled (bool enabled) { valueLabelEnabled = enabled; }
    void setDimOpacity (float opacity) { dimOpacity = opacity; }
    float getDimOpacity() const { return dimOpacity; }
    void setFixedFrame (int frame) { fixedFrame = frame; }
    void setUseFixedFrame (bool use) { useFixedFrame = use; }
    int getCurrentFrame() const { return currentFrame; }

    int getStyle() const { return style; }
    int getTheme() const { return theme; }
    int getFrameCount() const { return frameCount; }
    int getPositionCount() const { return positionCount; }
    // Goes through LazyFrames, so a call here can be the one that makes the strip decode; it is
    // not a plain getter.
    const art::Frames& getFrames() const { return frames.get(); }
    // Null until a label exists and again after it is deleted, so test the result on each use.
    juce::Label* getValueLabel() const { return valueLabel.getComponent(); }
    float getLabelAlpha() const { return labelAlpha; }

    float preferredPillWidth (float h) const;
    static PillSpec makeSwitchPillSpec (int style, int index);
    static int clipPositionIndex (double value);
    static double stepClipPosition (double value, bool up);

    static juce::String stripNameFor (int style, int theme);
    static int frameCountFor (int style);

    // Slider look
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    // The slider takes ownership of the returned label and replaces it when it rebuilds its text
    // box, so this class must not delete it.
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // Text editor look of the value label's editor
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}

    using juce::Component::keyPressed;
    // The two-argument override would hide Component's one-argument keyPressed; the using line
    // above keeps both callable.
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    // Pure virtual in the listener bases, as is sliderValueChanged below, so the empty bodies must
    // stay for the class to be instantiable.
    void labelTextChanged (juce::Label*) override {}
    void sliderValueChanged (juce::Slider*) override {}

    void timerCallback (int timerId) override;

private:
    int style = 0;
    float dimOpacity = 1.0f;
    bool valueLabelEnabled = true;
    int positionCount = 3;
    bool isSwitch = false;
    int defaultPosition = -1;
    int frameCount = 100;
    art::LazyFrames frames;
    float width = 90.0f, height = 90.0f, drawWidth = 0.0f, drawHeight = 0.0f, centreX = 0.0f, centreY = 0.0f;
    bool needsHookup = true;
    // Safe pointers turn null when the label or slider is destroyed, whichever goes first.
    juce::Component::SafePointer<juce::Label> valueLabel;
    juce::Component::SafePointer<juce::Slider> slider;
    juce::Font labelFont { 17.0f };
    int theme = 1;
    bool useFixedFrame = false;
    int fixedFrame = 0;
    // Starts at -1, which is no frame index, so getCurrentFrame can return a value that must not
    // be used to index the frames.
    int currentFrame = -1;
    float labelAlpha = 0.0f; // kept here: a component's own alpha is stored in 1/255 steps

    bool canFade() const;
    void setLabelAlpha (float alpha);
    void hookUp (juce::Slider& s);
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderLAF)
};
} // namespace LAFs

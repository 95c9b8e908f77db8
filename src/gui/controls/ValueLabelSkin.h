#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Common ground of the skins that draw a slider's value themselves and open a hidden label for
// typing on a double-click: a look-and-feel and a hidden component that listens to its slider at
// once. It hooks itself to the slider on the first paint, styles the label and its editor, and
// sets the drag mode from the mouse buttons. Message thread only.
class ValueLabelSkin : public juce::Component,
                       public juce::LookAndFeel_V4,
                       public juce::Timer,
                       public juce::Label::Listener
{
public:
    static constexpr juce::uint32 labelColour = 0xff92fa64;

    ValueLabelSkin() = default;
    ~ValueLabelSkin() override;

    void setKnobSize (float width, float height);

    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    void labelTextChanged (juce::Label*) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    void timerCallback() override {}

    juce::Label* getValueLabel() const { return label.getComponent(); }

    // Written by the editor before it places the slider.
    double width = 85.0, height = 84.0;
    bool needsHookup = true;

protected:
    juce::Component::SafePointer<juce::Slider> slider;
    juce::Component::SafePointer<juce::Label> label;

    void hookUp (juce::Slider&, bool repaintOnMouseActivity);
    bool isEditing() const;

    // The slider's value label, transparent, in the given font.
    juce::Label* createValueLabel (juce::Slider&, const juce::Font&);
    // Centres the typed text in the given font.
    static void styleEditor (juce::TextEditor&, const juce::Font&);

private:
    JUCE_DECLARE_NON_COPYABLE (ValueLabelSkin)
};

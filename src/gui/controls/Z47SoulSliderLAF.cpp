#include "gui/controls/Z47SoulSliderLAF.h"

#include <cmath>

namespace
{
juce::Label* findLabel (juce::Slider& s)
{
    for (auto* child : s.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            return l;
    return nullptr;
}
} // namespace

Z47SoulSliderLAF::Z47SoulSliderLAF()
{
    frames = art::cutFrames (art::loadImage ("soul_strip"), 105, 108, 34);
}

Z47SoulSliderLAF::~Z47SoulSliderLAF()
{
    stopTimer();
    if (auto* l = label.getComponent())
        l->removeListener (this);
    if (auto* s = slider.getComponent())
        s->removeMouseListener (this);
}

PillSpec Z47SoulSliderLAF::soulPillSpec (const juce::String& valueText, float fill)
{
    PillSpec spec;
    spec.label = "SOUL";
    spec.value = valueText;
    spec.widthSample = "100";
    spec.fill = fill;
    spec.outline = true;
    return spec;
}

juce::String Z47SoulSliderLAF::formatValue (double value)
{
    return juce::String ((int) (value < 0.0 ? -std::floor (-value + 0.5) : std::floor (value + 0.5)));
}

void Z47SoulSliderLAF::setKnobSize (float w, float h)
{
    width = w;
    height = h;
    needsHookup = true;
}

juce::Rectangle<int> Z47SoulSliderLAF::labelBox() const
{
    const auto w = (float) width, h = (float) height;
    const auto fit = fitPillLabel ({ 0.0f, 0.0f, w, h }, soulPillSpec ({}, -1.0f));
    const auto left = juce::jmax (fit.valueX - h / 4.0f, 0.0f);
    const auto right = juce::jmin (w, fit.valueX + fit.valueWidth + h / 4.0f);
    if (right <= left)
        return {};
    return juce::Rectangle<float> (left, 0.0f, right - left, h).toNearestInt();
}

bool Z47SoulSliderLAF::isEditing() const
{
    auto* l = label.getComponent();
    return l != nullptr && l->isBeingEdited();
}

void Z47SoulSliderLAF::hookUp (juce::Slider& s)
{
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, (int) width, (int) height);
    slider = &s;
    s.addMouseListener (this, true);
    s.setRepaintsOnMouseActivity (true);
    // A double-click types a value here instead of resetting it.
    s.setDoubleClickReturnValue (false, s.getDoubleClickReturnValue());
    if (label == nullptr || label->getParentComponent() != &s)
        label = findLabel (s);
    if (auto* l = label.getComponent())
    {
        l->addListener (this);
        l->setVisible (false);
    }
    needsHookup = false;
    startTimer (250);
}

void Z47SoulSliderLAF::drawRotarySlider (juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                                         juce::Slider& s)
{
    if (needsHookup)
        hookUp (s);

    lastValueText = isEditing() ? juce::String() : formatValue (s.getValue());
    drawPill (g, { 0.0f, 0.0f, (float) width, (float) height }, soulPillSpec (lastValueText, sliderPos),
              s.isMouseOver (true), false);
}

juce::Label* Z47SoulSliderLAF::createSliderTextBox (juce::Slider& s)
{
    auto* l = juce::LookAndFeel_V4::createSliderTextBox (s);
    l->setJustificationType (juce::Justification::centred);
    l->setFont (makePanelFont ((float) height - 1.0f, 1.0f));
    l->setColour (juce::Label::textColourId, juce::Colour (labelColour).withAlpha ((juce::uint8) 0xbf));
    l->setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    l->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    l->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
    l->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    l->setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    label = l;
    return l;
}

juce::Slider::SliderLayout Z47SoulSliderLAF::getSliderLayout (juce::Slider&)
{
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, 0, (int) width, (int) height };
    layout.textBoxBounds = labelBox();
    return layout;
}

void Z47SoulSliderLAF::fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor& editor)
{
    editor.setJustification (juce::Justification::centred);
    const auto font = makePanelFont ((float) height - 1.0f, 1.0f);
    if (editor.getFont() != font)
        editor.applyFontToAllText (font);
}

void Z47SoulSliderLAF::mouseDown (const juce::MouseEvent& e)
{
    auto* s = slider.getComponent();
    if (s == nullptr)
        return;
    const bool left = e.mods.isLeftButtonDown(), right = e.mods.isRightButtonDown();
    if (left || right)
        s->setVelocityModeParameters (0.01, 0, 0.1, true,
                                      right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::ctrlModifier);
}

void Z47SoulSliderLAF::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* l = label.getComponent())
    {
        l->setVisible (true);
        l->showEditor();
    }
}

void Z47SoulSliderLAF::editorHidden (juce::Label* l, juce::TextEditor&)
{
    if (l != nullptr)
        l->setVisible (false);
}

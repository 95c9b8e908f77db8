#include "gui/controls/LabelSliderLAF.h"

#include <cmath>

namespace
{
int roundHalfAway (double x) { return (int) (x < 0.0 ? -std::floor (-x + 0.5) : std::floor (x + 0.5)); }

juce::Label* findLabel (juce::Slider& s)
{
    for (auto* child : s.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            return l;
    return nullptr;
}
} // namespace

LabelSliderLAF::LabelSliderLAF (const juce::String& unitSuffix, int mode)
    : suffix (unitSuffix), fitted (mode == 0 || mode == 1), textCentre (mode == 0 ? 0.565f : 0.545f)
{
    frames = art::loadFrames (stripNameFor (mode).toStdString(), (int) frameCount);
}

LabelSliderLAF::~LabelSliderLAF()
{
    stopTimer();
    if (auto* l = label.getComponent())
        l->removeListener (this);
    if (auto* s = slider.getComponent())
        s->removeMouseListener (this);
}

juce::String LabelSliderLAF::stripNameFor (int mode)
{
    switch (mode)
    {
        case 0: return "valuebox_db";
        case 1: return "valuebox_ms";
        default: return "valuebox_plain";
    }
}

juce::String LabelSliderLAF::formatValue (double value)
{
    if (std::abs (value) >= 100.0)
        return juce::String (roundHalfAway (value));
    return juce::String (value, 1);
}

int LabelSliderLAF::frameFor (float sliderPos) const
{
    return roundHalfAway ((double) (frameCount - 1.0f) * (1.0 - (double) sliderPos));
}

void LabelSliderLAF::setKnobSize (float w, float h)
{
    width = w;
    height = h;
    needsHookup = true;
}

juce::Rectangle<int> LabelSliderLAF::valueBox() const
{
    const auto w = (float) width;
    if (fitted)
    {
        const auto boxWidth = (int) (textWidth * w);
        return { (int) (textCentre * w) - boxWidth / 2, 0, boxWidth, (int) height };
    }
    const auto boxWidth = (int) (0.55f * w);
    return { (int) (0.29f * w) - boxWidth / 2, 0, boxWidth, (int) height };
}

bool LabelSliderLAF::isEditing() const
{
    auto* l = label.getComponent();
    return l != nullptr && l->isBeingEdited();
}

void LabelSliderLAF::hookUp (juce::Slider& s)
{
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, (int) width, (int) height);
    slider = &s;
    s.addMouseListener (this, true);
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

void LabelSliderLAF::drawRotarySlider (juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                                       juce::Slider& s)
{
    if (needsHookup)
        hookUp (s);

    const auto w = (float) width, h = (float) height;
    const auto frame = frameFor (sliderPos);
    lastFrame = frame;
    if (frame >= 0 && frame < frames.size())
    {
        const auto frameHeight = w * 34.0f / 104.0f;
        g.setOpacity (1.0f);
        g.drawImage (frames.getReference (frame),
                     juce::Rectangle<float> (0.0f, h / 2.0f - frameHeight / 2.0f, w, frameHeight),
                     juce::RectanglePlacement::stretchToFit);
    }

    if (isEditing())
        return;

    g.setColour (juce::Colour (valueColour));
    g.setFont (labelFont);
    const auto text = formatValue (s.getValue());
    const auto box = valueBox();
    if (fitted)
        g.drawFittedText (text, box, juce::Justification::centred, 1, 0.6f);
    else
    {
        g.drawText (text, box, juce::Justification::centred, true);
        g.drawText (suffix, juce::Rectangle<float> (0.5f * w, 0.0f, 0.4f * w, h), juce::Justification::centredRight,
                    false);
    }
}

juce::Label* LabelSliderLAF::createSliderTextBox (juce::Slider& s)
{
    auto* l = juce::LookAndFeel_V4::createSliderTextBox (s);
    l->setJustificationType (juce::Justification::centred);
    l->setFont (labelFont.withHeight (juce::jmax (0.1f, 0.86f * (float) s.getHeight())).withHorizontalScale (0.7f));
    l->setColour (juce::Label::textColourId, juce::Colour (labelColour).withAlpha ((juce::uint8) 0xbf));
    l->setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    l->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    l->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
    l->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    l->setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    label = l;
    return l;
}

juce::Slider::SliderLayout LabelSliderLAF::getSliderLayout (juce::Slider&)
{
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, 0, (int) width, (int) height };
    layout.textBoxBounds = valueBox();
    return layout;
}

void LabelSliderLAF::fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor& editor)
{
    editor.setJustification (juce::Justification::centred);
    const auto font = labelFont.withHeight (juce::jlimit (0.1f, 10000.0f, labelFont.getHeight() - 2.0f));
    if (editor.getFont() != font)
        editor.applyFontToAllText (font);
}

void LabelSliderLAF::mouseDown (const juce::MouseEvent& e)
{
    auto* s = slider.getComponent();
    if (s == nullptr)
        return;
    const bool left = e.mods.isLeftButtonDown(), right = e.mods.isRightButtonDown();
    if (left || right)
        s->setVelocityModeParameters (0.01, 0, 0.1, true,
                                      right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::ctrlModifier);
}

void LabelSliderLAF::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* l = label.getComponent())
    {
        l->setVisible (true);
        l->showEditor();
    }
}

void LabelSliderLAF::editorShown (juce::Label*, juce::TextEditor& editor)
{
    if (fitted)
        editor.setIndents (0, editor.getTopIndent());
}

void LabelSliderLAF::editorHidden (juce::Label* l, juce::TextEditor&)
{
    if (l != nullptr)
        l->setVisible (false);
}

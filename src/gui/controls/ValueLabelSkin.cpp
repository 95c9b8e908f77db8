/*
 * Ties a skin to its slider and runs the hidden label used for typing. createValueLabel builds and
 * remembers the label when the slider asks for one; hookUp then registers the listeners and hides
 * it. A double-click shows the label with its editor, and editorHidden hides it again. Setting a
 * new size arms needsHookup, so a derived skin has to test that flag when painting and call
 * hookUp.
 */
#include "gui/controls/ValueLabelSkin.h"

namespace
{
// Looks at direct children only and returns the first label, or null when there is none.
juce::Label* findLabel (juce::Slider& s)
{
    for (auto* child : s.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            return l;
    return nullptr;
}
} // namespace

// The slider or label may already be gone, which leaves its safe pointer null; one that is still
// alive must drop this listener or it would call a destroyed object.
ValueLabelSkin::~ValueLabelSkin()
{
    stopTimer();
    if (auto* l = label.getComponent())
        l->removeListener (this);
    if (auto* s = slider.getComponent())
        s->removeMouseListener (this);
}

void ValueLabelSkin::setKnobSize (float w, float h)
{
    width = w;
    height = h;
    needsHookup = true;
}

bool ValueLabelSkin::isEditing() const
{
    auto* l = label.getComponent();
    return l != nullptr && l->isBeingEdited();
}

void ValueLabelSkin::hookUp (juce::Slider& s, bool repaintOnMouseActivity)
{
    // Comes before the label lookup, because a changed text box style makes the slider rebuild its
    // label through the look-and-feel. Fractions of the size are cut off.
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, (int) width, (int) height);
    slider = &s;
    // True also delivers events from child components, the label included. A repeated hookup does
    // not register the same listener twice.
    s.addMouseListener (this, true);
    if (repaintOnMouseActivity)
        s.setRepaintsOnMouseActivity (true);
    // A double-click types a value here instead of resetting it.
    s.setDoubleClickReturnValue (false, s.getDoubleClickReturnValue());
    if (label == nullptr || label->getParentComponent() != &s)
        label = findLabel (s);
    if (auto* l = label.getComponent())
    {
        l->addListener (this);
        // The slider makes a new text box visible when it adds it, so it has to be hidden here
        // after every rebuild.
        l->setVisible (false);
    }
    needsHookup = false;
    startTimer (250);
}

juce::Label* ValueLabelSkin::createValueLabel (juce::Slider& s, const juce::Font& font)
{
    // The qualified base call matters: a derived createSliderTextBox calls this method, so a
    // virtual call would recurse without end.
    auto* l = juce::LookAndFeel_V4::createSliderTextBox (s);
    l->setJustificationType (juce::Justification::centred);
    l->setFont (font);
    l->setColour (juce::Label::textColourId, juce::Colour (labelColour).withAlpha ((juce::uint8) 0xbf));
    l->setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    l->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    l->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
    l->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    l->setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    label = l;
    return l;
}

void ValueLabelSkin::styleEditor (juce::TextEditor& editor, const juce::Font& font)
{
    editor.setJustification (juce::Justification::centred);
    // This can run during a background paint; applying the font each time would lay the text out
    // again and request another paint.
    if (editor.getFont() != font)
        editor.applyFontToAllText (font);
}

void ValueLabelSkin::mouseDown (const juce::MouseEvent& e)
{
    auto* s = slider.getComponent();
    if (s == nullptr)
        return;
    const bool left = e.mods.isLeftButtonDown(), right = e.mods.isRightButtonDown();
    // The last argument is the modifier that swaps the drag mode. On a right press it is the right
    // button itself, so the whole drag runs swapped; on a left press Ctrl has to be held. With
    // both buttons down the right one wins, and other buttons leave the last setting.
    if (left || right)
        s->setVelocityModeParameters (0.01, 0, 0.1, true,
                                      right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::ctrlModifier);
}

void ValueLabelSkin::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* l = label.getComponent())
    {
        // Visible first: the editor is a child of the label and cannot take keyboard focus while
        // its parent is hidden.
        l->setVisible (true);
        l->showEditor();
    }
}

void ValueLabelSkin::editorHidden (juce::Label* l, juce::TextEditor&)
{
    if (l != nullptr)
        l->setVisible (false);
}

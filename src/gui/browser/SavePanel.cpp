/*
 * Lays out, paints and colours a form for a name, a description and tags with OK and Cancel, and
 * steers the keyboard focus inside it. The traverser asks focusCycle() for the usable fields and
 * buttons on each move, so visibility, enablement and read-only state shape the Tab order
 * directly. Layout and painting share hintArea(): resized() sizes the description around it,
 * messageArea() ends above it and paint() draws into both. Sizes are design units converted by
 * unit() and scale(), and colours come from the current palette.
 */
#include "gui/browser/SavePanel.h"

#include "gui/controls/Palette.h"

#include <cmath>

namespace
{
// The description's code points after trimming.
int countCharacters (const juce::String& text)
{
    return text.trim().length();
}

int countTags (const juce::String& text)
{
    // "a, ,b," counts as 2: blank pieces are dropped. No quote characters are given, so a comma
    // inside quotes splits too.
    int n = 0;
    for (const auto& piece : juce::StringArray::fromTokens (text, ",", {}))
        if (piece.trim().isNotEmpty())
            ++n;
    return n;
}

bool isReadOnlyOrDisabled (const juce::TextEditor& editor)
{
    return editor.isReadOnly() || ! editor.isEnabled();
}

bool isUsable (const juce::Component& c)
{
    return c.isVisible() && c.isEnabled();
}
} // namespace

juce::Array<juce::Component*> panelButtonsLeftToRight (juce::Button& ok, juce::Button& cancel)
{
    juce::Array<juce::Component*> buttons;
    // Read from the current bounds so that Tab follows the order on screen; if both x are equal,
    // as before any layout, OK goes first.
    const bool okFirst = ok.getX() <= cancel.getX();
    for (auto* b : { okFirst ? &ok : &cancel, okFirst ? &cancel : &ok })
        if (isUsable (*b))
            buttons.add (b);
    return buttons;
}

//==================================================================================================
juce::Component* PanelFocusCycle::getDefaultComponent (juce::Component*)
{
    const auto all = list();
    return all.isEmpty() ? nullptr : all.getFirst();
}

juce::Component* PanelFocusCycle::step (juce::Component* current, int delta)
{
    const auto all = list();
    if (all.isEmpty())
        return nullptr;

    auto index = all.indexOf (current);
    for (auto* c = current; index < 0 && c != nullptr; c = c->getParentComponent())
        index = all.indexOf (c);

    const int n = all.size();
    // n is added to keep the index from going negative: with n = 4, index 0 and delta -1 give 3,
    // the last entry. A component outside the list enters at the first entry going forward and at
    // the last going back.
    auto* next = index < 0 ? (delta > 0 ? all.getFirst() : all.getLast()) : all[(index + delta + n) % n];
    // A button takes the focus only when the cycle lands on it.
    if (dynamic_cast<juce::Button*> (next) != nullptr)
        next->setWantsKeyboardFocus (true);
    return next;
}

juce::Component* PanelFocusCycle::getNextComponent (juce::Component* current) { return step (current, 1); }
juce::Component* PanelFocusCycle::getPreviousComponent (juce::Component* current) { return step (current, -1); }

std::vector<juce::Component*> PanelFocusCycle::getAllComponents (juce::Component*)
{
    const auto all = list();
    return { all.begin(), all.end() };
}

//==================================================================================================
SavePanel::SavePanel() : InlinePanelBase (designWidth)
{
    setWantsKeyboardFocus (false);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    for (auto* label : { &nameLabel, &descriptionLabel, &tagsLabel })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        label->setBorderSize ({});
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }
    for (auto* counter : { &descriptionCounter, &tagsCounter })
    {
        counter->setJustificationType (juce::Justification::centredRight);
        counter->setBorderSize ({});
        counter->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*counter);
    }

    nameEditor.setMultiLine (false);
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.setReturnKeyStartsNewLine (false);
    nameEditor.setEscapeAndReturnKeysConsumed (false);

    descriptionEditor.setMultiLine (true, true);
    descriptionEditor.setReturnKeyStartsNewLine (true);
    descriptionEditor.setEscapeAndReturnKeysConsumed (false); // Escape closes the form from here too
    descriptionEditor.setScrollbarsShown (true);

    tagsEditor.setMultiLine (false);
    tagsEditor.setReturnKeyStartsNewLine (false);
    tagsEditor.setEscapeAndReturnKeysConsumed (false);

    for (auto* editor : { &nameEditor, &descriptionEditor, &tagsEditor })
    {
        editor->setTabKeyUsedAsCharacter (false);
        addAndMakeVisible (*editor);
    }

    // The casts give the braced list a single element type, which could not be deduced from the
    // different button classes.
    for (juce::Button* button : { (juce::Button*) &modeToggle, (juce::Button*) &okButton, (juce::Button*) &cancelButton })
    {
        // Off until PanelFocusCycle::step() lands on a button and turns it on. With clicks not
        // grabbing the focus either, pressing a button with the mouse leaves the caret in its
        // field.
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*button);
    }
    okButton.setLookAndFeel (&primaryLook);
    cancelButton.setLookAndFeel (&plainLook);
    modeToggle.setToggleState (false, juce::dontSendNotification);
    modeToggle.setVisible (false);

    updateDescriptionCounter();
    updateTagsCounter();
}

SavePanel::~SavePanel()
{
    // JUCE components do not own their look, so both buttons are detached before primaryLook and
    // plainLook are destroyed.
    okButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
}

std::unique_ptr<juce::ComponentTraverser> SavePanel::createKeyboardFocusTraverser()
{
    // The list is built anew for each request, so hiding a row or locking the name changes the Tab
    // order at once.
    return std::make_unique<PanelFocusCycle> ([this] { return focusCycle(); });
}

juce::Array<juce::Component*> SavePanel::focusCycle()
{
    juce::Array<juce::Component*> cycle;
    for (auto* editor : { &nameEditor, &descriptionEditor, &tagsEditor })
        if (isUsable (*editor) && ! editor->isReadOnly())
            cycle.add (editor);
    if (isUsable (modeToggle))
        cycle.add (&modeToggle);
    cycle.addArray (panelButtonsLeftToRight (okButton, cancelButton));
    return cycle;
}

void SavePanel::withdrawButtonFocus()
{
    withdrawFocusFrom ({ &modeToggle, &okButton, &cancelButton });
}

void SavePanel::setHint (const juce::String& text)
{
    if (text == hint)
        return;
    hint = text;
    // The hint's width decides whether its band holds one line or two, and that band limits the
    // description's height, so a new hint needs a new layout. Without a size there is nothing to
    // lay out yet.
    if (getWidth() > 0 && getHeight() > 0)
        resized();
    repaint();
}

void SavePanel::setMessage (const juce::String& text)
{
    if (text == message)
        return;
    message = text;
    repaint();
}

void SavePanel::setNameFixed (bool fixed)
{
    nameFixed = fixed;
    nameEditor.setReadOnly (fixed);
    nameEditor.setCaretVisible (! fixed);
    applyColours();
    repaint();
}

void SavePanel::setDetailRowsVisible (bool visible)
{
    // Bounds are left alone: resized() places these rows whether they show or not, while
    // messageArea() uses their visibility to find where the message may begin.
    for (juce::Component* c : { (juce::Component*) &descriptionLabel, (juce::Component*) &descriptionEditor,
                                (juce::Component*) &descriptionCounter, (juce::Component*) &tagsLabel,
                                (juce::Component*) &tagsEditor, (juce::Component*) &tagsCounter })
        c->setVisible (visible);
    repaint();
}

void SavePanel::applyColours()
{
    syncPaletteFor (this);
    const auto& p = currentPalette();
    plainLook.loadPaletteColours();
    primaryLook.loadPaletteColours();

    for (auto* label : { &nameLabel, &descriptionLabel, &tagsLabel })
        label->setColour (juce::Label::textColourId, p[paletteIndex::textDim]);

    for (auto* editor : { &nameEditor, &descriptionEditor, &tagsEditor })
    {
        const auto ink = editor == &nameEditor && nameFixed ? p[paletteIndex::textFaint] : p[paletteIndex::text];
        editor->setColour (juce::TextEditor::backgroundColourId, p[paletteIndex::fieldTint]);
        editor->setColour (juce::TextEditor::outlineColourId, p[paletteIndex::border]);
        editor->setColour (juce::TextEditor::focusedOutlineColourId, p[paletteIndex::accent]);
        editor->setColour (juce::TextEditor::highlightColourId, p[paletteIndex::selectionFill]);
        editor->setColour (juce::CaretComponent::caretColourId, p[paletteIndex::accentFill]);
        editor->setColour (juce::TextEditor::textColourId, ink);
        // setColour() affects just the text entered later; what is already in the field has to be
        // recoloured.
        editor->applyColourToAllText (ink);
    }

    applyPanelButtonColours (okButton, cancelButton);
    updateDescriptionCounter();
    updateTagsCounter();
}

void applyPanelButtonColours (juce::Button& ok, juce::Button& cancel)
{
    const auto& p = currentPalette();
    // The text of OK: whichever of two inks lies farther from its fill in perceived lightness.
    const auto lightness = [] (juce::Colour c)
    {
        const auto r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
        // The weights add up to 1, so black gives 0 and white gives 1, with green counting most.
        return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    };
    const auto fill = p[paletteIndex::accentFill];
    const auto a = p[paletteIndex::text], b = p[paletteIndex::panelFill];
    // With lightness 0.5 for the fill, 0.9 for text and 0.2 for panelFill, the distances are 0.4
    // and 0.3, so text is used. A tie keeps text as well.
    const auto okInk = std::abs (lightness (b) - lightness (fill)) > std::abs (lightness (a) - lightness (fill)) ? b : a;
    ok.setColour (juce::TextButton::buttonColourId, fill);
    ok.setColour (juce::TextButton::textColourOffId, okInk);
    cancel.setColour (juce::TextButton::buttonColourId, p[paletteIndex::textDim]);
    cancel.setColour (juce::TextButton::textColourOffId, p[paletteIndex::text]);
}

void SavePanel::updateDescriptionCounter()
{
    // Goes negative past the limit: 5 characters too many show as -5 in the accent colour, and the
    // text is not cut. Exactly at the limit it shows 0, still dim.
    const auto left = descriptionLimit - countCharacters (descriptionEditor.getText());
    descriptionCounter.setText (juce::String (left), juce::dontSendNotification);
    const auto& p = currentPalette();
    descriptionCounter.setColour (juce::Label::textColourId, left < 0 ? p[paletteIndex::accent] : p[paletteIndex::textDim]);
}

void SavePanel::updateTagsCounter()
{
    const auto n = countTags (tagsEditor.getText());
    tagsCounter.setText (juce::String (n) + " / " + juce::String (tagLimit), juce::dontSendNotification);
    const auto& p = currentPalette();
    tagsCounter.setColour (juce::Label::textColourId, n < tagLimit + 1 ? p[paletteIndex::textDim] : p[paletteIndex::accent]);
}

//==================================================================================================
juce::Rectangle<int> SavePanel::hintArea() const
{
    const auto x = unit (12.0f);
    const auto width = juce::jmax (0, getWidth() - unit (24.0f));
    const juce::Font font (12.0f * scale());
    // Both bands end 36 design units above the bottom (67 - 31 and 52 - 16), so a second line
    // grows upwards. The buttons take the lowest 34: 10 of padding and 24 of height.
    if (hint.isNotEmpty() && font.getStringWidthFloat (hint) > (float) width)
        return { x, getHeight() - unit (67.0f), width, unit (31.0f) };
    return { x, getHeight() - unit (52.0f), width, unit (16.0f) };
}

juce::Rectangle<int> SavePanel::messageArea() const
{
    const juce::Component* lowest = &nameEditor;
    for (const juce::Component* c : { (const juce::Component*) &modeToggle, (const juce::Component*) &tagsEditor,
                                      (const juce::Component*) &descriptionEditor })
    {
        // The first visible candidate wins, in the order toggle, tags, description; with all three
        // hidden the message starts below the name field.
        if (c->isVisible())
        {
            lowest = c;
            break;
        }
    }

    const auto top = lowest->getBottom() + unit (4.0f);
    const auto bottom = hintArea().getY() - unit (2.0f);
    // Too little height for a line: the empty rectangle makes paint() leave the message out.
    if (bottom - top < unit (10.0f))
        return {};
    return { unit (12.0f), top, getWidth() - unit (24.0f), bottom - top };
}

void SavePanel::resized()
{
    const auto s = scale();
    for (auto* label : { &nameLabel, &descriptionLabel, &tagsLabel, &descriptionCounter, &tagsCounter })
        label->setFont (juce::Font (10.0f * s));
    for (auto* editor : { &nameEditor, &descriptionEditor, &tagsEditor })
    {
        editor->setFont (juce::Font (14.0f * s));
        editor->applyFontToAllText (juce::Font (14.0f * s));
    }

    const auto padX = unit (12.0f), padY = unit (10.0f);
    const auto W = juce::jmax (0, getWidth() - 2 * padX);
    const auto H = juce::jmax (0, getHeight() - 2 * padY);

    int y = padY;
    int left = H;
    // Hands out rows from the top, each cut to what is left, so on a panel that is too short the
    // later rows shrink to zero instead of running past the bottom padding. A call whose result is
    // unused makes a gap.
    const auto take = [&] (int height)
    {
        const auto h = juce::jmin (juce::jmax (0, height), left);
        left -= h;
        const auto top = y;
        y += h;
        return std::pair<int, int> { top, h };
    };

    auto [labelY, labelH] = take (unit (14.0f));
    nameLabel.setBounds (padX, labelY, W, labelH);

    auto [rowY, rowH] = take (unit (22.0f));
    // This strip stays reserved even while the name can be edited, so locking it does not change
    // the field's width.
    const auto lockW = juce::jmin (W, unit (26.0f));
    lockBox = { padX + W - lockW, rowY, lockW, rowH };
    nameEditor.setBounds (padX, rowY, W - lockW, rowH);

    take (unit (6.0f));
    auto [dhY, dhH] = take (unit (14.0f));
    const auto counterW = juce::jmin (W, unit (56.0f));
    descriptionCounter.setBounds (padX + W - counterW, dhY, counterW, dhH);
    descriptionLabel.setBounds (padX, dhY, W - counterW, dhH);

    // The description takes the spare height. Below it, 42 units are for the tags (6 + 14 + 22)
    // and 30 for the message, of which messageArea() leaves 24 after its margins of 4 and 2. On a
    // short panel the minimum of 52 eats into that space.
    const auto wanted = juce::jmax (unit (52.0f), hintArea().getY() - unit (30.0f) - unit (42.0f) - y);
    auto [dY, dH] = take (wanted);
    descriptionEditor.setBounds (padX, dY, W, dH);

    take (unit (6.0f));
    auto [thY, thH] = take (unit (14.0f));
    tagsCounter.setBounds (padX + W - counterW, thY, counterW, thH);
    tagsLabel.setBounds (padX, thY, W - counterW, thH);

    auto [tY, tH] = take (unit (22.0f));
    tagsEditor.setBounds (padX, tY, W, tH);

    const auto buttonH = juce::jmin (H, unit (24.0f));
    placeOkCancel (okButton, cancelButton, { padX, padY + H - buttonH, W, buttonH }, unit (90.0f), unit (90.0f),
                   unit (8.0f));
}

void SavePanel::paint (juce::Graphics& g)
{
    syncPaletteFor (this);
    const auto& p = currentPalette();
    const auto s = scale();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (p[paletteIndex::panelFill]);
    g.fillRoundedRectangle (bounds, 6.0f * s);

    // Half the stroke width of 2.5: the stroke is centred on its path, so this keeps its outer
    // edge on the panel's bounds.
    const auto inset = 1.25f * s;
    const auto outline = juce::Rectangle<float> (bounds.getX() + inset, bounds.getY() + inset,
                                                 juce::jmax (0.0f, bounds.getWidth() - 2.0f * inset),
                                                 juce::jmax (0.0f, bounds.getHeight() - 2.0f * inset));
    g.setColour (p[paletteIndex::text]);
    g.drawRoundedRectangle (outline, 6.0f * s, 2.5f * s);

    const auto hintBand = hintArea();
    g.setColour (p[paletteIndex::textDim]);
    g.setFont (juce::Font (12.0f * s));
    // The two-line case is recognised by the height hintArea() returns, 31 units against 16.
    if (hintBand.getHeight() > unit (16.0f))
        g.drawFittedText (hint, hintBand, juce::Justification::centredLeft, 2, 1.0f);
    else
        g.drawText (hint, hintBand, juce::Justification::centredLeft, true);

    const auto area = messageArea();
    if (message.isNotEmpty() && ! area.isEmpty())
    {
        g.setFont (juce::Font (10.0f * s));
        // An area of 24 units at 12 units a line gives 2 lines. A height between 10 and 12 would
        // round down to 0, hence the minimum of one.
        const auto lines = juce::jmax (1, (int) ((float) area.getHeight() / (12.0f * s)));
        g.drawFittedText (message, area, juce::Justification::topLeft, lines, 0.85f);
    }

    if (isReadOnlyOrDisabled (nameEditor) && ! lockBox.isEmpty())
    {
        g.setColour (p[paletteIndex::textDim].withAlpha ((juce::uint8) 0xe6));
        const auto box = lockBox.toFloat();
        const auto body = juce::Rectangle<float> (13.0f * s, 9.0f * s).withCentre (box.getCentre().translated (0.0f, 2.0f * s));
        const auto cx = body.getCentreX(), top = body.getY(), r = 4.0f * s;
        juce::Path shackle;
        // Arc angles in JUCE start at twelve o'clock and run clockwise, so -90 to 90 degrees is
        // the upper half. Its centre lies r above the body, and as the arc begins no new subpath,
        // a straight left leg joins it to the start point; the last lineTo() adds the right leg.
        shackle.startNewSubPath (cx - r, top);
        shackle.addCentredArc (cx, top - r, r, r, 0.0f, -juce::MathConstants<float>::halfPi,
                               juce::MathConstants<float>::halfPi, false);
        shackle.lineTo (cx + r, top);
        g.strokePath (shackle, juce::PathStrokeType (1.6f * s));
        g.fillRoundedRectangle (body, 1.5f * s);
    }
}

/*
 * Turns mouse, key and drag events into callbacks set by the browser, and places and unfocuses the
 * buttons of its panels. A press is copied when it starts and, if it stays in place until the
 * timer runs out, handed on as a right-button press. Keys are offered to onKey first and reach the
 * JUCE base class only when it declines them. Drags over the categories report the row under the
 * pointer, with -1 to end the hover. Callbacks are tested before each call, so one left unset is
 * simply skipped.
 */
#include "gui/browser/BrowserWidgets.h"

#include "presets/CaseFolding.h"
#include "presets/PresetFile.h"

void HoldToMenu::mouseDown (const juce::MouseEvent& e)
{
    stopTimer();
    pending = false;
    if (! e.mods.isLeftButtonDown() || e.mods.isRightButtonDown())
        return;
    // The press may land on a child deep inside the watched component, so the whole parent chain
    // is searched; holding a scroll bar must not count as a hold.
    for (auto* c = e.eventComponent; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::ScrollBar*> (c) != nullptr)
            return;

    // Copied because the event passed in does not outlive this call, while the timer needs it
    // later.
    press = std::make_unique<juce::MouseEvent> (e);
    pending = true;
    startTimer (holdMs);
}

void HoldToMenu::mouseDrag (const juce::MouseEvent& e)
{
    // The distance is rounded before the test: a move of (5, 4) is 6.4, rounds to 6 and keeps the
    // hold, while (6, 3) is 6.7, rounds to 7 and ends it. Moving back does not start it again.
    if (juce::roundToInt (e.position.getDistanceFrom (e.mouseDownPosition)) > slopPixels)
    {
        stopTimer();
        pending = false;
    }
}

void HoldToMenu::mouseUp (const juce::MouseEvent&)
{
    stopTimer();
    pending = false;
}

void HoldToMenu::timerCallback()
{
    // JUCE timers repeat until stopped; this makes the hold fire once per press.
    stopTimer();
    if (! pending || press == nullptr)
        return;

    const auto& p = *press;
    const auto position = p.position.roundToInt().toFloat();
    // The right-button flag is added to the modifiers of the original press, so the left button
    // still reads as down too.
    const juce::MouseEvent held (p.source, position, p.mods.withFlags (juce::ModifierKeys::rightButtonModifier),
                                 p.pressure, p.orientation, p.rotation, p.tiltX, p.tiltY, p.eventComponent,
                                 p.originalComponent, p.eventTime, p.mouseDownPosition, p.mouseDownTime,
                                 p.getNumberOfClicks(), false);
    // The state is updated before onHold runs, so the callback already sees which press fired and
    // that nothing is pending.
    firedPressTime = p.mouseDownTime;
    pending = false;
    hasFired = true;
    if (onHold)
        onHold (held);
}

//==================================================================================================
bool BrowserListBox::keyPressed (const juce::KeyPress& key)
{
    if (onKey && onKey (key))
        return true;
    const auto before = getSelectedRow();
    if (! juce::ListBox::keyPressed (key))
        return false;
    const auto after = getSelectedRow();
    // A key the list handles without moving the selection, such as Up on the first row, reports
    // nothing but still counts as used.
    if (onSelectionMoved && after != before)
        onSelectionMoved (after);
    return true;
}

//==================================================================================================
bool CatListBox::isInterestedInDragSource (const SourceDetails& details)
{
    if (! details.description.isString())
        return false;
    const auto text = details.description.toString();
    // The extension matches in either case, the folder marker only exactly as written.
    return casefold::endsWithIgnoringCase (text, presetFileExtension) || text.startsWith (folderDragPrefix);
}

int CatListBox::rowUnder (juce::Point<int> position)
{
    return getRowContainingPosition (position.x, position.y);
}

void CatListBox::itemDragEnter (const SourceDetails& details)
{
    if (onDragHover)
        onDragHover (rowUnder (details.localPosition));
}

void CatListBox::itemDragMove (const SourceDetails& details)
{
    if (onDragHover)
        onDragHover (rowUnder (details.localPosition));
}

void CatListBox::itemDragExit (const SourceDetails&)
{
    if (onDragHover)
        onDragHover (-1);
}

void CatListBox::itemDropped (const SourceDetails& details)
{
    // JUCE sends no itemDragExit after a drop, so the hover has to be ended here. The drop row can
    // itself be -1 when the pointer is over no row.
    if (onDragHover)
        onDragHover (-1);
    if (onDrop)
        onDrop (details.description.toString(), rowUnder (details.localPosition));
}

//==================================================================================================
bool SearchEditor::keyPressed (const juce::KeyPress& key)
{
    if (onKey && onKey (key))
        return true;
    return juce::TextEditor::keyPressed (key);
}

void placeOkCancel (juce::Component& ok, juce::Component& cancel, juce::Rectangle<int> row, int cancelWidth,
                    int okWidth, int gap)
{
    // CANCEL gets its width first, then the gap, then OK takes what is left. In a row 100 wide
    // with both widths 60 and gap 10, CANCEL is 60, the gap 10 and OK 30. In a row 50 wide, CANCEL
    // takes it all and the gap and OK become 0, never negative.
    const auto W = row.getWidth();
    const auto cancelW = juce::jmin (W, cancelWidth);
    cancel.setBounds (row.getRight() - cancelW, row.getY(), cancelW, row.getHeight());
    const auto g = juce::jmin (gap, W - cancelW);
    const auto okW = juce::jmin (W - cancelW - g, okWidth);
    ok.setBounds (cancel.getX() - g - okW, row.getY(), okW, row.getHeight());
}

void InlinePanelBase::visibilityChanged()
{
    // Done before the callback, so whoever moves the focus there finds the buttons already out of
    // the way.
    if (! isVisible())
        withdrawButtonFocus();
    if (onVisibilityChanged)
        onVisibilityChanged (isVisible());
}

void InlinePanelBase::broughtToFront()
{
    if (onBroughtToFront)
        onBroughtToFront();
}

void InlinePanelBase::withdrawFocusFrom (std::initializer_list<juce::Button*> buttons)
{
    for (auto* button : buttons)
    {
        if (button->hasKeyboardFocus (false))
            button->giveAwayKeyboardFocus();
        // Also keeps the button from taking the focus again until something turns this back on.
        button->setWantsKeyboardFocus (false);
    }
}

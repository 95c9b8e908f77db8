/*
 * Shows a save panel or a warning over the host with a scrim directly behind it, and returns the
 * keyboard focus afterwards. Most of the work hangs on visibility: setVisible on a panel fires a
 * shared callback that updates the scrim and, on hiding, restores the focus and may tell the
 * browser. The focus has to be remembered before a panel takes it. resetSavePanel and showWarning
 * do this themselves, whereas showSavePanel does not, so a flow resets first, fills the panel and
 * then shows it.
 */
#include "gui/browser/InlinePanels.h"

InlinePanels::InlinePanels (juce::Component& hostIn) : host (hostIn)
{
    host.addChildComponent (scrim);
    host.addChildComponent (savePanel);
    host.addChildComponent (warning);
    // Hidden before the callbacks are attached, so nothing reacts to it.
    savePanel.setVisible (false);

    const auto changed = [this] (bool shown)
    {
        // Asks which panel is visible instead of using shown: hiding one panel while the other is
        // up must keep the scrim. onPanelHidden likewise waits until neither is visible.
        updateSaveScrim (visiblePanel() != nullptr);
        if (! shown)
        {
            restorePanelFocus();
            if (onPanelHidden && visiblePanel() == nullptr)
                onPanelHidden();
        }
    };
    savePanel.onVisibilityChanged = changed;
    warning.onVisibilityChanged = changed;

    // Raising a panel leaves the scrim at its old depth, so it is moved up to sit right behind the
    // panel again.
    const auto toFront = [this]
    {
        if (scrim.isVisible())
            if (auto* panel = visiblePanel())
                scrim.toBehind (panel);
    };
    savePanel.onBroughtToFront = toFront;
    warning.onBroughtToFront = toFront;

    savePanel.cancelButton.onClick = [this] { savePanel.setVisible (false); };
}

InlinePanels::~InlinePanels()
{
    // These callbacks use the scrim and both panels, so they are detached before those members are
    // destroyed.
    savePanel.onVisibilityChanged = nullptr;
    warning.onVisibilityChanged = nullptr;
    savePanel.onBroughtToFront = nullptr;
    warning.onBroughtToFront = nullptr;
}

bool InlinePanels::isPanelComponent (const juce::Component* c) const
{
    for (const juce::Component* panel : { (const juce::Component*) &savePanel, (const juce::Component*) &warning })
        if (c == panel || panel->isParentOf (c))
            return true;
    return false;
}

void InlinePanels::rememberPanelFocus()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Focus on the host itself, a panel, the scrim or outside the host is not recorded; the
    // component remembered earlier then stays the target.
    if (focused != nullptr && focused != &host && host.isParentOf (focused) && ! isPanelComponent (focused)
        && focused != &scrim)
        focusBeforePanel = focused;
}

void InlinePanels::restorePanelFocus()
{
    if (! host.isShowing() || savePanel.isVisible() || warning.isVisible())
        return;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Focus is moved only from a place where keys would be lost: the host, a hidden panel, or
    // nowhere while the window is active. Another component that holds it keeps it, and an
    // inactive window is not disturbed.
    const bool windowHasFocus = host.getPeer() != nullptr && host.getPeer()->isFocused();
    const bool badPlace = focused == &host || (focused != nullptr && isPanelComponent (focused))
                       || (focused == nullptr && windowHasFocus);
    if (! badPlace)
        return;

    // The safe pointer turns null if the component was deleted. If neither it nor the fallback is
    // showing, the focus stays where it is.
    if (auto* before = focusBeforePanel.getComponent(); before != nullptr && before->isShowing())
        before->grabKeyboardFocus();
    else if (auto* fallback = fallbackFocus ? fallbackFocus() : nullptr; fallback != nullptr && fallback->isShowing())
        fallback->grabKeyboardFocus();
}

juce::Component* InlinePanels::visiblePanel()
{
    if (warning.isVisible())
        return &warning;
    if (savePanel.isVisible())
        return &savePanel;
    return nullptr;
}

void InlinePanels::updateSaveScrim (bool show)
{
    auto* panel = visiblePanel();
    if (! show || panel == nullptr)
    {
        scrim.setVisible (false);
        // Drops the picture of the host while no panel needs it.
        scrim.snapshot = {};
        scrim.panelBounds = {};
        return;
    }

    scrim.snapshot = SaveScrim::takeSnapshot (host, { &savePanel, &warning, &scrim });
    scrim.panelBounds = panel->getBounds();
    scrim.setBounds (host.getLocalBounds());
    scrim.setVisible (true);
    // Above every other child of the host, with the scrim directly behind it.
    if (host.getChildren().getLast() != panel)
        panel->toFront (false);
    // Needed even after the check above: a panel that was already last skips toFront, and with it
    // the callback that places the scrim.
    scrim.toBehind (panel);
    scrim.repaint();
}

void InlinePanels::resetSavePanel()
{
    // Must come before the hiding, which can itself move the focus.
    rememberPanelFocus();
    warning.setVisible (false);
    savePanel.setVisible (false);

    savePanel.setNameFixed (false);
    savePanel.nameLabel.setText ("NAME", juce::dontSendNotification);
    savePanel.setDetailRowsVisible (true);
    savePanel.tagsEditor.setText ({}, false);
    savePanel.updateTagsCounter();
    savePanel.modeToggle.setVisible (false);
    savePanel.modeToggle.setToggleState (false, juce::dontSendNotification);
    savePanel.modeToggle.onClick = nullptr;
    savePanel.setHint ({});
    savePanel.setMessage ({});
    savePanel.okButton.onClick = nullptr;
}

void InlinePanels::showSavePanel (juce::Component& focusField)
{
    // Made visible first, because a component can take the focus only while it is showing.
    // toFront(false) leaves the focus for the field.
    savePanel.setVisible (true);
    savePanel.toFront (false);
    if (savePanel.isShowing())
        focusField.grabKeyboardFocus();
}

void InlinePanels::showWarning (const juce::String& message, std::function<void()> action)
{
    rememberPanelFocus();
    // If the save panel was open, no panel is visible for a moment: the focus goes back and
    // onPanelHidden runs before the warning appears.
    savePanel.setVisible (false);
    warning.resized();
    warning.repaint();
    warning.onConfirm = [this, action]
    {
        // Hiding comes first, so the focus is restored and onPanelHidden has run before the action
        // starts; the action may then open a panel of its own.
        warning.setVisible (false);
        if (action)
            action();
    };
    warning.onCancel = [this] { warning.setVisible (false); };
    warning.setVisible (true);
    warning.setMessage (message);
    warning.toFront (true);
}

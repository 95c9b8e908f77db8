#pragma once

#include "gui/browser/SavePanel.h"
#include "gui/browser/SaveScrim.h"
#include "gui/browser/WarningInlinePanel.h"

#include <functional>

// The browser's two inline panels and the scrim behind them, with the hand-over of the keyboard
// focus around them. The host (the browser) positions the panels; at most one shows at a time.
class InlinePanels
{
public:
    explicit InlinePanels (juce::Component& host);
    ~InlinePanels();

    // The panel part of a reset before a flow fills the SavePanel: focus remembered, both panels
    // hidden, the name editable and labelled "NAME", the detail rows shown, the tags emptied, the
    // toggle hidden, the hint empty and OK without an action.
    void resetSavePanel();

    // Shows the strip with the message; OK hides it and runs the action, CANCEL only hides it.
    void showWarning (const juce::String& message, std::function<void()> action);

    // Shows the SavePanel in front with the focus on the given field.
    void showSavePanel (juce::Component& focusField);

    void rememberPanelFocus();
    void restorePanelFocus();
    void updateSaveScrim (bool show);
    juce::Component* visiblePanel();
    bool isPanelComponent (const juce::Component* c) const;

    // The component that takes the focus when the one from before is gone (the files list).
    std::function<juce::Component*()> fallbackFocus;
    // Called after a panel was hidden (the browser clears its flow flags).
    std::function<void()> onPanelHidden;

    juce::Component& host;
    SaveScrim scrim;
    SavePanel savePanel;
    WarningInlinePanel warning;
    juce::Component::SafePointer<juce::Component> focusBeforePanel;
};

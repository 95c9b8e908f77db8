#pragma once

#include "gui/browser/BrowserLooks.h"
#include "gui/browser/BrowserWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The browser's confirmation strip: a message, OK and CANCEL, laid out in units of a 576-unit-wide
// strip. OK runs a copy of onConfirm, so an action that replaces it still runs once.
class WarningInlinePanel : public InlinePanelBase
{
public:
    static constexpr float designWidth = 576.0f;

    WarningInlinePanel();
    ~WarningInlinePanel() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    void setMessage (const juce::String& text);
    const juce::String& getMessage() const noexcept { return message; }

    // The area the message is drawn in.
    juce::Rectangle<int> messageArea() const;

    void confirm();
    void cancel();
    void withdrawButtonFocus() override;


    EdgeButtonLAF plainLook { false }, primaryLook { true };
    PanelKeyButton<juce::TextButton> okButton { "OK" };
    PanelKeyButton<juce::TextButton> cancelButton { "CANCEL" };

    void applyColours();

    std::function<void()> onConfirm;
    std::function<void()> onCancel;

private:
    juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WarningInlinePanel)
};

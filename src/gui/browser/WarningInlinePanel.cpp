/*
 * Shows a message above OK and CANCEL and hands the answer to the owner's callbacks. Button clicks
 * go to confirm and cancel, while layout and painting scale their design units through the base
 * class. The constructor leaves the strip hidden and does not load the button colours;
 * applyColours does that.
 */
#include "gui/browser/WarningInlinePanel.h"

#include "gui/browser/SavePanel.h"
#include "gui/controls/Palette.h"

WarningInlinePanel::WarningInlinePanel() : InlinePanelBase (designWidth)
{
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    for (auto* button : { &okButton, &cancelButton })
    {
        // The strip itself takes the keyboard focus, and a click on a button does not move it
        // there.
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*button);
    }
    okButton.setLookAndFeel (&primaryLook);
    cancelButton.setLookAndFeel (&plainLook);
    okButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { cancel(); };
    setVisible (false);
}

WarningInlinePanel::~WarningInlinePanel()
{
    // The buttons must let go of the looks before these members are destroyed.
    okButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
}

void WarningInlinePanel::applyColours()
{
    plainLook.loadPaletteColours();
    primaryLook.loadPaletteColours();
    applyPanelButtonColours (okButton, cancelButton);
}

// Does not hide the strip: that is left to the action, and without one OK does nothing.
void WarningInlinePanel::confirm()
{
    // The action may open the strip again with a new one.
    auto action = onConfirm;
    if (action)
        action();
}

void WarningInlinePanel::cancel()
{
    // A set onCancel takes over completely, including hiding the strip.
    if (auto action = onCancel)
        action();
    else
        setVisible (false);
}

std::unique_ptr<juce::ComponentTraverser> WarningInlinePanel::createKeyboardFocusTraverser()
{
    // The lambda captures this, so the traverser must not outlive the strip.
    return std::make_unique<PanelFocusCycle> ([this] { return panelButtonsLeftToRight (okButton, cancelButton); });
}

void WarningInlinePanel::withdrawButtonFocus()
{
    withdrawFocusFrom ({ &okButton, &cancelButton });
}

void WarningInlinePanel::setMessage (const juce::String& text)
{
    message = text;
    repaint();
}

juce::Rectangle<int> WarningInlinePanel::messageArea() const
{
    // Below the top padding, 32 units stay free for the 24-unit buttons and an 8-unit gap. At
    // scale 1 a 576 x 100 strip leaves 544 x 44 for the text.
    return { unit (16.0f), unit (12.0f), juce::jmax (0, getWidth() - unit (32.0f)),
             juce::jmax (0, getHeight() - unit (24.0f) - unit (32.0f)) };
}

void WarningInlinePanel::resized()
{
    const auto padX = unit (16.0f), padY = unit (12.0f);
    const auto W = juce::jmax (0, getWidth() - 2 * padX);
    const auto H = juce::jmax (0, getHeight() - 2 * padY);
    // On a very low strip the buttons shrink to the height left between the paddings.
    const auto buttonH = juce::jmin (H, unit (24.0f));
    placeOkCancel (okButton, cancelButton, { padX, padY + H - buttonH, W, buttonH }, unit (90.0f), unit (90.0f),
                   unit (8.0f));
}

void WarningInlinePanel::paint (juce::Graphics& g)
{
    syncPaletteFor (this);
    const auto& p = currentPalette();
    const auto s = scale();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (p[paletteIndex::panelFill]);
    g.fillRoundedRectangle (bounds, 6.0f * s);
    g.setColour (p[paletteIndex::border]);
    g.drawRoundedRectangle (bounds, 6.0f * s, 1.4f * s);

    g.setColour (p[paletteIndex::text]);
    g.setFont (juce::Font (12.0f * s));
    g.drawFittedText (message, messageArea(), juce::Justification::centredTop, 4);
}

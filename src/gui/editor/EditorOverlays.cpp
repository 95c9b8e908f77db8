// The about window and the modifier-key card over a blurred picture of the editor.
#include "gui/editor/OverlayBlur.h"
#include "gui/editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

// Returns a null image while the editor has no area, so callers must cope with that.
juce::Image PluginEditor::takeEditorPicture()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return {};
    return createComponentSnapshot (getLocalBounds(), true, 1.0f);
}

void PluginEditor::showAbout()
{
    resetHelpStrip();
    // Taken before any child's visibility changes, or the blurred picture would lack the controls.
    const auto picture = takeEditorPicture();
    showAboutAsFlagged();
    aboutWindow.openFlag = 1;
    blurredSnapshot = overlayblur::blurredCopy (picture);
}

void PluginEditor::applyAboutFlag()
{
    // Makes repeated calls cheap. lastApplied starts at -1, so the first call goes through even
    // with the flag at 0.
    if (aboutWindow.openFlag == aboutWindow.lastApplied)
        return;
    showAboutAsFlagged();
    repaint();
}

// Shows or hides the about window (and the children it covers) as its flag says, and notes the
// flag as applied.
void PluginEditor::showAboutAsFlagged()
{
    const auto open = aboutWindow.openFlag != 0;
    aboutWindow.setVisible (open);
    if (open)
        hideChildrenForOverlay();
    else
        restoreHiddenChildren();
    aboutWindow.lastApplied = aboutWindow.openFlag;
}

void PluginEditor::showModKeysCard()
{
    resetHelpStrip();
    // Must precede hideChildrenForOverlay, which would empty the picture of its controls.
    const auto picture = takeEditorPicture();
    hideChildrenForOverlay();
    blurredSnapshot = overlayblur::blurredCopy (picture);

    placeModKeysCard();
    auto& backdrop = modKeysCard.getBackdrop();
    backdrop.setVisible (true);
    modKeysCard.setVisible (true);
    // Backdrop first, card second: the last one raised ends on top. False leaves the keyboard
    // focus alone.
    backdrop.toFront (false);
    modKeysCard.toFront (false);
    repaint();
}

void PluginEditor::hideChildrenForOverlay()
{
    inlineMenu.dismiss();
    // A filled list means an overlay has already hidden the children; keeping it preserves the
    // record of what to show again. The menu is dismissed before this test, so that happens in
    // either case.
    if (! hiddenForOverlay.isEmpty())
        return;

    for (auto* child : getChildren())
    {
        // Children that are already invisible are not recorded, so restoring cannot reveal
        // something that was hidden for another reason.
        if (! child->isVisible() || child == &aboutWindow || child == &modKeysCard || child == &modKeysCard.getBackdrop()
            || child == resizableCorner.get())
            continue;
        hiddenForOverlay.add (child);
    }
    for (auto* child : hiddenForOverlay)
        child->setVisible (false);
}

void PluginEditor::restoreHiddenChildren()
{
    // Closing one overlay while the other is still up must not bring the controls back. A caller
    // therefore clears the flag or hides the card before calling this.
    if (aboutWindow.openFlag != 0 || modKeysCard.isVisible())
        return;
    for (auto* child : hiddenForOverlay)
        child->setVisible (true);
    hiddenForOverlay.clear();
    hiddenForOverlay.minimiseStorageOverheads();
}

void PluginEditor::placeModKeysCard()
{
    const auto size = modKeysCard.fitLayout ({ 0, 0, editorsize::designWidth, editorsize::panelHeight });
    const auto w = size.getWidth(), h = size.getHeight();
    // Centres the card on (583, 173) in design coordinates: a 300 x 200 card lands at (433, 73).
    modKeysCard.setBounds (583 - w / 2, 173 - h / 2, w, h);
    modKeysCard.getBackdrop().setBounds (0, 0, editorsize::designWidth, editorsize::panelHeight);

    // Bounds stay in design units and the transform scales position and size together from the
    // editor's origin, so at twice the design width a card at (433, 73) appears at (866, 146).
    // With no width yet the scale is 1.
    const auto s = getWidth() > 0 ? (float) getWidth() / (float) editorsize::designWidth : 1.0f;
    const auto transform = juce::AffineTransform::scale (s > 0.0f ? s : 1.0f);
    modKeysCard.setTransform (transform);
    modKeysCard.getBackdrop().setTransform (transform);
}

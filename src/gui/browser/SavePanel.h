#pragma once

#include "gui/browser/BrowserLooks.h"
#include "gui/browser/BrowserWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The browser's inline form for SAVE, SAVE AS, RENAME, EDIT DESCRIPTION AND TAGS, NEW FOLDER and
// RENAME FOLDER: a name, a description and a tags field, OK and CANCEL, a hint line and a message
// line. Laid out in units of a 480-unit-wide panel. Each flow relabels it, fills it and installs
// its commit on okButton. Tab moves round the panel's own fields and buttons only.
class SavePanel : public InlinePanelBase
{
public:
    static constexpr float designWidth = 480.0f;
    static constexpr int descriptionLimit = 200;
    static constexpr int tagLimit = 12;

    SavePanel();
    ~SavePanel() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    void setHint (const juce::String& text);
    const juce::String& getHint() const noexcept { return hint; }
    void setMessage (const juce::String& text);
    const juce::String& getMessage() const noexcept { return message; }

    juce::Rectangle<int> hintArea() const;
    juce::Rectangle<int> messageArea() const;
    juce::Rectangle<int> getLockBox() const noexcept { return lockBox; }

    // Fixed names (SAVE, EDIT DESCRIPTION AND TAGS) are read-only and drawn dim with a padlock.
    void setNameFixed (bool fixed);
    // Shows or hides the description and tags rows (the folder flows hide them).
    void setDetailRowsVisible (bool visible);

    void updateDescriptionCounter();
    void updateTagsCounter();

    // Recolours labels, editors and buttons from the palette.
    void applyColours();

    // The components Tab visits, in order: the editable fields and the visible toggle, then the
    // buttons from left to right (visible and enabled ones only).
    juce::Array<juce::Component*> focusCycle();
    void withdrawButtonFocus() override;


    EdgeButtonLAF plainLook { false }, primaryLook { true };
    juce::Label nameLabel { {}, "NAME" };
    juce::Label descriptionLabel { {}, "DESCRIPTION" };
    juce::Label tagsLabel { {}, "TAGS (comma separated)" };
    juce::TextEditor nameEditor;
    juce::TextEditor descriptionEditor;
    juce::TextEditor tagsEditor;
    PanelKeyButton<juce::ToggleButton> modeToggle { "apply this instance's mode" };
    PanelKeyButton<juce::TextButton> okButton { "OK" };
    PanelKeyButton<juce::TextButton> cancelButton { "CANCEL" };
    juce::Label descriptionCounter;
    juce::Label tagsCounter;


private:
    juce::String hint;
    juce::String message;
    juce::Rectangle<int> lockBox;
    bool nameFixed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SavePanel)
};

// OK filled with the accent and an ink that reads on it, CANCEL plain.
void applyPanelButtonColours (juce::Button& ok, juce::Button& cancel);

// The buttons that are visible and enabled, left to right ("OK" first at the same x).
juce::Array<juce::Component*> panelButtonsLeftToRight (juce::Button& ok, juce::Button& cancel);

// A Tab cycle over a fixed list of components: it wraps round and never leaves the list.
class PanelFocusCycle : public juce::ComponentTraverser
{
public:
    explicit PanelFocusCycle (std::function<juce::Array<juce::Component*>()> listIn) : list (std::move (listIn)) {}

    juce::Component* getDefaultComponent (juce::Component*) override;
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    std::vector<juce::Component*> getAllComponents (juce::Component*) override;

private:
    juce::Component* step (juce::Component* current, int delta);
    std::function<juce::Array<juce::Component*>()> list;
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The small parts the bank browser is built from. Message thread only.

// Turns a left-button press held for a second into a right-button press handed to onHold.
class HoldToMenu : public juce::MouseListener,
                   public juce::Timer
{
public:
    static constexpr int holdMs = 1000;
    static constexpr int slopPixels = 6;

    HoldToMenu() = default;
    ~HoldToMenu() override = default;

    std::function<void (const juce::MouseEvent&)> onHold;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

    bool isPending() const noexcept { return pending; }

    bool hasFired = false;
    juce::Time firedPressTime;

private:
    std::unique_ptr<juce::MouseEvent> press;
    bool pending = false;

    JUCE_DECLARE_NON_COPYABLE (HoldToMenu)
};

// A list box that lets its owner see every key first and reports the rows its keys select.
class BrowserListBox : public juce::ListBox
{
public:
    using juce::ListBox::ListBox;

    std::function<bool (const juce::KeyPress&)> onKey;
    std::function<void (int)> onSelectionMoved;

    bool keyPressed (const juce::KeyPress& key) override;
};

// The categories list: also a drop target for presets and folders dragged from the browser.
class CatListBox : public BrowserListBox,
                   public juce::DragAndDropTarget
{
public:
    using BrowserListBox::BrowserListBox;

    std::function<void (const juce::String&, int)> onDrop;
    std::function<void (int)> onDragHover;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    int rowUnder (juce::Point<int> position);
};

// The search box: its owner sees every key first.
class SearchEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    std::function<bool (const juce::KeyPress&)> onKey;

    bool keyPressed (const juce::KeyPress& key) override;
};

// A button that the space bar clicks; every other key travels on to its parents.
template <typename ButtonType>
class PanelKeyButton : public ButtonType
{
public:
    using ButtonType::ButtonType;

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key != juce::KeyPress::spaceKey)
            return false;
        if (this->isEnabled())
            this->triggerClick();
        return true;
    }
};

// The marker that begins the drag description of a folder.
inline constexpr const char* folderDragPrefix = "Z47FOLDER:";

// What the browser's inline panels share: sizes in units of a design width, buttons that take the
// focus only when Tab lands on them (withdrawn when the panel hides), and the visibility and
// brought-to-front callbacks the browser follows.
class InlinePanelBase : public juce::Component
{
public:
    explicit InlinePanelBase (float designWidthUnits) : designUnits (designWidthUnits) {}

    void visibilityChanged() override;
    void broughtToFront() override;

    // Buttons take the keyboard focus only when Tab lands on them.
    virtual void withdrawButtonFocus() = 0;

    int unit (float x) const noexcept { return juce::roundToInt (x * scale()); }
    float scale() const noexcept { return (float) getWidth() / designUnits; }

    std::function<void (bool)> onVisibilityChanged;
    std::function<void()> onBroughtToFront;

protected:
    static void withdrawFocusFrom (std::initializer_list<juce::Button*> buttons);

private:
    float designUnits;
};

// Places an inline panel's OK and CANCEL buttons at the right of its bottom row: CANCEL
// cancelWidth wide at the right edge, OK left of it after a gap, both shrinking to fit.
void placeOkCancel (juce::Component& ok, juce::Component& cancel, juce::Rectangle<int> row, int cancelWidth,
                    int okWidth, int gap);

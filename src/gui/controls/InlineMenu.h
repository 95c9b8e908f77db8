/*
 * Declares a menu whose content is a list of pages, each a flat list of items, where an item is a
 * plain row, a header, a separator or a row with chips. Row ids do double duty: most are picks,
 * while ids of -100 or less name another page of the same menu, so submenus need no nested
 * components. The page index and the selected row and chip are kept as plain indices, readable
 * from outside through const getters.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The in-window menu: a child component of the editor showing one page of rows at a time, over a
// transparent backdrop whose click closes it. Reports the help text under focus and the picked id.
class InlineMenu : public juce::Component
{
public:
    static constexpr float itemFontHeight = 14.4f;
    static constexpr float headerFontHeight = 12.0f;
    static constexpr int separatorHeight = 7, headerHeight = 18, rowHeight = 22;

    // A small choice inside a row. It has its own id, tick and help text, so one row can offer
    // several picks.
    struct Chip
    {
        int id = 0;
        juce::String label;
        bool ticked = false;
        juce::String help;
        bool radio = false;
    };

    struct Item
    {
        // For example, -100 leads to page 0 and -103 to page 3, so ids meant as picks must stay
        // above -100.
        int id = 0; // -100 or less links to page (-100 - id)
        juce::String text;
        bool enabled = true;
        bool ticked = false;
        bool separator = false;
        bool header = false;
        juce::String help;
        std::vector<Chip> chips;
        bool radio = false;
    };

    using Page = std::vector<Item>;

    class Backdrop : public juce::Component
    {
    public:
        std::function<void()> onClick;
        void mouseDown (const juce::MouseEvent&) override
        {
            // The callback may be unset; a click then does nothing.
            if (onClick)
                onClick();
        }
    };

    InlineMenu();
    ~InlineMenu() override;

    static Item makeItem (int id, juce::String text, bool enabled, bool ticked, juce::String help);
    static Item makeHeader (juce::String text);
    static Item makeSeparator();

    void show (juce::Component* parent, juce::Point<int> anchor, juce::Rectangle<int> area, std::vector<Page> pages,
               std::function<void (int)> onPick);
    void dismiss();

    std::function<void (const juce::String&)> onHelp;

    // Bottom-left corner of the row last activated by mouse or keyboard, in the parent's coordinates.
    juce::Point<int> lastActivationPoint;

    int getPage() const { return page; }
    int getSelectedRow() const { return selectedRow; }
    int getSelectedChip() const { return selectedChip; }
    int getHoverHelpRow() const { return hoverHelpRow; }
    bool hasPages() const { return ! pages.empty(); }
    Backdrop& getBackdrop() { return backdrop; }

    static int heightOf (const Item& item);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    Backdrop backdrop;
    std::vector<Page> pages;
    int page = 0;
    // The three indices below start at -1, which is outside a page's range and so stands for no
    // row or chip.
    int selectedRow = -1;
    int selectedChip = -1;
    int hoverHelpRow = -1;
    juce::Point<int> anchor;
    juce::Rectangle<int> area;
    std::function<void (int)> onPick;

    // Returns a reference, so walking the rows copies no strings or chips.
    const Page& rows() const;
    bool isValidRow (int row) const;
    int rowTop (int row) const;
    int rowUnder (juce::Point<int> point) const;

    void openPage (int n);
    void activate (int id, int row);
    void notifyHelp();
    void moveSelection (int step);
    void measurePage();
    int rowAt (juce::Point<int> point) const;
    int chipAt (int row, int x) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InlineMenu)
};

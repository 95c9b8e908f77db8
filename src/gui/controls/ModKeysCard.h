#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// One gesture of the card: modifier bits (1 Shift, 2 Ctrl, 4 Alt, 8 Ctrl), the gesture
// (0 drag, 1 held, 2 click, 3 double click, 4 right click), words after it and what it does.
struct ModKeysRow
{
    int modifiers = 0;
    int gesture = 0;
    juce::String detail;
    juce::String action;
};

struct ModKeysSection
{
    juce::String title;
    std::vector<ModKeysRow> rows;
};

struct ModKeysContent
{
    std::vector<ModKeysSection> sections;
    juce::String footer;
};

ModKeysContent buildModKeysContent();

// The modifier-key card: the mouse gestures and modifier keys of the controls in titled columns,
// a legend of the mouse symbols and a footer. Sits above a transparent backdrop; any click on
// either closes it. Sizes its text to the area it is given.
class ModKeysCard : public juce::Component
{
public:
    static constexpr float largestFontSize = 14.4f;
    static constexpr float smallestFontSize = 12.0f;
    static constexpr float titleFontHeight = 12.0f;

    class Backdrop : public juce::Component
    {
    public:
        std::function<void()> onClick;
        void mouseDown (const juce::MouseEvent&) override
        {
            if (onClick)
                onClick();
        }
    };

    struct RowPlace
    {
        juce::Point<float> gesture, action;
    };

    struct SectionPlace
    {
        float x = 0.0f, gestureWidth = 0.0f, actionWidth = 0.0f, width = 0.0f;
        std::vector<RowPlace> rows;
    };

    ModKeysCard();

    std::function<void()> onClose;

    void setContent (ModKeysContent newContent);
    const ModKeysContent& getContent() const { return content; }

    // Picks the font size and legend wrap for the area; returns the card's size (0, 0, w, h).
    juce::Rectangle<int> fitLayout (juce::Rectangle<int> area);

    // Lays the card out at a font size and legend wrap width; returns the card's size.
    juce::Rectangle<int> layoutAt (float fontSize, float wrapWidth);

    void close();

    Backdrop& getBackdrop() { return backdrop; }
    float getFontSize() const { return fontSize; }
    float getWrapWidth() const { return wrapWidth; }
    int getRowHeight() const { return rowHeight; }
    int getTitleHeight() const { return titleHeight; }
    int getLegendSplit() const { return legendSplit; }
    const std::vector<SectionPlace>& getSectionPlaces() const { return places; }
    int getMargin() const { return margin; }

    // Widths in the body font at the current size.
    float chordWidth (const ModKeysRow& row) const;
    juce::StringArray chordPieces (const ModKeysRow& row) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    Backdrop backdrop;
    ModKeysContent content;
    float fontSize = largestFontSize;
    int rowHeight = 20;
    int titleHeight = 18;
    int margin = 14;
    int actionGap = 12;
    int columnGap = 24;
    float wrapWidth = 1.0e9f;

    int legendSplit = 0;
    float contentWidth = 0.0f;
    int cardWidth = 0;
    std::vector<SectionPlace> places;

    struct LegendEntry
    {
        int symbol; // 2 left button, 4 right button, 3 the "twice" mark
        juce::String label;
    };

    juce::Font bodyFont() const;
    juce::Font titleFont() const;
    std::vector<LegendEntry> legendEntries() const;
    float legendEntryWidth (const LegendEntry& entry) const;
    float symbolWidth (int symbol) const;
    float drawSymbol (juce::Graphics&, int symbol, float x, float baseline) const;
    float drawChord (juce::Graphics&, const ModKeysRow& row, float x, float baseline) const;
    float drawText (juce::Graphics&, const juce::String& text, float x, float baseline) const;
    float rowBaseline (float rowTop) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModKeysCard)
};

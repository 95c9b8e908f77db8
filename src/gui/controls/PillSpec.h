#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The rounded-key look shared by the pill-style buttons, switch positions and boxes. Colours are
// fixed and do not follow the theme.
struct PillSpec
{
    juce::String label;       // ">" splits it into segments joined by small triangles
    juce::String value;       // value text in a column at the right end of the label
    juce::String widthSample; // reserves the value column's width
    bool dim = false;         // value text at alpha 0x66
    float fill = -1.0f;       // level bar 0..1; 0 or below draws none
    int icon = 0;             // 1..5: vector icon instead of the label
    bool on = false;
    int alert = 0;            // 1: lit red instead of green
    bool led = false;
    int mark = 0;             // 1 chevron pointing down, 2 pointing up
    bool outline = false;     // thin state-coloured outline instead of the dark edge

    float preferredWidth (float height) const;
};

namespace pillColours
{
// Index 0 off, 1 on, 2 on with alert 1.
inline constexpr std::array<juce::uint32, 3> gradientTop { 0xff3a3a3a, 0xff24402d, 0xff4c2222 };
inline constexpr std::array<juce::uint32, 3> gradientBottom { 0xff1c1c1c, 0xff15281b, 0xff2c1313 };
inline constexpr std::array<juce::uint32, 3> outline { 0xff787878, 0xff467854, 0xff8c4646 };
inline constexpr std::array<juce::uint32, 3> ink { 0xffd6d2cc, 0xff8af59a, 0xffff8f85 };
inline constexpr juce::uint32 edge = 0x8c000000;
inline constexpr juce::uint32 bar = 0x2effffff;
inline constexpr juce::uint32 valueGreen = 0xff8af59a;
inline constexpr juce::uint32 valueRed = 0xffff8f85;

// The state row of the tables above for a spec.
int stateOf (const PillSpec& spec);
} // namespace pillColours

struct PillLabelFit
{
    float scale;
    float labelX;
    float valueX;
    float valueWidth;
};

void drawPill (juce::Graphics& g, juce::Rectangle<float> bounds, const PillSpec& spec, bool highlighted, bool down);
float measurePillLabel (const PillSpec& spec, float height, float scale);
PillLabelFit fitPillLabel (juce::Rectangle<float> bounds, const PillSpec& spec);
juce::StringArray splitPillLabel (const PillSpec& spec);
juce::Font makePanelFont (float height, float scale);
float measureTextWidth (const juce::String& text, const juce::Font& font);
void drawPillIcon (juce::Graphics& g, int kind, juce::Point<float> centre, float size);

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look-and-feels of the bank browser: its own (colours from the palette), the edge buttons of its inline panels and the star of the favourites filter.
// Message thread only.

class BrowserLAF : public juce::LookAndFeel_V4
{
public:
    BrowserLAF();

    // Re-reads the colours from the process-wide palette.
    void loadPaletteColours();

    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override;
};

// The painter of the inline panels' buttons: a rounded outline, filled when primary.
void drawEdgeButton (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour fill, juce::Colour text,
                     bool primary, bool highlighted, bool down, bool focused);

class EdgeButtonLAF : public BrowserLAF
{
public:
    explicit EdgeButtonLAF (bool isPrimary) : primary (isPrimary) {}

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                               bool highlighted, bool down) override;

    const bool primary;
};

// Draws a five-pointed star in place of the button's text.
class GlyphFitLAF : public BrowserLAF
{
public:
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
};

// A closed five-pointed star of outer radius r around centre; the first point straight above it.
juce::Path makeStarPath (juce::Point<float> centre, float r);

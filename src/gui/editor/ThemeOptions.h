#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class PluginProcessor;
class Z47GUI;

// Themes (0 dark, 1 bright, 2 grey) and the meter options stored per instance, the per-user
// theme setting, the colours taken from a background picture and the shared palette that follows
// the editor that painted last. Message thread only.
namespace themeoptions
{
// "dark" 0, "grey" 2, any other word 1 (case ignored).
int themeFromWord (const juce::String& word);
juce::String themeWord (int theme);
// "yellow" 1, "blue" 2, any other word 0 (black).
int vuColourFromWord (const juce::String& word);

// The embedded pictures; invalid while the build holds none.
juce::Image backgroundFor (int theme);
juce::Image vuBoxFor (int theme, int colour);

// The per-user theme setting "qv_z47_globaltheme" in lower case; an empty setting is seeded from
// the bank's Default preset, else "preset", and stored.
juce::String readGlobalTheme();
bool writeGlobalTheme (const juce::String& value);

// Applies the theme, the VU colour and the meter options of the instance's entries to the panel,
// lays it out again and repaints it.
void applyThemeAndMeterOptions (Z47GUI& panel);

// Mean colour of every second pixel of each row of the rectangle (limited to the picture);
// the fallback for an empty rectangle.
juce::Colour averageColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour fallback);
juce::Rectangle<int> routingFaceArea (int width, int height);
juce::Rectangle<int> routingBackdropArea (int width, int height);
juce::Rectangle<int> bandArea (int width, int height);
juce::Colour routingFaceColour (const juce::Image& background);
juce::Colour routingBackdropColour (const juce::Image& background);
// None when the picture gives no samples.
std::optional<juce::Colour> bandColour (const juce::Image& background);

// Copies a theme's palette into the shared palette unless it was the one copied last; true when
// it copied.
bool syncPaletteToTheme (int theme);
// The editor that painted or changed its theme last, and its main panel.
void setLastPainted (juce::Component* editor, Z47GUI* panel);
juce::Component* lastPaintedEditor();
void forgetEditor (juce::Component* editor);
// Registers the editor as a palette owner whose callback applies the last painted editor's theme.
void registerPaletteOwnerFor (juce::Component* editor);
} // namespace themeoptions

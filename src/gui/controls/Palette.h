/*
 * Keeps colours as packed ARGB words and converts one to a juce::Colour when it is indexed. Owners
 * are kept apart from the colours: an entry couples a component with a life check and a callback,
 * and syncPaletteFor picks which callback runs. The accessors return references to shared storage,
 * so changes are seen by all callers.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The process-wide colour palette of the vector-drawn panels, its three theme sets and the
// registry of editors that own it. Message thread only.
struct Palette
{
    static constexpr int size = 80;
    std::array<uint32_t, size> argb {};

    // The index is not checked and must lie in 0 to 79; the cast turns a negative one into a huge
    // offset.
    juce::Colour operator[] (int index) const { return juce::Colour (argb[(size_t) index]); }
    bool operator== (const Palette& other) const { return argb == other.argb; }
};

// Names of the colours that components read.
namespace paletteIndex
{
// Left unscoped so that a name converts to int and can index a Palette without a cast.
enum : int
{
    panelFill = 3,
    browserFill = 4,
    fieldFill = 5,
    overlayFill = 6,
    buttonFill = 7,
    insetFill = 8,
    fieldTint = 10,
    keyFill = 13,
    keyOnFill = 14,
    shade = 15,
    text = 23,
    textDim = 24,
    textDisabled = 25,
    hintText = 26,
    headline = 27,
    keyText = 28,
    textFaint = 33,
    lightText = 34,
    accent = 46,
    accentFill = 48,
    linkText = 49,
    selectionFill = 51,
    dropFill = 52,
    highlightFill = 54,
    border = 67,
    separator = 68,
    scrollThumb = 69,
    scrollTrack = 70,
    keyBorder = 71
};
}

struct PaletteOwner
{
    juce::Component* component = nullptr;
    std::function<bool()> isAlive;
    std::function<void()> apply;
    const void* identity = nullptr;
};

Palette& currentPalette();
Palette& makeDefaultPalette (Palette& palette);
const Palette& paletteForTheme (int theme);

void registerPaletteOwner (juce::Component* owner, std::function<void()> apply);
void prunePaletteOwners();
std::vector<PaletteOwner>& paletteOwners();
std::function<void()>& paletteSyncHook();
void syncPaletteFor (juce::Component* component);

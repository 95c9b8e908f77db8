#pragma once

#include "gui/routing/RoutingSnapshot.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// One place on a patchbay row.
struct PatchbaySlot
{
    enum Kind : int { jack = 0, box = 1, socket = 2, mark = 3 };

    int stage = -1;
    int kind = box;
    int position = -1; // clipper 0 RAW, 1 OUT, 2 MAIN, 3 S/C; O2 0 PRE, 1 POST; -1 for a fixed stage
    float width = 0.0f;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;

    juce::Rectangle<float> bounds() const { return { x, y, w, h }; }
    float right() const { return x + w; }
    float centreX() const { return x + w * 0.5f; }
    float centreY() const { return y + h * 0.5f; }
};

// The patchbay geometry for one snapshot, in design units of a 1167-unit-wide panel.
struct PatchbayLayout
{
    std::vector<PatchbaySlot> slots; // the audio row, left to right
    int msIndex = -1, clipRawIndex = -1, compIndex = -1, mixIndex = -1, decodeIndex = -1, outputIndex = -1,
        trimOutIndex = -1, inIndex = -1, txOutIndex = -1, matchIndex = -1;
    juce::Point<float> encodeTap, detectorTap, dryTap;
    PatchbaySlot scInSlot, scClipSlot, scHpfSlot, scEqSlot;
    juce::Point<float> detectorEntry, detectorEnd;
    juce::Rectangle<float> parkedClip, modBox, linkBox, attackMark, releaseMark;

    const PatchbaySlot& slot (int index) const { return slots[(size_t) index]; }
};

// Where the patchbay's rows and edges sit, in design units.
namespace patchbay
{
constexpr float designWidth = 1167.0f;
constexpr float rowLeft = 16.0f, rowRight = 1151.0f;
constexpr float audioY = 57.0f;        // the audio line
constexpr float boxTop = 30.0f, boxHeight = 54.0f;
constexpr float socketSize = 18.0f;
constexpr float smallShapeHeight = 16.0f; // jacks and marks
constexpr float detectorY = 116.0f;    // the detector row
constexpr float detectorBoxTop = 100.0f, detectorBoxHeight = 32.0f;
constexpr float detectorGap = 14.0f;
constexpr float dryRowY = 20.0f;       // DRY, and DELTA beyond the middle of MIX
constexpr float deltaRowY = 11.0f;     // DELTA in MID or SIDE
constexpr float listenRowY = 143.0f;
constexpr float otherHalfRowY = 155.0f;
constexpr float footerY = 166.0f;      // the summary and legend below
constexpr float legendX = 867.0f;
constexpr float clipBoxWidth = 50.0f;
// The bands of boxes, where an empty help key keeps the previous one.
constexpr float audioBandTop = 26.0f, audioBandBottom = 88.0f;
constexpr float detectorBandTop = 96.0f, detectorBandBottom = 136.0f;
} // namespace patchbay

namespace routing
{
PatchbayLayout layoutPatchbay (const RoutingSnapshot& snapshot);

// The stage under a design-unit point, or -1.
int stageAt (const PatchbayLayout& layout, const RoutingSnapshot& snapshot, juce::Point<float> p);

// The help key for a design-unit point, or an empty string.
juce::String helpKeyAt (const PatchbayLayout& layout, const RoutingSnapshot& snapshot, juce::Point<float> p);
} // namespace routing

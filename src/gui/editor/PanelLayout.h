#pragma once

// Where the main panel's controls sit, and the legends printed under them. One table, read by
// the panel's layout and by the art generator that paints the panel's background pictures, so
// the printed face lines up with the controls. Plain data: no framework dependency.
//
// Knob and button rows give the top-left corner and the size on the fine grid of 2334 x 692
// units (one unit = half a design unit); centred and label rows give the centre and the size on
// the 1167 x 346 design grid.
namespace panellayout
{
inline constexpr float gridWidth = 2334.0f, gridHeight = 692.0f;
inline constexpr float designWidth = 1167.0f, designHeight = 346.0f;

enum class Op
{
    knob,    // placeKnob: fine grid, top-left
    button,  // placeButton: fine grid, top-left
    centred, // placeCentred: design grid, centre
    label,   // placeLabel: design grid, centre, with a font height
    topBar   // layoutTopBar
};

// Where a legend goes relative to the control's box.
enum class Legend
{
    none,
    knobFoot,   // in the foot of a knob box, under the knob's disc
    below,      // just under the box
    keyFoot,    // under the key of a style-22 button (its key fills the box's upper part)
    above,      // just over the box
    at          // top of the text at a fraction of the box's height (small knobs drawn in the box's top)
};

// A scale printed around a rotary knob: tick count, and the texts at the two ends.
struct Scale
{
    int ticks = 0;
    const char* low = nullptr;
    const char* high = nullptr;
};

struct Item
{
    const char* key; // component name, or the member name where names repeat
    Op op;
    float x, y, w, h;
    float font = 0.0f;
    const char* legend = nullptr;
    Legend place = Legend::none;
    Scale scale {};
    float at = 0.0f; // for Legend::at

};

// In layout order.
inline constexpr Item items[] = {
    { "delta", Op::button, 2270, 613, 32, 32, 0, "DELTA", Legend::above },
    { "qv_z47_z716hpf", Op::knob, 502, 6, 67, 38 },
    { "resetPeakButton", Op::button, 1018, 124, 280, 30 },
    { "topBar", Op::topBar, 0, 0, 0, 0 },
    { "thresholdRing", Op::centred, 76.65f, 103.5f, 100, 90.47f },
    { "trshld", Op::knob, 83, 150.5f, 144, 170, 0, "THRESHOLD", Legend::knobFoot, { 11, "-50", "0" } },
    { "ratio", Op::knob, 341, 150.5f, 144, 170, 0, "RATIO", Legend::knobFoot, { 11, "1", "50" } },
    { "knee", Op::knob, 601, 150.5f, 144, 170, 0, "KNEE", Legend::knobFoot, { 11, "0", "20" } },
    { "qv_z47_kneetype_btn", Op::button, 683, 123, 172, 155, 0, "LOG", Legend::keyFoot },
    { "attck", Op::knob, 83, 452, 144, 170, 0, "ATTACK", Legend::knobFoot, { 11 } },
    { "autoAttackSpeedRatioSlider", Op::knob, 83, 452, 144, 170 },
    { "tempAutoAttackSpeedRatioSlider", Op::knob, 83, 452, 144, 170 },
    { "qv_z47_attackgroove_btn", Op::button, 182, 589, 79, 79, 0, "GRV", Legend::above },
    { "qv_z47_releasegroove_btn", Op::button, 308, 589, 79, 79, 0, "GRV", Legend::above },
    { "rls", Op::knob, 341, 452, 144, 170, 0, "RELEASE", Legend::knobFoot, { 11 } },
    { "autoReleaseSpeedRatioSlider", Op::knob, 341, 452, 144, 170 },
    { "tempAutoReleaseSpeedRatioSlider", Op::knob, 341, 452, 144, 170 },
    { "hpass", Op::knob, 601, 452, 144, 170, 0, "S/C HPF", Legend::knobFoot, { 11, "9", "1K" } },
    { "inEqLed", Op::centred, 1018.5f, 67.25f, 39.5f, 39.5f },
    { "scEqLed", Op::centred, 1037.25f, 67.25f, 39.5f, 39.5f },
    { "schsw", Op::knob, 2008, 152.5f, 96, 38, 0, "EQ TO", Legend::below },
    { "inbandsw1", Op::knob, 1513, 152.5f, 88, 38 },
    { "scbandsw1", Op::knob, 1513, 152.5f, 88, 38 },
    { "inbandsw2", Op::knob, 1770, 152.5f, 88, 38 },
    { "scbandsw2", Op::knob, 1770, 152.5f, 88, 38 },
    { "inclass", Op::knob, 1520, 456.5f, 72, 38, 0, "TYPE", Legend::above },
    { "outclass", Op::knob, 1777, 456.5f, 72, 38, 0, "TYPE", Legend::above },
    { "inlpbellfreq", Op::knob, 1596, 150.5f, 144, 170, 0, "EQ 1", Legend::knobFoot, { 11, "15", "20K" } },
    { "sclpbellfreq", Op::knob, 1596, 150.5f, 144, 170 },
    { "tempLowshelfBellFreqSlider", Op::knob, 1596, 150.5f, 144, 170 },
    { "inhpbellfreq", Op::knob, 1855, 150.5f, 144, 170, 0, "EQ 2", Legend::knobFoot, { 11, "15", "20K" } },
    { "schpbellfreq", Op::knob, 1855, 150.5f, 144, 170 },
    { "tempHighshelfBellFreqSlider", Op::knob, 1855, 150.5f, 144, 170 },
    { "inlpbellgain", Op::knob, 1567, 310, 202, 70, 0, "GAIN", Legend::below },
    { "sclpbellgain", Op::knob, 1567, 310, 202, 70 },
    { "tempLowshelfBellGainSlider", Op::knob, 1567, 310, 202, 70 },
    { "inhpbellgain", Op::knob, 1827, 310, 202, 70, 0, "GAIN", Legend::below },
    { "schpbellgain", Op::knob, 1827, 310, 202, 70 },
    { "tempHighshelfBellGainSlider", Op::knob, 1827, 310, 202, 70 },
    { "ineq1onoff", Op::button, 1471, 214, 172, 155 },
    { "sceq1onoff", Op::button, 1471, 214, 172, 155 },
    { "ineq2onoff", Op::button, 1727, 214, 172, 155 },
    { "sceq2onoff", Op::button, 1727, 214, 172, 155 },
    { "o2Ring", Op::centred, 1092, 103.5f, 100, 90.47f },
    { "o2", Op::knob, 2113, 148, 144, 170, 0, "O2", Legend::knobFoot, { 11, "0", "100" } },
    { "masvol", Op::knob, 2114.5f, 450, 144, 180, 0, "MAIN OUT", Legend::knobFoot, { 11, "-24", "+24" } },
    { "invol", Op::knob, 1596, 450, 144, 180, 0, "T. IN", Legend::knobFoot, { 11, "0", "12" } },
    { "outvol", Op::knob, 1855, 450, 144, 180, 0, "T. OUT", Legend::knobFoot, { 11, "-24", "+24" } },
    { "gainrl", Op::knob, 974, 555, 202, 70, 0, "GR LIMIT", Legend::above },
    { "clipper", Op::knob, 1169, 545, 114, 90, 0, "CLIP", Legend::at, {}, 0.67f },
    { "qv_z47_clipperrls_sldr", Op::knob, 1241, 557, 102, 65, 0, "RLS", Legend::at, {}, 0.55f },
    { "mix", Op::knob, 2002.5f, 444, 114, 90, 0, "MIX", Legend::at, {}, 0.67f },
    { "pressure", Op::knob, 229.5f, 148, 114, 90, 0, "PSI", Legend::at, {}, 0.67f },
    { "expbtn", Op::button, 423, 123, 172, 155, 0, "XPND", Legend::keyFoot },
    { "autoat", Op::button, 165, 428, 172, 155, 0, "AUTO", Legend::keyFoot },
    { "autorl", Op::button, 424, 428, 172, 155, 0, "AUTO", Legend::keyFoot },
    { "scbtn", Op::button, 682, 428, 172, 155, 0, "LISTEN", Legend::keyFoot },
    { "link", Op::button, 1268, 529, 172, 155, 0, "LINK", Legend::keyFoot },
    { "qv_z47_linkper", Op::knob, 1313, 415, 81, 140, 0, "LINK %", Legend::above },
    { "vuInButton", Op::button, 862, 597, 50, 35 },
    { "vuOutButton", Op::button, 1408, 597, 50, 35 },
    { "inMeterL", Op::centred, 430.5f, 188.75f, 17, 227.5f },
    { "outMeterL", Op::centred, 440, 188.75f, 17, 227.5f },
    { "inMeterR", Op::centred, 719.5f, 188.75f, 17, 227.5f },
    { "outMeterR", Op::centred, 729, 188.75f, 17, 227.5f },
    { "grMeter", Op::centred, 583, 119, 130, 59 },
    { "clipLevelMeter", Op::centred, 580, 174.3f, 157.5f, 12.25f },
    { "vuClickArea", Op::centred, 581.5f, 113, 150, 70 },
    { "grLimitLed", Op::centred, 509.25f, 314.75f, 43.5f, 43.5f },
    { "clipReadout", Op::label, 635, 194, 40, 12, 11 },
    { "inReadout", Op::label, 552, 69.5f, 45, 12, 11 },
    { "outReadout", Op::label, 606.5f, 69.5f, 45, 12, 11 },
    { "grReadout", Op::label, 634, 139, 30, 12, 11 },
    { "rmsPeakClipButton", Op::button, 1131, 370, 91, 34 },
    { "leftReadout", Op::label, 439, 66, 45, 12, 11 },
    { "rightReadout", Op::label, 718, 66, 45, 12, 11 },
    { "mixpos", Op::knob, 2075.5f, 611, 90, 36 },
    { "scfilterorder", Op::knob, 685.5f, 611, 98, 36, 0, "S/C FILTER", Legend::below },
    { "intrim", Op::knob, 49, 362, 102, 65, 0, "TRIM IN", Legend::at, {}, 0.55f },
    { "qv_z47_outtrim_sldr", Op::knob, 2196, 364, 102, 65, 0, "TRIM OUT", Legend::at, {}, 0.55f },
    { "o2pos", Op::knob, 2075.5f, 310, 90, 36 },
    { "meterModeButton", Op::button, 1124, 119, 69, 37 },
    { "themeWheel", Op::knob, 2282, 68, 30, 30 },
};

// Printed sections of the face, fine grid (x, y, w, h), with their titles.
struct Section
{
    const char* title;
    float x, y, w, h;
};

inline constexpr Section sections[] = {
    { "COMPRESSOR", 14, 58, 794, 618 },
    { "METERS", 822, 58, 636, 618 },
    { "EQ", 1466, 58, 556, 618 },
    { "OUTPUT", 2026, 58, 302, 618 },
};

// The top strip of the face (fine grid height) and the bottom rim that shows the backdrop.
inline constexpr float topStripHeight = 50.0f;
inline constexpr float bottomRimTop = 678.0f;

struct Box
{
    float x, y, w, h;
};

// The item's box on the fine grid.
constexpr Box fineBox (const Item& item)
{
    if (item.op == Op::centred || item.op == Op::label)
        return { 2.0f * (item.x - item.w / 2.0f), 2.0f * (item.y - item.h / 2.0f), 2.0f * item.w, 2.0f * item.h };
    return { item.x, item.y, item.w, item.h };
}

// Height of a legend's text on the fine grid.
inline constexpr float legendHeight = 18.0f;

// The box of an item's legend on the fine grid; zero size for none.
constexpr Box legendBox (const Item& item)
{
    const auto b = fineBox (item);
    const float width = b.w + 40.0f;
    const float left = b.x + b.w / 2.0f - width / 2.0f;
    switch (item.place)
    {
        case Legend::knobFoot: return { left, b.y + b.h - legendHeight - 2.0f, width, legendHeight };
        case Legend::below: return { left, b.y + b.h + 2.0f, width, legendHeight };
        case Legend::keyFoot: return { left, b.y + 0.45f * b.h, width, legendHeight };
        case Legend::above: return { left, b.y - legendHeight - 2.0f, width, legendHeight };
        case Legend::at: return { left, b.y + item.at * b.h, width, legendHeight };
        case Legend::none: break;
    }
    return { 0, 0, 0, 0 };
}

constexpr const Item* find (const char* key)
{
    for (const auto& item : items)
    {
        const char* a = item.key;
        const char* b = key;
        while (*a != 0 && *a == *b)
        {
            ++a;
            ++b;
        }
        if (*a == *b)
            return &item;
    }
    return nullptr;
}
} // namespace panellayout

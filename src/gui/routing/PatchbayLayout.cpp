/*
 * Turns a routing snapshot into the positions of boxes, sockets, marks and taps, and answers which
 * stage or help key lies under a point. layoutPatchbay builds the audio row from left to right,
 * spreads it between the row edges, and then derives the taps, the detector row and the
 * compressor's details from the placed slots. stageAt and helpKeyAt read that finished layout
 * together with the snapshot, so both must describe the same state. Their tests run in order of
 * priority, because some areas overlap.
 */
#include "gui/routing/PatchbayLayout.h"

#include <cmath>

namespace routing
{
namespace
{
using namespace patchbay;

PatchbaySlot makeSlot (int stageIndex, int kind, int position, float width)
{
    PatchbaySlot slot;
    slot.stage = stageIndex;
    slot.kind = kind;
    slot.position = position;
    slot.width = width;
    return slot;
}

PatchbaySlot boxOrSocket (int stageIndex, int position, bool isBox, float boxWidth, float socketWidth)
{
    return isBox ? makeSlot (stageIndex, PatchbaySlot::box, position, boxWidth)
                 : makeSlot (stageIndex, PatchbaySlot::socket, position, socketWidth);
}

// Turns the start of a slot's place into its drawn rectangle. A socket is centred: in a place 50
// wide it starts 16 in and stays 18 wide, so slot.width, the space taken, can differ from slot.w.
void place (PatchbaySlot& slot, float x)
{
    switch (slot.kind)
    {
        case PatchbaySlot::box:
            slot.x = x, slot.y = boxTop, slot.w = slot.width, slot.h = boxHeight;
            break;
        case PatchbaySlot::socket:
            slot.x = (slot.width - socketSize) / 2.0f + x, slot.y = audioY - socketSize / 2.0f;
            slot.w = slot.h = socketSize;
            break;
        default:
            slot.x = x, slot.y = audioY - smallShapeHeight / 2.0f, slot.w = slot.width, slot.h = smallShapeHeight;
            break;
    }
}

bool within (juce::Rectangle<float> r, float grow, juce::Point<float> p) { return r.expanded (grow).contains (p); }
} // namespace

PatchbayLayout layoutPatchbay (const RoutingSnapshot& s)
{
    PatchbayLayout l;
    auto& slots = l.slots;
    // Stores the index before the push, so the indices follow the order of the add calls, which
    // differs between the two MIX branches below.
    const auto add = [&slots] (PatchbaySlot slot, int* index = nullptr) {
        if (index != nullptr)
            *index = (int) slots.size();
        slots.push_back (slot);
    };
    const auto box = [] (int stageIndex, float width) { return makeSlot (stageIndex, PatchbaySlot::box, -1, width); };
    const auto clipperAt = [&s] (int position) {
        return boxOrSocket (stage::clipper, position, s.clipPos == position, clipBoxWidth, socketSize);
    };

    add (makeSlot (stage::in, PatchbaySlot::jack, -1, 16.0f), &l.inIndex);
    add (box (stage::trimIn, 46.0f));
    add (box (stage::midSide, 42.0f), &l.msIndex);
    add (makeSlot (stage::wetPolarity, PatchbaySlot::mark, -1, 16.0f));
    add (clipperAt (0), &l.clipRawIndex);
    add (box (stage::txIn, 62.0f));
    add (box (stage::inEq, 52.0f));
    add (box (stage::compressor, 98.0f), &l.compIndex);
    add (box (stage::soul, 56.0f));
    // A clipper on the detector row or unplugged keeps a box-wide place here.
    add (boxOrSocket (stage::clipper, 1, s.clipPos == 1, clipBoxWidth, s.clipPos < 3 ? socketSize : clipBoxWidth));
    add (box (stage::txOut, 62.0f), &l.txOutIndex);

    const auto o2Pre = boxOrSocket (stage::o2, 0, s.o2Post == 0, 46.0f, socketSize);
    const auto o2Post = boxOrSocket (stage::o2, 1, s.o2Post != 0, 46.0f, socketSize);
    const auto mainOut = box (stage::mainOut, 48.0f);
    const auto mix = box (stage::mix, 52.0f);
    if (s.mixPost == 0)
    {
        add (o2Pre);
        add (mix, &l.mixIndex);
        add (o2Post);
        add (clipperAt (2));
        add (mainOut);
    }
    else
    {
        add (clipperAt (2));
        add (mainOut);
        add (o2Pre);
        add (mix, &l.mixIndex);
        add (o2Post);
    }

    add (box (stage::limiter, 48.0f));
    add (box (stage::decode, 44.0f), &l.decodeIndex);
    add (makeSlot (stage::match, PatchbaySlot::mark, -1, 18.0f), &l.matchIndex);
    add (box (stage::trimOut, 46.0f), &l.trimOutIndex);
    add (box (stage::output, 62.0f), &l.outputIndex);

    float sum = 0.0f;
    for (const auto& slot : slots)
        sum += slot.width;
    // The 21 places total 918 units for clipPos 0 to 4, because the three clipper places come to
    // 86 in each case and the two O2 places to 64. The gap is then (1151 - 16 - 918) / 20 = 10.85,
    // whichever place the clipper takes.
    const auto gap = (rowRight - rowLeft - sum) / (float) (slots.size() - 1);
    auto x = rowLeft;
    for (auto& slot : slots)
    {
        place (slot, x);
        x += slot.width + gap;
    }

    const auto half = gap / 2.0f;
    // A tap sits on the audio line halfway across the gap after a slot, so place() must have set x
    // and w first.
    const auto tapAfter = [&l, half] (int index) { return juce::Point<float> (l.slot (index).right() + half, audioY); };
    l.encodeTap = tapAfter (l.msIndex);
    l.dryTap = tapAfter (l.msIndex - 1);
    // The detector is fed from after the raw clipper, from before it in a mid/side mode, or from
    // the encode tap. The - 1 relies on the polarity mark being added just before the raw clipper.
    l.detectorTap = s.clipRawToSc != 0 ? tapAfter (l.clipRawIndex)
                                       : (s.msMode != 0 ? tapAfter (l.clipRawIndex - 1) : l.encodeTap);

    l.scInSlot = makeSlot (stage::scIn, PatchbaySlot::jack, -1, smallShapeHeight);
    l.scInSlot.x = rowLeft, l.scInSlot.y = detectorY - smallShapeHeight / 2.0f;
    l.scInSlot.w = l.scInSlot.h = smallShapeHeight;

    // The detector row starts 16 to the right of its tap, and each later box hangs on the one
    // before. With the tap at 147.125 and the clipper box here, the clipper spans 163.125 to
    // 213.125 and the filter starts at 227.125.
    const auto clipX = juce::jmax (70.0f, l.detectorTap.x + 16.0f);
    if (s.clipPos == 3)
    {
        l.scClipSlot = makeSlot (stage::clipper, PatchbaySlot::box, 3, clipBoxWidth);
        l.scClipSlot.x = clipX, l.scClipSlot.y = detectorBoxTop, l.scClipSlot.w = clipBoxWidth;
        l.scClipSlot.h = detectorBoxHeight;
    }
    else
    {
        l.scClipSlot = makeSlot (stage::clipper, PatchbaySlot::socket, 3, socketSize);
        l.scClipSlot.x = clipX, l.scClipSlot.y = detectorY - socketSize / 2.0f, l.scClipSlot.w = l.scClipSlot.h = socketSize;
    }
    const auto detectorBox = [] (int stageIndex, float bx, float width) {
        auto slot = makeSlot (stageIndex, PatchbaySlot::box, -1, width);
        slot.x = bx, slot.y = detectorBoxTop, slot.w = width, slot.h = detectorBoxHeight;
        return slot;
    };
    l.scHpfSlot = detectorBox (stage::scHpf, l.scClipSlot.right() + detectorGap, 60.0f);
    l.scEqSlot = detectorBox (stage::scEq, l.scHpfSlot.right() + detectorGap, 56.0f);
    l.detectorEnd = { l.scEqSlot.right() + 8.0f, detectorY };

    const auto c = l.slot (l.compIndex).bounds();
    // Measured from the compressor's box, so these areas follow it when a clipper box to its left
    // pushes it along the row.
    l.detectorEntry = { c.getRight() - 16.0f, c.getBottom() };
    l.modBox = { c.getX() + 6.0f, c.getY() + 31.0f, 40.0f, 11.0f };
    l.linkBox = { c.getX() + 50.0f, c.getY() + 31.0f, 40.0f, 11.0f };
    l.attackMark = { c.getX() + 7.0f, c.getY() + 15.5f, 12.0f, 11.0f };
    l.releaseMark = { c.getRight() - 19.0f, c.getY() + 15.5f, 12.0f, 11.0f };

    const auto t = l.slot (l.txOutIndex);
    l.parkedClip = { t.centreX() - clipBoxWidth / 2.0f, detectorBoxTop, clipBoxWidth, detectorBoxHeight };
    return l;
}

int stageAt (const PatchbayLayout& l, const RoutingSnapshot& s, juce::Point<float> p)
{
    // The indices of an empty layout are -1, and slot() does not check them.
    if (l.slots.empty())
        return -1;
    // The areas inside the compressor box are tested before the slots, since the slot loop would
    // claim the point for the compressor.
    if (within (l.modBox, 2.0f, p))
        return stage::mod;
    if (s.attackMode != 0 && within (l.attackMark, 2.0f, p))
        return stage::autoAttack;
    if (s.releaseMode != 0 && within (l.releaseMark, 2.0f, p))
        return stage::autoRelease;
    for (const auto& slot : l.slots)
        if (within (slot.bounds(), 3.0f, p))
            return slot.stage;
    for (const auto* slot : { &l.scInSlot, &l.scClipSlot, &l.scHpfSlot, &l.scEqSlot })
        if (within (slot->bounds(), 3.0f, p))
            return slot->stage;
    if (s.clipPos == 4 && within (l.parkedClip, 3.0f, p))
        return stage::clipper;

    const auto& mix = l.slot (l.mixIndex);
    const auto outputRight = l.slot (l.outputIndex).right();
    const auto nearRow = [&p] (float rowY, float reach) { return std::abs (p.y - rowY) < reach; };
    // DRY and DELTA overlap for 4 units past the middle of MIX; DRY is tested first and wins
    // there.
    if (nearRow (dryRowY, 5.0f) && l.encodeTap.x - 4.0f < p.x && p.x < mix.centreX() + 4.0f)
        return stage::dry;
    if (nearRow (dryRowY, 5.0f) && mix.centreX() < p.x && p.x < outputRight)
        return stage::delta;
    if (s.msMode != 0 && nearRow (deltaRowY, 5.0f) && l.dryTap.x - 4.0f < p.x && p.x < outputRight)
        return stage::delta;
    if (nearRow (listenRowY, 5.0f) && l.detectorEnd.x - 4.0f < p.x && p.x < outputRight)
        return stage::listen;
    if (s.msMode != 0 && nearRow (otherHalfRowY, 5.0f))
        return stage::otherHalf;
    if (nearRow (detectorY, 6.0f) && p.x < l.scEqSlot.x)
        return s.extSc != 0 ? stage::scIn : stage::scHpf;
    return -1;
}

juce::String helpKeyAt (const PatchbayLayout& l, const RoutingSnapshot& s, juce::Point<float> p)
{
    if (l.slots.empty())
        return {};
    if (p.y >= footerY)
        return p.x > legendX ? "tt_rt_legend" : "tt_rt_path";
    if (within (l.modBox, 2.0f, p))
        return "modvin";
    if (s.attackMode != 0 && within (l.attackMark, 2.0f, p))
        return "tt_rt_autoatk";
    if (s.releaseMode != 0 && within (l.releaseMark, 2.0f, p))
        return "tt_rt_autorls";
    if (within (l.linkBox, 2.0f, p))
        return "tt_rt_link";
    // The key jack sits on the compressor's lower edge, where stageAt would answer with the
    // compressor.
    if (p.getDistanceFrom (l.detectorEntry) < 7.0f)
        return "tt_rt_detector";

    bool inDetectorSlot = false;
    for (const auto* slot : { &l.scInSlot, &l.scClipSlot, &l.scHpfSlot, &l.scEqSlot })
        inDetectorSlot = inDetectorSlot || within (slot->bounds(), 3.0f, p);
    // Between the detector slots the cable has a key of its own. Inside one of them the search
    // goes on, so that the slot's key is found further down.
    if (! inDetectorSlot && std::abs (p.y - detectorY) < 6.0f && p.x > l.scInSlot.right() && p.x < l.detectorEntry.x)
        return "tt_rt_detector";

    // Indexed by stage number, so the order must follow the stage constants, with an entry for
    // each number below stageCount.
    static const char* const keys[] { "tt_rt_in",     "tt_rt_trimin", "msbtn",       "tt_rt_wetflip", "tt_rt_clip",
                                      "tt_rt_txin",   "tt_rt_ineq",   "tt_rt_comp",  "modvin",        "tt_rt_soul",
                                      "tt_rt_txout",  "tt_rt_mainout", "tt_rt_o2",   "mix",           "tt_rt_lmtr",
                                      "tt_rt_decode", "tt_rt_match",  "tt_rt_trimout", "tt_rt_out",   "tt_rt_dry",
                                      "tt_rt_scin",   "tt_rt_schpf",  "tt_rt_sceq",  "tt_rt_listen",  "tt_rt_delta",
                                      "",             "",             "tt_rt_other", "tt_rt_autoatk", "tt_rt_autorls" };
    const auto found = stageAt (l, s, p);
    if (found < 0 || found >= stageCount)
        return {};
    // stageAt gives the same answer for the O2 box and its empty socket, so the slots are searched
    // again to tell them apart.
    if (found == stage::o2)
    {
        for (const auto& slot : l.slots)
            if (slot.stage == stage::o2 && within (slot.bounds(), 3.0f, p))
                return slot.kind == PatchbaySlot::socket ? "o2pos" : "tt_rt_o2";
        return "tt_rt_o2";
    }
    if (found == stage::output)
    {
        // The flip switch has its own key from the left edge to 8 units past the centre, within 7
        // units of the middle height.
        const auto out = l.slot (l.outputIndex);
        if (out.bounds().contains (p) && p.x < out.centreX() + 8.0f && std::abs (p.y - out.centreY()) < 7.0f)
            return "tt_rt_outflip";
    }
    return keys[found];
}
} // namespace routing

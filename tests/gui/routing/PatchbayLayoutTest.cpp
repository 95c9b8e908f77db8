// The patchbay geometry and its hit tests, checked over every path the snapshot can describe.
#include "gui/routing/PatchbayLayout.h"
#include "gui/routing/PatchbayPaths.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
namespace st = routing::stage;

// Every combination of the fields that shape the layout or the hit tests.
std::vector<RoutingSnapshot> everyPath()
{
    std::vector<RoutingSnapshot> all;
    // Pairs a clipper position with the raw-to-S/C flag, which is varied at position 0 alone. That
    // leaves six pairs in place of ten.
    struct Clip
    {
        int pos, rawToSc;
    };
    // The loops yield 6 * 2 * 2 * 3 * 3 * 3 * 2 = 1296 snapshots, so any work a test does per path
    // is multiplied by that.
    for (const auto clip : { Clip { 0, 0 }, Clip { 0, 1 }, Clip { 1, 0 }, Clip { 2, 0 }, Clip { 3, 0 }, Clip { 4, 0 } })
        for (int mixPost = 0; mixPost < 2; ++mixPost)
            for (int o2Post = 0; o2Post < 2; ++o2Post)
                for (int msMode = 0; msMode < 3; ++msMode)
                    for (int attack = 0; attack < 3; ++attack)
                        for (int release = 0; release < 3; ++release)
                            for (int extSc = 0; extSc < 2; ++extSc)
                            {
                                RoutingSnapshot s;
                                s.clipPos = clip.pos, s.clipRawToSc = clip.rawToSc, s.mixPost = mixPost, s.o2Post = o2Post;
                                s.msMode = msMode, s.attackMode = attack, s.releaseMode = release, s.extSc = extSc;
                                all.push_back (s);
                            }
    return all;
}

// Prints each field that everyPath() varies, so a failure message identifies one exact snapshot,
// for example "clip 0>S/C mixPost 1 o2Post 0 ms 2 atk 0 rls 1 extSc 0".
juce::String describe (const RoutingSnapshot& s)
{
    return "clip " + juce::String (s.clipPos) + (s.clipRawToSc != 0 ? ">S/C" : "") + " mixPost " + juce::String (s.mixPost)
           + " o2Post " + juce::String (s.o2Post) + " ms " + juce::String (s.msMode) + " atk " + juce::String (s.attackMode)
           + " rls " + juce::String (s.releaseMode) + " extSc " + juce::String (s.extSc);
}

// The drawn shapes that a point can hit, with their stages.
std::vector<std::pair<juce::Rectangle<float>, int>> shapesOf (const PatchbayLayout& l, const RoutingSnapshot& s)
{
    std::vector<std::pair<juce::Rectangle<float>, int>> shapes;
    for (const auto& slot : l.slots)
        shapes.push_back ({ slot.bounds(), slot.stage });
    // The detector row's slots are separate members and are not part of l.slots.
    for (const auto* slot : { &l.scInSlot, &l.scClipSlot, &l.scHpfSlot, &l.scEqSlot })
        shapes.push_back ({ slot->bounds(), slot->stage });
    // The layout fills in parkedClip at other positions too, but it counts as a shape only while
    // the clipper is unplugged.
    if (s.clipPos == 4)
        shapes.push_back ({ l.parkedClip, st::clipper });
    return shapes;
}

// The stage order of the audio row.
std::vector<int> expectedOrder (const RoutingSnapshot& s)
{
    // A movable stage is listed at each place it could take, whether or not it is there now: the
    // clipper three times in all and O2 on both sides of the mix. With 11 entries here, 5 in the
    // middle and 5 at the end, the row has the 21 slots that the tests expect.
    std::vector<int> order { st::in, st::trimIn, st::midSide, st::wetPolarity, st::clipper, st::txIn, st::inEq,
                             st::compressor, st::soul, st::clipper, st::txOut };
    const std::vector<int> pre { st::o2, st::mix, st::o2, st::clipper, st::mainOut };
    const std::vector<int> post { st::clipper, st::mainOut, st::o2, st::mix, st::o2 };
    // mixPost moves the O2 and mix group from before the clipper and main output to after them.
    // The number of slots stays the same, so indexes outside this middle part do not shift.
    const auto& middle = s.mixPost != 0 ? post : pre;
    order.insert (order.end(), middle.begin(), middle.end());
    order.insert (order.end(), { st::limiter, st::decode, st::match, st::trimOut, st::output });
    return order;
}
} // namespace

TEST (PatchbayLayout, TheDefaultRowSitsAtItsPlaces)
{
    RoutingSnapshot s; // clipper after the compressor, MIX POST, O2 POST
    const auto l = routing::layoutPatchbay (s);
    ASSERT_EQ (l.slots.size(), 21u);

    float sum = 0.0f;
    // Adds the width of the places, which can be larger than w, the width of the shape drawn in
    // them.
    for (const auto& slot : l.slots)
        sum += slot.width;
    EXPECT_FLOAT_EQ (sum, 918.0f);

    EXPECT_EQ (l.slot (l.inIndex).bounds(), juce::Rectangle<float> (16.0f, 49.0f, 16.0f, 16.0f));
    // The row spans 1151 - 16 = 1135 units and the places take 918, which leaves 217 for 20 gaps,
    // or 10.85 each. The first slot ends at 32, so the next starts at 42.85.
    EXPECT_NEAR (l.slot (1).x, 42.85f, 1e-3f);
    EXPECT_NEAR (l.slot (l.compIndex).x, 343.95f, 1e-3f);
    EXPECT_FLOAT_EQ (l.slot (l.compIndex).w, 98.0f);
    EXPECT_EQ (l.slot (9).stage, st::clipper);
    EXPECT_EQ (l.slot (9).kind, PatchbaySlot::box);
    EXPECT_NEAR (l.slot (9).x, 519.65f, 1e-3f);
    const auto out = l.slot (l.outputIndex);
    EXPECT_NEAR (out.x, 1089.0f, 1e-3f);
    // 30 + 54 / 2 = 57, the same centre line as the input slot at 49 + 16 / 2.
    EXPECT_FLOAT_EQ (out.y, 30.0f);
    EXPECT_NEAR (out.right(), 1151.0f, 1e-3f);
    EXPECT_FLOAT_EQ (out.h, 54.0f);
}

TEST (PatchbayLayout, ADetectorOrUnpluggedClipperLeavesABoxWidePlaceWithASocket)
{
    for (const auto pos : { 3, 4 })
    {
        RoutingSnapshot s;
        s.clipPos = pos;
        const auto l = routing::layoutPatchbay (s);
        // Index 9 is the clipper's place after the compressor, the one that holds its box in the
        // default row.
        const auto& place = l.slot (9);
        EXPECT_EQ (place.kind, PatchbaySlot::socket) << pos;
        // The place keeps its 50 units although the socket drawn in it is 18 wide, so the rest of
        // the row does not move when the clipper leaves.
        EXPECT_FLOAT_EQ (place.width, 50.0f) << pos;
        EXPECT_FLOAT_EQ (place.w, 18.0f) << pos;
        // At position 3 the box sits in the detector row. At 4 it is in neither row, and both
        // places show a socket.
        EXPECT_EQ (l.scClipSlot.kind, pos == 3 ? PatchbaySlot::box : PatchbaySlot::socket) << pos;
        EXPECT_GE (l.scClipSlot.x, 70.0f) << "never left of x 70";
        const auto t = l.slot (l.txOutIndex);
        EXPECT_FLOAT_EQ (l.parkedClip.getCentreX(), t.centreX()) << pos;
    }
}

TEST (PatchbayLayout, InvariantsHoldForEveryPath)
{
    // The area reaches from x 8 to 1159 and down to footerY. This variable shares its name with
    // the namespace, but patchbay::rowRight and the like still work below, since a name before ::
    // is never looked up as a variable.
    const juce::Rectangle<float> patchbay { 8.0f, 4.0f, 1151.0f, patchbay::footerY - 4.0f };
    for (const auto& s : everyPath())
    {
        const auto label = describe (s);
        const auto l = routing::layoutPatchbay (s);
        // Stops the test on a wrong count, because the checks below index into the slots.
        ASSERT_EQ (l.slots.size(), 21u) << label;

        // Stages in path order, and the indexes point at their stages.
        std::vector<int> stages;
        for (const auto& slot : l.slots)
            stages.push_back (slot.stage);
        EXPECT_EQ (stages, expectedOrder (s)) << label;
        EXPECT_EQ (l.slot (l.msIndex).stage, st::midSide);
        EXPECT_EQ (l.slot (l.clipRawIndex).stage, st::clipper);
        EXPECT_EQ (l.slot (l.mixIndex).stage, st::mix);
        EXPECT_EQ (l.slot (l.decodeIndex).stage, st::decode);
        EXPECT_EQ (l.slot (l.trimOutIndex).stage, st::trimOut);
        EXPECT_EQ (l.slot (l.matchIndex).stage, st::match);
        EXPECT_NEAR (l.slot (l.outputIndex).right(), patchbay::rowRight, 1e-3f) << label;

        // Exactly one box for each placed movable stage.
        int clipBoxes = 0, o2Boxes = 0;
        for (const auto& slot : l.slots)
        {
            clipBoxes += slot.stage == st::clipper && slot.kind == PatchbaySlot::box ? 1 : 0;
            o2Boxes += slot.stage == st::o2 && slot.kind == PatchbaySlot::box ? 1 : 0;
        }
        // Positions 0 to 2 are the clipper's places in the audio row. Positions 3 and 4 take it
        // out of the row, so no box may be left there.
        EXPECT_EQ (clipBoxes, s.clipPos <= 2 ? 1 : 0) << label;
        EXPECT_EQ (o2Boxes, 1) << label;

        // Inside the patchbay, no two shapes overlapping.
        const auto shapes = shapesOf (l, s);
        for (size_t i = 0; i < shapes.size(); ++i)
        {
            EXPECT_TRUE (patchbay.contains (shapes[i].first)) << label << " shape " << i;
            // Starting at i + 1 tests each pair once. Shapes that merely share an edge do not
            // intersect, so they pass.
            for (size_t j = i + 1; j < shapes.size(); ++j)
                EXPECT_FALSE (shapes[i].first.intersects (shapes[j].first)) << label << " shapes " << i << ", " << j;
        }

        // Every audio cable runs forwards between the sockets of two neighbours.
        for (size_t i = 0; i + 1 < l.slots.size(); ++i)
            EXPECT_LT (l.slots[i].right(), l.slots[i + 1].x) << label << " cable " << i;
        // The detector row runs forwards too, and ends left of the compressor's key input.
        EXPECT_LT (l.scInSlot.right(), l.scClipSlot.x) << label;
        EXPECT_LT (l.scClipSlot.right(), l.scHpfSlot.x) << label;
        EXPECT_LT (l.scHpfSlot.right(), l.scEqSlot.x) << label;
        EXPECT_LT (l.detectorEnd.x, l.detectorEntry.x) << label;
        EXPECT_GT (l.scClipSlot.x, l.detectorTap.x) << label;

        // Each shape answers its stage at its centre.
        for (const auto& [r, stage] : shapes)
            EXPECT_EQ (routing::stageAt (l, s, r.getCentre()), stage) << label << " " << r.toString();
        // The mod box and the two marks are not in the shapes list, so they are checked
        // separately.
        EXPECT_EQ (routing::stageAt (l, s, l.modBox.getCentre()), st::mod) << label;
        // With its mode off the mark does not answer, and the same point belongs to the compressor
        // box around it.
        EXPECT_EQ (routing::stageAt (l, s, l.attackMark.getCentre()), s.attackMode != 0 ? st::autoAttack : st::compressor)
            << label;
        EXPECT_EQ (routing::stageAt (l, s, l.releaseMark.getCentre()),
                   s.releaseMode != 0 ? st::autoRelease : st::compressor)
            << label;

        // Nothing answers away from the shapes and the cable rows.
        for (float y = 0.0f; y < 200.0f; y += 2.5f)
            for (float x = 0.0f; x < 1167.0f; x += 7.0f)
            {
                const juce::Point<float> p { x, y };
                bool nearShape = false;
                // The margin leaves out points close to an edge, where the hit test may still
                // answer for the shape.
                for (const auto& shape : shapes)
                    nearShape = nearShape || shape.first.expanded (3.0f).contains (p);
                const auto nearRow = [y] (float row, float reach) { return std::abs (y - row) < reach; };
                // The cable rows are left out over their full width, because what they answer
                // depends on x and on the mode. CableRowsAnswerTheirStages covers them.
                const auto onCableRow = nearRow (patchbay::dryRowY, 5.0f) || nearRow (patchbay::deltaRowY, 5.0f)
                                        || nearRow (patchbay::listenRowY, 5.0f) || nearRow (patchbay::otherHalfRowY, 5.0f)
                                        || nearRow (patchbay::detectorY, 6.0f);
                if (! nearShape && ! onCableRow)
                    ASSERT_EQ (routing::stageAt (l, s, p), -1) << label << " at " << p.toString();
            }
    }
}

TEST (PatchbayLayout, CableRowsAnswerTheirStages)
{
    RoutingSnapshot s;
    auto l = routing::layoutPatchbay (s);
    const auto mix = l.slot (l.mixIndex);
    const auto outRight = l.slot (l.outputIndex).right();
    // Captures l and s by reference, so the same lambda tests the new layout after both are
    // changed below.
    const auto at = [&] (float x, float y) { return routing::stageAt (l, s, { x, y }); };

    EXPECT_EQ (at (l.encodeTap.x, 20.0f), st::dry);
    EXPECT_EQ (at (mix.x - 1.0f, 20.0f), st::dry);
    // Row 20 changes its answer along the way: dry up to the mix, delta near the output, and
    // nothing past the output's right edge.
    EXPECT_EQ (at (outRight - 20.0f, 20.0f), st::delta);
    EXPECT_EQ (at (outRight + 1.0f, 20.0f), -1);
    EXPECT_EQ (at (600.0f, 11.0f), -1) << "row 11 only in MID or SIDE";
    EXPECT_EQ (at (600.0f, 155.0f), -1) << "row 155 only in MID or SIDE";
    EXPECT_EQ (at (l.detectorEnd.x + 50.0f, 143.0f), st::listen);
    EXPECT_EQ (at (l.scInSlot.right() + 5.0f, 116.0f), st::scHpf);
    EXPECT_EQ (at (600.0f, 180.0f), -1);

    s.msMode = 1;
    s.extSc = 1;
    // A layout belongs to the snapshot it was made from, so it has to be rebuilt after the fields
    // change and before the next hit test.
    l = routing::layoutPatchbay (s);
    EXPECT_EQ (at (600.0f, 11.0f), st::delta);
    // x = 3 lies left of the first slot, which starts at 16, so this row answers beyond the ends
    // of the cable drawn in it.
    EXPECT_EQ (at (3.0f, 155.0f), st::otherHalf);
    // The same point answered scHpf above. With the external side chain on, that stretch of cable
    // belongs to scIn.
    EXPECT_EQ (at (l.scInSlot.right() + 5.0f, 116.0f), st::scIn);
}

TEST (PatchbayLayout, TapsFollowTheDetectorSource)
{
    RoutingSnapshot s;
    auto l = routing::layoutPatchbay (s);
    EXPECT_EQ (l.detectorTap, l.encodeTap) << "DI taps after the M/S box";
    EXPECT_LT (l.dryTap.x, l.encodeTap.x);

    s.msMode = 2;
    l = routing::layoutPatchbay (s);
    // The slot before the raw clipper is wet polarity, so in this mode the tap must fall in the
    // gap between the two.
    EXPECT_GT (l.detectorTap.x, l.slot (l.clipRawIndex - 1).right()) << "after WET POLARITY";
    EXPECT_LT (l.detectorTap.x, l.slot (l.clipRawIndex).x);

    // The snapshot still has msMode 2 from above, so the raw clipper feeding the detector has to
    // win over the tap position just checked.
    s.clipPos = 0, s.clipRawToSc = 1;
    l = routing::layoutPatchbay (s);
    EXPECT_GT (l.detectorTap.x, l.slot (l.clipRawIndex).right()) << "after the RAW clipper";
}

TEST (PatchbayLayout, HelpKeysNameWhatIsUnderThePoint)
{
    RoutingSnapshot s;
    s.attackMode = 1;
    s.o2Post = 0; // O2 box before MIX, a socket after it
    const auto l = routing::layoutPatchbay (s);
    const auto key = [&] (juce::Point<float> p) { return routing::helpKeyAt (l, s, p); };
    // Returns the first slot that has both the stage and the kind, since one stage can have a box
    // and sockets at once. The fallback point lies outside the patchbay, so a missing slot does
    // not land on some other shape.
    const auto centreOf = [&] (int stage, int kind) {
        for (const auto& slot : l.slots)
            if (slot.stage == stage && slot.kind == kind)
                return slot.bounds().getCentre();
        return juce::Point<float> (-100.0f, -100.0f);
    };

    EXPECT_EQ (key ({ 100.0f, 170.0f }), "tt_rt_path");
    EXPECT_EQ (key ({ 900.0f, 190.0f }), "tt_rt_legend");
    EXPECT_EQ (key (l.modBox.getCentre()), "modvin");
    // The two marks show both cases: attackMode is 1, so its mark has a key of its own, while the
    // release mark falls through to the compressor.
    EXPECT_EQ (key (l.attackMark.getCentre()), "tt_rt_autoatk");
    EXPECT_EQ (key (l.releaseMark.getCentre()), "tt_rt_comp") << "no release mode, no mark";
    EXPECT_EQ (key (l.linkBox.getCentre()), "tt_rt_link");
    EXPECT_EQ (key (l.detectorEntry), "tt_rt_detector");
    EXPECT_EQ (key ({ l.scInSlot.right() + 4.0f, 116.0f }), "tt_rt_detector");
    EXPECT_EQ (key (l.scInSlot.bounds().getCentre()), "tt_rt_scin");
    EXPECT_EQ (key (l.scHpfSlot.bounds().getCentre()), "tt_rt_schpf");
    EXPECT_EQ (key (l.scEqSlot.bounds().getCentre()), "tt_rt_sceq");
    EXPECT_EQ (key (l.slot (l.inIndex).bounds().getCentre()), "tt_rt_in");
    EXPECT_EQ (key (l.slot (l.msIndex).bounds().getCentre()), "msbtn");
    EXPECT_EQ (key (l.slot (l.mixIndex).bounds().getCentre()), "mix");
    EXPECT_EQ (key (l.slot (l.matchIndex).bounds().getCentre()), "tt_rt_match");
    // One stage gives two keys: the box explains the stage itself and the empty socket names the
    // position control.
    EXPECT_EQ (key (centreOf (st::o2, PatchbaySlot::box)), "tt_rt_o2");
    EXPECT_EQ (key (centreOf (st::o2, PatchbaySlot::socket)), "o2pos");
    EXPECT_EQ (key (centreOf (st::clipper, PatchbaySlot::socket)), "tt_rt_clip");

    const auto out = l.slot (l.outputIndex);
    // The flip area is a small part of the output box. It holds a point 4 units left of the
    // centre, but not one 20 units to the right or one 4 units below the top edge.
    EXPECT_EQ (key ({ out.centreX() - 4.0f, out.centreY() }), "tt_rt_outflip");
    EXPECT_EQ (key ({ out.centreX() + 20.0f, out.centreY() }), "tt_rt_out");
    EXPECT_EQ (key ({ out.centreX(), out.y + 4.0f }), "tt_rt_out");
    EXPECT_EQ (key ({ 600.0f, 100.0f }), "");
}

TEST (PatchbayLayout, CablesPassNoBoxOnTheirWay)
{
    struct Cable
    {
        const char* name;
        juce::Path path;
    };
    for (const auto& s : everyPath())
    {
        const auto label = describe (s);
        const auto l = routing::layoutPatchbay (s);
        const auto shapes = shapesOf (l, s);
        const auto& ms = l.slot (l.msIndex);
        const auto& mix = l.slot (l.mixIndex);
        const auto& out = l.slot (l.outputIndex);
        const auto& decode = l.slot (l.decodeIndex);
        const auto& in = l.slot (l.inIndex);

        std::vector<Cable> cables;
        // The end points are rebuilt here from the slots and taps, so a cable that gets new ends
        // in the drawing needs the same change in this list.
        cables.push_back ({ "DRY", routing::makeBracketPath (l.encodeTap, patchbay::dryRowY, { mix.centreX(), mix.y }, 6.0f) });
        cables.push_back ({ "LISTEN", routing::makeBracketPath (l.detectorEnd, patchbay::listenRowY,
                                                                { out.centreX(), out.y + out.h }, 6.0f) });
        cables.push_back ({ "BYPASS", routing::makeBracketPath ({ in.centreX(), in.y }, patchbay::deltaRowY,
                                                                { out.right() - 8.0f, out.y }, 6.0f) });
        // These two cables exist only in MID or SIDE, the modes in which rows 11 and 155 answer a
        // hit test.
        if (s.msMode != 0)
        {
            cables.push_back ({ "DELTA", routing::makeBracketPath (l.dryTap, patchbay::deltaRowY, { out.centreX(), out.y }, 6.0f) });
            cables.push_back ({ "OTHER HALF", routing::makeBracketPath ({ ms.centreX(), ms.y + ms.h }, patchbay::otherHalfRowY,
                                                                        { decode.centreX(), decode.y + decode.h }, 6.0f) });
        }
        // Runs vertically from the tap to the detector row and then along it to the left edge of
        // the clipper's slot there.
        juce::Path feed;
        feed.startNewSubPath (l.detectorTap);
        feed.lineTo (l.detectorTap.x, patchbay::detectorY);
        feed.lineTo (l.scClipSlot.x, patchbay::detectorY);
        cables.push_back ({ "detector feed", feed });
        // The cables join the right edge of one slot to the left edge of the next, 20 of them for
        // 21 slots.
        for (size_t i = 0; i + 1 < l.slots.size(); ++i)
            cables.push_back ({ "audio", routing::makeSagPath ({ l.slots[i].right(), patchbay::audioY },
                                                               { l.slots[i + 1].x, patchbay::audioY }, 0.0f) });

        for (const auto& cable : cables)
        {
            // Points every unit or closer along the flattened cable.
            std::vector<juce::Point<float>> points;
            // Turns curves into straight segments that stay within 0.2 units of the path, so the
            // sampling below only has to deal with lines.
            for (juce::PathFlatteningIterator it (cable.path, {}, 0.2f); it.next();)
            {
                const juce::Line<float> segment (it.x1, it.y1, it.x2, it.y2);
                // A segment of length 2.5 gets 3 steps, with points about 0.83 apart. The minimum
                // of 1 avoids dividing by zero when a segment has no length.
                const auto steps = juce::jmax (1, (int) std::ceil (segment.getLength()));
                // Running up to and including steps puts both ends of the segment in the list.
                for (int k = 0; k <= steps; ++k)
                    points.push_back (segment.getPointAlongLineProportionally ((float) k / (float) steps));
            }
            ASSERT_FALSE (points.empty());
            for (const auto& [r, stage] : shapes)
            {
                // A cable ends on the edge of its slot, and contains() leaves out the right and
                // bottom edges, so the shape is grown by 1 to be recognised as an end.
                if (r.expanded (1.0f).contains (points.front()) || r.expanded (1.0f).contains (points.back()))
                    continue; // the cable's own end
                // Shrinking by 1 lets a cable graze an edge without counting as a crossing. With
                // points at most a unit apart, a cable cannot jump across even an 18 wide socket
                // unnoticed.
                const auto inner = r.reduced (1.0f);
                for (const auto& point : points)
                    ASSERT_FALSE (inner.contains (point)) << label << ": " << cable.name << " crosses " << r.toString();
            }
        }
    }
}

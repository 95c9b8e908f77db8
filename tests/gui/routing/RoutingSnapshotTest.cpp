// The routing snapshot read from the processor, the stage texts and the one-line path summary.
#include "gui/routing/PatchbayLayout.h"
#include "gui/routing/RoutingSnapshot.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Tweak = std::function<void (RoutingSnapshot&)>;

// Every optional stage off, MIX POST, O2 POST.
RoutingSnapshot plainPath()
{
    // Starts from the record's defaults, where clipPos is 1 and O2 is engaged: a row that sets
    // just clipperActive gets CLIP > OUT, and one that sets just o2Percent to 30 gets O2 in its
    // path.
    RoutingSnapshot s;
    // Cleared here, so a row that needs the clipper has to switch it on itself. Setting clipPos
    // alone then leaves the path as it is, which the row with the disengaged clipper checks.
    s.clipperActive = 0;
    return s;
}

// Builds the input of one table row: a new plainPath() with the tweak applied to it. Rows cannot
// affect each other, and a tweak names just the fields that differ from the plain path.
RoutingSnapshot with (const Tweak& tweak)
{
    auto s = plainPath();
    tweak (s);
    return s;
}

// The snapshot and the layout must belong together, so the layout is made from s on the spot. A
// wrong order of MIX, M. OUT or CLIP can therefore come from layoutPatchbay as well as from
// summarisePath.
juce::String summaryOf (const RoutingSnapshot& s) { return routing::summarisePath (s, routing::layoutPatchbay (s)); }

void setParameter (PluginProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    // ASSERT_NE returns from this helper alone. The null pointer is not used below, the failure is
    // recorded with its id, and the calling test goes on.
    ASSERT_NE (parameter, nullptr) << id;
    // Callers pass values in the parameter's own units, such as 120 for hpass. The host call takes
    // 0 to 1, hence the conversion.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

// Rows compare the whole line, so a stage in the wrong place fails just like a missing one. The
// DETECTOR part follows the audio path after six spaces and is left out when the detector has no
// active stage to name.
TEST (RoutingSummary, FollowsTheSwitchesInPathOrder)
{
    struct Case
    {
        const char* name;
        Tweak tweak;
        // Labels follow the state. T. IN and T. OUT turn into TX IN and TX OUT once inClass or
        // outClass is above 0. DI turns into MID or SIDE for msMode 1 or 2, and both modes also
        // put DECODE before TRIM OUT. With expander and soulMod on, COMP reads EXPANDER+MOD.
        const char* summary;
    };
    // clipPos places an engaged clipper: 0 after DI, 1 after COMP, 2 right before M. OUT, 3 on the
    // detector, 4 nowhere. Place 2 moves with the MIX switch: with mixPost 0 the order is MIX >
    // CLIP > M. OUT, so the dry is clipped too. clipRawToSc adds CLIP to the detector as long as
    // the own input drives it; a connected external sidechain takes its place. O2 goes before or
    // after MIX by o2Post, wherever MIX stands.
    const Case cases[] {
        { "defaults, all optional stages off", [] (RoutingSnapshot&) {},
          "TRIM IN > DI > T. IN > COMP > T. OUT > M. OUT > MIX > TRIM OUT" },
        { "MIX PRE swaps MIX and M. OUT", [] (RoutingSnapshot& s) { s.mixPost = 0; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > MIX > M. OUT > TRIM OUT" },
        { "clipper RAW", [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 0; },
          "TRIM IN > DI > CLIP > T. IN > COMP > T. OUT > M. OUT > MIX > TRIM OUT" },
        { "clipper after the compressor", [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 1; },
          "TRIM IN > DI > T. IN > COMP > CLIP > T. OUT > M. OUT > MIX > TRIM OUT" },
        { "clipper at MAIN OUT, MIX POST", [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 2; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > CLIP > M. OUT > MIX > TRIM OUT" },
        { "clipper at MAIN OUT, MIX PRE", [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 2, s.mixPost = 0; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > MIX > CLIP > M. OUT > TRIM OUT" },
        { "clipper on the detector", [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 3; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > M. OUT > MIX > TRIM OUT      DETECTOR: CLIP" },
        { "clipper unplugged", [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 4; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > M. OUT > MIX > TRIM OUT" },
        { "a disengaged clipper in its box adds nothing", [] (RoutingSnapshot& s) { s.clipPos = 0; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > M. OUT > MIX > TRIM OUT" },
        { "RAW > CLIP > S/C on the own input",
          [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 0, s.clipRawToSc = 1; },
          "TRIM IN > DI > CLIP > T. IN > COMP > T. OUT > M. OUT > MIX > TRIM OUT      DETECTOR: CLIP" },
        { "RAW > CLIP > S/C, sidechain on but not connected",
          [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 0, s.clipRawToSc = 1, s.extSc = 1; },
          "TRIM IN > DI > CLIP > T. IN > COMP > T. OUT > M. OUT > MIX > TRIM OUT      DETECTOR: CLIP" },
        { "RAW > CLIP > S/C with a connected external sidechain",
          [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 0, s.clipRawToSc = 1, s.extSc = 1, s.extScConnected = 1; },
          "TRIM IN > DI > CLIP > T. IN > COMP > T. OUT > M. OUT > MIX > TRIM OUT      DETECTOR: EXT S/C" },
        { "side-chain with filter and EQ",
          [] (RoutingSnapshot& s) { s.extSc = 1, s.extScConnected = 1, s.hpfOn = 1, s.scEq2 = 1; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > M. OUT > MIX > TRIM OUT      DETECTOR: EXT S/C > HPF > EQ" },
        { "side-chain switched on without a bus", [] (RoutingSnapshot& s) { s.extSc = 1; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > M. OUT > MIX > TRIM OUT" },
        { "MID decodes", [] (RoutingSnapshot& s) { s.msMode = 1; },
          "TRIM IN > MID > T. IN > COMP > T. OUT > M. OUT > MIX > DECODE > TRIM OUT" },
        { "SIDE decodes", [] (RoutingSnapshot& s) { s.msMode = 2, s.msSolo = 1; },
          "TRIM IN > SIDE > T. IN > COMP > T. OUT > M. OUT > MIX > DECODE > TRIM OUT" },
        { "O2 POST", [] (RoutingSnapshot& s) { s.o2Percent = 30; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > M. OUT > MIX > O2 > TRIM OUT" },
        { "O2 PRE", [] (RoutingSnapshot& s) { s.o2Percent = 30, s.o2Post = 0; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > M. OUT > O2 > MIX > TRIM OUT" },
        { "O2 PRE with MIX PRE", [] (RoutingSnapshot& s) { s.o2Percent = 30, s.o2Post = 0, s.mixPost = 0; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > O2 > MIX > M. OUT > TRIM OUT" },
        { "O2 POST with MIX PRE", [] (RoutingSnapshot& s) { s.o2Percent = 30, s.mixPost = 0; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > MIX > O2 > M. OUT > TRIM OUT" },
        { "a disengaged O2 adds nothing", [] (RoutingSnapshot& s) { s.o2Percent = 30, s.o2Active = 0; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > M. OUT > MIX > TRIM OUT" },
        { "limiter", [] (RoutingSnapshot& s) { s.limiter = 1; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > M. OUT > MIX > LMTR > TRIM OUT" },
        { "colour stages",
          [] (RoutingSnapshot& s) { s.inClass = 1, s.outClass = 2, s.inEq1 = 1, s.expander = 1, s.soulMod = 1, s.soul = 30; },
          "TRIM IN > DI > TX IN > EQ > EXPANDER+MOD > SOUL > TX OUT > M. OUT > MIX > TRIM OUT" },
        { "DELTA, LISTEN, BYPASS and polarity leave the path",
          [] (RoutingSnapshot& s) { s.delta = 1, s.listen = 1, s.bypass = 1, s.outFlip = 1, s.wetFlip = 1; },
          "TRIM IN > DI > T. IN > COMP > T. OUT > M. OUT > MIX > TRIM OUT" },
    };
    // Several rows expect the same line, so the name is what tells them apart in a failure. The
    // last row sets five output switches together and must still give the plain path.
    for (const auto& c : cases)
        EXPECT_EQ (summaryOf (with (c.tweak)), c.summary) << c.name;
}

// describeStage() needs no layout, just a snapshot and a stage number. The table has at least one
// row for each stage from 0 to 29, and a new stage needs its own rows as well as a new upper bound
// in the loop at the end.
TEST (RoutingStageTexts, TitlesAndExplanationsFollowTheSnapshot)
{
    struct Case
    {
        const char* name;
        Tweak tweak;
        // The number belongs to the stage and not to its place in the path: MIX is 13 and MAIN OUT
        // is 11 for both settings of mixPost, though the two swap places in the drawing.
        int stage;
        // Some titles change with the state. Stage 7 is COMPRESSOR or EXPANDER, and stage 27 names
        // the half that goes around the unit: SIDE while msMode is 1, MID while it is 2.
        const char* title;
        // Where switches compete, the text shows which one wins. For stage 18 BYPASS comes before
        // LISTEN and LISTEN before DELTA, while outFlip adds its words to the DELTA text and to
        // the plain one.
        const char* explanation;
    };
    // A tweak that does nothing, for rows that describe the plain path. An empty std::function
    // would not do, since calling it in with() throws.
    const auto none = [] (RoutingSnapshot&) {};
    // Some texts hang on more than one field. The clipper reads CLIP OFF at position 4 even with
    // clipperActive 0. At position 0 with clipRawToSc the title stays RAW > CLIP > S/C, but once
    // extSc and extScConnected are both 1 the text says that the detector keeps its signal
    // unclipped. The expander row sets link too and expects no mention of it.
    const Case cases[] {
        { "IN", none, 0, "IN", "The plug-in's input, into TRIM IN." },
        { "TRIM IN", none, 1, "TRIM IN", "Clean gain into the unit. The dry for MIX is taken after it." },
        { "TRIM IN with side-chain", [] (RoutingSnapshot& s) { s.extSc = 1; }, 1, "TRIM IN",
          "Clean gain into the unit and into the external sidechain. The dry for MIX is taken after it." },
        { "DI stereo", none, 2, "DI", "The unit works on left and right as they are." },
        { "DI mono", [] (RoutingSnapshot& s) { s.stereo = 0; }, 2, "DI", "Mono: the unit works on the signal as it is." },
        { "MID", [] (RoutingSnapshot& s) { s.msMode = 1; }, 2, "MID",
          "The unit works on the mid as one mono unit. The side goes around it, untouched." },
        { "SIDE", [] (RoutingSnapshot& s) { s.msMode = 2; }, 2, "SIDE",
          "The unit works on the side as one mono unit. The mid goes around it, untouched." },
        { "wet polarity", none, 3, "WET POLARITY", "Not flipped. It flips the wet here, before the clipper." },
        { "wet flipped", [] (RoutingSnapshot& s) { s.wetFlip = 1; }, 3, "WET POLARITY",
          "Flipped. The wet is inverted from here on, the dry is not." },
        { "clipper off", none, 4, "CLIPPER", "Switched off. The signal passes its socket unclipped." },
        { "clipper off but unplugged", [] (RoutingSnapshot& s) { s.clipPos = 4; }, 4, "CLIP OFF",
          "The clipper is unplugged. Nothing is clipped." },
        { "RAW", [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 0; }, 4, "RAW > CLIP",
          "Clips the signal first, before T. IN and the compressor. The detector keeps it unclipped." },
        { "RAW > S/C own input", [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 0, s.clipRawToSc = 1; }, 4,
          "RAW > CLIP > S/C", "Clips the signal first. The compressor and the detector both get it clipped." },
        { "RAW > S/C external",
          [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 0, s.clipRawToSc = 1, s.extSc = 1, s.extScConnected = 1; },
          4, "RAW > CLIP > S/C",
          "Clips the signal first, before T. IN and the compressor. The detector keeps it unclipped." },
        { "CLIP > OUT", [] (RoutingSnapshot& s) { s.clipperActive = 1; }, 4, "CLIP > OUT",
          "Clips after the compressor and SOUL, before T. OUT." },
        { "CLP > MAIN POST", [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 2; }, 4, "CLP > MAIN",
          "Clips the wet after TX OUT, before MAIN OUT and MIX." },
        { "CLP > MAIN PRE", [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 2, s.mixPost = 0; }, 4, "CLP > MAIN",
          "Clips the mix of wet and dry, before MAIN OUT." },
        { "CLIP > S/C", [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 3; }, 4, "CLIP > S/C",
          "Clips the detector only. The audio is not clipped." },
        { "CLIP OFF", [] (RoutingSnapshot& s) { s.clipperActive = 1, s.clipPos = 4; }, 4, "CLIP OFF",
          "The clipper is unplugged. Nothing is clipped." },
        { "TX IN none", none, 5, "TX IN", "No transformer. T. IN is clean gain before the IN EQ." },
        { "TX IN A/B", [] (RoutingSnapshot& s) { s.inClass = 2; }, 5, "TX IN",
          "T. IN drives a Class A/B transformer, before the IN EQ." },
        { "IN EQ", [] (RoutingSnapshot& s) { s.inEq2 = 1; }, 6, "IN EQ",
          "Two bands on the audio, before the compressor. EQ 1 off, EQ 2 on." },
        { "compressor linked", [] (RoutingSnapshot& s) { s.link = 1; }, 7, "COMPRESSOR",
          "Turns the audio down, set by what the detector hears. Linked." },
        { "expander", [] (RoutingSnapshot& s) { s.expander = 1, s.link = 1; }, 7, "EXPANDER",
          "Turns the quiet parts down, set by what the detector hears." },
        { "MOD off", none, 8, "MOD", "SOUL adds mostly 3rd harmonic." },
        { "MOD on", [] (RoutingSnapshot& s) { s.soulMod = 1; }, 8, "MOD",
          "SOUL adds 2nd and 3rd harmonic. Saturation follows the GR." },
        { "SOUL", [] (RoutingSnapshot& s) { s.soul = 42; }, 9, "SOUL", "Mostly 3rd harmonic, at 42 %." },
        { "SOUL with MOD", [] (RoutingSnapshot& s) { s.soul = 7, s.soulMod = 1; }, 9, "SOUL",
          "2nd and 3rd harmonic (MOD on), at 7 %." },
        { "TX OUT A", [] (RoutingSnapshot& s) { s.outClass = 1; }, 10, "TX OUT", "T. OUT drives a Class A transformer." },
        { "TX OUT none", none, 10, "TX OUT", "No transformer. T. OUT is clean gain." },
        { "MAIN OUT POST", none, 11, "MAIN OUT", "Clean gain on the wet, before MIX (MIX POST)." },
        { "MAIN OUT PRE", [] (RoutingSnapshot& s) { s.mixPost = 0; }, 11, "MAIN OUT",
          "Clean gain on the mix, after MIX (MIX PRE)." },
        { "O2 POST", none, 12, "O2 POST", "Works on the mix of wet and dry, after MIX." },
        { "O2 PRE", [] (RoutingSnapshot& s) { s.o2Post = 0; }, 12, "O2 PRE", "Works on the wet only, before MIX." },
        { "O2 off", [] (RoutingSnapshot& s) { s.o2Active = 0; }, 12, "O2", "Switched off. The signal passes its socket." },
        { "MIX POST", [] (RoutingSnapshot& s) { s.mixPercent = 35; }, 13, "MIX POST",
          "Blends the dry back in, 35 % dry. After MAIN OUT." },
        { "MIX PRE", [] (RoutingSnapshot& s) { s.mixPost = 0; }, 13, "MIX PRE", "Blends the dry back in, 0 % dry. Before MAIN OUT." },
        { "limiter on", [] (RoutingSnapshot& s) { s.limiter = 1; }, 14, "LIMITER", "A brickwall limiter after MAIN OUT and MIX." },
        { "limiter off", none, 14, "LIMITER", "Off. The signal passes it." },
        { "DECODE DI", none, 15, "DECODE", "Not used in DI. The signal passes it." },
        { "DECODE MID", [] (RoutingSnapshot& s) { s.msMode = 1; }, 15, "DECODE",
          "The processed mid meets the untouched side again." },
        { "DECODE SIDE solo", [] (RoutingSnapshot& s) { s.msMode = 2, s.msSolo = 1; }, 15, "DECODE",
          "The processed side alone: M/S SOLO mutes the mid." },
        { "MATCH", none, 16, "MATCH", "Reads the level here, before TRIM OUT, and sets TRIM OUT to the bypass level." },
        { "TRIM OUT", none, 17, "TRIM OUT", "Clean gain after everything." },
        { "OUTPUT", none, 18, "OUTPUT", "The processed signal." },
        { "OUTPUT flipped", [] (RoutingSnapshot& s) { s.outFlip = 1; }, 18, "OUTPUT", "The processed signal, polarity flipped." },
        { "OUTPUT DELTA", [] (RoutingSnapshot& s) { s.delta = 1, s.outFlip = 1; }, 18, "OUTPUT",
          "DELTA: input minus output, polarity flipped." },
        { "OUTPUT LISTEN wins over DELTA", [] (RoutingSnapshot& s) { s.delta = 1, s.listen = 1; }, 18, "OUTPUT",
          "LISTEN: the detector signal." },
        { "OUTPUT BYPASS wins", [] (RoutingSnapshot& s) { s.delta = 1, s.listen = 1, s.bypass = 1; }, 18, "OUTPUT",
          "BYPASS: the input, time aligned." },
        { "DRY", none, 19, "DRY", "The input after TRIM IN, delayed to line up, into MIX." },
        { "DRY in MID", [] (RoutingSnapshot& s) { s.msMode = 1; }, 19, "DRY",
          "The input after TRIM IN (the same half), delayed to line up, into MIX." },
        { "S/C IN off", none, 20, "S/C IN", "Off. The unit's own input drives the detector." },
        { "S/C IN not connected", [] (RoutingSnapshot& s) { s.extSc = 1; }, 20, "EXTERNAL S/C",
          "On, but no sidechain is connected. The own input drives it." },
        { "S/C IN connected", [] (RoutingSnapshot& s) { s.extSc = 1, s.extScConnected = 1; }, 20, "EXTERNAL S/C",
          "The sidechain input, after TRIM IN, drives the detector." },
        { "S/C IN connected in SIDE", [] (RoutingSnapshot& s) { s.extSc = 1, s.extScConnected = 1, s.msMode = 2; }, 20,
          "EXTERNAL S/C", "The sidechain input, after TRIM IN, drives the detector, as its mono sum." },
        { "S/C HPF off", none, 21, "S/C HPF", "Off. The detector keeps its lows." },
        { "S/C HPF 2 pole", [] (RoutingSnapshot& s) { s.hpfOn = 1, s.scFilter2Pole = 1; }, 21, "S/C HPF",
          "Cuts lows in the detector only, 2 pole." },
        { "S/C EQ", [] (RoutingSnapshot& s) { s.scEq1 = 1; }, 22, "S/C EQ",
          "Two bands on the detector only. EQ 1 on, EQ 2 off." },
        { "LISTEN off", none, 23, "LISTEN", "Off. Press it to hear the detector." },
        { "LISTEN on", [] (RoutingSnapshot& s) { s.listen = 1; }, 23, "LISTEN", "The output plays the detector signal." },
        { "DELTA DI off", none, 24, "DELTA", "Off. Press it to hear only what the processing changes." },
        { "DELTA DI on", [] (RoutingSnapshot& s) { s.delta = 1; }, 24, "DELTA",
          "The output plays what the processing changes: input after TRIM IN minus output." },
        { "DELTA MID off", [] (RoutingSnapshot& s) { s.msMode = 1; }, 24, "DELTA",
          "Off. In MID or SIDE it takes the full L/R input after TRIM IN." },
        { "DELTA SIDE solo", [] (RoutingSnapshot& s) { s.msMode = 2, s.delta = 1, s.msSolo = 1; }, 24, "DELTA",
          "The full L/R input after TRIM IN minus the output, so the muted half is in it too." },
        { "DELTA MID on", [] (RoutingSnapshot& s) { s.msMode = 1, s.delta = 1; }, 24, "DELTA",
          "The full L/R input after TRIM IN minus the output." },
        { "POLARITY", none, 25, "POLARITY", "Not flipped." },
        { "POLARITY flipped", [] (RoutingSnapshot& s) { s.outFlip = 1; }, 25, "POLARITY", "The whole output is flipped." },
        { "BYPASS off", none, 26, "BYPASS", "Off. The signal runs through the unit." },
        { "BYPASS on", [] (RoutingSnapshot& s) { s.bypass = 1; }, 26, "BYPASS", "The output is the input, time aligned." },
        { "OTHER HALF DI", none, 27, "OTHER HALF", "Only in MID or SIDE." },
        { "OTHER HALF of MID", [] (RoutingSnapshot& s) { s.msMode = 1; }, 27, "SIDE",
          "Goes around the unit untouched, delayed to line up." },
        { "OTHER HALF of SIDE solo", [] (RoutingSnapshot& s) { s.msMode = 2, s.msSolo = 1; }, 27, "MID", "Muted by M/S SOLO." },
        { "attack as dialed", none, 28, "AUTO", "Attack as dialed." },
        { "attack AUTO", [] (RoutingSnapshot& s) { s.attackMode = 1; }, 28, "AUTO", "Auto attack on." },
        { "attack GROOVE", [] (RoutingSnapshot& s) { s.attackMode = 2; }, 28, "GROOVE", "Groove on attack." },
        { "release as dialed", none, 29, "AUTO", "Release as dialed." },
        { "release AUTO", [] (RoutingSnapshot& s) { s.releaseMode = 1; }, 29, "AUTO", "Auto release on." },
        { "release GROOVE", [] (RoutingSnapshot& s) { s.releaseMode = 2; }, 29, "GROOVE", "Groove on release." },
    };
    for (const auto& c : cases)
    {
        // Title and explanation come back together but are checked apart, so a failure shows which
        // of the two is wrong.
        const auto text = routing::describeStage (with (c.tweak), c.stage);
        EXPECT_EQ (text.title, c.title) << c.name;
        EXPECT_EQ (text.explanation, c.explanation) << c.name;
    }

    // These are the numbers right below and right above the valid range. -1 also stands for no
    // stage in the link triples, so asking for it has to give empty texts.
    for (const auto outside : { -1, 30 })
    {
        const auto text = routing::describeStage (plainPath(), outside);
        EXPECT_TRUE (text.title.isEmpty() && text.explanation.isEmpty()) << outside;
    }
}

TEST (RoutingSnapshotRead, SnapshotsDifferWhenAnyFieldDiffers)
{
    const RoutingSnapshot a;
    // Two default records must be equal first. Otherwise the inequality checks in the loop would
    // pass without proving anything.
    EXPECT_EQ (a, RoutingSnapshot {});
    for (int i = 0; i < RoutingSnapshot::fieldCount; ++i)
    {
        // A copy of the plain values. It gets the same change as b below and is then what b has to
        // report.
        auto values = a.values();
        // Made anew in each round, so that exactly one field differs from a.
        RoutingSnapshot b;
        // Change field i through the record's own layout.
        auto* fields = reinterpret_cast<int*> (&b);
        // This relies on the record holding nothing but ints, in the order in which values() lists
        // them. For i = 2 the third int goes up by 1 here and values[2] goes up by 1 below. A
        // member of another type, or another order in values(), would make the two disagree.
        fields[i] += 1;
        values[(size_t) i] += 1;
        // Fails when values() leaves out a field, lists one twice or lists it in another place.
        EXPECT_EQ (b.values(), values) << i;
        // Fails when the comparison passes over field i, which would let two different states
        // count as the same.
        EXPECT_NE (a, b) << i;
    }
}

// One processor is changed step by step. Parameters keep their values from one step to the next,
// so a moved block can change what a later check sees.
TEST (RoutingSnapshotRead, ReadsTheProcessorsSwitches)
{
    PluginProcessor processor;
    // Takes a new snapshot on each call. A snapshot is a record of ints and does not follow the
    // processor after it was read.
    const auto read = [&processor] { return routing::readRoutingSnapshot (processor); };

    struct ClipCase
    {
        // Half steps have a meaning of their own: 0.5 is position 0 with the clipped signal on the
        // detector too, and 2.5 is unplugged, the same position 4 that 4.0 gives.
        float value;
        int clipPos, rawToSc;
    };
    // 0.5 comes before 0.0, so the second row also shows clipRawToSc going back to 0 while clipPos
    // stays 0. Plain rounding or cutting off the fraction would fail here, as 2.5 would become 2
    // or 3 instead of 4.
    for (const auto& c : { ClipCase { 0.5f, 0, 1 }, ClipCase { 0.0f, 0, 0 }, ClipCase { 2.0f, 2, 0 },
                           ClipCase { 2.5f, 4, 0 }, ClipCase { 3.0f, 3, 0 }, ClipCase { 4.0f, 4, 0 } })
    {
        setParameter (processor, "clipposbtn", c.value);
        EXPECT_EQ (read().clipPos, c.clipPos) << c.value;
        EXPECT_EQ (read().clipRawToSc, c.rawToSc) << c.value;
    }

    // The link parameter stays at 1 through this block, and it is the reading that masks it. In
    // SIDE the snapshot reports 0, and back in DI it reports 1 without link being set again.
    setParameter (processor, "msbtn", 2.0f);
    setParameter (processor, "link", 1.0f);
    EXPECT_EQ (read().msMode, 2);
    EXPECT_EQ (read().link, 0) << "no link in MID or SIDE";
    setParameter (processor, "msbtn", 0.0f);
    EXPECT_EQ (read().link, 1);

    // o2 and mix are fractions and are read as whole percent, while soul is on a percent scale
    // already. 0.254 is 25.4 % and reads 25, 0.6 reads 60, and 33.4 reads 33. The stage texts
    // print such whole numbers, as in "35 % dry".
    setParameter (processor, "o2", 0.254f);
    setParameter (processor, "mix", 0.6f);
    setParameter (processor, "soul", 33.4f);
    EXPECT_EQ (read().o2Percent, 25);
    EXPECT_EQ (read().mixPercent, 60);
    EXPECT_EQ (read().soul, 33);

    // Both AUTO switches are cleared first, because attack GROOVE shows through only while its
    // AUTO is off: it reads 2 here and changes to 1 as soon as autoat is on.
    setParameter (processor, "autoat", 0.0f);
    setParameter (processor, "autorl", 0.0f);
    setParameter (processor, "qv_z47_attackgroove_btn", 1.0f);
    EXPECT_EQ (read().attackMode, 2);
    setParameter (processor, "autoat", 1.0f);
    EXPECT_EQ (read().attackMode, 1) << "AUTO wins over GROOVE";
    // autorl was cleared above and autoat is on by now, so the 2 also shows that the attack's AUTO
    // has no say over the release mode.
    setParameter (processor, "qv_z47_releasegroove_btn", 1.0f);
    EXPECT_EQ (read().releaseMode, 2);

    // hpfOn needs the stage engaged and a high enough frequency at the same time. Engaged at 9
    // reads 0, engaged at 120 reads 1, and disengaged with 120 still set reads 0 again.
    processor.setStageEngaged ("hpass", true);
    setParameter (processor, "hpass", 9.0f);
    EXPECT_EQ (read().hpfOn, 0) << "below 10 Hz the filter counts as off";
    setParameter (processor, "hpass", 120.0f);
    EXPECT_EQ (read().hpfOn, 1);
    processor.setStageEngaged ("hpass", false);
    EXPECT_EQ (read().hpfOn, 0);

    // Engagement is kept apart from the parameter values. o2 still holds 0.254 and the clipper its
    // last position, yet both have to read as inactive.
    processor.setStageEngaged ("o2", false);
    processor.setStageEngaged ("clipper", false);
    EXPECT_EQ (read().o2Active, 0);
    EXPECT_EQ (read().clipperActive, 0);

    // extSc reports the switch alone. Whether a bus really feeds the detector is the separate
    // field extScConnected, and the texts need both to tell "Off" from "On, but no sidechain is
    // connected".
    setParameter (processor, "sidechain", 1.0f);
    EXPECT_EQ (read().extSc, 1);
    EXPECT_EQ (read().stereo, 1);
}

TEST (RoutingSnapshotRead, AMonoBusIsDiWithoutLinkAndADisabledSidechainIsNotConnected)
{
    PluginProcessor processor;
    // MID and link are switched on before the buses change, so the zeros for msMode and link below
    // cannot simply be the parameters' own values.
    setParameter (processor, "msbtn", 1.0f);
    setParameter (processor, "link", 1.0f);

    // Entries go by bus order: the main input, then the sidechain. The sidechain is listed as
    // disabled and not left out, since JUCE expects one entry for each bus the processor has.
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (juce::AudioChannelSet::mono());
    buses.inputBuses.add (juce::AudioChannelSet::disabled());
    buses.outputBuses.add (juce::AudioChannelSet::mono());
    // Stops here if the processor turns the layout down, because the snapshot would then describe
    // the earlier stereo buses.
    ASSERT_TRUE (processor.setBusesLayout (buses));

    const auto s = routing::readRoutingSnapshot (processor);
    EXPECT_EQ (s.stereo, 0);
    EXPECT_EQ (s.msMode, 0);
    EXPECT_EQ (s.link, 0);
    EXPECT_EQ (s.extScConnected, 0);
    // Carries a reading from a real processor through to the text, where the table above uses
    // hand-made snapshots. If msMode were still 1, stage 2 would speak of the mid instead.
    EXPECT_EQ (routing::describeStage (s, 2).explanation, "Mono: the unit works on the signal as it is.");
}

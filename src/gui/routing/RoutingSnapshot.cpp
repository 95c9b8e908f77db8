/*
 * Condenses the plug-in's parameters, engaged stages and input buses into one flat record of ints,
 * then turns that record into words. The text functions work on the record and never go back to
 * the processor, so titles, explanations and the summary line agree as long as they are given the
 * same snapshot. Comparing two records tells a caller whether the path has changed. The summary
 * also takes a layout, which supplies the order of the stages, while the snapshot decides which of
 * them are named and how.
 */
#include "gui/routing/RoutingSnapshot.h"

#include "gui/routing/PatchbayLayout.h"
#include "processor/PluginProcessor.h"

#include <cmath>

// A field left out here still compiles, because std::array fills the missing tail with 0, but
// operator== would then miss changes in it. The static_assert in the header only checks the
// struct's size against fieldCount, so a new field needs its entry here as well as the higher
// count.
std::array<int, RoutingSnapshot::fieldCount> RoutingSnapshot::values() const
{
    return { bypass,     delta,        listen,     outFlip,    wetFlip,      stereo,     msMode,
             msSolo,     clipPos,      clipperActive, clipRawToSc, inClass, outClass,  inEq1,
             inEq2,      scEq1,        scEq2,      soulMod,    expander,     link,       soul,
             mixPost,    o2Post,       o2Active,   o2Percent,  mixPercent,   limiter,    attackMode,
             releaseMode, extSc,       extScConnected, hpfOn,  scFilter2Pole };
}

namespace routing
{
namespace
{
int flag (bool b) { return b ? 1 : 0; }
// Halves go away from zero, so 0.5 gives 1 and 1.5 gives 2, where a plain cast would cut them to 0
// and 1.
int nearest (float v) { return (int) std::lround (v); }
// Rounds first and clamps after: 1.6 becomes 2, and 3.2 also ends at 2.
int clampedClass (float v) { return juce::jlimit (0, 2, nearest (v)); }

// The half step between positions 0 and 1 is RAW with the detector fed from the clipped signal.
// The tolerance leaves the neighbours alone: 0.46 counts, 0.4 does not.
bool isRawToSidechain (float clipPosition) { return std::abs (clipPosition - 0.5f) < 0.05f; }

int clipPositionOf (float v)
{
    // The half step has to be caught first, since 0.5 equals no whole number and would otherwise
    // end up at 4.
    if (isRawToSidechain (v))
        return 0;
    for (int whole = 0; whole <= 4; ++whole)
        if (v == (float) whole)
            return whole;
    // Values that match no position exactly, such as 2.3 or 7, are treated as the unplugged
    // position.
    return 4;
}

// The last item of a sentence brings its own full stop, so callers add none after it.
juce::String onOff (int on, bool last) { return on != 0 ? (last ? "on." : "on") : (last ? "off." : "off"); }

juce::String classPhrase (int transformerClass)
{
    static const char* const phrases[] { "no transformer", "a Class A transformer", "a Class A/B transformer" };
    // The clamp keeps the index inside the three phrases for whatever int the snapshot holds.
    return phrases[juce::jlimit (0, 2, transformerClass)];
}
} // namespace

// The values are loaded one after another, so a parameter that moves during the pass may show its
// new value only in the next snapshot. The order of assignments matters in one place: stereo comes
// before msMode, and both before link, because the later ones are derived from the earlier.
RoutingSnapshot readRoutingSnapshot (PluginProcessor& processor)
{
    auto& state = processor.valueTreeState;
    // An id without a parameter reads as 0, and so as off, instead of dereferencing null.
    const auto value = [&state] (const char* id) {
        if (auto* raw = state.getRawParameterValue (id))
            return raw->load();
        return 0.0f;
    };
    const auto on = [&value] (const char* id) { return flag (value (id) > 0.5f); };

    // The count is checked before a bus is fetched. Without a main input the pointer stays null,
    // stereo becomes 0 and msMode falls to DI.
    const auto* mainBus = processor.getBusCount (true) > 0 ? processor.getBus (true, 0) : nullptr;
    const auto* sideBus = processor.getBusCount (true) > 1 ? processor.getBus (true, 1) : nullptr;

    RoutingSnapshot s;
    s.bypass = on ("bypss");
    s.delta = on ("delta");
    s.listen = on ("scbtn");
    s.outFlip = on ("mixedphaseflip");
    s.wetFlip = on ("phaseflip");
    s.stereo = flag (mainBus != nullptr && mainBus->getNumberOfChannels() > 1);
    // Mid and side need two channels, so a mono input is reported as DI whatever the button says.
    s.msMode = s.stereo != 0 ? juce::jlimit (0, 2, nearest (value ("msbtn"))) : 0;
    s.msSolo = on ("solomidsidebtn");
    const auto clipPosition = value ("clipposbtn");
    // Both clip fields come from the one loaded value and so cannot disagree: 0.5 gives clipPos 0
    // with clipRawToSc 1, while 0 gives clipPos 0 with clipRawToSc 0.
    s.clipPos = clipPositionOf (clipPosition);
    s.clipperActive = flag (processor.isStageEngaged ("clipper"));
    s.clipRawToSc = flag (isRawToSidechain (clipPosition));
    s.inClass = clampedClass (value ("inclass"));
    s.outClass = clampedClass (value ("outclass"));
    s.inEq1 = on ("ineq1onoff");
    s.inEq2 = on ("ineq2onoff");
    s.scEq1 = on ("sceq1onoff");
    s.scEq2 = on ("sceq2onoff");
    s.soulMod = on ("modvin");
    s.expander = on ("expbtn");
    // Linking only means something between two channels that are both processed, so a switched-on
    // link still reads 0 for mono, MID and SIDE.
    s.link = flag (state.getRawParameterValue ("link") != nullptr && value ("link") > 0.5f && s.stereo != 0
                   && s.msMode == 0);
    s.soul = nearest (value ("soul"));
    s.mixPost = on ("mixpos");
    s.o2Post = on ("o2pos");
    s.o2Active = flag (processor.isStageEngaged ("o2"));
    // Fractions become whole percent: 0.354 gives 35. An amount of 0.004 rounds to 0, which keeps
    // O2 out of the summary.
    s.o2Percent = nearest (value ("o2") * 100.0f);
    s.mixPercent = nearest (value ("mix") * 100.0f);
    s.limiter = on ("brickbtn");
    // AUTO wins when both buttons are on; GROOVE is reported only while auto is off. The release
    // below follows the same rule.
    s.attackMode = on ("autoat") != 0 ? 1 : (on ("qv_z47_attackgroove_btn") != 0 ? 2 : 0);
    s.releaseMode = on ("autorl") != 0 ? 1 : (on ("qv_z47_releasegroove_btn") != 0 ? 2 : 0);
    s.extSc = on ("sidechain");
    // Tells whether a usable sidechain bus exists, independently of the switch in extSc.
    // externalKey() needs both.
    s.extScConnected = flag (sideBus != nullptr && sideBus->isEnabled() && sideBus->getNumberOfChannels() > 0);
    // The value counts as well as the engaged stage: an engaged filter set to 9.9 is still
    // reported as off.
    s.hpfOn = flag (processor.isStageEngaged ("hpass") && value ("hpass") >= 10.0f);
    s.scFilter2Pole = on ("scfilterorder");
    return s;
}

StageText describeStage (const RoutingSnapshot& s, int index)
{
    // These two words hold only in MID or SIDE. In DI half would read "side", so the cases that
    // use them return early when ms is false.
    const juce::String half = s.msMode == 1 ? "mid" : "side";
    const juce::String other = s.msMode == 1 ? "side" : "mid";
    const juce::String flipEnd = s.outFlip != 0 ? ", polarity flipped." : ".";
    const bool ms = s.msMode != 0;

    switch (index)
    {
        case stage::in: return { "IN", "The plug-in's input, into TRIM IN." };
        case stage::trimIn:
            return { "TRIM IN", s.extSc != 0
                                    ? "Clean gain into the unit and into the external sidechain. The dry for MIX is taken after it."
                                    : "Clean gain into the unit. The dry for MIX is taken after it." };
        case stage::midSide:
            if (! ms)
                return { "DI", s.stereo != 0 ? "The unit works on left and right as they are."
                                             : "Mono: the unit works on the signal as it is." };
            return { s.msMode == 1 ? "MID" : "SIDE",
                     "The unit works on the " + half + " as one mono unit. The " + other + " goes around it, untouched." };
        case stage::wetPolarity:
            return { "WET POLARITY", s.wetFlip != 0 ? "Flipped. The wet is inverted from here on, the dry is not."
                                                    : "Not flipped. It flips the wet here, before the clipper." };
        case stage::clipper:
            // Position 4 is left to the switch below, so an unplugged clipper reads CLIP OFF
            // rather than switched off.
            if (s.clipperActive == 0 && s.clipPos != 4)
                return { "CLIPPER", "Switched off. The signal passes its socket unclipped." };
            switch (s.clipPos)
            {
                case 0:
                    // The detector stays unclipped in two cases: the position is plain RAW, or an
                    // external key replaces the signal that was clipped. In the second case the
                    // title still names S/C, because it follows the chosen position.
                    if (s.clipRawToSc == 0 || s.externalKey())
                        return { s.clipRawToSc == 0 ? "RAW > CLIP" : "RAW > CLIP > S/C",
                                 "Clips the signal first, before T. IN and the compressor. The detector keeps it unclipped." };
                    return { "RAW > CLIP > S/C", "Clips the signal first. The compressor and the detector both get it clipped." };
                case 1: return { "CLIP > OUT", "Clips after the compressor and SOUL, before T. OUT." };
                case 2:
                    // MIX POST puts MAIN OUT on the wet ahead of MIX, so the same clip position
                    // catches the wet alone there and the blend otherwise.
                    return { "CLP > MAIN", s.mixPost != 0 ? "Clips the wet after TX OUT, before MAIN OUT and MIX."
                                                          : "Clips the mix of wet and dry, before MAIN OUT." };
                case 3: return { "CLIP > S/C", "Clips the detector only. The audio is not clipped." };
                default: return { "CLIP OFF", "The clipper is unplugged. Nothing is clipped." };
            }
        case stage::txIn:
            return { "TX IN", s.inClass != 0 ? "T. IN drives " + classPhrase (s.inClass) + ", before the IN EQ."
                                             : juce::String ("No transformer. T. IN is clean gain before the IN EQ.") };
        case stage::inEq:
            return { "IN EQ", "Two bands on the audio, before the compressor. EQ 1 " + onOff (s.inEq1, false) + ", EQ 2 "
                                  + onOff (s.inEq2, true) };
        case stage::compressor:
            if (s.expander != 0)
                return { "EXPANDER", "Turns the quiet parts down, set by what the detector hears." };
            return { "COMPRESSOR",
                     juce::String ("Turns the audio down, set by what the detector hears.") + (s.link != 0 ? " Linked." : "") };
        case stage::mod:
            return { "MOD", s.soulMod != 0 ? "SOUL adds 2nd and 3rd harmonic. Saturation follows the GR."
                                           : "SOUL adds mostly 3rd harmonic." };
        case stage::soul:
            return { "SOUL", juce::String (s.soulMod != 0 ? "2nd and 3rd harmonic (MOD on), at " : "Mostly 3rd harmonic, at ")
                                 + juce::String (s.soul) + " %." };
        case stage::txOut:
            return { "TX OUT", s.outClass != 0 ? "T. OUT drives " + classPhrase (s.outClass) + "."
                                               : juce::String ("No transformer. T. OUT is clean gain.") };
        case stage::mainOut:
            return { "MAIN OUT", s.mixPost != 0 ? "Clean gain on the wet, before MIX (MIX POST)."
                                                : "Clean gain on the mix, after MIX (MIX PRE)." };
        case stage::o2:
            if (s.o2Active == 0)
                return { "O2", "Switched off. The signal passes its socket." };
            return { s.o2Post != 0 ? "O2 POST" : "O2 PRE",
                     s.o2Post != 0 ? "Works on the mix of wet and dry, after MIX." : "Works on the wet only, before MIX." };
        case stage::mix:
            return { s.mixPost != 0 ? "MIX POST" : "MIX PRE",
                     "Blends the dry back in, " + juce::String (s.mixPercent) + " % dry. "
                         + (s.mixPost != 0 ? "After MAIN OUT." : "Before MAIN OUT.") };
        case stage::limiter:
            return { "LIMITER", s.limiter != 0 ? "A brickwall limiter after MAIN OUT and MIX." : "Off. The signal passes it." };
        case stage::decode:
            if (! ms)
                return { "DECODE", "Not used in DI. The signal passes it." };
            return { "DECODE", s.msSolo != 0 ? "The processed " + half + " alone: M/S SOLO mutes the " + other + "."
                                             : "The processed " + half + " meets the untouched " + other + " again." };
        case stage::match: return { "MATCH", "Reads the level here, before TRIM OUT, and sets TRIM OUT to the bypass level." };
        case stage::trimOut: return { "TRIM OUT", "Clean gain after everything." };
        case stage::output:
            // The order of these tests sets the precedence: with bypass, listen and delta all on,
            // the bypass text is returned. It is also the one text without flipEnd, so a flipped
            // output is not mentioned under BYPASS.
            if (s.bypass != 0)
                return { "OUTPUT", "BYPASS: the input, time aligned." };
            if (s.listen != 0)
                return { "OUTPUT", "LISTEN: the detector signal" + flipEnd };
            if (s.delta != 0)
                return { "OUTPUT", "DELTA: input minus output" + flipEnd };
            return { "OUTPUT", "The processed signal" + flipEnd };
        case stage::dry:
            return { "DRY", juce::String ("The input after TRIM IN") + (ms ? " (the same half)" : "")
                                + ", delayed to line up, into MIX." };
        case stage::scIn:
            // There are three states to tell apart: switched off, on with a live bus, and on
            // without one. In the last the unit falls back to its own input, which matches
            // externalKey() being false.
            if (s.extSc == 0)
                return { "S/C IN", "Off. The unit's own input drives the detector." };
            return { "EXTERNAL S/C",
                     s.extScConnected != 0
                         ? juce::String ("The sidechain input, after TRIM IN, drives the detector") + (ms ? ", as its mono sum." : ".")
                         : juce::String ("On, but no sidechain is connected. The own input drives it.") };
        case stage::scHpf:
            return { "S/C HPF", s.hpfOn != 0 ? juce::String ("Cuts lows in the detector only, ")
                                                   + (s.scFilter2Pole != 0 ? "2 pole." : "1 pole.")
                                             : juce::String ("Off. The detector keeps its lows.") };
        case stage::scEq:
            return { "S/C EQ", "Two bands on the detector only. EQ 1 " + onOff (s.scEq1, false) + ", EQ 2 "
                                   + onOff (s.scEq2, true) };
        case stage::listen:
            return { "LISTEN", s.listen != 0 ? "The output plays the detector signal." : "Off. Press it to hear the detector." };
        case stage::delta:
            if (ms)
                return { "DELTA", s.delta != 0 ? juce::String ("The full L/R input after TRIM IN minus the output")
                                                     + (s.msSolo != 0 ? ", so the muted half is in it too." : ".")
                                               : juce::String ("Off. In MID or SIDE it takes the full L/R input after TRIM IN.") };
            return { "DELTA", s.delta != 0 ? "The output plays what the processing changes: input after TRIM IN minus output."
                                           : "Off. Press it to hear only what the processing changes." };
        case stage::polarity: return { "POLARITY", s.outFlip != 0 ? "The whole output is flipped." : "Not flipped." };
        case stage::bypass:
            return { "BYPASS", s.bypass != 0 ? "The output is the input, time aligned." : "Off. The signal runs through the unit." };
        case stage::otherHalf:
            // The title names the half that is not being processed, so msMode 1 gives SIDE.
            if (! ms)
                return { "OTHER HALF", "Only in MID or SIDE." };
            return { s.msMode == 1 ? "SIDE" : "MID",
                     s.msSolo != 0 ? "Muted by M/S SOLO." : "Goes around the unit untouched, delayed to line up." };
        case stage::autoAttack:
            // Mode 0 shares the AUTO title with mode 1, and the explanation tells them apart.
            return { s.attackMode == 2 ? "GROOVE" : "AUTO",
                     s.attackMode == 1 ? "Auto attack on." : (s.attackMode == 2 ? "Groove on attack." : "Attack as dialed.") };
        case stage::autoRelease:
            return { s.releaseMode == 2 ? "GROOVE" : "AUTO",
                     s.releaseMode == 1 ? "Auto release on." : (s.releaseMode == 2 ? "Groove on release." : "Release as dialed.") };
        default: return {};
    }
}

// The layout should come from the same snapshot, or the order and the wording describe different
// paths. Boxes for trimIn, midSide and compressor in that order, with msMode 1 and soulMod 1, give
// "TRIM IN > MID > COMP+MOD".
juce::String summarisePath (const RoutingSnapshot& s, const PatchbayLayout& layout)
{
    juce::StringArray words;
    for (const auto& slot : layout.slots)
    {
        if (slot.kind != PatchbaySlot::box)
            continue;
        switch (slot.stage)
        {
            case stage::trimIn: words.add ("TRIM IN"); break;
            case stage::midSide: words.add (s.msMode == 0 ? "DI" : (s.msMode == 1 ? "MID" : "SIDE")); break;
            // An inactive clipper leaves no gap, as its neighbours are simply joined. The EQ,
            // SOUL, O2, limiter and decode cases work the same way.
            case stage::clipper:
                if (s.clipperActive != 0)
                    words.add ("CLIP");
                break;
            case stage::txIn: words.add (s.inClass != 0 ? "TX IN" : "T. IN"); break;
            case stage::inEq:
                if (s.inEq1 != 0 || s.inEq2 != 0)
                    words.add ("EQ");
                break;
            case stage::compressor:
                // MOD gets no word of its own in the path; it shows as a suffix on the compressor
                // or expander.
                words.add (juce::String (s.expander != 0 ? "EXPANDER" : "COMP") + (s.soulMod != 0 ? "+MOD" : ""));
                break;
            case stage::soul:
                if (s.soul > 0)
                    words.add ("SOUL");
                break;
            case stage::txOut: words.add (s.outClass != 0 ? "TX OUT" : "T. OUT"); break;
            case stage::mainOut: words.add ("M. OUT"); break;
            case stage::o2:
                // Being engaged is not enough, since O2 at 0 percent is left out too.
                if (s.o2Active != 0 && s.o2Percent > 0)
                    words.add ("O2");
                break;
            case stage::mix: words.add ("MIX"); break;
            case stage::limiter:
                if (s.limiter != 0)
                    words.add ("LMTR");
                break;
            case stage::decode:
                if (s.msMode != 0)
                    words.add ("DECODE");
                break;
            case stage::trimOut: words.add ("TRIM OUT"); break;
            // Stages without a word, such as match or output, are passed over even if the layout
            // has a box for them.
            default: break;
        }
    }

    // The detector path ignores the layout and is built from the snapshot in a fixed order.
    juce::StringArray detector;
    if (s.externalKey())
        detector.add ("EXT S/C");
    // CLIP belongs here when the clipper sits on the detector, or when RAW feeds the detector too.
    // An external key cancels only the second case, because it replaces the clipped input; at
    // position 3 the path still reads "EXT S/C > CLIP".
    if (s.clipperActive != 0 && (s.clipPos == 3 || (s.clipRawToSc != 0 && ! s.externalKey())))
        detector.add ("CLIP");
    if (s.hpfOn != 0)
        detector.add ("HPF");
    if (s.scEq1 != 0 || s.scEq2 != 0)
        detector.add ("EQ");

    auto summary = words.joinIntoString (" > ");
    // With only hpfOn and scEq2 set, this appends "DETECTOR: HPF > EQ". With nothing to name, the
    // label is dropped as well.
    if (! detector.isEmpty())
        summary << "      DETECTOR: " << detector.joinIntoString (" > ");
    return summary;
}
} // namespace routing

/*
 * Gives the one-line help sentence for a control, worded by the current settings. A table built on
 * first use maps each key to a rule; a lookup finds the rule and runs it with the caller's value
 * function, so one key can give different sentences as settings change. Small factories make the
 * rules for common cases such as a switch or a three-way choice, and lambdas handle sentences that
 * depend on several values. The gear menu's sentences bypass the table and go by number. One more
 * routine gathers sentences into a list by running the rules with sample values.
 */
#include "gui/editor/HelpTexts.h"

#include <cmath>
#include <unordered_map>

namespace helptexts
{
namespace
{
using Rule = std::function<juce::String (const juce::String& key, const ValueLookup& valueOf)>;

// One rule with the keys that share it. A rule receives the key that was asked for, so keys in one
// row can still answer from their own values.
struct Row
{
    // The pointers refer to string literals, which live as long as the program, so nothing has to
    // be copied or freed here.
    std::vector<const char*> keys;
    Rule text;
};

bool isOn (const ValueLookup& valueOf, const juce::String& key)
{
    // Exactly 0.5 counts as off.
    return valueOf (key) > 0.5f;
}

// Nearest integer, halves to the even neighbour.
double roundHalfEven (double x)
{
    // floor keeps the fraction in 0..1 for negative numbers too. 2.5 has the even 2 below it and
    // stays 2, 3.5 has the odd 3 below it and becomes 4, and 2.6 becomes 3 by its fraction alone.
    const auto below = std::floor (x);
    const auto fraction = x - below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod (below, 2.0) != 0.0))
        return below + 1.0;
    return below;
}

// Nearest integer, halves away from zero, clamped to 0..maxIndex.
int roundedIndex (float value, int maxIndex)
{
    const auto rounded = std::round ((double) value);
    // Written as a negated comparison so that NaN, which fails every comparison, also gives 0 and
    // is never cast.
    if (! (rounded > 0.0))
        return 0;
    // Checked before the cast, because converting a double too large for int is undefined. With
    // maxIndex 2, a value of 1.5 gives 2 and so does 9.
    if (rounded >= (double) maxIndex)
        return maxIndex;
    return (int) rounded;
}

juce::String wholeNumber (double x)
{
    // Going through an integer drops the decimal point: 62.5 prints as "62" and 63.5 as "64".
    return juce::String ((juce::int64) roundHalfEven (x));
}

// The mid/side mode: 0 DI, 1 MID, 2 SIDE.
int midSideMode (const ValueLookup& valueOf)
{
    return roundedChoice (valueOf, "msbtn", 2);
}

Rule fixed (const char* sentence)
{
    // The closure keeps its own copy of the sentence and calls no value function, so such a key
    // has the same text in every state.
    return [s = juce::String (sentence)] (const juce::String&, const ValueLookup&) { return s; };
}

// Chosen by the key's own value as a switch.
Rule onOff (const char* on, const char* off)
{
    return [on = juce::String (on), off = juce::String (off)] (const juce::String& key, const ValueLookup& valueOf) {
        // The key is read when the sentence is asked for, not when the table is built. That is how
        // the four EQ switches share one rule: "ineq2onoff" looks up its own value and not that of
        // "ineq1onoff".
        return isOn (valueOf, key) ? on : off;
    };
}

// Chosen by the key's own value as a three-way choice.
Rule choice3 (const char* first, const char* second, const char* third)
{
    return [texts = std::array<juce::String, 3> { first, second, third }] (const juce::String& key,
                                                                           const ValueLookup& valueOf) {
        // The limit 2 matches the last index of the three texts, so a value out of range picks the
        // nearest end instead of reading past the array.
        return texts[(size_t) roundedChoice (valueOf, key, 2)];
    };
}

// Chosen by another key's value as a three-way choice.
Rule choice3Of (const char* source, const char* first, const char* second, const char* third)
{
    // The source key is fixed when the rule is built and the key asked for is ignored.
    // "tt_rt_txin", for instance, has no value of its own and answers from "inclass".
    return [source = juce::String (source), texts = std::array<juce::String, 3> { first, second, third }] (
               const juce::String&, const ValueLookup& valueOf) {
        return texts[(size_t) roundedChoice (valueOf, source, 2)];
    };
}

// Chosen by another key's value as a switch.
Rule onOffOf (const char* source, const char* on, const char* off)
{
    // Same idea for a switch: "tt_rt_lmtr" takes its sentence from "brickbtn", so the routing view
    // and the button agree on the state.
    return [source = juce::String (source), on = juce::String (on), off = juce::String (off)] (
               const juce::String&, const ValueLookup& valueOf) { return isOn (valueOf, source) ? on : off; };
}

// The clipper position: near 0.5 is its own case, else by the rounded value 0..4.
Rule clipPosition (const char* source, const char* nearHalf, std::array<const char*, 5> byPosition)
{
    // The texts are turned into juce::String once here and captured by value, so the rule does not
    // depend on the array passed in.
    std::array<juce::String, 5> texts;
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = byPosition[i];
    return [source = juce::String (source), nearHalf = juce::String (nearHalf), texts] (const juce::String& key,
                                                                                        const ValueLookup& valueOf) {
        // Without a source the rule reads the key that was asked for. The main panel's row works
        // that way, while "tt_rt_clip" names "clipposbtn", so both follow the same control.
        const auto value = valueOf (source.isEmpty() ? key : source);
        // Has to come before the rounding, which would turn 0.5 into position 1. Values between
        // 0.45 and 0.55 take this text; 0.4 rounds to position 0 and 0.6 to position 1.
        if (std::abs (value - 0.5f) < 0.05f)
            return nearHalf;
        // Positions run from 0 to 4, one for each of the five texts; a value above 4 keeps the
        // last one.
        return texts[(size_t) roundedIndex (value, 4)];
    };
}

// Builds the whole table of sentences. A key may stand in one row only, which Table checks while
// filling its map. Row order does not affect a lookup but is the order keyRows returns. Use a
// plain factory when one value decides the text and a lambda when several do.
std::vector<Row> buildRows()
{
    return {
        // Sentences that follow the current setting: main panel and editor.
        { { "sidechain" }, onOff ("The sidechain input drives the detector.", "The input signal drives the detector.") },
        { { "clipposbtn" },
          clipPosition ("", "Clips first. The detector hears the clipped signal too.",
                        { "Clips first, before the compressor.", "Clips after the compressor. Firm control.",
                          "Clips the mix before MAIN OUT. Big sound.", "Clips the detector only. Clean sound.",
                          "No clipper. Peaks can pass 0 dBFS." }) },
        { { "msbtn" }, choice3 ("Processes the signal as it is.", "Processes the mid only.", "Processes the side only.") },
        { { "modvin" }, onOff ("SOUL adds 2nd and 3rd harmonic. Saturation follows the GR.", "SOUL adds mostly 3rd harmonic.") },
        { { "tt_abcopy" }, onOffOf (abSlotKey, "Copies this setting into A.", "Copies this setting into B.") },
        { { "qv_z47_kneetype_btn" }, onOff ("A logarithmic knee, for a smoother entry.", "A linear knee.") },
        { { "expbtn" }, onOff ("Works as a downward expander or gate.", "Works as a downward compressor.") },
        { { "autoat" }, onOff ("The attack follows the program.", "The attack keeps a fixed time.") },
        { { "autorl" }, onOff ("The release follows the program.", "The release keeps a fixed time.") },
        { { "qv_z47_attackgroove_btn" }, onOff ("The attack moves with the audio.", "The attack keeps the dialed time.") },
        { { "qv_z47_releasegroove_btn" },
          onOff ("The audio pushes and swings the release.", "The release keeps the dialed time.") },
        { { "scfilterorder" }, onOff ("A sharper filter corner.", "A softer filter corner.") },
        { { "scbtn" }, onOff ("You hear the detector. Turn it off when done.", "Hear what the detector hears.") },
        { { "link" }, onOff ("Both channels compress together.", "Each channel compresses on its own. Wider.") },
        { { "metermode" },
          onOff ("PEAK: holds the highest peak. Click for RMS.", "RMS: holds the average level. Click for PEAK.") },
        { { "clipmetermode" },
          onOff ("PEAK: holds the highest clipped amount. Click for RMS.",
                 "RMS: holds the average clipped amount. Click for PEAK.") },
        { { "tt_eco" }, onOff ("Saving CPU now. Click for full oversampling.", "Halves the oversampling to save CPU.") },
        { { "schsw" }, onOff ("The knobs show the EQ on the audio.", "The knobs show the EQ on the detector.") },
        { { "ineq1onoff", "ineq2onoff", "sceq1onoff", "sceq2onoff" },
          onOff ("This EQ is on, even while not shown.", "This EQ is off.") },
        { { "inbandsw1", "inbandsw2", "scbandsw1", "scbandsw2" },
          choice3 ("A broad shelf: low on EQ 1, high on EQ 2.", "A smooth, broad boost.",
                   "A cut that narrows as it gets deeper.") },
        { { "o2pos" }, onOff ("Works on the mix of wet and dry.", "Works on the wet signal only.") },
        { { "inclass" }, choice3 ("No transformer. Clean gain.", "Punchy, with a tighter low end.", "Adds weight and roundness.") },
        { { "outclass" },
          choice3 ("No transformer. Clean gain.", "Deep sub. The kick stands clear.", "Adds a breathing low end and glue.") },
        { { "mixpos" }, onOff ("Blends after the main output gain.", "Blends before the main output gain.") },
        { { "brickbtn" }, onOff ("A brickwall limiter after the main output.", "No limiter.") },

        // The routing view: every sentence follows the current setting.
        { { "tt_rt_out" },
          [] (const juce::String&, const ValueLookup& v) -> juce::String {
              // The order sets the priority: with bypass, listen and delta all on, the sentence is
              // the one for bypass. Delta shows only when the other two are off.
              if (isOn (v, "bypss"))
                  return "Plays the input (BYPASS).";
              if (isOn (v, "scbtn"))
                  return "Plays the detector (LISTEN).";
              if (isOn (v, "delta"))
                  return "Plays input minus output.";
              return "Plays the processed signal.";
          } },
        { { "tt_rt_dry" },
          [] (const juce::String&, const ValueLookup& v) -> juce::String {
              // Any mode but DI carries a single half through the processing, so the text speaks
              // of the same half.
              return midSideMode (v) == 0 ? "The dry, into MIX." : "The same half, dry, into MIX.";
          } },
        { { "tt_rt_detector" }, onOffOf ("sidechain", "The sidechain, to the detector.", "The input, to the detector.") },
        { { "tt_rt_other" },
          [] (const juce::String&, const ValueLookup& v) -> juce::String {
              // The mode comes first because DI has no other half; the solo switch matters only in
              // MID or SIDE.
              if (midSideMode (v) == 0)
                  return "Only in MID or SIDE.";
              return isOn (v, "solomidsidebtn") ? "The other half, muted." : "The other half, untouched.";
          } },
        { { "tt_rt_wetflip" }, onOffOf ("phaseflip", "Wet polarity flipped.", "Wet polarity as is.") },
        { { "tt_rt_clip" },
          clipPosition ("clipposbtn", "Clips first.",
                        { "Clips first.", "Clips after the compressor.", "Clips before MAIN OUT.",
                          "Clips the detector only.", "No clipper." }) },
        { { "tt_rt_txin" },
          choice3Of ("inclass", "No transformer. Clean gain.", "Class A input transformer.", "Class A/B input transformer.") },
        { { "tt_rt_txout" },
          choice3Of ("outclass", "No transformer. Clean gain.", "Class A output transformer.",
                     "Class A/B output transformer.") },
        { { "tt_rt_comp" }, onOffOf ("expbtn", "Expander, keyed by the detector.", "Compressor, keyed by the detector.") },
        { { "tt_rt_link" },
          [] (const juce::String&, const ValueLookup& v) -> juce::String {
              // The mode overrides the switch: with "link" on in MID the text still says that it
              // has no effect.
              if (midSideMode (v) != 0)
                  return "No effect in MID or SIDE.";
              return isOn (v, "link") ? "Channels linked." : "Channels apart.";
          } },
        { { "tt_rt_autoatk" },
          [] (const juce::String&, const ValueLookup& v) -> juce::String {
              // Auto attack hides groove. With both switches on the answer is "Auto attack on.",
              // and groove is looked at only when auto is off.
              if (isOn (v, "autoat"))
                  return "Auto attack on.";
              return isOn (v, "qv_z47_attackgroove_btn") ? "Groove on attack." : "Attack as dialed.";
          } },
        { { "tt_rt_autorls" },
          [] (const juce::String&, const ValueLookup& v) -> juce::String {
              // The release follows the same order as the attack: auto first, then groove, then
              // the dialed time.
              if (isOn (v, "autorl"))
                  return "Auto release on.";
              return isOn (v, "qv_z47_releasegroove_btn") ? "Groove on release." : "Release as dialed.";
          } },
        { { "tt_rt_soul" },
          [] (const juce::String&, const ValueLookup& v) {
              const juce::String lead = isOn (v, "modvin") ? "2nd and 3rd harmonic, " : "Mostly 3rd harmonic, ";
              // The value is printed as a percentage without scaling: 40 with "modvin" off gives
              // "Mostly 3rd harmonic, 40 %."
              return lead + wholeNumber (v ("soul")) + " %.";
          } },
        { { "tt_rt_o2" },
          [] (const juce::String&, const ValueLookup& v) {
              // Unlike "soul", this value is a fraction, so it is multiplied first: 0.25 reads
              // "Opens the sound, 25 %."
              const float percent = v ("o2") * 100.0f;
              return "Opens the sound, " + wholeNumber (percent) + " %.";
          } },
        { { "tt_rt_lmtr" }, onOffOf ("brickbtn", "Brickwall limiter on.", "Limiter off.") },
        { { "tt_rt_decode" },
          [] (const juce::String&, const ValueLookup& v) -> juce::String {
              // Checked before the solo switch, so DI reads as unused even while that switch is
              // on.
              if (midSideMode (v) == 0)
                  return "Not used in DI.";
              return isOn (v, "solomidsidebtn") ? "Plays one half alone." : "Mid and side back to L/R.";
          } },
        { { "tt_rt_outflip" }, onOffOf ("mixedphaseflip", "Output polarity flipped.", "Output polarity as is.") },
        { { "tt_rt_scin" }, onOffOf ("sidechain", "Sidechain drives the detector.", "Off. The input drives it.") },
        { { "tt_rt_schpf" },
          [] (const juce::String&, const ValueLookup& v) -> juce::String {
              // 10 itself already counts as cutting; anything below it reads as off.
              return v ("hpass") >= 10.0f ? "Cuts lows in the detector." : "Off.";
          } },
        { { "tt_rt_listen" }, onOffOf ("scbtn", "Plays the detector.", "Hear the detector.") },
        { { "tt_rt_delta" }, onOffOf ("delta", "Plays input minus output.", "Hear what changes.") },

        // Fixed sentences that tell how the system behaves.
        { { "bypss" }, fixed ("Hear the signal without processing.") },
        { { "delta" }, fixed ("Hear only what the processing changes.") },
        { { "solomidsidebtn" }, fixed ("Hear the processed mid or side alone.") },
        { { "tt_ab" }, fixed ("A/B slots. Click to switch. Not saved in presets.") },
        { { "tt_preset" }, fixed ("Click to browse presets. Arrows step through them.") },
        { { "tt_helpstrip" }, fixed ("Click here to turn these help lines off.") },
        { { "tt_menu" }, fixed ("Help Menu") },
        { { "tt_theme" }, fixed ("Bright, Dark or Gray.") },
        { { "autoAttackSpeedRatioSlider", "tempAutoAttackSpeedRatioSlider" }, fixed ("Speeds up or slows the auto attack.") },
        { { "autoReleaseSpeedRatioSlider", "tempAutoReleaseSpeedRatioSlider" },
          fixed ("Speeds up or slows the auto release.") },
        { { "intrim" }, fixed ("Clean gain in. Shift-drag links both trims.") },
        { { "qv_z47_outtrim_sldr" }, fixed ("Clean gain out. Shift-drag links both trims.") },
        { { "hpass" }, fixed ("Raise it if bass makes the track pump.") },
        { { "gainrl" }, fixed ("Caps the gain reduction. The red LED shows it.") },
        { { "clipper" }, fixed ("CLIP THRESHOLD: peaks above this level are cut.") },
        { { "qv_z47_clipperrls_sldr" }, fixed ("CLIP RELEASE: fewer ms clips harder, more ms is softer.") },
        { { "brickthreshold" }, fixed ("THRESHOLD: the limiter's ceiling. Overshoots can occur.") },
        { { "qv_z47_lmtrls_sldr" }, fixed ("RELEASE: fewer ms recovers faster, more ms is softer.") },
        { { "tt_match" }, fixed ("Click: TRIM OUT makes the output as loud as bypass.") },
        { { "tt_routing" }, fixed ("Shows or hides the signal path.") },
        { { "tt_resetpeak" }, fixed ("Click to reset the held peaks.") },
        { { "tt_vuio" }, fixed ("The values above the meters show IN or OUT.") },
        { { "tt_meter" }, fixed ("The block is RMS, the held light is PEAK.") },
        { { "tt_grmeter" }, fixed ("Gain reduction. Click to change its color.") },
        { { "tt_rt_legend" }, fixed ("Red audio, green dry, blue detector.") },
        { { "tt_rt_match" }, fixed ("Sets TRIM OUT to bypass level.") },

        // Fixed sentences that describe what a control does.
        { { "phaseflip" }, fixed ("Flips the polarity of the wet signal.") },
        { { "mixedphaseflip" }, fixed ("Flips the polarity of the whole output.") },
        { { "trshld" }, fixed ("Lower starts the gain reduction earlier.") },
        { { "ratio" }, fixed ("Higher cuts the gain harder.") },
        { { "knee" }, fixed ("Softer eases into the gain reduction.") },
        { { "pressure" }, fixed ("Higher grips tighter and lets go sooner.") },
        { { "attck" }, fixed ("Slower lets more transients through.") },
        { { "rls" }, fixed ("Slower is denser and wider.") },
        { { "qv_z47_linkper" }, fixed ("Lower lets left and right move apart.") },
        { { "inlpbellfreq", "sclpbellfreq", "tempLowshelfBellFreqSlider" }, fixed ("Sets where EQ 1 works.") },
        { { "inhpbellfreq", "schpbellfreq", "tempHighshelfBellFreqSlider" }, fixed ("Sets where EQ 2 works.") },
        { { "inlpbellgain", "sclpbellgain", "tempLowshelfBellGainSlider" }, fixed ("How much EQ 1 boosts or cuts.") },
        { { "inhpbellgain", "schpbellgain", "tempHighshelfBellGainSlider" }, fixed ("How much EQ 2 boosts or cuts.") },
        { { "o2" }, fixed ("Opens the sound and lets it breathe.") },
        { { "soul" }, fixed ("Higher adds more analog character.") },
        { { "invol" }, fixed ("Higher drives the input transformer harder.") },
        { { "outvol" }, fixed ("Higher drives the output transformer harder.") },
        { { "mix" }, fixed ("Blends dry signal back in.") },
        { { "masvol" }, fixed ("Sets the output level. Clean gain.") },
        { { "tt_clipmeter" }, fixed ("How much the clipper cuts.") },
        { { "tt_lmtrmeter" }, fixed ("Limiter gain reduction") },
        { { "tt_rt_in" }, fixed ("The plug-in's input.") },
        { { "tt_rt_path" }, fixed ("The stages in order.") },
        { { "tt_rt_trimin" }, fixed ("Clean gain in.") },
        { { "tt_rt_ineq" }, fixed ("Two EQ bands on the audio.") },
        { { "tt_rt_mainout" }, fixed ("Clean output gain.") },
        { { "tt_rt_trimout" }, fixed ("Clean gain out.") },
        { { "tt_rt_sceq" }, fixed ("Two EQ bands on the detector.") },
    };
}

// The rows in two forms: a map for finding a rule by its key, and the plain key lists for callers
// that walk the rows. Both are filled together in the constructor and are not changed afterwards.
struct Table
{
    Table()
    {
        // The temporary vector lives until the loop ends. The reference is not const, so that each
        // rule can be moved out of its row.
        for (auto& row : buildRows())
        {
            // One shared rule serves all keys of a row, so its captured strings exist once however
            // many keys point to it.
            const auto shared = std::make_shared<Rule> (std::move (row.text));
            juce::StringArray keys;
            for (const auto* key : row.keys)
            {
                // Catches a key used twice in debug builds. Elsewhere emplace keeps the first
                // entry, so the later row's sentence would not be reached through that key.
                jassert (byKey.count (key) == 0);
                byKey.emplace (key, shared);
                keys.add (key);
            }
            rows.push_back (keys);
        }
    }

    struct KeyHash
    {
        // Hashes the characters, so a key built at run time finds the entry stored from a literal
        // with the same text.
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
    };

    // Several keys can hold the same pointer. An entry is never null, since it is made by
    // make_shared.
    std::unordered_map<juce::String, std::shared_ptr<Rule>, KeyHash> byKey;
    // Keys only, in the order in which buildRows lists them.
    std::vector<juce::StringArray> rows;
};

const Table& table()
{
    // Built by the first call; C++ makes that initialisation safe when threads arrive together.
    // Later calls only read, so references into the table stay valid.
    static const Table instance;
    return instance;
}
} // namespace

int roundedChoice (const ValueLookup& valueOf, const juce::String& key, int maxIndex)
{
    // Lets code outside this namespace round a choice just as the sentences do, so that a value
    // such as 1.5 means choice 2 in both places.
    return roundedIndex (valueOf (key), maxIndex);
}

// An unknown key gives an empty string and the value function is not called. For a known key it is
// called during this call only, and by the rule alone, so it needs to stay valid no longer than
// that.
juce::String helpTextFor (const juce::String& key, const ValueLookup& valueOf)
{
    const auto& byKey = table().byKey;
    const auto found = byKey.find (key);
    if (found == byKey.end())
        return {};
    // The key goes along with the value function because rules shared by a row depend on it.
    return (*found->second) (key, valueOf);
}

std::vector<juce::StringArray> keyRows()
{
    // Returns a copy, so a caller may change the lists without touching the table.
    return table().rows;
}

// Works on the ids used in the gear menu's rows. An id without a case gives an empty string, as
// the theme items 24 to 27 do.
juce::String gearItemHelp (int itemId)
{
    switch (itemId)
    {
        case 1: return "Shows the version of Z47 Vorlaine.";
        case 4: return "Opens the English user guide, for the screen.";
        case 5: return "Opens the German user guide, for the screen.";
        case 8: return "Opens the Japanese user guide, for the screen.";
        case 11: return "Opens the English user guide, for paper.";
        case 12: return "Opens the German user guide, for paper.";
        case 15: return "Opens the Japanese user guide, for paper.";
        case 23: return "New instances open at this size.";
        // The four mixing rules share one sentence: it tells what the group sets, not what each
        // rule does.
        case 28: case 29: case 30: case 31: return "Sets how MIX blends the dry and the wet signal.";
        case 41: return "Shows your saved files in the file browser.";
        case 43: return "Shows a help line for the part under the mouse.";
        case 44: return "Opens a one-page summary in your web browser.";
        case 45: return "For live use: ECO reports its real delay.";
        case 46: return "Shows the key and click moves for the controls.";
        case 47: return "Lets the mouse wheel turn the knobs and faders.";
        default: return {};
    }
}

// Takes the page number itself and not the packed menu id: link() passes 5 here while its item
// carries -105. Page 0 is reached through Back rows, hence its wording.
juce::String gearPageHelp (int page)
{
    switch (page)
    {
        case 0: return "Shows the first page again.";
        case 1: return "Lists the one-page summary and the guides.";
        // The print and the dark page list the same languages, so one sentence fits both.
        case 2: case 3: return "Lists the languages of this guide.";
        case 5: return "Sets how MIX blends the dry and the wet signal.";
        default: return {};
    }
}

// Runs the rules with made-up values instead of a live processor, then adds the clipper's special
// case and the gear menu's sentences. Each text is kept once, in the order in which it first
// turned up.
juce::StringArray collectHelpTexts (const juce::StringArray& parameterIds)
{
    juce::StringArray keys;
    // abSlotKey is skipped because it only supplies the value behind "tt_abcopy"; the table has no
    // row for it.
    for (const auto* key : helpKeys)
        if (juce::String (key) != abSlotKey)
            keys.add (key);
    keys.addArray (parameterIds);

    juce::StringArray texts;
    // Answers with the same number for every key. Both the sample and the returned function hold v
    // by value, so nothing refers to the loop variable later.
    const auto constant = [] (float v) { return ValueLookup ([v] (const juce::String&) { return v; }); };
    // Whole steps cover a key's own switch at 0 and 1, a three-way choice at 0 to 2 and the
    // clipper at 0 to 4. Samples above a choice's limit repeat its last text and are dropped as
    // duplicates.
    for (const auto& key : keys)
        for (int v = 0; v <= 4; ++v)
            texts.addIfNotAlreadyThere (helpTextFor (key, constant ((float) v)));
    // The text near 0.5 cannot come from whole numbers, so it gets a sample of its own.
    texts.addIfNotAlreadyThere (helpTextFor ("clipposbtn", constant (0.5f)));
    // Gaps in the numbering are harmless: an id without a sentence yields an empty string, which
    // is removed below.
    for (int id = 1; id <= 45; ++id)
        texts.addIfNotAlreadyThere (gearItemHelp (id));
    for (int page = 0; page <= 5; ++page)
        texts.addIfNotAlreadyThere (gearPageHelp (page));
    // With false, only strings without any characters go; text made of spaces would stay. Keys,
    // ids and pages without a sentence have left at most one empty entry, since duplicates were
    // not added.
    texts.removeEmptyStrings (false);
    return texts;
}
} // namespace helptexts

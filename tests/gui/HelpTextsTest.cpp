/*
 * Checks the help sentences as pure functions of a key and a value lookup, with no processor or
 * editor involved. Small lookups answer with chosen values, and explore finds out by itself which
 * values a sentence reads and then tries their combinations. On top of that, one group of tests
 * pins exact sentences and rounding, and another compares the key tables with the parameter table
 * in both directions. The last ones look for sentences shared between rows and check the collected
 * list of texts.
 */
#include "gui/editor/HelpTexts.h"
#include "processor/ParameterLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using helptexts::helpTextFor;

namespace
{
using Values = std::map<std::string, float>;

// Answers the given values, 0 for every other key.
helptexts::ValueLookup lookupOf (Values values)
{
    // The map is moved into the lambda, so the lookup owns its values and stays valid after this
    // function has returned.
    return [values = std::move (values)] (const juce::String& key) {
        const auto found = values.find (key.toStdString());
        return found == values.end() ? 0.0f : found->second;
    };
}

// Gives the same answer whatever key is asked for, so a caller need not know which values a
// sentence depends on.
helptexts::ValueLookup constant (float value)
{
    return [value] (const juce::String&) { return value; };
}

bool contains (const auto& keys, const juce::String& key)
{
    // The comparison goes through juce::String and so compares characters. Comparing two const
    // char* would compare addresses.
    for (const char* k : keys)
        if (key == k)
            return true;
    return false;
}

bool isParameterId (const juce::String& key)
{
    return params::find (key) != nullptr;
}

// Flattens the rows into one list. Duplicates are kept, which the known-name test needs in order
// to detect a key listed twice.
juce::StringArray keysWithText()
{
    juce::StringArray keys;
    for (const auto& row : helptexts::keyRows())
        keys.addArray (row);
    return keys;
}

// The values every explored key is tried with: switch and choice edges, the clipper's near-half
// case, the S/C HPF edge and a rounding half.
const std::vector<float> probeValues { 0.0f, 0.5f, 0.53f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 10.0f, 37.5f };

// What explore found out about one key. keysRead is an ordered set because std::includes needs
// sorted ranges.
struct Exploration
{
    std::set<std::string> keysRead;
    std::set<juce::String> texts;
    bool anyEmpty = false;
    int mostReads = 0; // the most lookups one sentence asked for
};

// Every sentence a key gives over all combinations of the probe values on the keys it reads.
Exploration explore (const juce::String& key)
{
    Exploration result;
    // Repeats until a pass asks for nothing new. The first pass has no inputs and makes one call
    // with 0 for everything, which reveals the keys read on that path. Later passes vary those
    // keys, so a value that is read only when another one is switched on turns up in a following
    // pass.
    for (;;)
    {
        const std::vector<std::string> inputs (result.keysRead.begin(), result.keysRead.end());
        std::set<std::string> seen;
        // Ten probe values make 10 to the power of the number of inputs: three inputs already mean
        // 1000 sentences for one pass.
        size_t combinations = 1;
        for (size_t i = 0; i < inputs.size(); ++i)
            combinations *= probeValues.size();

        for (size_t n = 0; n < combinations; ++n)
        {
            Values values;
            // Reads n as a number with one base-10 digit per input, lowest digit first. With two
            // inputs, n = 37 gives the first input index 7, which is 4.0, and the second index 3,
            // which is 1.0.
            for (size_t i = 0, rest = n; i < inputs.size(); ++i, rest /= probeValues.size())
                values[inputs[i]] = probeValues[rest % probeValues.size()];
            int reads = 0;
            const auto text = helpTextFor (key, [&] (const juce::String& asked) {
                // Counts lookups and not distinct keys, so asking twice for the same value shows
                // up in mostReads.
                ++reads;
                seen.insert (asked.toStdString());
                const auto found = values.find (asked.toStdString());
                return found == values.end() ? 0.0f : found->second;
            });
            result.texts.insert (text);
            result.anyEmpty = result.anyEmpty || text.isEmpty();
            result.mostReads = std::max (result.mostReads, reads);
        }

        // No new key was asked for, so this pass has already covered the combinations of
        // everything the sentence reads.
        if (std::includes (result.keysRead.begin(), result.keysRead.end(), seen.begin(), seen.end()))
            return result;
        // Adds the new keys and drops the results, so that what is returned comes from one
        // complete pass and not from a mixture with earlier, narrower ones.
        result.keysRead.insert (seen.begin(), seen.end());
        result.texts.clear();
        result.anyEmpty = false;
        result.mostReads = 0;
    }
}
} // namespace

TEST (HelpTexts, SentencesFollowTheValuesTheyDependOn)
{
    struct Case
    {
        const char* key;
        Values values;
        const char* expected;
    };

    // Values left out of a case read as 0. For clipposbtn, 0.53 is within 0.05 of 0.5 and gets the
    // special sentence, while 0.56 is outside and rounds to 1; -1 is clamped to 0 and 7 to the
    // last choice. For percentages, 12.5 becomes 12 and both 37.5 and 38.5 become 38, since a half
    // goes to the even neighbour. o2 runs from 0 to 1 and is scaled by 100, while soul is in
    // percent already.
    const Case cases[] = {
        // A switch counts as on above 0.5.
        { "sidechain", { { "sidechain", 0.5f } }, "The input signal drives the detector." },
        { "sidechain", { { "sidechain", 0.51f } }, "The sidechain input drives the detector." },
        // The clipper position: within 0.05 of 0.5 is its own case, else rounded and clamped.
        { "clipposbtn", { { "clipposbtn", 0.53f } }, "Clips first. The detector hears the clipped signal too." },
        { "clipposbtn", { { "clipposbtn", 0.56f } }, "Clips after the compressor. Firm control." },
        { "clipposbtn", { { "clipposbtn", -1.0f } }, "Clips first, before the compressor." },
        { "clipposbtn", { { "clipposbtn", 7.0f } }, "No clipper. Peaks can pass 0 dBFS." },
        { "tt_rt_clip", { { "clipposbtn", 0.5f } }, "Clips first." },
        { "tt_rt_clip", { { "clipposbtn", 1.5f } }, "Clips before MAIN OUT." },
        // Choices round halves away from zero.
        { "msbtn", { { "msbtn", 1.5f } }, "Processes the side only." },
        { "inclass", { { "inclass", 0.5f } }, "Punchy, with a tighter low end." },
        { "tt_rt_txout", { { "outclass", 9.0f } }, "Class A/B output transformer." },
        // The A/B copy names the slot that is not active.
        { "tt_abcopy", {}, "Copies this setting into B." },
        { "tt_abcopy", { { "tt_abslot", 1.0f } }, "Copies this setting into A." },
        // Mid/side mode ahead of the link switch.
        { "tt_rt_link", { { "msbtn", 1.0f }, { "link", 1.0f } }, "No effect in MID or SIDE." },
        { "tt_rt_link", { { "link", 1.0f } }, "Channels linked." },
        { "tt_rt_other", { { "msbtn", 2.0f }, { "solomidsidebtn", 1.0f } }, "The other half, muted." },
        // The output tests bypass, then listen, then delta.
        { "tt_rt_out", { { "bypss", 1.0f }, { "scbtn", 1.0f }, { "delta", 1.0f } }, "Plays the input (BYPASS)." },
        { "tt_rt_out", { { "scbtn", 1.0f }, { "delta", 1.0f } }, "Plays the detector (LISTEN)." },
        { "tt_rt_out", { { "delta", 1.0f } }, "Plays input minus output." },
        // Auto time ahead of groove.
        { "tt_rt_autoatk", { { "autoat", 1.0f }, { "qv_z47_attackgroove_btn", 1.0f } }, "Auto attack on." },
        { "tt_rt_autorls", { { "qv_z47_releasegroove_btn", 1.0f } }, "Groove on release." },
        // Percentages round halves to even.
        { "tt_rt_o2", { { "o2", 0.5f } }, "Opens the sound, 50 %." },
        { "tt_rt_o2", { { "o2", 0.125f } }, "Opens the sound, 12 %." },
        { "tt_rt_soul", { { "soul", 37.5f } }, "Mostly 3rd harmonic, 38 %." },
        { "tt_rt_soul", { { "soul", 38.5f } }, "Mostly 3rd harmonic, 38 %." },
        { "tt_rt_soul", { { "soul", 40.0f }, { "modvin", 1.0f } }, "2nd and 3rd harmonic, 40 %." },
        // The S/C HPF counts from 10 on.
        { "tt_rt_schpf", { { "hpass", 10.0f } }, "Cuts lows in the detector." },
        { "tt_rt_schpf", { { "hpass", 9.9f } }, "Off." },
        // Keys compare exactly; the A/B slot key and silent parameters have no sentence.
        { "TT_MENU", {}, "" },
        { "tt_abslot", { { "tt_abslot", 1.0f } }, "" },
        { "outtrim", { { "outtrim", 1.0f } }, "" },
        { "", {}, "" },
    };

    for (const auto& c : cases)
    {
        // Spells out the inputs for the failure message, since several cases share a key.
        std::string values;
        for (const auto& [k, v] : c.values)
            values += k + "=" + std::to_string (v) + " ";
        EXPECT_EQ (helpTextFor (c.key, lookupOf (c.values)), juce::String (c.expected)) << c.key << " with " << values;
    }
}

TEST (HelpTexts, RoundedChoiceRoundsHalvesAwayFromZeroAndClamps)
{
    // Rounding comes before clamping: -0.5 rounds to -1 and is raised to 0, and 2.5 rounds to 3
    // and is lowered to 2, the highest choice passed in.
    const std::pair<float, int> cases[] = { { -3.0f, 0 }, { -0.5f, 0 }, { 0.49f, 0 }, { 0.5f, 1 },
                                            { 1.5f, 2 },  { 2.4f, 2 },  { 2.5f, 2 },  { 40.0f, 2 } };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ (helptexts::roundedChoice (constant (value), "msbtn", 2), expected) << value;
}

TEST (HelpTexts, EveryHelpKeyButTheSlotKeyHasASentence)
{
    for (const char* key : helptexts::helpKeys)
    {
        const bool isSlotKey = juce::String (key) == helptexts::abSlotKey;
        // Comparing the two flags checks both directions at once: the slot key must stay empty,
        // and the other help keys must not.
        EXPECT_EQ (helpTextFor (key, constant (0.0f)).isEmpty(), isSlotKey) << key;
        EXPECT_FALSE (isParameterId (key)) << key;
    }
    // A set drops duplicates, so equal sizes mean that no help key is listed twice.
    EXPECT_EQ (std::set<std::string> (helptexts::helpKeys.begin(), helptexts::helpKeys.end()).size(),
               helptexts::helpKeys.size());
}

TEST (HelpTexts, EveryParameterHasASentenceExceptTheSilentOnes)
{
    // Controls over which the strip stays empty.
    const std::set<std::string> silent { "outtrim",      "osbtn",      "oversampletype",    "autoattackspd",
                                         "autorlsspd",   "mixingrule", "qv_z47_bwrls_sldr", "qv_z47_z716hpf",
                                         "infoDump",     "qv_z83_aax" };
    // A parameter added to the table needs a sentence or an entry in silent. A silent one that
    // gains a sentence fails here as well, until its entry is removed.
    for (const auto& spec : params::table)
        EXPECT_EQ (helpTextFor (spec.id, constant (0.0f)).isEmpty(), silent.count (spec.id) == 1) << spec.id;
}

TEST (HelpTexts, EveryKeyWithASentenceIsAKnownName)
{
    const auto keys = keysWithText();
    // Equal sizes mean that no key stands in two rows or twice in one row.
    EXPECT_EQ (std::set<juce::String> (keys.begin(), keys.end()).size(), (size_t) keys.size());
    // A key with text has to come from one of these sources: a parameter ID, a help key, a shared
    // control name or one of the two meter mode keys. A misspelt key in the rows matches none of
    // them and fails.
    for (const auto& key : keys)
        EXPECT_TRUE (isParameterId (key) || contains (helptexts::helpKeys, key)
                     || contains (helptexts::sharedControlNames, key) || key == params::meterModeKey
                     || key == params::clipMeterModeKey)
            << key;
    // The other direction: a shared control name without a row would have no sentence.
    for (const char* name : helptexts::sharedControlNames)
        EXPECT_TRUE (keys.contains (name)) << name;
}

TEST (HelpTexts, NoValueLeavesATableKeyWithoutASentence)
{
    for (const auto& key : keysWithText())
    {
        const auto found = explore (key);
        EXPECT_FALSE (found.anyEmpty) << key;

        // A control's sentence follows its own value only, asked for once.
        if (! contains (helptexts::helpKeys, key))
        {
            // Help keys are left out because their sentences may combine several values, as
            // tt_rt_out does with bypass, listen and delta. For the other keys a single lookup is
            // the limit, and a fixed sentence may do without one.
            for (const auto& read : found.keysRead)
                EXPECT_EQ (read, key.toStdString()) << key;
            EXPECT_LE (found.mostReads, 1) << key;
        }
    }
}

TEST (HelpTexts, KeysOfDifferentRowsShareNoSentence)
{
    // The two sentences the routing view repeats from elsewhere on purpose.
    const std::set<juce::String> repeated { "No transformer. Clean gain.", "Plays input minus output." };

    struct Found
    {
        juce::String key;
        size_t row;
        std::set<juce::String> texts;
    };
    std::vector<Found> all;
    // The keys of one row belong together and share their sentences, so the row index is kept with
    // each key to tell wanted sharing from accidental sharing.
    const auto rows = helptexts::keyRows();
    for (size_t row = 0; row < rows.size(); ++row)
        for (const auto& key : rows[row])
        {
            all.push_back ({ key, row, explore (key).texts });

            // Keys of one row give one sentence for one value.
            for (float v : probeValues)
                EXPECT_EQ (helpTextFor (key, constant (v)), helpTextFor (rows[row][0], constant (v))) << key << " at " << v;
        }

    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
        {
            if (all[i].row == all[j].row)
                continue;
            for (const auto& text : all[i].texts)
            {
                if (repeated.count (text) == 0)
                {
                    EXPECT_EQ (all[j].texts.count (text), 0u)
                        << all[i].key << " and " << all[j].key << " share \"" << text << "\"";
                }
            }
        }
}

TEST (HelpTexts, CollectedTextsHoldEveryKeySentenceAndTheGearMenuOnce)
{
    const auto texts = helptexts::collectHelpTexts ({});
    for (const auto* key : helptexts::helpKeys)
        for (int v = 0; v <= 4; ++v)
        {
            const auto sentence = helpTextFor (key, constant ((float) v));
            // The slot key has no sentence and gives an empty string, which must not be looked for
            // in the list.
            if (sentence.isNotEmpty())
                EXPECT_TRUE (texts.contains (sentence)) << key << " at " << v;
        }
    // The last of these sentences is the clipper's near-half case, which no whole value from 0 to
    // 4 reaches. It is expected even though no parameter IDs were passed.
    for (const auto* sentence : { "Shows the version of Z47 Vorlaine.", "For live use: ECO reports its real delay.",
                                  "Shows the first page again.", "Lists the languages of this guide.",
                                  "Clips first. The detector hears the clipped signal too." })
        EXPECT_TRUE (texts.contains (sentence)) << sentence;
    EXPECT_FALSE (texts.contains ("")) << "no empty string";
    std::set<std::string> unique;
    // insert reports false in second when the sentence is already in the set, which names the
    // repeated one in the failure.
    for (const auto& t : texts)
        EXPECT_TRUE (unique.insert (t.toStdString()).second) << "twice: " << t;

    // Parameter IDs add their sentences, at every value 0 to 4.
    const auto withIds = helptexts::collectHelpTexts ({ "clipposbtn", "sidechain" });
    EXPECT_TRUE (withIds.contains ("No clipper. Peaks can pass 0 dBFS."));
    EXPECT_TRUE (withIds.contains ("The sidechain input drives the detector."));
    // The list built without IDs lacks this sentence, so it was the ID that brought it in.
    EXPECT_FALSE (texts.contains ("The sidechain input drives the detector."));
}

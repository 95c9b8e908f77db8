/*
 * Checks the values and sentences the processor supplies for the editor's help. getHelpValue turns
 * a key into a number: a parameter's raw value, the eco state, the active slot or a stored meter
 * mode, with 0 for an unknown key. getHelpText passes such numbers to the sentence table, except
 * that a mono main input gets fixed answers for the mid/side and link controls. The tests change
 * the processor's state and read the same keys again, so an answer that ignored the current state
 * would show up.
 */
#include "StateTestSupport.h"
#include "gui/editor/HelpTexts.h"

#include <gtest/gtest.h>

#include <optional>

using namespace statetest;

namespace
{
using Set = juce::AudioChannelSet;

// Asks the table directly with the processor's values, bypassing getHelpText and its mono answers,
// to give the expected text for stereo tracks.
juce::String tableTextFor (PluginProcessor& p, const juce::String& key)
{
    return helptexts::helpTextFor (key, [&p] (const juce::String& k) { return p.getHelpValue (k); });
}
} // namespace

TEST (ProcessorHelpValue, ParametersGiveTheirRawValueAndUnknownKeysZero)
{
    PluginProcessor p;
    setValue (p, "soul", 40.0f);
    setValue (p, "msbtn", 2.0f);
    setValue (p, "trshld", -12.5f);
    EXPECT_FLOAT_EQ (p.getHelpValue ("soul"), 40.0f);
    EXPECT_FLOAT_EQ (p.getHelpValue ("msbtn"), 2.0f);
    EXPECT_FLOAT_EQ (p.getHelpValue ("trshld"), -12.5f);

    // Keys compare exactly.
    p.setEcoMode (true, false);
    for (const char* key : { "SOUL", "TT_ECO", "tt_menu", "nothing", "" })
        EXPECT_EQ (p.getHelpValue (key), 0.0f) << key;
}

TEST (ProcessorHelpValue, EcoAndTheActiveSlot)
{
    PluginProcessor p;
    EXPECT_EQ (p.getHelpValue ("tt_eco"), 0.0f);
    p.setEcoMode (true, false);
    EXPECT_EQ (p.getHelpValue ("tt_eco"), 1.0f);
    p.setEcoMode (false, false);
    EXPECT_EQ (p.getHelpValue ("tt_eco"), 0.0f);

    EXPECT_EQ (p.getHelpValue (helptexts::abSlotKey), 0.0f);
    p.abSlots.switchToSlot (1);
    EXPECT_EQ (p.getHelpValue (helptexts::abSlotKey), 1.0f);
    p.abSlots.switchToSlot (0);
    EXPECT_EQ (p.getHelpValue (helptexts::abSlotKey), 0.0f);
}

TEST (ProcessorHelpValue, MeterModesFromTheStoredEntries)
{
    struct Case
    {
        std::optional<juce::String> stored; // none: no entry at all
        float meterMode, clipMeterMode;
    };
    // 1 stands for PEAK and 0 for RMS. Case is ignored, but the whole text must match: "peaks" and
    // " rms" count as unknown. Unknown, empty or absent entries fall back to RMS for metermode and
    // to PEAK for clipmetermode, so each key has just one word that moves it off its default.
    const Case cases[] = {
        { std::nullopt, 0.0f, 1.0f }, { "peak", 1.0f, 1.0f }, { "PEAK", 1.0f, 1.0f }, { "rms", 0.0f, 0.0f },
        { "Rms", 0.0f, 0.0f },        { "", 0.0f, 1.0f },     { "peaks", 0.0f, 1.0f }, { " rms", 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        // A new processor for each row keeps an earlier row's entry from reaching the next.
        PluginProcessor p;
        if (c.stored)
        {
            p.setStateEntry (*c.stored, "qv_z47_metermode", "EXTRA");
            p.setStateEntry (*c.stored, "qv_z47_clipmetermode", "EXTRA");
        }
        const auto what = c.stored ? "\"" + *c.stored + "\"" : juce::String ("no entry");
        EXPECT_EQ (p.getHelpValue ("metermode"), c.meterMode) << what;
        EXPECT_EQ (p.getHelpValue ("clipmetermode"), c.clipMeterMode) << what;
    }
}

TEST (ProcessorHelpText, MonoMainInputAnswersTheMidSideAndLinkControls)
{
    struct Layout
    {
        Set main, sidechain;
        bool mono;
    };
    // The sidechain width varies against the main input to show that the main input alone decides:
    // mono with a stereo sidechain is still a mono track, stereo with a mono sidechain is not.
    const Layout layouts[] = {
        { Set::mono(), Set::disabled(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::stereo(), Set::stereo(), false },
    };
    const std::pair<const char*, const char*> monoTexts[] = {
        { "msbtn", "Mono track: no mid or side, so it works as DI." },
        { "solomidsidebtn", "Mono track: no mid or side, so it works as DI." },
        { "link", "Mono track: one channel, nothing to link." },
        { "qv_z47_linkper", "Mono track: one channel, nothing to link." },
    };

    for (const auto& layout : layouts)
    {
        PluginProcessor p;
        juce::AudioProcessor::BusesLayout buses;
        // Order matters: the first input bus is the main one, the second the sidechain.
        buses.inputBuses.add (layout.main);
        buses.inputBuses.add (layout.sidechain);
        buses.outputBuses.add (layout.main);
        ASSERT_TRUE (p.setBusesLayout (buses));
        const auto what = layout.main.getDescription() + " / " + layout.sidechain.getDescription();

        // Two passes, with msbtn and link at 0 and 0, then 2 and 1: the mono answers must stay the
        // same, while the stereo ones must follow the table.
        for (const auto msMode : { 0.0f, 2.0f })
        {
            setValue (p, "msbtn", msMode);
            setValue (p, "link", msMode > 0.0f ? 1.0f : 0.0f);
            for (const auto& [key, monoText] : monoTexts)
            {
                const auto text = p.getHelpText (key);
                if (layout.mono)
                    EXPECT_EQ (text, juce::String (monoText)) << what << " " << key;
                else
                    EXPECT_EQ (text, tableTextFor (p, key)) << what << " " << key;
                // On stereo both sides of the comparison come from the table, so two empty strings
                // would match; this rules that out.
                EXPECT_FALSE (text.isEmpty()) << what << " " << key;
            }
        }

        // Everything else comes from the table, on either track.
        setValue (p, "sidechain", 1.0f);
        EXPECT_EQ (p.getHelpText ("sidechain"), "The sidechain input drives the detector.") << what;
        // Reads the state left by the loop's last pass, with msbtn at 2 and link at 1.
        EXPECT_EQ (p.getHelpText ("tt_rt_link"), "No effect in MID or SIDE.") << what;
    }
}

TEST (ProcessorHelpText, SentencesFollowTheProcessorsCurrentState)
{
    PluginProcessor p;
    // Names the slot that is not active: B while slot 0 is in use, A after the switch to slot 1
    // below.
    EXPECT_EQ (p.getHelpText ("tt_abcopy"), "Copies this setting into B.");
    EXPECT_EQ (p.getHelpText ("tt_eco"), "Halves the oversampling to save CPU.");
    EXPECT_EQ (p.getHelpText ("clipmetermode"), "PEAK: holds the highest clipped amount. Click for RMS.");
    EXPECT_EQ (p.getHelpText ("metermode"), "RMS: holds the average level. Click for PEAK.");

    p.abSlots.switchToSlot (1);
    p.setEcoMode (true, false);
    p.setStateEntry ("RMS", "qv_z47_clipmetermode", "EXTRA");
    p.setStateEntry ("Peak", "qv_z47_metermode", "EXTRA");
    setValue (p, "soul", 38.0f);
    setValue (p, "modvin", 1.0f);

    EXPECT_EQ (p.getHelpText ("tt_abcopy"), "Copies this setting into A.");
    EXPECT_EQ (p.getHelpText ("tt_eco"), "Saving CPU now. Click for full oversampling.");
    EXPECT_EQ (p.getHelpText ("clipmetermode"), "RMS: holds the average clipped amount. Click for PEAK.");
    EXPECT_EQ (p.getHelpText ("metermode"), "PEAK: holds the highest peak. Click for RMS.");
    EXPECT_EQ (p.getHelpText ("tt_rt_soul"), "2nd and 3rd harmonic, 38 %.");

    // Keys without a sentence give an empty string, and case counts here too: "tt_eco" has a text,
    // "TT_ECO" has none.
    for (const char* key : { "tt_abslot", "outtrim", "TT_ECO", "" })
        EXPECT_TRUE (p.getHelpText (key).isEmpty()) << key;
}

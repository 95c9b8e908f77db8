/*
 * Pins down the parameter list that hosts, saved sessions and the processor's value table rely on.
 * The table of rows holds the expected attributes in host order; the tests build a PluginProcessor
 * under a chosen wrapper type and compare its parameters, value slots and registration lists with
 * that table. The wrapper type has to be set before the processor is built, since it decides
 * whether the gain-reduction parameter exists and so where the two parameters after it are placed.
 * A slot holds the plain value, while the host sees a normalised one from 0 to 1, and the two may
 * differ at startup.
 */
#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"
#include "processor/ScopedWrapperType.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Wrapper = juce::AudioProcessor::WrapperType;

constexpr bool B = true;  // bool parameter
constexpr bool F = false; // float parameter

// One expected parameter. For a bool the range columns are fillers, since the test checks just its
// kind, default and host attributes.
struct Row
{
    const char* id;
    const char* name;
    bool isBool;
    // In the plain units of the parameter, which need not be those of its text: the attack time is
    // held in seconds, so 0.0228 is shown as "22.80 ms".
    float start, end, interval, skew;
    bool symmetricSkew;
    float defaultValue; // plain value in the slot; bools 0 or 1
    // Host attributes are checked exactly, because a change to them alters how a host lists or
    // automates the parameter. The last three rows carry version hint 2 and the others 1.
    bool automatable;
    int versionHint;
    // The text for the value the host holds at startup, which for "hpass" is the start of the
    // range and not the 0.5 in its slot.
    const char* defaultText;
};

// Every parameter under a wrapper that shows the gain-reduction meter, in host order.
const Row rows[] = {
    { "infoDump", "InfoDump", B, 0, 1, 1, 1, false, 0, false, 1, "" },
    { "hpass", "S/C HPF", F, 9, 1000, 1, 1, false, 0.5f, true, 1, "OFF" },
    { "outvol", "T. OUT", F, -24, 24, 0.01f, 1, false, 0, true, 1, "0.00 dB" },
    { "invol", "T. IN", F, 0, 12, 0.01f, 1, false, 0, true, 1, "0.00 dB" },
    { "mix", "Mix", F, 0, 1, 0.01f, 1.02f, false, 0, true, 1, "0% D" },
    { "bypss", "Bypass#", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "phaseflip", "Phase W", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "mixedphaseflip", "Phase", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "trshld", "Threshold", F, -50, 0, 0.1f, 1.1f, false, 0, true, 1, "0.00 dB" },
    { "ratio", "Ratio", F, 1, 50, 0.01f, 0.4f, false, 1, true, 1, "1.00:1" },
    { "attck", "Attack", F, 0.000001f, 0.25f, 0.000001f, 0.5f, false, 0.0228f, true, 1, "22.80 ms" },
    { "rls", "Release", F, 0.000001f, 2.5f, 0.000001f, 0.5f, false, 0.081f, true, 1, "81.00 ms" },
    { "gainrl", "GR Limit", F, 0, 50, 0.001f, 0.4f, false, 50, true, 1, "50.00 dB" },
    { "knee", "Knee", F, 0, 20, 0.01f, 0.5f, false, 0, true, 1, "0.00 dB" },
    { "scbtn", "S/C Listen", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "modvin", "MOD", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "inlpbellgain", "IN EQ1 Gain", F, 0, 1.2f, 0.001f, 1, false, 0, true, 1, "0.00" },
    { "inlpbellfreq", "IN EQ1 Freq", F, 15, 20000, 1, 0.5f, false, 45, true, 1, "45 Hz" },
    { "inhpbellgain", "IN EQ2 Gain", F, 0, 1.2f, 0.001f, 1, false, 0, true, 1, "0.00" },
    { "inhpbellfreq", "IN EQ2 Freq", F, 15, 20000, 1, 0.5f, false, 9000, true, 1, "9.00 kHz" },
    { "autorl", "Auto Rls", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "autoat", "Auto Atk", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "masvol", "M. OUT", F, -24, 24, 0.001f, 1, false, 0, true, 1, "0.00 dB" },
    { "inclass", "T. IN Type", F, 0, 2, 1, 1, false, 0, true, 1, "NO TR" },
    { "outclass", "T. OUT Type", F, 0, 2, 1, 1, false, 0, true, 1, "NO TR" },
    { "link", "Link", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "sclpbellgain", "S/C EQ1 Gain", F, 0, 1.2f, 0.001f, 1, false, 0, true, 1, "0.00" },
    { "sclpbellfreq", "S/C EQ1 Freq", F, 15, 20000, 1, 0.5f, false, 45, true, 1, "45 Hz" },
    { "schpbellgain", "S/C EQ2 Gain", F, 0, 1.2f, 0.001f, 1, false, 0, true, 1, "0.00" },
    { "schpbellfreq", "S/C EQ2 Freq", F, 15, 20000, 1, 0.5f, false, 9000, true, 1, "9.00 kHz" },
    { "schsw", "EQ Route SW.", B, 0, 1, 1, 1, false, 0, false, 1, "S/C" },
    { "inbandsw1", "IN EQ1 Type", F, 0, 2, 1, 1, false, 0, true, 1, "0" },
    { "inbandsw2", "IN EQ2 Type", F, 0, 2, 1, 1, false, 0, true, 1, "0" },
    { "scbandsw1", "S/C EQ1 Type", F, 0, 2, 1, 1, false, 0, true, 1, "0" },
    { "scbandsw2", "S/C EQ2 Type", F, 0, 2, 1, 1, false, 0, true, 1, "0" },
    { "clipper", "CLIP Threshold", F, -20, 0, 0.1f, 1, false, 0, true, 1, "0.0 dB" },
    { "qv_z47_clipperrls_sldr", "CLIP Rls", F, 0.1f, 10, 0.1f, 1, false, 10, true, 1, "10.0 ms" },
    { "o2", "O2", F, 0, 1, 0.0001f, 1, false, 0, true, 1, "0.00" },
    { "pressure", "PSI", F, 0, 10, 0.1f, 1, false, 10, true, 1, "10.0" },
    { "clipposbtn", "CLIP Pos", F, 0, 4, 0.1f, 1, false, 1, true, 1, "CLIP > OUT" },
    { "expbtn", "XPND SW.", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "osbtn", "OS SW.", B, 0, 1, 1, 1, false, 0, false, 1, "OFF" },
    { "oversampletype", "OS TYPE", F, 0, 2, 1, 1, false, 1, false, 1, "Intel." },
    { "sidechain", "S/C SW.", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "delta", "Delta SW.", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "ineq1onoff", "IN EQ1 SW.", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "ineq2onoff", "IN EQ2 SW.", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "sceq1onoff", "S/C EQ1 SW.", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "sceq2onoff", "S/C EQ2 SW.", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "msbtn", "M/S SW.", F, 0, 2, 1, 1, false, 0, true, 1, "DI" },
    { "brickbtn", "LMT SW.", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "brickthreshold", "LMT Threshold", F, -18, 0, 0.1f, 1, false, 0, true, 1, "0.0" },
    { "qv_z47_bwrls_sldr", "LMT Rls (old)", F, 3, 10, 0.1f, 1, false, 10, false, 1, "10.0" },
    { "solomidsidebtn", "M/S Solo SW.", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "soul", "SOUL", F, 0, 100, 1, 1, false, 100, true, 1, "100" },
    { "autoattackspd", "AUTO Atk Hinting", F, -10, 10, 0.1f, 1, false, 0, true, 1, "0.0" },
    { "autorlsspd", "AUTO Rls Hinting", F, -10, 10, 0.1f, 1, false, 0, true, 1, "0.0" },
    { "intrim", "Trim IN", F, -9, 9, 0.1f, 1.01f, false, 0, true, 1, "0.0" },
    { "outtrim", "Trim OUT (old)", F, -9, 9, 0.1f, 1.01f, false, 0, false, 1, "0.0" },
    { "mixpos", "Mix Pos", F, 0, 1, 1, 1, false, 0, true, 1, "PRE" },
    { "scfilterorder", "S/C Filter Type", F, 0, 1, 1, 1, false, 1, true, 1, "2 Pole" },
    { "mixingrule", "Mixing Rule", F, 0, 3, 1, 1, false, 0, true, 1, "Linear" },
    { "o2pos", "O2 Pos", F, 0, 1, 1, 1, false, 1, true, 1, "POST" },
    { "qv_z47_z716hpf", "Transformer", F, 0, 4, 1, 1, false, 0, false, 1, "Low" },
    { "qv_z47_linkper", "Link %", F, 0, 100, 1, 1, false, 100, true, 1, "100 %" },
    { "qv_z47_attackgroove_btn", "ATK Groove", B, 0, 1, 1, 1, false, 1, true, 1, "ON" },
    { "qv_z47_releasegroove_btn", "RLS Groove", B, 0, 1, 1, 1, false, 1, true, 1, "ON" },
    { "qv_z47_kneetype_btn", "log(x)", B, 0, 1, 1, 1, false, 0, true, 1, "OFF" },
    { "qv_z83_aax", "GR", F, 0, 1, 0.001f, 1, false, 0, false, 2, "0" },
    { "qv_z47_lmtrls_sldr", "LMT Rls", F, 3, 100, 0.1f, 0.5f, false, 10, true, 2, "10.0" },
    { "qv_z47_outtrim_sldr", "Trim OUT", F, -24, 24, 0.1f, 0.7f, true, 0, true, 2, "0.0" },
};

// The base parameter class has no id, hence the cast. A parameter without one gives an empty
// string, which makes the comparison fail with a readable message instead of a crash.
juce::String idOf (juce::AudioProcessorParameter* parameter)
{
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        return withId->paramID;
    return {};
}

// Checks that the processor's two lists run in step with the host's parameter order, so that one
// index finds the id, the slot and the parameter. The sizes are asserted first because the loop
// indexes all three lists.
void expectRegistrationFollowsLayout (PluginProcessor& processor)
{
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (processor.parameterIds.size(), parameters.size());
    ASSERT_EQ (processor.valueSlotPointers.size(), parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto id = idOf (parameters[i]);
        EXPECT_EQ (processor.parameterIds[i], id) << "index " << i;
        // Compares addresses, not values: two slots with the same default would look alike if just
        // their contents were compared.
        EXPECT_EQ (processor.valueSlotPointers[i], processor.valueSlotFor (id)) << id;
        EXPECT_EQ (parameters[i]->getParameterIndex(), i) << id;
    }
}
} // namespace

TEST (ParameterLayout, EveryParameterHasItsIdNameKindRangeDefaultAndHostAttributes)
{
    // VST3 is one of the wrappers with the gain-reduction parameter, so the processor has the full
    // list and index i fits both the rows and the parameters.
    const ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    PluginProcessor processor;
    const auto& parameters = processor.getParameters();
    // Asserted, not just expected, because the loop uses the parameter count to index the table.
    ASSERT_EQ (parameters.size(), (int) std::size (rows));

    int floats = 0, bools = 0;
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = rows[i];
        auto* parameter = parameters[i];
        // Adds the id to the message of any check that fails in this pass, as most of them do not
        // print it themselves.
        SCOPED_TRACE (row.id);

        EXPECT_EQ (idOf (parameter), row.id);
        EXPECT_EQ (parameter->getName (1024), row.name);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_EQ (parameter->isAutomatable(), row.automatable);
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_FALSE (parameter->isOrientationInverted());
        EXPECT_EQ (parameter->getVersionHint(), row.versionHint);
        // One parameter is marked as a gain-reduction meter, which lets a host show it as such;
        // the rest must stay generic.
        EXPECT_EQ (parameter->getCategory(), juce::String (row.id) == "qv_z83_aax"
                                                 ? juce::AudioProcessorParameter::compressorLimiterGainReductionMeter
                                                 : juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (parameter->getCurrentValueAsText(), row.defaultText);

        auto* slot = processor.valueSlotFor (row.id);
        ASSERT_NE (slot, nullptr);
        // Compared exactly with the plain default, without going through the range. For "hpass"
        // this is 0.5, although the range begins at 9.
        EXPECT_EQ (slot->load(), row.defaultValue);

        if (row.isBool)
        {
            ++bools;
            auto* boolean = dynamic_cast<juce::AudioParameterBool*> (parameter);
            ASSERT_NE (boolean, nullptr);
            // For a bool the normalised and the plain default are the same 0 or 1, so no
            // conversion is needed. The continue below then skips the range checks.
            EXPECT_EQ (parameter->getDefaultValue(), row.defaultValue);
            EXPECT_EQ (boolean->get(), row.defaultValue != 0.0f);
            continue;
        }

        ++floats;
        auto* floating = dynamic_cast<juce::AudioParameterFloat*> (parameter);
        ASSERT_NE (floating, nullptr);
        const auto& range = floating->range;
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_EQ (range.interval, row.interval);
        EXPECT_EQ (range.symmetricSkew, row.symmetricSkew);
        // The symmetric skew must match bit for bit, while the others may differ by the few
        // rounding steps that EXPECT_FLOAT_EQ allows.
        if (row.symmetricSkew)
            EXPECT_EQ (range.skew, row.skew);
        else
            EXPECT_FLOAT_EQ (range.skew, row.skew);
        // The host's default is the table's value passed through the range, so one that lies below
        // the start arrives as 0.
        EXPECT_FLOAT_EQ (parameter->getDefaultValue(), floating->convertTo0to1 (row.defaultValue));

        // The plain range mapping with no custom conversion.
        const juce::NormalisableRange<float> plain (row.start, row.end, row.interval, row.skew, row.symmetricSkew);
        // Both ends and some points between are compared without tolerance. For the linear
        // "outvol" range, 0.25 gives -24 + 0.25 · 48 = -12 dB from both mappings; a range with its
        // own conversion functions would show here even if its start, end and skew matched.
        for (const float x : { 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f })
            EXPECT_EQ (range.convertFrom0to1 (x), plain.convertFrom0to1 (x)) << x;
    }
    // The counts follow the kind column, so they guard the table itself: 48 + 23 = 71 rows. Adding
    // a parameter means changing one of them as well as the per-wrapper counts below.
    EXPECT_EQ (floats, 48);
    EXPECT_EQ (bools, 23);
}

TEST (ParameterLayout, HpassDefaultLiesBelowItsRangeAndReachesTheHostAsTheStart)
{
    const ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    PluginProcessor processor;
    auto* hpass = processor.valueTreeState.getParameter ("hpass");
    ASSERT_NE (hpass, nullptr);
    // Normalised 0 stands for 9, the start of the range, and is shown as "OFF".
    EXPECT_EQ (hpass->getDefaultValue(), 0.0f);
    EXPECT_EQ (hpass->getValue(), 0.0f);
    EXPECT_EQ (hpass->convertFrom0to1 (hpass->getValue()), 9.0f);
    EXPECT_EQ (hpass->getText (hpass->getValue(), 1024), "OFF");
    // The slot keeps the 0.5 of the layout, so building the processor must not copy the host's
    // value of 9 over it.
    EXPECT_EQ (processor.valueSlotFor ("hpass")->load(), 0.5f);
}

TEST (ParameterLayout, GainReductionParameterExistsOnlyUnderMeteringWrappers)
{
    struct Case
    {
        Wrapper type;
        const char* text;
        int count;
    };
    // The count is 71 with the gain-reduction parameter and 70 without it. The text is the name
    // the processor must derive from the wrapper type; VST and VST3 fall on different sides.
    const Case cases[] = {
        { juce::AudioProcessor::wrapperType_VST3, "VST3", 71 },
        { juce::AudioProcessor::wrapperType_AAX, "AAX", 71 },
        { juce::AudioProcessor::wrapperType_AudioUnit, "AU", 71 },
        { juce::AudioProcessor::wrapperType_AudioUnitv3, "AUv3", 71 },
        { juce::AudioProcessor::wrapperType_LV2, "LV2", 70 },
        { juce::AudioProcessor::wrapperType_Standalone, "Standalone", 70 },
        { juce::AudioProcessor::wrapperType_VST, "VST", 70 },
        { juce::AudioProcessor::wrapperType_Undefined, "Undefined", 70 },
    };

    // Remembered so that the end of each pass can show that ScopedWrapperType puts the earlier
    // type back.
    const auto before = ScopedWrapperType::currentType();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        {
            // The inner braces end the life of this object, and of the processor built under it,
            // before the type is checked again.
            const ScopedWrapperType wrapper (c.type);
            PluginProcessor processor;
            EXPECT_EQ (processor.wrapperName, c.text);

            const auto& parameters = processor.getParameters();
            ASSERT_EQ (parameters.size(), c.count);
            expectRegistrationFollowsLayout (processor);

            // The rows before the gain-reduction parameter keep their indices; the last two follow it.
            for (int i = 0; i < 68; ++i)
                EXPECT_EQ (idOf (parameters[i]), rows[i].id);
            // 0 when the gain-reduction parameter exists and 1 when it does not, because the later
            // parameters then move down one place.
            const int shift = 71 - c.count;
            // Row 68 is the gain-reduction parameter and is skipped where it is absent. With 70
            // parameters the loop starts at i = 69 and compares parameters[68] with rows[69], then
            // parameters[69] with rows[70].
            for (int i = 68 + (c.count == 71 ? 0 : 1); i < 71; ++i)
                EXPECT_EQ (idOf (parameters[i - shift]), rows[i].id);
            // Looked up by id as well, so that a parameter placed at some other index would be
            // noticed.
            EXPECT_EQ (processor.valueTreeState.getParameter ("qv_z83_aax") != nullptr, c.count == 71);
        }
        EXPECT_EQ (ScopedWrapperType::currentType(), before);
    }

    // States the shifted positions by name, independently of the index arithmetic above.
    const ScopedWrapperType lv2 (juce::AudioProcessor::wrapperType_LV2);
    PluginProcessor processor;
    EXPECT_EQ (idOf (processor.getParameters()[68]), "qv_z47_lmtrls_sldr");
    EXPECT_EQ (idOf (processor.getParameters()[69]), "qv_z47_outtrim_sldr");
}

TEST (ParameterLayout, WrapperTextsWithGainReductionIgnoreCase)
{
    struct Case
    {
        const char* text;
        bool withGainReduction;
    };
    // Case is ignored, but the rest of the text must match in full: a trailing space or the space
    // in "VST 3" gives false, and so does an empty text. "VST" must not be accepted as the
    // beginning of "VST3".
    const Case cases[] = {
        { "AAX", true }, { "aax", true }, { "VST3", true }, { "vst3", true }, { "AU", true }, { "au", true },
        { "AUv3", true }, { "AUV3", true }, { "VST", false }, { "LV2", false }, { "Standalone", false },
        { "Undefined", false }, { "", false }, { "AAX ", false }, { "VST 3", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (params::wrapperHasGainReductionParameter (c.text), c.withGainReduction) << '"' << c.text << '"';
}

TEST (ParameterLayout, SharedKeyTableHoldsTheParametersAndTheTwoMeterKeys)
{
    // The shared table lists the gain-reduction parameter whatever the wrapper, so its size is
    // compared with all the rows and not with a processor's parameter count.
    EXPECT_EQ (params::table.size(), std::size (rows));
    for (size_t i = 0; i < params::table.size(); ++i)
        EXPECT_STREQ (params::table[i].id, rows[i].id);

    // The key texts are spelled out so that renaming one shows up here; code that looks values up
    // by these strings depends on them.
    EXPECT_STREQ (params::meterModeKey, "metermode");
    EXPECT_STREQ (params::clipMeterModeKey, "clipmetermode");
    // The meter keys are not parameters, so a search of the parameter table must find nothing for
    // them.
    EXPECT_EQ (params::find ("metermode"), nullptr);
    EXPECT_EQ (params::find ("clipmetermode"), nullptr);

    PluginProcessor processor;
    EXPECT_FALSE (processor.parameterIds.contains ("metermode"));
    EXPECT_FALSE (processor.parameterIds.contains ("clipmetermode"));
    // This key has a slot in the value table without being a parameter, so it can be read by id
    // while staying out of the list that follows the host's order.
    auto* clipMeterMode = processor.valueSlotFor ("clipmetermode");
    ASSERT_NE (clipMeterMode, nullptr);
    EXPECT_FALSE (processor.valueSlotPointers.contains (clipMeterMode));
}

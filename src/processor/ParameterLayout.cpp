/*
 * Holds the parameter table and builds the JUCE parameter layout from it. createLayout walks the
 * table in order, looks up each id's atomic slot in the ValueTable, chooses the text conversions
 * and adds a float or boolean parameter whose default is what the slot holds at that moment. The
 * ValueTable therefore has to be constructed first, and it must outlive the registry and the
 * parameters, which keep pointers to its slots.
 */
#include "processor/ParameterLayout.h"

namespace params
{
using valuetexts::ParseRule;
using valuetexts::TextRule;
using T = TextRule;
using P = ParseRule;

namespace
{
// Limits, interval and default are in plain units. A skew below 1 gives the low end more travel:
// 15 to 20000 with 0.5 puts the middle of the control at 15 + 19985 * 0.25, about 5011. With sym
// set, the skew works outward from the centre: -24 to 24 with 0.7 keeps 0 dB in the middle and
// puts three quarters of the travel at about 8.9 dB instead of 12.
constexpr Spec flt (const char* id, const char* name, float start, float end, float interval, float skew,
                    float def, TextRule text, ParseRule parse, bool sym = false)
{
    return { id, name, Kind::floating, start, end, interval, skew, sym, def, text, parse };
}

// A switch is a range of 0 to 1 in steps of 1. It carries no parse rule because addBoolParameter
// derives one from the on and off texts.
constexpr Spec bln (const char* id, const char* name, bool def, TextRule text)
{
    return { id, name, Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, false, def ? 1.0f : 0.0f, text, P::none };
}
} // namespace

// A row's index is also the index of its slot in ValueTable, and rows reach the layout in this
// order. The ids are the keys under which presets store values, so a renamed id no longer finds
// its stored value. numParameters has to change along with the number of rows.
const std::array<Spec, numParameters> table { {
    bln ("infoDump", "InfoDump", false, T::empty),
    flt ("hpass", "S/C HPF", 9.0f, 1000.0f, 1.0f, 1.0f, 0.5f, T::scHpf, P::number),
    flt ("outvol", "T. OUT", -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, T::dB2, P::number),
    flt ("invol", "T. IN", 0.0f, 12.0f, 0.01f, 1.0f, 0.0f, T::dB2, P::number),
    flt ("mix", "Mix", 0.0f, 1.0f, 0.01f, 1.02f, 0.0f, T::mix, P::numberOver100),
    bln ("bypss", "Bypass#", false, T::onOff),
    bln ("phaseflip", "Phase W", false, T::onOff),
    bln ("mixedphaseflip", "Phase", false, T::onOff),
    flt ("trshld", "Threshold", -50.0f, 0.0f, 0.1f, 1.1f, 0.0f, T::dB2, P::minus),
    flt ("ratio", "Ratio", 1.0f, 50.0f, 0.01f, 0.4f, 1.0f, T::ratio, P::number),
    flt ("attck", "Attack", 0.000001f, 0.25f, 0.000001f, 0.5f, 0.0228f, T::time, P::time),
    flt ("rls", "Release", 0.000001f, 2.5f, 0.000001f, 0.5f, 0.081f, T::time, P::time),
    flt ("gainrl", "GR Limit", 0.0f, 50.0f, 0.001f, 0.4f, 50.0f, T::dB2, P::number),
    flt ("knee", "Knee", 0.0f, 20.0f, 0.01f, 0.5f, 0.0f, T::dB2, P::number),
    bln ("scbtn", "S/C Listen", false, T::onOff),
    bln ("modvin", "MOD", false, T::onOff),
    flt ("inlpbellgain", "IN EQ1 Gain", 0.0f, 1.2f, 0.001f, 1.0f, 0.0f, T::eqAmount, P::eqAmount),
    flt ("inlpbellfreq", "IN EQ1 Freq", 15.0f, 20000.0f, 1.0f, 0.5f, 45.0f, T::frequency, P::frequency),
    flt ("inhpbellgain", "IN EQ2 Gain", 0.0f, 1.2f, 0.001f, 1.0f, 0.0f, T::eqAmount, P::eqAmount),
    flt ("inhpbellfreq", "IN EQ2 Freq", 15.0f, 20000.0f, 1.0f, 0.5f, 9000.0f, T::frequency, P::frequency),
    bln ("autorl", "Auto Rls", false, T::onOff),
    bln ("autoat", "Auto Atk", false, T::onOff),
    flt ("masvol", "M. OUT", -24.0f, 24.0f, 0.001f, 1.0f, 0.0f, T::dB2, P::number),
    flt ("inclass", "T. IN Type", 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, T::transformer, P::list),
    flt ("outclass", "T. OUT Type", 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, T::transformer, P::list),
    bln ("link", "Link", false, T::onOff),
    flt ("sclpbellgain", "S/C EQ1 Gain", 0.0f, 1.2f, 0.001f, 1.0f, 0.0f, T::eqAmount, P::eqAmount),
    flt ("sclpbellfreq", "S/C EQ1 Freq", 15.0f, 20000.0f, 1.0f, 0.5f, 45.0f, T::frequency, P::frequency),
    flt ("schpbellgain", "S/C EQ2 Gain", 0.0f, 1.2f, 0.001f, 1.0f, 0.0f, T::eqAmount, P::eqAmount),
    flt ("schpbellfreq", "S/C EQ2 Freq", 15.0f, 20000.0f, 1.0f, 0.5f, 9000.0f, T::frequency, P::frequency),
    bln ("schsw", "EQ Route SW.", false, T::inSc),
    flt ("inbandsw1", "IN EQ1 Type", 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, T::plain, P::number),
    flt ("inbandsw2", "IN EQ2 Type", 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, T::plain, P::number),
    flt ("scbandsw1", "S/C EQ1 Type", 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, T::plain, P::number),
    flt ("scbandsw2", "S/C EQ2 Type", 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, T::plain, P::number),
    flt ("clipper", "CLIP Threshold", -20.0f, 0.0f, 0.1f, 1.0f, 0.0f, T::dB1, P::minus),
    flt ("qv_z47_clipperrls_sldr", "CLIP Rls", 0.1f, 10.0f, 0.1f, 1.0f, 10.0f, T::ms1, P::number),
    flt ("o2", "O2", 0.0f, 1.0f, 0.0001f, 1.0f, 0.0f, T::o2, P::numberOver100),
    flt ("pressure", "PSI", 0.0f, 10.0f, 0.1f, 1.0f, 10.0f, T::fixed1, P::number),
    flt ("clipposbtn", "CLIP Pos", 0.0f, 4.0f, 0.1f, 1.0f, 1.0f, T::clipPosition, P::clipPosition),
    bln ("expbtn", "XPND SW.", false, T::onOff),
    bln ("osbtn", "OS SW.", false, T::onOff),
    flt ("oversampletype", "OS TYPE", 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, T::osType, P::list),
    bln ("sidechain", "S/C SW.", false, T::onOff),
    bln ("delta", "Delta SW.", false, T::onOff),
    bln ("ineq1onoff", "IN EQ1 SW.", false, T::onOff),
    bln ("ineq2onoff", "IN EQ2 SW.", false, T::onOff),
    bln ("sceq1onoff", "S/C EQ1 SW.", false, T::onOff),
    bln ("sceq2onoff", "S/C EQ2 SW.", false, T::onOff),
    flt ("msbtn", "M/S SW.", 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, T::msMode, P::list),
    bln ("brickbtn", "LMT SW.", false, T::onOff),
    flt ("brickthreshold", "LMT Threshold", -18.0f, 0.0f, 0.1f, 1.0f, 0.0f, T::fixed1, P::minus),
    flt ("qv_z47_bwrls_sldr", "LMT Rls (old)", 3.0f, 10.0f, 0.1f, 1.0f, 10.0f, T::fixed1, P::number),
    bln ("solomidsidebtn", "M/S Solo SW.", false, T::onOff),
    flt ("soul", "SOUL", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, T::plain, P::number),
    flt ("autoattackspd", "AUTO Atk Hinting", -10.0f, 10.0f, 0.1f, 1.0f, 0.0f, T::fixed1, P::number),
    flt ("autorlsspd", "AUTO Rls Hinting", -10.0f, 10.0f, 0.1f, 1.0f, 0.0f, T::fixed1, P::number),
    flt ("intrim", "Trim IN", -9.0f, 9.0f, 0.1f, 1.01f, 0.0f, T::fixed1, P::number),
    flt ("outtrim", "Trim OUT (old)", -9.0f, 9.0f, 0.1f, 1.01f, 0.0f, T::fixed1, P::number),
    flt ("mixpos", "Mix Pos", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, T::prePost, P::list),
    flt ("scfilterorder", "S/C Filter Type", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, T::poles, P::list),
    flt ("mixingrule", "Mixing Rule", 0.0f, 3.0f, 1.0f, 1.0f, 0.0f, T::mixLaw, P::list),
    flt ("o2pos", "O2 Pos", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, T::prePost, P::list),
    flt ("qv_z47_z716hpf", "Transformer", 0.0f, 4.0f, 1.0f, 1.0f, 0.0f, T::corner, P::list),
    flt ("qv_z47_linkper", "Link %", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, T::percent, P::number),
    bln ("qv_z47_attackgroove_btn", "ATK Groove", true, T::onOff),
    bln ("qv_z47_releasegroove_btn", "RLS Groove", true, T::onOff),
    bln ("qv_z47_kneetype_btn", "log(x)", false, T::onOff),
    flt ("qv_z83_aax", "GR", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f, T::plain, P::number),
    flt ("qv_z47_lmtrls_sldr", "LMT Rls", 3.0f, 100.0f, 0.1f, 0.5f, 10.0f, T::lmtRelease, P::number),
    flt ("qv_z47_outtrim_sldr", "Trim OUT", -24.0f, 24.0f, 0.1f, 0.7f, 0.0f, T::fixed1, P::number, true),
} };

// Compares ids exactly, including case, and returns null for an unknown one, so callers have to
// check.
const Spec* find (const juce::String& id) noexcept
{
    for (const auto& spec : table)
        if (id == spec.id)
            return &spec;
    return nullptr;
}

// Audio Units sort parameters by this hint, so the three with 2 come after those with 1 and do not
// shift their order. Changing the hint of an existing parameter would move it.
int versionHintFor (const juce::String& id) noexcept
{
    return (id == "qv_z83_aax" || id == "qv_z47_lmtrls_sldr" || id == "qv_z47_outtrim_sldr") ? 2 : 1;
}

// An id that is not listed counts as automatable, so a new parameter is open to automation unless
// it is added here.
bool isAutomatable (const juce::String& id) noexcept
{
    for (const char* fixed : { "qv_z83_aax", "infoDump", "schsw", "osbtn", "oversampletype", "qv_z47_z716hpf",
                               "qv_z47_bwrls_sldr", "outtrim" })
        if (id == fixed)
            return false;
    return true;
}

// For other wrapper types, such as the standalone one, createLayout leaves qv_z83_aax out, and a
// lookup of that id finds no parameter.
bool wrapperHasGainReductionParameter (const juce::String& wrapperTypeText) noexcept
{
    for (const char* name : { "AAX", "VST3", "AU", "AUv3" })
        if (wrapperTypeText.equalsIgnoreCase (name))
            return true;
    return false;
}

namespace
{
// The category lets a host that supports it recognise the parameter as a gain-reduction meter
// rather than a control.
juce::AudioProcessorParameter::Category categoryFor (const juce::String& id)
{
    return id == "qv_z83_aax" ? juce::AudioProcessorParameter::compressorLimiterGainReductionMeter
                              : juce::AudioProcessorParameter::genericParameter;
}
} // namespace

void addFloatParameter (ParameterRegistry& registry, juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                        const juce::String& id, const juce::String& name, std::atomic<float>* slot, float start,
                        float end, float interval, float skew, bool symmetricSkew, valuetexts::ToText valueToText,
                        valuetexts::FromText textToValue)
{
    // Id and slot are added together, so the same index in both lists refers to the same
    // parameter.
    registry.parameterIds.add (id);
    registry.valueSlotPointers.add (slot);

    // Only parameters with at most 64 steps get this wrapper: clipposbtn has 4 / 0.1 = 40 and
    // qualifies, mix has 1 / 0.01 = 100 and does not. Testing the interval first avoids a division
    // by zero.
    if (valueToText && interval > 0.0f && (end - start) / interval <= 64.0f)
        textToValue = valuetexts::wrapStepTextMatching (valueToText, textToValue, start, end, interval);

    // The guard falls back to the parameter's own value: the slot of a parameter that the processor
    // does not listen to never follows it. The parameter is set right after it is created, before
    // any text can reach it.
    auto parameterCell = std::make_shared<juce::AudioParameterFloat*> (nullptr);
    // Applied last, so that a non-finite result of the step matching is caught too.
    auto guarded = valuetexts::wrapNonFiniteGuard (textToValue, [parameterCell, slot] {
        if (auto* parameter = *parameterCell)
            return parameter->get();
        return slot->load (std::memory_order_relaxed);
    });
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withLabel ({})
                          .withCategory (categoryFor (id))
                          .withMeta (false)
                          .withAutomatable (isAutomatable (id))
                          .withInverted (false)
                          .withStringFromValueFunction ([valueToText] (float v, int maxLength) {
                              return valueToText ? valueToText (v, maxLength) : juce::String (v);
                          })
                          .withValueFromStringFunction (
                              [guarded] (const juce::String& text) { return guarded (text); });

    // The slot's present content becomes the default, so it must still hold the table's default
    // here. Moving the unique_ptr into the layout does not move the parameter itself, so the
    // pointer kept in the cell stays valid.
    auto parameter = std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, versionHintFor (id) }, name,
        juce::NormalisableRange<float> (start, end, interval, skew, symmetricSkew),
        slot->load (std::memory_order_relaxed), attributes);
    *parameterCell = parameter.get();
    layout.add (std::move (parameter));
}

void addBoolParameter (ParameterRegistry& registry, juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                       const juce::String& id, const juce::String& name, std::atomic<float>* slot,
                       valuetexts::ToText valueToText, valuetexts::FromText textToValue)
{
    // With no parser given, typed text is judged by the two texts the switch displays. The length
    // of 1024 keeps them from being cut. valueToText must be callable here, whereas
    // addFloatParameter falls back to the plain number when it is empty.
    if (! textToValue)
    {
        const auto onText = valueToText (1.0f, 1024).trim();
        const auto offText = valueToText (0.0f, 1024).trim();
        textToValue = valuetexts::makeBoolRule (onText, offText);
    }

    auto attributes = juce::AudioParameterBoolAttributes()
                          .withLabel ({})
                          .withCategory (categoryFor (id))
                          .withMeta (false)
                          .withAutomatable (isAutomatable (id))
                          .withInverted (false)
                          .withStringFromValueFunction ([valueToText] (bool on, int maxLength) {
                              return valueToText (on ? 1.0f : 0.0f, maxLength);
                          })
                          .withValueFromStringFunction (
                              [textToValue] (const juce::String& text) { return textToValue (text) != 0.0f; });

    registry.parameterIds.add (id);
    registry.valueSlotPointers.add (slot);

    const auto stored = slot->load (std::memory_order_relaxed);
    const bool defaultOn = stored != 0.0f; // a NaN counts as on as well
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultOn,
                                                            attributes));
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout (ParameterRegistry& registry, ValueTable& values,
                                                                  const juce::String& wrapperTypeText,
                                                                  float eqFrequencyMinimum,
                                                                  float eqFrequencyMaximum)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const bool withGainReduction = wrapperHasGainReductionParameter (wrapperTypeText);

    for (const auto& spec : table)
    {
        const juce::String id (spec.id);
        if (id == "qv_z83_aax" && ! withGainReduction)
            continue;

        // Not null here: the id comes from the same table that slotFor searches.
        auto* slot = values.slotFor (id);
        auto toText = valuetexts::makeValueToText (spec.text);

        if (spec.kind == Kind::boolean)
        {
            // The empty parser makes addBoolParameter build one from the display texts.
            addBoolParameter (registry, layout, id, spec.name, slot, toText, {});
            continue;
        }

        auto start = spec.start;
        auto end = spec.end;
        // These two bands take their limits from the caller instead of the table; inhpbellfreq and
        // schpbellfreq keep the table's 15 to 20000. The default still comes from the slot.
        if (id == "inlpbellfreq" || id == "sclpbellfreq")
        {
            start = eqFrequencyMinimum;
            end = eqFrequencyMaximum;
        }

        addFloatParameter (registry, layout, id, spec.name, slot, start, end, spec.interval, spec.skew,
                           spec.symmetricSkew, toText, valuetexts::makeTextToValue (spec.parse, spec.text));
    }
    return layout;
}
} // namespace params

// Fills the slots with the table's defaults, which createLayout later reads back as the parameter
// defaults. Relaxed stores are enough because no other thread can use the object while it is being
// constructed.
ValueTable::ValueTable() noexcept
{
    for (size_t i = 0; i < params::table.size(); ++i)
        slots[i].store (params::table[i].defaultValue, std::memory_order_relaxed);
}

// The clip meter mode is checked first and has a slot of its own beside the table's slots. The
// returned pointer refers to storage in this object, so it must not be used after the object is
// gone. An unknown id gives null.
std::atomic<float>* ValueTable::slotFor (const juce::String& id) noexcept
{
    if (id == params::clipMeterModeKey)
        return &clipMeterModeSlot;
    for (size_t i = 0; i < params::table.size(); ++i)
        if (id == params::table[i].id)
            return &slots[i];
    return nullptr;
}

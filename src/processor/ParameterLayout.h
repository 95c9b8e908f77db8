#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/ValueTexts.h"

#include <array>
#include <atomic>

// The host-visible parameters: one table row per parameter, in host order.
namespace params
{
enum class Kind { floating, boolean };

struct Spec
{
    const char* id;
    const char* name;
    Kind kind;
    float start, end, interval, skew;
    bool symmetricSkew;
    float defaultValue;
    valuetexts::TextRule text;
    valuetexts::ParseRule parse;
};

constexpr int numParameters = 71;

// All 71 parameters in creation order ("qv_z83_aax" is row 68; it exists only under the wrappers
// that show a gain-reduction meter).
extern const std::array<Spec, numParameters> table;

// The keys that share the ID table without being parameters.
inline constexpr const char* meterModeKey = "metermode";
inline constexpr const char* clipMeterModeKey = "clipmetermode";

const Spec* find (const juce::String& id) noexcept;
int versionHintFor (const juce::String& id) noexcept;
bool isAutomatable (const juce::String& id) noexcept;

// True for the wrapper texts whose hosts show the gain-reduction parameter.
bool wrapperHasGainReductionParameter (const juce::String& wrapperTypeText) noexcept;
} // namespace params

// One lock-free float per parameter plus the clip meter mode slot. Slots never move.
class ValueTable
{
public:
    ValueTable() noexcept;

    std::atomic<float>* slotFor (const juce::String& id) noexcept;
    std::atomic<float>& clipMeterMode() noexcept { return clipMeterModeSlot; }

private:
    std::array<std::atomic<float>, params::numParameters> slots;
    std::atomic<float> clipMeterModeSlot { 0.0f };
};

// What building the layout records about each parameter it creates.
struct ParameterRegistry
{
    juce::Array<juce::String>& parameterIds;
    juce::Array<std::atomic<float>*>& valueSlotPointers;
};

namespace params
{
void addFloatParameter (ParameterRegistry& registry, juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                        const juce::String& id, const juce::String& name, std::atomic<float>* slot, float start,
                        float end, float interval, float skew, bool symmetricSkew, valuetexts::ToText valueToText,
                        valuetexts::FromText textToValue);

void addBoolParameter (ParameterRegistry& registry, juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                       const juce::String& id, const juce::String& name, std::atomic<float>* slot,
                       valuetexts::ToText valueToText, valuetexts::FromText textToValue);

// Builds the layout for a wrapper; the EQ band-1 frequency ranges come from the two arguments.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout (ParameterRegistry& registry, ValueTable& values,
                                                                  const juce::String& wrapperTypeText,
                                                                  float eqFrequencyMinimum,
                                                                  float eqFrequencyMaximum);
} // namespace params

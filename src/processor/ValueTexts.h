#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

// Value-to-text and text-to-value rules of the parameters. Formatting never follows the C locale.
namespace valuetexts
{
using ToText = std::function<juce::String (float value, int maximumLength)>;
using FromText = std::function<float (const juce::String& text)>;

enum class TextRule
{
    plain, fixed1, dB2, dB1, ms1, ratio, mix, o2, eqAmount, percent, time, frequency, scHpf,
    lmtRelease, onOff, inSc, prePost, poles, transformer, osType, msMode, mixLaw, corner,
    clipPosition, empty
};

enum class ParseRule
{
    none,         // bools: the bool rule is built from the on and off texts
    number,
    numberOver100,
    minus,
    eqAmount,
    time,
    frequency,
    list,         // the list belongs to the parameter's text rule
    clipPosition
};

// General notation with 6 significant digits ("45", "0.5", "1.23457e+06").
juce::String formatPlain (double value);
// Fixed notation with the given number of decimals ("22.80").
juce::String formatFixed (double value, int decimals);
// The framework's decimal reading: leading space, sign, digits, point, exponent, nan and inf.
double readNumber (const juce::String& text);

ToText makeValueToText (TextRule rule);
FromText makeTextToValue (ParseRule rule, TextRule textRule);

double frequencyFromText (const juce::String& text);
double clipPositionFromText (const juce::String& text);

// Step-text matching for parameters with at most 64 steps.
FromText wrapStepTextMatching (ToText valueToText, FromText inner, float start, float end, float interval);
// -1, -2 or the index of the step whose number equals the typed one.
int numberToStep (const juce::String& text, const juce::StringArray& stepTexts);
// Keeps the slot's value when the text reads as not-a-number or infinity.
FromText wrapNonFiniteGuard (FromText inner, const std::atomic<float>* slot);
// on / off texts first, then on/yes/true, off/no/false, then the leading integer.
FromText makeBoolRule (const juce::String& onText, const juce::String& offText);
} // namespace valuetexts

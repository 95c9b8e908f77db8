#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Value-to-text and text-to-value rules of the parameters. Formatting never follows the C locale.
namespace valuetexts
{
using ToText = std::function<juce::String (float value, int maximumLength)>;
using FromText = std::function<float (const juce::String& text)>;
// Reads a parameter's current plain value.
using CurrentValue = std::function<float()>;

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
// The framework's decimal reading: leading space, sign, digits, point, exponent, nan and inf;
// 0 without a leading number, anything after the number ignored.
double readNumber (const juce::String& text);

ToText makeValueToText (TextRule rule);
// Empty for ParseRule::none.
FromText makeTextToValue (ParseRule rule, TextRule textRule);

// The entries a list text may name, in value order; empty for rules without a list.
juce::StringArray listFor (TextRule rule);

double frequencyFromText (const juce::String& text);
double clipPositionFromText (const juce::String& text);

// Step-text matching for parameters with at most 64 steps.
FromText wrapStepTextMatching (ToText valueToText, FromText inner, float start, float end, float interval);
// -1, -2 or the index of the step whose number equals the typed one.
int numberToStep (const juce::String& text, const juce::StringArray& stepTexts);
// Returns the parameter's current value (0 when that is not finite either) when the text reads as
// not-a-number or infinity, so such a text leaves the parameter where it is.
FromText wrapNonFiniteGuard (FromText inner, CurrentValue currentValue);
// on / off texts first, then on/yes/true, off/no/false, then the leading integer.
FromText makeBoolRule (const juce::String& onText, const juce::String& offText);
} // namespace valuetexts

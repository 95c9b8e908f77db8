#include "processor/ValueTexts.h"

// Placeholder rules until the full set lands.
namespace valuetexts
{
juce::String formatPlain (double value) { return juce::String (value); }
juce::String formatFixed (double value, int decimals) { return juce::String (value, decimals); }
double readNumber (const juce::String& text) { return text.getDoubleValue(); }

ToText makeValueToText (TextRule rule)
{
    if (rule == TextRule::onOff)
        return [] (float v, int) { return juce::String (v > 0.5f ? "ON" : "OFF"); };
    if (rule == TextRule::empty)
        return [] (float, int) { return juce::String(); };
    return [] (float v, int) { return formatPlain (v); };
}

FromText makeTextToValue (ParseRule, TextRule)
{
    return [] (const juce::String& t) { return (float) readNumber (t); };
}

double frequencyFromText (const juce::String& text) { return readNumber (text); }
double clipPositionFromText (const juce::String& text) { return readNumber (text); }
FromText wrapStepTextMatching (ToText, FromText inner, float, float, float) { return inner; }
int numberToStep (const juce::String&, const juce::StringArray&) { return -1; }
FromText wrapNonFiniteGuard (FromText inner, const std::atomic<float>*) { return inner; }
FromText makeBoolRule (const juce::String&, const juce::String&)
{
    return [] (const juce::String& t) { return t.getIntValue() != 0 ? 1.0f : 0.0f; };
}
} // namespace valuetexts

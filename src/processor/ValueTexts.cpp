/*
 * Turns parameter values into display text and typed text back into values. makeValueToText and
 * makeTextToValue pick a function for a rule, and the wrap functions build a further parser around
 * an inner one: one matches the texts of a stepped parameter first, the other replaces a
 * non-finite result. The returned functions capture what they need and keep no state between
 * calls. The two directions must agree: scale factors, choice order and units used for display are
 * reversed when parsing.
 */
#include "processor/ValueTexts.h"

#include <charconv>
#include <cmath>

namespace valuetexts
{
namespace
{
// Has no exponent letter, so text such as "1e3" doesn't count as a plain number in the step
// matching.
const juce::String numberCharacters ("0123456789.+-");
const juce::String digitCharacters ("0123456789");

juce::String fromChars (double value, std::chars_format format, int precision)
{
    // Wide enough for any finite double in fixed notation.
    char buffer[400];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, format, precision);
    // A number that doesn't fit the buffer, for example through a very large precision, gives an
    // empty text.
    if (result.ec != std::errc())
        return {};
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String withoutSpaces (const juce::String& text)
{
    return text.removeCharacters (" ");
}

bool holdsDigit (const juce::String& text)
{
    return text.containsAnyOf (digitCharacters);
}

juce::String clipPositionText (float x)
{
    // The half position must be tested before truncating, which would turn 0.5 into 0 and show
    // "RAW > CLIP". Values within 0.05 of it count as the half position.
    if (std::abs (x - 0.5f) < 0.05f)
        return "RAW > CLIP > S/C";

    const auto whole = std::trunc (x);
    if (whole == 0.0f) return "RAW > CLIP";
    if (whole == 1.0f) return "CLIP > OUT";
    if (whole == 2.0f) return "OUT > CLIP";
    if (whole == 3.0f) return "CLIP > S/C";
    return "OFF";
}

juce::String choiceText (float x, std::initializer_list<const char*> byValue, const char* otherwise)
{
    float index = 0.0f;
    for (const char* text : byValue)
    {
        // Compares exactly, so a value between two whole numbers gets the fallback text. Callers
        // also use that fallback as the name of the last choice: msMode shows "SIDE" for 2.
        if (x == index)
            return text;
        index += 1.0f;
    }
    return otherwise;
}

float timeFromText (const juce::String& text)
{
    // The result is in seconds. The last two characters are taken as the unit, and anything but
    // "us" is read as milliseconds: "250 us" gives 0.00025, and both "20 ms" and "20" give 0.02.
    const int length = text.length();
    const auto unit = length >= 3 ? text.substring (length - 2) : text;
    const auto n = readNumber (text);
    return (float) (unit.equalsIgnoreCase ("us") ? n / 1000000.0 : n / 1000.0);
}

float listFromText (const juce::StringArray& list, const juce::String& text)
{
    // A matching entry yields its index as the value; other text is read as a number and not
    // limited to the list's range.
    const auto trimmed = text.trim();
    for (int i = 0; i < list.size(); ++i)
        if (trimmed.equalsIgnoreCase (list[i]))
            return (float) i;
    return (float) readNumber (text);
}

// True when the integer at the start of the text (after white space and a sign) is not 0.
bool leadingIntegerIsNonZero (const juce::String& text)
{
    // Looks at the digits one by one without building a number, so a long text can't overflow.
    // "-2" and "0010" are non-zero, while "0.7" is zero because reading stops at the point.
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (*p != '0')
            return true;
    return false;
}
} // namespace

//==================================================================================================
juce::String formatPlain (double value)
{
    // Six significant digits without trailing zeros: 0.5 stays "0.5", and 1234567 becomes
    // "1.23457e+06".
    return fromChars (value, std::chars_format::general, 6);
}

juce::String formatFixed (double value, int decimals)
{
    return fromChars (value, std::chars_format::fixed, decimals);
}

double readNumber (const juce::String& text)
{
    // The reader advances the pointer it is given, hence the local copy. Text that doesn't start
    // with a number gives 0.
    auto p = text.getCharPointer();
    return juce::CharacterFunctions::readDoubleValue (p);
}

//==================================================================================================
ToText makeValueToText (TextRule rule)
{
    // The int argument is the maximum text length of the JUCE signature; the functions returned
    // here ignore it.
    switch (rule)
    {
        case TextRule::plain:  return [] (float x, int) { return formatPlain (x); };
        case TextRule::fixed1: return [] (float x, int) { return formatFixed (x, 1); };
        case TextRule::dB2:    return [] (float x, int) { return formatFixed (x, 2) + " dB"; };
        case TextRule::dB1:    return [] (float x, int) { return formatFixed (x, 1) + " dB"; };
        case TextRule::ms1:    return [] (float x, int) { return formatFixed (x, 1) + " ms"; };
        case TextRule::ratio:  return [] (float x, int) { return formatFixed (x, 2) + ":1"; };

        case TextRule::mix:
            return [] (float x, int) {
                const float percent = x * 100.0f;
                return formatPlain (percent) + "% D";
            };

        case TextRule::o2:
            return [] (float x, int) {
                const float shown = x * 100.0f;
                return formatFixed (shown, 2);
            };

        case TextRule::eqAmount:
            return [] (float x, int) {
                // Scales 0 to 1.2 onto 0 to 10, so 0.6 shows as "5.00". ParseRule::eqAmount
                // applies the inverse.
                const float shown = x * 10.0f / 1.2f;
                return formatFixed (shown, 2);
            };

        case TextRule::percent: return [] (float x, int) { return formatPlain (x) + " %"; };

        case TextRule::time:
            return [] (float seconds, int) {
                const float ms = seconds * 1000.0f;
                // The unit is chosen before rounding: 0.02 s shows as "20.00 ms", and 0.00025 s,
                // being 0.25 ms, as "250.00 us".
                if (ms >= 1.0f)
                    return formatFixed (ms, 2) + " ms";
                const float us = ms * 1000.0f;
                return formatFixed (us, 2) + " us";
            };

        case TextRule::frequency:
            return [] (float hz, int) {
                if (hz >= 1000.0f)
                {
                    const float khz = hz / 1000.0f;
                    return formatFixed (khz, 2) + " kHz";
                }
                return formatPlain (hz) + " Hz";
            };

        case TextRule::scHpf:
            return [] (float hz, int) { return hz < 10.0f ? juce::String ("OFF") : formatPlain (hz); };

        case TextRule::lmtRelease:
            return [] (float ms, int) {
                // From 100 the decimals are dropped, so 250.4 shows as "250", while 45.25 keeps
                // one decimal.
                if (ms >= 100.0f)
                    return juce::String ((juce::int64) std::llround (ms));
                return formatFixed (ms, 1);
            };

        case TextRule::onOff:   return [] (float x, int) { return juce::String (x > 0.5f ? "ON" : "OFF"); };
        case TextRule::inSc:    return [] (float x, int) { return juce::String (x > 0.5f ? "IN" : "S/C"); };
        case TextRule::prePost: return [] (float x, int) { return juce::String (x > 0.5f ? "POST" : "PRE"); };
        case TextRule::poles:   return [] (float x, int) { return juce::String (x > 0.5f ? "2 Pole" : "1 Pole"); };

        case TextRule::transformer:
            return [] (float x, int) { return choiceText (x, { "NO TR", "Class A", "Class A/B" }, "NO TR"); };
        case TextRule::osType:
            return [] (float x, int) { return choiceText (x, { "Vint.", "Intel.", "HD" }, "No OS"); };
        case TextRule::msMode:
            return [] (float x, int) { return choiceText (x, { "DI", "MID" }, "SIDE"); };
        case TextRule::mixLaw:
            return [] (float x, int) { return choiceText (x, { "Linear", "Balanced", "sin3dB" }, "sin6dB"); };
        case TextRule::corner:
            return [] (float x, int) { return choiceText (x, { "Low", "LM", "Mid", "MH" }, "High"); };

        case TextRule::clipPosition: return [] (float x, int) { return clipPositionText (x); };
        case TextRule::empty:        return [] (float, int) { return juce::String(); };
    }
    return [] (float, int) { return juce::String(); };
}

juce::StringArray listFor (TextRule rule)
{
    // The position in the list is the parameter value, so the order must match the choiceText
    // calls above. A rule without a list returns an empty one, which leaves listFromText with
    // plain number reading.
    if (rule == TextRule::transformer) return { "NO TR", "Class A", "Class A/B" };
    if (rule == TextRule::osType)      return { "Vint.", "Intel.", "HD" };
    if (rule == TextRule::msMode)      return { "DI", "MID", "SIDE" };
    if (rule == TextRule::prePost)     return { "PRE", "POST" };
    if (rule == TextRule::poles)       return { "1 Pole", "2 Pole" };
    if (rule == TextRule::mixLaw)      return { "Linear", "Balanced", "sin3dB", "sin6dB" };
    if (rule == TextRule::corner)      return { "Low", "LM", "Mid", "MH", "High" };
    return {};
}

FromText makeTextToValue (ParseRule rule, TextRule textRule)
{
    switch (rule)
    {
        // An empty function, not one that returns 0: the wrappers test for it and read the text as
        // a number instead.
        case ParseRule::none: return {};
        case ParseRule::number: return [] (const juce::String& t) { return (float) readNumber (t); };
        case ParseRule::numberOver100: return [] (const juce::String& t) { return (float) (readNumber (t) / 100.0); };
        // The sign typed doesn't matter: "6" and "-6" both give -6.
        case ParseRule::minus: return [] (const juce::String& t) { return (float) -std::abs (readNumber (t)); };
        case ParseRule::eqAmount:
            return [] (const juce::String& t) { return (float) (readNumber (t) * 1.2 / 10.0); };
        case ParseRule::time: return [] (const juce::String& t) { return timeFromText (t); };

        case ParseRule::frequency:
            return [] (const juce::String& t) {
                // Without a digit the number reader would give 0, which would look like a real
                // entry. NaN marks the text as unusable, and wrapNonFiniteGuard then puts the
                // current value in its place.
                if (! holdsDigit (t))
                    return std::numeric_limits<float>::quiet_NaN();
                return (float) frequencyFromText (t);
            };

        case ParseRule::list:
            return [list = listFor (textRule)] (const juce::String& t) { return listFromText (list, t); };

        case ParseRule::clipPosition:
            return [] (const juce::String& t) { return (float) clipPositionFromText (t); };
    }
    return {};
}

//==================================================================================================
double frequencyFromText (const juce::String& text)
{
    const auto s = text.trim().toLowerCase();
    if (s.isEmpty())
        return 0.0;

    // Walks back over the trailing letters to split number and unit: "1.5 kHz" becomes 1.5 and
    // "khz", giving 1500. Only a leading k scales, so "2k" is 2000 and "440 Hz" is 440.
    int unitStart = s.length();
    while (unitStart > 0 && juce::CharacterFunctions::isLetter (s[unitStart - 1]))
        --unitStart;

    const auto unit = s.substring (unitStart);
    const auto value = readNumber (s.substring (0, unitStart).trimEnd());
    return unit.startsWithChar ('k') ? value * 1000.0 : value;
}

double clipPositionFromText (const juce::String& text)
{
    const auto s = withoutSpaces (text);
    if (s.equalsIgnoreCase ("RAW>CLIP>S/C"))
        return 0.5;

    int position = 0;
    // The order gives the values 0 to 4 and must match clipPositionText. Spaces were removed from
    // the input, so "CLIP > OUT" matches the second entry and gives 1.
    for (const char* entry : { "RAW>CLIP", "CLIP>OUT", "OUT>CLIP", "CLIP>S/C", "OFF" })
    {
        if (s.equalsIgnoreCase (entry))
            return position;
        ++position;
    }
    return readNumber (text);
}

//==================================================================================================
FromText wrapStepTextMatching (ToText valueToText, FromText inner, float start, float end, float interval)
{
    return [valueToText = std::move (valueToText), inner = std::move (inner), start, end,
            interval] (const juce::String& t) -> float {
        const auto key = withoutSpaces (t).toLowerCase();
        // The interval must not be 0. Rounding the quotient keeps the last step when float
        // division lands just below a whole number.
        const float steps = (end - start) / interval;
        const auto count = (int) std::lround (steps);

        // Limited to the end value, since start plus many intervals can come out slightly above
        // it.
        const auto stepValue = [&] (int i) { return std::min (start + (float) i * interval, end); };

        juce::StringArray texts;
        int matches = 0;
        float matched = 0.0f;
        for (int i = 0; i <= count; ++i)
        {
            const auto v = stepValue (i);
            const auto text = valueToText (v, 1024);
            texts.add (text);
            if (withoutSpaces (text).toLowerCase() == key)
            {
                ++matches;
                matched = v;
            }
        }

        // Only a unique match decides. Steps that display the same text are ambiguous, and the
        // input goes on to the number rules.
        if (matches == 1)
            return matched;

        bool allNumeric = true;
        for (const auto& text : texts)
            allNumeric = allNumeric && withoutSpaces (text).containsOnly (numberCharacters);

        // When all the step texts are bare numbers, the inner parser reads the input. With named
        // or fractional steps a typed number selects the step carrying it.
        if (! allNumeric)
        {
            const auto r = numberToStep (t, texts);
            // A result of -2, a number that no step carries, becomes the first step. A result of
            // -1 falls through to the inner parser.
            if (r != -1)
                return stepValue (std::max (r, 0));
        }

        return inner ? inner (t) : (float) readNumber (t);
    };
}

int numberToStep (const juce::String& text, const juce::StringArray& stepTexts)
{
    const auto u = withoutSpaces (text);
    // Two failures are kept apart: -1 when the text is no plain number or no step carries one, and
    // -2 when steps do carry numbers but none equals this one.
    if (u.isEmpty() || ! u.containsOnly (numberCharacters) || ! holdsDigit (u))
        return -1;

    const auto x = readNumber (u);
    bool someStepHasNumber = false;
    int winner = -1;
    int winnerLength = 0;

    for (int i = 0; i < stepTexts.size(); ++i)
    {
        auto e = withoutSpaces (stepTexts[i]);
        // Fractions are compared by their denominator. With the steps "OFF", "1/2" and "1/4",
        // typing "4" selects index 2.
        if (e.startsWith ("1/"))
            e = e.substring (2);

        const auto g = e.initialSectionContainingOnly (numberCharacters);
        if (! holdsDigit (g))
            continue;

        someStepHasNumber = true;
        // Among steps with the same number the shortest text wins, so a plain "1/4" is preferred
        // to one with a suffix. At equal length the earlier step stays.
        if (std::abs (readNumber (g) - x) < 1e-9 && (winner < 0 || e.length() < winnerLength))
        {
            winner = i;
            winnerLength = e.length();
        }
    }

    if (winner >= 0)
        return winner;
    return someStepHasNumber ? -2 : -1;
}

FromText wrapNonFiniteGuard (FromText inner, CurrentValue currentValue)
{
    return [inner = std::move (inner), currentValue = std::move (currentValue)] (const juce::String& t) {
        const float r = inner ? inner (t) : (float) readNumber (t.trim());
        if (std::isfinite (r))
            return r;

        // The current value is asked for when the parse fails, not when the guard is built. If it
        // is missing or itself non-finite, 0 is the last resort.
        const float current = currentValue ? currentValue() : 0.0f;
        return std::isfinite (current) ? current : 0.0f;
    };
}

FromText makeBoolRule (const juce::String& onText, const juce::String& offText)
{
    return [onText, offText] (const juce::String& t) {
        const auto s = t.trim();

        // The parameter's own labels are tried before the general words, so they win where the two
        // conflict. They are skipped when the on label is empty or both labels are the same, since
        // they couldn't tell on from off.
        if (onText.isNotEmpty() && ! onText.equalsIgnoreCase (offText))
        {
            if (s.equalsIgnoreCase (onText))
                return 1.0f;
            if (s.equalsIgnoreCase (offText))
                return 0.0f;
        }

        for (const char* word : { "on", "yes", "true" })
            if (s.equalsIgnoreCase (word))
                return 1.0f;
        for (const char* word : { "off", "no", "false" })
            if (s.equalsIgnoreCase (word))
                return 0.0f;

        // Other text goes by its leading integer: "2" is on, while "0.7" and unknown words are
        // off.
        return leadingIntegerIsNonZero (s) ? 1.0f : 0.0f;
    };
}
} // namespace valuetexts

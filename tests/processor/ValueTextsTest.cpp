/*
 * Pins down how parameter values become text and how typed text becomes values, first on the free
 * functions and then through a whole processor. Tables of inputs and expected results run through
 * the number formatters and readers, the text and parse rules, and the wrappers that add step
 * matching, a guard against non-finite results and on/off words. The fixture repeats such checks
 * on real parameters created under the VST3 wrapper type, where a result also passes through the
 * parameter's own range and the host's 0 to 1 scale.
 */
#include "processor/PluginProcessor.h"
#include "processor/ScopedWrapperType.h"
#include "processor/ValueTexts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>

using valuetexts::ParseRule;
using valuetexts::TextRule;

namespace
{
// NaN compares unequal even to itself, so a NaN result has to be checked with std::isnan, not
// EXPECT_EQ.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Switches this thread's numeric formatting to a locale that writes a decimal comma.
class ScopedCommaLocale
{
public:
    ScopedCommaLocale()
    {
        // Which locales are installed differs between machines, so several names are tried and the
        // first that loads is kept. LC_NUMERIC_MASK leaves dates, sorting and messages as they
        // were.
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "fr_FR",
                                  "it_IT.UTF-8", "es_ES.UTF-8", "nl_NL.UTF-8", "pt_BR.UTF-8", "ru_RU.UTF-8" })
            if ((locale = newlocale (LC_NUMERIC_MASK, name, (locale_t) 0)) != (locale_t) 0)
                break;

        // uselocale changes the calling thread alone and returns the locale it replaces, which the
        // destructor needs to put back.
        if (locale != (locale_t) 0)
            previous = uselocale (locale);
    }

    ~ScopedCommaLocale()
    {
        // The thread must leave the locale before it is freed, since freeing one still in use is
        // undefined. With none loaded, nothing was switched and nothing is undone.
        if (locale != (locale_t) 0)
        {
            uselocale (previous);
            freelocale (locale);
        }
    }

    // True when the C library itself now writes 0.5 as "0,5".
    bool active() const
    {
        // A locale that loads is not proof enough, so a number is really printed and its text
        // compared.
        if (locale == (locale_t) 0)
            return false;
        char text[16];
        std::snprintf (text, sizeof (text), "%.1f", 0.5);
        return juce::String (text) == "0,5";
    }

private:
    // Zero means that no name could be loaded; both the destructor and active() test for it.
    locale_t locale = (locale_t) 0;
    locale_t previous = (locale_t) 0;
};
} // namespace

//==================================================================================================
TEST (ValueTextNumbers, PlainIsGeneralNotationWithSixDigitsAndFixedRoundsToItsDecimals)
{
    struct Case
    {
        double value;
        const char* plain;
    };
    // Six significant digits are kept and trailing zeros dropped, so 1234567 becomes 1.23457e+06.
    // Exponents start where the decimal exponent reaches 6 or falls below -4: 999999 stays plain
    // but 1000000 is 1e+06, and 0.0001 stays plain but 0.00001 is 1e-05.
    const Case plainCases[] = {
        { 45.0, "45" }, { 0.5, "0.5" }, { 0.457, "0.457" }, { 1234567.0, "1.23457e+06" }, { 100.0, "100" },
        { 999999.0, "999999" }, { 1000000.0, "1e+06" }, { 0.0001, "0.0001" }, { 0.00001, "1e-05" },
        { -3.0, "-3" }, { 0.0, "0" }, { 20000.0, "20000" }, { 1.0 / 3.0, "0.333333" },
    };
    for (const auto& c : plainCases)
        EXPECT_EQ (valuetexts::formatPlain (c.value), c.plain) << c.value;

    struct FixedCase
    {
        double value;
        int decimals;
        const char* text;
    };
    // Here trailing zeros stay, as in 22.80, and a count of 0 drops the point as well: 1.005
    // becomes "1".
    const FixedCase fixedCases[] = {
        { 22.8, 2, "22.80" }, { 22.8, 1, "22.8" }, { -6.0, 2, "-6.00" }, { 10.0, 1, "10.0" },
        { 0.0, 2, "0.00" }, { 2500.0, 2, "2500.00" }, { 99.94, 1, "99.9" }, { 1.005, 0, "1" },
    };
    for (const auto& c : fixedCases)
        EXPECT_EQ (valuetexts::formatFixed (c.value, c.decimals), c.text) << c.value;
}

TEST (ValueTextNumbers, TextsKeepTheDecimalPointUnderACommaLocale)
{
    // Must stand before the formatting calls and live to the end of the test, because the comma
    // locale is in force just as long as this object.
    const ScopedCommaLocale comma;
    if (! comma.active())
        GTEST_SKIP() << "no locale with a decimal comma is installed";

    EXPECT_EQ (valuetexts::formatPlain (0.5), "0.5");
    EXPECT_EQ (valuetexts::formatPlain (1234567.0), "1.23457e+06");
    EXPECT_EQ (valuetexts::formatFixed (22.8, 2), "22.80");
    // Covers a unit rule too: 0.0228 is in seconds and is shown as 22.80 ms.
    EXPECT_EQ (valuetexts::makeValueToText (TextRule::time) (0.0228f, 1024), "22.80 ms");
    EXPECT_DOUBLE_EQ (valuetexts::readNumber ("2.5"), 2.5);
    EXPECT_DOUBLE_EQ (valuetexts::frequencyFromText ("2.5 kHz"), 2500.0);

    // Declared before the processor so that the wrapper type is already set while the processor is
    // constructed and still set while it is destroyed.
    const ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    PluginProcessor processor;
    auto* ratio = processor.valueTreeState.getParameter ("ratio");
    // Both directions go through the 0 to 1 scale: 2.5 is normalised to get its text, and the
    // value read from "2.5" is converted back before comparing.
    EXPECT_EQ (ratio->getText (ratio->convertTo0to1 (2.5f), 1024), "2.50:1");
    EXPECT_FLOAT_EQ (ratio->convertFrom0to1 (ratio->getValueForText ("2.5")), 2.5f);
}

TEST (ValueTextNumbers, ReadingFollowsTheFrameworkDecimalReading)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // Leading spaces are skipped and reading stops at the first character that cannot continue the
    // number, so "  7 dB" gives 7 and "12abc" gives 12. Text that does not start with a number
    // gives 0, and so does "e5", an exponent with no digits before it.
    const Case cases[] = {
        { "12.5", 12.5 }, { "  7 dB", 7.0 }, { "-3", -3.0 }, { "+4", 4.0 }, { "1e3", 1000.0 }, { "2.5E-1", 0.25 },
        { ".5", 0.5 }, { "12abc", 12.0 }, { "abc", 0.0 }, { "", 0.0 }, { "e5", 0.0 }, { "-", 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (valuetexts::readNumber (c.text), c.value) << '"' << c.text << '"';

    // The words for NaN and infinity are accepted in either case and come through as non-finite
    // values, which is why the guard tested further down is needed.
    EXPECT_TRUE (std::isnan (valuetexts::readNumber ("nan")));
    EXPECT_TRUE (std::isnan (valuetexts::readNumber (" NaN")));
    EXPECT_EQ (valuetexts::readNumber ("inf"), std::numeric_limits<double>::infinity());
    EXPECT_EQ (valuetexts::readNumber ("-INF"), -std::numeric_limits<double>::infinity());
}

//==================================================================================================
TEST (ValueTextRules, EachRuleWritesItsText)
{
    struct Case
    {
        TextRule rule;
        float value;
        const char* text;
    };
    // Edges matter most here. time changes unit at 0.001: 0.000999 gives "999.00 us", 0.001 gives
    // "1.00 ms", and 2.5 stays in milliseconds as "2500.00 ms". frequency changes at 1000, scHpf
    // shows OFF below 10, and lmtRelease drops its decimal at 100. eqAmount maps 1.2 to 10.00, so
    // 0.6 gives 5.00. transformer wants whole values, so 1.5 falls back to "NO TR". clipPosition
    // matches 0.5 exactly, so 0.4 and 0.6 both read as position 0, while 1.9 still counts as 1.
    const Case cases[] = {
        { TextRule::plain, 45.0f, "45" }, { TextRule::plain, 0.457f, "0.457" }, { TextRule::plain, 0.0f, "0" },
        { TextRule::fixed1, 0.0f, "0.0" }, { TextRule::fixed1, -9.0f, "-9.0" }, { TextRule::fixed1, 22.8f, "22.8" },
        { TextRule::dB2, 0.0f, "0.00 dB" }, { TextRule::dB2, -6.0f, "-6.00 dB" }, { TextRule::dB2, 22.8f, "22.80 dB" },
        { TextRule::dB1, -20.0f, "-20.0 dB" }, { TextRule::ms1, 10.0f, "10.0 ms" }, { TextRule::ms1, 0.1f, "0.1 ms" },
        { TextRule::ratio, 1.0f, "1.00:1" }, { TextRule::ratio, 50.0f, "50.00:1" },
        { TextRule::mix, 0.0f, "0% D" }, { TextRule::mix, 1.0f, "100% D" }, { TextRule::mix, 0.5f, "50% D" },
        { TextRule::o2, 1.0f, "100.00" }, { TextRule::o2, 0.0001f, "0.01" },
        { TextRule::eqAmount, 1.2f, "10.00" }, { TextRule::eqAmount, 0.6f, "5.00" }, { TextRule::eqAmount, 0.0f, "0.00" },
        // Single-precision products: in double these would read 0.23 and 1.03 ms.
        { TextRule::eqAmount, 0.027f, "0.22" },
        { TextRule::time, 0.001025f, "1.02 ms" }, { TextRule::time, 0.001085f, "1.09 ms" },
        { TextRule::percent, 100.0f, "100 %" }, { TextRule::percent, 0.0f, "0 %" },
        { TextRule::time, 0.0228f, "22.80 ms" }, { TextRule::time, 0.001f, "1.00 ms" },
        { TextRule::time, 0.000999f, "999.00 us" }, { TextRule::time, 0.000001f, "1.00 us" },
        { TextRule::time, 0.081f, "81.00 ms" }, { TextRule::time, 2.5f, "2500.00 ms" },
        { TextRule::frequency, 45.0f, "45 Hz" }, { TextRule::frequency, 999.0f, "999 Hz" },
        { TextRule::frequency, 1000.0f, "1.00 kHz" }, { TextRule::frequency, 9000.0f, "9.00 kHz" },
        { TextRule::frequency, 20000.0f, "20.00 kHz" },
        { TextRule::scHpf, 0.5f, "OFF" }, { TextRule::scHpf, 9.0f, "OFF" }, { TextRule::scHpf, 9.99f, "OFF" },
        { TextRule::scHpf, 10.0f, "10" }, { TextRule::scHpf, 1000.0f, "1000" },
        { TextRule::lmtRelease, 100.0f, "100" }, { TextRule::lmtRelease, 99.9f, "99.9" },
        { TextRule::lmtRelease, 10.0f, "10.0" }, { TextRule::lmtRelease, 3.0f, "3.0" },
        { TextRule::onOff, 1.0f, "ON" }, { TextRule::onOff, 0.0f, "OFF" }, { TextRule::onOff, 0.5f, "OFF" },
        { TextRule::inSc, 1.0f, "IN" }, { TextRule::inSc, 0.0f, "S/C" },
        { TextRule::prePost, 1.0f, "POST" }, { TextRule::prePost, 0.0f, "PRE" },
        { TextRule::poles, 1.0f, "2 Pole" }, { TextRule::poles, 0.0f, "1 Pole" },
        { TextRule::transformer, 0.0f, "NO TR" }, { TextRule::transformer, 1.0f, "Class A" },
        { TextRule::transformer, 2.0f, "Class A/B" }, { TextRule::transformer, 1.5f, "NO TR" },
        { TextRule::osType, 0.0f, "Vint." }, { TextRule::osType, 1.0f, "Intel." }, { TextRule::osType, 2.0f, "HD" },
        { TextRule::osType, 3.0f, "No OS" },
        { TextRule::msMode, 0.0f, "DI" }, { TextRule::msMode, 1.0f, "MID" }, { TextRule::msMode, 2.0f, "SIDE" },
        { TextRule::mixLaw, 0.0f, "Linear" }, { TextRule::mixLaw, 1.0f, "Balanced" },
        { TextRule::mixLaw, 2.0f, "sin3dB" }, { TextRule::mixLaw, 3.0f, "sin6dB" },
        { TextRule::corner, 0.0f, "Low" }, { TextRule::corner, 1.0f, "LM" }, { TextRule::corner, 2.0f, "Mid" },
        { TextRule::corner, 3.0f, "MH" }, { TextRule::corner, 4.0f, "High" },
        { TextRule::clipPosition, 0.0f, "RAW > CLIP" }, { TextRule::clipPosition, 0.4f, "RAW > CLIP" },
        { TextRule::clipPosition, 0.5f, "RAW > CLIP > S/C" }, { TextRule::clipPosition, 0.6f, "RAW > CLIP" },
        { TextRule::clipPosition, 1.0f, "CLIP > OUT" }, { TextRule::clipPosition, 1.9f, "CLIP > OUT" },
        { TextRule::clipPosition, 2.0f, "OUT > CLIP" }, { TextRule::clipPosition, 2.5f, "OUT > CLIP" },
        { TextRule::clipPosition, 3.0f, "CLIP > S/C" }, { TextRule::clipPosition, 3.9f, "CLIP > S/C" },
        { TextRule::clipPosition, 4.0f, "OFF" }, { TextRule::clipPosition, notANumber, "OFF" },
        { TextRule::empty, 0.0f, "" }, { TextRule::empty, 1.0f, "" },
    };
    for (const auto& c : cases)
    {
        // A rule is turned into a callable first, and that callable takes the value and a maximum
        // length.
        const auto toText = valuetexts::makeValueToText (c.rule);
        EXPECT_EQ (toText (c.value, 1024), c.text) << "rule " << (int) c.rule << ", value " << c.value;
        // A limit of 2 would cut nearly all of these texts, so equality with the full text shows
        // that the limit has no effect.
        EXPECT_EQ (toText (c.value, 2), c.text) << "the length limit is ignored";
    }
}

TEST (ValueTextRules, EachRuleReadsTypedText)
{
    struct Case
    {
        ParseRule rule;
        // Matters for the list rows, where it names the texts to search. The other rows pass plain
        // to fill the slot.
        TextRule textRule;
        const char* text;
        float value;
    };
    const auto any = TextRule::plain;
    // numberOver100 turns 50 into 0.5, and eqAmount undoes its text scale: 5 * 1.2 / 10 = 0.6.
    // minus forces the sign, so "6" and "-6" both give -6. time takes a bare number as
    // milliseconds, so "20" gives 0.02; "us" divides by a million instead, and "2 s" gives 0.002,
    // the same as 2 ms. A list accepts a text in any case, or a number, and gives 0 for "junk".
    // "No OS" reads as 0 although the osType text rule writes it for 3.
    const Case cases[] = {
        { ParseRule::number, any, "12.5", 12.5f }, { ParseRule::number, any, "abc", 0.0f },
        { ParseRule::number, any, " 7 dB", 7.0f },
        { ParseRule::numberOver100, any, "50", 0.5f },
        { ParseRule::minus, any, "6", -6.0f }, { ParseRule::minus, any, "-6", -6.0f },
        { ParseRule::minus, any, "abc", 0.0f },
        { ParseRule::eqAmount, any, "5", 0.6f }, { ParseRule::eqAmount, any, "10", 1.2f },
        { ParseRule::time, any, "20", 0.02f }, { ParseRule::time, any, "20 ms", 0.02f },
        { ParseRule::time, any, "500us", 0.0005f }, { ParseRule::time, any, "500 US", 0.0005f },
        { ParseRule::time, any, "2 s", 0.002f }, { ParseRule::time, any, "us", 0.0f },
        { ParseRule::time, any, "5", 0.005f }, { ParseRule::time, any, "1.5", 0.0015f },
        { ParseRule::frequency, any, "2.5 kHz", 2500.0f }, { ParseRule::frequency, any, "2.5k", 2500.0f },
        { ParseRule::frequency, any, "2k", 2000.0f }, { ParseRule::frequency, any, "45Hz", 45.0f },
        { ParseRule::frequency, any, "1e3", 1000.0f }, { ParseRule::frequency, any, " 9 KHZ ", 9000.0f },
        { ParseRule::list, TextRule::transformer, "class a/b", 2.0f },
        { ParseRule::list, TextRule::transformer, " Class A ", 1.0f },
        { ParseRule::list, TextRule::transformer, "NO TR", 0.0f },
        { ParseRule::list, TextRule::transformer, "2", 2.0f },
        { ParseRule::list, TextRule::transformer, "junk", 0.0f },
        { ParseRule::list, TextRule::osType, "No OS", 0.0f }, { ParseRule::list, TextRule::osType, "hd", 2.0f },
        { ParseRule::list, TextRule::mixLaw, "SIN3DB", 2.0f }, { ParseRule::list, TextRule::corner, "mid", 2.0f },
        { ParseRule::list, TextRule::msMode, "side", 2.0f }, { ParseRule::list, TextRule::poles, "2 pole", 1.0f },
        { ParseRule::list, TextRule::prePost, "post", 1.0f },
        { ParseRule::clipPosition, any, "raw>clip>s/c", 0.5f }, { ParseRule::clipPosition, any, "RAW > CLIP", 0.0f },
        { ParseRule::clipPosition, any, "clip>out", 1.0f }, { ParseRule::clipPosition, any, "Out > Clip", 2.0f },
        { ParseRule::clipPosition, any, "CLIP > S/C", 3.0f }, { ParseRule::clipPosition, any, "off", 4.0f },
        { ParseRule::clipPosition, any, "2.5", 2.5f },
    };
    // Each row builds its own reader. The float comparison allows a few units in the last place,
    // because scaled results such as 0.0005 have no exact binary form.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (valuetexts::makeTextToValue (c.rule, c.textRule) (c.text), c.value)
            << "rule " << (int) c.rule << ", text \"" << c.text << '"';

    // Frequencies without a digit read as not-a-number, which the guard turns into "unchanged".
    const auto frequency = valuetexts::makeTextToValue (ParseRule::frequency, TextRule::frequency);
    // The parse rule differs here from frequencyFromText, which gives 0 for "abc" and for an empty
    // text. A NaN lets a later step tell "nothing typed" from a typed 0.
    for (const char* text : { "abc", "", "kHz" })
        EXPECT_TRUE (std::isnan (frequency (text))) << '"' << text << '"';

    // ParseRule::none yields an empty callable, which tests as false, so a caller can see that
    // there is no reader.
    EXPECT_FALSE (valuetexts::makeTextToValue (ParseRule::none, TextRule::onOff));
}

TEST (ValueTextRules, FrequencyAndClipPositionReaders)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // A k after the number multiplies by 1000 and keeps the sign, so "-2k" gives -2000. In "3 k
    // Hz" the split unit is not taken as kilo and the result stays 3. Text without a number gives
    // 0.
    const Case frequencies[] = {
        { "2.5 kHz", 2500.0 }, { "2k", 2000.0 }, { "45Hz", 45.0 }, { "1e3", 1000.0 }, { "", 0.0 },
        { "   ", 0.0 }, { "100 hz", 100.0 }, { "abc", 0.0 }, { "3 k Hz", 3.0 }, { "-2k", -2000.0 },
    };
    for (const auto& c : frequencies)
        EXPECT_DOUBLE_EQ (valuetexts::frequencyFromText (c.text), c.value) << '"' << c.text << '"';

    // Spaces and case do not count, so even "O F F" is recognised as 4. A plain number passes
    // through, as 3.5 does, and an unknown word such as "clip" gives 0.
    const Case positions[] = {
        { "RAW>CLIP>S/C", 0.5 }, { "raw > clip > s/c", 0.5 }, { "RAW>CLIP", 0.0 }, { "CLIP>OUT", 1.0 },
        { "OUT>CLIP", 2.0 }, { "CLIP>S/C", 3.0 }, { "O F F", 4.0 }, { "3.5", 3.5 }, { "clip", 0.0 },
    };
    for (const auto& c : positions)
        EXPECT_DOUBLE_EQ (valuetexts::clipPositionFromText (c.text), c.value) << '"' << c.text << '"';
}

//==================================================================================================
TEST (StepTextMatching, NumberToStepFindsTheStepWithTheTypedNumber)
{
    // These lists cover distinct numbers, no numbers at all, bare numbers, fractions, and several
    // steps that share one number.
    const juce::StringArray poles { "1 Pole", "2 Pole" };
    const juce::StringArray words { "Vint.", "Intel.", "HD" };
    const juce::StringArray numbers { "0", "1", "2" };
    const juce::StringArray fractions { "1/4 bar", "1/2 bar", "2 bars" };
    const juce::StringArray sameNumber { "2 bars long", "2 bar", "1/2" };

    struct Case
    {
        const char* text;
        const juce::StringArray* texts;
        int index;
    };
    // The result is an index into the list, not a value. -2 means a number was typed and the steps
    // have numbers, but none is equal, as with "3" against the poles. -1 means there is nothing to
    // compare: the typed text is empty, holds more than a number ("2 pole") or has no digit
    // ("+-."), or the steps carry no numbers. Fractions count by their lower part, so "4" finds
    // "1/4 bar". On a tie the first step need not win: "2" picks "1/2", the last entry of
    // sameNumber.
    const Case cases[] = {
        { "2", &poles, 1 }, { "1", &poles, 0 }, { " 1 ", &poles, 0 }, { "3", &poles, -2 }, { "0", &poles, -2 },
        { "", &poles, -1 }, { "2 pole", &poles, -1 }, { "+-.", &poles, -1 }, { "1", &words, -1 },
        { "1.0", &numbers, 1 }, { "+2", &numbers, 2 }, { "4", &fractions, 0 }, { "2", &fractions, 1 },
        { "2", &sameNumber, 2 }, { "5", &fractions, -2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (valuetexts::numberToStep (c.text, *c.texts), c.index) << '"' << c.text << '"';
}

TEST (StepTextMatching, StepTextsWinThenNumbersThenTheInnerRule)
{
    using valuetexts::makeTextToValue;
    using valuetexts::makeValueToText;
    using valuetexts::wrapStepTextMatching;

    // The wrapper needs both directions: the text rule supplies the step texts to compare with,
    // and the parse rule is the fallback. The trailing numbers describe the steps; 0, 1, 1 covers
    // the two pole settings.
    const auto poles = wrapStepTextMatching (makeValueToText (TextRule::poles),
                                             makeTextToValue (ParseRule::list, TextRule::poles), 0, 1, 1);
    const auto bands = wrapStepTextMatching (makeValueToText (TextRule::plain),
                                             makeTextToValue (ParseRule::number, TextRule::plain), 0, 2, 1);
    const auto osType = wrapStepTextMatching (makeValueToText (TextRule::osType),
                                              makeTextToValue (ParseRule::list, TextRule::osType), 0, 2, 1);
    // The fine step of 0.1 matters, because 0.5 has a text of its own that whole steps would miss.
    const auto clip = wrapStepTextMatching (makeValueToText (TextRule::clipPosition),
                                            makeTextToValue (ParseRule::clipPosition, TextRule::clipPosition),
                                            0, 4, 0.1f);
    // No inner rule is given, so text that matches no step is read as a plain number: "1.5" gives
    // 1.5 and "abc" gives 0.
    const auto bareBands = wrapStepTextMatching (makeValueToText (TextRule::plain), {}, 0, 2, 1);

    struct Case
    {
        // Points at one of the callables above, which therefore have to outlive the table.
        const valuetexts::FromText* rule;
        const char* text;
        float value;
    };
    // For poles, "2" gives 1: it matches the number in "2 Pole", whose value is 1. "3" matches no
    // step and ends at 0 through the list rule. For bands, "7" comes back as 7, so no range is
    // applied at this level; clamping is left to the parameter. Spaces are ignored in step texts,
    // as "2pole" shows.
    const Case cases[] = {
        { &poles, "2", 1 }, { &poles, "1", 0 }, { &poles, "3", 0 }, { &poles, "2pole", 1 }, { &poles, "1 POLE", 0 },
        { &bands, "1", 1 }, { &bands, "1.5", 1.5f }, { &bands, "7", 7 },
        { &osType, "No OS", 0 }, { &osType, "hd", 2 }, { &osType, "intel.", 1 },
        { &clip, "raw>clip>s/c", 0.5f }, { &clip, "RAW > CLIP", 0 }, { &clip, "off", 4 }, { &clip, "2.5", 2.5f },
        { &clip, "CLIP > OUT", 1 },
        { &bareBands, "1.5", 1.5f }, { &bareBands, "abc", 0 },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ ((*c.rule) (c.text), c.value) << '"' << c.text << '"';
}

//==================================================================================================
TEST (NonFiniteGuard, KeepsTheCurrentValueForNotANumberAndInfinity)
{
    float current = 3.5f;
    // The second callable supplies the value to keep. It captures current by reference, so later
    // assignments to current are seen by the same guard.
    const auto guard = valuetexts::wrapNonFiniteGuard (
        [] (const juce::String& t) { return (float) valuetexts::readNumber (t); }, [&current] { return current; });

    for (const char* text : { "nan", "inf", "-inf", " NAN" })
        EXPECT_EQ (guard (text), 3.5f) << text;

    EXPECT_EQ (guard ("2"), 2.0f);
    EXPECT_EQ (guard ("0"), 0.0f);
    // -1e-40 lies below the smallest normal float, about 1.18e-38, yet it is not infinite or NaN.
    // The guard has to pass it on unchanged and not treat it as a failed reading.
    EXPECT_EQ (guard ("-1e-40"), (float) -1e-40) << "a subnormal result is finite";

    // The fallback itself can be unusable. Returning it then would let the non-finite value
    // through after all, so 0 is the last resort.
    for (const float held : { notANumber, infinity, -infinity })
    {
        current = held;
        EXPECT_EQ (guard ("nan"), 0.0f) << "a non-finite current value gives 0";
    }

    // Without an inner rule the trimmed text is read as a number.
    current = 1.25f;
    const auto bare = valuetexts::wrapNonFiniteGuard ({}, [&current] { return current; });
    EXPECT_EQ (bare ("  2.5 "), 2.5f);
    EXPECT_EQ (bare (" inf"), 1.25f);

    // With neither an inner rule nor a way to read the current value, a non-finite text ends at 0
    // and no empty callable is invoked.
    const auto noReader = valuetexts::wrapNonFiniteGuard ({}, {});
    EXPECT_EQ (noReader ("nan"), 0.0f);
}

//==================================================================================================
TEST (BoolRule, OwnTextsFirstThenWordsThenTheLeadingInteger)
{
    // The first argument is the text for on, the second the text for off.
    const auto onOff = valuetexts::makeBoolRule ("ON", "OFF");
    const auto route = valuetexts::makeBoolRule ("IN", "S/C");
    const auto untexted = valuetexts::makeBoolRule ("", "");
    // The two texts differ in case alone, and case is ignored, so "same" fits both. The table
    // expects off, which fixes the order in which they are tried.
    const auto alike = valuetexts::makeBoolRule ("Same", "same");

    struct Case
    {
        const valuetexts::FromText* rule;
        const char* text;
        bool on;
    };
    // After the own texts and the common words, the leading integer decides: any value but 0 is
    // on, so "-1" and "  7x" are on. "0.9" is off because its integer part is 0, and "nan" and
    // "inf" are off because they hold no integer. The common words still work where the own texts
    // differ, as "on" does for route.
    const Case cases[] = {
        { &onOff, "on", true }, { &onOff, " ON ", true }, { &onOff, "YES", true }, { &onOff, "true", true },
        { &onOff, "2", true }, { &onOff, "-1", true }, { &onOff, "+3", true }, { &onOff, "  7x", true },
        { &onOff, "off", false }, { &onOff, "no", false }, { &onOff, "False", false }, { &onOff, "0", false },
        { &onOff, "abc", false }, { &onOff, "", false }, { &onOff, "nan", false }, { &onOff, "inf", false },
        { &onOff, "000", false }, { &onOff, "0.9", false },
        { &route, "in", true }, { &route, "IN", true }, { &route, "s/c", false }, { &route, "S/C", false },
        { &route, "on", true }, { &route, "1", true }, { &route, "off", false },
        { &untexted, "on", true }, { &untexted, "1", true }, { &untexted, "", false }, { &untexted, "off", false },
        { &alike, "same", false }, { &alike, "yes", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((*c.rule) (c.text), c.on ? 1.0f : 0.0f) << '"' << c.text << '"';
}

//==================================================================================================
// What a host sees: the parameters of a processor under the VST3 wrapper.
class HostValueTexts : public ::testing::Test
{
protected:
    // Throws on an unknown id, so a misspelt table entry fails the test with its name and no null
    // pointer is dereferenced.
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.valueTreeState.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }

    // Goes the way a host does: the plain value is normalised first, and the text is asked for
    // that position. Any loss in the round trip shows up in the text.
    juce::String textFor (const char* id, float plain)
    {
        auto& p = parameter (id);
        return p.getText (p.convertTo0to1 (plain), 1024);
    }

    // The parameter answers with a 0 to 1 position, so the result converted back here already
    // includes the limits and steps of its range.
    float valueForText (const char* id, const juce::String& text)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValueForText (text));
    }

    void moveTo (const char* id, float plain)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
    }

    // Members are constructed in this order and destroyed in reverse, so the wrapper type is in
    // place for the processor's whole life. Swapping the two lines would construct the processor
    // before the type is set.
    ScopedWrapperType vst3 { juce::AudioProcessor::wrapperType_VST3 };
    PluginProcessor processor;
};

TEST_F (HostValueTexts, ParametersShowTheirRulesTexts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Repeats the edges of the rule tables on real ids, to show that each parameter has the right
    // rule attached and that its range does not round the value away. With clipposbtn, 0.4 and 0.6
    // must survive next to 0.5, and attck must tell 0.000999 from 0.001. infoDump has an empty
    // text even when it is on.
    const Case cases[] = {
        { "hpass", 9, "OFF" }, { "hpass", 10, "10" }, { "hpass", 1000, "1000" },
        { "attck", 0.0228f, "22.80 ms" }, { "attck", 0.000999f, "999.00 us" }, { "attck", 0.000001f, "1.00 us" },
        { "attck", 0.002f, "2.00 ms" }, { "attck", 0.001f, "1.00 ms" }, { "rls", 0.081f, "81.00 ms" }, { "rls", 2.5f, "2500.00 ms" },
        { "inlpbellfreq", 45, "45 Hz" }, { "inhpbellfreq", 999, "999 Hz" }, { "sclpbellfreq", 1000, "1.00 kHz" },
        { "schpbellfreq", 9000, "9.00 kHz" }, { "inlpbellfreq", 20000, "20.00 kHz" },
        { "clipposbtn", 0, "RAW > CLIP" }, { "clipposbtn", 0.4f, "RAW > CLIP" }, { "clipposbtn", 0.6f, "RAW > CLIP" },
        { "clipposbtn", 0.5f, "RAW > CLIP > S/C" }, { "clipposbtn", 1, "CLIP > OUT" }, { "clipposbtn", 2, "OUT > CLIP" },
        { "clipposbtn", 1.9f, "CLIP > OUT" }, { "clipposbtn", 3, "CLIP > S/C" }, { "clipposbtn", 3.9f, "CLIP > S/C" },
        { "clipposbtn", 4, "OFF" },
        { "mix", 0, "0% D" }, { "mix", 1, "100% D" }, { "o2", 1, "100.00" },
        { "inlpbellgain", 1.2f, "10.00" }, { "schpbellgain", 0.6f, "5.00" },
        { "qv_z47_lmtrls_sldr", 100, "100" }, { "qv_z47_lmtrls_sldr", 99.9f, "99.9" },
        { "qv_z47_lmtrls_sldr", 10, "10.0" }, { "qv_z47_linkper", 100, "100 %" }, { "qv_z83_aax", 0.457f, "0.457" },
        { "trshld", -50, "-50.00 dB" }, { "clipper", -20, "-20.0 dB" }, { "ratio", 4, "4.00:1" },
        { "qv_z47_clipperrls_sldr", 0.1f, "0.1 ms" }, { "qv_z47_outtrim_sldr", -24, "-24.0" },
        { "inclass", 2, "Class A/B" }, { "outclass", 1, "Class A" }, { "oversampletype", 2, "HD" },
        { "msbtn", 1, "MID" }, { "mixpos", 1, "POST" }, { "scfilterorder", 0, "1 Pole" },
        { "mixingrule", 3, "sin6dB" }, { "qv_z47_z716hpf", 3, "MH" }, { "inbandsw2", 2, "2" }, { "soul", 55, "55" },
        { "schsw", 1, "IN" }, { "bypss", 1, "ON" }, { "infoDump", 1, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textFor (c.id, c.value), c.text) << c.id << " at " << c.value;
}

TEST_F (HostValueTexts, TypedTextsSetTheRulesValuesClampedToTheRange)
{
    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };
    // The rule's result is fitted to the range afterwards. "us" reads as 0 and is raised to
    // 0.000001, "abc" for ratio becomes 1, and "99k" is cut to 20000. Coarse steps round: "1.5" on
    // inbandsw1 gives 2 and "40.4" on soul gives 40. On scfilterorder the typed number is matched
    // with the step text, so "2" gives 1, the value of "2 Pole".
    const Case cases[] = {
        { "attck", "20", 0.02f }, { "attck", "20 ms", 0.02f }, { "attck", "500us", 0.0005f },
        { "attck", "500 US", 0.0005f }, { "attck", "2 s", 0.002f }, { "attck", "us", 0.000001f },
        { "rls", "1000", 1.0f },
        { "inlpbellfreq", "2.5 kHz", 2500 }, { "inhpbellfreq", "2.5k", 2500 }, { "sclpbellfreq", "1e3", 1000 },
        { "schpbellfreq", "1", 15 }, { "inlpbellfreq", "99k", 20000 },
        { "clipposbtn", "raw>clip>s/c", 0.5f }, { "clipposbtn", "RAW > CLIP", 0 }, { "clipposbtn", "off", 4 },
        { "clipposbtn", "2.5", 2.5f },
        { "trshld", "6", -6 }, { "trshld", "-6", -6 }, { "clipper", "6", -6 }, { "brickthreshold", "-6", -6 },
        { "trshld", "abc", 0 }, { "ratio", "abc", 1 }, { "trshld", "-80", -50 },
        { "mix", "50", 0.5f }, { "o2", "50", 0.5f }, { "inlpbellgain", "5", 0.6f }, { "sceq1onoff", "on", 1 },
        { "inclass", "class a/b", 2 }, { "mixingrule", "SIN3DB", 2 }, { "qv_z47_z716hpf", "mid", 2 },
        { "msbtn", "side", 2 }, { "oversampletype", "No OS", 0 }, { "oversampletype", "hd", 2 },
        { "scfilterorder", "2", 1 }, { "scfilterorder", "1", 0 }, { "scfilterorder", "3", 0 },
        { "scfilterorder", "2 pole", 1 },
        { "inbandsw1", "1", 1 }, { "inbandsw1", "1.5", 2 }, { "scbandsw2", "9", 2 },
        { "hpass", "5", 9 }, { "hpass", "250", 250 }, { "qv_z47_lmtrls_sldr", "1000", 100 },
        { "qv_z47_outtrim_sldr", "-3.3", -3.3f }, { "soul", "40.4", 40 },
    };
    for (const auto& c : cases)
    {
        // One hundredth of a step absorbs the float error of the round trip, yet a result one step
        // away still fails. An interval of 0 would demand exact equality.
        const float tolerance = 0.01f * parameter (c.id).getNormalisableRange().interval;
        EXPECT_NEAR (valueForText (c.id, c.text), c.value, tolerance) << c.id << " typed \"" << c.text << '"';
    }
}

TEST_F (HostValueTexts, BoolsReadTheirOwnTextsAndTheCommonWords)
{
    struct Case
    {
        const char* id;
        const char* text;
        bool on;
    };
    // schsw shows its own pair of texts beside the common words. infoDump writes an empty text, so
    // it can be set through the words and numbers alone, and an empty entry reads as off.
    const Case cases[] = {
        { "bypss", "on", true }, { "bypss", "YES", true }, { "bypss", "true", true }, { "bypss", "2", true },
        { "bypss", "off", false }, { "bypss", "no", false }, { "bypss", "false", false }, { "bypss", "0", false },
        { "bypss", "abc", false }, { "bypss", "", false }, { "delta", "nan", false },
        { "schsw", "in", true }, { "schsw", "s/c", false }, { "schsw", "yes", true },
        { "infoDump", "on", true }, { "infoDump", "1", true }, { "infoDump", "", false },
    };
    // Compared on the 0 to 1 scale without conversion, since a switch must land exactly on one
    // end.
    for (const auto& c : cases)
        EXPECT_EQ (parameter (c.id).getValueForText (c.text), c.on ? 1.0f : 0.0f)
            << c.id << " typed \"" << c.text << '"';
}

TEST_F (HostValueTexts, TextWithoutDigitsLeavesAnEqFrequencyUnchanged)
{
    // Moved to a known value first, so that "unchanged" can be told from a reading of 0, which the
    // range would raise to its lower limit.
    moveTo ("inhpbellfreq", 3000);
    EXPECT_NEAR (valueForText ("inhpbellfreq", "abc"), 3000.0f, 0.01f);
    EXPECT_NEAR (valueForText ("inhpbellfreq", "kHz"), 3000.0f, 0.01f);
}

TEST_F (HostValueTexts, NonFiniteTextLeavesEveryFloatParameterWhereItIs)
{
    for (auto* base : processor.getParameters())
    {
        // Other parameter types are passed over: a switch, for instance, reads "nan" as off and
        // does not keep its value.
        if (dynamic_cast<juce::AudioParameterFloat*> (base) == nullptr)
            continue;
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (base);

        // The range may snap 0.37 to a nearby step, so the position is read back and used as the
        // expected value. Comparing with 0.37 itself would fail for stepped parameters.
        p->setValueNotifyingHost (0.37f);
        const auto moved = p->getValue();
        for (const char* text : { "nan", "inf", "-inf", " NaN " })
            EXPECT_EQ (p->getValueForText (text), moved) << p->paramID << " typed \"" << text << '"';
    }
}

TEST_F (HostValueTexts, NotANumberKeepsTheMovedValueOfParametersTheProcessorDoesNotFollow)
{
    // The processor keeps no slot up to date for these, so the guard must read the parameter itself.
    moveTo ("outtrim", 4.5f);
    // The slot still holds 0 after the move to 4.5. A guard that took its value from there would
    // return 0, and the next check would fail.
    EXPECT_EQ (processor.valueSlotFor ("outtrim")->load(), 0.0f);
    EXPECT_NEAR (valueForText ("outtrim", "nan"), 4.5f, 0.001f);

    // The other two infinities are spread over further parameters of this kind, so the result does
    // not hang on one id or one word.
    moveTo ("qv_z47_bwrls_sldr", 5.0f);
    EXPECT_NEAR (valueForText ("qv_z47_bwrls_sldr", "inf"), 5.0f, 0.001f);

    moveTo ("qv_z83_aax", 0.25f);
    EXPECT_NEAR (valueForText ("qv_z83_aax", "-inf"), 0.25f, 0.0001f);
}

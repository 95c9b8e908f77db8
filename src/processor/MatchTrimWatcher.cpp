/*
 * Works out the output trim that makes the processed signal as loud as the dry one, and applies it
 * on request. A measurement is copied from the engine and turned into a steadied dB value by
 * computeMatchTrim. startMatch applies it at once if it is current or arms the request if the
 * engine is restarting, and matchTimerTick later completes or drops an armed request.
 * matchApplying marks this code's own trim change, so that MatchTrimWatcher cancels the request
 * only for changes from elsewhere.
 */
#include "processor/PluginProcessor.h"

#include "engine/dsp/LoudnessAnalyser.h"
#include "engine/Engine.h"
#include "platform/Clock.h"

#include <cmath>

namespace
{
constexpr const char* trimId = "qv_z47_outtrim_sldr";
constexpr int readAttempts = 64;
constexpr double armTimeoutMs = 2000.0;
constexpr double noneDb = -1000.0;
constexpr float hysteresisDb = 0.15f;

double gainFromDb (double db) noexcept
{
    return db > noneDb ? std::pow (10.0, db / 20.0) : 0.0;
}
} // namespace

//==================================================================================================
MatchMeasurement PluginProcessor::readMatchMeasurement() const noexcept
{
    // The engine is replaced and deleted only on this (the message) thread, so no reader count.
    if (currentEngine != nullptr)
        return readMatchMeasurement (currentEngine->matchResult());
    return {};
}

MatchMeasurement PluginProcessor::readMatchMeasurement (const MatchResult& source) const noexcept
{
    MatchResult::Snapshot copy;
    bool consistent = false;
    for (int attempt = 0; attempt < readAttempts && ! consistent; ++attempt)
        consistent = source.tryRead (copy);

    MatchMeasurement m;
    // Reported as restarting, not none, so an armed request goes on waiting until its timeout.
    // readFailed keeps getMatchStatus from computing with the zero figures.
    if (! consistent)
    {
        m.state = MatchResult::restarting;
        m.readFailed = true;
        return m;
    }

    m.state = copy.state;
    m.counter = copy.generation;
    m.figures = copy.values;
    if (m.state == MatchResult::current && m.counter != matchRestartCounter.load())
        m.state = MatchResult::restarting; // measured under older settings
    return m;
}

bool PluginProcessor::computeMatchTrim (const MatchMeasurement& m, float& trimDb) noexcept
{
    if (m.state == MatchResult::none)
        return false;

    auto* trim = valueTreeState.getParameter (trimId);
    if (trim == nullptr)
        return false;

    const auto& range = trim->getNormalisableRange();
    const float lo = range.start, hi = range.end;
    const double gLo = gainFromDb (lo), gHi = gainFromDb (hi);

    // The gain g that makes the processed power B as loud as the dry power A: B g² = A.
    const double a = m.figures[0], b = m.figures[1];
    double g;
    // The formula equals sqrt(A / B): A = 0.01 and B = 0.04 give 0.02 / 0.04 = 0.5, which is -6.02
    // dB and snaps to -6.0. With next to no processed power the gain has no useful value, so it
    // goes to the top of the range if there is dry power and to the bottom if not.
    if (b > std::abs (a) * 1e-30)
        g = a > 0.0 ? 2.0 * a / std::sqrt (4.0 * a * b) : gLo;
    else
        g = a > 0.0 ? gHi : gLo;
    // Written as a negation so that NaN is caught as well.
    if (! (g > 0.0) || ! std::isfinite (g))
        g = gLo;

    g = juce::jlimit (gLo, gHi, g);
    const double db = g > 0.0 ? juce::jmax (20.0 * std::log10 (g), noneDb) : noneDb;
    if (! std::isfinite (db))
        return false;

    const float v = range.snapToLegalValue (juce::jlimit (lo, hi, (float) db));

    // Holds the proposal steady against small changes: with -6.0 held, -6.1 is ignored and -6.2 is
    // taken. A new restart counter or a value at either end of the range is taken at once.
    if (! matchLastValid || matchLastCounter != m.counter || std::abs (v - (float) matchLastTrimDb) >= hysteresisDb
        || v <= lo || v >= hi)
    {
        matchLastTrimDb = v;
        matchLastCounter = m.counter;
        matchLastValid = true;
    }
    trimDb = (float) matchLastTrimDb;
    return true;
}

bool PluginProcessor::applyMatchTrim (const MatchMeasurement& m, bool requireArmed)
{
    float trimDb = 0.0f;
    if (! computeMatchTrim (m, trimDb) || trimGestureActive.load())
        return false;

    auto* trim = valueTreeState.getParameter (trimId);
    if (trim == nullptr)
        return false;

    // Testing and clearing in one step means one request is applied at most once, and a
    // cancellation that came just before is respected.
    if (requireArmed && ! matchArmed.exchange (false))
        return false;

    // Set around the whole gesture because the listeners are called from within these calls.
    matchApplying.store (true);
    trim->beginChangeGesture();
    trim->setValueNotifyingHost (trim->convertTo0to1 (trimDb));
    trim->endChangeGesture();
    matchApplying.store (false);

    matchTrimValue.store (trimDb);
    return true;
}

//==================================================================================================
namespace
{
bool isBypassed (juce::AudioProcessorValueTreeState& state) noexcept
{
    const auto* bypass = state.getRawParameterValue ("bypss");
    return bypass != nullptr && bypass->load() > 0.5f;
}
} // namespace

void PluginProcessor::startMatch()
{
    if (isBypassed (valueTreeState))
        return;
    startMatch (readMatchMeasurement());
}

void PluginProcessor::startMatch (const MatchMeasurement& m)
{
    if (isBypassed (valueTreeState))
        return;

    if (m.state == MatchResult::restarting)
    {
        // The time is stored before the flag, so a tick that sees the flag also has the right
        // start time.
        matchArmTimeMs = platform::highResolutionMs();
        matchArmed.store (true);
    }
    else if (m.state == MatchResult::current)
    {
        matchArmed.store (false);
        applyMatchTrim (m, false);
    }
}

void PluginProcessor::matchTimerTick()
{
    matchTimerTick (readMatchMeasurement());
}

void PluginProcessor::matchTimerTick (const MatchMeasurement& m)
{
    float v = 0.0f;
    if (m.state == MatchResult::current && computeMatchTrim (m, v))
        matchTrimValue.store (v);

    if (! matchArmed.load())
        return;

    if (m.state == MatchResult::current)
    {
        // applyMatchTrim can fail before it clears the flag, for instance during a trim gesture;
        // the request is then dropped, not retried.
        if (! applyMatchTrim (m, true))
            matchArmed.store (false);
    }
    else if (m.state == MatchResult::none)
    {
        matchArmed.store (false);
    }
    else if (platform::highResolutionMs() - matchArmTimeMs > armTimeoutMs)
    {
        matchArmed.store (false);
    }
}

MatchStatus PluginProcessor::getMatchStatus()
{
    return getMatchStatus (readMatchMeasurement());
}

MatchStatus PluginProcessor::getMatchStatus (const MatchMeasurement& m)
{
    MatchStatus status;
    status.state = m.state;
    status.bypassed = isBypassed (valueTreeState);

    const auto* trimValue = valueTreeState.getRawParameterValue (trimId);
    const float current = trimValue != nullptr ? trimValue->load() : 0.0f;

    float v = 0.0f;
    if (! m.readFailed && computeMatchTrim (m, v))
    {
        matchTrimValue.store (v);
        status.proposedTrimDb = v;
    }
    else
    {
        const float last = matchTrimValue.load();
        // While restarting, the last proposal stays on show; otherwise the current trim is used
        // and the difference becomes 0.
        status.proposedTrimDb = (m.state == MatchResult::restarting && last > (float) noneDb) ? last : current;
    }
    status.differenceDb = status.proposedTrimDb - current;
    return status;
}

juce::String formatMatchDb (const MatchStatus& status)
{
    double x = std::round ((double) status.differenceDb * 10.0) / 10.0;
    // Turns a negative zero into 0.0, so -0.04 shows as "0.0" and not "-0.0".
    if (std::abs (x) < 0.05)
        x = 0.0;
    return x > 0.0 ? "+" + juce::String (x, 1) : juce::String (x, 1);
}

//==================================================================================================
void PluginProcessor::MatchTrimWatcher::parameterValueChanged (int, float)
{
    if (! processor.matchApplying.load())
        processor.matchArmed.store (false);
}

void PluginProcessor::MatchTrimWatcher::parameterGestureChanged (int, bool gestureIsStarting)
{
    if (processor.matchApplying.load())
        return;
    processor.trimGestureActive.store (gestureIsStarting);
    if (gestureIsStarting)
        processor.matchArmed.store (false);
}

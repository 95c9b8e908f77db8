#pragma once

#include "engine/Engine.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace switchtest
{
using SwitchState = PluginProcessor::EngineSwitchState;

// Keeps the process-wide true-latency setting for the test and puts it back afterwards.
struct ScopedTrueLatency
{
    // The settings file is read once per process, at the first processor: read it first so that
    // reading does not overwrite the value set here.
    explicit ScopedTrueLatency (bool on) : previous ((loadUserSettingsOnce(), trueLatencySetting.load()))
    {
        trueLatencySetting = on ? 1 : 0;
    }
    ~ScopedTrueLatency() { trueLatencySetting = previous; }
    void set (bool on) { trueLatencySetting = on ? 1 : 0; }
    int previous;
};

// A program signal loud enough to make the compressor work: two tones and some noise.
inline void fillBlock (juce::AudioBuffer<double>& buffer, int64_t start)
{
    juce::Random random (start + 17);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = (double) (start + i) / 44100.0;
            buffer.setSample (ch, i,
                              0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t + ch)
                                  + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t)
                                  + 0.05 * (random.nextDouble() - 0.5));
        }
}

inline void setParameter (PluginProcessor& p, const char* id, float rawValue)
{
    auto* parameter = p.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}

inline int stateOf (const PluginProcessor& p)
{
    return p.switchState.state.load();
}

inline void sleepMs (int ms = 1)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

// Polls until the switch state satisfies the predicate; false after about five seconds.
template <typename Predicate>
bool waitForState (const PluginProcessor& p, Predicate predicate)
{
    for (int i = 0; i < 5000; ++i)
    {
        if (predicate (stateOf (p)))
            return true;
        sleepMs();
    }
    return false;
}
} // namespace switchtest

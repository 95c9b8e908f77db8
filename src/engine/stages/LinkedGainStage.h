#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The knob scale of a gain control: its dB range and skew, converted in double precision.
struct GainScale
{
    double start = 0.0, end = 1.0, skew = 1.0;
    bool symmetricSkew = false;

    static GainScale of (const juce::NormalisableRange<float>& range) noexcept;

    double toDb (double proportion) const noexcept;   // proportion clamped into 0..1
    double toProportion (double db) const noexcept;   // result in 0..1
};

// The gain of one gain control. It glides in the control's knob scale (5 ms exponential, never
// slower than the full range per second nor faster than the full range per 80 ms), can follow a
// partner stage so that both arrive together, and across each host block draws one straight line
// from the gain the last block ended on to the requested one.
class LinkedGainStage
{
public:
    enum State { glide = 0, jump = 1, restart = 2 };

    void prepare (double sampleRate, const juce::RangedAudioParameter* gainParameter);

    // Once per chunk: takes the requested gain. True when the control's position changed.
    bool updateFromParameter() noexcept;

    // Couples this stage (A) with partner (B) when both changed or together is set.
    void link (bool changedA, LinkedGainStage& partner, bool changedB, bool together) noexcept;
    void unlink() noexcept;

    // Makes a gliding stage ramp from the gain last applied at its next update.
    void requestRestart() noexcept;

    // Multiplies every channel by the stage's gain; offset is the block's first sample within the
    // host block, in the stage's own samples.
    void process (juce::AudioBuffer<double>& block, int offset) noexcept;
    void process (double* const* channels, int numChannels, int n, int offset) noexcept;
    // True when the last process call left every sample as it was (a settled unit gain).
    bool leftSamplesAsTheyWere() const noexcept { return samplesLeft; }

    void armBlockRamp (int length) noexcept;
    void finishBlockRamp() noexcept;

    // Becomes a copy of other, so that both apply the same gain sample for sample.
    void copyFrom (const LinkedGainStage& other) noexcept;

    // Written by the dispatcher: 10^(dB/20), 0 at -100 dB or below.
    void setRequestedGain (double gain) noexcept { requestedGain.store (gain); }
    double getRequestedGain() const noexcept { return requestedGain.load (std::memory_order_relaxed); }
    double getPublishedGain() const noexcept { return publishedGain.load (std::memory_order_relaxed); }
    void publishRequestedGain() noexcept { publishedGain.store (requestedGain.load()); }

    bool hasParameter() const noexcept { return parameter != nullptr; }
    const juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }
    bool isLinked() const noexcept { return linked; }
    bool isMoving() const noexcept;
    double getLastGain() const noexcept { return lastGain; }
    bool isBlockRampArmed() const noexcept { return blockRampArmed; }

private:
    static void stepToward (double& value, double target, double rate, double lowest, double highest) noexcept;
    static double gainForDb (double db) noexcept;
    bool restartRampRunning() const noexcept { return rampPosition < rampLength; }
    void applyLine (double* const* channels, int numChannels, int n, double from, double step) noexcept;

    double position = 0.0;
    double targetPosition = 0.0;
    double glideRate = 1.0 / (0.005 * 44100.0);
    double maxStep = 1.0 / (0.08 * 44100.0);
    double minStep = 1.0 / 44100.0;
    const juce::RangedAudioParameter* parameter = nullptr;
    GainScale scale;
    std::atomic<int> state { jump };
    double parameterPosition = 0.0;
    double targetDb = 0.0;
    double targetGain = 1.0;
    double lastGain = 1.0;
    double rampStartGain = 1.0;
    int rampLength = 1;
    int rampPosition = 1;

    bool linked = false;
    const LinkedGainStage* leader = nullptr;
    GainScale leaderScale;
    double leaderPosition = 0.0;
    double leaderTargetPosition = 0.0;
    double leaderGlideRate = glideRate, leaderMaxStep = maxStep, leaderMinStep = minStep;
    float leaderStartDb = 0.0f, leaderTargetDb = 0.0f, startDb = 0.0f, endDb = 0.0f, currentDb = 0.0f;

    std::atomic<double> requestedGain { 1.0 };
    std::atomic<double> publishedGain { 1.0 };

    int blockRampLength = 0;
    int blockRampPosition = 0;
    bool blockRampArmed = false;
    double blockRampEnd = 1.0;
    double blockRampValue = 1.0;
    double blockRampStep = 0.0;
    bool samplesLeft = false;
};

#pragma once

#include "engine/dsp/ProgramTimingAnalyser.h"

#include <cmath>
#include <utility>
#include <vector>

// Detector envelope follower with separate attack and release coefficients, and the AUTO times
// that the programme timing analyser derives from the detector signal.
//
// Times are in milliseconds of the controls; a time t gives the coefficient
// exp(-2 pi pressure / sampleRate / t), so its time constant is t / (2 pi pressure) seconds.
class DetectorBallistics
{
public:
    DetectorBallistics();

    // Sizes and zeroes the per-channel envelopes; only prepare allocates.
    void prepare (double newSampleRate, int numChannels);
    void clearEnvelopes() noexcept;

    void setAttackTime (double t) noexcept;
    void setReleaseTime (double t) noexcept;
    void updateCoefficients() noexcept;

    // The time base: clamped to 10..1000, the coefficients recomputed when it changes (bit for bit).
    void setPressure (float newPressure) noexcept;
    float getPressure() const noexcept { return pressure; }

    // One follower step for a channel; returns the envelope (its root in mean-square mode).
    double process (int channel, double x) noexcept
    {
        auto& env = envelope[(size_t) channel];
        const auto in = detectorMode == 0 ? std::abs (x) : x * x;
        const auto c = in > env ? attackCoefficient : releaseCoefficient;
        env = in + c * (env - in);
        return detectorMode == 0 ? env : std::sqrt (env);
    }

    // Feeds the analyser in frame-sized pieces and sets the AUTO times after each completed frame.
    void updateAutoTimes (const double* signal, int count) noexcept;

    // AUTO speed control (-10..10) to its time scale, in single precision: -10 gives 0.045,
    // 0 gives 0.9225, +10 gives 1.8.
    static float autoScaleForSpeed (float speed) noexcept;

    // AUTO on or off; true when the flag changed.
    bool setAutoAttack (bool on) noexcept { return std::exchange (autoAttack, on) != on; }
    bool setAutoRelease (bool on) noexcept { return std::exchange (autoRelease, on) != on; }
    // The scales AUTO's times take at the next frame.
    void setAutoAttackScale (float scale) noexcept { autoAttackScale = scale; }
    void setAutoReleaseScale (float scale) noexcept { autoReleaseScale = scale; }

    // Set through the setters above (readable for the tests).
    bool autoAttack = false;
    bool autoRelease = false;
    ProgramTimingAnalyser analyser;
    float autoAttackScale = 0.9f;
    float autoReleaseScale = 0.9f;

    double getEnvelope (int channel) const noexcept { return envelope[(size_t) channel]; }
    void setEnvelope (int channel, double value) noexcept { envelope[(size_t) channel] = value; }
    int getNumChannels() const noexcept { return (int) envelope.size(); }

    double getAttackTime() const noexcept { return attackTime; }
    double getReleaseTime() const noexcept { return releaseTime; }
    double getAttackCoefficient() const noexcept { return attackCoefficient; }
    double getReleaseCoefficient() const noexcept { return releaseCoefficient; }
    double getSampleRate() const noexcept { return sampleRate; }

    int detectorMode = 0; // 0 peak, 1 mean square

private:
    double coefficientFor (double t) const noexcept;

    float pressure = 100.0f;
    std::vector<double> envelope;
    double sampleRate = 44100.0;
    double coefficientNumerator = 0.0;
    double attackTime = 1.0;
    double releaseTime = 100.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
};

// The "pressure" control (0..10) maps linearly from pressureLow to pressureHigh.
//
// pressureHigh = 1000 / (2 pi): at the control's default (10) a time t ms of the attack or release
// control gives a time constant of exactly t ms, so the displayed times are real time constants.
// pressureLow = pressureHigh / 10: at 0 every time constant is ten times the displayed time; the
// control between them grips tighter and lets go sooner as it rises. Both lie inside 10..1000, so
// the clamp never acts.
namespace pressureMapping
{
inline constexpr float pressureHigh = 159.15494309189535f; // 1000 / (2 pi)
inline constexpr float pressureLow = 15.915494309189535f;  // pressureHigh / 10

// The ballistics' pressure for a control value, in single precision, clamped to 10..1000.
float pressureForControl (float x) noexcept;
} // namespace pressureMapping

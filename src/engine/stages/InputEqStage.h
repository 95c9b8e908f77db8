#pragma once

#include "engine/dsp/EqBand.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The two input EQ bands at the oversampled rate, with the band fades that make type changes and
// on/off switches click-free: a type change fades the band out over 20 ms, takes the new type and
// fades it in again.
class InputEqStage
{
public:
    struct Settings
    {
        float gain1 = 0.0f;  // "inlpbellgain"
        float gain2 = 0.0f;  // "inhpbellgain"
        float type1 = 0.0f;  // "inbandsw1"
        float type2 = 0.0f;  // "inbandsw2"
        bool on1 = false;    // "ineq1onoff"
        bool on2 = false;    // "ineq2onoff"
    };

    // A band fade: a linear ramp over a fixed number of samples.
    struct Fade
    {
        double start = 1.0;
        double target = 1.0;
        int length = 1;
        int position = 1;
        int positionBefore = 1;

        double current() const noexcept { return valueAt (position); }
        double valueAt (int index) const noexcept
        {
            return index < length ? start + (target - start) * (double) index / (double) length : target;
        }
        void setTarget (double x) noexcept;
    };

    InputEqStage();

    // oversampledSpec sizes the work buffers (channels x oversampled block); baseRate fixes the
    // EQ1 frequency floor.
    void prepare (const juce::dsp::ProcessSpec& oversampledSpec, double baseRate);
    void reset() noexcept;      // filter states
    void snapFades() noexcept;  // every fade at its target
    // Types taken from the switches and each fade at once at its band's on state.
    void snapToSettings (const Settings& settings) noexcept;

    // Band frequencies and gain controls plus the slow drift offset.
    void updateCoefficients (float frequency1, float gain1, float frequency2, float gain2, float drift) noexcept;

    // One chunk in place. takeSwitches: the first chunk of a host block (and not holding ramp
    // targets): the band types and fade targets follow the settings.
    void process (const juce::dsp::AudioBlock<double>& block, const Settings& settings, bool takeSwitches) noexcept;

    int takenType (int band) const noexcept { return taken[(size_t) band]; }
    const Fade& fade (int band) const noexcept { return fades[(size_t) band]; }
    const EqBand& band (int b) const noexcept { return bands[(size_t) b]; }

private:
    void processChunk (const juce::dsp::AudioBlock<double>& block, const Settings& settings) noexcept;
    void applyBand (int b, const juce::dsp::AudioBlock<double>& block) noexcept;
    // Both bands at rest on two channels: every filter in one pass per sample.
    bool processSteady (const juce::dsp::AudioBlock<double>& block, const Settings& settings) noexcept;

    std::array<EqBand, 2> bands { EqBand (EqBand::Kind::inEq1), EqBand (EqBand::Kind::inEq2) };
    std::array<Fade, 2> fades;
    std::array<int, 2> taken { 0, 0 };
    std::array<juce::AudioBuffer<double>, 2> bandPass; // input through slot B, times the gain
    juce::AudioBuffer<double> unprocessed;             // the crossfade's dry side
    int capacity = 0;
    int channels = 0;
    bool wideLanes = false; // processSteady runs two filters to a 256-bit register (AVX2)
};

#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The engine's biquad: one coefficient set shared by a filter per channel, eight design types and a
// magnitude-matched design that keeps shelves and bells true to their analog shape near Nyquist.
// Redesigns write the shared coefficients in place, so they never allocate once prepared.
class IirFilter
{
public:
    enum Type : int32_t
    {
        lowPass = 0,
        highPass = 1,
        bandPass = 2,
        lowShelf = 3,
        highShelf = 4,
        firstOrderHighPass = 5,
        peak = 6,
        bell = 7 // always matched; centre gain 1 + gain
    };

    explicit IirFilter (int32_t filterType);

    // Sizes the channel filters, designs at spec.sampleRate and clears the state.
    void prepare (const juce::dsp::ProcessSpec& newSpec);
    void reset() noexcept;

    // Designs the coefficients for the stored frequency, q and gain at the given rate.
    void updateCoefficients (double rate) noexcept;

    // Stores a new design and redesigns at the prepared rate, only when something differs.
    // Returns whether a redesign happened.
    bool setDesign (float newFrequencyHz, float newQ, float newGain) noexcept;

    void process (const juce::dsp::AudioBlock<double>& block) noexcept;

    void setMatched (bool shouldBeMatched) noexcept { matched = shouldBeMatched; }
    bool isMatched() const noexcept { return matched; }
    int32_t getType() const noexcept { return type; }
    float getFrequency() const noexcept { return frequency; }
    float getQ() const noexcept { return q; }
    float getGain() const noexcept { return gain; }
    double getSampleRate() const noexcept { return spec.sampleRate; }

    // Normalised coefficients { b0, b1, b2, a1, a2 } (b2 = a2 = 0 for the first-order type).
    std::array<double, 5> getCoefficients() const noexcept;
    double magnitudeAt (double frequencyHz) const noexcept;

private:
    void designMatched (double rate) noexcept;

    juce::dsp::IIR::Coefficients<double>::Ptr coefficients;
    std::vector<juce::dsp::IIR::Filter<double>> filters;
    bool matched = false;
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    int32_t type;
    float frequency = 100.0f; // Hz
    float q = 1.0f;
    float gain = 1.0f; // linear
};

// A new filter of the given type: 100 Hz, q 1, gain 1, not matched, its own coefficient set.
std::unique_ptr<IirFilter> makeIirFilter (int32_t type);

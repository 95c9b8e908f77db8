#pragma once

#include "engine/dsp/DynamicsProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

// Two dynamics stages in series for the clipper and the limiter: a gentle fixed 4:1 stage above
// -1 dB, then a near-brickwall stage (1000:1, practically instant attack) at the pair's
// threshold with the pair's release. Each stage uses the signal as its own detector.
class DynamicsPair
{
public:
    DynamicsPair();

    // The rate is the one the pair runs at (base rate or oversampled rate).
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Applies the threshold and release to the stages; call after changing either.
    void configure() noexcept;
    void setThreshold (double db) noexcept { threshold = db; configure(); }
    void setRelease (double t) noexcept { release = t; configure(); }

    // Both stages in place over the whole block.
    void process (juce::dsp::AudioBlock<double> block) noexcept;

    // True when the last process call left every sample as it was.
    bool wasTransparent() const noexcept { return stage1.wasTransparent() && stage2.wasTransparent(); }

    // The sum of both stage meters (each rounded to float): the limiter's gain reduction in dB.
    float getMeterSum() const noexcept;

    DynamicsProcessor stage1;
    DynamicsProcessor stage2;
    double sampleRate = 44100.0;
    double threshold = 0.0; // dB
    double release = 10.0;  // milliseconds of the control
};

std::unique_ptr<DynamicsPair> makeDynamicsPair();

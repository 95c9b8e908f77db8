#pragma once

#include "engine/dsp/DynamicsProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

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

    // The tap for the pass before the next process call over a block of this shape, which the
    // pass may fill (see SeriesTap); null where the stages cannot take one. A process call takes
    // a filled tap and clears it.
    dynamicsKernels::SeriesTap* armTap (int numChannels, int numSamples) noexcept;

    // True when the last process call left every sample as it was.
    bool wasTransparent() const noexcept { return stage1.wasTransparent() && stage2.wasTransparent(); }

    // The sum of both stage meters (each rounded to float): the limiter's gain reduction in dB.
    float getMeterSum() const noexcept;

    DynamicsProcessor stage1;
    DynamicsProcessor stage2;
    double sampleRate = 44100.0;
    double threshold = 0.0; // dB
    double release = 10.0;  // milliseconds of the control

private:
    dynamicsKernels::SeriesTap tap;
    std::vector<double> tapStates;
    std::vector<int> tapOver;
    bool tapArmed = false;
};

std::unique_ptr<DynamicsPair> makeDynamicsPair();

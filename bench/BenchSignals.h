#pragma once

// The material and settings the benchmark runs, shared with the test that compares the optimised
// chain with the reference one.
#include "processor/PluginProcessor.h"

#include <array>
#include <cmath>
#include <random>
#include <string>

namespace benchsignals
{
// Paul Kellet's economy pink filter over seeded white noise, with a slow level modulation, or
// without it at a fixed hot level.
class PinkNoise
{
public:
    explicit PinkNoise (uint32_t seed, bool levelModulated = true) : random (seed), modulated (levelModulated) {}

    void fill (juce::AudioBuffer<double>& buffer, double rate)
    {
        std::uniform_real_distribution<double> white (-1.0, 1.0);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // about -12 dBFS +-10 dB, or steady 0.6 (pink at about -14 dBFS RMS, peaks near full scale)
            const double level = modulated ? 0.25 * std::pow (10.0, 0.5 * std::sin (phase) - 0.25) : hotLevel;
            phase += 2.0 * juce::MathConstants<double>::pi * 0.25 / rate;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                auto& s = state[(size_t) ch];
                const double w = white (random);
                s[0] = 0.99765 * s[0] + w * 0.0990460;
                s[1] = 0.96300 * s[1] + w * 0.2965164;
                s[2] = 0.57000 * s[2] + w * 1.0526913;
                buffer.setSample (ch, i, level * 0.2 * (s[0] + s[1] + s[2] + w * 0.1848));
            }
        }
    }

private:
    static constexpr double hotLevel = 0.6;
    std::mt19937 random;
    bool modulated;
    double phase = 0.0;
    std::array<std::array<double, 3>, 2> state {};
};

inline void set (PluginProcessor& p, const char* id, float raw)
{
    if (auto* parameter = p.valueTreeState.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

inline void applySetting (PluginProcessor& p, const std::string& setting)
{
    if (setting == "default")
        return;

    set (p, "trshld", -20.0f);
    set (p, "ratio", 4.0f);
    set (p, "knee", 6.0f);
    set (p, "qv_z47_attackgroove_btn", 1.0f);
    set (p, "qv_z47_releasegroove_btn", 1.0f);
    set (p, "link", 1.0f);
    set (p, "inclass", 1.0f);
    set (p, "outclass", 2.0f);
    set (p, "ineq1onoff", 1.0f);
    set (p, "ineq2onoff", 1.0f);
    set (p, "inlpbellgain", 0.4f);
    set (p, "inhpbellgain", 0.4f);
    set (p, "hpass", 80.0f);
    set (p, "sceq1onoff", 1.0f);
    set (p, "sceq2onoff", 1.0f);
    set (p, "sclpbellgain", 0.3f);
    set (p, "schpbellgain", 0.3f);
    set (p, "modvin", 1.0f);
    set (p, "o2", 0.5f);
    set (p, "mix", 0.3f);
    set (p, "mixingrule", 1.0f);
    set (p, "brickbtn", 1.0f);
    set (p, "brickthreshold", -1.0f);

    if (setting == "worst")
    {
        set (p, "autoat", 1.0f);
        set (p, "autorl", 1.0f);
        set (p, "invol", 12.0f);
        set (p, "outvol", 12.0f);
    }
}

// The worst setting moves an EQ frequency and the threshold every block.
inline void automate (PluginProcessor& p, int64_t block)
{
    const float t = (float) (0.5 + 0.5 * std::sin ((double) block * 0.05));
    p.valueTreeState.getParameter ("inlpbellfreq")->setValueNotifyingHost (0.2f + 0.5f * t);
    p.valueTreeState.getParameter ("trshld")->setValueNotifyingHost (0.4f + 0.3f * t);
}

// Runs the material (seeded; level-modulated or hot) through a fresh processor at a setting, block
// by block, with the setting's automation; process (processor, buffer, midi) processes each block.
// Returns the number of blocks.
template <typename Process>
int64_t runSetting (double rate, bool eco, int block, const std::string& setting, double seconds, uint32_t seed,
                    bool modulated, Process&& process)
{
    PluginProcessor processor;
    processor.ecoRequested = eco;
    processor.setNonRealtime (false);
    processor.prepareToPlay (rate, block);
    applySetting (processor, setting);

    juce::AudioBuffer<double> buffer (2, block);
    juce::MidiBuffer midi;
    PinkNoise noise (seed, modulated);
    const auto blocks = (int64_t) std::ceil (seconds * rate / block);
    for (int64_t b = 0; b < blocks; ++b)
    {
        noise.fill (buffer, rate);
        if (setting == "worst")
            automate (processor, b);
        process (processor, buffer, midi);
    }
    return blocks;
}

// The level-modulated material through runSetting; onBlock (buffer) sees each processed block.
template <typename OnBlock>
void renderSetting (double rate, bool eco, int block, const std::string& setting, double seconds, uint32_t seed,
                    OnBlock&& onBlock)
{
    runSetting (rate, eco, block, setting, seconds, seed, true,
                [&] (PluginProcessor& processor, juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) {
                    processor.processBlock (buffer, midi);
                    onBlock (buffer);
                });
}
} // namespace benchsignals

// Runs the processor headless over seeded, level-modulated stereo pink noise and prints, per
// configuration, the real-time factor on one core, nanoseconds per stereo base-rate sample and the
// worst single callback as a share of the block period.
//
//   z47_bench [--seconds S] [--rate R] [--block B] [--setting default|typical|worst]
#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace
{
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Paul Kellet's economy pink filter over seeded white noise, with a slow level modulation.
class PinkNoise
{
public:
    explicit PinkNoise (uint32_t seed) : random (seed) {}

    void fill (juce::AudioBuffer<double>& buffer, double rate)
    {
        std::uniform_real_distribution<double> white (-1.0, 1.0);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double level = 0.25 * std::pow (10.0, 0.5 * std::sin (phase) - 0.25); // about -12 dBFS +-10 dB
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
    std::mt19937 random;
    double phase = 0.0;
    std::array<std::array<double, 3>, 2> state {};
};

void set (PluginProcessor& p, const char* id, float raw)
{
    if (auto* parameter = p.valueTreeState.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

void applySetting (PluginProcessor& p, const std::string& setting)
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

struct Result
{
    double realTimeFactor, nsPerSample, worstCallbackShare;
};

Result run (double rate, bool eco, int block, const std::string& setting, double seconds)
{
    PluginProcessor processor;
    processor.ecoRequested = eco;
    processor.setNonRealtime (false);
    processor.prepareToPlay (rate, block);
    applySetting (processor, setting);

    juce::AudioBuffer<double> buffer (2, block);
    juce::MidiBuffer midi;
    PinkNoise noise (12345u);

    const auto totalBlocks = (int64_t) std::ceil (seconds * rate / block);
    double cpu = 0.0, worst = 0.0;
    auto* eqFrequency = processor.valueTreeState.getParameter ("inlpbellfreq");
    auto* threshold = processor.valueTreeState.getParameter ("trshld");

    for (int64_t b = 0; b < totalBlocks; ++b)
    {
        noise.fill (buffer, rate);
        if (setting == "worst")
        {
            const float t = (float) (0.5 + 0.5 * std::sin ((double) b * 0.05));
            eqFrequency->setValueNotifyingHost (0.2f + 0.5f * t);
            threshold->setValueNotifyingHost (0.4f + 0.3f * t);
        }

        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        processor.processBlock (buffer, midi);
        cpu += threadCpuSeconds() - cpuStart;
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        worst = std::max (worst, wall);
    }

    const double audioSeconds = (double) totalBlocks * block / rate;
    return { audioSeconds / cpu, cpu * 1e9 / ((double) totalBlocks * block), worst / (block / rate) };
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    std::vector<double> rates { 44100.0, 48000.0, 96000.0, 192000.0 };
    std::vector<int> blocks { 64, 512 };
    std::vector<std::string> settings { "default", "typical", "worst" };

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--seconds")
            seconds = std::stod (value);
        else if (key == "--rate")
            rates = { std::stod (value) };
        else if (key == "--block")
            blocks = { std::stoi (value) };
        else if (key == "--setting")
            settings = { value };
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::printf ("%-8s %-4s %-6s %-8s %12s %10s %12s\n", "rate", "eco", "block", "setting", "x realtime",
                 "ns/sample", "worst cb %");
    for (const auto& setting : settings)
        for (const auto rate : rates)
            for (const bool eco : { false, true })
                for (const auto block : blocks)
                {
                    const auto r = run (rate, eco, block, setting, seconds);
                    std::printf ("%-8.0f %-4s %-6d %-8s %12.1f %10.1f %12.2f\n", rate, eco ? "on" : "off", block,
                                 setting.c_str(), r.realTimeFactor, r.nsPerSample, 100.0 * r.worstCallbackShare);
                    std::fflush (stdout);
                }
    return 0;
}

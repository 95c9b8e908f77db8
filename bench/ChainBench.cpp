// Runs the processor headless over seeded stereo pink noise (level-modulated, or plain at a hot
// level) and prints, per configuration, the real-time factor on one core, nanoseconds per stereo
// base-rate sample and the worst single callback as a share of the block period.
//
//   z47_bench [--seconds S] [--rate R] [--block B] [--setting default|typical|worst]
//             [--material modulated|pink] [--width scalar|avx2|avx512]
//
// --width caps the vector width the engine's kernels may use (never above what the machine runs).
#include "BenchSignals.h"
#include "engine/simd/InstructionSets.h"
#include "support/TestEnvironment.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

struct Result
{
    double realTimeFactor, nsPerSample, worstCallbackShare;
};

Result run (double rate, bool eco, int block, const std::string& setting, bool modulated, double seconds)
{
    double cpu = 0.0, worst = 0.0;
    const auto totalBlocks = benchsignals::runSetting (
        rate, eco, block, setting, seconds, 12345u, modulated,
        [&] (PluginProcessor& processor, juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) {
            const auto wallStart = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuSeconds();
            processor.processBlock (buffer, midi);
            cpu += threadCpuSeconds() - cpuStart;
            const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
            worst = std::max (worst, wall);
        });

    const double audioSeconds = (double) totalBlocks * block / rate;
    return { audioSeconds / cpu, cpu * 1e9 / ((double) totalBlocks * block), worst / (block / rate) };
}
} // namespace

int main (int argc, char** argv)
{
    testenv::installTemporaryHome();
    std::atexit (testenv::removeTemporaryHome);

    double seconds = 60.0;
    std::vector<double> rates { 44100.0, 48000.0, 96000.0, 192000.0 };
    std::vector<int> blocks { 64, 512 };
    std::vector<std::string> settings { "default", "typical", "worst" };
    std::string material = "modulated";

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
        else if (key == "--material")
            material = value;
        else if (key == "--width")
        {
            // caps the kernels' width before any engine is built
            bool known = false;
            for (const auto width : simd::widths)
                if (value == simd::nameOf (width))
                {
                    simd::setLimit (width);
                    known = true;
                }
            if (! known)
            {
                std::fprintf (stderr, "unknown width %s (scalar, avx2 or avx512)\n", value.c_str());
                return 1;
            }
        }
    }
    if (material != "modulated" && material != "pink")
    {
        std::fprintf (stderr, "unknown material %s\n", material.c_str());
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::printf ("material %s, width %s (machine %s)\n", material.c_str(), simd::nameOf (simd::widest()),
                 simd::nameOf (simd::detected()));
    std::printf ("%-8s %-4s %-6s %-8s %12s %10s %12s\n", "rate", "eco", "block", "setting", "x realtime",
                 "ns/sample", "worst cb %");
    for (const auto& setting : settings)
        for (const auto rate : rates)
            for (const bool eco : { false, true })
                for (const auto block : blocks)
                {
                    const auto r = run (rate, eco, block, setting, material == "modulated", seconds);
                    std::printf ("%-8.0f %-4s %-6d %-8s %12.1f %10.1f %12.2f\n", rate, eco ? "on" : "off", block,
                                 setting.c_str(), r.realTimeFactor, r.nsPerSample, 100.0 * r.worstCallbackShare);
                    std::fflush (stdout);
                }
    return 0;
}

// Times the two transformers alone as the chain runs them at 48 kHz and 4x: T. IN (Class A) and
// T. OUT (Class A/B) at 192 kHz, stepped together in pieces of 64 samples, T. OUT one piece behind
// on T. IN's output. Prints, per material, the time per base-rate sample, how many samples took the
// saturated core's substeps and how many model steps (substeps counted) each sample took, and the
// time per step of the register that carries them (each sample's substeps counted, and the pieces
// that run alone).
//
//   z47_transformer_bench [--seconds S] [--width sse2|fma|fma32]
#include "BenchSignals.h"
#include "engine/dsp/TransformerCore.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace
{
constexpr double baseRate = 48000.0;
constexpr int factor = 4;
constexpr int blockSamples = 512 * factor;
constexpr int piece = 64;

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

struct Pair
{
    TransformerCore in, out;

    explicit Pair (TransformerCore::LaneInstructions width)
    {
        const auto inSelection = transformerSelectionFor (TransformerStage::input, 1);
        const auto outSelection = transformerSelectionFor (TransformerStage::output, 2);
        for (auto* t : { &in, &out })
        {
            t->prepare (baseRate * factor);
            t->setInstructions (width);
        }
        in.setMode (inSelection.mode, inSelection.settings);
        out.setMode (outSelection.mode, outSelection.settings);
        in.update();
        out.update();
    }
};

// The material at the core's rate: the benchmark's pink noise, linearly interpolated up.
std::vector<std::vector<double>> material (bool modulated, double seconds)
{
    const int baseLength = (int) (seconds * baseRate) / 512 * 512;
    juce::AudioBuffer<double> base (2, baseLength);
    benchsignals::PinkNoise (12345u, modulated).fill (base, baseRate);
    std::vector<std::vector<double>> up (2, std::vector<double> ((size_t) baseLength * factor));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < baseLength; ++i)
        {
            const double a = base.getSample (ch, i), b = i + 1 < baseLength ? base.getSample (ch, i + 1) : a;
            for (int k = 0; k < factor; ++k)
                up[(size_t) ch][(size_t) (i * factor + k)] = a + (b - a) * k / factor;
        }
    return up;
}

// One block as the chain's pieces run it: T. IN on piece k + 1 beside T. OUT on piece k.
void processBlock (Pair& p, double* left, double* right)
{
    p.in.process (left, right, piece);
    for (int offset = 0; offset < blockSamples; offset += piece)
    {
        const int next = offset + piece;
        if (next < blockSamples)
            TransformerCore::processPair (p.out, left + offset, right + offset, piece, p.in, left + next, right + next,
                                          piece);
        else
            p.out.process (left + offset, right + offset, piece);
    }
}

struct Counts
{
    int64_t samples = 0, saturated = 0, steps = 0;
};

// Per transformer, sample by sample: the model steps each sample takes (the substeps where either
// channel's core is saturated: the sample then takes them in both lanes of its register).
void countSteps (TransformerCore& t, double* left, double* right, int n, std::vector<int>& steps, Counts& counts)
{
    for (int i = 0; i < n; ++i)
    {
        int s = 1;
        for (int ch = 0; ch < 2; ++ch)
            s = std::max (s, (int) t.channel (ch).substepCountFor (t.channel (ch).B));
        steps[(size_t) i] = s;
        ++counts.samples;
        counts.saturated += s > 1;
        counts.steps += s;
        t.process (left + i, right + i, 1);
    }
}

// The steps of the register in processBlock's order: one per step of the busier of the pair, and
// one per step of a piece that runs alone.
int64_t registerSteps (const std::vector<int>& in, const std::vector<int>& out)
{
    int64_t steps = 0;
    for (int i = 0; i < piece; ++i)
        steps += in[(size_t) i];
    for (int offset = 0; offset < blockSamples; offset += piece)
        for (int i = offset; i < offset + piece; ++i)
            steps += offset + piece < blockSamples ? std::max (out[(size_t) i], in[(size_t) (i + piece)]) : out[(size_t) i];
    return steps;
}

void run (const char* name, bool modulated, double seconds, TransformerCore::LaneInstructions width)
{
    const auto signal = material (modulated, seconds);
    const int blocks = (int) signal[0].size() / blockSamples;
    std::vector<double> left (blockSamples), right (blockSamples);
    const auto load = [&] (int b) {
        std::copy_n (signal[0].begin() + (ptrdiff_t) b * blockSamples, blockSamples, left.begin());
        std::copy_n (signal[1].begin() + (ptrdiff_t) b * blockSamples, blockSamples, right.begin());
    };

    // fade both in, then time
    Pair timed (width);
    for (int b = 0; b < 8; ++b)
    {
        load (b % blocks);
        processBlock (timed, left.data(), right.data());
    }
    double cpu = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        load (b);
        const double start = threadCpuSeconds();
        processBlock (timed, left.data(), right.data());
        cpu += threadCpuSeconds() - start;
    }

    // the same material, counted: T. IN on the input, T. OUT on T. IN's output
    Pair counted (width);
    Counts in, out;
    int64_t steps = 0;
    std::vector<int> inSteps (blockSamples), outSteps (blockSamples);
    for (int b = 0; b < 8 + blocks; ++b)
    {
        load (b < 8 ? b % blocks : b - 8);
        Counts warmIn, warmOut;
        countSteps (counted.in, left.data(), right.data(), blockSamples, inSteps, b < 8 ? warmIn : in);
        countSteps (counted.out, left.data(), right.data(), blockSamples, outSteps, b < 8 ? warmOut : out);
        if (b >= 8)
            steps += registerSteps (inSteps, outSteps);
    }

    const double baseSamples = (double) blocks * blockSamples / factor;
    const double nsPerBase = cpu * 1.0e9 / baseSamples;
    const double budget = 1.0e9 / (baseRate * 60.0);
    std::printf ("%-10s %9.1f %8.1f %%   %6.1f %%  %5.3f   %6.1f %%  %5.3f   %8.1f\n", name, nsPerBase,
                 100.0 * nsPerBase / budget, 100.0 * (double) in.saturated / (double) in.samples,
                 (double) in.steps / (double) in.samples, 100.0 * (double) out.saturated / (double) out.samples,
                 (double) out.steps / (double) out.samples, cpu * 1.0e9 / (double) steps);
}
} // namespace

int main (int argc, char** argv)
{
    testenv::installTemporaryHome();
    double seconds = 20.0;
    using LI = TransformerCore::LaneInstructions;
    LI width = TransformerCore::instructionsAvailable (LI::fma) ? LI::fma : LI::sse2;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--seconds")
            seconds = std::max (1.0, std::atof (value.c_str()));
        else if (key == "--width")
            width = value == "sse2" ? LI::sse2 : value == "fma32" ? LI::fma32Registers : LI::fma;
        else
        {
            std::fprintf (stderr, "unknown option %s\n", key.c_str());
            return 1;
        }
    }
    if (! TransformerCore::instructionsAvailable (width))
    {
        std::fprintf (stderr, "this machine does not run that build\n");
        return 1;
    }

    std::printf ("T. IN Class A and T. OUT Class A/B at %d x 48 kHz, pieces of %d, %s build; \"of 60x\" is the share of\n"
                 "%.1f ns, a base-rate sample's time at 60 times real time\n",
                 factor, piece, width == LI::sse2 ? "SSE2" : width == LI::fma ? "FMA" : "FMA with 32 registers",
                 1.0e9 / (baseRate * 60.0));
    std::printf ("%-10s %9s %10s   %8s %6s   %8s %6s   %8s\n", "material", "ns/sample", "of 60x", "IN sat", "steps",
                 "OUT sat", "steps", "ns/step");
    run ("modulated", true, seconds, width);
    run ("pink", false, seconds, width);
    return 0;
}

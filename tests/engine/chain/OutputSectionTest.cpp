// The output section with the limiter on, where O2 steps the limiter's followers at the wide
// widths: whatever runs between O2 and the limiter, each width renders the scalar form, which
// never takes that path.
#include "../../../bench/BenchSignals.h"
#include "engine/ReferencePathSignals.h"
#include "engine/simd/InstructionSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using simd::Width;

struct Variant
{
    const char* name;
    const char* parameter;
    float value;
    int fromBlock; // the block it is set before
};

std::vector<double> render (const Variant& v)
{
    std::vector<double> out;
    int64_t block = 0;
    // Hot material: the limiter acts throughout.
    benchsignals::runSetting (48000.0, false, 512, "typical", 0.5, 91u, false,
                              [&] (PluginProcessor& processor, juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) {
                                  if (block++ == v.fromBlock && v.parameter != nullptr)
                                      benchsignals::set (processor, v.parameter, v.value);
                                  processor.processBlock (buffer, midi);
                                  for (int ch = 0; ch < 2; ++ch)
                                      out.insert (out.end(), buffer.getReadPointer (ch),
                                                  buffer.getReadPointer (ch) + buffer.getNumSamples());
                              });
    return out;
}

class OutputSection : public ::testing::TestWithParam<Width>
{
protected:
    void SetUp() override
    {
        if (! simd::has (GetParam()))
            GTEST_SKIP() << "this machine does not run " << simd::nameOf (GetParam());
    }
};
} // namespace

TEST_P (OutputSection, EveryStretchBetweenO2AndTheLimiterRendersTheScalarForm)
{
    // Main out at unity after O2 (the limiter's followers come from O2), at a gain or gliding to
    // one (they must not), before the mix (O2 is again the last before the limiter), the clipper
    // before main out, and O2 before the mix.
    const Variant variants[] = {
        { "main out at unity", nullptr, 0.0f, 0 },      { "main out at -4 dB", "masvol", -4.0f, 0 },
        { "main out gliding", "masvol", 5.0f, 12 },     { "mix after main out", "mixpos", 1.0f, 0 },
        { "clipper before main out", "clipposbtn", 2.0f, 0 }, { "O2 before the mix", "o2pos", 0.0f, 0 },
    };
    for (const auto& v : variants)
    {
        SCOPED_TRACE (v.name);
        std::vector<double> scalar, wide;
        {
            simd::ScopedLimit limit (Width::scalar);
            scalar = render (v);
        }
        {
            simd::ScopedLimit limit (GetParam());
            wide = render (v);
        }
        EXPECT_LT (referencepath::differenceDb (wide, scalar), -100.0);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryWidth, OutputSection, ::testing::Values (Width::avx2, Width::avx512),
                          [] (const auto& test) { return std::string (simd::nameOf (test.param)); });

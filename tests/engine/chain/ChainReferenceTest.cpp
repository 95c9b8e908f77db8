// The optimised DSP paths against the straightforward reference ones, over the benchmark's
// material and settings: the whole chain must render the same audio within -100 dB.
#include "../../../bench/BenchSignals.h"
#include "engine/dsp/DspReference.h"
#include "engine/ReferencePathSignals.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct Render
{
    std::vector<double> left, right;
};

// Runs one benchmark setting and gathers its output blocks into two continuous channels. The
// arguments are the same for the optimised and the reference run, so the two differ only in the
// code path taken.
Render render (double rate, bool eco, int block, const std::string& setting, double seconds)
{
    Render out;
    benchsignals::renderSetting (rate, eco, block, setting, seconds, 12345u, [&] (const juce::AudioBuffer<double>& buffer) {
        // The buffer's own length is used rather than the requested block size, so a shorter block
        // is gathered correctly too.
        const auto n = buffer.getNumSamples();
        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
    });
    return out;
}

// Difference over reference in dB, over both channels.
double differenceDb (const Render& optimised, const Render& reference)
{
    // Joins right after left so that a single reading covers both channels and an error in either
    // one counts.
    const auto both = [] (const Render& r) {
        auto x = r.left;
        x.insert (x.end(), r.right.begin(), r.right.end());
        return x;
    };
    return referencepath::differenceDb (both (optimised), both (reference));
}

struct Case
{
    double rate;
    bool eco;
    int block;
    const char* setting;
};

class ChainReference : public ::testing::TestWithParam<Case>
{
};

TEST_P (ChainReference, OptimisedChainRendersTheReferenceWithinMinus100Db)
{
    const auto c = GetParam();
    constexpr double seconds = 1.0;
    const auto optimised = render (c.rate, c.eco, c.block, c.setting, seconds);
    Render reference;
    {
        // The reference paths hold as long as this object lives, here for the whole second render
        // including its set-up. The result is declared outside the braces so that it outlives the
        // scope.
        dspReference::Scope useReference;
        reference = render (c.rate, c.eco, c.block, c.setting, seconds);
    }

    double peak = 0.0;
    for (double x : reference.left)
        peak = std::max (peak, std::abs (x));
    // Guards the comparison below: two silent renders would agree without proving anything.
    ASSERT_GT (peak, 1.0e-3) << "the chain passed no signal";

    // -100 dB is an amplitude ratio of 1e-5 between the difference and the reference.
    EXPECT_LT (differenceDb (optimised, reference), -100.0)
        << c.setting << " at " << c.rate << " Hz, ECO " << c.eco << ", block " << c.block;
}

INSTANTIATE_TEST_SUITE_P (BenchSettings, ChainReference,
                          ::testing::Values (Case { 48000.0, false, 512, "default" },
                                             Case { 48000.0, false, 512, "typical" },
                                             Case { 48000.0, true, 512, "typical" },
                                             Case { 44100.0, false, 64, "typical" },
                                             Case { 96000.0, false, 512, "typical" },
                                             Case { 48000.0, false, 512, "worst" },
                                             Case { 48000.0, true, 64, "worst" }));

// The typical setting with the detector taken by each route: the clipper before or on it, M/S,
// its filters on and off, listened to.
struct DetectorRoute
{
    const char* name;
    // Parameters laid over the typical setting; an id that the setting also sets ends up with the
    // value given here.
    std::vector<std::pair<const char*, float>> extra;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DetectorRoute. Without it a failing case would print as raw bytes.
void PrintTo (const DetectorRoute& route, std::ostream* os) { *os << route.name; }

// Renders pink noise through a fresh processor, so no state passes from the optimised run to the
// reference run. The noise source is also rebuilt from the same number, which gives both runs the
// same input.
Render renderRoute (const DetectorRoute& route, double seconds)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    PluginProcessor processor;
    processor.setNonRealtime (false);
    processor.prepareToPlay (rate, block);
    benchsignals::applySetting (processor, "typical");
    // The route's values go in after the typical setting, or that setting would overwrite them.
    for (const auto& [id, value] : route.extra)
        benchsignals::set (processor, id, value);

    Render out;
    juce::AudioBuffer<double> buffer (2, block);
    juce::MidiBuffer midi;
    benchsignals::PinkNoise noise (4321u);
    // Rounds up to whole blocks: 0.5 s is 46.875 blocks of 512, so 47 are rendered and each
    // channel holds 24064 samples.
    for (int b = 0; b < (int) std::ceil (seconds * rate / block); ++b)
    {
        noise.fill (buffer, rate);
        processor.processBlock (buffer, midi);
        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + block);
    }
    return out;
}

class ChainDetectorRoutes : public ::testing::TestWithParam<DetectorRoute>
{
};

TEST_P (ChainDetectorRoutes, OptimisedChainRendersTheReferenceWithinMinus100Db)
{
    const auto& route = GetParam();
    constexpr double seconds = 0.5;
    const auto optimised = renderRoute (route, seconds);
    Render reference;
    {
        dspReference::Scope useReference;
        reference = renderRoute (route, seconds);
    }
    EXPECT_LT (differenceDb (optimised, reference), -100.0) << route.name;
}

INSTANTIATE_TEST_SUITE_P (
    Typical, ChainDetectorRoutes,
    ::testing::Values (DetectorRoute { "clip raw", { { "clipposbtn", 0.0f }, { "clipper", -12.0f } } },
                       DetectorRoute { "clip raw to detector", { { "clipposbtn", 0.5f }, { "clipper", -12.0f } } },
                       DetectorRoute { "clip on detector", { { "clipposbtn", 3.0f }, { "clipper", -12.0f } } },
                       DetectorRoute { "mid", { { "msbtn", 1.0f } } },
                       DetectorRoute { "side", { { "msbtn", 2.0f } } },
                       DetectorRoute { "high-pass off", { { "hpass", 0.0f } } },
                       DetectorRoute { "one-pole high-pass", { { "scfilterorder", 0.0f } } },
                       DetectorRoute { "filters off", { { "hpass", 0.0f }, { "sceq1onoff", 0.0f }, { "sceq2onoff", 0.0f } } },
                       DetectorRoute { "listened", { { "scbtn", 1.0f } } }),
    [] (const ::testing::TestParamInfo<DetectorRoute>& info) {
        // GoogleTest does not accept spaces or hyphens in test names, so only letters and digits
        // are kept: "high-pass off" becomes "highpassoff". Route names must still differ after
        // this. The cast keeps isalnum defined for negative char values.
        std::string name;
        for (const char* c = info.param.name; *c != 0; ++c)
            if (std::isalnum ((unsigned char) *c))
                name += *c;
        return name;
    });
} // namespace

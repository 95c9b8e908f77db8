// Every vector width this machine runs, against the scalar form, through the width limit: the
// units pick the capped width's kernels, and the whole chain renders the same audio.
#include "../../../bench/BenchSignals.h"
#include "engine/dsp/HalfbandPhaseFilter.h"
#include "engine/dsp/ModSaturation.h"
#include "engine/dsp/SoulSaturator.h"
#include "engine/dsp/TransformerCore.h"
#include "engine/ReferencePathSignals.h"
#include "engine/simd/InstructionSets.h"
#include "engine/stages/O2Stage.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using simd::Width;

// Appends each delivered buffer as all of its left samples, then all of its right: a 64-sample
// buffer fills 64 left values followed by 64 right ones. Two results can therefore be compared
// index by index only when rate, block size, setting and length agree.
std::vector<double> renderChain (double rate, bool eco, int block, const std::string& setting, double seconds)
{
    std::vector<double> out;
    benchsignals::renderSetting (rate, eco, block, setting, seconds, 777u, [&] (const juce::AudioBuffer<double>& buffer) {
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
    });
    return out;
}

// What a unit picked in prepare, as the width that pick needs. Some units tell only whether they
// took their eight-lane kernels.
struct Pick
{
    const char* unit;
    bool tellsAvx2;
    // Builds and prepares a fresh unit on every call, so the answer reflects the limit in force at
    // that moment. Set the limit before calling this, not after.
    std::function<Width()> prepared;

    // At a limit of avx2 the "O2" entry is expected to report scalar, since its lambda can return
    // only avx512 or scalar, while "transformer lanes" is expected to report avx2. At the other
    // two limits the limit itself is the answer.
    Width expectedAt (Width limit) const { return limit == Width::avx2 && ! tellsAvx2 ? Width::scalar : limit; }
};

const std::vector<Pick>& picks()
{
    static const std::vector<Pick> table {
        { "transformer lanes", true,
          [] {
              TransformerCore core;
              core.prepare (96000.0);
              using LI = TransformerCore::LaneInstructions;
              const auto set = core.getInstructions();
              return set == LI::fma32Registers ? Width::avx512 : set == LI::fma ? Width::avx2 : Width::scalar;
          } },
        { "oversampler kernel", true,
          [] {
              HalfbandStereoBlock block;
              block.prepare (64, 8, 1, 1);
              const std::string name = block.kernelName();
              // Any name other than these two counts as avx2, so a kernel added under a new name
              // needs its own branch here.
              return name == "fused avx512" ? Width::avx512 : name == "sse2" ? Width::scalar : Width::avx2;
          } },
        { "MOD saturation", false,
          [] {
              ModSaturation m;
              m.prepare (96000.0);
              return m.usesWide512() ? Width::avx512 : Width::scalar;
          } },
        { "soul saturator", false,
          [] {
              SoulSaturator s;
              s.prepare (96000.0);
              return s.usesWide512() ? Width::avx512 : Width::scalar;
          } },
        { "O2", false,
          [] {
              O2Stage o2;
              o2.prepare (96000.0);
              return o2.usesWide512() ? Width::avx512 : Width::scalar;
          } },
    };
    return table;
}

class Widths : public ::testing::TestWithParam<Width>
{
protected:
    void SetUp() override
    {
        // Compares with what the machine has, not with the current limit. The casts rely on
        // Width's values ascending from narrow to wide. A skip raised in SetUp keeps the test body
        // from running.
        if ((int) simd::detected() < (int) GetParam())
            GTEST_SKIP() << "this machine does not run " << simd::nameOf (GetParam());
    }
};

TEST_P (Widths, LimitCapsWhatEveryUnitPicks)
{
    const auto width = GetParam();
    for (const auto& pick : picks())
    {
        SCOPED_TRACE (pick.unit);
        {
            // The inner scope ends this limit before the next one starts, so the two picks are
            // made independently. Getting scalar here first shows that a wider pick below comes
            // from the limit and not from a fixed choice.
            simd::ScopedLimit limit (Width::scalar);
            EXPECT_EQ (pick.prepared(), Width::scalar);
        }
        simd::ScopedLimit limit (width);
        EXPECT_EQ (pick.prepared(), pick.expectedAt (width));
    }
}

struct ChainCase
{
    double rate;
    bool eco;
    int block;
    const char* setting;
};

TEST_P (Widths, WholeChainRendersTheScalarFormWithinMinus100Db)
{
    const ChainCase cases[] = { { 48000.0, false, 512, "typical" },
                                { 44100.0, true, 64, "typical" },
                                { 96000.0, false, 512, "worst" },
                                { 48000.0, true, 128, "worst" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.setting) + " at " + std::to_string ((int) c.rate) + " Hz, ECO "
                      + std::to_string (c.eco) + ", block " + std::to_string (c.block));
        // Both renders take the same arguments and differ only in the limit, which has to be in
        // place before the chain is built and prepared inside renderChain.
        std::vector<double> scalar, wide;
        {
            simd::ScopedLimit limit (Width::scalar);
            scalar = renderChain (c.rate, c.eco, c.block, c.setting, 0.5);
        }
        {
            simd::ScopedLimit limit (GetParam());
            wide = renderChain (c.rate, c.eco, c.block, c.setting, 0.5);
        }
        double peak = 0.0;
        for (double x : scalar)
            peak = std::max (peak, std::abs (x));
        // Two silent renders would agree without proving anything, so the scalar one must reach a
        // peak above 0.001. A failure here ends the test, and the remaining cases do not run.
        ASSERT_GT (peak, 1.0e-3) << "the chain passed no signal";
        // -100 dB is an amplitude ratio of 1e-5: close agreement, leaving room for rounding that
        // differs between kernels, not bit equality.
        EXPECT_LT (referencepath::differenceDb (wide, scalar), -100.0);
    }
}

// Scalar is left out because it is the baseline in both tests. The names become part of the test
// names, so nameOf has to give distinct strings of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (EveryWidth, Widths, ::testing::Values (Width::avx2, Width::avx512),
                          [] (const auto& test) { return std::string (simd::nameOf (test.param)); });

TEST (WidthLimit, RestoresThePreviousLimitAndNeverRaisesAboveTheMachine)
{
    const auto before = simd::getLimit();
    {
        simd::ScopedLimit outer (Width::avx2);
        {
            simd::ScopedLimit inner (Width::scalar);
            EXPECT_EQ (simd::widest(), Width::scalar);
            EXPECT_FALSE (simd::has (Width::avx2));
        }
        // The limit reads back as it was set even on a machine without AVX2; only widest() is held
        // to what the machine has, hence the less-or-equal below.
        EXPECT_EQ (simd::getLimit(), Width::avx2);
        EXPECT_LE ((int) simd::widest(), (int) simd::detected());
    }
    EXPECT_EQ (simd::getLimit(), before);
    // Holds only when no limit narrower than the machine was in force on entry, so a limit left
    // set by an earlier test would show up here.
    EXPECT_EQ (simd::widest(), simd::detected());
}
} // namespace

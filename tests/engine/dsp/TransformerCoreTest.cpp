#include "engine/dsp/TransformerCore.h"

#include "engine/dsp/DspReference.h"
#include "engine/TestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace
{
constexpr double mu0 = TransformerCore::mu0;

// A transformer prepared at a rate and switched fully on in one class of one stage.
struct Transformer
{
    TransformerCore core;
    double rate;

    Transformer (double sampleRate, TransformerStage stage, int classChoice) : rate (sampleRate)
    {
        core.prepare (rate);
        select (stage, classChoice);
        core.reset(); // fully faded in
    }

    void select (TransformerStage stage, int classChoice)
    {
        const auto selection = transformerSelectionFor (stage, classChoice);
        core.setMode (selection.mode, selection.settings);
    }

    // Processes both channels with the same signal and returns the left output.
    std::vector<double> run (std::vector<double> x)
    {
        std::vector<double> right = x;
        core.process (x.data(), right.data(), (int) x.size());
        return x;
    }
};

struct StageCase
{
    const char* name;
    TransformerStage stage;
    int classChoice;
};

const StageCase stageCases[] = {
    { "T. IN Class A", TransformerStage::input, 1 },
    { "T. IN Class A/B", TransformerStage::input, 2 },
    { "T. OUT Class A", TransformerStage::output, 1 },
    { "T. OUT Class A/B", TransformerStage::output, 2 },
};
} // namespace

TEST (TransformerSettingsTable, EachStageAndClassPicksItsModeDriveBiasAndCore)
{
    struct Case
    {
        TransformerStage stage;
        int classChoice;
        int mode;
        TransformerSettings settings;
    };
    const Case cases[] = {
        { TransformerStage::input, 0, 0, { -1.0, 0.29, 0 } },  { TransformerStage::input, 1, 1, { -1.0, 0.29, 0 } },
        { TransformerStage::input, 2, 2, { 4.2, 0.0, 0 } },    { TransformerStage::output, 0, 0, { -1.3, 0.19, 0 } },
        { TransformerStage::output, 1, 1, { -1.3, 0.19, 0 } }, { TransformerStage::output, 2, 2, { 4.9, 0.0, 1 } },
    };
    for (const Case& c : cases)
    {
        const auto selection = transformerSelectionFor (c.stage, c.classChoice);
        EXPECT_EQ (selection.mode, c.mode) << (int) c.stage << " " << c.classChoice;
        EXPECT_EQ (selection.settings, c.settings) << (int) c.stage << " " << c.classChoice;
    }
}

TEST (TransformerSettingsTable, TheCoreMaterialChangesOnlyWithTheCoreType)
{
    TransformerCore core;
    core.prepare (176400);
    struct Step
    {
        TransformerStage stage;
        int classChoice;
        double Ms;
        double a;
    };
    for (const Step& s : { Step { TransformerStage::output, 2, 1600000, 15 }, Step { TransformerStage::output, 1, 620000, 3.6 },
                           Step { TransformerStage::input, 2, 620000, 3.6 }, Step { TransformerStage::output, 2, 1600000, 15 } })
    {
        const auto selection = transformerSelectionFor (s.stage, s.classChoice);
        core.setMode (selection.mode, selection.settings);
        core.update();
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (core.channel (ch).Ms, s.Ms);
            EXPECT_EQ (core.channel (ch).a, s.a);
        }
        EXPECT_NEAR (core.channel (0).s, std::clamp (std::pow (10.0, selection.settings.driveDb / 40.0), 0.25, 4.0), 1e-15);
    }
    const auto t1 = TransformerCore::materialFor (1);
    EXPECT_EQ (core.channel (1).k, t1.k);
    EXPECT_EQ (core.channel (1).alpha, t1.alpha);
    EXPECT_EQ (core.channel (1).c, t1.c);
}

TEST (TransformerCoreModel, SmallSignalGainIsNearUnity)
{
    for (const StageCase& c : stageCases)
        for (double frequency : { 1000.0, 5000.0 })
        {
            SCOPED_TRACE (testing::Message() << c.name << " " << frequency << " Hz");
            Transformer t (176400, c.stage, c.classChoice);
            const auto x = testsignals::sine (frequency, t.rate, 40000, 0.01);
            const auto y = t.run (x);
            const double gainDb = testsignals::decibels (testsignals::rms (y, 20000, 40000) / testsignals::rms (x, 20000, 40000));
            EXPECT_NEAR (gainDb, 0.0, 0.05);
        }
}

TEST (TransformerCoreModel, SaturatedSamplesTakeTheSubstepsTheCoreStiffnessNeeds)
{
    struct Case
    {
        double rate;
        int substeps;
    };
    for (const Case& c : { Case { 88200, 5 }, Case { 96000, 4 }, Case { 176400, 3 }, Case { 192000, 2 } })
    {
        SCOPED_TRACE (c.rate);
        TransformerCore core;
        core.prepare (c.rate);
        core.setMode (2, { 0.0, 0.0, 0 }); // drive scale 1
        core.reset();
        TransformerCore::ChannelModel& model = core.channel (0);
        ASSERT_EQ (model.s, 1.0);

        const double saturation = mu0 * model.Ms;
        EXPECT_EQ (model.substepCountFor (0.6 * saturation), 1);
        EXPECT_EQ (model.substepCountFor (-0.59 * saturation), 1);
        EXPECT_EQ (model.substepCountFor (0.61 * saturation), c.substeps);
        EXPECT_EQ (model.substepCountFor (-0.9 * saturation), c.substeps);
        if (c.rate == 176400)
        {
            EXPECT_NEAR (model.stiffness, 2.16, 0.005);
        }

        // driven into saturation by a loud low tone, the model reaches the same count
        Transformer loud (c.rate, TransformerStage::input, 2);
        loud.core.setMode (2, { 0.0, 0.0, 0 });
        loud.run (testsignals::sine (50.0, c.rate, (int) c.rate / 10, 4.0));
        EXPECT_EQ (loud.core.channel (0).substeps, c.substeps);
    }
}

TEST (TransformerCoreModel, ForcedSubstepsAreLimitedTo16)
{
    TransformerCore::ChannelModel model;
    model.T = 1.0 / 96000;
    model.recompute();
    const double saturated = 0.8 * mu0 * model.Ms;
    for (auto [forced, expected] : { std::pair { 7, 7 }, std::pair { 40, 16 }, std::pair { 0, 4 } })
    {
        model.forcedSubsteps = forced;
        model.stiffnessDirty = true;
        EXPECT_EQ (model.substepCountFor (saturated), expected) << forced;
    }
    model.T = 1.0 / 8000; // stiffness far above 16
    model.recompute();
    EXPECT_EQ (model.substepCountFor (saturated), 16);
}

TEST (TransformerCoreBias, ClassAHoldsTheCoreAtTheBiasFluxWithSilentInput)
{
    struct Case
    {
        TransformerStage stage;
        double fraction;
    };
    for (const Case& c : { Case { TransformerStage::input, 0.29 }, Case { TransformerStage::output, 0.19 } })
    {
        SCOPED_TRACE (c.fraction);
        Transformer t (176400, c.stage, 1);
        const double Ms = t.core.channel (0).Ms;
        const double biasB = Ms * mu0 * c.fraction;
        EXPECT_NEAR (t.core.getBiasB(), biasB, 1e-15);
        if (c.fraction == 0.29)
        {
            EXPECT_NEAR (t.core.getBiasB(), 0.226, 0.0005);
        }

        // M solves the anhysteretic curve at H = biasB / mu0 - M
        const double M = t.core.getBiasM();
        const double hTarget = biasB / mu0;
        const auto& model = t.core.channel (0);
        EXPECT_NEAR (Ms * std::tanh ((hTarget - M + model.alpha * M) / model.a), M, 1e-6 * Ms);
        EXPECT_GT (t.core.getBiasVoltage(), 0.0);

        const auto y = t.run (std::vector<double> (20000, 0.0));
        EXPECT_NEAR (t.core.channel (0).B, biasB, 1e-6);
        EXPECT_NEAR (t.core.channel (1).B, biasB, 1e-6);
        EXPECT_LT (std::abs (y.back()), 1e-9);
        EXPECT_LT (std::abs (y.front()), 1e-9); // no thump when it starts
    }
}

TEST (TransformerCoreBias, ClassABHasNoBias)
{
    Transformer t (176400, TransformerStage::input, 2);
    EXPECT_EQ (t.core.getBiasB(), 0.0);
    EXPECT_EQ (t.core.getBiasM(), 0.0);
    EXPECT_EQ (t.core.getBiasVoltage(), 0.0);
    EXPECT_EQ (t.core.channel (0).B, 0.0);
}

TEST (TransformerCoreModel, StaysFiniteWithoutOverflowUpTo12dBFSAt50Hz)
{
    for (double rate : { 44100.0, 50000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (const StageCase& c : stageCases)
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << rate);
            Transformer t (rate, c.stage, c.classChoice);
            const auto y = t.run (testsignals::sine (50.0, rate, (int) rate / 2, std::pow (10.0, 12.0 / 20.0)));
            double peak = 0.0;
            for (double v : y)
            {
                ASSERT_TRUE (std::isfinite (v));
                peak = std::max (peak, std::abs (v));
            }
            EXPECT_EQ (t.core.channel (0).overflowCount, 0);
            EXPECT_EQ (t.core.channel (1).overflowCount, 0);
            EXPECT_LT (peak, 8.0);
            EXPECT_GT (peak, 1.0);
        }
}

TEST (TransformerCoreOverflow, AnOutOfRangeStateReturnsToTheBiasPointAndOutputsSilence)
{
    struct Case
    {
        const char* name;
        double B;
        double input;
    };
    for (int classChoice : { 1, 2 })
        for (const Case& c : { Case { "flux beyond range", 100.0, 0.0 }, Case { "non-finite input", 0.1,
                                                                              std::numeric_limits<double>::quiet_NaN() } })
        {
            SCOPED_TRACE (testing::Message() << c.name << " class " << classChoice);
            Transformer t (176400, TransformerStage::input, classChoice);
            t.core.channel (0).B = c.B;
            std::vector<double> left { c.input, 0.0 }, right { 0.0, 0.0 };
            t.core.process (left.data(), right.data(), 1);

            const auto& model = t.core.channel (0);
            EXPECT_EQ (model.overflowCount, 1);
            EXPECT_EQ (left[0], 0.0);
            EXPECT_EQ (model.B, t.core.getBiasB());
            EXPECT_EQ (model.M, t.core.getBiasM());
            EXPECT_EQ (model.u, t.core.getBiasVoltage());
            EXPECT_EQ (t.core.channel (1).overflowCount, 0);

            // and it carries on quietly from there
            const auto y = t.run (std::vector<double> (1000, 0.0));
            EXPECT_LT (std::abs (y.back()), 1e-6);
        }
}

TEST (TransformerCoreOverflow, AnUnstableSubstepCountOverflowsAndRecoversWithoutNonFiniteOutput)
{
    Transformer t (88200, TransformerStage::input, 1);
    for (int ch = 0; ch < 2; ++ch)
        t.core.channel (ch).forcedSubsteps = 1; // explicit midpoint is unstable at this stiffness
    const auto y = t.run (testsignals::sine (50.0, t.rate, 20000, 4.0));
    EXPECT_GT (t.core.channel (0).overflowCount, 0);
    for (double v : y)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (TransformerCoreFade, SwitchingOnAndOffFadesOver15msAndOffPassesUnchanged)
{
    const double rate = 176400;
    const int fadeLength = (int) std::lround (rate * 0.015);
    TransformerCore core;
    core.prepare (rate);
    const auto classA = transformerSelectionFor (TransformerStage::input, 1);

    const auto x = testsignals::sine (1000.0, rate, 4 * fadeLength, 0.9);
    auto run = [&] (int from, int count)
    {
        std::vector<double> l (x.begin() + from, x.begin() + from + count), r = l;
        core.process (l.data(), r.data(), count);
        return l;
    };

    // "NO TR" from the start: untouched
    core.setMode (0, classA.settings);
    auto y = run (0, 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (y[(size_t) i], x[(size_t) i]);

    // on: the fade rises by 1/length per sample and reaches 1 after 15 ms
    core.setMode (classA.mode, classA.settings);
    EXPECT_EQ (core.channel (0).B, core.getBiasB()); // starts at the bias point
    y = run (0, fadeLength / 2);
    EXPECT_NEAR (core.getFade(), 0.5, 2.0 / fadeLength);
    y = run (fadeLength / 2, fadeLength - fadeLength / 2);
    EXPECT_NEAR (core.getFade(), 1.0, 1e-9);
    y = run (fadeLength, 1);
    EXPECT_EQ (core.getFade(), 1.0);

    // off: fades back out over 15 ms, then passes samples bit for bit
    core.setMode (0, classA.settings);
    y = run (fadeLength + 1, fadeLength - 1);
    EXPECT_GT (core.getFade(), 0.0);
    y = run (2 * fadeLength, 2);
    EXPECT_EQ (core.getFade(), 0.0);
    y = run (2 * fadeLength + 2, 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (y[(size_t) i], x[(size_t) (2 * fadeLength + 2 + i)]);
}

TEST (TransformerCoreFade, TheMidFadeOutputBlendsDryAndTransformed)
{
    const double rate = 96000;
    const auto x = testsignals::sine (300.0, rate, 400, 1.5);
    const auto classAB = transformerSelectionFor (TransformerStage::output, 2);

    TransformerCore fading, full;
    for (TransformerCore* core : { &fading, &full })
    {
        core->prepare (rate);
        core->setMode (classAB.mode, classAB.settings);
    }
    full.reset();

    std::vector<double> a = x, ar = x, b = x, br = x;
    const double step = 1.0 / (rate * 0.015);
    for (int i = 0; i < 400; ++i)
    {
        fading.process (&a[(size_t) i], &ar[(size_t) i], 1);
        full.process (&b[(size_t) i], &br[(size_t) i], 1);
        const double f = std::min (1.0, (i + 1) * step);
        ASSERT_NEAR (a[(size_t) i], x[(size_t) i] + (b[(size_t) i] - x[(size_t) i]) * f, 1e-12) << i;
    }
}

TEST (TransformerCoreFade, ReEnablingAFullyFadedStageRestartsAtTheBiasPoint)
{
    Transformer t (176400, TransformerStage::input, 1);
    t.run (testsignals::sine (80.0, t.rate, 20000, 2.0));
    EXPECT_GT (std::abs (t.core.channel (0).B - t.core.getBiasB()), 0.01);

    t.select (TransformerStage::input, 0);
    t.run (std::vector<double> (3000, 0.5)); // fades out; the state stays where it was
    EXPECT_EQ (t.core.getFade(), 0.0);

    t.select (TransformerStage::input, 1);
    EXPECT_EQ (t.core.channel (0).B, t.core.getBiasB());
    EXPECT_EQ (t.core.channel (1).M, t.core.getBiasM());

    // switching class while faded out starts at the new class's bias point (none for A/B)
    t.select (TransformerStage::input, 0);
    t.run (std::vector<double> (3000, 0.0));
    t.select (TransformerStage::input, 2);
    EXPECT_EQ (t.core.channel (0).B, 0.0);
    EXPECT_EQ (t.core.getBiasVoltage(), 0.0);
}

TEST (TransformerCoreLifecycle, ResetReturnsToTheBiasPointWithTheFadeMatchingTheMode)
{
    Transformer t (176400, TransformerStage::output, 1);
    t.run (testsignals::sine (60.0, t.rate, 10000, 3.0));
    t.core.reset();
    EXPECT_EQ (t.core.getFade(), 1.0);
    EXPECT_EQ (t.core.channel (0).B, t.core.getBiasB());
    EXPECT_EQ (t.core.channel (1).u, t.core.getBiasVoltage());

    t.select (TransformerStage::output, 0);
    t.core.reset();
    EXPECT_EQ (t.core.getFade(), 0.0);
}

TEST (TransformerCoreRealtime, ProcessNeitherAllocatesNorLocks)
{
    Transformer t (176400, TransformerStage::output, 2);
    std::vector<double> l = testsignals::sine (50.0, t.rate, 4096, 4.0), r = l;
    realtime::ScopedGuard guard;
    t.core.setMode (1, transformerSelectionFor (TransformerStage::output, 1).settings);
    t.core.process (l.data(), r.data(), 4096);
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}

//==================================================================================================
namespace
{
// Seeded noise through a one-pole low-pass (a dark, programme-like spectrum), peak near amplitude.
std::vector<double> noise (int length, double amplitude, uint32_t seed)
{
    std::vector<double> x ((size_t) length);
    uint32_t state = seed;
    double low = 0.0;
    for (double& v : x)
    {
        state = state * 1664525u + 1013904223u;
        const double white = (double) state / 4294967296.0 * 2.0 - 1.0;
        low += 0.05 * (white - low);
        v = amplitude * 3.0 * low;
    }
    return x;
}

std::vector<double> sum (std::vector<double> a, const std::vector<double>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

// A block schedule: the class to select before each block and its length.
struct Block
{
    int classChoice;
    int length;
};

struct Rendered
{
    std::vector<double> left, right;
    int32_t overflows[2];
    double B[2], M[2];
    bool tookSubsteps; // the left model's substep count is computed the first time it saturates
};

Rendered render (double rate, TransformerStage stage, const std::vector<Block>& schedule, const std::vector<double>& left,
                 const std::vector<double>& right, bool reference,
                 TransformerCore::LaneInstructions instructions = TransformerCore::LaneInstructions::sse2)
{
    std::optional<dspReference::Scope> scope;
    if (reference)
        scope.emplace();

    TransformerCore core;
    core.prepare (rate);
    core.setInstructions (instructions);
    EXPECT_EQ (core.getInstructions(), instructions);
    Rendered out { left, right, {}, {}, {}, false };
    size_t at = 0;
    for (const Block& block : schedule)
    {
        const auto selection = transformerSelectionFor (stage, block.classChoice);
        core.setMode (selection.mode, selection.settings);
        const int n = std::min (block.length, (int) (left.size() - at));
        core.process (out.left.data() + at, out.right.data() + at, n);
        at += (size_t) n;
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        out.overflows[ch] = core.channel (ch).overflowCount;
        out.B[ch] = core.channel (ch).B;
        out.M[ch] = core.channel (ch).M;
    }
    out.tookSubsteps = ! core.channel (0).stiffnessDirty;
    return out;
}

// Non-finite samples must sit at the same places; the others count.
double differenceDb (const std::vector<double>& reference, const std::vector<double>& optimised)
{
    double signal = 0.0, error = 0.0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        if (! std::isfinite (reference[i]) || ! std::isfinite (optimised[i]))
        {
            EXPECT_EQ (std::isnan (reference[i]), std::isnan (optimised[i])) << i;
            EXPECT_EQ (std::isinf (reference[i]), std::isinf (optimised[i])) << i;
            continue;
        }
        signal += reference[i] * reference[i];
        error += (optimised[i] - reference[i]) * (optimised[i] - reference[i]);
    }
    return 10.0 * std::log10 (std::max (error, 1.0e-300) / signal);
}
} // namespace

namespace
{
// Man - m at (b, m), as the model's derivative works it out.
double gapOf (const TransformerCore::ChannelModel& ch, double b, double m)
{
    const double H = b * TransformerCore::inverseMu0 - m;
    const double x = std::clamp ((H + ch.alpha * m) / ch.a, -40.0, 40.0);
    return ch.Ms * std::tanh (x) - m;
}
} // namespace

// After a sample that took the substeps the state may keep |Man - M| up to just inside
// (1 - c) k / alpha, where the irreversible part's denominator reaches zero; beyond it M is moved
// (towards the clamp on the far side) to the edge. Only the type 0 material can get there: for
// type 1 the edge lies beyond 2 Ms.
TEST (TransformerCoreGapBound, AStateBeyondTheBoundIsBroughtToItsEdgeAndAnyOtherLeftAlone)
{
    for (int type : { 0, 1 })
    {
        SCOPED_TRACE (testing::Message() << "core type " << type);
        TransformerCore::ChannelModel ch;
        ch.setMaterial (TransformerCore::materialFor (type));
        const double edge = (1.0 - ch.c) * ch.k / ch.alpha;
        EXPECT_LT (ch.gapBound, edge);
        EXPECT_GT (ch.gapBound, edge * (1.0 - 2.0e-6));

        int beyond = 0;
        for (int i = -60; i <= 60; ++i)
            for (int j = -80; j <= 80; ++j)
            {
                const double b = ch.maxB * i / 60.0, m = ch.Ms * j / 80.0;
                const double gap = gapOf (ch, b, m);
                const double bounded = ch.boundedMagnetisation (b, m);
                if (std::abs (gap) <= ch.gapBound)
                {
                    ASSERT_TRUE (std::memcmp (&bounded, &m, sizeof m) == 0) << b << ", " << m;
                    continue;
                }
                ++beyond;
                const double after = gapOf (ch, b, bounded);
                EXPECT_LE (std::abs (after), ch.gapBound) << b << ", " << m;
                EXPECT_GT (std::abs (after), ch.gapBound * (1.0 - 1.0e-9)) << b << ", " << m;
                EXPECT_EQ (after < 0.0, gap < 0.0);
                EXPECT_TRUE (gap < 0.0 ? bounded < m : bounded > m);
                EXPECT_LE (std::abs (bounded), ch.Ms);
            }
        if (type == 0)
        {
            EXPECT_GT (beyond, 1000);
        }
        else
        {
            EXPECT_EQ (beyond, 0);
        }
    }
}

// Real DC drives a Class A core into saturation; the step into the square that follows carried the
// state past the bound, where M no longer moved with the flux, and the core stayed held (a
// differentiated square, 20 dB down) for as long as the square went on. Now the square settles on
// its output from silence, in the reference model and in each lane build, which agree within
// rounding and bound the same samples.
TEST (TransformerCoreGapBound, ACoreSaturatedByDcFollowsTheSquareAfterItInEveryPath)
{
    const auto squareWave = [] (double rate, int length, double amplitude)
    {
        std::vector<double> x ((size_t) length);
        for (int i = 0; i < length; ++i)
            x[(size_t) i] = std::fmod (i * 1000.0, rate) < 0.5 * rate ? amplitude : -amplitude;
        return x;
    };
    struct Result
    {
        std::vector<double> out;
        int32_t bounds;
    };
    using LI = TransformerCore::LaneInstructions;
    const auto render = [] (double rate, TransformerStage stage, const std::vector<double>& x, std::optional<LI> lanes)
    {
        std::optional<dspReference::Scope> scope;
        if (! lanes)
            scope.emplace();
        Transformer t (rate, stage, 1);
        if (lanes)
            t.core.setInstructions (*lanes);
        Result r { t.run (x), t.core.channel (0).gapBoundCount };
        EXPECT_EQ (t.core.channel (1).gapBoundCount, r.bounds);
        EXPECT_EQ (t.core.channel (0).overflowCount, 0);
        return r;
    };

    for (double rate : { 176400.0, 192000.0, 96000.0, 88200.0 })
        for (TransformerStage stage : { TransformerStage::input, TransformerStage::output })
            for (double level : { 2.0, 4.0 })
            {
                SCOPED_TRACE (testing::Message() << (stage == TransformerStage::input ? "T. IN" : "T. OUT") << " at "
                                                 << rate << ", level " << level);
                const int lead = (int) (0.01 * rate), length = (int) (0.3 * rate), steady = (int) (0.1 * rate);
                const auto tone = squareWave (rate, length, level);
                auto led = std::vector<double> ((size_t) lead, level);
                led.insert (led.end(), tone.begin(), tone.end());
                const auto silent = std::vector<double> ((size_t) lead, 0.0);
                auto fromSilence = silent;
                fromSilence.insert (fromSilence.end(), tone.begin(), tone.end());

                const Result expected = render (rate, stage, fromSilence, std::nullopt);
                EXPECT_EQ (expected.bounds, 0);
                const Result reference = render (rate, stage, led, std::nullopt);
                EXPECT_GT (reference.bounds, 0);
                const auto tailDb = [steady] (const std::vector<double>& y)
                { return testsignals::decibels (testsignals::rms (y, (int) y.size() - steady, (int) y.size())); };
                EXPECT_NEAR (tailDb (reference.out), tailDb (expected.out), 0.02);

                for (LI set : { LI::sse2, LI::fma, LI::fma32Registers })
                {
                    if (! TransformerCore::instructionsAvailable (set))
                        continue;
                    SCOPED_TRACE (testing::Message() << "build " << (int) set);
                    const Result optimised = render (rate, stage, led, set);
                    EXPECT_EQ (optimised.bounds, reference.bounds);
                    EXPECT_LT (differenceDb (reference.out, optimised.out), -150.0);
                }
            }
}

// The two-lane path against the reference model over hot and quiet material, each stage and class
// (so Class A with its bias and Class A/B, both core types), the rates of the oversampled core,
// blocks of odd lengths, non-finite input and the fades in and out, in the SSE2 build and (where the
// machine has them) the FMA builds. Both evaluate the same equations, the two-lane one in another
// order and with its own exponential (8e-16, then carried from sample to sample by a series in the
// argument's change, 4e-16 per step and afresh every 256 samples), so they differ by rounding
// that the model carries along without growing; the cancellation in H = B / mu0 - M magnifies it
// to about -175 dB below the signal at worst. The bound, -150 dB, is far inside the -100 dB the
// chain allows and still catches a wrong branch.
TEST (TransformerCoreOptimised, MatchesTheReferenceModelWithinRounding)
{
    struct Signal
    {
        const char* name;
        double leftDb, rightDb;
        bool nonFinite; // a NaN in the left channel and an infinity in the right one
    };
    const Signal signals[] = {
        { "hot", 12.0, 12.0, false },
        { "hot left, quiet right", 12.0, -40.0, false },
        { "moderate", -6.0, -12.0, false },
        { "quiet", -40.0, -70.0, false },
        { "moderate with non-finite samples", -6.0, -6.0, true },
    };
    const double rates[] = { 176400.0, 192000.0, 96000.0, 88200.0 };

    for (const StageCase& stage : stageCases)
        for (const Signal& signal : signals)
            for (double rate : rates)
            {
                SCOPED_TRACE (testing::Message() << stage.name << ", " << signal.name << " at " << rate);
                const int length = (int) (rate * 0.25);
                const double l = testsignals::dbToGain (signal.leftDb), r = testsignals::dbToGain (signal.rightDb);
                auto left = sum (testsignals::sine (25.0, rate, length, 0.8 * l), noise (length, 0.3 * l, 1));
                auto right = sum (testsignals::sine (330.0, rate, length, 0.5 * r), noise (length, 0.5 * r, 2));
                if (signal.nonFinite)
                {
                    left[(size_t) length / 3] = std::numeric_limits<double>::quiet_NaN();
                    right[(size_t) length / 4] = std::numeric_limits<double>::infinity();
                }

                // fully on, off (fading out, then bypassed), on again (fading in from the bias
                // point), the other class, and on
                const int other = stage.classChoice == 1 ? 2 : 1;
                const int fadeLength = (int) (rate * TransformerCore::fadeSeconds);
                const std::vector<Block> schedule {
                    { stage.classChoice, 1 },          { stage.classChoice, 7 },           { stage.classChoice, length / 5 },
                    { 0, fadeLength / 3 },             { 0, 2 * fadeLength },              { stage.classChoice, 333 },
                    { stage.classChoice, length / 5 }, { other, 512 },                     { other, length / 10 },
                    { stage.classChoice, 64 },         { stage.classChoice, length },
                };

                const auto reference = render (rate, stage.stage, schedule, left, right, true);
                if (signal.leftDb > 0.0)
                {
                    EXPECT_TRUE (reference.tookSubsteps); // the saturated branch was exercised
                }
                using LI = TransformerCore::LaneInstructions;
                for (const auto& [instructions, name] : { std::pair { LI::sse2, "SSE2" }, std::pair { LI::fma, "FMA" },
                                                          std::pair { LI::fma32Registers, "FMA, 32 registers" } })
                {
                    if (! TransformerCore::instructionsAvailable (instructions))
                        continue;
                    SCOPED_TRACE (name);
                    const auto optimised = render (rate, stage.stage, schedule, left, right, false, instructions);
                    EXPECT_LT (differenceDb (reference.left, optimised.left), -150.0);
                    EXPECT_LT (differenceDb (reference.right, optimised.right), -150.0);
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        EXPECT_EQ (optimised.overflows[ch], reference.overflows[ch]);
                        EXPECT_NEAR (optimised.B[ch], reference.B[ch], 1.0e-9);
                        EXPECT_NEAR (optimised.M[ch], reference.M[ch], 1.0e-9 * TransformerCore::materialFor (1).Ms);
                    }
                }
            }
}

// The two-lane path carries the anhysteretic exponential from sample to sample and across blocks,
// working it out afresh every expRefreshSamples samples, after a clamp of M or a jump of the state
// and where the argument moves too far: the output must not depend on how the host cuts the
// blocks, also where the state is set from outside between blocks (reset, a class change) or a
// block runs the reference path; in each build the machine has.
TEST (TransformerCoreOptimised, TheCarriedExponentialKeepsTheOutputIndependentOfTheBlockSizes)
{
    struct Case
    {
        const char* name;
        TransformerStage stage;
        int classChoice;
        double levelDb;
    };
    const Case cases[] = {
        { "T. IN Class A, hot", TransformerStage::input, 1, 12.0 },
        { "T. OUT Class A/B, hot", TransformerStage::output, 2, 12.0 },
        { "T. IN Class A/B, moderate", TransformerStage::input, 2, -6.0 },
        { "T. OUT Class A, quiet", TransformerStage::output, 1, -40.0 },
    };
    const double rate = 176400.0;
    const int length = 30000;

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double g = testsignals::dbToGain (c.levelDb);
        const auto left = sum (testsignals::sine (30.0, rate, length, 0.8 * g), noise (length, 0.3 * g, 5));
        const auto right = sum (testsignals::sine (210.0, rate, length, 0.5 * g), noise (length, 0.5 * g, 6));

        // Blocks of the given lengths in turn; where asked, at sample 15000 the states go back to
        // the bias point (a reset) or one block of 777 samples runs the reference path.
        enum class Interruption { none, reset, referenceBlock };
        TransformerCore::LaneInstructions instructions {};
        const auto renderIn = [&] (const std::vector<int>& lengths, Interruption interruption)
        {
            Transformer t (rate, c.stage, c.classChoice);
            t.core.setInstructions (instructions);
            std::vector<double> l = left, r = right;
            const auto run = [&t, &l, &r, &lengths] (size_t from, size_t to)
            {
                for (size_t k = 0; from < to; ++k)
                {
                    const int n = std::min (lengths[k % lengths.size()], (int) (to - from));
                    t.core.process (l.data() + from, r.data() + from, n);
                    from += (size_t) n;
                }
            };
            size_t at = interruption == Interruption::none ? 0 : 15000;
            run (0, at);
            if (interruption == Interruption::reset)
                t.core.reset();
            if (interruption == Interruption::referenceBlock)
            {
                dspReference::Scope scope;
                t.core.process (l.data() + at, r.data() + at, 777);
                at += 777;
            }
            run (at, l.size());
            return std::make_pair (l, r);
        };

        using LI = TransformerCore::LaneInstructions;
        for (LI set : { LI::sse2, LI::fma, LI::fma32Registers })
        for (Interruption interruption : { Interruption::none, Interruption::reset, Interruption::referenceBlock })
        {
            if (! TransformerCore::instructionsAvailable (set))
                continue;
            instructions = set;
            SCOPED_TRACE (testing::Message() << "build " << (int) set << ", interruption " << (int) interruption);
            const auto whole = renderIn ({ length }, interruption);
            for (const std::vector<int>& lengths : { std::vector<int> { 1 }, { 7, 500, 3 }, { 64 }, { 257, 1000 } })
            {
                const auto cut = renderIn (lengths, interruption);
                for (size_t i = 0; i < whole.first.size(); ++i)
                {
                    ASSERT_EQ (cut.first[i], whole.first[i]) << lengths.size() << " lengths, sample " << i;
                    ASSERT_EQ (cut.second[i], whole.second[i]) << lengths.size() << " lengths, sample " << i;
                }
            }
        }
    }
}

TEST (TransformerCoreOptimised, TheExponentialHoldsItsBoundOverItsWholeRange)
{
    // 2^(y / 256) against exp2 (y / 256 is exact), dense near zero and across the range
    double worst = 0.0;
    const auto check = [&worst] (double y0, double y1)
    {
        alignas (16) double out[2];
        _mm_store_pd (out, TransformerCore::exp2Over256 (_mm_set_pd (y1, y0)));
        for (int lane = 0; lane < 2; ++lane)
        {
            const double y = lane == 0 ? y0 : y1;
            const double expected = std::exp2 (y / 256.0);
            worst = std::max (worst, std::abs (out[lane] - expected) / expected);
        }
    };
    const double limit = TransformerCore::exp2Over256Limit;
    for (int i = 0; i <= 2000000; ++i)
    {
        const double t = i / 2000000.0;
        check (-limit + 2.0 * limit * t, (t - 0.5) * 600.0);
    }
    for (double y : { 0.0, 0.5, -0.5, 127.5, 128.5, 255.5, 256.0, -limit, limit })
        check (y, -y);
    EXPECT_LT (worst, 8.0e-16);
}

TEST (TransformerCoreOptimised, TheSmallChangeExponentialHoldsItsBoundOverItsWholeRange)
{
    // e^t against the long double exponential, dense over +-smallChangeLimit and at its ends
    double worst = 0.0;
    const auto check = [&worst] (double t0, double t1)
    {
        alignas (16) double out[2];
        _mm_store_pd (out, TransformerCore::expOfSmallChange (_mm_set_pd (t1, t0)));
        for (int lane = 0; lane < 2; ++lane)
        {
            const long double expected = std::exp ((long double) (lane == 0 ? t0 : t1));
            worst = std::max (worst, (double) (std::abs ((long double) out[lane] - expected) / expected));
        }
    };
    const double limit = TransformerCore::smallChangeLimit;
    for (int i = 0; i <= 2000000; ++i)
    {
        const double u = i / 2000000.0;
        check (-limit + 2.0 * limit * u, limit * 1.0e-3 * (u - 0.5));
    }
    for (double t : { 0.0, 1.0e-300, limit, -limit })
        check (t, -t);
    EXPECT_LT (worst, 4.0e-16);
}

// The lane code keeps its constants from call to call and builds them again where what they are
// made of changes. A change between two blocks (a class with another drive, a model's circuit
// changed from outside, a forced substep count) must show in the optimised output as it does in
// the reference's, in each build the machine has.
TEST (TransformerCoreOptimised, KeptLaneConstantsFollowEachChangeBetweenBlocks)
{
    struct Case
    {
        const char* name;
        void (*change) (TransformerCore&);
    };
    const Case cases[] = {
        { "class and drive",
          [] (TransformerCore& t)
          {
              const auto selection = transformerSelectionFor (TransformerStage::input, 2);
              t.setMode (selection.mode, selection.settings);
          } },
        { "source resistance of one channel",
          [] (TransformerCore& t)
          {
              t.channel (1).Rs = 300.0;
              t.channel (1).recompute();
          } },
        { "forced substeps",
          [] (TransformerCore& t)
          {
              for (int ch = 0; ch < 2; ++ch)
              {
                  t.channel (ch).forcedSubsteps = 5;
                  t.channel (ch).stiffnessDirty = true;
              }
          } },
    };
    const double rate = 192000.0;
    const int length = 19200, block = 512;
    const double g = testsignals::dbToGain (12.0);
    const auto left = sum (testsignals::sine (40.0, rate, length, 0.8 * g), noise (length, 0.3 * g, 3));
    const auto right = sum (testsignals::sine (170.0, rate, length, 0.5 * g), noise (length, 0.5 * g, 4));

    using LI = TransformerCore::LaneInstructions;
    const auto render = [&] (const Case* c, bool reference, LI instructions)
    {
        std::optional<dspReference::Scope> scope;
        if (reference)
            scope.emplace();
        Transformer t (rate, TransformerStage::input, 1);
        t.core.setInstructions (instructions);
        std::vector<double> l = left, r = right;
        for (int at = 0; at < length; at += block)
        {
            if (c != nullptr && at == length / 2 - (length / 2) % block)
                c->change (t.core);
            const int n = std::min (block, length - at);
            t.core.process (l.data() + at, r.data() + at, n);
        }
        return std::make_pair (l, r);
    };

    const auto unchanged = render (nullptr, true, LI::sse2);
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reference = render (&c, true, LI::sse2);
        // the change is heard
        EXPECT_GT (std::max (differenceDb (unchanged.first, reference.first), differenceDb (unchanged.second, reference.second)),
                   -100.0);
        for (LI set : { LI::sse2, LI::fma, LI::fma32Registers })
        {
            if (! TransformerCore::instructionsAvailable (set))
                continue;
            SCOPED_TRACE (testing::Message() << "build " << (int) set);
            const auto optimised = render (&c, false, set);
            EXPECT_LT (differenceDb (reference.first, optimised.first), -150.0);
            EXPECT_LT (differenceDb (reference.second, optimised.second), -150.0);
        }
    }
}

TEST (TransformerCoreOptimised, AMonoBusWithoutARightChannelMatchesACopiedOne)
{
    for (bool reference : { false, true })
    {
        SCOPED_TRACE (reference ? "reference" : "two-lane");
        std::optional<dspReference::Scope> scope;
        if (reference)
            scope.emplace();

        Transformer copied (176400, TransformerStage::input, 1), mono (176400, TransformerStage::input, 1);
        const auto x = sum (testsignals::sine (40.0, 176400, 20000, 3.0), noise (20000, 0.2, 3));
        const auto expected = copied.run (x);
        auto y = x;
        mono.core.process (y.data(), nullptr, (int) y.size());
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_EQ (y[i], expected[i]) << i;
    }
}

namespace
{
// Two transformers as the oversampled core pairs them (the first steps one span while the second
// steps another), each with its own class, drive and signal.
struct PairCase
{
    const char* name;
    double rate;
    TransformerStage stageA;
    int classA;
    TransformerStage stageB;
    int classB;
    double levels[4];       // first left, right, second left, right (peak of sine plus noise)
    int forcedSubsteps[4];  // per channel in the same order, 0 = automatic
    std::vector<std::pair<int, int>> spans; // the two counts of each call, in turn
    bool nonFinite;         // a NaN in the first's left channel, an infinity in the second's right one
    bool clamps;            // whether M must reach its clamp
    bool overflows;         // whether some model must overflow
    bool dcLead;            // DC at each channel's level and then at minus it before its signal: some model
                            // must reach the gap bound
};

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }

struct PairRender
{
    std::vector<double> channels[4];
    TransformerCore cores[2];
    bool saturated = false, clamped = false; // seen at the end of some call
};

PairRender renderPair (const PairCase& c, TransformerCore::LaneInstructions instructions, bool together)
{
    const int length = 9000;
    PairRender out;
    for (int k = 0; k < 4; ++k)
        out.channels[k] = sum (testsignals::sine (k < 2 ? 31.0 + 17.0 * k : 47.0 + 29.0 * k, c.rate, length, 0.8 * c.levels[k]),
                               noise (length, 0.3 * c.levels[k], 11u + (uint32_t) k));
    if (c.nonFinite)
    {
        out.channels[0][2500] = std::numeric_limits<double>::quiet_NaN();
        out.channels[3][4100] = std::numeric_limits<double>::infinity();
    }
    if (c.dcLead) // DC at +level, then at -level for 2.5 ms at 192 kHz
        for (int k = 0; k < 4; ++k)
        {
            const auto start = out.channels[k].begin();
            std::fill (start, start + 1500 + 200 * k, c.levels[k]);
            std::fill (start + 1500 + 200 * k, start + 2000 + 200 * k, -c.levels[k]);
        }

    for (int t = 0; t < 2; ++t)
    {
        TransformerCore& core = out.cores[t];
        core.prepare (c.rate);
        core.setInstructions (instructions);
        const auto selection = transformerSelectionFor (t == 0 ? c.stageA : c.stageB, t == 0 ? c.classA : c.classB);
        core.setMode (selection.mode, selection.settings);
        core.reset(); // fully faded in
        for (int ch = 0; ch < 2; ++ch)
        {
            core.channel (ch).forcedSubsteps = c.forcedSubsteps[2 * t + ch];
            core.channel (ch).stiffnessDirty = true;
        }
    }

    TransformerCore& a = out.cores[0];
    TransformerCore& b = out.cores[1];
    int atA = 0, atB = 0;
    for (size_t call = 0; atA < length || atB < length; ++call)
    {
        const auto [spanA, spanB] = c.spans[call % c.spans.size()];
        const int countA = std::min (spanA, length - atA), countB = std::min (spanB, length - atB);
        double* l[4] = { out.channels[0].data() + atA, out.channels[1].data() + atA, out.channels[2].data() + atB,
                         out.channels[3].data() + atB };
        if (together)
        {
            TransformerCore::processPair (a, l[0], l[1], countA, b, l[2], l[3], countB);
        }
        else
        {
            a.process (l[0], l[1], countA);
            b.process (l[2], l[3], countB);
        }
        atA += countA;
        atB += countB;
        for (const TransformerCore* core : { &a, &b })
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& model = core->channel (ch);
                out.saturated = out.saturated || std::abs (model.B) > model.substepThreshold;
                out.clamped = out.clamped || std::abs (model.M) == model.Ms;
            }
    }
    return out;
}
} // namespace

// processPair steps the two transformers together (in the FMA builds as one four-lane model, each
// half taking its own decisions); samples, states and counters must be exactly those of the two
// process calls in turn, in each build the machine has: quiet and saturated material (substeps in
// one lane of a pair, in both, in neither, with different counts, a lane saturated with a single
// substep beside one with several), overflows and the recovery from them, M at its clamp, states
// brought back within the gap bound after DC, the exponential's refresh over long runs, spans of
// different lengths (the longer finishing alone) and transformers of different stages, classes
// and drives.
TEST (TransformerCorePair, StepsBothTransformersExactlyAsTwoCallsInTurn)
{
    using TS = TransformerStage;
    const std::vector<std::pair<int, int>> pieces { { 128, 128 } };
    const PairCase cases[] = {
        { "quiet", 192000.0, TS::output, 1, TS::input, 2, { 0.01, 0.02, 0.01, 0.005 }, { 0, 0, 0, 0 }, pieces, false, false, false, false },
        { "moderate, Class A/B and Class A", 176400.0, TS::output, 2, TS::input, 1, { 0.5, 0.3, 0.4, 0.6 }, { 0, 0, 0, 0 },
          pieces, false, false, false, false },
        { "first's left saturated alone", 192000.0, TS::output, 1, TS::input, 2, { 4.0, 0.05, 0.05, 0.05 }, { 0, 0, 0, 0 },
          pieces, false, false, false, false },
        { "all saturated, counts per channel", 192000.0, TS::output, 1, TS::input, 1, { 4.0, 3.0, 5.0, 4.0 }, { 3, 0, 0, 7 },
          pieces, false, false, false, false },
        { "single substep beside several", 96000.0, TS::output, 2, TS::input, 2, { 6.0, 0.2, 0.2, 6.0 }, { 1, 5, 5, 1 },
          pieces, false, false, false, false },
        { "overflows and recovery", 96000.0, TS::output, 1, TS::input, 2, { 16.0, 8.0, 4.0, 16.0 }, { 1, 1, 1, 1 },
          pieces, true, true, true, false },
        { "M clamped, Class A both", 96000.0, TS::output, 1, TS::input, 1, { 4.0, 4.0, 4.0, 4.0 }, { 0, 0, 0, 0 },
          pieces, false, true, false, false },
        { "spans of different lengths", 176400.0, TS::input, 2, TS::output, 2, { 2.0, 1.0, 0.3, 3.0 }, { 0, 2, 0, 0 },
          { { 128, 100 }, { 37, 128 }, { 1, 300 }, { 300, 1 }, { 513, 512 } }, true, false, true, false },
        { "DC into saturation, then held past the gap bound", 192000.0, TS::input, 1, TS::output, 1, { 3.0, 2.0, 2.5, 4.0 },
          { 0, 0, 0, 0 }, { { 128, 128 }, { 64, 200 } }, false, false, false, true },
        { "gap bound at 88.2 kHz, one transformer Class A/B", 88200.0, TS::output, 1, TS::input, 2, { 4.0, 0.1, 3.0, 3.0 },
          { 0, 0, 0, 0 }, pieces, false, false, false, true },
    };

    using LI = TransformerCore::LaneInstructions;
    for (const PairCase& c : cases)
        for (LI set : { LI::sse2, LI::fma, LI::fma32Registers })
        {
            if (! TransformerCore::instructionsAvailable (set))
                continue;
            SCOPED_TRACE (testing::Message() << c.name << ", build " << (int) set);
            const PairRender apart = renderPair (c, set, false);
            const PairRender together = renderPair (c, set, true);

            if (c.levels[0] > 1.0)
            {
                EXPECT_TRUE (apart.saturated);
            }
            if (c.clamps)
            {
                EXPECT_TRUE (apart.clamped);
            }
            for (int k = 0; k < 4; ++k)
                for (size_t i = 0; i < apart.channels[k].size(); ++i)
                    ASSERT_TRUE (sameBits (together.channels[k][i], apart.channels[k][i]))
                        << "channel " << k << ", sample " << i << ": " << together.channels[k][i] << " against "
                        << apart.channels[k][i];

            int overflows = 0, bounds = 0;
            for (int t = 0; t < 2; ++t)
                for (int ch = 0; ch < 2; ++ch)
                {
                    SCOPED_TRACE (testing::Message() << "transformer " << t << ", channel " << ch);
                    const auto& x = together.cores[t].channel (ch);
                    const auto& y = apart.cores[t].channel (ch);
                    EXPECT_TRUE (sameBits (x.B, y.B) && sameBits (x.M, y.M) && sameBits (x.u, y.u));
                    EXPECT_TRUE (sameBits (x.anhystereticExp, y.anhystereticExp) && sameBits (x.expB, y.expB)
                                 && sameBits (x.expM, y.expM));
                    EXPECT_EQ (x.expAge, y.expAge);
                    EXPECT_EQ (x.overflowCount, y.overflowCount);
                    EXPECT_EQ (x.gapBoundCount, y.gapBoundCount);
                    overflows += y.overflowCount;
                    bounds += y.gapBoundCount;
                }
            if (c.overflows)
            {
                EXPECT_GT (overflows, 0);
            }
            if (c.dcLead)
            {
                EXPECT_GT (bounds, 0);
            }
        }
}

// Between the chain's paired pieces a transformer may change: its class (the state set to the new
// bias point), a model's circuit changed from outside, a forced substep count, or its state reset.
// The paired pieces must follow each change exactly as two calls in turn do, and as the reference
// model does within rounding, in each build the machine has, whichever of the two changes.
TEST (TransformerCorePair, FollowsEachChangeBetweenPiecesAsTwoCallsInTurn)
{
    struct Case
    {
        const char* name;
        void (*change) (TransformerCore&);
        bool outputToo; // whether T. OUT hears it too (its core stays below the substeps' flux)
    };
    const Case cases[] = {
        { "class and drive",
          [] (TransformerCore& t)
          {
              const auto selection = transformerSelectionFor (TransformerStage::input, 2);
              t.setMode (selection.mode, selection.settings);
          },
          true },
        { "source resistance of one channel",
          [] (TransformerCore& t)
          {
              t.channel (1).Rs = 300.0;
              t.channel (1).recompute();
          },
          true },
        { "forced substeps",
          [] (TransformerCore& t)
          {
              for (int ch = 0; ch < 2; ++ch)
              {
                  t.channel (ch).forcedSubsteps = 5;
                  t.channel (ch).stiffnessDirty = true;
              }
          },
          false },
        { "reset", [] (TransformerCore& t) { t.reset(); }, true },
    };
    const double rate = 192000.0;
    const int length = 12800, piece = 64;
    const double g = testsignals::dbToGain (12.0);
    const std::vector<double> input[4] = {
        sum (testsignals::sine (40.0, rate, length, 0.8 * g), noise (length, 0.3 * g, 3)),
        sum (testsignals::sine (170.0, rate, length, 0.5 * g), noise (length, 0.5 * g, 4)),
        sum (testsignals::sine (60.0, rate, length, 0.6 * g), noise (length, 0.3 * g, 5)),
        sum (testsignals::sine (90.0, rate, length, 0.4 * g), noise (length, 0.4 * g, 6)),
    };

    using LI = TransformerCore::LaneInstructions;
    // T. IN (first) and T. OUT (second) in pieces; the case changes the one it names halfway.
    const auto render = [&] (const Case* c, int changed, bool paired, bool reference, LI instructions)
    {
        std::optional<dspReference::Scope> scope;
        if (reference)
            scope.emplace();
        Transformer in (rate, TransformerStage::input, 1), out (rate, TransformerStage::output, 2);
        in.core.setInstructions (instructions);
        out.core.setInstructions (instructions);
        TransformerCore* cores[2] = { &in.core, &out.core };
        std::vector<std::vector<double>> y (std::begin (input), std::end (input));
        for (int at = 0; at < length; at += piece)
        {
            if (c != nullptr && at == length / 2)
                c->change (*cores[changed]);
            double* l[4];
            for (int k = 0; k < 4; ++k)
                l[k] = y[(size_t) k].data() + at;
            if (paired)
            {
                TransformerCore::processPair (in.core, l[0], l[1], piece, out.core, l[2], l[3], piece);
            }
            else
            {
                in.core.process (l[0], l[1], piece);
                out.core.process (l[2], l[3], piece);
            }
        }
        return y;
    };

    const auto unchanged = render (nullptr, 0, false, true, LI::sse2);
    for (const Case& c : cases)
        for (int changed = 0; changed < (c.outputToo ? 2 : 1); ++changed)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", transformer " << changed);
            const auto reference = render (&c, changed, false, true, LI::sse2);
            // the change is heard
            const size_t left = 2 * (size_t) changed, right = left + 1;
            EXPECT_GT (std::max (differenceDb (unchanged[left], reference[left]), differenceDb (unchanged[right], reference[right])),
                       -100.0);
            for (LI set : { LI::sse2, LI::fma, LI::fma32Registers })
            {
                if (! TransformerCore::instructionsAvailable (set))
                    continue;
                SCOPED_TRACE (testing::Message() << "build " << (int) set);
                const auto apart = render (&c, changed, false, false, set);
                const auto together = render (&c, changed, true, false, set);
                for (size_t k = 0; k < 4; ++k)
                {
                    EXPECT_LT (differenceDb (reference[k], together[k]), -150.0) << "channel " << k;
                    for (size_t i = 0; i < (size_t) length; ++i)
                        ASSERT_TRUE (sameBits (together[k][i], apart[k][i]))
                            << "channel " << k << ", sample " << i << ": " << together[k][i] << " against " << apart[k][i];
                }
            }
        }
}

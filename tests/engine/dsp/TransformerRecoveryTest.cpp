// No input may leave a transformer core held in saturation. Through the processor, a
// 1 kHz square at 0 dBFS that is non-zero on its first sample (the warmed-up filters hand the core
// that sample as DC for their latency), a DC step, a DC lead from the first sample and a full-scale
// burst before the square must all end on the steady output of the square started from silence, at
// every core rate, with Class A at T. IN and at T. OUT driven hot.
#include "engine/EngineFixture.h"

#include "presets/FactoryDefaultValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
using enginetest::Rig;

// What comes before the square.
enum class Lead
{
    silence,       // 50 ms of zeros: the steady output every other lead must end on
    none,          // the square from sample 0, +1 on its first sample
    firstSampleDc, // 20 ms of DC at +1 from sample 0
    dcStep,        // 50 ms of zeros, then 20 ms of DC at +1
    burst          // 50 ms of zeros, then 40 ms of a full-scale 50 Hz square
};

const char* nameOf (Lead lead)
{
    switch (lead)
    {
        case Lead::silence: return "silence";
        case Lead::none: return "first-sample square";
        case Lead::firstSampleDc: return "DC from the first sample";
        case Lead::dcStep: return "DC step";
        case Lead::burst: return "full-scale burst";
    }
    return "";
}

// +1 over the first half of each period, -1 over the second.
double square (double frequency, double rate, int i)
{
    return std::fmod ((double) i * frequency, rate) < 0.5 * rate ? 1.0 : -1.0;
}

constexpr double squareSeconds = 0.6;
constexpr double steadySeconds = 0.2; // the tail measured

juce::AudioBuffer<double> signalWith (Lead lead, double rate)
{
    const bool fromSilence = lead == Lead::silence || lead == Lead::dcStep || lead == Lead::burst;
    const int zeros = fromSilence ? (int) (0.05 * rate) : 0;
    const int before = lead == Lead::burst ? (int) (0.04 * rate)
                       : (lead == Lead::dcStep || lead == Lead::firstSampleDc) ? (int) (0.02 * rate)
                                                                              : 0;
    const int squareLength = (int) (squareSeconds * rate);
    juce::AudioBuffer<double> x (2, zeros + before + squareLength);
    x.clear();
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < before; ++i)
            x.setSample (ch, zeros + i, lead == Lead::burst ? square (50.0, rate, i) : 1.0);
        for (int i = 0; i < squareLength; ++i)
            x.setSample (ch, zeros + before + i, square (1000.0, rate, i));
    }
    return x;
}

struct Stage
{
    const char* name;
    const char* classId;
    const char* driveId;
};

// SOUL's make-up at its neutral setting (the square's 0 dB RMS comes out at the drive plus this)
const double makeUpDb = 20.0 * std::log10 (enginetest::neutralGain);

const Stage inputStage { "T. IN", "inclass", "invol" };
const Stage outputStage { "T. OUT", "outclass", "outvol" };

using Settings = std::vector<std::pair<const char*, float>>;

// The stage in Class A with the drive given.
Settings classA (const Stage& stage, float driveDb)
{
    return { { stage.classId, 1.0f }, { stage.driveId, driveDb } };
}

const Settings factoryDefault (std::begin (testpresets::factoryDefaultValues), std::end (testpresets::factoryDefaultValues));

// Steady RMS in dB of the last steadySeconds of the left output, with the settings on the other
// stages neutral (or on the parameter defaults); optionally after some other material and a reset
// (as a host does before an offline render).
double steadyDb (double rate, bool eco, const Settings& settings, Lead lead, bool afterReset = false, bool neutral = true)
{
    Rig rig;
    if (neutral)
        enginetest::setNeutral (rig);
    for (const auto& [id, value] : settings)
        rig.setParameter (id, value);
    rig.processor.ecoRequested = eco;
    rig.prepare (rate, 512);
    if (afterReset)
    {
        rig.render (enginetest::makeSignal ((int) (0.1 * rate)), 512);
        rig.processor.reset();
    }

    const auto out = rig.render (signalWith (lead, rate), 512);
    const int to = out.getNumSamples(), from = to - (int) (steadySeconds * rate);
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += out.getSample (0, i) * out.getSample (0, i);
    return 10.0 * std::log10 (sum / (to - from));
}
} // namespace

// The reported case: 48 kHz, T. IN Class A at +9 dB, a 1 kHz square at 0 dBFS non-zero on
// its first sample came out at -15.0 dB instead of about +9 dB and stayed there.
TEST (TransformerRecovery, AFirstSampleSquareAt48kHzThroughTInClassAAt9dBGivesTheSteadyLevel)
{
    const auto settings = classA (inputStage, 9.0f);
    const double fromSilence = steadyDb (48000.0, false, settings, Lead::silence);
    EXPECT_NEAR (fromSilence, 9.0 + makeUpDb, 0.05);
    EXPECT_NEAR (steadyDb (48000.0, false, settings, Lead::none), fromSilence, 0.05);
    EXPECT_NEAR (steadyDb (48000.0, false, settings, Lead::none, true), fromSilence, 0.05) << "after a reset";
}

// And with the factory Default, where it came out at -25.1 dB instead of about -1.0 dB.
TEST (TransformerRecovery, AFirstSampleSquareAt48kHzThroughTheFactoryDefaultWithTInAt9dBGivesTheSteadyLevel)
{
    Settings settings = factoryDefault;
    settings.emplace_back ("invol", 9.0f);
    const double fromSilence = steadyDb (48000.0, false, settings, Lead::silence, false, false);
    EXPECT_NEAR (fromSilence, -1.0, 0.5);
    EXPECT_NEAR (steadyDb (48000.0, false, settings, Lead::none, false, false), fromSilence, 0.05);
}

TEST (TransformerRecovery, NoLeadLeavesAClassACoreHeldAtAnyCoreRate)
{
    struct Rate
    {
        double rate;
        bool eco;
    };
    // cores at 176.4 kHz (x4), 192 kHz (x4, x2), 96 kHz (x2 with ECO) and without oversampling
    const Rate rates[] = { { 44100.0, false }, { 48000.0, false }, { 88200.0, false }, { 96000.0, false },
                           { 48000.0, true },  { 96000.0, true },  { 192000.0, false } };
    const Lead leads[] = { Lead::none, Lead::firstSampleDc, Lead::dcStep, Lead::burst };

    for (const Rate& r : rates)
        for (const Stage* stage : { &inputStage, &outputStage })
            for (float driveDb : { 9.0f, 12.0f })
            {
                SCOPED_TRACE (testing::Message() << stage->name << " Class A at +" << driveDb << " dB, " << r.rate
                                                 << " Hz" << (r.eco ? " ECO" : ""));
                const auto settings = classA (*stage, driveDb);
                const double fromSilence = steadyDb (r.rate, r.eco, settings, Lead::silence);
                EXPECT_NEAR (fromSilence, driveDb + makeUpDb, 0.05);
                for (Lead lead : leads)
                    EXPECT_NEAR (steadyDb (r.rate, r.eco, settings, lead), fromSilence, 0.05) << nameOf (lead);
            }
}

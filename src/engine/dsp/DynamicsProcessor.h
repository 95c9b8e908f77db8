#pragma once

#include "engine/dsp/DetectorBallistics.h"
#include "engine/simd/DynamicsKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// What a dynamics processor carries across an engine reset or switch.
struct DynamicsProcessorState
{
    double envelope0 = 0.0;
    double envelope1 = 0.0;
    double meterValue = -999.0;
    double lastLevelStep = -999.0;
    bool valid = false;
};

// GROOVE's weight for the current gain: 0.01 at 20 dB of gain reduction or more, 20 with none.
float grooveCurve (double gain) noexcept;

// Detector plus gain computer: compressor or expander, straight-line ("linear") or quadratic
// ("log(x)") knee, GR limit, and GROOVE in the per-sample form. The main compressor, the clipper
// and the limiter stages are all one of these.
//
// The parameters are set through the setters, which work out what depends on a value only when
// it has changed (compared bit for bit: a NaN is taken once, then skipped like any other value).
// The fields stay readable; code that writes one directly calls updateCoefficients() after it.
class DynamicsProcessor
{
public:
    DynamicsProcessor();

    // spec: the rate the processor runs at (the oversampled rate for the main compressor), the
    // largest block and the channel count. Allocates the envelopes; nothing else does.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void updateCoefficients() noexcept;

    // Each stores its value and, when it has changed, works the coefficients out again. Like every
    // coefficient update, that also sets the detector's times back to attackMs and releaseMs (from
    // where GROOVE or AUTO moved them).
    void setThreshold (double db) noexcept;
    void setRatio (double newRatio) noexcept;
    void setKnee (double db) noexcept;
    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;
    // grLimitDb and the matching grLimitGain (0 when -db <= -100).
    void setGainReductionLimit (double db) noexcept;
    void setAttackGroove (bool on) noexcept;
    void setReleaseGroove (bool on) noexcept;
    // The detector's AUTO flags.
    void setAutoAttack (bool on) noexcept;
    void setAutoRelease (bool on) noexcept;
    // The knee's shape; nothing depends on it beyond the curve, which looks at it each time.
    void setCurveMode (int newMode) noexcept { curveMode = newMode; }

    // One detector step with GROOVE and the GR limit: stores gain and gainReductionDb, writes 1 to
    // limitedOut when the limit clamped the gain, and returns gain x sample.
    double computeGain (int channel, double detectorSample, double sample, int& limitedOut) noexcept;

    // The block form without GROOVE: stores and returns the gain.
    double gainFor (int channel, double detectorSample) noexcept;

    // Each channel is its own detector; the meter holds the block's largest reduction (positive dB).
    // Channels beyond the prepared count pass unchanged.
    template <typename ProcessContext>
    void processBlock (const ProcessContext& context) noexcept
    {
        const auto& in = context.getInputBlock();
        auto& out = context.getOutputBlock();
        const auto channels = (int) std::min (in.getNumChannels(), out.getNumChannels());
        const auto samples = (int) std::min (in.getNumSamples(), out.getNumSamples());

        const double* inputs[maxBlockChannels] {};
        double* outputs[maxBlockChannels] {};
        const auto used = std::min (channels, maxBlockChannels);
        for (int c = 0; c < used; ++c)
        {
            inputs[c] = in.getChannelPointer ((size_t) c);
            outputs[c] = out.getChannelPointer ((size_t) c);
        }
        processChannels (inputs, outputs, used, samples, context.isBypassed);
    }

    void processChannels (const double* const* in, double* const* out, int numChannels, int numSamples,
                          bool bypassed) noexcept;

    // first then second in place over the same channels, as two processChannels calls give it
    // (the followers of the two run interleaved where both take the block path).
    static void processSeries (DynamicsProcessor& first, DynamicsProcessor& second, double* const* io,
                               int numChannels, int numSamples) noexcept;

    // processSeries with the followers stepped by the pass before it (see SeriesTap). armSeriesTap
    // sets the tap up for a block where both stages take the block path with peak followers and
    // the tap's capacity holds it (false otherwise: run processSeries); processSeriesTapped then
    // gives what processSeries gives over the samples the tap's pass left, or runs processSeries
    // where the tap is not filled for this block.
    static bool armSeriesTap (DynamicsProcessor& first, DynamicsProcessor& second, dynamicsKernels::SeriesTap& tap,
                              int numChannels, int numSamples) noexcept;
    static void processSeriesTapped (DynamicsProcessor& first, DynamicsProcessor& second, double* const* io,
                                     int numChannels, int numSamples, const dynamicsKernels::SeriesTap& tap) noexcept;

    // True when the last processChannels call left every sample as it was (bypassed, or every
    // envelope at or below the knee start on the block path).
    bool wasTransparent() const noexcept { return transparent; }

    // Block form of computeGain for up to two channels, used by the compressor stage.
    // envelopeBlock runs the followers and GROOVE for count samples (drift time driftStart + i)
    // and writes the envelopes interleaved, two per sample (the left one twice for mono). With a
    // job (from beginCurveJob, its slice holding envelopes) it works curveBlock's results out
    // behind the followers as far as it can: job.next samples of the slice.
    void envelopeBlock (const double* det0, const double* det1, int channels, int count, int64_t driftStart,
                        double* envelopes, dynamicsKernels::CurveJob* job = nullptr) noexcept;
    // Sets job up for curveBlock's outputs over the slice of envelopes, where the followers can
    // take it along (stereo, the straight-line compressor, AVX2 without AVX-512); false otherwise.
    bool beginCurveJob (dynamicsKernels::CurveJob& job, const double* envelopes, int channels, float* gain0,
                        float* gain1, float* db0, float* db1) const noexcept;
    // The static curve and the GR limit over count interleaved envelope pairs: each channel's gain
    // (skipped when gain0 is null) and gain change in dB, as computeGain gives them.
    void curveBlock (const double* envelopes, int count, int channels, float* gain0, float* gain1, float* db0,
                     float* db1) const noexcept;
    // gain = 10^(db / 20) in single precision, 0 at -100 dB or below, for two channels.
    static void gainsForDb (const float* db0, const float* db1, float* gain0, float* gain1, int count) noexcept;
    // The same with AVX2, bit for bit (call only where hasAvx2()), and the link's blend of each
    // channel's reduction with the larger one by a fixed amount u followed by it.
    static void gainsForDbAvx2 (const float* db0, const float* db1, float* gain0, float* gain1, int count) noexcept;
    static void linkGainsAvx2 (float* db0, float* db1, float* gain0, float* gain1, int count, double u) noexcept;
    static bool hasAvx2() noexcept;
    // The same two with AVX-512 (F, DQ, VL), bit for bit (call only where hasAvx512()).
    static void gainsForDbAvx512 (const float* db0, const float* db1, float* gain0, float* gain1, int count) noexcept;
    static void linkGainsAvx512 (float* db0, float* db1, float* gain0, float* gain1, int count, double u) noexcept;
    static bool hasAvx512() noexcept;
    // Off: the straight-line compressor's block curve keeps to AVX2 and the followers to SSE2 (the
    // tests compare the two).
    void allowAvx512 (bool allowed) noexcept { useAvx512 = allowed && hasAvx512(); }
    // Off: the block curve keeps to two lanes even where AVX2 is there (the tests compare the two).
    void allowAvx2 (bool allowed) noexcept { useAvx2 = allowed && hasAvx2(); }
    // Leaves gain and gainReductionDb as computeGain does for the envelope e; returns the limit flag.
    int finishGain (double e) noexcept;

    void captureState (DynamicsProcessorState& state) const noexcept;
    void restoreState (const DynamicsProcessorState& state) noexcept;

    // Read-outs.
    float getGain() const noexcept { return gain; }
    float getGainReductionDb() const noexcept { return gainReductionDb; }
    float getBlockGainReductionDb() const noexcept { return blockGainReductionDb; }
    int getLimitedFlag() const noexcept { return limitedFlag; }
    double getMeterValue() const noexcept { return meter.getCurrentValue(); }
    double getLastLevelStep() const noexcept { return lastLevelStep; }
    int getGrooveState() const noexcept { return grooveState; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getKneeStartGain() const noexcept { return kneeStartGain; }
    double getThresholdGain() const noexcept { return thresholdGain; }

    // The sample index that GROOVE hands to the drift.
    void setDriftTime (int64_t t) noexcept { driftTime = t; }

    DetectorBallistics ballistics;

    // Parameters.
    int curveMode = 1;        // 0 straight-line knee in the linear domain, 1 "log(x)" quadratic knee
    int mode = 0;             // 0 compressor, 1 expander; any other value gives a gain of 1
    double thresholdDb = 0.0;
    double ratio = 1.0;
    double attackMs = 1.0;
    double releaseMs = 100.0;
    double kneeDb = 0.0;      // full width; the knee spans threshold +- knee / 2
    double grLimitDb = 50.0;  // largest reduction allowed, positive dB
    bool attackGroove = false;
    bool releaseGroove = false;

    static constexpr int maxBlockChannels = 8;

private:
    // The static curve's constants for the block forms, from the parameters.
    using CurveSetup = dynamicsKernels::CurveSetup;
    struct BlockRun;

    bool takesBlockPath (int numChannels) const noexcept;
    static bool seriesTapFits (const DynamicsProcessor& first, const DynamicsProcessor& second,
                               const dynamicsKernels::SeriesTap& tap, int numChannels, int numSamples) noexcept;
    BlockRun beginBlock (int numChannels, int numSamples) noexcept;
    int followBlock (BlockRun& r, const double* x0, const double* x1, double* env, int n) noexcept;
    void applyBlockCurve (BlockRun& r, const double* env, const double* const* in, double* const* out, int start,
                          int n, int overLanes) noexcept;
    static void copyPassing (const BlockRun& r, const double* env, const double* const* in, double* const* out,
                             int start, int n) noexcept;
    void finishBlock (BlockRun& r, const double* const* in, double* const* out, int numChannels, int numSamples,
                      const double* lastEnvelopes) noexcept;

    // Stores the value in field and updates the coefficients when it differs from the one there.
    void assignAndUpdate (double& field, double value) noexcept;

    double curveGain (double e, double levelDb) const noexcept;
    // Holds g at the GR limit (limited = 1) or gives its reduction in dB.
    void applyGainLimit (double& g, float& db, int& limited) const noexcept;
    void exactCurve (double e, double& g, float& db, int& limited) const noexcept;
    CurveSetup makeCurveSetup() const noexcept;
    // makeCurveSetup's result, worked out again only when a parameter it reads has changed.
    const CurveSetup& curveSetup() const noexcept;
    template <int kind>
    void curveBlockAvx2 (const CurveSetup& s, const double* envelopes, int count, float* const* gainsOut,
                         float* const* dbOut) const noexcept;
    template <int kind, bool withGains>
    void curveLoop (const CurveSetup& s, const double* envelopes, int count, float* const* gainsOut,
                    float* const* dbOut) const noexcept;
    void processChannelsReference (const double* const* in, double* const* out, int numChannels, int numSamples) noexcept;
    void processChannelsBlock (const double* const* in, double* const* out, int numChannels, int numSamples) noexcept;
    void updateLevelStep (int channel, double e) noexcept;
    void grooveAt (int channel, double e, int64_t time) noexcept;
    double grooveFactor (double e) const noexcept;
    bool lineCompressorGainSingle (double e, float& gain) const noexcept;
    void setPendingAttack() noexcept;
    double fastDrift (int variant, int64_t time) noexcept;
    template <int channels, bool meanSquare>
    void envelopeLoop (const double* det0, const double* det1, int count, int64_t driftStart,
                       double* envelopes, dynamicsKernels::CurveJob* job) noexcept;
    float quadraticCompressorDb (double e) const noexcept;
    void groove (double levelDb, double curve) noexcept;

    float grLimitGain = 0.0031622776f; // 10^(-grLimitDb / 20)
    int grooveState = 0;
    float gain = 0.0f;
    float gainReductionDb = 0.0f;
    int64_t driftTime = 0;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> meter;
    int limitedFlag = 0;
    double thresholdGain = 1.0;
    double inverseThresholdGain = 1.0;
    double inverseRatio = 1.0;
    double kneeStartGain = 1.0;
    double sampleRate = 44100.0;
    float blockGainReductionDb = 0.0f;
    double lastLevelStep = -999.0;
    bool transparent = false;
    bool useAvx2 = false; // the compressor curves with AVX2, chosen in prepare
    bool useAvx512 = false; // the straight-line compressor's curve and the followers with AVX-512

    // The straight-line compressor's curve for GROOVE's weight, set by updateCoefficients: the
    // knee's edges as envelopes and the references and exponents of its two lines.
    struct LineCurve
    {
        bool usable = false, kneeOn = false, lowerAlways = false, upperNever = false;
        double edgeLow = 0.0, edgeHigh = 0.0;
        double kneeRef = 1.0, kneeExponent = 0.0, mainExponent = 0.0;
    };
    LineCurve lineCurve;

    // The last curve setup and the bits of the parameters it came from.
    mutable CurveSetup cachedCurve;
    mutable std::array<uint64_t, 10> cachedCurveKey {};
    mutable bool cachedCurveValid = false;

    // The fast drift of GROOVE's two variants for four or eight times from start.
    struct DriftRun
    {
        bool valid = false;
        int length = 0;
        int64_t start = 0;
        double values[8] {};
    };
    DriftRun driftRuns[2];

    // Block path scratch (interleaved envelope pairs) and, per channel, the whole-dB GROOVE step
    // of the last envelope with the open range of envelopes that certainly give the same step.
    std::vector<double> blockEnvelopes;
    double levelStep[2] { -999.0, -999.0 };
    double levelStepLow[2] { HUGE_VAL, HUGE_VAL };
    double levelStepHigh[2] { -HUGE_VAL, -HUGE_VAL };
    // A GROOVE attack time not yet set (the block path sets it when it is first needed).
    bool attackPending = false;
    int64_t pendingAttackTime = 0;
    double pendingAttackEnvelope = 0.0;
};

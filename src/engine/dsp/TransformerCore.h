#pragma once

#include "engine/simd/Sse2.h"

#include <cstddef>
#include <cstdint>
#include <limits>

// Drive, bias and core material of one transformer stage setting.
struct TransformerSettings
{
    double driveDb = 0.0;
    double bias = 0.0;     // fraction of saturation; only Class A uses it
    int32_t coreType = 0;  // 0 or 1

    bool operator== (const TransformerSettings&) const = default;
};

enum class TransformerStage
{
    input,  // T. IN
    output  // T. OUT
};

// Mode (0 off, 1 Class A, 2 Class A/B) and setting of one stage for its class choice
// (0 "NO TR", 1 "Class A", 2 "Class A/B"). "NO TR" carries the Class A setting.
struct TransformerSelection
{
    int32_t mode = 0;
    TransformerSettings settings;
};

TransformerSelection transformerSelectionFor (TransformerStage stage, int classChoice) noexcept;

// A transformer with a Jiles-Atherton hysteretic core (tanh anhysteretic curve), two channels.
// The signal is scaled to volts at +24 dBu peak, drives the primary through the source and
// winding resistances, the flux density follows Faraday's law per sample, and the output is
// the voltage across the load, scaled back.
class TransformerCore
{
public:
    static constexpr double mu0 = 1.2566370614359173e-6;       // H/m
    static constexpr double inverseMu0 = 795774.7154594767;   // m/H
    static constexpr double fullScaleVolts = 17.361635049534016; // peak volts of +24 dBu
    static constexpr double fadeSeconds = 0.015;

    struct Material
    {
        double Ms, a, k, alpha, c;
    };
    static Material materialFor (int coreType) noexcept;

    // 2^(y / 256) per lane for |y| <= 250000 (e^x is 2^(x stepsPerNeper / 256)), relative error
    // below 5e-16: the exponential of the two-lane model, a table of 2^(j / 256) times a degree-4
    // series in the remainder.
    static constexpr double stepsPerNeper = 369.32993046757463; // 256 / ln 2
    static constexpr double exp2Over256Limit = 250000.0;
    static constexpr int32_t expRefreshSamples = 256;
    static __m128d exp2Over256 (__m128d y) noexcept;

    // e^t per lane for |t| <= smallChangeLimit (four table steps), relative error below 4e-16: the
    // factor that carries the exponential from one slope to the next (a degree-6 series).
    static constexpr double smallChangeLimit = 4.0 * 0.69314718055994530942 / 256.0;
    static __m128d expOfSmallChange (__m128d t) noexcept;

    // One channel's circuit and core.
    struct ChannelModel
    {
        // circuit and core
        double Ms = 620000.0;      // A/m
        double a = 3.6;            // A/m
        double k = 4.0;            // A/m
        double alpha = 2.2e-6;
        double c = 0.6;
        double N = 2000.0;
        double A = 6.0e-5;         // m^2
        double l = 0.066;          // m
        double lg = 1.71e-6;       // m
        double Rp = 1450.0;        // ohm
        double Rsec = 1550.0;      // ohm
        double Rs = 150.0;         // ohm
        double RL = 10000.0;       // ohm
        double s = 1.0;            // drive scale
        double T = 1.0 / 192000.0; // s

        // derived
        double seriesR = 0.0, loadSide = 0.0, divider = 0.0, loadDivider = 0.0;
        double currentPerH = 0.0, currentPerB = 0.0, fluxRate = 0.0;
        double maxB = 0.0, substepThreshold = 0.0;
        double inverseA = 0.0, MsOverA = 0.0, oneMinusC = 0.0, oneMinusCK = 0.0, cAlpha = 0.0;
        // The largest |Man - M| a state may keep (A/m): just inside (1 - c) k / alpha, where the
        // irreversible part's denominator reaches zero.
        double gapBound = 0.0;

        double stiffness = 0.0;
        int32_t substeps = 1;
        int32_t forcedSubsteps = 0; // 0 = automatic
        bool stiffnessDirty = true;

        // state
        double B = 0.0;  // T
        double M = 0.0;  // A/m
        double u = 0.0;  // previous input, V

        // The two-lane path's e^2x of the anhysteretic argument at (expB, expM), carried from
        // sample to sample and worked out afresh every expRefreshSamples samples or where the
        // state moved otherwise.
        double anhystereticExp = 1.0;
        double expB = std::numeric_limits<double>::quiet_NaN(), expM = std::numeric_limits<double>::quiet_NaN();
        int32_t expAge = 0; // samples since its last full evaluation

        // Where an overflow puts the state back to (the bias point).
        double restB = 0.0, restM = 0.0, restU = 0.0;

        int32_t overflowCount = 0;
        int32_t gapBoundCount = 0; // states brought back within gapBound

        ChannelModel() noexcept { recompute(); }

        void recompute() noexcept;
        void setMaterial (const Material& m) noexcept;
        void setDriveScale (double driveScale) noexcept;

        // Midpoint substeps taken per sample at flux density b.
        int32_t substepCountFor (double b) noexcept;

        // Brings the substep count of a saturated core up to date with the circuit.
        void refreshSubsteps() noexcept;

        struct Slope
        {
            double dB, dM;
        };
        Slope derivative (double b, double m, double input) const noexcept;
        double currentFor (double b, double m) const noexcept;

        // Advances one sample with input voltage x and returns the load voltage.
        double step (double x) noexcept;

        // m where the state (b, m) keeps |Man - m| within gapBound, else the m nearest to it that
        // does (the gap falls as m rises, so the answer lies between m and the clamp on the far
        // side). The substeps of a saturated sample can carry the state past (1 - c) k / alpha,
        // where the irreversible part vanishes and the core would hold M however the flux moves;
        // the continuous model never gets there, as it is stopped at the edge, with M moving with
        // B. step applies it after each sample that took the substeps.
        double boundedMagnetisation (double b, double m) const noexcept;

        void setState (double b, double m, double input) noexcept;
    };

    TransformerCore() noexcept;

    void prepare (double sampleRate) noexcept;
    void setMode (int32_t newMode, const TransformerSettings& newSettings) noexcept;
    void update() noexcept;
    void reset() noexcept;

    // In place. A mono bus passes right == nullptr (the second model then follows left) or a
    // copy of left.
    void process (double* left, double* right, int numSamples) noexcept;

    // first.process (leftA, rightA, countA) and second.process (leftB, rightB, countB) in one: where
    // both are fully faded in on the same instruction set the two step together (in the FMA builds
    // as one four-lane model, one dependency chain for both; alternately otherwise, so that their
    // chains overlap); the samples and states are exactly those of the two calls in turn.
    // Both pairs of channels are non-null, and the spans of the two do not overlap.
    static void processPair (TransformerCore& first, double* leftA, double* rightA, int countA,
                             TransformerCore& second, double* leftB, double* rightB, int countB) noexcept;

    const ChannelModel& channel (int index) const noexcept { return index == 0 ? channel0 : channel1; }
    // Writable: the lane constants are checked against the models again before the next block (a
    // reference kept from before an earlier block is not watched).
    ChannelModel& channel (int index) noexcept
    {
        laneInputsMayMove = true;
        return index == 0 ? channel0 : channel1;
    }

    // The builds of the two-lane model: SSE2 (every x86-64), AVX2 with FMA, and AVX2 with FMA in
    // AVX-512VL's encoding (32 vector registers, so the hot loop keeps its constants in them).
    // prepare picks the last one this machine runs.
    enum class LaneInstructions
    {
        sse2,
        fma,
        fma32Registers
    };
    static bool instructionsAvailable (LaneInstructions set) noexcept;
    static LaneInstructions bestInstructions() noexcept;
    // The given build, or the best one below it that this machine runs.
    void setInstructions (LaneInstructions set) noexcept;
    LaneInstructions getInstructions() const noexcept { return instructions; }

    // Whether this machine runs an FMA build of the two-lane model.
    static bool wideInstructionsAvailable() noexcept { return instructionsAvailable (LaneInstructions::fma); }
    void setWideInstructions (bool use) noexcept { setInstructions (use ? bestInstructions() : LaneInstructions::sse2); }
    bool usesWideInstructions() const noexcept { return instructions != LaneInstructions::sse2; }

    int32_t getMode() const noexcept { return mode; }
    bool isEnabled() const noexcept { return enabled; }
    double getFade() const noexcept { return fade; }
    double getBiasB() const noexcept { return biasB; }
    double getBiasM() const noexcept { return biasM; }
    double getBiasVoltage() const noexcept { return biasVoltage; }
    double getInScale() const noexcept { return inScale; }
    double getOutScale() const noexcept { return outScale; }

    // Room for the lane models' constants: those of this transformer's two models, and those of
    // the four-lane model of processPair where this is its first transformer. Each is built by the
    // build of the lane code it serves, where its inputs change (TransformerCore.cpp).
    struct alignas (32) LaneConstantStore
    {
        static constexpr size_t fourLaneBytes = 60 * 32, twoLaneBytes = 60 * 16;
        unsigned char fourLanes[fourLaneBytes];
        unsigned char twoLanes[twoLaneBytes];
    };

private:
    void processReference (double* left, double* right, int numSamples) noexcept;
    void processBoth (double* left, double* right, int numSamples) noexcept;
    template <bool stereo>
    void processLanes (double* left, double* right, int numSamples) noexcept;
    void computeBiasPoint() noexcept;
    void setStatesToBiasPoint() noexcept;
    void refreshTwoLaneConstants() noexcept;
    void refreshFourLaneConstants (const TransformerCore& second) noexcept;

    ChannelModel channel0, channel1;

    double driveDb = 0.0;
    double bias = 0.0;
    int32_t coreType = 0;
    int32_t mode = 0; // 0 off, 1 Class A, 2 Class A/B
    int32_t lastCoreType = 0;

    double inScale = 1.0;  // volts per full scale
    double outScale = 1.0;

    double biasVoltage = 0.0; // V
    double biasB = 0.0;       // T
    double biasM = 0.0;       // A/m

    bool dirty = true;
    bool resetPending = true;
    bool enabled = false;
    LaneInstructions instructions = LaneInstructions::sse2;

    double fade = 0.0;
    double fadeStep = 0.0;
    double fadeTime = fadeSeconds;

    // What the two-lane constants were built from: per model its circuit, core and derived values,
    // its substep count and rest point; then the output scale and the instruction set.
    static constexpr int laneInputsPerModel = 34;
    static constexpr int laneInputCount = 2 * laneInputsPerModel + 2;
    double laneInputs[laneInputCount] {};
    // Each build of the two-lane constants gets a number of its own (0: none yet); the four-lane
    // constants hold the numbers of the two they were joined from.
    uint64_t twoLaneBuild = 0;
    uint64_t fourLaneBuilds[2] = { 0, 0 };
    // Whether laneInputs may no longer be what the models hold: set wherever they can change
    // (update, which prepare calls, the instruction set, a writable channel handed out), cleared
    // where the constants are checked against them. While clear, the substep counts are up to date.
    bool laneInputsMayMove = true;
    LaneConstantStore laneConstants;
};

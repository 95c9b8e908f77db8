#pragma once

#include "engine/simd/Sse2.h"

#include <cmath>

// The dynamics processor's wide kernels, one file a width (DynamicsAvx2.cpp, DynamicsAvx512.cpp);
// what both widths share is written once (DynamicsLanes.h). The processor picks them in prepare,
// where the machine (and the width limit) allows them, and keeps their two-lane forms.
namespace dynamicsKernels
{
// The static curve's constants for the block forms, from the parameters.
struct CurveSetup
{
    enum Kind
    {
        unity,
        logCompressor,
        logExpander,
        lineCompressor,
        lineExpander,
        perSample // a setting the block form does not cover: the per-sample code for every lane
    };

    Kind kind = unity;
    // "log(x)" curves: the slopes of the knee and of the line above it, single precision.
    float kneeSlope = 0.0f, lineSlope = 0.0f;
    // Straight-line curves: below the reference gain the gain is 1 (compressor) or the line
    // (expander); the line is exp (exponent * (ln e - lnRef)).
    bool kneeOn = false, lowerAlways = false, upperNever = false;
    double edgeLow = 0.0, edgeHigh = 0.0; // envelopes at the knee's edges
    double kneeRef = 1.0, kneeLnRef = 0.0, kneeExponent = 0.0;
    double mainRef = 1.0, mainLnRef = 0.0, mainExponent = 0.0;
    // GR limit.
    double limitGain = 0.0, limitLn = -HUGE_VAL;
    float limitDb = -50.0f;
    // The result for a zero envelope.
    double zeroGain = 1.0;
    float zeroDb = 0.0f;
};

// The "log(x)" compressor of the block path over a stretch of envelope pairs.
struct BlockCurve
{
    double thresholdDb = 0.0, kneeDb = 0.0;
    float slope = 0.0f;           // 1 / ratio - 1
    double grLimitDb = 0.0;       // largest reduction, positive dB
    double kneeStart = 0.0;       // envelopes at or below it pass as they are
    bool stereo = false;
};

// The straight-line compressor's curve worked out a register at a time behind the followers of
// a quiet stretch, where their steps leave the machine idle (AVX2). Samples from 0 to next are
// done; the rest, from a register that needs more care on (active false), are the caller's.
struct CurveJob
{
    const CurveSetup* setup = nullptr;
    const double* envelopes = nullptr; // the slice's interleaved envelope pairs
    float* gains[2] {};                // gains[0] null: only the reductions (the link works the gains out)
    float* db[2] {};
    int next = 0;
    bool active = false;
};

// A series pair's peak followers (DynamicsProcessor::processSeries) stepped by the pass before the
// pair inside its own loop, on the samples it writes: the second stage's as if the first left
// every sample as it was (the pair steps it again from the first chunk the first stage touches).
// Lanes: the first stage's left and right, then the second stage's.
struct SeriesTap
{
    static constexpr int chunk = 64; // samples to an entry of over and secondStates
    alignas (32) double attack[4] {}, release[4] {}, kneeStart[4] {};
    alignas (32) double state[4] {}; // the followers before the pass, then after it
    double* envelopes[2] {};         // each stage's interleaved envelope pairs over the pass
    double* secondStates = nullptr;  // per chunk: the second stage's followers before it (two lanes)
    int* over = nullptr;             // per chunk: the lanes whose envelope lay above the knee start or was not a number
    int capacity = 0;                // samples
    bool filled = false;             // set by a pass that stepped the followers over all its samples
};

#if Z47_X86
// AVX2, two samples (four lanes) a register.

// The stereo followers' quiet stretch of the per-sample path (bit for bit the two-lane one, see
// DynamicsQuietRun.h) with the job's curve behind it; envelopes lies within the job's slice.
template <bool meanSquare, bool pending, bool withGains>
int quietRunCurveAvx2 (const double* det0, const double* det1, int i, int count, double* env, double attack,
                       double release, const double* low, const double* high, double* envelopes, CurveJob& job) noexcept;

// The compressor curves ("log(x)" and straight-line, kind as CurveSetup::Kind) over count
// interleaved envelope pairs, thresholdDb and kneeDb as the processor's; returns how many samples
// it did (the rest, from a pair with a lane for the per-sample code on, is left to the caller).
template <int kind, bool withGains>
int compressorCurveAvx2 (const CurveSetup& s, double thresholdDb, double kneeDb, const double* envelopes, int count,
                         float* const* gainsOut, float* const* dbOut) noexcept;
// The block path's "log(x)" compressor and gain for n samples, lane for lane its two-lane loop's
// operations; returns how many samples it did (the rest, fewer than two, are left to that loop).
int blockCurveAvx2 (const BlockCurve& c, const double* env, const double* x0, const double* x1, double* out0,
                    double* out1, int n, double& largest, bool& touched) noexcept;
void gainsForDbAvx2 (const float* db0, const float* db1, float* gain0, float* gain1, int count) noexcept;
void linkGainsAvx2 (float* db0, float* db1, float* gain0, float* gain1, int count, double u) noexcept;
// The meter sum's parts over p's first whole values (a multiple of eight): the smallest nonzero
// magnitude folded into least, the magnitudes added to magnitudes and the values to sum, eight
// at a time.
void sumPartsAvx2 (const float* p, int whole, float& least, double& magnitudes, double& sum) noexcept;

// AVX-512 (F, DQ, VL): four samples (eight lanes) a register.

// The straight-line compressor's curve; returns how many samples it did (a multiple of four: the
// quad with a lane that needs more care, and any rest, are left to the caller).
template <bool withGains>
int lineCompressorCurveAvx512 (const CurveSetup& s, const double* envelopes, int count, float* const* gainsOut,
                               float* const* dbOut) noexcept;
void gainsForDbAvx512 (const float* db0, const float* db1, float* gain0, float* gain1, int count) noexcept;
void linkGainsAvx512 (float* db0, float* db1, float* gain0, float* gain1, int count, double u) noexcept;

// The followers in the two lanes of one register with the comparison in a mask register, each
// lane bit for bit the two-lane follower's step: the block path's (returns the lanes in which an
// envelope lay above the knee start or was not a number), two of them interleaved, and the quiet
// stretch of the per-sample path (returns the index it stopped at).
template <bool meanSquare>
int followLanesAvx512 (__m128d& state, __m128d attack, __m128d release, __m128d kneeStart, const double* x0,
                       const double* x1, double* env, int n) noexcept;
template <bool msA, bool msB>
void followTwoLanesAvx512 (__m128d& stateA, __m128d attackA, __m128d releaseA, __m128d kneeA, const double* a0,
                           const double* a1, double* envA, int& overA, __m128d& stateB, __m128d attackB,
                           __m128d releaseB, __m128d kneeB, const double* b0, const double* b1, double* envB,
                           int& overB, int n) noexcept;
template <int channels, bool meanSquare, bool pending>
int quietRunAvx512 (const double* det0, const double* det1, int i, int count, double* env, double attack,
                    double release, const double* low, const double* high, double* envelopes) noexcept;
#endif
} // namespace dynamicsKernels

#pragma once

#include "engine/simd/Sse2.h"

#include <array>
#include <cstddef>
#include <cstdint>

// With MOD on, every sample leaving the compressor passes through this saturation, driven by that
// sample's gain reduction: the drive glides toward the reduction (at most 40 dB) by 1/rampLength of
// the distance per sample and falls in a straight line to 0 when the reduction ends.
class ModSaturation
{
public:
    struct Channel
    {
        double current = 0.0; // dB
        double target = 0.0;
        double step = 0.0;
        int32_t remaining = 0;
        double dcState = 0.0;
    };

    ModSaturation();

    void prepare (double oversampledRate);
    void reset() noexcept;
    void setCutoff (float cutoffHz) noexcept;

    // gainDb: the compressor's gain of this sample in dB (negative while it reduces).
    double processSample (double x, double gainDb, int channel) noexcept;

    // A block of one channel in place: processSample (data[i], gainsDb[i], channel) for each i,
    // with the sine chains of the block evaluated two samples at a time.
    void process (double* data, const float* gainsDb, int numSamples, int channel) noexcept;

    // Both channels of a block in place (right may be null: then the left alone, as channel 0):
    // the same as process (left, gainsLeft, n, 0) and process (right, gainsRight, n, 1), with the
    // channels side by side where the processor has AVX2.
    void process (double* left, double* right, const float* gainsLeft, const float* gainsRight, int numSamples) noexcept;

    // The two-channel call's memoryless pass eight lanes wide, taken where the processor has
    // AVX-512F (prepare picks it); off keeps the four-lane one, which gives the same samples.
    void setWide512 (bool use) noexcept;
    bool usesWide512() const noexcept { return use512; }

    const Channel& channel (int ch) const noexcept { return channels[(size_t) ch]; }
    int32_t getRampLength() const noexcept { return rampLength; }

    static constexpr double clipPerDb = 0.0075;
    static constexpr double sinePerDb = 0.0125;
    static constexpr double maxReductionDb = 40.0;
    static constexpr double minReductionDb = 0.008;

private:
    // Steps the drive of c one sample toward the reduction (positive dB).
    void advanceDrive (Channel& c, double reductionDb) const noexcept;
    void processChunk (double* data, const float* gainsDb, int numSamples, Channel& c) noexcept;
    void processPairAvx2 (double* left, double* right, const float* gainsLeft, const float* gainsRight, int numSamples) noexcept;

    double clipGain;
    double sineMix;
    void (*shapeBlock) (__m128d*, int) noexcept = nullptr; // the sine chains' block form, chosen in prepare
    bool useAvx2 = false; // four-lane sine chains, chosen in prepare
    bool use512 = false;  // the two-channel pass eight lanes wide, chosen in prepare
    double rate = 44100.0;
    double rampSeconds = 0.05;
    int32_t rampLength = 2205;
    double cutoff = 3.0; // Hz
    double pole = 1.0;
    std::array<Channel, 2> channels;
};

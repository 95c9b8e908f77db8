#pragma once

#include "engine/dsp/StepRamp.h"
#include "engine/simd/Sse2.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The SOUL stage (0..100) after the compressor, per sample at the oversampled rate. Its first
// stage is the DC-blocked sine chain, or with MOD on the cubic soft clip; the second stage
// saturates the first one's output again. Amounts and make-up glide over 50 ms.
class SoulSaturator
{
public:
    using Ramp = StepRamp;

    SoulSaturator();

    void prepare (double oversampledRate);
    void reset() noexcept;

    // The sine and clip amounts for a SOUL value (the control, or the control times its drift).
    void setAmounts (float soul) noexcept;

    // MOD switch as the chain takes it, and the SOUL control for the make-up. Once per block.
    void updateDrive (float takenMod, float soul) noexcept;

    void setCutoff (float cutoffHz) noexcept;

    // Advances the three ramps one sample; call before the sample of each channel.
    void advanceRamps() noexcept;
    double processSample (double x, int channel) noexcept;

    // Advances the ramps and runs both channels per sample, in place (right may be null).
    void process (double* left, double* right, int numSamples) noexcept;

    // The eight-lane memoryless passes, taken where the processor has AVX-512F (prepare picks
    // them); off keeps the four-lane ones, which give the same samples.
    void setWide512 (bool use) noexcept;
    bool usesWide512() const noexcept { return use512; }

    double getSineTarget() const noexcept { return sineTarget; }
    double getClipTarget() const noexcept { return clipTarget; }
    double getSineAmount() const noexcept { return sineAmount.current; }
    double getClipAmount() const noexcept { return clipAmount.current; }
    double getMakeup() const noexcept { return makeup.current; }
    double activeMakeupTarget() const noexcept { return modMode == 1 ? makeupTargetMod : makeupTarget; }
    bool rampsRunning() const noexcept;
    int32_t getModMode() const noexcept { return modMode; }
    int32_t getRampLength() const noexcept { return rampLength; }

private:
    void processReference (double* left, double* right, int numSamples) noexcept;
    void processChunk (double* left, double* right, int numSamples) noexcept;
    void processChunkAvx2 (double* left, double* right, int numSamples) noexcept;

    double sineMix;
    double clipGain;
    void (*shapeBlock) (__m128d*, int) noexcept = nullptr; // the sine chains' block form, chosen in prepare
    bool useAvx2 = false; // four-lane chunks, chosen in prepare
    bool use512 = false;  // their memoryless passes eight lanes wide, chosen in prepare
    double rate = 44100.0;
    double rampSeconds = 0.05;
    int32_t rampLength = 2205;
    double cutoff = 3.0; // Hz
    double pole = 1.0;
    std::array<double, 4> dcState {}; // stage 1 left, right; stage 2 left, right
    int32_t modMode = 0;
    double sineTarget = 0.0;
    double clipTarget = 0.0;
    double makeupTarget = 1.0;
    double makeupTargetMod = 1.0;
    Ramp sineAmount;
    Ramp clipAmount;
    Ramp makeup { 1.0, 0.0, 0 };
};

#pragma once

#include "engine/dsp/ShelfEmphasisPair.h"
#include "engine/dsp/StepRamp.h"
#include "engine/simd/DynamicsKernels.h"
#include "engine/simd/Sse2.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The O2 stage (0..1), before or after the mix. The signal is shelved down 12 dB below 150 Hz,
// saturated twice (at the SOUL amounts plus the O2 amount, and at the SOUL amounts alone), and the
// difference, restored by the exact inverse shelf, is added to the dry signal.
class O2Stage
{
public:
    // A step ramp that keeps its own target.
    struct Ramp : StepRamp
    {
        double target = 0.0;

        void setTarget (double x, int32_t length) noexcept
        {
            if (x == target)
                return;
            target = x;
            restart (target, length);
        }
        void advance() noexcept { StepRamp::advance (target); }
        void land() noexcept { StepRamp::land (target); }
    };

    O2Stage();

    void prepare (double oversampledRate);
    void reset() noexcept;
    void setCutoff (float cutoffHz) noexcept;

    // Per block before processing: the SOUL stage's clip and sine targets, the O2 amount (the "o2"
    // control, times its drift factor at drift steps) and the "o2" control for the make-up.
    void updateGains (double soulClipTarget, double soulSineTarget, double o2Amount, float o2Control) noexcept;

    // Wet amount of this instance. fadeIn resets an instance that was fully out first.
    void fadeIn() noexcept;
    void fadeOut() noexcept;
    void silence() noexcept; // fully out at once
    bool isFadedIn() const noexcept { return fade.current > 0.0 || fade.target > 0.0; }

    // Faded in and some ramp still running.
    bool isActive() const noexcept;

    // With a tap, the four-lane path steps its followers on the output samples and marks it
    // filled; the other paths leave it as it is.
    void process (double* left, double* right, int numSamples, dynamicsKernels::SeriesTap* tap = nullptr) noexcept;

    // The eight-lane memoryless pass, taken where the processor has AVX-512F (prepare picks it);
    // off keeps the four-lane one, which gives the same samples.
    void setWide512 (bool use) noexcept;
    bool usesWide512() const noexcept { return use512; }

    const Ramp& clipRamp() const noexcept { return clipAmount; }
    const Ramp& sineRamp() const noexcept { return sineAmount; }
    const Ramp& o2Ramp() const noexcept { return o2Amount; }
    const Ramp& makeupRamp() const noexcept { return makeup; }
    const Ramp& fadeRamp() const noexcept { return fade; }
    int32_t getRampLength() const noexcept { return rampLength; }
    int32_t getFadeLength() const noexcept;

    static constexpr double o2Scale = 0.22;
    static constexpr double shelfFrequencyHz = 150.0;
    static constexpr double shelfCutDb = 12.0;

private:
    void processReference (double* left, double* right, int numSamples) noexcept;
    void processChunk (double* left, double* right, int numSamples) noexcept;
    void processAvx2 (double* left, double* right, int numSamples, dynamicsKernels::SeriesTap* tap) noexcept;
    void processChunkAvx2 (double* left, double* right, int numSamples, const double* xs, double* es, const double* nextLeft,
                           const double* nextRight, int nextN, double* nextXs, double* nextEs,
                           dynamicsKernels::SeriesTap* tap, int offset) noexcept;
    double saturate (double v, double clip, double sine, double& state) const noexcept;

    double sineMix;
    double clipGain;
    void (*shapeBlock) (__m128d*, int) noexcept = nullptr; // the sine chains' block form, chosen in prepare
    bool useAvx2 = false; // four-lane chunks, chosen in prepare
    bool use512 = false;  // their memoryless pass eight lanes wide, chosen in prepare
    double rate = 44100.0;
    double rampSeconds = 0.05;
    int32_t rampLength = 2205;
    double cutoff = 3.0; // Hz
    double settleEpsilon = 1e-9;
    double pole = 1.0;
    std::array<double, 4> dcState {}; // sum path left, right; base path left, right
    double fadeSeconds = 0.02;
    Ramp clipAmount, sineAmount, o2Amount, makeup, fade;
    ShelfEmphasisPair shelf;
};

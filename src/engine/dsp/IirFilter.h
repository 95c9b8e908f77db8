#pragma once

#include "engine/simd/Sse2.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The engine's biquad: one coefficient set shared by a filter per channel, eight design types and a
// magnitude-matched design that keeps shelves and bells true to their analog shape near Nyquist.
// Redesigns write the shared coefficients in place, so they never allocate once prepared. A new
// design is computed when the filter next runs or is asked for its coefficients, so a slot that is
// not processed costs nothing. Each channel runs a transposed direct form II; two channels run
// side by side in one SSE2 register with the same arithmetic per lane.
class IirFilter
{
public:
    enum Type : int32_t
    {
        lowPass = 0,
        highPass = 1,
        bandPass = 2,
        lowShelf = 3,
        highShelf = 4,
        firstOrderHighPass = 5,
        peak = 6,
        bell = 7 // always matched; centre gain 1 + gain
    };

    explicit IirFilter (int32_t filterType);

    // Sizes the channel filters, designs at spec.sampleRate and clears the state.
    void prepare (const juce::dsp::ProcessSpec& newSpec);
    void reset() noexcept;

    // Designs the coefficients for the stored frequency, q and gain at the given rate.
    void updateCoefficients (double rate) noexcept;

    // Stores a new design and redesigns at the prepared rate, only when something differs.
    // Returns whether a redesign happened.
    bool setDesign (float newFrequencyHz, float newQ, float newGain) noexcept;

    void process (const juce::dsp::AudioBlock<double>& block) noexcept;

    // Runs the filters one after another over the block, sample by sample in one pass (the same
    // result as processing them in turn; two of them, where the processor has AVX2, side by side
    // in one register, the second a sample behind). Filters of the first order or with fewer
    // channels prepared than the block has run in turn.
    static void processChain (IirFilter* const* chain, int count, const juce::dsp::AudioBlock<double>& block) noexcept;

    // Two channels in one register: load the state, step sample by sample, store it again (the
    // store snaps tiny states to zero, as at the end of every block). Second order only, and
    // the filter must have two channels prepared. The step rounds every product on its own, so
    // it gives the same bits inlined into code compiled for a set with fused multiply-adds.
    struct Lanes
    {
        __m128d b0, b1, b2, a1, a2, s1, s2;

        [[gnu::always_inline]] __m128d step (__m128d x) noexcept
        {
            const __m128d y = _mm_add_pd (product (x, b0), s1);
            s1 = _mm_add_pd (_mm_sub_pd (product (x, b1), product (y, a1)), s2);
            s2 = _mm_sub_pd (product (x, b2), product (y, a2));
            return y;
        }

        // a b, which the compiler cannot fuse with the sum it goes into (GCC contracts the plain
        // intrinsics where the target has FMA).
        [[gnu::always_inline]] static __m128d product (__m128d a, __m128d b) noexcept
        {
            __m128d p = _mm_mul_pd (a, b);
#if Z47_X86
            __asm__ ("" : "+x"(p));
#endif
            return p;
        }
    };
    bool canRunLanes() const noexcept { return order == 2 && state.size() >= 2; }
    Lanes loadLanes() noexcept
    {
        designNow();
        const auto* c = coefficients->getRawCoefficients();
        // state[0] and state[1] lie side by side: { s1, s2 } of each channel, a row a register
        const __m128d left = _mm_loadu_pd (state[0].data()), right = _mm_loadu_pd (state[1].data());
        return { _mm_set1_pd (c[0]), _mm_set1_pd (c[1]), _mm_set1_pd (c[2]), _mm_set1_pd (c[3]), _mm_set1_pd (c[4]),
                 _mm_unpacklo_pd (left, right), _mm_unpackhi_pd (left, right) };
    }
    void storeLanes (const Lanes& lanes) noexcept
    {
        // The end-of-block guard on both lanes at once: a state within 1e-8 (or NaN) becomes 0.
        const __m128d above = _mm_set1_pd ((double) 1.0e-8f), below = _mm_set1_pd ((double) -1.0e-8f);
        const auto snap = [&] (__m128d x) {
            return _mm_and_pd (x, _mm_or_pd (_mm_cmplt_pd (x, below), _mm_cmpgt_pd (x, above)));
        };
        const __m128d s1 = snap (lanes.s1), s2 = snap (lanes.s2);
        _mm_storeu_pd (state[0].data(), _mm_unpacklo_pd (s1, s2));
        _mm_storeu_pd (state[1].data(), _mm_unpackhi_pd (s1, s2));
    }

    void setMatched (bool shouldBeMatched) noexcept
    {
        designNow();
        matched = shouldBeMatched;
    }
    bool isMatched() const noexcept { return matched; }
    int32_t getType() const noexcept { return type; }
    float getFrequency() const noexcept { return frequency; }
    float getQ() const noexcept { return q; }
    float getGain() const noexcept { return gain; }
    double getSampleRate() const noexcept { return spec.sampleRate; }

    // Normalised coefficients { b0, b1, b2, a1, a2 } (b2 = a2 = 0 for the first-order type).
    std::array<double, 5> getCoefficients() const noexcept;
    double magnitudeAt (double frequencyHz) const noexcept;

private:
    void designAt (double rate) const noexcept;
    void designMatched (double rate) const noexcept;
    void designNow() const noexcept
    {
        if (designPending)
        {
            designPending = false;
            designAt (spec.sampleRate);
        }
    }
    void processReference (const juce::dsp::AudioBlock<double>& block) noexcept;
    void processChannel (double* data, size_t n, std::array<double, 2>& channelState) const noexcept;
    void processPair (double* left, double* right, size_t n) noexcept;

    juce::dsp::IIR::Coefficients<double>::Ptr coefficients;
    bool cascadesInOneRegister = false; // processChain runs two filters skewed in one AVX2 register
    std::vector<std::array<double, 2>> state; // per channel: the two state words
    size_t order = 2;
    mutable bool designPending = false;
    bool matched = false;
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    int32_t type;
    float frequency = 100.0f; // Hz
    float q = 1.0f;
    float gain = 1.0f; // linear
};

// A new filter of the given type: 100 Hz, q 1, gain 1, not matched, its own coefficient set.
std::unique_ptr<IirFilter> makeIirFilter (int32_t type);

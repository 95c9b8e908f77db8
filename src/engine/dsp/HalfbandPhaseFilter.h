#pragma once

#include "engine/simd/Sse2.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SidechainFilterRun;

// Modified Bessel function of the first kind, order 0 (series sum).
double besselI0 (double x) noexcept;

// Linear-phase half-band low-pass with a Kaiser window; count taps (odd), centre tap 0.5.
std::vector<double> designKaiserHalfband (int count, double beta);

// One phase of a two-phase polyphase half-band filter. Every sample is stored twice in the ring
// so the newest `count` samples are always one contiguous window.
class HalfbandPhaseFilter
{
public:
    // coefficients in natural order; stored reversed.
    void setCoefficients (const std::vector<double>& coefficients);
    void reset() noexcept;

    // Writes x and returns the filter output.
    double step (double x) noexcept
    {
        ring[(std::size_t) pos] = x;
        ring[(std::size_t) (pos + count)] = x;
        if (++pos == count)
            pos = 0;
        return output();
    }

    // Output over the current window without taking a new sample.
    double output() const noexcept
    {
        const double* window = ring.data() + pos;

        if (singleTap)
            return window[singleTapIndex] * singleTapValue;

        const double* h = taps.data();
        double sum = 0.0;

        if (symmetric)
        {
            const int half = count / 2;
            for (int k = 0; k < half; ++k)
                sum += h[k] * (window[k] + window[count - 1 - k]);
            if ((count & 1) != 0)
                sum += h[half] * window[half];
            return sum;
        }

        for (int k = 0; k < count; ++k)
            sum += h[k] * window[k];
        return sum;
    }

    int getTapCount() const noexcept { return count; }
    bool isSingleTap() const noexcept { return singleTap; }
    bool isSymmetric() const noexcept { return symmetric; }

    // The newest getTapCount() samples, oldest first.
    const double* window() const noexcept { return ring.data() + pos; }

    // Makes the window the given samples (oldest first, every `stride`-th value), as if they had
    // been stepped in.
    void setWindow (const double* samples, int stride) noexcept;

    // Taps reversed (first half only is used when symmetric); the single tap's window offset and gain.
    const double* tapData() const noexcept { return taps.data(); }
    int singleTapOffset() const noexcept { return singleTapIndex; }
    double singleTapGain() const noexcept { return singleTapValue; }

private:

    std::vector<double> taps;  // reversed
    std::vector<double> ring;  // 2 x count
    int32_t count = 0;
    int32_t pos = 0;
    int32_t singleTapIndex = 0;
    bool singleTap = false;
    bool symmetric = false;
    double singleTapValue = 0.0;
};

// 1:2 interpolating stage: both phases take each input; phase 0's output comes first.
struct HalfbandUpStage
{
    HalfbandPhaseFilter phase0, phase1;

    // taps of the half-band design; each phase gets its taps doubled.
    void setDesign (const std::vector<double>& design);
    void reset() noexcept { phase0.reset(); phase1.reset(); }

    void process (double x, double& first, double& second) noexcept
    {
        first = phase0.step (x);
        second = phase1.step (x);
    }
};

// 2:1 decimating stage. Even inputs go into phase 0 and produce an output; odd inputs go into
// phase 1 and produce none. The first sample after a reset produces an output.
struct HalfbandDownStage
{
    HalfbandPhaseFilter phase0, phase1;
    bool toggle = false;

    void setDesign (const std::vector<double>& design);
    void reset() noexcept { phase0.reset(); phase1.reset(); toggle = false; }

    // Returns true when y holds a new output sample.
    bool process (double x, double& y) noexcept
    {
        const bool odd = toggle;
        toggle = ! toggle;

        if (odd)
        {
            phase1.step (x);
            return false;
        }

        const double even = phase0.step (x);
        y = phase1.output() + even;
        return true;
    }
};

// Runs half-band stages over whole blocks with both channels side by side, one SIMD lane per
// channel (AVX2 two positions at a time, AVX-512 four, when the processor has it). The SSE2 and
// AVX2 kernels sum the same products in the same order as HalfbandPhaseFilter::output(), so their
// results are identical to the per-sample path. The fused kernels (FMA on 256- or 512-bit
// registers) reorder the sums and fuse the multiply-adds: they differ from the per-sample path by
// rounding only, far below -250 dB of the signal, and like the others give every position the
// same order whatever the block lengths.
// Samples are interleaved pairs: channel 0, channel 1, channel 0, ...
// A cascade uses one slot per stage, so a stage can write straight into the next one's input.
// Between blocks a slot keeps its stages' windows itself and their rings go stale: flush() writes
// them back (before the stages are used sample by sample), invalidate() drops them (after the
// stages are reset). A slot taken by other stages flushes on its own.
class HalfbandStereoBlock
{
public:
    static constexpr int slotCount = 3;

    // out1 null: output pairs interleaved in out; else channel 0 in out, channel 1 in out1.
    using Kernel = void (*) (const HalfbandPhaseFilter&, const double* pairs, int m, double* out,
                             int outStride, double* out1) noexcept;
    // An up stage whose other phase is a single tap in one pass: the dense phase over pairs, the
    // single tap's products of `single` (its window entry of output 0) times gain, written as
    // upRun writes the stage's outputs.
    using UpKernel = void (*) (const HalfbandPhaseFilter& dense, const double* pairs, int m,
                               const double* single, double gain, bool singleFirst, double* out,
                               double* out1, double* copy0, double* copy1) noexcept;
    // The UpKernel that steps a filter run beside its sums, up to goal of the run's samples by
    // its end, a few at each of its blocks of positions.
    using SteppingUpKernel = void (*) (const HalfbandPhaseFilter& dense, const double* pairs, int m,
                                       const double* single, double gain, bool singleFirst, double* out,
                                       double* out1, double* copy0, double* copy1, SidechainFilterRun& run,
                                       int goal) noexcept;
    // A down stage whose other phase is a single tap in one pass: the dense phase plus the single
    // tap's products, written as downRunSplit (out0 non-null) or downRunEvenOdd writes them.
    using DownKernel = void (*) (const HalfbandPhaseFilter& dense, const double* pairs, int m,
                                 const double* single, double gain, double* out0, double* out1,
                                 double* even, double* odd) noexcept;

    // The slots refer to their stages, which a copy would not own.
    HalfbandStereoBlock() = default;
    HalfbandStereoBlock (const HalfbandStereoBlock&) = delete;
    HalfbandStereoBlock& operator= (const HalfbandStereoBlock&) = delete;

    // largestBlock: the most pairs an up stage takes or a down stage gives in one call;
    // largestPhase: the most taps of a phase; upSlots, downSlots: how many slots of each kind
    // get buffers (at most slotCount; up() and down() use slot 0). choice: the widest kernel to
    // use, each cut to what the processor has.
    enum class Kernels
    {
        sse2,  // identical to the per-sample path
        avx2,  // identical to the per-sample path
        fused, // AVX2 with FMA, 16 vector registers
        best   // fused, on 512-bit registers where AVX-512 (F and VL) is
    };
    void prepare (int largestBlock, int largestPhase, int upSlots, int downSlots, Kernels choice = Kernels::best);

    // Pairs every buffer holds beyond the windows and the largest block: a kernel may read that
    // far past its input (and gives out nothing from there).
    static constexpr int slackPairs = 64;

    // Whether this processor runs a fused kernel (what prepare picks by default).
    static bool fusedKernelAvailable() noexcept;

    void flush() noexcept;
    void invalidate() noexcept;

    // The two stages of a call must have the same design. second null: channel 1 is computed
    // on zeros and its stage is left alone.

    // n pairs in, 2n pairs out (phase 0 first), in slot 0. out must not overlap in.
    void up (HalfbandUpStage& first, HalfbandUpStage* second, const double* in, int n, double* out) noexcept;

    // 2m pairs in, m pairs out, in slot 0. out may be in. Off the even grid it goes sample by
    // sample.
    void down (HalfbandDownStage& first, HalfbandDownStage& second, const double* in, int n, double* out) noexcept;

    // Readies an up stage's windows in a slot; returns where its input pairs go.
    double* upInput (HalfbandUpStage& first, HalfbandUpStage* second, int slot) noexcept;
    // Runs the stage over the n pairs placed at upInput into out (2n pairs, not in this slot), or
    // with out1, channel 0 into out and channel 1 into out1 (2n samples each), and with copy0 too
    // the same again into copy0 and copy1 in the same pass. With run, where the kernel can, it
    // steps run up to goal of its samples in the same pass (else run is left as it is).
    void upRun (HalfbandUpStage& first, HalfbandUpStage* second, int slot, int n, double* out,
                double* out1 = nullptr, double* copy0 = nullptr, double* copy1 = nullptr,
                SidechainFilterRun* run = nullptr, int goal = 0) noexcept;
    // Whether upRun steps a filter run in its stages of one dense and one single-tap phase.
    bool stepsFilterRuns() const noexcept { return steppingUpKernel != nullptr; }

    // Readies a down stage's windows in a slot (the stages must be on the even grid); even and
    // odd get where its even and odd input pairs go.
    void downInput (HalfbandDownStage& first, HalfbandDownStage& second, int slot, double*& even,
                    double*& odd) noexcept;

    // Runs the stage over m even and m odd pairs placed at downInput; calls sink (j, y) for the
    // m outputs in order, y holding channel 0 and channel 1. Both channels share the first
    // stage's coefficients.
    template <typename Sink>
    void downRun (HalfbandDownStage& first, int slot, int m, Sink&& sink) noexcept
    {
        const HalfbandPhaseFilter& p0 = first.phase0;
        const HalfbandPhaseFilter& p1 = first.phase1;
        const double* even = downSlots[slot].even.data() + 2;
        const double* odd = downSlots[slot].odd.data();
        double* evenSums = partial.data();
        double* oddSums = partial.data() + 2 * (size_t) capacity;

        // a single-tap phase is taken in the same loop: phase 1 + phase 0 as per sample
        if (p1.isSingleTap())
        {
            kernel (p0, even, m, evenSums, 1, nullptr);
            const double* w = odd + 2 * (size_t) p1.singleTapOffset();
            const __m128d g = _mm_set1_pd (p1.singleTapGain());
            for (int j = 0; j < m; ++j)
                sink (j, _mm_add_pd (_mm_mul_pd (_mm_loadu_pd (w + 2 * j), g), _mm_loadu_pd (evenSums + 2 * j)));
        }
        else if (p0.isSingleTap())
        {
            kernel (p1, odd, m, oddSums, 1, nullptr);
            const double* w = even + 2 * (size_t) p0.singleTapOffset();
            const __m128d g = _mm_set1_pd (p0.singleTapGain());
            for (int j = 0; j < m; ++j)
                sink (j, _mm_add_pd (_mm_loadu_pd (oddSums + 2 * j), _mm_mul_pd (_mm_loadu_pd (w + 2 * j), g)));
        }
        else
        {
            kernel (p0, even, m, evenSums, 1, nullptr);
            kernel (p1, odd, m, oddSums, 1, nullptr);
            for (int j = 0; j < m; ++j)
                sink (j, _mm_add_pd (_mm_loadu_pd (oddSums + 2 * j), _mm_loadu_pd (evenSums + 2 * j)));
        }
        keepDown (slot, m);
    }

    // downRun with the outputs split: channel 0 into out0, channel 1 into out1 (m samples each).
    void downRunSplit (HalfbandDownStage& first, int slot, int m, double* out0, double* out1) noexcept;
    // downRun with the outputs as the next stage's input (from its downInput): even outputs as
    // pairs into even, odd ones into odd (m even).
    void downRunEvenOdd (HalfbandDownStage& first, int slot, int m, double* even, double* odd) noexcept;
    bool downFused (HalfbandDownStage& first, int slot, int m, double* out0, double* out1, double* even,
                    double* odd) noexcept;

    static bool onGrid (const HalfbandDownStage& stage) noexcept { return ! stage.toggle; }
    bool usesWideKernel() const noexcept { return wide; }
    bool usesFusedKernel() const noexcept { return fused; }
    const char* kernelName() const noexcept { return name; }

private:
    // Each buffer starts with its stages' whole windows (the longer phase's for an up stage),
    // followed by the new input.
    struct UpSlot
    {
        std::vector<double> pairs;
        HalfbandUpStage* first = nullptr;
        HalfbandUpStage* second = nullptr;
        bool live = false;
    };
    struct DownSlot
    {
        std::vector<double> even, odd;
        HalfbandDownStage* first = nullptr;
        HalfbandDownStage* second = nullptr;
        bool live = false;
    };

    void flushUp (UpSlot& slot) noexcept;
    void flushDown (DownSlot& slot) noexcept;
    void keepDown (int slot, int m) noexcept;

    UpSlot upSlots[slotCount];
    DownSlot downSlots[slotCount];
    std::vector<double> partial;
    Kernel kernel = nullptr;
    UpKernel upKernel = nullptr;     // where the kernel has one
    SteppingUpKernel steppingUpKernel = nullptr; // the same
    DownKernel downKernel = nullptr; // the same
    int capacity = 0, largestTaps = 0;
    bool wide = false, fused = false;
    const char* name = "";
};

/*
 * Designs half-band filters, splits them into two phases and runs the phases over stereo blocks. A
 * filter on its own keeps its window in a ring, while HalfbandStereoBlock keeps both channels as
 * interleaved pairs in one slot per stage, the old window in front and new input behind it. The
 * caller gets a write position from upInput() or downInput(), fills it and runs the stage, which
 * moves the newest window to the front and marks the slot live. While a slot is live the rings are
 * out of date, and flushing brings them back. prepare() sizes the slots and picks the kernels
 * first.
 */
#include "engine/dsp/HalfbandPhaseFilter.h"

#include "engine/dsp/HalfbandKernelParts.h"
#include "engine/simd/HalfbandKernels.h"
#include "engine/simd/InstructionSets.h"
#include "engine/simd/Sse2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Sums the power series of the modified Bessel function I0, whose terms are the squares of (x/2)^k
// / k!. For x = 2 that is 1 + 1 + 0.25 + 0.0278 + ..., about 2.2796.
double besselI0 (double x) noexcept
{
    constexpr int maxTerms = 40;
    const double half = x * 0.5;
    double sum = 1.0;
    double power = 1.0; // (x/2)^k / k!

    for (int k = 1; k <= maxTerms; ++k)
    {
        // Growing the power term by term avoids a separate factorial, which would become huge.
        power *= half / (double) k;
        const double term = power * power;
        sum += term;
        // A term this small no longer changes a double sum. For x = 10 the loop ends at k = 25,
        // well inside the limit of 40.
        if (term < 1.0e-18 * sum)
            break;
    }
    return sum;
}

// A windowed sinc with its cutoff at a quarter of the sample rate, meant for odd counts. With 199
// taps the centre is index 99, so the even indices hold the odd offsets and phase 0 is dense,
// while phase 1 has just the centre tap. With 97 or 49 taps the centre index is even and the roles
// swap, so code that uses the phases must handle both cases.
std::vector<double> designKaiserHalfband (int count, double beta)
{
    std::vector<double> taps ((size_t) std::max (count, 0), 0.0);
    if (count <= 0)
        return taps;

    const int c = (count - 1) / 2;
    const double pi = 3.14159265358979323846;
    const double norm = besselI0 (beta);
    // A single tap would otherwise divide by zero below.
    const double span = count > 1 ? (double) (count - 1) : 1.0;

    for (int i = -c; i <= c; ++i)
    {
        // Even offsets other than the centre stay exactly 0.0 instead of a sine's rounding
        // residue; setCoefficients() needs that to recognise a single-tap phase. Offset 1 gives
        // 0.3183 and offset 3 gives -0.1061.
        double ideal = 0.0;
        if (i == 0)
            ideal = 0.5;
        else if ((i & 1) != 0)
            ideal = std::sin (i * pi * 0.5) / (i * pi);

        // e runs from -1 at the first tap through 0 at the centre to 1 at the last. The max keeps
        // rounding from handing a negative number to the square root.
        const double e = (double) (c + i) * 2.0 / span - 1.0;
        const double window = besselI0 (beta * std::sqrt (std::max (1.0 - e * e, 0.0))) / norm;
        taps[(size_t) (c + i)] = window * ideal;
    }
    return taps;
}

void HalfbandPhaseFilter::setCoefficients (const std::vector<double>& coefficients)
{
    count = (int32_t) coefficients.size();
    // The taps are stored reversed, so tap k multiplies window entry k with the oldest sample
    // first. The ring has twice the length so that a full window can be read in one piece from any
    // position.
    taps.assign (coefficients.rbegin(), coefficients.rend());
    ring.assign ((size_t) count * 2, 0.0);
    pos = 0;

    int nonZero = 0;
    double largest = 0.0;
    for (int k = 0; k < count; ++k)
    {
        largest = std::max (largest, std::abs (taps[(size_t) k]));
        // Counts the taps that matter and remembers the last one, which is the right index if it
        // is the sole one.
        if (std::abs (taps[(size_t) k]) > 1.0e-300)
        {
            ++nonZero;
            singleTapIndex = k;
        }
    }

    // A phase with one tap is worked out as a single product by the kernels. An all-zero phase
    // does not count as one.
    singleTap = nonZero == 1;
    singleTapValue = singleTap ? taps[(size_t) singleTapIndex] : 0.0;
    if (! singleTap)
        singleTapIndex = 0;

    // Mirrored taps of the window formula agree to rounding, not bit for bit.
    symmetric = false;
    // Symmetry lets the kernels add mirrored samples first and multiply once, so 100 taps cost 50
    // products. Filters of up to 7 taps and single-tap ones keep the plain sum, and a single-tap
    // phase is therefore not marked symmetric.
    if (! singleTap && count > 7)
    {
        symmetric = true;
        const double tolerance = 1.0e-12 * largest;
        for (int k = 0; k < count / 2; ++k)
            if (std::abs (taps[(size_t) k] - taps[(size_t) (count - 1 - k)]) > tolerance)
                symmetric = false;
    }
}

void HalfbandPhaseFilter::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0);
    pos = 0;
}

namespace
{
// Takes every second tap: from a 199-tap design, first = 0 gives 100 taps and first = 1 gives 99.
std::vector<double> phaseTaps (const std::vector<double>& design, size_t first, double gain)
{
    std::vector<double> out;
    for (size_t k = first; k < design.size(); k += 2)
        out.push_back (design[k] * gain);
    return out;
}
} // namespace

void HalfbandUpStage::setDesign (const std::vector<double>& design)
{
    // Each phase sums to about 0.5, so the gain of 2 keeps the level when the rate doubles. The
    // centre tap of 0.5 becomes 1.0, which passes the delayed input through.
    phase0.setCoefficients (phaseTaps (design, 0, 2.0));
    phase1.setCoefficients (phaseTaps (design, 1, 2.0));
}

void HalfbandDownStage::setDesign (const std::vector<double>& design)
{
    // Here both phases add into one output, 0.5 + 0.5, so no extra gain is needed.
    phase0.setCoefficients (phaseTaps (design, 0, 1.0));
    phase1.setCoefficients (phaseTaps (design, 1, 1.0));
    toggle = false;
}

// Expects count samples, oldest first. A stride of 2 picks one channel out of interleaved pairs.
// Both halves of the ring are written because a window that starts past 0 reaches into the second
// one.
void HalfbandPhaseFilter::setWindow (const double* samples, int stride) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const double x = samples[(size_t) k * (size_t) stride];
        ring[(size_t) k] = x;
        ring[(size_t) (k + count)] = x;
    }
    pos = 0;
}

//==============================================================================
namespace
{
using namespace halfbandKernels;
}

// Window of position j starts at pair j of `pairs`; output j goes to pair j * outStride of out,
// or with out1, channel 0 to sample j * outStride of out and channel 1 to the same of out1.
void halfbandKernels::kernelSse2 (const HalfbandPhaseFilter& f, const double* pairs, int m, double* out, int outStride,
                                  double* out1) noexcept
{
    // The m positions read m + count - 1 pairs in total, so the caller must have that many in
    // place.
    const int count = f.getTapCount();
    const double* h = f.tapData();
    const size_t step = outputStep (outStride, out1);

    if (f.isSingleTap())
    {
        const __m128d value = _mm_set1_pd (f.singleTapGain());
        // Points at the one entry that counts in the first window; each later position finds its
        // own one pair further on.
        const double* w = pairs + 2 * f.singleTapOffset();
        for (int j = 0; j < m; ++j)
            put (out, out1, step * (size_t) j, _mm_mul_pd (_mm_loadu_pd (w + 2 * j), value));
        return;
    }

    const bool symmetric = f.isSymmetric();
    int j = 0;
    if (symmetric)
    {
        // four positions at once: independent sums, each in the per-sample order
        const int half = count / 2;
        // Neighbouring windows are one pair apart, hence the offsets of 2, 4 and 6 doubles. With m
        // = 10, two rounds cover eight positions and the loop at the end takes the other two.
        for (; j + 4 <= m; j += 4)
        {
            const double* w = pairs + 2 * j;
            __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();
            for (int k = 0; k < half; ++k)
            {
                const __m128d tap = _mm_set1_pd (h[k]);
                const double* lo = w + 2 * k;
                const double* hi = w + 2 * (count - 1 - k);
                s0 = _mm_add_pd (s0, _mm_mul_pd (tap, _mm_add_pd (_mm_loadu_pd (lo), _mm_loadu_pd (hi))));
                s1 = _mm_add_pd (s1, _mm_mul_pd (tap, _mm_add_pd (_mm_loadu_pd (lo + 2), _mm_loadu_pd (hi + 2))));
                s2 = _mm_add_pd (s2, _mm_mul_pd (tap, _mm_add_pd (_mm_loadu_pd (lo + 4), _mm_loadu_pd (hi + 4))));
                s3 = _mm_add_pd (s3, _mm_mul_pd (tap, _mm_add_pd (_mm_loadu_pd (lo + 6), _mm_loadu_pd (hi + 6))));
            }
            // The middle tap of an odd count has no mirror image and is added once.
            if ((count & 1) != 0)
            {
                const __m128d tap = _mm_set1_pd (h[half]);
                const double* mid = w + 2 * half;
                s0 = _mm_add_pd (s0, _mm_mul_pd (tap, _mm_loadu_pd (mid)));
                s1 = _mm_add_pd (s1, _mm_mul_pd (tap, _mm_loadu_pd (mid + 2)));
                s2 = _mm_add_pd (s2, _mm_mul_pd (tap, _mm_loadu_pd (mid + 4)));
                s3 = _mm_add_pd (s3, _mm_mul_pd (tap, _mm_loadu_pd (mid + 6)));
            }
            const size_t at = step * (size_t) j;
            put (out, out1, at, s0);
            put (out, out1, at + step, s1);
            put (out, out1, at + 2 * step, s2);
            put (out, out1, at + 3 * step, s3);
        }
    }
    // Takes the positions left over, and all of them when the taps are not symmetric.
    for (; j < m; ++j)
        put (out, out1, step * (size_t) j, outputPair (h, count, symmetric, pairs + 2 * j));
}

namespace
{
#if Z47_X86
// hasAvx2() and hasFma() ask for the same width, so the fused kernels are available wherever the
// plain wide ones are.
bool hasAvx2() noexcept { return simd::has (simd::Width::avx2); }
bool hasFma() noexcept { return simd::has (simd::Width::avx2); }
bool hasAvx512vl() noexcept { return simd::has (simd::Width::avx512); }
#else
bool hasAvx2() noexcept { return false; }
bool hasFma() noexcept { return false; }
bool hasAvx512vl() noexcept { return false; }
#endif

// Interleaves the window entries [from, from + n) of a stage's phase into pairs; a null
// filter gives zeros in its lane.
void loadLane (const HalfbandPhaseFilter* f, int lane, int from, int n, double* pairs) noexcept
{
    const double* w = f != nullptr ? f->window() + from : nullptr;
    for (int i = 0; i < n; ++i)
        pairs[2 * i + lane] = w != nullptr ? w[i] : 0.0;
}
} // namespace

bool HalfbandStereoBlock::fusedKernelAvailable() noexcept
{
    return hasFma();
}

void HalfbandStereoBlock::prepare (int largestBlock, int largestPhase, int upSlotCount, int downSlotCount,
                                   Kernels choice)
{
    capacity = std::max (1, largestBlock);
    largestTaps = std::max (1, largestPhase);
    // A slot must hold the longest window and a whole block behind it. A block of 1024 and a phase
    // of 100 need 1125 pairs plus the slack, at two doubles a pair.
    const size_t pairs = (size_t) capacity + (size_t) largestTaps + 1 + (size_t) slackPairs;
    for (int slot = 0; slot < slotCount; ++slot)
    {
        // Slots past the given counts get empty buffers and must not be run.
        const size_t up = slot < upSlotCount ? 2 * pairs : 0;
        const size_t down = slot < downSlotCount ? 2 * pairs : 0;
        upSlots[slot].pairs.assign (up, 0.0);
        downSlots[slot].even.assign (down, 0.0);
        downSlots[slot].odd.assign (down, 0.0);
    }
    partial.assign (4 * (size_t) capacity, 0.0);
    // History held in the slots is lost here without being written back. A caller that wants to
    // keep it has to flush before preparing again.
    invalidate();
    // Each level requires the one below it: `fused` needs `wide`, and `wide512` needs `fused` and
    // the choice `best`. On a machine with AVX2 but no AVX-512, `best` ends up as the fused
    // kernel.
    wide = choice != Kernels::sse2 && hasAvx2();
    fused = wide && (choice == Kernels::fused || choice == Kernels::best) && hasFma();
    const bool wide512 = fused && choice == Kernels::best && hasAvx512vl();
#if Z47_X86
    kernel = wide512 ? &kernelFma512 : fused ? &kernelFma : wide ? &kernelAvx2 : &kernelSse2;
    // A null pointer here is a normal state: upRun() and downFused() test for it and take the
    // general route.
    upKernel = wide512 ? &upKernelFma512 : fused ? &upKernelFma : nullptr;
    steppingUpKernel = fused && ! wide512 ? &upKernelFmaStepping : nullptr;
    downKernel = wide512 ? &downKernelFma512 : fused ? &downKernelFma : nullptr;
#else
    kernel = &kernelSse2;
    upKernel = nullptr;
    steppingUpKernel = nullptr;
    downKernel = nullptr;
#endif
    name = wide512 ? "fused avx512" : fused ? "fused" : wide ? "avx2" : "sse2";
}

// Unlike flush(), this writes nothing back, so the rings are what the next block loads from.
void HalfbandStereoBlock::invalidate() noexcept
{
    for (auto& slot : upSlots)
    {
        slot.first = slot.second = nullptr;
        slot.live = false;
    }
    for (auto& slot : downSlots)
    {
        slot.first = slot.second = nullptr;
        slot.live = false;
    }
}

namespace
{
// Both phases of an up stage hold the same input history; the longer one carries it.
const HalfbandPhaseFilter& longerPhase (const HalfbandUpStage& stage) noexcept
{
    return stage.phase0.getTapCount() >= stage.phase1.getTapCount() ? stage.phase0 : stage.phase1;
}
} // namespace

// Hands the history back to the rings of one or two stages. A slot that is not live is skipped, as
// its pairs may be older than the rings.
void HalfbandStereoBlock::flushUp (UpSlot& slot) noexcept
{
    if (! slot.live)
        return;
    const int longest = longerPhase (*slot.first).getTapCount();
    const double* buffer = slot.pairs.data();
    for (HalfbandUpStage* stage : { slot.first, slot.second })
    {
        if (stage == nullptr)
            continue;
        const int lane = stage == slot.first ? 0 : 1;
        // Both phases end at the same newest sample, so the shorter one starts later: with 100 and
        // 99 taps, phase 1 begins at pair 1. The lane added to the address selects the channel.
        stage->phase0.setWindow (buffer + 2 * (size_t) (longest - stage->phase0.getTapCount()) + lane, 2);
        stage->phase1.setWindow (buffer + 2 * (size_t) (longest - stage->phase1.getTapCount()) + lane, 2);
    }
    slot.live = false;
}

// The phases have buffers of their own here, so both windows start at the front and need no
// offset.
void HalfbandStereoBlock::flushDown (DownSlot& slot) noexcept
{
    if (! slot.live)
        return;
    slot.first->phase0.setWindow (slot.even.data(), 2);
    slot.second->phase0.setWindow (slot.even.data() + 1, 2);
    slot.first->phase1.setWindow (slot.odd.data(), 2);
    slot.second->phase1.setWindow (slot.odd.data() + 1, 2);
    slot.live = false;
}

void HalfbandStereoBlock::flush() noexcept
{
    for (auto& slot : upSlots)
        flushUp (slot);
    for (auto& slot : downSlots)
        flushDown (slot);
}

// Returns the place for the new pairs, right behind the history. The caller writes up to the
// prepared block there and then calls upRun() with the same stages and slot.
double* HalfbandStereoBlock::upInput (HalfbandUpStage& first, HalfbandUpStage* second, int slotIndex) noexcept
{
    UpSlot& slot = upSlots[slotIndex];
    const int longest = longerPhase (first).getTapCount();
    // Going from mono to stereo or back changes `second`, which also ends up here: the old stages
    // get their history back before the slot is loaded anew.
    if (slot.live && (slot.first != &first || slot.second != second))
        flushUp (slot);

    if (! slot.live)
    {
        // the stages may sit in another slot: their rings must be current
        for (auto& other : upSlots)
            if (other.live && (other.first == &first || (second != nullptr && other.second == second)))
                flushUp (other);
        double* buffer = slot.pairs.data();
        loadLane (&longerPhase (first), 0, 0, longest, buffer);
        loadLane (second != nullptr ? &longerPhase (*second) : nullptr, 1, 0, longest, buffer);
        slot.first = &first;
        slot.second = second;
    }
    return slot.pairs.data() + 2 * (size_t) longest;
}

void HalfbandStereoBlock::upRun (HalfbandUpStage& first, HalfbandUpStage* second, int slotIndex, int n,
                                 double* out, double* out1, double* copy0, double* copy1, SidechainFilterRun* run,
                                 int goal) noexcept
{
    // Copies exist just for the split layout, and both must be given or neither is written.
    if (out1 == nullptr || copy1 == nullptr)
        copy0 = copy1 = nullptr;
    n = std::min (n, capacity);
    if (n <= 0)
        return;

    UpSlot& slot = upSlots[slotIndex];
    const int c0 = first.phase0.getTapCount(), c1 = first.phase1.getTapCount();
    const int longest = std::max (c0, c1);
    double* buffer = slot.pairs.data();
    // This is the usual half-band case, one dense phase and one with the centre tap alone.
    if (first.phase0.isSingleTap() != first.phase1.isSingleTap())
    {
        // the dense phase into partial, then both phases out together (or in one pass where the
        // kernel can): the single tap is the same product as in the kernels
        const bool singleFirst = first.phase0.isSingleTap();
        const HalfbandPhaseFilter& single = singleFirst ? first.phase0 : first.phase1;
        const HalfbandPhaseFilter& dense = singleFirst ? first.phase1 : first.phase0;
        // The extra pair is there because the first output already includes the first new input.
        // With a longest phase of 100, the dense window covers pairs 1 to 100, and pair 100 is the
        // first new one.
        const double* denseWindow = buffer + 2 * (size_t) (longest - dense.getTapCount() + 1);
        // With 99 taps and the single tap at 49 this is pair 100 - 99 + 1 + 49 = 51, which is 49
        // inputs before the newest one.
        const double* w = buffer + 2 * (size_t) (longest - single.getTapCount() + 1 + single.singleTapOffset());
        // This branch alone advances `run` along with the filter; the others leave it untouched.
        if (run != nullptr && steppingUpKernel != nullptr && dense.isSymmetric())
        {
            steppingUpKernel (dense, denseWindow, n, w, single.singleTapGain(), singleFirst, out, out1, copy0, copy1,
                              *run, goal);
        }
        else if (upKernel != nullptr && dense.isSymmetric())
        {
            upKernel (dense, denseWindow, n, w, single.singleTapGain(), singleFirst, out, out1, copy0, copy1);
        }
        else
        {
            double* sums = partial.data();
            kernel (dense, denseWindow, n, sums, 1, nullptr);
            const __m128d gain = _mm_set1_pd (single.singleTapGain());
            for (int j = 0; j < n; ++j)
            {
                const __m128d d = _mm_loadu_pd (sums + 2 * j);
                const __m128d t = _mm_mul_pd (_mm_loadu_pd (w + 2 * j), gain);
                // Phase 0 comes first in time, so singleFirst decides which of the two results
                // leads.
                putUp (out, out1, copy0, copy1, j, singleFirst ? t : d, singleFirst ? d : t);
            }
        }
    }
    else if (out1 != nullptr)
    {
        // A stride of 2 leaves a gap after every sample, and phase 1 fills the gaps from out + 1.
        kernel (first.phase0, buffer + 2 * (size_t) (longest - c0 + 1), n, out, 2, out1);
        kernel (first.phase1, buffer + 2 * (size_t) (longest - c1 + 1), n, out + 1, 2, out1 + 1);
        if (copy0 != nullptr)
        {
            std::copy (out, out + 2 * (size_t) n, copy0);
            std::copy (out1, out1 + 2 * (size_t) n, copy1);
        }
    }
    else
    {
        // In the interleaved layout the gaps are whole pairs, so phase 1 starts two doubles in.
        kernel (first.phase0, buffer + 2 * (size_t) (longest - c0 + 1), n, out, 2, nullptr);
        kernel (first.phase1, buffer + 2 * (size_t) (longest - c1 + 1), n, out + 2, 2, nullptr);
    }

    // the newest windows move to the front for the next block
    std::memmove (buffer, buffer + 2 * (size_t) n, sizeof (double) * 2 * (size_t) longest);
    // From here on the pairs hold the history, and the stages' rings stay behind until the slot is
    // flushed.
    slot.first = &first;
    slot.second = second;
    slot.live = true;
}

void HalfbandStereoBlock::up (HalfbandUpStage& first, HalfbandUpStage* second, const double* in, int n,
                              double* out) noexcept
{
    // The count is cut before the copy, since upRun() limits it too late to protect the slot.
    n = std::min (n, capacity);
    if (n <= 0)
        return;
    double* target = upInput (first, second, 0);
    std::copy (in, in + 2 * (size_t) n, target);
    upRun (first, second, 0, n, out);
}

void HalfbandStereoBlock::downInput (HalfbandDownStage& first, HalfbandDownStage& second, int slotIndex,
                                     double*& even, double*& odd) noexcept
{
    DownSlot& slot = downSlots[slotIndex];
    const int c0 = first.phase0.getTapCount(), c1 = first.phase1.getTapCount();
    if (slot.live && (slot.first != &first || slot.second != &second))
        flushDown (slot);

    if (! slot.live)
    {
        // These stages may still be live in another slot. Loading from their rings before that
        // slot is flushed would bring in old samples.
        for (auto& other : downSlots)
            if (other.live && (other.first == &first || other.second == &second))
                flushDown (other);
        // phase 0's whole window, then the even inputs; phase 1's, then the odd inputs
        loadLane (&first.phase0, 0, 0, c0, slot.even.data());
        loadLane (&second.phase0, 1, 0, c0, slot.even.data());
        loadLane (&first.phase1, 0, 0, c1, slot.odd.data());
        loadLane (&second.phase1, 1, 0, c1, slot.odd.data());
        slot.first = &first;
        slot.second = &second;
    }
    // The even inputs follow phase 0's window and the odd ones phase 1's; the two windows can
    // differ in length by one pair.
    even = slot.even.data() + 2 * (size_t) c0;
    odd = slot.odd.data() + 2 * (size_t) c1;
}

// Must run after the outputs are computed, as it shifts away the oldest m pairs of both buffers.
// The ranges overlap when m is smaller than the window, hence memmove.
void HalfbandStereoBlock::keepDown (int slotIndex, int m) noexcept
{
    DownSlot& slot = downSlots[slotIndex];
    const int c0 = slot.first->phase0.getTapCount(), c1 = slot.first->phase1.getTapCount();
    std::memmove (slot.even.data(), slot.even.data() + 2 * (size_t) m, sizeof (double) * 2 * (size_t) c0);
    std::memmove (slot.odd.data(), slot.odd.data() + 2 * (size_t) m, sizeof (double) * 2 * (size_t) c1);
    slot.live = true;
}

void HalfbandStereoBlock::down (HalfbandDownStage& first, HalfbandDownStage& second, const double* in, int n,
                                double* out) noexcept
{
    // Two input pairs make one output, so the limit is twice the block capacity.
    n = std::min (n, 2 * capacity);
    if (n <= 0)
        return;

    // An odd count or a stage in the middle of a pair does not fit the split into even and odd
    // inputs. The flush leaves the slots not live, so the next block loads what the rings hold
    // after this loop.
    if (! onGrid (first) || ! onGrid (second) || (n & 1) != 0)
    {
        // the stages must be current before they go sample by sample
        for (auto& slot : downSlots)
            if (slot.live && (slot.first == &first || slot.second == &second))
                flushDown (slot);
        int produced = 0;
        for (int i = 0; i < n; ++i)
        {
            double y0 = 0.0, y1 = 0.0;
            const bool a = first.process (in[2 * i], y0);
            const bool b = second.process (in[2 * i + 1], y1);
            if (a || b)
            {
                out[2 * produced] = y0;
                out[2 * produced + 1] = y1;
                ++produced;
            }
        }
        return;
    }

    const int m = n / 2;
    double* even = nullptr;
    double* odd = nullptr;
    downInput (first, second, 0, even, odd);
    for (int j = 0; j < m; ++j)
    {
        // Pair 2j of the input is even and pair 2j + 1 is odd; for j = 1 those are doubles 4 and
        // 5, then 6 and 7.
        even[2 * j] = in[4 * j];
        even[2 * j + 1] = in[4 * j + 1];
        odd[2 * j] = in[4 * j + 2];
        odd[2 * j + 1] = in[4 * j + 3];
    }
    downRun (first, 0, m, [out] (int j, __m128d y) { _mm_storeu_pd (out + 2 * j, y); });
}

// With a single-tap phase and a kernel that takes it in the same pass, the dense phase's sums go
// straight out (into out0/out1, or as the next stage's even/odd input); false where that kernel
// does not apply.
bool HalfbandStereoBlock::downFused (HalfbandDownStage& first, int slot, int m, double* out0, double* out1,
                                     double* nextEven, double* nextOdd) noexcept
{
    const HalfbandPhaseFilter& p0 = first.phase0;
    const HalfbandPhaseFilter& p1 = first.phase1;
    // Exactly one phase must be single-tap. As such a phase is not marked symmetric, the symmetric
    // one is then the dense one.
    if (downKernel == nullptr || p0.isSingleTap() == p1.isSingleTap() || ! (p0.isSymmetric() || p1.isSymmetric()))
        return false;

    // An output falls due at its even input. The even window therefore starts one pair later, to
    // take that input in, while the odd window ends with the odd input before it.
    const double* even = downSlots[slot].even.data() + 2;
    const double* odd = downSlots[slot].odd.data();
    // Which phase is dense depends on the design: phase 0 for 199 taps, phase 1 for 97 and 49.
    if (p1.isSingleTap())
        downKernel (p0, even, m, odd + 2 * (size_t) p1.singleTapOffset(), p1.singleTapGain(), out0, out1, nextEven,
                    nextOdd);
    else
        downKernel (p1, odd, m, even + 2 * (size_t) p0.singleTapOffset(), p0.singleTapGain(), out0, out1, nextEven,
                    nextOdd);
    keepDown (slot, m);
    return true;
}

void HalfbandStereoBlock::downRunSplit (HalfbandDownStage& first, int slot, int m, double* out0, double* out1) noexcept
{
    // A false result means nothing was written or moved, so downRun() starts from the same
    // windows.
    if (downFused (first, slot, m, out0, out1, nullptr, nullptr))
        return;
    downRun (first, slot, m, [out0, out1] (int j, __m128d y) {
        _mm_storel_pd (out0 + j, y);
        _mm_storeh_pd (out1 + j, y);
    });
}

void HalfbandStereoBlock::downRunEvenOdd (HalfbandDownStage& first, int slot, int m, double* nextEven,
                                          double* nextOdd) noexcept
{
    if (downFused (first, slot, m, nullptr, nullptr, nextEven, nextOdd))
        return;
    downRun (first, slot, m, [nextEven, nextOdd] (int j, __m128d y) {
        // Outputs alternate between the next stage's buffers and j & ~1 is the offset in doubles:
        // 0 and 1 go to the first pair of even and odd, 2 and 3 to the second.
        _mm_storeu_pd (((j & 1) != 0 ? nextOdd : nextEven) + (j & ~1), y);
    });
}

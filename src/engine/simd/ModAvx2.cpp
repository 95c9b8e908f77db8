// MOD saturation's AVX2 kernels with FMA (see ModKernels.h) and the two-channel call that runs on
// them.
#include "engine/simd/ModKernels.h"

#include "engine/dsp/ModSaturation.h"
#include "engine/dsp/Shapers.h"
#include "engine/simd/ShapersAvx2.h"
#include "engine/simd/Sse2.h"
#include "engine/simd/WideTarget.h"

#include <algorithm>

#if Z47_X86
Z47_WIDE_BEGIN (Z47_WIDE_AVX2_FMA)
namespace
{
namespace lanes
{
#define Z47_LANES_WIDTH 256
#define Z47_LANES_FMA 1
#include "engine/simd/WideLanes.h"
namespace shaperLanes = shapers::avx2;
#include "engine/simd/ModLanes.h"
} // namespace lanes

// Samples to a chunk of the two-channel call: one eight-lane pass group, so that even a short call
// has several chunks whose drives step alongside the one-poles of the chunk before.
constexpr int pairChunk = 16;
} // namespace

void modKernels::sineChainsAvx2 (double* h, const double* x, const double* sine, int count) noexcept
{
    for (int i = 0; i < count; i += 4)
        _mm256_store_pd (h + i, shapers::avx2::sineShaper (_mm256_mul_pd (_mm256_load_pd (x + i), _mm256_load_pd (sine + i))));
}

void modKernels::modShapersAvx2 (const double* drive, const double* left, const double* right, int n, double* hs,
                                 double* ls, int registers, double clipPerDb, double sinePerDb) noexcept
{
    lanes::modShapers<__m256d> (drive, left, right, n, hs, ls, registers, clipPerDb, sinePerDb);
}

namespace
{
// The drives of both channels, a lane each, stepped as advanceDrive steps them (the division by
// the ramp length as a product, off by an ulp at most). Three cases where both channels take the
// same branch of the general step, which the general step gives as they are written here, skip
// the rest of it:
// - both reduce: both ramps restart toward the reductions, and none lands (the length exceeds
//   one), so the drive is current + (d - current) / L alone;
// - neither reduces, both ramps fall toward 0 and neither lands now: current + step;
// - neither reduces and both drives rest at 0: nothing moves.
struct PairDrive
{
    __m128d current, target, step, remaining;
    __m128d length, lengthLessOne, inverseLength;
    bool shortRamp;

    [[gnu::always_inline]] void advance (const float* gainsLeft, const float* gainsRight, int i,
                                         double* drive) noexcept
    {
        using shapers::avx2::unfused;
        const __m128d minimum = _mm_set1_pd (ModSaturation::minReductionDb), maximum = _mm_set1_pd (ModSaturation::maxReductionDb);
        const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd (1.0);
        const __m128d r = _mm_set_pd (-(double) gainsRight[i], -(double) gainsLeft[i]);
        const __m128d on = _mm_cmpgt_pd (r, minimum);
        const int reducing = _mm_movemask_pd (on);
        if (reducing == 3 && ! shortRamp)
        {
            target = _mm_min_pd (r, maximum);
            step = unfused (_mm_mul_pd (_mm_sub_pd (target, current), inverseLength));
            current = _mm_add_pd (current, step);
            remaining = lengthLessOne;
            _mm_store_pd (drive + 2 * i, current);
            return;
        }
        if (reducing == 0 && _mm_movemask_pd (_mm_cmpeq_pd (target, zero)) == 3)
        {
            if (_mm_movemask_pd (_mm_cmpgt_pd (remaining, one)) == 3)
            {
                current = _mm_add_pd (current, step);
                remaining = _mm_sub_pd (remaining, one);
                _mm_store_pd (drive + 2 * i, current);
                return;
            }
            if (_mm_movemask_pd (_mm_cmpeq_pd (remaining, zero)) == 3)
            {
                _mm_store_pd (drive + 2 * i, current);
                return;
            }
        }
        const __m128d release = _mm_andnot_pd (on, _mm_cmpneq_pd (target, zero));
        const __m128d restart = _mm_or_pd (on, release);
        const __m128d newTarget = _mm_and_pd (on, _mm_min_pd (r, maximum));
        target = _mm_blendv_pd (target, newTarget, restart);
        step = _mm_blendv_pd (step, _mm_mul_pd (_mm_sub_pd (newTarget, current), inverseLength), restart);
        remaining = _mm_blendv_pd (remaining, length, restart);
        const __m128d active = _mm_cmpgt_pd (remaining, zero);
        remaining = _mm_sub_pd (remaining, _mm_and_pd (active, one));
        const __m128d landing = _mm_and_pd (active, _mm_cmpeq_pd (remaining, zero));
        current = _mm_blendv_pd (current, _mm_add_pd (current, step), active);
        current = _mm_blendv_pd (current, target, landing);
        _mm_store_pd (drive + 2 * i, current);
    }
};

// The DC one-poles of both channels, a lane each, and the output, rounded as the reference rounds them.
struct PairOutput
{
    __m128d state, p, q, sineGain;

    [[gnu::always_inline]] void step (const double* hs, const double* ls, int i, double* left,
                                      double* right) noexcept
    {
        using shapers::avx2::unfused;
        const __m128d h = _mm_load_pd (hs + 2 * i);
        state = _mm_add_pd (unfused (_mm_mul_pd (q, h)), unfused (_mm_mul_pd (p, state)));
        const __m128d y = _mm_add_pd (unfused (_mm_mul_pd (_mm_sub_pd (h, state), sineGain)), _mm_load_pd (ls + 2 * i));
        _mm_storel_pd (left + i, y);
        _mm_storeh_pd (right + i, y);
    }
};
} // namespace

// Chunk by chunk: the drives of a chunk first, then its clip stages and sine chains, then its DC
// one-poles, with the drives of the next chunk stepping in the same loop (their chains are
// independent, so their latencies overlap).
void ModSaturation::processPairAvx2 (double* left, double* right, const float* gainsLeft,
                                     const float* gainsRight, int numSamples) noexcept
{
    constexpr int lanes = 2 * pairChunk + 8 * modKernels::modGroup;
    alignas (32) double driveA[lanes], driveB[lanes], hs[lanes], ls[lanes];
    double *drive = driveA, *nextDrive = driveB;

    auto& c0 = channels[0];
    auto& c1 = channels[1];
    const __m128d length = _mm_set1_pd ((double) rampLength);
    PairDrive d { _mm_set_pd (c1.current, c0.current), _mm_set_pd (c1.target, c0.target), _mm_set_pd (c1.step, c0.step),
                  _mm_set_pd ((double) c1.remaining, (double) c0.remaining), length, _mm_sub_pd (length, _mm_set1_pd (1.0)),
                  _mm_set1_pd (1.0 / (double) rampLength), rampLength <= 1 };
    PairOutput out { _mm_set_pd (c1.dcState, c0.dcState), _mm_set1_pd (pole), _mm_set1_pd (1.0 - pole), _mm_set1_pd (sineMix) };

    for (int i = 0, n = std::min (pairChunk, numSamples); i < n; ++i)
        d.advance (gainsLeft, gainsRight, i, drive);
    for (int offset = 0; offset < numSamples; offset += pairChunk)
    {
        const int n = std::min (pairChunk, numSamples - offset);
        const int next = offset + pairChunk;
        const int nextN = std::max (0, std::min (pairChunk, numSamples - next));
        const int group = use512 ? 2 * modKernels::modGroup : modKernels::modGroup; // four-lane registers to a pass group
        const int registers = ((n + 1) / 2 + group - 1) / group * group;
        for (int i = 2 * n; i < 4 * registers; ++i) // pad the last group
            drive[i] = 0.0;
        if (use512)
            modKernels::modShapersAvx512 (drive, left + offset, right + offset, n, hs, ls, registers, clipPerDb, sinePerDb);
        else
            modKernels::modShapersAvx2 (drive, left + offset, right + offset, n, hs, ls, registers, clipPerDb, sinePerDb);

        const int both = std::min (n, nextN);
        for (int i = 0; i < both; ++i)
        {
            out.step (hs, ls, i, left + offset, right + offset);
            d.advance (gainsLeft + next, gainsRight + next, i, nextDrive);
        }
        for (int i = both; i < n; ++i)
            out.step (hs, ls, i, left + offset, right + offset);
        for (int i = both; i < nextN; ++i)
            d.advance (gainsLeft + next, gainsRight + next, i, nextDrive);
        std::swap (drive, nextDrive);
    }

    _mm_storel_pd (&c0.current, d.current);
    _mm_storeh_pd (&c1.current, d.current);
    _mm_storel_pd (&c0.target, d.target);
    _mm_storeh_pd (&c1.target, d.target);
    _mm_storel_pd (&c0.step, d.step);
    _mm_storeh_pd (&c1.step, d.step);
    c0.remaining = (int32_t) _mm_cvtsd_f64 (d.remaining);
    c1.remaining = (int32_t) _mm_cvtsd_f64 (_mm_unpackhi_pd (d.remaining, d.remaining));
    _mm_storel_pd (&c0.dcState, out.state);
    _mm_storeh_pd (&c1.dcState, out.state);
}
Z47_WIDE_END
#endif

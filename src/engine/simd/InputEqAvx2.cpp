// The input EQ's steady run with AVX2 (see InputEqKernels.h).
#include "engine/simd/InputEqKernels.h"

#include "engine/simd/IirQuadLanes.h"
#include "engine/simd/Sse2.h"
#include "engine/simd/WideTarget.h"
#include "engine/stages/InputEqBands.h"

#if Z47_HAS_IIR_QUAD_LANES
Z47_WIDE_BEGIN (Z47_WIDE_AVX2)
namespace inputEqKernels
{
using namespace inputEqBands;
using iirquad::QuadLanes, iirquad::join, iirquad::lowHalf, iirquad::highHalf, iirquad::splitStates;

// Both band-passes take the raw input, while the bands themselves are chained: the second works on
// the first's output. Samples are overwritten in place, and state carries the filters into the
// next call.
template <int type1, int type2>
void runSteadyAvx2 (std::array<BandLanes, 2>& state, double* left, double* right, int n) noexcept
{
    if (n <= 0)
        return;
    const auto load = [left, right] (int i) { return _mm_loadh_pd (_mm_load_sd (left + i), right + i); };
    const auto store = [left, right] (int i, __m128d y) {
        _mm_storel_pd (left + i, y);
        _mm_storeh_pd (right + i, y);
    };

    if constexpr (type1 == 0 && type2 == 0)
    {
        // the loop keeps to its two registers of filters, so the lanes need no local copy
        QuadLanes bandPass = join (state[0].bandPass, state[1].bandPass);
        __m128d x = load (0);
        // The output is dropped, as this branch has no use for it; the step only moves the
        // band-pass states along with the input.
        bandPass.step (join (x, x));
        __m128d first = state[0].first.step (x); // the first shelf's output of the previous sample
        // Joined only after sample 0 went through the first shelf, since the join copies its
        // states.
        QuadLanes shelves = join (state[0].first, state[1].first);
        for (int i = 1; i < n; ++i)
        {
            x = load (i);
            bandPass.step (join (x, x));
            const __m256d y = shelves.step (join (x, first));
            first = lowHalf (y);
            store (i - 1, highHalf (y));
        }
        // The second shelf is still one sample behind: with n = 3 the loop stored samples 0 and 1,
        // and sample 2 is finished below. Splitting first gives that last step the current states.
        splitStates (shelves, state[0].first, state[1].first);
        store (n - 1, state[1].first.step (first));
        splitStates (bandPass, state[0].bandPass, state[1].bandPass);
    }
    else
    {
        auto lanes = state;
        QuadLanes bandPass = join (lanes[0].bandPass, lanes[1].bandPass);
        const __m256d gains = join (lanes[0].gain, lanes[1].gain);
        for (int i = 0; i < n; ++i)
        {
            const __m128d x = load (i);
            const __m256d p = _mm256_mul_pd (bandPass.step (join (x, x)), gains);
            __m128d y = applyBandLanes<type1> (lanes[0], x, lowHalf (p));
            y = applyBandLanes<type2> (lanes[1], y, highHalf (p));
            store (i, y);
        }
        // The newest band-pass states are in the joined register, so they must reach lanes before
        // lanes replaces state.
        splitStates (bandPass, lanes[0].bandPass, lanes[1].bandPass);
        state = lanes;
    }
}
// The template's body is visible only here, so each pair of types 0 to 3 is instantiated for
// callers elsewhere to link.
#define Z47_EQ_RUN(type1, type2) \
    template void runSteadyAvx2<type1, type2> (std::array<BandLanes, 2>&, double*, double*, int) noexcept;
#define Z47_EQ_RUNS(type1) Z47_EQ_RUN (type1, 0) Z47_EQ_RUN (type1, 1) Z47_EQ_RUN (type1, 2) Z47_EQ_RUN (type1, 3)
Z47_EQ_RUNS (0)
Z47_EQ_RUNS (1)
Z47_EQ_RUNS (2)
Z47_EQ_RUNS (3)
#undef Z47_EQ_RUNS
#undef Z47_EQ_RUN
} // namespace inputEqKernels
Z47_WIDE_END
#endif

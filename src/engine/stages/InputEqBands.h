#pragma once

#include "engine/dsp/IirFilter.h"
#include "engine/simd/Sse2.h"

// The input EQ's two bands in the lanes of registers (a channel a lane), shared by the stage and its
// AVX2 kernel (InputEqKernels.h).
namespace inputEqBands
{
struct BandLanes
{
    IirFilter::Lanes bandPass, first, second;
    __m128d gain;
};

template <int type>
inline __m128d applyBandLanes (BandLanes& band, __m128d y, __m128d scaledBandPass) noexcept
{
    if constexpr (type == 0)
        return band.first.step (y);
    else if constexpr (type == 1)
        return _mm_add_pd (y, scaledBandPass);
    else if constexpr (type == 2)
        return band.second.step (band.first.step (y));
    else
        return y;
}
} // namespace inputEqBands

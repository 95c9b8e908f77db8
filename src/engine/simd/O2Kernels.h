#pragma once

#include "engine/simd/Sse2.h"

#include <array>

// The O2 stage's wide kernels, one file a width (O2Avx2.cpp, O2Avx512.cpp); the memoryless pass,
// which both widths have, is written once (O2Lanes.h).
namespace o2Kernels
{
constexpr int o2Chunk = 64; // samples
constexpr int o2Group = 4;  // registers side by side in the memoryless pass

// The ramps' values of a chunk, one per lane (interleaved as the signal), or while no ramp runs
// (settled) one for all.
struct O2Lanes
{
    const double *sumClip, *sumSine, *clip, *sine;
    double constantSumClip, constantSumSine, constantClip, constantSine;
};

#if Z47_X86
// The memoryless middle of a chunk, o2Group registers at a time: the emphasised signal in, both
// paths' shaped sines (h) and linear parts (l) out; registers counts four-lane registers, a whole
// number of pass groups. AVX2 with FMA, and AVX-512 with the same operations lane by lane.
void o2ShapersAvx2 (bool settled, const double* es, double* hSum, double* hBase, double* lSum, double* lBase,
                    int registers, const O2Lanes& lanes, double clipGain) noexcept;
void o2ShapersAvx512 (bool settled, const double* es, double* hSum, double* hBase, double* lSum, double* lBase,
                      int registers, const O2Lanes& lanes, double clipGain) noexcept;
#endif

// The two DC one-poles' lanes back into the unit's state (sum path, base path).
inline void storeDcStates (std::array<double, 4>& dcState, __m128d sumState, __m128d baseState, bool stereo) noexcept
{
    _mm_storel_pd (&dcState[0], sumState);
    _mm_storel_pd (&dcState[2], baseState);
    if (stereo)
    {
        _mm_storeh_pd (&dcState[1], sumState);
        _mm_storeh_pd (&dcState[3], baseState);
    }
}
} // namespace o2Kernels

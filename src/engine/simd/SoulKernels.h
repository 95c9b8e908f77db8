#pragma once

#include "engine/simd/Sse2.h"

// The soul saturator's wide kernels, one file a width (SoulAvx2.cpp, SoulAvx512.cpp); the
// memoryless stages, which both widths have, are written once (SoulLanes.h).
namespace soulKernels
{
constexpr int soulChunk = 64; // samples
constexpr int soulGroup = 4;  // registers side by side in the memoryless passes

// The ramp values of a chunk: one value per lane of the chunk's registers, or (settled) one for all.
struct SoulLanes
{
    const double* a;
    const double* b;
    const double* g;
    double constantA, constantB, constantG;
    bool settled;
};

#if Z47_X86
// The memoryless stages of a chunk, soulGroup registers at a time; registers counts four-lane
// registers, a whole number of pass groups. First: with MOD the clip stage (y1 out), without it the
// sine chain of A x (h out). Second: y1 in, the shaped sine (h) and the rest of the output (w) out.
// AVX2 with FMA, and AVX-512 with the same operations lane by lane.
void firstStageAvx2 (bool settled, const double* xs, double* out, int registers, const SoulLanes& lanes, bool mod,
                     double clipGain) noexcept;
void secondStageAvx2 (bool settled, const double* y1s, double* hs, double* ws, int registers, const SoulLanes& lanes,
                      double clipGain) noexcept;
void firstStageAvx512 (bool settled, const double* xs, double* out, int registers, const SoulLanes& lanes, bool mod,
                       double clipGain) noexcept;
void secondStageAvx512 (bool settled, const double* y1s, double* hs, double* ws, int registers, const SoulLanes& lanes,
                        double clipGain) noexcept;
#endif
} // namespace soulKernels

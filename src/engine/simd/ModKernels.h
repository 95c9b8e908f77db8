#pragma once

#include "engine/simd/Sse2.h"

// MOD saturation's wide kernels, one file a width (ModAvx2.cpp, ModAvx512.cpp); the memoryless
// pass of the two-channel call, which both widths have, is written once (ModLanes.h).
namespace modKernels
{
#if Z47_X86
// h = sine chain of x sine, four samples to a register (count a multiple of four), each lane by its
// own value.
void sineChainsAvx2 (double* h, const double* x, const double* sine, int count) noexcept;

// The clip stage and sine chain of both channels: the drives (dB, a lane each, interleaved) and the
// signal in, the shaped sine (hs) and the linear part (ls) out, interleaved; registers counts
// four-lane registers, a whole number of pass groups. Both forms take the signal straight from the
// channels' n samples (the lanes past them zero).
void modShapersAvx2 (const double* drive, const double* left, const double* right, int n, double* hs, double* ls,
                     int registers, double clipPerDb, double sinePerDb) noexcept;
void modShapersAvx512 (const double* drive, const double* left, const double* right, int n, double* hs, double* ls,
                       int registers, double clipPerDb, double sinePerDb) noexcept;
#endif

inline constexpr int modGroup = 4; // registers side by side in the memoryless pass
} // namespace modKernels

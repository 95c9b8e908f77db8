#pragma once

#include "engine/simd/Sse2.h"

// The linked gain stage's gain lines four or eight samples a register (GainLineAvx2.cpp,
// GainLineAvx512.cpp; both from GainLineLanes.h).
namespace gainLineKernels
{
#if Z47_X86
// x[k] *= from + k step for whole registers of x's n samples, each product and sum as the plain
// loop rounds it (no fused multiply-add); returns how many samples were done.
int lineAvx2 (double* x, int n, double from, double step) noexcept;
int lineAvx512 (double* x, int n, double from, double step) noexcept;
#endif
} // namespace gainLineKernels

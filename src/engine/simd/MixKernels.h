#pragma once

#include "engine/simd/Sse2.h"

// The chain's dry/wet mix with settled gains, four samples a register (MixAvx2.cpp).
namespace mixKernels
{
#if Z47_X86
// out = d * dry + w * out: the same products and sums as two at a time (no FMA).
void mixSettledAvx2 (double* out, const double* dry, double d, double w, int n) noexcept;
#endif
} // namespace mixKernels

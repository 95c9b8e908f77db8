#pragma once

#include "engine/simd/Sse2.h"

#include <cstdint>

// The analog drift's wide kernels, one file a width (DriftAvx2.cpp, DriftAvx512.cpp); the run of
// times, which both widths have, is written once (DriftLanes.h). Every lane takes the portable
// form's operations with no sum fused into a product, so each is bit for bit analogDriftPortable.
namespace driftKernels
{
#if Z47_X86
// The three terms of one time in the lanes of one register (AVX2).
double driftAvx2 (int index, int variant, int64_t time) noexcept;
// Four (AVX2) or eight (AVX-512 F, DQ, VL) times from start into out; scale is 1 + 0.031 index.
void driftRunAvx2 (int index, int variant, double scale, int64_t start, double* out) noexcept;
void driftRunAvx512 (int index, int variant, double scale, int64_t start, double* out) noexcept;
#endif
} // namespace driftKernels

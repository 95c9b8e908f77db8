#pragma once

#include "engine/simd/IirQuadLanes.h"
#include "engine/stages/InputEqBands.h"

#include <array>

// The input EQ's AVX2 kernel (InputEqAvx2.cpp), types 0 to 3 of each band as the stage's runSteady.
namespace inputEqKernels
{
#if Z47_HAS_IIR_QUAD_LANES
// runSteady with both band-passes in one register, the same bits. Two shelves (the usual setting)
// run skewed by a sample in one register too: the first band's shelf on sample i beside the second
// band's on the first band's output of sample i - 1.
template <int type1, int type2>
void runSteadyAvx2 (std::array<inputEqBands::BandLanes, 2>& state, double* left, double* right, int n) noexcept;
#endif
} // namespace inputEqKernels

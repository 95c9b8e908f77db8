#pragma once

#include "engine/simd/Sse2.h"

// The loudness analyser's AVX2 run (LoudnessAvx2.cpp).
namespace loudnessKernels
{
// The K-weighting of the dry and of the processed signal, a lane a weighting and channel: dry 0,
// dry 1, processed 0, processed 1. Coefficients of the shelf (p) and the high-pass (h), states.
struct WeightingQuad
{
    double pb0[4], pb1[4], pb2[4], pa1[4], pa2[4];
    double hb0[4], hb1[4], hb2[4], ha1[4], ha2[4];
    double s1[4], s2[4], h1[4], h2[4];
};

#if Z47_X86
// n samples through both weightings, per lane the arithmetic of the analyser's two-lane run, the
// states kept in w. sums[k][channel]: the run's sums of dry², processed² and dry × processed from
// zero, in sample order.
void runAvx2 (WeightingQuad& w, const double* dry0, const double* dry1, const double* processed0,
              const double* processed1, int n, double (&sums)[3][2]) noexcept;
#endif
} // namespace loudnessKernels

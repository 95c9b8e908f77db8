#pragma once

#include "engine/dsp/HalfbandPhaseFilter.h"
#include "engine/simd/Sse2.h"

// The half-band kernels on wide registers, one file a width: 256-bit without FMA and fused
// (HalfbandAvx2.cpp, the fused ones in HalfbandFusedKernel.h), 512-bit fused (HalfbandAvx512.cpp,
// HalfbandFusedKernel512.h), the fused ones' output sinks in HalfbandSinks.h. HalfbandStereoBlock
// picks one in prepare; the layouts are its Kernel, UpKernel and DownKernel.
namespace halfbandKernels
{
#if Z47_X86
// Two positions per register, eight at once, the two-lane kernel's products and sums.
void kernelAvx2 (const HalfbandPhaseFilter& f, const double* pairs, int m, double* out, int outStride,
                 double* out1) noexcept;
void kernelFma (const HalfbandPhaseFilter& f, const double* pairs, int m, double* out, int outStride,
                double* out1) noexcept;
void upKernelFma (const HalfbandPhaseFilter& dense, const double* pairs, int m, const double* single, double gain,
                  bool singleFirst, double* out, double* out1, double* copy0, double* copy1) noexcept;
// upKernelFma stepping run up to goal of its samples beside the sums (see SidechainFilterRun).
void upKernelFmaStepping (const HalfbandPhaseFilter& dense, const double* pairs, int m, const double* single,
                          double gain, bool singleFirst, double* out, double* out1, double* copy0, double* copy1,
                          SidechainFilterRun& run, int goal) noexcept;
void downKernelFma (const HalfbandPhaseFilter& dense, const double* pairs, int m, const double* single, double gain,
                    double* out0, double* out1, double* even, double* odd) noexcept;
void kernelFma512 (const HalfbandPhaseFilter& f, const double* pairs, int m, double* out, int outStride,
                   double* out1) noexcept;
void upKernelFma512 (const HalfbandPhaseFilter& dense, const double* pairs, int m, const double* single, double gain,
                     bool singleFirst, double* out, double* out1, double* copy0, double* copy1) noexcept;
void downKernelFma512 (const HalfbandPhaseFilter& dense, const double* pairs, int m, const double* single,
                       double gain, double* out0, double* out1, double* even, double* odd) noexcept;
#endif
} // namespace halfbandKernels

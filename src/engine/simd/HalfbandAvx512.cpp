// The half-band kernels on 512-bit registers with fused multiply-adds (see HalfbandKernels.h),
// holding the upper window entries in all 32 vector registers.
#include "engine/simd/HalfbandKernels.h"

#include "engine/dsp/HalfbandKernelParts.h"
#include "engine/dsp/HalfbandPhaseFilter.h"
#include "engine/simd/HalfbandSinks.h"
#include "engine/simd/Sse2.h"

#include <cstring>

#if Z47_X86
namespace halfbandKernels
{
#include "engine/simd/HalfbandFusedKernel512.h"
} // namespace halfbandKernels
#endif

// The soul saturator's AVX-512 kernels (see SoulKernels.h): every lane takes the four-lane forms'
// operations, so the samples are the same.
#include "engine/simd/SoulKernels.h"

#include "engine/simd/ShapersAvx2.h"
#include "engine/simd/ShapersAvx512.h"
#include "engine/simd/Sse2.h"
#include "engine/simd/WideTarget.h"

#if Z47_X86
Z47_WIDE_BEGIN (Z47_WIDE_AVX512_FMA)
namespace
{
namespace lanes
{
#define Z47_LANES_WIDTH 512
#include "engine/simd/WideLanes.h"
namespace shaperLanes = shapers::avx512;
#include "engine/simd/SoulLanes.h"
} // namespace lanes
} // namespace

void soulKernels::firstStageAvx512 (bool settled, const double* xs, double* out, int registers, const SoulLanes& lanes,
                                    bool mod, double clipGain) noexcept
{
    lanes::firstStageOf<__m512d> (settled, xs, out, registers, lanes, mod, clipGain);
}

void soulKernels::secondStageAvx512 (bool settled, const double* y1s, double* hs, double* ws, int registers,
                                     const SoulLanes& lanes, double clipGain) noexcept
{
    lanes::secondStageOf<__m512d> (settled, y1s, hs, ws, registers, lanes, clipGain);
}
Z47_WIDE_END
#endif

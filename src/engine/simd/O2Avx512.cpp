// The O2 stage's AVX-512 kernel (see O2Kernels.h): every lane takes the four-lane form's
// operations, so the samples are the same.
#include "engine/simd/O2Kernels.h"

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
#include "engine/simd/O2Lanes.h"
} // namespace lanes
} // namespace

void o2Kernels::o2ShapersAvx512 (bool settled, const double* es, double* hSum, double* hBase, double* lSum,
                                 double* lBase, int registers, const O2Lanes& values, double clipGain) noexcept
{
    if (settled && values.constantSumClip > 0.0 && values.constantClip > 0.0)
        lanes::o2Shapers<__m512d, true, true> (es, hSum, hBase, lSum, lBase, registers / 2, values, clipGain);
    else if (settled)
        lanes::o2Shapers<__m512d, true> (es, hSum, hBase, lSum, lBase, registers / 2, values, clipGain);
    else
        lanes::o2Shapers<__m512d, false> (es, hSum, hBase, lSum, lBase, registers / 2, values, clipGain);
}
Z47_WIDE_END
#endif

// MOD saturation's AVX-512 kernel (see ModKernels.h): every lane takes the four-lane form's
// operations, so the samples are the same.
#include "engine/simd/ModKernels.h"

#include "engine/dsp/Shapers.h"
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
#include "engine/simd/ModLanes.h"
} // namespace lanes

} // namespace

void modKernels::modShapersAvx512 (const double* drive, const double* left, const double* right, int n, double* hs,
                                   double* ls, int registers, double clipPerDb, double sinePerDb) noexcept
{
    lanes::modShapers<__m512d> (drive, left, right, n, hs, ls, registers / 2, clipPerDb, sinePerDb);
}
Z47_WIDE_END
#endif

// Compiled for AVX2 without FMA, so no sum fuses with a product.
#include "engine/simd/GainLineKernels.h"

#include "engine/simd/WideTarget.h"

#if Z47_X86
Z47_WIDE_BEGIN (Z47_WIDE_AVX2)
namespace
{
namespace lanes
{
#define Z47_LANES_WIDTH 256
#include "engine/simd/WideLanes.h"
#include "engine/simd/GainLineLanes.h"
} // namespace lanes
} // namespace

int gainLineKernels::lineAvx2 (double* x, int n, double from, double step) noexcept
{
    return lanes::line<__m256d> (x, n, from, step);
}
Z47_WIDE_END
#endif

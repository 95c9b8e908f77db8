// The analog drift's AVX-512 kernel (F, DQ, VL; see DriftKernels.h). The sums are rounded on their
// own (WideLanes.h), so none fuses with a product.
#include "engine/simd/DriftKernels.h"

#include "engine/dsp/AnalogDrift.h"
#include "engine/dsp/AnalogDriftTerms.h"
#include "engine/maths/FastMath.h"
#include "engine/simd/Sse2.h"
#include "engine/simd/WideTarget.h"

#if Z47_X86
namespace
{
// The reference for a lane beyond the reduction's range, kept out of the AVX-512 code: inlined
// there, its sums could be fused with the products before them.
[[gnu::noinline]] double referenceOutOfLine (int index, int variant, int64_t time) noexcept
{
    return analogDriftReference (index, variant, time);
}
} // namespace

Z47_WIDE_BEGIN (Z47_WIDE_AVX512)
namespace
{
namespace lanes
{
#define Z47_LANES_WIDTH 512
#include "engine/simd/WideLanes.h"
#include "engine/simd/DriftLanes.h"
} // namespace lanes
} // namespace

void driftKernels::driftRunAvx512 (int index, int variant, double scale, int64_t start, double* out) noexcept
{
    lanes::driftRun<__m512d> (index, variant, scale, start, out, &referenceOutOfLine);
}
Z47_WIDE_END
#endif

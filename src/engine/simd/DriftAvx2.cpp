// The analog drift's AVX2 kernels (see DriftKernels.h). Compiled for AVX2 without FMA, so no sum
// fuses with a product.
#include "engine/simd/DriftKernels.h"

#include "engine/dsp/AnalogDrift.h"
#include "engine/dsp/AnalogDriftTerms.h"
#include "engine/maths/FastMath.h"
#include "engine/simd/Sse2.h"
#include "engine/simd/WideTarget.h"

#include <algorithm>

#if Z47_X86
Z47_WIDE_BEGIN (Z47_WIDE_AVX2)
namespace
{
namespace lanes
{
#define Z47_LANES_WIDTH 256
#include "engine/simd/WideLanes.h"
#include "engine/simd/DriftLanes.h"
} // namespace lanes
} // namespace

namespace driftKernels
{
// The three terms in lanes 0..2 of four, so the lanes are bit for bit the portable reducedSine's.
double driftAvx2 (int index, int variant, int64_t time) noexcept
{
    using namespace analogDriftTerms;
    const auto t = _mm256_set1_pd ((double) time);
    const auto base = _mm256_set_pd (0.0, twoPi * frequencies[2], twoPi * frequencies[1], twoPi * frequencies[0]);
    auto x = _mm256_mul_pd (_mm256_mul_pd (base, _mm256_set1_pd (1.0 + 0.031 * index)), t);
    x = _mm256_add_pd (x, _mm256_set1_pd (1.37 * index));
    x = _mm256_add_pd (x, _mm256_set1_pd (0.7));
    x = _mm256_add_pd (x, _mm256_set1_pd (2.11 * variant));
    x = _mm256_add_pd (x, _mm256_set_pd (0.0, 1.93 * 2, 1.93 * 1, 1.93 * 0));

    const auto magnitude = _mm256_andnot_pd (_mm256_set1_pd (-0.0), x);
    if ((_mm256_movemask_pd (_mm256_cmp_pd (magnitude, _mm256_set1_pd (reductionLimit), _CMP_LE_OQ)) & 7) != 7)
        return analogDriftReference (index, variant, time);

    const auto sines = lanes::reducedSine (x);

    alignas (32) double terms[4];
    _mm256_store_pd (terms, sines);
    return std::clamp (0.5 * ((terms[0] + terms[1]) + terms[2]), -1.0, 1.0);
}

void driftRunAvx2 (int index, int variant, double scale, int64_t start, double* out) noexcept
{
    lanes::driftRun<__m256d> (index, variant, scale, start, out, &analogDriftReference);
}
} // namespace driftKernels
Z47_WIDE_END
#endif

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

// The signal of register k straight from the channels' n samples: left 0, right 0, left 1, ...
// (the lanes past n zero).
struct FromChannels
{
    const double *left, *right;
    int n;

    [[gnu::always_inline]] __m512d operator() (int k) const noexcept
    {
        const __m512i pairs = _mm512_set_epi64 (11, 3, 10, 2, 9, 1, 8, 0);
        const int first = 4 * k, rest = n - first;
        const __mmask8 valid = rest >= 4 ? (__mmask8) 0x0f : rest > 0 ? (__mmask8) ((1u << rest) - 1u) : (__mmask8) 0;
        return _mm512_permutex2var_pd (_mm512_maskz_loadu_pd (valid, left + first), pairs,
                                       _mm512_maskz_loadu_pd (valid, right + first));
    }
};
} // namespace

void modKernels::modShapersAvx512 (const double* drive, const double* left, const double* right, int n, double* hs,
                                   double* ls, int registers, double clipPerDb, double sinePerDb) noexcept
{
    lanes::modShapers<__m512d> (drive, FromChannels { left, right, n }, hs, ls, registers / 2, clipPerDb, sinePerDb);
}
Z47_WIDE_END
#endif

/*
 * Picks the sine-chain block routine: AVX2 where an x86 processor has it, otherwise SSE2.
 */
#include "engine/dsp/Shapers.h"
#include "engine/simd/InstructionSets.h"
#include "engine/simd/Sse2.h"

namespace shapers
{
SineShapeBlock pickSineShapeBlock() noexcept
{
#if Z47_X86
    if (simd::has (simd::Width::avx2))
        return sineShapeBlockAvx2;
#endif
    return sineShapeBlockSse2;
}
} // namespace shapers

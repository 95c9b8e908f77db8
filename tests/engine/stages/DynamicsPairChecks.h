// What two limiter pairs read out after the same samples: both stages' meters, gains, flags and
// envelopes, compared exactly.
#pragma once

#include "engine/stages/DynamicsPair.h"

#include <gtest/gtest.h>

namespace dynamicspairchecks
{
inline void expectSameReadOuts (const DynamicsPair& first, const DynamicsPair& second, int channels,
                                const ::testing::Message& where)
{
    for (auto stage : { &DynamicsPair::stage1, &DynamicsPair::stage2 })
    {
        const auto& a = first.*stage;
        const auto& b = second.*stage;
        ASSERT_EQ (a.getMeterValue(), b.getMeterValue()) << where;
        ASSERT_EQ (a.getGain(), b.getGain()) << where;
        ASSERT_EQ (a.getBlockGainReductionDb(), b.getBlockGainReductionDb()) << where;
        ASSERT_EQ (a.getLimitedFlag(), b.getLimitedFlag()) << where;
        ASSERT_EQ (a.wasTransparent(), b.wasTransparent()) << where;
        for (int ch = 0; ch < channels; ++ch)
            ASSERT_EQ (a.ballistics.getEnvelope (ch), b.ballistics.getEnvelope (ch)) << where;
    }
}
} // namespace dynamicspairchecks

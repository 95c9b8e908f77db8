/*
 * Checks the needle in two steps: first the static mapping from decibels to one of 180 frames,
 * then the glide, in which timer ticks read the captured value through the lambda and move the
 * needle towards it. The tests call the timer themselves, so the tick counts are exact.
 */
#include "gui/controls/GainReductionMeter.h"

#include <gtest/gtest.h>

namespace
{
TEST (GainReductionMeter, NeedleFramesEndAtTheFullScale)
{
    EXPECT_EQ (meters::GainReductionMeter::frameForGainReduction (0.0f), 0);
    EXPECT_EQ (meters::GainReductionMeter::frameForGainReduction (21.8f), 179);
    EXPECT_EQ (meters::GainReductionMeter::frameForGainReduction (30.0f), 179);
    EXPECT_EQ (meters::GainReductionMeter::frameForGainReduction (-5.0f), 0);
    // Half of the 21.8 scale: 0.5 to the power 1.02 is about 0.493, times 179 gives 88.27, so
    // frame 88.
    const auto mid = meters::GainReductionMeter::frameForGainReduction (10.9f);
    EXPECT_EQ (mid, (int) std::round (179.0 * std::pow (0.5, 1.02)));
}

TEST (GainReductionMeter, NeedleGlidesToThirtyDbInFiveTicksAndBack)
{
    float gr = 0.0f;
    meters::GainReductionMeter meter ([&] { return gr; });
    EXPECT_EQ (meter.getNumFrames(), 180);
    meter.timerCallback (0);
    EXPECT_EQ (meter.getFrame(), 0);

    gr = 20.0f;
    for (int i = 0; i < 4; ++i)
        meter.timerCallback (0);
    EXPECT_LT (meter.getFrame(), meters::GainReductionMeter::frameForGainReduction (20.0f));
    meter.timerCallback (0);
    EXPECT_EQ (meter.getFrame(), meters::GainReductionMeter::frameForGainReduction (20.0f));

    // 30 lies beyond the 21.8 end of the scale, so the needle rests on the last frame.
    gr = 30.0f;
    for (int i = 0; i < 5; ++i)
        meter.timerCallback (0);
    EXPECT_EQ (meter.getFrame(), 179);

    gr = 0.0f;
    for (int i = 0; i < 5; ++i)
        meter.timerCallback (0);
    EXPECT_EQ (meter.getFrame(), 0);
    meter.timerCallback (7); // other ids are ignored
    EXPECT_EQ (meter.getFrame(), 0);
}

TEST (GainReductionMeter, IdleRestsTheNeedleAtOnce)
{
    float gr = 12.0f;
    meters::GainReductionMeter meter ([&] { return gr; });
    for (int i = 0; i < 5; ++i)
        meter.timerCallback (0);
    // The needle must be off its rest here, or frame 0 after idling would prove nothing.
    ASSERT_GT (meter.getFrame(), 0);
    meter.idle = 1;
    meter.timerCallback (0);
    EXPECT_EQ (meter.getFrame(), 0);
    EXPECT_FLOAT_EQ (meter.getShownValue(), 0.0f);
}

TEST (GainReductionMeter, NeedleStyleReloadsOneStrip)
{
    meters::GainReductionMeter meter ([] { return 0.0f; });
    meter.setNeedleStyle (0);
    meter.setNeedleStyle (1);
    EXPECT_EQ (meter.getNumFrames(), 180);
}
} // namespace

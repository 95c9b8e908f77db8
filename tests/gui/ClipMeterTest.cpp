/*
 * Checks a clip meter that holds its reading while a block counter moves and lets it fall once
 * both stand still. The fixture supplies clip and counter values and ticks the meter by hand, so
 * the hold is measured in ticks, not in time.
 */
#include "gui/controls/ClipMeter.h"

#include <gtest/gtest.h>

namespace
{
struct ClipMeterFixture : ::testing::Test
{
    float clip = 0.0f;
    float blocks = 0.0f;
    meters::ClipMeter meter { [this] { return clip; }, [] { return 0.0f; }, [this] { return blocks; } };

    ClipMeterFixture() { meter.setTheme (0); }

    void tick (int times = 1, bool advanceBlocks = false)
    {
        for (int i = 0; i < times; ++i)
        {
            // A changed counter stands for audio being processed. It moves by 7 and wraps below
            // 10000, so two ticks in a row differ even at the wrap.
            if (advanceBlocks)
                blocks = (float) (((int) blocks + 7) % 10000);
            meter.timerCallback (0);
        }
    }
};

TEST (ClipMeterFrames, FullScaleIsNineDb)
{
    EXPECT_EQ (meters::ClipMeter::frameForClip (0.0f), 0);
    EXPECT_EQ (meters::ClipMeter::frameForClip (9.0f), 99);
    EXPECT_EQ (meters::ClipMeter::frameForClip (20.0f), 99);
    // A third of full scale gives 99 * 0.372 = 36.8, so frame 37.
    EXPECT_EQ (meters::ClipMeter::frameForClip (3.0f), (int) std::round (99.0 * std::pow (1.0 / 3.0, 0.9)));
}

TEST_F (ClipMeterFixture, SteadyClipStaysWhileBlocksAreProcessed)
{
    clip = 3.0f;
    tick (3, true);
    EXPECT_FLOAT_EQ (meter.getShownValue(), 3.0f);
    tick (40, true);
    EXPECT_FLOAT_EQ (meter.getShownValue(), 3.0f);
    EXPECT_EQ (meter.getFrame(), meters::ClipMeter::frameForClip (3.0f));
}

TEST_F (ClipMeterFixture, ClipFallsAfterElevenUnchangedTicksWithoutProcessing)
{
    clip = 3.0f;
    tick(); // the change
    tick (10);
    EXPECT_FLOAT_EQ (meter.getTarget(), 3.0f);
    tick(); // the eleventh unchanged tick
    EXPECT_FLOAT_EQ (meter.getTarget(), 0.0f);
    // The target drops at once, but the shown value gets two more ticks to follow it down.
    tick (2);
    EXPECT_EQ (meter.getFrame(), 0);
    EXPECT_FLOAT_EQ (meter.getShownValue(), 0.0f);
}

TEST_F (ClipMeterFixture, IdleAndThemeChanges)
{
    clip = 9.0f;
    tick (3, true);
    EXPECT_EQ (meter.getFrame(), 99);
    meter.idle = 1;
    tick();
    EXPECT_EQ (meter.getFrame(), 0);

    meter.setTheme (1);
    meter.setTheme (2);
    EXPECT_EQ (meter.getNumFrames(), 100);
    meter.setTheme (4);
    EXPECT_EQ (meter.getNumFrames(), 0);
}
} // namespace

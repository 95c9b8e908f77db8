/*
 * Checks that the analyser collects samples into frames of a set length and derives the crest and
 * the attack and release statistics when a frame fills. Each test prepares the analyser, sets the
 * frame length, then feeds samples; analyse returns true on the call that completes a frame, and
 * the statistics are read after that.
 */
#include "engine/dsp/ProgramTimingAnalyser.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<double> squareWave (int n, double amplitude)
{
    std::vector<double> x ((size_t) n);
    // The sign flips every 7 samples, yet each sample has the same magnitude, so peak and RMS
    // agree however many samples are taken.
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (i / 7) % 2 == 0 ? amplitude : -amplitude;
    return x;
}
} // namespace

TEST (ProgramTimingAnalyser, SteadyCrestGivesItsStatisticsAtTheEndOfEachFrame)
{
    ProgramTimingAnalyser analyser;
    analyser.prepare (48000.0);
    analyser.setFrameLength (256);

    const auto x = squareWave (256, 0.5);
    EXPECT_FALSE (analyser.analyse (x.data(), 100));
    EXPECT_EQ (analyser.getFramePosition(), 100);
    // 100 + 156 = 256 completes the frame exactly, so the position wraps to 0.
    EXPECT_TRUE (analyser.analyse (x.data() + 100, 156));
    EXPECT_EQ (analyser.getFramePosition(), 0);

    // A square wave keeps its crest at 1: 0.16 / 1 and 1.84 / 1.
    EXPECT_NEAR (analyser.getCrest(), 1.0, 1e-9);
    EXPECT_NEAR (analyser.getAttackStatistic(), 0.16, 1e-9);
    EXPECT_NEAR (analyser.getReleaseStatistic(), 1.84, 1e-9);
}

TEST (ProgramTimingAnalyser, FramePositionAndLengthRestartTheFrame)
{
    ProgramTimingAnalyser analyser;
    analyser.prepare (48000.0);
    analyser.setFrameLength (1024);
    EXPECT_EQ (analyser.remaining(), 1024);

    const auto x = squareWave (1024, 0.25);
    // Position 1000 of 1024 leaves 24 samples: 23 must not finish the frame, one more must.
    analyser.setFramePosition (1000);
    EXPECT_EQ (analyser.remaining(), 24);
    EXPECT_FALSE (analyser.analyse (x.data(), 23));
    // A frame that started part-way counts only the samples it saw.
    EXPECT_TRUE (analyser.analyse (x.data() + 23, 1));
    EXPECT_NEAR (analyser.getAttackStatistic(), 0.16, 1e-9);

    analyser.setFramePosition (10);
    analyser.setFrameLength (2048); // a new length restarts at 0
    EXPECT_EQ (analyser.getFramePosition(), 0);
    EXPECT_EQ (analyser.remaining(), 2048);
}

TEST (ProgramTimingAnalyser, SilenceGivesCrestAndStatisticsOfZero)
{
    ProgramTimingAnalyser analyser;
    analyser.prepare (48000.0);
    analyser.setFrameLength (64);

    std::vector<double> x (64, 0.0);
    EXPECT_TRUE (analyser.analyse (x.data(), 64));
    EXPECT_EQ (analyser.getCrest(), 0.0);
    EXPECT_EQ (analyser.getAttackStatistic(), 0.0);
    EXPECT_EQ (analyser.getReleaseStatistic(), 0.0);

}

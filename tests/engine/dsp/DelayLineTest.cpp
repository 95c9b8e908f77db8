#include "engine/dsp/DelayLine.h"

#include <gtest/gtest.h>

namespace
{
double sampleAt (int channel, int64_t t)
{
    return (double) ((t * 7 + channel * 13) % 1000) / 1000.0 + 0.001;
}

// Streams a counting signal through the line in the given block sizes; checks the delay.
void expectDelayed (DelayLine& line, int delay, const std::vector<int>& blockSizes, int channels)
{
    juce::AudioBuffer<double> block (channels, 4096);
    int64_t t = 0;
    for (int round = 0; round < 6; ++round)
        for (const auto n : blockSizes)
        {
            block.setSize (channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, sampleAt (ch, t + i));
            line.process (block);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const auto source = t + i - delay;
                    ASSERT_EQ (block.getSample (ch, i), source < 0 ? 0.0 : sampleAt (ch, source)) << t + i;
                }
            t += n;
        }
}
} // namespace

TEST (DelayLine, DelaysByItsSettingAcrossAnyBlockSizes)
{
    struct Case
    {
        int delay;
        int largest;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        { 0, 512, { 512, 17, 300 } },
        { 1, 64, { 1, 64, 63 } },
        { 8192, 512, { 512, 512, 511 } },
        { 777, 1024, { 1024, 1, 999, 5 } },
        { 8192, 4096, { 4096, 4096 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delay);
        DelayLine line;
        line.prepare ({ 48000.0, (juce::uint32) c.largest, 2 });
        line.setDelay (c.delay);
        expectDelayed (line, c.delay, c.blocks, 2);
    }
}

TEST (DelayLine, ClampsItsDelayAndClearsOnPrepare)
{
    DelayLine line;
    line.setDelay (9000);
    EXPECT_EQ (line.getDelay(), 8192);
    line.setDelay (-5);
    EXPECT_EQ (line.getDelay(), 0);

    line.delaySeconds = 0.0625f;
    line.prepare ({ 44100.0, 128, 1 });
    EXPECT_EQ (line.getDelay(), 2756); // 0.0625 s at 44.1 kHz, truncated

    juce::AudioBuffer<double> block (1, 128);
    for (int i = 0; i < 128; ++i)
        block.setSample (0, i, 1.0);
    for (int k = 0; k < 10; ++k)
        line.process (block);
    line.clear();
    for (int i = 0; i < 128; ++i)
        block.setSample (0, i, 0.5);
    line.process (block);
    EXPECT_EQ (block.getSample (0, 0), 0.0);
}

TEST (DelayLine, ABlockLongerThanTheRingIsTakenInPieces)
{
    DelayLine line;
    line.prepare ({ 48000.0, 16, 1 });
    line.setDelay (8000);
    expectDelayed (line, 8000, { 16, 9000, 3 }, 1);
}

TEST (DelayLine, ReadAndWriteAreTheTwoHalvesOfProcess)
{
    DelayLine line;
    line.prepare ({ 48000.0, 8, 1 });
    line.setDelay (3);
    double in[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    double out[8] {};
    const double* inputs[] = { in };
    double* outputs[] = { out };
    line.write (inputs, 8, 1);
    line.read (outputs, 8, 1); // the write position has not moved: reads 3 samples back
    EXPECT_EQ (out[0], 0.0);
    EXPECT_EQ (out[3], 1.0);
    EXPECT_EQ (out[7], 5.0);
}

// Delaying from one buffer into another gives what copying and delaying in place gives, for
// blocks longer than the ring too, with the input left alone and channels the ring lacks copied.
TEST (DelayLine, DelayingIntoAnotherBufferIsCopyingAndDelayingInPlace)
{
    struct Case
    {
        int delay;
        int largest;
        int ringChannels;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        { 123, 512, 2, { 512, 7, 300 } },
        { 0, 64, 2, { 64, 1 } },
        { 8000, 16, 1, { 16, 9000, 3 } }, // the 9000 goes in pieces; channel 1 passes through
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delay);
        DelayLine inPlace, apart;
        for (auto* line : { &inPlace, &apart })
        {
            line->prepare ({ 48000.0, (juce::uint32) c.largest, (juce::uint32) c.ringChannels });
            line->setDelay (c.delay);
        }
        int64_t t = 0;
        for (const auto n : c.blocks)
        {
            juce::AudioBuffer<double> in (2, n), expected (2, n), out (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    in.setSample (ch, i, sampleAt (ch, t + i));
            expected.makeCopyOf (in);
            out.clear();
            inPlace.process (expected);
            apart.process (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), 2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i)) << "ch " << ch << " at " << t + i;
                    ASSERT_EQ (in.getSample (ch, i), sampleAt (ch, t + i));
                }
            t += n;
        }
    }
}

// A line prepared for a shorter reach delays as the full line does, with the delay clamped to that
// reach, across blocks up to and beyond the largest.
TEST (DelayLine, ALinePreparedForAShorterReachDelaysAsTheFullOne)
{
    struct Case
    {
        int longest;
        int delay; // asked for
        int largest;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        { 123, 123, 512, { 512, 17, 300 } },
        { 123, 40, 512, { 512, 1, 511 } },
        { 0, 5, 64, { 64, 1, 63 } },
        { 500, 777, 16, { 16, 9000, 3 } }, // clamped to 500; the 9000 goes in pieces
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "longest " << c.longest << ", delay " << c.delay);
        DelayLine line;
        line.prepare ({ 48000.0, (juce::uint32) c.largest, 2 }, c.longest);
        line.setDelay (c.delay);
        EXPECT_EQ (line.getDelay(), std::min (c.delay, c.longest));
        expectDelayed (line, line.getDelay(), c.blocks, 2);
    }
}

// Pushing a block leaves the line as processing it does: the samples read out afterwards are the
// same, whether the line was pushed or processed, also for blocks longer than the ring.
TEST (DelayLine, PushingABlockLeavesTheLineAsProcessingIt)
{
    struct Case
    {
        int delay;
        int largest;
        std::vector<int> blocks; // negative: pushed on one line, processed on the other
    };
    const Case cases[] = {
        { 123, 512, { -512, 512, -7, -300, 512 } },
        { 0, 64, { -64, 64, -1, 63 } },
        { 8000, 16, { 16, -9000, 3, 16 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delay);
        DelayLine processed, pushed;
        for (auto* line : { &processed, &pushed })
        {
            line->prepare ({ 48000.0, (juce::uint32) c.largest, 2 });
            line->setDelay (c.delay);
        }
        int64_t t = 0;
        for (const auto block : c.blocks)
        {
            const int n = std::abs (block);
            juce::AudioBuffer<double> in (2, n), a (2, n), b (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    in.setSample (ch, i, sampleAt (ch, t + i));
            processed.process (in.getArrayOfReadPointers(), a.getArrayOfWritePointers(), 2, n);
            if (block < 0)
            {
                pushed.push (in.getArrayOfReadPointers(), 2, n);
            }
            else
            {
                pushed.process (in.getArrayOfReadPointers(), b.getArrayOfWritePointers(), 2, n);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (b.getSample (ch, i), a.getSample (ch, i)) << "ch " << ch << " at " << t + i;
            }
            t += n;
        }
    }
}

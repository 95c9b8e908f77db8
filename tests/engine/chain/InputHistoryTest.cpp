/*
 * Feeds numbered samples into the ring buffer InputHistory and checks what it keeps. Each stream
 * value encodes its channel and its position, so a misplaced sample shows as a wrong number.
 * recordStream cuts the stream into blocks and counts what it handed over; the parameterised test
 * derives the expected fill, write position and contents from that count. The remaining tests
 * cover partial copies, an unprepared ring, clear and a second prepare.
 */
#include "engine/chain/InputHistory.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Sample j of channel ch of the whole input stream.
double streamValue (int ch, int j) { return (ch + 1) * 1000.0 + j; }

// Records the stream in blocks of the given lengths; returns the samples recorded in all.
int recordStream (InputHistory& history, const std::vector<int>& blocks, int channels, bool asFloat)
{
    int position = 0;
    for (const auto n : blocks)
    {
        juce::AudioBuffer<double> block (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            for (int j = 0; j < n; ++j)
                block.setSample (ch, j, streamValue (ch, position + j));
        if (asFloat)
        {
            juce::AudioBuffer<float> single (channels, n);
            // The values are whole numbers far below 2^24, so float holds them exactly and the
            // ring can be compared without a tolerance.
            for (int ch = 0; ch < channels; ++ch)
                for (int j = 0; j < n; ++j)
                    single.setSample (ch, j, (float) block.getSample (ch, j));
            history.record (single);
        }
        else
        {
            history.record (block);
        }
        position += n;
    }
    return position;
}

struct RecordCase
{
    const char* name;
    int length;
    std::vector<int> blocks;
    int inputChannels; // the ring has two
    bool asFloat;
};

class InputHistoryRecord : public testing::TestWithParam<RecordCase>
{
};

TEST_P (InputHistoryRecord, keepsTheLatestSamplesInRingOrder)
{
    const auto& c = GetParam();
    InputHistory history;
    history.prepare (2, c.length);

    const auto total = recordStream (history, c.blocks, c.inputChannels, c.asFloat);

    // a block longer than the ring moves the write position by one whole turn
    int expectedIndex = 0;
    // For blocks 70, 50 and 13 in a ring of 100 this gives 70, 20 and 33; for 7 and 250 it gives 7
    // and stays there.
    for (const auto n : c.blocks)
        expectedIndex = (expectedIndex + juce::jmin (n, c.length)) % c.length;
    EXPECT_EQ (history.fill, juce::jmin (total, c.length));
    EXPECT_EQ (history.writeIndex, expectedIndex);

    const auto kept = history.fill;
    juce::AudioBuffer<double> latest (2, kept);
    // Channel 0 values start at 1000, so a zero left here by an incomplete copy cannot pass for
    // one of them.
    latest.clear();
    history.copyLatest (latest, 2, kept);
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < kept; ++j)
        {
            // After 133 samples in a ring of 100 the oldest kept one is number 33. A channel the
            // input lacks has to read as zero.
            const auto expected = ch < c.inputChannels ? streamValue (ch, total - kept + j) : 0.0;
            ASSERT_EQ (latest.getSample (ch, j), expected) << "channel " << ch << " sample " << j;
            // the ring itself holds the same sample where startOfLatest says
            ASSERT_EQ (history.samples.getSample (ch, (history.startOfLatest (kept) + j) % c.length), expected);
        }
}

INSTANTIATE_TEST_SUITE_P (Cases, InputHistoryRecord,
                          testing::Values (RecordCase { "partlyFilled", 100, { 30, 20 }, 2, false },
                                           RecordCase { "exactlyFull", 100, { 60, 40 }, 2, false },
                                           RecordCase { "wrapsAround", 100, { 70, 50, 13 }, 2, false },
                                           RecordCase { "blockLongerThanRing", 100, { 7, 250 }, 2, false },
                                           RecordCase { "monoInputZerosSecondChannel", 100, { 70, 50 }, 1, false },
                                           RecordCase { "floatInput", 64, { 40, 40 }, 2, true },
                                           RecordCase { "emptyBlocks", 50, { 0, 20, 0 }, 2, false }),
                          [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST (InputHistory, copiesOnlyTheRequestedRecentPart)
{
    InputHistory history;
    history.prepare (1, 10);
    recordStream (history, { 8, 5 }, 1, false); // 13 samples: the ring keeps 3..12

    juce::AudioBuffer<double> latest (1, 4);
    // Sample 9 sits in the last slot and 10 to 12 in slots 0 to 2, so this copy crosses the end of
    // the ring.
    history.copyLatest (latest, 1, 4);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (latest.getSample (0, j), streamValue (0, 9 + j)) << j;
}

TEST (InputHistory, unpreparedRingIgnoresInput)
{
    InputHistory history;
    EXPECT_FALSE (history.isSized());
    juce::AudioBuffer<double> block (2, 16);
    block.clear();
    // record has to return without touching fill or writeIndex when prepare was never called.
    history.record (block);
    EXPECT_EQ (history.fill, 0);
    EXPECT_EQ (history.writeIndex, 0);
}

TEST (InputHistory, clearEmptiesRingAndDropsWarmUpRequest)
{
    InputHistory history;
    history.prepare (2, 32);
    recordStream (history, { 20 }, 2, false);
    // Set by hand so that the check after clear shows a request being dropped, not one that was
    // never there.
    history.warmUpRequest.store (true);

    history.clear();

    EXPECT_FALSE (history.warmUpRequest.load());
    EXPECT_EQ (history.fill, 0);
    EXPECT_EQ (history.writeIndex, 0);
    EXPECT_EQ (history.samples.getMagnitude (0, 32), 0.0f);
    EXPECT_TRUE (history.isSized()); // the size stays
    EXPECT_EQ (history.length, 32);
}

TEST (InputHistory, prepareResizesAndStartsEmpty)
{
    InputHistory history;
    history.prepare (2, 32);
    // Leaves samples behind, so that the zeros after the second prepare come from that call and
    // not from a fresh object.
    recordStream (history, { 20 }, 2, false);
    history.warmUpRequest.store (true);
    EXPECT_TRUE (history.matches (2, 32));
    EXPECT_FALSE (history.matches (1, 32));
    EXPECT_FALSE (history.matches (2, 48));

    history.prepare (1, 48);

    EXPECT_TRUE (history.matches (1, 48));
    EXPECT_EQ (history.samples.getNumSamples(), 48);
    EXPECT_EQ (history.fill, 0);
    EXPECT_EQ (history.writeIndex, 0);
    EXPECT_FALSE (history.warmUpRequest.load());
    EXPECT_EQ (history.samples.getMagnitude (0, 48), 0.0f);
}
} // namespace

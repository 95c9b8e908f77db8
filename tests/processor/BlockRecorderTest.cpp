/*
 * Takes a BlockRecorder through its whole cycle: prepare sizes a ring of samples, record copies a
 * block with its flags into it or refuses, and consumeNext replays the oldest record into an
 * engine. ReplayEngine takes the engine's place and keeps what arrives, so a test can compare what
 * went in with what came out. The recorded samples are mostly ramps, which makes a lost, repeated
 * or misplaced sample show as a wrong number. The last test splits the cycle between one recording
 * and one replaying thread.
 */
#include "processor/BlockRecorder.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using Position = juce::Optional<juce::AudioPlayHead::PositionInfo>;

// Stands in for the engine a recorder replays into; keeps what it was given in fixed storage so that
// replaying allocates nothing either.
struct ReplayEngine
{
    // The replay puts a record's play-head position here before it calls process, which reads it
    // back.
    struct WarmPlayHead
    {
        Position position;
    };

    // 262144 samples for each channel, which leaves room for the 200000 that the two-thread test
    // sends.
    static constexpr int maximumSamples = 1 << 18;

    ReplayEngine() : samples (2, std::vector<double> ((size_t) maximumSamples)) {}

    // Counts every call but stores only the first 256 values, so 40 replays of 71 parameters (2840
    // calls) stay in bounds and still give the right total.
    void parameterChanged (const juce::String& id, float value) noexcept
    {
        // A juce::String shares its reference-counted text when assigned, so this copy allocates
        // nothing; the caller's ID array keeps the text alive.
        lastId = id;
        if (parameterCalls < (int) values.size())
            values[(size_t) parameterCalls] = value;
        ++parameterCalls;
    }

    // Appends the block to what came before, with a separate count for each channel, so a mono
    // block advances channel 0 alone. Channels past the second and samples past the maximum are
    // dropped.
    void process (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi, bool bypassed) noexcept
    {
        ++blocks;
        lastBypassed = bypassed;
        lastChannels = buffer.getNumChannels();
        lastMidiEmpty = midi.isEmpty();
        lastPosition = warmPlayHead.position;
        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (received[(size_t) ch] < maximumSamples)
                    samples[(size_t) ch][(size_t) received[(size_t) ch]++] = buffer.getSample (ch, i);
    }

    std::atomic<int> snapRequest { 0 };
    // The replay sets these from a record's stage bits: 1 for scHighPassEngaged, 2 for o2Engaged
    // and 4 for clipperEngaged.
    bool scHighPassEngaged = true, o2Engaged = true, clipperEngaged = true;
    WarmPlayHead warmPlayHead;

    juce::String lastId;
    std::array<float, 256> values {};
    int parameterCalls = 0;
    int blocks = 0;
    bool lastBypassed = false, lastMidiEmpty = false;
    int lastChannels = 0;
    Position lastPosition;
    std::vector<std::vector<double>> samples;
    std::array<int, 2> received {};
};

juce::Array<juce::String> parameterIds (int count)
{
    juce::Array<juce::String> ids;
    for (int i = 0; i < count; ++i)
        ids.add ("p" + juce::String (i));
    return ids;
}

// Each sample tells its own place: with first = 16, sample 3 of channel 1 holds 16 + 3 + 1000 =
// 1019.
juce::AudioBuffer<double> rampBlock (int channels, int samples, double first)
{
    juce::AudioBuffer<double> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, first + i + 1000.0 * ch);
    return buffer;
}

// Records a stereo block without bypass, position, parameters or snap and with all three stage
// bits set. The block is a temporary that is gone before any replay, so what the engine later
// receives is the recorder's own copy.
bool recordPlain (BlockRecorder& recorder, int samples, double first = 0.0)
{
    return recorder.record (rampBlock (2, samples, first), false, {}, false, false, nullptr, 0, 7);
}
} // namespace

//==================================================================================================
// Each step records a block of n samples (expecting acceptance and, when accepted, its offset) or,
// with n = 0, consumes the oldest record.
TEST (BlockRecorder, CapacityEdges)
{
    struct Step
    {
        int samples;
        bool accepted = true;
        int start = 0;
    };

    struct Case
    {
        const char* label;
        int capacity;
        std::vector<Step> steps;
    };

    // A block is stored in one piece, so one that does not fit before the end skips the tail and
    // pays for it. In the skipped-tail case the write offset is 60 and 30 samples are still held,
    // which leaves 70 free. A block of 50 needs the tail of 40 plus 50, so 90, and is refused;
    // after the second replay all 100 are free and it goes to offset 0.
    const Case cases[] = {
        { "a block of exactly the capacity fits an empty ring", 64, { { 64, true, 0 } } },
        { "one sample more is refused", 64, { { 65, false } } },
        { "a full ring refuses even one sample", 64, { { 64, true, 0 }, { 1, false }, { 0 }, { 1, true, 0 } } },
        { "a block that would cross the end starts at offset 0", 100, { { 60, true, 0 }, { 0 }, { 60, true, 0 } } },
        { "the skipped tail counts against the free space", 100,
          { { 30, true, 0 }, { 30, true, 30 }, { 0 }, { 50, false }, { 0 }, { 50, true, 0 } } },
        { "a block that ends exactly at the end stays there", 100,
          { { 40, true, 0 }, { 60, true, 40 }, { 1, false }, { 0 }, { 1, true, 0 } } },
        { "a ring of no samples refuses everything", 0, { { 1, false } } },
    };

    for (const auto& c : cases)
    {
        BlockRecorder recorder;
        recorder.prepare (2, c.capacity);
        ReplayEngine engine;
        const auto ids = parameterIds (4);

        int stepIndex = 0;
        for (const auto& step : c.steps)
        {
            SCOPED_TRACE (testing::Message() << c.label << ", step " << stepIndex++);

            if (step.samples == 0)
            {
                EXPECT_TRUE (recorder.consumeNext (engine, ids));
                continue;
            }

            const auto writtenBefore = recorder.getRecordsWritten();
            const auto positionBefore = recorder.getWritePosition();
            const auto accepted = recordPlain (recorder, step.samples);
            EXPECT_EQ (accepted, step.accepted);

            if (! accepted)
            {
                // A refusal leaves the recorder as it was.
                EXPECT_EQ (recorder.getRecordsWritten(), writtenBefore);
                EXPECT_EQ (recorder.getWritePosition(), positionBefore);
                continue;
            }

            // The block's offset shows in where the write position lands.
            const auto end = recorder.getWritePosition();
            // The write position keeps counting up and includes skipped tails: two blocks of 60 in
            // a ring of 100 end at 160, and (160 - 60) % 100 gives offset 0. Refused steps have
            // already moved on, so the ring of capacity 0 does not reach this division.
            EXPECT_EQ ((int) ((end - step.samples) % c.capacity), step.start);
        }
    }
}

TEST (BlockRecorder, RefusesThe1025thUnreplayedRecordEvenWithRoomInTheRing)
{
    BlockRecorder recorder;
    // With 65536 samples of room for 1024 one-sample records, the refusal below can come only from
    // the record limit.
    recorder.prepare (2, 1 << 16);
    ReplayEngine engine;
    const auto ids = parameterIds (1);

    for (int i = 0; i < BlockRecorder::maximumRecords; ++i)
        ASSERT_TRUE (recordPlain (recorder, 1, i)) << i;

    EXPECT_FALSE (recordPlain (recorder, 1, 5000.0));
    EXPECT_EQ (recorder.getRecordsWritten(), BlockRecorder::maximumRecords);

    // Replaying one frees one slot; the next record reuses slot 0 without disturbing the rest.
    ASSERT_TRUE (recorder.consumeNext (engine, ids));
    EXPECT_TRUE (recordPlain (recorder, 1, 7777.0));
    EXPECT_FALSE (recordPlain (recorder, 1, 8888.0));

    while (recorder.consumeNext (engine, ids))
    {
    }

    // One replay before the drain and 1024 in it make 1025 samples. The refused 5000 and 8888 must
    // not be among them.
    ASSERT_EQ (engine.received[0], BlockRecorder::maximumRecords + 1);
    for (int i = 0; i < BlockRecorder::maximumRecords; ++i)
        ASSERT_EQ (engine.samples[0][(size_t) i], (double) i);
    EXPECT_EQ (engine.samples[0][(size_t) BlockRecorder::maximumRecords], 7777.0);
    EXPECT_FALSE (recorder.hasUnconsumed());
}

TEST (BlockRecorder, ReplayCarriesParametersOnlyWhenIncluded)
{
    BlockRecorder recorder;
    recorder.prepare (2, 4096);
    const auto ids = parameterIds (71);

    std::array<float, 71> values {};
    // Halves are exact in float, so parameter 70 can be compared with 35.0f directly.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (float) i * 0.5f;

    juce::AudioPlayHead::PositionInfo info;
    info.setTimeInSamples (48000);
    info.setIsPlaying (true);

    // The two flags after the position say whether the parameters are included and whether a snap
    // is asked for. This record is handed 71 values but does not include them, so the replay must
    // pass none on.
    ASSERT_TRUE (recorder.record (rampBlock (2, 16, 0.0), false, {}, false, false, values.data(), 71, 7));
    ASSERT_TRUE (recorder.record (rampBlock (2, 16, 16.0), true, Position (info), true, false, values.data(), 71, 2));
    ASSERT_TRUE (recorder.record (rampBlock (2, 16, 32.0), false, {}, true, true, values.data(), 71, 5));
    ASSERT_TRUE (recorder.record (rampBlock (2, 16, 48.0), false, {}, true, false, values.data(), 3, 7));

    ReplayEngine engine;

    // No parameters: nothing reaches the engine, the flags follow the bits.
    ASSERT_TRUE (recorder.consumeNext (engine, ids));
    EXPECT_EQ (engine.parameterCalls, 0);
    EXPECT_EQ (engine.snapRequest.load(), 0);
    EXPECT_FALSE (engine.lastPosition.hasValue());
    EXPECT_FALSE (engine.lastBypassed);
    EXPECT_TRUE (engine.lastMidiEmpty);
    EXPECT_TRUE (engine.scHighPassEngaged && engine.o2Engaged && engine.clipperEngaged);

    // Parameters after a change, the play-head position and the bypassed mark.
    ASSERT_TRUE (recorder.consumeNext (engine, ids));
    EXPECT_EQ (engine.parameterCalls, 71);
    EXPECT_EQ (engine.lastId, "p70");
    EXPECT_EQ (engine.values[70], 35.0f);
    EXPECT_EQ (engine.snapRequest.load(), 0);
    ASSERT_TRUE (engine.lastPosition.hasValue());
    EXPECT_EQ (*engine.lastPosition->getTimeInSamples(), 48000);
    EXPECT_TRUE (engine.lastBypassed);
    // Stage bits 2 leave only o2Engaged on; the bits 5 of the next record are 1 + 4 and turn it
    // off again.
    EXPECT_FALSE (engine.scHighPassEngaged);
    EXPECT_TRUE (engine.o2Engaged);
    EXPECT_FALSE (engine.clipperEngaged);

    // After a state restore the engine is asked to snap.
    ASSERT_TRUE (recorder.consumeNext (engine, ids));
    EXPECT_EQ (engine.parameterCalls, 142);
    EXPECT_EQ (engine.snapRequest.load(), 1);
    // A record without a position must clear the one left by the record before it.
    EXPECT_FALSE (engine.lastPosition.hasValue());
    EXPECT_TRUE (engine.scHighPassEngaged && ! engine.o2Engaged && engine.clipperEngaged);

    // A record with fewer values than parameters replays only those it carries.
    ASSERT_TRUE (recorder.consumeNext (engine, ids));
    EXPECT_EQ (engine.parameterCalls, 145);
    EXPECT_EQ (engine.lastId, "p2");

    EXPECT_FALSE (recorder.consumeNext (engine, ids));
    EXPECT_EQ (engine.blocks, 4);
    // The four blocks of 16 each start where the last one ended, so they must join into a single
    // ramp of 64.
    ASSERT_EQ (engine.received[1], 64);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ (engine.samples[0][(size_t) i], (double) i);
        ASSERT_EQ (engine.samples[1][(size_t) i], 1000.0 + i);
    }
}

TEST (BlockRecorder, ChannelsAreTheFewerOfRingAndBlockAndFloatBlocksBecomeDouble)
{
    BlockRecorder recorder;
    // Two ring channels cut the three-channel block to 2, while the mono block stays at 1.
    recorder.prepare (2, 256);
    const auto ids = parameterIds (1);
    ReplayEngine engine;

    juce::AudioBuffer<float> wide (3, 8);
    juce::AudioBuffer<float> mono (1, 8);
    for (int i = 0; i < 8; ++i)
    {
        for (int ch = 0; ch < 3; ++ch)
            wide.setSample (ch, i, 0.1f * (float) i + (float) ch);
        mono.setSample (0, i, -0.25f * (float) i);
    }

    ASSERT_TRUE (recorder.record (wide, false, {}, false, false, nullptr, 0, 7));
    ASSERT_TRUE (recorder.record (mono, false, {}, false, false, nullptr, 0, 7));

    ASSERT_TRUE (recorder.consumeNext (engine, ids));
    EXPECT_EQ (engine.lastChannels, 2);
    ASSERT_TRUE (recorder.consumeNext (engine, ids));
    EXPECT_EQ (engine.lastChannels, 1);

    for (int i = 0; i < 8; ++i)
    {
        // Widening a float to double is exact, so values computed in float can be tested for
        // equality.
        EXPECT_EQ (engine.samples[0][(size_t) i], (double) (0.1f * (float) i));
        EXPECT_EQ (engine.samples[1][(size_t) i], (double) (0.1f * (float) i + 1.0f));
        // The mono block follows the wide one in channel 0, from index 8 on.
        EXPECT_EQ (engine.samples[0][(size_t) (8 + i)], (double) (-0.25f * (float) i));
    }
}

TEST (BlockRecorder, PrepareEmptiesTheQueueAndReleaseRefusesFurtherBlocks)
{
    BlockRecorder recorder;
    // Before prepare there is no room at all, so even one sample is refused.
    EXPECT_FALSE (recordPlain (recorder, 1));

    recorder.prepare (2, 128);
    ASSERT_TRUE (recordPlain (recorder, 100));
    // Were the 100 samples still held, only 28 would be free, so accepting the full 128 below
    // shows that they were dropped.
    recorder.prepare (2, 128);
    EXPECT_FALSE (recorder.hasUnconsumed());
    EXPECT_EQ (recorder.getWritePosition(), 0);
    EXPECT_TRUE (recordPlain (recorder, 128));

    // A record of 128 samples is still queued here, and release must drop it too.
    recorder.release();
    EXPECT_FALSE (recordPlain (recorder, 1));
    EXPECT_FALSE (recorder.hasUnconsumed());
}

// The audio-side steps (recording, and replaying at the swap) neither allocate nor lock.
TEST (BlockRecorder, RecordingAndReplayingAllocateNothingAndTakeNoLock)
{
    BlockRecorder recorder;
    // Each pass records and replays 512 samples, so 40 passes send 20480 and go round this ring
    // ten times.
    recorder.prepare (2, 2048);
    const auto ids = parameterIds (71);
    ReplayEngine engine;

    auto doubles = rampBlock (2, 256, 0.0);
    juce::AudioBuffer<float> floats (2, 256);
    floats.clear();
    std::array<float, 71> values {};
    juce::AudioPlayHead::PositionInfo info;
    info.setTimeInSamples (1234);
    const Position position (info);

    realtime::Counts counts;
    {
        // Inside the guard the results are kept as plain bools and checked only afterwards, so
        // that the counts cover the recorder and the engine alone. A failed step leaves the loop,
        // and the block total then falls short of 80.
        realtime::ScopedGuard guard;
        for (int i = 0; i < 40; ++i)
        {
            const bool first = recorder.record (doubles, false, position, true, true, values.data(), 71, 7);
            const bool second = recorder.record (floats, true, {}, false, false, nullptr, 0, 3);
            const bool replayed = recorder.consumeNext (engine, ids) && recorder.consumeNext (engine, ids);
            if (! (first && second && replayed))
                break;
        }
        counts = guard.counts();
    }

    EXPECT_EQ (engine.blocks, 80);
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.locks, 0u);
}

// One thread records a continuous ramp in blocks of changing length while another replays it: every
// sample arrives once, in order, whatever the interleaving.
TEST (BlockRecorder, ProducerAndConsumerOnTwoThreads)
{
    constexpr int totalSamples = 200000;
    constexpr int blockLengths[] = { 1, 17, 64, 255, 256, 3, 511, 100 };

    BlockRecorder recorder;
    // The longest block is 511 samples and can skip a tail of at most 510. It needs 1021 at worst,
    // so an empty ring can take any of these blocks and the producer's retry loop can end.
    recorder.prepare (2, 1024);
    const auto ids = parameterIds (8);
    ReplayEngine engine;
    std::atomic<bool> producerDone { false };

    std::thread producer ([&]
    {
        juce::AudioBuffer<double> block (2, 512);
        std::array<float, 8> values {};
        int sent = 0;
        for (int b = 0; sent < totalSamples; ++b)
        {
            // The last block is cut to end exactly at the total: after 199751 samples the length
            // 511 is due, but only 249 are left.
            const auto n = juce::jmin (blockLengths[b % 8], totalSamples - sent);
            // The last argument avoids reallocation; the buffer was made with 512 samples, enough
            // for every length used.
            block.setSize (2, n, false, false, true);
            for (int i = 0; i < n; ++i)
            {
                block.setSample (0, i, (double) (sent + i));
                block.setSample (1, i, -(double) (sent + i));
            }
            values[0] = (float) b;

            // A refusal changes nothing in the recorder, so the same block can be offered again
            // until a replay has made room.
            while (! recorder.record (block, false, {}, b % 5 == 0, false, values.data(), 8, 7))
                std::this_thread::yield();

            sent += n;
        }
        // Set only after the last block is recorded, because the consumer takes it to mean that no
        // more will come.
        producerDone = true;
    });

    std::thread consumer ([&]
    {
        for (;;)
        {
            if (recorder.consumeNext (engine, ids))
                continue;
            // The order of the two reads matters. If the queue were checked first, the producer
            // could record its last block and set the flag in between, and the consumer would stop
            // with that block unplayed.
            if (producerDone && ! recorder.hasUnconsumed())
                break;
            std::this_thread::yield();
        }
    });

    // The engine belongs to the consumer thread until both joins are done; only then is it read
    // here.
    producer.join();
    consumer.join();

    ASSERT_EQ (engine.received[0], totalSamples);
    ASSERT_EQ (engine.received[1], totalSamples);
    int wrong = 0;
    for (int i = 0; i < totalSamples; ++i)
        if (engine.samples[0][(size_t) i] != (double) i || engine.samples[1][(size_t) i] != -(double) i)
            ++wrong;
    EXPECT_EQ (wrong, 0);
    // Both positions include skipped tails, so they are compared with each other and not with
    // totalSamples.
    EXPECT_EQ (recorder.getConsumedPosition(), recorder.getWritePosition());
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// One host block kept by the recorder, with what an engine needs to process it the same way.
struct BlockRecord
{
    static constexpr int maximumParameters = 128;

    int start = 0;       // offset of the block in the ring
    int numSamples = 0;
    int numChannels = 0; // min(ring channels, buffer channels)
    int64_t endPosition = 0;
    bool bypassed = false; // came through processBlockBypassed
    juce::Optional<juce::AudioPlayHead::PositionInfo> position; // empty without a play head
    bool parametersIncluded = false;
    bool restoreChanged = false;
    int parameterCount = 0; // values of parameterValues that the producer filled
    std::array<float, maximumParameters> parameterValues {};
    int engageBits = 7; // 1 S/C HPF, 2 O2, 4 clipper
};

// Keeps a copy of every host block played while a replacement engine is being prepared, so that it
// can be replayed into that engine in order.
//
// Single producer (the audio thread, record) and single consumer at a time (consumeNext). The sample
// ring never splits a block: a block that would cross its end starts at offset 0, and the skipped
// tail counts against the free space. prepare allocates everything; record and consumeNext allocate
// nothing and take no lock.
class BlockRecorder
{
public:
    static constexpr int maximumRecords = 1024;

    BlockRecorder() = default;
    BlockRecorder (const BlockRecorder&) = delete;
    BlockRecorder& operator= (const BlockRecorder&) = delete;

    // Switch thread, before the audio thread may record: sizes and clears the ring (channels x
    // capacity samples, reallocated only when the size differs) and the records, and empties the queue.
    void prepare (int channels, int capacitySamples);

    // Audio thread. Copies the block, its play-head position, bypassed mark, engage bits and, when
    // parametersIncluded, the first min(count, 128) of values. False (and nothing changed) when the
    // block is longer than the ring, the unreplayed samples or records leave no room, or the recorder
    // is not prepared.
    bool record (const juce::AudioBuffer<float>& buffer, bool bypassedCall,
                 const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, bool parametersIncluded,
                 bool restoreChanged, const float* values, int count, int engageBits) noexcept;
    bool record (const juce::AudioBuffer<double>& buffer, bool bypassedCall,
                 const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, bool parametersIncluded,
                 bool restoreChanged, const float* values, int count, int engageBits) noexcept;

    // Consumer: replays the oldest unconsumed record into engine (see replayRecordedBlock) and frees
    // its space. False when nothing was waiting.
    template <typename EngineType>
    bool consumeNext (EngineType& engine, const juce::Array<juce::String>& parameterIds) noexcept;

    // True while a record waits to be consumed (either side may ask).
    bool hasUnconsumed() const noexcept;

    // Frees the ring and the records (switch thread, at its end).
    void release();

    int getCapacity() const noexcept { return capacity; }
    int getNumChannels() const noexcept { return numRingChannels; }
    int getRecordsWritten() const noexcept { return recordsWritten.load (std::memory_order_acquire); }
    int getRecordsConsumed() const noexcept { return recordsConsumed.load (std::memory_order_acquire); }
    int64_t getConsumedPosition() const noexcept { return consumedPosition.load (std::memory_order_acquire); }
    // Producer side only.
    int64_t getWritePosition() const noexcept { return writePosition; }

    // The samples of a record, as the ring holds them (consumer side, before the record is consumed).
    const double* getRecordedSamples (const BlockRecord& record, int channel) const noexcept
    {
        return channelPointers[channel] + record.start;
    }

private:
    template <typename Sample>
    bool recordBlock (const juce::AudioBuffer<Sample>& buffer, bool bypassedCall,
                      const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, bool parametersIncluded,
                      bool restoreChanged, const float* values, int count, int engageBits) noexcept;

    juce::AudioBuffer<double> ring;
    // The ring's channels, taken once at prepare: both sides use these and never the buffer object.
    juce::HeapBlock<double*> channelPointers;
    int numRingChannels = 0;
    std::unique_ptr<BlockRecord[]> records;
    int capacity = 0;
    int64_t writePosition = 0;
    std::atomic<int64_t> consumedPosition { 0 };
    std::atomic<int> recordsWritten { 0 };
    std::atomic<int> recordsConsumed { 0 };
};

// Replays one record into an engine: the parameter values it carries (and the snap request after a
// state restore), the stage engage flags, the play-head position of the engine's warm play head, then
// the block itself in double precision with its bypassed mark. channels point at the ring.
template <typename EngineType>
void replayRecordedBlock (EngineType& engine, const BlockRecord& record, double* const* channels,
                          const juce::Array<juce::String>& parameterIds) noexcept
{
    if (record.parametersIncluded)
    {
        const auto count = juce::jmin (parameterIds.size(), BlockRecord::maximumParameters, record.parameterCount);
        for (int i = 0; i < count; ++i)
            engine.parameterChanged (parameterIds.getReference (i), record.parameterValues[(size_t) i]);

        if (record.restoreChanged)
            engine.snapRequest.store (1);
    }

    engine.scHighPassEngaged = (record.engageBits & 1) != 0;
    engine.o2Engaged = (record.engageBits & 2) != 0;
    engine.clipperEngaged = (record.engageBits & 4) != 0;

    engine.warmPlayHead.position = record.position;

    juce::AudioBuffer<double> block (channels, record.numChannels, record.start, record.numSamples);
    juce::MidiBuffer midi;
    engine.process (block, midi, record.bypassed);
}

template <typename EngineType>
bool BlockRecorder::consumeNext (EngineType& engine, const juce::Array<juce::String>& parameterIds) noexcept
{
    const auto consumed = recordsConsumed.load (std::memory_order_relaxed);
    if (consumed == recordsWritten.load (std::memory_order_acquire))
        return false;

    const BlockRecord record = records[(size_t) ((uint32_t) consumed % (uint32_t) maximumRecords)];
    replayRecordedBlock (engine, record, channelPointers.get(), parameterIds);

    consumedPosition.store (record.endPosition, std::memory_order_release);
    recordsConsumed.store (consumed + 1, std::memory_order_release);
    return true;
}

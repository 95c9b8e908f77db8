/*
 * Queues audio blocks together with the state of their call, so that they can be replayed in
 * order. Samples go into a ring as doubles and each block gets a record in a second ring.
 * Positions count on without wrapping, and the remainder by the capacity gives the place in the
 * ring. A block is refused when either ring lacks room, and only the final store of recordsWritten
 * makes it visible to the reader.
 */
#include "processor/BlockRecorder.h"

#include <algorithm>

// Sizes the rings and drops whatever was queued. It must not overlap with record, which uses the
// same buffers and the plain members.
void BlockRecorder::prepare (int channels, int capacitySamples)
{
    channels = juce::jmax (0, channels);
    capacity = capacitySamples;

    const auto length = juce::jmax (0, capacitySamples);
    if (ring.getNumChannels() != channels || ring.getNumSamples() != length)
        ring.setSize (channels, length, false, false, false);
    ring.clear();

    numRingChannels = channels;
    // At least one entry is allocated, even with no channels.
    channelPointers.calloc ((size_t) juce::jmax (1, channels));
    for (int ch = 0; ch < channels; ++ch)
        channelPointers[ch] = ring.getWritePointer (ch);

    if (records == nullptr)
        records = std::make_unique<BlockRecord[]> ((size_t) maximumRecords);
    std::fill_n (records.get(), maximumRecords, BlockRecord {});

    writePosition = 0;
    consumedPosition.store (0, std::memory_order_release);
    recordsConsumed.store (0, std::memory_order_release);
    recordsWritten.store (0, std::memory_order_release);
}

bool BlockRecorder::record (const juce::AudioBuffer<float>& buffer, bool bypassedCall,
                            const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, bool parametersIncluded,
                            bool restoreChanged, const float* values, int count, int engageBits) noexcept
{
    return recordBlock (buffer, bypassedCall, position, parametersIncluded, restoreChanged, values, count, engageBits);
}

bool BlockRecorder::record (const juce::AudioBuffer<double>& buffer, bool bypassedCall,
                            const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, bool parametersIncluded,
                            bool restoreChanged, const float* values, int count, int engageBits) noexcept
{
    return recordBlock (buffer, bypassedCall, position, parametersIncluded, restoreChanged, values, count, engageBits);
}

template <typename Sample>
bool BlockRecorder::recordBlock (const juce::AudioBuffer<Sample>& buffer, bool bypassedCall,
                                 const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                 bool parametersIncluded, bool restoreChanged, const float* values, int count,
                                 int engageBits) noexcept
{
    const auto n = buffer.getNumSamples();
    // A block larger than the whole ring could never fit. The capacity test also refuses blocks
    // before prepare has set one and after release.
    if (capacity <= 0 || records == nullptr || n > capacity)
        return false;

    const auto written = recordsWritten.load (std::memory_order_relaxed);
    const auto consumed = recordsConsumed.load (std::memory_order_acquire);
    if ((uint32_t) written - (uint32_t) consumed >= (uint32_t) maximumRecords)
        return false;

    auto h = writePosition;
    const auto offset = h % capacity;
    // A block is never split across the end of the ring. With capacity 1000, position 900 and 200
    // samples, h moves to 1000, the block starts at 0, and the 100 samples left at the end stay
    // unused.
    if (offset + n > capacity)
        h += capacity - offset;

    if (h + n - consumedPosition.load (std::memory_order_acquire) > capacity)
        return false; // unreplayed samples would be overwritten

    auto& r = records[(size_t) ((uint32_t) written % (uint32_t) maximumRecords)];
    r.start = (int) (h % capacity);
    r.numSamples = n;
    r.numChannels = juce::jmin (numRingChannels, buffer.getNumChannels());
    // Includes any gap skipped above, so consuming up to this position frees the gap as well.
    r.endPosition = h + n;
    r.bypassed = bypassedCall;
    r.position = position;
    r.parametersIncluded = parametersIncluded;
    r.restoreChanged = restoreChanged;
    // Record slots are reused, so a block without parameters must not keep the count of an earlier
    // one.
    r.parameterCount = 0;
    if (parametersIncluded && values != nullptr)
    {
        r.parameterCount = juce::jlimit (0, BlockRecord::maximumParameters, count);
        std::copy_n (values, r.parameterCount, r.parameterValues.begin());
    }
    r.engageBits = engageBits;

    for (int ch = 0; ch < r.numChannels; ++ch)
    {
        const auto* source = buffer.getReadPointer (ch);
        auto* destination = channelPointers[ch] + r.start;
        for (int i = 0; i < n; ++i)
            destination[i] = (double) source[i];
    }

    writePosition = h + n;
    // Comes last: the release store pairs with an acquire load, so a reader that sees the new
    // count also sees the finished record and samples.
    recordsWritten.store (written + 1, std::memory_order_release);
    return true;
}

bool BlockRecorder::hasUnconsumed() const noexcept
{
    return recordsConsumed.load (std::memory_order_acquire) != recordsWritten.load (std::memory_order_acquire);
}

void BlockRecorder::release()
{
    // Frees the memory and empties the queue, so it must not overlap with record either. Another
    // prepare makes the recorder usable again.
    ring.setSize (0, 0);
    channelPointers.free();
    numRingChannels = 0;
    records.reset();
    capacity = 0;
    writePosition = 0;
    consumedPosition.store (0, std::memory_order_release);
    recordsConsumed.store (0, std::memory_order_release);
    recordsWritten.store (0, std::memory_order_release);
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The last `length` samples of the host's input, kept as a ring for warming an engine. The engine
// writes it on the audio thread; the processor sizes it and reads it for a switch's pre-roll.
class InputHistory
{
public:
    // Sizes the ring and empties it.
    void prepare (int channels, int newLength);
    bool matches (int channels, int newLength) const noexcept
    {
        return samples.getNumChannels() == channels && length == newLength;
    }
    // Drops the pending warm-up and empties the ring.
    void clear() noexcept;

    // Appends a block (only its last `length` samples when longer); missing channels record zeros.
    void record (const juce::AudioBuffer<float>& buffer) noexcept;
    void record (const juce::AudioBuffer<double>& buffer) noexcept;

    // Where the last `count` samples start in the ring.
    int startOfLatest (int count) const noexcept { return (writeIndex - count + length) % length; }
    // Copies the last `count` samples of the first `channels` channels to the start of dest.
    void copyLatest (juce::AudioBuffer<double>& dest, int channels, int count) const noexcept;
    // The ring holds `length` samples per channel.
    bool isSized() const noexcept { return length > 0 && samples.getNumSamples() >= length; }

    int length = 0;
    int warmUpLength = 0; // the samples an in-place rebuild replays
    juce::AudioBuffer<double> samples;
    int writeIndex = 0;
    int fill = 0;
    std::atomic<bool> warmUpRequest { false };

private:
    template <typename Sample>
    void write (const juce::AudioBuffer<Sample>& buffer) noexcept;
};

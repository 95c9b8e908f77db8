/*
 * Delays each channel by a whole number of samples through a ring buffer. process cuts a block
 * into spans; for each one processSpan writes the input, reads the delayed samples back over it
 * and only then advances writePosition, which all channels share.
 */
#include "engine/DelayLine.h"

void DelayLine::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    setDelay ((int) (delaySeconds * spec.sampleRate));
    // The delay is at most maxDelaySamples, so a block of up to maximumBlockSize fits in one span.
    capacity = (int) spec.maximumBlockSize + maxDelaySamples;
    ring.setSize ((int) spec.numChannels, capacity);
    ring.clear();
    writePosition = 0;
}

void DelayLine::clear() noexcept
{
    ring.clear();
    writePosition = 0;
}

void DelayLine::setDelay (int samples) noexcept
{
    delay = samples < 0 ? 0 : juce::jmin (samples, maxDelaySamples);
}

void DelayLine::write (const double* const* in, int n, int channels) noexcept
{
    channels = juce::jmin (channels, ring.getNumChannels());
    if (capacity <= 0 || n <= 0)
        return;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* dest = ring.getWritePointer (ch);
        // The copy wraps once, so n must not exceed capacity: with capacity 10 and writePosition
        // 8, five samples go to 8..9 and 0..2.
        const auto first = juce::jmin (n, capacity - writePosition);
        std::copy (in[ch], in[ch] + first, dest + writePosition);
        std::copy (in[ch] + first, in[ch] + n, dest);
    }
}

void DelayLine::read (double* const* out, int n, int channels) const noexcept
{
    channels = juce::jmin (channels, ring.getNumChannels());
    if (capacity <= 0 || n <= 0)
        return;
    // The added capacity lifts a negative remainder: writePosition 3, delay 5 and capacity 10 give
    // -2, then 8.
    const auto readPosition = ((writePosition - delay) % capacity + capacity) % capacity;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* src = ring.getReadPointer (ch);
        const auto first = juce::jmin (n, capacity - readPosition);
        std::copy (src + readPosition, src + readPosition + first, out[ch]);
        std::copy (src, src + (n - first), out[ch] + first);
    }
}

void DelayLine::processSpan (double* const* data, int channels, int start, int n) noexcept
{
    double* shifted[64];
    channels = juce::jmin (channels, 64);
    for (int ch = 0; ch < channels; ++ch)
        shifted[ch] = data[ch] + start;
    // Writing comes first because a delay shorter than the span reads samples of this same span.
    write (shifted, n, channels);
    read (shifted, n, channels);
    writePosition = (writePosition + n) % capacity;
}

void DelayLine::process (juce::AudioBuffer<double>& block) noexcept
{
    const auto n = block.getNumSamples();
    const auto channels = juce::jmin (block.getNumChannels(), ring.getNumChannels());
    if (capacity <= 0 || n <= 0 || channels <= 0)
        return;

    // A span never holds more than the ring keeps beyond the delay, so a longer block is taken
    // in pieces.
    const auto span = capacity - delay;
    auto* const* data = block.getArrayOfWritePointers();
    for (int done = 0; done < n;)
    {
        const auto len = juce::jmin (span, n - done);
        processSpan (data, channels, done, len);
        done += len;
    }
}

/*
 * Delays audio by writing it into a ring and reading from a position that lies the delay behind.
 * process cuts a block into spans; for each one it writes all channels, reads them back and then
 * moves the single write position they share. push does the same without reading, which keeps the
 * history current when no output is wanted.
 */
#include "engine/dsp/DelayLine.h"

void DelayLine::prepare (const juce::dsp::ProcessSpec& newSpec, int longestDelay)
{
    spec = newSpec;
    longest = juce::jlimit (0, maxDelaySamples, longestDelay);
    // Needs longest to be set already, since setDelay clamps to it: 0.5 s at 48000 Hz asks for
    // 24000 samples and is cut to at most 8192.
    setDelay ((int) (delaySeconds * spec.sampleRate));
    // At least one slot more than the longest delay, so capacity - delay stays positive and the
    // span loops always progress. A block of 512 with a reach of 8192 gives 8704.
    capacity = juce::jmax (1, (int) spec.maximumBlockSize) + longest;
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
    delay = samples < 0 ? 0 : juce::jmin (samples, longest);
}

void DelayLine::write (const double* const* in, int n, int channels) noexcept
{
    channels = juce::jmin (channels, ring.getNumChannels());
    if (capacity <= 0 || n <= 0)
        return;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* dest = ring.getWritePointer (ch);
        // Splits the copy where the ring ends: with capacity 8704 and position 8600, 200 samples
        // go 104 to the end and 96 to the start. It wraps once at most, so n must not exceed
        // capacity.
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
    // The remainder of a negative number is negative in C++, hence the added capacity: position
    // 100 with delay 480 gives -380, which becomes 8324 in a ring of 8704.
    const auto readPosition = ((writePosition - delay) % capacity + capacity) % capacity;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* src = ring.getReadPointer (ch);
        const auto first = juce::jmin (n, capacity - readPosition);
        std::copy (src + readPosition, src + readPosition + first, out[ch]);
        std::copy (src, src + (n - first), out[ch] + first);
    }
}

void DelayLine::processSpan (const double* const* in, double* const* out, int channels, int start, int n) noexcept
{
    const double* source[64];
    double* target[64];
    channels = juce::jmin (channels, 64);
    for (int ch = 0; ch < channels; ++ch)
    {
        source[ch] = in[ch] + start;
        target[ch] = out[ch] + start;
    }
    // Writing comes first so that a delay of 0 returns the current input, and so that in-place
    // input is stored before the output overwrites it.
    write (source, n, channels);
    read (target, n, channels);
    writePosition = (writePosition + n) % capacity;
}

void DelayLine::process (juce::AudioBuffer<double>& block) noexcept
{
    if (capacity <= 0 || block.getNumSamples() <= 0 || block.getNumChannels() <= 0 || ring.getNumChannels() <= 0)
        return;
    auto* const* data = block.getArrayOfWritePointers();
    process (data, data, block.getNumChannels(), block.getNumSamples());
}

void DelayLine::process (const double* const* in, double* const* out, int numChannels, int n) noexcept
{
    if (n <= 0 || numChannels <= 0)
        return;
    const auto channels = capacity > 0 ? juce::jmin (numChannels, ring.getNumChannels()) : 0;
    for (int ch = channels; ch < numChannels; ++ch)
        if (in[ch] != out[ch])
            std::copy (in[ch], in[ch] + n, out[ch]);
    if (channels <= 0)
        return;

    // A span never holds more than the ring keeps beyond the delay, so a longer block is taken
    // in pieces.
    const auto span = capacity - delay;
    for (int done = 0; done < n;)
    {
        // With capacity 8704 and delay 8192 the span is 512, so 1200 samples go as 512, 512 and
        // 176. A longer span would overwrite old samples before they were read.
        const auto len = juce::jmin (span, n - done);
        processSpan (in, out, channels, done, len);
        done += len;
    }
}

void DelayLine::push (const double* const* in, int numChannels, int n) noexcept
{
    const auto channels = capacity > 0 ? juce::jmin (numChannels, ring.getNumChannels()) : 0;
    if (n <= 0 || channels <= 0)
        return;
    const auto span = capacity - delay;
    const double* source[64];
    for (int done = 0; done < n;)
    {
        const auto len = juce::jmin (span, n - done);
        for (int ch = 0; ch < juce::jmin (channels, 64); ++ch)
            source[ch] = in[ch] + done;
        write (source, len, juce::jmin (channels, 64));
        writePosition = (writePosition + len) % capacity;
        done += len;
    }
}

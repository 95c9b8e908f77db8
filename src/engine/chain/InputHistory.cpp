/*
 * Keeps recent input in a ring of doubles, whichever sample type comes in, and hands the newest
 * part back in time order. prepare has to give the ring a length first; until then record drops
 * its blocks. write moves writeIndex on, and copyLatest counts back from it to find its start.
 */
#include "engine/chain/InputHistory.h"

#include <algorithm>

void InputHistory::prepare (int channels, int newLength)
{
    length = newLength;
    samples.setSize (channels, newLength, false, false, false);
    samples.clear();
    writeIndex = 0;
    fill = 0;
    warmUpRequest.store (false);
}

void InputHistory::clear() noexcept
{
    warmUpRequest.store (false);
    samples.clear();
    writeIndex = 0;
    fill = 0;
}

template <typename Sample>
void InputHistory::write (const juce::AudioBuffer<Sample>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    if (n <= 0 || ! isSized())
        return;

    const auto written = juce::jmin (n, length);
    const auto from = n - written;
    for (int ch = 0; ch < samples.getNumChannels(); ++ch)
    {
        // With length 8, writeIndex 6 and 5 samples to write, 2 go to indices 6 and 7 and 3 to
        // indices 0 to 2, leaving writeIndex at 3.
        auto* ring = samples.getWritePointer (ch);
        // up to the ring's end, then from its start
        const auto first = juce::jmin (written, length - writeIndex);
        if (ch >= buffer.getNumChannels())
        {
            std::fill (ring + writeIndex, ring + writeIndex + first, 0.0);
            std::fill (ring, ring + (written - first), 0.0);
            continue;
        }
        const auto* src = buffer.getReadPointer (ch, from);
        std::copy (src, src + first, ring + writeIndex);
        std::copy (src + first, src + written, ring);
    }
    writeIndex = (writeIndex + written) % length;
    fill = juce::jmin (fill + written, length);
}

void InputHistory::record (const juce::AudioBuffer<float>& buffer) noexcept { write (buffer); }
void InputHistory::record (const juce::AudioBuffer<double>& buffer) noexcept { write (buffer); }

void InputHistory::copyLatest (juce::AudioBuffer<double>& dest, int channels, int count) const noexcept
{
    // Needs a sized ring and a count of 0 to length, as startOfLatest adds length only once. A
    // count above fill also yields zeros left by prepare or clear.
    const auto start = startOfLatest (count);
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* ring = samples.getReadPointer (ch);
        auto* out = dest.getWritePointer (ch);
        for (int j = 0, index = start; j < count; ++j)
        {
            out[j] = ring[index];
            if (++index == length)
                index = 0;
        }
    }
}

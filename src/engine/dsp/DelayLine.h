#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// A multichannel ring buffer that delays a signal by 0..8192 samples.
class DelayLine
{
public:
    static constexpr int maxDelaySamples = 8192;

    // Sizes the ring for the largest block plus the longest delay (at most maxDelaySamples) and
    // clears it. A line that never needs the full reach stays small, and so in cache.
    void prepare (const juce::dsp::ProcessSpec& newSpec, int longestDelay = maxDelaySamples);
    void clear() noexcept;

    // Clamped to the longest delay of the last prepare (maxDelaySamples before any).
    void setDelay (int samples) noexcept;
    int getDelay() const noexcept { return delay; }

    // Delays the block in place (the channels the ring has; others stay as they are).
    void process (juce::AudioBuffer<double>& block) noexcept;

    // The same from in to out (channels x n each; they may be the same arrays): what copying in
    // into out and delaying out in place gives, without the copy. Channels the ring lacks are
    // copied through.
    void process (const double* const* in, double* const* out, int channels, int n) noexcept;

    // Takes the block in as process does, without reading the delayed block out.
    void push (const double* const* in, int channels, int n) noexcept;

    // The two halves of process: read from delay samples back, write at the write position.
    // Neither moves the write position.
    void read (double* const* out, int n, int channels) const noexcept;
    void write (const double* const* in, int n, int channels) noexcept;

    float delaySeconds = 0.0f; // used by prepare as the initial delay

private:
    void processSpan (const double* const* in, double* const* out, int channels, int start, int n) noexcept;

    juce::dsp::ProcessSpec spec { 44100.0, 0, 0 };
    juce::AudioBuffer<double> ring;
    int capacity = 0;
    int longest = maxDelaySamples;
    int delay = 0;
    int writePosition = 0;
};

#pragma once

#include "engine/Engine.h"
#include "processor/PluginProcessor.h"
#include "support/RealtimeGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace enginetest
{
// A play head the test moves: it reports the position the rig sets before each block.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (position);
        return info;
    }

    bool hasPosition = true;
    bool playing = true;
    int64_t position = 0;
};

// A test signal of two channels.
inline juce::AudioBuffer<double> makeSignal (int numSamples, int seed = 0)
{
    juce::AudioBuffer<double> signal (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) i;
        signal.setSample (0, i, 0.5 * std::sin (0.013 * t + seed) + 0.2 * std::sin (0.171 * t));
        signal.setSample (1, i, 0.4 * std::sin (0.007 * t + 1.0 + seed) - 0.3 * std::sin (0.093 * t));
    }
    return signal;
}

inline juce::AudioBuffer<double> makeConstant (int numSamples, double value)
{
    juce::AudioBuffer<double> signal (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (signal.getWritePointer (ch), value, numSamples);
    return signal;
}

// One processor driven block by block with a fake play head at a given rate and block size.
class Rig
{
public:
    Rig() { processor.setPlayHead (&head); }

    // As a host does: rate and block size first, then prepareToPlay.
    void prepare (double sampleRate, int maxBlock)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor.prepareToPlay (sampleRate, maxBlock);
    }

    PluginProcessor::Engine& engine() { return *processor.currentEngine; }

    void setParameter (const juce::String& id, float plainValue)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    // The value the engine runs with (the processor's slot for a key the engine does not use).
    float slot (const juce::String& id)
    {
        if (const auto* value = engine().valueFor (id))
            return value->load();
        return processor.valueSlotFor (id)->load();
    }

    struct Options
    {
        bool useFloat = false;
        bool bypassedCall = false;
        bool guarded = false;
        // Runs before each block (outside any guard) with the block's first sample index.
        std::function<void (int)> beforeBlock;
    };

    // Renders the signal's channels through the processor in blocks of blockSize; the play head
    // reports startPosition plus the block's first sample. Returns the output's two channels.
    juce::AudioBuffer<double> render (const juce::AudioBuffer<double>& signal, int blockSize, const Options& options)
    {
        const auto total = signal.getNumSamples();
        const auto channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(), 2);
        juce::AudioBuffer<double> out (2, total);
        juce::AudioBuffer<double> block (channels, blockSize);
        juce::AudioBuffer<float> blockFloat (channels, blockSize);

        for (int start = 0; start < total; start += blockSize)
        {
            const auto n = juce::jmin (blockSize, total - start);
            if (options.beforeBlock)
                options.beforeBlock (start);
            head.position = startPosition + start;

            block.setSize (channels, n, false, false, true);
            blockFloat.setSize (channels, n, false, false, true);
            block.clear();
            blockFloat.clear();
            for (int ch = 0; ch < juce::jmin (channels, signal.getNumChannels()); ++ch)
                for (int i = 0; i < n; ++i)
                {
                    block.setSample (ch, i, signal.getSample (ch, start + i));
                    blockFloat.setSample (ch, i, (float) signal.getSample (ch, start + i));
                }

            {
                std::optional<realtime::ScopedGuard> guard;
                if (options.guarded)
                    guard.emplace();
                if (options.useFloat)
                    options.bypassedCall ? processor.processBlockBypassed (blockFloat, midi)
                                         : processor.processBlock (blockFloat, midi);
                else
                    options.bypassedCall ? processor.processBlockBypassed (block, midi)
                                         : processor.processBlock (block, midi);
                if (guard)
                {
                    allocations += guard->counts().allocations;
                    locks += guard->counts().locks;
                }
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    out.setSample (ch, start + i,
                                   options.useFloat ? (double) blockFloat.getSample (ch, i) : block.getSample (ch, i));
        }
        return out;
    }

    juce::AudioBuffer<double> render (const juce::AudioBuffer<double>& signal, int blockSize)
    {
        return render (signal, blockSize, Options {});
    }

    PluginProcessor processor;
    FakePlayHead head;
    juce::MidiBuffer midi;
    int64_t startPosition = 0;
    size_t allocations = 0;
    size_t locks = 0;
};

// The gain a gain control applies for a value in dB, as the engine rounds it.
inline double engineGain (float db)
{
    return (double) (db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f));
}

// x through the five gain stages of the chain in their order, with the values the engine runs with
// (a default of 0 dB may come back from the parameter state a hair away from 0).
inline double throughGains (Rig& rig, double x)
{
    for (const char* id : { "intrim", "invol", "outvol", "masvol", "qv_z47_outtrim_sldr" })
        x *= engineGain (rig.slot (id));
    return x;
}

// SOUL at 0 still carries its +0.1 dB make-up: the gain of the chain at its neutral settings.
inline const double neutralGain = std::pow (10.0, 0.1 / 20.0);

// Every stage at its transparent setting: SOUL 0, MOD off, clipper OFF, ratio 1, no
// transformers, EQs, limiter and O2 off, fully wet.
inline void setNeutral (Rig& rig)
{
    rig.setParameter ("soul", 0.0f);
    rig.setParameter ("modvin", 0.0f);
    rig.setParameter ("clipposbtn", 4.0f);
    rig.setParameter ("ratio", 1.0f);
    rig.setParameter ("inclass", 0.0f);
    rig.setParameter ("outclass", 0.0f);
    rig.setParameter ("ineq1onoff", 0.0f);
    rig.setParameter ("ineq2onoff", 0.0f);
    rig.setParameter ("sceq1onoff", 0.0f);
    rig.setParameter ("sceq2onoff", 0.0f);
    rig.setParameter ("brickbtn", 0.0f);
    rig.setParameter ("o2", 0.0f);
    rig.setParameter ("mix", 0.0f);
}

// A sample of a signal delayed by some samples (silence before it starts).
inline double delayedSample (const juce::AudioBuffer<double>& signal, int channel, int index, int delay)
{
    return index >= delay ? signal.getSample (channel, index - delay) : 0.0;
}

// Records the chunks the engine hands to the chain.
struct ChunkRecord
{
    int64_t position;
    int length;
    bool first, last;

    bool operator== (const ChunkRecord& o) const
    {
        return position == o.position && length == o.length && first == o.first && last == o.last;
    }
};

struct ChunkLog
{
    std::vector<ChunkRecord> chunks;

    explicit ChunkLog (PluginProcessor::Engine& engine) : target (engine)
    {
        chunks.reserve (4096);
        engine.setChunkObserver (
            [] (void* context, const TransportRecord& t, int n) {
                static_cast<ChunkLog*> (context)->chunks.push_back ({ t.position, n, t.firstChunk, t.lastChunk });
            },
            this);
    }
    ~ChunkLog() { target.setChunkObserver (nullptr, nullptr); }

    std::vector<int> lengths() const
    {
        std::vector<int> result;
        for (const auto& c : chunks)
            result.push_back (c.length);
        return result;
    }

    PluginProcessor::Engine& target;
};
} // namespace enginetest

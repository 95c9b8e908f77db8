#pragma once

#include "engine/chain/InputHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

// What an engine uses of the processor that hosts it; built by the processor, and everything it
// refers to outlives the engines.
struct EngineContext
{
    // A parameter's value slot (or "clipmetermode"'s); nullptr for an unknown key.
    struct SlotLookup
    {
        using Function = std::atomic<float>* (*) (void* table, const juce::String& id) noexcept;
        Function function = nullptr;
        void* table = nullptr;
        std::atomic<float>* operator() (const juce::String& id) const noexcept { return function (table, id); }
    };

    // Called on the audio thread after every host block or chunk the engine processes.
    struct BlockCallback
    {
        using Function = void (*) (void* target, int numSamples) noexcept;
        Function function = nullptr;
        void* target = nullptr;
        void operator() (int numSamples) const noexcept { function (target, numSamples); }
    };

    // Bus layout, block size, sample rate and play head of the host.
    juce::AudioProcessor& host;
    // Held around each host block (a warming engine takes its own lock).
    const juce::CriticalSection& callbackLock;
    juce::AudioProcessorValueTreeState& parameters;

    // The parameters in host order, and their value slots in the same order.
    const juce::Array<juce::String>& parameterIds;
    const juce::Array<std::atomic<float>*>& valueSlots;
    SlotLookup slotFor;
    std::atomic<float>& clipMeterMode;

    // [0] trim in with trim out, [1] T. IN with MAIN OUT, [2] T. OUT with MAIN OUT.
    const std::array<std::atomic<int>, 3>& gainLinkFlags;

    // MATCH: the measurement restarts when the counter moves; a restart at preparation disarms.
    std::atomic<int>& matchRestartCounter;
    std::atomic<bool>& matchArmed;

    // Held-peak reset requests and the time of the last new peak.
    std::atomic<int>& peakResetRequest;
    std::atomic<int>& peaksResetting;
    std::atomic<uint32_t>& lastPeakTimeMs;

    // Heartbeat of the blocks processed for the host.
    std::atomic<uint32_t>& lastBlockTimeMs;
    std::atomic<uint32_t>& lastBlockDurationMs;

    // The host's input, recorded by the engine; an in-place rebuild warms up from it at the rate
    // of the last preparation.
    InputHistory& history;
    const double& preparedSampleRate;

    // The host's gain-reduction parameter update.
    BlockCallback hostGainReduction;
};

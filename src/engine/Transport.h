#pragma once

#include <cstdint>

// Where the chunk being processed lies on the transport. One record per thread: the audio thread
// and an engine being warmed on the switch thread each see their own.
struct TransportRecord
{
    bool firstChunk = true;
    int64_t position = 0; // base-rate samples
    bool lastChunk = true;
    double sampleRate = 48000.0;
};

inline TransportRecord& currentTransport() noexcept
{
    thread_local TransportRecord record;
    return record;
}

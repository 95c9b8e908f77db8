#pragma once

#include <cstdint>

// Where the chunk being processed lies on the transport. Each engine keeps its own: the audio
// thread's engine and an engine being warmed on the switch thread never share one.
struct TransportRecord
{
    bool firstChunk = true;
    int64_t position = 0; // base-rate samples
    bool lastChunk = true;
    double sampleRate = 48000.0;
};

#pragma once

#include <atomic>

// The optimised DSP units keep their straightforward scalar code as a reference path. It is off
// in the plug-in; the tests turn it on to render the same material both ways and compare.
// Units read it once per process call.
namespace dspReference
{
inline std::atomic<bool> enabled { false };

inline bool active() noexcept { return enabled.load (std::memory_order_relaxed); }

// Turns the reference paths on for its lifetime (tests only).
struct Scope
{
    Scope() noexcept { enabled.store (true); }
    ~Scope() { enabled.store (false); }
    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;
};
} // namespace dspReference

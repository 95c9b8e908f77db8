#pragma once

#include <cstddef>

// Counts heap allocations and mutex locks made by the current thread while a guard is active.
// The test program replaces the global allocation functions and interposes pthread_mutex_lock,
// so anything the code under test does is seen, JUCE's internals included.
namespace realtime
{
struct Counts
{
    size_t allocations = 0;
    size_t locks = 0;
};

class ScopedGuard
{
public:
    ScopedGuard() noexcept;
    ~ScopedGuard();
    ScopedGuard (const ScopedGuard&) = delete;
    ScopedGuard& operator= (const ScopedGuard&) = delete;

    Counts counts() const noexcept;

private:
    Counts start;
};
} // namespace realtime

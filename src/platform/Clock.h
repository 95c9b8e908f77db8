#pragma once

#include <atomic>
#include <cstdint>

// The two clocks of the system: the wrapping 32-bit millisecond counter and the high-resolution
// counter in milliseconds. Tests can install a clock of their own and drive it.
namespace platform
{
struct TestClock
{
    std::atomic<uint32_t> milliseconds { 0 };
    std::atomic<double> highResolutionMs { 0.0 };
};

uint32_t millisecondCounter() noexcept;
double highResolutionMs() noexcept;

// Installs a driven clock for the lifetime of the object (tests only).
class ScopedTestClock
{
public:
    explicit ScopedTestClock (TestClock& clock) noexcept;
    ~ScopedTestClock();
    ScopedTestClock (const ScopedTestClock&) = delete;
    ScopedTestClock& operator= (const ScopedTestClock&) = delete;

private:
    TestClock* previous;
};
} // namespace platform

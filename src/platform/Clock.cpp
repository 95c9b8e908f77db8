/*
 * Reads the time through one process-wide pointer: while a test clock is installed both functions
 * return its values, otherwise JUCE's. The acquire load pairs with the exchange that publishes the
 * clock.
 */
#include "platform/Clock.h"

#include <juce_core/juce_core.h>

namespace platform
{
namespace
{
std::atomic<TestClock*> installedClock { nullptr };
}

uint32_t millisecondCounter() noexcept
{
    if (auto* clock = installedClock.load (std::memory_order_acquire))
        return clock->milliseconds.load (std::memory_order_relaxed);
    return juce::Time::getMillisecondCounter();
}

double highResolutionMs() noexcept
{
    if (auto* clock = installedClock.load (std::memory_order_acquire))
        return clock->highResolutionMs.load (std::memory_order_relaxed);
    return juce::Time::getMillisecondCounterHiRes();
}

ScopedTestClock::ScopedTestClock (TestClock& clock) noexcept
    : previous (installedClock.exchange (&clock, std::memory_order_acq_rel))
{
}

ScopedTestClock::~ScopedTestClock()
{
    // Puts back the clock that was installed before, so nested scopes must end in reverse order.
    installedClock.store (previous, std::memory_order_release);
}
} // namespace platform

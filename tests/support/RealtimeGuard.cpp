/*
 * Counts heap allocations and mutex locks by putting its own versions of the C allocation and
 * pthread lock functions in front of glibc's. Each one notes the call in counters private to the
 * calling thread, then forwards it. A guard copies the counters when it is built and reports the
 * difference, so earlier calls and other threads do not show.
 */
#include "support/RealtimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>

// glibc's own entry points, which the interposed functions below forward to.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

namespace realtime
{
namespace
{
// A depth rather than a flag, so that ending an inner guard leaves an outer one counting.
thread_local int activeGuards = 0;
thread_local Counts threadCounts;

void noteAllocation() noexcept
{
    if (activeGuards > 0)
        ++threadCounts.allocations;
}

void noteLock() noexcept
{
    if (activeGuards > 0)
        ++threadCounts.locks;
}

using MutexFunction = int (*) (pthread_mutex_t*);
MutexFunction realLock = nullptr;
MutexFunction realTryLock = nullptr;

// Resolved before main, while only one thread runs.
[[maybe_unused]] const bool resolved = [] {
    realLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    realTryLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
    return true;
}();
} // namespace

ScopedGuard::ScopedGuard() noexcept : start (threadCounts) { ++activeGuards; }
ScopedGuard::~ScopedGuard() { --activeGuards; }

Counts ScopedGuard::counts() const noexcept
{
    return { threadCounts.allocations - start.allocations, threadCounts.locks - start.locks };
}
} // namespace realtime

#if ! Z47_TSAN // ThreadSanitizer intercepts these itself
// C linkage gives these the exact symbol names that other code links against. Only the acquiring
// side is replaced; free and unlock go uncounted.
extern "C"
{
void* malloc (size_t size)
{
    realtime::noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    realtime::noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    realtime::noteAllocation();
    return __libc_realloc (pointer, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    realtime::noteAllocation();
    return __libc_memalign (alignment, size);
}

void* memalign (size_t alignment, size_t size)
{
    realtime::noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    realtime::noteAllocation();
    // On failure *result stays untouched and the error is returned, as POSIX asks.
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *result = p;
    return 0;
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    realtime::noteLock();
    // Another static initialiser may lock a mutex before the pointers above are resolved, so an
    // empty pointer is looked up here on first use.
    if (realtime::realLock == nullptr)
        realtime::realLock = reinterpret_cast<realtime::MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return realtime::realLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    realtime::noteLock();
    if (realtime::realTryLock == nullptr)
        realtime::realTryLock = reinterpret_cast<realtime::MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
    return realtime::realTryLock (mutex);
}
}
#endif

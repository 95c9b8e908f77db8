#pragma once

#include <atomic>

// The vector widths the engine's kernels come in, and which of them this machine runs. The machine
// is asked once; a limit (tests) caps the width so every path runs on one machine. Units pick their
// kernels in prepare (some per call), so a limit applies to what is prepared after it is set.
// Any thread.
namespace simd
{
enum class Width : int
{
    scalar = 0, // plain code and the two-lane baseline every build has
    avx2 = 1,   // AVX2 with FMA
    avx512 = 2  // AVX2, FMA and AVX-512 F, DQ and VL
};

inline constexpr Width widths[] = { Width::scalar, Width::avx2, Width::avx512 };

const char* nameOf (Width width) noexcept;

// The widest width this machine runs, whatever the limit.
Width detected() noexcept;

namespace detail
{
extern std::atomic<int> detectedWidth; // -1 until asked
extern std::atomic<int> limitWidth;
int detect() noexcept;
} // namespace detail

// The widest width kernels may use now: the machine's, capped by the limit.
inline Width widest() noexcept
{
    int machine = detail::detectedWidth.load (std::memory_order_relaxed);
    if (machine < 0)
        machine = detail::detect();
    const int limit = detail::limitWidth.load (std::memory_order_relaxed);
    return (Width) (machine < limit ? machine : limit);
}

inline bool has (Width width) noexcept { return (int) width <= (int) widest(); }

void setLimit (Width width) noexcept;
Width getLimit() noexcept;

// Caps the width for its lifetime and restores the previous limit after.
class ScopedLimit
{
public:
    explicit ScopedLimit (Width width) noexcept : previous (getLimit()) { setLimit (width); }
    ~ScopedLimit() { setLimit (previous); }
    ScopedLimit (const ScopedLimit&) = delete;
    ScopedLimit& operator= (const ScopedLimit&) = delete;

private:
    Width previous;
};
} // namespace simd

/*
 * Finds the widest kernel width the processor supports and keeps it apart from the adjustable cap,
 * so changing the cap never loses the machine's answer. Detection runs on the first query, from
 * detected() or the header's widest(); threads racing there store the same value.
 */
#include "engine/simd/InstructionSets.h"

namespace simd
{
namespace detail
{
std::atomic<int> detectedWidth { -1 };
std::atomic<int> limitWidth { (int) Width::avx512 };

int detect() noexcept
{
    int width = (int) Width::scalar;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
    {
        width = (int) Width::avx2;
        // Tested only once AVX2 and FMA are present; a single absent AVX-512 subset leaves the
        // width at avx2.
        if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
            && __builtin_cpu_supports ("avx512vl"))
            width = (int) Width::avx512;
    }
#endif
    detectedWidth.store (width, std::memory_order_relaxed);
    return width;
}
} // namespace detail

const char* nameOf (Width width) noexcept
{
    switch (width)
    {
        case Width::scalar: return "scalar";
        case Width::avx2: return "avx2";
        case Width::avx512: return "avx512";
    }
    return "?";
}

Width detected() noexcept
{
    const int machine = detail::detectedWidth.load (std::memory_order_relaxed);
    return (Width) (machine < 0 ? detail::detect() : machine);
}

void setLimit (Width width) noexcept { detail::limitWidth.store ((int) width, std::memory_order_relaxed); }

Width getLimit() noexcept { return (Width) detail::limitWidth.load (std::memory_order_relaxed); }
} // namespace simd

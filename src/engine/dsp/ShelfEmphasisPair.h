#pragma once

#include "engine/simd/Sse2.h"

#include <array>
#include <cstddef>

// A low-shelf emphasis biquad and its exact inverse, per channel: the inverse's numerator is the
// emphasis denominator over b0 and its denominator the emphasis numerator over b0, so
// deEmphasis (emphasis (x)) returns x up to rounding. Both run in transposed direct form II.
class ShelfEmphasisPair
{
public:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        std::array<double, 2> s1 {}, s2 {}; // per channel

        double process (double x, int ch) noexcept
        {
            const double y = b0 * x + s1[(size_t) ch];
            s1[(size_t) ch] = b1 * x - a1 * y + s2[(size_t) ch];
            s2[(size_t) ch] = b2 * x - a2 * y;
            return y;
        }

        // Both channels at once, one lane each, with the same arithmetic as process, so the
        // results are identical. Lane 1 is ignored and its state kept when stereo is false.
        struct Lanes
        {
            __m128d z1, z2;
        };

        Lanes loadLanes (bool stereo) const noexcept
        {
            return { _mm_set_pd (stereo ? s1[1] : s1[0], s1[0]), _mm_set_pd (stereo ? s2[1] : s2[0], s2[0]) };
        }

        void storeLanes (const Lanes& z, bool stereo) noexcept
        {
            _mm_storel_pd (&s1[0], z.z1);
            _mm_storel_pd (&s2[0], z.z2);
            if (stereo)
            {
                _mm_storeh_pd (&s1[1], z.z1);
                _mm_storeh_pd (&s2[1], z.z2);
            }
        }

        __m128d step (__m128d x, Lanes& z) const noexcept
        {
            const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (b0), x), z.z1);
            z.z1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_set1_pd (b1), x), _mm_mul_pd (_mm_set1_pd (a1), y)), z.z2);
            z.z2 = _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (b2), x), _mm_mul_pd (_mm_set1_pd (a2), y));
            return y;
        }

        void processPairs (__m128d* data, int n, bool stereo) noexcept
        {
            auto z = loadLanes (stereo);
            for (int i = 0; i < n; ++i)
                data[i] = step (data[i], z);
            storeLanes (z, stereo);
        }
    };

    // Cookbook low shelf of gainDb at frequencyHz with slope 1.
    void prepare (double rate, double frequencyHz, double gainDb) noexcept;
    void reset() noexcept;

    double emphasis (double x, int ch) noexcept { return pre.process (x, ch); }
    double deEmphasis (double x, int ch) noexcept { return post.process (x, ch); }

    void emphasisPairs (__m128d* data, int n, bool stereo) noexcept { pre.processPairs (data, n, stereo); }
    void deEmphasisPairs (__m128d* data, int n, bool stereo) noexcept { post.processPairs (data, n, stereo); }

    const Biquad& emphasisFilter() const noexcept { return pre; }
    Biquad& emphasisFilter() noexcept { return pre; }
    Biquad& deEmphasisFilter() noexcept { return post; }
    const Biquad& deEmphasisFilter() const noexcept { return post; }

private:
    Biquad pre, post;
};

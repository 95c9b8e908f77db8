#pragma once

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
    };

    // Cookbook low shelf of gainDb at frequencyHz with slope 1.
    void prepare (double rate, double frequencyHz, double gainDb) noexcept;
    void reset() noexcept;

    double emphasis (double x, int ch) noexcept { return pre.process (x, ch); }
    double deEmphasis (double x, int ch) noexcept { return post.process (x, ch); }

    const Biquad& emphasisFilter() const noexcept { return pre; }
    const Biquad& deEmphasisFilter() const noexcept { return post; }

private:
    Biquad pre, post;
};

/*
 * Computes the shelf, normalises it by a0, derives the inverse from the normalised values and
 * clears both histories, which belong to the previous coefficients.
 */
#include "engine/dsp/ShelfEmphasisPair.h"

#include <cmath>

void ShelfEmphasisPair::prepare (double rate, double frequencyHz, double gainDb) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    // The square root of the linear gain: 20 dB gives about 3.162, and the shelf reaches A
    // squared, 10, at DC.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * frequencyHz / rate;
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt (2.0);
    const double twoRootAAlpha = 2.0 * std::sqrt (A) * alpha;

    const double b0 = A * ((A + 1.0) - (A - 1.0) * cosW + twoRootAAlpha);
    const double b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW);
    const double b2 = A * ((A + 1.0) - (A - 1.0) * cosW - twoRootAAlpha);
    const double a0 = (A + 1.0) + (A - 1.0) * cosW + twoRootAAlpha;
    const double a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW);
    const double a2 = (A + 1.0) + (A - 1.0) * cosW - twoRootAAlpha;

    pre.b0 = b0 / a0;
    pre.b1 = b1 / a0;
    pre.b2 = b2 / a0;
    pre.a1 = a1 / a0;
    pre.a2 = a2 / a0;

    // Zeros and poles trade places; dividing by pre.b0 keeps the inverse's leading denominator
    // coefficient at 1.
    post.b0 = 1.0 / pre.b0;
    post.b1 = pre.a1 / pre.b0;
    post.b2 = pre.a2 / pre.b0;
    post.a1 = pre.b1 / pre.b0;
    post.a2 = pre.b2 / pre.b0;

    reset();
}

void ShelfEmphasisPair::reset() noexcept
{
    pre.s1.fill (0.0);
    pre.s2.fill (0.0);
    post.s1.fill (0.0);
    post.s2.fill (0.0);
}

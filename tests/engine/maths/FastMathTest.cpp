/*
 * Holds the fastmath functions to numeric error bounds by comparing them with the standard library
 * evaluated in long double. The first test is a table: a row supplies inputs made by sweep, a
 * scalar form, a two-lane form, a truth and a bound, and check runs the row until its first
 * failure. Pow takes two arguments, so it gets its own seeded loop with a bound that grows with
 * the exponent. The last test covers what an error bound cannot express: cut-offs, infinities,
 * zeros and NaN, often placed in one lane beside an ordinary value in the other.
 */
#include "engine/maths/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

// Each function against the standard library in long double, over its whole stated input range,
// with the bound stated in FastMath.h; the scalar form and both lanes of the two-lane form.
namespace
{
using Long = long double;

// Index 0 is the low lane, which is the second argument of _mm_set_pd. The array is aligned to 16
// bytes because _mm_store_pd faults on an unaligned address.
double lane (__m128d v, int index)
{
    alignas (16) double lanes[2];
    _mm_store_pd (lanes, v);
    return lanes[index];
}

// Points covering lo..hi: evenly spaced, or spaced evenly in magnitude from tiny (both signs
// when lo < 0), plus seeded random ones.
std::vector<double> sweep (double lo, double hi, bool logarithmic, int count = 400001)
{
    std::vector<double> x;
    // The fixed seed makes a failing input come back on the next run. Only the evenly spaced
    // branch draws from it.
    std::mt19937_64 random (11);
    if (logarithmic)
    {
        const double top = std::max (std::abs (lo), std::abs (hi));
        // A range that includes zero or negative values has no logarithm at its lower end, so its
        // magnitudes start at 1e-300 instead. For -708..708 they run from 1e-300 up to 708.
        const double smallest = lo > 0.0 ? lo : 1e-300;
        const double a = std::log (smallest), b = std::log (top);
        for (int i = 0; i < count; ++i)
        {
            const double m = std::exp (a + (b - a) * i / (count - 1));
            // Going through log and exp rounds, so the first or last magnitude can land just
            // outside the range, or overflow to infinity at the top of the double range. These
            // tests drop such points.
            if (m >= lo && m <= hi)
                x.push_back (m);
            // For a positive lo the mirrored value fails this test, so a log sweep over positive
            // numbers holds positive points only.
            if (-m >= lo && -m <= hi)
                x.push_back (-m);
        }
    }
    else
    {
        for (int i = 0; i < count; ++i)
            x.push_back (lo + (hi - lo) * i / (count - 1));
        std::uniform_real_distribution<double> u (lo, hi);
        // A quarter as many random points again, 100000 for the default count, reach values that
        // the regular grid steps over.
        for (int i = 0; i < count / 4; ++i)
            x.push_back (u (random));
    }
    return x;
}

// The two parts are added. A purely relative bound demands an exact 0 where the truth is 0, while
// an absolute part leaves room near a zero crossing.
struct Bound
{
    double absolute; // err <= absolute + relative |truth|
    double relative;
};

// One row of the table. The function fields are plain pointers, so the lambdas given for them must
// not capture anything. The bound is a function of the input because some errors grow with it.
struct Case
{
    const char* name;
    std::vector<double> inputs;
    double (*scalar) (double);
    __m128d (*pair) (__m128d);
    Long (*truth) (double);
    Bound (*bound) (double);
};

// Walks the inputs from both ends at once, so each value is tried in the scalar form, in lane 0,
// and in lane 1 when its mirror index comes up. An ASSERT here returns from check only, and the
// caller then goes on with the next row.
void check (const Case& c)
{
    double worst = 0.0; // error over bound
    double worstAt = 0.0;
    const size_t n = c.inputs.size();
    for (size_t i = 0; i < n; ++i)
    {
        const double x = c.inputs[i];
        const double other = c.inputs[n - 1 - i]; // the other lane holds a different value
        const __m128d v = c.pair (_mm_set_pd (other, x));
        const std::pair<double, double> results[] = { { c.scalar (x), x }, { lane (v, 0), x }, { lane (v, 1), other } };
        for (const auto& [y, at] : results)
        {
            const Long t = c.truth (at);
            const Bound b = c.bound (at);
            // The subtraction is done in long double and only the small difference is narrowed, so
            // rounding the truth to double does not count as error.
            const double error = (double) std::abs ((Long) y - t);
            const double allowed = b.absolute + b.relative * (double) std::abs (t);
            // Written as error <= allowed so that a NaN result fails: a comparison with NaN is
            // false.
            ASSERT_TRUE (error <= allowed) << c.name << " (" << at << ") = " << y << ", truth " << (double) t
                                           << ", error " << error << " > " << allowed;
            // The allowance is 0 where a relative bound meets a truth of 0, as with tanh at 0. The
            // first condition keeps 0 / 0 out of the recorded worst ratio.
            if (allowed > 0.0 && error / allowed > worst)
            {
                worst = error / allowed;
                worstAt = at;
            }
        }
    }
    ::testing::Test::RecordProperty (c.name, std::to_string (worst) + " of the bound at " + std::to_string (worstAt));
}

Bound rel (double r) { return { 0.0, r }; }

} // namespace

TEST (FastMath, EveryFunctionStaysWithinItsBoundOverItsWholeRange)
{
    // Several functions appear twice because one spacing misses what the other finds: an even
    // sweep of -708..708 steps by about 0.0035 and barely touches tiny inputs, where the relative
    // error of expm1 and tanh is hardest to hold. Log has an absolute part since its truth passes
    // through 0 at 1. The sine allowance grows with the input: at 1e5 it is 2e-16 + 1e-11. The
    // two-lane log10 is log times 1 / ln 10.
    const std::vector<Case> cases {
        { "exp", sweep (-708.0, 708.0, false), [] (double x) { return fastmath::exp (x); }, [] (__m128d x) { return fastmath::exp (x); },
          [] (double x) { return std::exp ((Long) x); }, [] (double) { return rel (4e-16); } },
        { "exp near 0", sweep (-1.0, 1.0, true), [] (double x) { return fastmath::exp (x); }, [] (__m128d x) { return fastmath::exp (x); },
          [] (double x) { return std::exp ((Long) x); }, [] (double) { return rel (4e-16); } },
        { "expm1", sweep (-708.0, 708.0, true), [] (double x) { return fastmath::expm1 (x); },
          [] (__m128d x) { return fastmath::expm1 (x); }, [] (double x) { return std::expm1 ((Long) x); },
          [] (double) { return rel (1e-15); } },
        { "expm1 even", sweep (-708.0, 708.0, false), [] (double x) { return fastmath::expm1 (x); },
          [] (__m128d x) { return fastmath::expm1 (x); }, [] (double x) { return std::expm1 ((Long) x); },
          [] (double) { return rel (1e-15); } },
        { "tanh", sweep (-1000.0, 1000.0, true), [] (double x) { return fastmath::tanh (x); },
          [] (__m128d x) { return fastmath::tanh (x); }, [] (double x) { return std::tanh ((Long) x); },
          [] (double) { return rel (1e-15); } },
        { "tanh even", sweep (-25.0, 25.0, false), [] (double x) { return fastmath::tanh (x); },
          [] (__m128d x) { return fastmath::tanh (x); }, [] (double x) { return std::tanh ((Long) x); },
          [] (double) { return rel (1e-15); } },
        { "sin", sweep (-1.0e5, 1.0e5, false, 2000001), [] (double x) { return fastmath::sin (x); },
          [] (__m128d x) { return fastmath::sin (x); }, [] (double x) { return std::sin ((Long) x); },
          [] (double x) { return Bound { 2e-16 + 1e-16 * std::abs (x), 0.0 }; } },
        { "sin small", sweep (-10.0, 10.0, true), [] (double x) { return fastmath::sin (x); },
          [] (__m128d x) { return fastmath::sin (x); }, [] (double x) { return std::sin ((Long) x); },
          [] (double x) { return Bound { 2e-16 + 1e-16 * std::abs (x), 0.0 }; } },
        { "sinBounded", sweep (-2.0, 2.0, false), [] (double x) { return fastmath::sinBounded (x); },
          [] (__m128d x) { return fastmath::sinBounded (x); }, [] (double x) { return std::sin ((Long) x); },
          [] (double) { return Bound { 5e-16, 0.0 }; } },
        { "sinBounded small", sweep (-2.0, 2.0, true), [] (double x) { return fastmath::sinBounded (x); },
          [] (__m128d x) { return fastmath::sinBounded (x); }, [] (double x) { return std::sin ((Long) x); },
          [] (double) { return Bound { 5e-16, 0.0 }; } },
        { "log", sweep (2.2250738585072014e-308, 1.7976931348623157e308, true), [] (double x) { return fastmath::log (x); },
          [] (__m128d x) { return fastmath::log (x); }, [] (double x) { return std::log ((Long) x); },
          [] (double) { return Bound { 4e-16, 1e-15 }; } },
        { "log near 1", sweep (0.25, 4.0, false), [] (double x) { return fastmath::log (x); },
          [] (__m128d x) { return fastmath::log (x); }, [] (double x) { return std::log ((Long) x); },
          [] (double) { return Bound { 4e-16, 1e-15 }; } },
        { "log10", sweep (2.2250738585072014e-308, 1.7976931348623157e308, true), [] (double x) { return fastmath::log10 (x); },
          [] (__m128d x) { return _mm_mul_pd (fastmath::log (x), _mm_set1_pd (0.43429448190325182765)); },
          [] (double x) { return std::log10 ((Long) x); }, [] (double) { return Bound { 2e-16, 1e-15 }; } },
        { "dbToGain", sweep (-6000.0, 6000.0, false), [] (double x) { return fastmath::dbToGain (x); },
          [] (__m128d x) { return fastmath::dbToGain (x); }, [] (double x) { return std::pow ((Long) 10, (Long) x / 20); },
          [] (double x) { return rel (5e-16 + 2.5e-16 * std::abs (x) / 8.69); } },
        { "gainToDb", sweep (2.2250738585072014e-308, 1.7976931348623157e308, true), [] (double x) { return fastmath::gainToDb (x); },
          [] (__m128d x) { return fastmath::gainToDb (x); }, [] (double x) { return 20 * std::log10 ((Long) x); },
          [] (double) { return Bound { 4e-15, 1e-15 }; } },
        { "gainToDb near 1", sweep (0.25, 4.0, false), [] (double x) { return fastmath::gainToDb (x); },
          [] (__m128d x) { return fastmath::gainToDb (x); }, [] (double x) { return 20 * std::log10 ((Long) x); },
          [] (double) { return Bound { 4e-15, 1e-15 }; } },
    };
    for (const auto& c : cases)
        check (c);
}

TEST (FastMath, PowStaysWithinItsBoundForPositiveBases)
{
    std::mt19937_64 random (5);
    std::uniform_real_distribution<double> logBase (-40.0, 40.0), exponent (-30.0, 30.0);
    for (int i = 0; i < 400000; ++i)
    {
        const double x = std::exp (logBase (random));
        // Every seventh exponent is a whole number, so integer powers are tried among the
        // fractional ones.
        const double y = i % 7 == 0 ? std::round (exponent (random)) : exponent (random);
        // The power equals exp (e), so e sets both whether the result is in range and how much
        // error is allowed.
        const double e = y * std::log (x);
        // The draws can reach 40 * 30 = 1200, far outside what a double can hold, so products
        // beyond 708 in magnitude are passed over.
        if (std::abs (e) > 708.0)
            continue;
        const Long truth = std::pow ((Long) x, (Long) y);
        // The base is positive, so the truth is too, and dividing by it needs no absolute value.
        const double error = (double) (std::abs ((Long) fastmath::pow (x, y) - truth) / truth);
        // An error in the logarithm is multiplied by the exponent, hence the term in |e|: at e =
        // 700 the allowance is about 8.4e-13.
        ASSERT_LE (error, 5e-16 + 1.2e-15 * std::abs (e)) << x << "^" << y;
    }
    EXPECT_EQ (fastmath::pow (2.0, 0.0), 1.0);
    EXPECT_EQ (fastmath::pow (1.0, 123.0), 1.0);
}

TEST (FastMath, EdgesAndNonFiniteInputsMatchTheStatedBehaviour)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Puts x in lane 0 and other in lane 1 and returns the results in that same order. The
    // callable is a parameter because the named lambdas below each select one overload, which the
    // bare function name could not do here.
    auto bothLanes = [] (auto f, double x, double other)
    {
        const __m128d v = f (_mm_set_pd (other, x));
        return std::pair { lane (v, 0), lane (v, 1) };
    };
    auto expPair = [] (__m128d x) { return fastmath::exp (x); };
    auto expm1Pair = [] (__m128d x) { return fastmath::expm1 (x); };
    auto tanhPair = [] (__m128d x) { return fastmath::tanh (x); };
    auto sinPair = [] (__m128d x) { return fastmath::sin (x); };
    auto logPair = [] (__m128d x) { return fastmath::log (x); };

    // exp: 0 below -708, +inf above 708, the boundaries themselves accurate.
    for (double x : { -708.0000001, -750.0, -1e300, -inf })
    {
        EXPECT_EQ (fastmath::exp (x), 0.0) << x;
        EXPECT_EQ (bothLanes (expPair, x, 1.0).first, 0.0) << x;
    }
    // 709.5 still has a finite exponential, about 1.35e308, so this pins the cut-off at 708 and
    // not the overflow point of double.
    for (double x : { 708.0000001, 709.5, 1e300, inf })
    {
        EXPECT_EQ (fastmath::exp (x), inf) << x;
        EXPECT_EQ (bothLanes (expPair, 1.0, x).second, inf) << x;
        EXPECT_EQ (fastmath::expm1 (x), inf) << x;
        EXPECT_EQ (bothLanes (expm1Pair, x, 0.5).first, inf) << x;
    }
    for (double x : { -708.0, 708.0 })
    {
        // Dividing by the truth turns the check into a relative one. Results near 3e307 or 3e-308
        // would make an absolute tolerance meaningless.
        EXPECT_NEAR ((double) (fastmath::exp (x) / std::exp ((Long) x)), 1.0, 4e-16) << x;
        EXPECT_NEAR ((double) (bothLanes (expPair, x, x).second / std::exp ((Long) x)), 1.0, 4e-16) << x;
    }
    EXPECT_EQ (fastmath::expm1 (-inf), -1.0);
    EXPECT_EQ (fastmath::expm1 (0.0), 0.0);
    EXPECT_EQ (bothLanes (expm1Pair, 0.0, 0.0).first, 0.0);

    // tanh: +-1 for large and infinite inputs.
    for (double x : { 19.1, 40.0, 1e300, inf })
    {
        // At 19.1 the true value is about 5.1e-17 below 1, less than half the gap to the next
        // double down, so 1.0 is the correctly rounded answer.
        EXPECT_EQ (fastmath::tanh (x), 1.0) << x;
        EXPECT_EQ (fastmath::tanh (-x), -1.0) << x;
        EXPECT_EQ (bothLanes (tanhPair, x, -x), std::pair (1.0, -1.0)) << x;
    }
    EXPECT_EQ (fastmath::tanh (0.0), 0.0);

    // sin: beyond the reduction limit it is std::sin exactly.
    for (double x : { 1.00001e5, -3.7e7, 1e300 })
    {
        EXPECT_EQ (fastmath::sin (x), std::sin (x)) << x;
        // One lane is past the limit and the other is not, which shows that the exact std::sin
        // result is taken for the large lane while 0.5 keeps its accuracy.
        EXPECT_EQ (bothLanes (sinPair, 0.5, x).second, std::sin (x)) << x;
        EXPECT_NEAR (bothLanes (sinPair, 0.5, x).first, std::sin (0.5), 3e-16) << x;
    }
    EXPECT_EQ (fastmath::sin (0.0), 0.0);
    EXPECT_EQ (fastmath::sinBounded (0.0), 0.0);

    // log: zero, negatives, subnormals and infinity as std::log.
    for (double x : { 0.0, -1.0, 4e-320, inf, -inf })
    {
        // The standard library gives -inf for 0, NaN for the two negative inputs, about -735.4 for
        // the subnormal 4e-320 and +inf for +inf.
        const double expected = std::log (x);
        const auto [a, b] = bothLanes (logPair, x, 2.0);
        // NaN never compares equal to itself, so EXPECT_EQ would fail on a correct result.
        if (std::isnan (expected))
        {
            EXPECT_TRUE (std::isnan (fastmath::log (x))) << x;
            EXPECT_TRUE (std::isnan (a)) << x;
        }
        else
        {
            EXPECT_EQ (fastmath::log (x), expected) << x;
            EXPECT_EQ (a, expected) << x;
        }
        EXPECT_NEAR (b, std::log (2.0), 4e-16) << x;
    }
    EXPECT_EQ (fastmath::log (1.0), 0.0);

    // A NaN stays NaN in every function and lane, and leaves the other lane alone.
    for (auto f : { +[] (__m128d x) { return fastmath::exp (x); }, +[] (__m128d x) { return fastmath::expm1 (x); },
                    +[] (__m128d x) { return fastmath::tanh (x); }, +[] (__m128d x) { return fastmath::sin (x); },
                    +[] (__m128d x) { return fastmath::sinBounded (x); }, +[] (__m128d x) { return fastmath::log (x); } })
    {
        const auto [a, b] = bothLanes (f, nan, 0.5);
        EXPECT_TRUE (std::isnan (a));
        EXPECT_FALSE (std::isnan (b));
    }
    // The unary plus turns each lambda into a function pointer. Without it the lambdas would have
    // different types and could not share one braced list.
    for (auto f : { +[] (double x) { return fastmath::exp (x); }, +[] (double x) { return fastmath::expm1 (x); },
                    +[] (double x) { return fastmath::tanh (x); }, +[] (double x) { return fastmath::sin (x); },
                    +[] (double x) { return fastmath::sinBounded (x); }, +[] (double x) { return fastmath::log (x); },
                    +[] (double x) { return fastmath::dbToGain (x); }, +[] (double x) { return fastmath::gainToDb (x); } })
        EXPECT_TRUE (std::isnan (f (nan)));
}

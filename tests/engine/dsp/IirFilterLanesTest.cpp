#include "engine/dsp/IirFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
double lane (__m128d v, int i)
{
    alignas (16) double lanes[2];
    _mm_store_pd (lanes, v);
    return lanes[i];
}

uint64_t bitsOf (double x)
{
    uint64_t bits = 0;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// The end-of-block guard of the one-channel loop: within 1e-8 (and NaN) becomes 0.
double guarded (double x)
{
    return (x < -1.0e-8f || x > 1.0e-8f) ? x : 0.0;
}
} // namespace

// Each of the four state words goes out and comes back in its own lane, guarded as the
// one-channel loop guards it at the end of a block, at the guard's edges too.
TEST (IirFilterLanes, StoreGuardsEachStateWordAndLoadReturnsItInItsLane)
{
    const double edge = (double) 1.0e-8f;
    const double values[] = { edge,
                              std::nextafter (edge, 1.0),
                              -edge,
                              std::nextafter (-edge, -1.0),
                              0.5,
                              -3.0,
                              -0.0,
                              1.0e-300,
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              9.0e-9,
                              -2.0e-8 };
    constexpr int count = (int) std::size (values);
    IirFilter filter (IirFilter::peak);
    filter.prepare ({ 48000.0, 64, 2 });
    ASSERT_TRUE (filter.canRunLanes());

    // Every value in every position, beside different values in the other three.
    for (int v = 0; v < count; ++v)
        for (int position = 0; position < 4; ++position)
        {
            double words[4];
            for (int k = 0; k < 4; ++k)
                words[k] = k == position ? values[v] : 0.25 * (k + 1);
            SCOPED_TRACE (testing::Message() << "value " << values[v] << " at " << position);
            auto lanes = filter.loadLanes();
            lanes.s1 = _mm_set_pd (words[1], words[0]);
            lanes.s2 = _mm_set_pd (words[3], words[2]);
            filter.storeLanes (lanes);
            const auto back = filter.loadLanes();
            const double got[4] = { lane (back.s1, 0), lane (back.s1, 1), lane (back.s2, 0), lane (back.s2, 1) };
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ (bitsOf (got[k]), bitsOf (guarded (words[k]))) << "word " << k;
        }
}

// What the lanes leave in the state is what the filter then runs from: a block after a stored
// state continues from it on both channels, as two one-channel filters with the same state do.
TEST (IirFilterLanes, StoredStateIsWhatTheNextBlockRunsFrom)
{
    IirFilter stereo (IirFilter::peak);
    stereo.prepare ({ 48000.0, 64, 2 });
    stereo.setDesign (1000.0f, 0.7f, 1.5f);
    IirFilter left (IirFilter::peak), right (IirFilter::peak);
    for (auto* f : { &left, &right })
    {
        f->prepare ({ 48000.0, 64, 2 });
        f->setDesign (1000.0f, 0.7f, 1.5f);
    }

    auto lanes = stereo.loadLanes();
    lanes.s1 = _mm_set_pd (-0.125, 0.375);
    lanes.s2 = _mm_set_pd (0.0625, -0.25);
    stereo.storeLanes (lanes);
    for (auto* f : { &left, &right })
    {
        auto l = f->loadLanes();
        const bool isLeft = f == &left;
        l.s1 = _mm_set1_pd (isLeft ? 0.375 : -0.125);
        l.s2 = _mm_set1_pd (isLeft ? -0.25 : 0.0625);
        f->storeLanes (l);
    }

    std::vector<double> a (64), b (64), ca (64), cb (64);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = ca[i] = std::sin (0.1 * (double) i);
        b[i] = cb[i] = 0.5 * std::cos (0.23 * (double) i);
    }
    double* both[] = { a.data(), b.data() };
    stereo.process (juce::dsp::AudioBlock<double> (both, 2, a.size()));
    // each single filter's first channel carries the one that counts
    std::vector<double> spare (64, 0.0);
    double* l2[] = { ca.data(), spare.data() };
    left.process (juce::dsp::AudioBlock<double> (l2, 2, ca.size()));
    double* r2[] = { cb.data(), spare.data() };
    right.process (juce::dsp::AudioBlock<double> (r2, 2, cb.size()));
    EXPECT_EQ (a, ca);
    EXPECT_EQ (b, cb);
}

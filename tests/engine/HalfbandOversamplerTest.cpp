/*
 * Checks the oversampler's delay with an impulse and its callbacks with a gain stage that counts
 * its calls. Both tests call prepare and then reset before any audio runs. The callbacks act on
 * objects local to the test, which must outlive the last process call.
 */
#include "engine/HalfbandOversampler.h"

#include "engine/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
struct Gain
{
    double factor = 1.0;
    int calls = 0;

    // Accepts a null right pointer, so one callback serves mono and stereo blocks.
    void apply (double* left, double* right, const double*, const double*, int n)
    {
        ++calls;
        for (int i = 0; i < n; ++i)
        {
            left[i] *= factor;
            if (right != nullptr)
                right[i] *= factor;
        }
    }
};
} // namespace

TEST (HalfbandOversampler, EveryFactorDelaysAnImpulseByItsStageLatencyPlusTheExtraDelay)
{
    struct Case
    {
        int factor, extraDelay, latency;
    };
    // The stages add 99, 24 and 6 samples: factor 4 gives 99 + 24 = 123 and factor 8 gives 123 + 6
    // = 129. A negative extra delay counts as 0, so factor 8 with -5 stays at 129.
    for (const Case& c : { Case { 1, 0, 0 }, Case { 1, 7, 7 }, Case { 2, 0, 99 }, Case { 2, 24, 123 },
                           Case { 4, 0, 123 }, Case { 8, 0, 129 }, Case { 8, -5, 129 } })
    {
        SCOPED_TRACE (testing::Message() << "factor " << c.factor << " extra " << c.extraDelay);
        HalfbandOversampler os;
        os.prepare (44100, 128, c.factor, c.extraDelay);
        os.reset();
        EXPECT_EQ (os.getLatency(), c.latency);

        std::vector<double> in (512, 0.0), out0 (512), out1 (512);
        // At the longest latency the peak lands at 3 + 129 = 132, in the second block of 128, so
        // the filter state has to carry over between calls.
        in[3] = 1.0;
        for (int start = 0; start < 512; start += 128)
            os.process (in.data() + start, in.data() + start, out0.data() + start, out1.data() + start, 128);

        for (const auto* out : { &out0, &out1 })
        {
            const auto peak = std::max_element (out->begin(), out->end());
            EXPECT_EQ ((int) (peak - out->begin()), 3 + c.latency);
        }
    }
}

TEST (HalfbandOversampler, BoundMemberCallbacksRunOnTheOversampledBlockInOrder)
{
    for (int factor : { 1, 2, 4 })
    {
        SCOPED_TRACE (factor);
        HalfbandOversampler os;
        os.prepare (48000, 64, factor, 0);
        os.reset();
        os.warmUp (0.0, 0.0);
        Gain half { 0.5 }, triple { 3.0 };
        // Bound after warmUp, so the counts below come from process alone: one call per callback
        // for the whole block.
        os.setCallbacks (CoreCallback::bind<&Gain::apply> (half), CoreCallback::bind<&Gain::apply> (triple));

        const auto x = testsignals::sine (1000.0, 48000, 64, 0.2);
        std::vector<double> out0 (64), out1 (64);
        EXPECT_EQ (os.process (x.data(), nullptr, out0.data(), out1.data(), 64), 64);
        EXPECT_EQ (half.calls, 1);
        EXPECT_EQ (triple.calls, 1);

        const int latency = os.getLatency();
        for (int i = latency + 4; i < 64; ++i)
            EXPECT_NEAR (out0[(size_t) i], 1.5 * x[(size_t) (i - latency)], 1e-4);
    }
}

/*
 * Tests IirFilter in two respects, the response of its designs and the equality of its processing
 * paths. Magnitudes read from a prepared filter are compared with analog prototypes or known
 * gains, without rendering audio. The path tests render the same material in the same blocks with
 * the same redesigns, with and without a dspReference::Scope alive around the processing, and ask
 * for equal samples. The last test ties that reference path to the JUCE filter, so the path
 * comparisons rest on the framework's own loop.
 */
#include "engine/dsp/IirFilter.h"

#include "engine/dsp/DspReference.h"
#include "engine/ReferencePathSignals.h"
#include "engine/ToneTestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>

namespace
{
// |N(jw) / D(jw)| of the analog prototypes the matched design follows, w = f / f0.
double analogMagnitude (int type, double f, double f0, double q, double gain)
{
    // A is the square root of the gain so that the full gain appears as A * A: the peak at w = 1
    // is (A / q) / (1 / (A * q)) = A * A.
    const double A = std::sqrt (gain), rootA = std::sqrt (A);
    const std::complex<double> s (0.0, f / f0);
    std::complex<double> n, d;
    switch (type)
    {
        // At s = 0 this is A * A, the full gain, and for large s it tends to A / A = 1. The high
        // shelf mirrors it, with the gain at the top.
        case IirFilter::lowShelf:  n = A * s * s + A * rootA / q * s + A * A; d = A * s * s + rootA / q * s + 1.0; break;
        case IirFilter::highShelf: n = A * A * s * s + A * rootA / q * s + A; d = s * s + rootA / q * s + A; break;
        case IirFilter::peak:      n = s * s + A / q * s + 1.0; d = s * s + 1.0 / (A * q) * s + 1.0; break;
        // The bell adds gain times a band-pass to the signal, so its centre is at gain + 1: 1.2
        // gives 2.2, or 6.85 dB.
        default:                   n = s * s + (gain + 1.0) / q * s + 1.0; d = s * s + 1.0 / q * s + 1.0; break;
    }
    return std::abs (n / d);
}

IirFilter prepared (int type, double rate, bool matched, float f, float q, float gain, int channels = 1)
{
    IirFilter filter (type);
    filter.setMatched (matched);
    filter.prepare ({ rate, 256, (juce::uint32) channels });
    filter.setDesign (f, q, gain);
    return filter;
}
} // namespace

TEST (IirFilter, MatchedDesignsStayWithinHalfADecibelOfTheirPrototype)
{
    struct Case { int type; float f, q, gain; double rate; };
    const Case cases[] = {
        { IirFilter::lowShelf, 100.0f, 0.707f, 2.2f, 48000.0 },    { IirFilter::lowShelf, 20.0f, 0.707f, 2.2f, 44100.0 },
        { IirFilter::lowShelf, 9000.0f, 0.707f, 2.2f, 48000.0 },   { IirFilter::highShelf, 8000.0f, 0.707f, 2.2f, 48000.0 },
        { IirFilter::highShelf, 20000.0f, 0.707f, 2.2f, 44100.0 }, { IirFilter::highShelf, 300.0f, 0.707f, 1.5f, 96000.0 },
        { IirFilter::peak, 15000.0f, 0.849f, 0.4f, 48000.0 },      { IirFilter::peak, 15000.0f, 2.0f, 1.2f, 44100.0 },
        { IirFilter::peak, 19000.0f, 4.0f, 1.2f, 44100.0 },        { IirFilter::peak, 60.0f, 1.5f, 0.6f, 192000.0 },
        { IirFilter::bell, 15000.0f, 0.4f, 1.2f, 48000.0 },        { IirFilter::bell, 1000.0f, 0.4f, 1.2f, 48000.0 },
        { IirFilter::bell, 20000.0f, 0.4f, 1.2f, 44100.0 },        { IirFilter::bell, 45.0f, 0.4f, 0.5f, 48000.0 },
    };
    for (const auto& c : cases)
    {
        const auto filter = prepared (c.type, c.rate, true, c.f, c.q, c.gain);
        // The comparison stops at 47 percent of the rate or 20 kHz, whichever is lower. At 44.1
        // kHz the first is 20727 Hz, so 20 kHz is the limit for all the rates in the table.
        const double top = std::min (0.47 * c.rate, 20000.0);
        double worst = 0.0;
        for (double f = 20.0; f <= top; f *= 1.01)
        {
            const double error = tonetest::toDb (filter.magnitudeAt (f) / analogMagnitude (c.type, f, c.f, c.q, c.gain));
            worst = std::max (worst, std::abs (error));
        }
        EXPECT_LT (worst, 0.5) << "type " << c.type << " at " << c.f << " Hz, q " << c.q << ", gain " << c.gain
                               << ", rate " << c.rate;
    }
}

TEST (IirFilter, MatchedPeakWithUnityGainPassesTheSignal)
{
    const auto filter = prepared (IirFilter::peak, 48000.0, true, 3000.0f, 0.85f, 1.0f);
    for (double f = 20.0; f <= 20000.0; f *= 1.1)
        EXPECT_NEAR (filter.magnitudeAt (f), 1.0, 1e-6) << f;
}

TEST (IirFilter, MatchedPolesAbovePointNinePiArePulledBack)
{
    // A 21 kHz bell at 44.1 kHz has its analog poles above 0.9 pi; a 15 kHz one at 48 kHz has not.
    struct Case { float f; double rate; bool pulled; };
    const double q = 2.0;
    for (const auto& c : { Case { 21000.0f, 44100.0, true }, Case { 15000.0f, 48000.0, false } })
    {
        const auto filter = prepared (IirFilter::bell, c.rate, true, c.f, (float) q, 1.2f);
        const auto k = filter.getCoefficients();
        // Entries 3 and 4 are a1 and a2 of z * z + a1 * z + a2. A pole pair at radius r and angle
        // t gives a2 = r * r and a1 = -2 * r * cos (t), which these two lines solve.
        const double radius = std::sqrt (k[4]);
        const double angle = std::acos (-k[3] / (2.0 * radius));
        const double w0 = 2.0 * tonetest::pi * c.f / c.rate;
        // The prototype's poles have imaginary part sqrt (4 - 1 / (q * q)) / 2, which is 0.968 for
        // q = 2. At 21 kHz w0 is 0.952 pi, so the angle is 0.922 pi and above the limit; for the
        // 15 kHz case it is 0.605 pi.
        const double analogAngle = std::sqrt (4.0 - 1.0 / (q * q)) / 2.0 * w0;
        EXPECT_NEAR (angle, c.pulled ? 0.9 * tonetest::pi : analogAngle, 1e-9) << c.f;
        if (c.pulled)
        {
            // The decay shrinks by the same factor as the angle, 0.9 / 0.922 = 0.976 here, so the
            // pole moves straight towards s = 0 and keeps its damping ratio.
            EXPECT_NEAR (std::log (radius), -1.0 / (2.0 * q) * w0 * (0.9 * tonetest::pi / analogAngle), 1e-9);
        }
    }
}

TEST (IirFilter, FrameworkDesignsHitTheirDefiningGains)
{
    struct Case { int type; float f, q, gain; double probeHz; double expectedDb; };
    // At 96 kHz the high shelf's 48000 Hz probe is exactly half the rate, where its full gain is
    // reached; the low shelf is probed at 0.001 Hz, next to DC, for the same reason.
    const double rate = 96000.0;
    // -3.0103 dB is a factor of 1 / sqrt (2). The low-pass and high-pass rows expect it with q =
    // 1, where a second-order section of that q would give 0 dB, so their q does not set the
    // resonance.
    const Case cases[] = {
        { IirFilter::lowPass, 1000.0f, 1.0f, 1.0f, 1000.0, -3.0103 },
        { IirFilter::highPass, 1000.0f, 1.0f, 1.0f, 1000.0, -3.0103 },
        { IirFilter::bandPass, 1000.0f, 0.4f, 1.0f, 1000.0, 0.0 },
        { IirFilter::firstOrderHighPass, 250.0f, 0.5f, 1.0f, 250.0, -3.0103 },
        { IirFilter::lowShelf, 1000.0f, 0.907f, 2.0f, 0.001, tonetest::toDb (2.0) },
        { IirFilter::highShelf, 1000.0f, 0.707f, 2.0f, 48000.0, tonetest::toDb (2.0) },
        { IirFilter::peak, 1000.0f, 1.5f, 0.5f, 1000.0, tonetest::toDb (0.5) },
        { IirFilter::bell, 1000.0f, 0.4f, 1.2f, 1000.0, tonetest::toDb (2.2) }, // bell: always matched
    };
    for (const auto& c : cases)
    {
        const auto filter = prepared (c.type, rate, false, c.f, c.q, c.gain);
        EXPECT_NEAR (tonetest::toDb (filter.magnitudeAt (c.probeHz)), c.expectedDb, 0.01) << "type " << c.type;
    }
}

TEST (IirFilter, RedesignsOnlyWhenTheDesignMoves)
{
    auto filter = prepared (IirFilter::peak, 48000.0, false, 1000.0f, 1.0f, 2.0f);
    const auto before = filter.getCoefficients();
    EXPECT_FALSE (filter.setDesign (1000.0f, 1.0f, 2.0f));
    EXPECT_EQ (filter.getCoefficients(), before);
    EXPECT_TRUE (filter.setDesign (1001.0f, 1.0f, 2.0f));
    EXPECT_NE (filter.getCoefficients(), before);
}

TEST (IirFilter, ChannelsShareOneDesignAndRedesignAndProcessDoNotAllocate)
{
    for (int type = 0; type <= 7; ++type)
    {
        auto filter = prepared (type, 48000.0, type == IirFilter::lowShelf || type == IirFilter::peak, 800.0f, 0.7f, 1.5f, 2);
        juce::AudioBuffer<double> buffer (2, 256);
        // Both channels carry the same sine, so equal outputs at the end show that they ran with
        // the same coefficients and equal states.
        for (int i = 0; i < 256; ++i)
            buffer.setSample (0, i, std::sin (0.05 * i)), buffer.setSample (1, i, std::sin (0.05 * i));
        juce::dsp::AudioBlock<double> block (buffer);

        // The guard starts after the filter and buffer exist, since building those allocates. From
        // here 11 redesigns, 800 to 1170 Hz, each followed by a block, must neither allocate nor
        // lock.
        realtime::ScopedGuard guard;
        for (float f = 800.0f; f < 1200.0f; f += 37.0f)
        {
            filter.setDesign (f, 0.7f, 1.5f);
            filter.process (block);
        }
        EXPECT_EQ (guard.counts().allocations, 0u) << "type " << type;
        EXPECT_EQ (guard.counts().locks, 0u) << "type " << type;
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "type " << type;
    }
}

namespace
{
// Channels of material through a set of filters in host-like blocks, with a redesign every third
// block; the process callable runs one block.
template <typename Process>
std::vector<std::vector<double>> renderBlocks (int channels, size_t length, Process&& process)
{
    std::vector<std::vector<double>> x;
    for (int ch = 0; ch < channels; ++ch)
        x.push_back (referencepath::hotThenQuiet (length, 7u + (uint32_t) ch, 0.011 + 0.004 * ch));
    size_t index = 0;
    for (size_t offset = 0; offset < length; ++index)
    {
        const auto n = std::min ((size_t) referencepath::blockLength (index), length - offset);
        std::vector<double*> pointers;
        for (auto& channel : x)
            pointers.push_back (channel.data() + offset);
        // The index goes along so that the callable can tie redesigns to the block number; two
        // renders then redesign at the same samples.
        process (juce::dsp::AudioBlock<double> (pointers.data(), (size_t) channels, n), index);
        offset += n;
    }
    return x;
}
} // namespace

// The two-lane path does per lane what the one-channel loop does, in the same order, so it must
// give the same bits; -100 dB below the reference is the bound the chain allows.
TEST (IirFilter, OptimisedPathRendersTheReferenceForEveryTypeAndChannelCount)
{
    constexpr size_t length = 6000;
    for (int type = 0; type <= 7; ++type)
        for (const bool matched : { false, true })
            for (const int channels : { 1, 2, 3 })
            {
                const auto render = [&] (bool reference) {
                    auto filter = prepared (type, 48000.0, matched, 700.0f, 0.8f, 1.7f, channels);
                    return renderBlocks (channels, length, [&] (const juce::dsp::AudioBlock<double>& block, size_t index) {
                        // Blocks 2, 5, 8 and so on change the design; block 2 moves to 706 Hz and
                        // gain 1.72. It happens outside the scope in both renders, so only the
                        // processing path differs.
                        if (index % 3 == 2)
                            filter.setDesign (700.0f + 3.0f * (float) index, 0.8f, 1.7f + 0.01f * (float) (index % 7));
                        if (reference)
                        {
                            dspReference::Scope scope;
                            filter.process (block);
                        }
                        else
                        {
                            filter.process (block);
                        }
                    });
                };
                const auto optimised = render (false);
                const auto reference = render (true);
                for (int ch = 0; ch < channels; ++ch)
                {
                    const auto db = referencepath::differenceDb (optimised[(size_t) ch], reference[(size_t) ch]);
                    EXPECT_LT (db, -100.0) << "type " << type << " matched " << matched << " channels " << channels;
                    EXPECT_EQ (optimised[(size_t) ch], reference[(size_t) ch])
                        << "type " << type << " matched " << matched << " channels " << channels << " ch " << ch;
                }
            }
}

TEST (IirFilter, FusedChainAndPathSwitchesAtBlockBoundariesRenderTheReference)
{
    constexpr size_t length = 6000;
    struct Case { int types[4]; int count; int channels; };
    const Case cases[] = {
        { { IirFilter::peak, IirFilter::peak, 0, 0 }, 2, 2 },
        { { IirFilter::lowShelf, IirFilter::bell, IirFilter::peak, IirFilter::peak }, 4, 2 },
        { { IirFilter::highPass, IirFilter::firstOrderHighPass, IirFilter::bandPass, 0 }, 3, 2 }, // first order: in turn
        { { IirFilter::peak, IirFilter::highShelf, 0, 0 }, 2, 1 },                                 // mono: in turn
    };
    // mode 0: optimised, 1: reference, 2: alternating per block.
    const auto render = [&] (const Case& c, int mode) {
        std::vector<IirFilter> filters;
        // Even positions ask for the matched design and odd ones do not, at 300, 1200, 2100 and
        // 3000 Hz, so a chain mixes both settings.
        for (int k = 0; k < c.count; ++k)
            filters.push_back (prepared (c.types[k], 44100.0, k % 2 == 0, 300.0f + 900.0f * (float) k, 0.9f, 1.8f, c.channels));
        // Pointers are taken only once the vector is full, because push_back may reallocate and
        // move the filters.
        std::vector<IirFilter*> chain;
        for (auto& f : filters)
            chain.push_back (&f);
        return renderBlocks (c.channels, length, [&] (const juce::dsp::AudioBlock<double>& block, size_t index) {
            // The first filter is redesigned on blocks 1, 5, 9 and so on. In mode 2 the odd blocks
            // are the reference ones, so the change meets a switch of path with state carried over
            // from the block before.
            if (index % 4 == 1)
                filters[0].setDesign (300.0f + 5.0f * (float) index, 0.9f, 1.8f);
            const bool reference = mode == 1 || (mode == 2 && index % 2 == 1);
            if (reference)
            {
                dspReference::Scope scope;
                for (auto* f : chain)
                    f->process (block);
            }
            else
            {
                IirFilter::processChain (chain.data(), (int) chain.size(), block);
            }
        });
    };
    for (const auto& c : cases)
    {
        const auto reference = render (c, 1);
        for (const int mode : { 0, 2 })
        {
            const auto out = render (c, mode);
            for (int ch = 0; ch < c.channels; ++ch)
            {
                EXPECT_LT (referencepath::differenceDb (out[(size_t) ch], reference[(size_t) ch]), -100.0)
                    << "chain of " << c.count << " mode " << mode;
                EXPECT_EQ (out[(size_t) ch], reference[(size_t) ch]) << "chain of " << c.count << " mode " << mode;
            }
        }
    }
}

TEST (IirFilter, DesignIsTheSameWhetherComputedAtOnceOrWhenNeeded)
{
    for (int type = 0; type <= 7; ++type)
    {
        auto lazy = prepared (type, 48000.0, true, 500.0f, 0.7f, 1.4f);
        IirFilter eager (type);
        eager.setMatched (true);
        eager.prepare ({ 48000.0, 256, 1 });
        {
            // Both filters get the same settings; only the scope alive around setDesign differs,
            // and the coefficients are read after it has ended.
            dspReference::Scope scope;
            eager.setDesign (500.0f, 0.7f, 1.4f);
        }
        EXPECT_EQ (lazy.getCoefficients(), eager.getCoefficients()) << "type " << type;
        // A pending design survives a change of the matched flag as the eager one does.
        lazy.setDesign (900.0f, 0.7f, 1.4f);
        // The coefficients are not read between the new design and this change of flag, so lazy
        // may still have the design pending here, while eager gets its design inside the scope
        // before its flag changes.
        lazy.setMatched (false);
        {
            dspReference::Scope scope;
            eager.setDesign (900.0f, 0.7f, 1.4f);
        }
        eager.setMatched (false);
        EXPECT_EQ (lazy.getCoefficients(), eager.getCoefficients()) << "type " << type;
    }
}

// The reference path is the framework's one-channel filter loop, sample for sample, including its
// end-of-block snap of tiny states.
TEST (IirFilter, ReferencePathIsTheFrameworkFilter)
{
    constexpr size_t length = 6000;
    for (int type = 0; type <= 7; ++type)
    {
        auto filter = prepared (type, 48000.0, type == IirFilter::highShelf, 900.0f, 0.8f, 1.6f);
        const auto c = filter.getCoefficients();
        // The framework takes a0 explicitly, given here as 1.0, and its constructor with four
        // values makes a first-order filter, so c[2] and c[4] are left out for that type.
        auto coefficients = type == IirFilter::firstOrderHighPass
                                ? juce::dsp::IIR::Coefficients<double>::Ptr (new juce::dsp::IIR::Coefficients<double> (c[0], c[1], 1.0, c[3]))
                                : juce::dsp::IIR::Coefficients<double>::Ptr (
                                    new juce::dsp::IIR::Coefficients<double> (c[0], c[1], c[2], 1.0, c[3], c[4]));
        juce::dsp::IIR::Filter<double> framework (coefficients);
        framework.reset();

        auto x = referencepath::hotThenQuiet (length, 99u);
        auto y = x;
        size_t index = 0;
        for (size_t offset = 0; offset < length; ++index)
        {
            // Both filters must see the same cuts, because the snap of tiny states happens at the
            // end of a block and so depends on where blocks end.
            const auto n = std::min ((size_t) referencepath::blockLength (index), length - offset);
            double* px[] = { x.data() + offset };
            double* py[] = { y.data() + offset };
            {
                dspReference::Scope scope;
                filter.process (juce::dsp::AudioBlock<double> (px, 1, n));
            }
            juce::dsp::AudioBlock<double> block (py, 1, n);
            framework.process (juce::dsp::ProcessContextReplacing<double> (block));
            offset += n;
        }
        EXPECT_EQ (x, y) << "type " << type;
    }
}

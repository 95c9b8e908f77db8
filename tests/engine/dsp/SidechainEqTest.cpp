#include "engine/dsp/SidechainEq.h"

#include "engine/dsp/DspReference.h"
#include "engine/ReferencePathSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace
{
struct DetectorCase
{
    int channels;
    int order;      // the high-pass: 0 one-pole, 1 two-pole
    double cutoff;  // below 10 Hz the high-pass is off
    bool on1, on2;
    int type1, type2; // 3: a type that runs nothing
};

enum class Route
{
    oneCall,   // processAfter
    inTurn,    // the high-pass, then the bands
    reference, // processAfter on the straightforward path
    fromSource, // processAfter reading a separate source into the detector
};

// Detector material through the high-pass and both bands in host-like blocks, with the cutoff and
// the band designs moving now and then.
std::vector<std::vector<double>> renderDetector (const DetectorCase& c, Route route)
{
    constexpr size_t length = 6000;
    const juce::dsp::ProcessSpec spec { 48000.0, 512, (juce::uint32) c.channels };
    SidechainHighPass highPass;
    SidechainEq eq;
    highPass.prepare (spec);
    eq.prepare (spec);
    highPass.setCutoff (c.cutoff);
    eq.updateCoefficients (150.0f, 0.3f, 5000.0f, 0.9f, 0.0f);

    std::vector<std::vector<double>> x;
    for (int ch = 0; ch < c.channels; ++ch)
        x.push_back (referencepath::hotThenQuiet (length, 21u + (uint32_t) ch));
    size_t index = 0;
    for (size_t offset = 0; offset < length; ++index)
    {
        const auto n = std::min ((size_t) referencepath::blockLength (index), length - offset);
        if (index % 4 == 3)
        {
            highPass.setCutoff (c.cutoff < 10.0 ? c.cutoff : c.cutoff + 3.0 * (double) index);
            eq.updateCoefficients (150.0f + 5.0f * (float) index, 0.3f + 0.01f * (float) index, 5000.0f, 0.9f, 0.0f);
        }
        std::vector<double*> pointers;
        for (auto& channel : x)
            pointers.push_back (channel.data() + offset);
        const juce::dsp::AudioBlock<double> block (pointers.data(), (size_t) c.channels, n);
        if (route == Route::inTurn)
        {
            highPass.process (block, c.order);
            eq.process (block, c.on1, c.type1, c.on2, c.type2);
        }
        else if (route == Route::reference)
        {
            dspReference::Scope scope;
            eq.processAfter (highPass, c.order, block, c.on1, c.type1, c.on2, c.type2);
        }
        else if (route == Route::fromSource)
        {
            // the detector holds stale samples; the source one more than the detector takes
            std::vector<std::vector<double>> out ((size_t) c.channels, std::vector<double> (n, 7.0));
            std::vector<const double*> from;
            std::vector<double*> to;
            for (int ch = 0; ch < c.channels; ++ch)
            {
                from.push_back (pointers[(size_t) ch]);
                to.push_back (out[(size_t) ch].data());
            }
            const auto before = x;
            const juce::dsp::AudioBlock<const double> source (from.data(), (size_t) c.channels,
                                                              std::min (n + 1, length - offset));
            eq.processAfter (highPass, c.order, source, juce::dsp::AudioBlock<double> (to.data(), (size_t) c.channels, n),
                             c.on1, c.type1, c.on2, c.type2);
            EXPECT_EQ (x, before) << "the source is left as it was";
            for (int ch = 0; ch < c.channels; ++ch)
                std::copy (out[(size_t) ch].begin(), out[(size_t) ch].end(), x[(size_t) ch].begin() + (long) offset);
        }
        else
        {
            eq.processAfter (highPass, c.order, block, c.on1, c.type1, c.on2, c.type2);
        }
        offset += n;
    }
    return x;
}

const DetectorCase detectorCases[] = {
    { 2, 1, 80.0, true, true, 0, 0 },   // the usual: two-pole and two shelves
    { 2, 1, 80.0, false, false, 0, 0 }, // the two-pole alone
    { 2, 1, 80.0, true, false, 1, 0 },  // one bell
    { 2, 1, 80.0, true, true, 2, 0 },   // three filters
    { 2, 1, 80.0, true, true, 2, 2 },   // four filters
    { 2, 1, 80.0, true, true, 3, 1 },   // a band that runs nothing
    { 2, 0, 80.0, true, true, 0, 0 },   // the one-pole: in turn
    { 2, 1, 9.0, true, true, 0, 2 },    // the high-pass off
    { 1, 1, 80.0, true, true, 0, 0 },   // mono
};
} // namespace

// One pass over the detector does per sample what the two passes do, in the same order: the same
// bits, block after block.
TEST (SidechainEq, HighPassAndBandsInOnePassAreThemInTurn)
{
    for (const auto& c : detectorCases)
    {
        const auto oneCall = renderDetector (c, Route::oneCall);
        const auto inTurn = renderDetector (c, Route::inTurn);
        const auto reference = renderDetector (c, Route::reference);
        for (size_t ch = 0; ch < oneCall.size(); ++ch)
        {
            EXPECT_EQ (oneCall[ch], inTurn[ch]) << c.channels << " channels, order " << c.order << ", cutoff "
                                                << c.cutoff << ", types " << c.type1 << " " << c.type2;
            EXPECT_LT (referencepath::differenceDb (oneCall[ch], reference[ch]), -100.0)
                << c.channels << " channels, order " << c.order << ", types " << c.type1 << " " << c.type2;
        }
    }
}

// Reading a separate source into the detector is filtering a copy of it in place, bit for bit.
TEST (SidechainEq, FromASourceIsInPlaceOnACopy)
{
    for (const auto& c : detectorCases)
    {
        const auto fromSource = renderDetector (c, Route::fromSource);
        const auto inTurn = renderDetector (c, Route::inTurn);
        for (size_t ch = 0; ch < fromSource.size(); ++ch)
            EXPECT_EQ (fromSource[ch], inTurn[ch]) << c.channels << " channels, order " << c.order << ", cutoff "
                                                   << c.cutoff << ", types " << c.type1 << " " << c.type2;
    }
}

TEST (SidechainEq, HighPassAndBandsInOnePassDoNotAllocate)
{
    const juce::dsp::ProcessSpec spec { 48000.0, 512, 2 };
    SidechainHighPass highPass;
    SidechainEq eq;
    highPass.prepare (spec);
    eq.prepare (spec);
    juce::AudioBuffer<double> buffer (2, 512);
    buffer.clear();
    const juce::dsp::AudioBlock<double> block (buffer);
    realtime::ScopedGuard guard;
    for (int i = 0; i < 20; ++i)
    {
        highPass.setCutoff (20.0 + 10.0 * i);
        eq.updateCoefficients (100.0f + (float) i, 0.5f, 4000.0f, 0.5f, 0.0f);
        eq.processAfter (highPass, 1, block, true, i % 3, true, (i + 1) % 3);
    }
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}

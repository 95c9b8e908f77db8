/*
 * High-passes the detector with either a one-pole or a two-pole state-variable filter, both kept
 * designed for the same cutoff. The two-pole has a per-channel reference loop, a two-lane loop,
 * and a run that also steps the filters following it. A run copies coefficients and states out in
 * beginRun, is stepped from there, and gives the states back in endRun, so between those calls the
 * members s1 and s2 are out of date. States near zero are cleared after a two-pole block or a
 * finished run, not between pieces.
 */
#include "engine/dsp/SidechainHighPass.h"

#include "engine/dsp/DspReference.h"
#include "engine/simd/Sse2.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// The framework's end-of-block denormal guard: states within 1e-8 (and NaN) become 0.
inline void snapToZero (double& x) noexcept
{
    // The comparison is negated because every comparison with NaN is false, which sends NaN into
    // the reset as well.
    if (! (x < -1.0e-8f || x > 1.0e-8f))
        x = 0;
}
} // namespace

SidechainHighPass::SidechainHighPass()
{
    // Gives g, h and r2 usable values for the default cutoff and rate, even before prepare.
    designTwoPole();
}

void SidechainHighPass::prepare (const juce::dsp::ProcessSpec& baseSpec)
{
    rate = baseSpec.sampleRate;
    // Keeps at least one state per filter. The two-lane paths read index 1, so they run only when
    // this is 2 or more.
    channels = std::max<size_t> (1, baseSpec.numChannels);
    onePole.setDesign ((float) cutoff, 0.5f, 1.0f);
    onePole.prepare (baseSpec);
    s1.assign (channels, 0.0);
    s2.assign (channels, 0.0);
    designTwoPole();
}

void SidechainHighPass::reset() noexcept
{
    onePole.reset();
    std::fill (s1.begin(), s1.end(), 0.0);
    std::fill (s2.begin(), s2.end(), 0.0);
}

void SidechainHighPass::designTwoPole() noexcept
{
    // Off below 10 Hz anyway; the design needs a cutoff below Nyquist.
    const auto frequency = std::clamp (cutoff, 1.0, 0.499 * rate);
    // The tangent maps the analogue cutoff onto the sampled filter and grows without bound towards
    // half the rate, hence the clamp. For 1000 Hz at 44100 Hz, g is about 0.0714, r2 about 1.414
    // and h about 0.904.
    g = std::tan (juce::MathConstants<double>::pi * frequency / rate);
    r2 = 1.0 / resonance;
    h = 1.0 / (1.0 + r2 * g + g * g);
}

bool SidechainHighPass::setCutoff (double frequencyHz) noexcept
{
    // An exact comparison, so repeated calls with the same setting skip the tangent. A change
    // leaves the two-pole's states alone, and the filter carries on from them.
    if (frequencyHz == cutoff)
        return false;
    cutoff = frequencyHz;
    onePole.setDesign ((float) cutoff, 0.5f, 1.0f);
    designTwoPole();
    return true;
}

void SidechainHighPass::process (const juce::dsp::AudioBlock<double>& detector, int order) noexcept
{
    // While off, the samples pass unchanged and the states stay frozen until the filter is used
    // again or reset.
    if (! isOn())
        return;
    if (order == 0)
    {
        onePole.process (detector);
        return;
    }
    // Limits the work to channels that have states, since a block may carry more than prepare was
    // told.
    const auto numChannels = std::min (detector.getNumChannels(), channels);
    if (numChannels == 2 && ! dspReference::active())
        processTwoPolePair (detector.getChannelPointer (0), detector.getChannelPointer (1), detector.getNumSamples());
    else
        processTwoPoleReference (detector);
    snapTwoPoleToZero();
}

// The straightforward path: each channel on its own, sample by sample.
void SidechainHighPass::processTwoPoleReference (const juce::dsp::AudioBlock<double>& detector) noexcept
{
    const auto numChannels = std::min (detector.getNumChannels(), channels);
    const auto n = detector.getNumSamples();
    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        auto* data = detector.getChannelPointer (ch);
        auto& ls1 = s1[ch];
        auto& ls2 = s2[ch];
        for (size_t i = 0; i < n; ++i)
        {
            // Multiplying by h solves the loop in which the output depends on itself within one
            // sample, so no extra delay is needed. From zero states with g 0.0714 and h 0.904, an
            // input of 1 gives yHP 0.904 and yBP 0.0645, and leaves ls1 at 0.129 and ls2 at
            // 0.0092.
            const auto yHP = h * (data[i] - ls1 * (g + r2) - ls2);
            const auto yBP = yHP * g + ls1;
            ls1 = yHP * g + yBP;
            const auto yLP = yBP * g + ls2;
            ls2 = yBP * g + yLP;
            data[i] = yHP;
        }
    }
}

void SidechainHighPass::processTwoPolePair (double* left, double* right, size_t n) noexcept
{
    const __m128d vg = _mm_set1_pd (g), vh = _mm_set1_pd (h), vgr = _mm_set1_pd (g + r2);
    // _mm_set_pd takes the high lane first, so left sits in the low lane and right in the high
    // one, matching the loads and stores below.
    __m128d ls1 = _mm_set_pd (s1[1], s1[0]), ls2 = _mm_set_pd (s2[1], s2[0]);
    for (size_t i = 0; i < n; ++i)
    {
        const __m128d x = _mm_loadh_pd (_mm_load_sd (left + i), right + i);
        const __m128d yHP = _mm_mul_pd (vh, _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (ls1, vgr)), ls2));
        const __m128d yBP = _mm_add_pd (_mm_mul_pd (yHP, vg), ls1);
        ls1 = _mm_add_pd (_mm_mul_pd (yHP, vg), yBP);
        const __m128d yLP = _mm_add_pd (_mm_mul_pd (yBP, vg), ls2);
        ls2 = _mm_add_pd (_mm_mul_pd (yBP, vg), yLP);
        _mm_storel_pd (left + i, yHP);
        _mm_storeh_pd (right + i, yHP);
    }
    _mm_storel_pd (&s1[0], ls1);
    _mm_storeh_pd (&s1[1], ls1);
    _mm_storel_pd (&s2[0], ls2);
    _mm_storeh_pd (&s2[1], ls2);
}

bool SidechainHighPass::processThenChain (const juce::dsp::AudioBlock<double>& detector, int order,
                                          IirFilter* const* chain, int count) noexcept
{
    // Source and detector may be the same block because a step loads both channels' samples before
    // it stores to that position.
    return processThenChain (detector, detector, order, chain, count);
}

bool SidechainHighPass::processThenChain (const juce::dsp::AudioBlock<const double>& source,
                                          const juce::dsp::AudioBlock<double>& detector, int order,
                                          IirFilter* const* chain, int count) noexcept
{
    SidechainFilterRun run;
    if (! beginRun (source, detector, order, chain, count, run))
        return false;
    run.finish();
    return true;
}

bool SidechainHighPass::beginRun (const juce::dsp::AudioBlock<const double>& source,
                                  const juce::dsp::AudioBlock<double>& detector, int order, IirFilter* const* chain,
                                  int count, SidechainFilterRun& run) noexcept
{
    // The run needs the two-pole, exactly two channels on both sides and states for both. The
    // source must cover the detector's whole length, and the chain must fit the run's fixed array.
    if (! isOn() || order == 0 || detector.getNumChannels() != 2 || source.getNumChannels() != 2 || channels < 2
        || count < 0 || count > SidechainFilterRun::longestChain || source.getNumSamples() < detector.getNumSamples()
        || dspReference::active())
        return false;
    // All filters are checked before run is written, so a refusal leaves both the run and the
    // filters as they were.
    for (int k = 0; k < count; ++k)
        if (! chain[k]->canRunLanes())
            return false;

    // The two-pole's recursion is the longer one: the filters after it run in its shadow.
    run.pole = { _mm_set1_pd (g), _mm_set1_pd (h), _mm_set1_pd (g + r2), _mm_set_pd (s1[1], s1[0]),
                 _mm_set_pd (s2[1], s2[0]) };
    for (int k = 0; k < count; ++k)
    {
        run.chain[k] = chain[k];
        // These are working copies. The filters themselves keep their old states until endRun
        // stores the lanes back.
        run.lanes[(size_t) k] = chain[k]->loadLanes();
    }
    run.count = count;
    run.fromLeft = source.getChannelPointer (0);
    run.fromRight = source.getChannelPointer (1);
    run.left = detector.getChannelPointer (0);
    run.right = detector.getChannelPointer (1);
    run.length = (int) detector.getNumSamples();
    run.done = 0;
    // A non-null owner marks the run as open, and finish relies on it.
    run.owner = this;
    return true;
}

void SidechainHighPass::endRun (SidechainFilterRun& run) noexcept
{
    for (int k = 0; k < run.count; ++k)
        run.chain[k]->storeLanes (run.lanes[(size_t) k]);
    _mm_storel_pd (&s1[0], run.pole.s1);
    _mm_storeh_pd (&s1[1], run.pole.s1);
    _mm_storel_pd (&s2[0], run.pole.s2);
    _mm_storeh_pd (&s2[1], run.pole.s2);
    // Done once for the whole block, as in process, so cutting a run into pieces does not alter
    // the result.
    snapTwoPoleToZero();
    run.owner = nullptr;
}

void SidechainFilterRun::finish() noexcept
{
    // Covers a run that was never begun or is already finished, so stale states are not stored
    // over newer ones.
    if (owner == nullptr)
        return;
    // Steps only what the caller left: with 40 of 64 samples done, the last 24 run here.
    stepTo (length);
    owner->endRun (*this);
}

void SidechainHighPass::snapTwoPoleToZero() noexcept
{
    for (auto& x : s1)
        snapToZero (x);
    for (auto& x : s2)
        snapToZero (x);
}

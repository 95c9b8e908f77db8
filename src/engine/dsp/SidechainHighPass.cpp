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
    if (! (x < -1.0e-8f || x > 1.0e-8f))
        x = 0;
}

struct TwoPoleLanes
{
    __m128d g, h, gr, s1, s2;

    __m128d step (__m128d x) noexcept
    {
        const __m128d yHP = _mm_mul_pd (h, _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (s1, gr)), s2));
        const __m128d yBP = _mm_add_pd (_mm_mul_pd (yHP, g), s1);
        s1 = _mm_add_pd (_mm_mul_pd (yHP, g), yBP);
        const __m128d yLP = _mm_add_pd (_mm_mul_pd (yBP, g), s2);
        s2 = _mm_add_pd (_mm_mul_pd (yBP, g), yLP);
        return yHP;
    }
};

// The two-pole's recursion is the longer one: the filters after it run in its shadow.
template <int count>
void twoPoleThenLanes (TwoPoleLanes& twoPole, IirFilter* const* chain, const double* fromLeft, const double* fromRight,
                       double* left, double* right, size_t n) noexcept
{
    std::array<IirFilter::Lanes, (size_t) count + 1> lanes; // one spare: no empty array
    for (int k = 0; k < count; ++k)
        lanes[(size_t) k] = chain[k]->loadLanes();
    auto pole = twoPole;
    for (size_t i = 0; i < n; ++i)
    {
        __m128d y = pole.step (_mm_loadh_pd (_mm_load_sd (fromLeft + i), fromRight + i));
        for (int k = 0; k < count; ++k)
            y = lanes[(size_t) k].step (y);
        _mm_storel_pd (left + i, y);
        _mm_storeh_pd (right + i, y);
    }
    twoPole = pole;
    for (int k = 0; k < count; ++k)
        chain[k]->storeLanes (lanes[(size_t) k]);
}
} // namespace

SidechainHighPass::SidechainHighPass()
{
    designTwoPole();
}

void SidechainHighPass::prepare (const juce::dsp::ProcessSpec& baseSpec)
{
    rate = baseSpec.sampleRate;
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
    g = std::tan (juce::MathConstants<double>::pi * frequency / rate);
    r2 = 1.0 / resonance;
    h = 1.0 / (1.0 + r2 * g + g * g);
}

bool SidechainHighPass::setCutoff (double frequencyHz) noexcept
{
    if (frequencyHz == cutoff)
        return false;
    cutoff = frequencyHz;
    onePole.setDesign ((float) cutoff, 0.5f, 1.0f);
    designTwoPole();
    return true;
}

void SidechainHighPass::process (const juce::dsp::AudioBlock<double>& detector, int order) noexcept
{
    if (! isOn())
        return;
    if (order == 0)
    {
        onePole.process (detector);
        return;
    }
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
    return processThenChain (detector, detector, order, chain, count);
}

bool SidechainHighPass::processThenChain (const juce::dsp::AudioBlock<const double>& source,
                                          const juce::dsp::AudioBlock<double>& detector, int order,
                                          IirFilter* const* chain, int count) noexcept
{
    if (! isOn() || order == 0 || detector.getNumChannels() != 2 || source.getNumChannels() != 2 || channels < 2
        || count < 0 || count > 4 || source.getNumSamples() < detector.getNumSamples() || dspReference::active())
        return false;
    for (int k = 0; k < count; ++k)
        if (! chain[k]->canRunLanes())
            return false;

    TwoPoleLanes twoPole { _mm_set1_pd (g), _mm_set1_pd (h), _mm_set1_pd (g + r2), _mm_set_pd (s1[1], s1[0]),
                           _mm_set_pd (s2[1], s2[0]) };
    const auto* fromLeft = source.getChannelPointer (0);
    const auto* fromRight = source.getChannelPointer (1);
    auto* left = detector.getChannelPointer (0);
    auto* right = detector.getChannelPointer (1);
    const auto n = detector.getNumSamples();
    switch (count)
    {
        case 0: twoPoleThenLanes<0> (twoPole, chain, fromLeft, fromRight, left, right, n); break;
        case 1: twoPoleThenLanes<1> (twoPole, chain, fromLeft, fromRight, left, right, n); break;
        case 2: twoPoleThenLanes<2> (twoPole, chain, fromLeft, fromRight, left, right, n); break;
        case 3: twoPoleThenLanes<3> (twoPole, chain, fromLeft, fromRight, left, right, n); break;
        default: twoPoleThenLanes<4> (twoPole, chain, fromLeft, fromRight, left, right, n); break;
    }
    _mm_storel_pd (&s1[0], twoPole.s1);
    _mm_storeh_pd (&s1[1], twoPole.s1);
    _mm_storel_pd (&s2[0], twoPole.s2);
    _mm_storeh_pd (&s2[1], twoPole.s2);
    snapTwoPoleToZero();
    return true;
}

void SidechainHighPass::snapTwoPoleToZero() noexcept
{
    for (auto& x : s1)
        snapToZero (x);
    for (auto& x : s2)
        snapToZero (x);
}

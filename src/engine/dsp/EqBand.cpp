/*
 * Builds four filters per band, redesigns them from a frequency, a gain control and a drift, and
 * runs one or two of them according to the type. prepare() has to come before
 * updateCoefficients(), because the EQ1 frequency floor depends on the base rate it stores. A type
 * is either run directly or has its filters collected into a caller's chain.
 */
#include "engine/dsp/EqBand.h"

#include "engine/dsp/DspReference.h"

#include <algorithm>

namespace
{
constexpr float shelfQualityInEq1 = 0.907f;
constexpr float shelfQuality = 0.707f;
constexpr float bandQuality = 0.4f;
constexpr float cutQualityLow = 0.84945f;
constexpr float cutQualityHigh = 2.002f;
constexpr float gainRange = 1.2f;
} // namespace

float eqLowestFrequency (double baseRate) noexcept
{
    // Inclusive here but exclusive below: exactly 96000 still gives 15 Hz, while exactly 192000
    // already gives 25 Hz.
    if (baseRate <= 96000.0)
        return 15.0f;
    if (baseRate < 192000.0)
        return 20.0f;
    if (baseRate < 384000.0)
        return 25.0f;
    return 40.0f;
}

float EqBand::cutQuality (float g) noexcept
{
    // Linear in g and not clamped: 0 gives 0.84945, 0.6 about 1.4257 and 1.2 gives 2.002.
    return cutQualityLow + (cutQualityHigh - cutQualityLow) * g / gainRange;
}

EqBand::EqBand (Kind bandKind) : kind (bandKind)
{
    const bool input = isInputBand();
    const bool low = isEq1();
    slots[slotA] = makeIirFilter (low ? IirFilter::lowShelf : IirFilter::highShelf);
    slots[slotB] = makeIirFilter (input ? IirFilter::bandPass : IirFilter::bell);
    slots[slotC] = makeIirFilter (IirFilter::peak);
    slots[slotD] = makeIirFilter (IirFilter::peak);
}

void EqBand::prepare (const juce::dsp::ProcessSpec& spec, double newBaseRate)
{
    baseRate = newBaseRate;
    const bool matched = ! isInputBand();
    slots[slotA]->setMatched (matched);
    slots[slotC]->setMatched (matched);
    slots[slotD]->setMatched (matched);
    for (auto& s : slots)
        s->prepare (spec);
}

void EqBand::reset() noexcept
{
    for (auto& s : slots)
        s->reset();
}

void EqBand::setEqFilter (Slot s, float frequencyHz, float quality, float drift, float slotGain) noexcept
{
    // One factor moves frequency, quality and gain together: a drift of 0.01 turns 1000 Hz into
    // 1010 Hz and a gain of 1.5 into 1.515.
    const float d = drift + 1.0f;
    float f = d * frequencyHz;
    // The floor comes after the drift, so 15 Hz drifting by -0.02 to 14.7 Hz is raised back to 15
    // Hz at a 48 kHz base rate.
    if (isEq1())
        f = std::max (f, eqLowestFrequency (baseRate));
    if (slots[(size_t) s]->setDesign (f, d * quality, d * slotGain))
        ++redesigns;
}

int EqBand::updateCoefficients (float frequencyHz, float g, float drift) noexcept
{
    redesigns = 0;
    const bool input = isInputBand();
    const float qC = cutQuality (g);
    setEqFilter (slotA, frequencyHz, kind == Kind::inEq1 ? shelfQualityInEq1 : shelfQuality, drift, 1.0f + g);
    // An input band's filter gets no g here because the caller scales its output.
    setEqFilter (slotB, frequencyHz, bandQuality, drift, input ? 1.0f : g);
    // Has to be designed before slot D, which reads its quality back. At g = 1.2 the gains before
    // drift are 0.4 here and 1.2 in slot D.
    setEqFilter (slotC, frequencyHz, qC, drift, 1.0f - g / 2.0f);
    // Slot D doubles slot C's stored quality, which already carries the drift.
    setEqFilter (slotD, frequencyHz, 2.0f * slots[slotC]->getQ(), drift, 1.0f + g / 6.0f);
    return redesigns;
}

void EqBand::processSlot (Slot s, const juce::dsp::AudioBlock<double>& block) noexcept
{
    slots[(size_t) s]->process (block);
}

void EqBand::processType (int type, const juce::dsp::AudioBlock<double>& block,
                          const juce::dsp::AudioBlock<const double>* bandPassScaled) noexcept
{
    switch (type)
    {
        case 0:
            slots[slotA]->process (block);
            break;
        case 1:
            // An input band given no scaled block leaves the audio unchanged.
            if (! isInputBand())
                slots[slotB]->process (block);
            else if (bandPassScaled != nullptr)
                block.add (bandPassScaled->getSubBlock (0, block.getNumSamples())
                               .getSubsetChannelBlock (0, std::min (block.getNumChannels(),
                                                                    bandPassScaled->getNumChannels())));
            break;
        case 2:
            if (dspReference::active())
            {
                slots[slotC]->process (block);
                slots[slotD]->process (block);
            }
            else
            {
                IirFilter* const chain[] = { slots[slotC].get(), slots[slotD].get() };
                IirFilter::processChain (chain, 2, block);
            }
            break;
        default:
            break;
    }
}

// The caller's array needs room for two more pointers, and the band keeps ownership of the
// filters. With count 3, type 2 fills entries 3 and 4 and returns 5.
int EqBand::appendFilters (int type, IirFilter** chain, int count) noexcept
{
    switch (type)
    {
        case 0:
            chain[count++] = slots[slotA].get();
            break;
        case 1:
            if (! isInputBand())
                chain[count++] = slots[slotB].get();
            break;
        case 2:
            chain[count++] = slots[slotC].get();
            chain[count++] = slots[slotD].get();
            break;
        default:
            break;
    }
    return count;
}

/*
 * Runs two EQ bands in series and in place, crossfading a band against its own input while its
 * type or switch changes. process first moves the fade targets, then cuts the block into chunks of
 * the prepared size. A two-channel chunk with both fades at rest goes through one combined SIMD
 * loop; any other chunk runs band by band through work buffers. Both paths keep the same filter
 * states and fade positions, so they can alternate from chunk to chunk. prepare has to run first,
 * as it sizes the buffers and the fades.
 */
#include "engine/stages/InputEqStage.h"

#include "engine/dsp/DspReference.h"
#include "engine/simd/IirQuadLanes.h"
#include "engine/simd/InputEqKernels.h"
#include "engine/stages/InputEqBands.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
using namespace inputEqBands;

constexpr double fadeSeconds = 0.02;

// What a band at rest does: 0 shelf, 1 add its scaled band-pass, 2 cut and boost, 3 nothing.
constexpr int bandSilent = 3;

// The types are template arguments, so the loop holds no branch on them. Left sits in the low lane
// and right in the high one.
template <int type1, int type2>
void runSteady (std::array<BandLanes, 2>& state, double* left, double* right, int n) noexcept
{
    auto lanes = state; // a local copy the sample stores cannot alias, so it stays in registers
    for (int i = 0; i < n; ++i)
    {
        const __m128d x = _mm_loadh_pd (_mm_load_sd (left + i), right + i);
        // Both band-passes step on the raw input x, not on the first band's output; only y passes
        // from band to band. The per-band path feeds them the same way, so the two paths agree.
        const __m128d p1 = _mm_mul_pd (lanes[0].bandPass.step (x), lanes[0].gain);
        const __m128d p2 = _mm_mul_pd (lanes[1].bandPass.step (x), lanes[1].gain);
        __m128d y = applyBandLanes<type1> (lanes[0], x, p1);
        y = applyBandLanes<type2> (lanes[1], y, p2);
        _mm_storel_pd (left + i, y);
        _mm_storeh_pd (right + i, y);
    }
    state = lanes;
}

#if Z47_HAS_IIR_QUAD_LANES
using inputEqKernels::runSteadyAvx2;

bool hasAvx2() noexcept { return iirquad::available(); }
#else
// Lets runSteadyFor compile without the AVX2 kernel. It is not selected at run time, because
// hasAvx2 is false here and wideLanes follows it.
template <int type1, int type2>
void runSteadyAvx2 (std::array<BandLanes, 2>& state, double* left, double* right, int n) noexcept
{
    runSteady<type1, type2> (state, left, right, n);
}

bool hasAvx2() noexcept { return false; }
#endif

// Turns the run-time type of the second band into a template argument; the caller has already done
// so for the first. Together they reach one of sixteen loops, in a wide or a narrow form.
template <int type1>
void runSteadyFor (int type2, bool wide, std::array<BandLanes, 2>& lanes, double* left, double* right, int n) noexcept
{
    const auto run = [&] (auto second) {
        constexpr int type2Now = decltype (second)::value;
        if (wide)
            runSteadyAvx2<type1, type2Now> (lanes, left, right, n);
        else
            runSteady<type1, type2Now> (lanes, left, right, n);
    };
    switch (type2)
    {
        case 0: run (std::integral_constant<int, 0>()); break;
        case 1: run (std::integral_constant<int, 1>()); break;
        case 2: run (std::integral_constant<int, 2>()); break;
        default: run (std::integral_constant<int, bandSilent>()); break;
    }
}
} // namespace

// Restarts the ramp from the value reached so far, so a reversal does not jump. With a length of
// 1920, a fade-out turned back after 480 samples stands at 0.75 and then takes the full 1920
// samples to return to 1. An unchanged target returns early; without that, repeated calls would
// restart the ramp and it would never finish.
void InputEqStage::Fade::setTarget (double x) noexcept
{
    if (x == target)
        return;
    start = current();
    target = x;
    position = 0;
}

InputEqStage::InputEqStage() = default;

void InputEqStage::prepare (const juce::dsp::ProcessSpec& spec, double baseRate)
{
    channels = (int) std::max<juce::uint32> (1, spec.numChannels);
    capacity = (int) std::max<juce::uint32> (1, spec.maximumBlockSize);
    for (auto& b : bandPass)
        b.setSize (channels, capacity, false, true, false);
    unprocessed.setSize (channels, capacity, false, true, false);

    for (auto& b : bands)
        b.prepare (spec, baseRate);
    wideLanes = hasAvx2();

    // Counted at the rate of the spec: 96000 Hz gives 1920 samples. The minimum of 1 keeps valueAt
    // from dividing by zero.
    const int length = std::max (1, (int) std::floor (spec.sampleRate * fadeSeconds));
    for (auto& f : fades)
        f.length = length;
    snapFades();
}

void InputEqStage::reset() noexcept
{
    // Only filter memory clears; the fades and the taken types stay as they are.
    for (auto& b : bands)
        b.reset();
}

void InputEqStage::snapFades() noexcept
{
    for (auto& f : fades)
    {
        f.start = f.target;
        f.position = f.positionBefore = f.length;
    }
}

void InputEqStage::snapToSettings (const Settings& settings) noexcept
{
    // Types are taken here without waiting for a fade to reach 0, so a sounding band would change
    // abruptly.
    taken = { (int) std::lround (settings.type1), (int) std::lround (settings.type2) };
    fades[0].target = settings.on1 ? 1.0 : 0.0;
    fades[1].target = settings.on2 ? 1.0 : 0.0;
    snapFades();
}

void InputEqStage::updateCoefficients (float frequency1, float gain1, float frequency2, float gain2,
                                       float drift) noexcept
{
    bands[0].updateCoefficients (frequency1, gain1, drift);
    bands[1].updateCoefficients (frequency2, gain2, drift);
}

void InputEqStage::process (const juce::dsp::AudioBlock<double>& block, const Settings& settings,
                            bool takeSwitches) noexcept
{
    if (takeSwitches)
    {
        const std::array<int, 2> wanted { (int) std::lround (settings.type1), (int) std::lround (settings.type2) };
        const std::array<bool, 2> on { settings.on1, settings.on2 };
        for (size_t b = 0; b < 2; ++b)
        {
            // A new type is taken only while the band is silent. If the band is on, the mismatch
            // first sends the fade to 0; a later call that takes switches finds it there, adopts
            // the type and aims for 1 again. With a 1920-sample fade and calls of 480, the change
            // starts in the first call and the type swaps in the fifth. A band that is already off
            // swaps at once.
            if (wanted[b] != taken[b] && fades[b].current() <= 0.0)
                taken[b] = wanted[b];
            fades[b].setTarget (on[b] && taken[b] == wanted[b] ? 1.0 : 0.0);
        }
    }

    // A block longer than prepared runs in prepared-size pieces; nothing is allocated here.
    const auto total = block.getNumSamples();
    for (size_t offset = 0; offset < total; offset += (size_t) capacity)
        processChunk (block.getSubBlock (offset, std::min ((size_t) capacity, total - offset)), settings);
}

void InputEqStage::processChunk (const juce::dsp::AudioBlock<double>& fullBlock, const Settings& settings) noexcept
{
    // Channels beyond the prepared count stay unprocessed, since the work buffers have no room for
    // them.
    const auto block = fullBlock.getSubsetChannelBlock (0, std::min (fullBlock.getNumChannels(), (size_t) channels));
    const int n = (int) block.getNumSamples();
    const int numChannels = (int) block.getNumChannels();
    if (n == 0 || numChannels == 0)
        return;
    if (numChannels == 2 && ! dspReference::active() && processSteady (block, settings))
        return;

    // Both band-passes run on the chunk's input every chunk, so they stay warm.
    const std::array<float, 2> gains { settings.gain1, settings.gain2 };
    for (size_t b = 0; b < 2; ++b)
    {
        // The block wraps bandPass[b] itself, so the scaled result stays there for applyBand to
        // read. This loop must finish for both bands before the next one starts, because band 0
        // then overwrites the chunk that band 1's band-pass needs as input.
        juce::dsp::AudioBlock<double> scratch (bandPass[b].getArrayOfWritePointers(), (size_t) numChannels, (size_t) n);
        scratch.copyFrom (block);
        bands[b].processSlot (EqBand::slotB, scratch);
        scratch.multiplyBy ((double) gains[b]);
    }

    for (int b = 0; b < 2; ++b)
    {
        auto& f = fades[(size_t) b];
        f.positionBefore = f.position;
        const double before = f.current();
        f.position = std::min (f.position + n, f.length);
        const double after = f.current();

        // The ramp is linear, so 1 at both ends means 1 throughout and no dry copy is needed.
        if (before >= 1.0 && after >= 1.0)
        {
            applyBand (b, block);
            continue;
        }
        // A silent band leaves the audio alone; of its filters only slot B has run in this chunk.
        if (before <= 0.0 && after <= 0.0)
            continue;

        juce::dsp::AudioBlock<double> dry (unprocessed.getArrayOfWritePointers(), (size_t) numChannels, (size_t) n);
        dry.copyFrom (block);

        // Fading out: only the samples before the fade reaches 0 need the band.
        int processed = n;
        // Sample j has fade index positionBefore + j + 1, and the value is 0 from index length on.
        // With length 1920, positionBefore 1800 and n 480, 119 samples need the band and sample
        // 119 lands on index 1920.
        if (f.target <= 0.0)
            processed = std::clamp (f.length - f.positionBefore - 1, 0, n);
        if (processed > 0)
            applyBand (b, block.getSubBlock (0, (size_t) processed));

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* out = block.getChannelPointer ((size_t) ch);
            const auto* in = dry.getChannelPointer ((size_t) ch);
            for (int j = 0; j < n; ++j)
            {
                // The added 1 makes the last sample of the chunk land on the new position, so the
                // next chunk goes on without repeating or skipping a step.
                const double v = f.valueAt (f.positionBefore + j + 1);
                if (v <= 0.0)
                    out[j] = in[j];
                else if (v < 1.0)
                    out[j] = in[j] + v * (out[j] - in[j]);
            }
        }
    }
}

void InputEqStage::applyBand (int b, const juce::dsp::AudioBlock<double>& block) noexcept
{
    // The band-pass is read from its start, so block must begin at the chunk's first sample; it
    // may be shorter than the chunk, as in a fade-out.
    const juce::dsp::AudioBlock<const double> scaled (bandPass[(size_t) b].getArrayOfReadPointers(),
                                                      block.getNumChannels(), block.getNumSamples());
    bands[(size_t) b].processType (taken[(size_t) b], block, &scaled);
}

// Returns false before any filter or fade has changed, so processChunk can then handle the same
// chunk from the same state.
bool InputEqStage::processSteady (const juce::dsp::AudioBlock<double>& block, const Settings& settings) noexcept
{
    std::array<int, 2> types {};
    for (size_t b = 0; b < 2; ++b)
    {
        const auto& f = fades[b];
        if (f.position < f.length)
            return false;
        auto& band = bands[b];
        // A band faded out gets the silent type, yet its band-pass still steps in the loop and
        // stays current for when it returns.
        const int t = f.target >= 1.0 ? taken[b] : bandSilent;
        types[b] = (t == 0 || t == 1 || t == 2) ? t : bandSilent;
        // Only the filters that the type steps have to support lanes; slot B is needed for every
        // type.
        if (! band.slot (EqBand::slotB).canRunLanes()
            || (types[b] == 0 && ! band.slot (EqBand::slotA).canRunLanes())
            || (types[b] == 2 && ! (band.slot (EqBand::slotC).canRunLanes() && band.slot (EqBand::slotD).canRunLanes())))
            return false;
    }

    // Filled field by field: a zeroed start would be a long memset every piece. A filter the type
    // does not run holds a copy of the band-pass, never stepped nor stored.
    std::array<BandLanes, 2> lanes;
    const std::array<float, 2> gains { settings.gain1, settings.gain2 };
    for (size_t b = 0; b < 2; ++b)
    {
        auto& band = bands[b];
        lanes[b].bandPass = band.slot (EqBand::slotB).loadLanes();
        lanes[b].gain = _mm_set1_pd ((double) gains[b]);
        lanes[b].first = lanes[b].second = lanes[b].bandPass;
        if (types[b] == 0)
            lanes[b].first = band.slot (EqBand::slotA).loadLanes();
        else if (types[b] == 2)
        {
            lanes[b].first = band.slot (EqBand::slotC).loadLanes();
            lanes[b].second = band.slot (EqBand::slotD).loadLanes();
        }
        fades[b].positionBefore = fades[b].position;
    }

    auto* left = block.getChannelPointer (0);
    auto* right = block.getChannelPointer (1);
    const int n = (int) block.getNumSamples();
    switch (types[0])
    {
        case 0: runSteadyFor<0> (types[1], wideLanes, lanes, left, right, n); break;
        case 1: runSteadyFor<1> (types[1], wideLanes, lanes, left, right, n); break;
        case 2: runSteadyFor<2> (types[1], wideLanes, lanes, left, right, n); break;
        default: runSteadyFor<bandSilent> (types[1], wideLanes, lanes, left, right, n); break;
    }

    // The states return to the bands even when a band is silent, since the next chunk may take the
    // other path. The conditions mirror those of the loading above.
    for (size_t b = 0; b < 2; ++b)
    {
        auto& band = bands[b];
        band.slot (EqBand::slotB).storeLanes (lanes[b].bandPass);
        if (types[b] == 0)
            band.slot (EqBand::slotA).storeLanes (lanes[b].first);
        else if (types[b] == 2)
        {
            band.slot (EqBand::slotC).storeLanes (lanes[b].first);
            band.slot (EqBand::slotD).storeLanes (lanes[b].second);
        }
    }
    return true;
}

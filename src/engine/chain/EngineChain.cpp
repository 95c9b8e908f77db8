/*
 * Takes one chunk through the wet path at the base rate and through the sections that run inside
 * the oversampled core. processWetChain drives it: it prepares the dry copy, detector and delayed
 * input, clips and filters, hands the blocks to oversampledChain, then decodes mid/side, measures,
 * trims and applies the delta, listen and polarity fades. The core works on processDynamicsSection
 * and processOutputSection, which read flags processWetChain sets beforehand, such as
 * clipAfterCompressor and limiterOn. Fades advance once, on a block's first chunk, and later
 * chunks find their place in them through chunkOffset. Meter values leave through atomics.
 */
#include "engine/Engine.h"

#include "engine/dsp/DspReference.h"
#include "engine/dsp/TransformerCore.h"
#include "engine/simd/InstructionSets.h"
#include "engine/simd/MixKernels.h"
#include "engine/simd/Sse2.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

namespace
{
// Clip positions of "clipposbtn".
constexpr float clipRaw = 0.0f;        // "RAW > CLIP"
// Compared with a tolerance of 0.05 in processWetChain, unlike the whole-number positions, which
// are compared exactly.
constexpr float clipRawToSc = 0.5f;    // "RAW > CLIP > S/C"
// This position and the next run the clipper inside the oversampled core with clipperOversampled;
// the RAW and detector positions run it at the base rate with clipperBase.
constexpr float clipAfterComp = 1.0f;  // "CLIP > OUT"
constexpr float clipBeforeOut = 2.0f;  // "OUT > CLIP"
constexpr float clipDetector = 3.0f;   // "CLIP > S/C"
constexpr float clipOff = 4.0f;        // "OFF"

// Glide time given to dryCompensation whenever the mix position changes, so that the dry level
// moves over 20 ms instead of stepping.
constexpr double mixCompensationSeconds = 0.02;

void shape (juce::AudioBuffer<double>& buffer, int channels, int samples) noexcept
{
    // A resize does not keep or clear the old contents, so a caller has to overwrite the whole
    // buffer afterwards. The last argument lets storage that is already large enough be reused; a
    // larger size than before can still allocate.
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
        buffer.setSize (channels, samples, false, false, true);
}

void copyInto (juce::AudioBuffer<double>& dest, const juce::AudioBuffer<double>& src) noexcept
{
    shape (dest, src.getNumChannels(), src.getNumSamples());
    for (int ch = 0; ch < src.getNumChannels(); ++ch)
        dest.copyFrom (ch, 0, src, ch, 0, src.getNumSamples());
}

// Both channels become (L + R) / 2, or (L - R) / 2 for the side.
void extractMidOrSide (juce::AudioBuffer<double>& buffer, bool side) noexcept
{
    // A mono buffer has no side to take out and stays as it is.
    if (buffer.getNumChannels() < 2)
        return;
    auto* l = buffer.getWritePointer (0);
    auto* r = buffer.getWritePointer (1);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // The factor 0.5 lets a plain sum and difference restore the channels: L = 0.8 and R = 0.2
        // give mid 0.5 and side 0.3, and 0.5 + 0.3 and 0.5 - 0.3 are 0.8 and 0.2 again.
        const auto v = side ? 0.5 * (l[i] - r[i]) : 0.5 * (l[i] + r[i]);
        l[i] = r[i] = v;
    }
}

void extractMid (juce::AudioBuffer<double>& buffer) noexcept { extractMidOrSide (buffer, false); }
void extractSide (juce::AudioBuffer<double>& buffer) noexcept { extractMidOrSide (buffer, true); }

// Serves as the effect of the two polarity fades in applyRamp. Halfway through such a fade the
// signal and its negative cancel, so a polarity change passes through silence rather than jumping.
void negateBuffer (juce::AudioBuffer<double>& buffer) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::negate (buffer.getWritePointer (ch), buffer.getReadPointer (ch),
                                             buffer.getNumSamples());
}

// A view on the buffer's own samples, not a copy: writing to the block writes to the buffer, and
// resizing the buffer makes the block stale.
juce::dsp::AudioBlock<double> blockOf (juce::AudioBuffer<double>& buffer) noexcept
{
    return juce::dsp::AudioBlock<double> (buffer.getArrayOfWritePointers(), (size_t) buffer.getNumChannels(),
                                          (size_t) buffer.getNumSamples());
}

// Sum of the squares with four partial sums (two registers of two), added pairwise at the end:
// the straightforward sum's value to rounding.
double sumOfSquares (const double* s, int n) noexcept
{
    __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd();
    int i = 0;
    // Whole groups of four; the loop after it adds the zero to three left over. With n = 10, eight
    // samples go through here and two through the tail.
    for (; i + 4 <= n; i += 4)
    {
        const __m128d x = _mm_loadu_pd (s + i);
        const __m128d y = _mm_loadu_pd (s + i + 2);
        a = _mm_add_pd (a, _mm_mul_pd (x, x));
        b = _mm_add_pd (b, _mm_mul_pd (y, y));
    }
    const __m128d ab = _mm_add_pd (a, b);
    double sum = _mm_cvtsd_f64 (ab) + _mm_cvtsd_f64 (_mm_unpackhi_pd (ab, ab));
    for (; i < n; ++i)
        sum += s[i] * s[i];
    return sum;
}

// The largest magnitude of n samples: the larger of |min| and |max|, which the order of the scan
// cannot change. Four registers side by side; a NaN (whose result the framework's order decides)
// gives a negative value, for the caller to scan as the framework does.
double peakMagnitude (const double* s, int n) noexcept
{
    // Negative zero has just the sign bit set, so and-not with it turns a sample into its
    // magnitude.
    const __m128d sign = _mm_set1_pd (-0.0);
    __m128d m0 = _mm_setzero_pd(), m1 = m0, m2 = m0, m3 = m0, unordered = m0;
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m128d x0 = _mm_loadu_pd (s + i), x1 = _mm_loadu_pd (s + i + 2);
        const __m128d x2 = _mm_loadu_pd (s + i + 4), x3 = _mm_loadu_pd (s + i + 6);
        // The maximum instruction returns its second operand when either one is NaN, so a NaN
        // would enter the running peak and the next sample would then replace it, losing the peaks
        // before it. The mask remembers that one was seen; one compare covers two registers.
        unordered = _mm_or_pd (unordered, _mm_or_pd (_mm_cmpunord_pd (x0, x1), _mm_cmpunord_pd (x2, x3)));
        m0 = _mm_max_pd (m0, _mm_andnot_pd (sign, x0));
        m1 = _mm_max_pd (m1, _mm_andnot_pd (sign, x1));
        m2 = _mm_max_pd (m2, _mm_andnot_pd (sign, x2));
        m3 = _mm_max_pd (m3, _mm_andnot_pd (sign, x3));
    }
    if (_mm_movemask_pd (unordered) != 0)
        return -1.0;
    const __m128d m = _mm_max_pd (_mm_max_pd (m0, m1), _mm_max_pd (m2, m3));
    double peak = std::max (_mm_cvtsd_f64 (m), _mm_cvtsd_f64 (_mm_unpackhi_pd (m, m)));
    for (; i < n; ++i)
    {
        // The tail needs its own NaN test, because std::max (peak, v) would keep peak and hide it.
        const double v = std::abs (s[i]);
        if (std::isnan (v))
            return -1.0;
        peak = std::max (peak, v);
    }
    return peak;
}

// dest becomes channels x n: the first n samples of source delayed by the line (a source of fewer
// channels repeats its last one), as copying them in and delaying in place would give, without
// the copy.
void delayInto (DelayLine& line, const juce::AudioBuffer<double>& source, juce::AudioBuffer<double>& dest,
                int channels, int n) noexcept
{
    constexpr int mostChannels = 16;
    shape (dest, channels, n);
    // The copying route serves a cleared source, more channels than the pointer array holds, and
    // the reference mode. Both routes run the samples through the line, so its history stays
    // continuous when calls alternate between them.
    if (source.hasBeenCleared() || source.getNumChannels() <= 0 || channels > mostChannels || dspReference::active())
    {
        for (int ch = 0; ch < channels; ++ch)
            dest.copyFrom (ch, 0, source, juce::jmin (ch, source.getNumChannels() - 1), 0, n);
        line.process (dest);
        return;
    }
    const double* in[mostChannels];
    // A mono source for two channels gives two pointers to the same channel 0, so the line is fed
    // the same samples twice.
    for (int ch = 0; ch < channels; ++ch)
        in[ch] = source.getReadPointer (juce::jmin (ch, source.getNumChannels() - 1));
    line.process (in, dest.getArrayOfWritePointers(), channels, n);
}

// What delayInto does to the line, without the delayed samples: the line takes the source in.
void pushInto (DelayLine& line, const juce::AudioBuffer<double>& source, int channels, int n) noexcept
{
    // The array is filled without a bounds check. The caller has to ask canPush first, which rules
    // out more than 16 channels and an empty source.
    constexpr int mostChannels = 16;
    const double* in[mostChannels];
    for (int ch = 0; ch < channels; ++ch)
        in[ch] = source.getReadPointer (juce::jmin (ch, source.getNumChannels() - 1));
    line.push (in, channels, n);
}

bool canPush (const juce::AudioBuffer<double>& source, int channels) noexcept
{
    // The opposite of the test that sends delayInto to its copying route. The 16 has to stay equal
    // to mostChannels in pushInto and delayInto.
    return ! source.hasBeenCleared() && source.getNumChannels() > 0 && channels <= 16 && ! dspReference::active();
}

bool avx2Available() noexcept { return simd::has (simd::Width::avx2); }

float levelDb (double x) noexcept
{
    // Zero skips the logarithm and gives the floor. An amplitude of 0.5 gives about -6.02 dB,
    // while 0.000001 would be -120 dB and is raised to -100.
    return x > 0.0 ? (float) juce::jmax (-100.0, 20.0 * std::log10 (x)) : -100.0f;
}
} // namespace

//==================================================================================================
std::pair<double, double> Engine::advanceFade (LinearRamp& fade, bool on, int blockLength) noexcept
{
    // While targets are held, a switch change is not picked up, but the fade still advances
    // towards the target it had.
    if (! holdRampTargets)
        fade.setTarget (on ? 1.0 : 0.0);
    // Gives the fade's value before and after the block. processWetChain stores the pair on the
    // first chunk and passes it to applyRamp for the later chunks as well.
    return fade.advance (blockLength);
}

// Blends an in-place effect in or out along a fade. The effect is skipped only when the fade is at
// 0 at both ends of the block; otherwise it runs on the full buffer, and any blending comes
// afterwards.
template <typename Effect>
void Engine::applyRamp (juce::AudioBuffer<double>& buffer, const LinearRamp& fade, double before,
                                         double after, Effect&& effect) noexcept
{
    // A linear ramp stays between its two ends, so two ends at 1 mean full effect throughout and
    // no dry copy is needed. The same reasoning lets two ends at 0 return without running the
    // effect.
    if (before >= 1.0 && after >= 1.0)
    {
        effect (buffer);
        return;
    }
    if (before <= 0.0 && after <= 0.0)
        return;

    const auto channels = buffer.getNumChannels();
    const auto n = buffer.getNumSamples();
    shape (rampScratch, channels, n);
    // The effect overwrites the buffer, so the unprocessed samples have to be saved before it
    // runs.
    for (int ch = 0; ch < channels; ++ch)
        rampScratch.copyFrom (ch, 0, buffer, ch, 0, n);

    effect (buffer);

    // The first sample of a block already takes one step, hence the + 1. For a fade at position 0
    // and a second chunk at offset 64, the first sample here reads position 65, right after the 64
    // of the chunk before.
    const auto base = chunkOffset + fade.positionBefore + 1;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        const auto* dry = rampScratch.getReadPointer (ch);
        for (int j = 0; j < n; ++j)
        {
            const auto v = fade.valueAt (base + j);
            // The two ends pass a sample through unchanged, free of rounding. In between, dry 0.4
            // and effect -0.4 at v = 0.25 give 0.4 + 0.25 * (-0.8) = 0.2.
            out[j] = v <= 0.0 ? dry[j] : (v >= 1.0 ? out[j] : dry[j] + v * (out[j] - dry[j]));
        }
    }
}

double Engine::soloOtherGain (int j) const noexcept
{
    // Gain of the half the chain does not process: 1 with solo off, 0 with solo fully on, 0.75
    // when the fade is at 0.25. It indexes the fade as applyRamp does, so decodeMidSide and
    // computeDelta see the same gain for the same sample.
    return juce::jlimit (0.0, 1.0, 1.0 - soloFade.valueAt (chunkOffset + soloFade.positionBefore + j + 1));
}

void Engine::decodeMidSide (const juce::AudioBuffer<double>& mid, const juce::AudioBuffer<double>& side,
                                             juce::AudioBuffer<double>& out) noexcept
{
    const bool midMode = takenMsMode == 1.0f;
    // Reading channel 0 is enough, since extractMidOrSide leaves the same signal in both channels.
    // The output needs two channels and must not share storage with either input.
    const auto* m = mid.getReadPointer (0);
    const auto* s = side.getReadPointer (0);
    auto* l = out.getWritePointer (0);
    auto* r = out.getWritePointer (1);
    for (int j = 0; j < out.getNumSamples(); ++j)
    {
        // The solo gain falls on the unprocessed half: side in mid mode, mid otherwise. With m =
        // 0.5, s = 0.3 in mid mode, g = 1 gives 0.8 and 0.2, and g = 0 gives 0.5 in both channels.
        const auto g = soloOtherGain (j);
        if (midMode)
        {
            l[j] = m[j] + g * s[j];
            r[j] = m[j] - g * s[j];
        }
        else
        {
            l[j] = g * m[j] + s[j];
            r[j] = g * m[j] - s[j];
        }
    }
}

void Engine::computeDelta (juce::AudioBuffer<double>& out) noexcept
{
    const auto n = out.getNumSamples();
    // With solo audible, the output has lost part of the other half. The reference has to lose the
    // same part, or the difference would contain the muted half as if the chain had removed it.
    // This rewrites delayedInput in place, so the metering and decoding that need the full input
    // have to come before this call.
    if (mainChannels > 1 && delayedInput.getNumChannels() > 1 && takenMsMode != 0.0f && soloAudible())
    {
        const bool midMode = takenMsMode == 1.0f;
        auto* l = delayedInput.getWritePointer (0);
        auto* r = delayedInput.getWritePointer (1);
        for (int j = 0; j < n; ++j)
        {
            const auto s = soloOtherGain (j);
            const auto m = 0.5 * (l[j] + r[j]);
            const auto d = 0.5 * (l[j] - r[j]);
            // For l = 0.8 and r = 0.2, m is 0.5 and d is 0.3. In mid mode with s = 0, both
            // channels become 0.5, matching what decodeMidSide puts out for an unchanged mid.
            l[j] = midMode ? m + s * d : s * m + d;
            r[j] = midMode ? m - s * d : s * m - d;
        }
    }
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        auto* o = out.getWritePointer (ch);
        // An output with more channels than the delayed input reuses the input's last channel.
        const auto* x = delayedInput.getReadPointer (juce::jmin (ch, delayedInput.getNumChannels() - 1));
        for (int j = 0; j < n; ++j)
            o[j] = x[j] - o[j];
    }
}

//==================================================================================================
float Engine::blockPeak (float& out, const juce::AudioBuffer<double>& buffer, int channel) const noexcept
{
    // An absent channel returns -100 and leaves out as it was. Otherwise the linear peak, not a dB
    // value, is both stored in out and returned.
    if (channel >= mainChannels || channel >= buffer.getNumChannels())
        return -100.0f;
    if (buffer.hasBeenCleared())
    {
        out = 0.0f;
        return 0.0f;
    }
    const auto* samples = buffer.getReadPointer (channel);
    const auto n = buffer.getNumSamples();
    // A negative result signals a NaN in the samples and falls through to the framework's own scan
    // below. That scan also serves the reference mode.
    if (! dspReference::active())
        if (const auto peak = peakMagnitude (samples, n); peak >= 0.0)
        {
            out = (float) peak;
            return out;
        }
    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, n);
    out = (float) juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
    return out;
}

void Engine::updateRmsMeter (int meter, const juce::AudioBuffer<double>& buffer, int channel) noexcept
{
    auto& m = rmsMeter[meter];
    const auto n = buffer.getNumSamples();
    // The meter first moves on by this block's length, so that the comparison below uses where its
    // fall has got to by now.
    m.skip (n);

    double x = -100.0;
    if (channel < mainChannels && channel < buffer.getNumChannels())
    {
        double sum = 0.0;
        // The test on n keeps an empty block from dividing by zero; it then counts as silence. A
        // cleared buffer is silent too and is not read.
        if (! buffer.hasBeenCleared() && n > 0)
        {
            const auto* s = buffer.getReadPointer (channel);
            if (dspReference::active())
            {
                for (int i = 0; i < n; ++i)
                    sum += s[i] * s[i];
            }
            else
            {
                sum = sumOfSquares (s, n);
            }
            sum /= n;
        }
        // A constant 0.5 has a mean square of 0.25, a root of 0.5 and a level of about -6.02 dB. A
        // channel that is not there keeps the -100 set above.
        x = levelDb (std::sqrt (sum));
    }

    // Rises are instant and falls are smoothed: a louder block sets the meter at once, a quieter
    // one only becomes the target it glides down to.
    if (m.getCurrentValue() > x)
        m.setTargetValue (x);
    else
        m.setCurrentAndTargetValue (x);
    rmsPublished[meter].store ((float) m.getCurrentValue(), std::memory_order_relaxed);
}

void Engine::measureInput (const juce::AudioBuffer<double>& peaks, const juce::AudioBuffer<double>& rms) noexcept
{
    // The two measurements use different buffers: processWetChain passes the undelayed signal
    // after the polarity fade for the peaks and the delayed input for the RMS.
    for (int ch = 0; ch < 2; ++ch)
        blockPeak (currentPeak[ch], peaks, ch);
    for (int ch = 0; ch < 2; ++ch)
        updateRmsMeter (ch, rms, ch);

    // The held value rises here and goes back down in clearHeldPeaks. A new input maximum also
    // records the time, which measureOutput does not do for the output.
    for (int ch = 0; ch < juce::jmin (2, mainChannels); ++ch)
        if (currentPeak[ch] > heldPeak[ch].load (std::memory_order_relaxed))
        {
            heldPeak[ch].store (currentPeak[ch], std::memory_order_relaxed);
            context.lastPeakTimeMs.store (platform::millisecondCounter());
        }
}

void Engine::measureOutput (const juce::AudioBuffer<double>& out) noexcept
{
    // Output meters sit at indices 2 and 3 behind the two input ones, which is the 2 * bus +
    // channel that heldPeakDb and rmsDb read.
    for (int ch = 0; ch < 2; ++ch)
        updateRmsMeter (2 + ch, out, ch);
    for (int ch = 0; ch < 2; ++ch)
        blockPeak (currentPeak[2 + ch], out, ch);

    for (int ch = 0; ch < juce::jmin (2, mainChannels); ++ch)
        if (currentPeak[2 + ch] > heldPeak[2 + ch].load (std::memory_order_relaxed))
            heldPeak[2 + ch].store (currentPeak[2 + ch], std::memory_order_relaxed);
}

void Engine::clearHeldPeaks() noexcept
{
    // Held peaks are linear magnitudes, so -100 lies below any real one: even a silent block
    // replaces it with 0. heldPeakDb shows both as -100 dB.
    for (auto& peak : heldPeak)
        peak.store (-100.0f, std::memory_order_relaxed);
}

float Engine::heldPeakDb (int bus, int channel) const noexcept
{
    // While a reset is under way the floor is reported, so that a peak from before it does not
    // show.
    if (context.peaksResetting.load() != 0 || bus < 0 || bus > 1 || channel < 0 || channel > 1)
        return -100.0f;
    // Without stereo metering, channel 1 repeats channel 0 instead of reading an entry that
    // belongs to no signal.
    const auto ch = meterStereo.load (std::memory_order_relaxed) ? channel : 0;
    const auto x = heldPeak[2 * bus + ch].load (std::memory_order_relaxed);
    return x > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (x)) : -100.0f;
}

float Engine::rmsDb (int bus, int channel) const noexcept
{
    if (bus < 0 || bus > 1 || channel < 0 || channel > 1)
        return -100.0f;
    const auto ch = meterStereo.load (std::memory_order_relaxed) ? channel : 0;
    // Already in dB and floored by updateRmsMeter, so no conversion follows, unlike in heldPeakDb.
    return rmsPublished[2 * bus + ch].load (std::memory_order_relaxed);
}

//==================================================================================================
InputEqStage::Settings Engine::inputEqSettings() const noexcept
{
    // Holds the parameters as they stand now. Whether changed switches take effect is decided by
    // the last argument of inputEq.process; dynamicsSectionSplits reads the same settings to
    // foresee that.
    InputEqStage::Settings s;
    s.gain1 = read (slots.inlpbellgain);
    s.gain2 = read (slots.inhpbellgain);
    s.type1 = read (slots.inbandsw1);
    s.type2 = read (slots.inbandsw2);
    s.on1 = read (slots.ineq1onoff) != 0.0f;
    s.on2 = read (slots.ineq2onoff) != 0.0f;
    return s;
}

void Engine::processClipper (const juce::dsp::AudioBlock<double>& block, DynamicsPair& pair,
                                              int divisor) noexcept
{
    // The pair and the divisor belong together: clipperBase with 1 at the base rate,
    // clipperOversampled with oversamplingFactor inside the core.
    clipMeter.process (block, pair, divisor, clipperEngaged, read (slots.clipMeterMode) != 0.0f);
}

void Engine::updateDrift() noexcept
{
    const auto step = drift.update (transport.position, transport.sampleRate);
    // Thresholds and amounts are recomputed only when the drift reports a change. SOUL and O2 take
    // the same factor, so they drift together; the equaliser has its own flag because its
    // coefficients change separately.
    if (step.amountsChanged)
    {
        setClipperThresholds();
        setSoulAmounts (read (slots.soul) * drift.amountFactor());
        o2Amount = (double) read (slots.o2) * (double) drift.amountFactor();
    }
    if (step.eqChanged)
        updateEqCoefficients (drift.eqDrift());
}

void Engine::updateMixPosition() noexcept
{
    const bool post = read (slots.mixpos) == 1.0f;
    const auto masvol = read (slots.masvol);
    // The main volume as a linear gain: -6 dB gives about 0.501, and -100 or lower gives exactly
    // 0.
    const auto g = masvol <= -100.0f ? 0.0 : (double) std::pow (10.0f, masvol / 20.0f);
    if (post != mixPost)
    {
        mixPost = post;
        dryCompensation.seconds = mixCompensationSeconds;
        if (post)
        {
            // Main out moves ahead of the mix at once, so the dry signal loses its gain. Starting
            // dryCompensation at g keeps the dry level where it was: at -6 dB it starts near 0.5
            // and glides to 1. If a change back was still gliding, main out is already ahead of
            // the mix, and the glide just turns round from its present value.
            if (! mainOutBeforeMix)
            {
                mainOutBeforeMix = true;
                dryCompensation.jumpTo (g);
            }
            dryCompensation.setTarget (1.0);
        }
        else
        {
            // Going back, the order stays as it is while the dry side glides to the gain main out
            // will soon give it.
            dryCompensation.setTarget (g);
        }
    }
    // Once the dry side has reached g, main out can move behind the mix and the compensation
    // return to 1 together: the gain passes from one to the other without a jump. This runs on a
    // block's first chunk, so the order does not change within a block.
    if (! mixPost && mainOutBeforeMix && ! dryCompensation.isRamping())
    {
        mainOutBeforeMix = false;
        dryCompensation.jumpTo (1.0);
    }
}

void Engine::updateO2Selection() noexcept
{
    const bool pre = read (slots.o2pos) == 0.0f;
    // Without a change nothing may restart, or the fades would begin anew on each block.
    if (pre == o2PreSelected)
        return;
    o2PreSelected = pre;
    auto& selected = pre ? o2PreStage : o2PostStage;
    auto& other = pre ? o2PostStage : o2PreStage;
    // processO2 does not update a stage that is not faded in, so the newly selected one may hold
    // old gains. They have to be refreshed before it becomes audible.
    selected.updateGains (soul.getClipTarget(), soul.getSineTarget(), o2Amount, read (slots.o2));
    selected.fadeIn();
    other.fadeOut();
}

void Engine::updateMixLaw() noexcept
{
    const auto rule = (int) read (slots.mixingrule);
    // The parameter counts the dry share: 0 is fully wet, 1 fully dry.
    const float w = 1.0f - read (slots.mix);
    // Returning here also leaves a running ramp alone; taking the same target again would restart
    // its length.
    if (w == lastWetAmount && rule == lastMixingRule)
        return;
    lastWetAmount = w;
    lastMixingRule = rule;

    double wetShare = juce::jlimit (0.0, 1.0, (double) w);
    double dryShare = 1.0 - wetShare;
    const auto halfPi = juce::MathConstants<double>::halfPi;
    switch (rule)
    {
        case 1:
            // Both sides stay at full gain up to the middle. A wet amount of 0.25 gives wet 0.5
            // and dry 1, and 0.5 gives 1 for both.
            wetShare = juce::jmin (wetShare, 0.5) * 2.0;
            dryShare = juce::jmin (dryShare, 0.5) * 2.0;
            break;
        case 2:
            // The squares of the two gains add up to 1, so uncorrelated signals keep their power:
            // in the middle both are about 0.707.
            wetShare = std::sin (wetShare * halfPi);
            dryShare = std::sin (dryShare * halfPi);
            break;
        case 3:
            // The gains themselves add up to 1 along a curve: 0.5 each in the middle, about 0.146
            // wet and 0.854 dry at a wet amount of 0.25.
            wetShare = std::pow (std::sin (wetShare * halfPi), 2.0);
            dryShare = std::pow (std::sin (dryShare * halfPi), 2.0);
            break;
        default: break;
    }

    // Starts from the gain reached so far, so a change during a ramp bends it instead of jumping.
    // The steps are counted in samples of processMix, which run at the oversampled rate.
    const auto retarget = [this] (MixGain& gain, double target) noexcept {
        gain.target = target;
        if (gain.target != gain.current)
        {
            gain.step = (gain.target - gain.current) / mixRampLength;
            gain.remaining = mixRampLength;
        }
        else
        {
            gain.remaining = 0;
        }
    };
    retarget (wetGain, wetShare);
    retarget (dryGain, dryShare);
}

void Engine::processMix (double* left, double* right, const double* dryLeft, const double* dryRight,
                                          int n) noexcept
{
    // Fully wet and settled: the samples are already the result. The compensation has to finish
    // here, because next() is not called on this route and updateMixPosition would otherwise wait
    // for the end of a ramp that does not move.
    if (wetGain.remaining == 0 && dryGain.remaining == 0 && wetGain.current == 1.0 && dryGain.current == 0.0)
    {
        dryCompensation.jumpTo (dryCompensation.target);
        return;
    }
    if (wetGain.remaining == 0 && dryGain.remaining == 0 && ! dryCompensation.isRamping() && ! dspReference::active())
    {
        // Settled gains: the same sums with constant factors, two samples at a time.
        const auto d = dryGain.current * dryCompensation.current;
        const auto w = wetGain.current;
        const __m128d vd = _mm_set1_pd (d), vw = _mm_set1_pd (w);
        const bool wide = avx2Available();
        const auto mixChannel = [&] (double* out, const double* dry) noexcept {
#if Z47_X86
            if (wide)
            {
                mixKernels::mixSettledAvx2 (out, dry, d, w, n);
                return;
            }
#endif
            // Pairs first, then the one sample left when n is odd.
            int i = 0;
            for (; i + 2 <= n; i += 2)
                _mm_storeu_pd (out + i, _mm_add_pd (_mm_mul_pd (vd, _mm_loadu_pd (dry + i)),
                                                    _mm_mul_pd (vw, _mm_loadu_pd (out + i))));
            for (; i < n; ++i)
                out[i] = d * dry[i] + w * out[i];
        };
        mixChannel (left, dryLeft);
        if (right != nullptr && dryRight != nullptr)
            mixChannel (right, dryRight);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        // The ramps advance once per sample, outside the channel work, so that both channels get
        // the same gains and the ramp keeps its length in stereo.
        wetGain.advance();
        dryGain.advance();
        const auto d = dryGain.current * dryCompensation.next();
        left[i] = d * dryLeft[i] + wetGain.current * left[i];
        if (right != nullptr && dryRight != nullptr)
            right[i] = d * dryRight[i] + wetGain.current * right[i];
    }
}

void Engine::processO2 (O2Stage& stage, double* left, double* right, int n, dynamicsKernels::SeriesTap* tap) noexcept
{
    // A stage that is not faded in leaves the samples untouched, which is how the unselected one
    // of the two drops out.
    if (! o2Engaged || ! stage.isFadedIn())
        return;
    stage.updateGains (soul.getClipTarget(), soul.getSineTarget(), o2Amount, read (slots.o2));
    stage.process (left, right, n, tap);
}

void Engine::processMainOut (const juce::dsp::AudioBlock<double>& block, double* const* channels,
                                              int n) noexcept
{
    // In this clip position the clipper goes with main out to either side of the mix.
    // processOutputSection therefore checks the same flag before it arms the limiter's tap.
    if (clipBeforeMainOut)
        processClipper (block, clipperOversampled, oversamplingFactor);
    // chunkOffset counts base-rate samples while the block is oversampled: an offset of 64 at a
    // factor of 4 becomes 256.
    mainOut->process (channels, (int) block.getNumChannels(), n, oversamplingFactor * chunkOffset);
}

//==================================================================================================
void Engine::processCompressor (double* left, double* right, const double* detectorLeft,
                                                 const double* detectorRight, int n) noexcept
{
    dynamics->mode = takenExpander > 0.5f ? 1 : 0;
    const CompressorStage::Settings settings { read (slots.autoat) != 0.0f, read (slots.autorl) != 0.0f,
                                               read (slots.link) > 0.5f, (double) read (slots.linkper) };
    // A piece of the core's samples (see HalfbandOversampler::Piece): the meter and the lamp are
    // the whole call's, published with its last piece.
    const auto& core = oversampledChain.getOversampler().currentPiece();
    const CompressorStage::Piece piece { core.offset, core.first, core.last, core.first && core.last };
    float gr;
    // The block-wise route reads the gains from the compressor's buffers, so n has to fit their
    // capacity. Where it does not, MOD runs sample by sample through the callback below.
    if (takenMod > 0.5f && n > 0 && n <= compressorStage.getCapacity() && left != nullptr && detectorLeft != nullptr)
    {
        // One slice: MOD runs block-wise on the gained signal with the slice's gains.
        gr = compressorStage.processPiece (*dynamics, left, right, detectorLeft, detectorRight, n, settings,
                                           transport, piece);
        const int channels = std::min (right != nullptr ? 2 : 1, dynamics->ballistics.getNumChannels());
        // A whole call has its gains at the start of the buffer, while a later piece finds its own
        // at its offset.
        const int at = piece.whole ? 0 : piece.offset;
        if (channels > 0)
            modSaturation.process (left, channels > 1 ? right : nullptr, compressorStage.getGainsDb (0) + at,
                                   channels > 1 ? compressorStage.getGainsDb (1) + at : nullptr, n);
    }
    else if (takenMod > 0.5f)
        gr = compressorStage.process (*dynamics, left, right, detectorLeft, detectorRight, n, settings, transport,
                                      [this] (double x, double reductionDb, int channel) noexcept {
                                          // The callback receives a reduction and MOD takes a gain
                                          // in dB, so the sign is turned: 6 goes in as -6.
                                          return modSaturation.processSample (x, -reductionDb, channel);
                                      });
    else
        gr = compressorStage.processPiece (*dynamics, left, right, detectorLeft, detectorRight, n, settings,
                                           transport, piece);
    if (! core.last)
        return;
    grPublished.store (gr);
    grLimitLit.store (compressorStage.getLimitLit(), std::memory_order_relaxed);
}

bool Engine::dynamicsSectionSplits() const noexcept
{
    // Pieces are allowed only in stereo, with a detector section that also has two channels.
    if (mainChannels < 2 || dynamics->ballistics.getNumChannels() < 2)
        return false;

    // IN EQ: no band fade running or starting.
    const auto eq = inputEqSettings();
    // The condition under which processDynamicsSection lets the equaliser take its switches. The
    // two have to agree, or a fade starting in this chunk would go unnoticed here.
    const bool takeSwitches = transport.firstChunk && ! holdRampTargets;
    const int wanted[2] = { (int) std::lround (eq.type1), (int) std::lround (eq.type2) };
    const bool on[2] = { eq.on1, eq.on2 };
    for (int b = 0; b < 2; ++b)
    {
        const auto& fade = inputEq.fade (b);
        if (fade.position < fade.length)
            return false;
        // A switch just turned on wants 1 while the fade's target is still 0, so a fade is about
        // to start. A changed band type counts as well, even when the band stays on.
        if (takeSwitches && (wanted[b] != inputEq.takenType (b) || (on[b] ? 1.0 : 0.0) != fade.target))
            return false;
    }

    // SOUL (its drive already taken for this chunk): either active throughout or idle throughout.
    const bool soulIdle = ! soul.rampsRunning() && soul.getSineAmount() <= 0.0 && soul.getClipAmount() <= 0.0;
    // Not idle yet, but both targets are 0: SOUL is fading out and could turn idle partway through
    // the chunk.
    if (! soulIdle && soul.getSineTarget() <= 0.0 && soul.getClipTarget() <= 0.0)
        return false;

    // T. OUT drive: a per-sample glide, or a settled gain without a host block line to draw.
    if (splitBlockLength >= 1)
        return false;
    if (! tOutDrive->isMoving()
        && (float) tOutDrive->getPublishedGain() != (float) tOutDrive->getRequestedGain())
        return false;
    return true;
}

void Engine::processDynamicsSection (double* left, double* right, const double* detectorLeft,
                                                      const double* detectorRight, int n) noexcept
{
    double* channels[2] = { left, right };
    // In mono, right is null and the block covers the first pointer only.
    const juce::dsp::AudioBlock<double> block (channels, right != nullptr ? 2u : 1u, (size_t) n);

    // Callback A of the core, possibly on consecutive pieces of the chunk's core samples: what a
    // call takes once (switches, drive) is taken on the first piece.
    const auto& piece = oversampledChain.getOversampler().currentPiece();
    inputEq.process (block, inputEqSettings(), transport.firstChunk && ! holdRampTargets && piece.first);
    processCompressor (left, right, detectorLeft, detectorRight, n);

    // The drive is taken once per chunk, on the first piece, so that a later piece does not change
    // it midway.
    if (piece.first)
        soul.updateDrive (takenMod, read (slots.soul));
    soul.process (left, right, n);

    if (clipAfterCompressor)
    {
        // A chunk in one piece takes the ordinary clipper call. With several pieces, the first and
        // last flags let the clip meter treat them as one block.
        if (piece.first && piece.last)
            processClipper (block, clipperOversampled, oversamplingFactor);
        else
            clipMeter.processPiece (block, clipperOversampled, oversamplingFactor, clipperEngaged,
                                    read (slots.clipMeterMode) != 0.0f, piece.first, piece.last);
    }
    // The position within the block in oversampled samples: the chunk's own offset scaled up, plus
    // where the piece starts. Offset 64 at a factor of 2 and a piece at 32 give 160.
    tOutDrive->process (channels, (int) block.getNumChannels(), n, oversamplingFactor * chunkOffset + piece.offset);
}

void Engine::processOutputSection (double* left, double* right, const double* dryLeft,
                                                    const double* dryRight, int n) noexcept
{
    double* channels[2] = { left, right };
    const juce::dsp::AudioBlock<double> block (channels, right != nullptr ? 2u : 1u, (size_t) n);

    // O2 post may step the limiter's followers on its output; main out after it must then leave
    // the samples as they are, or the limiter steps them itself.
    const auto f = juce::jmax (1, oversamplingFactor);
    // The block length is in base-rate samples: without a split block, 256 core samples at a
    // factor of 4 make 64.
    const LimiterStage::Chunk limiterChunk { transport.firstChunk, holdRampTargets, chunkOffset,
                                             splitBlockLength >= 1 ? splitBlockLength : n / f };
    limiter.beginChunk (limiterOn, limiterChunk);
    // No tap when the clipper is to run after O2 post, since it would change the samples the tap
    // was taken from. beginChunk has to come before this.
    auto* tap = mainOutBeforeMix || ! clipBeforeMainOut ? limiter.armTap ((int) block.getNumChannels(), n) : nullptr;

    if (mainOutBeforeMix)
        processMainOut (block, channels, n);
    processO2 (o2PreStage, left, right, n);
    // Has to precede processMix, which reads the gains and ramps set here.
    updateMixLaw();
    processMix (left, right, dryLeft, dryRight, n);
    processO2 (o2PostStage, left, right, n, tap);
    if (! mainOutBeforeMix)
    {
        processMainOut (block, channels, n);
        // Main out changed the samples after the tap was filled, so its values no longer describe
        // what the limiter receives. Marking it empty makes the limiter step its followers itself.
        if (tap != nullptr && ! mainOut->leftSamplesAsTheyWere())
            tap->filled = false;
    }

    limiter.processBegun (block, limiterChunk);
    limiterPublished.store (limiter.getGainReduction(), std::memory_order_relaxed);
}

// MATCH measures the untrimmed, latency-aligned dry as the reference and the processed signal
// before trim out.
void Engine::measureLoudness (const juce::AudioBuffer<double>& reference,
                                               const juce::AudioBuffer<double>& processed) noexcept
{
    // Limited to what both buffers hold, so that neither is read past its end.
    const auto channels = juce::jmin (reference.getNumChannels(), processed.getNumChannels(), juce::jmax (1, mainChannels));
    const auto n = juce::jmin (reference.getNumSamples(), processed.getNumSamples());
    loudness.process (reference.getArrayOfReadPointers(), processed.getArrayOfReadPointers(), channels, n,
                      context.matchRestartCounter.load (std::memory_order_relaxed));
}

//==================================================================================================
void Engine::processWetChain (juce::AudioBuffer<double>& in) noexcept
{
    const bool first = transport.firstChunk;
    const auto k = in.getNumSamples();
    const auto channels = in.getNumChannels();
    const bool stereo = mainChannels > 1 && channels > 1;
    const bool ext = read (slots.sidechain) != 0.0f && sidechainChannels >= 1;
    // Fades advance by the whole block once, on its first chunk. For a block of 100 split into 64
    // and 36, the first chunk advances them by 100 and the second reads its part from offset 64.
    const auto blockLength = splitBlockLength >= 1 ? splitBlockLength : k;

    // The wet signal runs in place in `in`; `wet` keeps the trimmed input as the core's dry side.
    // A mono detector spread over the bus; the trimmed input, latency-aligned.
    copyInto (wet, in);
    // Where processMain left the detector to be the trimmed input, it is `wet` until taken.
    bool detectorPending = detectorFromWet;
    // Cleared at once, so that the request holds for this chunk alone.
    detectorFromWet = false;
    // Puts off the copy until something needs the detector in its own buffer. The filters can read
    // straight from wet, and a later replacement of the detector makes the copy needless.
    const auto takeDetector = [&] {
        if (detectorPending)
            copyInto (detector, wet);
        detectorPending = false;
    };
    if (detector.getNumChannels() == 1 && channels > 1)
    {
        // The spread goes through a second buffer because resizing the detector itself would lose
        // the one channel it has.
        shape (monoSpread, channels, k);
        for (int ch = 0; ch < channels; ++ch)
            monoSpread.copyFrom (ch, 0, detector, 0, 0, k);
        copyInto (detector, monoSpread);
    }
    // Taken before the polarity fade, so the delayed input keeps its original polarity for the
    // delta and for the unprocessed half in mid/side.
    delayInto (inputDelay, in, delayedInput, in.getNumChannels(), in.getNumSamples());

    if (first)
        std::tie (wetPolarityBefore, wetPolarityAfter) =
            advanceFade (wetPolarityFade, read (slots.phaseflip) != 0.0f, blockLength);
    applyRamp (in, wetPolarityFade, wetPolarityBefore, wetPolarityAfter, negateBuffer);

    measureInput (in, delayedInput);

    // Mid/side: the chain processes one half.
    const bool ms = stereo && takenMsMode != 0.0f;
    if (ms)
    {
        const bool side = takenMsMode == 2.0f;
        if (takenMsMode == 1.0f || side)
        {
            // The dry side is reduced like the wet one, so the mix inside the core blends the same
            // half. delayedInput keeps both channels, from which the other half is recovered
            // later.
            extractMidOrSide (wet, side);
            extractMidOrSide (in, side);
        }
        // Without an external sidechain the detector follows the half being processed. An external
        // stereo one is reduced to its mid in both modes.
        if (! ext)
        {
            copyInto (detector, in);
            detectorPending = false;
        }
        else if (detector.getNumChannels() > 1)
            extractMid (detector);
    }

    // The clipper at the base rate.
    const auto clipPosition = read (slots.clipposbtn);
    if (clipPosition == clipRaw || std::abs (clipPosition - clipRawToSc) < 0.05f)
    {
        processClipper (blockOf (in), clipperBase, 1);
        // RAW > CLIP > S/C also lets an internal detector hear the clipped signal. With RAW >
        // CLIP, or with an external sidechain, the detector stays as it was.
        if (clipPosition != clipRaw && ! ext)
        {
            copyInto (detector, in);
            detectorPending = false;
        }
    }
    else if (clipPosition == clipDetector)
    {
        // The detector has to be in its own buffer before the clipper writes to it, or the pending
        // copy would later overwrite the clipped samples.
        takeDetector();
        processClipper (blockOf (detector), clipperBase, 1);
    }

    // Comes after the detector was copied from this buffer, so the drive does not reach the
    // detector.
    tInDrive->process (in, chunkOffset);

    // The detector's filters (reading `wet` while the detector is still to be taken from it).
    // Where they run in one pass, the oversampled chain finishes them, beside its upsampling.
    SidechainFilterRun detectorFilters;
    bool detectorFiltersBegun = false;
    if (scHighPassEngaged)
    {
        const juce::dsp::AudioBlock<const double> source =
            detectorPending ? juce::dsp::AudioBlock<const double> (wet.getArrayOfReadPointers(), (size_t) channels, (size_t) k)
                            : juce::dsp::AudioBlock<const double> (blockOf (detector));
        // When a run is begun here, oversampledChain.process finishes it. Until then
        // detectorFilters has to stay alive and the detector must be left alone, as its samples
        // are not final.
        detectorFiltersBegun = sidechainEq.beginRunAfter (scHighPass, (int) takenScFilterOrder, source, blockOf (detector),
                                                          takenScEq1On != 0.0f, (int) takenScEq1Type,
                                                          takenScEq2On != 0.0f, (int) takenScEq2Type, detectorFilters);
        // (processAfter copies source into the detector first only where they are apart)
        if (! detectorFiltersBegun)
            sidechainEq.processAfter (scHighPass, (int) takenScFilterOrder, source, blockOf (detector),
                                      takenScEq1On != 0.0f, (int) takenScEq1Type, takenScEq2On != 0.0f,
                                      (int) takenScEq2Type);
        // On either route the filters put their output in the detector, so copying wet now would
        // undo them.
        detectorPending = false;
    }
    else
    {
        takeDetector();
        sidechainEq.process (blockOf (detector), takenScEq1On != 0.0f, (int) takenScEq1Type, takenScEq2On != 0.0f,
                             (int) takenScEq2Type);
    }

    // Before the core runs, so that its sections use this chunk's amounts and thresholds.
    updateDrift();

    clipAfterCompressor = clipPosition == clipAfterComp;
    clipBeforeMainOut = clipPosition == clipBeforeOut;
    limiterOn = read (slots.brickbtn) > 0.5f;
    // Both can change the order or choice of stages, so they wait for the start of a block.
    if (first)
    {
        updateMixPosition();
        updateO2Selection();
    }

    const auto transformerChoice = [this] (const std::atomic<float>* slot) {
        const auto x = read (slot);
        return x == 1.0f ? 1 : (x == 2.0f ? 2 : 0);
    };
    const auto inSelection = transformerSelectionFor (TransformerStage::input, transformerChoice (slots.inclass));
    const auto outSelection = transformerSelectionFor (TransformerStage::output, transformerChoice (slots.outclass));

    // The oversampled core: transformer in, callback A, transformer out, callback B.
    const juce::dsp::AudioBlock<double> wetBlock (in.getArrayOfWritePointers(), (size_t) channels, (size_t) k);
    const juce::dsp::AudioBlock<const double> detectorBlock (detector.getArrayOfReadPointers(),
                                                             (size_t) detector.getNumChannels(), (size_t) k);
    const juce::dsp::AudioBlock<const double> dryBlock (wet.getArrayOfReadPointers(), (size_t) channels, (size_t) k);
    if (! dspReference::active())
    {
        // The drive as callback A takes it (it takes it again, unchanged), so that the split check
        // sees this chunk's SOUL.
        soul.updateDrive (takenMod, read (slots.soul));
        // Has to be set before process, and after the drive update above, since the check looks at
        // SOUL's targets.
        oversampledChain.getOversampler().allowPieces (dynamicsSectionSplits());
    }
    oversampledChain.process (wetBlock, detectorBlock, dryBlock, inSelection.mode, inSelection.settings,
                              outSelection.mode, outSelection.settings,
                              detectorFiltersBegun ? &detectorFilters : nullptr);

    // With the clipper off nothing feeds its meter, so it is reset rather than left at the last
    // reading.
    if (clipPosition == clipOff)
        clipMeter.reset();
    clipPublished.store ((float) clipMeter.getValue(), std::memory_order_relaxed);


    // Mid/side decode with solo; MATCH hears the whole signal.
    const juce::AudioBuffer<double>* loudnessOutput = &in;
    if (! ms)
    {
        // Outside mid/side the solo fade follows the button without gliding, so a later change to
        // mid/side starts with the solo state already settled.
        if (first)
            soloFade.jumpTo (read (slots.solomidsidebtn) == 1.0f ? 1.0 : 0.0);
        soloFadeBefore = soloFadeAfter = soloFade.current();
    }
    else
    {
        if (first)
            std::tie (soloFadeBefore, soloFadeAfter) =
                advanceFade (soloFade, read (slots.solomidsidebtn) == 1.0f, blockLength);
        // In mid mode the chain has processed the mid. The side comes from the delayed input,
        // which lines it up with the core's latency; the other mode swaps the roles.
        if (takenMsMode == 1.0f)
        {
            copyInto (midBuffer, in);
            copyInto (sideBuffer, delayedInput);
            extractSide (sideBuffer);
        }
        else
        {
            copyInto (sideBuffer, in);
            copyInto (midBuffer, delayedInput);
            extractMid (midBuffer);
        }
        if (takenMsMode == 1.0f || takenMsMode == 2.0f)
        {
            decodeMidSide (midBuffer, sideBuffer, in);
            // Solo takes the other half out of what is heard, so the loudness measurement gets a
            // separate decode at full gain. midBuffer can be reused for it, as decodeMidSide has
            // finished reading it.
            if (soloAudible())
            {
                auto* l = midBuffer.getWritePointer (0);
                auto* r = midBuffer.getWritePointer (1);
                const auto* side = sideBuffer.getReadPointer (0);
                for (int j = 0; j < k; ++j)
                {
                    // l is both the mid and the left output, so its value has to be kept before it
                    // is overwritten.
                    const auto m = l[j];
                    l[j] = m + side[j];
                    r[j] = m - side[j];
                }
                loudnessOutput = &midBuffer;
            }
        }
    }

    measureLoudness (delayedDry, *loudnessOutput);

    // After the loudness measurement, so the trim does not affect MATCH. The output meters follow
    // the trim but precede the delta, listen and polarity fades, and so do not show those.
    trimOut->process (in, chunkOffset);
    measureOutput (in);

    if (first)
        std::tie (deltaBefore, deltaAfter) = advanceFade (deltaFade, read (slots.delta) != 0.0f, blockLength);
    applyRamp (in, deltaFade, deltaBefore, deltaAfter, [this] (juce::AudioBuffer<double>& b) { computeDelta (b); });

    // These ends also decide how the detector's delay line is served below. While unheard it is
    // only fed, so its history is complete when listening starts.
    if (first)
        std::tie (listenBefore, listenAfter) = advanceFade (listenFade, read (slots.scbtn) != 0.0f, blockLength);
    // The listened detector is read out only while it can be heard.
    if (listenBefore > 0.0 || listenAfter > 0.0 || ! canPush (detector, channels))
        delayInto (detectorDelay, detector, listenBuffer, channels, k);
    else
        pushInto (detectorDelay, detector, channels, k);
    applyRamp (in, listenFade, listenBefore, listenAfter,
               [this] (juce::AudioBuffer<double>& b) { copyInto (b, listenBuffer); });

    // Last in the chain, so it also turns the delta or the listened detector.
    if (first)
        std::tie (outputPolarityBefore, outputPolarityAfter) =
            advanceFade (outputPolarityFade, read (slots.mixedphaseflip) != 0.0f, blockLength);
    applyRamp (in, outputPolarityFade, outputPolarityBefore, outputPolarityAfter, negateBuffer);
}

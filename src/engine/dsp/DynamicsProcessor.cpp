/*
 * Turns a detector signal into compressor or expander gain: a follower smooths the detector, a
 * static curve maps the envelope to a gain, and the gain reduction limit bounds it. GROOVE then
 * rescales the attack and release times when the rounded level changes direction. The same result
 * is reached one sample at a time (computeGain, gainFor) or over blocks (envelopeBlock with
 * curveBlock, or followBlock with applyBlockCurve), where two or more lanes run together and
 * doubtful lanes go back to the per-sample curve. Parameter setters pass through
 * updateCoefficients, which derives the values both routes share. prepare has to come before block
 * processing, because it sizes the envelope buffer. The block routes hold follower state in locals
 * and write it back at the end, so parameters must stay put during a call.
 */
#include "engine/dsp/DynamicsProcessor.h"

#include "engine/dsp/AnalogDrift.h"
#include "engine/dsp/DspReference.h"
#include "engine/dsp/DynamicsBlockParts.h"
#include "engine/maths/DynamicsMath.h"
#include "engine/maths/FastMath.h"
#include "engine/simd/DynamicsKernels.h"
#include "engine/simd/InstructionSets.h"
#include "engine/simd/Sse2.h"

#include <bit>
#include <cfloat>
#include <type_traits>
#include <cmath>

namespace
{
using namespace dynamicsBlock;

constexpr double grooveFloorDb = -60.0; // GROOVE ignores level steps at or below this

// Works from the double envelope and floors at -100 dB, so 0.5 gives -6.02 and 1e-6 (-120 dB)
// gives -100. Zero and not-a-number both fail the e > 0 test and give the floor, which keeps them
// out of the logarithm.
double levelDb (double e) noexcept
{
    return e > 0.0 ? std::max (20.0 * std::log10 (e), floorDb) : floorDb;
}

// Rounds to single precision before the test, so a positive double too small for a float becomes 0
// and gives -100 like a true zero. The order matters for agreement with code that works in single
// precision throughout.
float levelDbSingle (double g) noexcept
{
    const auto gf = (float) g;
    return gf > 0.0f ? std::max (20.0f * std::log10 (gf), -100.0f) : -100.0f;
}

// The inverse of levelDb, except that the floor maps to exactly 0: -20 gives 0.1, while -100 gives
// 0 and not 1e-5. A level that was floored therefore comes back as silence.
double gainForDb (double db) noexcept
{
    return db <= floorDb ? 0.0 : std::pow (10.0, db / 20.0);
}

// The GR limit as a gain, in single precision: 0 when -db <= -100.
float limitGainFor (double db) noexcept
{
    // A limit of 6 dB gives 10^(-0.3), about 0.501. A limit of 100 dB or more gives 0, and since
    // no gain lies below 0 the limit then has no effect.
    return -db <= -100.0 ? 0.0f : std::pow (10.0f, (float) -db / 20.0f);
}

// Compares representations, not values: +0 and -0 count as different, and a not-a-number with the
// same bits counts as equal. With == instead, a not-a-number parameter would look changed on each
// call and force a recomputation.
template <typename T>
bool sameBits (T a, T b) noexcept
{
    using Bits = std::conditional_t<sizeof (T) == 8, uint64_t, uint32_t>;
    return std::bit_cast<Bits> (a) == std::bit_cast<Bits> (b);
}

// The knee's edges as curveGain reads them: whether the knee applies, whether it lies wholly above
// or below the -100 dB floor, and its edges as envelopes.
template <typename Curve>
void setKneeEdges (Curve& c, double thresholdDb, double kneeDb, double ratio) noexcept
{
    // With a threshold of -20 dB and a knee of 12 dB, h is 6 and the edges are -26 and -14 dB, as
    // envelopes 0.0501 and 0.1995. levelDb returns nothing under -100, so a lower edge beneath
    // that is passed by every level, and an upper edge at or beneath it leaves no level inside the
    // knee.
    const auto h = kneeDb / 2.0;
    c.kneeOn = ratio > 1.0 && kneeDb > 0.0;
    c.lowerAlways = thresholdDb - h < -100.0;
    c.upperNever = thresholdDb + h <= -100.0;
    c.edgeLow = std::pow (10.0, (thresholdDb - h) / 20.0);
    c.edgeHigh = std::pow (10.0, (thresholdDb + h) / 20.0);
}
} // namespace

// Maps the curve's gain to a percentage for GROOVE: 0 dB gives 20, -10 dB gives 10.005, and -20 dB
// or less gives 0.01. Callers divide by 100, so their factor lies within 0.0001 to 0.2;
// grooveTimeScale's error bound counts on that upper end.
float grooveCurve (double gain) noexcept
{
    const auto gDb = levelDbSingle (gain);
    const auto u = std::clamp ((std::max (gDb, -20.0f) + 20.0f) / 20.0f, 0.0f, 1.0f);
    return u * 19.99f + 0.01f;
}

// The setters return early when a value is unchanged, so setting a parameter to its default would
// derive nothing. The derived values for the defaults have to be worked out here.
DynamicsProcessor::DynamicsProcessor()
{
    grLimitGain = limitGainFor (grLimitDb);
    updateCoefficients();
}

// Allocates, so it belongs outside the audio callback. The envelope buffer takes two doubles per
// sample even for mono, because the block code works on pairs, and room for at least one sample is
// kept when the block size is 0. The meter's ramp is half a second: 24000 steps at 48 kHz.
void DynamicsProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    ballistics.prepare (spec.sampleRate, (int) spec.numChannels);
    meter.reset ((int) std::floor (0.5 * sampleRate));
    ballistics.updateCoefficients();
    updateCoefficients();
    ballistics.clearEnvelopes();
    blockEnvelopes.assign ((size_t) (2 * std::max (1u, spec.maximumBlockSize)), 0.0);
    useAvx2 = hasAvx2();
    useAvx512 = hasAvx512();
}

// Clears what the signal has left behind and keeps the parameters. The level step goes to -999,
// below the -100 floor of levelDb, so the first level above -60 dB counts as a rise for GROOVE,
// whose state 0 is the one that waits for a rise.
void DynamicsProcessor::reset() noexcept
{
    ballistics.clearEnvelopes();
    ballistics.analyser.reset();
    ballistics.updateCoefficients();
    updateCoefficients();
    gain = 0.0f;
    gainReductionDb = 0.0f;
    lastLevelStep = -999.0;
    meter.setCurrentAndTargetValue (0.0);
    grooveState = 0;
}

// Must run after a change to the threshold, ratio, knee or times, as the curves read the derived
// members. It also gives the ballistics the plain attack and release times, so a time scaled by
// GROOVE is lost here until the next crossing.
void DynamicsProcessor::updateCoefficients() noexcept
{
    // At -200 dB or below the threshold gain is 0 and its inverse infinite. The usable test
    // further down then fails, as does the one in makeCurveSetup, and the straight-line curve is
    // left to curveGain.
    thresholdGain = thresholdDb <= -200.0 ? 0.0 : std::pow (10.0, thresholdDb / 20.0);
    inverseThresholdGain = 1.0 / thresholdGain;
    inverseRatio = 1.0 / ratio;

    const auto kneeStart = thresholdDb - kneeDb / 2.0;
    // At -20 dB with a 12 dB knee the start is -26 dB, or 0.0501. Envelopes are not negative, so
    // with -1 the shortcut for samples under the knee is not taken.
    kneeStartGain = kneeStart < -100.0 ? -1.0 : std::pow (10.0, kneeStart / 20.0); // -1: no level is below it

    ballistics.setAttackTime (attackMs);
    ballistics.setReleaseTime (releaseMs);

    // As curveGain's straight-line compressor reads the parameters.
    auto& c = lineCurve;
    const auto h = kneeDb / 2.0;
    setKneeEdges (c, thresholdDb, kneeDb, ratio);
    c.mainExponent = inverseRatio - 1.0;
    // The bound of 4 on the exponent is the one lineCompressorGainSingle's error estimate assumes.
    // A ratio of 4 gives 0.25 - 1 = -0.75, well inside; a ratio of 0.1 gives 9 and falls outside.
    c.usable = thresholdGain > 0.0 && std::isfinite (inverseThresholdGain) && std::isfinite (c.mainExponent)
               && std::abs (c.mainExponent) <= 4.0;
    if (c.kneeOn)
    {
        // The edges pass through single precision as in curveGain, so both places get the same
        // exponent. For -20 dB, knee 12 and ratio 4: lo is -26, hi and top are -14, and the
        // exponent is -0.75 x 6 / 12 = -0.375. Over the 12 dB of the knee that makes -4.5 dB,
        // which is also the main line's value at -14 dB.
        const auto lo = (double) (float) (thresholdDb - h);
        const auto hi = (double) (float) (thresholdDb + h);
        const auto top = std::min (0.0, hi);
        c.kneeExponent = (inverseRatio - 1.0) * (thresholdDb - lo) / (top - lo);
        c.kneeRef = gainForDb (lo);
        c.usable = c.usable && c.kneeRef > 0.0 && std::isfinite (c.kneeRef) && std::isfinite (c.kneeExponent)
                   && std::abs (c.kneeExponent) <= 4.0 && std::isfinite (c.edgeLow) && std::isfinite (c.edgeHigh);
    }
}

// Returning on an unchanged value does more than save work: updateCoefficients would overwrite
// attack and release times that GROOVE has scaled, so repeating the same setting would otherwise
// disturb the sound.
void DynamicsProcessor::assignAndUpdate (double& field, double value) noexcept
{
    if (sameBits (field, value))
        return;
    field = value;
    updateCoefficients();
}

void DynamicsProcessor::setThreshold (double db) noexcept { assignAndUpdate (thresholdDb, db); }
void DynamicsProcessor::setRatio (double newRatio) noexcept { assignAndUpdate (ratio, newRatio); }
void DynamicsProcessor::setKnee (double db) noexcept { assignAndUpdate (kneeDb, db); }
void DynamicsProcessor::setAttack (double ms) noexcept { assignAndUpdate (attackMs, ms); }
void DynamicsProcessor::setRelease (double ms) noexcept { assignAndUpdate (releaseMs, ms); }

// The limit is held twice, in dB and as a gain, and both must change together: gainFor and the
// fast block path compare in dB, while applyGainLimit and the curve setup compare gains.
void DynamicsProcessor::setGainReductionLimit (double db) noexcept
{
    if (sameBits (grLimitDb, db))
        return;
    grLimitDb = db;
    grLimitGain = limitGainFor (db);
    updateCoefficients();
}

// Besides storing the flag, a change puts the plain times back, so switching GROOVE off does not
// leave the attack at the scale of its last crossing.
void DynamicsProcessor::setAttackGroove (bool on) noexcept
{
    if (attackGroove == on)
        return;
    attackGroove = on;
    updateCoefficients();
}

void DynamicsProcessor::setReleaseGroove (bool on) noexcept
{
    if (releaseGroove == on)
        return;
    releaseGroove = on;
    updateCoefficients();
}

// The ballistics report whether the flag really changed; the times are set again only in that
// case, for the same reason as in assignAndUpdate.
void DynamicsProcessor::setAutoAttack (bool on) noexcept
{
    if (ballistics.setAutoAttack (on))
        updateCoefficients();
}

void DynamicsProcessor::setAutoRelease (bool on) noexcept
{
    if (ballistics.setAutoRelease (on))
        updateCoefficients();
}

// Gives the compressor's gain change in dB for the "log(x)" curve, in single precision. With
// threshold -20, knee 12 and ratio 4 the slope is -0.75: a level of -20 gives -0.75 x 36 / 24 =
// -1.125 dB and a level of -10 gives -7.5 dB. QuadraticSingle repeats these steps in the same
// order, so a change here has to be made there too.
float DynamicsProcessor::quadraticCompressorDb (double e) const noexcept
{
    const auto d = juce::Decibels::gainToDecibels ((float) e, -100.0f) - (float) thresholdDb;
    const auto k = (float) kneeDb;
    const auto h = k / 2.0f;
    const auto slope = (float) inverseRatio - 1.0f;

    // With a knee of 0 both comparisons meet at d = 0: a level at or below the threshold leaves
    // here and one above it skips the next branch, so the division by 2k is not reached with k =
    // 0.
    if (d <= -h)
        return 0.0f;
    // The parabola meets its neighbours: it is 0 at d = -h, and at d = h it gives slope x h, the
    // value the straight line has there (-4.5 dB for a slope of -0.75 and h = 6).
    if (d <= h)
        return slope * (d + h) * (d + h) / (2.0f * k);
    return slope * d;
}

// The static curve without a limit, and the result the faster forms have to reproduce. Mode 0
// compresses, mode 1 expands and other modes return 1. The level must be levelDb (e), since it
// decides whether the knee applies while e itself feeds the power law; with curveMode 1 the result
// does not depend on the level.
double DynamicsProcessor::curveGain (double e, double level) const noexcept
{
    const auto h = kneeDb / 2.0;
    const auto insideKnee = ratio > 1.0 && kneeDb > 0.0 && thresholdDb - h < level && level < thresholdDb + h;

    if (mode == 0)
    {
        if (curveMode == 1)
        {
            const auto g = quadraticCompressorDb (e);
            // A change of -100 dB or more ends in exact silence, as in gainForDb. The vector forms
            // repeat this cut by clearing lanes at or below the floor.
            return g > -100.0f ? (double) std::pow (10.0f, g / 20.0f) : 0.0;
        }

        if (insideKnee)
        {
            // The straight-line knee spans lo..min(0 dB, hi): with its top above full scale the
            // line reaches the main line's top-of-knee reduction at 0 dB already.
            const auto lo = (double) (float) (thresholdDb - h);
            const auto hi = (double) (float) (thresholdDb + h);
            const auto top = std::min (0.0, hi);
            const auto x = (inverseRatio - 1.0) * (thresholdDb - lo) / (top - lo);
            const auto loGain = gainForDb (lo);
            // The edge was rounded to single precision, so an envelope the level test placed
            // inside the knee can lie a hair below loGain. With the negative exponent its gain
            // would exceed 1, so it gets 1.
            return e < loGain ? 1.0 : std::pow (e / loGain, x);
        }
        // The power law is the straight line in dB. With a threshold gain of 0.1 and ratio 4, an
        // envelope of 0.4 gives 4^(-0.75) = 0.354: it is 12.04 dB over, of which 9.03 dB are
        // removed.
        return e < thresholdGain ? 1.0 : std::pow (e * inverseThresholdGain, inverseRatio - 1.0);
    }

    if (mode == 1)
    {
        if (curveMode == 1)
        {
            const auto d = juce::Decibels::gainToDecibels ((float) e, -100.0f) - (float) thresholdDb;
            const auto k = (float) kneeDb;
            const auto hf = k / 2.0f;
            // r is a reduction in dB, turned into the gain by the reciprocal below. With threshold
            // -40, knee 0 and ratio 2, a level of -50 has d = -10 and r = 5, so the gain is 0.562.
            // The first test is >= so that a knee of 0 skips the parabola and its division.
            float r = 0.0f;
            if (d >= hf)
                r = 0.0f;
            else if (d >= -hf)
                r = (1.0f - (float) inverseRatio) * (d - hf) * (d - hf) / (2.0f * k);
            else
                r = ((float) inverseRatio - 1.0f) * d;
            return (double) (1.0f / std::pow (10.0f, r / 20.0f));
        }

        if (insideKnee)
        {
            // The expander's knee is anchored at its upper end, where the gain is 1, and falls
            // toward lo. With threshold -40, knee 12 and ratio 2 the exponent is 0.5 x 6 / 12 =
            // 0.25, so at -46 dB, 12 dB down, the gain is -3 dB, the same as the main line's
            // there.
            const auto lo = (double) (float) (thresholdDb - h);
            const auto hi = (double) (float) (thresholdDb + h);
            const auto top = std::min (0.0, hi);
            const auto x = (1.0 - inverseRatio) * (thresholdDb - lo) / (top - lo);
            const auto hiGain = gainForDb (hi);
            return e < hiGain ? std::pow (e / hiGain, x) : 1.0;
        }
        // The mirror of the compressor's line: below the threshold the positive exponent lowers
        // the gain. A threshold gain of 0.01, an envelope of 0.0025 and ratio 2 give 0.25^0.5 =
        // 0.5.
        return e < thresholdGain ? std::pow (e * inverseThresholdGain, 1.0 - inverseRatio) : 1.0;
    }

    return 1.0;
}

// GROOVE's state machine for one channel's level. In state 0 it waits for a rise, which sets the
// release time; in state 1 it waits for a fall, which sets the attack time, so the two alternate.
// The last step is shared by the channels, which are taken in turn.
void DynamicsProcessor::groove (double level, double curve) noexcept
{
    const auto step = std::round (level); // halves away from zero

    if (step > lastLevelStep && grooveState == 0 && level > grooveFloorDb)
    {
        // The state flips even where GROOVE is off for this time or AUTO owns it, so the
        // alternation does not depend on the switches.
        grooveState = 1;
        if (releaseGroove && ! ballistics.autoRelease)
        {
            // At a curve gain of 1 the factor is 0.2. A drift of 1 then shortens a release of 100
            // ms to 80 ms, and a drift of -1 leaves it at 100 ms.
            const auto f = (double) grooveCurve (curve) / 100.0;
            const auto d = analogDrift (2, 0, driftTime);
            ballistics.setReleaseTime ((double) (float) (1.0 - (d * 0.5 + 0.5) * f) * releaseMs);
        }
    }
    else if (step < lastLevelStep && grooveState == 1 && level > grooveFloorDb)
    {
        grooveState = 0;
        if (attackGroove && ! ballistics.autoAttack)
        {
            const auto f = (double) grooveCurve (curve) / 100.0;
            const auto d = analogDrift (2, 1, driftTime);
            ballistics.setAttackTime ((double) (float) (1.0 - (d * 0.5 + 0.5) * f) * attackMs);
        }
    }

    // Kept for ignored steps too. A drop from -50 to -80 dB is not counted as a fall, so the state
    // remains 1, and later rises change nothing until a fall above -60 dB has been seen.
    lastLevelStep = step;
}

// The complete per-sample path, limit and GROOVE included. GROOVE runs after the follower, so a
// changed time takes effect from the next follower step. The sample is multiplied by the gain
// after rounding to single precision, the same value left in the member.
double DynamicsProcessor::computeGain (int channel, double detectorSample, double sample, int& limitedOut) noexcept
{
    const auto e = ballistics.process (channel, detectorSample);
    const auto level = levelDb (e);
    auto g = curveGain (e, level);

    groove (level, g);
    applyGainLimit (g, gainReductionDb, limitedOut);
    gain = (float) g;
    return (double) gain * sample;
}

// The per-sample path of processChannels: follower, curve and limit without GROOVE. It returns the
// gain in double precision, while the member keeps the rounded one. The follower advances on each
// call, so it has to be called once per channel and sample, in order.
double DynamicsProcessor::gainFor (int channel, double detectorSample) noexcept
{
    const auto e = ballistics.process (channel, detectorSample);
    double g = 1.0;

    // processChannelsReference and takesBlockPath make the same three-part test. They have to
    // agree, because blockGainReductionDb is written in this branch alone and the reference path
    // reads it under its own copy of the test.
    if (mode == 0 && curveMode == 1 && grLimitDb >= 0.0)
    {
        if (e <= kneeStartGain)
        {
            limitedFlag = 0;
            blockGainReductionDb = 0.0f;
        }
        else
        {
            const auto db = std::max (quadraticCompressorDb (e), -100.0f);
            // With a limit of 6 dB, a curve value of -9 dB gives -6 > -9, so the gain is held at
            // -6 dB. A value of -4 dB passes as it is.
            if (-grLimitDb > (double) db)
            {
                g = gainForDb (-grLimitDb);
                limitedFlag = 1;
                blockGainReductionDb = (float) -grLimitDb;
            }
            else
            {
                g = gainForDb ((double) db);
                limitedFlag = 0;
                blockGainReductionDb = db;
            }
        }
    }
    else
    {
        g = curveGain (e, levelDb (e));
        const auto db = levelDb (g);
        if (-grLimitDb > db)
        {
            g = gainForDb (-grLimitDb);
            limitedFlag = 1;
        }
        else
        {
            // Going through dB and back makes a gain at or below -100 dB exactly 0; other gains
            // change by rounding alone.
            g = gainForDb (db);
            limitedFlag = 0;
        }
    }

    gain = (float) g;
    return g;
}

// Runs the whole buffer through whichever path takes it. In-place use is allowed, so copies are
// made just where input and output differ. In bypass neither the followers nor the meter move, so
// they resume from their old values.
void DynamicsProcessor::processChannels (const double* const* in, double* const* out, int numChannels,
                                         int numSamples, bool bypassed) noexcept
{
    if (bypassed)
    {
        for (int c = 0; c < numChannels; ++c)
            if (in[c] != out[c])
                std::copy (in[c], in[c] + numSamples, out[c]);
        transparent = true;
        return;
    }

    if (takesBlockPath (numChannels))
        processChannelsBlock (in, out, numChannels, numSamples);
    else
        processChannelsReference (in, out, numChannels, numSamples);
}

// The plain form that the block path is compared with. Channels beyond the prepared followers are
// passed through unprocessed.
void DynamicsProcessor::processChannelsReference (const double* const* in, double* const* out, int numChannels,
                                                  int numSamples) noexcept
{
    transparent = false;
    const auto active = std::min (numChannels, ballistics.getNumChannels());
    const auto fastPath = mode == 0 && curveMode == 1 && grLimitDb >= 0.0;
    double largest = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        // The meter steps once per sample, not per channel, which keeps its ramp at half a second
        // whatever the channel count.
        meter.getNextValue();
        for (int c = 0; c < active; ++c)
        {
            // The input is read before the output is written, as both may be the same buffer.
            const auto x = in[c][i];
            const auto g = gainFor (c, x);
            out[c][i] = g * x;
            const auto reduction = fastPath ? std::abs ((double) blockGainReductionDb) : std::abs (levelDb (g));
            largest = std::max (largest, reduction);
        }
    }

    for (int c = active; c < numChannels; ++c)
        if (in[c] != out[c])
            std::copy (in[c], in[c] + numSamples, out[c]);

    // The meter jumps up to a larger reduction at once and ramps down to a smaller one. The
    // comparison is with where the ramp stands after this block's steps.
    if (largest > meter.getCurrentValue())
        meter.setCurrentAndTargetValue (largest);
    else
        meter.setTargetValue (largest);
}

// Stores the envelopes of up to two channels, the meter reading and the last level step, with 0
// for a channel that does not exist. The envelopes are the raw follower states, still squared in
// mean-square mode.
void DynamicsProcessor::captureState (DynamicsProcessorState& state) const noexcept
{
    const auto channels = ballistics.getNumChannels();
    state.envelope0 = channels > 0 ? ballistics.getEnvelope (0) : 0.0;
    state.envelope1 = channels > 1 ? ballistics.getEnvelope (1) : 0.0;
    state.meterValue = meter.getCurrentValue();
    state.lastLevelStep = lastLevelStep;
    state.valid = true;
}

// A state that was not captured is ignored. Envelopes are restored just for the channels that
// exist now, so a stereo state can go into a mono processor. The meter gets its value as current
// and target, so no old ramp continues.
void DynamicsProcessor::restoreState (const DynamicsProcessorState& state) noexcept
{
    if (! state.valid)
        return;

    const auto channels = ballistics.getNumChannels();
    if (channels > 0)
        ballistics.setEnvelope (0, state.envelope0);
    if (channels > 1)
        ballistics.setEnvelope (1, state.envelope1);
    meter.setCurrentAndTargetValue (state.meterValue);
    lastLevelStep = state.lastLevelStep;
}

//==================================================================================================
// Block paths. The followers run per sample exactly as in process(); the memoryless static curve
// runs two lanes at a time with fastmath's log and exp, rounding to single precision where the
// per-sample code works in single precision. Lanes whose envelope is not a positive normal number
// or lies within 1e-9 of an edge where the curve jumps (the straight-line knee's edges) take the
// per-sample code, so every branch agrees with it; elsewhere the result differs from it only by
// rounding (well below 1e-6 relative in the gain).
namespace
{
// round (levelDb (e)) by the fast log where it is at least levelStepGuard dB clear of a rounding
// edge: its error there (8.7 x (4e-16 + 1e-15 |ln e|) dB, 7e-12 over all normal e) and the
// library's (a few ulps of the level) are far smaller, so the step is the library's.
double levelStepFor (double e) noexcept
{
    constexpr double levelStepGuard = 1.0e-9; // dB
    if (e >= DBL_MIN && e <= DBL_MAX)
    {
        const auto level = 20.0 * fastmath::log10 (e);
        // Levels under -99.5 dB round to -100 or are floored to it, so both cases end here with
        // the same step.
        if (level < floorDb + 0.5 - levelStepGuard)
            return floorDb;
        // For an envelope of 0.5 the level is -6.0206, its floor -7 and the fraction 0.979, so the
        // step is -7 + 1 = -6. A fraction near 0.5 is not decided here, because a tiny error could
        // send it to the other step.
        const auto fraction = level - std::floor (level);
        if (std::abs (fraction - 0.5) > levelStepGuard)
            return std::floor (level) + (fraction > 0.5 ? 1.0 : 0.0);
    }
    // Also takes zero, subnormal, infinite and not-a-number envelopes, which fail the range test
    // above.
    return std::round (levelDb (e));
}

// GROOVE's time scale (float) (1 - (d / 2 + 1 / 2) f) for the drift d of the variant at time, as
// the reference drift gives it; fastDrift is analogDriftFast's d. The fast drift is within analogDriftBound of it, so for f <= 0.2
// the scale in double is within 1e-16 + 4 ulps (5e-16) of the reference's; where a float rounding
// edge lies within 1e-14 of it the reference drift decides.
double grooveTimeScale (int variant, int64_t time, double fastDrift, double f) noexcept
{
    constexpr double guard = 1.0e-14;
    const auto v = 1.0 - (fastDrift * 0.5 + 0.5) * f;
    // Single precision values just under 1 are about 6e-8 apart, so a window of 2e-14 seldom spans
    // a rounding edge and the slower reference drift is seldom needed.
    if ((float) (v - guard) == (float) (v + guard))
        return (double) (float) v;
    return (double) (float) (1.0 - (analogDriftReference (2, variant, time) * 0.5 + 0.5) * f);
}

// powf (10, x / 20) for single precision x, as doubles.
[[gnu::always_inline]] inline __m128d tenToTheTwentieth (__m128 x) noexcept
{
    // The division is done in single precision and the exponential in double, then rounded: the
    // sequence a single precision pow would see. The constant is ln 10, so an input of -20 gives
    // 0.1.
    const auto y = _mm_cvtps_pd (_mm_div_ps (x, _mm_set1_ps (20.0f)));
    return _mm_cvtps_pd (_mm_cvtpd_ps (dynamicsMath::exp (_mm_mul_pd (y, _mm_set1_pd (2.30258509299404568402)))));
}

// For mono the second pointer is null and the upper lane is dropped. The lower lane goes to the
// first channel throughout.
inline void storeSingles (float* p0, float* p1, int i, __m128d v) noexcept
{
    const auto f = _mm_cvtpd_ps (v);
    _mm_store_ss (p0 + i, f);
    if (p1 != nullptr)
        _mm_store_ss (p1 + i, _mm_shuffle_ps (f, f, 1));
}
} // namespace

// Applies the limit to a curve gain and fills in the reduction in dB. With a limit of 6 dB, a gain
// of 0.4 becomes 0.501 and reads -6. Without limiting, the reading comes from the gain itself, not
// from the curve's dB value.
void DynamicsProcessor::applyGainLimit (double& g, float& db, int& limited) const noexcept
{
    limited = g < (double) grLimitGain ? 1 : 0;
    if (limited != 0)
    {
        g = (double) grLimitGain;
        db = (float) -grLimitDb;
    }
    else
    {
        db = levelDbSingle (g);
    }
}

// The curve and limit for one envelope, with no follower and no GROOVE. Block lanes the vector
// code cannot settle come here, as does the precomputed result for silence.
void DynamicsProcessor::exactCurve (double e, double& g, float& db, int& limited) const noexcept
{
    g = curveGain (e, levelDb (e));
    applyGainLimit (g, db, limited);
}

// Works out once what curveLoop and the wide kernels need for the present parameters, and picks
// the kind of curve. Parameters the vector formulas cannot handle select perSample, which sends
// each envelope that is not zero through exactCurve.
DynamicsProcessor::CurveSetup DynamicsProcessor::makeCurveSetup() const noexcept
{
    CurveSetup s;
    s.limitGain = (double) grLimitGain;
    // Lets the straight-line curves test the limit on the logarithm, without an exponential. A
    // limit gain of 0 becomes minus infinity, which no finite logarithm is below.
    s.limitLn = grLimitGain > 0.0f ? std::log (s.limitGain) : -HUGE_VAL;
    s.limitDb = (float) -grLimitDb;
    int zeroLimited = 0;
    // The logarithm of a zero envelope is not finite, so the result for silence is taken from the
    // per-sample code once and inserted where a lane is 0.
    exactCurve (0.0, s.zeroGain, s.zeroDb, zeroLimited);

    if (mode != 0 && mode != 1)
        return s;

    if (curveMode == 1)
    {
        const auto k = (float) kneeDb;
        s.kind = mode == 0 ? CurveSetup::logCompressor : CurveSetup::logExpander;
        s.kneeSlope = mode == 0 ? (float) inverseRatio - 1.0f : 1.0f - (float) inverseRatio;
        s.lineSlope = (float) inverseRatio - 1.0f;
        // Written as a negated >= so that a knee that is not a number is caught together with a
        // negative one.
        if (! (k >= 0.0f) || ! std::isfinite (s.kneeSlope))
            s.kind = CurveSetup::perSample;
        return s;
    }

    s.kind = mode == 0 ? CurveSetup::lineCompressor : CurveSetup::lineExpander;
    const auto h = kneeDb / 2.0;
    setKneeEdges (s, thresholdDb, kneeDb, ratio);

    s.mainRef = thresholdGain;
    // Taken from the rounded inverse because curveGain multiplies by it: ln e - mainLnRef is then
    // the logarithm of e times that same inverse, and not of a division by the threshold gain.
    s.mainLnRef = -std::log (inverseThresholdGain);
    s.mainExponent = mode == 0 ? inverseRatio - 1.0 : 1.0 - inverseRatio;
    auto usable = thresholdGain > 0.0 && std::isfinite (inverseThresholdGain) && std::isfinite (s.mainExponent);

    if (s.kneeOn)
    {
        const auto lo = (double) (float) (thresholdDb - h);
        const auto hi = (double) (float) (thresholdDb + h);
        const auto top = std::min (0.0, hi);
        s.kneeExponent = (mode == 0 ? inverseRatio - 1.0 : 1.0 - inverseRatio) * (thresholdDb - lo) / (top - lo);
        // The anchor is the end of the knee where the gain is 1: the lower one for a compressor,
        // the upper one for an expander.
        s.kneeRef = gainForDb (mode == 0 ? lo : hi);
        s.kneeLnRef = s.kneeRef > 0.0 ? std::log (s.kneeRef) : 0.0;
        // A knee that starts at or above 0 dB has no span left once its top is held at 0 dB. A
        // threshold of 10 dB with a knee of 12 gives lo = 4 and top = 0, so the exponent would
        // have the wrong sign or divide by zero.
        usable = usable && top - lo > 0.0 && s.kneeRef > 0.0 && std::isfinite (s.kneeExponent)
                 && std::isfinite (s.edgeLow) && std::isfinite (s.edgeHigh);
    }

    if (! usable)
        s.kind = CurveSetup::perSample;
    return s;
}

// Keeps the last setup and rebuilds it when a parameter's bits change. Being const does not make
// it read-only: it writes the cache, so two threads must not call it on one processor together.
// The reference it returns shows new values after the next rebuild.
const DynamicsProcessor::CurveSetup& DynamicsProcessor::curveSetup() const noexcept
{
    const auto bits = [] (double v) { return std::bit_cast<uint64_t> (v); };
    // The key has to hold each member that makeCurveSetup and the curve functions under it read.
    // One left out would let a stale setup survive a change to it.
    const std::array<uint64_t, 10> key { bits (thresholdDb), bits (kneeDb), bits (ratio), bits (inverseRatio),
                                         bits (thresholdGain), bits (inverseThresholdGain), bits (grLimitDb),
                                         (uint64_t) std::bit_cast<uint32_t> (grLimitGain), (uint64_t) (uint32_t) mode,
                                         (uint64_t) (uint32_t) curveMode };
    if (! cachedCurveValid || key != cachedCurveKey)
    {
        cachedCurve = makeCurveSetup();
        cachedCurveKey = key;
        cachedCurveValid = true;
    }
    return cachedCurve;
}

// Evaluates the curve for pairs of interleaved envelopes, left at 2i and right at 2i + 1. The kind
// is a template argument, so the choice of curve costs nothing per sample. Without withGains only
// the dB values are stored, and the straight-line kinds skip the exponential.
template <int kind, bool withGains>
void DynamicsProcessor::curveLoop (const CurveSetup& s, const double* envelopes, int count, float* const* gainsOut,
                                   float* const* dbOut) const noexcept
{
    const auto limitGain = _mm_set1_pd (s.limitGain);
    const auto limitLn = _mm_set1_pd (s.limitLn);
    const auto limitDb = _mm_set1_pd ((double) s.limitDb);
    const auto floorDbV = _mm_set1_pd (floorDb);
    const auto zero = _mm_setzero_pd();
    const auto one = _mm_set1_pd (1.0);
    const QuadraticSingle quadratic (thresholdDb, kneeDb, s.kneeSlope, s.lineSlope);
    const auto edgeLow = _mm_set1_pd (s.edgeLow), edgeHigh = _mm_set1_pd (s.edgeHigh);
    const auto edgeLowMargin = _mm_set1_pd (stepMargin * s.edgeLow), edgeHighMargin = _mm_set1_pd (stepMargin * s.edgeHigh);
    const auto kneeRef = _mm_set1_pd (s.kneeRef), mainRef = _mm_set1_pd (s.mainRef);
    const auto kneeLnRef = _mm_set1_pd (s.kneeLnRef), mainLnRef = _mm_set1_pd (s.mainLnRef);
    const auto kneeExponent = _mm_set1_pd (s.kneeExponent), mainExponent = _mm_set1_pd (s.mainExponent);
    const auto allOnes = _mm_castsi128_pd (_mm_set1_epi32 (-1));
    // The smaller of the two anchors, because under it the compressor gives 1 whether the knee or
    // the main line is in force. For threshold -20 and knee 12 it is 0.0501 rather than 0.1.
    const auto unityBelow = _mm_set1_pd (s.kneeOn ? std::min (s.kneeRef, s.mainRef) : s.mainRef);
    const auto smallest = _mm_set1_pd (DBL_MIN), largestNormal = _mm_set1_pd (DBL_MAX);

    for (int i = 0; i < count; ++i)
    {
        const auto e = _mm_loadu_pd (envelopes + 2 * i);

        // Lanes for the per-sample code: not a positive normal number (a zero envelope has its
        // result at hand), or on the edge of the straight-line knee.
        auto special = _mm_or_pd (_mm_cmpnge_pd (e, smallest), _mm_cmpngt_pd (largestNormal, e));
        __m128d g, db, limited;

        if constexpr (kind == CurveSetup::logCompressor || kind == CurveSetup::logExpander)
        {
            const auto d = quadratic.overThreshold (e);
            if constexpr (kind == CurveSetup::logCompressor)
            {
                const auto gDb = quadratic.compressorDb (d);
                db = _mm_cvtps_pd (gDb);
                g = select (_mm_cmpgt_pd (db, floorDbV), tenToTheTwentieth (gDb), zero);
            }
            else
            {
                const auto r = quadratic.expanderR (d);
                // Rounded to single precision before the reciprocal, as the per-sample code
                // divides single values.
                const auto p = _mm_cvtpd_ps (tenToTheTwentieth (r));
                g = _mm_cvtps_pd (_mm_div_ps (_mm_set1_ps (1.0f), p));
                // Subtracting from zero gives +0 where r is 0; flipping the sign would give -0.
                db = _mm_sub_pd (zero, _mm_cvtps_pd (r));
            }
            limited = _mm_cmplt_pd (g, limitGain);
        }
        else if constexpr (kind == CurveSetup::lineCompressor || kind == CurveSetup::lineExpander)
        {
            if constexpr (kind == CurveSetup::lineCompressor)
            {
                // Below both reference gains the gain is 1 whichever line applies.
                if (_mm_movemask_pd (_mm_and_pd (_mm_cmpgt_pd (e, zero), _mm_cmplt_pd (e, unityBelow))) == 3)
                {
                    // A unity gain is limited only when the limit itself is negative: a limit of
                    // -6 dB has a limit gain of 1.995, above 1.
                    const auto limitedOne = _mm_cmplt_pd (one, limitGain);
                    if constexpr (withGains)
                        storeSingles (gainsOut[0], gainsOut[1], i, select (limitedOne, limitGain, one));
                    storeSingles (dbOut[0], dbOut[1], i, select (limitedOne, limitDb, zero));
                    continue;
                }
            }
            // Special lanes get 1 in place of their envelope, so the logarithm and what follows
            // stay finite. Their results are replaced further down.
            const auto safe = select (special, one, e);
            const auto lnE = dynamicsMath::log (safe);
            auto inside = _mm_setzero_pd();
            if (s.kneeOn)
            {
                const auto lower = s.lowerAlways ? allOnes
                                                 : _mm_cmpgt_pd (safe, edgeLow);
                const auto upper = s.upperNever ? zero : _mm_cmplt_pd (safe, edgeHigh);
                inside = _mm_and_pd (lower, upper);
                // An envelope this close to an edge could fall on the other side of it in the
                // per-sample test, and the curve may jump there, so exactCurve decides. An edge
                // that does not exist needs no such check.
                if (! s.lowerAlways)
                    special = _mm_or_pd (special, _mm_cmple_pd (fastmath::detail::absolute (_mm_sub_pd (safe, edgeLow)),
                                                                edgeLowMargin));
                if (! s.upperNever)
                    special = _mm_or_pd (special, _mm_cmple_pd (fastmath::detail::absolute (_mm_sub_pd (safe, edgeHigh)),
                                                                edgeHighMargin));
            }
            const auto ref = select (inside, kneeRef, mainRef);
            const auto lnRef = select (inside, kneeLnRef, mainLnRef);
            const auto exponent = select (inside, kneeExponent, mainExponent);
            const auto below = _mm_cmplt_pd (safe, ref);
            const auto line = _mm_mul_pd (exponent, _mm_sub_pd (lnE, lnRef));
            // The compressor acts from the anchor upward and the expander below it; on the other
            // side the logarithm of the gain is 0, which is a gain of 1.
            const auto lnG = kind == CurveSetup::lineCompressor ? select (below, zero, line) : select (below, line, zero);
            if constexpr (withGains)
                g = dynamicsMath::exp (lnG);
            else
                g = one;
            // The dB value comes straight from the natural logarithm: -1.04 times 8.686 is -9.03
            // dB. It is therefore available when the gain itself was not worked out.
            db = _mm_mul_pd (lnG, _mm_set1_pd (twentyOverLn10));
            limited = _mm_cmplt_pd (lnG, limitLn);
        }
        else
        {
            g = one;
            db = zero;
            limited = _mm_cmplt_pd (g, limitGain);
            if constexpr (kind == CurveSetup::perSample)
                special = allOnes;
        }

        g = select (limited, limitGain, g);
        // Limited lanes read exactly the limit; the others are floored at -100 dB, so a dB value
        // read back as a gain gives silence there.
        db = select (limited, limitDb, _mm_max_pd (db, floorDbV));

        // Both lanes are spilled, the marked ones replaced and the pair loaded again. The other
        // lane keeps its vector result.
        if (_mm_movemask_pd (special) != 0)
        {
            alignas (16) double gl[2], dl[2];
            _mm_store_pd (gl, g);
            _mm_store_pd (dl, db);
            for (int lane = 0; lane < 2; ++lane)
            {
                const auto x = envelopes[2 * i + lane];
                if ((_mm_movemask_pd (special) & (1 << lane)) == 0)
                    continue;
                if (x == 0.0)
                {
                    gl[lane] = s.zeroGain;
                    dl[lane] = (double) s.zeroDb;
                }
                else
                {
                    float d = 0.0f;
                    int l = 0;
                    exactCurve (x, gl[lane], d, l);
                    dl[lane] = (double) d;
                }
            }
            g = _mm_load_pd (gl);
            db = _mm_load_pd (dl);
        }

        if constexpr (withGains)
            storeSingles (gainsOut[0], gainsOut[1], i, g);
        storeSingles (dbOut[0], dbOut[1], i, db);
    }
}

#if Z47_X86
// Alternates between kernels that may stop early and the two-lane loop. Each kernel returns how
// many samples it finished, and the pointers advance by that: two doubles per sample for
// envelopes, one float for outputs. Null outputs must remain null and not be offset, since null is
// what marks them as unwanted.
template <int kind>
void DynamicsProcessor::curveBlockAvx2 (const CurveSetup& s, const double* envelopes, int count, float* const* gainsOut,
                                        float* const* dbOut) const noexcept
{
    // Four samples at a time with AVX-512 where it is on, up to a quad that needs more care, which
    // goes two samples at a time; those go on to the end or a pair that needs the per-sample
    // code, which curveLoop takes; then on again.
    const auto wide = kind == CurveSetup::lineCompressor && useAvx512;
    int done = 0;
    while (done < count)
    {
        float* const g[2] = { gainsOut[0] != nullptr ? gainsOut[0] + done : nullptr,
                              gainsOut[1] != nullptr ? gainsOut[1] + done : nullptr };
        float* const d[2] = { dbOut[0] + done, dbOut[1] != nullptr ? dbOut[1] + done : nullptr };
        const auto* env = envelopes + 2 * done;
        const auto rest = count - done;
        auto step = 0;
        if (wide)
            step = gainsOut[0] != nullptr ? dynamicsKernels::lineCompressorCurveAvx512<true> (s, env, rest, g, d)
                                          : dynamicsKernels::lineCompressorCurveAvx512<false> (s, env, rest, g, d);
        if (step < rest)
        {
            // With AVX-512 on, the narrower kernel gets at most four samples, the group that
            // stopped the wide one, and then the wide one is tried again.
            const auto span = wide ? std::min (4, rest - step) : rest - step;
            float* const gs[2] = { g[0] != nullptr ? g[0] + step : nullptr, g[1] != nullptr ? g[1] + step : nullptr };
            float* const ds[2] = { d[0] + step, d[1] != nullptr ? d[1] + step : nullptr };
            auto part = gainsOut[0] != nullptr
                            ? dynamicsKernels::compressorCurveAvx2<kind, true> (s, thresholdDb, kneeDb, env + 2 * step,
                                                                                 span, gs, ds)
                            : dynamicsKernels::compressorCurveAvx2<kind, false> (s, thresholdDb, kneeDb, env + 2 * step,
                                                                                  span, gs, ds);
            if (part < span)
            {
                // At least one sample is taken here whenever the kernel stopped short, so the
                // outer loop advances even if both kernels return 0.
                const auto tail = std::min (2, span - part);
                float* const gt[2] = { gs[0] != nullptr ? gs[0] + part : nullptr, gs[1] != nullptr ? gs[1] + part : nullptr };
                float* const dt[2] = { ds[0] + part, ds[1] != nullptr ? ds[1] + part : nullptr };
                if (gainsOut[0] != nullptr)
                    curveLoop<kind, true> (s, env + 2 * (step + part), tail, gt, dt);
                else
                    curveLoop<kind, false> (s, env + 2 * (step + part), tail, gt, dt);
                part += tail;
            }
            step += part;
        }
        done += step;
    }
}
#endif

// Gains and dB values for a block of interleaved envelope pairs. A null gain0 asks for the dB
// values alone. For mono the second outputs are masked to null, so the caller's pointers for them
// are not used. Only the compressors have wide kernels; the other kinds run two lanes at a time.
void DynamicsProcessor::curveBlock (const double* envelopes, int count, int channels, float* gain0, float* gain1,
                                    float* db0, float* db1) const noexcept
{
    const auto& s = curveSetup();
    float* const gainsOut[2] = { gain0, channels > 1 ? gain1 : nullptr };
    float* const dbOut[2] = { db0, channels > 1 ? db1 : nullptr };

#if Z47_X86
    if (s.kind == CurveSetup::logCompressor && useAvx2)
        return curveBlockAvx2<CurveSetup::logCompressor> (s, envelopes, count, gainsOut, dbOut);
    if (s.kind == CurveSetup::lineCompressor && useAvx2)
        return curveBlockAvx2<CurveSetup::lineCompressor> (s, envelopes, count, gainsOut, dbOut);
#endif

    // Turns the kind, known at run time, into a template argument, so that each curve gets its own
    // loop.
    const auto run = [&] (auto kindTag) {
        constexpr int kind = decltype (kindTag)::value;
        if (gain0 != nullptr)
            curveLoop<kind, true> (s, envelopes, count, gainsOut, dbOut);
        else
            curveLoop<kind, false> (s, envelopes, count, gainsOut, dbOut);
    };
    switch (s.kind)
    {
        case CurveSetup::logCompressor: run (std::integral_constant<int, CurveSetup::logCompressor>()); break;
        case CurveSetup::logExpander: run (std::integral_constant<int, CurveSetup::logExpander>()); break;
        case CurveSetup::lineCompressor: run (std::integral_constant<int, CurveSetup::lineCompressor>()); break;
        case CurveSetup::lineExpander: run (std::integral_constant<int, CurveSetup::lineExpander>()); break;
        case CurveSetup::perSample: run (std::integral_constant<int, CurveSetup::perSample>()); break;
        case CurveSetup::unity:
        default: run (std::integral_constant<int, CurveSetup::unity>()); break;
    }
}

// Turns dB values, for instance after linking, into gains for two channels. Both dB arrays are
// read, so neither may be null.
void DynamicsProcessor::gainsForDb (const float* db0, const float* db1, float* gain0, float* gain1, int count) noexcept
{
    const auto floorDbV = _mm_set1_pd (floorDb);
    for (int i = 0; i < count; ++i)
    {
        // With no reduction on either channel the gain is exactly 1, and the exponential is
        // skipped.
        if (db0[i] == 0.0f && db1[i] == 0.0f)
        {
            gain0[i] = gain1[i] = 1.0f;
            continue;
        }
        const auto db = _mm_set_pd ((double) db1[i], (double) db0[i]);
        // The product with ln 10 / 20 is the natural logarithm of the gain: -6.02 dB gives -0.693
        // and so 0.5. Lanes at or below -100 dB are cleared to 0, as gainForDb does.
        const auto g = _mm_andnot_pd (_mm_cmple_pd (db, floorDbV), dynamicsMath::exp (_mm_mul_pd (db, _mm_set1_pd (ln10Over20))));
        storeSingles (gain0, gain1, i, g);
    }
}

#if Z47_X86
void DynamicsProcessor::gainsForDbAvx2 (const float* db0, const float* db1, float* gain0, float* gain1, int count) noexcept
{
    dynamicsKernels::gainsForDbAvx2 (db0, db1, gain0, gain1, count);
}

void DynamicsProcessor::linkGainsAvx2 (float* db0, float* db1, float* gain0, float* gain1, int count, double u) noexcept
{
    dynamicsKernels::linkGainsAvx2 (db0, db1, gain0, gain1, count, u);
}

void DynamicsProcessor::gainsForDbAvx512 (const float* db0, const float* db1, float* gain0, float* gain1, int count) noexcept
{
    dynamicsKernels::gainsForDbAvx512 (db0, db1, gain0, gain1, count);
}

void DynamicsProcessor::linkGainsAvx512 (float* db0, float* db1, float* gain0, float* gain1, int count, double u) noexcept
{
    dynamicsKernels::linkGainsAvx512 (db0, db1, gain0, gain1, count, u);
}

#else
// Without the wide sets: the plain forms, which the wide ones match bit for bit.
void DynamicsProcessor::gainsForDbAvx2 (const float* db0, const float* db1, float* gain0, float* gain1, int count) noexcept
{
    gainsForDb (db0, db1, gain0, gain1, count);
}

void DynamicsProcessor::gainsForDbAvx512 (const float* db0, const float* db1, float* gain0, float* gain1, int count) noexcept
{
    gainsForDb (db0, db1, gain0, gain1, count);
}

void DynamicsProcessor::linkGainsAvx2 (float* db0, float* db1, float* gain0, float* gain1, int count, double u) noexcept
{
    // The blend rewrites both dB arrays in place, so it must come first: the gains have to be
    // those of the linked values, and the caller finds the linked values in its arrays afterwards.
    linkBlend (db0, db1, count, u);
    gainsForDb (db0, db1, gain0, gain1, count);
}

void DynamicsProcessor::linkGainsAvx512 (float* db0, float* db1, float* gain0, float* gain1, int count, double u) noexcept
{
    linkGainsAvx2 (db0, db1, gain0, gain1, count, u);
}
#endif

[[gnu::noinline]] void dynamicsBlock::linkBlend (float* db0, float* db1, int count, double u) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        // Taken before either channel is written, so both blend toward the same minimum. For -6
        // and -2 dB with u = 0.5 the minimum is -6: the first stays at -6 and the second becomes
        // -4. With u = 1 both end at the deeper reduction.
        const auto m = (double) std::min (db0[i], db1[i]);
        db0[i] = (float) ((1.0 - u) * (double) db0[i] + u * m);
        db1[i] = (float) ((1.0 - u) * (double) db1[i] + u * m);
    }
}

bool DynamicsProcessor::hasAvx512() noexcept { return simd::has (simd::Width::avx512); }

bool DynamicsProcessor::hasAvx2() noexcept { return simd::has (simd::Width::avx2); }

// Sets the gain and gain reduction read-outs for an envelope that has already been followed,
// without moving the follower or GROOVE. The return value is 1 where the limit held the gain.
int DynamicsProcessor::finishGain (double e) noexcept
{
    double g = 1.0;
    int limited = 0;
    exactCurve (e, g, gainReductionDb, limited);
    gain = (float) g;
    return limited;
}

// The step and the open range of envelopes certainly giving it: the edges sit 1e-9 relative
// inside the true ones, and fastmath's 10^(x / 20) is within 3e-14 of them over every step.
void DynamicsProcessor::updateLevelStep (int c, double e) noexcept
{
    // For a step of -6 the range runs from 0.4732 (-6.5 dB) to 0.5309 (-5.5 dB), each end drawn in
    // slightly. While the envelope stays between them, envelopeLoop needs no logarithm.
    const auto step = levelStepFor (e);
    levelStep[c] = step;
    if (! std::isfinite (step))
    {
        // An empty range: no envelope lies inside it, so the step is worked out again for the next
        // sample.
        levelStepLow[c] = HUGE_VAL;
        levelStepHigh[c] = -HUGE_VAL;
    }
    else if (step <= floorDb)
    {
        // The lower end is below 0 so that a zero envelope counts as inside; the upper end is the
        // gain of -99.5 dB, about 1.06e-5. Silence therefore keeps its step without new work.
        levelStepLow[c] = -1.0;
        levelStepHigh[c] = fastmath::dbToGain (floorDb + 0.5) * (1.0 - stepMargin);
    }
    else
    {
        levelStepLow[c] = fastmath::dbToGain (step - 0.5) * (1.0 + stepMargin);
        levelStepHigh[c] = fastmath::dbToGain (step + 0.5) * (1.0 - stepMargin);
    }
}

// groove() for a channel whose step differs from the last one, with the step at hand: the curve
// is worked out only where a crossing needs it (below the knee start a compressor's is 1).
void DynamicsProcessor::grooveAt (int c, double e, int64_t time) noexcept
{
    const auto step = levelStep[c];
    const auto rising = step > lastLevelStep && grooveState == 0;
    const auto falling = ! rising && step < lastLevelStep && grooveState == 1;
    // Stored before the early returns, since groove() also keeps the step of a crossing it
    // ignores.
    lastLevelStep = step;
    if (! (rising || falling))
        return;

    constexpr double floorGain = 0.001; // grooveFloorDb
    // Tests for more than -60 dB on the envelope itself. Only within 1e-9 of 0.001, where rounding
    // could tip the answer, is the level worked out as groove() does.
    const auto counted = e > floorGain * (1.0 + stepMargin)   ? true
                         : e < floorGain * (1.0 - stepMargin) ? false
                                                              : levelDb (e) > grooveFloorDb;
    if (! counted)
        return;

    if (rising)
    {
        grooveState = 1;
        // The release time is set at once, because a falling envelope may use it from the
        // following step on.
        if (releaseGroove && ! ballistics.autoRelease)
            ballistics.setReleaseTime (grooveTimeScale (0, time, fastDrift (0, time), grooveFactor (e)) * releaseMs);
    }
    else
    {
        grooveState = 0;
        // The attack time is set when a follower next attacks, or at the end of the block: a later
        // crossing before then replaces it unused.
        if (attackGroove && ! ballistics.autoAttack)
        {
            // Keeps the time and envelope of the crossing, from which setPendingAttack can work
            // out the same attack time later.
            attackPending = true;
            pendingAttackTime = time;
            pendingAttackEnvelope = e;
        }
    }
}

// (float) curveGain (e, levelDb (e)) for the straight-line compressor without the library's log10
// and pow, where that is certain: false (the caller takes curveGain) for an envelope within 1e-9
// of a knee edge or not a positive normal number, and where a single precision rounding edge lies
// within 1e-11 of the gain exp (p ln b) found with dynamicsMath: for |p| <= 4 its error is below
// 4 x 6e-13 (the log) + 3e-13 (the exp) + rounding, 3e-12; the library's pow is within 2.3e-16.
bool DynamicsProcessor::lineCompressorGainSingle (double e, float& gainOut) const noexcept
{
    constexpr double edgeMargin = 1.0e-9, roundingMargin = 1.0e-11;
    const auto& c = lineCurve;
    if (! c.usable || ! (e >= DBL_MIN && e <= DBL_MAX))
        return false;

    auto inside = false;
    if (c.kneeOn)
    {
        auto lower = true;
        if (! c.lowerAlways)
        {
            // Three outcomes: clearly above the edge, clearly below it, or too close to tell. The
            // last returns false, because a wrong side would mean the wrong line.
            if (e > c.edgeLow * (1.0 + edgeMargin))
                lower = true;
            else if (e < c.edgeLow * (1.0 - edgeMargin))
                lower = false;
            else
                return false;
        }
        auto upper = false;
        if (! c.upperNever)
        {
            if (e < c.edgeHigh * (1.0 - edgeMargin))
                upper = true;
            else if (e > c.edgeHigh * (1.0 + edgeMargin))
                upper = false;
            else
                return false;
        }
        inside = lower && upper;
    }

    double base = 0.0, exponent = 0.0;
    if (inside)
    {
        // The same guard as in curveGain for an envelope just under the rounded start of the knee.
        if (e < c.kneeRef)
        {
            gainOut = 1.0f;
            return true;
        }
        base = e / c.kneeRef;
        exponent = c.kneeExponent;
    }
    else
    {
        if (e < thresholdGain)
        {
            gainOut = 1.0f;
            return true;
        }
        base = e * inverseThresholdGain;
        exponent = c.mainExponent;
    }
    // An envelope at the threshold can give a product a hair below 1 after rounding, and a very
    // large one can overflow. Both are left to curveGain.
    if (! (base >= 1.0 && base <= DBL_MAX))
        return false;

    // The functions work on two lanes, so the single value is put in both and the lower one is
    // read. With a base of 4 and an exponent of -0.75 the result is 0.354.
    const auto lnG = _mm_mul_sd (_mm_set_sd (exponent), dynamicsMath::log (_mm_set1_pd (base)));
    const auto g = _mm_cvtsd_f64 (dynamicsMath::exp (_mm_unpacklo_pd (lnG, lnG)));
    // A compressor's gain over its anchor is at most 1. A larger result, such as a knee starting
    // above 0 dB produces through its positive exponent, goes back to curveGain, as do gains near
    // the bottom of the double range.
    if (! (g > 1.0e-290 && g <= 1.0))
        return false;
    // If both ends of the error interval round to the same float, the exact gain rounds to it as
    // well. If they differ, the caller has to use the library's result.
    const auto low = (float) (g * (1.0 - roundingMargin));
    if (low != (float) (g * (1.0 + roundingMargin)))
        return false;
    gainOut = low;
    return true;
}

// The factor groove() takes from the curve, between 0.0001 and 0.2. grooveCurve rounds its
// argument to single precision first, which is why a gain correct to single precision is enough
// here.
double DynamicsProcessor::grooveFactor (double e) const noexcept
{
    // Restricted to the compressor, because an expander's gain below its knee is not 1. With a
    // kneeStartGain of -1 the test is false for each envelope, and the curve is worked out.
    const auto belowKnee = mode == 0 && e < kneeStartGain * (1.0 - 1.0e-4); // 0.0009 dB clear of the edge
    float lineGain = 1.0f;
    if (! belowKnee && mode == 0 && curveMode == 0 && lineCompressorGainSingle (e, lineGain))
        return (double) grooveCurve ((double) lineGain) / 100.0;
    // The "log(x)" curves do not use the level.
    return (double) grooveCurve (belowKnee ? 1.0 : curveGain (e, curveMode == 1 ? 0.0 : levelDb (e))) / 100.0;
}

// analogDriftFast (2, variant, time), four or eight times at a time: the times GROOVE asks for
// mostly follow one another.
double DynamicsProcessor::fastDrift (int variant, int64_t time) noexcept
{
    // Each variant has its own run, 0 for release and 1 for attack, as the two are asked for at
    // different times. A time before the run or past its end starts a new run at that time.
    auto& run = driftRuns[variant];
    if (! (run.valid && time >= run.start && time - run.start < run.length))
    {
        run.length = analogDriftFastRunWide (2, variant, time, run.values);
        run.start = time;
        run.valid = true;
    }
    return run.values[time - run.start];
}

// Gives the deferred attack time the value it would have had at the crossing, as it uses the
// stored time and envelope. attackMs and the curve must not change in between; envelopeLoop keeps
// to that by calling this before it returns.
void DynamicsProcessor::setPendingAttack() noexcept
{
    attackPending = false;
    ballistics.setAttackTime (grooveTimeScale (1, pendingAttackTime, fastDrift (1, pendingAttackTime), grooveFactor (pendingAttackEnvelope)) * attackMs);
}

// Runs the followers and GROOVE over a block and writes the envelopes as pairs for curveBlock.
// Sample i has drift time driftStart + i, and the drift time is left at the last sample's. The
// optional job lets a stereo run evaluate the curve along the way; mono ignores it. An empty block
// changes nothing.
void DynamicsProcessor::envelopeBlock (const double* det0, const double* det1, int channels, int count,
                                       int64_t driftStart, double* envelopes, dynamicsKernels::CurveJob* job) noexcept
{
    if (count <= 0)
        return;

    const auto meanSquare = ballistics.detectorMode != 0;
    if (channels > 1)
        meanSquare ? envelopeLoop<2, true> (det0, det1, count, driftStart, envelopes, job)
                   : envelopeLoop<2, false> (det0, det1, count, driftStart, envelopes, job);
    else
        meanSquare ? envelopeLoop<1, true> (det0, det1, count, driftStart, envelopes, nullptr)
                   : envelopeLoop<1, false> (det0, det1, count, driftStart, envelopes, nullptr);
    setDriftTime (driftStart + count - 1);
}

// Prepares a curve evaluation that shares the follower's pass. It applies to a stereo
// straight-line compressor with AVX2 and without AVX-512; otherwise it returns false and leaves
// the job untouched. The job points into the cached setup, so no parameter may change while it is
// in use.
bool DynamicsProcessor::beginCurveJob (dynamicsKernels::CurveJob& job, const double* envelopes, int channels,
                                       float* gain0, float* gain1, float* db0, float* db1) const noexcept
{
    const auto& s = curveSetup();
    if (! (useAvx2 && ! useAvx512 && channels == 2 && s.kind == CurveSetup::lineCompressor))
        return false;
    job.setup = &s;
    job.envelopes = envelopes;
    job.gains[0] = gain0;
    job.gains[1] = gain1;
    job.db[0] = db0;
    job.db[1] = db1;
    job.next = 0;
    job.active = true;
    return true;
}

namespace
{
#include "engine/simd/DynamicsQuietRun.h"

template <int channels, bool meanSquare, bool pending>
int quietRun (const double* det0, const double* det1, int i, int count, double* env, double attack,
              double release, const double* low, const double* high, double* envelopes) noexcept
{
    return quietRunWith<channels, meanSquare, pending> (det0, det1, i, count, env, attack, release, low, high,
                                                        envelopes, [] (int) {});
}
} // namespace

// The followers of ballistics.process() and the step checks with the envelopes, coefficients
// and ranges held in locals; they go back to the members around a crossing, which may change them.
// Stretches where no step check can act run both channels in one register.
template <int channels, bool meanSquare>
void DynamicsProcessor::envelopeLoop (const double* det0, const double* det1, int count, int64_t driftStart,
                                      double* envelopes, [[maybe_unused]] dynamicsKernels::CurveJob* job) noexcept
{
    const double* detectors[2] = { det0, det1 };
    double env[2] = { ballistics.getEnvelope (0), channels > 1 ? ballistics.getEnvelope (1) : 0.0 };
    double attack = ballistics.getAttackCoefficient(), release = ballistics.getReleaseCoefficient();
    double low[2] = { levelStepLow[0], levelStepLow[1] }, high[2] = { levelStepHigh[0], levelStepHigh[1] };

    for (int i = 0; i < count; ++i)
    {
        // With each channel's step equal to the shared last step, nothing can happen until an
        // envelope leaves its range. The quiet run goes that far and returns the index of the
        // first sample it did not take, which the code below then handles singly.
        if (levelStep[0] == lastLevelStep && (channels == 1 || levelStep[1] == lastLevelStep))
        {
#if Z47_X86
            if (useAvx512)
                i = attackPending ? dynamicsKernels::quietRunAvx512<channels, meanSquare, true> (det0, det1, i, count, env, attack, release,
                                                                              low, high, envelopes)
                                  : dynamicsKernels::quietRunAvx512<channels, meanSquare, false> (det0, det1, i, count, env, attack,
                                                                               release, low, high, envelopes);
            else if (channels == 2 && job != nullptr)
            {
                using dynamicsKernels::quietRunCurveAvx2;
                const auto withGains = job->gains[0] != nullptr;
                const auto run = attackPending ? (withGains ? quietRunCurveAvx2<meanSquare, true, true>
                                                            : quietRunCurveAvx2<meanSquare, true, false>)
                                               : (withGains ? quietRunCurveAvx2<meanSquare, false, true>
                                                            : quietRunCurveAvx2<meanSquare, false, false>);
                i = run (det0, det1, i, count, env, attack, release, low, high, envelopes, *job);
            }
            else
#endif
                i = attackPending ? quietRun<channels, meanSquare, true> (det0, det1, i, count, env, attack, release,
                                                                          low, high, envelopes)
                                  : quietRun<channels, meanSquare, false> (det0, det1, i, count, env, attack, release,
                                                                           low, high, envelopes);
            if (i >= count)
                break;
        }

        for (int c = 0; c < channels; ++c)
        {
            const auto x = detectors[c][i];
            const auto in = meanSquare ? x * x : std::abs (x);
            // The pending time must be in force before the coefficient is chosen, since this is
            // the first step that would use it. The test is the follower's own for an attack.
            if (in > env[c] && attackPending)
            {
                setPendingAttack();
                attack = ballistics.getAttackCoefficient();
            }
            const auto k = in > env[c] ? attack : release;
            env[c] = in + k * (env[c] - in);
            const auto e = meanSquare ? std::sqrt (env[c]) : env[c];
            envelopes[2 * i + c] = e;
            // Negated so that an envelope that is not a number, which fails both comparisons, also
            // has its step worked out again.
            if (! (e > low[c] && e < high[c]))
            {
                updateLevelStep (c, e);
                low[c] = levelStepLow[c];
                high[c] = levelStepHigh[c];
            }
            // The last step is shared, so two channels resting on different steps, say -6 and -10,
            // reach this on each sample: the second sees a fall and then the first a rise, just as
            // in groove().
            if (levelStep[c] != lastLevelStep)
            {
                grooveAt (c, e, driftStart + i);
                // Read again because a crossing may have changed the release time in the
                // ballistics, while the locals still hold the old values.
                attack = ballistics.getAttackCoefficient();
                release = ballistics.getReleaseCoefficient();
            }
        }
        // Mono fills the second lane with a copy, so the two-lane curve code finds a valid
        // envelope there and not leftover data.
        if (channels == 1)
            envelopes[2 * i + 1] = envelopes[2 * i];
    }

    // An attack time still waiting at the end of the block is set now, so the ballistics leave
    // with the time of the last crossing.
    if (attackPending)
        setPendingAttack();
    ballistics.setEnvelope (0, env[0]);
    if (channels > 1)
        ballistics.setEnvelope (1, env[1]);
}

// The block path's working values for one call, and its followers: the two channels in the lanes
// of one register, per sample exactly as ballistics.process() steps them.
struct DynamicsProcessor::BlockRun
{
    int active = 0;
    // touched records whether a sample lay above the knee start; finishBlock derives the
    // transparent flag from it.
    bool stereo = false, meanSquare = false, touched = false;
    int meterSteps = 0;
    double kneeStart = 0.0, largest = 0.0;
    __m128d state, attack, release, kneeStartV;
};

namespace
{
template <bool meanSquare>
[[gnu::always_inline]] inline __m128d followerStep (__m128d state, __m128d x, __m128d attack, __m128d release) noexcept
{
    const auto level = meanSquare ? _mm_mul_pd (x, x) : fastmath::detail::absolute (x);
    const auto c = select (_mm_cmpgt_pd (level, state), attack, release);
    // The same order of operations as in ballistics.process(), so each lane rounds exactly as the
    // per-sample follower does.
    return _mm_add_pd (level, _mm_mul_pd (c, _mm_sub_pd (state, level)));
}

template <bool meanSquare>
[[gnu::always_inline]] inline __m128d envelopeOf (__m128d state) noexcept
{
    // The state stays squared in mean-square mode. Only the envelope passed on takes the root, so
    // the root must not be fed back into the next step.
    return meanSquare ? _mm_sqrt_pd (state) : state;
}

// Returns the lanes in which an envelope lay above the knee start (or was not a number).
template <bool meanSquare>
int followLanes (__m128d& state, __m128d attack, __m128d release, __m128d kneeStart, const double* x0,
                 const double* x1, double* env, int n) noexcept
{
    auto s = state;
    auto over = _mm_setzero_pd();
    for (int i = 0; i < n; ++i)
    {
        s = followerStep<meanSquare> (s, _mm_set_pd (x1[i], x0[i]), attack, release);
        const auto e = envelopeOf<meanSquare> (s);
        _mm_storeu_pd (env + 2 * i, e);
        over = _mm_or_pd (over, _mm_cmpnle_pd (e, kneeStart));
    }
    state = s;
    return _mm_movemask_pd (over);
}

// Two independent followers in one loop, so that their steps overlap; each as followLanes.
template <bool msA, bool msB>
void followTwoLanes (__m128d& stateA, __m128d attackA, __m128d releaseA, __m128d kneeA, const double* a0,
                     const double* a1, double* envA, int& overA, __m128d& stateB, __m128d attackB,
                     __m128d releaseB, __m128d kneeB, const double* b0, const double* b1, double* envB, int& overB,
                     int n) noexcept
{
    auto sa = stateA, sb = stateB;
    auto oa = _mm_setzero_pd(), ob = _mm_setzero_pd();
    for (int i = 0; i < n; ++i)
    {
        sa = followerStep<msA> (sa, _mm_set_pd (a1[i], a0[i]), attackA, releaseA);
        sb = followerStep<msB> (sb, _mm_set_pd (b1[i], b0[i]), attackB, releaseB);
        const auto ea = envelopeOf<msA> (sa), eb = envelopeOf<msB> (sb);
        _mm_storeu_pd (envA + 2 * i, ea);
        _mm_storeu_pd (envB + 2 * i, eb);
        oa = _mm_or_pd (oa, _mm_cmpnle_pd (ea, kneeA));
        ob = _mm_or_pd (ob, _mm_cmpnle_pd (eb, kneeB));
    }
    stateA = sa;
    stateB = sb;
    // Adds to the flags and does not replace them, so the caller has to start both at 0.
    overA |= _mm_movemask_pd (oa);
    overB |= _mm_movemask_pd (ob);
}
} // namespace

// The block path covers the "log(x)" compressor with a limit of 0 dB or more, for one or two
// channels. Before prepare the buffer is empty, and with the reference switch on the plain code is
// wanted; both send the call to processChannelsReference.
bool DynamicsProcessor::takesBlockPath (int numChannels) const noexcept
{
    const auto active = std::min (numChannels, ballistics.getNumChannels());
    const auto fastPath = mode == 0 && curveMode == 1 && grLimitDb >= 0.0;
    return fastPath && active >= 1 && active <= 2 && ! blockEnvelopes.empty() && ! dspReference::active();
}

// Copies the coefficients, knee start and envelopes into the run without changing the processor,
// so a run may be dropped unused. The followers advance in the copy, and finishBlock writes them
// back.
DynamicsProcessor::BlockRun DynamicsProcessor::beginBlock (int numChannels, int numSamples) noexcept
{
    // The meter's steps over the block are taken in finishBlock, where they may not matter.
    BlockRun r;
    r.meterSteps = numSamples;
    r.active = std::min (numChannels, ballistics.getNumChannels());
    r.stereo = r.active > 1;
    r.meanSquare = ballistics.detectorMode != 0;
    r.kneeStart = kneeStartGain;
    r.kneeStartV = _mm_set1_pd (kneeStartGain);
    r.attack = _mm_set1_pd (ballistics.getAttackCoefficient());
    r.release = _mm_set1_pd (ballistics.getReleaseCoefficient());
    // In mono both lanes start from the one envelope and are given the same input, so they stay
    // equal and the upper one can be ignored.
    r.state = _mm_set_pd (ballistics.getEnvelope (r.stereo ? 1 : 0), ballistics.getEnvelope (0));
    return r;
}

// Advances the followers by n samples and writes their envelopes as pairs. The result has bit 0
// set if the left channel rose above the knee start and bit 1 for the right. Calls must follow the
// signal in order, since the state carries on from one to the next.
int DynamicsProcessor::followBlock (BlockRun& r, const double* x0, const double* x1, double* env, int n) noexcept
{
#if Z47_X86
    if (useAvx512)
        return r.meanSquare ? dynamicsKernels::followLanesAvx512<true> (r.state, r.attack, r.release, r.kneeStartV, x0, x1, env, n)
                            : dynamicsKernels::followLanesAvx512<false> (r.state, r.attack, r.release, r.kneeStartV, x0, x1, env, n);
#endif
    return r.meanSquare ? followLanes<true> (r.state, r.attack, r.release, r.kneeStartV, x0, x1, env, n)
                        : followLanes<false> (r.state, r.attack, r.release, r.kneeStartV, x0, x1, env, n);
}

// Any envelope above the knee start (or not a number) gets its gain; the rest pass as they are.
// overLanes: the lanes the follower found above the knee start.
void DynamicsProcessor::applyBlockCurve (BlockRun& r, const double* env, const double* const* in, double* const* out,
                                         int start, int n, int overLanes) noexcept
{
    // The mask removes the copied lane in mono. With no flag left the whole stretch passes at
    // unity gain and no curve is needed.
    if ((overLanes & (r.stereo ? 3 : 1)) == 0)
    {
        copyPassing (r, env, in, out, start, n);
        return;
    }
    const auto* x0 = in[0] + start;
    const auto* x1 = in[r.stereo ? 1 : 0] + start;
    const QuadraticSingle quadratic (thresholdDb, kneeDb, (float) inverseRatio - 1.0f, (float) inverseRatio - 1.0f);
    // The limit is kept in two forms, as in gainFor: in double precision for the comparison and
    // the gain, rounded to single for the meter's reading.
    const auto limitDb = _mm_set1_pd (-grLimitDb);
    const auto limitDbSingle = _mm_set1_pd ((double) (float) -grLimitDb);
    const auto floorDbV = _mm_set1_pd (floorDb);
    const auto kneeStartV = r.kneeStartV;
    double largest = r.largest;
    bool touched = false;

    int i = 0;
#if Z47_X86
    if (useAvx2)
    {
        const dynamicsKernels::BlockCurve curve { thresholdDb, kneeDb, (float) inverseRatio - 1.0f, grLimitDb,
                                                  r.kneeStart, r.stereo };
        // The kernel returns how many samples it finished, and the loop below takes the rest from
        // there.
        i = dynamicsKernels::blockCurveAvx2 (curve, env, x0, x1, out[0] + start, out[r.stereo ? 1 : 0] + start, n,
                                             largest, touched);
    }
#endif

    for (; i < n; ++i)
    {
        const auto e = _mm_loadu_pd (env + 2 * i);
        const auto over = _mm_cmpnle_pd (e, kneeStartV);
        if ((_mm_movemask_pd (over) & (r.stereo ? 3 : 1)) == 0)
            continue;
        touched = true;

        // quadraticCompressorDb in its single precision steps, then gainForDb.
        auto db = _mm_cvtps_pd (quadratic.compressorDb (quadratic.overThreshold (e)));
        db = _mm_max_pd (db, floorDbV);
        const auto limited = _mm_cmplt_pd (db, limitDb);
        const auto gDb = select (limited, limitDb, db);
        auto g = select (_mm_cmple_pd (gDb, floorDbV), _mm_setzero_pd(),
                         dynamicsMath::exp (_mm_mul_pd (gDb, _mm_set1_pd (ln10Over20))));
        // In a stereo pair with one lane above the knee start, the other lane keeps a gain of 1
        // and, through the mask below, a reduction of 0.
        g = select (over, g, _mm_set1_pd (1.0));

        const auto reduction = select (over, fastmath::detail::absolute (select (limited, limitDbSingle, db)),
                                       _mm_setzero_pd());
        alignas (16) double gl[2], rl[2];
        _mm_store_pd (gl, g);
        _mm_store_pd (rl, reduction);
        out[0][start + i] = gl[0] * x0[i];
        largest = std::max (largest, rl[0]);
        if (r.stereo)
        {
            out[1][start + i] = gl[1] * x1[i];
            largest = std::max (largest, rl[1]);
        }
    }
    r.largest = largest;
    r.touched = r.touched || touched;
    copyPassing (r, env, in, out, start, n);
}

// Writes the samples the curve left alone. The test is the opposite of the curve's, so an envelope
// that is not a number counts as processed and is not overwritten here. When working in place
// there is nothing to copy.
void DynamicsProcessor::copyPassing (const BlockRun& r, const double* env, const double* const* in,
                                     double* const* out, int start, int n) noexcept
{
    for (int c = 0; c < r.active; ++c)
        if (in[c] != out[c])
            for (int i = 0; i < n; ++i)
                if (env[2 * i + c] <= r.kneeStart)
                    out[c][start + i] = in[c][start + i];
}

// Writes back the followers and sets the read-outs and the meter, once per call after the last
// stretch. lastEnvelopes must point at the pair of the final sample.
void DynamicsProcessor::finishBlock (BlockRun& r, const double* const* in, double* const* out, int numChannels,
                                     int numSamples, const double* lastEnvelopes) noexcept
{
    alignas (16) double last[2];
    _mm_store_pd (last, r.state);
    ballistics.setEnvelope (0, last[0]);
    if (r.stereo)
        ballistics.setEnvelope (1, last[1]);
    // With no envelope above the knee start each sample passed at a gain of 1, so the output
    // equals the input.
    transparent = ! r.touched;

    // The read-outs as the last channel's last sample left them.
    if (numSamples > 0)
    {
        // The reference path visits the channels in order, so its read-outs end up with those of
        // the last active channel; the right one is used here for stereo.
        const auto e = lastEnvelopes[r.stereo ? 1 : 0];
        if (e <= kneeStartGain)
        {
            limitedFlag = 0;
            blockGainReductionDb = 0.0f;
            gain = 1.0f;
        }
        else
        {
            const auto db = std::max (quadraticCompressorDb (e), -100.0f);
            limitedFlag = -grLimitDb > (double) db ? 1 : 0;
            blockGainReductionDb = limitedFlag != 0 ? (float) -grLimitDb : db;
            gain = (float) gainForDb (limitedFlag != 0 ? -grLimitDb : (double) db);
        }
    }

    for (int c = r.active; c < numChannels; ++c)
        if (in[c] != out[c])
            std::copy (in[c], in[c] + numSamples, out[c]);

    // The steps move the meter from where it is toward its target, within 1e-11 relative of the
    // range for any ramp: a block's largest reduction above both is above where they end.
    const auto reach = std::max (std::abs (meter.getCurrentValue()), std::abs (meter.getTargetValue()));
    // For a meter ramping from 6 down to 2 dB, a block maximum of 9 exceeds both and replaces the
    // reading whatever the steps do, so they are skipped. A maximum of 4 has to be compared with
    // where the ramp ends, so the steps are taken.
    if (! (r.largest > reach * (1.0 + 1.0e-9)) && meter.isSmoothing())
    {
        // A local copy keeps the ramp in registers across the steps.
        auto stepped = meter;
        for (int i = 0; i < r.meterSteps && stepped.isSmoothing(); ++i)
            stepped.getNextValue();
        meter = stepped;
    }

    if (r.largest > meter.getCurrentValue())
        meter.setCurrentAndTargetValue (r.largest);
    else
        meter.setTargetValue (r.largest);
}

// Splits a call longer than the prepared block into stretches that fit the buffer: 1200 samples
// with room for 512 run as 512, 512 and 176. The run carries the followers across the stretches.
void DynamicsProcessor::processChannelsBlock (const double* const* in, double* const* out, int numChannels,
                                              int numSamples) noexcept
{
    auto r = beginBlock (numChannels, numSamples);
    const auto capacity = (int) blockEnvelopes.size() / 2;
    auto* env = blockEnvelopes.data();
    int lastLength = 0;

    for (int start = 0; start < numSamples; start += capacity)
    {
        const auto n = std::min (capacity, numSamples - start);
        const auto over = followBlock (r, in[0] + start, in[r.stereo ? 1 : 0] + start, env, n);
        applyBlockCurve (r, env, in, out, start, n, over);
        lastLength = n;
    }
    // The buffer holds the last stretch alone, so the final pair lies at its length less one. The
    // maximum with 0 keeps the pointer inside the buffer when there were no samples.
    finishBlock (r, in, out, numChannels, numSamples, env + 2 * std::max (0, lastLength - 1));
}

// Runs two processors one after the other in place, with the effect of two processChannels calls.
// When both can take the block path, their followers share a loop: the first works one chunk ahead
// of the second.
void DynamicsProcessor::processSeries (DynamicsProcessor& first, DynamicsProcessor& second, double* const* io,
                                       int numChannels, int numSamples) noexcept
{
    const auto capacity = (int) std::min (first.blockEnvelopes.size(), second.blockEnvelopes.size()) / 2;
    const auto eligible = first.takesBlockPath (numChannels) && second.takesBlockPath (numChannels)
                          && first.ballistics.getNumChannels() == second.ballistics.getNumChannels() && capacity >= 1;
    if (! eligible)
    {
        first.processChannels (io, io, numChannels, numSamples, false);
        second.processChannels (io, io, numChannels, numSamples, false);
        return;
    }

    // The second stage follows a chunk behind the first: its input there is already final.
    auto a = first.beginBlock (numChannels, numSamples);
    auto b = second.beginBlock (numChannels, numSamples);
    [[maybe_unused]] const auto wide = first.useAvx512 && second.useAvx512;
    constexpr int chunkLength = 64;
    const auto chunk = std::min (chunkLength, capacity);
    auto* envA = first.blockEnvelopes.data();
    auto* envB = second.blockEnvelopes.data();
    const auto* x0 = io[0];
    const auto* x1 = io[a.stereo ? 1 : 0];
    int lastLength = 0;

    // Gets the first stage one chunk ahead, with follower and curve both done, before the paired
    // loop begins.
    if (numSamples > 0)
    {
        const auto n0 = std::min (chunk, numSamples);
        const auto over = first.followBlock (a, x0, x1, envA, n0);
        first.applyBlockCurve (a, envA, io, io, 0, n0, over);
        lastLength = n0;
    }

    // With 150 samples the chunks are 64, 64 and 22. The first pass pairs the first stage on
    // 64..127 with the second on 0..63. The next pairs them for 22 samples, and the second stage
    // follows its other 42 alone. The last pass has the second stage only.
    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto n = std::min (chunk, numSamples - start);
        const auto next = start + chunk;
        int overB = 0;
        if (next < numSamples)
        {
            const auto nNext = std::min (chunk, numSamples - next);
            int overA = 0;
            const auto run = [&] (auto msA, auto msB) {
#if Z47_X86
                if (wide)
                    dynamicsKernels::followTwoLanesAvx512<decltype (msA)::value, decltype (msB)::value> (
                        a.state, a.attack, a.release, a.kneeStartV, x0 + next, x1 + next, envA, overA, b.state,
                        b.attack, b.release, b.kneeStartV, x0 + start, x1 + start, envB, overB, nNext);
                else
#endif
                    followTwoLanes<decltype (msA)::value, decltype (msB)::value> (
                        a.state, a.attack, a.release, a.kneeStartV, x0 + next, x1 + next, envA, overA, b.state,
                        b.attack, b.release, b.kneeStartV, x0 + start, x1 + start, envB, overB, nNext);
            };
            using yes = std::true_type;
            using no = std::false_type;
            if (a.meanSquare)
                b.meanSquare ? run (yes(), yes()) : run (yes(), no());
            else
                b.meanSquare ? run (no(), yes()) : run (no(), no());
            // The first stage's last chunk may be the shorter one.
            if (n > nNext)
                overB |= second.followBlock (b, x0 + start + nNext, x1 + start + nNext, envB + 2 * nNext, n - nNext);
            // Has to be finished before the next pass, where the second stage's follower reads
            // this chunk as its input.
            first.applyBlockCurve (a, envA, io, io, next, nNext, overA);
            lastLength = nNext;
        }
        else
        {
            overB |= second.followBlock (b, x0 + start, x1 + start, envB, n);
        }
        second.applyBlockCurve (b, envB, io, io, start, n, overB);
    }

    // The length of the second stage's last chunk: 150 - 149 / 64 x 64 = 22 in whole numbers.
    // Subtracting 1 first makes 128 samples give 64 and not 0.
    const auto lastB = numSamples > 0 ? numSamples - (numSamples - 1) / chunk * chunk : 0;
    first.finishBlock (a, io, io, numChannels, numSamples, envA + 2 * std::max (0, lastLength - 1));
    second.finishBlock (b, io, io, numChannels, numSamples, envB + 2 * std::max (0, lastB - 1));
}

// Tells whether the followers of both stages may be run by another pass over the signal. The whole
// call must fit in the buffers at once, because envelopes are kept for each sample and not chunk
// by chunk, and both detectors must be in peak mode.
bool DynamicsProcessor::seriesTapFits (const DynamicsProcessor& first, const DynamicsProcessor& second,
                                       const dynamicsKernels::SeriesTap& tap, int numChannels, int numSamples) noexcept
{
    const auto capacity = (int) std::min (first.blockEnvelopes.size(), second.blockEnvelopes.size()) / 2;
    const auto channels = first.ballistics.getNumChannels();
    // The pass hands over both channels (the left one twice for mono): each must be a follower's.
    return first.takesBlockPath (numChannels) && second.takesBlockPath (numChannels)
           && channels == second.ballistics.getNumChannels() && numChannels <= channels
           && first.ballistics.detectorMode == 0 && second.ballistics.detectorMode == 0 && numSamples >= 1
           && numSamples <= capacity && numSamples <= tap.capacity && tap.secondStates != nullptr && tap.over != nullptr;
}

// Hands the tap the coefficients, states and buffers of both stages. beginBlock changes nothing in
// the processors, so an armed tap that is not used later costs nothing. Parameters may still
// change before processSeriesTapped, which checks for that.
bool DynamicsProcessor::armSeriesTap (DynamicsProcessor& first, DynamicsProcessor& second,
                                      dynamicsKernels::SeriesTap& tap, int numChannels, int numSamples) noexcept
{
    // Cleared first, so results left from an earlier call cannot be taken for this one's, even
    // when the tap does not fit.
    tap.filled = false;
    if (! seriesTapFits (first, second, tap, numChannels, numSamples))
        return false;

    const auto a = first.beginBlock (numChannels, numSamples);
    const auto b = second.beginBlock (numChannels, numSamples);
    // Four lanes: the first stage's left and right, then the second stage's. processSeriesTapped
    // reads them back in this order. The stores need 16-byte alignment.
    const auto lanes = [] (double* to, __m128d low, __m128d high) {
        _mm_store_pd (to, low);
        _mm_store_pd (to + 2, high);
    };
    lanes (tap.attack, a.attack, b.attack);
    lanes (tap.release, a.release, b.release);
    lanes (tap.kneeStart, a.kneeStartV, b.kneeStartV);
    lanes (tap.state, a.state, b.state);
    tap.envelopes[0] = first.blockEnvelopes.data();
    tap.envelopes[1] = second.blockEnvelopes.data();
    return true;
}

// Finishes a series whose followers have already run in the tap. The second stage's envelopes
// there assume that the first stage left the signal unchanged, so they hold up to the first chunk
// in which it may have acted. From that chunk on the second stage follows the real signal.
void DynamicsProcessor::processSeriesTapped (DynamicsProcessor& first, DynamicsProcessor& second, double* const* io,
                                             int numChannels, int numSamples,
                                             const dynamicsKernels::SeriesTap& tap) noexcept
{
    auto a = first.beginBlock (numChannels, numSamples);
    auto b = second.beginBlock (numChannels, numSamples);
    // Exact equality is intended: a coefficient that differs at all would have given other
    // envelopes. A not-a-number compares unequal and so rejects the tap.
    const auto sameLanes = [] (const double* lanes, __m128d low, __m128d high) {
        return _mm_movemask_pd (_mm_cmpeq_pd (_mm_load_pd (lanes), low)) == 3
               && _mm_movemask_pd (_mm_cmpeq_pd (_mm_load_pd (lanes + 2), high)) == 3;
    };
    // The tap must have run over these samples with the coefficients the stages hold now.
    const auto usable = tap.filled && seriesTapFits (first, second, tap, numChannels, numSamples)
                        && tap.envelopes[0] == first.blockEnvelopes.data() && tap.envelopes[1] == second.blockEnvelopes.data()
                        && sameLanes (tap.attack, a.attack, b.attack) && sameLanes (tap.release, a.release, b.release)
                        && sameLanes (tap.kneeStart, a.kneeStartV, b.kneeStartV);
    if (! usable)
    {
        // Nothing has been written back yet, so the full path can start again from the stages' own
        // envelopes.
        processSeries (first, second, io, numChannels, numSamples);
        return;
    }

    constexpr int chunk = dynamicsKernels::SeriesTap::chunk;
    const auto* x0 = io[0];
    const auto* x1 = io[a.stereo ? 1 : 0];
    auto* envA = tap.envelopes[0];
    auto* envB = tap.envelopes[1];
    // The first stage's input does not depend on the second, so its follower is complete and its
    // final state can be taken at once.
    a.state = _mm_load_pd (tap.state);
    bool speculated = true; // the second stage's envelopes are still the tap's
    for (int start = 0, c = 0; start < numSamples; start += chunk, ++c)
    {
        const auto n = std::min (chunk, numSamples - start);
        // Bits 0 and 1 are the first stage's left and right, bits 2 and 3 the second's. A value of
        // 6 means the right channel of the first stage and the left of the second rose above their
        // knee starts.
        const auto overA = tap.over[c] & 3;
        first.applyBlockCurve (a, envA + 2 * start, io, io, start, n, overA);
        if (speculated && overA != 0)
        {
            // The first stage may have changed this chunk: the second follows it again from here.
            b.state = _mm_loadu_pd (tap.secondStates + 2 * c);
            speculated = false;
        }
        // Evaluated after the first stage's curve has written this chunk, because the follower
        // reads the changed samples.
        const auto overB = speculated ? (tap.over[c] >> 2) & 3
                                      : second.followBlock (b, x0 + start, x1 + start, envB + 2 * start, n);
        second.applyBlockCurve (b, envB + 2 * start, io, io, start, n, overB);
    }
    // The first stage did not act in the whole call, so the tap's end state is right for the
    // second stage. Otherwise followBlock has already brought b.state to the end.
    if (speculated)
        b.state = _mm_load_pd (tap.state + 2);
    // The envelopes of the whole call are in the buffers here, so the last pair is indexed by the
    // total length and not by a chunk's.
    first.finishBlock (a, io, io, numChannels, numSamples, envA + 2 * (numSamples - 1));
    second.finishBlock (b, io, io, numChannels, numSamples, envB + 2 * (numSamples - 1));
}

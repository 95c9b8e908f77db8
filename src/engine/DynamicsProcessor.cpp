/*
 * Follows a detector's envelope, maps its level through a static curve to a gain and limits the
 * reduction. Mode 0 turns down levels above the threshold, mode 1 those below it, and other modes
 * give a gain of 1. computeGain works a sample at a time and also runs groove; processChannels
 * applies gainFor to whole blocks and drives the meter, without groove. Both read values cached by
 * updateCoefficients, which must run after the threshold, ratio, knee or times change.
 */
#include "engine/DynamicsProcessor.h"

#include "engine/AnalogDrift.h"

#include <cmath>

namespace
{
constexpr double floorDb = -100.0;
constexpr double grooveFloorDb = -60.0; // GROOVE ignores level steps at or below this

double levelDb (double e) noexcept
{
    return e > 0.0 ? std::max (20.0 * std::log10 (e), floorDb) : floorDb;
}

float levelDbSingle (double g) noexcept
{
    const auto gf = (float) g;
    return gf > 0.0f ? std::max (20.0f * std::log10 (gf), -100.0f) : -100.0f;
}

double gainForDb (double db) noexcept
{
    return db <= floorDb ? 0.0 : std::pow (10.0, db / 20.0);
}
} // namespace

float grooveCurve (double gain) noexcept
{
    const auto gDb = levelDbSingle (gain);
    const auto u = std::clamp ((std::max (gDb, -20.0f) + 20.0f) / 20.0f, 0.0f, 1.0f);
    // Gives a depth in percent: 20 at a gain of 1, 10.005 at -10 dB and 0.01 at -20 dB or less, so
    // drift fades as compression deepens.
    return u * 19.99f + 0.01f;
}

DynamicsProcessor::DynamicsProcessor()
{
    setGainReductionLimit (grLimitDb);
    updateCoefficients();
}

void DynamicsProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    ballistics.prepare (spec.sampleRate, (int) spec.numChannels);
    meter.reset ((int) std::floor (0.5 * sampleRate));
    ballistics.updateCoefficients();
    updateCoefficients();
    ballistics.clearEnvelopes();
}

void DynamicsProcessor::reset() noexcept
{
    ballistics.clearEnvelopes();
    ballistics.analyser.reset();
    ballistics.updateCoefficients();
    // This also returns the attack and release to attackMs and releaseMs, which groove may have
    // scaled.
    updateCoefficients();
    gain = 0.0f;
    gainReductionDb = 0.0f;
    // Lower than any level step, so the first level above the groove floor counts as a rise.
    lastLevelStep = -999.0;
    meter.setCurrentAndTargetValue (0.0);
    grooveState = 0;
}

void DynamicsProcessor::updateCoefficients() noexcept
{
    thresholdGain = thresholdDb <= -200.0 ? 0.0 : std::pow (10.0, thresholdDb / 20.0);
    inverseThresholdGain = 1.0 / thresholdGain;
    inverseRatio = 1.0 / ratio;

    // gainFor skips the curve at or below this gain: threshold -20 and knee 6 give -23 dB, about
    // 0.071.
    const auto kneeStart = thresholdDb - kneeDb / 2.0;
    kneeStartGain = kneeStart < -100.0 ? -1.0 : std::pow (10.0, kneeStart / 20.0); // -1: no level is below it

    ballistics.setAttackTime (attackMs);
    ballistics.setReleaseTime (releaseMs);
}

void DynamicsProcessor::setGainReductionLimit (double db) noexcept
{
    grLimitDb = db;
    // A limit of 12 dB gives about 0.251. From 100 dB up it is 0, and computeGain then limits
    // nothing.
    grLimitGain = -db <= -100.0 ? 0.0f : std::pow (10.0f, (float) -db / 20.0f);
}

float DynamicsProcessor::quadraticCompressorDb (double e) const noexcept
{
    const auto d = juce::Decibels::gainToDecibels ((float) e, -100.0f) - (float) thresholdDb;
    const auto k = (float) kneeDb;
    const auto h = k / 2.0f;
    const auto slope = (float) inverseRatio - 1.0f;

    // With a knee of 0 this test and the next meet at d = 0, so the division by k is not reached.
    if (d <= -h)
        return 0.0f;
    // The parabola meets both straight parts: at ratio 4 and knee 6, d = 3 gives -0.75 * 36 / 12 =
    // -2.25 dB, the same as slope * 3.
    if (d <= h)
        return slope * (d + h) * (d + h) / (2.0f * k);
    return slope * d;
}

double DynamicsProcessor::curveGain (double e, double level) const noexcept
{
    const auto h = kneeDb / 2.0;
    const auto insideKnee = ratio > 1.0 && kneeDb > 0.0 && thresholdDb - h < level && level < thresholdDb + h;

    if (mode == 0)
    {
        if (curveMode == 1)
        {
            const auto g = quadraticCompressorDb (e);
            return g > -100.0f ? (double) std::pow (10.0f, g / 20.0f) : 0.0;
        }

        if (insideKnee)
        {
            // The straight-line knee spans lo..min(0 dB, hi): with its top above full scale the
            // line reaches the main line's top-of-knee reduction at 0 dB already.
            const auto lo = (double) (float) (thresholdDb - h);
            const auto hi = (double) (float) (thresholdDb + h);
            const auto top = std::min (0.0, hi);
            // The exponent is the knee line's slope in dB: threshold -20, knee 10 and ratio 4 give
            // -0.375, hence -3.75 dB at the knee's top of -15 dB, where the main line gives the
            // same.
            const auto x = (inverseRatio - 1.0) * (thresholdDb - lo) / (top - lo);
            const auto loGain = gainForDb (lo);
            return e < loGain ? 1.0 : std::pow (e / loGain, x);
        }
        // At ratio 4 the exponent is -0.75, so a level 12 dB over the threshold is turned down by
        // 9 dB.
        return e < thresholdGain ? 1.0 : std::pow (e * inverseThresholdGain, inverseRatio - 1.0);
    }

    if (mode == 1)
    {
        if (curveMode == 1)
        {
            const auto d = juce::Decibels::gainToDecibels ((float) e, -100.0f) - (float) thresholdDb;
            const auto k = (float) kneeDb;
            const auto hf = k / 2.0f;
            float r = 0.0f;
            if (d >= hf)
                r = 0.0f;
            else if (d >= -hf)
                r = (1.0f - (float) inverseRatio) * (d - hf) * (d - hf) / (2.0f * k);
            else
                r = ((float) inverseRatio - 1.0f) * d;
            // r is a positive reduction here, hence the reciprocal: at ratio 4, d = -20 outside
            // the knee gives r = 15 and a gain of -15 dB.
            return (double) (1.0f / std::pow (10.0f, r / 20.0f));
        }

        if (insideKnee)
        {
            const auto lo = (double) (float) (thresholdDb - h);
            const auto hi = (double) (float) (thresholdDb + h);
            const auto top = std::min (0.0, hi);
            const auto x = (1.0 - inverseRatio) * (thresholdDb - lo) / (top - lo);
            const auto hiGain = gainForDb (hi);
            return e < hiGain ? std::pow (e / hiGain, x) : 1.0;
        }
        return e < thresholdGain ? std::pow (e * inverseThresholdGain, 1.0 - inverseRatio) : 1.0;
    }

    return 1.0;
}

void DynamicsProcessor::groove (double level, double curve) noexcept
{
    const auto step = std::round (level); // halves away from zero

    // grooveState makes rises and falls alternate, so a climb over several whole-dB steps picks
    // one new release time, and the following fall picks one attack time.
    if (step > lastLevelStep && grooveState == 0 && level > grooveFloorDb)
    {
        grooveState = 1;
        if (releaseGroove && ! ballistics.autoRelease)
        {
            const auto f = (double) grooveCurve (curve) / 100.0;
            const auto d = analogDrift (2, 0, driftTime);
            // Scaled from releaseMs and not from the current time, so changes do not build up.
            // With a drift of 0 and a gain of 1, f is 0.2 and the factor 0.9: 200 ms becomes 180
            // ms.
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

    lastLevelStep = step;
}

double DynamicsProcessor::computeGain (int channel, double detectorSample, double sample, int& limitedOut) noexcept
{
    const auto e = ballistics.process (channel, detectorSample);
    const auto level = levelDb (e);
    auto g = curveGain (e, level);

    // Groove sees the gain before the limit, and the times it sets come after this sample's
    // envelope step, so they act from the next sample on.
    groove (level, g);

    if (g < (double) grLimitGain)
    {
        g = (double) grLimitGain;
        gainReductionDb = (float) -grLimitDb;
        limitedOut = 1;
    }
    else
    {
        gainReductionDb = levelDbSingle (g);
        limitedOut = 0;
    }

    gain = (float) g;
    // The gain is rounded to single precision before it multiplies, so the result agrees with the
    // stored gain.
    return (double) gain * sample;
}

double DynamicsProcessor::gainFor (int channel, double detectorSample) noexcept
{
    const auto e = ballistics.process (channel, detectorSample);
    double g = 1.0;

    // A negative limit is kept out because the shortcut below reports no reduction, whereas such a
    // limit would override even 0 dB.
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
        // The trip through dB turns a gain at or below -100 dB into exactly 0.
        const auto db = levelDb (g);
        if (-grLimitDb > db)
        {
            g = gainForDb (-grLimitDb);
            limitedFlag = 1;
        }
        else
        {
            g = gainForDb (db);
            limitedFlag = 0;
        }
    }

    gain = (float) g;
    return g;
}

void DynamicsProcessor::processChannels (const double* const* in, double* const* out, int numChannels,
                                         int numSamples, bool bypassed) noexcept
{
    // Bypass leaves the envelopes and the meter where they were.
    if (bypassed)
    {
        for (int c = 0; c < numChannels; ++c)
            if (in[c] != out[c])
                std::copy (in[c], in[c] + numSamples, out[c]);
        return;
    }

    const auto active = std::min (numChannels, ballistics.getNumChannels());
    // Must match the test in gainFor, as blockGainReductionDb is written only in that branch.
    const auto fastPath = mode == 0 && curveMode == 1 && grLimitDb >= 0.0;
    double largest = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        meter.getNextValue();
        for (int c = 0; c < active; ++c)
        {
            const auto x = in[c][i];
            const auto g = gainFor (c, x);
            out[c][i] = g * x;
            const auto reduction = fastPath ? std::abs ((double) blockGainReductionDb) : std::abs (levelDb (g));
            largest = std::max (largest, reduction);
        }
    }

    // Channels without an envelope follower pass through unchanged.
    for (int c = active; c < numChannels; ++c)
        if (in[c] != out[c])
            std::copy (in[c], in[c] + numSamples, out[c]);

    // The meter jumps up to the block's largest reduction but falls to a smaller one over 0.5 s.
    if (largest > meter.getCurrentValue())
        meter.setCurrentAndTargetValue (largest);
    else
        meter.setTargetValue (largest);
}

void DynamicsProcessor::captureState (DynamicsProcessorState& state) const noexcept
{
    const auto channels = ballistics.getNumChannels();
    // Only the first two envelopes are kept; a missing channel is stored as 0.
    state.envelope0 = channels > 0 ? ballistics.getEnvelope (0) : 0.0;
    state.envelope1 = channels > 1 ? ballistics.getEnvelope (1) : 0.0;
    state.meterValue = meter.getCurrentValue();
    state.lastLevelStep = lastLevelStep;
    state.valid = true;
}

void DynamicsProcessor::restoreState (const DynamicsProcessorState& state) noexcept
{
    // A record that was not captured leaves the processor as it is.
    if (! state.valid)
        return;

    const auto channels = ballistics.getNumChannels();
    if (channels > 0)
        ballistics.setEnvelope (0, state.envelope0);
    if (channels > 1)
        ballistics.setEnvelope (1, state.envelope1);
    // Current and target are set together, so a fall in progress at the capture is not resumed.
    meter.setCurrentAndTargetValue (state.meterValue);
    lastLevelStep = state.lastLevelStep;
}

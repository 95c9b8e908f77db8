/*
 * Turns one or two detector signals into per-sample gains and reductions in dB, using a
 * DynamicsProcessor that the caller passes in. After prepare has sized the buffers, begin must run
 * ahead of computeGains: it sets the AUTO switches and frame phase, the link target and the choice
 * between the reference path and the block path. Both paths fill gains and gainsDb from index at
 * and then, while the link is active, pull the two channels towards the larger reduction.
 * finishMeter turns a summed reduction into the meter reading.
 */
#include "engine/CompressorStage.h"

#include "engine/DspReference.h"

#include <cmath>

namespace
{
constexpr int framesBaseSamples = 1024; // AUTO frames start at multiples of this song position
constexpr double linkGlideSeconds = 0.03;
constexpr float meterFallSeconds = 0.3f;
} // namespace

void CompressorStage::prepare (double baseRate, int largestBlock, int oversamplingFactor)
{
    factor = std::max (1, oversamplingFactor);
    avx2 = DynamicsProcessor::hasAvx2();
    avx512 = DynamicsProcessor::hasAvx512();
    // The buffers count oversampled samples, so at + length in computeGains must stay within
    // largestBlock * factor.
    capacity = std::max (1, largestBlock) * factor;

    scratch.assign ((size_t) capacity, 0.0);
    // Two interleaved envelope slots per sample, also when only one channel runs.
    envelopes.assign ((size_t) (2 * capacity), 0.0);
    for (int c = 0; c < 2; ++c)
    {
        gains[c].assign ((size_t) capacity, 1.0f);
        gainsDb[c].assign ((size_t) capacity, 0.0f);
    }

    // The link glides once per oversampled sample: at 48 kHz and factor 4 the 0.03 s take 5760
    // steps.
    linkAmount.reset ((int) std::floor ((double) factor * baseRate * linkGlideSeconds));
    linkSnap = true;
    linkActive = false;

    // The meter counts base-rate samples instead, 14400 steps at 48 kHz, which is why finishMeter
    // divides by factor.
    grMeter.reset ((int) std::floor (baseRate * (double) meterFallSeconds));
    grMeter.setCurrentAndTargetValue (0.0);
    limitLit = 0;
}

void CompressorStage::reset() noexcept
{
    linkAmount.setCurrentAndTargetValue (linkAmount.getTargetValue());
    // The next begin then jumps to its target instead of gliding there from the old amount.
    linkSnap = true;
    std::fill (scratch.begin(), scratch.end(), 0.0);
    resetMeter();
}

void CompressorStage::resetMeter() noexcept
{
    grMeter.setCurrentAndTargetValue (0.0);
}

void CompressorStage::begin (DynamicsProcessor& dynamics, const Settings& settings,
                             const TransportRecord& transport, int channels) noexcept
{
    auto& ballistics = dynamics.ballistics;
    ballistics.autoAttack = settings.autoAttack;
    ballistics.autoRelease = settings.autoRelease;

    // AUTO frames follow the song position: a frame is 1024 base-rate samples.
    auto& analyser = ballistics.analyser;
    analyser.setFrameLength (factor * framesBaseSamples);
    // The remainder takes the sign of the position, so a position before zero needs the shift: -1
    // gives -1, then 1023, the last sample of its frame. At factor 4 that becomes frame position
    // 4092 of 4096.
    auto phase = transport.position % framesBaseSamples;
    if (phase < 0)
        phase += framesBaseSamples;
    analyser.setFramePosition ((int) phase * factor);

    const auto target = settings.link && channels == 2 ? settings.linkPercent / 100.0 : 0.0;
    if (linkSnap)
    {
        linkAmount.setCurrentAndTargetValue (target);
        linkSnap = false;
    }
    else
    {
        linkAmount.setTargetValue (target);
    }

    // Decided on the first chunk and held for the following ones. A link just switched off has
    // target 0 but is still smoothing, so it stays active while the amount glides out.
    if (transport.firstChunk)
        linkActive = linkAmount.isSmoothing() || target > 0.0;

    reference = dspReference::active();
}

void CompressorStage::computeGains (DynamicsProcessor& dynamics, const double* det0, const double* det1,
                                    int offset, int at, int length, int channels,
                                    const TransportRecord& transport, bool finish) noexcept
{
    if (reference)
    {
        computeGainsReference (dynamics, det0, det1, offset, at, length, channels, transport);
        return;
    }

    // The followers and GROOVE per sample, frame by frame for AUTO; then the static curve over the
    // whole slice (it does not move within a call).
    auto& ballistics = dynamics.ballistics;
    const auto autoOn = ballistics.autoAttack || ballistics.autoRelease;

    // AUTO analyses the mean of both detectors, so det1 must be readable even when channels is 1.
    if (autoOn)
        for (int i = 0; i < length; ++i)
            scratch[(size_t) i] = (det0[i] + det1[i]) * 0.5;

    const auto driftStart = (int64_t) factor * transport.position + offset;
    auto* env = envelopes.data();

    int done = 0;
    while (done < length)
    {
        // A piece stops at the frame's end at the latest, so the next piece's envelope runs after
        // the auto times have seen the finished frame. The lower bound of 1 keeps the loop moving
        // if nothing remains.
        const auto piece = std::clamp (ballistics.analyser.remaining(), 1, length - done);
        dynamics.envelopeBlock (det0 + done, det1 + done, channels, piece, driftStart + done, env + 2 * done);
        if (autoOn)
            ballistics.updateAutoTimes (scratch.data() + done, piece);
        done += piece;
    }

    const auto linked = linkActive && channels == 2;
    // With the link on, channel gains are computed again from the blended dB values in applyLink,
    // so channel 0's are not requested here.
    dynamics.curveBlock (env, length, channels, linked ? nullptr : gains[0].data() + at, gains[1].data() + at,
                         gainsDb[0].data() + at, gainsDb[1].data() + at);

    // The read-outs and the lamp as the last channel's last sample left them.
    if (finish)
    {
        const auto last = channels - 1;
        // Only the last sample of the last channel goes through finishGain, matching the reference
        // loop, where limitLit ends with that same sample. This must precede the link, which reads
        // gainsDb.
        limitLit = dynamics.finishGain (env[2 * (length - 1) + last]);
        gains[(size_t) last][(size_t) (at + length - 1)] = dynamics.getGain();
        gainsDb[(size_t) last][(size_t) (at + length - 1)] = dynamics.getGainReductionDb();
    }

    if (linkActive)
    {
        if (channels < 2)
        {
            // One channel has no partner to blend with, but the glide still advances so that it
            // keeps time.
            linkAmount.skip (length);
            return;
        }
        applyLink (at, length);
    }
}

// The link's blend of each channel's reduction with the larger one, then the gains from it.
void CompressorStage::applyLink (int at, int length) noexcept
{
    auto* d0 = gainsDb[0].data() + at;
    auto* d1 = gainsDb[1].data() + at;
    auto* g0 = gains[0].data() + at;
    auto* g1 = gains[1].data() + at;
    // These routines take a single amount for the whole slice, so they fit only a link that has
    // stopped gliding.
    if (avx2 && ! linkAmount.isSmoothing())
    {
        if (avx512)
            DynamicsProcessor::linkGainsAvx512 (d0, d1, g0, g1, length, linkAmount.getTargetValue());
        else
            DynamicsProcessor::linkGainsAvx2 (d0, d1, g0, g1, length, linkAmount.getTargetValue());
        return;
    }
    for (int i = 0; i < length; ++i)
    {
        const auto u = linkAmount.getNextValue();
        // Reductions are negative dB, so the minimum is the larger reduction. At u = 0.5, -6 and
        // -2 dB become -6 and -4 dB.
        const auto m = (double) std::min (d0[i], d1[i]);
        d0[i] = (float) ((1.0 - u) * (double) d0[i] + u * m);
        d1[i] = (float) ((1.0 - u) * (double) d1[i] + u * m);
    }
    if (avx512)
        DynamicsProcessor::gainsForDbAvx512 (d0, d1, g0, g1, length);
    else if (avx2)
        DynamicsProcessor::gainsForDbAvx2 (d0, d1, g0, g1, length);
    else
        DynamicsProcessor::gainsForDb (d0, d1, g0, g1, length);
}

void CompressorStage::computeGainsReference (DynamicsProcessor& dynamics, const double* det0, const double* det1,
                                             int offset, int at, int length, int channels,
                                             const TransportRecord& transport) noexcept
{
    auto& ballistics = dynamics.ballistics;
    const auto autoOn = ballistics.autoAttack || ballistics.autoRelease;

    if (autoOn)
        for (int i = 0; i < length; ++i)
            scratch[(size_t) i] = (det0[i] + det1[i]) * 0.5;

    const double* detectors[2] = { det0, det1 };
    const auto driftStart = (int64_t) factor * transport.position + offset;

    int done = 0;
    while (done < length)
    {
        const auto piece = std::clamp (ballistics.analyser.remaining(), 1, length - done);
        for (int i = done; i < done + piece; ++i)
        {
            // The drift clock counts oversampled samples: position 1000, factor 4 and offset 8
            // start it at 4008.
            dynamics.setDriftTime (driftStart + i);
            for (int c = 0; c < channels; ++c)
            {
                int limited = 0;
                // A sample of 1.0 is passed because only the gain is wanted; the product is
                // dropped.
                dynamics.computeGain (c, detectors[c][i], 1.0, limited);
                gains[c][(size_t) (at + i)] = dynamics.getGain();
                gainsDb[c][(size_t) (at + i)] = dynamics.getGainReductionDb();
                limitLit = limited;
            }
        }

        if (autoOn)
            ballistics.updateAutoTimes (scratch.data() + done, piece);
        done += piece;
    }

    if (linkActive)
    {
        if (channels < 2)
        {
            linkAmount.skip (length);
            return;
        }
        applyLinkReference (at, length);
    }
}

void CompressorStage::applyLinkReference (int at, int length) noexcept
{
    for (int i = at; i < at + length; ++i)
    {
        const auto u = linkAmount.getNextValue();
        const auto m = (double) std::min (gainsDb[0][(size_t) i], gainsDb[1][(size_t) i]);
        for (int c = 0; c < 2; ++c)
        {
            const auto db = (float) ((1.0 - u) * (double) gainsDb[c][(size_t) i] + u * m);
            gainsDb[c][(size_t) i] = db;
            // At -100 dB or below the gain is exactly 0; -20 dB gives 0.1.
            gains[c][(size_t) i] = db <= -100.0f ? 0.0f : (float) std::pow (10.0, (double) db / 20.0);
        }
    }
}

float CompressorStage::finishMeter (double sum, int channels, int n) noexcept
{
    // A sum of -1200 dB over 2 channels of 100 samples reads as 6 dB. Neither channels nor n may
    // be 0.
    const auto average = -sum / (double) (channels * n);
    // The fall is advanced over this block before the comparison, so a higher average shows at
    // once and a lower one becomes the ramp's new target.
    grMeter.skip (n / factor);
    if (grMeter.getCurrentValue() > average)
        grMeter.setTargetValue (average);
    else
        grMeter.setCurrentAndTargetValue (average);
    return (float) grMeter.getCurrentValue();
}

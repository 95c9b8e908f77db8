/*
 * Turns a control's requested linear gain into a gain for each sample. updateFromParameter
 * converts the request into dB and a position on the knob scale, link may then couple two stages,
 * and process applies the result, so a chunk needs them in that order. process computes sample by
 * sample while the stage is linked, gliding or in a restart ramp; otherwise it draws a straight
 * line from publishedGain to requestedGain. lastGain carries the gain last applied from process
 * back to a later restart. The state and the requested and published gains are atomic; the
 * remaining fields are plain and belong to the thread that processes.
 */
#include "engine/stages/LinkedGainStage.h"

#include "engine/dsp/DspReference.h"
#include "engine/simd/GainLineKernels.h"
#include "engine/simd/InstructionSets.h"
#include "engine/simd/Sse2.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr double glideTimeSeconds = 0.005;   // 5 ms time constant
constexpr double fastestRangeSeconds = 0.08; // the full range takes at least 80 ms
constexpr double silenceDb = -100.0;

// Compares bit patterns, so 0.0 and -0.0 count as different, and a NaN on either side counts as a
// change even against itself.
bool differs (double a, double b) noexcept
{
    return std::memcmp (&a, &b, sizeof (double)) != 0 || std::isnan (a) || std::isnan (b);
}

// The widest gain line the machine (and the width limit) allows, or none.
using LineKernel = int (*) (double*, int, double, double) noexcept;

// The kernel returns how many samples it handled, and applyLine finishes the rest itself; null
// means applyLine does the whole line.
LineKernel wideLine() noexcept
{
#if Z47_X86
    if (simd::has (simd::Width::avx512))
        return gainLineKernels::lineAvx512;
    if (simd::has (simd::Width::avx2))
        return gainLineKernels::lineAvx2;
#endif
    return nullptr;
}
} // namespace

//==================================================================================================
GainScale GainScale::of (const juce::NormalisableRange<float>& range) noexcept
{
    return { (double) range.start, (double) range.end, (double) range.skew, range.symmetricSkew };
}

// Raises the proportion to 1 / skew and maps it onto the range. With a range of -60 to 12 dB and
// skew 0.5, proportion 0.25 becomes 0.0625, which gives -60 + 72 * 0.0625 = -55.5 dB.
double GainScale::toDb (double proportion) const noexcept
{
    proportion = juce::jlimit (0.0, 1.0, proportion);
    if (! symmetricSkew)
    {
        // The test for a positive proportion keeps zero away from the logarithm; zero maps to
        // start with any skew.
        if (skew != 1.0 && proportion > 0.0)
            proportion = std::exp (std::log (proportion) / skew);
        return start + (end - start) * proportion;
    }

    // A symmetric skew works outward from the middle of the range: the distance from the centre,
    // -1 to 1, is skewed by magnitude and gets its sign back.
    auto fromMiddle = 2.0 * proportion - 1.0;
    if (skew != 1.0 && fromMiddle != 0.0)
        fromMiddle = std::exp (std::log (std::abs (fromMiddle)) / skew) * (fromMiddle < 0.0 ? -1.0 : 1.0);
    return start + (end - start) / 2.0 * (1.0 + fromMiddle);
}

// The inverse of toDb for values inside the range. A range of zero width gives proportion 0 before
// the skew instead of dividing by zero.
double GainScale::toProportion (double db) const noexcept
{
    const auto proportion = end != start ? juce::jlimit (0.0, 1.0, (db - start) / (end - start)) : 0.0;
    if (skew == 1.0)
        return proportion;
    if (! symmetricSkew)
        return std::pow (proportion, skew);

    const auto fromMiddle = 2.0 * proportion - 1.0;
    return (1.0 + std::pow (std::abs (fromMiddle), skew) * (fromMiddle < 0.0 ? -1.0 : 1.0)) / 2.0;
}

//==================================================================================================
void LinkedGainStage::prepare (double sampleRate, const juce::RangedAudioParameter* gainParameter)
{
    position = targetPosition;
    parameter = gainParameter;
    if (parameter != nullptr)
        scale = GainScale::of (parameter->getNormalisableRange());
    linked = false;
    leader = nullptr;

    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // At 48 kHz a glide covers 1/240 of the remaining distance per sample, held between 1/48000
    // and 1/3840 of the full range. The upper limit therefore acts beyond a distance of 0.0625 and
    // the lower one below 0.005.
    glideRate = leaderGlideRate = 1.0 / (glideTimeSeconds * rate);
    maxStep = leaderMaxStep = 1.0 / (fastestRangeSeconds * rate);
    minStep = leaderMinStep = 1.0 / rate;
    // A ramp position equal to the length means that no restart ramp is running. At 44.1 kHz the
    // length is 220 samples, 220.5 rounded down.
    rampLength = rampPosition = juce::jmax (1, (int) std::floor (glideTimeSeconds * rate));
    // The first update after prepare takes the parameter's position and gain at once instead of
    // gliding there.
    state.store (jump);
}

double LinkedGainStage::gainForDb (double db) noexcept
{
    return db <= silenceDb ? 0.0 : std::pow (10.0, db / 20.0);
}

// Sets value to exactly target once the step covers the remaining distance. Callers rely on this,
// as they test for arrival with ==; the lowest step makes sure that the exponential approach gets
// there.
void LinkedGainStage::stepToward (double& value, double target, double rate, double lowest, double highest) noexcept
{
    const auto e = target - value;
    const auto s = juce::jlimit (lowest, highest, std::abs (e) * rate);
    if (std::abs (e) <= s)
        value = target;
    else
        value += e > 0.0 ? s : -s;
}

bool LinkedGainStage::updateFromParameter() noexcept
{
    // Without a parameter there is no knob scale to glide on. publishedGain keeps its old value,
    // so process bridges the change with its straight line.
    if (parameter == nullptr)
        return false;

    const auto requested = requestedGain.load();
    auto db = (double) (float) (requested > 0.0 ? juce::jmax (20.0 * std::log10 (requested), silenceDb) : silenceDb);
    db = db < scale.start ? scale.start : juce::jmin (db, scale.end);
    targetDb = db;

    const auto previousPosition = parameterPosition;
    parameterPosition = scale.toProportion (targetDb);
    // Taken from the request itself, not from the clamped dB value, so a finished glide ends on
    // the requested gain without a round trip through the logarithm.
    targetGain = (double) (float) requested;
    // process starts its line here. With no newer request before process runs, the line is flat
    // and the glide alone carries the change.
    publishedGain.exchange (requested);

    // Reading and resetting in one exchange consumes a pending jump or restart exactly once.
    const auto was = state.exchange (glide);
    if (was == glide)
    {
        // A linked stage stays on its coupled path; unlink later picks up parameterPosition as the
        // new target.
        if (! linked)
            targetPosition = parameterPosition;
        return differs (parameterPosition, previousPosition);
    }

    // A jump or restart drops the coupling and puts the position on its target, so what remains to
    // be smoothed is at most the restart ramp, which works on the linear gain.
    linked = false;
    leader = nullptr;
    position = targetPosition = parameterPosition;
    if (was == jump)
    {
        lastGain = rampStartGain = targetGain;
        rampPosition = rampLength;
    }
    else if (was == restart)
    {
        rampStartGain = lastGain;
        rampPosition = (lastGain == targetGain) ? rampLength : 0;
    }
    else
    {
        rampStartGain = lastGain;
        rampPosition = rampLength;
    }
    // A jump or restart is reported as no change, so by itself it does not make link couple the
    // stages.
    return false;
}

// Continues from the dB value the coupling had reached, converted back to a position, so the
// stage's own glide starts where the coupled one stopped.
void LinkedGainStage::unlink() noexcept
{
    if (! linked)
        return;
    linked = false;
    leader = nullptr;
    position = scale.toProportion (currentDb);
    targetPosition = parameterPosition;
}

void LinkedGainStage::link (bool changedA, LinkedGainStage& b, bool changedB, bool together) noexcept
{
    auto& a = *this;
    if (! changedA && ! changedB)
        return;
    if (a.parameter == nullptr || b.parameter == nullptr)
        return;

    // A change makes the end points of a coupling between these two stale, so it is dissolved
    // first. A coupling to some other stage is kept and ends the call further down.
    if (a.leader == &b)
        a.unlink();
    if (b.leader == &a)
        b.unlink();

    if (! (changedA && changedB) && ! together)
        return;
    if (a.linked || b.linked || a.restartRampRunning() || b.restartRampRunning())
        return;
    if (a.position == a.targetPosition && b.position == b.targetPosition)
        return;

    const auto distanceA = std::abs (a.targetPosition - a.position);
    const auto distanceB = std::abs (b.targetPosition - b.position);
    // The stage with the longer way to go leads, and a tie goes to A. With 0.3 left for A and 0.1
    // for B, B follows and takes as long as A.
    auto& lead = distanceB > distanceA ? b : a;
    auto& follower = distanceB > distanceA ? a : b;

    // The follower steps its own copy of the leader's position, so the order in which the two are
    // processed does not matter. It uses the step rates from its own prepare, so both need the
    // same sample rate to arrive together.
    follower.leader = &lead;
    follower.leaderScale = lead.scale;
    follower.leaderPosition = lead.position;
    follower.leaderTargetPosition = lead.targetPosition;
    follower.leaderStartDb = (float) lead.scale.toDb (lead.position);
    follower.leaderTargetDb = (float) lead.targetDb;
    follower.startDb = follower.currentDb = (float) (follower.position == follower.targetPosition
                                                         ? follower.targetDb
                                                         : follower.scale.toDb (follower.position));
    follower.endDb = (float) follower.targetDb;
    follower.linked = true;
    // The follower's own glide is set to its end already, so the stage counts as settled when the
    // coupling finishes.
    follower.position = follower.targetPosition = follower.parameterPosition;
}

// Only a gliding state changes to restart; a pending jump stays a jump.
void LinkedGainStage::requestRestart() noexcept
{
    auto expected = (int) glide;
    state.compare_exchange_strong (expected, restart);
}

bool LinkedGainStage::isMoving() const noexcept
{
    return linked || position != targetPosition || restartRampRunning();
}

// Only sets the length. The first process call on the settled path fixes the start and end of the
// line; a length below 1 gives each call its own line.
void LinkedGainStage::armBlockRamp (int length) noexcept
{
    blockRampLength = length;
    blockRampArmed = false;
}

// Publishes the end of the line only if one was begun, so that the next block starts from there.
void LinkedGainStage::finishBlockRamp() noexcept
{
    if (blockRampArmed)
        publishedGain.store (blockRampEnd);
    blockRampArmed = false;
    blockRampLength = 0;
}

// Copied field by field because atomics cannot be assigned from one another. The state becomes
// glide, so a jump or restart pending in either stage is not carried out by the copy.
void LinkedGainStage::copyFrom (const LinkedGainStage& other) noexcept
{
    state.store (glide);
    requestedGain.store (other.requestedGain.load());
    publishedGain.store (other.publishedGain.load());

    position = other.position;
    targetPosition = other.targetPosition;
    glideRate = other.glideRate;
    maxStep = other.maxStep;
    minStep = other.minStep;
    parameter = other.parameter;
    scale = other.scale;
    parameterPosition = other.parameterPosition;
    targetDb = other.targetDb;
    targetGain = other.targetGain;
    lastGain = other.lastGain;
    rampStartGain = other.rampStartGain;
    rampLength = other.rampLength;
    rampPosition = other.rampPosition;

    linked = other.linked;
    leader = other.leader;
    leaderScale = other.leaderScale;
    leaderPosition = other.leaderPosition;
    leaderTargetPosition = other.leaderTargetPosition;
    leaderGlideRate = other.leaderGlideRate;
    leaderMaxStep = other.leaderMaxStep;
    leaderMinStep = other.leaderMinStep;
    leaderStartDb = other.leaderStartDb;
    leaderTargetDb = other.leaderTargetDb;
    startDb = other.startDb;
    endDb = other.endDb;
    currentDb = other.currentDb;

    blockRampLength = other.blockRampLength;
    blockRampPosition = other.blockRampPosition;
    blockRampArmed = other.blockRampArmed;
    blockRampEnd = other.blockRampEnd;
    blockRampValue = other.blockRampValue;
    blockRampStep = other.blockRampStep;
}

void LinkedGainStage::applyLine (double* const* channels, int numChannels, int n, double from, double step) noexcept
{
    const auto wide = dspReference::active() ? nullptr : wideLine();
    if (step == 0.0)
    {
        // x * 1 is x (a denormal aside, which the denormal-free processing reads as 0 anyway), so
        // a settled unit gain leaves the samples as they are.
        if (from == 1.0 && ! dspReference::active())
        {
            samplesLeft = true;
            return;
        }
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto done = wide != nullptr ? wide (channels[ch], n, from, 0.0) : 0;
            juce::FloatVectorOperations::multiply (channels[ch] + done, from, n - done);
        }
        return;
    }
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* x = channels[ch];
        for (int k = wide != nullptr ? wide (x, n, from, step) : 0; k < n; ++k)
            x[k] *= from + (double) k * step;
    }
}

void LinkedGainStage::process (juce::AudioBuffer<double>& block, int offset) noexcept
{
    process (block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples(), offset);
}

void LinkedGainStage::process (double* const* channels, int numChannels, int n, int offset) noexcept
{
    samplesLeft = n <= 0;
    if (n <= 0)
        return;

    if (! linked && position == targetPosition && ! restartRampRunning())
    {
        if (blockRampLength < 1)
        {
            const auto from = (double) (float) publishedGain.load();
            const auto to = (double) (float) requestedGain.load();
            const auto step = (to - from) / (double) n;
            applyLine (channels, numChannels, n, from, step);
            // The gain of the last sample, not the end of the line, so a restart ramp begins at
            // what was really applied.
            lastGain = from + (double) (n - 1) * step;
            publishedGain.store (requestedGain.load());
            return;
        }

        if (! blockRampArmed)
        {
            blockRampEnd = requestedGain.load();
            blockRampPosition = offset;
            blockRampArmed = true;
            blockRampValue = (double) (float) publishedGain.load();
            // Spreads the change over what is left of the block: with length 512 and a first
            // offset of 128 the step is a 384th of the difference.
            blockRampStep = (blockRampEnd - blockRampValue) / (double) juce::jmax (1, blockRampLength - offset);
        }
        // Samples passed over since the last call still count, so the line stays tied to the
        // position in the host block.
        if (blockRampPosition < offset)
        {
            blockRampValue += blockRampStep * (double) (offset - blockRampPosition);
            blockRampPosition = offset;
        }
        applyLine (channels, numChannels, n, blockRampValue, blockRampStep);
        lastGain = blockRampValue + (double) (n - 1) * blockRampStep;
        blockRampValue += blockRampStep * (double) n;
        blockRampPosition += n;
        return;
    }

    // Movement ends the block line. If the stage settles within the same block, a new line starts
    // from publishedGain.
    blockRampArmed = false;
    for (int i = 0; i < n; ++i)
    {
        auto b = targetGain;
        if (linked)
        {
            stepToward (leaderPosition, leaderTargetPosition, leaderGlideRate, leaderMinStep, leaderMaxStep);
            if (leaderPosition != leaderTargetPosition)
            {
                const auto h = leaderScale.toDb (leaderPosition);
                const auto span = (double) leaderTargetDb - (double) leaderStartDb;
                // The follower covers the same share of its dB span as the leader. With the leader
                // at -15 on its way from -20 to -10, a follower going from 0 to -6 is at -3. A
                // leader span near zero would divide by almost nothing, so the end value is used.
                currentDb = std::abs (span) < 1e-12
                                ? endDb
                                : (float) ((double) startDb
                                           + (h - (double) leaderStartDb) / span * ((double) endDb - (double) startDb));
                if (endDb != startDb)
                    b = gainForDb (currentDb);
            }
            else
            {
                currentDb = endDb;
                linked = false;
                leader = nullptr;
            }
        }
        else if (position != targetPosition)
        {
            stepToward (position, targetPosition, glideRate, minStep, maxStep);
            if (position != targetPosition)
                b = gainForDb (scale.toDb (position));
        }

        // Blends from the gain before the restart towards b, which may itself still be moving. The
        // last step of the ramp uses b unblended, so it ends without a rounding error.
        if (rampPosition < rampLength)
        {
            ++rampPosition;
            if (rampPosition < rampLength)
                b = rampStartGain + (double) rampPosition / (double) rampLength * (b - rampStartGain);
        }

        lastGain = b;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= b;
    }
}

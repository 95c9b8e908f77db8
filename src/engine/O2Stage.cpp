/*
 * Adds extra saturation to a block in place, as a difference signal. The input is emphasised by a
 * shelf and saturated twice, once with the base clip and sine amounts and once with the O2 amount
 * added to them; sum minus base is de-emphasised, scaled by makeup and fade, and added to the
 * unfiltered input. process picks a scalar reference, a two-lane or a four-lane AVX2 version; they
 * share the ramps, shelf filters and DC states, so each hands these on to the next call. prepare
 * sets the rate and resets; updateGains, fadeIn and fadeOut then steer ramps that process advances
 * once per sample.
 */
#include "engine/O2Stage.h"

#include "engine/DspReference.h"
#include "engine/Shapers.h"
#include "engine/ShapersAvx2.h"

#include <algorithm>
#include <cmath>

// makeup and fade start at unity, so a stage that was never faded adds its difference at full
// level.
O2Stage::O2Stage() : sineMix (sineMixGain), clipGain (clipMixGain)
{
    shapeBlock = shapers::pickSineShapeBlock();
    useAvx2 = shapers::avx2::available();
    makeup = Ramp { { 1.0, 0.0, 0 }, 1.0 };
    fade = Ramp { { 1.0, 0.0, 0 }, 1.0 };
    dcState.fill (sineShaperRest);
}

void O2Stage::prepare (double oversampledRate)
{
    rate = oversampledRate;
    shapeBlock = shapers::pickSineShapeBlock();
    useAvx2 = shapers::avx2::available();
    // At least one sample, so a very low rate cannot give setTarget a zero length.
    rampLength = std::max<int32_t> (1, (int32_t) std::lround (rate * rampSeconds));
    pole = dcBlockerPole (cutoff, rate);
    shelf.prepare (rate, shelfFrequencyHz, -shelfCutDb);
    reset();
}

// Lands the ramps and forces the fade to 1, so a stage that has to stay quiet needs silence()
// after this call, not before it.
void O2Stage::reset() noexcept
{
    dcState.fill (sineShaperRest);
    shelf.reset();
    clipAmount.land();
    sineAmount.land();
    o2Amount.land();
    makeup.land();
    fade.target = 1.0;
    fade.land();
}

void O2Stage::setCutoff (float cutoffHz) noexcept
{
    cutoff = (double) cutoffHz;
    pole = dcBlockerPole (cutoff, rate);
}

int32_t O2Stage::getFadeLength() const noexcept
{
    return std::max<int32_t> (1, (int32_t) std::lround (rate * fadeSeconds));
}

// Sets targets; the levels move over rampLength samples as process runs. Makeup falls 2.5 dB per
// unit of o2Control: 0 gives 1.0, 1 gives 10^(-0.125), about 0.75.
void O2Stage::updateGains (double soulClipTarget, double soulSineTarget, double o2, float o2Control) noexcept
{
    clipAmount.setTarget (soulClipTarget, rampLength);
    sineAmount.setTarget (soulSineTarget, rampLength);
    o2Amount.setTarget (o2 * o2Scale, rampLength);
    makeup.setTarget (std::pow (10.0, -2.5 * (double) o2Control / 20.0), rampLength);
}

void O2Stage::fadeIn() noexcept
{
    // After full silence the filters and DC states may hold old signal, so they are cleared; reset
    // opens the fade, which is why it is pulled back to 0 before the ramp. A call that catches a
    // fade-out midway skips this and climbs from the current level with its states intact.
    if (fade.current <= 0.0 && fade.target <= 0.0)
    {
        reset();
        fade.current = 0.0;
        fade.target = 0.0;
    }
    fade.setTarget (1.0, getFadeLength());
}

// The fade scales just the added difference: at 0 the input still passes through, and process goes
// on running the filters.
void O2Stage::fadeOut() noexcept
{
    fade.setTarget (0.0, getFadeLength());
}

void O2Stage::silence() noexcept
{
    fade.target = 0.0;
    fade.land();
}

// Reports moving ramps, not sound: once the gains have settled this is false even while the stage
// still adds its difference.
bool O2Stage::isActive() const noexcept
{
    const bool running = clipAmount.remaining > 0 || sineAmount.remaining > 0 || o2Amount.remaining > 0
                         || makeup.remaining > 0 || fade.remaining > 0;
    return isFadedIn() && running;
}

// One path for one sample in scalar form. The call advances state, so it has to run exactly once
// per sample for each path and channel.
double O2Stage::saturate (double v, double clip, double sine, double& state) const noexcept
{
    if (clip > 0.0)
        v = softClipCubic (v * clip) * clipGain + (1.0 - clip) * v;
    return dcBlockedSine (v * sine, state, pole, sineMix) + (1.0 - sine) * v;
}

namespace
{
// The two DC one-poles' lanes back into the unit's state (sum path, base path).
inline void storeDcStates (std::array<double, 4>& dcState, __m128d sumState, __m128d baseState, bool stereo) noexcept
{
    // dcState is { sum left, sum right, base left, base right }, with left in the low lane. In
    // mono the high lane is a mere copy, so entries 1 and 3 are not written.
    _mm_storel_pd (&dcState[0], sumState);
    _mm_storel_pd (&dcState[2], baseState);
    if (stereo)
    {
        _mm_storeh_pd (&dcState[1], sumState);
        _mm_storeh_pd (&dcState[3], baseState);
    }
}

// Sizes the stack arrays of both chunk versions, so n must not exceed it.
constexpr int o2Chunk = 64; // samples
} // namespace

void O2Stage::process (double* left, double* right, int numSamples) noexcept
{
    // With no O2 amount both paths get the same input, but their DC states can still differ. That
    // gap shrinks by the factor pole per sample; stopping before it is tiny would put a step in
    // the output.
    const bool settled = std::abs (dcState[0] - dcState[2]) < settleEpsilon
                         && std::abs (dcState[1] - dcState[3]) < settleEpsilon;
    if (o2Amount.current <= 0.0 && o2Amount.target <= 0.0 && settled)
    {
        // No sample advances the ramps on this exit, so they are landed here; otherwise an old
        // ramp would still be pending when O2 is next turned up.
        clipAmount.land();
        sineAmount.land();
        o2Amount.land();
        makeup.land();
        fade.land();
        return;
    }

    if (dspReference::active())
    {
        processReference (left, right, numSamples);
        return;
    }
    for (int offset = 0; offset < numSamples; offset += o2Chunk)
    {
        // A null right means mono and has to stay null, not become an offset pointer, because the
        // chunk versions test it.
        double* const r = right != nullptr ? right + offset : nullptr;
        const int n = std::min (o2Chunk, numSamples - offset);
        if (useAvx2)
            processChunkAvx2 (left + offset, r, n);
        else
            processChunk (left + offset, r, n);
    }
}

void O2Stage::processReference (double* left, double* right, int numSamples) noexcept
{
    const int channels = right != nullptr ? 2 : 1;
    double* data[2] = { left, right };
    for (int i = 0; i < numSamples; ++i)
    {
        // The ramps advance outside the channel loop, so both channels get the same gains and the
        // ramp speed does not depend on the channel count.
        clipAmount.advance();
        sineAmount.advance();
        o2Amount.advance();
        makeup.advance();
        fade.advance();
        // Capped at 1 so that the dry share, 1 - amount, cannot turn negative: 0.7 + 0.5 becomes
        // 1.0, and O2 then contributes 0.3.
        const double sumClip = std::min (clipAmount.current + o2Amount.current, 1.0);
        const double sumSine = std::min (sineAmount.current + o2Amount.current, 1.0);
        const double gain = makeup.current * fade.current;

        for (int ch = 0; ch < channels; ++ch)
        {
            const double x = data[ch][i];
            const double e = shelf.emphasis (x, ch);
            const double sum = saturate (e, sumClip, sumSine, dcState[(size_t) ch]);
            const double base = saturate (e, clipAmount.current, sineAmount.current, dcState[(size_t) ch + 2]);
            data[ch][i] = x + shelf.deEmphasis (sum - base, ch) * gain;
        }
    }
}

// The fast path: both channels in one __m128d, in chunks whose ramp values are taken first; the
// shelf filters and DC one-poles recur per sample, the shapers run as independent loops.
void O2Stage::processChunk (double* left, double* right, int n) noexcept
{
    alignas (16) double sumClip[o2Chunk], sumSine[o2Chunk], clip[o2Chunk], sine[o2Chunk], gain[o2Chunk];
    for (int i = 0; i < n; ++i)
    {
        clipAmount.advance();
        sineAmount.advance();
        o2Amount.advance();
        makeup.advance();
        fade.advance();
        sumClip[i] = std::min (clipAmount.current + o2Amount.current, 1.0);
        sumSine[i] = std::min (sineAmount.current + o2Amount.current, 1.0);
        clip[i] = clipAmount.current;
        sine[i] = sineAmount.current;
        gain[i] = makeup.current * fade.current;
    }

    const bool stereo = right != nullptr;
    auto& pre = shelf.emphasisFilter();
    auto& post = shelf.deEmphasisFilter();
    __m128d x[o2Chunk], vSum[o2Chunk], vBase[o2Chunk], h[2 * o2Chunk];
    __m128d* const hSum = h;
    // Base starts right behind the n sum values, not at a fixed o2Chunk offset, so one shapeBlock
    // call over 2 * n covers both: with n = 10, entries 0 to 9 and 10 to 19.
    __m128d* const hBase = h + n;

    const __m128d one = _mm_set1_pd (1.0);
    const __m128d clipMix = _mm_set1_pd (clipGain);
    // Uses the same zero test as saturate, so an amount of 0 returns v without extra rounding.
    auto clipStage = [&] (__m128d v, double amount) noexcept
    {
        if (! (amount > 0.0))
            return v;
        const __m128d c = _mm_set1_pd (amount);
        return _mm_add_pd (_mm_mul_pd (shapers::softClipCubic (_mm_mul_pd (v, c)), clipMix),
                           _mm_mul_pd (_mm_sub_pd (one, c), v));
    };
    auto emphasis = pre.loadLanes (stereo);
    for (int i = 0; i < n; ++i)
    {
        // Mono fills both lanes with left; just the low lane is written back.
        x[i] = stereo ? _mm_set_pd (right[i], left[i]) : _mm_set1_pd (left[i]);
        const __m128d e = pre.step (x[i], emphasis);
        vSum[i] = clipStage (e, sumClip[i]);
        vBase[i] = clipStage (e, clip[i]);
        hSum[i] = _mm_mul_pd (vSum[i], _mm_set1_pd (sumSine[i]));
        hBase[i] = _mm_mul_pd (vBase[i], _mm_set1_pd (sine[i]));
    }
    pre.storeLanes (emphasis, stereo);
    // Shapes h in place; vSum and vBase keep the unshaped values that the dry share below needs.
    shapeBlock (h, 2 * n);

    const __m128d p = _mm_set1_pd (pole);
    const __m128d q = _mm_set1_pd (1.0 - pole);
    const __m128d sineGain = _mm_set1_pd (sineMix);
    __m128d sumState = _mm_set_pd (stereo ? dcState[1] : dcState[0], dcState[0]);
    __m128d baseState = _mm_set_pd (stereo ? dcState[3] : dcState[2], dcState[2]);
    auto deEmphasis = post.loadLanes (stereo);
    for (int i = 0; i < n; ++i)
    {
        // The state is updated before it is subtracted. For a constant h it tends to h, which
        // removes the DC: with pole 0.9, h = 1 and state 0, h - state is 0.9, then 0.81.
        sumState = _mm_add_pd (_mm_mul_pd (q, hSum[i]), _mm_mul_pd (p, sumState));
        baseState = _mm_add_pd (_mm_mul_pd (q, hBase[i]), _mm_mul_pd (p, baseState));
        const __m128d sum = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (hSum[i], sumState), sineGain),
                                        _mm_mul_pd (_mm_sub_pd (one, _mm_set1_pd (sumSine[i])), vSum[i]));
        const __m128d base = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (hBase[i], baseState), sineGain),
                                         _mm_mul_pd (_mm_sub_pd (one, _mm_set1_pd (sine[i])), vBase[i]));
        const __m128d d = post.step (_mm_sub_pd (sum, base), deEmphasis);
        const __m128d y = _mm_add_pd (x[i], _mm_mul_pd (d, _mm_set1_pd (gain[i])));
        _mm_storel_pd (left + i, y);
        if (stereo)
            _mm_storeh_pd (right + i, y);
    }
    post.storeLanes (deEmphasis, stereo);
    storeDcStates (dcState, sumState, baseState, stereo);
}

namespace
{
using shapers::avx2::unfused;

// ShelfEmphasisPair::Biquad::step with its rounding exactly.
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m128d shelfStep (const ShelfEmphasisPair::Biquad& f, __m128d x,
                                                                         ShelfEmphasisPair::Biquad::Lanes& z) noexcept
{
    // The target allows FMA, so each product goes through unfused; a merged multiply-add would
    // round differently from Biquad::step.
    const __m128d y = _mm_add_pd (unfused (_mm_mul_pd (_mm_set1_pd (f.b0), x)), z.z1);
    const __m128d a1y = unfused (_mm_mul_pd (_mm_set1_pd (f.a1), y));
    // z1 takes the old z2, so this has to come before z2 is overwritten.
    z.z1 = _mm_add_pd (_mm_sub_pd (unfused (_mm_mul_pd (_mm_set1_pd (f.b1), x)), a1y), z.z2);
    z.z2 = _mm_sub_pd (unfused (_mm_mul_pd (_mm_set1_pd (f.b2), x)), unfused (_mm_mul_pd (_mm_set1_pd (f.a2), y)));
    return y;
}

// The DC one-pole of one path and that path's output: (h - state) sineMix + linear, rounded as the
// reference rounds them (a fused step drifts away from it by far more than a rounding).
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m128d blockedPath (__m128d& state, __m128d h, __m128d linear,
                                                                           __m128d p, __m128d q, __m128d sineGain) noexcept
{
    state = _mm_add_pd (unfused (_mm_mul_pd (q, h)), unfused (_mm_mul_pd (p, state)));
    return _mm_add_pd (unfused (_mm_mul_pd (_mm_sub_pd (h, state), sineGain)), linear);
}
} // namespace

// Four lanes: two samples of both channels to a register, the same arithmetic for every sample;
// the four recursions (shelves and DC one-poles) step per sample inside the one loop, so they
// overlap each other and the memoryless work.
[[gnu::target ("avx2,fma")]] void O2Stage::processChunkAvx2 (double* left, double* right, int n) noexcept
{
    namespace v4 = shapers::avx2;
    constexpr int lanes = 2 * o2Chunk + 2;
    alignas (32) double sumClip[lanes], sumSine[lanes], clip[lanes], sine[lanes], gain[lanes], xs[lanes];
    const bool stereo = right != nullptr;
    // Tested once for the whole chunk: with settled ramps the advance calls are skipped, and a
    // ramp that ends inside the chunk still gets them up to its end.
    const bool running = clipAmount.remaining > 0 || sineAmount.remaining > 0 || o2Amount.remaining > 0
                         || makeup.remaining > 0 || fade.remaining > 0;
    for (int i = 0; i < n; ++i)
    {
        if (running)
        {
            clipAmount.advance();
            sineAmount.advance();
            o2Amount.advance();
            makeup.advance();
            fade.advance();
        }
        // Each value is stored twice, for left and right of sample i, so the register at 4 * k
        // holds samples 2k and 2k + 1: k = 1 loads samples 2 and 3.
        sumClip[2 * i] = sumClip[2 * i + 1] = std::min (clipAmount.current + o2Amount.current, 1.0);
        sumSine[2 * i] = sumSine[2 * i + 1] = std::min (sineAmount.current + o2Amount.current, 1.0);
        clip[2 * i] = clip[2 * i + 1] = clipAmount.current;
        sine[2 * i] = sine[2 * i + 1] = sineAmount.current;
        gain[2 * i] = gain[2 * i + 1] = makeup.current * fade.current;
        xs[2 * i] = left[i];
        xs[2 * i + 1] = stereo ? right[i] : left[i];
    }
    // With n = 3 the second register reads entries 4 to 7, but the loop above filled them only up
    // to 5.
    if (n % 2 != 0) // pad the last register
        sumClip[2 * n] = sumClip[2 * n + 1] = sumSine[2 * n] = sumSine[2 * n + 1] = clip[2 * n] = clip[2 * n + 1]
            = sine[2 * n] = sine[2 * n + 1] = gain[2 * n] = gain[2 * n + 1] = xs[2 * n] = xs[2 * n + 1] = 0.0;

    auto& pre = shelf.emphasisFilter();
    auto& post = shelf.deEmphasisFilter();
    auto emphasis = pre.loadLanes (stereo);
    auto deEmphasis = post.loadLanes (stereo);
    const __m256d one = _mm256_set1_pd (1.0);
    const __m128d p = _mm_set1_pd (pole);
    const __m128d q = _mm_set1_pd (1.0 - pole);
    const __m128d sineGain = _mm_set1_pd (sineMix);
    __m128d sumState = _mm_set_pd (stereo ? dcState[1] : dcState[0], dcState[0]);
    __m128d baseState = _mm_set_pd (stereo ? dcState[3] : dcState[2], dcState[2]);

    for (int k = 0; 2 * k < n; ++k)
    {
        const bool second = 2 * k + 1 < n;
        const __m256d x = _mm256_load_pd (xs + 4 * k);
        const __m128d x0 = _mm256_castpd256_pd128 (x), x1 = _mm256_extractf128_pd (x, 1);
        const __m128d e0 = shelfStep (pre, x0, emphasis);
        // Without a second sample the filter must not step, or its state would enter the next
        // chunk one sample ahead. e0 merely fills the lanes, and their results are dropped.
        const __m128d e1 = second ? shelfStep (pre, x1, emphasis) : e0;
        const __m256d e = _mm256_set_m128d (e1, e0);

        const __m256d cSum = _mm256_load_pd (sumClip + 4 * k), cBase = _mm256_load_pd (clip + 4 * k);
        const __m256d sSum = _mm256_load_pd (sumSine + 4 * k), sBase = _mm256_load_pd (sine + 4 * k);
        // Clip and sine shaper keep no state from sample to sample, so both samples go through
        // them together.
        const __m256d vSum = v4::clipStage (e, cSum), vBase = v4::clipStage (e, cBase);
        const __m256d hSum = v4::sineShaper (_mm256_mul_pd (vSum, sSum));
        const __m256d hBase = v4::sineShaper (_mm256_mul_pd (vBase, sBase));
        const __m256d lSum = _mm256_mul_pd (_mm256_sub_pd (one, sSum), vSum);
        const __m256d lBase = _mm256_mul_pd (_mm256_sub_pd (one, sBase), vBase);
        const __m256d g = _mm256_load_pd (gain + 4 * k);

        // The first sample passes the DC one-poles and the de-emphasis completely before the
        // second one starts, because both step the same states.
        const __m128d sum0 = blockedPath (sumState, _mm256_castpd256_pd128 (hSum), _mm256_castpd256_pd128 (lSum), p, q, sineGain);
        const __m128d base0 = blockedPath (baseState, _mm256_castpd256_pd128 (hBase), _mm256_castpd256_pd128 (lBase), p, q, sineGain);
        const __m128d d0 = shelfStep (post, _mm_sub_pd (sum0, base0), deEmphasis);
        // This step may be fused, unlike the filters: y0 feeds no state, so its rounding cannot
        // build up.
        const __m128d y0 = _mm_fmadd_pd (d0, _mm256_castpd256_pd128 (g), x0);
        _mm_storel_pd (left + 2 * k, y0);
        if (stereo)
            _mm_storeh_pd (right + 2 * k, y0);
        if (second)
        {
            const __m128d sum1 = blockedPath (sumState, _mm256_extractf128_pd (hSum, 1), _mm256_extractf128_pd (lSum, 1), p, q, sineGain);
            const __m128d base1 = blockedPath (baseState, _mm256_extractf128_pd (hBase, 1), _mm256_extractf128_pd (lBase, 1), p, q, sineGain);
            const __m128d d1 = shelfStep (post, _mm_sub_pd (sum1, base1), deEmphasis);
            const __m128d y1 = _mm_fmadd_pd (d1, _mm256_extractf128_pd (g, 1), x1);
            _mm_storel_pd (left + 2 * k + 1, y1);
            if (stereo)
                _mm_storeh_pd (right + 2 * k + 1, y1);
        }
    }
    // The filters ran on local lane copies; without these stores the next chunk would resume from
    // the states of the previous one.
    pre.storeLanes (emphasis, stereo);
    post.storeLanes (deEmphasis, stereo);
    storeDcStates (dcState, sumState, baseState, stereo);
}

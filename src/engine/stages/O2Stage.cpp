#include "engine/stages/O2Stage.h"

#include "engine/dsp/DspReference.h"
#include "engine/dsp/Shapers.h"
#include "engine/simd/ShapersAvx2.h"
#include "engine/simd/ShapersAvx512.h"

#include <algorithm>
#include <cmath>

O2Stage::O2Stage() : sineMix (sineMixGain), clipGain (clipMixGain)
{
    shapeBlock = shapers::pickSineShapeBlock();
    useAvx2 = shapers::avx2::available();
    use512 = shapers::avx512::available();
    makeup = Ramp { { 1.0, 0.0, 0 }, 1.0 };
    fade = Ramp { { 1.0, 0.0, 0 }, 1.0 };
    dcState.fill (sineShaperRest);
}

void O2Stage::prepare (double oversampledRate)
{
    rate = oversampledRate;
    shapeBlock = shapers::pickSineShapeBlock();
    useAvx2 = shapers::avx2::available();
    use512 = shapers::avx512::available();
    rampLength = std::max<int32_t> (1, (int32_t) std::lround (rate * rampSeconds));
    pole = dcBlockerPole (cutoff, rate);
    shelf.prepare (rate, shelfFrequencyHz, -shelfCutDb);
    reset();
}

void O2Stage::setWide512 (bool use) noexcept
{
    use512 = use && useAvx2 && shapers::avx512::available();
}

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

void O2Stage::updateGains (double soulClipTarget, double soulSineTarget, double o2, float o2Control) noexcept
{
    clipAmount.setTarget (soulClipTarget, rampLength);
    sineAmount.setTarget (soulSineTarget, rampLength);
    o2Amount.setTarget (o2 * o2Scale, rampLength);
    makeup.setTarget (std::pow (10.0, -2.5 * (double) o2Control / 20.0), rampLength);
}

void O2Stage::fadeIn() noexcept
{
    if (fade.current <= 0.0 && fade.target <= 0.0)
    {
        reset();
        fade.current = 0.0;
        fade.target = 0.0;
    }
    fade.setTarget (1.0, getFadeLength());
}

void O2Stage::fadeOut() noexcept
{
    fade.setTarget (0.0, getFadeLength());
}

void O2Stage::silence() noexcept
{
    fade.target = 0.0;
    fade.land();
}

bool O2Stage::isActive() const noexcept
{
    const bool running = clipAmount.remaining > 0 || sineAmount.remaining > 0 || o2Amount.remaining > 0
                         || makeup.remaining > 0 || fade.remaining > 0;
    return isFadedIn() && running;
}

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
    _mm_storel_pd (&dcState[0], sumState);
    _mm_storel_pd (&dcState[2], baseState);
    if (stereo)
    {
        _mm_storeh_pd (&dcState[1], sumState);
        _mm_storeh_pd (&dcState[3], baseState);
    }
}

constexpr int o2Chunk = 64; // samples
} // namespace

void O2Stage::process (double* left, double* right, int numSamples) noexcept
{
    const bool settled = std::abs (dcState[0] - dcState[2]) < settleEpsilon
                         && std::abs (dcState[1] - dcState[3]) < settleEpsilon;
    if (o2Amount.current <= 0.0 && o2Amount.target <= 0.0 && settled)
    {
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
#if Z47_X86
    if (useAvx2)
    {
        processAvx2 (left, right, numSamples);
        return;
    }
#endif
    for (int offset = 0; offset < numSamples; offset += o2Chunk)
    {
        double* const r = right != nullptr ? right + offset : nullptr;
        const int n = std::min (o2Chunk, numSamples - offset);
        processChunk (left + offset, r, n);
    }
}

void O2Stage::processReference (double* left, double* right, int numSamples) noexcept
{
    const int channels = right != nullptr ? 2 : 1;
    double* data[2] = { left, right };
    for (int i = 0; i < numSamples; ++i)
    {
        clipAmount.advance();
        sineAmount.advance();
        o2Amount.advance();
        makeup.advance();
        fade.advance();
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
    __m128d* const hBase = h + n;

    const __m128d one = _mm_set1_pd (1.0);
    const __m128d clipMix = _mm_set1_pd (clipGain);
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
        x[i] = stereo ? _mm_set_pd (right[i], left[i]) : _mm_set1_pd (left[i]);
        const __m128d e = pre.step (x[i], emphasis);
        vSum[i] = clipStage (e, sumClip[i]);
        vBase[i] = clipStage (e, clip[i]);
        hSum[i] = _mm_mul_pd (vSum[i], _mm_set1_pd (sumSine[i]));
        hBase[i] = _mm_mul_pd (vBase[i], _mm_set1_pd (sine[i]));
    }
    pre.storeLanes (emphasis, stereo);
    shapeBlock (h, 2 * n);

    const __m128d p = _mm_set1_pd (pole);
    const __m128d q = _mm_set1_pd (1.0 - pole);
    const __m128d sineGain = _mm_set1_pd (sineMix);
    __m128d sumState = _mm_set_pd (stereo ? dcState[1] : dcState[0], dcState[0]);
    __m128d baseState = _mm_set_pd (stereo ? dcState[3] : dcState[2], dcState[2]);
    auto deEmphasis = post.loadLanes (stereo);
    for (int i = 0; i < n; ++i)
    {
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

#if Z47_X86
namespace
{
using shapers::avx2::unfused;

// A shelf biquad of both channels (one lane each) in the substituted form of its transposed
// direct form II: s1' = s2 + (b1 - a1 b0) x - a1 s1, s2' = (b2 - a2 b0) x - a2 s1, y = b0 x + s1.
// The states mean what the reference's mean; the chain from one sample's s1 to the next is a
// single fused multiply-add instead of four dependent steps, at the price of a different rounding
// (the shelves are linear: their rounding noise stays relative to the signal).
struct FastShelf
{
    __m128d b0, c1, c2, minusA1, minusA2;

    [[gnu::target ("avx2,fma"), gnu::always_inline]] explicit FastShelf (const ShelfEmphasisPair::Biquad& f) noexcept
        : b0 (_mm_set1_pd (f.b0)), c1 (_mm_set1_pd (f.b1 - f.a1 * f.b0)), c2 (_mm_set1_pd (f.b2 - f.a2 * f.b0)),
          minusA1 (_mm_set1_pd (-f.a1)), minusA2 (_mm_set1_pd (-f.a2))
    {
    }

    [[gnu::target ("avx2,fma"), gnu::always_inline]] __m128d step (__m128d x, ShelfEmphasisPair::Biquad::Lanes& z) const noexcept
    {
        const __m128d y = _mm_fmadd_pd (b0, x, z.z1);
        const __m128d s1 = _mm_fmadd_pd (minusA1, z.z1, _mm_fmadd_pd (c1, x, z.z2));
        z.z2 = _mm_fmadd_pd (minusA2, z.z1, _mm_mul_pd (c2, x));
        z.z1 = s1;
        return y;
    }
};

constexpr int o2Group = 4; // registers side by side in the memoryless pass

// One ramp value per lane of the chunk's registers, or (settled) one for all.
template <bool Settled>
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m256d laneValue (const double* values, double constant, int k) noexcept
{
    return Settled ? _mm256_set1_pd (constant) : _mm256_load_pd (values + 4 * k);
}

struct O2Lanes
{
    const double *sumClip, *sumSine, *clip, *sine;
    double constantSumClip, constantSumSine, constantClip, constantSine;
};

// The memoryless middle of a chunk, o2Group registers at a time: the emphasised signal in, both
// paths' shaped sines (h) and linear parts (l) out.
template <bool Settled>
[[gnu::target ("avx2,fma")]] void o2Shapers (const double* es, double* hSum, double* hBase, double* lSum, double* lBase,
                                             int registers, const O2Lanes& lanes, double clipGain) noexcept
{
    namespace v4 = shapers::avx2;
    constexpr int N = o2Group;
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d clipMix = _mm256_set1_pd (clipGain);
    const __m256d zero = _mm256_setzero_pd();
    for (int k0 = 0; k0 < registers; k0 += N)
    {
        __m256d e[N], amount[2 * N], c[2 * N], s[2 * N];
        for (int j = 0; j < N; ++j)
        {
            const int k = k0 + j;
            e[j] = _mm256_load_pd (es + 4 * k);
            amount[j] = laneValue<Settled> (lanes.sumClip, lanes.constantSumClip, k);
            amount[N + j] = laneValue<Settled> (lanes.clip, lanes.constantClip, k);
            s[j] = laneValue<Settled> (lanes.sumSine, lanes.constantSumSine, k);
            s[N + j] = laneValue<Settled> (lanes.sine, lanes.constantSine, k);
            c[j] = _mm256_mul_pd (amount[j], e[j]);
            c[N + j] = _mm256_mul_pd (amount[N + j], e[j]);
        }
        v4::softClipCubics<2 * N> (c);
        __m256d v[2 * N], h[2 * N];
        for (int j = 0; j < 2 * N; ++j)
        {
            const __m256d x = e[j % N];
            const __m256d clipped = _mm256_fmadd_pd (c[j], clipMix, _mm256_mul_pd (_mm256_sub_pd (one, amount[j]), x));
            v[j] = _mm256_blendv_pd (x, clipped, _mm256_cmp_pd (amount[j], zero, _CMP_GT_OQ));
            h[j] = _mm256_mul_pd (v[j], s[j]);
        }
        v4::sineShapers<N> (h);
        v4::sineShapers<N> (h + N);
        for (int j = 0; j < N; ++j)
        {
            const int k = k0 + j;
            _mm256_store_pd (hSum + 4 * k, h[j]);
            _mm256_store_pd (hBase + 4 * k, h[N + j]);
            _mm256_store_pd (lSum + 4 * k, _mm256_mul_pd (_mm256_sub_pd (one, s[j]), v[j]));
            _mm256_store_pd (lBase + 4 * k, _mm256_mul_pd (_mm256_sub_pd (one, s[N + j]), v[N + j]));
        }
    }
}

// o2Shapers eight lanes at a time, the same operations lane by lane.
template <bool Settled>
[[Z47_SHAPERS512_TARGET]] void o2Shapers512 (const double* es, double* hSum, double* hBase, double* lSum, double* lBase,
                                             int registers, const O2Lanes& lanes, double clipGain) noexcept
{
    namespace v8 = shapers::avx512;
    constexpr int N = o2Group;
    const __m512d one = v8::set (1.0);
    const __m512d clipMix = v8::set (clipGain);
    const __m512d zero = _mm512_setzero_pd();
    for (int k0 = 0; k0 < registers / 2; k0 += N)
    {
        __m512d e[N], amount[2 * N], c[2 * N], s[2 * N];
        for (int j = 0; j < N; ++j)
        {
            const int k = k0 + j;
            e[j] = _mm512_loadu_pd (es + 8 * k);
            amount[j] = v8::laneValue<Settled> (lanes.sumClip, lanes.constantSumClip, k);
            amount[N + j] = v8::laneValue<Settled> (lanes.clip, lanes.constantClip, k);
            s[j] = v8::laneValue<Settled> (lanes.sumSine, lanes.constantSumSine, k);
            s[N + j] = v8::laneValue<Settled> (lanes.sine, lanes.constantSine, k);
            c[j] = _mm512_mul_pd (amount[j], e[j]);
            c[N + j] = _mm512_mul_pd (amount[N + j], e[j]);
        }
        v8::softClipCubics<2 * N> (c);
        __m512d v[2 * N], h[2 * N];
        for (int j = 0; j < 2 * N; ++j)
        {
            const __m512d x = e[j % N];
            const __m512d clipped = _mm512_fmadd_pd (c[j], clipMix, _mm512_mul_pd (_mm512_sub_pd (one, amount[j]), x));
            v[j] = _mm512_mask_blend_pd (_mm512_cmp_pd_mask (amount[j], zero, _CMP_GT_OQ), x, clipped);
            h[j] = _mm512_mul_pd (v[j], s[j]);
        }
        v8::sineShapers<N> (h);
        v8::sineShapers<N> (h + N);
        for (int j = 0; j < N; ++j)
        {
            const int k = k0 + j;
            _mm512_storeu_pd (hSum + 8 * k, h[j]);
            _mm512_storeu_pd (hBase + 8 * k, h[N + j]);
            _mm512_storeu_pd (lSum + 8 * k, _mm512_mul_pd (_mm512_sub_pd (one, s[j]), v[j]));
            _mm512_storeu_pd (lBase + 8 * k, _mm512_mul_pd (_mm512_sub_pd (one, s[N + j]), v[N + j]));
        }
    }
}
} // namespace

namespace
{
// The emphasis shelf over n samples: the input pairs to xs, the emphasised ones to es.
[[gnu::target ("avx2,fma")]] void emphasise (const FastShelf& pre, ShelfEmphasisPair::Biquad::Lanes& emphasis, const double* left,
                                             const double* right, int n, double* xs, double* es) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const __m128d x = right != nullptr ? _mm_set_pd (right[i], left[i]) : _mm_set1_pd (left[i]);
        _mm_store_pd (xs + 2 * i, x);
        _mm_store_pd (es + 2 * i, pre.step (x, emphasis));
    }
}

constexpr int o2Lanes = 2 * o2Chunk + 8 * o2Group; // a chunk's lanes and the padding of its last group

// The last pass of a chunk, sample by sample: both paths' DC one-poles, the de-emphasis shelf of
// their difference and the output (gains per lane while a ramp runs, else the settled gain).
// Both paths' one-poles share a register: sum path left, right, base path left, right. Each path's
// one-pole and output, (h - state) sineMix + linear, round as the reference rounds them (a fused
// step drifts away from it by far more than a rounding: the state sits near sineShaperRest, so its
// rounding is not relative to the signal).
struct O2Output
{
    FastShelf post;
    ShelfEmphasisPair::Biquad::Lanes deEmphasis;
    __m256d states;
    __m256d p, q, sineGain;
    __m128d settledGain;
    const double *hSum, *hBase, *lSum, *lBase, *gains, *xs;
    double *left, *right;

    [[gnu::target ("avx2,fma"), gnu::always_inline]] void step (int i) noexcept
    {
        // Both paths at once: the states, then (h - state) sineMix + linear.
        const __m256d h = _mm256_set_m128d (_mm_load_pd (hBase + 2 * i), _mm_load_pd (hSum + 2 * i));
        const __m256d l = _mm256_set_m128d (_mm_load_pd (lBase + 2 * i), _mm_load_pd (lSum + 2 * i));
        states = _mm256_add_pd (unfused (_mm256_mul_pd (q, h)), unfused (_mm256_mul_pd (p, states)));
        const __m256d paths = _mm256_add_pd (unfused (_mm256_mul_pd (_mm256_sub_pd (h, states), sineGain)), l);
        const __m128d d = post.step (_mm_sub_pd (_mm256_castpd256_pd128 (paths), _mm256_extractf128_pd (paths, 1)), deEmphasis);
        const __m128d y = _mm_fmadd_pd (d, gains != nullptr ? _mm_load_pd (gains + 2 * i) : settledGain, _mm_load_pd (xs + 2 * i));
        _mm_storel_pd (left + i, y);
        if (right != nullptr)
            _mm_storeh_pd (right + i, y);
    }
};
} // namespace

// Chunk by chunk, the emphasis of the next chunk running in the loop of this one's recursions
// (their chains are independent, so their latencies overlap).
[[gnu::target ("avx2,fma")]] void O2Stage::processAvx2 (double* left, double* right, int numSamples) noexcept
{
    alignas (32) double xsA[o2Lanes], esA[o2Lanes], xsB[o2Lanes], esB[o2Lanes];
    double *xs = xsA, *es = esA, *nextXs = xsB, *nextEs = esB;
    {
        const FastShelf pre (shelf.emphasisFilter());
        auto emphasis = shelf.emphasisFilter().loadLanes (right != nullptr);
        emphasise (pre, emphasis, left, right, std::min (o2Chunk, numSamples), xs, es);
        shelf.emphasisFilter().storeLanes (emphasis, right != nullptr);
    }
    for (int offset = 0; offset < numSamples; offset += o2Chunk)
    {
        const int n = std::min (o2Chunk, numSamples - offset);
        const int next = offset + o2Chunk;
        const int nextN = std::max (0, std::min (o2Chunk, numSamples - next));
        processChunkAvx2 (left + offset, right != nullptr ? right + offset : nullptr, n, xs, es, nextN > 0 ? left + next : nullptr,
                          right != nullptr && nextN > 0 ? right + next : nullptr, nextN, nextXs, nextEs);
        std::swap (xs, nextXs);
        std::swap (es, nextEs);
    }
}

// Four lanes: two samples of both channels to a register, the same arithmetic for every sample
// whatever its neighbours. The emphasis shelf has run (xs, es); then the memoryless clip stages and
// sine chains, then the DC one-poles and the de-emphasis shelf with the output, alongside the
// emphasis of the next nextN samples.
[[gnu::target ("avx2,fma")]] void O2Stage::processChunkAvx2 (double* left, double* right, int n, const double* xs, double* es,
                                                             const double* nextLeft, const double* nextRight, int nextN,
                                                             double* nextXs, double* nextEs) noexcept
{
    constexpr int lanes = o2Lanes;
    alignas (32) double sumClip[lanes], sumSine[lanes], clip[lanes], sine[lanes], gain[lanes];
    alignas (32) double hSum[lanes], hBase[lanes], lSum[lanes], lBase[lanes];
    const bool stereo = right != nullptr;
    const bool running = clipAmount.remaining > 0 || sineAmount.remaining > 0 || o2Amount.remaining > 0
                         || makeup.remaining > 0 || fade.remaining > 0;
    if (running)
        for (int i = 0; i < n; ++i)
        {
            clipAmount.advance();
            sineAmount.advance();
            o2Amount.advance();
            makeup.advance();
            fade.advance();
            sumClip[2 * i] = sumClip[2 * i + 1] = std::min (clipAmount.current + o2Amount.current, 1.0);
            sumSine[2 * i] = sumSine[2 * i + 1] = std::min (sineAmount.current + o2Amount.current, 1.0);
            clip[2 * i] = clip[2 * i + 1] = clipAmount.current;
            sine[2 * i] = sine[2 * i + 1] = sineAmount.current;
            gain[2 * i] = gain[2 * i + 1] = makeup.current * fade.current;
        }
    const int group = use512 ? 2 * o2Group : o2Group; // four-lane registers to a pass group
    const int registers = ((n + 1) / 2 + group - 1) / group * group;
    for (int i = 2 * n; i < 4 * registers; ++i) // pad the last group
        sumClip[i] = sumSine[i] = clip[i] = sine[i] = gain[i] = es[i] = 0.0;

    const O2Lanes values { sumClip, sumSine, clip, sine,
                           std::min (clipAmount.current + o2Amount.current, 1.0),
                           std::min (sineAmount.current + o2Amount.current, 1.0), clipAmount.current, sineAmount.current };
    if (use512)
    {
        if (running)
            o2Shapers512<false> (es, hSum, hBase, lSum, lBase, registers, values, clipGain);
        else
            o2Shapers512<true> (es, hSum, hBase, lSum, lBase, registers, values, clipGain);
    }
    else if (running)
        o2Shapers<false> (es, hSum, hBase, lSum, lBase, registers, values, clipGain);
    else
        o2Shapers<true> (es, hSum, hBase, lSum, lBase, registers, values, clipGain);

    const FastShelf pre (shelf.emphasisFilter());
    O2Output out { FastShelf (shelf.deEmphasisFilter()), shelf.deEmphasisFilter().loadLanes (stereo),
                   _mm256_set_pd (stereo ? dcState[3] : dcState[2], dcState[2], stereo ? dcState[1] : dcState[0], dcState[0]),
                   _mm256_set1_pd (pole), _mm256_set1_pd (1.0 - pole), _mm256_set1_pd (sineMix), _mm_set1_pd (makeup.current * fade.current),
                   hSum, hBase, lSum, lBase, running ? gain : nullptr, xs, left, right };
    auto emphasis = shelf.emphasisFilter().loadLanes (stereo);
    const int both = std::min (n, nextN);
    for (int i = 0; i < both; ++i)
    {
        out.step (i);
        const __m128d x = nextRight != nullptr ? _mm_set_pd (nextRight[i], nextLeft[i]) : _mm_set1_pd (nextLeft[i]);
        _mm_store_pd (nextXs + 2 * i, x);
        _mm_store_pd (nextEs + 2 * i, pre.step (x, emphasis));
    }
    for (int i = both; i < n; ++i)
        out.step (i);
    if (nextN > both)
        emphasise (pre, emphasis, nextLeft + both, nextRight != nullptr ? nextRight + both : nullptr, nextN - both,
                   nextXs + 2 * both, nextEs + 2 * both);
    shelf.emphasisFilter().storeLanes (emphasis, stereo);
    shelf.deEmphasisFilter().storeLanes (out.deEmphasis, stereo);
    storeDcStates (dcState, _mm256_castpd256_pd128 (out.states), _mm256_extractf128_pd (out.states, 1), stereo);
}
#endif

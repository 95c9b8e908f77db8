// The O2 stage's AVX2 kernels with FMA (see O2Kernels.h) and the stage's four-lane path that runs
// on them.
#include "engine/simd/O2Kernels.h"

#include "engine/dsp/Shapers.h"
#include "engine/simd/ShapersAvx2.h"
#include "engine/simd/Sse2.h"
#include "engine/simd/WideTarget.h"
#include "engine/stages/O2Stage.h"

#include <algorithm>
#include <type_traits>

#if Z47_X86
Z47_WIDE_BEGIN (Z47_WIDE_AVX2_FMA)
namespace
{
namespace lanes
{
#define Z47_LANES_WIDTH 256
#define Z47_LANES_FMA 1
#include "engine/simd/WideLanes.h"
namespace shaperLanes = shapers::avx2;
#include "engine/simd/O2Lanes.h"
} // namespace lanes
} // namespace

void o2Kernels::o2ShapersAvx2 (bool settled, const double* es, double* hSum, double* hBase, double* lSum, double* lBase,
                               int registers, const O2Lanes& values, double clipGain) noexcept
{
    if (settled && values.constantSumClip > 0.0 && values.constantClip > 0.0)
        lanes::o2Shapers<__m256d, true, true> (es, hSum, hBase, lSum, lBase, registers, values, clipGain);
    else if (settled)
        lanes::o2Shapers<__m256d, true> (es, hSum, hBase, lSum, lBase, registers, values, clipGain);
    else
        lanes::o2Shapers<__m256d, false> (es, hSum, hBase, lSum, lBase, registers, values, clipGain);
}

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

    [[gnu::always_inline]] explicit FastShelf (const ShelfEmphasisPair::Biquad& f) noexcept
        : b0 (_mm_set1_pd (f.b0)), c1 (_mm_set1_pd (f.b1 - f.a1 * f.b0)), c2 (_mm_set1_pd (f.b2 - f.a2 * f.b0)),
          minusA1 (_mm_set1_pd (-f.a1)), minusA2 (_mm_set1_pd (-f.a2))
    {
    }

    [[gnu::always_inline]] __m128d step (__m128d x, ShelfEmphasisPair::Biquad::Lanes& z) const noexcept
    {
        const __m128d y = _mm_fmadd_pd (b0, x, z.z1);
        const __m128d s1 = _mm_fmadd_pd (minusA1, z.z1, _mm_fmadd_pd (c1, x, z.z2));
        z.z2 = _mm_fmadd_pd (minusA2, z.z1, _mm_mul_pd (c2, x));
        z.z1 = s1;
        return y;
    }
};

// The emphasis shelf over n samples: the input pairs to xs, the emphasised ones to es.
void emphasise (const FastShelf& pre, ShelfEmphasisPair::Biquad::Lanes& emphasis, const double* left,
                const double* right, int n, double* xs, double* es) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const __m128d x = right != nullptr ? _mm_set_pd (right[i], left[i]) : _mm_set1_pd (left[i]);
        _mm_store_pd (xs + 2 * i, x);
        _mm_store_pd (es + 2 * i, pre.step (x, emphasis));
    }
}

constexpr int o2Lanes = 2 * o2Kernels::o2Chunk + 8 * o2Kernels::o2Group; // a chunk's lanes and the padding of its last group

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

    // Stereo: both lanes to the channels, else the left alone; Running: the gains per lane.
    template <bool Stereo, bool Running>
    [[gnu::always_inline]] __m128d step (int i) noexcept
    {
        // Both paths at once: the states, then (h - state) sineMix + linear.
        const __m256d h = _mm256_set_m128d (_mm_load_pd (hBase + 2 * i), _mm_load_pd (hSum + 2 * i));
        const __m256d l = _mm256_set_m128d (_mm_load_pd (lBase + 2 * i), _mm_load_pd (lSum + 2 * i));
        states = _mm256_add_pd (unfused (_mm256_mul_pd (q, h)), unfused (_mm256_mul_pd (p, states)));
        const __m256d paths = _mm256_add_pd (unfused (_mm256_mul_pd (_mm256_sub_pd (h, states), sineGain)), l);
        const __m128d d = post.step (_mm_sub_pd (_mm256_castpd256_pd128 (paths), _mm256_extractf128_pd (paths, 1)), deEmphasis);
        const __m128d y = _mm_fmadd_pd (d, Running ? _mm_load_pd (gains + 2 * i) : settledGain, _mm_load_pd (xs + 2 * i));
        _mm_storel_pd (left + i, y);
        if (Stereo)
            _mm_storeh_pd (right + i, y);
        return y;
    }
};

static_assert (o2Kernels::o2Chunk == dynamicsKernels::SeriesTap::chunk);

// A series tap's followers over a chunk, both stages in one register (see SeriesTap): each lane
// steps as the pair's two-lane follower does, bit for bit (the product rounds before the sum).
struct TapFollowers
{
    __m256d state, attack, release, kneeStart, over;
    double *first = nullptr, *second = nullptr; // the chunk's envelope pairs

    TapFollowers() = default;
    [[gnu::always_inline]] TapFollowers (const dynamicsKernels::SeriesTap& tap, int offset) noexcept
        : state (_mm256_load_pd (tap.state)), attack (_mm256_load_pd (tap.attack)), release (_mm256_load_pd (tap.release)),
          kneeStart (_mm256_load_pd (tap.kneeStart)), over (_mm256_setzero_pd()),
          first (tap.envelopes[0] + 2 * offset), second (tap.envelopes[1] + 2 * offset)
    {
        _mm_storeu_pd (tap.secondStates + 2 * (offset / dynamicsKernels::SeriesTap::chunk), _mm256_extractf128_pd (state, 1));
    }

    // y: the sample pair as the pass stored it (the left one twice for mono).
    [[gnu::always_inline]] void step (__m128d y, int i) noexcept
    {
        const __m256d level = _mm256_andnot_pd (_mm256_set1_pd (-0.0), _mm256_set_m128d (y, y));
        const __m256d k = _mm256_blendv_pd (release, attack, _mm256_cmp_pd (level, state, _CMP_GT_OQ));
        state = _mm256_add_pd (level, unfused (_mm256_mul_pd (k, _mm256_sub_pd (state, level))));
        _mm_storeu_pd (first + 2 * i, _mm256_castpd256_pd128 (state));
        _mm_storeu_pd (second + 2 * i, _mm256_extractf128_pd (state, 1));
        over = _mm256_or_pd (over, _mm256_cmp_pd (state, kneeStart, _CMP_NLE_UQ));
    }

    [[gnu::always_inline]] void finish (dynamicsKernels::SeriesTap& tap, int offset) noexcept
    {
        _mm256_store_pd (tap.state, state);
        tap.over[offset / dynamicsKernels::SeriesTap::chunk] = _mm256_movemask_pd (over);
    }
};

// The output pass of a chunk's n samples with the emphasis of the next chunk's nextN samples in
// the same loop, and with Tapped the tap's followers stepping on each output sample.
template <bool Stereo, bool Running, bool Tapped>
void outputAndEmphasise (O2Output& out, const FastShelf& pre, ShelfEmphasisPair::Biquad::Lanes& emphasis, int n,
                         const double* nextLeft, const double* nextRight, int nextN, double* nextXs, double* nextEs,
                         TapFollowers* followers) noexcept
{
    // The followers in locals, so that their states stay in registers across the loop.
    TapFollowers f = Tapped ? *followers : TapFollowers {};
    const auto output = [&] (int i) __attribute__ ((always_inline)) {
        const __m128d y = out.step<Stereo, Running> (i);
        if constexpr (Tapped)
            f.step (y, i);
    };
    const int both = std::min (n, nextN);
    for (int i = 0; i < both; ++i)
    {
        output (i);
        const __m128d x = Stereo ? _mm_set_pd (nextRight[i], nextLeft[i]) : _mm_set1_pd (nextLeft[i]);
        _mm_store_pd (nextXs + 2 * i, x);
        _mm_store_pd (nextEs + 2 * i, pre.step (x, emphasis));
    }
    for (int i = both; i < n; ++i)
        output (i);
    if (nextN > both)
        emphasise (pre, emphasis, nextLeft + both, Stereo ? nextRight + both : nullptr, nextN - both, nextXs + 2 * both,
                   nextEs + 2 * both);
    if constexpr (Tapped)
        *followers = f;
}
} // namespace

// Chunk by chunk, the emphasis of the next chunk running in the loop of this one's recursions
// (their chains are independent, so their latencies overlap).
void O2Stage::processAvx2 (double* left, double* right, int numSamples, dynamicsKernels::SeriesTap* tap) noexcept
{
    if (tap != nullptr && numSamples > tap->capacity)
        tap = nullptr;
    alignas (32) double xsA[o2Lanes], esA[o2Lanes], xsB[o2Lanes], esB[o2Lanes];
    double *xs = xsA, *es = esA, *nextXs = xsB, *nextEs = esB;
    {
        const FastShelf pre (shelf.emphasisFilter());
        auto emphasis = shelf.emphasisFilter().loadLanes (right != nullptr);
        emphasise (pre, emphasis, left, right, std::min (o2Kernels::o2Chunk, numSamples), xs, es);
        shelf.emphasisFilter().storeLanes (emphasis, right != nullptr);
    }
    for (int offset = 0; offset < numSamples; offset += o2Kernels::o2Chunk)
    {
        const int n = std::min (o2Kernels::o2Chunk, numSamples - offset);
        const int next = offset + o2Kernels::o2Chunk;
        const int nextN = std::max (0, std::min (o2Kernels::o2Chunk, numSamples - next));
        processChunkAvx2 (left + offset, right != nullptr ? right + offset : nullptr, n, xs, es, nextN > 0 ? left + next : nullptr,
                          right != nullptr && nextN > 0 ? right + next : nullptr, nextN, nextXs, nextEs, tap, offset);
        std::swap (xs, nextXs);
        std::swap (es, nextEs);
    }
    if (tap != nullptr)
        tap->filled = true;
}

// Four lanes: two samples of both channels to a register, the same arithmetic for every sample
// whatever its neighbours. The emphasis shelf has run (xs, es); then the memoryless clip stages and
// sine chains, then the DC one-poles and the de-emphasis shelf with the output, alongside the
// emphasis of the next nextN samples.
void O2Stage::processChunkAvx2 (double* left, double* right, int n, const double* xs, double* es,
                                const double* nextLeft, const double* nextRight, int nextN,
                                double* nextXs, double* nextEs, dynamicsKernels::SeriesTap* tap, int offset) noexcept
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
    const int group = use512 ? 2 * o2Kernels::o2Group : o2Kernels::o2Group; // four-lane registers to a pass group
    const int registers = ((n + 1) / 2 + group - 1) / group * group;
    for (int i = 2 * n; i < 4 * registers; ++i) // pad the last group
        sumClip[i] = sumSine[i] = clip[i] = sine[i] = gain[i] = es[i] = 0.0;

    const o2Kernels::O2Lanes values { sumClip, sumSine, clip, sine,
                           std::min (clipAmount.current + o2Amount.current, 1.0),
                           std::min (sineAmount.current + o2Amount.current, 1.0), clipAmount.current, sineAmount.current };
    if (use512)
        o2Kernels::o2ShapersAvx512 (! running, es, hSum, hBase, lSum, lBase, registers, values, clipGain);
    else
        o2Kernels::o2ShapersAvx2 (! running, es, hSum, hBase, lSum, lBase, registers, values, clipGain);

    const FastShelf pre (shelf.emphasisFilter());
    O2Output out { FastShelf (shelf.deEmphasisFilter()), shelf.deEmphasisFilter().loadLanes (stereo),
                   _mm256_set_pd (stereo ? dcState[3] : dcState[2], dcState[2], stereo ? dcState[1] : dcState[0], dcState[0]),
                   _mm256_set1_pd (pole), _mm256_set1_pd (1.0 - pole), _mm256_set1_pd (sineMix), _mm_set1_pd (makeup.current * fade.current),
                   hSum, hBase, lSum, lBase, running ? gain : nullptr, xs, left, right };
    auto emphasis = shelf.emphasisFilter().loadLanes (stereo);
    const auto run = [&] (auto stereoTag, auto runningTag, auto tappedTag, TapFollowers* followers) {
        outputAndEmphasise<decltype (stereoTag)::value, decltype (runningTag)::value, decltype (tappedTag)::value> (
            out, pre, emphasis, n, nextLeft, nextRight, nextN, nextXs, nextEs, followers);
    };
    const auto pick = [&] (auto tappedTag, TapFollowers* followers) {
        using yes = std::true_type;
        using no = std::false_type;
        if (stereo && running)
            run (yes(), yes(), tappedTag, followers);
        else if (stereo)
            run (yes(), no(), tappedTag, followers);
        else if (running)
            run (no(), yes(), tappedTag, followers);
        else
            run (no(), no(), tappedTag, followers);
    };
    if (tap != nullptr)
    {
        TapFollowers followers (*tap, offset);
        pick (std::true_type(), &followers);
        followers.finish (*tap, offset);
    }
    else
        pick (std::false_type(), nullptr);
    shelf.emphasisFilter().storeLanes (emphasis, stereo);
    shelf.deEmphasisFilter().storeLanes (out.deEmphasis, stereo);
    o2Kernels::storeDcStates (dcState, _mm256_castpd256_pd128 (out.states), _mm256_extractf128_pd (out.states, 1), stereo);
}
Z47_WIDE_END
#endif

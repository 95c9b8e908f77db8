#pragma once

#include "engine/dsp/IirFilter.h"
#include "engine/simd/Sse2.h"

#include <array>

class SidechainHighPass;

// The detector's two-pole high-pass and the two-lane filters after it (up to four), both
// channels in one register, over one block: begun by SidechainHighPass::beginRun, stepped in
// pieces of any length, finished once. Their recursion is latency-bound, so a pass with idle
// issue slots (the side upsampler's fused kernel) may step it a sample at a time inside its own
// loop; the pieces do not change the samples. Every product rounds on its own (IirFilter::Lanes), so
// the steps give the same bits inlined into code compiled with fused multiply-adds.
struct SidechainFilterRun
{
    static constexpr int longestChain = 4;

    // The state-variable high-pass (see SidechainHighPass).
    struct TwoPole
    {
        __m128d g, h, gr, s1, s2;

        [[gnu::always_inline]] static __m128d product (__m128d a, __m128d b) noexcept
        {
            return IirFilter::Lanes::product (a, b);
        }

        [[gnu::always_inline]] __m128d step (__m128d x) noexcept
        {
            const __m128d yHP = product (h, _mm_sub_pd (_mm_sub_pd (x, product (s1, gr)), s2));
            const __m128d hpG = product (yHP, g);
            const __m128d yBP = _mm_add_pd (hpG, s1);
            s1 = _mm_add_pd (hpG, yBP);
            const __m128d bpG = product (yBP, g);
            const __m128d yLP = _mm_add_pd (bpG, s2);
            s2 = _mm_add_pd (bpG, yLP);
            return yHP;
        }
    };

    TwoPole pole;
    std::array<IirFilter::Lanes, longestChain> lanes;
    IirFilter* chain[longestChain] {};
    int count = 0; // filters after the high-pass
    const double* fromLeft = nullptr;
    const double* fromRight = nullptr;
    double* left = nullptr;
    double* right = nullptr;
    int length = 0; // samples of the block
    int done = 0;   // samples stepped so far
    SidechainHighPass* owner = nullptr;

    // The run's state in locals, with `filters` the count: the outputs' stores could alias the
    // run's members, so a loop keeps it here and stores it back once.
    template <int filters>
    struct Local
    {
        TwoPole pole;
        std::array<IirFilter::Lanes, (size_t) filters + 1> lanes; // one spare: no empty array
        const double* fromLeft;
        const double* fromRight;
        double* left;
        double* right;
        int done;

        [[gnu::always_inline]] explicit Local (const SidechainFilterRun& run) noexcept
            : pole (run.pole), fromLeft (run.fromLeft), fromRight (run.fromRight), left (run.left), right (run.right),
              done (run.done)
        {
            for (int k = 0; k < filters; ++k)
                lanes[(size_t) k] = run.lanes[(size_t) k];
        }

        // One sample (the caller keeps done below the block's length).
        [[gnu::always_inline]] void step() noexcept
        {
            __m128d y = pole.step (_mm_loadh_pd (_mm_load_sd (fromLeft + done), fromRight + done));
            for (int k = 0; k < filters; ++k)
                y = lanes[(size_t) k].step (y);
            _mm_storel_pd (left + done, y);
            _mm_storeh_pd (right + done, y);
            ++done;
        }

        [[gnu::always_inline]] void storeTo (SidechainFilterRun& run) const noexcept
        {
            run.pole.s1 = pole.s1;
            run.pole.s2 = pole.s2;
            for (int k = 0; k < filters; ++k)
            {
                run.lanes[(size_t) k].s1 = lanes[(size_t) k].s1;
                run.lanes[(size_t) k].s2 = lanes[(size_t) k].s2;
            }
            run.done = done;
        }
    };

    // Steps the samples up to target (cut to the block), with `filters` the count.
    template <int filters>
    [[gnu::always_inline]] void stepTo (int target) noexcept
    {
        const int end = target < length ? target : length;
        if (done >= end)
            return;
        Local<filters> local (*this);
        while (local.done < end)
            local.step();
        local.storeTo (*this);
    }

    void stepTo (int target) noexcept
    {
        switch (count)
        {
            case 0: stepTo<0> (target); break;
            case 1: stepTo<1> (target); break;
            case 2: stepTo<2> (target); break;
            case 3: stepTo<3> (target); break;
            default: stepTo<4> (target); break;
        }
    }

    // Steps the rest and stores the state back into the filters. Once per run.
    void finish() noexcept;
};

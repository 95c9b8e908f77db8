// The followers' quiet stretch of the per-sample path (DynamicsProcessor::envelopeLoop), written
// once for the two-lane code and for the AVX2 kernel that works the static curve out behind it:
// both followers in the lanes of one register while neither channel's step can differ from the
// last one, each lane stepping exactly as ballistics.process(). Stops before the first sample
// whose envelope leaves its certain range or, with an attack time pending, whose follower
// attacks; that sample is left to the per-channel code. Returns the index it stopped at. After
// each sample it calls job (i + 1), i + 1 envelopes being final. Included inside a namespace (and
// target) of the includer's, after DynamicsBlockParts.h. No include guard.

template <int channels, bool meanSquare, bool pending, class Job>
[[gnu::always_inline]] inline int quietRunWith (const double* det0, const double* det1, int i, int count, double* env,
                                                double attack, double release, const double* low, const double* high,
                                                double* envelopes, Job&& job) noexcept
{
    using dynamicsBlock::select;
    const auto other = channels > 1 ? 1 : 0;
    auto s = _mm_set_pd (env[other], env[0]);
    const auto lowV = _mm_set_pd (low[other], low[0]), highV = _mm_set_pd (high[other], high[0]);
    const auto attackV = _mm_set1_pd (attack), releaseV = _mm_set1_pd (release);
    for (; i < count; ++i)
    {
        const auto x = channels > 1 ? _mm_set_pd (det1[i], det0[i]) : _mm_set1_pd (det0[i]);
        const auto in = meanSquare ? _mm_mul_pd (x, x) : fastmath::detail::absolute (x);
        const auto attacking = _mm_cmpgt_pd (in, s);
        if (pending && _mm_movemask_pd (attacking) != 0)
            break;
        const auto next = _mm_add_pd (in, _mm_mul_pd (select (attacking, attackV, releaseV), _mm_sub_pd (s, in)));
        const auto e = meanSquare ? _mm_sqrt_pd (next) : next;
        if (_mm_movemask_pd (_mm_and_pd (_mm_cmpgt_pd (e, lowV), _mm_cmplt_pd (e, highV))) != 3)
            break;
        _mm_storeu_pd (envelopes + 2 * i, e);
        s = next;
        job (i + 1);
    }
    dynamicsBlock::keepFollowers (s, env, channels);
    return i;
}

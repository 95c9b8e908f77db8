#pragma once

#include "engine/chain/Transport.h"
#include "engine/dsp/DynamicsProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

// The main compressor step of the oversampled core, around the engine's DynamicsProcessor:
// AUTO frames aligned to the song position, GROOVE drift time, stereo link with its 30 ms glide,
// the per-sample MOD hook and the gain-reduction meter.
//
// Per chunk, at the oversampled rate, the engine calls
//     grPublished.exchange (stage.process (dynamics, main0, main1, det0, det1, n, settings,
//                                          transport, modHook));
//     grLimitLit = stage.getLimitLit();
// main1 is null on a mono bus; det1 may be null (det0 is then used for both). modHook is called
// per channel and sample after the gain, as y = modHook (x, reductionDb, channel) with the
// sample's reduction as a positive dB value; pass nothing (or NoModHook) while MOD is off.
class CompressorStage
{
public:
    struct Settings
    {
        bool autoAttack = false;   // "autoat" != 0
        bool autoRelease = false;  // "autorl" != 0
        bool link = false;         // "link" on
        double linkPercent = 0.0;  // "qv_z47_linkper", 0..100
    };

    struct NoModHook
    {
        double operator() (double x, double, int) const noexcept { return x; }
    };

    // baseRate: the host rate; the stage runs at baseRate x oversamplingFactor. Sizes every
    // working array for largestBlock x oversamplingFactor samples and two channels.
    void prepare (double baseRate, int largestBlock, int oversamplingFactor);

    // Link jumps to its target (and snaps on the next call), the AUTO scratch and the meter clear.
    void reset() noexcept;
    void resetMeter() noexcept;

    // A call given in consecutive pieces (each at most the capacity): the first piece begins it,
    // the last one finishes the meter and the read-outs, so the samples, gains and state are those
    // of the whole call. offset is the piece's first sample within the call.
    struct Piece
    {
        int offset = 0;
        bool first = true, last = true;
        bool whole = true; // a call of its own
    };

    // Returns the meter value to publish (positive dB). A call with no samples changes nothing.
    template <typename ModHook = NoModHook>
    float process (DynamicsProcessor& dynamics, double* main0, double* main1, const double* det0,
                   const double* det1, int n, const Settings& settings, const TransportRecord& transport,
                   ModHook&& modHook = {}) noexcept
    {
        return processPiece (dynamics, main0, main1, det0, det1, n, settings, transport, Piece {}, modHook);
    }

    // One piece of a call; the meter value it returns is the call's on the last piece.
    template <typename ModHook = NoModHook>
    float processPiece (DynamicsProcessor& dynamics, double* main0, double* main1, const double* det0,
                        const double* det1, int n, const Settings& settings, const TransportRecord& transport,
                        const Piece& piece, ModHook&& modHook = {}) noexcept
    {
        if (n <= 0 || capacity <= 0 || main0 == nullptr || det0 == nullptr)
            return (float) grMeter.getCurrentValue();

        // A right channel that the processor was not prepared for is left as it is.
        const int channels = std::min (main1 != nullptr ? 2 : 1, dynamics.ballistics.getNumChannels());
        if (det1 == nullptr)
            det1 = det0;

        if (piece.whole || piece.first)
            begin (dynamics, settings, transport, channels);

        // A piece keeps its gains at its place in the call, so the last one sums them all in the
        // order of the whole call.
        const int at = piece.whole ? 0 : piece.offset;
        double* mains[2] = { main0, main1 };
        double sum = 0.0;
        // A whole call beyond the capacity sums slice by slice; otherwise the gains of the call
        // are all at hand at the end.
        const auto sumInSlices = piece.whole && n > capacity;
        for (int offset = 0; offset < n; offset += capacity)
        {
            const auto length = std::min (capacity, n - offset);
            computeGains (dynamics, det0 + offset, det1 + offset, piece.offset + offset, at, length, channels,
                          transport, piece.whole || piece.last);

            for (int c = 0; c < channels; ++c)
            {
                auto* out = mains[c] + offset;
                const auto* g = gains[(size_t) c].data() + at;
                const auto* gDb = gainsDb[(size_t) c].data() + at;
                if constexpr (std::is_same_v<std::decay_t<ModHook>, NoModHook>)
                {
                    // Without a hook the gains apply in a loop of their own, the sum in another.
                    for (int i = 0; i < length; ++i)
                        out[i] *= (double) g[i];
                    if (sumInSlices)
                        for (int i = 0; i < length; ++i)
                            sum += (double) gDb[i];
                }
                else
                {
                    for (int i = 0; i < length; ++i)
                    {
                        out[i] = modHook (out[i] * (double) g[i], -(double) gDb[i], c);
                        if (sumInSlices)
                            sum += (double) gDb[i];
                    }
                }
            }
        }

        if (sumInSlices)
            return finishMeter (sum, channels, n);
        if (piece.whole)
            return finishMeter (sumInOrder (gainsDb[0].data(), channels > 1 ? gainsDb[1].data() : nullptr, n),
                                channels, n);
        if (! piece.last)
            return (float) grMeter.getCurrentValue();

        const int total = piece.offset + n;
        return finishMeter (sumInOrder (gainsDb[0].data(), channels > 1 ? gainsDb[1].data() : nullptr, total),
                            channels, total);
    }

    // The double sum of a's count values and then b's (if not null), added one after another from
    // 0. Where every partial sum is certainly exact in any order it takes them four at a time.
    static double sumInOrder (const float* a, const float* b, int count) noexcept;

    // Per-sample results of the last slice processed (at most largestBlock x factor samples):
    // gains and gain changes in dB (0 or negative), single precision, after the link. A piece's
    // start at its offset within the call.
    const float* getGains (int channel) const noexcept { return gains[(size_t) channel].data(); }
    const float* getGainsDb (int channel) const noexcept { return gainsDb[(size_t) channel].data(); }

    int getLimitLit() const noexcept { return limitLit; }
    double getMeterValue() const noexcept { return grMeter.getCurrentValue(); }
    double getLinkAmount() const noexcept { return linkAmount.getCurrentValue(); }
    bool isLinkActive() const noexcept { return linkActive; }
    int getCapacity() const noexcept { return capacity; }

private:
    void begin (DynamicsProcessor& dynamics, const Settings& settings, const TransportRecord& transport,
                int channels) noexcept;
    // offset: the first sample within the call (GROOVE time); at: where the gains go; finish: the
    // read-outs from the last sample.
    void computeGains (DynamicsProcessor& dynamics, const double* det0, const double* det1, int offset, int at,
                       int length, int channels, const TransportRecord& transport, bool finish) noexcept;
    void computeGainsReference (DynamicsProcessor& dynamics, const double* det0, const double* det1, int offset,
                                int at, int length, int channels, const TransportRecord& transport) noexcept;
    void applyLink (int at, int length) noexcept;
    void applyLinkReference (int at, int length) noexcept;
    float finishMeter (double sum, int channels, int n) noexcept;

    std::vector<double> scratch;    // mean detector for AUTO
    std::vector<double> envelopes;  // the block path's follower output, two per sample
    std::vector<float> gains[2];
    std::vector<float> gainsDb[2];
    int capacity = 0;
    int factor = 1;
    int limitLit = 0;
    bool reference = false;
    bool avx2 = false;   // the link's gains with AVX2, chosen in prepare
    bool avx512 = false; // or with AVX-512
    bool linkActive = false;
    bool linkSnap = true;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> linkAmount;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> grMeter;
};

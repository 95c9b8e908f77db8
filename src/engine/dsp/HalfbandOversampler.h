#pragma once

#include "engine/dsp/HalfbandPhaseFilter.h"
#include "engine/dsp/TransformerCore.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Oversampling factor of the core for a host rate: 4 below 50 kHz, 2 below 100 kHz, else 1;
// ECO halves it (2 below 50 kHz, else 1).
int oversamplingFactorFor (double sampleRate, bool eco) noexcept;

// Latency in base-rate samples of the filters at a factor: 1 -> 0, 2 -> 99, 4 -> 123, 8 -> 129.
int oversamplingStageLatency (int factor) noexcept;

// Latency the host sees. ECO keeps the full-rate latency unless true latency is on.
int oversamplingLatencyFor (double sampleRate, bool eco, bool trueLatency) noexcept;

// A non-owning reference to a block callback of the oversampled core:
// (channel 0, channel 1 or null on a mono bus, side channel 0, side channel 1, sample count).
// Bound once when the owner prepares; calling it neither allocates nor locks.
class CoreCallback
{
public:
    using Function = void (*) (void* context, double*, double*, const double*, const double*, int);

    CoreCallback() noexcept = default;
    CoreCallback (Function f, void* c) noexcept : function (f), context (c) {}

    // Binds a member function of an object that outlives the callback.
    template <auto Method, typename Owner>
    static CoreCallback bind (Owner& owner) noexcept
    {
        return { [] (void* c, double* l, double* r, const double* sl, const double* sr, int n)
                 { (static_cast<Owner*> (c)->*Method) (l, r, sl, sr, n); },
                 &owner };
    }

    // Refers to any callable object that outlives the callback.
    template <typename Callable>
    static CoreCallback refer (Callable& callable) noexcept
    {
        return { [] (void* c, double* l, double* r, const double* sl, const double* sr, int n)
                 { (*static_cast<Callable*> (c)) (l, r, sl, sr, n); },
                 &callable };
    }

    explicit operator bool() const noexcept { return function != nullptr; }

    void operator() (double* l, double* r, const double* sl, const double* sr, int n) const noexcept
    {
        if (function != nullptr)
            function (context, l, r, sl, sr, n);
    }

private:
    Function function = nullptr;
    void* context = nullptr;
};

// The main path of the oversampled core: up by the factor through cascaded half-band stages,
// the input transformer, callback A, the output transformer, callback B, and down again,
// followed by an alignment delay.
class HalfbandOversampler
{
public:
    static constexpr int upTaps[3] = { 199, 97, 49 };
    static constexpr double kaiserBeta = 10.0;
    static constexpr int warmUpRounds = 512;

    HalfbandOversampler() = default;

    void prepare (double sampleRate, int largestBlock, int factor, int extraDelay);
    void reset() noexcept;

    // Settles every filter on the constants x0, x1 as if they had always been the input.
    void warmUp (double x0, double x1) noexcept;

    // Callback A runs after the input transformer with the detector signal, callback B after the
    // output transformer with the dry signal.
    void setCallbacks (CoreCallback afterInput, CoreCallback afterOutput) noexcept;
    void setSideSignals (const double* detector0, const double* detector1, const double* dry0,
                         const double* dry1) noexcept;

    // in1 null: mono bus (out1 still receives a second channel and must hold n samples).
    // Input and output may be the same arrays. Returns the number of samples processed, which
    // is n cut to the prepared largest block.
    // upsampled0/1, where given, hold what the up stages would make of in0, in1 (factor x n
    // samples each, from an up cascade of the same design whose state is theirs): the up stages
    // are skipped, and their state is left behind (takeUpState brings it back). Only where
    // upsamplesInBlocks() holds.
    int process (const double* in0, const double* in1, double* out0, double* out1, int n,
                 const double* upsampled0 = nullptr, const double* upsampled1 = nullptr) noexcept;

    // Whether process takes its up stages block by block now (as a SideUpsampler does).
    bool upsamplesInBlocks() const noexcept;
    // Where process keeps a channel's upsampled samples (factor x the prepared largest block):
    // upsampled input written here is not copied again.
    double* upsampledBuffer (int channel) noexcept { return oversampled[channel == 0 ? 0 : 1].data(); }
    // Base-rate input samples the state of the up stages depends on, at most.
    static constexpr int upMemory = 256;
    // The up stages take the state of another cascade of the same design: stages[channel][stage]
    // for the stages this factor uses, their windows current.
    void takeUpState (const HalfbandUpStage* const (&stages)[2][2]) noexcept;

    // Callback A may run on consecutive pieces of the core's samples, so that the output
    // transformer of one piece and the input transformer of the next step together:
    //     T.IN (p0), A (p0), [T.OUT (p0) | T.IN (p1)], A (p1), ..., T.OUT (last), B (whole).
    // The owner allows it per process call where callback A gives the same samples and state on
    // consecutive pieces as on the whole; callback A reads the piece it is given from
    // currentPiece(). Only where both transformers run fully faded in; off on a mono bus and on
    // the reference path.
    struct Piece
    {
        int offset = 0; // first sample of the piece within the core's samples of this call
        int total = 0;  // the core's samples of this call
        bool first = true, last = true;
    };
    static constexpr int pieceSamples = 64; // a multiple of the stages' 64-sample chunks
    void allowPieces (bool allowed) noexcept { piecesAllowed = allowed; }
    const Piece& currentPiece() const noexcept { return piece; }

    // Whether allowed calls run in pieces at all (on by default; tests compare both orders).
    static void setPipelining (bool on) noexcept { pipelining.store (on, std::memory_order_relaxed); }
    static bool pipeliningOn() noexcept { return pipelining.load (std::memory_order_relaxed); }
    // Calls run in pieces by every instance so far (diagnostics for the tests).
    static int64_t piecedCalls() noexcept { return piecedCallCount.load (std::memory_order_relaxed); }

    TransformerCore& getInputTransformer() noexcept { return inputTransformer; }
    TransformerCore& getOutputTransformer() noexcept { return outputTransformer; }

    int getFactor() const noexcept { return factor; }
    int getLatency() const noexcept { return latency; }
    int getExtraDelay() const noexcept { return extraDelay; }
    int getCapacity() const noexcept { return capacity; }

private:
    void processCore (double* ch0, double* ch1, int count) noexcept;
    void processCoreInPieces (double* ch0, double* ch1, int count) noexcept;
    int stageCount() const noexcept;
    void upsample (int channel, double x, double* out) noexcept;
    double downsample (int channel, const double* in) noexcept;
    bool onGrid() const noexcept;
    void upsampleBlock (const double* in0, const double* in1, double* os0, double* os1, int n) noexcept;
    void downsampleBlock (const double* os0, const double* os1, double* out0, double* out1, int n) noexcept;
    void warmUpBlock (double x0, double x1, double (&settled)[2]) noexcept;
    void delayAlign (double* out0, double* out1, int n) noexcept;

    TransformerCore inputTransformer, outputTransformer;

    CoreCallback callbackA, callbackB;
    const double* detector[2] = { nullptr, nullptr };
    const double* dry[2] = { nullptr, nullptr };

    std::array<std::array<HalfbandUpStage, 3>, 2> up;
    std::array<std::array<HalfbandDownStage, 3>, 2> down;

    std::vector<double> oversampled[2];

    HalfbandStereoBlock block;

    bool stereo = true;
    bool piecesAllowed = false;
    Piece piece;
    static inline std::atomic<bool> pipelining { true };
    static inline std::atomic<int64_t> piecedCallCount { 0 };

    std::vector<double> delayRing[2];
    int delayPos = 0;

    int factor = 1;
    int latency = 0;
    int extraDelay = 0;
    int capacity = 0; // base-rate samples per process call
    bool warmedUp = false;
};

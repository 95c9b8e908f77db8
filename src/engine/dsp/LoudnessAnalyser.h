#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// The loudness measurement MATCH reads, published under a sequence counter. One writer (the thread
// that runs the engine), any number of readers. Every word is an atomic, so a reader racing the
// writer never reads a torn or undefined value; the counter tells it whether its copy is whole.
struct MatchResult
{
    enum State : int32_t
    {
        none = 0,       // no measurement yet
        restarting = 1, // a new measurement is under way; the values are the last ones
        current = 2     // the values belong to the generation
    };

    // A plain copy of the published record.
    struct Snapshot
    {
        int32_t state = none;
        int32_t generation = 0;
        std::array<double, 4> values {};
    };

    // Writer side. Odd sequence while the record changes.
    void write (int32_t state, int32_t generation, const std::array<double, 4>& values) noexcept;

    // One read attempt: true when the copy is consistent (the same even sequence before and after).
    bool tryRead (Snapshot& out) const noexcept;

    int32_t currentSequence() const noexcept { return sequence.load (std::memory_order_acquire); }

    std::atomic<int32_t> sequence { 0 };
    std::atomic<int32_t> state { none };
    std::atomic<int32_t> generation { 0 };
    std::array<std::atomic<double>, 4> values { 0.0, 0.0, 0.0, 0.0 };
};

// K-weighted loudness of the time-aligned dry signal and of the processed signal, in blocks of
// 100 ms, smoothed twice and published as a MatchResult. The values are sums over a block of
// samples and channels: [0] dry², [1] processed², [2] dry × processed, [3] dry² again.
class LoudnessAnalyser
{
public:
    LoudnessAnalyser();

    // Takes effect at the next prepare (seconds).
    void setLongTimeConstant (double seconds) noexcept { longTimeConstantSeconds = seconds; }

    void prepare (double sampleRate, int largestBlock, int numChannels);
    void reset (int32_t generation) noexcept;
    void restart() noexcept;

    // One chunk: the latency-aligned dry block and the processed block, the same length, and the
    // restart counter the chunk was processed under (a change restarts the measurement).
    void process (const double* const* dry, const double* const* processed, int numChannels, int numSamples,
                  int32_t currentGeneration) noexcept;

    const MatchResult& result() const noexcept { return published; }

    int getBlockLength() const noexcept { return blockLength; }
    int getCapacity() const noexcept { return capacity; }
    int getNumChannels() const noexcept { return channels; }

private:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    // One channel of K-weighting: the high shelf, then the high-pass (transposed direct form II).
    struct Channel
    {
        Biquad pre, highPass;
        double s1 = 0.0, s2 = 0.0, h1 = 0.0, h2 = 0.0;

        double process (double x) noexcept
        {
            const double y = pre.b0 * x + s1;
            s1 = pre.b1 * x - pre.a1 * y + s2;
            s2 = pre.b2 * x - pre.a2 * y;
            const double z = highPass.b0 * y + h1;
            h1 = highPass.b1 * y - highPass.a1 * z + h2;
            h2 = highPass.b2 * y - highPass.a2 * z;
            return z;
        }

        void clear() noexcept { s1 = s2 = h1 = h2 = 0.0; }
    };

    using FilterSet = std::array<Channel, 2>;
    using Sums = std::array<double, 4>;

    enum SetIndex { dryStored = 0, processedSet = 1, dryRunning = 2 };

    void weight (const double* const* input, int numChannels, FilterSet& set, std::vector<double>* output) noexcept;
    void accumulate (const double* const* dry, int numChannels) noexcept;
    // Two channels that fit: both weightings and the sums in one pass, one SSE2 lane per channel.
    void processPair (const double* const* dry, const double* const* processed) noexcept;
    void processPairWide (const double* const* dry, const double* const* processed) noexcept;
    void endBlock() noexcept;
    void publishResult (int32_t state, const Sums& values) noexcept;
    void clearFilters() noexcept;

    double longTimeConstantSeconds = 1.5;
    double sampleRate = 44100.0;
    int channels = 2;
    int capacity = 8192;
    int blockLength = 4410;       // samples, 100 ms
    double shortCoefficient = 0.0;
    double longCoefficient = 0.0;
    int warmupBlocks = 1;
    bool wideLanes = false; // processPair runs both weightings in one 256-bit register (AVX2)

    std::array<FilterSet, 3> filters {};
    std::array<std::vector<double>, 2> dryWeighted;
    std::array<std::vector<double>, 2> processedWeighted;

    int chunkLength = 0;
    bool fits = true;
    int32_t generation = 0;
    int blockPosition = 0;
    Sums blockSums {};
    bool blockIncomplete = false;
    bool invalid = false;
    int skipBlocks = 1;
    bool initialPhase = true;
    Sums initialSums {};
    int initialCount = 0;
    Sums shortValues {};
    Sums longValues {};
    bool hasResult = false;

    MatchResult::Snapshot lastPublished;
    MatchResult published;
};

// The oversampled core run in pieces (the output transformer of one piece stepping together with
// the input transformer of the next) against the plain order: the samples, states and published
// meters must agree bit for bit.
#include "../../../bench/BenchSignals.h"
#include "engine/dsp/ClipMeter.h"
#include "engine/dsp/HalfbandOversampler.h"
#include "engine/EngineFixture.h"
#include "engine/stages/CompressorStage.h"
#include "engine/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
// Turns the pieces off for its lifetime.
struct SequentialCore
{
    // The switch is static and so reaches every oversampler in the process. The destructor sets it
    // to true instead of restoring an earlier value, so two of these must not be nested: the inner
    // one would turn the pieces back on too early.
    SequentialCore() noexcept { HalfbandOversampler::setPipelining (false); }
    ~SequentialCore() { HalfbandOversampler::setPipelining (true); }
};

// Sizes are compared first, so memcmp never reads past the shorter vector. Comparing bytes is
// stricter than ==: 0.0 and -0.0 count as different, while a NaN matches a NaN with the same bits.
template <typename T>
bool sameBits (const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (T) * a.size()) == 0;
}

// Callback A with memory (a one-pole on each channel, and the detector mixed in), so that running
// it in the wrong order or on the wrong samples shows; it records the pieces it was given.
struct RecordingStage
{
    // Not owned; it must be set before the first callback, because apply() asks it which piece is
    // being run.
    HalfbandOversampler* os = nullptr;
    // Carried from piece to piece and from call to call and never cleared here, so each run needs
    // a fresh stage.
    double state[2] = { 0.0, 0.0 };
    std::vector<HalfbandOversampler::Piece> pieces;
    std::vector<int> lengths;

    void apply (double* left, double* right, const double* det0, const double* det1, int n)
    {
        // Read inside the callback, while the oversampler's current piece is the one being handed
        // over. pieces and lengths grow together, so the same index in both describes one
        // callback.
        pieces.push_back (os->currentPiece());
        lengths.push_back (n);
        double* channels[2] = { left, right };
        const double* detectors[2] = { det0, det1 };
        for (int c = 0; c < 2; ++c)
        {
            // A missing channel is skipped and its state stays as it was.
            if (channels[c] == nullptr)
                continue;
            for (int i = 0; i < n; ++i)
            {
                // The state moves before the output is formed, so the result depends on all
                // earlier samples. From state 0 with input 1 and no detector, the state becomes
                // 0.05 and the output 1.5 - 0.4 * 0.05 = 1.48.
                state[c] += 0.05 * (channels[c][i] - state[c]);
                const double d = detectors[c] != nullptr ? detectors[c][i] : 0.0;
                // The detector weighs little but enough to change the bits: a value of 0.5 adds
                // 0.005, so a detector read from the wrong offset shows in the comparison.
                channels[c][i] = 1.5 * channels[c][i] - 0.4 * state[c] + 0.01 * d;
            }
        }
    }
};

struct Output
{
    std::vector<double> left, right;
    std::vector<HalfbandOversampler::Piece> pieces;
    std::vector<int> lengths;
};

struct CoreCase
{
    int factor, block;
    bool stereo;
    int inMode, outMode;
    int switchAt; // block from which the output transformer changes class (fades), -1: never
};

// Renders the same 6000 samples through a fresh oversampler and stage each time, so that two calls
// with the same case differ only in allowPieces.
Output runCore (const CoreCase& c, bool allowPieces)
{
    HalfbandOversampler os;
    RecordingStage stage;
    stage.os = &os;
    os.prepare (48000.0, 512, c.factor, 0);
    // The callback has to work on this very stage, as its recorded pieces are read back after the
    // loop; the stage must therefore stay alive through every process() call.
    os.setCallbacks (CoreCallback::bind<&RecordingStage::apply> (stage), {});
    os.reset();

    constexpr int total = 6000;
    // The fixed seed makes both runs draw identical signals. The order of the draws matters too:
    // inputs first, then detectors.
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    // At the largest factor used, 4, the run makes 24000 core samples; eight per input sample
    // gives 48000, which leaves room for the second detector's start one sample later.
    std::vector<double> in0 (total), in1 (total), det (total * 8);
    for (int i = 0; i < total; ++i)
    {
        // The level changes every 700 samples: 1.5 for samples 0 to 699, 1.0e-6 for 700 to 1399,
        // 0.3 for 1400 to 2099, then 1.5 again.
        const double level = (i / 700) % 3 == 0 ? 1.5 : (i / 700) % 3 == 1 ? 1.0e-6 : 0.3;
        in0[(size_t) i] = level * dist (rng);
        // A separate draw and a small constant offset keep the channels different, so swapping
        // them would show.
        in1[(size_t) i] = level * dist (rng) + 0.02;
    }
    for (auto& d : det)
        d = 0.5 * dist (rng);
    // The second detector is the first one shifted by a single sample, so the two channels get
    // different values from one buffer.
    os.setSideSignals (det.data(), det.data() + 1, nullptr, nullptr);

    Output out;
    out.left.assign (total, 0.0);
    out.right.assign (total, 0.0);
    os.warmUp (in0[0], c.stereo ? in1[0] : in0[0]);
    int b = 0;
    for (int start = 0; start < total; start += c.block, ++b)
    {
        // The last call may be shorter: blocks of 512 leave 368 samples after eleven full calls,
        // and blocks of 77 leave 71 after seventy-seven.
        const int n = std::min (c.block, total - start);
        // From block switchAt on, class 2 becomes 1 and any other class becomes 2; with switchAt
        // at -1 the class stays at outMode.
        const auto outClass = c.switchAt >= 0 && b >= c.switchAt ? (c.outMode == 2 ? 1 : 2) : c.outMode;
        os.getInputTransformer().setMode (c.inMode, transformerSelectionFor (TransformerStage::input, c.inMode).settings);
        // Three blocks after the class change the output transformer is switched off. With outMode
        // 1 and switchAt 20, blocks 0 to 19 use class 1, blocks 20 to 22 class 2, and block 23
        // onwards mode 0, still with the settings looked up for class 2.
        os.getOutputTransformer().setMode (outClass != 0 && c.switchAt >= 0 && b >= c.switchAt + 3 ? 0 : outClass,
                                           transformerSelectionFor (TransformerStage::output, outClass).settings);
        os.allowPieces (allowPieces);
        // In mono the right input is null, but a right output buffer is still passed, and the test
        // compares it as well.
        os.process (in0.data() + start, c.stereo ? in1.data() + start : nullptr, out.left.data() + start,
                    out.right.data() + start, n);
    }
    out.pieces = stage.pieces;
    out.lengths = stage.lengths;
    return out;
}
} // namespace

TEST (CorePieces, OversamplerInPiecesMatchesThePlainOrderBitForBit)
{
    const CoreCase cases[] = {
        { 4, 512, true, 1, 2, -1 }, { 4, 64, true, 1, 2, -1 },  { 4, 77, true, 2, 1, 20 },
        { 2, 33, true, 1, 2, 20 },  { 2, 32, true, 1, 2, 2 },   { 1, 512, true, 2, 2, -1 },
        { 4, 512, true, 0, 2, 3 },  { 4, 64, true, 1, 0, -1 },  { 4, 64, false, 1, 2, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "factor " << c.factor << " block " << c.block << (c.stereo ? " stereo" : " mono")
                                         << " modes " << c.inMode << "/" << c.outMode << " switch " << c.switchAt);
        const auto pieced = runCore (c, true);
        const auto plain = runCore (c, false);
        // Two silent renders would also match bit for bit, so the plain output must carry real
        // signal.
        EXPECT_GT (testsignals::rms (plain.left, 0, (int) plain.left.size()), 0.05);
        EXPECT_TRUE (sameBits (pieced.left, plain.left));
        EXPECT_TRUE (sameBits (pieced.right, plain.right));

        // The pieces cover each call in order, from the first to the last; a mono bus, calls of at
        // most one piece and calls with a transformer off or fading run whole.
        const int count = c.block * c.factor;
        // Uses the nominal block size and the starting modes. The switching cases meet it too,
        // since they need only some calls to run in pieces before the fade begins.
        const bool expectPieces = c.stereo && count > HalfbandOversampler::pieceSamples && c.inMode != 0 && c.outMode != 0;
        // expected is the offset at which the next piece must start, and total is the length of
        // the current call. For example, pieces of 100, 100 and 56 in a call of 256 must have
        // offsets 0, 100 and 200, with last set only when expected reaches 256.
        int expected = 0, total = 0;
        for (size_t k = 0; k < pieced.pieces.size(); ++k)
        {
            const auto& p = pieced.pieces[k];
            if (p.first)
            {
                // A new call may begin only when the one before it was covered completely; for the
                // very first piece this compares 0 with 0.
                EXPECT_EQ (expected, total);
                expected = 0;
                total = p.total;
            }
            EXPECT_EQ (p.offset, expected);
            EXPECT_EQ (p.total, total);
            // A piece that is both first and last is a whole call and may have any length; the
            // limit holds only for calls that were really split.
            if (! (p.first && p.last))
                EXPECT_LE (pieced.lengths[k], HalfbandOversampler::pieceSamples);
            expected += pieced.lengths[k];
            EXPECT_EQ (p.last, expected == total);
        }
        // Only more callbacks are required, not an exact number, because short final calls and
        // calls during or after a switch may run whole.
        if (expectPieces)
            EXPECT_GT (pieced.pieces.size(), plain.pieces.size());
        else
            EXPECT_EQ (pieced.pieces.size(), plain.pieces.size());
        for (const auto& p : plain.pieces)
            EXPECT_TRUE (p.first && p.last && p.offset == 0);
    }
}

namespace
{
// Stereo noise whose level moves between hot, moderate and nearly silent every few hundred samples.
std::vector<double> movingNoise (unsigned seed, int length)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> x ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        // Returns one channel; callers make the second with another seed. Samples 0 to 499 are
        // scaled by 1.5, 500 to 999 by 0.2 and 1000 to 1499 by 1.0e-3, then the pattern repeats.
        const int phase = (i / 500) % 3;
        x[(size_t) i] = (phase == 0 ? 1.5 : phase == 1 ? 0.2 : 1.0e-3) * dist (rng);
    }
    return x;
}

// The lengths a call of n samples is cut into.
std::vector<int> piecesOf (int n)
{
    std::vector<int> lengths;
    // All lengths but the last equal pieceSamples and the last is the remainder, so they add up to
    // n. A length of 2 * pieceSamples + 5 gives two full pieces and one of 5; n of 0 gives an
    // empty list.
    for (int offset = 0; offset < n; offset += HalfbandOversampler::pieceSamples)
        lengths.push_back (std::min (HalfbandOversampler::pieceSamples, n - offset));
    return lengths;
}
} // namespace

TEST (CorePieces, ClipMeterInPiecesMeasuresAsTheWholeBlock)
{
    // block counts oversampled samples: 308 at factor 4 is 77 samples at the host rate.
    constexpr int factor = 4, block = 308, blocks = 40;
    for (bool peakMode : { true, false })
    {
        SCOPED_TRACE (peakMode ? "peak" : "RMS");
        // Index 0 takes whole blocks and index 1 the pieces. Both the pair and the meter carry
        // state between blocks, so sharing either would mix the two runs.
        DynamicsPair pairs[2];
        ClipMeter meters[2];
        for (int k = 0; k < 2; ++k)
        {
            pairs[k].prepare ({ 48000.0 * factor, (juce::uint32) block, 2 });
            pairs[k].setThreshold (-10.0);
            meters[k].prepare (48000.0);
        }
        auto whole0 = movingNoise (3, block * blocks), whole1 = movingNoise (4, block * blocks);
        // Copied before the loop, because the meter's process calls work on the buffers in place.
        auto pieced0 = whole0, pieced1 = whole1;

        for (int b = 0; b < blocks; ++b)
        {
            double* w[2] = { whole0.data() + b * block, whole1.data() + b * block };
            const float amount = meters[0].process (juce::dsp::AudioBlock<double> (w, 2, block), pairs[0], factor, true,
                                                    peakMode);
            float piecedAmount = -1.0f;
            int offset = 0;
            const auto lengths = piecesOf (block);
            for (size_t k = 0; k < lengths.size(); ++k)
            {
                double* p[2] = { pieced0.data() + b * block + offset, pieced1.data() + b * block + offset };
                // Exactly one piece per block is marked first and one last, possibly the same one.
                // Each call overwrites piecedAmount, so the amount compared is the one returned by
                // the last piece.
                piecedAmount = meters[1].processPiece (juce::dsp::AudioBlock<double> (p, 2, (size_t) lengths[k]), pairs[1],
                                                       factor, true, peakMode, k == 0, k + 1 == lengths.size());
                offset += lengths[k];
            }
            ASSERT_EQ (std::memcmp (&amount, &piecedAmount, sizeof (float)), 0) << "block " << b;
            // Value and target are compared after every block, so a failure names the first block
            // where the meters part.
            ASSERT_EQ (meters[0].getValue(), meters[1].getValue()) << "block " << b;
            ASSERT_EQ (meters[0].getTarget(), meters[1].getTarget()) << "block " << b;
        }
        EXPECT_TRUE (sameBits (whole0, pieced0));
        EXPECT_TRUE (sameBits (whole1, pieced1));
        EXPECT_GT (meters[0].getValue() + std::abs (meters[0].getTarget()), 0.0) << "the clipper took nothing";
    }
}

TEST (CorePieces, CompressorInPiecesGivesTheWholeCallsSamplesGainsAndMeter)
{
    constexpr int factor = 4, block = 308, blocks = 40;
    struct Case
    {
        bool link, autoTimes;
    };
    for (const Case& c : { Case { true, false }, Case { false, true }, Case { true, true } })
    {
        SCOPED_TRACE (testing::Message() << "link " << c.link << " AUTO " << c.autoTimes);
        DynamicsProcessor dynamics[2];
        CompressorStage stages[2];
        // Separate processors and stages for the whole and the pieced run, set up identically,
        // since their state carries over from block to block.
        for (int k = 0; k < 2; ++k)
        {
            dynamics[k].prepare ({ 48000.0 * factor, (juce::uint32) (512 * factor), 2 });
            dynamics[k].thresholdDb = -20.0;
            dynamics[k].ratio = 4.0;
            dynamics[k].attackMs = 1.0;
            dynamics[k].releaseMs = 40.0;
            dynamics[k].attackGroove = dynamics[k].releaseGroove = true; // drift time from the sample's place
            dynamics[k].updateCoefficients();
            stages[k].prepare (48000.0, 512, factor);
        }
        const CompressorStage::Settings settings { c.autoTimes, c.autoTimes, c.link, 60.0 };
        auto whole0 = movingNoise (5, block * blocks), whole1 = movingNoise (6, block * blocks);
        // The detectors are copies of the untouched input. The stages rewrite the audio in place,
        // and both runs must be steered by the same signal.
        const auto det0 = whole0, det1 = whole1;
        auto pieced0 = whole0, pieced1 = whole1;

        for (int b = 0; b < blocks; ++b)
        {
            TransportRecord transport;
            // The position counts host samples, so it advances by 308 / 4 = 77 per block: 1000,
            // 1077, 1154 and so on.
            transport.position = 1000 + (int64_t) b * (block / factor);
            transport.sampleRate = 48000.0;
            transport.firstChunk = true;
            const int at = b * block;
            const float gr = stages[0].process (dynamics[0], whole0.data() + at, whole1.data() + at, det0.data() + at,
                                                det1.data() + at, block, settings, transport);
            std::vector<float> wholeDb[2];
            for (int ch = 0; ch < 2; ++ch)
                wholeDb[ch].assign (stages[0].getGainsDb (ch), stages[0].getGainsDb (ch) + block);

            float piecedGr = -1.0f;
            int offset = 0;
            const auto lengths = piecesOf (block);
            for (size_t k = 0; k < lengths.size(); ++k)
            {
                // All pieces of a block share one transport record, whose position is that of the
                // whole call; the offset tells the stage where the piece lies in it. The audio and
                // detector pointers are moved by the same offset.
                const CompressorStage::Piece piece { offset, k == 0, k + 1 == lengths.size(), false };
                piecedGr = stages[1].processPiece (dynamics[1], pieced0.data() + at + offset, pieced1.data() + at + offset,
                                                   det0.data() + at + offset, det1.data() + at + offset, lengths[k],
                                                   settings, transport, piece);
                offset += lengths[k];
            }
            ASSERT_EQ (std::memcmp (&gr, &piecedGr, sizeof (float)), 0) << "block " << b;
            ASSERT_EQ (stages[0].getLimitLit(), stages[1].getLimitLit()) << "block " << b;
            ASSERT_EQ (stages[0].getLinkAmount(), stages[1].getLinkAmount()) << "block " << b;
            // After the last piece the gain buffer must hold the gains of the whole call, not just
            // those of the final piece, so the full block is compared from its start.
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (wholeDb[ch].data(), stages[1].getGainsDb (ch), sizeof (float) * block), 0)
                    << "block " << b << " channel " << ch;
        }
        EXPECT_GT (stages[0].getMeterValue(), 0.5) << "the compressor took nothing";
        EXPECT_TRUE (sameBits (whole0, pieced0));
        EXPECT_TRUE (sameBits (whole1, pieced1));
    }
}

namespace
{
// Per host block: the output and every meter the editor reads.
struct ChainRender
{
    std::vector<double> left, right;
    // A flat list of ten values per block, in the order readMeters pushes them; the test finds the
    // meter with i % 10 and the block with i / 10, so a change to that list must change those
    // numbers too.
    std::vector<float> meters;
};

struct ChainCase
{
    double rate;
    bool eco;
    int block;    // host block
    int prepared; // the block size prepared
    const char* setting;
};

// "switching": typical, with class, EQ, SOUL, MOD, link, drive and clip changes on the way, so the
// fades and glides of the dynamics section and the transformers start and end inside calls.
void applyChanges (PluginProcessor& p, int64_t block)
{
    struct Change
    {
        int64_t block;
        const char* id;
        float value;
    };
    static const Change changes[] = {
        { 8, "ineq1onoff", 0.0f }, { 14, "outclass", 1.0f }, { 20, "soul", 60.0f },   { 26, "outvol", 6.0f },
        { 30, "inclass", 0.0f },   { 34, "modvin", 0.0f },   { 40, "ineq1onoff", 1.0f }, { 44, "inbandsw2", 1.0f },
        { 50, "link", 0.0f },      { 56, "soul", 0.0f },     { 60, "outclass", 0.0f }, { 66, "clipmetermode", 1.0f },
        { 70, "inclass", 2.0f },   { 76, "outvol", -3.0f },  { 80, "modvin", 1.0f },   { 84, "clipposbtn", 4.0f },
    };
    // A change fires only when the block number matches exactly, so this must be called for each
    // block in turn. How many are reached depends on the block size: 0.6 s at 48 kHz in blocks of
    // 512 is 57 blocks, which ends with the change at 56, while blocks of 64 reach them all.
    for (const auto& c : changes)
        if (c.block == block)
        {
            if (p.valueTreeState.getParameter (c.id) != nullptr)
                benchsignals::set (p, c.id, c.value);
            else
                p.currentEngine->dispatchParameter (c.id, c.value); // a setting outside the parameters
        }
}

ChainRender renderChain (const ChainCase& c, double seconds, bool guarded, size_t* allocations = nullptr,
                         size_t* locks = nullptr)
{
    enginetest::Rig rig;
    // Set ahead of prepare(), so the request is already in place when the rig is prepared.
    rig.processor.ecoRequested = c.eco;
    rig.prepare (c.rate, c.prepared);
    const std::string setting = c.setting;
    benchsignals::applySetting (rig.processor, setting == "switching" ? "typical" : setting);

    // Rounded up to whole host blocks, so no short block ends the render: 0.6 s at 48 kHz in
    // blocks of 700 becomes 42 blocks, or 29400 samples.
    const int total = (int) std::ceil (seconds * c.rate / c.block) * c.block;
    juce::AudioBuffer<double> signal (2, total);
    benchsignals::PinkNoise noise (4242u);
    noise.fill (signal, c.rate);
    for (int i = 0; i < total; ++i)
        for (int ch = 0; ch < 2; ++ch)
            signal.setSample (ch, i, signal.getSample (ch, i) * 2.5); // hot enough for the clipper

    ChainRender out;
    auto& engine = rig.engine();
    const auto readMeters = [&out, &engine] {
        for (float m : { engine.grDb(), engine.grLimit(), engine.clipDb(), engine.limiterDb(), engine.rmsDb (0, 0),
                         engine.rmsDb (0, 1), engine.rmsDb (1, 0), engine.rmsDb (1, 1), engine.heldPeakDb (0, 0),
                         engine.heldPeakDb (1, 1) })
            out.meters.push_back (m);
    };
    enginetest::Rig::Options options;
    options.guarded = guarded;
    // Runs ahead of each block, so the meters read here belong to the block before; block 0 has
    // none. They are read before any automation or change is applied, and the read after render()
    // adds the final block.
    options.beforeBlock = [&] (int start) {
        const auto b = start / c.block;
        if (b > 0)
            readMeters();
        if (setting == "worst")
            benchsignals::automate (rig.processor, b);
        if (setting == "switching")
            applyChanges (rig.processor, b);
    };
    const auto rendered = rig.render (signal, c.block, options);
    readMeters();
    if (allocations != nullptr)
        *allocations = rig.allocations;
    if (locks != nullptr)
        *locks = rig.locks;

    out.left.assign (rendered.getReadPointer (0), rendered.getReadPointer (0) + total);
    out.right.assign (rendered.getReadPointer (1), rendered.getReadPointer (1) + total);
    return out;
}

class CorePiecesChain : public ::testing::TestWithParam<ChainCase>
{
};
} // namespace

TEST_P (CorePiecesChain, ChainInPiecesRendersAndMetersExactlyAsThePlainOrder)
{
    const auto c = GetParam();
    constexpr double seconds = 0.6;
    // The counter is static and keeps running, so only differences between readings mean anything.
    const auto before = HalfbandOversampler::piecedCalls();
    const auto pieced = renderChain (c, seconds, false);
    const auto piecedCalls = HalfbandOversampler::piecedCalls() - before;
    ChainRender plain;
    {
        // The scope ends right after the render, so the pieces are back on before the checks;
        // plain is declared outside to outlive it.
        SequentialCore sequential;
        plain = renderChain (c, seconds, false);
    }
    EXPECT_EQ (HalfbandOversampler::piecedCalls() - before, piecedCalls) << "the plain order ran in pieces";

    double peak = 0.0;
    for (double x : plain.left)
        peak = std::max (peak, std::abs (x));
    ASSERT_GT (peak, 1.0e-3) << "the chain passed no signal";

    EXPECT_TRUE (sameBits (pieced.left, plain.left));
    EXPECT_TRUE (sameBits (pieced.right, plain.right));
    // Stops the test on a size mismatch, as the loop below indexes both lists with one counter.
    ASSERT_EQ (pieced.meters.size(), plain.meters.size());
    for (size_t i = 0; i < plain.meters.size(); ++i)
        ASSERT_EQ (std::memcmp (&pieced.meters[i], &plain.meters[i], sizeof (float)), 0)
            << "meter " << i % 10 << " after block " << i / 10 << ": " << pieced.meters[i] << " against "
            << plain.meters[i];

    // With both transformers on, calls longer than a piece ran in pieces for most of the render;
    // with both off (the default setting) none did.
    const int64_t calls = (int64_t) (seconds * c.rate / c.block);
    // The oversampling factor expected for the rate and mode: at 48 kHz 4, or 2 in eco; at 96 kHz
    // 2, or 1 in eco.
    const int factor = c.eco ? (c.rate < 50000.0 ? 2 : 1) : (c.rate < 50000.0 ? 4 : 2);
    const std::string setting = c.setting;
    if (setting == "default")
        EXPECT_EQ (piecedCalls, 0);
    // (the worst setting's automation runs 64-sample blocks in chunks of half a block)
    else if ((setting == "typical" || (setting == "worst" && c.block > 64))
             && c.block * factor > HalfbandOversampler::pieceSamples && c.block <= c.prepared)
        EXPECT_GT (piecedCalls, calls / 3);
}

// The rates lie on both sides of the 50 kHz limit used for the expected factor, and one case sends
// blocks of 700 to a chain prepared for 512.
INSTANTIATE_TEST_SUITE_P (BenchSettings, CorePiecesChain,
                          ::testing::Values (ChainCase { 48000.0, false, 512, 512, "default" },
                                             ChainCase { 48000.0, false, 512, 512, "typical" },
                                             ChainCase { 48000.0, true, 512, 512, "typical" },
                                             ChainCase { 48000.0, false, 64, 64, "typical" },
                                             ChainCase { 48000.0, true, 64, 64, "typical" },
                                             ChainCase { 44100.0, false, 77, 77, "typical" },
                                             ChainCase { 96000.0, false, 512, 512, "typical" },
                                             ChainCase { 96000.0, true, 512, 512, "typical" },
                                             ChainCase { 48000.0, false, 700, 512, "typical" },
                                             ChainCase { 48000.0, false, 512, 512, "worst" },
                                             ChainCase { 44100.0, true, 64, 64, "worst" },
                                             ChainCase { 48000.0, false, 512, 512, "switching" },
                                             ChainCase { 44100.0, false, 77, 77, "switching" },
                                             ChainCase { 48000.0, true, 64, 64, "switching" }));

TEST (CorePieces, ChainInPiecesNeitherAllocatesNorLocks)
{
    // Both start at 1, so the checks for zero fail if the render does not write the counts back.
    size_t allocations = 1, locks = 1;
    const auto before = HalfbandOversampler::piecedCalls();
    renderChain ({ 48000.0, false, 512, 512, "typical" }, 0.2, true, &allocations, &locks);
    // Without this the zero counts could come from a render that never ran in pieces.
    EXPECT_GT (HalfbandOversampler::piecedCalls(), before);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
}

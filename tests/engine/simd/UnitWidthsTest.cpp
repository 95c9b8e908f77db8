// Each unit with wide kernels, prepared under every width this machine runs, against the same unit
// prepared under the scalar limit: the units whose wide forms keep the two-lane arithmetic give
// the scalar samples (or records) bit for bit; the ones with fused multiply-adds or their own polynomials
// (half-band, sine chains, saturation stages) stay within the whole chain's -100 dB.
#include "engine/dsp/AnalogDrift.h"
#include "engine/dsp/DynamicsProcessor.h"
#include "engine/dsp/HalfbandPhaseFilter.h"
#include "engine/dsp/LoudnessAnalyser.h"
#include "engine/dsp/ModSaturation.h"
#include "engine/dsp/Shapers.h"
#include "engine/dsp/SoulSaturator.h"
#include "engine/simd/InstructionSets.h"
#include "engine/stages/CompressorStage.h"
#include "engine/stages/InputEqStage.h"
#include "engine/stages/LinkedGainStage.h"
#include "engine/stages/O2Stage.h"

#include "engine/SaturationReferenceSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using simd::Width;

// Shared by the saturation units' prepare calls and by the clock of the gain curves in renderMod,
// so the two agree on time.
constexpr double saturationRate = 96000.0;

void append (std::vector<double>& out, const std::vector<double>& x)
{
    out.insert (out.end(), x.begin(), x.end());
}

// Every processor of the dynamics: the per-sample followers' quiet runs, the block path's
// followers and its four-lane "log(x)" curve, in mono, stereo and in series.
std::vector<double> renderDynamics (int curveMode, int detector, bool series)
{
    const double rate = 48000.0;
    const int block = 256;
    // The settings are written before prepare and updateCoefficients run, so the coefficients are
    // worked out from them. Each render makes new processors and carries no state over from
    // another width.
    const auto make = [&] (double threshold, double ratio, double knee) {
        auto p = std::make_unique<DynamicsProcessor>();
        p->curveMode = curveMode;
        p->thresholdDb = threshold;
        p->ratio = ratio;
        p->kneeDb = knee;
        p->attackMs = 2.0;
        p->releaseMs = 60.0;
        p->setGainReductionLimit (30.0);
        p->ballistics.detectorMode = detector;
        p->prepare ({ rate, (juce::uint32) block, 2 });
        p->updateCoefficients();
        return p;
    };
    // The two differ in threshold, ratio and knee: the first has a knee 8 dB wide and the second
    // none, so a series run mixes both kinds of curve.
    auto first = make (-26.0, 4.0, 8.0);
    auto second = make (-14.0, 10.0, 0.0);

    const size_t length = 24000;
    auto left = saturationtest::programme (rate, length, -2.0, 11);
    auto right = saturationtest::programme (rate, length, -9.0, 12);
    for (size_t i = 0; i < length; i += (size_t) block)
    {
        // 24000 is not a multiple of 256, so the last block has only 192 samples and exercises a
        // shorter call.
        const int n = (int) std::min<size_t> ((size_t) block, length - i);
        double* io[2] = { left.data() + i, right.data() + i };
        // The separate calls run the second processor on the left channel alone, which brings in
        // the mono path. The series call takes both channels through both processors.
        if (series)
            DynamicsProcessor::processSeries (*first, *second, io, 2, n);
        else
        {
            first->processChannels (io, io, 2, n, false);
            second->processChannels (io, io, 1, n, false);
        }
    }
    std::vector<double> out;
    append (out, left);
    append (out, right);
    return out;
}

// The compressor stage's block forms: the followers and the static curve of both channels into
// gains and reductions, then the link's blend and the gains from it, at the widest width the
// processor takes.
std::vector<double> renderCurves (int curveMode)
{
    const double rate = 48000.0;
    const int block = 200;
    DynamicsProcessor p;
    p.curveMode = curveMode;
    p.thresholdDb = -22.0;
    p.ratio = 3.0;
    p.kneeDb = 10.0;
    p.attackMs = 3.0;
    p.releaseMs = 90.0;
    p.setGainReductionLimit (24.0);
    p.prepare ({ rate, (juce::uint32) block, 2 });
    p.updateCoefficients();

    const size_t length = 24000;
    const auto left = saturationtest::programme (rate, length, 0.0, 31);
    const auto right = saturationtest::programme (rate, length, -12.0, 32);
    // Room for one block of envelopes from two channels. The four float buffers are sized to a
    // block as well and reused by each pass.
    std::vector<double> envelopes (2 * block), out;
    std::vector<float> gains[2], db[2];
    for (auto* v : { &gains[0], &gains[1], &db[0], &db[1] })
        v->resize ((size_t) block);
    for (size_t i = 0; i < length; i += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, length - i);
        p.envelopeBlock (left.data() + i, right.data() + i, 2, n, (int64_t) i, envelopes.data());
        p.curveBlock (envelopes.data(), n, 2, gains[0].data(), gains[1].data(), db[0].data(), db[1].data());
        // Recorded before the link runs, because the link overwrites both the gains and the
        // reductions in place.
        for (const auto* v : { &gains[0], &gains[1], &db[0], &db[1] })
            out.insert (out.end(), v->begin(), v->begin() + n);
        // Picks the widest link the processor class offers, or none, in which case the loop below
        // does the same job one sample at a time.
        const auto link = DynamicsProcessor::hasAvx512() ? DynamicsProcessor::linkGainsAvx512
                          : DynamicsProcessor::hasAvx2() ? DynamicsProcessor::linkGainsAvx2
                                                         : nullptr;
        const double u = 0.7;
        if (link != nullptr)
            link (db[0].data(), db[1].data(), gains[0].data(), gains[1].data(), n, u);
        else
        {
            for (int k = 0; k < n; ++k)
            {
                // Both channels move towards the lower of the two reductions. With u = 0.7, -10
                // and -4 become -10 and 0.3 * -4 + 0.7 * -10 = -8.2. The minimum is taken before
                // either value is overwritten, and the sums are made in double and rounded to
                // float once; the bit-for-bit comparison depends on details like these.
                const auto m = (double) std::min (db[0][(size_t) k], db[1][(size_t) k]);
                db[0][(size_t) k] = (float) ((1.0 - u) * (double) db[0][(size_t) k] + u * m);
                db[1][(size_t) k] = (float) ((1.0 - u) * (double) db[1][(size_t) k] + u * m);
            }
            // The gains have to be recomputed from the blended reductions, as the ones curveBlock
            // wrote belong to the unlinked values.
            DynamicsProcessor::gainsForDb (db[0].data(), db[1].data(), gains[0].data(), gains[1].data(), n);
        }
        // The second record holds the linked values, so a mismatch in the curve can be told from
        // one in the link by its position.
        for (const auto* v : { &gains[0], &gains[1], &db[0], &db[1] })
            out.insert (out.end(), v->begin(), v->begin() + n);
    }
    return out;
}

// The drift's single times, runs of four and wide runs, over times small and near the range
// reduction's limit.
std::vector<double> renderDrift()
{
    std::vector<double> out;
    for (int index = 0; index < 4; ++index)
        for (int variant = 0; variant < 2; ++variant)
            for (const int64_t from : { (int64_t) 0, (int64_t) 123456789, (int64_t) 1'300'000'000'000 })
            {
                // The same 64 times are rendered three ways and all three go into the output, so
                // each form is compared with its own result under the scalar limit.
                for (int64_t t = from; t < from + 64; ++t)
                    out.push_back (analogDriftFast (index, variant, t));
                // Eight slots are the most a wide run may write here. The run of four uses the
                // first half.
                double run[8];
                for (int64_t t = from; t < from + 64; t += 4)
                {
                    analogDriftFastRun (index, variant, t, run);
                    out.insert (out.end(), run, run + 4);
                }
                // The loop advances by the length the call reports, which may depend on the width
                // in force. 64 is a multiple of both 4 and 8, so runs of either length end exactly
                // at from + 64 and the output size stays the same.
                for (int64_t t = from; t < from + 64;)
                {
                    const int length = analogDriftFastRunWide (index, variant, t, run);
                    out.insert (out.end(), run, run + length);
                    t += length;
                }
            }
    return out;
}

// Renders one stereo signal in place through a unit that the caller has already prepared. The
// process callback gets the unit, the two channel pointers, the block length and the position of
// the block's first sample. The right channel is asked for 5 dB below the left, so linked and
// separate channel handling give different results. The output is the whole left channel followed
// by the whole right one.
template <class Unit, class Process>
std::vector<double> renderStereo (Unit& unit, double peakDb, Process process)
{
    const size_t length = 48000;
    auto left = saturationtest::programme (saturationRate, length, peakDb, 21);
    auto right = saturationtest::programme (saturationRate, length, peakDb - 5.0, 22);
    size_t block = 0;
    // The header advances only the block number, which selects the next length. The sample
    // position moves at the end of the body, after the callback has used it.
    for (size_t i = 0; i < length; ++block)
    {
        const int n = (int) std::min<size_t> ((size_t) saturationtest::blockSize (block), length - i);
        process (unit, left.data() + i, right.data() + i, n, i);
        i += (size_t) n;
    }
    std::vector<double> out;
    append (out, left);
    append (out, right);
    return out;
}

std::vector<double> renderMod()
{
    ModSaturation m;
    m.prepare (saturationRate);
    // The curves are written here one block at a time, so no block may be longer than 1024
    // samples.
    std::vector<float> gainsLeft (1024), gainsRight (1024);
    return renderStereo (m, 0.0, [&] (ModSaturation& unit, double* left, double* right, int n, size_t at) {
        for (int i = 0; i < n; ++i)
        {
            // Time is counted from the start of the signal and not from the block, so the curves
            // continue smoothly over block ends and do not depend on how the signal is cut.
            const double t = (double) (at + (size_t) i) / saturationRate;
            // The sine is shifted into 0..1, so the left curve moves between -14 and 0 and the
            // right one between -30 and 0, at different speeds.
            gainsLeft[(size_t) i] = (float) (-14.0 * (0.5 + 0.5 * std::sin (6.0 * t)));
            gainsRight[(size_t) i] = (float) (-30.0 * (0.5 + 0.5 * std::sin (2.3 * t + 1.0)));
        }
        unit.process (left, right, gainsLeft.data(), gainsRight.data(), n);
    });
}

// The amounts are set once before rendering and stay fixed. The mod flag only chooses between 1
// and 0 as the first drive argument.
std::vector<double> renderSoul (float soul, bool mod)
{
    SoulSaturator s;
    s.prepare (saturationRate);
    s.updateDrive (mod ? 1.0f : 0.0f, soul);
    s.setAmounts (soul);
    return renderStereo (s, 0.0, [] (SoulSaturator& unit, double* left, double* right, int n, size_t) {
        unit.process (left, right, n);
    });
}

std::vector<double> renderO2 (double o2)
{
    constexpr double soulClip = 0.08, soulSine = 0.1;
    O2Stage stage;
    stage.prepare (saturationRate);
    // Gains are given before the reset as well as ahead of each block, so the stage has its
    // settings from the first sample on.
    stage.updateGains (soulClip, soulSine, o2, (float) o2);
    stage.reset();
    return renderStereo (stage, -1.0, [o2] (O2Stage& unit, double* left, double* right, int n, size_t at) {
        // Halves the amount partway, from 0.8 to 0.4 in the table's case, to exercise a change
        // while signal is passing. The switch comes with the first block that starts at sample
        // 24000 or later, the same block at each width.
        const double amount = at < 24000 ? o2 : 0.5 * o2;
        unit.updateGains (soulClip, soulSine, amount, (float) amount);
        unit.process (left, right, n);
    });
}

// Up and down through the stereo half-band stages in host-like blocks, symmetric phases of odd and
// even lengths.
std::vector<double> renderHalfband (int taps)
{
    const auto design = designKaiserHalfband (taps, 10.0);
    // One design serves all four stages, but each channel and direction has a stage of its own,
    // because a filter carries its history from block to block.
    HalfbandUpStage up[2];
    HalfbandDownStage down[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        up[ch].setDesign (design);
        down[ch].setDesign (design);
    }
    HalfbandStereoBlock block;
    block.prepare (512, 100, 1, 1);
    const size_t length = 12000;
    const auto left = saturationtest::programme (48000.0, length, -1.0, 41);
    const auto right = saturationtest::programme (48000.0, length, -7.0, 42);
    // Sizes follow the data: a stereo sample is 2 values, and 512 of them upsampled by two make 4
    // * 512. Coming back down leaves 2 * 512.
    std::vector<double> pairs (2 * length), upsampled (4 * 512), down2 (2 * 512), out;
    for (size_t i = 0; i < length; ++i)
    {
        // The stages work on interleaved samples, left at the even index and right at the odd one.
        pairs[2 * i] = left[i];
        pairs[2 * i + 1] = right[i];
    }
    size_t b = 0;
    for (size_t start = 0; start < length; ++b)
    {
        // Capped at 512 because both the buffers and the prepared block were sized for that many
        // samples.
        const int n = (int) std::min<size_t> ((size_t) std::min (512, saturationtest::blockSize (b)), length - start);
        block.up (up[0], &up[1], pairs.data() + 2 * start, n, upsampled.data());
        // Only the part this block filled is kept; the rest of the buffer still holds older
        // blocks. For n = 100 that is 400 upsampled values, then 200 after the way down.
        out.insert (out.end(), upsampled.begin(), upsampled.begin() + 4 * n);
        // The length is now counted at the doubled rate, hence 2 * n. The input is the up stage's
        // output, so an error made going up also shows in the second record.
        block.down (down[0], down[1], upsampled.data(), 2 * n, down2.data());
        out.insert (out.end(), down2.begin(), down2.begin() + 2 * n);
        start += (size_t) n;
    }
    return out;
}

// The sine chains' block form the shapers pick, over values within and beyond the polynomials.
std::vector<double> renderSineBlock()
{
    // The struct holds nothing but the register, so the vector's storage is an unbroken run of
    // 16-byte lanes, and the address of the first can be passed on as an array.
    struct Pair
    {
        __m128d lanes;
    };
    // 8002 values make 4001 registers, an odd number, so a form that takes several registers at a
    // step is left with a remainder.
    const auto x = saturationtest::programme (48000.0, 8002, 9.0, 51);
    std::vector<Pair> v (x.size() / 2);
    // _mm_set_pd takes the high lane first, so the odd-indexed value comes before the even one.
    // The store at the end puts them back in the original order.
    for (size_t i = 0; i < v.size(); ++i)
        v[i].lanes = _mm_set_pd (x[2 * i + 1], x[2 * i]);
    // The form is picked inside the render, while the caller's width limit is in force. Picking it
    // once and keeping it would make the two renders use the same code.
    shapers::pickSineShapeBlock() (&v[0].lanes, (int) v.size());
    std::vector<double> out (2 * v.size());
    for (size_t i = 0; i < v.size(); ++i)
        _mm_storeu_pd (out.data() + 2 * i, v[i].lanes);
    return out;
}

// Both input EQ bands at rest in each pair of types, then with both fading.
std::vector<double> renderInputEq()
{
    const double rate = 96000.0;
    // 4096 is 32 blocks of 128, so the loop below needs no shortened last block.
    const int block = 128;
    InputEqStage stage;
    stage.prepare ({ rate, (juce::uint32) block, 2 }, 48000.0);
    stage.updateCoefficients (300.0f, 0.8f, 4000.0f, 0.3f, 0.0f);
    const size_t length = 4096;
    std::vector<double> out;
    // One stage goes through all nine pairs of types, and both bands are switched on again at the
    // start of each.
    for (float type1 : { 0.0f, 1.0f, 2.0f })
        for (float type2 : { 0.0f, 1.0f, 2.0f })
        {
            InputEqStage::Settings settings;
            settings.gain1 = 0.8f;
            settings.gain2 = 0.3f;
            settings.type1 = type1;
            settings.type2 = type2;
            settings.on1 = settings.on2 = true;
            // Called before the first block of a pair, so that the new types are in place at once
            // and the first half of the run shows the bands at rest.
            stage.snapToSettings (settings);
            auto left = saturationtest::programme (rate, length, -3.0, 61);
            auto right = saturationtest::programme (rate, length, -8.0, 62);
            for (size_t i = 0; i < length; i += (size_t) block)
            {
                double* channels[2] = { left.data() + i, right.data() + i };
                stage.process (juce::dsp::AudioBlock<double> (channels, 2, (size_t) block), settings, i == 0);
                // Takes effect from the next block: with 128 samples each, the block at 2048 still
                // has the second band on and the one at 2176 asks for it off. The test relies on
                // length / 2 being a multiple of the block.
                if (i == length / 2)
                    settings.on2 = false;
            }
            append (out, left);
            append (out, right);
        }
    return out;
}

// The linked gain stage's lines: ramps to a gain and settled on it, over lengths on and around
// the four- and eight-sample steps and a unit gain's rest.
std::vector<double> renderGainLines()
{
    // A single stage serves the whole sequence, so each call starts from the gain the one before
    // it left.
    LinkedGainStage stage;
    stage.prepare (48000.0, nullptr);
    std::vector<double> out;
    double gain = 0.7;
    // Lengths below, on and just past 4 and 8 leave different remainders, while 64 and 301 give
    // longer runs.
    for (const int n : { 1, 3, 4, 5, 8, 9, 13, 64, 301 })
        for (int settle = 0; settle < 2; ++settle)
        {
            auto left = saturationtest::programme (48000.0, (size_t) n, -3.0, 71);
            auto right = saturationtest::programme (48000.0, (size_t) n, -9.0, 72);
            // The assignment inside the call keeps the new gain for the next length: 0.7 leads to
            // 0.969, then to about 1.338. The second pass asks for nothing new and so continues
            // with the gain already requested.
            if (settle == 0)
                stage.setRequestedGain (gain = gain * 1.37 + 0.01);
            double* channels[2] = { left.data(), right.data() };
            stage.process (channels, 2, n, 0);
            append (out, left);
            append (out, right);
        }
    return out;
}

// The compressor meter's sums over reductions with zeros, tiny values and the floor, whole
// registers and tails of every length, stereo and mono.
std::vector<double> renderMeterSums()
{
    std::vector<double> out;
    const auto left = saturationtest::programme (48000.0, 2100, 0.0, 81);
    const auto right = saturationtest::programme (48000.0, 2100, -6.0, 82);
    std::vector<float> a (left.size()), b (right.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Each ninth value is an exact zero and the others lie at or below it, as reductions do.
        a[i] = i % 9 == 0 ? 0.0f : (float) (-24.0 * std::abs (left[i]));
        // The order of the conditions matters where both hold: index 975 is a multiple of 13 and
        // also 5 past a multiple of 97, and it gets -100. Tiny values next to large ones make the
        // rounding depend on the order of addition, so a sum taken in another order is likely to
        // show in its last bits.
        b[i] = i % 97 == 5 ? -100.0f : i % 13 == 0 ? -3.1e-9f : (float) (-9.0 * std::abs (right[i]));
    }
    // The counts start at an empty sum and end at 2100, the full length of the arrays, which is
    // the most that may be read.
    for (const int count : { 0, 1, 3, 4, 7, 8, 9, 15, 17, 31, 2047, 2100 })
    {
        out.push_back (CompressorStage::sumInOrder (a.data(), b.data(), count));
        // A null second pointer is the mono call. It sums b, so the -100 and tiny values are
        // covered there as well.
        out.push_back (CompressorStage::sumInOrder (b.data(), nullptr, count));
    }
    return out;
}

// The loudness records published after each block, over host-like block lengths that end the
// 100 ms measuring blocks at many places within a call.
std::vector<double> renderLoudness()
{
    const double rate = 48000.0;
    const size_t length = 96000;
    const auto dryLeft = saturationtest::programme (rate, length, -3.0, 71);
    const auto dryRight = saturationtest::programme (rate, length, -9.0, 72);
    const auto processedLeft = saturationtest::programme (rate, length, -6.0, 73);
    const auto processedRight = saturationtest::programme (rate, length, -4.0, 74);
    LoudnessAnalyser analyser;
    // 1024 is the longest block in the list below.
    analyser.prepare (rate, 1024, 2);
    analyser.reset (0);
    std::vector<double> out;
    // One round of these lengths is 3273 samples while a measuring block of 100 ms is 4800, so its
    // end falls at a different offset within the calls as the render goes on.
    const size_t blocks[] = { 512, 1024, 37, 700, 1, 999 };
    for (size_t offset = 0, b = 0; offset < length; ++b)
    {
        const size_t n = std::min (blocks[b % 6], length - offset);
        const double* dry[2] = { dryLeft.data() + offset, dryRight.data() + offset };
        const double* processed[2] = { processedLeft.data() + offset, processedRight.data() + offset };
        analyser.process (dry, processed, 2, (int) n, 0);
        MatchResult::Snapshot record;
        // Repeats until a record has been read, so exactly one is added for each call and the
        // output size does not depend on the width.
        while (! analyser.result().tryRead (record))
        {
        }
        out.insert (out.end(), record.values.begin(), record.values.end());
        offset += n;
    }
    return out;
}

// One row of the unit table. The render function has to build and prepare its units afresh, since
// it is run once under each limit and a unit kept between runs would hold the earlier width's
// choice.
struct UnitCase
{
    const char* unit;
    bool bitForBit; // else within -100 dB of the scalar form
    std::function<std::vector<double>()> render;
};

const std::vector<UnitCase>& unitCases()
{
    // Built on first use and shared by the tests of both widths. It stores functions only, so
    // nothing is rendered until a test calls them.
    static const std::vector<UnitCase> table {
        { "dynamics, straight-line knee", true, [] { return renderDynamics (0, 0, false); } },
        { "dynamics, log(x) knee", true, [] { return renderDynamics (1, 0, false); } },
        { "dynamics, log(x) knee, mean square", true, [] { return renderDynamics (1, 1, false); } },
        { "dynamics in series", true, [] { return renderDynamics (1, 0, true); } },
        { "dynamics in series, mean square", true, [] { return renderDynamics (1, 1, true); } },
        { "dynamics curves and link, straight-line knee", true, [] { return renderCurves (0); } },
        { "dynamics curves and link, log(x) knee", true, [] { return renderCurves (1); } },
        { "analog drift", true, renderDrift },
        { "half-band stages, odd length", false, [] { return renderHalfband (47); } },
        { "half-band stages, even length", false, [] { return renderHalfband (64); } },
        { "sine chains' block form", false, renderSineBlock },
        { "input EQ", true, renderInputEq },
        { "linked gain stage's lines", true, renderGainLines },
        { "compressor meter sums", true, renderMeterSums },
        { "loudness analyser", true, renderLoudness },
        { "MOD saturation", false, renderMod },
        { "soul saturator", false, [] { return renderSoul (100.0f, false); } },
        { "soul saturator with MOD", false, [] { return renderSoul (60.0f, true); } },
        { "O2", false, [] { return renderO2 (0.8); } },
    };
    return table;
}

// Takes the width to test as its parameter, so each width is reported as a test of its own and can
// be skipped by itself.
class UnitWidths : public ::testing::TestWithParam<Width>
{
protected:
    void SetUp() override
    {
        // Compares widths as numbers, which relies on the enumerators being ordered from narrow to
        // wide. Skipping in SetUp keeps the test body from running at all.
        if ((int) simd::detected() < (int) GetParam())
            GTEST_SKIP() << "this machine does not run " << simd::nameOf (GetParam());
    }
};

TEST_P (UnitWidths, EachUnitRendersItsScalarForm)
{
    for (const auto& c : unitCases())
    {
        // Adds the unit's name to failure messages, which otherwise give only a sample index.
        SCOPED_TRACE (c.unit);
        std::vector<double> scalar, wide;
        {
            // The limit lasts until the end of this scope, so the whole scalar render, prepare
            // included, happens under it, and it is gone before the next limit is set.
            simd::ScopedLimit limit (Width::scalar);
            scalar = c.render();
        }
        {
            simd::ScopedLimit limit (GetParam());
            wide = c.render();
        }
        ASSERT_EQ (wide.size(), scalar.size());
        double peak = 0.0;
        for (const double x : scalar)
            peak = std::max (peak, std::abs (x));
        // Two silent renders would agree perfectly, so the scalar output must exceed 0.001
        // somewhere before the comparison means anything.
        ASSERT_GT (peak, 1.0e-3) << "nothing came out";
        if (c.bitForBit)
        {
            // Comparing bit patterns also tells 0.0 from -0.0 and lets identical NaNs match,
            // unlike comparing the doubles. The first difference ends the test, leaving the units
            // further down the table unchecked.
            for (size_t i = 0; i < scalar.size(); ++i)
                ASSERT_EQ (std::bit_cast<uint64_t> (wide[i]), std::bit_cast<uint64_t> (scalar[i]))
                    << "sample " << i << ": " << wide[i] << " against " << scalar[i];
        }
        else
            EXPECT_LT (saturationtest::differenceDb (wide, scalar), -100.0);
    }
}

// The scalar width is not listed because it is the reference. The names become part of the test
// names, so nameOf must give distinct ones made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (EveryWidth, UnitWidths, ::testing::Values (Width::avx2, Width::avx512),
                          [] (const auto& test) { return std::string (simd::nameOf (test.param)); });
} // namespace

/*
 * Tests the two-band InputEqStage at 192 kHz: the gain of its filter types, the 20 ms fades around
 * switches, freedom from allocation, and equality with the reference path. Settings act when they
 * are handed to process or snapToSettings, while updateCoefficients designs the filters from
 * frequencies and gains. A switch is taken at the start of a host block, after a fade out if the
 * band is in, whereas snapToSettings puts the stage at the new settings without fading. The
 * fixture keeps one stage and one Settings object, and its state carries over between runs within
 * a test.
 */
#include "engine/stages/InputEqStage.h"

#include "engine/dsp/DspReference.h"
#include "engine/ReferencePathSignals.h"
#include "engine/ToneTestSignals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace
{
constexpr double baseRate = 48000.0;
constexpr double rate = 4.0 * baseRate; // oversampled
constexpr int block = 2048;
constexpr int fadeLength = 3840; // 20 ms at 192 kHz

class InputEqStageTest : public ::testing::Test
{
protected:
    // Tests that loop over cases call this again for a freshly prepared stage with both gains at
    // 0. It leaves `settings` alone, so those tests clear it themselves.
    void SetUp() override
    {
        stage.prepare ({ rate, (juce::uint32) block, 2 }, baseRate);
        stage.updateCoefficients (1000.0f, 0.0f, 1000.0f, 0.0f, 0.0f);
    }

    // Writes the gains both to the settings given to process and to the filter design, so the two
    // cannot drift apart. The frequencies stay at 1000 Hz, where the band-pass and cut cases
    // probe.
    void setGains (float g1, float g2)
    {
        settings.gain1 = g1;
        settings.gain2 = g2;
        stage.updateCoefficients (1000.0f, g1, 1000.0f, g2, 0.0f);
    }

    // Runs x through the stage in host blocks of `chunk` samples (each its own host block).
    std::vector<double> run (std::vector<double> x, int chunk = block)
    {
        juce::AudioBuffer<double> buffer (2, chunk);
        for (size_t offset = 0; offset < x.size(); offset += (size_t) chunk)
        {
            const int n = (int) std::min ((size_t) chunk, x.size() - offset);
            // Both channels get the same samples, and only the left one is returned. The last
            // block may be shorter than `chunk`, so the copies and the block use n.
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (x.data() + offset, n, buffer.getWritePointer (ch));
            juce::dsp::AudioBlock<double> b (buffer.getArrayOfWritePointers(), 2, (size_t) n);
            stage.process (b, settings, true);
            std::copy_n (buffer.getReadPointer (0), n, x.data() + offset);
        }
        return x;
    }

    InputEqStage stage;
    InputEqStage::Settings settings;
};
} // namespace

TEST_F (InputEqStageTest, BandGainsFollowTheControls)
{
    // Shelves: band 1 at DC, band 2 at Nyquist (+1, -1, ...) carry 1 + g; type 1 adds g times a
    // band-pass, so 1 + g at the centre; type 2 is a cut of 1 - g/2 followed by a boost of 1 + g/6.
    struct Case { int band; int type; float g; double probeHz; double expected; };
    // The last two rows follow the cut and boost in turn: g = 1.2 gives (1 - 0.6) * (1 + 0.2) =
    // 0.48, and g = 0.6 gives (1 - 0.3) * (1 + 0.1) = 0.77.
    const Case cases[] = {
        { 1, 0, 1.0f, 0.0, 2.0 },         { 1, 0, 0.3f, 0.0, 1.3 },
        { 2, 0, 1.2f, rate / 2, 2.2 },    { 2, 0, 0.5f, rate / 2, 1.5 },
        { 1, 1, 1.2f, 1000.0, 2.2 },      { 2, 1, 0.5f, 1000.0, 1.5 },
        { 1, 2, 1.2f, 1000.0, 0.4 * 1.2 }, { 2, 2, 0.6f, 1000.0, 0.7 * 1.1 },
    };
    for (const auto& c : cases)
    {
        SetUp();
        settings = {};
        (c.band == 1 ? settings.on1 : settings.on2) = true;
        (c.band == 1 ? settings.type1 : settings.type2) = (float) c.type;
        setGains (c.band == 1 ? c.g : 0.0f, c.band == 2 ? c.g : 0.0f);

        // Half a second, 96000 samples, leaves a 3840-sample fade and the filters' own settling
        // far behind when the gain is read at the end or over the second half.
        std::vector<double> x ((size_t) rate / 2);
        // The Nyquist probe is written out as alternating signs because a sine at half the rate
        // would be sampled at its zero crossings and give silence.
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = c.probeHz == 0.0 ? 0.5 : c.probeHz == rate / 2 ? (i % 2 == 0 ? 0.5 : -0.5)
                                                                  : 0.5 * std::sin (2.0 * tonetest::pi * c.probeHz * (double) i / rate);
        const auto y = run (x);
        // At Nyquist the gain is the distance between two neighbouring samples: input of +0.5 and
        // -0.5 is 1.0 apart, and with g = 1.2 the output of +1.1 and -1.1 is 2.2 apart. The
        // absolute value removes the dependence on which sign comes last.
        double gain = 0.0;
        if (c.probeHz == 0.0)
            gain = y.back() / 0.5;
        else if (c.probeHz == rate / 2)
            gain = std::abs (y.back() - y[y.size() - 2]) / 1.0;
        else
            gain = tonetest::amplitudeAt (y, c.probeHz, rate, y.size() / 2) / 0.5;
        EXPECT_NEAR (gain, c.expected, 2e-3 * c.expected) << "band " << c.band << " type " << c.type << " g " << c.g;
    }
}

TEST_F (InputEqStageTest, ZeroGainOnBandAndCutTypesLeavesTheSignal)
{
    // Type 1 adds 0 times the band-pass and type 2 multiplies by 1 twice, so the output is the
    // input up to rounding. The check starts at sample 0, so a fade may not disturb the signal
    // either.
    for (int type : { 1, 2 })
    {
        SetUp();
        settings = {};
        settings.on1 = settings.on2 = true;
        settings.type1 = settings.type2 = (float) type;
        setGains (0.0f, 0.0f);
        const auto x = tonetest::sine (0.5, 1234.0, rate, 20000);
        const auto y = run (x);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (y[i], x[i], 1e-12) << "type " << type << " sample " << i;
    }
}

TEST_F (InputEqStageTest, TypeChangeFadesOutSwitchesAndFadesIn)
{
    settings.on1 = true;
    settings.type1 = 0.0f;
    setGains (1.2f, 0.0f);
    // 20000 samples are more than a full fade of 3840, so the type change below starts from a band
    // that is completely in.
    run (tonetest::sine (0.5, 100.0, rate, 20000));
    ASSERT_EQ (stage.fade (0).current(), 1.0);

    settings.type1 = 2.0f;
    const int chunk = 64;
    int sample = 0, switchedAt = -1, backAt = -1;
    juce::AudioBuffer<double> buffer (2, chunk);
    // The limit of four fade lengths ends the loop if the band never comes back; backAt then stays
    // -1 and the checks below fail.
    while (sample < 4 * fadeLength && backAt < 0)
    {
        buffer.clear();
        juce::dsp::AudioBlock<double> b (buffer);
        stage.process (b, settings, true);
        // Counted before the checks, so both positions recorded below are ends of blocks, not
        // starts.
        sample += chunk;
        if (switchedAt < 0 && stage.takenType (0) == 2)
            switchedAt = sample;
        if (switchedAt < 0)
        {
            EXPECT_EQ (stage.takenType (0), 0);
        }
        if (switchedAt >= 0 && backAt < 0 && stage.fade (0).current() >= 1.0)
            backAt = sample;
    }
    // Out over 20 ms (the switch is taken at the first block start with the fade at 0), in over 20 ms.
    EXPECT_EQ (switchedAt, fadeLength + chunk);
    // The fade out ends with block 60, at sample 3840. Block 61 takes the new type at its start
    // and is recorded at its end, 3904. It has already faded in for 64 samples by then, so the
    // fade is complete at 7680, 3776 samples later.
    EXPECT_EQ (backAt - switchedAt, fadeLength - chunk);
}

TEST_F (InputEqStageTest, FadeRunsTheSameWhetherABlockComesWholeOrInChunks)
{
    // A host block split into chunks: only its first chunk takes the switches, and the fades
    // continue across the chunks exactly as if the block had come whole.
    settings.on1 = settings.on2 = true;
    settings.type2 = 1.0f;
    setGains (1.2f, 0.7f);
    // Snapping both stages starts them with the bands fully in, so the fades seen here come only
    // from the switches below.
    stage.snapToSettings (settings);
    InputEqStage other;
    other.prepare ({ rate, (juce::uint32) block, 2 }, baseRate);
    other.updateCoefficients (1000.0f, 1.2f, 1000.0f, 0.7f, 0.0f);
    other.snapToSettings (settings);

    settings.type1 = 2.0f; // band 1 fades out, switches, fades in
    settings.on2 = false;  // band 2 fades out
    // Band 1 is out at sample 3840, takes its type at the next host block, 4096, and is back at
    // 7936, well within the 24576 samples. Both fades and the state after them are therefore
    // compared.
    const auto x = tonetest::sine (0.5, 300.0, rate, 12 * (size_t) block);
    auto whole = x, chunked = x;
    for (size_t offset = 0; offset < x.size(); offset += (size_t) block)
    {
        double* a[] = { whole.data() + offset };
        stage.process (juce::dsp::AudioBlock<double> (a, 1, (size_t) block), settings, true);
        for (size_t c = 0; c < (size_t) block; c += 512)
        {
            double* b[] = { chunked.data() + offset + c };
            // The flag is true only for the first of the four chunks, marking the start of the
            // host block.
            other.process (juce::dsp::AudioBlock<double> (b, 1, 512), settings, c == 0);
        }
    }
    EXPECT_EQ (stage.takenType (0), 2);
    EXPECT_EQ (stage.fade (0).current(), 1.0);
    EXPECT_EQ (stage.fade (1).current(), 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (chunked[i], whole[i], 1e-12) << i;
}

TEST_F (InputEqStageTest, CrossfadeIsSmoothAndPassesTheDryWhileFadedOut)
{
    settings.on1 = true;
    setGains (1.2f, 0.0f);
    // One sine is cut in two so that the second part goes on in phase; a restart would add a jump
    // that has nothing to do with the fade.
    const auto whole = tonetest::sine (0.5, 50.0, rate, 80000);
    const std::vector<double> first (whole.begin(), whole.begin() + 40000), x (whole.begin() + 40000, whole.end());
    auto steady = run (first);

    settings.on1 = false; // fades out over 20 ms, then stays out
    const auto y = run (x, 256);
    double largestStep = 0.0;
    for (size_t i = 1; i < y.size(); ++i)
        largestStep = std::max (largestStep, std::abs (y[i] - y[i - 1]));
    // The boosted sine's own steepest step is the yardstick. Its amplitude is near 1.1, so it
    // moves about 0.0018 per sample, while a hard switch to the dry 0.5 at a crest would jump by
    // about 0.6.
    double largestSineStep = 0.0;
    for (size_t i = 1; i < steady.size(); ++i)
        largestSineStep = std::max (largestSineStep, std::abs (steady[i] - steady[i - 1]));
    EXPECT_LT (largestStep, 1.05 * largestSineStep);
    // Exact equality: once the fade has reached 0 the dry signal must pass untouched, not mixed
    // with a wet part times 0.
    for (size_t i = (size_t) fadeLength; i < y.size(); ++i)
        ASSERT_EQ (y[i], x[i]) << i;
}

TEST_F (InputEqStageTest, BandThatIsOffStaysOutAndTakesItsTypeAtOnce)
{
    // Snapped to an off band: no sample is touched, and a type change is taken at once.
    settings.on1 = false;
    setGains (1.0f, 0.0f);
    stage.snapToSettings (settings);
    const auto x = tonetest::sine (0.5, 440.0, rate, 8192);
    auto y = run (x);
    EXPECT_EQ (y, x);
    settings.type1 = 2.0f;
    y = run (x);
    EXPECT_EQ (stage.takenType (0), 2);
    EXPECT_EQ (y, x);

    // Switching the band on fades it in over 20 ms.
    settings.on1 = true;
    // 1920 samples are half of the 3840-sample fade and fit into a single block, so the fade must
    // stand at 0.5.
    run (std::vector<double> ((size_t) fadeLength / 2, 0.0));
    EXPECT_NEAR (stage.fade (0).current(), 0.5, 1e-12);
}

TEST_F (InputEqStageTest, ProcessingAndGlidingRedesignsDoNotAllocate)
{
    settings.on1 = settings.on2 = true;
    settings.type1 = 1.0f;
    settings.type2 = 2.0f;
    juce::AudioBuffer<double> buffer (2, block);
    buffer.clear();
    juce::dsp::AudioBlock<double> b (buffer);

    realtime::ScopedGuard guard;
    // The 40 blocks make 13320 samples. A full fade out from block 20 needs 12 blocks (3996
    // samples), so the type switch itself, and not only the fade before it, happens under the
    // guard.
    for (int i = 0; i < 40; ++i)
    {
        stage.updateCoefficients (100.0f + 50.0f * (float) i, 0.03f * (float) i, 8000.0f - 100.0f * (float) i, 1.2f, 0.001f);
        if (i == 20)
            settings.type1 = 0.0f; // a type change with its fades
        stage.process (b.getSubBlock (0, 333), settings, true);
    }
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_EQ (guard.counts().locks, 0u);
}

namespace
{
// Both bands through type changes, on/off switches and gliding designs, in host-like blocks.
std::vector<std::vector<double>> renderStage (int channels, bool reference)
{
    constexpr size_t length = 40000;
    InputEqStage eq;
    eq.prepare ({ rate, (juce::uint32) block, (juce::uint32) channels }, baseRate);
    InputEqStage::Settings s;
    s.on1 = s.on2 = true;
    s.gain1 = 0.4f;
    s.gain2 = 0.7f;
    // Starts with both bands in, so the first fades come from the steps below.
    eq.snapToSettings (s);

    std::vector<std::vector<double>> x;
    for (int ch = 0; ch < channels; ++ch)
        x.push_back (referencepath::hotThenQuiet (length, 21u + (uint32_t) ch, 0.002 + 0.001 * ch));

    struct Step { size_t from; float type1, type2; bool on1, on2; };
    // The steps must stay in ascending order, as the loop below lets the last one reached win: at
    // offset 13000 the first three match and the third stands. Type 5 lies outside the 0 to 2 used
    // elsewhere; both paths must treat it alike.
    const Step steps[] = { { 0, 0.0f, 0.0f, true, true },     { 4000, 1.0f, 2.0f, true, true },
                           { 12000, 2.0f, 1.0f, true, true }, { 20000, 2.0f, 1.0f, true, false },
                           { 26000, 5.0f, 0.0f, true, true }, { 33000, 1.0f, 2.0f, false, true } };
    size_t index = 0;
    for (size_t offset = 0; offset < length; ++index)
    {
        const auto n = std::min ((size_t) referencepath::blockLength (index), length - offset);
        for (const auto& step : steps)
            if (offset >= step.from)
                s.type1 = step.type1, s.type2 = step.type2, s.on1 = step.on1, s.on2 = step.on2;
        // Gain, frequency and block length depend on the block index alone, so both renders get
        // the same values at the same samples. The gain swings between 0.1 and 0.7.
        s.gain1 = 0.4f + 0.3f * (float) std::sin (0.01 * (double) index);
        eq.updateCoefficients (800.0f + (float) (index % 50), s.gain1, 6000.0f, s.gain2, 0.001f * (float) (index % 3));

        std::vector<double*> pointers;
        for (auto& channel : x)
            pointers.push_back (channel.data() + offset);
        const juce::dsp::AudioBlock<double> b (pointers.data(), (size_t) channels, n);
        if (reference)
        {
            // The scope covers only process; the filter design runs outside it in both renders.
            dspReference::Scope scope;
            eq.process (b, s, true);
        }
        else
        {
            eq.process (b, s, true);
        }
        offset += n;
    }
    return x;
}
} // namespace

// The fused pass at rest and the per-band path during fades do the reference's arithmetic in the
// same order, so the bits match; -100 dB is the chain's bound.
TEST (InputEqStageReference, OptimisedPathRendersTheReferenceThroughSwitchesAndFades)
{
    for (const int channels : { 1, 2 })
    {
        const auto optimised = renderStage (channels, false);
        const auto reference = renderStage (channels, true);
        for (int ch = 0; ch < channels; ++ch)
        {
            // Equality below is the stricter check; when it fails, this one tells a rounding
            // difference from a real change in sound.
            EXPECT_LT (referencepath::differenceDb (optimised[(size_t) ch], reference[(size_t) ch]), -100.0)
                << channels << " channels";
            EXPECT_EQ (optimised[(size_t) ch], reference[(size_t) ch]) << channels << " channels, ch " << ch;
        }
    }
}

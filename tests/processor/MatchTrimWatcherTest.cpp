/*
 * Checks how a loudness measurement becomes a value of the output trim parameter. Pink noise and a
 * scaled copy of it go through a LoudnessAnalyser, or a MatchMeasurement is built by hand, and the
 * result is handed to startMatch, matchTimerTick or getMatchStatus. In these tests state 0 means
 * no measurement, 1 one still running or out of date, and 2 a current one: startMatch writes the
 * trim at once on 2 and arms itself on 1, leaving the write to a later tick. Analyser and
 * processor are tied together by matchRestartCounter, which has to be passed on with the audio so
 * that a result can be recognised as belonging to the present settings. A test clock replaces real
 * time, so the two-second limit is checked without waiting.
 */
#include "processor/PluginProcessor.h"

#include "engine/dsp/LoudnessAnalyser.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

namespace
{
// Seeded pink noise (a sum of first-order lows over white noise), about -20 dBFS RMS per channel.
class PinkNoise
{
public:
    // The fixed seed makes the sequence repeatable, so the tolerances below meet the same signal
    // on each run.
    explicit PinkNoise (int64_t seed) : random (seed) {}

    double next() noexcept
    {
        // nextDouble gives 0 up to but not including 1, so white lies in -1 to 1 with a mean of
        // zero.
        const double white = random.nextDouble() * 2.0 - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        // Stored after the sum has been taken, so b6 adds the previous sample's white noise to the
        // next output. Moving this line above the sum would change the spectrum.
        b6 = white * 0.115926;
        return pink * 0.057; // about 0.1 RMS
    }

private:
    juce::Random random;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

float trimValue (PluginProcessor& p)
{
    return p.valueTreeState.getRawParameterValue ("qv_z47_outtrim_sldr")->load();
}

// Takes a plain value such as -6 dB and normalises it, because the host-side call expects 0 to 1.
// ASSERT_NE needs a function returning void and leaves just this helper, so the calling test goes
// on after an unknown id.
void setParameter (PluginProcessor& p, const char* id, float rawValue)
{
    auto* parameter = p.valueTreeState.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}

// A measurement that asks for the given trim: B g² = A with g from dB.
MatchMeasurement asking (double trimDb, int32_t counter, int32_t state = 2)
{
    MatchMeasurement m;
    m.state = state;
    m.counter = counter;
    // The first figure is A and the second B, so g² = A / B. For a trim of 4 dB, B = 10^-0.4 =
    // 0.398, g² = 2.512, and 10·log10 of that is 4 dB again.
    m.figures = { 1.0, std::pow (10.0, -trimDb / 10.0), 0.0, 1.0 };
    return m;
}

// GoogleTest builds a new fixture for each test, so no armed state, proposal or counter carries
// over from one test to the next. The order of the members matters: the clock comes first, then
// the object that installs it, then the processor, which is therefore built and destroyed while
// the test clock is in place.
class MatchTest : public ::testing::Test
{
protected:
    // Clicks in the timing tests happen at 1000 ms, which is why their later times are written as
    // 1000.0 plus the time elapsed.
    MatchTest() : installed (clock) { clock.highResolutionMs = 1000.0; }

    // Runs the analyser over dry pink noise and the processed copy until a current result exists.
    MatchMeasurement measure (double processedGain, double seconds = 2.0)
    {
        const int chunk = 512;
        std::vector<double> dry[2], processed[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            dry[ch].resize (chunk);
            processed[ch].resize (chunk);
        }
        // Whole blocks are run until the duration is reached: 2 s is 96000 samples, or 187.5
        // blocks, so 188 are processed.
        for (int done = 0; done < (int) (seconds * 48000.0); done += chunk)
        {
            for (int i = 0; i < chunk; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const double x = noise[ch].next();
                    dry[ch][(size_t) i] = x;
                    // Both signals come from the same sample, so their level difference is the
                    // gain itself and does not depend on how the noise happens to fall.
                    processed[ch][(size_t) i] = processedGain * x;
                }
            const double* d[2] = { dry[0].data(), dry[1].data() };
            const double* p[2] = { processed[0].data(), processed[1].data() };
            // The counter is read anew for each block, so audio that follows a settings change is
            // measured under the new count.
            analyser.process (d, p, 2, chunk, processor.matchRestartCounter.load());
        }
        // Reading through the processor lets it compare the result's counter with its own; a
        // result from older settings comes back as state 1.
        return processor.readMatchMeasurement (analyser.result());
    }

    void SetUp() override
    {
        // Start from a known trim and bypass, whatever the startup preset holds.
        setParameter (processor, "qv_z47_outtrim_sldr", 0.0f);
        setParameter (processor, "bypss", 0.0f);
        // Disarmed after the parameter changes, so the test begins idle whatever those changes set
        // off.
        processor.matchArmed = false;

        analyser.setLongTimeConstant (5.0);
        analyser.prepare (48000.0, 512, 2);
        // Takes the counter as it stands after the parameter changes above, so the first
        // measurement belongs to the current settings.
        analyser.reset (processor.matchRestartCounter.load());
    }

    platform::TestClock clock;
    platform::ScopedTestClock installed;
    PluginProcessor processor;
    LoudnessAnalyser analyser;
    PinkNoise noise[2] { PinkNoise (11), PinkNoise (12) };
};
} // namespace

TEST_F (MatchTest, MatchSetsTrimOutToTheBypassLoudness)
{
    // SOUL's +0.1 dB make-up and MAIN OUT at -6 dB: the processed signal is 5.9 dB quieter.
    const auto m = measure (1.011579 * std::pow (10.0, -6.0 / 20.0));
    ASSERT_EQ (m.state, 2);
    EXPECT_FALSE (m.readFailed);

    processor.startMatch (m);
    // The trim moves in steps of 0.1 dB, so the written value may lie half a step, 0.05 dB, from
    // the ideal one; the tolerance is just above that.
    EXPECT_NEAR (trimValue (processor), 5.9f, 0.051f);
    EXPECT_FLOAT_EQ (processor.matchTrimValue.load(), trimValue (processor));
    EXPECT_FALSE (processor.matchArmed.load());
    EXPECT_EQ (processor.matchRestartCounter.load(), m.counter) << "MATCH's own trim change keeps the measurement";
}

TEST_F (MatchTest, RequestsBeyondTheTrimRangeStopAtItsEnds)
{
    // The processed copy is 30 dB below the dry signal, which asks for +30 dB, 6 dB more than the
    // parameter can hold.
    const auto loud = measure (std::pow (10.0, -30.0 / 20.0));
    processor.startMatch (loud);
    EXPECT_FLOAT_EQ (trimValue (processor), 24.0f);

    // The analyser still holds the previous audio, since MATCH's own trim change does not restart
    // it. Eight seconds, longer than the 5 s time constant from SetUp, let the louder signal
    // outweigh what came before.
    const auto quiet = measure (std::pow (10.0, 30.0 / 20.0), 8.0);
    processor.startMatch (quiet);
    EXPECT_FLOAT_EQ (trimValue (processor), -24.0f);
}

TEST_F (MatchTest, HysteresisKeepsSmallMovesOfOneMeasurement)
{
    struct Case
    {
        const char* name;
        double first, second;
        int secondCounter; // relative to the first
        float expected;
    };
    // The third row moves by just 0.1 dB after limiting, from 23.9 to 24.0, which the first row
    // shows would otherwise be held back. Without that exception the trim could stop one step
    // short of its end. The fourth row repeats the first row's values under another counter, where
    // the old proposal no longer holds anything back.
    const Case cases[] = {
        { "0.1 dB keeps the first", 5.0, 5.1, 0, 5.0f },
        { "0.2 dB moves", 5.0, 5.2, 0, 5.2f },
        { "the range end is always taken", 23.9, 30.0, 0, 24.0f },
        { "a new measurement always moves", 5.0, 5.1, 1, 5.1f },
    };

    for (const auto& c : cases)
    {
        // A new processor for each row, because the hysteresis depends on the last proposal and
        // would otherwise see the one from the row before.
        PluginProcessor p;
        float trim = 0.0f;
        ASSERT_TRUE (p.computeMatchTrim (asking (c.first, 0), trim));
        ASSERT_TRUE (p.computeMatchTrim (asking (c.second, c.secondCounter), trim));
        EXPECT_NEAR (trim, c.expected, 1e-4f) << c.name;
    }
}

TEST_F (MatchTest, NoMeasurementGivesNoTrim)
{
    // A value outside the trim range, so any write to the output argument would show when the call
    // returns false.
    float trim = 123.0f;
    EXPECT_FALSE (processor.computeMatchTrim (asking (3.0, 0, 0), trim));
    EXPECT_FLOAT_EQ (trim, 123.0f);

    processor.startMatch (asking (3.0, 0, 0));
    EXPECT_FALSE (processor.matchArmed.load());
    EXPECT_FLOAT_EQ (trimValue (processor), 0.0f);
}

TEST_F (MatchTest, ClickWhileBypassedDoesNothing)
{
    setParameter (processor, "bypss", 1.0f);
    // State 2 would write the trim at once and state 1 would arm, so the two calls cover both ways
    // a click could take effect.
    processor.startMatch (asking (3.0, processor.matchRestartCounter.load()));
    processor.startMatch (asking (3.0, 0, 1));
    EXPECT_FLOAT_EQ (trimValue (processor), 0.0f);
    EXPECT_FALSE (processor.matchArmed.load());
    EXPECT_TRUE (processor.getMatchStatus (asking (3.0, 0)).bypassed);
}

TEST_F (MatchTest, ArmedMatchAppliesTheFirstCurrentResultWithinTwoSeconds)
{
    const int counter = processor.matchRestartCounter.load();
    processor.startMatch (asking (4.0, counter, 1));
    ASSERT_TRUE (processor.matchArmed.load());

    // One millisecond before the limit, counted from the click at 1000 ms. The tick with a running
    // measurement must leave MATCH waiting, and the next one, at the same time but with a finished
    // result, must apply it.
    clock.highResolutionMs = 1000.0 + 1999.0;
    processor.matchTimerTick (asking (4.0, counter, 1));
    EXPECT_TRUE (processor.matchArmed.load());
    EXPECT_FLOAT_EQ (trimValue (processor), 0.0f);

    processor.matchTimerTick (asking (4.0, counter, 2));
    EXPECT_FALSE (processor.matchArmed.load());
    EXPECT_NEAR (trimValue (processor), 4.0f, 1e-4f);
}

TEST_F (MatchTest, ArmedMatchExpiresAfterTwoSecondsOrWithoutAMeasurement)
{
    const int counter = processor.matchRestartCounter.load();
    processor.startMatch (asking (4.0, counter, 1));
    // One millisecond past the limit; together with the 1999 ms of the test above this brackets
    // two seconds without fixing what happens at exactly 2000.
    clock.highResolutionMs = 1000.0 + 2001.0;
    processor.matchTimerTick (asking (4.0, counter, 1));
    EXPECT_FALSE (processor.matchArmed.load());

    processor.matchTimerTick (asking (4.0, counter, 2));
    EXPECT_FLOAT_EQ (trimValue (processor), 0.0f) << "an expired MATCH writes nothing";
    EXPECT_NEAR (processor.matchTrimValue.load(), 4.0f, 1e-4f) << "the tick still keeps the proposal";

    // This click comes at 3001 ms and starts a new two seconds. The clock then stands still, so
    // the disarming can come from state 0 alone and not from the time limit.
    processor.startMatch (asking (4.0, counter, 1));
    processor.matchTimerTick (asking (0.0, counter, 0));
    EXPECT_FALSE (processor.matchArmed.load()) << "a reset measurement disarms";
}

TEST_F (MatchTest, TouchingTheTrimDisarmsAndAHeldTrimIsNeverWritten)
{
    const int counter = processor.matchRestartCounter.load();
    auto* trim = processor.valueTreeState.getParameter ("qv_z47_outtrim_sldr");

    processor.startMatch (asking (4.0, counter, 1));
    setParameter (processor, "qv_z47_outtrim_sldr", 1.0f);
    EXPECT_FALSE (processor.matchArmed.load()) << "a turn of the knob";

    processor.startMatch (asking (4.0, counter, 1));
    // The gesture starts without a change of value, so grabbing the knob must disarm by itself.
    trim->beginChangeGesture();
    EXPECT_FALSE (processor.matchArmed.load()) << "grabbing the knob";
    EXPECT_TRUE (processor.trimGestureActive.load());

    // A finished measurement would normally be written at once; while the gesture is open the trim
    // keeps the 1.0 dB set above.
    processor.startMatch (asking (4.0, counter, 2));
    EXPECT_FLOAT_EQ (trimValue (processor), 1.0f) << "held by the user";

    trim->endChangeGesture();
    EXPECT_FALSE (processor.trimGestureActive.load());
    processor.startMatch (asking (4.0, counter, 2));
    EXPECT_NEAR (trimValue (processor), 4.0f, 1e-4f);
    EXPECT_FALSE (processor.trimGestureActive.load()) << "MATCH's own gesture is not the user's";
}

// A restore or a preset that leaves the trim where it is must still disarm: the watcher never hears it.
TEST_F (MatchTest, WholesaleValueChangesDisarmAndForgetTheLastResult)
{
    const int counter = processor.matchRestartCounter.load();
    juce::MemoryBlock state;
    // Saved while the trim is 0, the value it is put back to before each change, so restoring it
    // does not move the trim.
    processor.getStateInformation (state);

    const struct
    {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        { "state restore", [&] { processor.setStateInformation (state.getData(), (int) state.getSize()); } },
        { "preset values", [&] { processor.applyPresetValues (processor.captureSlotState()); } },
    };
    for (const auto& c : cases)
    {
        processor.startMatch (asking (4.0, counter, 2));
        ASSERT_NEAR (processor.matchTrimValue.load(), 4.0f, 1e-4f) << c.what;
        // The trim goes back to 0 before the second click, not after it, because a trim change
        // disarms and would hide what the case itself does.
        setParameter (processor, "qv_z47_outtrim_sldr", 0.0f);
        processor.startMatch (asking (4.0, processor.matchRestartCounter.load(), 1));
        ASSERT_TRUE (processor.matchArmed.load()) << c.what;

        c.change();
        EXPECT_FALSE (processor.matchArmed.load()) << c.what;
        // -1000 lies far outside the range of -24 to 24 dB, so it cannot be mistaken for a real
        // proposal.
        EXPECT_FLOAT_EQ (processor.matchTrimValue.load(), -1000.0f) << c.what;
        EXPECT_FLOAT_EQ (trimValue (processor), 0.0f) << c.what;
    }
}

TEST_F (MatchTest, ResultOfOlderSettingsReadsAsRestartingUntilMeasuredAgain)
{
    ASSERT_EQ (measure (0.5).state, 2);

    // The threshold affects the sound, so its change moves the restart counter while the
    // analyser's result still carries the old one.
    setParameter (processor, "trshld", -20.0f);
    const auto stale = processor.readMatchMeasurement (analyser.result());
    EXPECT_EQ (stale.state, 1);
    EXPECT_EQ (processor.getMatchStatus (stale).state, 1);

    EXPECT_EQ (measure (0.5).state, 2) << "the analyser measures under the new counter";
}

TEST_F (MatchTest, InconsistentReadsGiveUpAfterRetriesAndKeepTheLastProposal)
{
    MatchResult stuck;
    stuck.write (2, 0, { 1.0, 0.25, 0.0, 1.0 });
    stuck.sequence.fetch_add (1); // a write that never finishes

    // The reader has to return in the end, even though the write stays open, and hands back zeroed
    // figures with readFailed set instead of a half-written set.
    const auto m = processor.readMatchMeasurement (stuck);
    EXPECT_TRUE (m.readFailed);
    EXPECT_EQ (m.state, 1);
    EXPECT_EQ (m.counter, 0);
    EXPECT_EQ (m.figures, (std::array<double, 4> {}));

    EXPECT_FLOAT_EQ (processor.getMatchStatus (m).proposedTrimDb, 0.0f) << "no proposal yet: the current trim";
    processor.matchTrimValue = 3.5f;
    setParameter (processor, "qv_z47_outtrim_sldr", 1.0f);
    // A failed read falls back on the stored 3.5 dB, and the difference is taken from the current
    // trim: 3.5 - 1.0 = 2.5.
    const auto status = processor.getMatchStatus (m);
    EXPECT_FLOAT_EQ (status.proposedTrimDb, 3.5f);
    EXPECT_FLOAT_EQ (status.differenceDb, 2.5f);
}

TEST_F (MatchTest, ReadsAgainstAWritingThreadAreWholeOrMarkedFailed)
{
    MatchResult result;
    // The starting content follows the same rule as the later writes, with all figures equal to
    // the counter, so a read before the first loop pass is valid too.
    result.write (2, 0, { 0.0, 0.0, 0.0, 0.0 });
    std::atomic<bool> started { false }, done { false };

    std::thread writer ([&] {
        started.store (true);
        for (int k = 1; k <= 300000; ++k)
        {
            // Each write puts the same number in the counter and in all four figures, so a read
            // that mixes two writes shows up as a mismatch. Integers up to 300000 are exact in a
            // double, so the comparison needs no tolerance.
            const double v = k;
            result.write (2, k, { v, v, v, v });
        }
        done.store (true);
    });
    // Waits for the writer to run, so that the reads below have a chance to overlap its writes.
    while (! started.load())
        std::this_thread::yield();

    long broken = 0;
    while (! done.load())
    {
        const auto m = processor.readMatchMeasurement (result);
        // A read may fail under constant writing; what counts is that it says so, and such a read
        // is left out of the check.
        if (m.readFailed)
            continue;
        for (const double v : m.figures)
            if (v != (double) m.counter)
                ++broken;
    }
    // Joined before the final read, so nothing is writing any more and that read must succeed with
    // the last value.
    writer.join();

    EXPECT_EQ (broken, 0);
    const auto last = processor.readMatchMeasurement (result);
    EXPECT_FALSE (last.readFailed);
    EXPECT_EQ (last.counter, 300000);
}

TEST_F (MatchTest, StatusProposesTheTrimAndItsDifference)
{
    setParameter (processor, "qv_z47_outtrim_sldr", 2.0f);
    const auto status = processor.getMatchStatus (asking (5.0, processor.matchRestartCounter.load()));
    EXPECT_EQ (status.state, 2);
    EXPECT_FALSE (status.bypassed);
    EXPECT_NEAR (status.proposedTrimDb, 5.0f, 1e-4f);
    EXPECT_NEAR (status.differenceDb, 3.0f, 1e-4f);
}

TEST_F (MatchTest, TimerWithoutAMeasurementDisarms)
{
    // A fresh engine has no measurement yet: an armed MATCH gives up at the next 50 ms tick.
    processor.matchArmed = true;
    // Timer 12 takes its measurement from the engine itself and not from an argument, unlike
    // matchTimerTick.
    processor.timerCallback (12);
    EXPECT_FALSE (processor.matchArmed.load());
    EXPECT_EQ (processor.readMatchMeasurement().state, 0);
}

TEST (MatchText, DifferenceShowsWithOneDecimalAndItsSign)
{
    struct Case
    {
        float difference;
        const char* text;
    };
    // Values that round to zero lose their sign, so -0.04 gives "0.0" and not "-0.0". 1.25 is
    // exact in binary and must round away from zero to +1.3.
    const Case cases[] = { { 0.04f, "0.0" }, { -0.04f, "0.0" }, { 1.25f, "+1.3" }, { -1.5f, "-1.5" },
                           { 24.0f, "+24.0" }, { -0.06f, "-0.1" } };
    for (const auto& c : cases)
    {
        MatchStatus status;
        status.differenceDb = c.difference;
        EXPECT_EQ (formatMatchDb (status), juce::String (c.text)) << c.difference;
    }
}

TEST_F (MatchTest, MatchThroughTheChainSetsTrimOutToTheBypassLoudness)
{
    // The real chain at neutral settings with MAIN OUT at -6 dB: SOUL's +0.1 dB make-up leaves the
    // processed signal 5.9 dB below the dry.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    // Preparation and parameter changes come before the first block, so the whole run is measured
    // with one group of settings.
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, "soul", 0.0f);
    setParameter (processor, "masvol", -6.0f);

    juce::AudioBuffer<double> buffer (2, 512);
    juce::MidiBuffer midi;
    // The integer division gives 281 blocks, just under three seconds of audio.
    for (int block = 0; block < 3 * 48000 / 512; ++block)
    {
        // processBlock overwrites the buffer with its output, so it has to be filled with new
        // noise for each block.
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, noise[ch].next());
        processor.processBlock (buffer, midi);
    }

    const auto m = processor.readMatchMeasurement();
    ASSERT_EQ (m.state, 2) << "the chain measured nothing";
    processor.startMatch (m);
    // The tolerance is about twice that of the direct test, as the signal passes through the real
    // chain here.
    EXPECT_NEAR (trimValue (processor), 5.9f, 0.11f);
}

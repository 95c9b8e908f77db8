/*
 * Checks how a gain reduction in dB reaches the host by two routes: a parameter and an extension
 * that answers in dB. publishGainReduction limits the value to 0..35 dB, stores it for the
 * extension and, under AAX, also writes the parameter. Under VST3, writeHostGainReduction writes
 * the parameter, and updateHostGainReductionParameter refreshes it after a set number of samples.
 * The wrapper type is fixed while a processor is built, so the tests create theirs through make();
 * those that count samples call prepareToPlay first, because the interval depends on the rate.
 */
#include "processor/PluginProcessor.h"

#include "platform/Clock.h"
#include "platform/GainReductionInfo.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Makes processors built on this thread in its lifetime believe they run under the given wrapper.
class WrapperOverride
{
public:
    explicit WrapperOverride (juce::AudioProcessor::WrapperType type)
    {
        // The type sits in static state that the next AudioProcessor constructor reads, so it has
        // to be set before the processor is built.
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    }
    // Goes back to undefined, not to the previous type, so overrides must not be nested: an inner
    // one would clear the outer one.
    ~WrapperOverride() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }
};

struct ChangeCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}
    int changes = 0;
};

// Takes the value in the parameter's own range and normalises it, since setValueNotifyingHost
// expects 0..1. On an unknown id the ASSERT leaves this helper only; the calling test runs on.
void setParameter (PluginProcessor& p, const char* id, float rawValue)
{
    auto* parameter = p.valueTreeState.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}

class GainReductionTest : public ::testing::Test
{
protected:
    std::unique_ptr<PluginProcessor> make (juce::AudioProcessor::WrapperType type)
    {
        // Lives until the return value has been built, so the type does not carry over to
        // processors made later on this thread.
        WrapperOverride wrapper (type);
        return std::make_unique<PluginProcessor>();
    }

    // Needs a processor made for AAX or VST3: with an undefined wrapper the tree has no such
    // parameter to refer to.
    static juce::RangedAudioParameter& grParameter (PluginProcessor& p)
    {
        auto* parameter = p.valueTreeState.getParameter ("qv_z83_aax");
        EXPECT_NE (parameter, nullptr);
        return *parameter;
    }
};
} // namespace

TEST_F (GainReductionTest, TimerPublishesTheClampedValueUnderAax)
{
    struct Case
    {
        float engineDb;
        float reportedDb;
        float parameterValue; // (gr / 35)^0.43 on the parameter's 0.001 grid
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 6 dB gives (6 / 35)^0.43 = 0.4684, stored as 0.468, while 40 dB is held at 35 and gives 1.
    // NaN has its own row because comparisons with it are false, so a plain clamp would let it
    // through.
    const Case cases[] = { { 6.0f, 6.0f, 0.468f }, { 40.0f, 35.0f, 1.0f }, { 35.0f, 35.0f, 1.0f },
                           { -3.0f, 0.0f, 0.0f },  { nan, 0.0f, 0.0f },   { 0.5f, 0.5f, 0.161f } };

    auto p = make (juce::AudioProcessor::wrapperType_AAX);
    ASSERT_EQ (p->wrapperName, "AAX");
    for (const auto& c : cases)
    {
        p->publishGainReduction (c.engineDb);
        EXPECT_FLOAT_EQ (p->gainReductionExtension.gainReductionDb.load(), c.reportedDb) << c.engineDb;
        EXPECT_NEAR (grParameter (*p).getValue(), c.parameterValue, 1e-6f) << c.engineDb;
        // The extension reports reduction as a negative gain, so a stored 6 dB reads as -6.
        EXPECT_DOUBLE_EQ (p->gainReductionExtension.getGainReductionValueInDb(), -(double) c.reportedDb);
    }
}

TEST_F (GainReductionTest, BypassReportsNoReductionOnBothPaths)
{
    for (const auto type : { juce::AudioProcessor::wrapperType_AAX, juce::AudioProcessor::wrapperType_VST3 })
    {
        auto p = make (type);
        p->prepareToPlay (48000.0, 512);
        p->publishGainReduction (12.0f);
        p->writeHostGainReduction (12.0f);
        // The value must start well above 0, or the zero after bypass would prove nothing. 12 dB
        // gives about 0.631 on the AAX curve and 0.749 on the VST3 curve.
        ASSERT_GT (grParameter (*p).getValue(), 0.5f);

        setParameter (*p, "bypss", 1.0f);
        // The same 12 dB goes in again, so the fall to 0 comes from bypass and not from a smaller
        // input.
        p->publishGainReduction (12.0f);
        p->writeHostGainReduction (12.0f);
        EXPECT_FLOAT_EQ (grParameter (*p).getValue(), 0.0f) << p->wrapperName;
        const double reported = p->gainReductionExtension.getGainReductionValueInDb();
        EXPECT_EQ (reported, 0.0);
        // -0.0 compares equal to 0.0, so only the sign bit can show which of the two came back.
        EXPECT_TRUE (std::signbit (reported)) << "reported as -0";
    }
}

TEST_F (GainReductionTest, TimerDropsTheValueOnceTheHostStopsCallingBlocks)
{
    platform::TestClock clock;
    // Installed before the processor exists and, being declared first, removed after it is
    // destroyed, so the processor never sees another clock.
    platform::ScopedTestClock installed (clock);
    clock.milliseconds = 5000;

    auto p = make (juce::AudioProcessor::wrapperType_AAX);
    p->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);

    // Puts a nonzero value in place for the timer to clear.
    p->publishGainReduction (6.0f);
    // The last block ran at 5000 ms; 250 ms without another one is enough for the timer callback
    // to drop the value.
    clock.milliseconds = 5000 + 250;
    p->timerCallback (12);
    EXPECT_FLOAT_EQ (p->gainReductionExtension.gainReductionDb.load(), 0.0f);
    EXPECT_FLOAT_EQ (grParameter (*p).getValue(), 0.0f);
}

TEST_F (GainReductionTest, UnchangedValuesAreNotSentAgain)
{
    auto p = make (juce::AudioProcessor::wrapperType_AAX);
    ChangeCounter counter;
    grParameter (*p).addListener (&counter);

    p->publishGainReduction (6.0f);
    p->publishGainReduction (6.0f);
    p->publishGainReduction (6.0001f); // the same step of the parameter
    EXPECT_EQ (counter.changes, 1);
    EXPECT_FLOAT_EQ (p->lastHostGainReduction, 0.468f);

    // 7 dB gives about 0.5005, a different step from 0.468, so this one is sent.
    p->publishGainReduction (7.0f);
    EXPECT_EQ (counter.changes, 2);
    // The parameter holds a bare pointer to counter, which is destroyed before p, so it has to be
    // taken off the list here.
    grParameter (*p).removeListener (&counter);
}

TEST_F (GainReductionTest, Vst3WritesTheParameterFromTheAudioThreadOnly)
{
    struct Case
    {
        float engineDb;
        float parameterValue; // 1 - 10^(-gr/20) on the 0.001 grid
    };
    // 6 dB gives 1 - 10^(-0.3) = 0.4988, stored as 0.499. 40 dB is held at 35 first, hence 0.982
    // and not 0.99; negative input counts as 0.
    const Case cases[] = { { 6.0f, 0.499f }, { 40.0f, 0.982f }, { 20.0f, 0.9f }, { 0.0f, 0.0f }, { -1.0f, 0.0f } };

    auto p = make (juce::AudioProcessor::wrapperType_VST3);
    p->prepareToPlay (48000.0, 512);
    ASSERT_NE (p->hostGainReductionParameter, nullptr);

    for (const auto& c : cases)
    {
        p->writeHostGainReduction (c.engineDb);
        EXPECT_NEAR (grParameter (*p).getValue(), c.parameterValue, 1e-6f) << c.engineDb;
    }

    p->writeHostGainReduction (6.0f);
    // Had this call written the parameter, it would read 0.9 instead of the 0.499 left by the line
    // above.
    p->publishGainReduction (20.0f);
    EXPECT_NEAR (grParameter (*p).getValue(), 0.499f, 1e-6f) << "the timer leaves the parameter alone";
    EXPECT_FLOAT_EQ (p->gainReductionExtension.gainReductionDb.load(), 20.0f) << "but keeps the extension's value";
}

TEST_F (GainReductionTest, Vst3UpdateRunsOncePerFiftyMillisecondsOfSamples)
{
    struct Case
    {
        double rate;
        uint32_t interval;
    };
    // The interval is rate * 0.05 in whole samples: 48000 gives 2400, and 22050 gives 1102.5, kept
    // as 1102.
    const Case cases[] = { { 44100.0, 2205 }, { 48000.0, 2400 }, { 96000.0, 4800 }, { 22050.0, 1102 } };

    for (const auto& c : cases)
    {
        auto p = make (juce::AudioProcessor::wrapperType_VST3);
        p->prepareToPlay (c.rate, 512);
        EXPECT_EQ (p->hostGainReductionInterval, c.interval) << c.rate;

        // The engine reports no reduction, so each update that runs brings a raised value back to 0.
        auto& parameter = grParameter (*p);
        parameter.setValueNotifyingHost (0.5f);
        // Stops one sample short, 2399 at 48 kHz, so the single sample that follows must trigger
        // the update exactly on the interval.
        p->updateHostGainReductionParameter ((int) c.interval - 1);
        EXPECT_FLOAT_EQ (parameter.getValue(), 0.5f) << c.rate;
        p->updateHostGainReductionParameter (1);
        EXPECT_FLOAT_EQ (parameter.getValue(), 0.0f) << c.rate;

        parameter.setValueNotifyingHost (0.5f);
        p->updateHostGainReductionParameter ((int) c.interval - 1);
        EXPECT_FLOAT_EQ (parameter.getValue(), 0.5f) << "the counter starts again after an update";
    }
}

TEST_F (GainReductionTest, Vst3BlocksUpdateTheParameterWithoutAllocating)
{
    auto p = make (juce::AudioProcessor::wrapperType_VST3);
    p->prepareToPlay (48000.0, 512);
    auto& parameter = grParameter (*p);
    // Buffers and processor are allocated before the guard starts, so its count covers just the
    // parameter writes and the block calls.
    juce::AudioBuffer<double> doubles (2, 512);
    juce::AudioBuffer<float> floats (2, 512);
    doubles.clear();
    floats.clear();
    juce::MidiBuffer midi;

    // Even runs use the double overload and odd runs the float one, so both have to drive the
    // update.
    const auto processOne = [&] (int run) {
        if (run % 2 == 0)
            p->processBlock (doubles, midi);
        else
            p->processBlock (floats, midi);
    };

    // Five blocks of 512 pass the 2400-sample interval once; the engine reports no reduction.
    realtime::ScopedGuard guard;
    // Four blocks make 2048 samples, below 2400, and the fifth makes 2560. The count must restart
    // at 0: if the spare 160 samples were carried over, the fourth run would begin at 480 and
    // reach 2528 after four blocks, one block early.
    for (int run = 0; run < 4; ++run)
    {
        parameter.setValueNotifyingHost (0.5f);
        for (int block = 0; block < 4; ++block)
            processOne (run);
        EXPECT_FLOAT_EQ (parameter.getValue(), 0.5f) << run;
        processOne (run);
        EXPECT_FLOAT_EQ (parameter.getValue(), 0.0f) << run;
    }
    EXPECT_EQ (guard.counts().allocations, 0u);
}

TEST_F (GainReductionTest, OnlyVst3HasTheAudioThreadUpdate)
{
    for (const auto type : { juce::AudioProcessor::wrapperType_AAX, juce::AudioProcessor::wrapperType_Undefined })
    {
        auto p = make (type);
        p->prepareToPlay (48000.0, 512);
        EXPECT_EQ (p->hostGainReductionParameter, nullptr) << p->wrapperName;
        // Far more than one interval's worth of samples, with no parameter to write to.
        p->updateHostGainReductionParameter (100000); // nothing to do
    }

    // Without a host parameter, publishing must still store the value for the extension.
    auto plain = make (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_EQ (plain->valueTreeState.getParameter ("qv_z83_aax"), nullptr);
    plain->publishGainReduction (6.0f);
    EXPECT_FLOAT_EQ (plain->gainReductionExtension.gainReductionDb.load(), 6.0f);
}

TEST_F (GainReductionTest, AudioThreadUpdateDoesNotAllocate)
{
    auto p = make (juce::AudioProcessor::wrapperType_VST3);
    p->prepareToPlay (48000.0, 512);
    auto& parameter = grParameter (*p);

    // The framework's parameter notification takes the parameter's listener lock, so only
    // allocations are counted.
    realtime::ScopedGuard guard;
    // Each round feeds 2560 samples, enough for one update at 2400, so the real write path runs 32
    // times under the guard.
    for (int i = 0; i < 32; ++i)
    {
        parameter.setValueNotifyingHost (0.25f);
        for (int block = 0; block < 5; ++block)
            p->updateHostGainReductionParameter (512);
    }
    EXPECT_EQ (guard.counts().allocations, 0u);
    EXPECT_FLOAT_EQ (parameter.getValue(), 0.0f);
}

TEST_F (GainReductionTest, EditControllerAnswersTheGainReductionInterface)
{
    auto p = make (juce::AudioProcessor::wrapperType_VST3);
    p->publishGainReduction (6.0f);

    // The VST3 wrapper reaches the extension through the processor's client-extension base.
    auto* extensions = dynamic_cast<juce::VST3ClientExtensions*> (p.get());
    ASSERT_NE (extensions, nullptr);

    // A non-null start value shows that the call itself overwrites the pointer, both on success
    // and, further down, with null on refusal.
    void* object = reinterpret_cast<void*> (1);
    ASSERT_EQ (extensions->queryIEditController (platform::IGainReductionInfo::id.bytes, &object),
               platform::vst3ResultOk);
    ASSERT_NE (object, nullptr);
    auto* info = static_cast<platform::IGainReductionInfo*> (object);
    EXPECT_DOUBLE_EQ (info->getGainReductionValueInDb(), -6.0);
    // Both calls return 1, so references are not counted and release() does not end the object's
    // life; info is used again below.
    EXPECT_EQ (info->addRef(), 1u);
    EXPECT_EQ (info->release(), 1u);

    void* unknown = nullptr;
    EXPECT_EQ (info->queryInterface (platform::UnknownInterface::id.bytes, &unknown), platform::vst3ResultOk);
    EXPECT_EQ (unknown, object);

    const char other[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    // The extension refuses even the base interface id, although the object it hands out answers
    // to it.
    for (const char* id : { other, platform::UnknownInterface::id.bytes })
    {
        object = reinterpret_cast<void*> (1);
        EXPECT_EQ (extensions->queryIEditController (id, &object), platform::vst3NoInterface);
        EXPECT_EQ (object, nullptr);
    }
    object = reinterpret_cast<void*> (1);
    EXPECT_EQ (info->queryInterface (other, &object), platform::vst3NoInterface);
    EXPECT_EQ (object, nullptr);

    // The interface belongs to the edit controller; the audio side must refuse the same id and
    // null the pointer.
    void* audioSide = reinterpret_cast<void*> (1);
    EXPECT_NE (extensions->queryIAudioProcessor (platform::IGainReductionInfo::id.bytes, &audioSide),
               platform::vst3ResultOk);
    EXPECT_EQ (audioSide, nullptr);
}

TEST (GainReductionInterfaceId, FollowsTheVst3ByteOrderOfThisPlatform)
{
    // 8E3C292C-9592-4F9D-B259-0B1E100E4198; away from Windows all four words are big-endian.
    const unsigned char expected[16] = { 0x8e, 0x3c, 0x29, 0x2c, 0x95, 0x92, 0x4f, 0x9d,
                                         0xb2, 0x59, 0x0b, 0x1e, 0x10, 0x0e, 0x41, 0x98 };
    // memcmp compares as unsigned bytes, so values from 0x80 up match whether or not char is
    // signed.
    EXPECT_EQ (std::memcmp (platform::IGainReductionInfo::id.bytes, expected, 16), 0);
}

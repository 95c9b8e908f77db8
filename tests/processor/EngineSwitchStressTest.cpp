#include "processor/EngineSwitchSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace switchtest;

// Parameter changes, state saves and restores, stage toggles and meter reads from other threads,
// and engine switches from the message thread, while an audio thread plays. Built with Z47_TSAN
// this is the race check; in the normal build it shows that every switch completes and that no
// engine is deleted while read.
TEST (EngineSwitchStress, SwitchesWhileOtherThreadsChangeAndReadTheProcessor)
{
    ScopedTrueLatency trueLatency (false);
    PluginProcessor p;
    p.prepareToPlay (44100.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> audioBlocks { 0 }, readerPasses { 0 }, restores { 0 };

    // Plays like a host wrapper: each block under the callback lock.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (4, 256);
        juce::MidiBuffer midi;
        int64_t position = 0;
        while (running.load())
        {
            juce::AudioBuffer<double> block (4, 256);
            fillBlock (block, position);
            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, (float) block.getSample (ch, i));
            {
                const juce::ScopedLock sl (p.getCallbackLock());
                if ((audioBlocks.load() & 63) == 7)
                    p.processBlockBypassed (buffer, midi);
                else
                    p.processBlock (buffer, midi);
            }
            position += 256;
            audioBlocks.fetch_add (1);
            sleepMs();
        }
    });

    std::thread parameters ([&] {
        juce::Random random (7);
        const char* ids[] = { "masvol", "trshld", "ratio", "attck", "rls", "mix", "intrim", "o2", "soul", "clipper" };
        while (running.load())
        {
            auto* parameter = p.valueTreeState.getParameter (ids[random.nextInt (10)]);
            parameter->setValueNotifyingHost (random.nextFloat());
            sleepMs();
        }
    });

    std::thread state ([&] {
        while (running.load())
        {
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            p.setStateInformation (chunk.getData(), (int) chunk.getSize());
            restores.fetch_add (1);
            sleepMs (5);
        }
    });

    // Reads the live engine as the editor's meters do, and toggles the stages.
    std::thread reader ([&] {
        bool engaged = true;
        while (running.load())
        {
            p.engineReaders.fetch_add (1);
            if (auto* engine = p.liveEngine.load())
            {
                volatile float sink = engine->grDb() + engine->clipDb() + engine->blockCount() + engine->heldPeakDb (1, 0)
                                      + (float) engine->getLatencySamples() + (engine->isIdle() ? 1.0f : 0.0f);
                (void) sink;
            }
            p.engineReaders.fetch_sub (1);
            p.setStageEngaged ("o2", engaged = ! engaged);
            readerPasses.fetch_add (1);
            sleepMs();
        }
    });

    // The message thread: ECO toggles and the 50 ms step (run faster here), until enough switches
    // have completed.
    // A slow build (a sanitiser build) may overflow the recorder; three overflows take the in-place
    // path, so every change of the running ECO mode counts.
    int swaps = 0, changes = 0;
    bool ecoWasRunning = p.ecoRunning.load();
    auto* engine = p.currentEngine.get();
    for (int step = 0; step < 3000 && changes < 4; ++step)
    {
        if (step % 20 == 0 && stateOf (p) == SwitchState::idle)
            p.setEcoMode (! p.ecoRequested.load(), false);
        p.stepEngineSwitch();
        p.timerCallback (10);
        {
            const juce::ScopedLock sl (p.getCallbackLock());
            if (p.currentEngine.get() != engine)
            {
                engine = p.currentEngine.get();
                ++swaps;
            }
        }
        if (p.ecoRunning.load() != ecoWasRunning)
        {
            ecoWasRunning = ! ecoWasRunning;
            ++changes;
        }
        sleepMs (5);
    }

    running.store (false);
    for (auto* t : { &audio, &parameters, &state, &reader })
        t->join();

    EXPECT_GE (changes, 4);
    EXPECT_GE (swaps, 1);
    EXPECT_GT (audioBlocks.load(), 100);
    EXPECT_GT (readerPasses.load(), 100);
    EXPECT_GT (restores.load(), 10);

    p.cancelEngineSwitch();
    p.stepEngineSwitch();
    EXPECT_TRUE (p.retiredEngines.isEmpty());
    EXPECT_EQ (p.engineReaders.load(), 0);
}

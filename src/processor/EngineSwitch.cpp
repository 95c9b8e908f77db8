/*
 * Replaces the running engine with one prepared for other eco or true-latency settings while the
 * old one keeps playing. stepEngineSwitch compares requested with running settings and starts a
 * background build; the new engine is warmed with copied input history, replays the blocks
 * recorded meanwhile and is then swapped in. The state runs idle, building, built, capturing,
 * captured, ready, swapping, swapped, finished and back to idle; overflow and abandoned lead to
 * failed instead. For offline rendering or after repeated overflows, rebuildEngineInPlace prepares
 * the current engine again under the callback lock. Replaced engines wait in retiredEngines until
 * engineReaders is zero.
 */
#include "processor/PluginProcessor.h"

#include "engine/chain/Transport.h"
#include "engine/dsp/HalfbandOversampler.h"
#include "engine/Engine.h"
#include "platform/Clock.h"
#include "presets/CaseFolding.h"
#include "presets/UserSettings.h"

#include <cmath>

// Engine switching. Threads: the message thread (stepEngineSwitch, cancel, deletion), the switch
// thread (buildNextEngine), the audio thread (serviceEngineSwitch, the capture, the recording and
// the swap). Only the message thread (or whoever calls prepareToPlay/releaseResources) takes
// switchLock; the switch thread and the audio thread never do. Every step that the audio thread
// and the timer may both try begins with a compare-and-swap of the state.

using SwitchState = PluginProcessor::EngineSwitchState;

namespace
{
// Counts overflowed switches only; a finished switch sets the count back to zero.
constexpr int failuresBeforeInPlace = 3;
// Longest wait for the live engine to fall idle once the replay has caught up.
constexpr uint32_t takeOverWaitMs = 150;
// Bounds the history used for the warm-up and is also the least length of the recorder ring: 12000
// samples at 48 kHz.
constexpr double warmUpSeconds = 0.25;
constexpr double warmUpFadeSeconds = 0.008;
constexpr double inPlaceWarmUpSeconds = 0.016;
constexpr int recorderBlocks = 8;

// The strong form fails only when the state really differs, so a false result means that another
// thread moved it and the caller must not do the step.
bool exchangeState (std::atomic<int>& state, int from, int to) noexcept
{
    return state.compare_exchange_strong (from, to);
}

bool trueLatencyNow() noexcept
{
    return trueLatencySetting.load() == 1;
}

void setEngageFlags (PluginProcessor::Engine& engine, int bits) noexcept
{
    engine.setStageEngagement ((bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0);
}
} // namespace

PluginProcessor::EngineSwitchState::EngineSwitchState() = default;
PluginProcessor::EngineSwitchState::~EngineSwitchState() = default;

//==================================================================================================
void PluginProcessor::setEcoMode (bool on, bool persist)
{
    if (persist)
        persistEcoSetting (on);
    ecoRequested.exchange (on);
    // Before the first prepare the request is only stored.
    if (prepared.load() && on != ecoRunning.load())
        inPlacePending.store (true);
}

namespace
{
// The engage bit of a stage ID: 1 S/C HPF, 2 O2, 4 clipper; 0 for any other ID.
int stageEngageBit (const juce::String& stageId) noexcept
{
    if (casefold::equalsIgnoringCase (stageId, "hpass"))
        return 1;
    if (casefold::equalsIgnoringCase (stageId, "o2"))
        return 2;
    if (casefold::equalsIgnoringCase (stageId, "clipper"))
        return 4;
    return 0;
}

// The engine's stage of an engage bit other than 0.
PluginProcessor::Engine::Stage stageOfBit (int bit) noexcept
{
    using Stage = PluginProcessor::Engine::Stage;
    return bit == 1 ? Stage::scHighPass : (bit == 2 ? Stage::o2 : Stage::clipper);
}
} // namespace

// An ID without an engage bit is ignored. Otherwise the choice goes both into the shared bits,
// which recorded blocks and the next engine take, and straight into the live engine.
void PluginProcessor::setStageEngaged (const juce::String& stageId, bool on)
{
    const int bit = stageEngageBit (stageId);
    if (bit == 0)
        return;

    // The bits change before liveEngine is loaded, while swapInNextEngine publishes the engine
    // before it loads the bits. Whichever runs first, the new engine gets this choice.
    if (on)
        stageEngageBits.fetch_or (bit);
    else
        stageEngageBits.fetch_and (~bit);

    // The count goes up before the pointer is loaded: deleteRetiredEngines waits for zero, so the
    // engine found here outlives the call.
    engineReaders.fetch_add (1);
    if (auto* engine = liveEngine.load())
        engine->setStageEngaged (stageOfBit (bit), on);
    engineReaders.fetch_sub (1);
}

bool PluginProcessor::isStageEngaged (const juce::String& stageId)
{
    const int bit = stageEngageBit (stageId);
    if (bit == 0)
        return true;

    // Without a live engine the stage is reported as engaged, like an ID that has no bit.
    bool engaged = true;
    engineReaders.fetch_add (1);
    if (const auto* engine = liveEngine.load())
        engaged = engine->isStageEngaged (stageOfBit (bit));
    engineReaders.fetch_sub (1);
    return engaged;
}

//==================================================================================================
void PluginProcessor::stepEngineSwitch()
{
    const bool tl = trueLatencyNow();

    if (isNonRealtime() || switchFailures.load() >= failuresBeforeInPlace)
    {
        // Cancelling joins the switch thread first, so no swap can replace the engine while it is
        // rebuilt below.
        cancelEngineSwitch();
        // With the count at zero, a later realtime call may try the background switch again.
        switchFailures.store (0);
        if (prepared.load() && ecoRunning.load() != ecoRequested.load())
            inPlacePending.store (true);
        cancelEngineSwitch();
        if (prepared.load() && trueLatencyRunning.load() != tl)
            inPlacePending.store (true);
        if (rebuildEngineInPlace() && engineLatency.load() != getLatencySamples())
            setLatencySamples (engineLatency.load());
        return;
    }

    const juce::ScopedLock sl (switchLock);
    auto& sw = switchState;

    deleteRetiredEngines();

    if (const auto s = sw.state.load(); s == SwitchState::finished)
    {
        // The old engine is still in retiringEngine here; abandonEngineSwitch also does the
        // tidying after a success.
        switchFailures.store (0);
        abandonEngineSwitch();
    }
    else if (s == SwitchState::failed)
    {
        // Only a recorder that ran full counts towards the in-place fallback; a cancelled or
        // restarted switch does not.
        if (sw.overflowed)
            switchFailures.fetch_add (1);
        abandonEngineSwitch();
    }

    if (const auto s = sw.state.load(); s != SwitchState::idle)
    {
        // The settings moved on during the build. The thread gives up, and once the state is idle
        // again a later call compares afresh: eco switched on and off again then needs no new
        // build.
        if (ecoRequested.load() != sw.target.eco || tl != sw.target.trueLatency)
            sw.restartRequested.store (true);

        // The host has stopped calling the block entries: the timer performs the step itself.
        if ((s == SwitchState::built || s == SwitchState::ready) && ! isProcessing())
        {
            // Trying instead of waiting keeps this thread from blocking behind a running callback;
            // a missed attempt is repeated on the next call.
            auto& lock = getCallbackLock();
            if (lock.tryEnter())
            {
                sw.audioStepActive.store (true);
                if (exchangeState (sw.state, SwitchState::built, SwitchState::capturing))
                {
                    captureSwitchPreroll (inputHistory.getNumChannels(), false);
                    // No block is in progress, so the transport values just captured are replaced:
                    // it stands where the next block would begin, as one chunk that is both first
                    // and last.
                    sw.capturedPosition = sw.capturedNextPosition;
                    sw.capturedSampleRate = preparedSampleRate;
                    sw.capturedFirstChunk = sw.capturedLastChunk = true;
                    sw.state.store (SwitchState::captured);
                }
                else if (exchangeState (sw.state, SwitchState::ready, SwitchState::swapping))
                {
                    swapInNextEngine();
                    sw.state.store (SwitchState::swapped);
                }
                sw.audioStepActive.store (false);
                lock.exit();
            }
        }
        // One switch at a time: new targets have to wait until this one is back at idle.
        return;
    }

    inPlacePending.store (false);
    // The negated comparison also turns away a rate that is not a number.
    if (! prepared.load() || ! (preparedSampleRate > 0.0) || currentEngine->getMaxBlockSize() <= 0)
        return;

    // The swap may run on the audio thread and only stores engineLatency, so the host is told
    // here.
    if (getLatencySamples() != engineLatency.load())
        setLatencySamples (engineLatency.load());

    const bool eco = ecoRequested.load();
    if (ecoRunning.load() == eco && trueLatencyRunning.load() == tl)
        return;

    const auto rate = preparedSampleRate;
    // With equal oversampling and equal latency the current engine already fits the request, so
    // only the running flags are updated.
    if (oversamplingFactorFor (rate, ecoRunning.load()) == oversamplingFactorFor (rate, eco)
        && oversamplingLatencyFor (rate, eco, tl) == engineLatency.load())
    {
        ecoRunning.store (eco);
        trueLatencyRunning.store (tl);
        return;
    }

    startEngineSwitch (eco, tl);
}

// Needs switchLock held, the state idle and the switch thread stopped, since it rewrites fields
// that the thread and the audio steps use without a lock.
void PluginProcessor::startEngineSwitch (bool eco, bool trueLatency)
{
    auto& sw = switchState;
    resetDuringSwitch.store (false);
    sw.target = { eco, trueLatency, false };
    sw.targetSampleRate = preparedSampleRate;
    sw.targetMaxBlockSize = currentEngine->getMaxBlockSize();
    sw.historyChannels = inputHistory.getNumChannels();
    sw.historyLength = historyLength;
    sw.nextEngine.reset();
    sw.retiringEngine.reset();
    sw.overflowed = false;
    sw.restartRequested.store (false);
    // Stored after the fields above and before the thread starts, because buildNextEngine leaves
    // building by compare-and-swap and would give up in any other state.
    sw.state.store (SwitchState::building);
    switchThread.startThread();
}

//==================================================================================================
bool PluginProcessor::switchThreadShouldStop() const noexcept
{
    return switchState.restartRequested.load() || switchThread.threadShouldExit();
}

// Runs the whole switch on the switch thread: build, wait for the capture, warm up, replay, offer
// the engine and wait for the swap. However it ends, the last act is to store finished or failed,
// which stepEngineSwitch collects.
void PluginProcessor::buildNextEngine()
{
    auto& sw = switchState;
    const auto rate = sw.targetSampleRate;
    const auto block = sw.targetMaxBlockSize;

    auto built = std::make_unique<Engine> (engineContext());
    built->setWarming (true);
    setEngageFlags (*built, stageEngageBits.load());

    // Read before the parameter values: a change during the build then differs from these counters
    // and travels with the first recorded block. Read afterwards, it could be missed.
    sw.recordedCounter = parameterChangeCounter.load();
    sw.recordedRestoreCounter = engineSwitchRestoreCounter.load();

    // The second pass prepares an engine that already holds the values of the first, and reads
    // them again.
    for (int pass = 0; pass < 2; ++pass)
    {
        built->prepare (rate, block, sw.target);
        for (const auto& id : parameterIds)
            if (auto* raw = valueTreeState.getRawParameterValue (id))
                built->parameterChanged (id, raw->load());
        built->prepareParameters (rate, block, sw.target);
    }

    const auto channels = juce::jmax (1, sw.historyChannels);
    const auto length = juce::jmax (1, sw.historyLength);
    // Sized here because the capture may run on the audio thread and must find the memory ready.
    if (sw.preRoll.getNumChannels() != channels || sw.preRoll.getNumSamples() != length)
        sw.preRoll.setSize (channels, length);
    sw.preRoll.clear();

    // At 48 kHz, blocks of 512 give max(4096, 12000) = 12000 samples, and blocks of 4096 give
    // 32768.
    sw.recorder.prepare (channels, juce::jmax (recorderBlocks * block, (int) std::floor (warmUpSeconds * rate)));

    // The raw pointer stays usable after the move, but only until the state becomes ready; from
    // then on the thread that swaps owns the engine.
    auto* next = built.get();
    sw.nextEngine = std::move (built);

    // Runs the switch up to the swap; false when it gives up.
    const auto runSwitch = [&]() -> bool {
        // From built on, another thread may write to the pre-roll and the recorder, so both must
        // be complete by now.
        if (! exchangeState (sw.state, SwitchState::building, SwitchState::built))
            return false;

        // The capture and a refused first record can happen in one block, so 4 may never be
        // seen: any state past the capture ends the wait, and all but 4 give up.
        for (;;)
        {
            const auto s = sw.state.load();
            if (s == SwitchState::captured)
                break;
            if (s != SwitchState::built && s != SwitchState::capturing)
                return false;
            if (switchThreadShouldStop())
                return false;
            switchThread.wait (1);
        }

        // The new engine takes over the dynamics and the position of the live one, so that its
        // warm-up starts from the captured moment.
        next->restoreDynamicsStates (sw.capturedDynamics);
        next->setNextPosition (sw.capturedNextPosition);
        auto& transport = next->getTransport();
        transport.position = sw.capturedPosition;
        transport.sampleRate = sw.capturedSampleRate;
        transport.firstChunk = sw.capturedFirstChunk;
        transport.lastChunk = sw.capturedLastChunk;

        // At 48 kHz this is 12000 samples, or fewer when less history was captured. The fade below
        // is 384 samples but at most half of the warm-up: 500 samples give 250.
        const auto warmLength = juce::jmin ((int) std::ceil (warmUpSeconds * rate), sw.historyLength, sw.preRollLength);
        next->setPreRollAvailable (sw.preRollLength);
        // The history gets the engage bits of the capture, not the present ones; later changes
        // arrive with the records.
        setEngageFlags (*next, sw.preRollEngageBits);
        const auto fade = juce::jmin (warmLength / 2, (int) std::ceil (warmUpFadeSeconds * rate));
        next->warmUp (sw.preRoll, warmLength, sw.preRollChannels, fade, sw.preRollBypassed);
        // Given once more after the warm-up, so that the replay begins from the captured state
        // whatever the warm-up did to it.
        next->restoreMainDynamicsState (sw.capturedDynamics[0]);

        // Zero means not caught up yet, which is why a clock reading of 0 is stored as 1.
        uint32_t caughtUpAt = 0;
        for (;;)
        {
            while (sw.recorder.hasUnconsumed())
            {
                sw.recorder.consumeNext (*next, parameterIds);
                if (switchThreadShouldStop())
                    return false;
            }

            // A refused record moves the state to overflow; the replay would then have a gap, so
            // the engine is given up.
            if (switchThreadShouldStop() || sw.state.load() != SwitchState::captured)
                return false;

            if (caughtUpAt == 0)
                caughtUpAt = juce::jmax ((uint32_t) 1, platform::millisecondCounter());

            engineReaders.fetch_add (1);
            const auto* live = liveEngine.load();
            const bool liveIdle = live == nullptr || live->isIdle();
            engineReaders.fetch_sub (1);

            // An idle live engine can be replaced at once; otherwise the take-over waits at most
            // 150 ms. The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to
            // 0x10 is 32 ms.
            if (liveIdle || (uint32_t) (platform::millisecondCounter() - caughtUpAt) >= takeOverWaitMs)
            {
                // Fails when the audio thread has just reported an overflow; the loop then comes
                // round and gives up above. After success this thread must not consume records any
                // more.
                if (exchangeState (sw.state, SwitchState::captured, SwitchState::ready))
                    break;
                continue;
            }
            switchThread.wait (1);
        }

        while (sw.state.load() != SwitchState::swapped)
        {
            if (switchThreadShouldStop())
                return false;
            switchThread.wait (1);
        }
        return true;
    };

    bool swapped = runSwitch();

    if (! swapped)
    {
        // Abandon: wait out a capture or swap in progress, then mark the switch as given up.
        for (;;)
        {
            const auto s = sw.state.load();
            if (s == SwitchState::capturing || s == SwitchState::swapping)
            {
                // A capture or swap under way uses the buffers and the engine, so it has to end
                // before anything is decided.
                switchThread.wait (1);
                continue;
            }
            if (s == SwitchState::swapped)
            {
                // The swap won against the stop request, so the switch counts as done.
                swapped = true;
                break;
            }
            if (s == SwitchState::overflow)
            {
                sw.overflowed = true;
                break;
            }
            // Exchanging from the state just read catches an audio step that began in between; the
            // loop then looks again.
            if (exchangeState (sw.state, s, SwitchState::abandoned))
            {
                sw.overflowed = false;
                break;
            }
        }
    }

    // A callback that read the state earlier may still be writing a record. Freeing the buffers
    // before it leaves would take the memory from under it.
    while (sw.audioStepActive.load())
        switchThread.wait (1);

    sw.preRoll = juce::AudioBuffer<double>();
    sw.recorder.release();
    // Comes last, because stepEngineSwitch joins this thread and reuses the fields once it sees
    // either state.
    sw.state.store (swapped ? SwitchState::finished : SwitchState::failed);
}

//==================================================================================================
void PluginProcessor::serviceEngineSwitch (juce::AudioBuffer<float>& buffer, bool bypassedCall) noexcept
{
    serviceSwitch (buffer, bypassedCall);
}

void PluginProcessor::serviceEngineSwitch (juce::AudioBuffer<double>& buffer, bool bypassedCall) noexcept
{
    serviceSwitch (buffer, bypassedCall);
}

template <typename Sample>
void PluginProcessor::serviceSwitch (juce::AudioBuffer<Sample>& buffer, bool bypassedCall) noexcept
{
    auto& sw = switchState;
    // Raised before the state is loaded. The switch thread changes the state first and looks at
    // this flag afterwards, so it either waits for this step or this step sees the changed state.
    sw.audioStepActive.store (true);
    const auto s = sw.state.load();

    if (s == SwitchState::built || s == SwitchState::captured)
    {
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        if (auto* head = getPlayHead())
            position = head->getPosition();

        bool recording = true;
        if (s == SwitchState::built)
        {
            // Losing this exchange means that the capture was taken or the switch given up
            // elsewhere, so the block is not recorded. The block that wins it is also the first
            // one recorded.
            recording = exchangeState (sw.state, SwitchState::built, SwitchState::capturing);
            if (recording)
            {
                captureSwitchPreroll (buffer.getNumChannels(), bypassedCall);
                sw.state.store (SwitchState::captured);
            }
        }

        if (recording && buffer.getNumSamples() > 0)
        {
            // The counters are read before the values: a change landing in between is counted as
            // new again with the next block, not lost.
            const auto changes = parameterChangeCounter.load();
            const auto restores = engineSwitchRestoreCounter.load();
            const bool restoreChanged = restores != sw.recordedRestoreCounter;
            const bool included = changes != sw.recordedCounter || restoreChanged;
            const auto count = juce::jmin (parameterIds.size(), valueSlotPointers.size(), BlockRecord::maximumParameters);
            if (included)
                for (int i = 0; i < count; ++i)
                    sw.parameterSnapshot[(size_t) i] = valueSlotPointers.getUnchecked (i)->load();

            if (sw.recorder.record (buffer, bypassedCall, position, included, restoreChanged,
                                    sw.parameterSnapshot.data(), count, stageEngageBits.load()))
            {
                // Advanced only for a stored record, so swapInNextEngine can tell whether a change
                // came after the last one.
                sw.recordedCounter = changes;
                sw.recordedRestoreCounter = restores;
            }
            else
            {
                exchangeState (sw.state, SwitchState::captured, SwitchState::overflow);
            }
        }
    }
    else if (s == SwitchState::ready)
    {
        if (exchangeState (sw.state, SwitchState::ready, SwitchState::swapping))
        {
            swapInNextEngine();
            sw.state.store (SwitchState::swapped);
        }
    }

    sw.audioStepActive.store (false);
}

// Needs the state capturing, which keeps the switch thread off these fields. It copies the history
// and the live engine's dynamics and transport without sizing any buffer.
void PluginProcessor::captureSwitchPreroll (int channels, bool bypassedCall) noexcept
{
    auto& sw = switchState;
    // Soon after a start the history holds less than its full length; historyFill keeps the
    // unfilled part out. Zero is allowed and gives an empty warm-up.
    const auto length = historyLength > 0 ? juce::jmin (sw.preRoll.getNumSamples(), historyFill) : 0;
    const auto count = juce::jmin (channels, inputHistory.getNumChannels(), sw.preRoll.getNumChannels());

    if (length > 0 && count > 0 && history.isSized())
        history.copyLatest (sw.preRoll, count, length);

    sw.preRollLength = length;
    sw.preRollChannels = count;
    sw.preRollBypassed = bypassedCall;
    sw.preRollEngageBits = stageEngageBits.load();

    currentEngine->captureDynamicsStates (sw.capturedDynamics);

    sw.capturedNextPosition = currentEngine->getNextPosition();
    const auto& transport = currentEngine->getTransport();
    sw.capturedPosition = transport.position;
    sw.capturedSampleRate = transport.sampleRate;
    sw.capturedFirstChunk = transport.firstChunk;
    sw.capturedLastChunk = transport.lastChunk;
}

// Needs the state swapping and no longer uses the switch thread. It may run on the audio thread,
// so the old engine is set aside, not deleted.
void PluginProcessor::swapInNextEngine() noexcept
{
    auto& sw = switchState;
    auto next = std::move (sw.nextEngine);
    if (next == nullptr)
        return;

    // A block may have been recorded after the switch thread found the queue empty and before the
    // state became ready. It is replayed here so that the new engine misses nothing.
    while (sw.recorder.consumeNext (*next, parameterIds))
    {
    }
    next->setWarming (false);

    // Publish the new engine before looking at the counters: a parameter change counted after the
    // comparison below has found the new engine through liveEngine (the listener counts before it
    // loads liveEngine), one counted before is seen by the comparison.
    auto old = std::move (currentEngine);
    currentEngine = std::move (next);
    auto& engine = *currentEngine;
    liveEngine.store (&engine);

    // Catches changes made after the last recorded block by handing over all values again.
    if (parameterChangeCounter.load() != sw.recordedCounter)
        for (const auto& id : parameterIds)
            if (auto* raw = valueTreeState.getRawParameterValue (id))
                engine.parameterChanged (id, raw->load());
    if (engineSwitchRestoreCounter.load() != sw.recordedRestoreCounter)
        engine.requestSnap();

    setEngageFlags (engine, stageEngageBits.load());
    ecoRunning.store (engine.getPreparedSettings().eco);
    trueLatencyRunning.store (engine.getPreparedSettings().trueLatency);
    engineLatency.store (engine.getLatencySamples());
    matchArmed.store (false);

    // The exchange takes the request, so a reset asked for during the switch is applied to the new
    // engine once.
    if (resetDuringSwitch.exchange (false))
    {
        engine.resetState (true, false);
        startEngineFadeIn (engine, engine.getLatencySamples());
    }

    // startEngineSwitch emptied this pointer, so the assignment destroys no engine here.
    sw.retiringEngine = std::move (old);
}

//==================================================================================================
void PluginProcessor::cancelEngineSwitch()
{
    const juce::ScopedLock sl (switchLock);
    if (switchState.state.load() != SwitchState::idle)
    {
        // Set before the join so that the thread leaves its waits and replay loop at the next
        // check.
        switchState.restartRequested.store (true);
        abandonEngineSwitch();
    }
}

// Callers hold switchLock. After the unlimited join no other thread works on the switch, so both
// engine pointers can be taken and the state set to idle.
void PluginProcessor::abandonEngineSwitch()
{
    auto& sw = switchState;
    switchThread.signalThreadShouldExit();
    switchThread.notify();
    switchThread.stopThread (-1);

    if (sw.retiringEngine != nullptr)
        retiredEngines.add (sw.retiringEngine.release());
    if (sw.nextEngine != nullptr)
        retiredEngines.add (sw.nextEngine.release());

    sw.restartRequested.store (false);
    sw.state.store (SwitchState::idle);
    deleteRetiredEngines();
}

void PluginProcessor::deleteRetiredEngines()
{
    if (retiredEngines.isEmpty())
        return;

    // Until closing, engines are deleted on the message thread only; a call from elsewhere leaves
    // them in the list for later.
    if (! closing)
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        if (manager == nullptr || ! manager->isThisTheMessageThread())
            return;
    }

    // Retired engines are no longer reachable through liveEngine, so a reader that arrives later
    // gets the current one. Once the count has been zero, none of these is in use.
    while (engineReaders.load() != 0)
        juce::Thread::sleep (1);

    for (auto* engine : retiredEngines)
        delete engine;
    retiredEngines.clearQuick();
}

//==================================================================================================
bool PluginProcessor::rebuildEngineInPlace()
{
    if (! inPlacePending.load())
        return false;

    const bool tl = trueLatencyNow();
    const bool eco = ecoRequested.load();
    const auto rate = preparedSampleRate;

    if (prepared.load() && (ecoRunning.load() != eco || trueLatencyRunning.load() != tl) && rate > 0.0
        && currentEngine->getMaxBlockSize() > 0)
    {
        // The same shortcut as in stepEngineSwitch: the flags change and the audio is not
        // interrupted.
        if (oversamplingFactorFor (rate, ecoRunning.load()) == oversamplingFactorFor (rate, eco)
            && engineLatency.load() == oversamplingLatencyFor (rate, eco, tl))
        {
            ecoRunning.store (eco);
            trueLatencyRunning.store (tl);
            inPlacePending.store (false);
            return false;
        }

        // Holds off the host's callbacks while prepareToPlay rebuilds the engine they use.
        const juce::ScopedLock sl (getCallbackLock());
        // Has to come before prepareToPlay, which prepares the engine anew.
        currentEngine->captureSwitchStates();
        inPlaceRebuilding = true;
        prepareToPlay (rate, currentEngine->getMaxBlockSize());
        inPlaceRebuilding = false;
        // 768 samples at 48 kHz, limited to what the history holds. It is stored before the
        // request flag, so whoever sees the flag finds the length set.
        historyWarmUpLength = juce::jmin ((int) std::ceil (inPlaceWarmUpSeconds * preparedSampleRate), historyLength,
                                          historyFill);
        historyWarmUpRequest.store (true);
        inPlacePending.store (false);
        return true;
    }

    inPlacePending.store (false);
    return false;
}

/*
 * Connects the host to the compressor engine: builds and tears down the processor, prepares it,
 * feeds it blocks and passes parameter changes on. Each block first takes any pending reset and
 * checks the host's play position, then gives an engine switch in progress its step, and only then
 * runs the current engine. A parameter change goes into a shared value slot and from there to the
 * live engine, inside a reader count that the destructor waits on before it destroys that engine.
 * Two timers do the slower work: one requests held-peak resets, the other drives MATCH, engine
 * switching and gain-reduction publishing.
 */
#include "processor/PluginProcessor.h"

#include "engine/dsp/HalfbandOversampler.h"
#include "engine/Engine.h"
#include "gui/editor/PluginEditor.h"
#include "platform/Clock.h"
#include "presets/UserSettings.h"

juce::AudioProcessor::BusesProperties PluginProcessor::defaultBuses()
{
    // The sidechain must stay the second input, because isBusesLayoutSupported looks it up as
    // input bus 1.
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withInput ("sidechain", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

namespace
{
// Changes of these do not restart the MATCH measurement.
bool restartsMatch (const juce::String& id) noexcept
{
    for (const char* key : { "qv_z47_outtrim_sldr", "solomidsidebtn", "delta", "scbtn", "mixedphaseflip",
                             "qv_z83_aax", "infoDump", "metermode", "osbtn", "oversampletype",
                             "qv_z47_bwrls_sldr", "outtrim" })
        if (id == key)
            return false;
    return true;
}

// Constructor and destructor both filter with this, so the same listeners are added and removed.
// These three IDs still reach parameterChanged when prepareToPlay replays every value.
bool isUnlistened (const juce::String& id) noexcept
{
    return id == "qv_z83_aax" || id == "qv_z47_bwrls_sldr" || id == "outtrim";
}

constexpr int maxDirtyIndex = 127;
} // namespace

//==================================================================================================
namespace
{
// Some wrappers (LV2 on Linux) construct and destroy the processor on a host thread while the
// plug-in's message thread runs its timers, among them the parameter state's own. Holding the
// message thread keeps those callbacks out while the state is built or torn down.
std::unique_ptr<juce::MessageManagerLock> holdMessageThreadIfElsewhere()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    // A null result means no lock was needed: either no message manager exists, or this already is
    // the message thread. Otherwise the caller must keep the returned lock alive for as long as
    // callbacks have to stay out.
    if (manager == nullptr || manager->isThisTheMessageThread())
        return nullptr;
    return std::make_unique<juce::MessageManagerLock>();
}
} // namespace

// Building valueTreeState calls createParameterLayout, which uses the EQ range and fills
// valueTable, parameterIds, valueSlotPointers and wrapperName. Those members must therefore stay
// declared before valueTreeState in the class.
PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (defaultBuses()),
      valueTreeState (*this, &undoManager, "Vorlaine", createParameterLayout())
{
    const auto messageThreadHeld = holdMessageThreadIfElsewhere();

    currentEngine = std::make_unique<Engine> (engineContext());
    // currentEngine owns the engine; liveEngine is only the pointer that other threads read, and
    // is set once the engine is fully constructed.
    liveEngine.store (currentEngine.get(), std::memory_order_release);

    wrapperName = juce::AudioProcessor::getWrapperTypeDescription (wrapperType);
    operatingSystemName = juce::SystemStats::getOperatingSystemName();

    loadUserSettingsOnce();
    ecoRequested.store (ecoSetting.load() == 1);

    for (const auto& id : parameterIds)
        if (! isUnlistened (id))
            valueTreeState.addParameterListener (id, this);

    undoManager.clearUndoHistory();

    // The startup Default: made sure of, then loaded (under AAX the editor loads it).
    ensureDefaultPreset();
    if (wrapperType != juce::AudioProcessor::wrapperType_AAX)
        loadDefaultPresetOnce();

    startTimer (10, 250);
    setProcessingPrecision (juce::AudioProcessor::doublePrecision);

    // Until the host prepares, report the latency of the oversampling at 44.1 kHz.
    {
        const bool trueLatency = trueLatencySetting.load() == 1;
        // A provisional figure; prepareToPlay replaces it with the prepared engine's own latency.
        const int initialLatency = oversamplingLatencyFor (44100.0, ecoRequested.load(), trueLatency);
        if (getLatencySamples() != initialLatency)
            setLatencySamples (initialLatency);
    }

    currentEngine->resetLevelMeters();
    startTimer (12, 50);

    // Added after the Default has been loaded above, so that load's change to the trim does not
    // reach the watcher.
    if (auto* trim = valueTreeState.getParameter ("qv_z47_outtrim_sldr"))
        trim->addListener (&matchTrimWatcher);
}

EngineContext PluginProcessor::engineContext() noexcept
{
    // The lambdas capture nothing and get their object through the untyped pointer beside them, so
    // the pointer's real type must match the cast inside.
    EngineContext::SlotLookup slots { [] (void* table, const juce::String& id) noexcept
                                      { return static_cast<ValueTable*> (table)->slotFor (id); },
                                      &valueTable };
    EngineContext::BlockCallback gainReduction { [] (void* target, int numSamples) noexcept
                                                 { static_cast<PluginProcessor*> (target)->updateHostGainReductionParameter (numSamples); },
                                                 this };
    // The values are matched to the context's fields by position. Neighbours of one type, such as
    // lastBlockTimeMs and lastBlockDurationMs, would still compile if swapped.
    return { *this,
             getCallbackLock(),
             valueTreeState,
             parameterIds,
             valueSlotPointers,
             slots,
             valueTable.clipMeterMode(),
             gainLinkFlags,
             matchRestartCounter,
             matchArmed,
             peakResetRequest,
             peaksResetting,
             lastPeakTimeMs,
             lastBlockTimeMs,
             lastBlockDurationMs,
             history,
             preparedSampleRate,
             gainReduction };
}

Engine::Engine (PluginProcessor& processor) : Engine (processor.engineContext()) {}

PluginProcessor::~PluginProcessor()
{
    const auto messageThreadHeld = holdMessageThreadIfElsewhere();

    if (auto* trim = valueTreeState.getParameter ("qv_z47_outtrim_sldr"))
        trim->removeListener (&matchTrimWatcher);
    // While the message thread is held: the seeder outlives the values it would read.
    slotSeeder.cancelPendingUpdate();

    // Timers stop before the switch is cancelled, so no later tick can step it again.
    closing = true;
    stopTimer (10);
    stopTimer (12);
    cancelEngineSwitch();
    for (const auto& id : parameterIds)
        if (! isUnlistened (id))
            valueTreeState.removeParameterListener (id, this);

    liveEngine.store (nullptr, std::memory_order_release);
    // A parameter change or other reader that fetched the pointer before it was cleared may still
    // be using the engine, so wait until the count reaches zero.
    while (engineReaders.load (std::memory_order_acquire) != 0)
        juce::Thread::yield();
    currentEngine.reset();

    // Waits without a time limit, so the thread has ended before the retired engines are deleted.
    switchThread.stopThread (-1);
    for (auto* engine : retiredEngines)
        delete engine;
    retiredEngines.clearQuick();
}

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    // Runs inside the constructor's initialiser list, before its body sets the name, and the
    // layout depends on the wrapper.
    wrapperName = juce::AudioProcessor::getWrapperTypeDescription (wrapperType);
    // The registry refers to the members themselves. parameterChanged relies on both lists sharing
    // one index: the slot at position i belongs to the ID at position i.
    ParameterRegistry registry { parameterIds, valueSlotPointers };
    return params::createLayout (registry, valueTable, wrapperName, eqFrequencyMinimum, eqFrequencyMaximum);
}

//==================================================================================================
bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOut = layouts.getMainOutputChannelSet();
    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto sidechain = layouts.getChannelSet (true, 1);
        if (! sidechain.isDisabled() && sidechain != juce::AudioChannelSet::mono()
            && sidechain != juce::AudioChannelSet::stereo())
            return false;
    }

    // Mono to mono and stereo to stereo pass; mono to stereo is refused. The sidechain's width is
    // independent of the main buses.
    return layouts.getMainInputChannelSet() == mainOut;
}

juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const
{
    return valueTreeState.getParameter ("bypss");
}

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new PluginEditor (*this);
}

//==================================================================================================
void PluginProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    cancelEngineSwitch();

    const EngineSettings settings { ecoRequested.load(), trueLatencySetting.load() == 1, true };

    // The total input count includes the sidechain: stereo main plus stereo sidechain gives 4
    // history channels.
    const int historyChannels = juce::jmax (1, getChannelCountOfBus (true, 0), getTotalNumInputChannels(),
                                            getTotalNumOutputChannels());
    // A quarter of a second: 12000 samples at 48 kHz.
    const int newHistoryLength = juce::jmax (1, (int) std::ceil (0.25 * sampleRate));

    {
        const juce::ScopedLock sl (getCallbackLock());

        // An in-place rebuild keeps the recorded input as long as its dimensions still fit.
        if (! (inPlaceRebuilding && history.matches (historyChannels, newHistoryLength)))
            history.prepare (historyChannels, newHistoryLength);

        preparedSampleRate = sampleRate;

        hostGainReductionParameter = wrapperName.equalsIgnoreCase ("VST3")
                                         ? valueTreeState.getParameter ("qv_z83_aax")
                                         : nullptr;
        // Every 50 ms in samples, for example 2400 at 48 kHz.
        hostGainReductionInterval = (uint32_t) juce::jmax (1, (int) std::nearbyint (0.05 * sampleRate));
        hostGainReductionSampleCounter = 0;

        currentEngine->prepare (sampleRate, maximumBlockSize, settings);

        // The order matters: the engine is prepared, then receives each current value through the
        // usual listener path, and only then runs prepareParameters.
        for (const auto& id : parameterIds)
            if (auto* raw = valueTreeState.getRawParameterValue (id))
                parameterChanged (id, raw->load());

        currentEngine->prepareParameters (sampleRate, maximumBlockSize, settings);
        // Stored before the reset below, which delays its fade-in by this latency.
        engineLatency.store (currentEngine->getLatencySamples());

        if (! inPlaceRebuilding)
        {
            resetEngineState (false, true, true);
            currentEngine->setStartupFromSilence (true);
            prevPlayingOffline = false;
            // Any reset requested earlier is covered by the one just done. Clearing prevOffline
            // makes the first offline block reset again.
            resetRequest.store (0);
            prevOffline = false;
        }
    }

    // Called after the callback lock is released, because a latency change notifies the host.
    if (! inPlaceRebuilding && getLatencySamples() != engineLatency.load())
        setLatencySamples (engineLatency.load());

    ecoRunning.store (settings.eco);
    trueLatencyRunning.store (settings.trueLatency);
    prepared.store (true);
}

void PluginProcessor::releaseResources()
{
    cancelEngineSwitch();
    prepared.store (false);
}

void PluginProcessor::reset()
{
    resetRequest.store (1);
}

//==================================================================================================
template <typename Sample>
void PluginProcessor::runBlock (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi, bool bypassedCall)
{
    beginBlock (buffer.getNumSamples(), bypassedCall);
    if (switchState.state.load() != EngineSwitchState::idle)
        serviceEngineSwitch (buffer, bypassedCall);
    // currentEngine is read after the switch step, which may just have replaced it, so a new
    // engine processes this very block.
    currentEngine->process (buffer, midi, bypassedCall);
}

void PluginProcessor::processBlock (juce::AudioBuffer<double>& b, juce::MidiBuffer& m) { runBlock (b, m, false); }
void PluginProcessor::processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { runBlock (b, m, false); }
void PluginProcessor::processBlockBypassed (juce::AudioBuffer<double>& b, juce::MidiBuffer& m) { runBlock (b, m, true); }
void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { runBlock (b, m, true); }

void PluginProcessor::beginBlock (int numSamples, bool bypassedCall) noexcept
{
    // The exchange reads and clears in one step, so several requests between two blocks cause one
    // reset. Bypassed blocks get no fade-in.
    if (resetRequest.exchange (0) != 0)
        resetEngineState (true, ! bypassedCall, false);
    checkHostPositionJump (numSamples, bypassedCall);
}

// Resets the engine during offline rendering on the first offline block, when playback starts, or
// when the position jumps after running on steadily. With 512-sample blocks at 0 and 512, the next
// expected position is 1024; a block at 48000 is then 46976 away and causes a reset.
void PluginProcessor::checkHostPositionJump (int n, bool bypassedCall) noexcept
{
    const bool offline = isNonRealtime();
    bool playingOffline = false;
    bool havePos = false;
    int64_t pos = 0;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            playingOffline = offline && position->getIsPlaying();
            if (const auto samples = position->getTimeInSamples())
            {
                havePos = true;
                pos = *samples;
            }
        }
    }

    bool doReset = false;
    if (offline)
    {
        if (! prevOffline)
            doReset = true;
        else if (playingOffline)
            doReset = ! prevPlayingOffline;

        if (havePos && prevHadPosition)
        {
            if (pos == lastHostPosition)
            {
                // The host may give several blocks the same position. Two 512-sample blocks at 0
                // raise the expectation to 1024, so a following block at 1024 counts as
                // contiguous.
                expectedHostPosition += n;
            }
            else if (const auto delta = pos - expectedHostPosition; delta >= -1 && delta <= 1)
            {
                positionsContiguous = true;
                expectedHostPosition = pos + n;
            }
            else
            {
                // Only the first jump after a contiguous run resets; a host whose positions never
                // line up does not trigger this on every block.
                if (positionsContiguous)
                    doReset = true;
                positionsContiguous = false;
                expectedHostPosition = pos + n;
            }
            lastHostPosition = pos;
        }
        else if (havePos)
        {
            positionsContiguous = false;
            expectedHostPosition = pos + n;
            lastHostPosition = pos;
        }
        else
        {
            positionsContiguous = false;
        }
    }
    else
    {
        positionsContiguous = false;
    }

    // Positions seen in real time do not count, so offline tracking starts afresh.
    prevHadPosition = offline && havePos;
    prevPlayingOffline = playingOffline;
    prevOffline = offline;

    if (doReset)
    {
        resetEngineState (true, ! bypassedCall, true);
        currentEngine->setStartupFromSilence (true);
    }
}

void PluginProcessor::resetEngineState (bool snapGainStages, bool withFadeIn, bool clearDryDelay) noexcept
{
    // Leaves a mark for the switch under way, whose replacement engine was started before this
    // reset.
    if (switchState.state.load() != EngineSwitchState::idle)
        resetDuringSwitch.store (true);
    // Otherwise a later switch could read input from before the reset.
    history.clear();

    auto& engine = *currentEngine;
    engine.resetState (snapGainStages, clearDryDelay);

    if (withFadeIn)
        startEngineFadeIn (engine, engineLatency.load (std::memory_order_relaxed));
}

void PluginProcessor::startEngineFadeIn (Engine& engine, int latency) noexcept
{
    // Falls back to the engine's rate while the processor has none. The fade lasts 2 ms, which is
    // 96 samples at 48 kHz.
    auto rate = getSampleRate();
    if (! (rate > 0.0))
        rate = engine.getSampleRate();
    engine.startStartupFade (juce::jmax (0, latency), juce::jmax (1, (int) std::lround (0.002 * rate)));
}

bool PluginProcessor::isProcessing() const noexcept
{
    const auto now = platform::millisecondCounter();
    const auto last = lastBlockTimeMs.load (std::memory_order_relaxed);
    const auto duration = lastBlockDurationMs.load (std::memory_order_relaxed);
    // Unsigned subtraction stays correct when the millisecond counter wraps. The limit is three
    // block lengths but at least 250 ms: 100 ms blocks allow 300 ms, 10 ms blocks allow 250 ms.
    return (uint32_t) (now - last) < juce::jmax ((uint32_t) 250, (uint32_t) (3u * duration));
}


//==================================================================================================
void PluginProcessor::parameterChanged (const juce::String& id, float newValue)
{
    const auto index = parameterIds.indexOf (id);
    // An unknown ID gives index -1 and stores nothing. The slot is written before the engine is
    // told, so the engine finds the new value there.
    if (index >= 0 && index <= maxDirtyIndex && index < valueSlotPointers.size())
        valueSlotPointers.getUnchecked (index)->store (newValue, std::memory_order_release);

    // Counted before liveEngine is loaded, both sequentially consistent: an engine swap publishes
    // the new engine before it compares the counter, so the change reaches the new engine one way
    // or the other.
    parameterChangeCounter.fetch_add (1);

    // The count goes up before the pointer is loaded, so whoever clears the pointer and waits for
    // zero also waits for this call. The pointer is null during teardown.
    engineReaders.fetch_add (1);
    if (auto* engine = liveEngine.load())
        engine->parameterChanged (id, newValue);
    engineReaders.fetch_sub (1);

    if (restartsMatch (id))
        matchRestartCounter.fetch_add (1);
}

void PluginProcessor::timerCallback (int timerID)
{
    if (timerID == 10)
    {
        const auto now = platform::millisecondCounter();
        // After 2 seconds without a new peak time the request is repeated on each 250 ms tick
        // until that time moves on.
        if ((uint32_t) (now - lastPeakTimeMs.load()) >= 2000u)
            peakResetRequest.store (1);
    }
    else if (timerID == 12)
    {
        matchTimerTick();
        stepEngineSwitch();
        publishGainReduction();
    }
}

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The JUCE wrapper calls this once per instance and owns the result.
    return new PluginProcessor();
}

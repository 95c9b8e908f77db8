#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/EngineContext.h"
#include "engine/EngineSettings.h"
#include "engine/dsp/DynamicsProcessor.h"
#include "presets/LoadedPresetRecord.h"
#include "processor/ABSlots.h"
#include "processor/BlockRecorder.h"
#include "processor/GainReductionExtension.h"
#include "processor/MatchMeasurement.h"
#include "processor/ParameterLayout.h"

#include <array>
#include <atomic>
#include <vector>

struct MatchResult;
class Engine;

// The host-facing processor: one per insert.
// Threads: the host's audio thread (block entries), the message thread (construction, timers,
// editor), any thread that changes a parameter (parameterChanged).
class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::MultiTimer,
                        public juce::VST3ClientExtensions
{
public:
    using Engine = ::Engine;

    PluginProcessor();
    ~PluginProcessor() override;

    //==============================================================================================
    const juce::String getName() const override { return "Z47 Vorlaine"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback (int timerID) override;

    //==============================================================================================
    // Engine switching (EngineSwitch.cpp). A change of ECO or true latency while the host plays in
    // real time builds a replacement engine on the switch thread, which the audio thread swaps in at
    // a block start; offline, or after three failed switches, the current engine is re-prepared.
    void setEcoMode (bool on, bool persist);
    void setStageEngaged (const juce::String& stageId, bool on);
    bool isStageEngaged (const juce::String& stageId);
    void stepEngineSwitch(); // 50 ms timer
    void cancelEngineSwitch();

    //==============================================================================================
    bool isProcessing() const noexcept;
    void updateHostGainReductionParameter (int numSamples) noexcept;

    // Gain reduction to the host: the extension the VST3 wrapper finds through queryIEditController,
    // and the 50 ms timer's publishing (the overload takes the engine's reading, dB positive).
    GainReductionExtension* getVST3ClientExtensions() noexcept { return &gainReductionExtension; }
    int32_t queryIEditController (const Steinberg::TUID interfaceId, void** object) override;
    void publishGainReduction();
    void publishGainReduction (float engineGainReductionDb);
    void writeHostGainReduction (float engineGainReductionDb) noexcept; // VST3, audio thread

    // MATCH (message thread). The overloads taking a measurement are the steps after the read.
    MatchMeasurement readMatchMeasurement() const noexcept;
    MatchMeasurement readMatchMeasurement (const MatchResult& source) const noexcept;
    bool computeMatchTrim (const MatchMeasurement& measurement, float& trimDb) noexcept;
    void startMatch();
    void startMatch (const MatchMeasurement& measurement);
    void matchTimerTick();
    void matchTimerTick (const MatchMeasurement& measurement);
    MatchStatus getMatchStatus();
    MatchStatus getMatchStatus (const MatchMeasurement& measurement);

    // The value slot of a parameter (or of "clipmetermode"); nullptr for an unknown key.
    std::atomic<float>* valueSlotFor (const juce::String& id) noexcept { return valueTable.slotFor (id); }

    // What the engines use of this processor.
    EngineContext engineContext() noexcept;

    // Help strip (HelpValues.cpp, message thread). The value a help text depends on: a parameter's
    // raw value, or "tt_eco", "metermode", "clipmetermode", "tt_abslot"; 0 for any other key.
    float getHelpValue (const juce::String& key);
    // The help text for a parameter ID or help key; empty for a key without one.
    juce::String getHelpText (const juce::String& key);

    //==============================================================================================
    // Loaded preset, pre-load state, baseline and per-instance entries (LoadedPreset.cpp).
    juce::File getLoadedPresetPath();
    int64_t getLoadedPresetMtime();
    juce::String getLoadedPresetName();
    LoadedPresetIdentity getLoadedPresetIdentity();
    void setLoadedPreset (const juce::File& path, const juce::String& name, int64_t mtime);
    // The identity alone becomes the loaded one; the missing-file pair stays as it is (A/B switch).
    void setLoadedIdentity (const LoadedPresetIdentity& identity);
    void setLoadedPresetFromFile (const juce::File& path, const juce::String& name);
    void clearLoadedPreset();
    juce::File getMissingLoadedFile();
    void setMissingLoadedFile (const juce::File& path, const juce::String& name);
    void followPresetRename (const juce::File& oldFile, const juce::File& newFile);
    void forgetPreviousStateFor (const juce::File& file);

    void rememberPreviousState();
    bool restorePreviousState();
    void clearPreviousState();

    void capturePresetRecord (LoadedPresetRecord& record, const juce::String& name, const juce::String& note);
    LoadedPresetRecord captureSlotState();
    void applyPresetValues (const LoadedPresetRecord& record);
    void loadPresetRecord (const LoadedPresetRecord& record, const juce::String& name);
    void loadDefaultPresetOnce();
    bool isFreshInstance();
    static bool isInternalParameterId (const juce::String& id) noexcept;

    ParameterValueMap copyPresetBaseline();
    void updatePresetBaseline (const ParameterValueMap& map, int seenRestoreCount);

    juce::String getExtraValue (const juce::String& key);
    void setStateEntry (const juce::var& value, const juce::String& key, const juce::String& section);
    juce::var getStateEntry (const juce::String& key, const juce::String& section);

    // Host state chunk (StateChunk.cpp).
    ParameterValueMap snapshotParameterValues();

    // The about window's system line.
    const juce::String& getOperatingSystemName() const noexcept { return operatingSystemName; }

    // A reader outside the audio thread: acquire, read the engine (nullptr when none runs), release.
    Engine* acquireEngineReader() noexcept
    {
        engineReaders.fetch_add (1, std::memory_order_acq_rel);
        return liveEngine.load (std::memory_order_acquire);
    }
    void releaseEngineReader() noexcept { engineReaders.fetch_sub (1, std::memory_order_acq_rel); }

    // The engine-switch group.
    struct EngineSwitchState
    {
        enum State : int
        {
            idle = 0,
            building = 1,   // the switch thread builds and prepares the next engine
            built = 2,      // waiting for the pre-roll capture
            capturing = 3,  // capture step running
            captured = 4,   // every block is recorded; the thread replays
            ready = 5,      // the next engine has caught up; swap at the next block start
            swapping = 6,   // swap step running
            swapped = 7,    // the next engine is current
            overflow = 8,   // the recorder refused a block
            abandoned = 9,  // the thread gave up
            finished = 10,  // thread ended after a swap
            failed = 11     // thread ended without a swap
        };

        EngineSwitchState();
        ~EngineSwitchState();

        std::atomic<int> state { idle };
        std::atomic<bool> restartRequested { false };
        std::atomic<bool> audioStepActive { false }; // the audio thread or the timer runs a step

        EngineSettings target { false, false, false };
        double targetSampleRate = 0.0;
        int targetMaxBlockSize = 0;
        int historyChannels = 0;
        int historyLength = 0;

        bool overflowed = false;
        int recordedCounter = 0;
        int recordedRestoreCounter = 0;
        std::array<float, BlockRecord::maximumParameters> parameterSnapshot {};

        std::unique_ptr<Engine> nextEngine, retiringEngine;

        juce::AudioBuffer<double> preRoll;
        int preRollLength = 0;
        int preRollChannels = 0;
        bool preRollBypassed = false;
        int preRollEngageBits = 7;

        // Main compressor; limiter stages 1 and 2; base-rate clipper stages 1 and 2; oversampled
        // clipper stages 1 and 2.
        std::array<DynamicsProcessorState, 7> capturedDynamics {};

        int64_t capturedPosition = 0;
        int64_t capturedNextPosition = 0;
        double capturedSampleRate = 48000.0;
        bool capturedFirstChunk = true;
        bool capturedLastChunk = true;

        BlockRecorder recorder;
    };

private:
    struct LoadedPresetHolder
    {
        bool valid = false;
        LoadedPresetRecord record;
        juce::String name;
        juce::File path;
        int64_t mtime = 0;
    };

    // Seeds the A/B slots after a state restore (StateChunk.cpp).
    class SlotSeeder : public juce::AsyncUpdater
    {
    public:
        explicit SlotSeeder (PluginProcessor& p) : owner (p) {}
        void handleAsyncUpdate() override;

    private:
        PluginProcessor& owner;
    };

    // Disarms MATCH when anyone but MATCH touches the trim ("qv_z47_outtrim_sldr").
    class MatchTrimWatcher : public juce::AudioProcessorParameter::Listener
    {
    public:
        explicit MatchTrimWatcher (PluginProcessor& owner) noexcept : processor (owner) {}
        void parameterValueChanged (int parameterIndex, float newValue) override;
        void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    private:
        PluginProcessor& processor;
    };

    class SwitchThread : public juce::Thread
    {
    public:
        explicit SwitchThread (PluginProcessor& p) : juce::Thread ("Z47 engine switch"), owner (p) {}
        ~SwitchThread() override { stopThread (-1); }
        void run() override { owner.buildNextEngine(); }

    private:
        PluginProcessor& owner;
    };

    // EQ band-1 frequency range, read when the layout is built (so declared before valueTreeState).
    float eqFrequencyMaximum = 20000.0f;
    float eqFrequencyMinimum = 15.0f;

public:
    //==============================================================================================
    // State that the editor, the preset code, the tools and the tests reach.

    // Written by the editor's linked-gain gestures, read by the engine at every chunk:
    // [0] trim in with trim out, [1] T. IN with MAIN OUT, [2] T. OUT with MAIN OUT.
    std::array<std::atomic<int>, 3> gainLinkFlags {};

    // Host gain-reduction parameter link (VST3 only).
    juce::RangedAudioParameter* hostGainReductionParameter = nullptr;
    uint32_t hostGainReductionInterval = 2400;

    // Heartbeat, stamped by the engine after each block it processes for the host.
    std::atomic<uint32_t> lastBlockTimeMs { 0 };
    std::atomic<uint32_t> lastBlockDurationMs { 0 };

    ValueTable valueTable;
    juce::Array<juce::String> parameterIds;
    juce::Array<std::atomic<float>*> valueSlotPointers;

    juce::String wrapperName;

    juce::CriticalSection stateLock;
    uint8_t browserShowedFavourites = 0;
    std::atomic<int> restoreCount { 0 };
    std::atomic<int> restoredWidth { 0 };
    juce::String pendingMessage;
    // Set to 1 by the editor and the main panel after writing a per-instance entry the host should
    // store; the main panel's timer clears it and tells the host. The processor never reads it.
    std::atomic<uint8_t> stateChangedMark { 0 };

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState valueTreeState;

    // Loaded preset and the A/B slots.
    juce::String loadedName;
    juce::File missingPath;
    juce::String missingName;
    LoadedPresetHolder previousState;
    ABSlots abSlots { *this };
    bool seedPending = false;
    SlotSeeder slotSeeder { *this };

    std::atomic<int> editorSampleRate { 48000 };

    // MATCH
    std::atomic<float> matchTrimValue { -1000.0f };
    std::atomic<int> matchRestartCounter { 0 };
    std::atomic<bool> matchArmed { false };        // waiting for a result to apply
    std::atomic<bool> trimGestureActive { false }; // the user holds the trim control
    double matchArmTimeMs = 0.0;                   // high-resolution clock

    // Held-peak reset.
    std::atomic<uint32_t> lastPeakTimeMs { 0 };
    std::atomic<int> peakResetRequest { 0 };
    std::atomic<int> peaksResetting { 0 };

    // Engine configuration.
    std::atomic<bool> ecoRequested { false }, ecoRunning { false }, inPlacePending { false },
        trueLatencyRunning { false };
    double preparedSampleRate = 0.0;

    // Input history, written by the engine, read by the engine switch; the names below refer into it.
    InputHistory history;
    int& historyLength = history.length;
    int& historyWarmUpLength = history.warmUpLength;
    juce::AudioBuffer<double>& inputHistory = history.samples;
    int& historyWriteIndex = history.writeIndex;
    int& historyFill = history.fill;
    std::atomic<bool>& historyWarmUpRequest = history.warmUpRequest;

    // Reset request (any thread), taken by the next block.
    std::atomic<int> resetRequest { 0 };

    float lastHostGainReduction = -1.0f;
    GainReductionExtension gainReductionExtension;

    // The engine: the audio thread uses currentEngine; other threads read liveEngine inside an
    // engineReaders bracket.
    std::unique_ptr<Engine> currentEngine;
    std::atomic<Engine*> liveEngine { nullptr };
    std::atomic<int> engineReaders { 0 };

    // The engine switch.
    EngineSwitchState switchState;
    std::atomic<int> engineSwitchRestoreCounter { 0 };
    std::atomic<int> stageEngageBits { 7 }; // 1 S/C HPF, 2 O2, 4 clipper
    std::atomic<int> switchFailures { 0 };  // failed switches in a row
    juce::Array<Engine*> retiredEngines;
    SwitchThread switchThread { *this };

private:
    uint32_t hostGainReductionSampleCounter = 0;

    juce::String operatingSystemName;

    juce::File loadedPath;
    int64_t loadedMtime = 0;
    bool defaultLoaded = false;
    ParameterValueMap presetBaseline;
    juce::String pendingSeedName;
    ParameterValueMap pendingSeedBaseline;
    ParameterValueMap pendingSeedPreviousValues;

    std::atomic<bool> matchApplying { false }; // MATCH itself is changing the trim
    double matchLastTrimDb = 0.0;              // hysteresis memory
    int matchLastCounter = 0;
    bool matchLastValid = false;
    MatchTrimWatcher matchTrimWatcher { *this };

    std::atomic<bool> prepared { false };
    std::atomic<int> engineLatency { 0 };
    bool inPlaceRebuilding = false;

    // The host play-head watch.
    std::atomic<bool> resetDuringSwitch { false }; // a reset came while a switch was under way
    bool prevOffline = false, prevHadPosition = false, positionsContiguous = false, prevPlayingOffline = false;
    int64_t lastHostPosition = 0, expectedHostPosition = 0;

    std::atomic<int> parameterChangeCounter { 0 };
    bool closing = false;
    juce::CriticalSection switchLock;

    //==============================================================================================
    static BusesProperties defaultBuses();

    template <typename Sample>
    void runBlock (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi, bool bypassedCall);

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Block entries (audio thread).
    void beginBlock (int numSamples, bool bypassedCall) noexcept;
    void checkHostPositionJump (int numSamples, bool bypassedCall) noexcept;
    void resetEngineState (bool snapGainStages, bool withFadeIn, bool clearDryDelay) noexcept;
    // Starts the engine's fade in after the latency.
    void startEngineFadeIn (Engine& engine, int latency) noexcept;

    float readLiveGainReduction() noexcept; // the live engine's published value, dB positive
    bool applyMatchTrim (const MatchMeasurement& measurement, bool requireArmed);

    // Loaded preset and state chunk.
    void applyUiExtras (const LoadedPresetRecord& record);
    void refreshBaselineFromActiveSlot();
    // Makes sure the bank has a Default (construction); sets pendingMessage when it cannot.
    void ensureDefaultPreset();
    void seedSlotsAfterRestore (const juce::String& name, ParameterValueMap baseline,
                                const ParameterValueMap& previousValues);
    // Tells the engine and the watchers that the parameter values changed wholesale.
    void noteWholesaleValueChange();

    // Engine switching.
    void serviceEngineSwitch (juce::AudioBuffer<float>& buffer, bool bypassedCall) noexcept;  // audio thread
    void serviceEngineSwitch (juce::AudioBuffer<double>& buffer, bool bypassedCall) noexcept; // audio thread
    template <typename Sample>
    void serviceSwitch (juce::AudioBuffer<Sample>& buffer, bool bypassedCall) noexcept;
    void buildNextEngine(); // the switch thread's run
    bool rebuildEngineInPlace();
    void startEngineSwitch (bool eco, bool trueLatency);
    void captureSwitchPreroll (int channels, bool bypassedCall) noexcept;
    void swapInNextEngine() noexcept;
    void abandonEngineSwitch();
    void deleteRetiredEngines();
    // The switch thread is asked to give up (a restart) or to exit.
    bool switchThreadShouldStop() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "presets/LoadedPresetRecord.h"
#include "processor/ABSlots.h"
#include "processor/ParameterLayout.h"

#include <array>
#include <atomic>
#include <vector>

// Settings one engine preparation is made for.
struct EngineSettings
{
    bool eco = false;
    bool trueLatency = false;
    bool hostPreparation = true;
};

// The host-facing processor: one per insert.
// Threads: the host's audio thread (block entries), the message thread (construction, timers,
// editor), any thread that changes a parameter (parameterChanged).
class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::MultiTimer
{
public:
    class Engine;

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
    bool isProcessing() const noexcept;
    void beginBlock (int numSamples, bool bypassedCall) noexcept;
    void checkHostPositionJump (int numSamples, bool bypassedCall) noexcept;
    void resetEngineState (bool snapGainStages, bool withFadeIn, bool clearDryDelay) noexcept;
    void updateHostGainReductionParameter (int numSamples) noexcept;

    // Keeps the last historyLength samples of the host's input for warming an engine.
    void recordInputHistory (const juce::AudioBuffer<float>& buffer) noexcept;
    void recordInputHistory (const juce::AudioBuffer<double>& buffer) noexcept;

    // The value slot of a parameter (or of "clipmetermode"); nullptr for an unknown key.
    std::atomic<float>* valueSlotFor (const juce::String& id) noexcept { return valueTable.slotFor (id); }

    //==============================================================================================
    // Written by the editor's linked-gain gestures, read by the engine at every chunk:
    // [0] trim in with trim out, [1] T. IN with MAIN OUT, [2] T. OUT with MAIN OUT.
    std::array<std::atomic<int>, 3> gainLinkFlags {};

    // Host gain-reduction parameter link (VST3 only).
    juce::RangedAudioParameter* hostGainReductionParameter = nullptr;
    uint32_t hostGainReductionSampleCounter = 0;
    uint32_t hostGainReductionInterval = 2400;

    // Heartbeat, stamped by the engine after each block it processes for the host.
    std::atomic<uint32_t> lastBlockTimeMs { 0 };
    std::atomic<uint32_t> lastBlockDurationMs { 0 };

    // EQ band-1 frequency range, set before the layout is built.
    float eqFrequencyMaximum = 20000.0f;
    float eqFrequencyMinimum = 15.0f;

    ValueTable valueTable;
    juce::Array<juce::String> parameterIds;
    juce::Array<std::atomic<float>*> valueSlotPointers;

    juce::String wrapperName;
    juce::String operatingSystemName;

    juce::CriticalSection stateLock;
    uint8_t browserShowedFavourites = 0;
    std::atomic<int> restoreCount { 0 };
    std::atomic<int> restoredWidth { 0 };
    juce::String pendingMessage;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState valueTreeState;

    //==============================================================================================
    // Loaded preset, pre-load state, baseline and per-instance entries (LoadedPreset.cpp).
    struct LoadedPresetHolder
    {
        bool valid = false;
        LoadedPresetRecord record;
        juce::String name;
        juce::File path;
        int64_t mtime = 0;
    };

    juce::File getLoadedPresetPath();
    int64_t getLoadedPresetMtime();
    juce::String getLoadedPresetName();
    LoadedPresetIdentity getLoadedPresetIdentity();
    void setLoadedPreset (const juce::File& path, const juce::String& name, int64_t mtime);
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
    void applyUiExtras (const LoadedPresetRecord& record);
    void loadPresetRecord (const LoadedPresetRecord& record, const juce::String& name);
    void loadDefaultPresetOnce();
    bool isFreshInstance();
    static bool isInternalParameterId (const juce::String& id) noexcept;

    void refreshBaselineFromActiveSlot();
    ParameterValueMap copyPresetBaseline();
    void updatePresetBaseline (const ParameterValueMap& map, int seenRestoreCount);

    juce::String getExtraValue (const juce::String& key);
    void setStateEntry (const juce::var& value, const juce::String& key, const juce::String& section);
    juce::var getStateEntry (const juce::String& key, const juce::String& section);

    // Makes sure the bank has a Default (construction); sets pendingMessage when it cannot.
    void ensureDefaultPreset();

    // Host state chunk (StateChunk.cpp).
    class SlotSeeder : public juce::AsyncUpdater
    {
    public:
        explicit SlotSeeder (PluginProcessor& p) : owner (p) {}
        void handleAsyncUpdate() override;

    private:
        PluginProcessor& owner;
    };

    ParameterValueMap snapshotParameterValues();
    void seedSlotsAfterRestore (const juce::String& name, ParameterValueMap baseline,
                                const ParameterValueMap& previousValues);
    // Tells the engine and the watchers that the parameter values changed wholesale.
    void noteWholesaleValueChange();

    juce::File loadedPath;
    int64_t loadedMtime = 0;
    juce::String loadedName;
    juce::File missingPath;
    juce::String missingName;
    LoadedPresetHolder previousState;
    bool defaultLoaded = false;
    ParameterValueMap presetBaseline;

    ABSlots abSlots { *this };

    juce::String pendingSeedName;
    ParameterValueMap pendingSeedBaseline;
    ParameterValueMap pendingSeedPreviousValues;
    bool seedPending = false;
    SlotSeeder slotSeeder { *this };
    //==============================================================================================

    std::atomic<int> editorSampleRate { 48000 };

    // MATCH
    std::atomic<float> matchTrimValue { -1000.0f };
    std::atomic<int> matchRestartCounter { 0 };

    // Held-peak reset.
    std::atomic<uint32_t> lastPeakTimeMs { 0 };
    std::atomic<int> peakResetRequest { 0 };
    std::atomic<int> peaksResetting { 0 };

    // Engine configuration.
    std::atomic<bool> ecoRequested { false }, ecoRunning { false }, prepared { false },
        inPlacePending { false }, trueLatencyRunning { false };
    std::atomic<int> engineLatency { 0 };
    double preparedSampleRate = 0.0;

    // Input history, written by the engine, read by the engine switch.
    int historyLength = 0;
    int historyWarmUpLength = 0;
    juce::AudioBuffer<double> inputHistory;
    int historyWriteIndex = 0;
    int historyFill = 0;
    bool inPlaceRebuilding = false;
    std::atomic<bool> historyWarmUpRequest { false };

    // Reset request and the host play-head watch.
    std::atomic<int> resetRequest { 0 };
    bool resetDuringSwitch = false;
    bool prevOffline = false, prevHadPosition = false, positionsContiguous = false, prevPlayingOffline = false;
    int64_t lastHostPosition = 0, expectedHostPosition = 0;

    float lastHostGainReduction = -1.0f;

    // The engine: the audio thread uses currentEngine; other threads read liveEngine inside an
    // engineReaders bracket.
    std::unique_ptr<Engine> currentEngine;
    std::atomic<Engine*> liveEngine { nullptr };
    std::atomic<int> engineReaders { 0 };

    std::atomic<int> parameterChangeCounter { 0 };
    std::atomic<int> engineSwitchRestoreCounter { 0 };
    std::atomic<int> stageEngageBits { 7 };
    bool closing = false;
    juce::CriticalSection switchLock;

private:
    static BusesProperties defaultBuses();

    template <typename Sample>
    void recordHistory (const juce::AudioBuffer<Sample>& buffer) noexcept;

    template <typename Sample>
    void runBlock (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi, bool bypassedCall);

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

#pragma once

#include "engine/DelayLine.h"
#include "engine/ExpGainRamp.h"
#include "engine/LinearRamp.h"
#include "engine/LinkedGainStage.h"
#include "engine/ParameterSmootherBank.h"
#include "engine/Transport.h"
#include "processor/PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

// One complete signal chain prepared for one sample rate and largest block. The frame cuts host
// blocks into pieces (on the smoothers' 32-sample grid and at fade ends) and chunks (at most the
// largest block, never across a multiple of 1024 transport samples) and wraps the chain in the
// bypass, start-up and switched-setting fades.
class PluginProcessor::Engine
{
public:
    explicit Engine (PluginProcessor& owner);
    ~Engine();

    void prepare (double sampleRate, int largestBlock, const EngineSettings& config);
    void prepareParameters (double sampleRate, int largestBlock, const EngineSettings& config);
    void resetState (bool resetGains, bool clearDryDelay) noexcept;
    void resetLevelMeters() noexcept;

    // One host block, on the audio thread.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept;
    void process (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept;

    // Replays recorded input through a replacement engine before it takes over (switch thread).
    void warmUp (const juce::AudioBuffer<double>& history, int count, int channels, int fadeLength,
                 bool hostBypassed) noexcept;

    // Any thread: marks the parameter for the next block.
    void parameterChanged (const juce::String& id, float value) noexcept;
    // Audio thread (or the thread that prepares): stores the value and updates its owner.
    void dispatchParameter (const juce::String& id, float value) noexcept;

    int getLatencySamples() const noexcept { return latencySamples.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return spec.sampleRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    int getBlockCounter() const noexcept { return blockCounter.load (std::memory_order_relaxed); }
    bool isIdle() const noexcept { return idle.load(); }

    // Called once per chunk with the chunk's transport record and length (diagnostics).
    using ChunkObserver = void (*) (void* context, const TransportRecord& transport, int numSamples);
    void setChunkObserver (ChunkObserver observer, void* context) noexcept
    {
        chunkObserver = observer;
        chunkObserverContext = context;
    }

    // Holds the position a warming engine reads instead of the host's play head.
    class WarmPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        juce::Optional<PositionInfo> position;
    };

    // Start-up fade: silent (or the dry) for the latency, then a short fade in.
    bool startupActive = false;
    bool startupFromSilence = false;
    int startupCounter = 0;
    int startupSilenceLength = 0;
    int startupFadeLength = 1;

    bool warming = false;
    int preRollAvailable = 0;
    WarmPlayHead warmPlayHead;
    juce::CriticalSection warmLock;

    std::atomic<bool> idle { true };
    std::atomic<int> snapRequest { 0 };

private:
    // What the dispatcher does after storing a value in its slot.
    enum class Dispatch : uint8_t
    {
        ignored,
        storeOnly,
        filters,
        tOutDriveGain,
        mainOutGain,
        tInDriveGain,
        trimInGain,
        trimOutGain,
        compressorAttack,
        compressorRelease,
        compressorThreshold,
        compressorRatio,
        compressorGrLimit,
        compressorKnee,
        autoRelease,
        autoAttack,
        releaseGroove,
        attackGroove,
        kneeCurve,
        autoAttackSpeed,
        autoReleaseSpeed,
        pressure,
        clipperThreshold,
        clipperRelease,
        limiterThreshold,
        limiterRelease,
        o2Amount,
        soulAmount,
        transformerHpf,
        clipMeterMode
    };

    struct Slots
    {
        std::atomic<float>* bypss;
        std::atomic<float>* phaseflip;
        std::atomic<float>* mixedphaseflip;
        std::atomic<float>* delta;
        std::atomic<float>* scbtn;
        std::atomic<float>* solomidsidebtn;
        std::atomic<float>* ineq1onoff;
        std::atomic<float>* ineq2onoff;
        std::atomic<float>* inbandsw1;
        std::atomic<float>* inbandsw2;
        std::atomic<float>* brickbtn;
        std::atomic<float>* msbtn;
        std::atomic<float>* modvin;
        std::atomic<float>* expbtn;
        std::atomic<float>* scfilterorder;
        std::atomic<float>* sceq1onoff;
        std::atomic<float>* scbandsw1;
        std::atomic<float>* sceq2onoff;
        std::atomic<float>* scbandsw2;
        std::atomic<float>* sidechain;
        std::atomic<float>* o2;
        std::atomic<float>* clipMeterMode;
    };

    static Dispatch dispatchKindFor (const juce::String& id) noexcept;
    std::atomic<float>* slotOrSpare (const juce::String& id) noexcept;
    static float read (const std::atomic<float>* slot) noexcept { return slot->load (std::memory_order_relaxed); }

    void dispatch (Dispatch kind, std::atomic<float>* slot, float value) noexcept;
    void dispatchDirtyParameters() noexcept;
    void applyPendingParameters() noexcept;
    void refreshFiltersIfDirty() noexcept;

    template <typename Sample>
    void processBlock (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept;
    template <typename Sample>
    void processSubBlocks (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept;
    template <typename Sample>
    void chunkStep (juce::AudioBuffer<Sample>& chunk, juce::MidiBuffer& midi, bool hostBypassed) noexcept;
    template <typename Sample>
    void processBypassed (juce::AudioBuffer<Sample>& buffer) noexcept;
    template <typename Sample>
    void processBypassedLocked (juce::AudioBuffer<Sample>& buffer) noexcept;

    void processChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& midi) noexcept;
    void runChunk (juce::AudioBuffer<double>& chunk, juce::MidiBuffer& midi) noexcept;
    void processMain (juce::AudioBuffer<double>& chunk) noexcept;
    void processWetChain (juce::AudioBuffer<double>& signal) noexcept;

    int nextSubBlockLength (int remaining, bool hostBypassed) const noexcept;
    int samplesUntilEqSwitch (const LinearRamp& fade, float taken, const std::atomic<float>* control) const noexcept;
    int switchHoldLength() const noexcept;
    void checkBypassFreeze() noexcept;
    void updateIdleFlag (bool hostBypassed) noexcept;
    void stampBlockTiming (int numSamples) noexcept;
    void warmUpFromHistory (juce::MidiBuffer& midi, bool hostBypassed) noexcept;
    void replay (juce::AudioBuffer<double>& scratch, juce::MidiBuffer& midi, bool hostBypassed, bool viaRunChunk) noexcept;

    bool switchedSettingsPending() const noexcept;
    bool scFilterSettingsPending() const noexcept;
    bool listenAudible() const noexcept { return listenFade.current() > 0.0; }
    void applySwitchedSettings() noexcept;
    void takeScFilterSettings() noexcept;
    void snapRampsToTargets() noexcept;

    // The largest chunk the buffers hold (the prepared block, or the construction size before).
    int chunkLimit() const noexcept { return maxBlockSize > 0 ? maxBlockSize : bufferSamples; }
    void sizeBuffers (int mainChannels, int allChannels, int sidechainCount, int samples);

    PluginProcessor& owner;
    Slots slots {};
    std::atomic<float> spareSlot { 0.0f };

    EngineSettings switchConfig { false, false, true };
    std::atomic<int> latencySamples { 0 };

    // Block state.
    int maxBlockSize = 0;
    int chunkOffset = 0;
    int64_t nextPosition = 0;
    int splitBlockLength = 0;
    bool holdRampTargets = false;

    ParameterSmootherBank smoothers;
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    int mainChannels = 2;
    int sidechainChannels = 0;
    int bufferChannels = 0;  // channels the conversion and warm-up buffers hold
    int bufferSamples = 512; // samples every work buffer holds

    std::atomic<int> blockCounter { 0 };

    // Work buffers.
    juce::AudioBuffer<double> input, delayedDry, sidechain, detector, conversion, warmUpScratch;

    DelayLine dryDelay;

    // Gain stages (one heap object each).
    std::unique_ptr<LinkedGainStage> tOutDrive, mainOut, tInDrive, trimIn, sidechainTrimIn, trimOut;

    // Fades.
    LinearRamp bypassFade;
    bool bypassSnapPending = true;
    bool fullyBypassed = false;
    bool bypassFading = false;
    LinearRamp wetPolarityFade, deltaFade, listenFade, outputPolarityFade, inputEqBand1Fade, inputEqBand2Fade,
        switchFade, soloFade, limiterFade;

    // The switched settings as the chain uses them until a switch takes new ones.
    float takenInputEqBand1Type = 0.0f, takenInputEqBand2Type = 0.0f, takenMsMode = 0.0f, takenMod = 0.0f,
          takenExpander = 0.0f, takenScFilterOrder = 1.0f, takenScEq1On = 0.0f, takenScEq1Type = 0.0f,
          takenScEq2On = 0.0f, takenScEq2Type = 0.0f;
    int switchHold = 0;
    double switchFadeBefore = 0.0, switchFadeAfter = 0.0; // switchFade across the current block
    int oversamplingFactor = 1;

    // Parameter dispatch.
    std::atomic<int> filtersDirty { 0 };
    std::array<std::atomic<int>, 128> dirtyMarks {};
    std::array<Dispatch, 128> dispatchByIndex {};
    struct SmoothedTarget
    {
        Dispatch kind = Dispatch::ignored;
        std::atomic<float>* slot = nullptr;
    };
    std::array<SmoothedTarget, ParameterSmootherBank::maxEntries> smoothedTargets {};

    ChunkObserver chunkObserver = nullptr;
    void* chunkObserverContext = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};

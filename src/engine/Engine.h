#pragma once

#include "engine/EngineContext.h"
#include "engine/EngineSettings.h"
#include "engine/chain/OversampledChain.h"
#include "engine/chain/ParameterRoutes.h"
#include "engine/chain/ParameterSmootherBank.h"
#include "engine/chain/Transport.h"
#include "engine/dsp/ClipMeter.h"
#include "engine/dsp/DelayLine.h"
#include "engine/dsp/DynamicsProcessor.h"
#include "engine/dsp/ExpGainRamp.h"
#include "engine/dsp/LinearRamp.h"
#include "engine/dsp/LoudnessAnalyser.h"
#include "engine/dsp/ModSaturation.h"
#include "engine/dsp/SidechainEq.h"
#include "engine/dsp/SidechainHighPass.h"
#include "engine/dsp/SlowDrift.h"
#include "engine/dsp/SoulSaturator.h"
#include "engine/stages/CompressorStage.h"
#include "engine/stages/DynamicsPair.h"
#include "engine/stages/InputEqStage.h"
#include "engine/stages/LimiterStage.h"
#include "engine/stages/LinkedGainStage.h"
#include "engine/stages/O2Stage.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

class PluginProcessor;

// One complete signal chain prepared for one sample rate and largest block. The frame cuts host
// blocks into pieces (on the smoothers' 32-sample grid and at fade ends) and chunks (at most the
// largest block, never across a multiple of 1024 transport samples) and wraps the chain in the
// bypass, start-up and switched-setting fades.
class Engine
{
public:
    explicit Engine (const EngineContext& context);
    // Built with the processor's context (defined with the processor).
    explicit Engine (PluginProcessor& processor);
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

    // The seven dynamics processors in this order: main compressor, limiter stages 1 and 2,
    // base-rate clipper stages 1 and 2, oversampled clipper stages 1 and 2.
    using DynamicsStates = std::array<DynamicsProcessorState, 7>;
    void captureDynamicsStates (DynamicsStates& states) const noexcept;
    void restoreDynamicsStates (const DynamicsStates& states) noexcept;
    void restoreMainDynamicsState (const DynamicsProcessorState& state) noexcept;

    // The seven processors, in the order above.
    template <typename Self>
    static auto switchedDynamics (Self& engine) noexcept
    {
        using Pointer = std::conditional_t<std::is_const_v<Self>, const DynamicsProcessor*, DynamicsProcessor*>;
        return std::array<Pointer, 7> { engine.dynamics.get(),          &engine.limiter.pair.stage1,
                                        &engine.limiter.pair.stage2,    &engine.clipperBase.stage1,
                                        &engine.clipperBase.stage2,     &engine.clipperOversampled.stage1,
                                        &engine.clipperOversampled.stage2 };
    }

    // Captured before an in-place rebuild; restored at the block that warms up from the history.
    DynamicsStates switchStates {};

    // The transport position expected for the next block.
    int64_t getNextPosition() const noexcept { return nextPosition; }
    void setNextPosition (int64_t position) noexcept { nextPosition = position; }
    // Where the chunk being processed lies; a switch copies it into the engine that warms up.
    TransportRecord& getTransport() noexcept { return transport; }
    const TransportRecord& getTransport() const noexcept { return transport; }
    // The settings of the last preparation.
    const EngineSettings& getPreparedSettings() const noexcept { return switchConfig; }

    // Any thread: takes a new value the way the parameter's route says (ParameterRoutes): a
    // smoothed one becomes its smoother's target at the next host block, a next-chunk one is marked
    // for the next chunk, a stored one is stored at once.
    void parameterChanged (const juce::String& id, float value) noexcept;
    // Audio thread (or the thread that prepares): stores the value and updates its owner.
    void dispatchParameter (const juce::String& id, float value) noexcept;
    // The value the DSP runs with for a parameter or key the engine uses; nullptr for any other.
    const std::atomic<float>* valueFor (const juce::String& id) const noexcept;

    int getLatencySamples() const noexcept { return latencySamples.load (std::memory_order_relaxed); }
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    double getSampleRate() const noexcept { return spec.sampleRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    int getBlockCounter() const noexcept { return blockCounter.load (std::memory_order_relaxed); }
    bool isIdle() const noexcept { return idle.load(); }

    // Called once per chunk with the chunk's transport record and length (diagnostics).
    using ChunkObserver = void (*) (void* context, const TransportRecord& transport, int numSamples);
    void setChunkObserver (ChunkObserver observer, void* observerContext) noexcept
    {
        chunkObserver = observer;
        chunkObserverContext = observerContext;
    }

    // Holds the position a warming engine reads instead of the host's play head.
    class WarmPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        juce::Optional<PositionInfo> position;
    };

    // Start-up fade: silent (or the dry) for silenceLength samples, then a fade in over fadeLength.
    // The fade starts from the dry signal; setStartupFromSilence makes it start from silence.
    void startStartupFade (int silenceLength, int fadeLength) noexcept
    {
        startupCounter = 0;
        startupSilenceLength = silenceLength;
        startupFadeLength = fadeLength;
        startupActive = true;
        startupFromSilence = false;
    }
    void setStartupFromSilence (bool fromSilence) noexcept { startupFromSilence = fromSilence; }

    // A replacement engine warms up (and takes its play head from warmPlayHead) until it is swapped in.
    void setWarming (bool isWarming) noexcept { warming = isWarming; }
    // Samples of the host's input the pre-roll of a warm-up holds.
    void setPreRollAvailable (int samples) noexcept { preRollAvailable = samples; }
    // The next block snaps the smoothed parameters to their values.
    void requestSnap() noexcept { snapRequest.store (1); }
    // Keeps the dynamics states for the warm-up after an in-place rebuild.
    void captureSwitchStates() noexcept { captureDynamicsStates (switchStates); }

    bool warming = false;
    int preRollAvailable = 0;
    WarmPlayHead warmPlayHead;
    juce::CriticalSection warmLock;

    std::atomic<bool> idle { true };
    std::atomic<int> snapRequest { 0 };

    // Meter readers (any thread, inside the processor's reader bracket). bus 0 IN, 1 OUT.
    float heldPeakDb (int bus, int channel) const noexcept;
    float rmsDb (int bus, int channel) const noexcept;
    float grDb() const noexcept { return grPublished.load (std::memory_order_relaxed); }
    float grLimit() const noexcept { return (float) grLimitLit.load (std::memory_order_relaxed); }
    float clipDb() const noexcept { return clipPublished.load (std::memory_order_relaxed); }
    float limiterDb() const noexcept { return limiterPublished.load (std::memory_order_relaxed); }
    float blockCount() const noexcept { return (float) blockCounter.load (std::memory_order_relaxed); }

    // The MATCH measurement, read by the processor under its sequence counter.
    const MatchResult& matchResult() const noexcept { return loudness.result(); }

    // The compressor's held gain reduction in dB (positive), stored after each chunk.
    std::atomic<float> grPublished { 0.0f };
    std::atomic<int> grLimitLit { 0 };

    // Stages that can be taken out of the chain. Whoever builds the engine copies the processor's
    // engage bits; the editor sets the live engine's from the message thread.
    enum class Stage
    {
        scHighPass,
        o2,
        clipper
    };
    void setStageEngagement (bool scHighPassOn, bool o2On, bool clipperOn) noexcept
    {
        scHighPassEngaged.store (scHighPassOn);
        o2Engaged.store (o2On);
        clipperEngaged.store (clipperOn);
    }
    void setStageEngaged (Stage stage, bool on) noexcept
    {
        auto& flag = stage == Stage::scHighPass ? scHighPassEngaged : (stage == Stage::o2 ? o2Engaged : clipperEngaged);
        flag.store (on);
    }
    bool isStageEngaged (Stage stage) const noexcept
    {
        auto& flag = stage == Stage::scHighPass ? scHighPassEngaged : (stage == Stage::o2 ? o2Engaged : clipperEngaged);
        return flag.load();
    }

    std::atomic<bool> scHighPassEngaged { true };
    std::atomic<bool> o2Engaged { true };
    std::atomic<bool> clipperEngaged { true };

private:
    static float read (const std::atomic<float>* slot) noexcept { return slot->load (std::memory_order_relaxed); }

    // Stores the value of a route row in its cell and applies what it drives.
    void dispatch (int row, float value) noexcept;
    void applyDrive (ParameterDrive drive, float value) noexcept;
    void dispatchDirtyParameters() noexcept;
    // The smoothers' values for the entries that move; true when anything was dispatched.
    bool dispatchSmoothedParameters() noexcept;
    // The smoothers' current values: every entry's, or only those its cell does not hold.
    void dispatchSmootherOutputs (bool all) noexcept;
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

    // The stage chain.
    void processDynamicsSection (double* left, double* right, const double* detectorLeft,
                                 const double* detectorRight, int n) noexcept;
    void processOutputSection (double* left, double* right, const double* dryLeft, const double* dryRight,
                               int n) noexcept;
    void processCompressor (double* left, double* right, const double* detectorLeft, const double* detectorRight,
                            int n) noexcept;
    // Whether the dynamics section gives the same samples and state on consecutive pieces of this
    // chunk's core samples as on the whole (its stages' modes cannot change within the chunk).
    bool dynamicsSectionSplits() const noexcept;
    void processClipper (const juce::dsp::AudioBlock<double>& block, DynamicsPair& pair, int divisor) noexcept;
    void processMainOut (const juce::dsp::AudioBlock<double>& block, double* const* channels, int n) noexcept;
    void processO2 (O2Stage& stage, double* left, double* right, int n,
                    dynamicsKernels::SeriesTap* tap = nullptr) noexcept;
    void processMix (double* left, double* right, const double* dryLeft, const double* dryRight, int n) noexcept;
    void updateMixLaw() noexcept;
    void updateMixPosition() noexcept;
    void updateO2Selection() noexcept;
    void updateDrift() noexcept;
    void updateEqCoefficients (float drift) noexcept;
    void setSoulAmounts (float soulValue) noexcept;
    void setClipperThresholds() noexcept;
    InputEqStage::Settings inputEqSettings() const noexcept;
    // Where the loudness measurement for MATCH takes the reference and the processed signal.
    void measureLoudness (const juce::AudioBuffer<double>& reference, const juce::AudioBuffer<double>& processed) noexcept;

    // A base-rate fade of a switch: applies the effect under the fade's values across the chunk.
    template <typename Effect>
    void applyRamp (juce::AudioBuffer<double>& buffer, const LinearRamp& fade, double before, double after,
                    Effect&& effect) noexcept;
    std::pair<double, double> advanceFade (LinearRamp& fade, bool on, int blockLength) noexcept;
    void computeDelta (juce::AudioBuffer<double>& out) noexcept;
    void decodeMidSide (const juce::AudioBuffer<double>& mid, const juce::AudioBuffer<double>& side,
                        juce::AudioBuffer<double>& out) noexcept;
    double soloOtherGain (int j) const noexcept;
    bool soloAudible() const noexcept { return soloFadeBefore > 0.0 || soloFadeAfter > 0.0; }

    // Meter writers.
    void measureInput (const juce::AudioBuffer<double>& peaks, const juce::AudioBuffer<double>& rms) noexcept;
    void measureOutput (const juce::AudioBuffer<double>& out) noexcept;
    float blockPeak (float& out, const juce::AudioBuffer<double>& buffer, int channel) const noexcept;
    void updateRmsMeter (int meter, const juce::AudioBuffer<double>& buffer, int channel) noexcept;
    void clearHeldPeaks() noexcept;

    void prepareDsp (double sampleRate, int largestBlock, const EngineSettings& config);
    void resetDsp() noexcept;
    void prepareMixAndRouting() noexcept;

    int nextSubBlockLength (int remaining, bool hostBypassed) const noexcept;
    int samplesUntilEqSwitch (int band, const std::atomic<float>* control) const noexcept;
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

    EngineContext context;
    // The values the DSP runs with, one cell per route row (a setting's cell is the processor's).
    std::array<std::atomic<float>, parameterRoutes::count> values {};
    std::array<std::atomic<float>*, parameterRoutes::count> cells {};
    ParameterSlots slots {};

    EngineSettings switchConfig { false, false, true };
    std::atomic<int> latencySamples { 0 };

    // Block state.
    int maxBlockSize = 0;
    int chunkOffset = 0;
    int64_t nextPosition = 0;
    TransportRecord transport;
    int splitBlockLength = 0;
    bool holdRampTargets = false;

    ParameterSmootherBank smoothers;
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    int mainChannels = 2;
    std::atomic<bool> meterStereo { true }; // mainChannels > 1, for the meter readers on other threads
    int sidechainChannels = 0;
    int bufferChannels = 0;  // channels the conversion and warm-up buffers hold
    int bufferSamples = 512; // samples every work buffer holds

    std::atomic<int> blockCounter { 0 };

    // Work buffers.
    juce::AudioBuffer<double> input, delayedDry, sidechain, detector, conversion, warmUpScratch, wet, delayedInput,
        monoSpread, listenBuffer, midBuffer, sideBuffer, rampScratch;
    juce::AudioBuffer<double> chunkMain; // refers to the main channels of a chunk processed in place
    bool detectorFromWet = false;        // the detector is still to be copied from the wet chain's input

    DelayLine dryDelay;

    // Gain stages (one heap object each).
    std::unique_ptr<LinkedGainStage> tOutDrive, mainOut, tInDrive, trimIn, sidechainTrimIn, trimOut;

    // Start-up fade.
    bool startupActive = false;
    bool startupFromSilence = false;
    int startupCounter = 0;
    int startupSilenceLength = 0;
    int startupFadeLength = 1;

    // Fades.
    LinearRamp bypassFade;
    bool bypassSnapPending = true;
    bool fullyBypassed = false;
    bool bypassFading = false;
    LinearRamp wetPolarityFade, deltaFade, listenFade, outputPolarityFade, switchFade, soloFade;
    double wetPolarityBefore = 0.0, wetPolarityAfter = 0.0, deltaBefore = 0.0, deltaAfter = 0.0, listenBefore = 0.0,
           listenAfter = 0.0, outputPolarityBefore = 0.0, outputPolarityAfter = 0.0, soloFadeBefore = 0.0,
           soloFadeAfter = 0.0;

    // The switched settings as the chain uses them until a switch takes new ones.
    float takenInputEqBand1Type = 0.0f, takenInputEqBand2Type = 0.0f, takenMsMode = 0.0f, takenMod = 0.0f,
          takenExpander = 0.0f, takenScFilterOrder = 1.0f, takenScEq1On = 0.0f, takenScEq1Type = 0.0f,
          takenScEq2On = 0.0f, takenScEq2Type = 0.0f;
    int switchHold = 0;
    double switchFadeBefore = 0.0, switchFadeAfter = 0.0; // switchFade across the current block
    int oversamplingFactor = 1;

    // The chain's DSP blocks.
    OversampledChain oversampledChain;
    std::unique_ptr<DynamicsProcessor> dynamics;
    CompressorStage compressorStage;
    DynamicsPair clipperBase, clipperOversampled;
    ClipMeter clipMeter;
    LimiterStage limiter;
    InputEqStage inputEq;
    SidechainEq sidechainEq;
    SidechainHighPass scHighPass;
    SoulSaturator soul;
    ModSaturation modSaturation;
    O2Stage o2PreStage, o2PostStage;
    SlowDrift drift;
    DelayLine inputDelay, detectorDelay;
    double o2Amount = 0.0; // "o2" times its drift factor

    // Routing of the oversampled core.
    bool clipAfterCompressor = false, clipBeforeMainOut = false, limiterOn = false, mixPost = false,
         mainOutBeforeMix = false, o2PreSelected = false;

    // Mix state, at the oversampled rate.
    struct MixGain
    {
        double current = 0.0, target = 0.0, step = 0.0;
        int remaining = 0;
        void advance() noexcept
        {
            if (remaining > 0)
            {
                --remaining;
                current = remaining == 0 ? target : current + step;
            }
        }
    };
    double mixRate = 44100.0;
    int mixRampLength = 2205;
    float lastWetAmount = 1.0f;
    int lastMixingRule = 0;
    MixGain wetGain { 1.0, 1.0, 0.0, 0 }, dryGain;
    ExpGainRamp dryCompensation;

    // Meters. Values other threads read are atomics.
    float currentPeak[4] { -100.0f, -100.0f, -100.0f, -100.0f }; // IN L, IN R, OUT L, OUT R, linear
    std::atomic<float> heldPeak[4] { { -100.0f }, { -100.0f }, { -100.0f }, { -100.0f } };
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> rmsMeter[4]; // dB
    std::atomic<float> rmsPublished[4] { { -100.0f }, { -100.0f }, { -100.0f }, { -100.0f } };
    std::atomic<float> clipPublished { 0.0f };
    std::atomic<float> limiterPublished { 0.0f };
    LoudnessAnalyser loudness;

    // Parameter dispatch.
    std::atomic<int> filtersDirty { 0 };
    std::array<std::atomic<int>, 128> dirtyMarks {};
    std::array<int8_t, 128> rowByIndex {};              // the route row of each host index, -1 for none
    std::array<bool, parameterRoutes::count> glides {}; // the smoothed rows that have a smoother entry

    ChunkObserver chunkObserver = nullptr;
    void* chunkObserverContext = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};

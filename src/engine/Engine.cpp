#include "engine/Engine.h"

#include "platform/Clock.h"

#include <climits>
#include <cmath>
#include <type_traits>

namespace
{
constexpr double bypassFadeSeconds = 0.015;
constexpr double switchFadeSeconds = 0.02;
constexpr int constructionBlockSize = 512;
constexpr int transportGridSamples = 1024;
constexpr int blockCounterWrap = 10000;

// Sets every infinite or NaN sample to 0. The sum of sample * 0 is finite exactly when all are.
template <typename Sample>
void zeroNonFiniteSamples (juce::AudioBuffer<Sample>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    Sample sum = 0;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
            sum += x[i] * (Sample) 0;
    }
    if (std::isfinite (sum))
        return;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0;
    }
}

// 10^(dB/20) in single precision; silence at -100 dB or below.
float gainFromDb (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

int64_t positiveModulo (int64_t x, int64_t m) noexcept
{
    const auto r = x % m;
    return r < 0 ? r + m : r;
}

// The millisecond clock as the heartbeat sees it: never goes back, except across a wrap.
uint32_t monotonicMilliseconds() noexcept
{
    static std::atomic<uint32_t> last { 0 };
    const auto reading = platform::millisecondCounter();
    auto previous = last.load (std::memory_order_relaxed);
    if (reading >= previous || previous - reading > 1000u)
    {
        last.store (reading, std::memory_order_relaxed);
        return reading;
    }
    return previous;
}

template <typename Source>
void copyIntoDouble (juce::AudioBuffer<double>& dest, const juce::AudioBuffer<Source>& src, int channels, int n) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* s = src.getReadPointer (ch);
        auto* d = dest.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            d[i] = (double) s[i];
    }
}

template <typename Dest>
void copyFromDouble (juce::AudioBuffer<Dest>& dest, const juce::AudioBuffer<double>& src, int channels, int n) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* s = src.getReadPointer (ch);
        auto* d = dest.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            d[i] = (Dest) s[i];
    }
}

// Gives a work buffer a shape within the capacity it was sized for, without reallocating.
void shape (juce::AudioBuffer<double>& buffer, int channels, int samples) noexcept
{
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
        buffer.setSize (channels, samples, false, false, true);
}

const char* const smoothedParameterIds[] = {
    "hpass",        "mix",          "trshld",       "ratio",          "attck",
    "rls",          "gainrl",       "knee",         "inlpbellgain",   "inlpbellfreq",
    "inhpbellgain", "inhpbellfreq", "sclpbellgain", "sclpbellfreq",   "schpbellgain",
    "schpbellfreq", "clipper",      "qv_z47_clipperrls_sldr",         "o2",
    "pressure",     "brickthreshold", "qv_z47_lmtrls_sldr",           "soul",
    "autoattackspd", "autorlsspd",  "qv_z47_linkper",
};
} // namespace

//==================================================================================================
PluginProcessor::Engine::Dispatch PluginProcessor::Engine::dispatchKindFor (const juce::String& id) noexcept
{
    struct Row
    {
        const char* id;
        Dispatch kind;
    };
    static const Row rows[] = {
        { "hpass", Dispatch::filters },
        { "outvol", Dispatch::tOutDriveGain },
        { "masvol", Dispatch::mainOutGain },
        { "invol", Dispatch::tInDriveGain },
        { "intrim", Dispatch::trimInGain },
        { "qv_z47_outtrim_sldr", Dispatch::trimOutGain },
        { "mix", Dispatch::storeOnly },
        { "bypss", Dispatch::storeOnly },
        { "attck", Dispatch::compressorAttack },
        { "rls", Dispatch::compressorRelease },
        { "trshld", Dispatch::compressorThreshold },
        { "ratio", Dispatch::compressorRatio },
        { "gainrl", Dispatch::compressorGrLimit },
        { "knee", Dispatch::compressorKnee },
        { "inlpbellgain", Dispatch::filters },
        { "inlpbellfreq", Dispatch::filters },
        { "inhpbellgain", Dispatch::filters },
        { "inhpbellfreq", Dispatch::filters },
        { "sclpbellgain", Dispatch::filters },
        { "sclpbellfreq", Dispatch::filters },
        { "schpbellgain", Dispatch::filters },
        { "schpbellfreq", Dispatch::filters },
        { "autorl", Dispatch::autoRelease },
        { "autoat", Dispatch::autoAttack },
        { "qv_z47_releasegroove_btn", Dispatch::releaseGroove },
        { "qv_z47_attackgroove_btn", Dispatch::attackGroove },
        { "qv_z47_kneetype_btn", Dispatch::kneeCurve },
        { "autoattackspd", Dispatch::autoAttackSpeed },
        { "autorlsspd", Dispatch::autoReleaseSpeed },
        { "pressure", Dispatch::pressure },
        { "clipper", Dispatch::clipperThreshold },
        { "qv_z47_clipperrls_sldr", Dispatch::clipperRelease },
        { "brickthreshold", Dispatch::limiterThreshold },
        { "qv_z47_lmtrls_sldr", Dispatch::limiterRelease },
        { "o2", Dispatch::o2Amount },
        { "soul", Dispatch::soulAmount },
        { "qv_z47_z716hpf", Dispatch::transformerHpf },
        { "clipmetermode", Dispatch::clipMeterMode },
        { "scbtn", Dispatch::storeOnly },
        { "modvin", Dispatch::storeOnly },
        { "inclass", Dispatch::storeOnly },
        { "outclass", Dispatch::storeOnly },
        { "link", Dispatch::storeOnly },
        { "schsw", Dispatch::storeOnly },
        { "inbandsw1", Dispatch::storeOnly },
        { "inbandsw2", Dispatch::storeOnly },
        { "scbandsw1", Dispatch::storeOnly },
        { "scbandsw2", Dispatch::storeOnly },
        { "clipposbtn", Dispatch::storeOnly },
        { "expbtn", Dispatch::storeOnly },
        { "osbtn", Dispatch::storeOnly },
        { "oversampletype", Dispatch::storeOnly },
        { "sidechain", Dispatch::storeOnly },
        { "phaseflip", Dispatch::storeOnly },
        { "mixedphaseflip", Dispatch::storeOnly },
        { "delta", Dispatch::storeOnly },
        { "ineq1onoff", Dispatch::storeOnly },
        { "ineq2onoff", Dispatch::storeOnly },
        { "sceq1onoff", Dispatch::storeOnly },
        { "sceq2onoff", Dispatch::storeOnly },
        { "msbtn", Dispatch::storeOnly },
        { "brickbtn", Dispatch::storeOnly },
        { "solomidsidebtn", Dispatch::storeOnly },
        { "mixpos", Dispatch::storeOnly },
        { "scfilterorder", Dispatch::storeOnly },
        { "mixingrule", Dispatch::storeOnly },
        { "o2pos", Dispatch::storeOnly },
        { "qv_z47_linkper", Dispatch::storeOnly },
    };
    for (const auto& row : rows)
        if (id == row.id)
            return row.kind;
    return Dispatch::ignored;
}

std::atomic<float>* PluginProcessor::Engine::slotOrSpare (const juce::String& id) noexcept
{
    if (auto* slot = owner.valueSlotFor (id))
        return slot;
    return &spareSlot;
}

//==================================================================================================
PluginProcessor::Engine::Engine (PluginProcessor& processor) : owner (processor)
{
    slots.bypss = slotOrSpare ("bypss");
    slots.phaseflip = slotOrSpare ("phaseflip");
    slots.mixedphaseflip = slotOrSpare ("mixedphaseflip");
    slots.delta = slotOrSpare ("delta");
    slots.scbtn = slotOrSpare ("scbtn");
    slots.solomidsidebtn = slotOrSpare ("solomidsidebtn");
    slots.ineq1onoff = slotOrSpare ("ineq1onoff");
    slots.ineq2onoff = slotOrSpare ("ineq2onoff");
    slots.inbandsw1 = slotOrSpare ("inbandsw1");
    slots.inbandsw2 = slotOrSpare ("inbandsw2");
    slots.brickbtn = slotOrSpare ("brickbtn");
    slots.msbtn = slotOrSpare ("msbtn");
    slots.modvin = slotOrSpare ("modvin");
    slots.expbtn = slotOrSpare ("expbtn");
    slots.scfilterorder = slotOrSpare ("scfilterorder");
    slots.sceq1onoff = slotOrSpare ("sceq1onoff");
    slots.scbandsw1 = slotOrSpare ("scbandsw1");
    slots.sceq2onoff = slotOrSpare ("sceq2onoff");
    slots.scbandsw2 = slotOrSpare ("scbandsw2");
    slots.sidechain = slotOrSpare ("sidechain");
    slots.o2 = slotOrSpare ("o2");
    slots.clipMeterMode = &owner.valueTable.clipMeterMode();

    for (auto& mark : dirtyMarks)
        mark.store (0, std::memory_order_relaxed);
    const auto ids = juce::jmin (owner.parameterIds.size(), (int) dirtyMarks.size());
    for (int i = 0; i < ids; ++i)
        dispatchByIndex[(size_t) i] = dispatchKindFor (owner.parameterIds.getReference (i));

    tOutDrive = std::make_unique<LinkedGainStage>();
    mainOut = std::make_unique<LinkedGainStage>();
    tInDrive = std::make_unique<LinkedGainStage>();
    trimIn = std::make_unique<LinkedGainStage>();
    sidechainTrimIn = std::make_unique<LinkedGainStage>();
    trimOut = std::make_unique<LinkedGainStage>();

    inputEqBand1Fade.jumpTo (1.0);
    inputEqBand2Fade.jumpTo (1.0);

    for (const char* id : smoothedParameterIds)
    {
        auto* slot = owner.valueSlotFor (id);
        const auto index = smoothers.size();
        if (slot != nullptr && smoothers.add (id, owner.valueTreeState.getParameter (id), read (slot), index))
            smoothedTargets[(size_t) index] = { dispatchKindFor (id), slot };
    }
    smoothers.prepare (spec.sampleRate);

    // Buffers for the construction values, so that a block before the first prepare is processed
    // (in chunks of the construction size) without allocating.
    mainChannels = juce::jmax (0, owner.getChannelCountOfBus (true, 0));
    sidechainChannels = owner.getBusCount (true) > 1 ? owner.getChannelCountOfBus (true, 1) : 0;
    const auto n = juce::jmax (1, mainChannels);
    sizeBuffers (mainChannels,
                 juce::jmax (n, owner.getTotalNumInputChannels(), owner.getTotalNumOutputChannels()),
                 sidechainChannels, constructionBlockSize);
    dryDelay.prepare ({ spec.sampleRate, (juce::uint32) constructionBlockSize, (juce::uint32) n });
}

PluginProcessor::Engine::~Engine() = default;

void PluginProcessor::Engine::sizeBuffers (int mains, int allChannels, int sidechainCount, int samples)
{
    const auto n = juce::jmax (1, mains);
    const auto sc = juce::jmax (1, sidechainCount);
    bufferChannels = allChannels;
    bufferSamples = juce::jmax (1, samples);

    conversion.setSize (allChannels, bufferSamples);
    warmUpScratch.setSize (allChannels, bufferSamples);
    input.setSize (n, bufferSamples);
    delayedDry.setSize (n, bufferSamples);
    sidechain.setSize (sc, bufferSamples);
    detector.setSize (juce::jmax (n, sc), bufferSamples);
    for (auto* b : { &conversion, &warmUpScratch, &input, &delayedDry, &sidechain, &detector })
        b->clear();
}

//==================================================================================================
void PluginProcessor::Engine::prepare (double rate, int largestBlock, const EngineSettings& config)
{
    switchConfig = config;
    spec.sampleRate = rate;
    spec.maximumBlockSize = (juce::uint32) juce::jmax (0, largestBlock);
    maxBlockSize = largestBlock;
    nextPosition = 0;

    mainChannels = juce::jmax (0, owner.getChannelCountOfBus (true, 0));
    spec.numChannels = (juce::uint32) mainChannels;
    sidechainChannels = owner.getBusCount (true) > 1 ? owner.getChannelCountOfBus (true, 1) : 0;

    const auto n = juce::jmax (1, mainChannels);
    const auto all = juce::jmax (n, owner.getTotalNumInputChannels(), owner.getTotalNumOutputChannels());
    sizeBuffers (mainChannels, all, sidechainChannels, juce::jmax (1, largestBlock));

    oversamplingFactor = 1;

    bypassFade.prepare ((int) std::floor (rate * bypassFadeSeconds));
    bypassSnapPending = true;

    const auto baseFade = (int) std::floor (rate * switchFadeSeconds);
    const auto oversampledFade = (int) std::floor (oversamplingFactor * rate * switchFadeSeconds);
    for (auto* fade : { &wetPolarityFade, &deltaFade, &listenFade, &outputPolarityFade, &switchFade, &soloFade })
        fade->prepare (baseFade);
    for (auto* fade : { &inputEqBand1Fade, &inputEqBand2Fade, &limiterFade })
        fade->prepare (oversampledFade);
    snapRampsToTargets();

    resetLevelMeters();

    dryDelay.prepare ({ rate, (juce::uint32) bufferSamples, (juce::uint32) n });
    latencySamples.store (0);
    dryDelay.setDelay (juce::jmin (juce::jmax (0, latencySamples.load()), DelayLine::maxDelaySamples));
}

void PluginProcessor::Engine::prepareParameters (double rate, int, const EngineSettings&)
{
    dispatchDirtyParameters();
    refreshFiltersIfDirty();

    const auto oversampledRate = oversamplingFactor * rate;
    struct StageSetup
    {
        LinkedGainStage& stage;
        const char* id;
        double rate;
    };
    const StageSetup stages[] = {
        { *tInDrive, "invol", rate },
        { *tOutDrive, "outvol", oversampledRate },
        { *mainOut, "masvol", oversampledRate },
        { *trimIn, "intrim", rate },
        { *sidechainTrimIn, "intrim", rate },
        { *trimOut, "qv_z47_outtrim_sldr", rate },
    };
    for (const auto& s : stages)
    {
        s.stage.publishRequestedGain();
        s.stage.prepare (s.rate, owner.valueTreeState.getParameter (s.id));
    }

    smoothers.prepare (rate);
    idle.store (true);
}

void PluginProcessor::Engine::resetState (bool resetGains, bool clearDryDelay) noexcept
{
    filtersDirty.store (1);
    refreshFiltersIfDirty();

    if (clearDryDelay)
        dryDelay.clear();

    bypassSnapPending = true;
    snapRampsToTargets();

    if (resetGains)
    {
        const auto rate = spec.sampleRate;
        const auto oversampledRate = oversamplingFactor * rate;
        for (auto* stage : { tInDrive.get(), trimIn.get(), sidechainTrimIn.get(), trimOut.get() })
        {
            stage->publishRequestedGain();
            stage->prepare (rate, stage->getParameter());
        }
        for (auto* stage : { tOutDrive.get(), mainOut.get() })
        {
            stage->publishRequestedGain();
            stage->prepare (oversampledRate, stage->getParameter());
        }
        smoothers.prepare (rate);
    }

    nextPosition = 0;
    startupActive = false;
    idle.store (true);
}

void PluginProcessor::Engine::resetLevelMeters() noexcept {}

//==================================================================================================
void PluginProcessor::Engine::parameterChanged (const juce::String& id, float value) noexcept
{
    smoothers.setTargetRaw (id, value);
    const auto index = owner.parameterIds.indexOf (id);
    if (index >= 0 && index < (int) dirtyMarks.size())
        dirtyMarks[(size_t) index].store (1);
    else
        dispatchParameter (id, value);
}

void PluginProcessor::Engine::dispatchParameter (const juce::String& id, float value) noexcept
{
    const auto kind = dispatchKindFor (id);
    if (kind == Dispatch::ignored)
        return;
    dispatch (kind, kind == Dispatch::clipMeterMode ? slots.clipMeterMode : owner.valueSlotFor (id), value);
}

void PluginProcessor::Engine::dispatch (Dispatch kind, std::atomic<float>* slot, float x) noexcept
{
    if (kind == Dispatch::ignored)
        return;
    if (slot != nullptr)
        slot->store (x);

    switch (kind)
    {
        case Dispatch::filters: filtersDirty.store (1); break;
        case Dispatch::tOutDriveGain: tOutDrive->setRequestedGain (gainFromDb (x)); break;
        case Dispatch::mainOutGain: mainOut->setRequestedGain (gainFromDb (x)); break;
        case Dispatch::tInDriveGain: tInDrive->setRequestedGain (gainFromDb (x)); break;
        case Dispatch::trimInGain:
            trimIn->setRequestedGain (gainFromDb (x));
            sidechainTrimIn->setRequestedGain (gainFromDb (x));
            break;
        case Dispatch::trimOutGain: trimOut->setRequestedGain (gainFromDb (x)); break;
        case Dispatch::soulAmount: dispatch (Dispatch::o2Amount, slots.o2, read (slots.o2)); break;
        case Dispatch::clipMeterMode: break;

        // The compressor, clipper, limiter, SOUL, O2 and transformer stages take these values
        // from their slots.
        case Dispatch::compressorAttack:
        case Dispatch::compressorRelease:
        case Dispatch::compressorThreshold:
        case Dispatch::compressorRatio:
        case Dispatch::compressorGrLimit:
        case Dispatch::compressorKnee:
        case Dispatch::autoRelease:
        case Dispatch::autoAttack:
        case Dispatch::releaseGroove:
        case Dispatch::attackGroove:
        case Dispatch::kneeCurve:
        case Dispatch::autoAttackSpeed:
        case Dispatch::autoReleaseSpeed:
        case Dispatch::pressure:
        case Dispatch::clipperThreshold:
        case Dispatch::clipperRelease:
        case Dispatch::limiterThreshold:
        case Dispatch::limiterRelease:
        case Dispatch::o2Amount:
        case Dispatch::transformerHpf:
        case Dispatch::storeOnly:
        case Dispatch::ignored:
            break;
    }
}

void PluginProcessor::Engine::dispatchDirtyParameters() noexcept
{
    const auto count = juce::jmin (owner.parameterIds.size(), owner.valueSlotPointers.size(), (int) dirtyMarks.size());
    for (int i = 0; i < count; ++i)
        if (dirtyMarks[(size_t) i].exchange (0) != 0)
        {
            auto* slot = owner.valueSlotPointers.getUnchecked (i);
            dispatch (dispatchByIndex[(size_t) i], slot, read (slot));
        }
}

void PluginProcessor::Engine::refreshFiltersIfDirty() noexcept
{
    filtersDirty.exchange (0);
}

void PluginProcessor::Engine::applyPendingParameters() noexcept
{
    dispatchDirtyParameters();
    refreshFiltersIfDirty();
    if (owner.peakResetRequest.exchange (0) != 0)
        owner.peaksResetting.store (0);
}

//==================================================================================================
bool PluginProcessor::Engine::scFilterSettingsPending() const noexcept
{
    return read (slots.scfilterorder) != takenScFilterOrder || read (slots.sceq1onoff) != takenScEq1On
           || read (slots.scbandsw1) != takenScEq1Type || read (slots.sceq2onoff) != takenScEq2On
           || read (slots.scbandsw2) != takenScEq2Type;
}

bool PluginProcessor::Engine::switchedSettingsPending() const noexcept
{
    return read (slots.msbtn) != takenMsMode || read (slots.modvin) != takenMod || read (slots.expbtn) != takenExpander
           || (scFilterSettingsPending() && listenAudible());
}

void PluginProcessor::Engine::takeScFilterSettings() noexcept
{
    takenScFilterOrder = read (slots.scfilterorder);
    takenScEq1On = read (slots.sceq1onoff);
    takenScEq1Type = read (slots.scbandsw1);
    takenScEq2On = read (slots.sceq2onoff);
    takenScEq2Type = read (slots.scbandsw2);
}

void PluginProcessor::Engine::applySwitchedSettings() noexcept
{
    takenMsMode = read (slots.msbtn);
    takeScFilterSettings();
    if (const auto mod = read (slots.modvin); mod != takenMod)
        takenMod = mod;
    if (const auto expander = read (slots.expbtn); expander != takenExpander)
        takenExpander = expander;
}

void PluginProcessor::Engine::snapRampsToTargets() noexcept
{
    wetPolarityFade.jumpTo (read (slots.phaseflip) != 0.0f ? 1.0 : 0.0);
    deltaFade.jumpTo (read (slots.delta) != 0.0f ? 1.0 : 0.0);
    soloFade.jumpTo (read (slots.solomidsidebtn) == 1.0f ? 1.0 : 0.0);
    listenFade.jumpTo (read (slots.scbtn) != 0.0f ? 1.0 : 0.0);
    outputPolarityFade.jumpTo (read (slots.mixedphaseflip) != 0.0f ? 1.0 : 0.0);
    takenInputEqBand1Type = read (slots.inbandsw1);
    inputEqBand1Fade.jumpTo (read (slots.ineq1onoff) != 0.0f ? 1.0 : 0.0);
    takenInputEqBand2Type = read (slots.inbandsw2);
    inputEqBand2Fade.jumpTo (read (slots.ineq2onoff) != 0.0f ? 1.0 : 0.0);
    limiterFade.jumpTo (read (slots.brickbtn) > 0.5f ? 1.0 : 0.0);
    applySwitchedSettings();
    switchHold = 0;
    switchFade.jumpTo (0.0);
}

int PluginProcessor::Engine::switchHoldLength() const noexcept
{
    return owner.getBlockSize() + (int) std::lround (0.02 * owner.getSampleRate());
}

//==================================================================================================
int PluginProcessor::Engine::samplesUntilEqSwitch (const LinearRamp& fade, float taken,
                                                    const std::atomic<float>* control) const noexcept
{
    if (taken == read (control) || fade.current() <= 0.0)
        return INT_MAX;
    const auto rest = fade.target <= 0.0 ? fade.length - fade.position : fade.length;
    const auto f = juce::jmax (1, oversamplingFactor);
    return juce::jmax (1, (rest + f - 1) / f);
}

int PluginProcessor::Engine::nextSubBlockLength (int a, bool hostBypassed) const noexcept
{
    if (smoothers.isMoving())
        a = juce::jmin (a, ParameterSmootherBank::gridSize - smoothers.getGridPhase());
    if (hostBypassed)
        return juce::jmax (1, a);

    if (! bypassSnapPending && read (slots.bypss) != 0.0f && bypassFade.current() < 1.0)
        a = juce::jmin (a, bypassFade.length - (bypassFade.target >= 1.0 ? bypassFade.position : 0));

    if (switchHold > 0)
        a = juce::jmin (a, switchHold);
    else if (switchedSettingsPending())
    {
        if (switchFade.current() >= 1.0)
            a = juce::jmin (a, switchHoldLength());
        else
            a = juce::jmin (a, switchFade.length - (switchFade.target >= 1.0 ? switchFade.position : 0));
    }

    a = juce::jmin (a, samplesUntilEqSwitch (inputEqBand1Fade, takenInputEqBand1Type, slots.inbandsw1),
                    samplesUntilEqSwitch (inputEqBand2Fade, takenInputEqBand2Type, slots.inbandsw2));
    return juce::jmax (1, a);
}

void PluginProcessor::Engine::checkBypassFreeze() noexcept
{
    if (read (slots.bypss) != 0.0f && bypassFade.current() < 1.0)
    {
        holdRampTargets = snapRequest.load() != 0;
        return;
    }
    holdRampTargets = false;
    if (snapRequest.exchange (0) != 0)
    {
        for (auto* stage : { trimIn.get(), trimOut.get(), tInDrive.get(), tOutDrive.get(), mainOut.get() })
            stage->requestRestart();
        smoothers.requestSnap();
    }
}

void PluginProcessor::Engine::updateIdleFlag (bool hostBypassed) noexcept
{
    bool busy = bypassFade.isRunning() || startupActive || switchHold > 0 || switchedSettingsPending()
                || smoothers.isMoving() || snapRequest.load() != 0;
    for (const auto* fade : { &wetPolarityFade, &deltaFade, &listenFade, &outputPolarityFade, &inputEqBand1Fade,
                              &inputEqBand2Fade, &switchFade, &soloFade, &limiterFade })
        busy = busy || fade->isRunning();
    for (const auto* stage :
         { tInDrive.get(), tOutDrive.get(), mainOut.get(), trimIn.get(), sidechainTrimIn.get(), trimOut.get() })
        busy = busy || stage->isMoving();

    const bool fullyBypassedAtRest = ! bypassFade.isRunning() && bypassFade.target >= 1.0;
    idle.store (hostBypassed || fullyBypassedAtRest || ! busy);
}

void PluginProcessor::Engine::stampBlockTiming (int n) noexcept
{
    if (warming)
        return;
    const auto rate = owner.getSampleRate();
    const auto duration = rate > 0.0 ? (uint32_t) std::ceil (juce::jmax (0, n) * 1000.0 / rate) : 0u;
    owner.lastBlockDurationMs.store (duration);
    owner.lastBlockTimeMs.store (monotonicMilliseconds());
}

//==================================================================================================
void PluginProcessor::Engine::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept
{
    processBlock (buffer, midi, hostBypassed);
}

void PluginProcessor::Engine::process (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept
{
    processBlock (buffer, midi, hostBypassed);
}

template <typename Sample>
void PluginProcessor::Engine::processBlock (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi,
                                            bool hostBypassed) noexcept
{
    const auto n = buffer.getNumSamples();
    stampBlockTiming (n);

    if (owner.historyWarmUpRequest.exchange (false))
        warmUpFromHistory (midi, hostBypassed);

    if (! warming)
        owner.recordInputHistory (buffer);

    checkBypassFreeze();
    smoothers.refreshTargets();

    auto position = nextPosition;
    const juce::AudioPlayHead* head = warming ? &warmPlayHead : owner.getPlayHead();
    if (head != nullptr)
        if (const auto info = head->getPosition())
            if (const auto time = info->getTimeInSamples(); time.hasValue() && info->getIsPlaying())
            {
                constexpr int64_t limit = (int64_t) 1 << 52;
                if (*time >= -limit && *time <= limit)
                    position = *time;
            }

    nextPosition = position + juce::jmax (n, 0);
    auto& transport = currentTransport();
    transport.position = position;
    transport.sampleRate = owner.getSampleRate() > 0.0 ? owner.getSampleRate() : 48000.0;

    if (n <= 0)
    {
        processSubBlocks (buffer, midi, hostBypassed);
        updateIdleFlag (hostBypassed);
        return;
    }

    for (int done = 0; done < n;)
    {
        auto len = nextSubBlockLength (n - done, hostBypassed);
        transport.position = position + done;
        const bool moving = smoothers.isMoving();
        if (smoothers.getGridPhase() == 0)
            smoothers.computeOutputs();

        len = juce::jmin (len, n - done);
        if (done == 0 && len == n)
        {
            processSubBlocks (buffer, midi, hostBypassed);
        }
        else
        {
            juce::AudioBuffer<Sample> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), done, len);
            processSubBlocks (piece, midi, hostBypassed);
        }

        if (moving)
            smoothers.advance (len);
        else
            smoothers.skipGrid (len);
        done += len;
    }

    updateIdleFlag (hostBypassed);
}

template <typename Sample>
void PluginProcessor::Engine::processSubBlocks (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi,
                                                bool hostBypassed) noexcept
{
    auto& transport = currentTransport();
    const auto b = buffer.getNumSamples();
    const auto start = transport.position;
    const auto phase = (int) positiveModulo (start, transportGridSamples);
    const bool crosses = b > 0 && phase + b > transportGridSamples;
    const auto limit = chunkLimit();

    if (b <= limit && (maxBlockSize <= 0 || ! crosses))
    {
        chunkStep (buffer, midi, hostBypassed);
        return;
    }

    for (auto* stage : { trimIn.get(), sidechainTrimIn.get(), tInDrive.get(), trimOut.get() })
        stage->armBlockRamp (b);
    for (auto* stage : { tOutDrive.get(), mainOut.get() })
        stage->armBlockRamp (b * oversamplingFactor);
    splitBlockLength = b;

    for (int done = 0; done < b;)
    {
        const auto toGrid = transportGridSamples - (int) positiveModulo (start + done, transportGridSamples);
        const auto len = juce::jmax (1, juce::jmin (limit, b - done, toGrid));
        transport.position = start + done;
        juce::AudioBuffer<Sample> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), done, len);
        chunkOffset = done;
        transport.firstChunk = done == 0;
        done += len;
        transport.lastChunk = done >= b;
        chunkStep (chunk, midi, hostBypassed);
    }

    for (auto* stage :
         { trimIn.get(), sidechainTrimIn.get(), tInDrive.get(), trimOut.get(), tOutDrive.get(), mainOut.get() })
        stage->finishBlockRamp();
    splitBlockLength = 0;
    transport.firstChunk = transport.lastChunk = true;
    chunkOffset = 0;
}

template <typename Sample>
void PluginProcessor::Engine::chunkStep (juce::AudioBuffer<Sample>& chunk, juce::MidiBuffer& midi,
                                         bool hostBypassed) noexcept
{
    if (chunkObserver != nullptr)
        chunkObserver (chunkObserverContext, currentTransport(), chunk.getNumSamples());

    if (hostBypassed)
    {
        processBypassed (chunk);
    }
    else if constexpr (std::is_same_v<Sample, float>)
    {
        processChunk (chunk, midi);
    }
    else
    {
        runChunk (chunk, midi);
        if (chunk.getNumSamples() > 0 && ! warming)
            owner.updateHostGainReductionParameter (chunk.getNumSamples());
    }
}

void PluginProcessor::Engine::processChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& midi) noexcept
{
    auto counter = blockCounter.load (std::memory_order_relaxed) + 1;
    blockCounter.store (counter > blockCounterWrap ? 0 : counter, std::memory_order_relaxed);

    const auto k = chunk.getNumSamples();
    if (k < 1)
        return;

    const auto channels = juce::jmin (chunk.getNumChannels(), bufferChannels);
    shape (conversion, channels, k);
    copyIntoDouble (conversion, chunk, channels, k);
    runChunk (conversion, midi);
    copyFromDouble (chunk, conversion, channels, k);

    if (! warming)
        owner.updateHostGainReductionParameter (k);
}

void PluginProcessor::Engine::runChunk (juce::AudioBuffer<double>& chunk, juce::MidiBuffer&) noexcept
{
    processMain (chunk);
}

template <typename Sample>
void PluginProcessor::Engine::processBypassed (juce::AudioBuffer<Sample>& buffer) noexcept
{
    const juce::ScopedLock lock (warming ? warmLock : owner.getCallbackLock());
    processBypassedLocked (buffer);
    if (! warming)
        owner.updateHostGainReductionParameter (buffer.getNumSamples());
}

template <typename Sample>
void PluginProcessor::Engine::processBypassedLocked (juce::AudioBuffer<Sample>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    if (n <= 0)
        return;

    zeroNonFiniteSamples (buffer);
    applyPendingParameters();

    const auto c = juce::jmin (buffer.getNumChannels(), mainChannels, bufferChannels);
    const auto k = juce::jmin (n, bufferSamples);
    shape (conversion, c, k);
    copyIntoDouble (conversion, buffer, c, k);
    dryDelay.process (conversion);
    copyFromDouble (buffer, conversion, c, k);
}

//==================================================================================================
void PluginProcessor::Engine::processWetChain (juce::AudioBuffer<double>& signal) noexcept
{
    tInDrive->process (signal, chunkOffset);
    tOutDrive->process (signal, oversamplingFactor * chunkOffset);
    mainOut->process (signal, oversamplingFactor * chunkOffset);
    trimOut->process (signal, chunkOffset);
}

void PluginProcessor::Engine::processMain (juce::AudioBuffer<double>& chunk) noexcept
{
    const auto k = juce::jmin (chunk.getNumSamples(), bufferSamples);
    if (k <= 0)
        return;
    const auto& transport = currentTransport();
    const auto chunkChannels = chunk.getNumChannels();
    const auto m = mainChannels;

    zeroNonFiniteSamples (chunk);
    applyPendingParameters();

    // Gain stages.
    const bool trimInChanged = trimIn->updateFromParameter();
    const bool trimOutChanged = trimOut->updateFromParameter();
    const bool tInChanged = tInDrive->updateFromParameter();
    const bool tOutChanged = tOutDrive->updateFromParameter();
    const bool mainOutChanged = mainOut->updateFromParameter();
    trimIn->link (trimInChanged, *trimOut, trimOutChanged, owner.gainLinkFlags[0].load (std::memory_order_relaxed) != 0);
    tInDrive->link (tInChanged, *mainOut, mainOutChanged, owner.gainLinkFlags[1].load (std::memory_order_relaxed) != 0);
    tOutDrive->link (tOutChanged, *mainOut, mainOutChanged, owner.gainLinkFlags[2].load (std::memory_order_relaxed) != 0);
    if (sidechainTrimIn->hasParameter())
        sidechainTrimIn->copyFrom (*trimIn);

    // Smoothed parameters.
    const bool dispatched = smoothers.dispatch ([this] (const ParameterSmootherBank::Entry& entry, float value) {
        const auto& target = smoothedTargets[(size_t) entry.tag];
        dispatch (target.kind, target.slot, value);
    });
    if (dispatched)
        refreshFiltersIfDirty();

    // The main channels, and the untrimmed input delayed by the latency.
    shape (input, m, k);
    input.clear();
    for (int ch = 0; ch < juce::jmin (m, chunkChannels); ++ch)
        input.copyFrom (ch, 0, chunk, ch, 0, k);
    delayedDry.makeCopyOf (input, true);
    dryDelay.process (delayedDry);

    shape (sidechain, sidechainChannels, k);
    sidechain.clear();
    for (int ch = 0; ch < sidechainChannels && m + ch < chunkChannels; ++ch)
        sidechain.copyFrom (ch, 0, chunk, m + ch, 0, k);

    const juce::ScopedNoDenormals noDenormals;

    if (transport.firstChunk)
    {
        const auto target = read (slots.bypss) != 0.0f ? 1.0 : 0.0;
        if (bypassSnapPending)
        {
            bypassFade.jumpTo (target);
            bypassSnapPending = false;
        }
        else
        {
            bypassFade.setTarget (target);
        }
        fullyBypassed = target >= 1.0 && bypassFade.current() >= 1.0;
        bypassFading = bypassFade.isRunning() || target >= 1.0;
    }

    trimIn->process (input, chunkOffset);
    sidechainTrimIn->process (sidechain, chunkOffset);

    if (read (slots.sidechain) != 0.0f && sidechainChannels >= 1)
        detector.makeCopyOf (sidechain, true);
    else
        detector.makeCopyOf (input, true);

    const auto startupRamp = [this] (int i) noexcept {
        const auto e = startupCounter - startupSilenceLength + i;
        return e < 0 ? 0.0 : juce::jmin (1.0, (double) e / (double) startupFadeLength);
    };

    const auto channels = input.getNumChannels();
    if (fullyBypassed)
    {
        snapRampsToTargets();
        snapRequest.store (1);
        processWetChain (input);
        input.makeCopyOf (delayedDry, true);

        if (startupActive && ! warming && startupFromSilence)
            for (int i = 0; i < k; ++i)
            {
                const auto g = startupRamp (i);
                for (int ch = 0; ch < channels; ++ch)
                    input.getWritePointer (ch)[i] *= g;
            }
    }
    else
    {
        if (transport.firstChunk && ! holdRampTargets)
        {
            if (scFilterSettingsPending() && listenFade.current() <= 0.0)
                takeScFilterSettings();

            bool pending = switchedSettingsPending();
            if (pending && switchFade.current() >= 1.0)
            {
                applySwitchedSettings();
                owner.matchRestartCounter.fetch_add (1);
                switchHold = switchHoldLength();
            }
            if (switchHold > 0)
            {
                pending = true;
                switchHold -= splitBlockLength >= 1 ? splitBlockLength : k;
            }
            switchFade.setTarget (pending ? 1.0 : 0.0);
        }

        processWetChain (input);

        const bool startup = startupActive && ! warming;
        if (bypassFading || startup)
        {
            for (int i = 0; i < k; ++i)
            {
                double b = 0.0;
                if (bypassFading)
                {
                    bypassFade.position = juce::jmin (bypassFade.position + 1, bypassFade.length);
                    b = bypassFade.current();
                }
                auto d = b;
                auto g = 1.0;
                if (startup)
                {
                    const auto ramp = startupRamp (i);
                    const auto h = startupFromSilence ? 1.0 : ramp;
                    g = startupFromSilence ? ramp : 1.0;
                    d = 1.0 - (1.0 - b) * h;
                }
                for (int ch = 0; ch < channels; ++ch)
                {
                    auto* out = input.getWritePointer (ch);
                    const auto dry = delayedDry.getSample (ch, i);
                    out[i] = g * (d * dry + (1.0 - d) * out[i]);
                }
            }
        }

        if (transport.firstChunk)
            std::tie (switchFadeBefore, switchFadeAfter) = switchFade.advance (splitBlockLength >= 1 ? splitBlockLength : k);

        if (switchFadeBefore > 0.0 || switchFadeAfter > 0.0)
        {
            const auto base = chunkOffset + switchFade.positionBefore + 1;
            for (int ch = 0; ch < channels; ++ch)
            {
                auto* out = input.getWritePointer (ch);
                const auto* dry = delayedDry.getReadPointer (ch);
                for (int j = 0; j < k; ++j)
                {
                    const auto v = switchFade.valueAt (base + j);
                    out[j] = v >= 1.0 ? dry[j] : out[j] + v * (dry[j] - out[j]);
                }
            }
        }
    }

    if (startupActive && ! warming)
    {
        startupCounter += k;
        if (startupCounter >= startupFadeLength + startupSilenceLength)
            startupActive = false;
    }

    for (int ch = 0; ch < juce::jmin (m, chunkChannels); ++ch)
        chunk.copyFrom (ch, 0, input, ch, 0, k);
}

//==================================================================================================
void PluginProcessor::Engine::replay (juce::AudioBuffer<double>& scratch, juce::MidiBuffer& midi, bool hostBypassed,
                                      bool viaRunChunk) noexcept
{
    if (hostBypassed)
        processBypassed (scratch);
    else if (viaRunChunk)
        runChunk (scratch, midi);
    else
        processMain (scratch);
}

void PluginProcessor::Engine::warmUpFromHistory (juce::MidiBuffer& midi, bool hostBypassed) noexcept
{
    const auto length = owner.historyLength;
    const auto b = juce::jmin (owner.historyFill, owner.historyWarmUpLength);
    if (b < 1 || length < 1 || owner.inputHistory.getNumSamples() < length)
        return;

    const auto fade = juce::jmin (b / 2, (int) std::ceil (0.008 * owner.preparedSampleRate));
    const auto start = (owner.historyWriteIndex + length - b) % length;
    const auto channels = juce::jmin (owner.inputHistory.getNumChannels(), bufferChannels);

    for (int done = 0; done < b;)
    {
        const auto len = juce::jmin (b - done, chunkLimit());
        shape (warmUpScratch, channels, len);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* src = owner.inputHistory.getReadPointer (ch);
            auto* dest = warmUpScratch.getWritePointer (ch);
            for (int j = 0; j < len; ++j)
            {
                const auto index = done + j;
                const auto w = index < fade ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * index / fade) : 1.0;
                dest[j] = src[(start + index) % length] * w;
            }
        }
        replay (warmUpScratch, midi, hostBypassed, true);
        done += len;
    }
}

void PluginProcessor::Engine::warmUp (const juce::AudioBuffer<double>& history, int count, int channels,
                                      int fadeLength, bool hostBypassed) noexcept
{
    const auto c = juce::jmin (channels, history.getNumChannels(), bufferChannels);
    const auto end = juce::jmin (preRollAvailable, history.getNumSamples());
    count = juce::jmin (count, end);
    if (count < 1 || c < 1)
        return;

    juce::MidiBuffer noMidi;
    const auto first = end - count;
    for (int done = 0; done < count;)
    {
        const auto len = juce::jmin (count - done, chunkLimit());
        shape (warmUpScratch, c, len);
        for (int ch = 0; ch < c; ++ch)
        {
            const auto* src = history.getReadPointer (ch, first + done);
            auto* dest = warmUpScratch.getWritePointer (ch);
            for (int j = 0; j < len; ++j)
            {
                const auto index = done + j;
                const auto w = index < fadeLength
                                   ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * index / fadeLength)
                                   : 1.0;
                dest[j] = src[j] * w;
            }
        }
        replay (warmUpScratch, noMidi, hostBypassed, false);
        done += len;
    }
}

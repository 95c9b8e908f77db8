#include "engine/Engine.h"

#include "engine/dsp/DetectorBallistics.h"
#include "engine/dsp/HalfbandOversampler.h"
#include "engine/dsp/Shapers.h"

#include <cmath>

namespace
{
constexpr double bypassFadeSeconds = 0.015;
constexpr double switchFadeSeconds = 0.02;
constexpr int constructionBlockSize = 512;

// 10^(dB/20) in single precision; silence at -100 dB or below.
float gainFromDb (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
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
Engine::Dispatch Engine::dispatchKindFor (const juce::String& id) noexcept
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

std::atomic<float>* Engine::slotOrSpare (const juce::String& id) noexcept
{
    if (auto* slot = context.slotFor (id))
        return slot;
    return &spareSlot;
}

//==================================================================================================
Engine::Engine (const EngineContext& engineContext) : context (engineContext)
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
    slots.clipMeterMode = &context.clipMeterMode;
    slots.hpass = slotOrSpare ("hpass");
    slots.mix = slotOrSpare ("mix");
    slots.mixingrule = slotOrSpare ("mixingrule");
    slots.mixpos = slotOrSpare ("mixpos");
    slots.o2pos = slotOrSpare ("o2pos");
    slots.clipposbtn = slotOrSpare ("clipposbtn");
    slots.clipper = slotOrSpare ("clipper");
    slots.soul = slotOrSpare ("soul");
    slots.masvol = slotOrSpare ("masvol");
    slots.inclass = slotOrSpare ("inclass");
    slots.outclass = slotOrSpare ("outclass");
    slots.link = slotOrSpare ("link");
    slots.linkper = slotOrSpare ("qv_z47_linkper");
    slots.autoat = slotOrSpare ("autoat");
    slots.autorl = slotOrSpare ("autorl");
    slots.attck = slotOrSpare ("attck");
    slots.rls = slotOrSpare ("rls");
    slots.inlpbellgain = slotOrSpare ("inlpbellgain");
    slots.inlpbellfreq = slotOrSpare ("inlpbellfreq");
    slots.inhpbellgain = slotOrSpare ("inhpbellgain");
    slots.inhpbellfreq = slotOrSpare ("inhpbellfreq");
    slots.sclpbellgain = slotOrSpare ("sclpbellgain");
    slots.sclpbellfreq = slotOrSpare ("sclpbellfreq");
    slots.schpbellgain = slotOrSpare ("schpbellgain");
    slots.schpbellfreq = slotOrSpare ("schpbellfreq");

    for (auto& mark : dirtyMarks)
        mark.store (0, std::memory_order_relaxed);
    const auto ids = juce::jmin (context.parameterIds.size(), (int) dirtyMarks.size());
    for (int i = 0; i < ids; ++i)
        dispatchByIndex[(size_t) i] = dispatchKindFor (context.parameterIds.getReference (i));

    tOutDrive = std::make_unique<LinkedGainStage>();
    mainOut = std::make_unique<LinkedGainStage>();
    tInDrive = std::make_unique<LinkedGainStage>();
    trimIn = std::make_unique<LinkedGainStage>();
    sidechainTrimIn = std::make_unique<LinkedGainStage>();
    trimOut = std::make_unique<LinkedGainStage>();

    dynamics = std::make_unique<DynamicsProcessor>();
    dynamics->ballistics.clearEnvelopes();

    for (const char* id : smoothedParameterIds)
    {
        auto* slot = context.slotFor (id);
        const auto index = smoothers.size();
        if (slot != nullptr && smoothers.add (id, context.parameters.getParameter (id), read (slot), index))
            smoothedTargets[(size_t) index] = { dispatchKindFor (id), slot };
    }
    smoothers.prepare (spec.sampleRate);

    // Buffers for the construction values, so that a block before the first prepare is processed
    // (in chunks of the construction size) without allocating.
    mainChannels = juce::jmax (0, context.host.getChannelCountOfBus (true, 0));
    meterStereo.store (mainChannels > 1, std::memory_order_relaxed);
    sidechainChannels = context.host.getBusCount (true) > 1 ? context.host.getChannelCountOfBus (true, 1) : 0;
    const auto n = juce::jmax (1, mainChannels);
    sizeBuffers (mainChannels,
                 juce::jmax (n, context.host.getTotalNumInputChannels(), context.host.getTotalNumOutputChannels()),
                 sidechainChannels, constructionBlockSize);
    prepareDsp (spec.sampleRate, constructionBlockSize, switchConfig);
    prepareMixAndRouting();
}

Engine::~Engine() = default;

void Engine::sizeBuffers (int mains, int allChannels, int sidechainCount, int samples)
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
    for (auto* b : { &input, &delayedDry, &monoSpread, &wet, &delayedInput, &listenBuffer, &midBuffer, &sideBuffer })
        b->setSize (n, bufferSamples);
    for (auto* b : { &conversion, &warmUpScratch, &input, &delayedDry, &sidechain, &detector, &monoSpread, &wet,
                     &delayedInput, &listenBuffer, &midBuffer, &sideBuffer })
        b->clear();
}

//==================================================================================================
void Engine::prepare (double rate, int largestBlock, const EngineSettings& config)
{
    switchConfig = config;
    spec.sampleRate = rate;
    spec.maximumBlockSize = (juce::uint32) juce::jmax (0, largestBlock);
    maxBlockSize = largestBlock;
    nextPosition = 0;

    mainChannels = juce::jmax (0, context.host.getChannelCountOfBus (true, 0));
    meterStereo.store (mainChannels > 1, std::memory_order_relaxed);
    spec.numChannels = (juce::uint32) mainChannels;
    sidechainChannels = context.host.getBusCount (true) > 1 ? context.host.getChannelCountOfBus (true, 1) : 0;

    const auto n = juce::jmax (1, mainChannels);
    const auto all = juce::jmax (n, context.host.getTotalNumInputChannels(), context.host.getTotalNumOutputChannels());
    sizeBuffers (mainChannels, all, sidechainChannels, juce::jmax (1, largestBlock));

    oversamplingFactor = oversamplingFactorFor (rate, config.eco);

    bypassFade.prepare ((int) std::floor (rate * bypassFadeSeconds));
    bypassSnapPending = true;

    const auto baseFade = (int) std::floor (rate * switchFadeSeconds);
    for (auto* fade : { &wetPolarityFade, &deltaFade, &listenFade, &outputPolarityFade, &switchFade, &soloFade })
        fade->prepare (baseFade);

    prepareDsp (rate, juce::jmax (1, largestBlock), config);
    dynamics->mode = takenExpander > 0.5f ? 1 : 0;
    dynamics->updateCoefficients();
    snapRampsToTargets();

    resetLevelMeters();
    grPublished.store (0.0f);
    clipPublished.store (0.0f);

    latencySamples.store (oversampledChain.getLatency());

    loudness.setLongTimeConstant (5.0);
    loudness.prepare (rate, juce::jmax (1, largestBlock), n);
    loudness.reset (context.matchRestartCounter.load());
    if (config.hostPreparation)
        context.matchArmed.store (false);
}

// Prepares every DSP block of the chain at the base rate and the rate of the oversampled core,
// wires the core's callbacks and lines the delays up with the core's latency.
void Engine::prepareDsp (double rate, int largestBlock, const EngineSettings& config)
{
    const auto n = juce::jmax (1, mainChannels);
    const auto factor = oversamplingFactorFor (rate, config.eco);
    oversamplingFactor = factor;
    const auto oversampledRate = factor * rate;
    const juce::dsp::ProcessSpec baseSpec { rate, (juce::uint32) largestBlock, (juce::uint32) n };
    const juce::dsp::ProcessSpec oversampledSpec { oversampledRate, (juce::uint32) (largestBlock * factor),
                                                   (juce::uint32) n };

    rampScratch.setSize (n, largestBlock * factor);
    rampScratch.clear();

    inputEq.prepare (oversampledSpec, rate);
    sidechainEq.prepare (baseSpec);
    scHighPass.prepare (baseSpec);
    soul.prepare (oversampledRate);
    modSaturation.prepare (oversampledRate);
    o2PreStage.prepare (oversampledRate);
    o2PostStage.prepare (oversampledRate);
    drift = SlowDrift {};

    dynamics->prepare (oversampledSpec);
    compressorStage.prepare (rate, largestBlock, factor);
    clipperBase.prepare (baseSpec);
    clipperOversampled.prepare (oversampledSpec);
    clipMeter.prepare (rate);
    limiter.prepare (oversampledSpec, factor);

    oversampledChain.setCallbacks (CoreCallback::bind<&Engine::processDynamicsSection> (*this),
                                   CoreCallback::bind<&Engine::processOutputSection> (*this));
    oversampledChain.prepare (rate, largestBlock, config.eco, config.trueLatency);

    mixRate = oversampledRate;
    mixRampLength = juce::jmax (1, (int) std::lround (mixRate * 0.05));
    dryCompensation.rate = mixRate;

    const auto delay = juce::jlimit (0, DelayLine::maxDelaySamples, oversampledChain.getLatency());
    for (auto* line : { &dryDelay, &inputDelay, &detectorDelay })
    {
        line->prepare (baseSpec, delay); // the delay stays put until the next prepare
        line->setDelay (delay);
    }
}

// The mix gains at their targets, the MIX and O2 positions as the controls say.
void Engine::prepareMixAndRouting() noexcept
{
    updateMixLaw();
    wetGain.current = wetGain.target;
    dryGain.current = dryGain.target;
    wetGain.remaining = dryGain.remaining = 0;
    dryCompensation.jumpTo (1.0);

    mixPost = mainOutBeforeMix = read (slots.mixpos) == 1.0f;
    o2PreSelected = read (slots.o2pos) == 0.0f;

    for (auto* stage : { &o2PreStage, &o2PostStage })
    {
        stage->updateGains (soul.getClipTarget(), soul.getSineTarget(), o2Amount, read (slots.o2));
        stage->reset();
    }
    auto& selected = o2PreSelected ? o2PreStage : o2PostStage;
    auto& other = o2PreSelected ? o2PostStage : o2PreStage;
    other.silence();
    if (! selected.isFadedIn())
        selected.fadeIn();
}

void Engine::prepareParameters (double rate, int, const EngineSettings&)
{
    dispatchDirtyParameters();
    prepareMixAndRouting();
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
        s.stage.prepare (s.rate, context.parameters.getParameter (s.id));
    }

    smoothers.prepare (rate);
    idle.store (true);
}

void Engine::resetState (bool resetGains, bool clearDryDelay) noexcept
{
    oversampledChain.clearWarmedUp();
    drift = SlowDrift {}; // the drift restarts from its construction values, so renders repeat
    dispatch (Dispatch::soulAmount, slots.soul, read (slots.soul));
    dispatch (Dispatch::clipperThreshold, slots.clipper, read (slots.clipper));
    soul.updateDrive (takenMod, read (slots.soul));
    soul.reset();
    modSaturation.reset();

    filtersDirty.store (1);
    refreshFiltersIfDirty();
    prepareMixAndRouting();
    resetDsp();

    inputDelay.clear();
    detectorDelay.clear();
    loudness.reset (context.matchRestartCounter.load (std::memory_order_relaxed));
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

// Clears the signal state of every dynamics and filter block and the meters they drive.
void Engine::resetDsp() noexcept
{
    dynamics->reset();
    compressorStage.reset();
    clipperBase.reset();
    clipperOversampled.reset();
    limiter.reset();
    scHighPass.reset();
    inputEq.reset();
    sidechainEq.reset();
    grPublished.store (0.0f);
    clipMeter.reset();
    clipPublished.store (0.0f);
}

void Engine::captureDynamicsStates (DynamicsStates& states) const noexcept
{
    const auto processors = switchedDynamics (*this);
    for (size_t i = 0; i < processors.size(); ++i)
        processors[i]->captureState (states[i]);
}

void Engine::restoreDynamicsStates (const DynamicsStates& states) noexcept
{
    const auto processors = switchedDynamics (*this);
    for (size_t i = 0; i < processors.size(); ++i)
        processors[i]->restoreState (states[i]);
}

void Engine::restoreMainDynamicsState (const DynamicsProcessorState& state) noexcept
{
    dynamics->restoreState (state);
}

void Engine::resetLevelMeters() noexcept
{
    const auto steps = (int) std::floor (5.9f * spec.sampleRate);
    for (int i = 0; i < 4; ++i)
    {
        rmsMeter[i].reset (steps);
        rmsMeter[i].setCurrentAndTargetValue (-100.0);
        rmsPublished[i].store (-100.0f, std::memory_order_relaxed);
    }
}

//==================================================================================================
void Engine::parameterChanged (const juce::String& id, float value) noexcept
{
    smoothers.setTargetRaw (id, value);
    const auto index = context.parameterIds.indexOf (id);
    if (index >= 0 && index < (int) dirtyMarks.size())
        dirtyMarks[(size_t) index].store (1);
    else
        dispatchParameter (id, value);
}

void Engine::dispatchParameter (const juce::String& id, float value) noexcept
{
    const auto kind = dispatchKindFor (id);
    if (kind == Dispatch::ignored)
        return;
    dispatch (kind, kind == Dispatch::clipMeterMode ? slots.clipMeterMode : context.slotFor (id), value);
}

void Engine::dispatch (Dispatch kind, std::atomic<float>* slot, float x) noexcept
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
        case Dispatch::soulAmount:
            setSoulAmounts (x * drift.amountFactor());
            dispatch (Dispatch::o2Amount, slots.o2, read (slots.o2));
            break;
        case Dispatch::clipMeterMode: break;
        case Dispatch::compressorAttack:
            dynamics->attackMs = x * 1000.0;
            dynamics->updateCoefficients();
            break;
        case Dispatch::compressorRelease:
            dynamics->releaseMs = x * 1000.0;
            dynamics->updateCoefficients();
            break;
        case Dispatch::compressorThreshold:
            dynamics->thresholdDb = x;
            dynamics->updateCoefficients();
            break;
        case Dispatch::compressorRatio:
            dynamics->ratio = x;
            dynamics->updateCoefficients();
            break;
        case Dispatch::compressorGrLimit:
            dynamics->setGainReductionLimit (x);
            dynamics->updateCoefficients();
            break;
        case Dispatch::compressorKnee:
            dynamics->kneeDb = x;
            dynamics->updateCoefficients();
            break;
        case Dispatch::autoRelease:
            dynamics->ballistics.autoRelease = x != 0.0f;
            dynamics->releaseMs = read (slots.rls) * 1000.0;
            dynamics->updateCoefficients();
            break;
        case Dispatch::autoAttack:
            dynamics->ballistics.autoAttack = x != 0.0f;
            dynamics->attackMs = read (slots.attck) * 1000.0;
            dynamics->updateCoefficients();
            break;
        case Dispatch::releaseGroove:
            dynamics->releaseGroove = x != 0.0f;
            dynamics->releaseMs = read (slots.rls) * 1000.0;
            dynamics->updateCoefficients();
            break;
        case Dispatch::attackGroove:
            dynamics->attackGroove = x != 0.0f;
            dynamics->attackMs = read (slots.attck) * 1000.0;
            dynamics->updateCoefficients();
            break;
        case Dispatch::kneeCurve: dynamics->curveMode = (int) x; break;
        case Dispatch::autoAttackSpeed:
            dynamics->ballistics.autoAttackScale = DetectorBallistics::autoScaleForSpeed (x);
            break;
        case Dispatch::autoReleaseSpeed:
            dynamics->ballistics.autoReleaseScale = DetectorBallistics::autoScaleForSpeed (x);
            break;
        case Dispatch::pressure: dynamics->ballistics.setPressure (pressureMapping::pressureForControl (x)); break;
        case Dispatch::clipperThreshold: setClipperThresholds(); break;
        case Dispatch::clipperRelease:
            clipperBase.setRelease (x);
            clipperOversampled.setRelease (x);
            break;
        case Dispatch::limiterThreshold: limiter.pair.setThreshold (x); break;
        case Dispatch::limiterRelease: limiter.pair.setRelease (x); break;
        case Dispatch::o2Amount: o2Amount = (double) x * (double) drift.amountFactor(); break;
        case Dispatch::transformerHpf:
        {
            const auto cutoff = (float) transformerHpfCutoff (x);
            soul.setCutoff (cutoff);
            modSaturation.setCutoff (cutoff);
            o2PreStage.setCutoff (cutoff);
            o2PostStage.setCutoff (cutoff);
            break;
        }
        case Dispatch::storeOnly:
        case Dispatch::ignored:
            break;
    }
}

void Engine::dispatchDirtyParameters() noexcept
{
    const auto count = juce::jmin (context.parameterIds.size(), context.valueSlots.size(), (int) dirtyMarks.size());
    // A plain load first: the exchange, a locked write, only for the marks that are set.
    for (int i = 0; i < count; ++i)
        if (dirtyMarks[(size_t) i].load (std::memory_order_relaxed) != 0 && dirtyMarks[(size_t) i].exchange (0) != 0)
        {
            auto* slot = context.valueSlots.getUnchecked (i);
            dispatch (dispatchByIndex[(size_t) i], slot, read (slot));
        }
}

void Engine::refreshFiltersIfDirty() noexcept
{
    if (filtersDirty.exchange (0) == 0)
        return;
    updateEqCoefficients (0.0f);
    scHighPass.setCutoff (read (slots.hpass));
}

void Engine::updateEqCoefficients (float eqDrift) noexcept
{
    inputEq.updateCoefficients (read (slots.inlpbellfreq), read (slots.inlpbellgain), read (slots.inhpbellfreq),
                                read (slots.inhpbellgain), eqDrift);
    sidechainEq.updateCoefficients (read (slots.sclpbellfreq), read (slots.sclpbellgain), read (slots.schpbellfreq),
                                    read (slots.schpbellgain), eqDrift);
}

void Engine::setSoulAmounts (float soulValue) noexcept
{
    soul.setAmounts (soulValue);
}

void Engine::setClipperThresholds() noexcept
{
    const auto threshold = (double) (read (slots.clipper) * drift.thresholdFactor());
    clipperBase.setThreshold (threshold);
    clipperOversampled.setThreshold (threshold);
}

void Engine::applyPendingParameters() noexcept
{
    dispatchDirtyParameters();
    refreshFiltersIfDirty();
    if (context.peakResetRequest.exchange (0) != 0)
    {
        clearHeldPeaks();
        context.peaksResetting.store (0);
    }
}

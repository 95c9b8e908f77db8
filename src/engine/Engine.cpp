/*
 * Builds, prepares and resets the signal chain and carries parameter changes from the host to the
 * DSP blocks. Each route row has a cell holding the value the DSP runs with. parameterChanged
 * either aims a smoother, writes the cell and marks it, or dispatches at once; dispatch and
 * dispatchDirtyParameters then end in applyDrive, which hands the value to its owner. Filter
 * changes just raise filtersDirty, and refreshFiltersIfDirty recomputes the coefficients
 * afterwards. prepare has to run before prepareParameters, which relies on the oversampling factor
 * and the blocks set up there.
 */
#include "engine/Engine.h"

#include "engine/dsp/DetectorBallistics.h"
#include "engine/dsp/HalfbandOversampler.h"
#include "engine/dsp/Shapers.h"

#include <cmath>
#include <cstring>

namespace
{
// Fade lengths in samples are rounded down from these times: at 44100 Hz the bypass fade is
// floor(661.5) = 661 samples and a switch fade is 882.
constexpr double bypassFadeSeconds = 0.015;
constexpr double switchFadeSeconds = 0.02;
constexpr int constructionBlockSize = 512;

// 10^(dB/20) in single precision; silence at -100 dB or below.
float gainFromDb (float db) noexcept
{
    // The cut-off returns an exact zero where the formula would leave a tiny gain of 0.00001 at
    // -100 dB. Above it, -20 dB gives 0.1 and 0 dB gives 1.
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

} // namespace

//==================================================================================================
Engine::Engine (const EngineContext& engineContext) : context (engineContext)
{
    // rowByIndex keeps rows as int8_t with -1 meaning none, so a row number must not exceed 127.
    static_assert (parameterRoutes::count < 128);
    for (int row = 0; row < parameterRoutes::count; ++row)
    {
        const auto& route = parameterRoutes::table[(size_t) row];
        auto* processorSlot = context.slotFor (route.id);
        auto* cell = &values[(size_t) row];
        // A setting shares the processor's own atomic, so both sides see one value. Every other
        // row gets a private cell, seeded from the processor's slot or with 0 when there is none;
        // it can then lag behind the control while a smoother moves.
        if (route.route == ParameterRoute::setting && processorSlot != nullptr)
            cell = processorSlot;
        else
            cell->store (processorSlot != nullptr ? read (processorSlot) : 0.0f, std::memory_order_relaxed);
        cells[(size_t) row] = cell;
        // route.slot is a pointer to a member of ParameterSlots. Binding it here lets the DSP code
        // read slots.clipper and the like directly, without looking up an id.
        if (route.slot != nullptr)
            slots.*route.slot = cell;
    }

    for (auto& mark : dirtyMarks)
        mark.store (0, std::memory_order_relaxed);
    rowByIndex.fill (-1);
    // Host parameters from index 128 on get neither a mark nor a table entry; parameterChanged
    // finds their row by id instead.
    const auto ids = juce::jmin (context.parameterIds.size(), (int) dirtyMarks.size());
    for (int i = 0; i < ids; ++i)
        rowByIndex[(size_t) i] = (int8_t) parameterRoutes::indexOf (context.parameterIds.getReference (i));

    tOutDrive = std::make_unique<LinkedGainStage>();
    mainOut = std::make_unique<LinkedGainStage>();
    tInDrive = std::make_unique<LinkedGainStage>();
    trimIn = std::make_unique<LinkedGainStage>();
    sidechainTrimIn = std::make_unique<LinkedGainStage>();
    trimOut = std::make_unique<LinkedGainStage>();

    // prepareDsp dereferences this pointer further down, so it has to exist by then.
    dynamics = std::make_unique<DynamicsProcessor>();
    dynamics->ballistics.clearEnvelopes();

    // A smoothed parameter without a smoother entry takes the next-chunk route.
    for (int row = 0; row < parameterRoutes::count; ++row)
    {
        const auto& route = parameterRoutes::table[(size_t) row];
        // The row is stored as the entry's tag, which leads the dispatch functions from an entry
        // back to its cell. glides records whether the bank took the parameter, and
        // parameterChanged tests it before it sets a smoother target.
        if (route.route == ParameterRoute::smoothed && context.slotFor (route.id) != nullptr)
            glides[(size_t) row] = smoothers.add (route.id, context.parameters.getParameter (route.id),
                                                  read (cells[(size_t) row]), row);
    }
    smoothers.prepare (spec.sampleRate);

    // Buffers for the construction values, so that a block before the first prepare is processed
    // (in chunks of the construction size) without allocating.
    mainChannels = juce::jmax (0, context.host.getChannelCountOfBus (true, 0));
    meterStereo.store (mainChannels > 1, std::memory_order_relaxed);
    sidechainChannels = context.host.getBusCount (true) > 1 ? context.host.getChannelCountOfBus (true, 1) : 0;
    const auto n = juce::jmax (1, mainChannels);
    // maxBlockSize is still 0 at this point, so chunkLimit falls back to bufferSamples, which this
    // call sets to 512.
    sizeBuffers (mainChannels,
                 juce::jmax (n, context.host.getTotalNumInputChannels(), context.host.getTotalNumOutputChannels()),
                 sidechainChannels, constructionBlockSize);
    prepareDsp (spec.sampleRate, constructionBlockSize, switchConfig);
    prepareMixAndRouting();
}

Engine::~Engine() = default;

// Sizes and clears the work buffers that depend on the bus layout and block length. It allocates,
// so it belongs to construction and preparation, not to block processing. rampScratch is not
// handled here because its length also depends on the oversampling factor.
void Engine::sizeBuffers (int mains, int allChannels, int sidechainCount, int samples)
{
    // With no main or sidechain channels the buffers still get one channel, so channel 0 can
    // always be addressed.
    const auto n = juce::jmax (1, mains);
    const auto sc = juce::jmax (1, sidechainCount);
    bufferChannels = allChannels;
    bufferSamples = juce::jmax (1, samples);

    conversion.setSize (allChannels, bufferSamples);
    warmUpScratch.setSize (allChannels, bufferSamples);
    input.setSize (n, bufferSamples);
    delayedDry.setSize (n, bufferSamples);
    sidechain.setSize (sc, bufferSamples);
    // Wide enough for either source: a mono main bus with a stereo sidechain gives two channels.
    detector.setSize (juce::jmax (n, sc), bufferSamples);
    for (auto* b : { &input, &delayedDry, &monoSpread, &wet, &delayedInput, &listenBuffer, &midBuffer, &sideBuffer })
        b->setSize (n, bufferSamples);
    // setSize does not promise zeroed memory, so the buffers are cleared explicitly.
    for (auto* b : { &conversion, &warmUpScratch, &input, &delayedDry, &sidechain, &detector, &monoSpread, &wet,
                     &delayedInput, &listenBuffer, &midBuffer, &sideBuffer })
        b->clear();
}

//==================================================================================================
void Engine::prepare (double rate, int largestBlock, const EngineSettings& config)
{
    switchConfig = config;
    spec.sampleRate = rate;
    // The size is clamped before the cast, since a negative int would turn into a huge unsigned
    // number.
    spec.maximumBlockSize = (juce::uint32) juce::jmax (0, largestBlock);
    // Kept unclamped: for zero or less, chunkLimit uses bufferSamples instead, which sizeBuffers
    // holds at 1 or more.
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
    // The switch is a float, so anything above 0.5 selects mode 1. The coefficients are updated
    // after the mode is written so that they match it.
    dynamics->mode = takenExpander > 0.5f ? 1 : 0;
    dynamics->updateCoefficients();
    snapRampsToTargets();

    resetLevelMeters();
    grPublished.store (0.0f);
    clipPublished.store (0.0f);

    // The core's latency is read after prepareDsp has prepared it with the new rate and settings;
    // getLatencySamples reports this stored copy.
    latencySamples.store (oversampledChain.getLatency());

    loudness.setLongTimeConstant (5.0);
    loudness.prepare (rate, juce::jmax (1, largestBlock), n);
    loudness.reset (context.matchRestartCounter.load());
    // A preparation without this flag leaves MATCH armed if it was.
    if (config.hostPreparation)
        context.matchArmed.store (false);
}

// Prepares every DSP block of the chain at the base rate and the rate of the oversampled core,
// wires the core's callbacks and lines the delays up with the core's latency.
void Engine::prepareDsp (double rate, int largestBlock, const EngineSettings& config)
{
    // mainChannels is read from the member, so callers must set it first, as the constructor and
    // prepare do.
    const auto n = juce::jmax (1, mainChannels);
    const auto factor = oversamplingFactorFor (rate, config.eco);
    oversamplingFactor = factor;
    const auto oversampledRate = factor * rate;
    const juce::dsp::ProcessSpec baseSpec { rate, (juce::uint32) largestBlock, (juce::uint32) n };
    // The oversampled spec scales both rate and block length: with a factor of 4, 512 samples at
    // 48 kHz become 2048 samples at 192 kHz. Blocks that run inside the core take this spec, while
    // the sidechain filters and the base-rate clipper take baseSpec.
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
    // Both clipper pairs are prepared here and later receive the same threshold and release, so
    // either one is ready with the current settings.
    clipperBase.prepare (baseSpec);
    clipperOversampled.prepare (oversampledSpec);
    clipMeter.prepare (rate);
    limiter.prepare (oversampledSpec, factor);

    // The callbacks are bound to this very object, so an engine must stay at its address once
    // constructed.
    oversampledChain.setCallbacks (CoreCallback::bind<&Engine::processDynamicsSection> (*this),
                                   CoreCallback::bind<&Engine::processOutputSection> (*this));
    oversampledChain.prepare (rate, largestBlock, config.eco, config.trueLatency);

    mixRate = oversampledRate;
    // A mix ramp lasts 50 ms at the core's rate, for example 2205 samples at 44100 Hz or 9600 at
    // 192 kHz, and at least one sample.
    mixRampLength = juce::jmax (1, (int) std::lround (mixRate * 0.05));
    dryCompensation.rate = mixRate;

    // This must follow oversampledChain.prepare, which settles the latency. The three lines share
    // one delay so that the dry, input and detector signals stay aligned with each other and with
    // the core's output.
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
    // The law sets the targets; copying them to current and zeroing remaining makes
    // MixGain::advance do nothing, so no ramp runs from stale gains.
    updateMixLaw();
    wetGain.current = wetGain.target;
    dryGain.current = dryGain.target;
    wetGain.remaining = dryGain.remaining = 0;
    dryCompensation.jumpTo (1.0);

    // Both flags start from the same reading, so the mix position and the place of the main output
    // gain agree from the first sample.
    mixPost = mainOutBeforeMix = read (slots.mixpos) == 1.0f;
    o2PreSelected = read (slots.o2pos) == 0.0f;

    for (auto* stage : { &o2PreStage, &o2PostStage })
    {
        // The gains come from soul's targets and o2Amount, so those must be up to date before this
        // method runs. resetState therefore reapplies the soul amount first.
        stage->updateGains (soul.getClipTarget(), soul.getSineTarget(), o2Amount, read (slots.o2));
        stage->reset();
    }
    // Both stages were given gains above, but just the one at the chosen position may sound; the
    // other is silenced so that O2 is not applied twice.
    auto& selected = o2PreSelected ? o2PreStage : o2PostStage;
    auto& other = o2PreSelected ? o2PostStage : o2PreStage;
    other.silence();
    if (! selected.isFadedIn())
        selected.fadeIn();
}

// Pushes the current parameter values into freshly prepared blocks. The dispatches come first
// because the mix, routing and filter steps after them read the cells and amounts they write.
void Engine::prepareParameters (double rate, int, const EngineSettings&)
{
    // The smoothers start on their targets, and every block they drive with them.
    smoothers.prepare (rate);
    // Passing true sends every entry even if its cell already holds the value: a matching cell
    // does not prove that the owner was ever given it.
    dispatchSmootherOutputs (true);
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
    // Each gain stage is prepared at the rate it runs at: the output drive and main output belong
    // to the oversampled core, the rest run at the base rate. Both input trims follow one
    // parameter, so main and sidechain signals get equal trim.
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
        // The dispatches above merely requested a gain; it is published before prepare so that the
        // stage is set up with it.
        s.stage.publishRequestedGain();
        s.stage.prepare (s.rate, context.parameters.getParameter (s.id));
    }

    idle.store (true);
}

// Returns the chain to a fresh state without allocating new buffers here. With resetGains false,
// smoothers and gain stages keep their current course; clearDryDelay is separate so that a caller
// can keep the dry signal running through the reset.
void Engine::resetState (bool resetGains, bool clearDryDelay) noexcept
{
    if (resetGains)
    {
        // The smoothers jump to their targets; an entry still on its way is dispatched there.
        smoothers.prepare (spec.sampleRate);
        dispatchSmootherOutputs (false);
    }

    oversampledChain.clearWarmedUp();
    drift = SlowDrift {}; // the drift restarts from its construction values, so renders repeat
    // The soul amount, the O2 amount and the clipper threshold are all multiplied by drift
    // factors, so they are applied again now that the drift has restarted. The O2 amount follows
    // from the soul case in applyDrive.
    applyDrive (ParameterDrive::soulAmount, read (slots.soul));
    applyDrive (ParameterDrive::clipperThreshold, read (slots.clipper));
    soul.updateDrive (takenMod, read (slots.soul));
    soul.reset();
    modSaturation.reset();

    // The flag is raised by hand because refreshFiltersIfDirty would otherwise skip the work and
    // keep coefficients computed with an earlier drift.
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
    }

    nextPosition = 0;
    // This ends a running start-up fade, so startStartupFade has to be called after a reset, not
    // before it.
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

// States are matched to processors by position alone. Capture and restore both take the order from
// switchedDynamics, so changing that order changes the meaning of every stored array.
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
    // A full meter glide takes about 5.9 seconds' worth of steps, for example 260190 at 44100 Hz.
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
    // The position in the host's list gives the row through a small table. Ids outside the list or
    // past the 128 marks are looked up in the route table, and an id without a row is ignored.
    const auto index = context.parameterIds.indexOf (id);
    const bool marked = index >= 0 && index < (int) dirtyMarks.size();
    const auto row = marked ? (int) rowByIndex[(size_t) index] : parameterRoutes::indexOf (id);
    if (row < 0)
        return;

    switch (parameterRoutes::table[(size_t) row].route)
    {
        case ParameterRoute::smoothed:
            if (glides[(size_t) row])
            {
                // The cell is left alone here; it changes when the smoother's output is
                // dispatched.
                smoothers.setTargetRaw (id, value);
                break;
            }
            [[fallthrough]];
        case ParameterRoute::nextChunk:
            // Without a mark the next chunk could not find the change, so it is applied at once on
            // the calling thread.
            if (! marked)
            {
                dispatch (row, value);
                break;
            }
            // The value goes in before the mark. The consumer clears the mark before it reads the
            // cell, so it sees this value or a newer one, and no change is lost.
            cells[(size_t) row]->store (value);
            dirtyMarks[(size_t) index].store (1);
            break;
        case ParameterRoute::stored: cells[(size_t) row]->store (value); break;
        case ParameterRoute::setting: dispatch (row, value); break;
        case ParameterRoute::none: break;
    }
}

// Bypasses smoothing and marks: whatever the route, except none, the value takes effect
// immediately. For a smoothed parameter the smoother's own target is not touched.
void Engine::dispatchParameter (const juce::String& id, float value) noexcept
{
    const auto row = parameterRoutes::indexOf (id);
    if (row >= 0 && parameterRoutes::table[(size_t) row].route != ParameterRoute::none)
        dispatch (row, value);
}

const std::atomic<float>* Engine::valueFor (const juce::String& id) const noexcept
{
    const auto row = parameterRoutes::indexOf (id);
    if (row < 0 || parameterRoutes::table[(size_t) row].route == ParameterRoute::none)
        return nullptr;
    // The pointer refers to the live cell, so the reader follows later changes, including each
    // dispatched step of a smoothed value.
    return cells[(size_t) row];
}

void Engine::dispatch (int row, float x) noexcept
{
    // The cell must be written first because some drives read it back instead of using x;
    // setClipperThresholds, for one, would otherwise work with the previous value.
    cells[(size_t) row]->store (x);
    applyDrive (parameterRoutes::table[(size_t) row].drive, x);
}

void Engine::applyDrive (ParameterDrive drive, float x) noexcept
{
    using D = ParameterDrive;
    switch (drive)
    {
        // Several filter controls may change together, so the coefficients are left to one later
        // refresh.
        case D::filters: filtersDirty.store (1); break;
        case D::tOutDriveGain: tOutDrive->setRequestedGain (gainFromDb (x)); break;
        case D::mainOutGain: mainOut->setRequestedGain (gainFromDb (x)); break;
        case D::tInDriveGain: tInDrive->setRequestedGain (gainFromDb (x)); break;
        case D::trimInGain:
            trimIn->setRequestedGain (gainFromDb (x));
            sidechainTrimIn->setRequestedGain (gainFromDb (x));
            break;
        case D::trimOutGain: trimOut->setRequestedGain (gainFromDb (x)); break;
        case D::soulAmount:
            setSoulAmounts (x * drift.amountFactor());
            // O2 shares the drift's amount factor, so it is recomputed along with the soul amount
            // to keep both on the same drift value.
            applyDrive (D::o2Amount, read (slots.o2));
            break;
        // The control value is scaled by 1000 for the processor: 0.01 arrives as 10.
        case D::compressorAttack: dynamics->setAttack (x * 1000.0); break;
        case D::compressorRelease: dynamics->setRelease (x * 1000.0); break;
        case D::compressorThreshold: dynamics->setThreshold (x); break;
        case D::compressorRatio: dynamics->setRatio (x); break;
        case D::compressorGrLimit: dynamics->setGainReductionLimit (x); break;
        case D::compressorKnee: dynamics->setKnee (x); break;
        case D::autoRelease:
            // The release is set again from its own control before the mode flag changes, so the
            // flag is applied on top of the user's time. The attack and groove cases below do the
            // same.
            dynamics->setRelease (read (slots.rls) * 1000.0);
            dynamics->setAutoRelease (x != 0.0f);
            break;
        case D::autoAttack:
            dynamics->setAttack (read (slots.attck) * 1000.0);
            dynamics->setAutoAttack (x != 0.0f);
            break;
        case D::releaseGroove:
            dynamics->setRelease (read (slots.rls) * 1000.0);
            dynamics->setReleaseGroove (x != 0.0f);
            break;
        case D::attackGroove:
            dynamics->setAttack (read (slots.attck) * 1000.0);
            dynamics->setAttackGroove (x != 0.0f);
            break;
        // The cast drops the fraction, so 1.9 selects mode 1.
        case D::kneeCurve: dynamics->setCurveMode ((int) x); break;
        case D::autoAttackSpeed: dynamics->ballistics.setAutoAttackScale (DetectorBallistics::autoScaleForSpeed (x)); break;
        case D::autoReleaseSpeed:
            dynamics->ballistics.setAutoReleaseScale (DetectorBallistics::autoScaleForSpeed (x));
            break;
        case D::pressure: dynamics->ballistics.setPressure (pressureMapping::pressureForControl (x)); break;
        case D::clipperThreshold: setClipperThresholds(); break;
        case D::clipperRelease:
            clipperBase.setRelease (x);
            clipperOversampled.setRelease (x);
            break;
        case D::limiterThreshold: limiter.pair.setThreshold (x); break;
        case D::limiterRelease: limiter.pair.setRelease (x); break;
        case D::o2Amount: o2Amount = (double) x * (double) drift.amountFactor(); break;
        case D::transformerHpf:
        {
            // One cutoff is computed and shared, which keeps the saturators and both O2 positions
            // on the same corner frequency.
            const auto cutoff = (float) transformerHpfCutoff (x);
            soul.setCutoff (cutoff);
            modSaturation.setCutoff (cutoff);
            o2PreStage.setCutoff (cutoff);
            o2PostStage.setCutoff (cutoff);
            break;
        }
        case D::none: break;
    }
}

void Engine::dispatchDirtyParameters() noexcept
{
    // A host parameter without a route row has its mark cleared and nothing else done.
    const auto count = juce::jmin (context.parameterIds.size(), context.valueSlots.size(), (int) dirtyMarks.size());
    // A plain load first: the exchange, a locked write, only for the marks that are set. The cell
    // already holds the value and is not written here: a newer one stored meanwhile stays, marked.
    for (int i = 0; i < count; ++i)
        if (dirtyMarks[(size_t) i].load (std::memory_order_relaxed) != 0 && dirtyMarks[(size_t) i].exchange (0) != 0)
            if (const auto row = (int) rowByIndex[(size_t) i]; row >= 0)
                applyDrive (parameterRoutes::table[(size_t) row].drive, read (cells[(size_t) row]));
}

bool Engine::dispatchSmoothedParameters() noexcept
{
    const bool dispatched = smoothers.dispatch (
        [this] (const ParameterSmootherBank::Entry& entry, float value) { dispatch (entry.tag, value); });
    // Dispatching a filter control just raises the flag, so the coefficients are brought up to
    // date here, once for all entries that moved.
    if (dispatched)
        refreshFiltersIfDirty();
    return dispatched;
}

void Engine::dispatchSmootherOutputs (bool all) noexcept
{
    for (int i = 0; i < smoothers.size(); ++i)
    {
        const auto& entry = smoothers.entry (i);
        // The comparison is on the bits, not with !=, so 0.0 and -0.0 count as different, and a
        // NaN with the same bits counts as already held.
        const auto held = read (cells[(size_t) entry.tag]);
        if (all || std::memcmp (&held, &entry.output, sizeof (float)) != 0)
            dispatch (entry.tag, entry.output);
    }
}

void Engine::refreshFiltersIfDirty() noexcept
{
    // The flag is cleared before the controls are read, so a change that arrives during the
    // calculation raises it again and is picked up next time.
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
    // The threshold is derived from the undrifted control each time, so repeated updates do not
    // accumulate drift.
    const auto threshold = (double) (read (slots.clipper) * drift.thresholdFactor());
    clipperBase.setThreshold (threshold);
    clipperOversampled.setThreshold (threshold);
}

void Engine::applyPendingParameters() noexcept
{
    // Marks are drained first because they may raise filtersDirty, which the refresh right after
    // then handles in the same call.
    dispatchDirtyParameters();
    refreshFiltersIfDirty();
    // The exchange takes each request once. peaksResetting drops after the held peaks are cleared,
    // so whoever sees it at 0 does not read the old peaks as the result of the reset.
    if (context.peakResetRequest.exchange (0) != 0)
    {
        clearHeldPeaks();
        context.peaksResetting.store (0);
    }
}

/*
 * Carries a host block through the engine. processBlock settles the transport position and cuts
 * the block into sub-blocks that end where a smoother step, a fade or a hold ends;
 * processSubBlocks cuts those into chunks by size limit and transport grid. A chunk then goes
 * either through the plain delay of the host bypass or through processMain, which mixes the wet
 * chain with the equally delayed input. Fade targets and setting switches are decided on a
 * sub-block's first chunk and kept in members for its other chunks. The warm-up methods replay
 * earlier input through the same processing to rebuild its state.
 */
#include "engine/Engine.h"

#include "engine/dsp/DspReference.h"
#include "platform/Clock.h"

#include <climits>
#include <cmath>
#include <tuple>
#include <type_traits>

namespace
{
constexpr int transportGridSamples = 1024;
// Highest value blockCounter reaches: the chunk after number 10000 sets it back to 0.
constexpr int blockCounterWrap = 10000;

// Sets every infinite or NaN sample to 0. The sum of sample * 0 is finite exactly when all are.
template <typename Sample>
void zeroNonFiniteSamples (juce::AudioBuffer<Sample>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    // four partial sums: the same verdict, without one long chain of additions
    Sample sums[4] = { 0, 0, 0, 0 };
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        int i = 0;
        for (; i + 4 <= n; i += 4)
            for (int k = 0; k < 4; ++k)
                sums[k] += x[i + k] * (Sample) 0;
        for (; i < n; ++i)
            sums[0] += x[i] * (Sample) 0;
    }
    // Infinity * 0 and NaN * 0 are both NaN, and NaN survives every addition, so one bad sample in
    // any channel spoils the total. Without one the buffer is only read, which also preserves its
    // hasBeenCleared() flag; getWritePointer would drop it.
    if (std::isfinite ((sums[0] + sums[1]) + (sums[2] + sums[3])))
        return;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0;
    }
}

// The % operator keeps the sign of x, and transport positions can be negative: -24 % 1024 is -24,
// which becomes 1000. m must be positive.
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
    // A step back of up to 1000 ms is taken as jitter and answered with the previous reading:
    // after 5000, a reading of 4990 returns 5000. A larger step back counts as a wrap and is
    // accepted, otherwise the clock would stand still until it caught up.
    if (reading >= previous || previous - reading > 1000u)
    {
        last.store (reading, std::memory_order_relaxed);
        return reading;
    }
    return previous;
}

// The caller limits channels and n to what both buffers hold; nothing is checked here.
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
    // The old contents are neither kept nor cleared, so a caller has to overwrite every sample or
    // call clear() before reading.
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
        buffer.setSize (channels, samples, false, false, true);
}
} // namespace

//==================================================================================================
bool Engine::scFilterSettingsPending() const noexcept
{
    // The taken values are those last copied by takeScFilterSettings, so this turns false as soon
    // as that has run and the controls stay put.
    return read (slots.scfilterorder) != takenScFilterOrder || read (slots.sceq1onoff) != takenScEq1On
           || read (slots.scbandsw1) != takenScEq1Type || read (slots.sceq2onoff) != takenScEq2On
           || read (slots.scbandsw2) != takenScEq2Type;
}

// Tells whether a change waits for the fade to dry. Side-chain filter changes count only while
// they could be heard through the listen path; otherwise processMain takes them straight away
// without a fade.
bool Engine::switchedSettingsPending() const noexcept
{
    return read (slots.msbtn) != takenMsMode || read (slots.modvin) != takenMod || read (slots.expbtn) != takenExpander
           || (scFilterSettingsPending() && listenAudible());
}

void Engine::takeScFilterSettings() noexcept
{
    takenScFilterOrder = read (slots.scfilterorder);
    takenScEq1On = read (slots.sceq1onoff);
    takenScEq1Type = read (slots.scbandsw1);
    takenScEq2On = read (slots.sceq2onoff);
    takenScEq2Type = read (slots.scbandsw2);
}

// Makes the taken values equal the controls, after which switchedSettingsPending is false until a
// control changes again. processMain calls it only when the output is fully dry, so the jump stays
// inaudible.
void Engine::applySwitchedSettings() noexcept
{
    takenMsMode = read (slots.msbtn);
    takeScFilterSettings();
    if (const auto mod = read (slots.modvin); mod != takenMod)
        takenMod = mod;
    if (const auto expander = read (slots.expbtn); expander != takenExpander)
        takenExpander = expander;
}

// Puts the fades where their controls want them, without ramps. processMain does this on fully
// bypassed chunks, so that leaving the bypass does not start with fades left over from settings
// changed meanwhile.
void Engine::snapRampsToTargets() noexcept
{
    wetPolarityFade.jumpTo (read (slots.phaseflip) != 0.0f ? 1.0 : 0.0);
    deltaFade.jumpTo (read (slots.delta) != 0.0f ? 1.0 : 0.0);
    soloFade.jumpTo (read (slots.solomidsidebtn) == 1.0f ? 1.0 : 0.0);
    listenFade.jumpTo (read (slots.scbtn) != 0.0f ? 1.0 : 0.0);
    outputPolarityFade.jumpTo (read (slots.mixedphaseflip) != 0.0f ? 1.0 : 0.0);
    inputEq.snapToSettings (inputEqSettings());
    // Read back only after snapToSettings, which decides the types the equaliser holds.
    takenInputEqBand1Type = (float) inputEq.takenType (0);
    takenInputEqBand2Type = (float) inputEq.takenType (1);
    applySwitchedSettings();
    // With the settings just applied nothing is left to hide, so both the hold and the fade to dry
    // end here.
    switchHold = 0;
    switchFade.jumpTo (0.0);
}

// One host block plus 20 ms, in samples: a block of 512 at 48000 Hz gives 512 + 960 = 1472.
int Engine::switchHoldLength() const noexcept
{
    return context.host.getBlockSize() + (int) std::lround (0.02 * context.host.getSampleRate());
}

//==================================================================================================
int Engine::samplesUntilEqSwitch (int band, const std::atomic<float>* control) const noexcept
{
    // Counts the host samples until this band's fade reaches 0. INT_MAX means no limit, as the
    // caller takes the minimum: either no new type is wanted or the fade is already at 0.
    const auto& fade = inputEq.fade (band);
    if (inputEq.takenType (band) == (int) std::lround (read (control)) || fade.current() <= 0.0)
        return INT_MAX;
    // A fade already heading for 0 needs only its remaining steps; one that has yet to turn is
    // given its full length.
    const auto rest = fade.target <= 0.0 ? fade.length - fade.position : fade.length;
    const auto f = juce::jmax (1, oversamplingFactor);
    // The fade is counted in oversampled steps, so the count is divided by the factor and rounded
    // up: 101 steps at factor 4 give 26 samples. At least 1 keeps the block loop moving.
    return juce::jmax (1, (rest + f - 1) / f);
}

// Shortens a, the samples left in the block, to the next point where a decision falls due.
// processMain looks at fades and switches only at the start of a sub-block, so a longer one would
// act on them late.
int Engine::nextSubBlockLength (int a, bool hostBypassed) const noexcept
{
    if (smoothers.isMoving())
        a = juce::jmin (a, ParameterSmootherBank::gridSize - smoothers.getGridPhase());
    // Under host bypass the wet chain and its fades do not run, so only the smoother grid matters.
    if (hostBypassed)
        return juce::jmax (1, a);

    // Ends the sub-block where the bypass fade arrives, so that the next one can start as fully
    // bypassed. A fade not yet turned towards 1 counts with its full length, because processMain
    // sets the target only later.
    if (! bypassSnapPending && read (slots.bypss) != 0.0f && bypassFade.current() < 1.0)
        a = juce::jmin (a, bypassFade.length - (bypassFade.target >= 1.0 ? bypassFade.position : 0));

    if (switchHold > 0)
        a = juce::jmin (a, switchHold);
    else if (switchedSettingsPending())
    {
        // Already fully dry: processMain will apply the settings and start the hold in this very
        // sub-block, so the hold length is the limit. Otherwise the limit is the point where the
        // fade becomes fully dry.
        if (switchFade.current() >= 1.0)
            a = juce::jmin (a, switchHoldLength());
        else
            a = juce::jmin (a, switchFade.length - (switchFade.target >= 1.0 ? switchFade.position : 0));
    }

    a = juce::jmin (a, samplesUntilEqSwitch (0, slots.inbandsw1), samplesUntilEqSwitch (1, slots.inbandsw2));
    return juce::jmax (1, a);
}

// Decides what happens to a requested snap. While the fade into bypass is still running the
// request is left standing and holdRampTargets keeps processMain from switching settings, so
// nothing jumps while the wet signal is audible. In all other states the request is carried out.
void Engine::checkBypassFreeze() noexcept
{
    if (read (slots.bypss) != 0.0f && bypassFade.current() < 1.0)
    {
        holdRampTargets = snapRequest.load() != 0;
        return;
    }
    holdRampTargets = false;
    // exchange reads and clears in one step, so a request stored by another thread just afterwards
    // is kept for the next block.
    if (snapRequest.exchange (0) != 0)
    {
        for (auto* stage : { trimIn.get(), trimOut.get(), tInDrive.get(), tOutDrive.get(), mainOut.get() })
            stage->requestRestart();
        smoothers.requestSnap();
    }
}

// Publishes whether anything is still moving. It runs after the block's processing, so it sees the
// fades as the block left them.
void Engine::updateIdleFlag (bool hostBypassed) noexcept
{
    bool busy = bypassFade.isRunning() || startupActive || switchHold > 0 || switchedSettingsPending()
                || smoothers.isMoving() || snapRequest.load() != 0;
    for (const auto* fade : { &wetPolarityFade, &deltaFade, &listenFade, &outputPolarityFade, &switchFade, &soloFade })
        busy = busy || fade->isRunning();
    for (int band = 0; band < 2; ++band)
        busy = busy || inputEq.fade (band).position < inputEq.fade (band).length;
    const auto limiterFadeValue = limiter.getFadeValue();
    busy = busy || (limiterFadeValue > 0.0 && limiterFadeValue < 1.0);
    for (const auto* stage :
         { tInDrive.get(), tOutDrive.get(), mainOut.get(), trimIn.get(), sidechainTrimIn.get(), trimOut.get() })
        busy = busy || stage->isMoving();

    // processMain renews snapRequest on fully bypassed chunks, which keeps busy true; a finished
    // bypass therefore has to count as idle on its own.
    const bool fullyBypassedAtRest = ! bypassFade.isRunning() && bypassFade.target >= 1.0;
    idle.store (hostBypassed || fullyBypassedAtRest || ! busy);
}

// Records when the latest real block came and how long it lasts, rounded up to whole milliseconds:
// 512 samples at 48000 Hz are 10.67 ms, stored as 11. Warm-up runs leave the stamp alone.
void Engine::stampBlockTiming (int n) noexcept
{
    if (warming)
        return;
    auto rate = context.host.getSampleRate();
    // Written as a negated comparison so that a NaN rate also falls back.
    if (! (rate > 0.0))
        rate = getSampleRate();
    const auto duration = rate > 0.0 ? (uint32_t) std::ceil (juce::jmax (0, n) * 1000.0 / rate) : 0u;
    context.lastBlockDurationMs.store (duration);
    context.lastBlockTimeMs.store (monotonicMilliseconds());
}

//==================================================================================================
void Engine::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept
{
    processBlock (buffer, midi, hostBypassed);
}

void Engine::process (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept
{
    processBlock (buffer, midi, hostBypassed);
}

template <typename Sample>
void Engine::processBlock (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi,
                                            bool hostBypassed) noexcept
{
    const auto n = buffer.getNumSamples();
    stampBlockTiming (n);

    // exchange lets one request cause one replay. It comes before record, so the replay holds only
    // input from before this block, and the block itself follows it without being heard twice by
    // the chain.
    if (! warming && context.history.warmUpRequest.exchange (false))
    {
        restoreDynamicsStates (switchStates);
        warmUpFromHistory (midi, hostBypassed);
        restoreMainDynamicsState (switchStates[0]); // the replay must not leave its envelope behind
    }

    // Must precede the processing, which overwrites buffer with the output.
    if (! warming)
        context.history.record (buffer);

    checkBypassFreeze();
    smoothers.refreshTargets();

    // Without a usable host time, or while the host is stopped, the position simply runs on from
    // the end of the previous block.
    auto position = nextPosition;
    const juce::AudioPlayHead* head = warming ? &warmPlayHead : context.host.getPlayHead();
    if (head != nullptr)
        if (const auto info = head->getPosition())
            if (const auto time = info->getTimeInSamples(); time.hasValue() && info->getIsPlaying())
            {
                // Rejects absurd host times; within 2^52 either way, adding a block length cannot
                // overflow.
                constexpr int64_t limit = (int64_t) 1 << 52;
                if (*time >= -limit && *time <= limit)
                    position = *time;
            }

    nextPosition = position + juce::jmax (n, 0);
    transport.position = position;
    transport.sampleRate = context.host.getSampleRate() > 0.0 ? context.host.getSampleRate() : 48000.0;

    // An empty block is still passed down once, but the smoothers do not move.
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
        // Taken before computeOutputs, so the answer that limited len to the grid also chooses
        // between advance and skipGrid below. When nothing moves, len may span several grid steps.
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
            // A view of the same memory, so the piece is processed in place.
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

// Cuts a sub-block at the chunk limit and at multiples of 1024 on the transport. A start of 1000
// with 100 samples has phase 1000 and crosses, so it becomes chunks of 24 and 76 if the limit
// allows them.
template <typename Sample>
void Engine::processSubBlocks (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi,
                                                bool hostBypassed) noexcept
{
    const auto b = buffer.getNumSamples();
    const auto start = transport.position;
    const auto phase = (int) positiveModulo (start, transportGridSamples);
    const bool crosses = b > 0 && phase + b > transportGridSamples;
    const auto limit = chunkLimit();

    // The undivided case relies on firstChunk and lastChunk both being true and chunkOffset being
    // 0, which the end of this method restores after a split.
    if (b <= limit && (maxBlockSize <= 0 || ! crosses))
    {
        chunkStep (buffer, midi, hostBypassed);
        return;
    }

    // Spreads each gain ramp over the whole sub-block instead of one per chunk. The drive output
    // and main output stages work on oversampled samples, so their length is multiplied by the
    // factor.
    for (auto* stage : { trimIn.get(), sidechainTrimIn.get(), tInDrive.get(), trimOut.get() })
        stage->armBlockRamp (b);
    for (auto* stage : { tOutDrive.get(), mainOut.get() })
        stage->armBlockRamp (b * oversamplingFactor);
    // Tells processMain to move the switch hold and switch fade by the full sub-block on the first
    // chunk; 0 means not split.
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
void Engine::chunkStep (juce::AudioBuffer<Sample>& chunk, juce::MidiBuffer& midi,
                                         bool hostBypassed) noexcept
{
    if (chunkObserver != nullptr)
        chunkObserver (chunkObserverContext, transport, chunk.getNumSamples());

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
        // Double samples need no conversion and skip processChunk, so the gain reduction is
        // reported here instead.
        runChunk (chunk, midi);
        if (chunk.getNumSamples() > 0 && ! warming)
            context.hostGainReduction (chunk.getNumSamples());
    }
}

void Engine::processChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& midi) noexcept
{
    auto counter = blockCounter.load (std::memory_order_relaxed) + 1;
    blockCounter.store (counter > blockCounterWrap ? 0 : counter, std::memory_order_relaxed);

    const auto k = chunk.getNumSamples();
    if (k < 1)
        return;

    // Channels beyond bufferChannels are not copied either way and stay as the host delivered
    // them.
    const auto channels = juce::jmin (chunk.getNumChannels(), bufferChannels);
    shape (conversion, channels, k);
    copyIntoDouble (conversion, chunk, channels, k);
    runChunk (conversion, midi);
    copyFromDouble (chunk, conversion, channels, k);

    if (! warming)
        context.hostGainReduction (k);
}

void Engine::runChunk (juce::AudioBuffer<double>& chunk, juce::MidiBuffer&) noexcept
{
    processMain (chunk);
}

template <typename Sample>
void Engine::processBypassed (juce::AudioBuffer<Sample>& buffer) noexcept
{
    const juce::ScopedLock lock (warming ? warmLock : context.callbackLock);
    processBypassedLocked (buffer);
    if (! warming)
        context.hostGainReduction (buffer.getNumSamples());
}

// Outputs the input delayed by dryDelay. This is the same delay line processMain uses, so it
// already holds recent input when the host bypass ends. Channels beyond the main ones are not
// touched.
template <typename Sample>
void Engine::processBypassedLocked (juce::AudioBuffer<Sample>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    if (n <= 0)
        return;

    zeroNonFiniteSamples (buffer);
    applyPendingParameters();
    dispatchSmoothedParameters(); // the chain is where the smoothers leave it when the host bypass ends

    const auto c = juce::jmin (buffer.getNumChannels(), mainChannels, bufferChannels);
    const auto k = juce::jmin (n, bufferSamples);
    shape (conversion, c, k);
    copyIntoDouble (conversion, buffer, c, k);
    dryDelay.process (conversion);
    copyFromDouble (buffer, conversion, c, k);
}

// Processes one chunk in double precision. The order matters: parameters first, then the delayed
// copy of the input, then the trims and the wet chain working in place, and finally the mixes of
// the two signals.
void Engine::processMain (juce::AudioBuffer<double>& chunk) noexcept
{
    const auto k = juce::jmin (chunk.getNumSamples(), bufferSamples);
    if (k <= 0)
        return;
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
    // Linking needs the change flags of both partners, so all stages are updated before the first
    // link. The side-chain trim copies the input trim only afterwards and thus gets the linked
    // value.
    trimIn->link (trimInChanged, *trimOut, trimOutChanged, context.gainLinkFlags[0].load (std::memory_order_relaxed) != 0);
    tInDrive->link (tInChanged, *mainOut, mainOutChanged, context.gainLinkFlags[1].load (std::memory_order_relaxed) != 0);
    tOutDrive->link (tOutChanged, *mainOut, mainOutChanged, context.gainLinkFlags[2].load (std::memory_order_relaxed) != 0);
    if (sidechainTrimIn->hasParameter())
        sidechainTrimIn->copyFrom (*trimIn);

    // Smoothed parameters.
    dispatchSmoothedParameters();

    // The work channels, and the untrimmed input delayed by the latency. Where the chunk holds
    // every work channel they are processed in place in it, otherwise in a copy.
    const auto copied = juce::jmin (m, chunkChannels);
    const bool inPlace = copied == m && m > 0 && ! chunk.hasBeenCleared() && ! dspReference::active();
    if (inPlace)
    {
        chunkMain.setDataToReferTo (chunk.getArrayOfWritePointers(), m, k);
    }
    else
    {
        shape (input, m, k);
        if (copied < m || m == 0 || chunk.hasBeenCleared()) // otherwise every channel is overwritten
            input.clear();
        for (int ch = 0; ch < copied; ++ch)
            input.copyFrom (ch, 0, chunk, ch, 0, k);
    }
    auto& work = inPlace ? chunkMain : input; // the main channels from here on
    // Has to run before trimIn, which alters work in place: delayedDry must stay untrimmed, as
    // both bypass and switch fades return to it.
    if (work.hasBeenCleared() || dspReference::active())
    {
        delayedDry.makeCopyOf (work, true);
        dryDelay.process (delayedDry);
    }
    else
    {
        // delayed from work straight into delayedDry, without copying it in first
        shape (delayedDry, work.getNumChannels(), k);
        dryDelay.process (work.getArrayOfReadPointers(), delayedDry.getArrayOfWritePointers(),
                          work.getNumChannels(), k);
    }

    // The side-chain input is read only while it feeds the detector.
    const bool external = read (slots.sidechain) != 0.0f && sidechainChannels >= 1;
    if (external)
    {
        shape (sidechain, sidechainChannels, k);
        // Side-chain channels follow the main ones in the chunk: with m = 2, side-chain channel 0
        // is chunk channel 2. Those the chunk lacks remain silent because of this clear.
        sidechain.clear();
        for (int ch = 0; ch < sidechainChannels && m + ch < chunkChannels; ++ch)
            sidechain.copyFrom (ch, 0, chunk, m + ch, 0, k);
    }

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
        // Requires the fade to have arrived as well as the control to be on; until then both
        // signals are mixed sample by sample.
        fullyBypassed = target >= 1.0 && bypassFade.current() >= 1.0;
        bypassFading = bypassFade.isRunning() || target >= 1.0;
    }

    trimIn->process (work, chunkOffset);
    if (external)
        sidechainTrimIn->process (sidechain, chunkOffset);
    else
        sidechainTrimIn->process (sidechain.getArrayOfWritePointers(), 0, k, chunkOffset); // its ramps move on

    // The trimmed input as the detector: the wet chain takes it from its own copy where it can.
    detectorFromWet = ! external && ! work.hasBeenCleared() && ! dspReference::active();
    if (external)
        detector.makeCopyOf (sidechain, true);
    else if (detectorFromWet)
        shape (detector, work.getNumChannels(), k);
    else
        detector.makeCopyOf (work, true);

    // Gain of sample i during startup: 0 through the silence, then linear up to 1. With a silence
    // of 100, a fade of 400 and the counter at 200, sample 0 gives 100 / 400 = 0.25.
    const auto startupRamp = [this] (int i) noexcept {
        const auto e = startupCounter - startupSilenceLength + i;
        return e < 0 ? 0.0 : juce::jmin (1.0, (double) e / (double) startupFadeLength);
    };

    const auto channels = work.getNumChannels();
    if (fullyBypassed)
    {
        snapRampsToTargets();
        // Asks checkBypassFreeze to restart the gain stages and snap the smoothers at the next
        // block, so they do not glide from old values when the bypass is released.
        snapRequest.store (1);
        // Its output is thrown away by the next line; running it keeps the state of the chain
        // current for the moment the bypass ends.
        processWetChain (work);
        work.makeCopyOf (delayedDry, true);

        if (startupActive && ! warming && startupFromSilence)
            for (int i = 0; i < k; ++i)
            {
                const auto g = startupRamp (i);
                for (int ch = 0; ch < channels; ++ch)
                    work.getWritePointer (ch)[i] *= g;
            }
    }
    else
    {
        if (transport.firstChunk && ! holdRampTargets)
        {
            // With the listen fade at 0 the side-chain filter cannot be heard, so its settings are
            // taken at once.
            if (scFilterSettingsPending() && listenFade.current() <= 0.0)
                takeScFilterSettings();

            bool pending = switchedSettingsPending();
            // The output is fully dry by now. The hold then keeps it dry while the chain settles
            // on the new settings.
            if (pending && switchFade.current() >= 1.0)
            {
                applySwitchedSettings();
                context.matchRestartCounter.fetch_add (1);
                switchHold = switchHoldLength();
            }
            if (switchHold > 0)
            {
                // The settings no longer differ, so pending is forced to keep the fade at dry.
                // Sub-blocks of 512 take a hold of 1472 to 960, then 448; nextSubBlockLength cuts
                // the last one to 448, so it ends at exactly 0.
                pending = true;
                switchHold -= splitBlockLength >= 1 ? splitBlockLength : k;
            }
            switchFade.setTarget (pending ? 1.0 : 0.0);
        }

        processWetChain (work);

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
                    // d is the dry share. Without startup it is the bypass value b. A startup not
                    // from silence begins on the dry signal: b = 0.5 with a ramp of 0.25 gives 1 -
                    // 0.5 * 0.25 = 0.875. From silence, h is 1 and g scales the whole mix instead.
                    d = 1.0 - (1.0 - b) * h;
                }
                for (int ch = 0; ch < channels; ++ch)
                {
                    auto* out = work.getWritePointer (ch);
                    const auto dry = delayedDry.getSample (ch, i);
                    out[i] = g * (d * dry + (1.0 - d) * out[i]);
                }
            }
        }

        // The fade moves once per sub-block, by its full length; later chunks reuse the stored
        // before and after values and find their place through chunkOffset.
        if (transport.firstChunk)
            std::tie (switchFadeBefore, switchFadeAfter) = switchFade.advance (splitBlockLength >= 1 ? splitBlockLength : k);

        if (switchFadeBefore > 0.0 || switchFadeAfter > 0.0)
        {
            // Fade step of this chunk's first sample: a fade that stood at 0 and a chunk at offset
            // 24 start at step 25.
            const auto base = chunkOffset + switchFade.positionBefore + 1;
            for (int ch = 0; ch < channels; ++ch)
            {
                auto* out = work.getWritePointer (ch);
                const auto* dry = delayedDry.getReadPointer (ch);
                for (int j = 0; j < k; ++j)
                {
                    const auto v = switchFade.valueAt (base + j);
                    // At 1 the dry sample is taken as it is, free of the rounding the mix formula
                    // would add.
                    out[j] = v >= 1.0 ? dry[j] : out[j] + v * (dry[j] - out[j]);
                }
            }
        }
    }

    // The counter stands still while warming, so the startup ramp is not used up before real
    // output begins.
    if (startupActive && ! warming)
    {
        startupCounter += k;
        if (startupCounter >= startupFadeLength + startupSilenceLength)
            startupActive = false;
    }

    if (! inPlace)
        for (int ch = 0; ch < juce::jmin (m, chunkChannels); ++ch)
            chunk.copyFrom (ch, 0, input, ch, 0, k);
}

//==================================================================================================
void Engine::replay (juce::AudioBuffer<double>& scratch, juce::MidiBuffer& midi, bool hostBypassed,
                                      bool viaRunChunk) noexcept
{
    // Enters below the block splitting, so the caller has to keep scratch within chunkLimit(), and
    // neither the smoother grid nor the transport moves.
    if (hostBypassed)
        processBypassed (scratch);
    else if (viaRunChunk)
        runChunk (scratch, midi);
    else
        processMain (scratch);
}

void Engine::warmUpFromHistory (juce::MidiBuffer& midi, bool hostBypassed) noexcept
{
    const auto& history = context.history;
    const auto length = history.length;
    const auto b = juce::jmin (history.fill, history.warmUpLength);
    if (b < 1 || ! history.isSized())
        return;

    // The replay starts in the middle of a signal, so it is faded in over 8 ms, 384 samples at
    // 48000 Hz, but over no more than half of it. For b = 1 the fade is 0 and the division below
    // is never reached.
    const auto fade = juce::jmin (b / 2, (int) std::ceil (0.008 * context.preparedSampleRate));
    const auto start = history.startOfLatest (b);
    const auto channels = juce::jmin (history.samples.getNumChannels(), bufferChannels);

    for (int done = 0; done < b;)
    {
        const auto len = juce::jmin (b - done, chunkLimit());
        shape (warmUpScratch, channels, len);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* src = history.samples.getReadPointer (ch);
            auto* dest = warmUpScratch.getWritePointer (ch);
            for (int j = 0; j < len; ++j)
            {
                const auto index = done + j;
                const auto w = index < fade ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * index / fade) : 1.0;
                // The history is a ring, so the index wraps at its length.
                dest[j] = src[(start + index) % length] * w;
            }
        }
        replay (warmUpScratch, midi, hostBypassed, true);
        done += len;
    }
}

// Replays the last count samples before the end of the available pre-roll, which is stored
// linearly: an end of 5000 and a count of 2000 read from 3000 on. A count beyond what is there is
// reduced; without samples or channels nothing happens.
void Engine::warmUp (const juce::AudioBuffer<double>& history, int count, int channels,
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
                // Counted from the start of the replay, not of the piece, so the fade-in continues
                // across pieces. A fadeLength of 0 leaves the signal at full level.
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

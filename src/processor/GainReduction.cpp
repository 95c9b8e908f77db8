/*
 * Reports the live engine's gain reduction to the host. publishGainReduction feeds the value that
 * the VST3 extension answers with and, under other wrappers, a curved parameter;
 * updateHostGainReductionParameter writes a separate parameter at sample-counted intervals. Both
 * paths limit the reading to 0..35 dB, report none under bypass and send a parameter only when it
 * moved.
 */
#include "processor/PluginProcessor.h"

#include "engine/Engine.h"

#include <cmath>

namespace
{
constexpr float maximumReportedDb = 35.0f;
constexpr float unchangedTolerance = 1.0e-5f; // normalised parameter value

// 0..35 dB; a negative or undefined reading counts as none.
float clampReported (float gainReductionDb) noexcept
{
    return gainReductionDb > 0.0f ? juce::jmin (maximumReportedDb, gainReductionDb) : 0.0f;
}

// A parameter's value slot, found without building a string (the audio thread calls this).
float slotValue (const juce::Array<juce::String>& ids, const juce::Array<std::atomic<float>*>& slots,
                 const char* id) noexcept
{
    for (int i = 0; i < ids.size() && i < slots.size(); ++i)
        if (ids.getReference (i) == id)
            return slots.getUnchecked (i)->load (std::memory_order_relaxed);
    // An ID that is not in the list reads as 0, so a missing bypass parameter means not bypassed.
    return 0.0f;
}

// Puts v on the parameter's grid and sends it when it moved.
void sendWhenChanged (juce::RangedAudioParameter& parameter, float v, float& lastSent) noexcept
{
    // The round trip snaps v to a value the parameter can hold. Without it, a value between two
    // steps would differ from the stored one and be sent on every call.
    v = parameter.convertTo0to1 (parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v)));
    if (std::abs (v - parameter.getValue()) > unchangedTolerance)
    {
        parameter.setValueNotifyingHost (v);
        lastSent = v;
    }
}
} // namespace

int32_t PluginProcessor::queryIEditController (const Steinberg::TUID interfaceId, void** object)
{
    return gainReductionExtension.queryIEditController (interfaceId, object);
}

float PluginProcessor::readLiveGainReduction() noexcept
{
    float gainReductionDb = 0.0f;
    // Keeps deleteRetiredEngines from freeing the engine between the load and the reading.
    engineReaders.fetch_add (1, std::memory_order_acq_rel);
    if (auto* engine = liveEngine.load (std::memory_order_acquire))
        gainReductionDb = engine->grDb();
    engineReaders.fetch_sub (1, std::memory_order_acq_rel);
    return gainReductionDb;
}

void PluginProcessor::publishGainReduction()
{
    // When no blocks arrive the last reading would stand still, so zero is published.
    publishGainReduction (isProcessing() ? readLiveGainReduction() : 0.0f);
}

void PluginProcessor::publishGainReduction (float engineGainReductionDb)
{
    const bool bypassed = slotValue (parameterIds, valueSlotPointers, "bypss") > 0.5f;
    const float gr = bypassed ? 0.0f : clampReported (engineGainReductionDb);

    // Stored before the wrapper check, because VST3 hosts fetch the value through the extension.
    gainReductionExtension.gainReductionDb.store (gr, std::memory_order_relaxed);

    if (wrapperName.equalsIgnoreCase ("VST3"))
        return;

    // The exponent spreads out small readings: 0 dB gives 0, 17.5 dB about 0.74 and 35 dB 1.
    if (auto* parameter = valueTreeState.getParameter ("qv_z83_aax"))
        sendWhenChanged (*parameter, std::pow (gr / maximumReportedDb, 0.43f), lastHostGainReduction);
}

void PluginProcessor::updateHostGainReductionParameter (int numSamples) noexcept
{
    if (hostGainReductionParameter == nullptr)
        return;

    hostGainReductionSampleCounter += (uint32_t) juce::jmax (0, numSamples);
    if (hostGainReductionSampleCounter < hostGainReductionInterval)
        return;
    // The surplus is dropped, not carried over: an interval of 1000 with blocks of 512 writes
    // every 1024 samples.
    hostGainReductionSampleCounter = 0;

    writeHostGainReduction (readLiveGainReduction());
}

void PluginProcessor::writeHostGainReduction (float engineGainReductionDb) noexcept
{
    if (hostGainReductionParameter == nullptr)
        return;

    const bool bypassed = slotValue (parameterIds, valueSlotPointers, "bypss") > 0.5f;
    // 6 dB becomes about 0.5, 20 dB 0.9 and the 35 dB limit about 0.98, so 1 is not reached.
    const float gr = bypassed ? 0.0f : clampReported (engineGainReductionDb);

    // The linear fraction of gain reduction.
    sendWhenChanged (*hostGainReductionParameter, 1.0f - std::pow (10.0f, -gr / 20.0f), lastHostGainReduction);
}

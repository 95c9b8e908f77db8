#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "platform/GainReductionInfo.h"

#include <atomic>

// Answers the host's query for the gain-reduction interface on the edit controller and reports the
// value the processor's 50 ms timer keeps. Lives exactly as long as its processor, so references
// are not counted.
class GainReductionExtension : public juce::VST3ClientExtensions,
                               public platform::IGainReductionInfo
{
public:
    GainReductionExtension() = default;
    ~GainReductionExtension() override;

    int32_t queryIEditController (const Steinberg::TUID interfaceId, void** object) override;

    int32_t Z47_VST3_CALL queryInterface (const char* interfaceId, void** object) override;
    uint32_t Z47_VST3_CALL addRef() override { return 1; }
    uint32_t Z47_VST3_CALL release() override { return 1; }
    double Z47_VST3_CALL getGainReductionValueInDb() override;

    // dB, positive (0 = none); written by the processor's timer, read from any host thread.
    std::atomic<float> gainReductionDb { 0.0f };

private:
    JUCE_DECLARE_NON_COPYABLE (GainReductionExtension)
};

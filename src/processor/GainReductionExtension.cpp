/*
 * Hands a VST3 host the gain-reduction interface on request and answers its queries from an atomic
 * value that the processor stores.
 */
#include "processor/GainReductionExtension.h"

GainReductionExtension::~GainReductionExtension() = default;

int32_t GainReductionExtension::queryIEditController (const Steinberg::TUID interfaceId, void** object)
{
    if (object == nullptr)
        return platform::vst3NoInterface;

    if (platform::IGainReductionInfo::id.matches (interfaceId))
    {
        *object = static_cast<platform::IGainReductionInfo*> (this);
        // The caller receives its own reference and has to release it.
        addRef();
        return platform::vst3ResultOk;
    }

    *object = nullptr;
    return platform::vst3NoInterface;
}

int32_t GainReductionExtension::queryInterface (const char* interfaceId, void** object)
{
    if (object == nullptr)
        return platform::vst3NoInterface;

    // The base interface gets the same pointer, so both queries lead to one object.
    if (platform::IGainReductionInfo::id.matches (interfaceId) || platform::UnknownInterface::id.matches (interfaceId))
    {
        *object = static_cast<platform::IGainReductionInfo*> (this);
        addRef();
        return platform::vst3ResultOk;
    }

    *object = nullptr;
    return platform::vst3NoInterface;
}

double GainReductionExtension::getGainReductionValueInDb()
{
    // Stored as a positive amount but reported as a negative level: 6 becomes -6, and a negative
    // store counts as 0.
    return -(double) juce::jmax (gainReductionDb.load (std::memory_order_relaxed), 0.0f);
}

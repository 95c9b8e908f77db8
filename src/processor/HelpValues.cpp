/*
 * Picks the help text for a control and supplies the numbers that text depends on. The text lookup
 * calls back with a key, and the answer comes from the eco flag, a stored state entry, the active
 * A/B slot or a raw parameter. A mono main input settles the text of four keys before the lookup
 * runs.
 */
#include "processor/PluginProcessor.h"

#include "gui/editor/HelpTexts.h"
#include "presets/CaseFolding.h"

float PluginProcessor::getHelpValue (const juce::String& key)
{
    if (key == "tt_eco")
        return ecoRequested.load() ? 1.0f : 0.0f;
    if (key == params::meterModeKey)
    {
        const auto mode = getStateEntry ("qv_z47_metermode", "EXTRA").toString();
        return casefold::equalsIgnoringCase (mode, "peak") ? 1.0f : 0.0f;
    }
    if (key == params::clipMeterModeKey)
    {
        // Whatever is not "rms" gives 1 here, including the text returned for a missing entry; the
        // meter mode above gives 0 for it.
        const auto mode = getStateEntry ("qv_z47_clipmetermode", "EXTRA").toString();
        return casefold::equalsIgnoringCase (mode, "rms") ? 0.0f : 1.0f;
    }
    if (key == helptexts::abSlotKey)
        return abSlots.activeIndex() == 1 ? 1.0f : 0.0f;
    if (const auto* raw = valueTreeState.getRawParameterValue (key))
        return raw->load();
    return 0.0f;
}

juce::String PluginProcessor::getHelpText (const juce::String& key)
{
    // One channel on the main input: no mid/side and nothing to link.
    const auto* mainInput = getBus (true, 0);
    if (mainInput != nullptr && mainInput->getNumberOfChannels() == 1)
    {
        if (key == "msbtn" || key == "solomidsidebtn")
            return "Mono track: no mid or side, so it works as DI.";
        if (key == "link" || key == "qv_z47_linkper")
            return "Mono track: one channel, nothing to link.";
    }
    return helptexts::helpTextFor (key, [this] (const juce::String& k) { return getHelpValue (k); });
}

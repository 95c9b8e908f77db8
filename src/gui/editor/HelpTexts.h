#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <vector>

// The help strip's sentences: one per parameter ID, help key or shared control name, many of them
// chosen by current values that the caller's lookup supplies. Pure: no state, no side effects.
namespace helptexts
{
// Answers the current value behind a key; 0 for a key it does not know.
using ValueLookup = std::function<float (const juce::String& key)>;

// The key under which a lookup reports the active A/B slot (1 for B); it has no sentence.
inline constexpr const char* abSlotKey = "tt_abslot";

// The names without a parameter: 16 for parts of the editor, 30 for parts of the routing view.
inline constexpr std::array<const char*, 46> helpKeys {
    "tt_ab", "tt_abcopy", "tt_menu", "tt_preset", "tt_meter", "tt_grmeter", "tt_clipmeter", "tt_lmtrmeter",
    "tt_resetpeak", "tt_vuio", "tt_theme", "tt_match", "tt_routing", "tt_eco", "tt_helpstrip", "tt_abslot",
    "tt_rt_in", "tt_rt_out", "tt_rt_dry", "tt_rt_detector", "tt_rt_other", "tt_rt_path", "tt_rt_legend",
    "tt_rt_trimin", "tt_rt_wetflip", "tt_rt_clip", "tt_rt_txin", "tt_rt_ineq", "tt_rt_comp", "tt_rt_link",
    "tt_rt_autoatk", "tt_rt_autorls", "tt_rt_soul", "tt_rt_txout", "tt_rt_mainout", "tt_rt_o2", "tt_rt_lmtr",
    "tt_rt_decode", "tt_rt_match", "tt_rt_trimout", "tt_rt_outflip", "tt_rt_scin", "tt_rt_schpf", "tt_rt_sceq",
    "tt_rt_listen", "tt_rt_delta"
};

// Component names of the main panel's controls that stand in for several parameters.
inline constexpr std::array<const char*, 8> sharedControlNames {
    "autoAttackSpeedRatioSlider", "tempAutoAttackSpeedRatioSlider", "autoReleaseSpeedRatioSlider",
    "tempAutoReleaseSpeedRatioSlider", "tempLowshelfBellFreqSlider", "tempHighshelfBellFreqSlider",
    "tempLowshelfBellGainSlider", "tempHighshelfBellGainSlider"
};

// The sentence for a key (compared exactly), or an empty string when the key has none.
juce::String helpTextFor (const juce::String& key, const ValueLookup& valueOf);

// valueOf (key) rounded to the nearest integer (halves away from zero), clamped to 0..maxIndex.
int roundedChoice (const ValueLookup& valueOf, const juce::String& key, int maxIndex);

// The help sentence of a gear-menu item, or of a page link or back link; empty when none.
juce::String gearItemHelp (int itemId);
juce::String gearPageHelp (int page);

// Every sentence the help strip can show for the help keys and the given parameter IDs at the
// values 0 to 4, plus the gear menu's sentences; no duplicates, no empty strings.
juce::StringArray collectHelpTexts (const juce::StringArray& parameterIds);

// Every key that has a sentence, in table order, grouped by the table row the keys share.
std::vector<juce::StringArray> keyRows();
} // namespace helptexts

#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>

// Parameter values by parameter ID; keys compare character code by character code.
using ParameterValueMap = std::map<juce::String, float>;

// One preset as a value: what a preset file holds and what the processor captures and applies.
struct LoadedPresetRecord
{
    juce::String name;
    juce::String note;
    juce::StringArray tags;
    int format = 1;
    bool hasRole = false;
    int role = 0; // 0 none, 1 MID, 2 SIDE, 3 L, 4 R
    ParameterValueMap values;
    std::map<juce::String, juce::String> extras; // display options by per-instance key
};

// The preset file an instance (or an A/B slot) was loaded from.
struct LoadedPresetIdentity
{
    juce::File path;
    juce::String name;
    int64_t mtime = 0; // ms since 1970, 0 when unknown
};

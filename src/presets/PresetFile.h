#pragma once

#include "presets/LoadedPresetRecord.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <utility>

// The preset file: the framework's binary XML container holding one "Vorlaine" document.
inline constexpr const char* presetFileExtension = ".Vorlainepreset";
inline constexpr const char* presetRootTag = "Vorlaine";
inline constexpr int maximumPresetFileBytes = 1048576;
inline constexpr int maximumXmlDepth = 64;

// A display-option key that presets carry.
struct UiPreferenceKey
{
    const char* key;
    bool windowSize;
};

const std::array<UiPreferenceKey, 9>& uiPreferenceKeys();
const UiPreferenceKey* isUiPreferenceKey (const juce::String& key);

// Old "GUI" ids and the display-option keys they stand for.
const std::array<std::pair<const char*, const char*>, 1>& guiAliasTable();

// A stored parameter ID as the current one (every ID maps to itself in this version).
juce::String resolveParameterIdAlias (const juce::String& id);

juce::StringArray splitTagList (const juce::String& text);
juce::String normaliseTagList (const juce::StringArray& tags);

// The document of a preset file, or none (missing, a folder, empty, over 1 MiB, short read,
// nested deeper than 64, not a container, XML that does not parse).
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file);

// Reads a preset file into the record; on failure the record is left as it was.
bool readPresetFile (const juce::File& file, LoadedPresetRecord& record);

// Writes the record as a preset file. With a processor each value is snapped to its parameter's
// range and printed with the decimals that range needs. renameMode creates a new file only. A
// target whose folder does not resolve (links followed) to the bank folder or inside it is refused.
bool writePresetFile (const juce::File& file, const LoadedPresetRecord& record, const juce::AudioProcessor* processor,
                      bool renameMode = false);

// The document writePresetFile writes; isDefault adds the Default's window size entries.
std::unique_ptr<juce::XmlElement> buildPresetDocument (const LoadedPresetRecord& record,
                                                       const juce::AudioProcessor* processor, bool isDefault);

// Number texts.
juce::String formatParameterValue (float value, const juce::RangedAudioParameter& parameter);
int decimalsNeeded (double x);
juce::String formatFixed (double x, int decimals);
juce::String formatTrimmed (double x);

// The text the framework writes for a double attribute.
juce::String serialiseDoubleText (double x);

// Upserts one "EXTRA" entry: the first match takes the value, further matches are removed.
void setExtraValue (juce::XmlElement& root, const juce::String& key, int value);
void setExtraText (juce::XmlElement& root, const juce::String& key, const juce::String& value);

// In-place edits of an existing preset file; refused, like writes, outside the bank.
bool rewritePresetIdentity (const juce::File& file, const LoadedPresetRecord& record);
bool rewritePresetNoteAndTags (const juce::File& file, const juce::String& note, const juce::StringArray& tags);

#pragma once

#include "presets/LoadedPresetRecord.h"

#include <juce_core/juce_core.h>

namespace z47p
{
// Stored parameter values, as a migration sees them.
class StoredValues
{
public:
    virtual ~StoredValues() = default;
    // The stored value, or fallback when there is none or it is not finite.
    virtual double get (const char* id, double fallback) const = 0;
    // Stores a finite value; others are ignored.
    virtual void set (const char* id, double value) = 0;
    virtual bool has (const char* id) const = 0;
};

inline constexpr int currentVersionCode = 196871; // 3.1.7
inline constexpr int lastVersionWithOldParameters = 131587; // 2.2.3

bool needsStateMigration (int version) noexcept;

// Moves the values of the two replaced parameters to their new IDs.
void migrateStoredValues (int version, StoredValues& values);

// The root's integer attribute "qv_z47_versioncode"; 0 when absent or below 1.
int readVersionCode (const juce::XmlElement& root);

// The migration over the "PARAM" children of a session document.
void migrateSessionDocument (int version, juce::XmlElement& root);

// The migration over a record's value map.
void migratePresetValues (int version, ParameterValueMap& values);
} // namespace z47p

/*
 * Moves stored parameter values from two replaced IDs to their successors. The rules stand once,
 * in migrateStoredValues, and work through the StoredValues interface; one adapter applies them to
 * the "PARAM" children of a session document, the other to a preset's value map. Both adapters
 * edit the caller's data in place and do not own it, so they live just for the length of one
 * migration call.
 */
#include "presets/StoredValues.h"
#include "presets/CaseFolding.h"

#include "presets/PresetFile.h"

#include <cmath>

namespace z47p
{
namespace
{
class SessionValues final : public StoredValues
{
public:
    explicit SessionValues (juce::XmlElement& rootElement) : root (&rootElement) {}

    double get (const char* id, double fallback) const override
    {
        if (auto* entry = find (id); entry != nullptr && entry->hasAttribute ("value"))
        {
            const auto v = entry->getDoubleAttribute ("value");
            if (std::isfinite (v))
                return v;
        }
        return fallback;
    }

    void set (const char* id, double value) override
    {
        if (! std::isfinite (value))
            return;
        // With several children of the same ID, the first one is read and changed. An ID not found
        // is appended as a new "PARAM".
        auto* entry = find (id);
        if (entry == nullptr)
        {
            entry = root->createNewChildElement ("PARAM");
            // juce::String takes a plain char pointer as ASCII, so the ID is wrapped as UTF-8 here
            // and in the lookups.
            entry->setAttribute ("id", juce::String (juce::CharPointer_UTF8 (id)));
        }
        entry->setAttribute ("value", serialiseDoubleText (value));
    }

    bool has (const char* id) const override
    {
        // An entry whose value is absent or not finite counts as not stored, so the migration
        // neither copies it nor lets it block a move.
        auto* entry = find (id);
        return entry != nullptr && entry->hasAttribute ("value")
               && std::isfinite (entry->getDoubleAttribute ("value"));
    }

private:
    juce::XmlElement* find (const char* id) const
    {
        const juce::String key { juce::CharPointer_UTF8 (id) };
        for (auto* child : root->getChildIterator())
            if (casefold::equalsIgnoringCase (child->getTagName(), "PARAM") && child->getStringAttribute ("id") == key)
                return child;
        return nullptr;
    }

    juce::XmlElement* root;
};

class PresetValues final : public StoredValues
{
public:
    explicit PresetValues (ParameterValueMap& map) : values (&map) {}

    double get (const char* id, double fallback) const override
    {
        const auto it = values->find (juce::String (juce::CharPointer_UTF8 (id)));
        if (it == values->end() || ! std::isfinite (it->second))
            return fallback;
        return (double) it->second;
    }

    void set (const char* id, double value) override
    {
        // The map holds floats, so the value is narrowed here.
        if (std::isfinite (value))
            (*values)[juce::String (juce::CharPointer_UTF8 (id))] = (float) value;
    }

    bool has (const char* id) const override
    {
        return values->find (juce::String (juce::CharPointer_UTF8 (id))) != values->end();
    }

private:
    ParameterValueMap* values;
};
} // namespace

bool needsStateMigration (int version) noexcept { return version < currentVersionCode; }

void migrateStoredValues (int version, StoredValues& values)
{
    // The last old version is included: 131587 is still migrated, 131588 is left alone.
    if (version > lastVersionWithOldParameters)
        return;

    // A value already under the new ID wins. The old entry is reset, not removed: 25 moves to the
    // new ID and the old one becomes 10. A second run finds the new ID and changes nothing.
    if (values.has ("qv_z47_bwrls_sldr") && ! values.has ("qv_z47_lmtrls_sldr"))
    {
        values.set ("qv_z47_lmtrls_sldr", values.get ("qv_z47_bwrls_sldr", 10.0));
        values.set ("qv_z47_bwrls_sldr", 10.0);
    }

    if (values.has ("outtrim") && ! values.has ("qv_z47_outtrim_sldr"))
    {
        values.set ("qv_z47_outtrim_sldr", values.get ("outtrim", 0.0));
        values.set ("outtrim", 0.0);
    }
}

int readVersionCode (const juce::XmlElement& root)
{
    // Session documents carry the version as an attribute of the root, while presets keep it in an
    // "EXTRA" child.
    return juce::jmax (0, root.getIntAttribute ("qv_z47_versioncode", 0));
}

void migrateSessionDocument (int version, juce::XmlElement& root)
{
    SessionValues view (root);
    migrateStoredValues (version, view);
}

void migratePresetValues (int version, ParameterValueMap& values)
{
    PresetValues view (values);
    migrateStoredValues (version, view);
}
} // namespace z47p

/*
 * Checks how parameter values stored under older IDs are rewritten for newer ones. One table of
 * before and after maps goes through both migrations: directly as a value map, and as a session
 * document built from PARAM elements and read back into a map, so both routes must agree on the
 * same rows. Separate tests cover values that are not finite, where the two routes differ, and the
 * reading and comparing of version codes.
 */
#include "presets/StoredValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct Case
{
    const char* name;
    int version;
    ParameterValueMap before;
    ParameterValueMap after;
};

const float notANumber = std::numeric_limits<float>::quiet_NaN();

// A move copies the old value to the new ID and resets the old ID: 5 under qv_z47_bwrls_sldr ends
// as 5 under qv_z47_lmtrls_sldr and 10 under the old ID. Code 131587 still gets this move and
// 131588 does not, while 0 counts as old. When the new ID is already present, neither entry
// changes.
const Case cases[] = {
    { "old release moves", 131587, { { "qv_z47_bwrls_sldr", 5.0f } },
      { { "qv_z47_bwrls_sldr", 10.0f }, { "qv_z47_lmtrls_sldr", 5.0f } } },
    { "newer versions are left alone", 131588, { { "qv_z47_bwrls_sldr", 5.0f } }, { { "qv_z47_bwrls_sldr", 5.0f } } },
    { "no version is migrated", 0, { { "outtrim", -3.0f } }, { { "outtrim", 0.0f }, { "qv_z47_outtrim_sldr", -3.0f } } },
    { "a new ID already there wins", 131587, { { "outtrim", -3.0f }, { "qv_z47_outtrim_sldr", 1.0f } },
      { { "outtrim", -3.0f }, { "qv_z47_outtrim_sldr", 1.0f } } },
};

juce::String describe (const ParameterValueMap& m)
{
    juce::String s;
    for (const auto& [k, v] : m)
        s << k << "=" << v << " ";
    return s;
}
} // namespace

TEST (StoredValues, MigrationOverPresetValues)
{
    for (const auto& c : cases)
    {
        auto values = c.before;
        z47p::migratePresetValues (c.version, values);
        EXPECT_EQ (describe (values), describe (c.after)) << c.name;
    }
}

TEST (StoredValues, MigrationOverSessionDocuments)
{
    for (const auto& c : cases)
    {
        juce::XmlElement root ("Vorlaine");
        for (const auto& [id, v] : c.before)
        {
            auto* p = root.createNewChildElement ("PARAM");
            p->setAttribute ("id", id);
            p->setAttribute ("value", (double) v);
        }
        z47p::migrateSessionDocument (c.version, root);
        ParameterValueMap after;
        for (auto* p : root.getChildIterator())
            after[p->getStringAttribute ("id")] = (float) p->getDoubleAttribute ("value");
        EXPECT_EQ (describe (after), describe (c.after)) << c.name;
    }
}

TEST (StoredValues, NonFiniteSessionEntriesCountAsAbsent)
{
    auto root = juce::parseXML ("<Vorlaine><PARAM id=\"qv_z47_bwrls_sldr\" value=\"5\"/>"
                                "<param id=\"qv_z47_lmtrls_sldr\" value=\"nan\"/></Vorlaine>");
    // The nan entry does not block the move as a finite one would. Its element is found despite
    // the lower-case tag, so no third child appears.
    z47p::migrateSessionDocument (131587, *root);
    EXPECT_EQ (root->getNumChildElements(), 2); // the same element took the value
    EXPECT_EQ (root->getChildElement (1)->getDoubleAttribute ("value"), 5.0);
    EXPECT_EQ (root->getChildElement (0)->getDoubleAttribute ("value"), 10.0);
}

TEST (StoredValues, NonFiniteOldValuesCreateNothing)
{
    auto root = juce::parseXML ("<Vorlaine><PARAM id=\"outtrim\" value=\"inf\"/></Vorlaine>");
    z47p::migrateSessionDocument (0, *root);
    EXPECT_EQ (root->getNumChildElements(), 1);

    // In a value map a present key counts, and a value that is not finite reads as the fallback.
    ParameterValueMap map { { "qv_z47_bwrls_sldr", notANumber } };
    z47p::migratePresetValues (0, map);
    EXPECT_EQ (map["qv_z47_lmtrls_sldr"], 10.0f);
    EXPECT_EQ (map["qv_z47_bwrls_sldr"], 10.0f);
}

TEST (StoredValues, VersionCodes)
{
    EXPECT_TRUE (z47p::needsStateMigration (196870));
    EXPECT_FALSE (z47p::needsStateMigration (196871));
    // Negative and missing codes both read as 0, which the migrations treat as an old state.
    EXPECT_EQ (z47p::readVersionCode (*juce::parseXML ("<r qv_z47_versioncode=\"-5\"/>")), 0);
    EXPECT_EQ (z47p::readVersionCode (*juce::parseXML ("<r/>")), 0);
    EXPECT_EQ (z47p::readVersionCode (*juce::parseXML ("<r qv_z47_versioncode=\"131587\"/>")), 131587);
}

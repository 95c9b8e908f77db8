/*
 * Builds the factory Default preset from the parameter table and a short list of overrides, and
 * checks that the copy embedded in the program is the same byte for byte. buildFactoryDefault
 * serves both the comparison and the disabled test that writes the resource file, so the two
 * cannot drift apart.
 */
#include "presets/FactoryDefaultValues.h"
#include "presets/PresetFile.h"
#include "processor/PluginProcessor.h"

#include <Z47BinaryData.h>

#include <gtest/gtest.h>

namespace
{
const char* const factoryNote = "Gentle compression with a little of each character stage. To change the color, start "
                                "with the transformers, then SOUL, then O2. Each install replaces it; save your own "
                                "start point under a new name.";

juce::MemoryBlock buildFactoryDefault()
{
    PluginProcessor processor;
    LoadedPresetRecord record;
    record.name = "Default";
    record.note = factoryNote;
    record.tags = splitTagList ("starting point, any source, track, mix bus, light, transformer");
    // Table defaults go in first and the factory values overwrite them, so the order of the two
    // loops matters: "ratio" ends at 3.0 whatever its default is.
    for (const auto& spec : params::table)
        if (! PluginProcessor::isInternalParameterId (spec.id))
            record.values[spec.id] = spec.defaultValue;
    for (const auto& [id, value] : testpresets::factoryDefaultValues)
        record.values[id] = value;
    record.extras = { { "qv_z47_width", "1167" },
                      { "qv_z47_height", "346" },
                      { "qv_z47_theme", "bright" },
                      { "qv_z47_clipmetermode", "peak" },
                      { "qv_z47_vumeterLRpos", "out" } };

    auto doc = buildPresetDocument (record, &processor, false);
    // The factory copy carries the version code of the format it was first written in.
    setExtraText (*doc, "qv_z47_versioncode", "131587");
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (*doc, data);
    return data;
}
} // namespace

// Regenerates src/resources/data/FactoryDefault.Vorlainepreset:
//   ./build/z47_tests --gtest_also_run_disabled_tests --gtest_filter='FactoryDefault.DISABLED_Regenerate'
TEST (FactoryDefault, DISABLED_Regenerate)
{
    const auto data = buildFactoryDefault();
    // Writes into the source tree. The embedded copy changes only once the program has been built
    // again.
    const auto target = juce::File (Z47_SOURCE_DIR).getChildFile ("src/resources/data/FactoryDefault.Vorlainepreset");
    ASSERT_TRUE (target.replaceWithData (data.getData(), data.getSize()));
}

TEST (FactoryDefault, EmbeddedCopyIsTheFactorySoundInThePresetFormat)
{
    const juce::MemoryBlock embedded (Z47BinaryData::FactoryDefault_Vorlainepreset,
                                      (size_t) Z47BinaryData::FactoryDefault_VorlainepresetSize);
    // Any change to a parameter default, the note, the tags or the extras breaks this equality
    // until the file is regenerated.
    EXPECT_EQ (embedded, buildFactoryDefault());
    // JUCE puts an 8-byte header before the XML text and a zero byte after it, 9 bytes in all. The
    // length at offset 4 counts the text alone.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (embedded.begin() + 4), embedded.getSize() - 9);

    auto doc = juce::AudioProcessor::getXmlFromBinary (embedded.getData(), (int) embedded.getSize());
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->getTagName(), "Vorlaine");
    int params = 0;
    juce::StringArray extras;
    for (auto* child : doc->getChildIterator())
    {
        // Twelve characters are enough to recognise the long note and tags; shorter values such as
        // "1167" stay whole.
        if (child->getTagName() == "PARAM")
            ++params;
        else
            extras.add (child->getStringAttribute ("id") + "=" + child->getStringAttribute ("value").substring (0, 12));
    }
    EXPECT_EQ (params, 69);
    EXPECT_EQ (extras.joinIntoString ("|"),
               "qv_z47_presetname=Default|qv_z47_presetnote=Gentle compr|qv_z47_presettags=starting poi|"
               "qv_z47_width=1167|qv_z47_height=346|qv_z47_theme=bright|qv_z47_clipmetermode=peak|"
               "qv_z47_vumeterLRpos=out|qv_z47_versioncode=131587");
}

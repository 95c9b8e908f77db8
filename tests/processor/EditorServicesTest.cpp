// What the editor relies on of the processor: the help value lookup, the engine reader pair and
// the bypass rule of a preset load.
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace statetest;

// All rows run on one processor, so what one row sets stays in place for the rows after it.
TEST (EditorServices, HelpValueOfReadsTheSettingBehindEachKey)
{
    PluginProcessor p;
    // The ratio row has an empty setUp and relies on this value. It expects 6, the value in the
    // parameter's own range, and not its normalised position between 0 and 1.
    setValue (p, "ratio", 6.0f);

    struct Case
    {
        const char* name;
        // Puts the processor into the state the row needs just before the key is read.
        std::function<void (PluginProcessor&)> setUp;
        const char* key;
        float expected;
    };
    // The text of a meter entry is compared without regard to case. An unknown key gives 0, which
    // a caller cannot tell from a setting that is really 0.
    const Case cases[] = {
        { "eco off", [] (PluginProcessor& q) { q.ecoRequested.store (false); }, "tt_eco", 0.0f },
        { "eco on", [] (PluginProcessor& q) { q.ecoRequested.store (true); }, "tt_eco", 1.0f },
        { "meter mode peak, any case", [] (PluginProcessor& q) { q.setStateEntry ("PEAK", "qv_z47_metermode", "EXTRA"); }, "metermode", 1.0f },
        { "meter mode rms", [] (PluginProcessor& q) { q.setStateEntry ("rms", "qv_z47_metermode", "EXTRA"); }, "metermode", 0.0f },
        { "clip meter rms, any case", [] (PluginProcessor& q) { q.setStateEntry ("RMS", "qv_z47_clipmetermode", "EXTRA"); }, "clipmetermode", 0.0f },
        { "clip meter other", [] (PluginProcessor& q) { q.setStateEntry ("peak", "qv_z47_clipmetermode", "EXTRA"); }, "clipmetermode", 1.0f },
        { "slot A", [] (PluginProcessor& q) { q.abSlots.active = 0; }, "tt_abslot", 0.0f },
        { "slot B", [] (PluginProcessor& q) { q.abSlots.active = 1; }, "tt_abslot", 1.0f },
        { "slot index above 1 reads as B", [] (PluginProcessor& q) { q.abSlots.active = 5; }, "tt_abslot", 1.0f },
        { "parameter in its own range", [] (PluginProcessor&) {}, "ratio", 6.0f },
        { "unknown key", [] (PluginProcessor&) {}, "tt_nothing", 0.0f },
    };
    for (const auto& c : cases)
    {
        c.setUp (p);
        EXPECT_FLOAT_EQ (p.getHelpValue (c.key), c.expected) << c.name;
    }
}

// The defaults differ: without an entry metermode reads 0, as for rms, while clipmetermode reads
// 1, as for peak. This needs a new processor on which no entry has been set.
TEST (EditorServices, AMissingMeterEntryReadsAsItsDefault)
{
    PluginProcessor p;
    EXPECT_EQ (p.getHelpValue ("metermode"), 0.0f);
    EXPECT_EQ (p.getHelpValue ("clipmetermode"), 1.0f);
}

TEST (EditorServices, EngineReaderPairHoldsTheCountWhileReading)
{
    PluginProcessor p;
    // The count is compared with its earlier value, so the test does not depend on where it
    // starts.
    const auto before = p.engineReaders.load();
    auto* engine = p.acquireEngineReader();
    EXPECT_EQ (engine, p.liveEngine.load());
    EXPECT_EQ (p.engineReaders.load(), before + 1);
    // Every acquire needs one release, or the count stays raised.
    p.releaseEngineReader();
    EXPECT_EQ (p.engineReaders.load(), before);
}

TEST (EditorServices, APresetLoadNeverChangesBypass)
{
    struct Case
    {
        float instance;
        // Empty when the preset holds no bypass value; the instance's own value must then stay
        // rather than fall back to a default.
        std::optional<float> stored;
    };
    for (const auto& c : { Case { 0.0f, 1.0f }, Case { 1.0f, 0.0f }, Case { 1.0f, std::nullopt }, Case { 0.0f, std::nullopt } })
    {
        PluginProcessor p;
        setValue (p, "bypss", c.instance);
        LoadedPresetRecord record;
        record.values = { { "trshld", -22.0f } };
        if (c.stored)
            record.values["bypss"] = *c.stored;
        p.loadPresetRecord (record, "Any");
        // Shows that the load took effect, so an unchanged bypass below is not just the result of
        // a load that did nothing.
        EXPECT_EQ (valueOf (p, "trshld"), -22.0f);
        // The -1 in the message marks a preset without a stored bypass.
        EXPECT_EQ (valueOf (p, "bypss"), c.instance) << "stored " << (c.stored ? *c.stored : -1.0f);
    }
}

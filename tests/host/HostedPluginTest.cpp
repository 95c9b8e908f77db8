// Loads the built plug-in bundles through JUCE's own hosting and runs audio through them.
#include "support/RealtimeGuard.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

#include <map>
#include <thread>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadFirstPlugin (juce::AudioPluginFormat& format, const juce::String& path,
                                                            double rate, int block)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, path);
    if (found.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, block, error);
    if (instance == nullptr)
        ADD_FAILURE() << "cannot instantiate: " << error;
    return instance;
}

// Runs 20 blocks of a sine and returns the allocations and locks of the last 16. The first four
// run on this thread (the host side settles its own buffers there); the counted ones run on a
// thread started after the plug-in was loaded, as a host's new audio thread would be, so that
// first-use work on a new thread (thread-local storage of the plug-in's library) is counted too.
realtime::Counts processSomeBlocks (juce::AudioPluginInstance& plugin, double rate, int block)
{
    realtime::Counts steady;
    plugin.enableAllBuses();
    plugin.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(),
                                                 plugin.getTotalNumOutputChannels()),
                                     block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    float peak = 0.0f;
    bool finite = true;
    const auto runBlock = [&] (bool counted) {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.25f * (float) std::sin (phase + i * 2.0 * juce::MathConstants<double>::pi * 440.0 / rate));
        phase += block * 2.0 * juce::MathConstants<double>::pi * 440.0 / rate;
        {
            realtime::ScopedGuard guard;
            plugin.processBlock (buffer, midi);
            if (counted)
            {
                steady.allocations += guard.counts().allocations;
                steady.locks += guard.counts().locks;
            }
        }
        for (int ch = 0; ch < plugin.getTotalNumOutputChannels(); ++ch)
        {
            for (int i = 0; i < block; ++i)
                finite = finite && std::isfinite (buffer.getSample (ch, i));
            peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, block));
        }
    };

    for (int b = 0; b < 4; ++b)
        runBlock (false);
    std::thread audio ([&] {
        for (int b = 4; b < 20; ++b)
            runBlock (true);
    });
    audio.join();

    plugin.releaseResources();
    EXPECT_TRUE (finite) << "the plug-in put out a non-finite sample";
    EXPECT_GT (peak, 0.05f) << "the plug-in passed no audio";
    return steady;
}

// Describes a plug-in of another maker in the user's LV2 folder, the way an installed suite would,
// with a URI that lists before the project's. It has no binary, so it cannot be instantiated.
juce::File installOtherLv2Plugin()
{
    const auto bundle = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2/other.lv2");
    bundle.createDirectory();
    bundle.getChildFile ("manifest.ttl")
        .replaceWithText ("@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                          "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                          "<http://other.invalid/plugins/amp>\n"
                          "\ta lv2:Plugin ;\n"
                          "\tdoap:name \"Other Amp\" ;\n"
                          "\tlv2:binary <amp.so> .\n");
    return bundle;
}
} // namespace

TEST (HostedPlugin, Vst3LoadsListsParametersAndProcesses)
{
    juce::VST3PluginFormat format;
    // <bundle>.vst3/Contents/<arch>/<binary>
    const auto bundle = juce::File (Z47_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    auto plugin = loadFirstPlugin (format, bundle.getFullPathName(), 48000.0, 256);
    ASSERT_NE (plugin, nullptr) << "no plug-in found in " << bundle.getFullPathName();

    EXPECT_EQ (plugin->getName(), "Z47 Vorlaine");
    const auto& parameters = plugin->getParameters();
    // The VST3 wrapper adds no parameters of its own beyond the host bypass mapping to "bypss".
    ASSERT_GE (parameters.size(), 71);

    // The VST3 wrapper publishes each parameter under the 31-bit hash of its ID.
    const auto vstIdFor = [] (const char* id) {
        return juce::String ((juce::uint32) juce::String (id).hashCode() & 0x7fffffffu);
    };
    std::map<juce::String, juce::AudioProcessorParameter*> byId;
    for (auto* p : parameters)
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            byId[withId->getParameterID()] = p;

    // A fresh instance in a fresh bank writes the factory Default and starts with its sound.
    struct Expected { const char* id; const char* name; const char* text; };
    const Expected expected[] = {
        { "hpass", "S/C HPF", "50" },             { "trshld", "Threshold", "-18.00 dB" },
        { "ratio", "Ratio", "3.00:1" },           { "attck", "Attack", "30.00 ms" },
        { "bypss", "Bypass#", "OFF" },            { "qv_z83_aax", "GR", "0" },
        { "clipposbtn", "CLIP Pos", "OFF" },      { "qv_z47_outtrim_sldr", "Trim OUT", "-0.1" },
    };
    for (const auto& e : expected)
    {
        auto found = byId.find (vstIdFor (e.id));
        ASSERT_NE (found, byId.end()) << e.id;
        EXPECT_EQ (found->second->getName (64), e.name) << e.id;
        EXPECT_EQ (found->second->getCurrentValueAsText(), e.text) << e.id;
    }

    // JUCE 7.0.5's VST3 wrapper copies a channel mapping per input bus per block, so allocations
    // are not checked here; the LV2 case below checks them.
    processSomeBlocks (*plugin, 48000.0, 256);

    const auto bank = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}))
                          .getChildFile ("Quelvar/Z47 Vorlaine/Presets");
    EXPECT_TRUE (bank.getChildFile ("Default.Vorlainepreset").existsAsFile()) << bank.getFullPathName();

    // At 48 kHz the core runs at four times the rate; its filters delay by 123 samples.
    plugin->prepareToPlay (48000.0, 256);
    EXPECT_EQ (plugin->getLatencySamples(), 123);
    plugin->releaseResources();
}

TEST (HostedPlugin, Lv2LoadsAndProcesses)
{
    const auto other = installOtherLv2Plugin();
    juce::LV2PluginFormat format;
    const juce::String bundle = Z47_LV2_BUNDLE;
    const auto uris = format.searchPathsForPlugins (juce::FileSearchPath (juce::File (bundle).getParentDirectory().getFullPathName()), false, true);
    ASSERT_TRUE (uris.contains ("http://other.invalid/plugins/amp")) << "the other plug-in is not seen";
    ASSERT_TRUE (uris.contains (Z47_LV2_URI)) << "no LV2 plug-in " << Z47_LV2_URI << " in " << bundle;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, Z47_LV2_URI);
    ASSERT_EQ (found.size(), 1);

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    // The built binary, not an installed copy of the same URI.
    if (auto* loaded = dlopen (Z47_LV2_BINARY, RTLD_LAZY | RTLD_NOLOAD))
        dlclose (loaded);
    else
        ADD_FAILURE() << Z47_LV2_BINARY << " was not loaded";

    juce::StringArray names;
    for (auto* p : plugin->getParameters())
        names.add (p->getName (64));
    EXPECT_FALSE (names.contains ("GR")) << "LV2 shows no gain-reduction parameter";
    EXPECT_TRUE (names.contains ("Threshold"));
    EXPECT_TRUE (names.contains ("Trim OUT"));
    const auto counts = processSomeBlocks (*plugin, 48000.0, 256);
    EXPECT_EQ (counts.allocations, 0u) << "the audio path through the LV2 build allocated";
    plugin.reset();
    other.deleteRecursively();
}

// What an LV2 host reads from the built bundle, as Debian's lv2info (lilv-utils) shows it.
TEST (HostedPlugin, Lv2MetadataNamesEveryPresetAndAMaintainerAddress)
{
    const auto lv2info = juce::File ("/usr/bin/lv2info");
    ASSERT_TRUE (lv2info.existsAsFile()) << "lv2info is missing: install lilv-utils";

    const auto* previous = std::getenv ("LV2_PATH");
    const std::string restore = previous != nullptr ? previous : "";
    setenv ("LV2_PATH", juce::File (Z47_LV2_BUNDLE).getParentDirectory().getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray { lv2info.getFullPathName(), Z47_LV2_URI });
    if (previous != nullptr)
        setenv ("LV2_PATH", restore.c_str(), 1);
    else
        unsetenv ("LV2_PATH");
    ASSERT_TRUE (started);
    const auto output = child.readAllProcessOutput();
    ASSERT_EQ (child.getExitCode(), 0u) << output;

    juce::StringArray lines;
    lines.addLines (output);
    const auto field = [&] (const juce::String& name) {
        for (const auto& line : lines)
            if (line.trimStart().startsWith (name + ":"))
                return line.fromFirstOccurrenceOf (":", false, false).trim();
        return juce::String();
    };
    ASSERT_EQ (field ("Name"), "Z47 Vorlaine") << output;

    // The maintainer's address is an e-mail address of the maker's own domain.
    const auto homepage = juce::URL (field ("Author Homepage"));
    const auto email = field ("Author Email");
    EXPECT_TRUE (email.startsWith ("mailto:")) << email;
    EXPECT_EQ (email.fromFirstOccurrenceOf ("@", false, false), homepage.getDomain()) << email;

    // Each preset is listed under "Presets:" by its label, one a line, up to the first empty line.
    const auto presets = lines.indexOf ("\tPresets: ");
    if (presets >= 0)
        for (int i = presets + 1; i < lines.size() && lines[i].isNotEmpty(); ++i)
        {
            const auto label = lines[i].trim();
            EXPECT_FALSE (label.isEmpty() || label.startsWith ("<")) << "a preset without a label:\n" << output;
        }
}

int main (int argc, char** argv)
{
    testenv::installTemporaryHome();
    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    testenv::removeTemporaryHome();
    return result;
}

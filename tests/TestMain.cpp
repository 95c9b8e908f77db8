#include "platform/Folders.h"
#include "presets/BankFolder.h"
#include "presets/PresetFile.h"
#include "processor/ParameterLayout.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/XErrors.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
// Every new processor loads the bank's Default. The test bank's Default holds the parameter
// defaults, so a test that constructs a processor starts from them; tests of the Default itself
// replace it (presettest::DefaultGuard).
void writeNeutralDefaultPreset()
{
    LoadedPresetRecord record;
    record.name = "Default";
    for (const auto& spec : params::table)
    {
        const juce::String id (spec.id);
        if (id == "infoDump" || id == "qv_z83_aax")
            continue;
        const juce::NormalisableRange<float> range (spec.start, spec.end, spec.interval, spec.skew, spec.symmetricSkew);
        record.values[id] = range.snapToLegalValue (spec.defaultValue);
    }
    if (! writePresetFile (getDefaultPresetFile(), record, nullptr))
        std::fprintf (stderr, "cannot write the test bank's Default\n");
}
} // namespace

int main (int argc, char** argv)
{
    // A copy started by a cross-process test runs its task in the parent's temporary home.
    if (int exitCode = 0; testchild::runIfChild (argc, argv, exitCode))
        return exitCode;

    testenv::installTemporaryHome();

    // Refuse to run when any folder the system would write to lies outside the temporary home.
    for (const auto& folder : { platform::sharedDocumentsFolder(), platform::applicationDataFolder(),
                                platform::productDocumentsFolder(), platform::productApplicationDataFolder() })
    {
        if (! testenv::isInsideTemporaryHome (folder.getFullPathName().toStdString()))
        {
            std::fprintf (stderr, "refusing to run: %s lies outside the temporary home\n",
                          folder.getFullPathName().toRawUTF8());
            return 2;
        }
    }

    testenv::ignoreXErrors();
    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        writeNeutralDefaultPreset();
        result = RUN_ALL_TESTS();
    }
    testenv::removeTemporaryHome();
    return result;
}

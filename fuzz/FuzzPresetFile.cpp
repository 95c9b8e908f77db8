// libFuzzer target: preset files through the reader.
#include "presets/PresetFile.h"
#include "presets/XmlNesting.h"
#include "support/TestEnvironment.h"

#include <cstdint>
#include <cstdlib>

namespace
{
juce::File scratchFile;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto home = testenv::installTemporaryHome();
    std::atexit (testenv::removeTemporaryHome);
    // One path serves every input, each overwriting the last.
    scratchFile = juce::File (juce::String (home)).getChildFile ("fuzz.Vorlainepreset");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    xmlNestingDepth (data, size);
    // A failed write could leave the previous input on disk, so the reader is not run on bytes
    // that differ from the ones libFuzzer holds for this run.
    if (! scratchFile.replaceWithData (data, size))
        return 0;
    LoadedPresetRecord record;
    readPresetFile (scratchFile, record);
    return 0;
}

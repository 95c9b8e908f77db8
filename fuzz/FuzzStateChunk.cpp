// libFuzzer target: host state chunks into a live processor, and the save that follows.
#include "processor/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>

namespace
{
juce::ScopedJuceInitialiser_GUI* framework = nullptr;
PluginProcessor* processor = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    testenv::installTemporaryHome();
    std::atexit (testenv::removeTemporaryHome);
    // Both live until the process ends: destroying them from exit handlers would race the
    // framework's own shutdown order.
    framework = new juce::ScopedJuceInitialiser_GUI();
    processor = new PluginProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    processor->setStateInformation (data, (int) juce::jmin (size, (size_t) 1 << 20));
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    return 0;
}

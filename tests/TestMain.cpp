#include "platform/Folders.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char** argv)
{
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

    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    testenv::removeTemporaryHome();
    return result;
}

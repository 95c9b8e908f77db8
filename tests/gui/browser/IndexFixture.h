#pragma once

#include "platform/Folders.h"
#include "presets/PresetFile.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// A bank tree in a fresh folder of the test home, removed afterwards, with preset files written
// straight into it (the preset writer refuses targets outside the real bank).
namespace banktest
{
struct FixtureBank
{
    FixtureBank()
        : root (platform::currentRoots().home.getChildFile (
            "bank-fixture-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        root.createDirectory();
    }
    ~FixtureBank() { root.deleteRecursively(); }
    FixtureBank (const FixtureBank&) = delete;
    FixtureBank& operator= (const FixtureBank&) = delete;

    // Not getChildFile, which reads a name beginning with "~" as a home folder.
    juce::File file (const juce::String& relative) const { return juce::File (root.getFullPathName() + "/" + relative); }

    // relative: "Folder/Sub/Name" without the extension.
    juce::File presetFile (const juce::String& relative) const { return file (relative + presetFileExtension); }

    juce::File addPreset (const juce::String& relative, const juce::String& note = {},
                          const juce::StringArray& tags = {}) const
    {
        LoadedPresetRecord record;
        record.name = relative.fromLastOccurrenceOf ("/", false, false);
        record.note = note;
        record.tags = tags;
        record.values["ratio"] = 4.0f;
        const auto target = presetFile (relative);
        target.getParentDirectory().createDirectory();
        const auto doc = buildPresetDocument (record, nullptr, false);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*doc, block);
        target.replaceWithData (block.getData(), block.getSize());
        return target;
    }

    juce::File addFile (const juce::String& relative, const juce::String& text = "x") const
    {
        const auto target = file (relative);
        target.getParentDirectory().createDirectory();
        target.replaceWithText (text);
        return target;
    }

    // File times have whole seconds on this platform.
    static void setTime (const juce::File& file, int64_t seconds)
    {
        file.setLastModificationTime (juce::Time (seconds * 1000));
    }

    juce::File root;
};

// Source texts are UTF-8.
inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

inline juce::String joined (const juce::StringArray& items) { return items.joinIntoString ("|"); }
} // namespace banktest

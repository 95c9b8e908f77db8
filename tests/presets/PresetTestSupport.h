/*
 * Gives the preset tests temporary folders inside and outside the bank, a guard for the bank's
 * Default preset, and builders for preset files. The folders and the guard clean up in their
 * destructors, so a test that returns early still restores the disk. File content is built in
 * steps: wrapDocument makes the XML, container frames it, and writeContainer stores it without
 * using the preset writer.
 */
#pragma once

#include "platform/Folders.h"
#include "presets/BankFolder.h"
#include "presets/PresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace presettest
{
// A fresh folder inside the bank, removed afterwards.
struct BankScratch
{
    BankScratch()
        : folder (getBankFolder().getChildFile ("scratch-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        folder.createDirectory();
    }
    ~BankScratch() { folder.deleteRecursively(); }
    juce::File folder;
};

// A fresh folder outside the bank (in the test home), removed afterwards.
struct OutsideScratch
{
    OutsideScratch()
        : folder (platform::currentRoots().home
                      .getChildFile ("z47-outside-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        folder.createDirectory();
    }
    ~OutsideScratch() { folder.deleteRecursively(); }
    juce::File folder;
};

// Keeps the bank's Default as it was: removes it for the test, puts the old one back afterwards.
struct DefaultGuard
{
    DefaultGuard()
    {
        const auto file = getDefaultPresetFile();
        // Saved before clear() deletes it; with no Default at the start, had stays false and none
        // is created afterwards.
        had = file.existsAsFile() && file.loadFileAsData (saved);
        clear();
    }
    ~DefaultGuard()
    {
        clear();
        if (had)
            getDefaultPresetFile().replaceWithData (saved.getData(), saved.getSize());
    }
    static void clear()
    {
        const auto file = getDefaultPresetFile();
        // Write protection goes first, as it can block deletion.
        file.setReadOnly (false);
        file.deleteRecursively();
    }
    bool had = false;
    juce::MemoryBlock saved;
};

inline juce::MemoryBlock container (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    // Counts UTF-8 bytes, not characters: "ab" gives 2 and a block of 11 bytes.
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    // Trims the block to the bytes written, since the stream may have reserved more.
    out.flush();
    return block;
}

inline bool writeContainer (const juce::File& file, const juce::String& xmlText)
{
    const auto block = container (xmlText);
    return file.replaceWithData (block.getData(), block.getSize());
}

inline juce::String wrapDocument (const juce::String& rootContent, const juce::String& root = "Vorlaine")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + " fmt=\"1\">" + rootContent + "</" + root + ">";
}
} // namespace presettest

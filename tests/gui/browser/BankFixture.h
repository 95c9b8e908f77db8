#pragma once

#include "presets/BankFolder.h"
#include "presets/PresetFile.h"
#include "presets/PresetTestSupport.h"
#include "presets/UserSettings.h"

#include <juce_core/juce_core.h>

#include <unistd.h>

// A bank for the browser tests: the test bank emptied but for its Default, then filled with the
// files a test asks for; emptied again afterwards, stars included.
namespace browsertest
{
inline juce::String presetXml (float ratio, const juce::String& note = {}, const juce::String& tags = {})
{
    juce::XmlElement root ("Vorlaine");
    root.setAttribute ("fmt", 1);
    auto* param = root.createNewChildElement ("PARAM");
    param->setAttribute ("id", "ratio");
    param->setAttribute ("value", (double) ratio);
    if (note.isNotEmpty())
    {
        auto* e = root.createNewChildElement ("EXTRA");
        e->setAttribute ("id", "qv_z47_presetnote");
        e->setAttribute ("value", note);
    }
    if (tags.isNotEmpty())
    {
        auto* e = root.createNewChildElement ("EXTRA");
        e->setAttribute ("id", "qv_z47_presettags");
        e->setAttribute ("value", tags);
    }
    return root.toString (juce::XmlElement::TextFormat().singleLine());
}

struct Bank
{
    Bank()
    {
        clear();
        saveFavourites ({});
    }
    ~Bank()
    {
        clear();
        saveFavourites ({});
        outside.deleteRecursively();
    }

    static juce::File root() { return juce::File (getBankFolderPath()); }

    static void clear()
    {
        const auto keep = getDefaultPresetFile();
        for (const auto& name : juce::File (getBankFolderPath()).findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            if (name != keep)
            {
                if (name.isSymbolicLink())
                    name.deleteFile();
                else
                    name.deleteRecursively (false);
            }
    }

    // A readable preset at a path below the bank ("Drums/Kick/Punch" adds the extension).
    juce::File preset (const juce::String& relative, float ratio = 2.0f, const juce::String& note = {},
                       const juce::String& tags = {}, const juce::String& extension = presetFileExtension)
    {
        const auto file = root().getChildFile (relative + extension);
        file.getParentDirectory().createDirectory();
        presettest::writeContainer (file, presetXml (ratio, note, tags));
        return file;
    }

    // A file with the preset extension that no reader accepts.
    juce::File broken (const juce::String& relative)
    {
        const auto file = root().getChildFile (relative + presetFileExtension);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("not a preset");
        return file;
    }

    juce::File folder (const juce::String& relative)
    {
        const auto f = root().getChildFile (relative);
        f.createDirectory();
        return f;
    }

    // A symbolic link at relative (below the bank) pointing at target.
    static bool link (const juce::String& relative, const juce::File& target)
    {
        const auto at = root().getChildFile (relative);
        return ::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
    }

    static void star (const juce::File& file)
    {
        juce::String sentence;
        if (! isFavourite (file))
            toggleFavourite (file, sentence);
    }

    juce::File outside = platform::currentRoots().home.getChildFile ("outside-bank");
};

// The file names of full paths, for readable expectations.
inline juce::StringArray names (const juce::StringArray& paths)
{
    juce::StringArray out;
    for (const auto& p : paths)
        out.add (juce::File (p).getFileName());
    return out;
}

// The paths below the bank, for readable expectations.
inline juce::StringArray relative (const juce::StringArray& paths)
{
    juce::StringArray out;
    for (const auto& p : paths)
        out.add (juce::File (p) == Bank::root() ? juce::String ("<bank>") : juce::File (p).getRelativePathFrom (Bank::root()));
    return out;
}
} // namespace browsertest

#pragma once

#include <juce_core/juce_core.h>

// Opening files, folders and web pages with the desktop's default application. xdg-open is
// spawned with an argument vector: a path or address is never seen by a shell.
namespace platform
{
// Starts the default application for a file, folder or URL. False when it could not be started.
bool openWithDefaultApplication (const juce::String& fileOrUrl);

// Shows a file in the file manager (opens its parent folder).
bool revealInFileManager (const juce::File& file);
} // namespace platform

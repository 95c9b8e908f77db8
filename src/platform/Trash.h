#pragma once

#include <juce_core/juce_core.h>

// The desktop's Trash, laid out as freedesktop.org desktops share it: the home trash
// "$XDG_DATA_HOME/Trash" for files on the home's file system, and a top-directory trash
// ("$topdir/.Trash/$uid" when an administrator made a sticky ".Trash", else "$topdir/.Trash-$uid")
// for files on another mounted file system. Every trashed entry gets "info/NAME.trashinfo" with
// its original path and the deletion date, so a file manager can put it back. Entries are moved
// by a rename that never replaces; nothing is ever copied or erased.
namespace platform
{
struct TrashOutcome
{
    bool moved = false;
    juce::File trashedEntry; // files/NAME inside the trash used
    juce::File infoFile;     // info/NAME.trashinfo
    juce::String reason;     // why not, when moved is false
};

// Moves a file, a folder (with everything in it) or a symbolic link to the Trash. A missing entry
// is refused, as is one for which no trash on its file system can be used.
TrashOutcome moveToTrash (const juce::File& entry);

// The home trash folder ($XDG_DATA_HOME/Trash); the empty file when there is no data home.
juce::File homeTrashFolder();

// Percent-encodes a path for the "Path=" line (bytes of UTF-8; "/" and unreserved characters kept).
juce::String encodeTrashPath (const juce::String& path);
} // namespace platform

#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// The file-system calls the preset store needs, with this platform's semantics spelled out:
// exclusive creation, renames that never replace, nanosecond modification times and write
// permission read from the mode bits (root ignores permissions, so access() cannot tell).
namespace platform
{
enum class EntryKind { none, file, folder, other };

// What is at the path, without following a symbolic link at the last component.
EntryKind entryKindNoFollow (const juce::File& file);

// What is at the path, following symbolic links.
EntryKind entryKind (const juce::File& file);

// Modification time in milliseconds since 1970 from the nanosecond time stamp (truncated);
// 0 when the file cannot be queried.
int64_t modificationTimeMs (const juce::File& file);

// Size in bytes; 0 when the file cannot be queried.
int64_t fileSize (const juce::File& file);

// True when the entry exists and none of its write permission bits is set.
bool isLocked (const juce::File& file);

// Clears nothing and sets the owner's write bit when no write bit is set.
bool makeOwnerWritable (const juce::File& file);

// Creates a new file that must not exist yet, writes all bytes, flushes them to the disk and
// closes it. False (and nothing left behind) on any failure, including an existing entry.
bool writeNewFile (const juce::File& file, const void* data, size_t size);

// Renames; fails when anything exists at the destination (never replaces).
bool renameNoReplace (const juce::File& from, const juce::File& to);

// Renames over the destination (an existing file is replaced atomically).
bool renameReplacing (const juce::File& from, const juce::File& to);

// The canonical path with every symbolic link resolved; empty when it cannot be resolved. For a
// path that does not exist yet, its deepest existing ancestor is resolved and the rest appended.
juce::String resolvedPath (const juce::File& file);

// True when file, with symbolic links resolved, lies strictly inside folder (resolved too).
bool resolvesInside (const juce::File& file, const juce::File& folder);

// Creates the folder and its missing parents. A level that another process creates at the same
// moment is no failure: the result is "" when the folder exists afterwards, else the system's
// reason for the level that could not be made.
juce::String createFolders (const juce::File& folder);

// An advisory lock (flock) on a file that writers replace by renaming a new file over it: the
// lock is taken on the file that the path names once it is held, so a waiter whose file was
// replaced meanwhile takes the new one. A missing file is created empty for the lock and removed
// again when it is still empty at the release. An entry that exists but cannot be opened for
// reading, or is not a regular file, is never locked. Waits up to waitMs for another holder.
class FileLock
{
public:
    FileLock (const juce::File& file, int waitMs);
    ~FileLock();
    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;

    bool isHeld() const noexcept { return fd >= 0; }

private:
    juce::String path;
    int fd = -1;
    bool created = false;
};

// The names of the entries of a folder (no "." or ".."); empty when it cannot be listed.
juce::StringArray listFolder (const juce::File& folder);
} // namespace platform

/*
 * Carries out file operations as direct POSIX calls and reports failure through return values. The
 * query functions each take a fresh stat of the path and keep nothing between calls, so an answer
 * can be outdated by the time the caller acts on it. Operations that must not race therefore leave
 * the decision to the kernel: exclusive opens, a rename that refuses an existing name, and flock.
 * The path functions build on the queries, following links or not as each case needs.
 */
#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
 // Headers may lack the flag; the rename below goes through syscall(), so it needs no library
 // wrapper either.
 #define RENAME_NOREPLACE (1 << 0)
#endif

namespace platform
{
namespace
{
EntryKind kindOf (const struct stat& st)
{
    if (S_ISREG (st.st_mode))
        return EntryKind::file;
    if (S_ISDIR (st.st_mode))
        return EntryKind::folder;
    return EntryKind::other;
}
} // namespace

EntryKind entryKindNoFollow (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat st {};
    if (path.isEmpty() || ::lstat (path.toRawUTF8(), &st) != 0)
        return EntryKind::none;
    return kindOf (st);
}

EntryKind entryKind (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat st {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &st) != 0)
        return EntryKind::none;
    return kindOf (st);
}

int64_t modificationTimeMs (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat st {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &st) != 0)
        return 0;
    // Both parts are cut to whole milliseconds: 5 s and 123999999 ns give 5123.
    return (int64_t) st.st_mtim.tv_sec * 1000 + (int64_t) (st.st_mtim.tv_nsec / 1000000);
}

// A result of 0 does not tell an empty file from a failed query; entryKind can separate the two.
int64_t fileSize (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat st {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &st) != 0)
        return 0;
    return (int64_t) st.st_size;
}

bool isLocked (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat st {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &st) != 0)
        return false;
    // One write bit of any class is enough to count as unlocked: 0444 is locked, 0464 is not.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool makeOwnerWritable (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat st {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &st) != 0)
        return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0)
        return true;
    // The mask drops the file type bits from st_mode and keeps the permission and special bits:
    // 0100444 becomes 0444, then 0644.
    return ::chmod (path.toRawUTF8(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool writeNewFile (const juce::File& file, const void* data, size_t size)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;

    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;

    bool ok = true;
    auto* bytes = static_cast<const char*> (data);
    size_t written = 0;
    // A write may take only part of the data, so the loop resumes at the offset reached. An
    // interrupted call is repeated, while a result of 0 counts as failure so that the loop cannot
    // spin. With size 0 the loop is skipped and an empty file is the successful result.
    while (ok && written < size)
    {
        const auto n = ::write (fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            written += (size_t) n;
    }

    if (ok && ::fsync (fd) != 0)
        ok = false;
    // Close runs even after a failed write, to release the descriptor, and its own error also
    // fails the whole operation.
    if (::close (fd) != 0)
        ok = false;

    // Reached only after the exclusive open succeeded, so a failure caused by an existing entry
    // never removes that entry.
    if (! ok)
        ::unlink (path.toRawUTF8());
    return ok;
}

bool renameNoReplace (const juce::File& from, const juce::File& to)
{
    const auto a = from.getFullPathName(), b = to.getFullPathName();
    if (a.isEmpty() || b.isEmpty())
        return false;

    if (::syscall (SYS_renameat2, AT_FDCWD, a.toRawUTF8(), AT_FDCWD, b.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;

    // Only these two errors mean that the flag is unsupported. Others, such as EEXIST or EXDEV,
    // are final, and errno stays set because moveToTrash reads it to word its reason.
    if (errno != EINVAL && errno != ENOSYS)
        return false;

    // File systems without the flag: a hard link fails on an existing name too. Folders cannot be
    // linked, and are not renamed without the flag.
    if (entryKindNoFollow (from) != EntryKind::file)
        return false;
    if (::link (a.toRawUTF8(), b.toRawUTF8()) != 0)
        return false;
    if (::unlink (a.toRawUTF8()) == 0)
        return true;
    // The old name could not go: take the new link back rather than leave two names.
    const int error = errno;
    ::unlink (b.toRawUTF8());
    // The unlink above may have changed errno; the caller should see why the old name could not be
    // removed.
    errno = error;
    return false;
}

bool renameReplacing (const juce::File& from, const juce::File& to)
{
    const auto a = from.getFullPathName(), b = to.getFullPathName();
    return a.isNotEmpty() && b.isNotEmpty() && ::rename (a.toRawUTF8(), b.toRawUTF8()) == 0;
}

juce::String resolvedPath (const juce::File& file)
{
    auto path = file.getFullPathName();
    if (path.isEmpty())
        return {};

    juce::String tail;
    auto current = file;
    // Climbs until realpath succeeds, collecting the missing names in tail. With /a/link pointing
    // to /b and nothing below it, /a/link/new/x.txt fails twice, tail grows to "new/x.txt", and
    // the result is /b/new/x.txt.
    for (int guard = 0; guard < 4096; ++guard)
    {
        char buffer[PATH_MAX];
        if (::realpath (current.getFullPathName().toRawUTF8(), buffer) != nullptr)
        {
            juce::String resolved = juce::CharPointer_UTF8 (buffer);
            // Trimming the slash keeps a resolved root "/" from giving "//name".
            return tail.isEmpty() ? resolved : resolved.trimCharactersAtEnd ("/") + "/" + tail;
        }

        const auto parent = current.getParentDirectory();
        if (parent == current)
            return {};
        // A link that cannot be resolved (dangling) must not be treated as a plain missing name.
        if (entryKindNoFollow (current) != EntryKind::none)
            return {};
        tail = tail.isEmpty() ? current.getFileName() : current.getFileName() + "/" + tail;
        current = parent;
    }
    return {};
}

bool resolvesInside (const juce::File& file, const juce::File& folder)
{
    const auto inner = resolvedPath (file);
    auto outer = resolvedPath (folder);
    if (inner.isEmpty() || outer.isEmpty())
        return false;
    // The closing slash makes the prefix end at a whole path component: "/bank/" matches "/bank/a"
    // but neither "/bank2/a" nor "/bank" itself.
    outer = outer.trimCharactersAtEnd ("/") + "/";
    return inner.startsWith (outer) && inner.length() > outer.length();
}

juce::String createFolders (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty())
        return "Cannot create parent directory";

    juce::Array<juce::File> missing;
    // Collects the missing levels from the deepest upwards, so the creation loop runs backwards:
    // for /a/b/c with only /a present, the list is c, b and b is made first. A link to a folder
    // counts as a folder here.
    for (auto level = folder; entryKind (level) != EntryKind::folder; level = level.getParentDirectory())
    {
        if (level.getParentDirectory() == level)
            return "Cannot create parent directory";
        missing.add (level);
    }

    for (int i = missing.size(); --i >= 0;)
    {
        const auto path = missing.getReference (i).getFullPathName().trimCharactersAtEnd ("/");
        if (::mkdir (path.toRawUTF8(), 0777) == 0)
            continue;
        const int error = errno;
        // EEXIST is accepted only for a folder; a plain file in the way is returned as an error.
        if (error == EEXIST && entryKind (missing.getReference (i)) == EntryKind::folder)
            continue;
        return juce::String (std::strerror (error));
    }
    return {};
}

namespace
{
bool sameFile (const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
} // namespace

// Every early return leaves fd at -1, which isHeld reports as not held. A waitMs of 0 still makes
// one full attempt, because the deadline is checked only after something has failed.
FileLock::FileLock (const juce::File& file, int waitMs) : path (file.getFullPathName())
{
    if (path.isEmpty() || waitMs < 0)
        return;

    const auto* name = path.toRawUTF8();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + waitMs;
    const auto timeLeft = [deadline] { return juce::Time::getMillisecondCounterHiRes() < deadline; };

    for (;;)
    {
        bool made = true;
        // The exclusive open tells whether this object made the file, which the destructor must
        // know before it may remove it.
        int f = ::open (name, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f < 0 && errno == EEXIST)
        {
            made = false;
            f = ::open (name, O_RDONLY | O_CLOEXEC);
            // A dangling link also gives ENOENT, but lstat still finds it, so the lock gives up
            // instead of retrying until the deadline.
            if (f < 0 && errno == ENOENT && entryKindNoFollow (file) == EntryKind::none && timeLeft())
                continue; // removed between the two calls
        }
        if (f < 0)
            return;

        struct stat held {};
        if (::fstat (f, &held) != 0 || ! S_ISREG (held.st_mode))
        {
            ::close (f);
            return;
        }

        // Polls without blocking, about every millisecond, since a blocking flock could not keep
        // to the deadline.
        while (::flock (f, LOCK_EX | LOCK_NB) != 0)
        {
            if ((errno != EWOULDBLOCK && errno != EINTR) || ! timeLeft())
            {
                ::close (f);
                return;
            }
            ::usleep (1000);
        }

        // A holder that renamed a new file over the path leaves this one behind: take the new one.
        struct stat named {};
        if (::stat (name, &named) == 0 && sameFile (held, named))
        {
            fd = f;
            created = made;
            return;
        }
        ::close (f);
        // The locked file is no longer the one at the path, so its lock protects nothing; start
        // over with a new open.
        if (! timeLeft())
            return;
    }
}

FileLock::~FileLock()
{
    if (fd < 0)
        return;
    // Removal happens before the close, while the lock is still held. A waiter that then gets the
    // lock on the removed file fails the comparison of path and descriptor in the constructor and
    // opens the path again.
    struct stat held {}, named {};
    if (created && ::fstat (fd, &held) == 0 && held.st_size == 0 && ::stat (path.toRawUTF8(), &named) == 0
        && sameFile (held, named))
        ::unlink (path.toRawUTF8());
    ::close (fd);
}

juce::StringArray listFolder (const juce::File& folder)
{
    juce::StringArray names;
    const auto path = folder.getFullPathName();
    if (path.isEmpty())
        return names;
    if (auto* dir = ::opendir (path.toRawUTF8()))
    {
        // Names are kept in the order readdir yields them, which is not sorted.
        while (auto* entry = ::readdir (dir))
        {
            const juce::String name = juce::CharPointer_UTF8 (entry->d_name);
            if (name != "." && name != "..")
                names.add (name);
        }
        ::closedir (dir);
    }
    return names;
}
} // namespace platform

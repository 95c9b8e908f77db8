#include "platform/Trash.h"

#include "platform/Files.h"
#include "platform/Folders.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
juce::String pathOf (const juce::File& f) { return f.getFullPathName(); }

bool lstatOf (const juce::String& path, struct stat& st)
{
    return path.isNotEmpty() && ::lstat (path.toRawUTF8(), &st) == 0;
}

// A real folder (no link) owned by the user, usable as a trash folder; made when missing.
bool ensurePrivateFolder (const juce::String& path)
{
    struct stat st {};
    if (! lstatOf (path, st))
    {
        if (errno != ENOENT || ::mkdir (path.toRawUTF8(), 0700) != 0)
            if (errno != EEXIST)
                return false;
        if (! lstatOf (path, st))
            return false;
    }
    return S_ISDIR (st.st_mode) && st.st_uid == ::getuid();
}

bool ensureTrashLayout (const juce::File& trash)
{
    return ensurePrivateFolder (pathOf (trash)) && ensurePrivateFolder (pathOf (trash.getChildFile ("files")))
        && ensurePrivateFolder (pathOf (trash.getChildFile ("info")));
}

// The device of the path, or of its deepest existing ancestor.
bool deviceOf (juce::File f, dev_t& device)
{
    for (int guard = 0; guard < 4096; ++guard)
    {
        struct stat st {};
        if (::stat (pathOf (f).toRawUTF8(), &st) == 0)
        {
            device = st.st_dev;
            return true;
        }
        const auto parent = f.getParentDirectory();
        if (parent == f)
            return false;
        f = parent;
    }
    return false;
}

// The mount point of the file system that holds the entry: the highest ancestor on its device.
juce::File topDirectoryOf (const juce::File& entry, dev_t device)
{
    auto top = entry.getParentDirectory();
    for (int guard = 0; guard < 4096; ++guard)
    {
        const auto parent = top.getParentDirectory();
        struct stat st {};
        if (parent == top || ::stat (pathOf (parent).toRawUTF8(), &st) != 0 || st.st_dev != device)
            return top;
        top = parent;
    }
    return top;
}

// "$topdir/.Trash/$uid" when the administrator's ".Trash" is a sticky folder (no link), else
// "$topdir/.Trash-$uid"; the empty file when neither can be used.
juce::File topDirectoryTrash (const juce::File& top)
{
    const auto uid = juce::String ((juce::int64) ::getuid());

    struct stat st {};
    const auto shared = top.getChildFile (".Trash");
    if (lstatOf (pathOf (shared), st) && S_ISDIR (st.st_mode) && (st.st_mode & S_ISVTX) != 0)
    {
        const auto mine = shared.getChildFile (uid);
        if (ensureTrashLayout (mine))
            return mine;
    }

    const auto own = top.getChildFile (".Trash-" + uid);
    if (ensureTrashLayout (own))
        return own;
    return {};
}

juce::String deletionDateNow()
{
    const auto now = std::time (nullptr);
    struct tm local {};
    ::localtime_r (&now, &local);
    char text[32] {};
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool writeAll (int fd, const char* data, size_t size)
{
    size_t written = 0;
    while (written < size)
    {
        const auto n = ::write (fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += (size_t) n;
    }
    return true;
}

// "name", then "name.2", "name.3"... before the extension of a file (a folder keeps no extension).
juce::String candidateName (const juce::String& fileName, bool isFolder, int n)
{
    if (n == 1)
        return fileName;
    const auto dot = isFolder ? -1 : fileName.lastIndexOfChar ('.');
    if (dot <= 0)
        return fileName + "." + juce::String (n);
    return fileName.substring (0, dot) + "." + juce::String (n) + fileName.substring (dot);
}
} // namespace

juce::File homeTrashFolder()
{
    const auto data = currentRoots().dataHome;
    if (pathOf (data).isEmpty())
        return {};
    return data.getChildFile ("Trash");
}

juce::String encodeTrashPath (const juce::String& path)
{
    static const char* const hex = "0123456789ABCDEF";
    juce::String out;
    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::strchr ("/-_.~!*'()", (char) c) != nullptr)
            out << (char) c;
        else
            out << '%' << hex[c >> 4] << hex[c & 15];
    }
    return out;
}

TrashOutcome moveToTrash (const juce::File& entry)
{
    TrashOutcome outcome;
    const auto source = pathOf (entry);

    struct stat st {};
    if (! lstatOf (source, st) || ! entry.isAbsolutePath (source))
    {
        outcome.reason = "it is not there any more";
        return outcome;
    }

    // The home trash serves the home's file system; a file elsewhere goes to the trash of its own.
    juce::File trash;
    juce::String recordedPath = source;
    const auto home = homeTrashFolder();
    dev_t homeDevice {};
    if (home != juce::File() && deviceOf (home, homeDevice) && homeDevice == st.st_dev)
    {
        // The home's own file system: its trash or none (never a top-directory one beside it).
        if (createFolders (home.getParentDirectory()).isEmpty() && ensureTrashLayout (home))
            trash = home;
    }
    else
    {
        const auto top = topDirectoryOf (entry, st.st_dev);
        trash = topDirectoryTrash (top);
        if (trash != juce::File())
            recordedPath = entry.getRelativePathFrom (top);
    }

    if (trash == juce::File())
    {
        outcome.reason = "no trash folder can be used on its disk";
        return outcome;
    }

    // Trashing the trash, or a folder that holds it, would move it into itself.
    if (trash == entry || trash.isAChildOf (entry))
    {
        outcome.reason = "it holds the trash folder itself";
        return outcome;
    }

    const auto info = juce::String ("[Trash Info]\nPath=") + encodeTrashPath (recordedPath)
                      + "\nDeletionDate=" + deletionDateNow() + "\n";
    const bool isFolder = S_ISDIR (st.st_mode);
    const auto fileName = entry.getFileName();

    for (int n = 1; n < 100000; ++n)
    {
        const auto name = candidateName (fileName, isFolder, n);
        const auto infoFile = trash.getChildFile ("info").getChildFile (name + ".trashinfo");
        const auto target = trash.getChildFile ("files").getChildFile (name);

        // The info file is created exclusively: it reserves the name.
        const int fd = ::open (pathOf (infoFile).toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            outcome.reason = juce::String ("the trash refused the write (") + juce::String (std::strerror (errno)) + ")";
            return outcome;
        }
        const bool written = writeAll (fd, info.toRawUTF8(), info.getNumBytesAsUTF8()) && ::fsync (fd) == 0;
        const bool closed = ::close (fd) == 0;
        if (! written || ! closed)
        {
            ::unlink (pathOf (infoFile).toRawUTF8());
            outcome.reason = "the trash refused the write";
            return outcome;
        }

        if (renameNoReplace (entry, target))
        {
            outcome.moved = true;
            outcome.trashedEntry = target;
            outcome.infoFile = infoFile;
            return outcome;
        }

        const int error = errno;
        ::unlink (pathOf (infoFile).toRawUTF8());
        // A stray entry without its info file holds the name; try the next one.
        if (entryKindNoFollow (target) != EntryKind::none)
            continue;
        outcome.reason = error == EXDEV ? juce::String ("the trash is on another disk")
                                        : juce::String ("the move was refused (") + juce::String (std::strerror (error)) + ")";
        return outcome;
    }

    outcome.reason = "the trash has no free name for it";
    return outcome;
}
} // namespace platform

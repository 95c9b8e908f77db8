#include "platform/Shell.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace platform
{
bool openWithDefaultApplication (const juce::String& fileOrUrl)
{
    if (fileOrUrl.isEmpty())
        return false;

    const auto target = fileOrUrl.toStdString();
    char program[] = "xdg-open";
    char* argv[] = { program, const_cast<char*> (target.c_str()), nullptr };

    pid_t pid = 0;
    if (posix_spawnp (&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;

    // xdg-open returns once the application has been handed the target; reap it off this thread.
    std::thread ([pid] { int status = 0; waitpid (pid, &status, 0); }).detach();
    return true;
}

bool revealInFileManager (const juce::File& file)
{
    const auto folder = file.isDirectory() ? file : file.getParentDirectory();
    return openWithDefaultApplication (folder.getFullPathName());
}
} // namespace platform

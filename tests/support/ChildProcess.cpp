/*
 * Runs registered tasks in fresh copies of the current executable, so that several processes do
 * their work at the same moment. The parent starts the children with a flag, a task name and a
 * pipe to wait on, releases them together by closing the pipe, and collects their exit codes. In a
 * child, main must call runIfChild early; it finds the task, drops privileges if asked, waits at
 * the gate and runs it.
 */
#include "support/ChildProcess.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testchild
{
namespace
{
const char* const childFlag = "--z47-child";
const char* const gateVariable = "Z47_CHILD_GATE_FD";
const char* const uidVariable = "Z47_CHILD_UID";
const char* const gidVariable = "Z47_CHILD_GID";

// A static inside a function is created on first use, so Registration objects in other source
// files can add tasks during static initialisation, whatever the order.
std::map<std::string, Task>& tasks()
{
    static std::map<std::string, Task> registered;
    return registered;
}

// A changed name is left out of the inherited entries, so it does not occur twice.
std::vector<std::string> environmentWith (const std::map<std::string, std::string>& changes)
{
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('='));
        if (changes.count (name) == 0)
            entries.push_back (entry);
    }
    for (const auto& [name, value] : changes)
        entries.push_back (name + "=" + value);
    return entries;
}

// The pointers lead into texts, which must stay alive and unmodified until the spawn call returns.
// The closing null ends the array.
std::vector<char*> pointersTo (std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back (text.data());
    pointers.push_back (nullptr);
    return pointers;
}

// Drops to the uid and gid the parent asked for, before anything else runs.
bool dropPrivilegesIfAsked()
{
    const char* uid = std::getenv (uidVariable);
    const char* gid = std::getenv (gidVariable);
    if (uid == nullptr || gid == nullptr)
        return true;
    const auto g = (gid_t) std::strtoul (gid, nullptr, 10);
    const auto u = (uid_t) std::strtoul (uid, nullptr, 10);
    // Groups go first, because after setuid the process may no longer change them.
    return ::setgroups (0, nullptr) == 0 && ::setgid (g) == 0 && ::setuid (u) == 0 && ::getuid() == u;
}
} // namespace

namespace
{
void waitAtGate()
{
    const char* fd = std::getenv (gateVariable);
    if (fd == nullptr)
        return;
    const int gate = std::atoi (fd);
    char byte = 0;
    // No byte is ever written; read returns 0 once the last write end is closed. A signal merely
    // restarts the wait.
    while (::read (gate, &byte, 1) < 0 && errno == EINTR)
    {
    }
    ::close (gate);
}

std::vector<int> start (const char* task, const std::vector<Child>& children, const std::map<std::string, std::string>& extra)
{
    std::vector<int> codes (children.size(), -1);
    // The write end is marked close-on-exec; a child that inherited it would keep its own gate
    // shut forever.
    int gate[2];
    if (::pipe (gate) != 0)
        return codes;
    ::fcntl (gate[1], F_SETFD, FD_CLOEXEC);

    std::vector<pid_t> pids (children.size(), -1);
    for (size_t i = 0; i < children.size(); ++i)
    {
        std::vector<std::string> args { "/proc/self/exe", childFlag, task };
        args.insert (args.end(), children[i].args.begin(), children[i].args.end());
        auto changes = children[i].environment;
        changes[gateVariable] = std::to_string (gate[0]);
        changes.insert (extra.begin(), extra.end());
        auto environment = environmentWith (changes);

        auto argPointers = pointersTo (args);
        auto environmentPointers = pointersTo (environment);
        pid_t pid = -1;
        if (::posix_spawn (&pid, "/proc/self/exe", nullptr, nullptr, argPointers.data(), environmentPointers.data()) == 0)
            pids[i] = pid;
    }

    ::close (gate[0]);
    ::close (gate[1]); // every child's read returns now

    // A child that could not be started or was killed by a signal keeps the code -1.
    for (size_t i = 0; i < pids.size(); ++i)
    {
        int status = 0;
        if (pids[i] > 0 && ::waitpid (pids[i], &status, 0) == pids[i] && WIFEXITED (status))
            codes[i] = WEXITSTATUS (status);
    }
    return codes;
}
} // namespace

Registration::Registration (const char* name, Task task) { tasks()[name] = task; }

bool runIfChild (int argc, char** argv, int& exitCode)
{
    if (argc < 3 || std::strcmp (argv[1], childFlag) != 0)
        return false;

    const auto found = tasks().find (argv[2]);
    if (found == tasks().end() || ! dropPrivilegesIfAsked())
    {
        exitCode = 125;
        return true;
    }
    // Set up before the gate, so start-up time does not spread the children apart.
    juce::ScopedJuceInitialiser_GUI juce;
    waitAtGate();
    exitCode = found->second (std::vector<std::string> (argv + 3, argv + argc));
    return true;
}

std::vector<int> runTogether (const char* task, const std::vector<Child>& children)
{
    return start (task, children, {});
}

std::vector<int> runTogetherAs (const char* task, const std::vector<Child>& children, unsigned uid, unsigned gid)
{
    return start (task, children, { { uidVariable, std::to_string (uid) }, { gidVariable, std::to_string (gid) } });
}
} // namespace testchild

#pragma once

#include <map>
#include <string>
#include <vector>

// Cross-process tests: the test program starts copies of itself that run one named task instead
// of the tests. The copies inherit the environment (so the same temporary home) with the given
// changes, and wait at a shared gate until all of them are running, so that they start together.
namespace testchild
{
// A task gets its arguments and returns the child's exit code.
using Task = int (*) (const std::vector<std::string>& args);

struct Registration
{
    Registration (const char* name, Task task);
};

// In main, before anything else: when the program was started as a child, brings the framework
// up, waits at the gate, runs its task and returns true with the task's exit code in exitCode.
bool runIfChild (int argc, char** argv, int& exitCode);

struct Child
{
    std::vector<std::string> args;
    std::map<std::string, std::string> environment; // set (or replaced) in the child's environment
};

// Starts every child on the task, opens the gate once all are started, and waits for them all.
// Returns their exit codes in order; -1 for a child that could not be started or did not exit.
std::vector<int> runTogether (const char* task, const std::vector<Child>& children);

// Starts the child as uid and gid (the caller must be root); otherwise as runTogether.
std::vector<int> runTogetherAs (const char* task, const std::vector<Child>& children, unsigned uid, unsigned gid);
} // namespace testchild

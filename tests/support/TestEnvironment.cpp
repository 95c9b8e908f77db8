/*
 * Gives the test program a throwaway home folder, tells whether a path lies in it and deletes it
 * at the end. All three steps share the path kept in root(), which stays empty until installation
 * succeeds.
 */
#include "support/TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testenv
{
namespace
{
std::string& root()
{
    static std::string path;
    return path;
}
} // namespace

std::string installTemporaryHome()
{
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "z47-tests-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot make a temporary home");
    root() = pattern;

    const auto set = [] (const char* name, const std::string& value) {
        std::filesystem::create_directories (value);
        setenv (name, value.c_str(), 1);
    };
    set ("HOME", pattern);
    set ("XDG_DATA_HOME", pattern + "/data");
    set ("XDG_CONFIG_HOME", pattern + "/config");
    set ("XDG_CACHE_HOME", pattern + "/cache");
    set ("XDG_STATE_HOME", pattern + "/state");
    set ("XDG_RUNTIME_DIR", pattern + "/runtime");
    std::filesystem::permissions (pattern + "/runtime", std::filesystem::perms::owner_all);
    return pattern;
}

bool isInsideTemporaryHome (const std::string& path)
{
    if (root().empty())
        return false;
    // The closing slash keeps a sibling such as /tmp/ab from matching /tmp/a; the home folder
    // itself does not count as inside.
    const auto base = std::filesystem::weakly_canonical (root()).string() + "/";
    const auto full = std::filesystem::weakly_canonical (path).string();
    return full.rfind (base, 0) == 0;
}

void removeTemporaryHome()
{
    if (! root().empty() && std::getenv ("Z47_KEEP_TEST_HOME") == nullptr)
    {
        std::error_code ignored;
        std::filesystem::remove_all (root(), ignored);
    }
}
} // namespace testenv

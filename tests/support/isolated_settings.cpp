// Linked into every test executable: before main() runs, the settings store is pointed at a
// fresh private folder, so a test started by hand (not through CTest) can never read or clear
// the user's real settings file. The folder is removed when the process exits.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

std::string &config_dir()
{
    static std::string dir;
    return dir;
}

void remove_config_dir()
{
    if (config_dir().empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(config_dir(), ec);
}

[[maybe_unused]] const bool isolated = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnock-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();  // never fall back to the real settings
    config_dir() = pattern;
    ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::atexit(remove_config_dir);
    return true;
}();

}  // namespace

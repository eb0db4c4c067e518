/*
 * Finds the user's folders from environment variables first, with the passwd entry and fixed paths
 * as fallbacks, and the executable through /proc.
 */
#include <pwd.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "platform/environment.hpp"
#include "platform/folders.hpp"
#include "util/text.hpp"

namespace orvanta::platform {

namespace fs = std::filesystem;

fs::path home_folder() {
    const std::string home = env_or_empty("HOME");
    if (!home.empty()) return text::to_path(home);
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    // getpwuid_r also returns 0 when the user has no entry; only a null result tells. The strings
    // point into buffer, so the path is built while it lives.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return text::to_path(result->pw_dir);
    return fs::path("/");
}

fs::path local_data_folder() {
    const std::string local = env_or_empty("LOCALAPPDATA");
    if (!local.empty()) return text::to_path(local);
    const std::string xdg = env_or_empty("XDG_DATA_HOME");
    // A relative value is skipped: "data" would depend on the current directory.
    if (!xdg.empty() && text::to_path(xdg).is_absolute()) return text::to_path(xdg);
    return home_folder() / ".local" / "share";
}

fs::path executable_path() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe;
}

}  // namespace orvanta::platform

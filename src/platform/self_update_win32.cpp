/*
 * Tells an installed build from a development run by the folders beside the executable, and
 * reports the process id.
 */
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "platform/folders.hpp"
#include "platform/self_update.hpp"

namespace orvanta::platform {

namespace fs = std::filesystem;

bool is_installed_build() {
    const fs::path executable = executable_path();
    if (executable.empty()) return false;
    const fs::path folder = executable.parent_path();
    // With an error_code, a folder that is missing or can't be read counts as false instead of
    // throwing.
    std::error_code ec;
    return fs::is_directory(folder / L"tools", ec) || fs::is_directory(folder / L"assets", ec);
}

long current_process_id() {
    return static_cast<long>(GetCurrentProcessId());
}

}  // namespace orvanta::platform

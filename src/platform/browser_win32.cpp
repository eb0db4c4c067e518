// Verification browser locations on Windows: Microsoft Edge in the machine-wide and per-user
// installation folders.
#include "platform/browser.hpp"

#include <string>

#include "platform/environment.hpp"
#include "util/text.hpp"

namespace orvanta::platform {

std::vector<std::filesystem::path> verification_browser_candidates() {
    const std::filesystem::path edge =
        std::filesystem::path("Microsoft") / "Edge" / "Application" / "msedge.exe";
    std::vector<std::filesystem::path> candidates;
    const auto program_files_x86 = get_env("PROGRAMFILES(X86)");
    const auto program_files = get_env("PROGRAMFILES");
    candidates.push_back(text::to_path(program_files_x86.value_or("C:\\Program Files (x86)")) / edge);
    candidates.push_back(text::to_path(program_files.value_or("C:\\Program Files")) / edge);
    // Without LOCALAPPDATA the per-user candidate would be a path relative to whatever folder we were
    // started in, so it is left out rather than run from there.
    const std::string local = env_or_empty("LOCALAPPDATA");
    if (!local.empty()) candidates.push_back(text::to_path(local) / edge);
    return candidates;
}

}  // namespace orvanta::platform

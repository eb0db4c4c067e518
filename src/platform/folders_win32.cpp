/*
 * Finds the user's folders from environment variables with fixed fallbacks, and asks Windows for
 * the executable's path.
 */
#include <windows.h>

#include <vector>

#include "platform/environment.hpp"
#include "platform/folders.hpp"
#include "platform/win32_text.hpp"

namespace orvanta::platform {

namespace fs = std::filesystem;

fs::path home_folder() {
    const std::string profile = env_or_empty("USERPROFILE");
    if (!profile.empty()) return fs::path(win32::widen(profile));
    const std::string drive = env_or_empty("HOMEDRIVE");
    const std::string path = env_or_empty("HOMEPATH");
    // HOMEPATH carries no drive: "C:" and "\Users\me" join to "C:\Users\me". An empty drive still
    // leaves a path, rooted on the current drive.
    if (!path.empty()) return fs::path(win32::widen(drive + path));
    return fs::path(L"C:\\");
}

fs::path local_data_folder() {
    const std::string local = env_or_empty("LOCALAPPDATA");
    if (!local.empty()) return fs::path(win32::widen(local));
    return home_folder() / L"AppData" / L"Local";
}

fs::path executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut off, so the buffer doubles
        // (260, 520, ...) until the path fits with room to spare.
        if (n < buffer.size()) {
            std::error_code ec;
            fs::path exe(std::wstring(buffer.data(), n));
            fs::path resolved = fs::canonical(exe, ec);
            // When links cannot be resolved, the path as Windows reported it is still returned.
            return ec ? exe : resolved;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace orvanta::platform

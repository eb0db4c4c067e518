/*
 * Reads environment variables through the wide Windows API, converting names and values at the
 * boundary.
 */
#include <windows.h>

#include <vector>

#include "platform/environment.hpp"
#include "platform/win32_text.hpp"

namespace orvanta::platform {

std::optional<std::string> get_env(std::string_view name) {
    const std::wstring key = win32::widen(name);
    // A size of 0 is ambiguous, so a stale error code must not decide between unset and empty.
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    // The size counts the terminating null, the second call's result does not: "abc" gives 4, then
    // 3.
    std::vector<wchar_t> buffer(size);
    const DWORD written = GetEnvironmentVariableW(key.c_str(), buffer.data(), size);
    if (written == 0 || written >= size) return std::string();
    return win32::narrow(std::wstring_view(buffer.data(), written));
}

std::string env_or_empty(std::string_view name) {
    return get_env(name).value_or(std::string());
}

}  // namespace orvanta::platform

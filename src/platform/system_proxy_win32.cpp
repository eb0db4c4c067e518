/*
 * Reads the current user's proxy switch and, if it is on, the proxy text from the registry,
 * converted to UTF-8. A step that fails leaves the result empty.
 */
#include <windows.h>

#include <vector>

#include "platform/system_proxy.hpp"
#include "platform/win32_text.hpp"

namespace orvanta::platform {

std::string internet_settings_proxy_server() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                      0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::string result;
    DWORD type = 0;
    DWORD enable = 0;
    DWORD size = sizeof enable;
    const LONG rc =
        RegQueryValueExW(key, L"ProxyEnable", nullptr, &type, reinterpret_cast<BYTE*>(&enable), &size);
    if (rc == ERROR_SUCCESS && (type == REG_DWORD || type == REG_QWORD) && enable != 0) {
        DWORD bytes = 0;
        // Passing no buffer asks only for the type and the size in bytes.
        if (RegQueryValueExW(key, L"ProxyServer", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0) {
            // The size is in bytes, not characters: 20 bytes give 10 + 1 elements. The extra zero
            // ends the text if the stored value has no terminator.
            std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
            if (RegQueryValueExW(key, L"ProxyServer", nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(buffer.data()), &bytes) == ERROR_SUCCESS)
                result = win32::narrow(std::wstring(buffer.data()));
        }
    }
    RegCloseKey(key);
    return result;
}

}  // namespace orvanta::platform

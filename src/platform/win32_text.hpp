// UTF-8 <-> UTF-16 conversion for the Windows implementations only.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <string_view>

namespace orvanta::platform::win32 {

inline std::wstring widen(std::string_view utf8) {
    // The Windows call treats a length of 0 as an error, so empty text is answered before it.
    if (utf8.empty()) return {};
    // The first call only measures. With an explicit length no terminator is counted, so the
    // string gets exactly the converted text.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

inline std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    // Measures first, then converts, as widen() does: one UTF-16 unit "é" needs n = 2 bytes. A
    // failed measurement returns empty text.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

}  // namespace orvanta::platform::win32
#endif

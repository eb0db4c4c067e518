// The Windows per-user Internet Settings proxy (HKCU ... Internet Settings, ProxyEnable / ProxyServer).
#pragma once

#include <string>

namespace orvanta::platform {

// The raw "ProxyServer" text when "ProxyEnable" is non-zero; the empty text when the proxy is off,
// the values are missing or unreadable, and always on systems other than Windows.
std::string internet_settings_proxy_server();

}  // namespace orvanta::platform

// Which proxy the downloader tool gets for YouTube: the manual one, else the Windows system proxy, else
// the proxy environment variables, skipping a loopback proxy whose port does not answer.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace orvanta {

inline constexpr std::chrono::milliseconds PROXY_PROBE_TIMEOUT{350};

// Trimmed, with "http://" put in front when there is no "://". Throws InputError with
// "代理地址格式不正确。" (scheme or host) or "代理端口不正确。" (port). Empty input gives "".
std::string normalize_proxy(std::string_view value);

// The address chosen from a Windows "ProxyServer" text ("host:port" or "http=...;https=...;socks=...").
std::string _proxy_from_windows_value(std::string_view value);

// The enabled Windows system proxy, or "" (never fails; always "" on other systems).
std::string windows_proxy();

// The first valid value of HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy, ALL_PROXY, all_proxy.
std::string environment_proxy();

// True only for a proxy on a loopback host whose port refuses or does not answer within 0.35 s.
bool proxy_is_dead(std::string_view proxy);

}  // namespace orvanta

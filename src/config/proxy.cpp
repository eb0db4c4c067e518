/*
 * Brings proxy addresses from the settings, the Windows system and the environment into one form
 * and picks the one to use. The readers of these sources turn an InputError from normalize_proxy
 * into "", so a bad value only takes its own source out of the choice; set_proxy passes the error
 * on to its caller. effective_proxy_source takes the first non-empty address, manual before system
 * before environment, that proxy_is_dead does not rule out. That check may probe a local port, so
 * asking for the proxy can take up to the probe timeout for each candidate.
 */
#include "config/proxy.hpp"

#include <array>
#include <map>
#include <tuple>

#include "config/settings_store.hpp"
#include "net/tcp.hpp"
#include "platform/environment.hpp"
#include "platform/system_proxy.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace {

constexpr std::array<std::string_view, 5> PROXY_SCHEMES = {"http", "https", "socks4", "socks5", "socks5h"};
// The order is the precedence: environment_proxy returns the first usable value.
constexpr std::array<std::string_view, 6> PROXY_VARIABLES = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                                             "http_proxy",  "ALL_PROXY",   "all_proxy"};
constexpr std::array<std::string_view, 3> LOOPBACK_HOSTS = {"localhost", "127.0.0.1", "::1"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view value) {
    for (auto item : list)
        if (item == value) return true;
    return false;
}

}  // namespace

std::string normalize_proxy(std::string_view value) {
    std::string proxy = text::trim(value);
    if (proxy.empty()) return {};
    if (!text::contains(proxy, "://")) proxy = "http://" + proxy;
    const url::Parts parts = url::split(proxy);
    if (parts.bad_ipv6 || !one_of(PROXY_SCHEMES, parts.scheme) || parts.hostname.empty())
        throw InputError(text::translate("Settings", "代理地址格式不正确。"));
    // A missing port is accepted; only one that is present but cannot be read as a port number is
    // refused.
    if (parts.port && !url::port_number(parts))
        throw InputError(text::translate("Settings", "代理端口不正确。"));
    return proxy;
}

std::string _proxy_from_windows_value(std::string_view value) {
    const std::string setting = text::trim(value);
    if (setting.empty()) return {};
    if (!text::contains(setting, ";") && !text::contains(setting, "=")) return normalize_proxy(setting);
    std::map<std::string, std::string> entries;
    for (const std::string& piece : text::split(setting, ";")) {
        const std::size_t eq = piece.find('=');
        if (eq == std::string::npos) continue;
        entries[text::lower(text::trim(piece.substr(0, eq)))] = text::trim(piece.substr(eq + 1));
    }
    for (const char* name : {"https", "http"}) {
        const auto it = entries.find(name);
        if (it != entries.end() && !it->second.empty()) return normalize_proxy(it->second);
    }
    const auto socks = entries.find("socks");
    if (socks != entries.end() && !socks->second.empty())
        return text::contains(socks->second, "://") ? socks->second : "socks5://" + socks->second;
    return {};
}

std::string windows_proxy() {
    try {
        return _proxy_from_windows_value(platform::internet_settings_proxy_server());
    } catch (const InputError&) {
        return {};
    }
}

std::string environment_proxy() {
    for (std::string_view name : PROXY_VARIABLES) {
        const std::string value = platform::env_or_empty(name);
        if (value.empty()) continue;
        try {
            return normalize_proxy(value);
        } catch (const InputError&) {
            // An unusable variable does not hide the next one.
        }
    }
    return {};
}

// False means "not known to be dead". A proxy on another host or one without a port is not probed
// at all, so only an unanswered probe of a loopback port removes a candidate.
bool proxy_is_dead(std::string_view proxy) {
    if (proxy.empty()) return false;
    const url::Parts parts = url::split(proxy);
    if (!one_of(LOOPBACK_HOSTS, parts.hostname) || !parts.port) return false;
    // A port we cannot read (an unvalidated "socks" entry) cannot be probed; let the tool try it.
    const auto port = url::port_number(parts);
    if (!port || *port == 0) return false;
    return !net::tcp_probe(parts.hostname, *port, PROXY_PROBE_TIMEOUT);
}

// A stored address that is no longer valid, for example after an edit of the file by hand, counts
// as no manual proxy.
std::string SettingsStore::configured_proxy() {
    const Json settings = load();
    try {
        return normalize_proxy(json::text_of(settings, "youtube_proxy"));
    } catch (const InputError&) {
        return {};
    }
}

// Normalises before it takes the lock, so a bad address throws with the file untouched. An empty
// address removes the member instead of storing "".
std::string SettingsStore::set_proxy(std::string_view value) {
    const std::string proxy = normalize_proxy(text::trim(value));
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    if (proxy.empty())
        settings.erase("youtube_proxy");
    else
        settings["youtube_proxy"] = proxy;
    save(settings);
    return proxy;
}

std::pair<std::string, ProxySource> SettingsStore::effective_proxy_source() {
    const std::string manual = configured_proxy();
    const std::string system = windows_proxy();
    const std::string environment = environment_proxy();
    const std::pair<const std::string*, ProxySource> candidates[] = {
        {&manual, ProxySource::manual},
        {&system, ProxySource::system},
        {&environment, ProxySource::environment}};
    for (const auto& [proxy, source] : candidates)
        if (!proxy->empty() && !proxy_is_dead(*proxy)) return {*proxy, source};
    return {std::string(), ProxySource::none};
}

std::pair<std::string, std::string> SettingsStore::effective_proxy() {
    auto [proxy, source] = effective_proxy_source();
    return {std::move(proxy), std::string(enum_text(PROXY_SOURCE_TEXTS, source))};
}

ProxyStatus SettingsStore::proxy_status() {
    ProxyStatus status;
    std::tie(status.effective, status.source) = effective_proxy_source();
    status.configured = configured_proxy();
    status.system = windows_proxy();
    // A manual proxy that is set but is not the effective one was passed over by the choice above.
    status.configured_unavailable = !status.configured.empty() && status.configured != status.effective;
    // With a manual proxy in use the system one was not tried, so nothing is reported about it. A
    // source of environment or none means that it was tried and passed over.
    status.system_unavailable = !status.system.empty() && status.source != ProxySource::system &&
                                status.source != ProxySource::manual;
    return status;
}

}  // namespace orvanta

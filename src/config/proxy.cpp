#include "config/proxy.hpp"

#include <array>
#include <map>

#include "config/settings_store.hpp"
#include "net/tcp.hpp"
#include "platform/environment.hpp"
#include "platform/system_proxy.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta {

namespace {

constexpr std::array<std::string_view, 5> PROXY_SCHEMES = {"http", "https", "socks4", "socks5", "socks5h"};
constexpr std::array<std::string_view, 6> PROXY_VARIABLES = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                                             "http_proxy",  "ALL_PROXY",   "all_proxy"};
constexpr std::array<std::string_view, 3> LOOPBACK_HOSTS = {"localhost", "127.0.0.1", "::1"};

bool is_ascii_digits(std::string_view value) {
    if (value.empty()) return false;
    for (char c : value)
        if (c < '0' || c > '9') return false;
    return true;
}

// The port as a number, nullopt when it is not a whole number from 0 to 65535.
std::optional<int> port_number(std::string_view text) {
    if (!is_ascii_digits(text)) return std::nullopt;
    std::string_view digits = text;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 5) return std::nullopt;
    const int port = std::stoi(std::string(digits));
    if (port > 65535) return std::nullopt;
    return port;
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view value) {
    for (auto item : list)
        if (item == value) return true;
    return false;
}

}  // namespace

std::optional<ProxyAddress> split_proxy_address(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    ProxyAddress out;
    out.scheme = text::ascii_lower(address.substr(0, colon));
    std::string_view rest = address.substr(colon + 1);
    if (!rest.starts_with("//")) return out;  // no authority part: no host
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/?#");
    std::string_view netloc = rest.substr(0, end);
    const std::size_t at = netloc.rfind('@');
    if (at != std::string_view::npos) netloc.remove_prefix(at + 1);
    std::string_view host;
    std::string_view port;
    if (netloc.starts_with("[")) {
        const std::size_t close = netloc.find(']');
        if (close == std::string_view::npos) return std::nullopt;  // an unclosed IPv6 literal
        host = netloc.substr(1, close - 1);
        std::string_view after = netloc.substr(close + 1);
        const std::size_t c = after.find(':');
        if (c != std::string_view::npos) port = after.substr(c + 1);
    } else {
        const std::size_t c = netloc.find(':');
        host = netloc.substr(0, c);
        if (c != std::string_view::npos) port = netloc.substr(c + 1);
    }
    out.host = text::lower(host);
    if (!port.empty()) out.port_text = std::string(port);
    return out;
}

std::string normalize_proxy(std::string_view value) {
    std::string proxy = text::trim(value);
    if (proxy.empty()) return {};
    if (!text::contains(proxy, "://")) proxy = "http://" + proxy;
    const auto parts = split_proxy_address(proxy);
    if (!parts || !one_of(PROXY_SCHEMES, parts->scheme) || parts->host.empty())
        throw InputError("代理地址格式不正确。");
    if (parts->port_text && !port_number(*parts->port_text)) throw InputError("代理端口不正确。");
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

bool proxy_is_dead(std::string_view proxy) {
    if (proxy.empty()) return false;
    const auto parts = split_proxy_address(proxy);
    if (!parts || !one_of(LOOPBACK_HOSTS, parts->host) || !parts->port_text) return false;
    // A port we cannot read (an unvalidated "socks" entry) cannot be probed; let the tool try it.
    const auto port = port_number(*parts->port_text);
    if (!port || *port == 0) return false;
    return !net::tcp_probe(parts->host, *port, PROXY_PROBE_TIMEOUT);
}

std::string SettingsStore::configured_proxy() {
    const Json settings = load();
    try {
        return normalize_proxy(json::text_of(settings, "youtube_proxy"));
    } catch (const InputError&) {
        return {};
    }
}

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

std::pair<std::string, std::string> SettingsStore::effective_proxy() {
    const std::string manual = configured_proxy();
    const std::string system = windows_proxy();
    const std::string environment = environment_proxy();
    const std::pair<const std::string*, const char*> candidates[] = {
        {&manual, "manual"}, {&system, "system"}, {&environment, "environment"}};
    for (const auto& [proxy, source] : candidates)
        if (!proxy->empty() && !proxy_is_dead(*proxy)) return {*proxy, source};
    return {std::string(), "none"};
}

Json SettingsStore::proxy_payload() {
    const auto [effective, source] = effective_proxy();
    const std::string manual = configured_proxy();
    const std::string system = windows_proxy();
    Json status = Json::object();
    status["configured"] = manual;
    status["effective"] = effective;
    status["source"] = source;
    status["system"] = system;
    status["configuredUnavailable"] = !manual.empty() && manual != effective;
    status["systemUnavailable"] = !system.empty() && source != "system" && source != "manual";
    return status;
}

}  // namespace orvanta

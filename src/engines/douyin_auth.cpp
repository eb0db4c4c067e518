// Douyin verification through a browser of the user's: starting or reusing it, and taking over the
// Douyin cookies it collected.
#include "engines/douyin_auth.hpp"

#include <algorithm>
#include <map>

#include "config/identity.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/devtools.hpp"
#include "engines/input.hpp"
#include "net/tcp.hpp"
#include "platform/browser.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {}  // namespace

DouyinBrowserAuth::DouyinBrowserAuth(SettingsStore& settings)
    : browser_candidates(platform::verification_browser_candidates()),
      profile_folder(paths().runtime_root / "douyin-browser"),
      port_file(paths().runtime_root / "douyin-browser-port.txt"),
      _settings(settings),
      _browser(profile_folder, port_file) {}

DouyinStatus DouyinBrowserAuth::status_record(bool open) {
    const std::optional<DouyinAuth> auth = _settings.douyin_auth();
    DouyinStatus status;
    status.verified = !login_cookie_of(auth).empty();
    if (auth && auth->names) status.names = *auth->names;
    status.saved = auth ? auth->saved : std::nullopt;
    status.browser_open = open;
    return status;
}

DouyinStatus DouyinBrowserAuth::status() {
    return status_record(_browser.is_open());
}

DouyinStatus DouyinBrowserAuth::start(std::string_view raw_url, bool headless) {
    std::string target(DOUYIN_HOME_URL);
    if (!text::trim(raw_url).empty()) {
        try {
            target = _normalize_video_input("douyin", raw_url);
        } catch (const InputError&) {
            // Not a Douyin link: the home page is as good a place as any for the check.
        }
    }
    const auto opened = [this] {
        DouyinStatus status = status_record(true);
        status.opened = true;
        return status;
    };

    if (_browser.open_tab(target)) return opened();
    BrowserLaunch launch;
    launch.executable = _edge_path();
    launch.start_timeout = start_timeout;
    launch.extra_arguments = extra_arguments;
    launch.headless = headless;
    if (_browser.launch(target, launch)) return opened();
    throw AppError(text::translate("Douyin", "抖音验证窗口启动失败，请确认 Microsoft Edge 可以正常打开。"));
}

DouyinStatus DouyinBrowserAuth::capture() {
    if (!_browser.is_open()) throw AppError(text::translate("Douyin", "请先点击“打开验证页”。"));

    const std::string address = _browser.debugger_address();
    if (address.empty()) throw AppError(text::translate("Douyin", "没有连接到抖音验证窗口，请重新打开。"));

    // The browser's answer over DevTools: read here, where it arrives.
    const Json result = _cdp_call(address, "Storage.getCookies");
    const auto [header, names] = _douyin_cookie_header(json::array_or_empty(result, "cookies"));
    const bool only_nonce =
        std::all_of(names.begin(), names.end(), [](const std::string& name) { return name == "__ac_nonce"; });
    if (header.empty() || only_nonce)
        throw AppError(text::translate(
            "Douyin", "还没有拿到有效验证。请在浏览器中打开任意抖音视频，完成提示后再保存。"));

    _settings.save_douyin_auth(header, names);
    // Read back from the settings: the names, and the timestamp the store gave the save.
    return status_record(true);
}

DouyinStatus DouyinBrowserAuth::clear() {
    _settings.clear_douyin_auth();
    DouyinStatus status;
    status.browser_open = _browser.is_open();
    return status;
}

fs::path DouyinBrowserAuth::_edge_path() const {
    if (auto found = first_existing_file(browser_candidates)) return *found;
    throw AppError(text::translate("Douyin", "没有找到 Microsoft Edge，无法打开抖音验证页。"));
}

std::string DouyinBrowserAuth::browser_name() const {
    try {
        if (text::contains(text::lower(text::from_path(_edge_path().filename())), "chromium"))
            return "Chromium";
    } catch (const AppError&) {
        // None installed.
    }
    return "Edge";
}

int DouyinBrowserAuth::_free_port() {
    return net::free_local_port();
}

Json DouyinBrowserAuth::_browser_json(int port, std::string_view path, std::string_view method) {
    return _browser_endpoint_json(port, path, method);
}

std::pair<std::string, std::vector<std::string>> DouyinBrowserAuth::_douyin_cookie_header(
    const Json& cookies) {
    // std::map orders UTF-8 byte strings exactly as their code points would sort.
    std::map<std::string, std::string> table;
    const Json none = Json::array();
    for (const Json& cookie : cookies.is_array() ? cookies : none) {
        if (!cookie.is_object()) continue;
        const std::string domain = text::lower(json::as_text(json::get(cookie, "domain")));
        const std::string name = text::trim(json::as_text(json::get(cookie, "name")));
        const std::string value = text::trim(json::as_text(json::get(cookie, "value")));
        if (name.empty() || value.empty()) continue;
        // A cookie's domain may carry a leading dot; either way it must be one of the sites or lie
        // within one, so that a "notdouyin.com" cookie of the browser profile stays out.
        const std::string_view host = std::string_view(domain).substr(domain.starts_with('.') ? 1 : 0);
        const bool douyin = std::any_of(DOUYIN_COOKIE_DOMAINS.begin(), DOUYIN_COOKIE_DOMAINS.end(),
                                        [&](std::string_view site) { return url::host_within(host, site); });
        if (douyin) table[name] = value;
    }
    std::string header;
    std::vector<std::string> names;
    for (const auto& [name, value] : table) {
        if (!header.empty()) header += "; ";
        header += name + "=" + value;
        names.push_back(name);
    }
    return {header, names};
}

}  // namespace orvanta

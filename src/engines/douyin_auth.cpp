// Douyin verification through a browser of the user's: starting or reusing it, and taking over the
// Douyin cookies it collected.
#include "engines/douyin_auth.hpp"

#include <algorithm>
#include <map>
#include <system_error>
#include <thread>

#include "config/identity.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/devtools.hpp"
#include "engines/input.hpp"
#include "engines/platform_http.hpp"
#include "net/http_client.hpp"
#include "net/tcp.hpp"
#include "platform/browser.hpp"
#include "platform/process.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

// The port named by the port file, 0 when the file is missing or holds anything but a port number.
int read_port_file(const fs::path& file) {
    const auto content = files::read(file);
    if (!content) return 0;
    const std::string value = text::trim(*content);
    if (value.empty() || value.size() > 5 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const int port = std::stoi(value);
    return port >= 1 && port <= 65535 ? port : 0;
}

Json names_of(const Json& record) {
    Json names = Json::array();
    for (const Json& name : json::array_or_empty(record, "names"))
        if (name.is_string()) names.push_back(name);
    return names;
}

}  // namespace

DouyinBrowserAuth::DouyinBrowserAuth(SettingsStore& settings)
    : browser_candidates(platform::verification_browser_candidates()),
      profile_folder(paths().runtime_root / "douyin-browser"),
      port_file(paths().runtime_root / "douyin-browser-port.txt"),
      _settings(settings) {
    const int port = read_port_file(port_file);
    if (port != 0 && _local_port_open(port)) _port.store(port);
}

bool DouyinBrowserAuth::browser_open() const {
    return _local_port_open(_port.load());
}

Json DouyinBrowserAuth::status_record(bool open) {
    const Json auth = _settings.douyin_auth();
    Json record = Json::object();
    record["ok"] = true;
    record["verified"] = !json::text_of(auth, "cookie").empty();
    record["names"] = names_of(auth);
    const Json* saved = json::get(auth, "saved");
    record["saved"] = saved ? *saved : Json(nullptr);
    record["browserOpen"] = open;
    return record;
}

Json DouyinBrowserAuth::status() {
    return status_record(browser_open());
}

Json DouyinBrowserAuth::start(std::string_view raw_url, bool headless) {
    std::string target(DOUYIN_HOME_URL);
    if (!text::trim(raw_url).empty()) {
        try {
            target = _normalize_video_input("douyin", raw_url);
        } catch (const InputError&) {
            // Not a Douyin link: the home page is as good a place as any for the check.
        }
    }
    const auto opened = [this] {
        Json record = status_record(true);
        record["state"] = "opened";
        return record;
    };

    const int remembered = _port.load();
    if (remembered != 0 && _local_port_open(remembered)) {
        try {
            _browser_json(remembered, "/json/new?" + url::percent_encode(target), "PUT");
            return opened();
        } catch (const std::exception&) {
            // Whatever answers there is not a browser we can use any more: start our own.
        }
    }
    _port.store(0);

    const int port = _free_port();
    _port.store(port);
    fs::create_directories(profile_folder);
    fs::create_directories(port_file.parent_path());
    files::write_atomic(port_file, std::to_string(port));

    const fs::path browser = _edge_path();
    platform::ProcessOptions options;
    options.argv = {text::from_path(browser),
                    "--remote-debugging-port=" + std::to_string(port),
                    "--remote-allow-origins=*",
                    "--user-data-dir=" + text::from_path(profile_folder),
                    "--no-first-run",
                    "--no-default-browser-check",
                    "--disable-features=msEdgeFirstRunExperience"};
    if (headless) {
        options.argv.push_back("--headless=new");
        options.argv.push_back("--disable-gpu");
    }
    options.argv.insert(options.argv.end(), extra_arguments.begin(), extra_arguments.end());
    options.argv.push_back(target);
    options.output = platform::OutputMode::Discard;
    options.no_window = headless;
    options.new_process_group = true;
    // The browser belongs to the user from here on: it outlives us and a later run finds it again.
    platform::start_detached(options);

    const auto deadline = std::chrono::steady_clock::now() + start_timeout;
    while (true) {
        if (_local_port_open(port)) return opened();
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    throw AppError("抖音验证窗口启动失败，请确认 Microsoft Edge 可以正常打开。");
}

Json DouyinBrowserAuth::capture() {
    const int port = _port.load();
    if (port == 0 || !_local_port_open(port)) throw AppError("请先点击“打开验证页”。");

    const Json version = _browser_json(port, "/json/version");
    const std::string address = version.is_object() ? json::text_of(version, "webSocketDebuggerUrl") : "";
    if (address.empty()) throw AppError("没有连接到抖音验证窗口，请重新打开。");

    const Json result = _cdp_call(address, "Storage.getCookies");
    const auto [header, names] = _douyin_cookie_header(json::array_or_empty(result, "cookies"));
    const bool only_nonce =
        std::all_of(names.begin(), names.end(), [](const std::string& name) { return name == "__ac_nonce"; });
    if (header.empty() || only_nonce)
        throw AppError("还没有拿到有效验证。请在浏览器中打开任意抖音视频，完成提示后再保存。");

    _settings.save_douyin_auth(header, names);
    // Read back from the settings: the names, and the timestamp the store gave the save.
    return status_record(true);
}

Json DouyinBrowserAuth::clear() {
    _settings.clear_douyin_auth();
    Json record = Json::object();
    record["ok"] = true;
    record["verified"] = false;
    record["names"] = Json::array();
    record["browserOpen"] = browser_open();
    return record;
}

fs::path DouyinBrowserAuth::_edge_path() const {
    for (const fs::path& candidate : browser_candidates) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) return candidate;
    }
    throw AppError("没有找到 Microsoft Edge，无法打开抖音验证页。");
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
    net::HttpRequest request;
    request.method = std::string(method);
    request.url = "http://127.0.0.1:" + std::to_string(port) + std::string(path);
    request.timeout = BROWSER_ENDPOINT_TIMEOUT;
    const net::HttpResponse response = net::_direct_opener().request(request);
    if (!text::is_strict_utf8(response.body))
        throw AppError("浏览器调试接口返回的内容不是有效的 UTF-8 文本。");
    Json payload = parse_json_or_throw(response.body);
    if (!payload.is_object() && !payload.is_array()) throw AppError("浏览器调试接口返回的内容无法识别。");
    return payload;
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

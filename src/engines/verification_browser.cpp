// Starting, reusing and closing the verification browser, its port file and its debugging endpoints.
#include "engines/verification_browser.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "engines/devtools.hpp"
#include "engines/platform_http.hpp"
#include "net/http_client.hpp"
#include "net/tcp.hpp"
#include "platform/process.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds POLL_STEP{100};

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

// Chromium-family browsers on Linux keep this link in the profile folder while they run and remove it
// as their very last step; on Windows the profile's open "lockfile" makes the removal fail instead.
bool profile_locked(const fs::path& folder) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(folder / "SingletonLock", ignored));
}

}  // namespace

VerificationBrowser::VerificationBrowser(fs::path profile, fs::path port_path)
    : profile_folder(std::move(profile)), port_file(std::move(port_path)) {
    const int port = read_port_file(port_file);
    if (port != 0 && _local_port_open(port)) _port.store(port);
}

bool VerificationBrowser::is_open() const {
    return _local_port_open(_port.load());
}

bool VerificationBrowser::open_tab(std::string_view target) {
    const int remembered = _port.load();
    if (remembered != 0 && _local_port_open(remembered)) {
        try {
            _browser_endpoint_json(remembered, "/json/new?" + url::percent_encode(target), "PUT");
            return true;
        } catch (const std::exception&) {
            // Whatever answers there is not a browser we can use any more.
        }
    }
    _port.store(0);
    return false;
}

bool VerificationBrowser::launch(std::string_view target, const BrowserLaunch& launch) {
    const int port = net::free_local_port();
    _port.store(port);
    fs::create_directories(profile_folder);
    fs::create_directories(port_file.parent_path());
    files::write_atomic(port_file, std::to_string(port));

    platform::ProcessOptions options;
    options.argv = {text::from_path(launch.executable),
                    "--remote-debugging-port=" + std::to_string(port),
                    "--remote-allow-origins=*",
                    "--user-data-dir=" + text::from_path(profile_folder),
                    "--no-first-run",
                    "--no-default-browser-check",
                    "--disable-features=msEdgeFirstRunExperience"};
    if (launch.headless) {
        options.argv.push_back("--headless=new");
        options.argv.push_back("--disable-gpu");
    }
    options.argv.insert(options.argv.end(), launch.extra_arguments.begin(), launch.extra_arguments.end());
    options.argv.emplace_back(target);
    options.output = platform::OutputMode::Discard;
    options.no_window = launch.headless;
    options.new_process_group = true;
    platform::start_detached(options);

    const auto deadline = std::chrono::steady_clock::now() + launch.start_timeout;
    while (true) {
        if (_local_port_open(port)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

std::string VerificationBrowser::debugger_address() const {
    const Json version = _browser_endpoint_json(_port.load(), "/json/version");
    return version.is_object() ? json::text_of(version, "webSocketDebuggerUrl") : "";
}

bool VerificationBrowser::close(std::chrono::milliseconds limit) {
    const int port = _port.load();
    if (!_local_port_open(port)) return true;
    try {
        const std::string address = debugger_address();
        if (!address.empty()) _cdp_call(address, "Browser.close");
    } catch (const std::exception&) {
        // A closing browser may drop the connection before it answers; its port tells the rest.
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (_local_port_open(port)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(POLL_STEP);
    }
    return true;
}

bool VerificationBrowser::remove_profile(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // A lock left behind by a browser that crashed never goes: past the limit the folder is
        // removed all the same.
        const bool last_try = std::chrono::steady_clock::now() >= deadline;
        if (last_try || !profile_locked(profile_folder)) {
            std::error_code error;
            fs::remove_all(profile_folder, error);
            if (!error && !fs::exists(fs::symlink_status(profile_folder, error))) return true;
            if (last_try) return false;
        }
        std::this_thread::sleep_for(POLL_STEP);
    }
}

std::optional<fs::path> first_existing_file(const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

Json _browser_endpoint_json(int port, std::string_view path, std::string_view method) {
    net::HttpRequest request;
    request.method = std::string(method);
    request.url = "http://127.0.0.1:" + std::to_string(port) + std::string(path);
    request.timeout = BROWSER_ENDPOINT_TIMEOUT;
    const net::HttpResponse response = net::_direct_opener().request(request);
    if (!text::is_strict_utf8(response.body))
        throw AppError(text::translate("Douyin", "浏览器调试接口返回的内容不是有效的 UTF-8 文本。"));
    Json payload = parse_json_or_throw(response.body);
    if (!payload.is_object() && !payload.is_array())
        throw AppError(text::translate("Douyin", "浏览器调试接口返回的内容无法识别。"));
    return payload;
}

}  // namespace orvanta

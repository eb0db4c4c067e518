// Douyin's browser verification: a browser with its own profile and a local debugging port in which
// the user passes Douyin's check once; its Douyin cookies are then read over the DevTools protocol
// and kept (protected) for the share-page requests and the downloader tool.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/login_records.hpp"
#include "engines/verification_browser.hpp"
#include "util/json.hpp"

namespace orvanta {

class SettingsStore;

class DouyinBrowserAuth {
  public:
    // Takes over the port of a browser left open by an earlier run when the port file names one
    // that still answers; everything else about the file is ignored.
    explicit DouyinBrowserAuth(SettingsStore& settings);

    // Opens the Douyin page for the link in the text (the home page when there is none): as a new tab
    // of the remembered browser when it answers, else in a newly started browser. The status, opened.
    // The browser is never watched or ended by us.
    DouyinStatus start(std::string_view raw_url = "", bool headless = false);
    DouyinStatus status();
    // Reads the browser's cookies, keeps Douyin's and stores them as one cookie header.
    DouyinStatus capture();
    // Forgets the saved cookie; the browser and its profile stay.
    DouyinStatus clear();

    std::filesystem::path _edge_path() const;
    // The browser start() opens, as people call it: "Chromium" when that is what the candidates
    // give, else "Edge" (also when none is installed: the button then asks for Edge).
    std::string browser_name() const;
    static int _free_port();
    // GET (or the given method) http://127.0.0.1:{port}{path} through the direct client; the body
    // must be strict UTF-8 JSON.
    static Json _browser_json(int port, std::string_view path, std::string_view method = "GET");
    // (header, sorted names) of the Douyin cookies among the browser's cookie objects.
    static std::pair<std::string, std::vector<std::string>> _douyin_cookie_header(const Json& cookies);

    int remembered_port() const { return _browser.port(); }

    // Where the browser is looked for, in order (the first existing file wins); the system's usual
    // locations unless replaced.
    std::vector<std::filesystem::path> browser_candidates;
    // How long a newly started browser has to open its debugging port.
    std::chrono::milliseconds start_timeout = BROWSER_START_TIMEOUT;
    // Extra switches placed before the target address (none in the product).
    std::vector<std::string> extra_arguments;

    const std::filesystem::path profile_folder;
    const std::filesystem::path port_file;

  private:
    DouyinStatus status_record(bool browser_open);

    SettingsStore& _settings;
    VerificationBrowser _browser;
};

}  // namespace orvanta

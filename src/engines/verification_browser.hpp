// The browser the program opens for a site's own check or sign-in (Douyin's verification, the YouTube
// login): a Chromium-family browser with its own profile folder and local debugging port, found again
// through a port file by later runs.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace orvanta {

inline constexpr std::chrono::milliseconds BROWSER_START_TIMEOUT{12000};
inline constexpr std::chrono::milliseconds BROWSER_ENDPOINT_TIMEOUT{5000};

// How a new browser is started.
struct BrowserLaunch {
    std::filesystem::path executable;
    // How long the new browser has to open its debugging port.
    std::chrono::milliseconds start_timeout = BROWSER_START_TIMEOUT;
    // Switches placed before the target address (none in the product).
    std::vector<std::string> extra_arguments;
    bool headless = false;
};

class VerificationBrowser {
  public:
    // Takes over the port of a browser left open by an earlier run when the port file names one that
    // still answers; everything else about the file is ignored.
    VerificationBrowser(std::filesystem::path profile_folder, std::filesystem::path port_file);

    // The remembered debugging port, 0 when none.
    int port() const { return _port.load(); }
    // Whether something answers on the remembered port.
    bool is_open() const;

    // Opens `target` as a new tab of the remembered browser; false (and the port forgotten) when no
    // browser answers there any more.
    bool open_tab(std::string_view target);
    // Starts a new browser on a fresh port (written to the port file first) with `target` as its page
    // and waits for its debugging port; false when it did not open in time. The browser is never
    // watched or ended by us: it outlives the program and a later run finds it again.
    bool launch(std::string_view target, const BrowserLaunch& launch);

    // The browser-wide DevTools WebSocket address from /json/version; empty when the answer names none.
    std::string debugger_address() const;
    // Asks the browser to close (Browser.close) and waits up to `limit` for its port to go; true when
    // it went (or nothing answered in the first place).
    bool close(std::chrono::milliseconds limit);
    // Removes the profile folder of a closed browser: a browser that is still ending holds its lock
    // file for a moment and is waited for, up to `limit`. True when the folder is gone.
    bool remove_profile(std::chrono::milliseconds limit);

    const std::filesystem::path profile_folder;
    const std::filesystem::path port_file;

  private:
    std::atomic<int> _port{0};  // 0: none remembered
};

// The first candidate that is a regular file; nullopt when none is.
std::optional<std::filesystem::path> first_existing_file(
    const std::vector<std::filesystem::path>& candidates);

// GET (or the given method) http://127.0.0.1:{port}{path} through the direct client; the body must be
// strict UTF-8 JSON, an object or an array.
Json _browser_endpoint_json(int port, std::string_view path, std::string_view method = "GET");

}  // namespace orvanta

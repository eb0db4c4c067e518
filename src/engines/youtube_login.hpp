// The YouTube login: the user signs in to Google in the program's own browser (or brings a cookies.txt
// exported by a browser extension), and the YouTube cookies are kept protected for the downloader.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/login_records.hpp"
#include "engines/verification_browser.hpp"
#include "util/json.hpp"

namespace orvanta {

class SettingsStore;

// Where the login browser opens: Google's sign-in page for YouTube, back to YouTube afterwards.
inline constexpr std::string_view YOUTUBE_SIGNIN_URL =
    "https://accounts.google.com/ServiceLogin?service=youtube&continue=https%3A%2F%2Fwww.youtube.com%2F";
// Domains whose cookies make a YouTube login (each with its sub-domains, whole labels only).
inline constexpr std::array<std::string_view, 2> YOUTUBE_COOKIE_SCOPE = {"youtube.com", "google.com"};
// The most an imported cookies.txt may hold; a browser's whole export stays far below it.
inline constexpr std::size_t MAX_COOKIE_FILE_BYTES = std::size_t{4} << 20;

// The downloader's cookie file for YouTube (cookie_file("youtube")), written owner-only from its
// first byte and replaced in one rename when a login is saved; removed, and nullopt, otherwise.
std::optional<std::filesystem::path> write_youtube_cookie_file(SettingsStore& settings);

class YouTubeLogin {
  public:
    // Takes over the port of a login browser left open by an earlier run, as DouyinBrowserAuth does.
    explicit YouTubeLogin(SettingsStore& settings);

    // Opens the sign-in page in the login browser (own profile folder runtime/"youtube-browser", port
    // file runtime/"youtube-browser-port.txt", same browser choice as the Douyin verification): a new
    // tab of the remembered browser when it answers, else a new browser. The status, opened.
    YouTubeLoginStatus start(bool headless = false);
    YouTubeLoginStatus status();
    // Reads every cookie of the login browser, keeps those of YOUTUBE_COOKIE_SCOPE, refuses when no
    // sign-in cookie lies on youtube.com, stores them (protected), closes the browser and returns the
    // status.
    YouTubeLoginStatus capture();
    // A Netscape cookies.txt exported by a browser extension: only YOUTUBE_COOKIE_SCOPE domains kept,
    // expired cookies dropped, refused when it is no such file or holds no YouTube login; stored like a
    // capture. At most MAX_COOKIE_FILE_BYTES are read.
    YouTubeLoginStatus import_file(const std::filesystem::path& file);
    YouTubeLoginStatus import_text(std::string_view text);
    // Forgets the login: the saved cookies, the downloader's cookie file and the browser's profile
    // folder (the browser is closed first when it is open, as it holds the profile).
    YouTubeLoginStatus clear();
    // Writes the downloader's cookie file runtime/cookies/youtube.txt (cookie_file("youtube")),
    // owner-only from its first byte, replaced in one rename, when a login is saved; nullopt (and no
    // file) otherwise.
    std::optional<std::filesystem::path> write_cookie_file();

    // Where the browser is looked for, in order (the first existing file wins); as DouyinBrowserAuth.
    std::vector<std::filesystem::path> browser_candidates;
    // How long a newly started browser has to open its debugging port.
    std::chrono::milliseconds start_timeout = BROWSER_START_TIMEOUT;
    // Extra switches placed before the sign-in address (tests only).
    std::vector<std::string> extra_arguments;
    // The page the browser opens (tests may point it elsewhere).
    std::string signin_url = std::string(YOUTUBE_SIGNIN_URL);
    const std::filesystem::path profile_folder;
    const std::filesystem::path port_file;
    int remembered_port() const { return _browser.port(); }

  private:
    YouTubeLoginStatus status_record(bool browser_open);

    SettingsStore& _settings;
    VerificationBrowser _browser;
};

// One cookie with what a Netscape cookie file keeps.
struct BrowserCookie {
    std::string domain;  // ".youtube.com" for a domain cookie, "accounts.google.com" for a host-only one
    std::string path;
    std::string name;
    std::string value;
    bool host_only = false;
    bool secure = false;
    bool http_only = false;
    std::int64_t expires = 0;  // seconds since the epoch; 0: a session cookie

    bool operator==(const BrowserCookie&) const = default;
};

// Netscape cookie file text: "# Netscape HTTP Cookie File" then one line per cookie: domain, TRUE/FALSE
// (sub-domains: TRUE for a domain cookie ".youtube.com", FALSE for a host-only one), path, TRUE/FALSE
// (secure), expiry in whole seconds (0 for session cookies), name, value; HttpOnly cookies have the
// domain prefixed with "#HttpOnly_". Line breaks by the platform rule (text::platform_line_breaks).
// A cookie that cannot be written on one line (a tab or line break in it) is left out.
std::string netscape_cookie_text(const std::vector<BrowserCookie>& cookies);
// The other way, leniently (blank lines and comments skipped, "#HttpOnly_" understood, CRLF or LF, a
// leading byte order mark ignored, malformed lines skipped); nullopt when the text is not a cookie
// file at all (neither the file's title line nor a single cookie line).
std::optional<std::vector<BrowserCookie>> read_netscape_cookies(std::string_view text);

// The cookies of a DevTools Storage.getCookies answer ("cookies") as a cookie file keeps them;
// partitioned cookies, which belong to one top-level site only, are left out.
std::vector<BrowserCookie> _devtools_cookies(const Json& cookies);

}  // namespace orvanta

// The user's settings file: download folders, the manual YouTube proxy, the saved Bilibili and YouTube
// logins and the Douyin verification. A thin, thread-safe read-modify-write layer: nothing is cached, every
// read sees the file as it is now. Login cookies are stored only in the system's per-user protected form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/download_extras.hpp"
#include "config/settings_records.hpp"
#include "util/json.hpp"

namespace orvanta {

inline constexpr int DEFAULT_DOWNLOAD_CONNECTIONS = 4;
inline constexpr int MAX_DOWNLOAD_CONNECTIONS = 8;
// The highest speed limit the settings keep, in KiB/s (1 TiB/s, net::MAX_RATE).
inline constexpr std::int64_t MAX_SPEED_LIMIT_KIB = std::int64_t{1} << 30;

class SettingsStore {
  public:
    // On the default settings file; takes over the predecessor's data first.
    SettingsStore();
    // On any other file; never touches the predecessor's data.
    explicit SettingsStore(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    // The file's object as stored (cookies protected); {} when missing, unreadable, invalid or not an object.
    Json load() const;
    // Writes the whole object atomically, protecting any plain login cookie. Raises on failure, leaving
    // the old file intact.
    void save(const Json& value);

    std::filesystem::path download_dir(std::string_view platform);
    // The folder download_dir gives, without creating it.
    std::filesystem::path _download_dir_path(std::string_view platform);
    // Refuses (InputError) a folder inside the installation folder, which an update replaces.
    std::filesystem::path set_download_dir(std::string_view platform, std::string_view folder);
    // The checks of set_download_dir without saving: a complete path outside the installation, created
    // and writable. Gives the folder as set_download_dir would store it.
    std::filesystem::path check_download_dir(std::string_view folder);

    // How many connections one stream of the program's own downloads may use at once ("downloadConnections",
    // 1-8). A missing or unreadable value gives the default; one outside the range is clamped.
    int download_connections();
    int set_download_connections(int count);

    // The speed limit of all downloads together, in KiB/s ("speedLimit"; 0: none). A missing,
    // unreadable or negative value is none, a fraction counts whole KiB, a larger one MAX_SPEED_LIMIT_KIB.
    std::int64_t speed_limit();
    // Stores the limit (negative: none; at most MAX_SPEED_LIMIT_KIB) and gives it as stored.
    std::int64_t set_speed_limit(std::int64_t kib_per_second);

    // The language of the window and the command line ("language"): "auto" follows the system's
    // locale, "zh_CN" and "en" choose one. A missing or unknown value is "auto".
    std::string language();
    void set_language(std::string_view language);

    // Whether the window takes supported links copied anywhere into its link field ("watchClipboard";
    // off unless it is true).
    bool watch_clipboard();
    void set_watch_clipboard(bool enabled);
    // What closing the window does while jobs run ("closeAction"): "ask" (missing or unknown), "tray"
    // (the window hides, the downloads go on) or "quit" (the jobs pause and the program ends).
    std::string close_action();
    void set_close_action(std::string_view action);
    // The file-name template of finished downloads ("fileNameTemplate", see config/name_template.hpp).
    // A missing value is the default; a stored one that is refused is the default too, with a log line.
    std::string file_name_template();
    // Refuses (InputError) a template check_name_template refuses; stores nothing then.
    void set_file_name_template(std::string_view name_template);

    // Whether the window looks for a newer downloader at start, at most once a week
    // ("engine_update_check"; on unless it is false).
    bool engine_update_check();
    void set_engine_update_check(bool enabled);

    // What the window and the command line keep of a platform's downloads besides the picture, unless
    // told otherwise ("downloadExtras", one member per platform; nothing extra when missing).
    DownloadExtras download_extras(std::string_view platform);
    void set_download_extras(std::string_view platform, const DownloadExtras& extras);
    // The danmaku layout's settings as stored ("danmaku"; an empty object when missing), read by the
    // danmaku converter's own reader.
    Json danmaku_settings();
    void set_danmaku_settings(const Json& value);

    std::string configured_proxy();
    std::string set_proxy(std::string_view value);
    // (proxy, source key): "manual", "system", "environment" or "none".
    std::pair<std::string, std::string> effective_proxy();
    ProxyStatus proxy_status();

    // The saved logins; nullopt when the file holds none.
    std::optional<BiliAuth> bili_auth();
    void save_bili_auth(std::string_view cookie, const std::optional<BiliUser>& user = std::nullopt);
    void clear_bili_auth();

    std::optional<DouyinAuth> douyin_auth();
    void save_douyin_auth(std::string_view cookie,
                          const std::optional<std::vector<std::string>>& names = std::nullopt);
    void clear_douyin_auth();

    // The cookie is the Netscape cookie file text.
    std::optional<YouTubeAuth> youtube_auth();
    void save_youtube_auth(std::string_view cookie_file_text, int count, YouTubeLoginSource source);
    void clear_youtube_auth();

    SettingsView public_view();

  private:
    // The login record at `member` as callers see it (cookie readable); nullopt when there is none.
    std::optional<Json> auth_record(std::string_view member);
    std::pair<std::string, ProxySource> effective_proxy_source();
    void remove_member(std::string_view member);

    std::filesystem::path path_;
    mutable std::recursive_mutex lock_;
};

// The object with every plain "cookie" of the login records replaced, at its place, by "protected_cookie";
// a cookie that `stored` (the file's object as it is) already holds protected keeps its protected text.
Json protect_login_cookies(const Json& settings, const Json& stored = Json::object());

}  // namespace orvanta

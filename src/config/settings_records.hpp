// The records of the settings file and of what the settings store tells: the three saved logins, the
// proxy the downloader gets for YouTube and the settings' public view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/enum_text.hpp"
#include "util/json.hpp"

namespace orvanta {

// The Bilibili account behind a login, as the nav answer describes it.
struct BiliUser {
    std::string name;
    Json mid = "";  // Bilibili's number, or "" when the answer had none; passed on unread
    std::string avatar;
    bool vip = false;
    Json extra = Json::object();  // members of a stored account this program does not know
};

// The login records of the settings file as the store hands them out: "cookie" is the plain cookie
// (the file keeps it protected as "protected_cookie"); nullopt when the record has none or it cannot be
// read back (another user's key, a damaged value). `extra` keeps the members this program does not know.

// "bilibili_auth": the login cookie and its account ({} in the file when there are no details).
struct BiliAuth {
    std::optional<std::string> cookie;
    std::optional<BiliUser> user;
    Json extra = Json::object();
};

// "douyin_auth": the cookies of the browser verification, their names, when they were saved.
struct DouyinAuth {
    std::optional<std::string> cookie;
    std::optional<std::vector<std::string>> names;
    std::optional<double> saved;  // seconds since the epoch
    Json extra = Json::object();
};

// Where a YouTube login came from.
enum class YouTubeLoginSource { browser, import };
inline constexpr EnumRow<YouTubeLoginSource> YOUTUBE_LOGIN_SOURCE_TEXTS[] = {
    {YouTubeLoginSource::browser, "browser"}, {YouTubeLoginSource::import, "import"}};

// "youtube_auth": the Netscape cookie file text, how many cookies it holds, where they came from, when
// they were saved.
struct YouTubeAuth {
    std::optional<std::string> cookie;
    std::optional<std::int64_t> count;
    std::optional<YouTubeLoginSource> source;  // nullopt also for a text that is neither
    std::optional<double> saved;
    Json extra = Json::object();
};

// A saved login's plain cookie; "" when there is no login or its cookie cannot be read back.
template <class Login>
std::string login_cookie_of(const std::optional<Login>& login) {
    return login && login->cookie ? *login->cookie : std::string();
}

// Which proxy the downloader gets for YouTube.
enum class ProxySource { manual, system, environment, none };
inline constexpr EnumRow<ProxySource> PROXY_SOURCE_TEXTS[] = {{ProxySource::manual, "manual"},
                                                              {ProxySource::system, "system"},
                                                              {ProxySource::environment, "environment"},
                                                              {ProxySource::none, "none"}};

// The proxy setting and what became of it.
struct ProxyStatus {
    std::string configured;  // the manual proxy, "" when none is set
    std::string effective;   // the one the downloader gets, "" for a direct connection
    ProxySource source = ProxySource::none;
    std::string system;  // the Windows system proxy, "" when none
    bool configured_unavailable = false;
    bool system_unavailable = false;
};

// The settings as the program shows them: name, version, each platform's download folder (in platform
// order) and the proxy.
struct SettingsView {
    std::string app_name;
    std::string version;
    std::vector<std::pair<std::string, std::string>> downloads;  // platform key, folder
    ProxyStatus proxy;
};

Json to_json(const BiliUser& user);
template <>
BiliUser from_json(const Json& value);
Json to_json(const BiliAuth& auth);
template <>
BiliAuth from_json(const Json& value);
Json to_json(const DouyinAuth& auth);
template <>
DouyinAuth from_json(const Json& value);
Json to_json(const YouTubeAuth& auth);
template <>
YouTubeAuth from_json(const Json& value);
Json to_json(const ProxyStatus& status);
template <>
ProxyStatus from_json(const Json& value);
Json to_json(const SettingsView& view);

}  // namespace orvanta

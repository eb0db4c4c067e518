// The product's identity, its platform keys and the hosts it talks to, set once for the whole program.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "util/enum_text.hpp"

namespace orvanta {

inline constexpr std::string_view APP_NAME = "Orvanta";
inline constexpr std::string_view APP_ID = "Orvanta";
inline constexpr std::string_view APP_VERSION = "3.2.1";
inline constexpr std::string_view LEGACY_APP_NAME = "Morvish视频下载解析";
inline constexpr std::string_view LEGACY_APP_ID = "MorvishVideoDownloader";
inline constexpr std::string_view HOST = "127.0.0.1";

inline constexpr std::array<std::string_view, 3> PLATFORMS = {"bilibili", "youtube", "douyin"};
enum class Platform { bilibili, youtube, douyin };
inline constexpr EnumRow<Platform> PLATFORM_TEXTS[] = {
    {Platform::bilibili, "bilibili"},
    {Platform::youtube, "youtube"},
    {Platform::douyin, "douyin"},
};

inline constexpr std::string_view BILIBILI_SITE = "bilibili.com";
inline constexpr std::string_view BILIBILI_SHORT_HOST = "b23.tv";
inline constexpr std::string_view BILIBILI_HOME_URL = "https://www.bilibili.com/";
inline constexpr std::string_view BILIBILI_API_HOST = "api.bilibili.com";
inline constexpr std::string_view BILIBILI_PASSPORT_HOST = "passport.bilibili.com";

inline constexpr std::array<std::string_view, 5> YOUTUBE_HOSTS = {
    "youtu.be", "youtube.com", "www.youtube.com", "m.youtube.com", "music.youtube.com"};
inline constexpr std::string_view YOUTUBE_SITE = "youtube.com";
inline constexpr std::string_view YOUTUBE_SHORT_HOST = "youtu.be";

inline constexpr std::string_view DOUYIN_SITE = "douyin.com";
inline constexpr std::string_view DOUYIN_SHORT_HOST = "v.douyin.com";
inline constexpr std::string_view DOUYIN_SHARE_SITE = "iesdouyin.com";
inline constexpr std::string_view DOUYIN_HOME_URL = "https://www.douyin.com/";
inline constexpr std::array<std::string_view, 4> DOUYIN_COOKIE_DOMAINS = {"douyin.com", "iesdouyin.com",
                                                                          "bytedance.com", "snssdk.com"};

// The domains (with their sub-domains) that may receive a platform's saved login cookie.
inline constexpr std::array<std::string_view, 1> BILIBILI_COOKIE_SCOPE = {BILIBILI_SITE};
inline constexpr std::array<std::string_view, 2> DOUYIN_COOKIE_SCOPE = {DOUYIN_SITE, DOUYIN_SHARE_SITE};

inline constexpr std::array<std::string_view, 2> TRUSTED_UPDATE_HOSTS = {"tessmar.com", "www.tessmar.com"};
inline constexpr std::string_view UPDATE_MANIFEST_URL =
    "https://www.tessmar.com/downloads/orvanta/latest.json";

inline constexpr const char* UNSUPPORTED_PLATFORM = "不支持的视频平台。";

bool is_platform(std::string_view key);
// Throws InputError("不支持的视频平台。") for a key outside PLATFORMS.
void require_platform(std::string_view key);
// The platform a key names; throws like require_platform.
Platform platform_of(std::string_view key);
inline std::string_view platform_key(Platform platform) {
    return enum_text(PLATFORM_TEXTS, platform);
}

// Whether a host name belongs to the platform: Bilibili's short-link host, its site or a sub-domain;
// one of the YouTube hosts; Douyin's site or share-page site or a sub-domain of either. Whole labels
// only: "notdouyin.com" and "douyin.com.example.org" are foreign. False for any other platform key.
bool is_platform_host(std::string_view platform, std::string_view host);

}  // namespace orvanta

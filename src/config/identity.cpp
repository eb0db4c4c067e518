/*
 * Checks platform keys and decides which hosts belong to a platform. Keys are compared exactly,
 * hosts after lower-casing.
 */
#include "config/identity.hpp"

#include <algorithm>
#include <optional>

#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

// The message as the translations know it.
static_assert(std::string_view(UNSUPPORTED_PLATFORM) == ORV_TRANSLATE_NOOP("Errors", "不支持的视频平台。"));

bool is_platform(std::string_view key) {
    return std::find(PLATFORMS.begin(), PLATFORMS.end(), key) != PLATFORMS.end();
}

void require_platform(std::string_view key) {
    if (!is_platform(key)) throw InputError(text::translate("Errors", UNSUPPORTED_PLATFORM));
}

// Looks in PLATFORM_TEXTS, while is_platform looks in PLATFORMS: a new platform has to enter both,
// or a key that passes require_platform would still throw here.
Platform platform_of(std::string_view key) {
    const std::optional<Platform> platform = enum_value(PLATFORM_TEXTS, key);
    if (!platform) throw InputError(text::translate("Errors", UNSUPPORTED_PLATFORM));
    return *platform;
}

bool is_platform_host(std::string_view platform, std::string_view host) {
    const std::string name = text::ascii_lower(host);
    if (platform == "bilibili") return name == BILIBILI_SHORT_HOST || url::host_within(name, BILIBILI_SITE);
    if (platform == "youtube")
        return std::find(YOUTUBE_HOSTS.begin(), YOUTUBE_HOSTS.end(), name) != YOUTUBE_HOSTS.end();
    if (platform == "douyin")
        return url::host_within(name, DOUYIN_SITE) || url::host_within(name, DOUYIN_SHARE_SITE);
    return false;
}

}  // namespace orvanta

// Douyin without the downloader: reads the mobile share page's router data and returns the video's
// watermark-free play address as the only stream.
#pragma once

#include <string_view>

#include "engines/media_records.hpp"
#include "util/json.hpp"

namespace orvanta {

inline constexpr std::string_view DOUYIN_MOBILE_USER_AGENT =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 Mobile/15E148 "
    "Safari/604.1";

// MediaInfo (no "formats"; "direct_urls" at record level) of the share link, asked with the saved
// verification cookie when there is one.
MediaInfo parse_douyin_direct(std::string_view url, std::string_view cookie);

}  // namespace orvanta

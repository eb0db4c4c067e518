// Bilibili without the downloader: short-link resolution, the web API's view and DASH play answers,
// part selection of multi-part videos, and every DASH stream as a format with its own addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engines/media_records.hpp"
#include "util/json.hpp"

namespace orvanta {

// Label of a Bilibili video quality id / audio id; unknown ids read as their decimal text.
std::string bili_video_label(std::int64_t quality_id);
std::string bili_audio_label(std::int64_t audio_id);

// The address itself, or for a short link its redirect target (which must stay on the site).
std::string _resolve_bilibili_url(std::string_view url);

// The page the address's "p" query selects: (page record, page number).
std::pair<Json, std::int64_t> _bilibili_page(std::string_view url, const Json& pages, const Json& fallback);

// MediaInfo of the video at a recognised Bilibili address, asked with the given login cookie.
MediaInfo parse_bilibili_api(std::string_view url, std::string_view cookie);

}  // namespace orvanta

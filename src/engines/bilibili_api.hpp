// Bilibili without the downloader: short-link resolution, the web API's view and DASH play answers,
// part selection of multi-part videos, and every DASH stream as a format with its own addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/media_records.hpp"
#include "util/json.hpp"

namespace orvanta {

// Label of a Bilibili video quality id / audio id; unknown ids read as their decimal text.
std::string bili_video_label(std::int64_t quality_id);
std::string bili_audio_label(std::int64_t audio_id);

// The address itself, or for a short link its redirect target (which must stay on the site).
std::string _resolve_bilibili_url(std::string_view url);

// The address of a web API call: https, the API host, the path and the form-encoded query.
std::string bilibili_api_url(std::string_view path,
                             const std::vector<std::pair<std::string, std::string>>& query);

// The answer when its "code" is the number 0; else AppError with its message, or the fallback text.
const Json& _bilibili_checked(const Json& payload, const char* fallback);

// The view call's identifier query of a video address: ("bvid", "BV…") or ("aid", digits). Throws
// InputError("没有识别到 B站视频编号。") when the address names neither.
std::pair<std::string, std::string> _bilibili_id_query(std::string_view address);

// "P{page}", and " {part}" when the part has a name: which part of a multi-part video.
std::string bilibili_part_label(std::int64_t page_number, std::string_view part);
// "{title} - " and the part's label: a part of a multi-part video.
std::string bilibili_part_title(std::string_view title, std::int64_t page_number, std::string_view part);

// The page the address's "p" query selects: (page record, page number).
std::pair<Json, std::int64_t> _bilibili_page(std::string_view url, const Json& pages, const Json& fallback);

// MediaInfo of the video at a recognised Bilibili address, asked with the given login cookie.
MediaInfo parse_bilibili_api(std::string_view url, std::string_view cookie);

}  // namespace orvanta

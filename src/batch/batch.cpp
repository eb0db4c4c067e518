// Batch extraction, default download choice and queuing; used by the batch dialog before and after it
// parses each input. Stateless: nothing here touches widgets or starts threads.
#include "batch/batch.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_set>
#include <utility>

#include "config/identity.hpp"
#include "engines/input.hpp"
#include "jobs/download_manager.hpp"
#include "util/errors.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace {

// Bare Bilibili ids for lines without an address, each standing on its own: a BV number of the real
// shape (share texts may glue it to Chinese text, never to letters or digits), or "av" plus digits,
// so that words like "xav12" and random strings stay text.
const Regex& bilibili_id_pattern() {
    static const Regex pattern(std::string(BV_PATTERN) + "|(?<![0-9A-Za-z])(?i:av)\\d+");
    return pattern;
}

// Every line break that a pasted text may carry, from any editor or web page.
bool is_line_break(char32_t cp) {
    return cp == U'\n' || cp == U'\r' || cp == 0x0B || cp == 0x0C || (cp >= 0x1C && cp <= 0x1E) ||
           cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

std::vector<std::string> split_lines(std::string_view value) {
    const std::u32string chars = text::decode(value);
    std::vector<std::string> lines;
    std::u32string current;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (!is_line_break(chars[i])) {
            current.push_back(chars[i]);
            continue;
        }
        if (chars[i] == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') ++i;
        lines.push_back(text::encode(current));
        current.clear();
    }
    if (!current.empty()) lines.push_back(text::encode(current));
    return lines;
}

// The candidates one trimmed, non-empty line contributes.
std::vector<std::string> line_candidates(std::string_view platform, const std::string& line) {
    std::vector<std::string> relevant;
    for (std::string& address : _links(line))
        if (_platform_url(platform, address)) relevant.push_back(std::move(address));
    if (!relevant.empty()) return relevant;

    if (platform == "bilibili") {
        std::vector<std::string> ids;
        for (const Regex::Match& match : bilibili_id_pattern().find_all(line)) ids.push_back(match.text());
        if (!ids.empty()) return ids;
    }
    // Text that is no input at all still gets its row, where it fails with its parse error.
    return {line};
}

// Two inputs are the same when recognition turns them into the same address, in any letter case; the
// address keeps the part of a multi-part Bilibili video, so its parts stay separate inputs.
std::string duplicate_key(std::string_view platform, const std::string& candidate) {
    try {
        return text::casefold(_normalize_video_input(platform, candidate));
    } catch (const InputError&) {
        return text::casefold(candidate);
    }
}

// The default video option of a parse result (the first when the default is gone).
const StreamOption& default_video(const ParseResult& parsed) {
    if (parsed.video_streams.empty())
        throw InputError(text::translate("Batch", "解析结果中没有可下载的视频画质。"));
    const StreamOption* chosen = stream_with_key(parsed.video_streams, parsed.default_video_key);
    return chosen ? *chosen : parsed.video_streams.front();
}

}  // namespace

bool _platform_url(std::string_view platform, std::string_view value) {
    return _is_platform_link(platform, value);
}

std::vector<std::string> extract_batch_inputs(std::string_view platform, std::string_view raw_text,
                                              std::size_t limit) {
    return extract_batch(platform, raw_text, limit).inputs;
}

std::string other_platform_of(std::string_view platform, std::string_view input) {
    const auto accepts = [&input](std::string_view key) {
        try {
            _normalize_video_input(key, input);
            return true;
        } catch (const InputError&) {
            return false;
        }
    };
    if (accepts(platform)) return "";
    for (const std::string_view key : PLATFORMS)
        if (key != platform && accepts(key)) return std::string(key);
    return "";
}

BatchExtraction extract_batch(std::string_view platform, std::string_view raw_text, std::size_t limit) {
    require_platform(platform);
    const std::string pasted = text::trim(raw_text);
    if (pasted.empty()) throw InputError(text::translate("Batch", "请先粘贴需要批量处理的视频链接。"));

    std::vector<std::string> candidates;
    for (const std::string& raw_line : split_lines(pasted)) {
        const std::string line = text::trim(raw_line);
        if (line.empty()) continue;
        for (std::string& candidate : line_candidates(platform, line))
            candidates.push_back(std::move(candidate));
    }

    BatchExtraction found;
    std::vector<std::string>& inputs = found.inputs;
    std::unordered_set<std::string> seen;
    for (const std::string& candidate : candidates) {
        std::string value = text::trim(candidate);
        if (value.empty()) continue;
        if (!seen.insert(duplicate_key(platform, value)).second) {
            ++found.merged;
            continue;
        }
        inputs.push_back(std::move(value));
    }

    if (inputs.empty()) throw InputError(text::translate("Batch", "没有识别到可处理的内容。"));
    if (inputs.size() > limit)
        throw InputError(text::arg(text::translate("Batch", "单次最多处理 %1 个视频；当前识别到 %2 个。"),
                                   std::to_string(limit), std::to_string(inputs.size())));
    return found;
}

DownloadRequest default_download_request(Platform platform, const ParseResult& parsed,
                                         std::string_view container) {
    const StreamOption& video = default_video(parsed);
    // A video-only stream gets an audio track whenever the result offers one; Douyin's files are
    // complete videos and its requests never carry one.
    std::string audio_key;
    if (platform != Platform::douyin && !video.has_audio && !parsed.audio_streams.empty()) {
        const StreamOption* audio = stream_with_key(parsed.audio_streams, parsed.default_audio_key);
        audio_key = (audio ? *audio : parsed.audio_streams.front()).key;
    }
    std::string chosen_container = text::lower(container);
    if (chosen_container != "mkv" || platform != Platform::youtube) chosen_container = "mp4";

    DownloadRequest request;
    request.platform = platform;
    request.token = parsed.token;
    request.video_key = video.key;
    request.audio_key = audio_key;
    request.container = chosen_container;
    return request;
}

std::string default_quality(const ParseResult& parsed) {
    const std::string& quality = default_video(parsed).quality;
    return quality.empty() ? "最佳画质" : quality;
}

Json to_json(const BatchQueueSummary& summary) {
    Json results = Json::object();
    for (const auto& [item_id, outcome] : summary.results) {
        if (outcome.job)
            results[item_id] = Json::object({{"ok", true}, {"job", to_public_json(*outcome.job)}});
        else
            results[item_id] = Json::object({{"ok", false}, {"error", outcome.error}});
    }
    return Json::object({{"queued", summary.queued}, {"failed", summary.failed}, {"results", results}});
}

BatchQueueSummary queue_batch_downloads(DownloadManager& manager, Platform platform,
                                        const std::vector<std::pair<std::string, ParseResult>>& parsed_items,
                                        std::string_view container, const DownloadExtras& extras) {
    BatchQueueSummary summary;
    for (const auto& [item_id, parsed] : parsed_items) {
        // One bad item (an expired parse result, say) must not keep the others from their downloads.
        BatchQueued outcome;
        try {
            DownloadRequest request = default_download_request(platform, parsed, container);
            request.extras = extras;
            outcome.job = manager.start(request);
            ++summary.queued;
        } catch (const std::exception& error) {
            outcome.error = text::last_chars(error.what(), BATCH_ERROR_CHARS);
            ++summary.failed;
        }
        summary.results.emplace_back(item_id, std::move(outcome));
    }
    return summary;
}

}  // namespace orvanta

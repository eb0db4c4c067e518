// Jobs whose parse result is gone (after a restart, or six hours later) parse their page again and
// pick the streams closest to the ones the user chose.
#include <cmath>
#include <tuple>

#include "engines/parser_service.hpp"
#include "jobs/download_manager.hpp"
#include "jobs/ranged_transfer.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

// Equal by value: numbers numerically, texts exactly, other values as JSON.
bool same_value(const Json* a, const Json* b) {
    if (!a || !b) return false;
    if (a->is_number() && b->is_number()) return a->get<double>() == b->get<double>();
    if (a->is_boolean() && b->is_boolean()) return a->get<bool>() == b->get<bool>();
    return *a == *b;
}

double number_of(const Json& object, const char* key) {
    return json::as_number(json::non_empty(object, key)).value_or(0.0);
}

}  // namespace

const Json* _preferred_format(const Json& items, const Json* preference) {
    if (!items.is_array() || items.empty()) return nullptr;
    const Json wanted = preference && preference->is_object() ? *preference : Json::object();
    const double wanted_bitrate = number_of(wanted, "bitrate");

    const Json* best = nullptr;
    std::tuple<int, double, double> best_score;
    for (const Json& item : items) {
        int points = 0;
        const auto match = [&](const char* key) {
            return same_value(json::get(wanted, key), json::get(item, key));
        };
        if (json::non_empty(wanted, "formatId") && match("formatId")) points += 1000;
        if (json::non_empty(wanted, "quality") && match("quality")) points += 300;
        if (number_of(wanted, "height") != 0 && match("height")) points += 250;
        if (json::non_empty(wanted, "codec") && match("codec")) points += 80;
        if (json::non_empty(wanted, "ext") && match("ext")) points += 40;
        if (number_of(wanted, "fps") != 0 && match("fps")) points += 30;
        if (json::get(wanted, "hasAudio") && match("hasAudio")) points += 20;
        const double bitrate = number_of(item, "bitrate");
        const double distance = wanted_bitrate != 0 ? std::fabs(bitrate - wanted_bitrate) : 0.0;
        const auto score = std::make_tuple(points, -distance, bitrate);
        if (!best || score > best_score) {
            best = &item;
            best_score = score;
        }
    }
    return best;
}

std::pair<std::shared_ptr<const Json>, Json> DownloadManager::_cache_for_job(const std::string& job_id,
                                                                             Json job) {
    const std::string token = json::text_of(job, "token");
    if (!token.empty()) {
        try {
            return {parser.get(token), std::move(job)};
        } catch (const AppError&) {
            // Expired: parse the page again below.
        }
    }
    const std::string source = text::trim(json::text_of(job, "sourceUrl"));
    if (source.empty()) throw AppError("该任务来自旧版本且缺少原视频地址，请重新解析视频后下载。");
    const double progress = json::as_number(json::non_empty(job, "progress")).value_or(0.0);
    _update(job_id,
            {{"state", "running"}, {"phase", "正在恢复解析信息"}, {"progress", std::max(1.0, progress)}});

    const std::string platform = json::text_of(job, "platform");
    const Json result = parser.parse(platform, source);
    std::shared_ptr<const Json> entry = parser.get(json::text_of(result, "token"));

    const Json* video = _preferred_format((*entry)["videoFormats"], json::get(job, "videoPreference"));
    if (!video) throw AppError("重新解析后没有找到可用的视频画质。");
    const bool video_has_audio = json::get(*video, "hasAudio") && (*video)["hasAudio"] == true;
    const Json* audio = nullptr;
    if (!video_has_audio && platform != "douyin")
        audio = _preferred_format((*entry)["audioFormats"], json::get(job, "audioPreference"));

    std::string expression = json::as_text(json::get(*video, "formatId"));
    if (audio && !video_has_audio) expression += "+" + json::as_text(json::get(*audio, "formatId"));

    const std::string strategy = json::text_of(*entry, "strategy");
    const std::string url = json::text_of(*entry, "url");
    std::string quality = json::text_of(*video, "quality");
    if (quality.empty()) quality = json::text_of(job, "quality");
    if (quality.empty()) quality = "视频";

    Json changes = Json::object();
    changes["token"] = json::text_of(*entry, "token");
    changes["videoKey"] = json::text_of(*video, "key");
    changes["audioKey"] = audio ? json::text_of(*audio, "key") : std::string();
    changes["strategy"] = strategy.empty() ? "yt-dlp" : strategy;
    changes["playerClient"] = json::text_of(*entry, "playerClient");
    changes["formatExpression"] = expression;
    changes["sourceUrl"] = url.empty() ? source : url;
    changes["videoPreference"] = _format_preference(video);
    changes["audioPreference"] = _format_preference(audio);
    changes["quality"] = quality;
    changes["error"] = "";

    const std::string previous =
        json::as_text(json::get(json::object_or_empty(job, "videoPreference"), "formatId"));
    if (!previous.empty() && previous != json::as_text(json::get(*video, "formatId"))) {
        std::error_code ignored;
        fs::remove_all(job_temp_dir(job_id), ignored);
    } else {
        // Another audio stream: its partial file (complete ones carry no record to tell) is of
        // another stream.
        const std::string previous_audio =
            json::as_text(json::get(json::object_or_empty(job, "audioPreference"), "formatId"));
        const std::string audio_now = audio ? json::as_text(json::get(*audio, "formatId")) : std::string();
        if (!previous_audio.empty() && previous_audio != audio_now) {
            try {
                remove_transfer_files(job_temp_dir(job_id) / "audio.m4s.part");
            } catch (const fs::filesystem_error&) {
                // Left behind, its record still names the other stream's address, which no address
                // of the new one has.
            }
        }
    }
    _update(job_id, changes);
    for (const auto& [key, value] : changes.items()) job[key] = value;
    _save_history();
    return {entry, std::move(job)};
}

}  // namespace orvanta

// Jobs whose parse result is gone (after a restart, or six hours later) parse their page again and
// pick the streams closest to the ones the user chose.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "engines/parser_service.hpp"
#include "jobs/download_manager.hpp"
#include "jobs/job_steps.hpp"
#include "jobs/ranged_transfer.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

// Equal by value: numbers numerically, texts exactly, other values as JSON.
bool same_value(const Json* a, const Json* b) {
    // A field missing on either side is no match, so two records that both lack it earn no points.
    if (!a || !b) return false;
    if (a->is_number() && b->is_number()) return a->get<double>() == b->get<double>();
    if (a->is_boolean() && b->is_boolean()) return a->get<bool>() == b->get<bool>();
    return *a == *b;
}

// Whatever gives no number becomes 0, which the scoring below takes as "not stated": no cap, no
// wanted bitrate, no points for height or fps.
double number_of(const Json& object, const char* key) {
    return json::as_number(json::non_empty(object, key)).value_or(0.0);
}

}  // namespace

// Scores the items by the fields they share with the preference and returns a pointer into
// `items`, which must outlive it; null only when there is nothing to choose from. Among the items
// the cap lets through, an equal formatId (1000) outweighs all other fields together (300 + 250 +
// 80 + 40 + 30 + 20 = 720).
const Json* _preferred_format(const Json& items, const Json* preference) {
    if (!items.is_array() || items.empty()) return nullptr;
    const Json wanted = preference && preference->is_object() ? *preference : Json::object();
    const double wanted_bitrate = number_of(wanted, "bitrate");

    // A cap ("maxHeight") passes over taller streams while a stream within it exists.
    const double cap = number_of(wanted, "maxHeight");
    // With a cap of 720, heights 480 and 720 pass and 1080 does not; nor does an item without a
    // height.
    const auto within_cap = [cap](const Json& item) {
        const double height = number_of(item, "height");
        return cap == 0 || (height > 0 && height <= cap);
    };
    // When no item fits, the cap is dropped: with a cap of 720 and only 1080 and 1440 on offer,
    // both compete.
    const bool any_within = std::any_of(items.begin(), items.end(), within_cap);

    const Json* best = nullptr;
    // Compared from left to right: points first, then closeness to the wanted bitrate, then the
    // higher bitrate.
    std::tuple<int, double, double> best_score;
    for (const Json& item : items) {
        if (any_within && !within_cap(item)) continue;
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
        // Negated in the score so that nearer is greater: for a wanted 2000, a stream of 1800
        // (-200) beats one of 2500 (-500).
        const double distance = wanted_bitrate != 0 ? std::fabs(bitrate - wanted_bitrate) : 0.0;
        const auto score = std::make_tuple(points, -distance, bitrate);
        // Strictly greater, so the earlier item stays on a full tie.
        if (!best || score > best_score) {
            best = &item;
            best_score = score;
        }
    }
    return best;
}

bool _needs_matroska(const StreamOption* audio) {
    return audio && (text::contains(text::ascii_lower(audio->codec), "flac") ||
                     text::contains(text::ascii_lower(audio->ext), "flac"));
}

// Scores JSON copies and finds the winner again by its address: records[i] was made from items[i],
// and `records` must not grow after the scoring, or the pointer would dangle.
const StreamOption* _preferred_format(const std::vector<StreamOption>& items,
                                      const StreamPreference& preference) {
    Json records = Json::array();
    for (const StreamOption& item : items) records.push_back(to_json(item));
    const Json wanted = to_json(preference);
    const Json* best = _preferred_format(records, &wanted);
    for (std::size_t index = 0; best && index < items.size(); ++index)
        if (&records[index] == best) return &items[index];
    return nullptr;
}

// Returns the cached parse result while the job's token still finds one; otherwise parses the page
// again, chooses streams by the stored preferences and writes the new choice to the stored job and
// the returned copy alike.
std::pair<std::shared_ptr<const ParseCacheEntry>, JobRecord> DownloadManager::_cache_for_job(
    const std::string& job_id, JobRecord job) {
    const std::string token = job.token;
    if (!token.empty()) {
        try {
            // The lookup runs before the job is moved from, so the job is still whole for the path
            // below when it throws.
            return {parser.get(token), std::move(job)};
        } catch (const AppError&) {
            // Expired: parse the page again below.
        }
    }
    const std::string source = text::trim(job.source_url);
    if (source.empty())
        throw AppError(text::translate("Jobs", "该任务来自旧版本且缺少原视频地址，请重新解析视频后下载。"));
    // A job of a collection reads its streams for the first time; any other job reads them again.
    _update(job_id,
            {.state = JobState::running,
             .phase = job.format_expression.empty() ? ORV_TRANSLATE_NOOP("JobPhase", "正在解析")
                                                    : ORV_TRANSLATE_NOOP("JobPhase", "正在恢复解析信息"),
             .progress = std::max(1.0, job.progress.value)});

    const std::string platform(platform_key(job.platform));
    const ParseResult result = parser.parse(platform, source);
    std::shared_ptr<const ParseCacheEntry> entry = parser.get(result.token);

    const bool audio_only = job.extras.audio_only != AudioOnly::none;
    const StreamOption* video = _preferred_format(entry->video_formats, job.video_preference);
    if (!video) throw AppError(text::translate("Jobs", "重新解析后没有找到可用的视频画质。"));
    // Stays null when the video has its own sound, unless only the audio is wanted, and always for
    // douyin.
    const StreamOption* audio = nullptr;
    if ((audio_only || !video->has_audio) && platform != "douyin")
        audio = _preferred_format(entry->audio_formats, job.audio_preference);

    // Video "137" with separate audio "140" gives "137+140"; an audio-only job gives "140" alone.
    std::string expression = video->format_id;
    if (audio_only && audio)
        expression = audio->format_id;
    else if (audio && !video->has_audio)
        expression += "+" + audio->format_id;

    std::string quality = audio_only ? (audio ? audio->quality : std::string("音频")) : video->quality;
    if (quality.empty()) quality = job.quality;
    if (quality.empty()) quality = "视频";

    const JobUpdate changes{.quality = quality,
                            .token = entry->token,
                            .video_key = audio_only ? std::string() : video->key,
                            .audio_key = audio ? audio->key : std::string(),
                            .container = platform == "youtube"   ? job.container
                                         : _needs_matroska(audio) ? "mkv"
                                                                  : "mp4",
                            .strategy = entry->strategy,
                            .player_client = entry->player_client,
                            .format_expression = expression,
                            .source_url = entry->url.empty() ? source : entry->url,
                            .video_preference = preference_of(video),
                            .audio_preference = preference_of(audio),
                            .error = ""};

    // Read before apply() overwrites the preference. Partial bytes of another video stream cannot
    // be continued, so a changed id drops the whole folder.
    const std::string previous = job.video_preference.format_id.value_or("");
    if (!previous.empty() && previous != video->format_id) {
        std::error_code ignored;
        fs::remove_all(job_temp_dir(job_id), ignored);
    } else {
        // Another audio stream: its partial file (complete ones carry no record to tell) is of
        // another stream.
        const std::string previous_audio = job.audio_preference.format_id.value_or("");
        // Empty when the new choice has no separate audio, which also counts as a change and
        // removes the old partial audio file.
        const std::string audio_now = audio ? audio->format_id : std::string();
        if (!previous_audio.empty() && previous_audio != audio_now) {
            try {
                remove_transfer_files(job_temp_dir(job_id) / "audio.m4s.part");
            } catch (const fs::filesystem_error&) {
                // Left behind, its record still names the other stream's address, which no address
                // of the new one has.
            }
        }
    }
    // Comes after the removal: stored earlier, the new ids would hide from a later run that the
    // partial files belong to the previous streams.
    _update(job_id, changes);
    apply(job, changes);
    _save_history();
    return {entry, std::move(job)};
}

}  // namespace orvanta

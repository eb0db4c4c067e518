#include "engines/parser_service.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <tuple>
#include <vector>

#include "config/app_log.hpp"
#include "config/identity.hpp"
#include "config/settings_store.hpp"
#include "engines/bilibili_api.hpp"
#include "engines/douyin_share.hpp"
#include "engines/input.hpp"
#include "engines/youtube_errors.hpp"
#include "util/errors.hpp"
#include "util/readable_error.hpp"
#include "util/text.hpp"
#include "util/token.hpp"

namespace orvanta {

namespace {

using json::as_number;
using json::as_text;

const Json* member(const Json& object, const char* key) {
    return json::get(object, key);
}
bool empty_member(const Json& object, const char* key) {
    return json::non_empty(object, key) == nullptr;
}
const Json* first_present(const Json& object, std::initializer_list<std::string_view> keys) {
    return json::first_non_empty(object, keys);
}

// Whole pixels: 0 when empty, fractions dropped.
std::int64_t whole(const Json& object, const char* key) {
    return json::as_integer(json::non_empty(object, key));
}

// Rounds to `digits` decimals the way the exact binary value demands, ties to even.
double round_to(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return std::strtod(buffer, nullptr);
}

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Candidate {
    Json option;
    double height = 0;
    double fps = 0;
    double preferred_ext = 0;
    double bitrate = 0;
};

Json video_option(const Json& format, const std::string& format_id, const std::string& vcodec,
                  const std::string& acodec, std::int64_t height) {
    Json option = Json::object();
    option["key"] = "";
    option["formatId"] = format_id;
    if (height)
        option["quality"] = std::to_string(height) + "p";
    else if (!empty_member(format, "format_note"))
        option["quality"] = as_text(member(format, "format_note"));
    else
        option["quality"] = "视频";
    option["height"] = height;
    option["width"] = whole(format, "width");
    option["fps"] = empty_member(format, "fps") ? Json(0) : *member(format, "fps");
    option["ext"] = as_text(member(format, "ext"));
    option["codec"] = _codec_label(Json(vcodec), false);
    const bool has_audio = acodec != "none";
    option["hasAudio"] = has_audio;
    option["audioCodec"] = has_audio ? _codec_label(Json(acodec), true) : std::string();
    option["bitrate"] = _bitrate(format);
    option["sizeMB"] = _size_mb(format);
    option["directUrls"] =
        empty_member(format, "direct_urls") ? Json::array() : *member(format, "direct_urls");
    return option;
}

Json audio_option(const Json& format, const std::string& format_id, const std::string& acodec) {
    const double bitrate = _bitrate(format);
    Json option = Json::object();
    option["key"] = "";
    option["formatId"] = format_id;
    // A platform may announce any number; one beyond the 64-bit integers is no bit rate to show (and
    // converting it would be undefined).
    if (bitrate != 0 && std::fabs(bitrate) < 9.2e18)
        option["quality"] = json::dump_line(Json(static_cast<std::int64_t>(std::nearbyint(bitrate)))) + "K";
    else if (!empty_member(format, "format_note"))
        option["quality"] = as_text(member(format, "format_note"));
    else
        option["quality"] = "音频";
    option["ext"] = as_text(member(format, "ext"));
    option["codec"] = _codec_label(Json(acodec), true);
    option["bitrate"] = bitrate;
    option["sizeMB"] = _size_mb(format);
    option["directUrls"] =
        empty_member(format, "direct_urls") ? Json::array() : *member(format, "direct_urls");
    return option;
}

Json direct_option(const Json& info) {
    Json option = Json::object();
    option["key"] = "v0";
    option["formatId"] = "direct";
    const std::int64_t height = whole(info, "height");
    option["quality"] =
        !empty_member(info, "height") ? std::to_string(height) + "p" : std::string("最佳画质");
    option["height"] = height;
    option["width"] = whole(info, "width");
    option["fps"] = 0;
    option["ext"] = "mp4";
    option["codec"] = "H.264";
    option["hasAudio"] = true;
    option["sizeMB"] = nullptr;
    option["directUrls"] = empty_member(info, "direct_urls") ? Json::array() : *member(info, "direct_urls");
    return option;
}

Json public_list(const Json& options) {
    Json out = Json::array();
    for (const Json& option : options) {
        Json copy = Json::object();
        for (const auto& [key, value] : option.items())
            if (key != "formatId" && key != "directUrls") copy[key] = value;
        out.push_back(std::move(copy));
    }
    return out;
}

Json video_summary(const Json& info) {
    Json video = Json::object();
    video["id"] = as_text(member(info, "id"));
    const Json* title = first_present(info, {"title", "description"});
    video["title"] = title ? as_text(title) : std::string("video");
    video["owner"] = as_text(first_present(info, {"uploader", "channel", "creator"}));
    const auto duration = empty_member(info, "duration") ? std::nullopt : as_number(member(info, "duration"));
    video["duration"] = duration.value_or(0.0);
    video["thumbnail"] = as_text(member(info, "thumbnail"));
    video["webpageUrl"] = as_text(first_present(info, {"webpage_url", "original_url"}));
    return video;
}

}  // namespace

Json _size_mb(const Json& format) {
    const Json* size = first_present(format, {"filesize", "filesize_approx"});
    if (!size) return nullptr;
    const auto bytes = as_number(size);
    if (!bytes) return nullptr;
    return round_to(*bytes / 1048576.0, 1);
}

double _bitrate(const Json& format) {
    const Json* rate = first_present(format, {"tbr", "abr", "vbr"});
    return rate ? as_number(rate).value_or(0.0) : 0.0;
}

std::string _codec_label(const Json& value, bool audio) {
    const std::string codec = as_text(json::is_empty(value) ? nullptr : &value);
    if (codec.empty()) return audio ? "音频" : "视频";
    const std::string lowered = text::lower(codec);
    struct Row {
        std::initializer_list<const char*> prefixes;
        const char* label;
    };
    static const Row video_rows[] = {
        {{"avc1", "h264"}, "H.264"},
        {{"hev", "hvc", "h265"}, "H.265"},
        {{"av01"}, "AV1"},
        {{"vp9"}, "VP9"},
        {{"vp8"}, "VP8"},
    };
    static const Row audio_rows[] = {{{"mp4a"}, "AAC"}, {{"opus"}, "Opus"}, {{"vorbis"}, "Vorbis"}};
    for (const Row& row : audio ? std::span<const Row>(audio_rows) : std::span<const Row>(video_rows))
        for (const char* prefix : row.prefixes)
            if (lowered.starts_with(prefix)) return row.label;
    return codec;
}

ParserService::ParserService(SettingsStore& settings)
    : clock(now_seconds), settings(settings), tools(settings) {}

Json ParserService::parse(std::string_view platform, std::string_view raw) {
    require_platform(platform);
    const std::string address = _normalize_video_input(platform, raw);

    if (platform == "douyin") {
        std::string direct_error;
        try {
            return _publish(platform, _parse_douyin_direct(address), "direct");
        } catch (const std::exception& error) {
            direct_error = error.what();
        }
        Json info;
        try {
            info = tools.metadata(platform, address);
        } catch (const std::exception& error) {
            throw AppError(_douyin_verification_message(direct_error, error.what()));
        }
        return _publish(platform, info, "yt-dlp");
    }
    if (platform == "bilibili") {
        Json info;
        try {
            info = _parse_bilibili_api(address);
        } catch (const InputError&) {
            throw;
        } catch (const std::exception& error) {
            // Network failures arrive as libcurl's or the HTTP status's own words.
            const std::string shown = errors::readable(error.what());
            if (shown == error.what()) throw;
            throw AppError(shown);
        }
        return _publish(platform, info, "bilibili-api");
    }

    // The health check already found a downloader that cannot work: say so, with its fix, instead of
    // three runs that end in its usage text.
    if (const std::optional<ToolProblem> problem = tools.known_downloader_problem())
        throw AppError("无法解析 YouTube：" + problem->headline + "。" + problem->fix + "。");

    std::vector<std::string> failures;
    std::string sentence;
    const bool logged_in = !login_cookie_of(settings.youtube_auth()).empty();
    for (const char* client : {"web_embedded", "mweb", ""}) {
        try {
            return _publish(platform, tools.metadata(platform, address, client), "yt-dlp", client);
        } catch (const std::exception& error) {
            failures.push_back(std::string(*client ? client : "default") + ": " + error.what());
            // What a login or a current downloader mends says so, naming the button that does it.
            if (sentence.empty()) sentence = youtube_fix_sentence(error.what(), logged_in);
            if (sentence.empty()) sentence = errors::summary(error.what());
        }
    }
    // Each player client fails with the downloader's own lines: those go to the log and the detail
    // view; the message is the one sentence they come down to.
    const std::string detail = text::join(failures, "\n");
    append_app_log("YouTube 解析失败：\n" + detail);
    throw DetailedError("YouTube 解析失败：" + (sentence.empty() ? "下载组件没有返回视频信息。" : sentence),
                        detail);
}

std::string ParserService::_douyin_verification_message(const std::string& direct_error,
                                                        const std::string& fallback_error) const {
    // The downloader's output is long and English: the log keeps it, the message says what it means.
    append_app_log("抖音解析失败：分享页：" + direct_error + "；下载器：" + fallback_error);
    const auto summary = [](const std::string& technical, const std::string& otherwise) {
        std::string part = errors::explain(technical).sentence;
        if (part.empty()) part = otherwise;
        if (text::ends_with(part, "。")) part.resize(part.size() - std::string_view("。").size());
        return part;
    };
    return "抖音需要一次浏览器验证。请点击右上角“抖音验证”，在弹出的 " + douyin_auth.browser_name() +
           " 中打开视频后保存验证，再重新解析。（分享页：" + summary(direct_error, text::trim(direct_error)) +
           "；下载器：" + summary(fallback_error, "没有返回视频信息，详情已写入日志") + "）";
}

Json ParserService::_publish(std::string_view platform, const Json& info, std::string_view strategy,
                             std::string_view player_client) {
    if (as_text(member(info, "_type")) == "playlist" || !empty_member(info, "entries"))
        throw InputError("当前只支持单个视频，请粘贴具体视频地址。");

    Json videos = Json::array();
    Json audios = Json::array();
    if (strategy == "direct") {
        videos.push_back(direct_option(info));
    } else {
        std::vector<Candidate> video_candidates;
        std::vector<Candidate> audio_candidates;
        const Json* formats = member(info, "formats");
        if (formats && formats->is_array()) {
            for (const Json& format : *formats) {
                if (!format.is_object()) continue;
                const std::string format_id = as_text(member(format, "format_id"));
                if (format_id.empty() || format_id.starts_with("sb") ||
                    as_text(member(format, "format_note")) == "storyboard")
                    continue;
                std::string vcodec =
                    empty_member(format, "vcodec") ? "none" : as_text(member(format, "vcodec"));
                std::string acodec =
                    empty_member(format, "acodec") ? "none" : as_text(member(format, "acodec"));
                const std::int64_t height = whole(format, "height");
                if (vcodec != "none" && (platform != "youtube" || height == 0 || height <= 2160)) {
                    Candidate c;
                    c.option = video_option(format, format_id, vcodec, acodec, height);
                    c.height = static_cast<double>(height);
                    c.fps =
                        empty_member(format, "fps") ? 0.0 : as_number(member(format, "fps")).value_or(0.0);
                    c.preferred_ext = c.option["ext"] == "mp4" ? 1 : 0;
                    c.bitrate = c.option["bitrate"].get<double>();
                    video_candidates.push_back(std::move(c));
                } else if (vcodec == "none" && acodec != "none") {
                    Candidate c;
                    c.option = audio_option(format, format_id, acodec);
                    const std::string ext = c.option["ext"].get<std::string>();
                    c.preferred_ext = ext == "m4a" || ext == "mp4" ? 1 : 0;
                    c.bitrate = c.option["bitrate"].get<double>();
                    audio_candidates.push_back(std::move(c));
                }
            }
        }
        std::stable_sort(video_candidates.begin(), video_candidates.end(),
                         [](const Candidate& a, const Candidate& b) {
                             return std::tie(a.height, a.fps, a.preferred_ext, a.bitrate) >
                                    std::tie(b.height, b.fps, b.preferred_ext, b.bitrate);
                         });
        std::stable_sort(
            audio_candidates.begin(), audio_candidates.end(), [](const Candidate& a, const Candidate& b) {
                return std::tie(a.bitrate, a.preferred_ext) > std::tie(b.bitrate, b.preferred_ext);
            });
        for (std::size_t i = 0; i < video_candidates.size(); ++i) {
            video_candidates[i].option["key"] = "v" + std::to_string(i);
            videos.push_back(std::move(video_candidates[i].option));
        }
        for (std::size_t i = 0; i < audio_candidates.size(); ++i) {
            audio_candidates[i].option["key"] = "a" + std::to_string(i);
            audios.push_back(std::move(audio_candidates[i].option));
        }
    }
    if (videos.empty()) throw AppError("没有找到可下载的视频画质。");

    const std::string token = new_token();
    const double created = clock();
    Json video = video_summary(info);

    auto entry = std::make_shared<Json>(Json::object());
    Json& e = *entry;
    e["token"] = token;
    e["created"] = created;
    e["platform"] = platform;
    e["strategy"] = strategy;
    if (strategy == "direct") {
        e["url"] = as_text(member(info, "webpage_url"));
    } else {
        const std::string page = video["webpageUrl"].get<std::string>();
        e["url"] = !page.empty() ? page : as_text(member(info, "url"));
    }
    e["playerClient"] = player_client;
    e["video"] = video;
    e["videoFormats"] = videos;
    e["audioFormats"] = audios;
    if (strategy == "bilibili-api") {
        const std::string page = as_text(member(info, "webpage_url"));
        e["referer"] = !page.empty() ? page : std::string(BILIBILI_HOME_URL);
        e["cookie"] = login_cookie_of(settings.bili_auth());
    }

    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        _cache[token] = entry;
        const double limit = clock() - PARSE_CACHE_SECONDS;
        for (auto it = _cache.begin(); it != _cache.end();) {
            if (it->first != token && (*it->second)["created"].get<double>() < limit)
                it = _cache.erase(it);
            else
                ++it;
        }
    }

    Json result = Json::object();
    result["ok"] = true;
    result["platform"] = platform;
    result["token"] = token;
    result["video"] = std::move(video);
    result["streams"] = Json::object({{"video", public_list(videos)}, {"audio", public_list(audios)}});
    const bool first_has_audio = videos[0].value("hasAudio", false);
    Json defaults = Json::object();
    defaults["videoKey"] = videos[0]["key"];
    defaults["audioKey"] =
        !audios.empty() && !first_has_audio ? audios[0]["key"].get<std::string>() : std::string();
    defaults["container"] = "mp4";
    result["defaults"] = std::move(defaults);
    return result;
}

std::shared_ptr<const Json> ParserService::get(std::string_view token) const {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    const auto it = _cache.find(std::string(token));
    if (it == _cache.end()) throw AppError("解析结果已失效，请重新解析。");
    return it->second;
}

Json ParserService::_parse_bilibili_api(std::string_view url) {
    return parse_bilibili_api(url, login_cookie_of(settings.bili_auth()));
}

Json ParserService::_parse_douyin_direct(std::string_view url) {
    return parse_douyin_direct(url, login_cookie_of(settings.douyin_auth()));
}

}  // namespace orvanta

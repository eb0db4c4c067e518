/*
 * Turns an address the user gave into a list of selectable streams and remembers the private
 * details under a token for the downloads that follow. parse picks the way to fetch by platform:
 * Douyin tries the share page and then the downloader, Bilibili uses its API, and YouTube tries
 * several player clients in turn. Each way ends in _publish, which filters, ranks and names the
 * streams, stores a cache entry and returns the public result. get later exchanges the token for
 * that entry. The cache is shared between calls, and both _publish and get take the lock before
 * touching it.
 */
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
#include "engines/media_tags.hpp"
#include "engines/youtube_errors.hpp"
#include "util/errors.hpp"
#include "util/readable_error.hpp"
#include "util/text.hpp"
#include "util/token.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace {

// Rounds to `digits` decimals the way the exact binary value demands, ties to even.
double round_to(double value, int digits) {
    // Printing and reading back rounds by the value the double really holds: 1.25 to one decimal
    // gives 1.2 (an exact tie, to even), and 0.15 gives 0.1 because its binary value lies just
    // below.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return std::strtod(buffer, nullptr);
}

// Wall-clock seconds since the epoch. The constructor installs this as clock, which both stamps
// cache entries and measures their age.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An option together with the plain numbers it is sorted by. Video leaves tier at 0, audio leaves
// height and fps at 0; once the order is settled only the option is kept.
struct Candidate {
    StreamOption option;
    int tier = 0;  // audio: AUDIO_TIERS
    double height = 0;
    double fps = 0;
    double preferred_ext = 0;
    double bitrate = 0;
};

// Audio kinds that come before every ordinary track, whatever their bit rates: a lossless track
// first, then Dolby's. Their rates say nothing against an AAC track's (a FLAC track's rate follows
// the music, an E-AC-3 track spends it on channels).
enum AudioTier { ORDINARY_AUDIO = 0, DOLBY_AUDIO = 1, LOSSLESS_AUDIO = 2 };

// Matches the start of the lower-cased codec, so a suffix after the name does no harm. The sort in
// _publish puts higher values first, so the order of the enum's numbers matters.
AudioTier audio_tier(const std::string& acodec) {
    const std::string lowered = text::lower(acodec);
    if (lowered.starts_with("flac") || lowered.starts_with("alac")) return LOSSLESS_AUDIO;
    if (lowered.starts_with("ec-3") || lowered.starts_with("eac3")) return DOLBY_AUDIO;
    return ORDINARY_AUDIO;
}

// Expects codecs as _publish normalises them, with "none" in place of an empty text; the test for
// sound below depends on it.
StreamOption video_option(const MediaFormat& format, const std::string& vcodec, const std::string& acodec,
                          std::int64_t height) {
    StreamOption option;
    option.kind = StreamKind::video;
    option.format_id = format.format_id;
    // A height of 1080 reads "1080p"; a height of 0 means unknown and falls back to the platform's
    // note, then to a general word.
    if (height)
        option.quality = std::to_string(height) + "p";
    else if (!format.format_note.empty())
        option.quality = format.format_note;
    else
        option.quality = "视频";
    option.height = height;
    option.width = format.width.value_or(0);
    option.fps = format.fps.is_null() ? Json(0) : format.fps;
    option.ext = format.ext;
    option.codec = _codec_label(vcodec, false);
    option.has_audio = acodec != "none";
    // A silent video gets an empty text here, not an absent value; absent is left to the share
    // page's option.
    option.audio_codec = option.has_audio ? _codec_label(acodec, true) : std::string();
    option.bitrate = _bitrate(format);
    option.size_mb = _size_mb(format);
    option.direct_urls = format.direct_urls;
    return option;
}

// An ordinary track at 127.6 kbit/s is named "128K". A rate of 0 stands for unknown and falls
// through to the note, as does a NaN, which fails the comparison with the limit.
StreamOption audio_option(const MediaFormat& format, const std::string& acodec, AudioTier tier) {
    const double bitrate = _bitrate(format);
    StreamOption option;
    option.kind = StreamKind::audio;
    option.format_id = format.format_id;
    // A lossless or Dolby track goes by its name ("Hi-Res 无损", "杜比全景声"): listed above tracks of
    // higher rates, its rate would only puzzle. A platform may announce any number; one beyond the
    // 64-bit integers is no bit rate to show (and converting it would be undefined).
    if (tier != ORDINARY_AUDIO && !format.format_note.empty())
        option.quality = format.format_note;
    else if (bitrate != 0 && std::fabs(bitrate) < 9.2e18)
        option.quality = json::dump_line(Json(static_cast<std::int64_t>(std::nearbyint(bitrate)))) + "K";
    else if (!format.format_note.empty())
        option.quality = format.format_note;
    else
        option.quality = "音频";
    option.ext = format.ext;
    option.codec = _codec_label(acodec, true);
    option.bitrate = bitrate;
    option.size_mb = _size_mb(format);
    option.direct_urls = format.direct_urls;
    return option;
}

// The share page describes one stream, so the key is fixed here instead of coming from a sort. Bit
// rate, size and audio codec stay absent, and has_audio makes _publish choose no separate audio
// track.
StreamOption direct_option(const MediaInfo& info) {
    StreamOption option;
    option.kind = StreamKind::video;
    option.key = "v0";
    option.format_id = "direct";
    const std::int64_t height = info.height.value_or(0);
    option.quality = height != 0 ? std::to_string(height) + "p" : std::string("最佳画质");
    option.height = height;
    option.width = info.width.value_or(0);
    option.fps = 0;
    option.ext = "mp4";
    option.codec = "H.264";
    option.has_audio = true;
    option.direct_urls = info.direct_urls;
    return option;
}

VideoSummary video_summary(const MediaInfo& info) {
    VideoSummary video;
    video.id = info.id;
    // The title shown is never empty, unlike the one in tags_of, which stays empty when the
    // description has none.
    video.title = !info.title.empty() ? info.title : !info.description.empty() ? info.description : "video";
    video.owner = !info.uploader.empty()  ? info.uploader
                  : !info.channel.empty() ? info.channel
                                          : info.creator;
    video.duration = info.duration;
    video.thumbnail = info.thumbnail;
    video.webpage_url = !info.webpage_url.empty() ? info.webpage_url : info.original_url;
    return video;
}

}  // namespace

std::optional<double> _size_mb(const MediaFormat& format) {
    // Presence decides, not the value: a filesize that is present but NaN gives an unknown size
    // even beside an approximate one. For example, 10000000 bytes become 9.5 MB.
    const std::optional<double>& size = format.filesize ? format.filesize : format.filesize_approx;
    if (!size || std::isnan(*size)) return std::nullopt;
    return round_to(*size / 1048576.0, 1);
}

// The total rate comes first, then audio, then video. A rate that is present as 0 is still taken.
// The result is a plain number, so options built from it have a bitrate that _publish can
// dereference.
double _bitrate(const MediaFormat& format) {
    if (format.tbr) return *format.tbr;
    if (format.abr) return *format.abr;
    return format.vbr.value_or(0.0);
}

// Labels by the start of the lower-cased codec: "avc1.640028" becomes "H.264". A codec that no row
// matches comes back as it was written, and an empty one gets the general word for its kind.
std::string _codec_label(std::string_view value, bool audio) {
    const std::string codec(value);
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
    static const Row audio_rows[] = {
        {{"mp4a"}, "AAC"},  {{"opus"}, "Opus"},           {{"vorbis"}, "Vorbis"},
        {{"flac"}, "FLAC"}, {{"ec-3", "eac3"}, "E-AC-3"},
    };
    for (const Row& row : audio ? std::span<const Row>(audio_rows) : std::span<const Row>(video_rows))
        for (const char* prefix : row.prefixes)
            if (lowered.starts_with(prefix)) return row.label;
    return codec;
}

ParserService::ParserService(SettingsStore& settings)
    : clock(now_seconds), settings(settings), tools(settings) {}

ParseResult ParserService::parse(std::string_view platform_text, std::string_view raw) {
    const Platform platform = platform_of(platform_text);
    // Done ahead of the branches and outside their handlers, so an error about the input reaches
    // the caller in its own words.
    const std::string address = _normalize_video_input(platform_text, raw);

    if (platform == Platform::douyin) {
        std::string direct_error;
        try {
            // Publishing is inside the try as well, so a failure there also leads to the
            // downloader. The first error is kept for the message in case both ways fail.
            return _publish(platform, _parse_douyin_direct(address), Strategy::direct);
        } catch (const std::exception& error) {
            direct_error = error.what();
        }
        MediaInfo info;
        try {
            info = from_json<MediaInfo>(tools.metadata(platform_text, address));
        } catch (const std::exception& error) {
            throw AppError(_douyin_verification_message(direct_error, error.what()));
        }
        // Outside the try: when the downloader did answer but the description has no usable video,
        // that error must not be reported as a need for verification.
        return _publish(platform, info, Strategy::yt_dlp);
    }
    if (platform == Platform::bilibili) {
        MediaInfo info;
        try {
            // An InputError passes through with its type and words intact; the general handler
            // after it may replace the error with an AppError.
            info = _parse_bilibili_api(address);
        } catch (const InputError&) {
            throw;
        } catch (const std::exception& error) {
            // Network failures arrive as libcurl's or the HTTP status's own words.
            const std::string shown = errors::readable(error.what());
            // When there is nothing to reword, the bare throw keeps the original exception and its
            // type.
            if (shown == error.what()) throw;
            throw AppError(shown);
        }
        return _publish(platform, info, Strategy::bilibili_api);
    }

    // The health check already found a downloader that cannot work: say so, with its fix, instead of
    // three runs that end in its usage text.
    if (const std::optional<ToolProblem> problem = tools.known_downloader_problem())
        throw AppError(text::arg(text::translate("YouTube", "无法解析 YouTube：%1。%2。"), problem->headline,
                                 problem->fix));

    std::vector<std::string> failures;
    std::string sentence;
    const bool logged_in = !login_cookie_of(settings.youtube_auth()).empty();
    // The empty name stands for the downloader's default client and is spelled "default" only in
    // the failure text. The first client that succeeds ends the loop.
    for (const char* client : {"web_embedded", "mweb", ""}) {
        try {
            // _publish is part of the attempt: a client whose description has no usable video
            // counts as failed, and the next one is tried. The client's name goes into the cache
            // entry so that the download can use the one that worked.
            return _publish(platform, from_json<MediaInfo>(tools.metadata(platform_text, address, client)),
                            Strategy::yt_dlp, client);
        } catch (const std::exception& error) {
            failures.push_back(std::string(*client ? client : "default") + ": " + error.what());
            // What a login or a current downloader mends says so, naming the button that does it.
            if (sentence.empty()) sentence = youtube_fix_sentence(error.what(), logged_in);
            // The first failure that yields a sentence settles the message; those of later clients
            // show up in the detail only.
            if (sentence.empty()) sentence = errors::summary(error.what());
        }
    }
    // Each player client fails with the downloader's own lines: those go to the log and the detail
    // view; the message is the one sentence they come down to.
    const std::string detail = text::join(failures, "\n");
    append_app_log("YouTube 解析失败：\n" + detail);
    throw DetailedError(
        text::arg(text::translate("YouTube", "YouTube 解析失败：%1"),
                  sentence.empty() ? text::translate("YouTube", "下载组件没有返回视频信息。") : sentence),
        detail);
}

// Builds the message for when both ways failed. It changes no state of the service; the full
// technical texts go to the log.
std::string ParserService::_douyin_verification_message(const std::string& direct_error,
                                                        const std::string& fallback_error) const {
    // The downloader's output is long and English: the log keeps it, the message says what it means.
    append_app_log("抖音解析失败：分享页：" + direct_error + "；下载器：" + fallback_error);
    // Each part without its sentence's end ("。" in Chinese), for the brackets that hold both.
    const std::string end = text::translate("Douyin", "。", "the end of a sentence");
    // Prefers the known explanation of an error and uses the caller's text otherwise. The direct
    // error falls back to its own trimmed words, the downloader's to a fixed sentence.
    const auto summary = [&end](const std::string& technical, const std::string& otherwise) {
        std::string part = errors::explain(technical).sentence;
        if (part.empty()) part = otherwise;
        // The Chinese stop is tested whatever the language, since the text may not be translated.
        // It takes several bytes in UTF-8, so the cut is by the stop's size and not by one.
        if (text::ends_with(part, "。"))
            part.resize(part.size() - std::string_view("。").size());
        else if (!end.empty() && text::ends_with(part, end))
            part.resize(part.size() - end.size());
        return part;
    };
    return text::arg(text::translate("Douyin",
                                     "抖音需要一次浏览器验证。请点击右上角“抖音验证”，在弹出的 %1 "
                                     "中打开视频后保存验证，再重新解析。（分享页：%2；下载器：%3）"),
                     douyin_auth.browser_name(), summary(direct_error, text::trim(direct_error)),
                     summary(fallback_error, text::translate("Douyin", "没有返回视频信息，详情已写入日志")));
}

// Refuses lists, builds and sorts the options, fills the cache entry and then the public result.
// Both checks that can refuse a description come before the cache is touched, so a refused parse
// leaves no entry behind.
ParseResult ParserService::_publish(Platform platform, const MediaInfo& info, Strategy strategy,
                                    std::string_view player_client) {
    if (info.type == "playlist" || info.has_entries)
        throw InputError(text::translate("Errors", "当前只支持单个视频，请粘贴具体视频地址。"));

    std::vector<StreamOption> videos;
    std::vector<StreamOption> audios;
    if (strategy == Strategy::direct) {
        videos.push_back(direct_option(info));
    } else {
        std::vector<Candidate> video_candidates;
        std::vector<Candidate> audio_candidates;
        for (const MediaFormat& format : info.formats) {
            // A format without an id could not be requested from the downloader, and storyboards
            // are preview images, not playable streams.
            if (format.format_id.empty() || format.format_id.starts_with("sb") ||
                format.format_note == "storyboard")
                continue;
            // An unknown codec counts as a missing one. A format with only an audio codec is
            // therefore listed as audio, and one with neither matches no branch and drops out.
            const std::string vcodec = format.vcodec.empty() ? "none" : format.vcodec;
            const std::string acodec = format.acodec.empty() ? "none" : format.acodec;
            const std::int64_t height = format.height.value_or(0);
            // On YouTube, pictures higher than 2160 are left out, while an unknown height of 0
            // passes. The audio branch tests vcodec again so that a picture dropped here, say 4320
            // high with sound, is not listed as an audio track.
            if (vcodec != "none" && (platform != Platform::youtube || height == 0 || height <= 2160)) {
                Candidate c;
                c.option = video_option(format, vcodec, acodec, height);
                c.height = static_cast<double>(height);
                // Only the sort key becomes a number, 0 where none can be read; the option keeps
                // the value as the platform gave it.
                c.fps = format.fps.is_null() ? 0.0 : json::as_number(&format.fps).value_or(0.0);
                c.preferred_ext = c.option.ext == "mp4" ? 1 : 0;
                c.bitrate = *c.option.bitrate;
                video_candidates.push_back(std::move(c));
            } else if (vcodec == "none" && acodec != "none") {
                Candidate c;
                const AudioTier tier = audio_tier(acodec);
                c.option = audio_option(format, acodec, tier);
                c.tier = tier;
                c.preferred_ext = c.option.ext == "m4a" || c.option.ext == "mp4" ? 1 : 0;
                c.bitrate = *c.option.bitrate;
                audio_candidates.push_back(std::move(c));
            }
        }
        // Best first: height, then frame rate, then mp4, then bit rate. So 1080p at 60 fps and
        // 3000 kbit/s comes before 1080p at 30 fps and 5000. Being stable, the sort leaves full
        // ties in the platform's order.
        std::stable_sort(video_candidates.begin(), video_candidates.end(),
                         [](const Candidate& a, const Candidate& b) {
                             return std::tie(a.height, a.fps, a.preferred_ext, a.bitrate) >
                                    std::tie(b.height, b.fps, b.preferred_ext, b.bitrate);
                         });
        // The tier comes before the rate, so a Dolby track at 192 kbit/s precedes an AAC track at
        // 320. Unlike for video, the container only breaks ties between equal rates.
        std::stable_sort(audio_candidates.begin(), audio_candidates.end(),
                         [](const Candidate& a, const Candidate& b) {
                             return std::tie(a.tier, a.bitrate, a.preferred_ext) >
                                    std::tie(b.tier, b.bitrate, b.preferred_ext);
                         });
        // Keys are given after sorting, so "v0" is the best picture and the number equals the
        // position in the list.
        for (std::size_t i = 0; i < video_candidates.size(); ++i) {
            video_candidates[i].option.key = "v" + std::to_string(i);
            videos.push_back(std::move(video_candidates[i].option));
        }
        for (std::size_t i = 0; i < audio_candidates.size(); ++i) {
            audio_candidates[i].option.key = "a" + std::to_string(i);
            audios.push_back(std::move(audio_candidates[i].option));
        }
    }
    // A description with audio alone ends here too. The default key below reads the first video
    // without checking again.
    if (videos.empty()) throw AppError(text::translate("Errors", "没有找到可下载的视频画质。"));

    // The entry is filled completely before it enters the map, and get hands it out as const, so
    // readers never see it half written.
    auto entry = std::make_shared<ParseCacheEntry>();
    ParseCacheEntry& e = *entry;
    e.token = new_token();
    e.created = clock();
    e.platform = platform;
    e.strategy = strategy;
    e.video = video_summary(info);
    // The share page's entry takes the page address as it is. The others use the summary's
    // address, which may already be the original one, and info.url as the last resort. tags_of
    // below receives the result, so this has to come first.
    if (strategy == Strategy::direct)
        e.url = info.webpage_url;
    else
        e.url = !e.video.webpage_url.empty() ? e.video.webpage_url : info.url;
    e.player_client = player_client;
    e.list_size = info.list_size;
    e.part = info.part;
    e.tags = tags_of(info, e.url);
    e.aid = info.aid;
    e.cid = info.cid;
    // Copied, not moved: the public result takes the same lists further down.
    e.video_formats = videos;
    e.audio_formats = audios;
    // Only entries of this strategy carry a referer and a cookie; the home page stands in when the
    // description has no page address, so the referer is not left absent.
    if (strategy == Strategy::bilibili_api) {
        e.referer = !info.webpage_url.empty() ? info.webpage_url : std::string(BILIBILI_HOME_URL);
        e.cookie = login_cookie_of(settings.bili_auth());
    }

    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        _cache[e.token] = entry;
        // Old entries are swept only here, when a new parse is published. With a limit of 1000, an
        // entry created at 999 goes and one created at 1000 stays; the new entry is exempt
        // whatever the clock says.
        const double limit = clock() - PARSE_CACHE_SECONDS;
        for (auto it = _cache.begin(); it != _cache.end();) {
            if (it->first != e.token && it->second->created < limit)
                it = _cache.erase(it);
            else
                ++it;
        }
    }

    ParseResult result;
    result.platform = platform;
    result.token = e.token;
    result.video = e.video;
    result.video_streams = std::move(videos);
    result.audio_streams = std::move(audios);
    result.default_video_key = result.video_streams[0].key;
    // A separate audio track is preselected only when the best video is silent: it is then "a0",
    // the first after sorting. With no audio tracks the key stays empty.
    result.default_audio_key = !result.audio_streams.empty() && !result.video_streams[0].has_audio
                                   ? result.audio_streams[0].key
                                   : std::string();
    result.default_container = "mp4";
    result.subtitles = info.subtitles;
    return result;
}

// Age is not checked here: an entry older than the limit still answers until a later _publish
// removes it. The shared pointer keeps the entry alive for its holder even after that removal.
std::shared_ptr<const ParseCacheEntry> ParserService::get(std::string_view token) const {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    const auto it = _cache.find(std::string(token));
    if (it == _cache.end()) throw AppError(text::translate("Errors", "解析结果已失效，请重新解析。"));
    return it->second;
}

// The cookie is read from the settings at each call, so a login saved between two parses counts
// from the next one.
MediaInfo ParserService::_parse_bilibili_api(std::string_view url) {
    return parse_bilibili_api(url, login_cookie_of(settings.bili_auth()));
}

MediaInfo ParserService::_parse_douyin_direct(std::string_view url) {
    return parse_douyin_direct(url, login_cookie_of(settings.douyin_auth()));
}

}  // namespace orvanta

// The records of media parsing: a video's description as the platforms and the downloader give it
// (MediaInfo), the selectable streams made of it (StreamOption), the private record a download refers
// to by token (ParseCacheEntry) and the public parse result (ParseResult).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/identity.hpp"
#include "util/enum_text.hpp"
#include "engines/subtitles.hpp"
#include "util/json.hpp"

namespace orvanta {

// How a video was parsed, and so how its job downloads it.
enum class Strategy { direct, bilibili_api, yt_dlp };
inline constexpr EnumRow<Strategy> STRATEGY_TEXTS[] = {
    {Strategy::direct, "direct"},
    {Strategy::bilibili_api, "bilibili-api"},
    {Strategy::yt_dlp, "yt-dlp"},
};

// One format of a video's description, in the downloader's terms. Texts are empty and optional
// numbers absent where the description has no (or an empty) value.
struct MediaFormat {
    std::string format_id;
    std::string format_note;
    std::optional<std::int64_t> height;  // whole pixels
    std::optional<std::int64_t> width;
    Json fps;            // as the platform gives it, a number or a text such as "29.970"; null when absent
    std::string vcodec;  // "none" for a format without video; empty when unknown
    std::string acodec;
    std::string ext;
    // Bit rates in kbit/s; a value that is present but no number reads as 0.
    std::optional<double> tbr;
    std::optional<double> abr;
    std::optional<double> vbr;
    // Sizes in bytes; a value that is present but no number reads as NaN (a size nobody knows).
    std::optional<double> filesize;
    std::optional<double> filesize_approx;
    std::vector<std::string> direct_urls;  // the program's own parsers: where the stream is fetched
};

// A video's description (the downloader's single-video record, or what the program's own parsers
// make in its shape).
struct MediaInfo {
    std::string type;  // "_type": "playlist" for a list
    bool has_entries = false;
    std::string id;
    std::string title;
    std::string description;
    std::string uploader;
    std::string channel;
    std::string creator;
    double duration = 0;  // seconds
    // When it was published: unix seconds, and the downloader's day of it ("YYYYMMDD", UTC).
    std::optional<std::int64_t> timestamp;
    std::string upload_date;
    std::string thumbnail;
    std::string webpage_url;
    std::string original_url;
    std::string url;
    // The single stream of a share page (no formats): its size and addresses.
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> width;
    std::vector<std::string> direct_urls;
    std::vector<MediaFormat> formats;
    // Bilibili: the video's number and the chosen part's, for the calls about that part (its
    // subtitles, its danmaku); 0 elsewhere. Read from the view, never written.
    std::int64_t aid = 0;
    std::int64_t cid = 0;
    // The subtitle languages on offer: the downloader's `subtitles` and `automatic_captions`, or the
    // tracks Bilibili's view lists. Read, never written.
    std::vector<SubtitleLanguage> subtitles;
    // Bilibili: how many videos the list this one belongs to holds (its parts, or the episodes of its
    // 合集 when those are more); 0 when it stands alone. Read from the view, never written.
    std::int64_t list_size = 0;
    // Bilibili: which part of a multi-part video this is ("P2 名称", as its title ends); empty for a
    // video in one part. Read from the view, never written.
    std::string part;
};

Json to_json(const MediaFormat& format);
Json to_json(const MediaInfo& info);
template <>
MediaFormat from_json(const Json& value);
template <>
MediaInfo from_json(const Json& value);

enum class StreamKind { video, audio };

// One selectable stream. Video options carry the picture's members, audio options only the sound's;
// the single option of a share page has no audio codec and no bit rate.
struct StreamOption {
    StreamKind kind = StreamKind::video;
    std::string key;  // "v0", "a1", …: the position after sorting
    std::string format_id;
    std::string quality;
    std::int64_t height = 0;  // video
    std::int64_t width = 0;   // video
    Json fps = 0;             // video: the platform's value, a number or text
    std::string ext;
    std::string codec;
    bool has_audio = false;                  // video
    std::optional<std::string> audio_codec;  // video, except a share page's
    std::optional<double> bitrate;           // kbit/s; absent for a share page's option
    std::optional<double> size_mb;           // null when unknown
    std::vector<std::string> direct_urls;
};

// The whole option; `with_private` false leaves out "formatId" and "directUrls" (the public lists).
Json to_json(const StreamOption& option, bool with_private = true);
// Video when the record has "hasAudio", audio otherwise.
template <>
StreamOption from_json(const Json& value);

struct VideoSummary {
    std::string id;
    std::string title;
    std::string owner;
    double duration = 0;
    std::string thumbnail;
    std::string webpage_url;
};

Json to_json(const VideoSummary& video);
template <>
VideoSummary from_json(const Json& value);

// What a downloaded file says about itself: the tags written into it and the NFO beside it.
struct MediaTags {
    std::string title;
    std::string uploader;
    std::string date;  // "YYYY-MM-DD"; empty when the description has none
    std::string description;
    std::string source_url;
    std::string cover_url;  // https where the description's address allows it
    std::string id;
    std::string platform;  // "bilibili", "youtube", "douyin"; empty for another site
};

// The private record of one parse, kept in memory under its token for the downloads that follow.
struct ParseCacheEntry {
    std::string token;
    double created = 0;
    Platform platform = Platform::bilibili;
    Strategy strategy = Strategy::yt_dlp;
    std::string url;            // the address downloads use
    std::string player_client;  // the YouTube player client that succeeded; empty for the default
    VideoSummary video;
    std::vector<StreamOption> video_formats;
    std::vector<StreamOption> audio_formats;
    // "bilibili-api" only: the page the streams are fetched for, and the login cookie of the parse.
    std::optional<std::string> referer;
    std::optional<std::string> cookie;
    std::int64_t list_size = 0;  // MediaInfo::list_size; kept in memory only
    std::string part;            // MediaInfo::part; kept in memory only
    // Kept in memory only: the description's tags, and Bilibili's numbers of the video and its part
    // (for its subtitles and danmaku; 0 elsewhere).
    MediaTags tags;
    std::int64_t aid = 0;
    std::int64_t cid = 0;
};

Json to_json(const ParseCacheEntry& entry);
template <>
ParseCacheEntry from_json(const Json& value);

// The public result of a parse: what the window shows and the command line prints.
struct ParseResult {
    Platform platform = Platform::bilibili;
    std::string token;
    VideoSummary video;
    std::vector<StreamOption> video_streams;  // without format ids and addresses when written
    std::vector<StreamOption> audio_streams;
    std::string default_video_key;
    std::string default_audio_key;  // empty when the default video carries its own sound
    std::string default_container = "mp4";
    // The subtitle languages the video offers ("subtitles"; a member only when there are any).
    std::vector<SubtitleLanguage> subtitles;
};

Json to_json(const ParseResult& result);
template <>
ParseResult from_json(const Json& value);

// The option with that key, or nullptr.
const StreamOption* stream_with_key(const std::vector<StreamOption>& options, std::string_view key);

}  // namespace orvanta

#include "engines/media_records.hpp"

#include <cmath>
#include <limits>

namespace orvanta {

namespace {

using json::as_text;

// A member's text when it is non-empty in the product's sense, else the empty text.
std::string present_text(const Json& object, std::string_view key) {
    return as_text(json::non_empty(object, key));
}

// A whole number from a non-empty member (fractions dropped, 0 when it is no number); absent when empty.
std::optional<std::int64_t> present_integer(const Json& object, std::string_view key) {
    const Json* value = json::non_empty(object, key);
    if (!value) return std::nullopt;
    return json::as_integer(value);
}

// A number from a non-empty member, `otherwise` when it is no number; absent when empty.
std::optional<double> present_number(const Json& object, std::string_view key, double otherwise) {
    const Json* value = json::non_empty(object, key);
    if (!value) return std::nullopt;
    return json::as_number(value).value_or(otherwise);
}

std::vector<std::string> texts_of(const Json& object, std::string_view key) {
    std::vector<std::string> texts;
    const Json* list = json::non_empty(object, key);
    if (!list || !list->is_array()) return texts;
    for (const Json& item : *list)
        if (item.is_string()) texts.push_back(item.get<std::string>());
    return texts;
}

Json texts_json(const std::vector<std::string>& texts) {
    Json list = Json::array();
    for (const std::string& item : texts) list.push_back(item);
    return list;
}

Json optional_number(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

std::vector<StreamOption> options_of(const Json& object, std::string_view key) {
    std::vector<StreamOption> options;
    const Json* list = json::get(object, key);
    if (!list || !list->is_array()) return options;
    for (const Json& item : *list)
        if (item.is_object()) options.push_back(from_json<StreamOption>(item));
    return options;
}

Json options_json(const std::vector<StreamOption>& options, bool with_private) {
    Json list = Json::array();
    for (const StreamOption& option : options) list.push_back(to_json(option, with_private));
    return list;
}

Platform platform_or_first(const Json& object) {
    return enum_value(PLATFORM_TEXTS, json::text_of(object, "platform")).value_or(Platform::bilibili);
}

}  // namespace

// Media descriptions ----------------------------------------------------------------------------------

Json to_json(const MediaFormat& format) {
    Json value = Json::object();
    value["format_id"] = format.format_id;
    if (!format.format_note.empty()) value["format_note"] = format.format_note;
    if (format.height) value["height"] = *format.height;
    if (format.width) value["width"] = *format.width;
    if (!format.fps.is_null()) value["fps"] = format.fps;
    if (!format.vcodec.empty()) value["vcodec"] = format.vcodec;
    if (!format.acodec.empty()) value["acodec"] = format.acodec;
    if (!format.ext.empty()) value["ext"] = format.ext;
    if (format.tbr) value["tbr"] = *format.tbr;
    if (format.abr) value["abr"] = *format.abr;
    if (format.vbr) value["vbr"] = *format.vbr;
    if (format.filesize) value["filesize"] = *format.filesize;
    if (format.filesize_approx) value["filesize_approx"] = *format.filesize_approx;
    if (!format.direct_urls.empty()) value["direct_urls"] = texts_json(format.direct_urls);
    return value;
}

template <>
MediaFormat from_json(const Json& value) {
    constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
    MediaFormat format;
    format.format_id = as_text(json::get(value, "format_id"));
    format.format_note = present_text(value, "format_note");
    format.height = present_integer(value, "height");
    format.width = present_integer(value, "width");
    if (const Json* fps = json::non_empty(value, "fps")) format.fps = *fps;
    format.vcodec = present_text(value, "vcodec");
    format.acodec = present_text(value, "acodec");
    format.ext = as_text(json::get(value, "ext"));
    format.tbr = present_number(value, "tbr", 0.0);
    format.abr = present_number(value, "abr", 0.0);
    format.vbr = present_number(value, "vbr", 0.0);
    format.filesize = present_number(value, "filesize", unknown);
    format.filesize_approx = present_number(value, "filesize_approx", unknown);
    format.direct_urls = texts_of(value, "direct_urls");
    return format;
}

Json to_json(const MediaInfo& info) {
    Json value = Json::object();
    if (!info.type.empty()) value["_type"] = info.type;
    value["id"] = info.id;
    value["title"] = info.title;
    if (!info.description.empty()) value["description"] = info.description;
    value["uploader"] = info.uploader;
    if (!info.channel.empty()) value["channel"] = info.channel;
    if (!info.creator.empty()) value["creator"] = info.creator;
    value["duration"] = info.duration;
    if (info.timestamp) value["timestamp"] = *info.timestamp;
    if (!info.upload_date.empty()) value["upload_date"] = info.upload_date;
    value["thumbnail"] = info.thumbnail;
    value["webpage_url"] = info.webpage_url;
    if (!info.original_url.empty()) value["original_url"] = info.original_url;
    if (!info.url.empty()) value["url"] = info.url;
    if (info.width) value["width"] = *info.width;
    if (info.height) value["height"] = *info.height;
    if (!info.direct_urls.empty()) value["direct_urls"] = texts_json(info.direct_urls);
    if (!info.formats.empty()) {
        Json formats = Json::array();
        for (const MediaFormat& format : info.formats) formats.push_back(to_json(format));
        value["formats"] = std::move(formats);
    }
    return value;
}

template <>
MediaInfo from_json(const Json& value) {
    MediaInfo info;
    info.type = as_text(json::get(value, "_type"));
    info.has_entries = json::non_empty(value, "entries") != nullptr;
    info.id = as_text(json::get(value, "id"));
    info.title = present_text(value, "title");
    info.description = present_text(value, "description");
    info.uploader = present_text(value, "uploader");
    info.channel = present_text(value, "channel");
    info.creator = present_text(value, "creator");
    info.duration = present_number(value, "duration", 0.0).value_or(0.0);
    info.timestamp = present_integer(value, "timestamp");
    info.upload_date = present_text(value, "upload_date");
    info.thumbnail = as_text(json::get(value, "thumbnail"));
    info.webpage_url = present_text(value, "webpage_url");
    info.original_url = present_text(value, "original_url");
    info.url = as_text(json::get(value, "url"));
    info.height = present_integer(value, "height");
    info.width = present_integer(value, "width");
    info.direct_urls = texts_of(value, "direct_urls");
    if (const Json* formats = json::get(value, "formats"); formats && formats->is_array())
        for (const Json& format : *formats)
            if (format.is_object()) info.formats.push_back(from_json<MediaFormat>(format));
    info.subtitles = youtube_subtitle_languages(value);
    return info;
}

// Stream options ----------------------------------------------------------------------------------------

Json to_json(const StreamOption& option, bool with_private) {
    Json value = Json::object();
    value["key"] = option.key;
    if (with_private) value["formatId"] = option.format_id;
    value["quality"] = option.quality;
    if (option.kind == StreamKind::video) {
        value["height"] = option.height;
        value["width"] = option.width;
        value["fps"] = option.fps;
        value["ext"] = option.ext;
        value["codec"] = option.codec;
        value["hasAudio"] = option.has_audio;
        if (option.audio_codec) value["audioCodec"] = *option.audio_codec;
    } else {
        value["ext"] = option.ext;
        value["codec"] = option.codec;
    }
    if (option.bitrate) value["bitrate"] = *option.bitrate;
    value["sizeMB"] = optional_number(option.size_mb);
    if (with_private) value["directUrls"] = texts_json(option.direct_urls);
    return value;
}

template <>
StreamOption from_json(const Json& value) {
    StreamOption option;
    option.kind = json::get(value, "hasAudio") ? StreamKind::video : StreamKind::audio;
    option.key = json::text_of(value, "key");
    option.format_id = as_text(json::get(value, "formatId"));
    option.quality = json::text_of(value, "quality");
    option.height = json::as_integer(json::get(value, "height"));
    option.width = json::as_integer(json::get(value, "width"));
    if (const Json* fps = json::get(value, "fps")) option.fps = *fps;
    option.ext = json::text_of(value, "ext");
    option.codec = json::text_of(value, "codec");
    const Json* has_audio = json::get(value, "hasAudio");
    option.has_audio = has_audio && *has_audio == true;
    if (const Json* codec = json::get(value, "audioCodec")) option.audio_codec = as_text(codec);
    if (json::get(value, "bitrate"))
        option.bitrate = json::as_number(json::get(value, "bitrate")).value_or(0.0);
    option.size_mb = json::as_number(json::get(value, "sizeMB"));
    option.direct_urls = texts_of(value, "directUrls");
    return option;
}

const StreamOption* stream_with_key(const std::vector<StreamOption>& options, std::string_view key) {
    for (const StreamOption& option : options)
        if (option.key == key) return &option;
    return nullptr;
}

// Parse records -------------------------------------------------------------------------------------------

Json to_json(const VideoSummary& video) {
    Json value = Json::object();
    value["id"] = video.id;
    value["title"] = video.title;
    value["owner"] = video.owner;
    value["duration"] = video.duration;
    value["thumbnail"] = video.thumbnail;
    value["webpageUrl"] = video.webpage_url;
    return value;
}

template <>
VideoSummary from_json(const Json& value) {
    VideoSummary video;
    video.id = json::text_of(value, "id");
    video.title = json::text_of(value, "title");
    video.owner = json::text_of(value, "owner");
    video.duration = json::as_number(json::get(value, "duration")).value_or(0.0);
    video.thumbnail = json::text_of(value, "thumbnail");
    video.webpage_url = json::text_of(value, "webpageUrl");
    return video;
}

Json to_json(const ParseCacheEntry& entry) {
    Json value = Json::object();
    value["token"] = entry.token;
    value["created"] = entry.created;
    value["platform"] = enum_text(PLATFORM_TEXTS, entry.platform);
    value["strategy"] = enum_text(STRATEGY_TEXTS, entry.strategy);
    value["url"] = entry.url;
    value["playerClient"] = entry.player_client;
    value["video"] = to_json(entry.video);
    value["videoFormats"] = options_json(entry.video_formats, true);
    value["audioFormats"] = options_json(entry.audio_formats, true);
    if (entry.referer) value["referer"] = *entry.referer;
    if (entry.cookie) value["cookie"] = *entry.cookie;
    return value;
}

template <>
ParseCacheEntry from_json(const Json& value) {
    ParseCacheEntry entry;
    entry.token = json::text_of(value, "token");
    entry.created = json::as_number(json::get(value, "created")).value_or(0.0);
    entry.platform = platform_or_first(value);
    entry.strategy = enum_value(STRATEGY_TEXTS, json::text_of(value, "strategy")).value_or(Strategy::yt_dlp);
    entry.url = json::text_of(value, "url");
    entry.player_client = json::text_of(value, "playerClient");
    entry.video = from_json<VideoSummary>(json::object_or_empty(value, "video"));
    entry.video_formats = options_of(value, "videoFormats");
    entry.audio_formats = options_of(value, "audioFormats");
    if (json::get(value, "referer")) entry.referer = json::text_of(value, "referer");
    if (json::get(value, "cookie")) entry.cookie = json::text_of(value, "cookie");
    return entry;
}

Json to_json(const ParseResult& result) {
    Json value = Json::object();
    value["ok"] = true;
    value["platform"] = enum_text(PLATFORM_TEXTS, result.platform);
    value["token"] = result.token;
    value["video"] = to_json(result.video);
    Json streams = Json::object();
    streams["video"] = options_json(result.video_streams, false);
    streams["audio"] = options_json(result.audio_streams, false);
    value["streams"] = std::move(streams);
    Json defaults = Json::object();
    defaults["videoKey"] = result.default_video_key;
    defaults["audioKey"] = result.default_audio_key;
    defaults["container"] = result.default_container;
    value["defaults"] = std::move(defaults);
    if (!result.subtitles.empty()) {
        Json subtitles = Json::array();
        for (const SubtitleLanguage& language : result.subtitles) subtitles.push_back(to_json(language));
        value["subtitles"] = std::move(subtitles);
    }
    return value;
}

template <>
ParseResult from_json(const Json& value) {
    ParseResult result;
    result.platform = platform_or_first(value);
    result.token = json::text_of(value, "token");
    result.video = from_json<VideoSummary>(json::object_or_empty(value, "video"));
    const Json streams = json::object_or_empty(value, "streams");
    result.video_streams = options_of(streams, "video");
    result.audio_streams = options_of(streams, "audio");
    const Json defaults = json::object_or_empty(value, "defaults");
    result.default_video_key = json::text_of(defaults, "videoKey");
    result.default_audio_key = json::text_of(defaults, "audioKey");
    result.default_container = json::text_of(defaults, "container");
    for (const Json& language : json::array_or_empty(value, "subtitles"))
        if (language.is_object()) result.subtitles.push_back(from_json<SubtitleLanguage>(language));
    return result;
}

}  // namespace orvanta

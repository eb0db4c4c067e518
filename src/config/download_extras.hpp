// What a download keeps besides the picture and its sound: subtitles, danmaku, the cover and the
// video's description as tags, a media-server record, or the sound alone. A job keeps the choice it
// was started with, so a retry or a recovery after a restart does the same; the settings keep one
// choice per platform as the default the window and the command line start from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/enum_text.hpp"
#include "util/json.hpp"

namespace orvanta {

// The sound alone, in this container: m4a and flac copy the platform's track, mp3 is transcoded.
enum class AudioOnly { none, m4a, mp3, flac };
inline constexpr EnumRow<AudioOnly> AUDIO_ONLY_TEXTS[] = {
    {AudioOnly::none, ""}, {AudioOnly::m4a, "m4a"}, {AudioOnly::mp3, "mp3"}, {AudioOnly::flac, "flac"}};

struct SubtitleChoice {
    bool wanted = false;
    // Language codes as the platform names its tracks ("zh-CN", "ai-zh", "en", "en-orig"). Empty:
    // every track made by people.
    std::vector<std::string> languages;
    bool automatic = false;  // machine-made tracks too (Bilibili's AI tracks, YouTube's captions)
    bool embed = true;       // as soft subtitle tracks of the file
    bool files = true;       // as "{name}.{lang}.srt" beside it
    bool operator==(const SubtitleChoice&) const = default;
};

struct DownloadExtras {
    SubtitleChoice subtitles;
    bool danmaku_ass = false;  // "{name}.danmaku.ass" (Bilibili)
    bool danmaku_xml = false;  // "{name}.danmaku.xml", the comments as the site serves them
    bool tags = false;         // title, uploader, date, description, link and cover inside the file
    bool cover_file = false;   // "{name}.jpg"
    bool nfo = false;          // "{name}.nfo" for media servers
    AudioOnly audio_only = AudioOnly::none;

    // Whether anything beyond a plain download is asked for.
    bool any() const;
    bool danmaku() const { return danmaku_ass || danmaku_xml; }
    bool operator==(const DownloadExtras&) const = default;
};

// {"subtitles": {...} or absent, "danmaku": ["ass", "xml"], "tags": true, "coverFile": true,
// "nfo": true, "audioOnly": "m4a"}: only what is asked for.
Json to_json(const DownloadExtras& extras);
// Lenient: what is missing or unreadable is not asked for.
template <>
DownloadExtras from_json(const Json& value);

// The ISO 639-2 code a container's language tag takes for a platform's language code ("zh-CN",
// "ai-zh", "en-US", "ja", "en-orig"); "und" for a language not in the table.
std::string subtitle_language_tag(std::string_view code);

// The extension of an audio-only file: ".m4a", ".mp3", ".flac".
std::string audio_only_extension(AudioOnly format);

}  // namespace orvanta

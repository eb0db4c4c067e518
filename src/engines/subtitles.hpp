// Subtitles of a video: Bilibili's tracks from the player answer, their JSON bodies turned into SRT,
// and YouTube's languages from the downloader's description with the options that fetch them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace orvanta {

// One Bilibili subtitle track.
struct SubtitleTrack {
    std::string lang;  // "zh-CN", "ai-zh" …
    std::string name;  // the site's own name of the language ("中文（自动生成）")
    bool ai = false;   // made by speech recognition rather than by people
    std::string url;   // https; empty when the site gives no address (the login is missing)
    std::string id;    // decimal text: the numbers are past 2^53
};

Json to_json(const SubtitleTrack& track);
template <>
SubtitleTrack from_json(const Json& value);

// The hosts a subtitle body may come from (and be redirected to).
inline constexpr std::string_view BILIBILI_SUBTITLE_HOSTS[] = {"aisubtitle.hdslb.com", "i0.hdslb.com",
                                                               "i1.hdslb.com", "i2.hdslb.com"};

// The tracks of a player answer (`data.subtitle.subtitles`), people's tracks first, each group in
// the answer's order. A logged-out answer has none, or tracks without addresses.
std::vector<SubtitleTrack> bilibili_subtitle_tracks(const Json& player_answer);

// The tracks of one part of a video, asked from the WBI-signed player endpoint with the given login
// cookie. When the site refuses the signature even with fresh keys, or no keys can be had, the
// unsigned endpoint (which gives the same answer) is asked once instead. Throws AppError.
std::vector<SubtitleTrack> fetch_bilibili_subtitle_tracks(std::int64_t aid, std::int64_t cid,
                                                          std::string_view cookie);

// The track's JSON body, fetched only over https from BILIBILI_SUBTITLE_HOSTS. The address carries
// its own expiring key; the login cookie is not sent to those hosts. Throws AppError (no address:
// login needed) or net::HttpError.
std::string fetch_subtitle_body(const SubtitleTrack& track);

// A Bilibili subtitle body as SRT: cues numbered from 1 in time order (equal starts keep the body's
// order), times rounded to the millisecond as written, line breaks kept (CRLF and CR become LF,
// blank lines inside a cue dropped), cues without text left out, an end before its start replaced
// by a short display time. Overlapping cues stay as they are. LF line ends, no byte-order mark.
// Throws AppError when the text is no subtitle body.
std::string subtitle_json_to_srt(std::string_view body_json);

// One YouTube subtitle language the downloader offers.
struct SubtitleLanguage {
    std::string code;  // the downloader's key: "en", "en-eEY6OEpapPo", "en-orig", "zh-Hans"
    std::string name;  // "English (Original)"
    bool automatic = false;
};

Json to_json(const SubtitleLanguage& language);
template <>
SubtitleLanguage from_json(const Json& value);

// The languages worth offering from a description's `subtitles` and `automatic_captions`: every
// manual track (a live replay's chat excepted), then of the automatic ones the original speech
// ("-orig") and the machine translations into a few widely used languages, when offered. Codes that
// could not stand in the downloader's language list as themselves are left out.
std::vector<SubtitleLanguage> youtube_subtitle_languages(const Json& dump);

// The downloader options that fetch the chosen languages as SRT files, adding the automatic
// captions when `automatic`, and embedding them in the video when `embed`. Empty when no code can
// be passed.
std::vector<std::string> youtube_subtitle_arguments(const std::vector<std::string>& codes, bool automatic,
                                                    bool embed);

}  // namespace orvanta

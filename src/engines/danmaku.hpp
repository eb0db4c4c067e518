// Bilibili danmaku (the comments that fly over a video): the comment document's reader and its fetch,
// the remembered display settings, and the conversion into an ASS script laid out so that no two
// comments cover each other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace orvanta {

// No real video part has comments this many seconds in: a later time is damage, read as no comment.
inline constexpr double DANMAKU_LATEST_TIME = 1e6;

// One <d> element of the comment document.
struct DanmakuComment {
    double time = 0;  // when it appears, seconds from the start of the video
    // 1–3 scrolling, 4 bottom, 5 top, 6 reverse, 7 advanced (its text is a JSON array), 8 code (a
    // script), 9 BAS; the reader keeps no other value.
    int mode = 1;
    int font_size = 25;               // 18 small, 25 normal, 36 large
    std::uint32_t colour = 0xFFFFFF;  // 0xRRGGBB
    std::int64_t send_time = 0;       // unix seconds
    int pool = 0;                     // 0 normal, 1 subtitle pool, 2 special (code and BAS)
    std::string sender;               // hash of the sender's account, hex
    std::string dmid;                 // the comment's id as text: it passes 2^53
    std::optional<int> weight;        // the viewer's block level 0–11; older documents have none
    std::string text;                 // UTF-8, entities decoded
};

// The comment document of one video part, in the order the platform wrote it (not sorted by time).
struct DanmakuDocument {
    std::int64_t cid = 0;  // <chatid>
    bool closed = false;   // <state>1</state>: the uploader closed the comments
    std::vector<DanmakuComment> comments;
    std::int64_t malformed = 0;  // <d> elements the reader skipped (no usable "p", unclosed, ...)
};

// Reads the XML comment document. Lenient: elements in any order, entities (named and numeric) and
// CDATA in texts, invalid UTF-8 replaced; a bad <d> element is skipped and counted. Throws AppError
// for an empty body and for a text that is not a comment document (no <i> root).
DanmakuDocument parse_danmaku_xml(std::string_view xml);

// The danmaku settings, remembered as member "danmaku" of the settings file. Sizes and widths are in
// pixels of a 1080-line picture and scale with the video.
struct DanmakuOptions {
    std::string font_family = "Microsoft YaHei";  // players substitute a CJK font where it is missing
    double font_scale = 1.0;                      // 0.3–3: on top of the mapping of the comment's size
    double scroll_duration = 8.0;                 // 2–30 s for a scrolling comment to cross the picture
    double fixed_duration = 4.0;                  // 1–20 s that a top or bottom comment stays
    double opacity = 0.8;                         // 0–1
    double scroll_area = 0.75;  // 0.1–1: the share of the height, from the top, that scrolling comments use
    // The most comments (scrolling, top and bottom together) on the picture at once; 0: no limit but
    // the lanes themselves (a comment that finds no free lane is dropped whatever this says). 0–1000.
    std::int64_t max_on_screen = 0;
    bool block_scrolling = false;  // scrolling and reverse comments
    bool block_top = false;
    bool block_bottom = false;
    bool block_coloured = false;  // every comment whose colour is not white
    bool bold = true;
    double outline = 1.5;         // 0–4: width of the dark outline; 0 for none
    Json extra = Json::object();  // members of a stored "danmaku" object this program does not know
};
Json to_json(const DanmakuOptions& options);
// Lenient: a missing member or one of the wrong type keeps its default, numbers out of range are
// brought into it, a font family loses the characters an ASS style line cannot carry.
template <>
DanmakuOptions from_json(const Json& value);

// The ASS script of a document and what became of its comments; the counts add up to the comments.
struct DanmakuConversion {
    std::string ass;  // UTF-8 with a byte-order mark (Windows players need it to read UTF-8)
    std::int64_t kept = 0;
    std::int64_t dropped_by_density = 0;  // no free lane, or max_on_screen reached
    std::int64_t dropped_by_filter = 0;   // a blocked kind or colour, or nothing to show
    std::int64_t skipped_advanced = 0;    // mode 7
    std::int64_t skipped_code = 0;        // modes 8 and 9
};

// Lays the document's comments out on a picture of the video's size (PlayResX/PlayResY; 1920x1080
// when either is not positive or past 16384). Comments are taken in time order, equal times in the
// document's order. A scrolling comment crosses the picture from right to left in scroll_duration,
// in the first lane from the top where it neither starts while the lane's previous comment still
// covers the right edge nor catches up with it before that one has left; reverse comments scroll
// the same way. Top comments stack down from the top and bottom ones up from the bottom, sharing
// their lanes, each lane free again when its comment's time is over. A normal-size comment is 1/27
// of the picture's height (40 px at 1080 lines; of the width when the picture is narrower than it
// is high), times font_scale.
DanmakuConversion danmaku_to_ass(const DanmakuDocument& document, int video_width, int video_height,
                                 const DanmakuOptions& options);

// The comment document of a video part (its cid) from the web API, as XML text. The platform sends
// it raw-deflated, with or without saying so; both are inflated here. Throws HttpError for network
// and HTTP failures and AppError for an answer that is an error or cannot be inflated.
std::string fetch_bilibili_danmaku(std::int64_t cid, std::string_view cookie = "");

}  // namespace orvanta

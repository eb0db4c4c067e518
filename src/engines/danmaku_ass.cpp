// The danmaku settings' JSON form, and the conversion of a comment document into an ASS script:
// sizes from the picture, text widths from the characters, lanes that keep comments apart.
#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <queue>

#include "engines/danmaku.hpp"
#include "util/record_members.hpp"
#include "util/text.hpp"

namespace orvanta {

namespace {

constexpr std::uint32_t WHITE = 0xFFFFFF;
constexpr int DEFAULT_WIDTH = 1920;
constexpr int DEFAULT_HEIGHT = 1080;
constexpr int LARGEST_PICTURE = 16384;
// A normal comment (size 25) is this fraction of the picture's height: 40 px at 1080 lines, about
// what the site's own player shows at that height.
constexpr double NORMAL_SIZE = 25;
constexpr double NORMAL_SHARE = 1.0 / 27;
// Advance of a character in em: East Asian wide ones (and emoji) are square, the rest narrower. Latin
// letters of a CJK font average a little over half an em; erring wide keeps comments apart.
constexpr double WIDE_EM = 1.0;
constexpr double NARROW_EM = 0.6;
constexpr std::size_t LONGEST_FONT_FAMILY = 64;
const DanmakuOptions DEFAULTS{};
// The value brought into [low, high]; `low` for a value that is no number.
double bounded(double value, double low, double high) {
    return std::isnan(value) ? low : std::clamp(value, low, high);
}

// A font family an ASS style line can carry: no commas (the line's separator), braces, backslashes
// or control characters, at most 64 characters; the default when nothing is left.
std::string font_family_of(std::string_view wanted) {
    std::string out;
    for (const char32_t cp : text::decode(wanted)) {
        if (cp == ',' || cp == '{' || cp == '}' || cp == '\\' || cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            continue;
        text::append_code_point(out, cp);
    }
    out = text::first_chars(text::trim(out), LONGEST_FONT_FAMILY);
    return out.empty() ? DEFAULTS.font_family : out;
}

// A number member brought into [low, high]; the fallback when it is missing, no number or not finite.
double number_in(const Json& value, std::string_view key, double low, double high, double fallback) {
    const Json* member = json::get(value, key);
    if (!member || member->is_boolean()) return fallback;
    const std::optional<double> number = json::as_number(member);
    if (!number || !std::isfinite(*number)) return fallback;
    return std::clamp(*number, low, high);
}

bool flag(const Json& value, std::string_view key, bool fallback) {
    const Json* member = json::get(value, key);
    if (member && member->is_boolean()) return member->get<bool>();
    if (member && member->is_number()) return member->get<double>() != 0;
    return fallback;
}

}  // namespace

Json to_json(const DanmakuOptions& options) {
    Json out = Json::object();
    out["font_family"] = options.font_family;
    out["font_scale"] = options.font_scale;
    out["scroll_duration"] = options.scroll_duration;
    out["fixed_duration"] = options.fixed_duration;
    out["opacity"] = options.opacity;
    out["scroll_area"] = options.scroll_area;
    out["max_on_screen"] = options.max_on_screen;
    out["block_scrolling"] = options.block_scrolling;
    out["block_top"] = options.block_top;
    out["block_bottom"] = options.block_bottom;
    out["block_coloured"] = options.block_coloured;
    out["bold"] = options.bold;
    out["outline"] = options.outline;
    record::append_members(out, options.extra);
    return out;
}

template <>
DanmakuOptions from_json(const Json& value) {
    DanmakuOptions options;
    if (const Json* family = json::get(value, "font_family"); family && family->is_string())
        options.font_family = font_family_of(family->get<std::string>());
    options.font_scale = number_in(value, "font_scale", 0.3, 3.0, DEFAULTS.font_scale);
    options.scroll_duration = number_in(value, "scroll_duration", 2.0, 30.0, DEFAULTS.scroll_duration);
    options.fixed_duration = number_in(value, "fixed_duration", 1.0, 20.0, DEFAULTS.fixed_duration);
    options.opacity = number_in(value, "opacity", 0.0, 1.0, DEFAULTS.opacity);
    options.scroll_area = number_in(value, "scroll_area", 0.1, 1.0, DEFAULTS.scroll_area);
    options.max_on_screen = static_cast<std::int64_t>(std::llround(
        number_in(value, "max_on_screen", 0, 1000, static_cast<double>(DEFAULTS.max_on_screen))));
    options.block_scrolling = flag(value, "block_scrolling", DEFAULTS.block_scrolling);
    options.block_top = flag(value, "block_top", DEFAULTS.block_top);
    options.block_bottom = flag(value, "block_bottom", DEFAULTS.block_bottom);
    options.block_coloured = flag(value, "block_coloured", DEFAULTS.block_coloured);
    options.bold = flag(value, "bold", DEFAULTS.bold);
    options.outline = number_in(value, "outline", 0.0, 4.0, DEFAULTS.outline);
    options.extra =
        record::unknown_members(value, {"font_family", "font_scale", "scroll_duration", "fixed_duration",
                                        "opacity", "scroll_area", "max_on_screen", "block_scrolling",
                                        "block_top", "block_bottom", "block_coloured", "bold", "outline"});
    return options;
}

namespace {

enum class Kind { scrolling, top, bottom };

// A comment's text as ASS dialogue text, with its size in em.
struct Shaped {
    std::string text;
    double width_em = 0;  // the widest line
    int lines = 1;
    bool visible = false;  // anything but blanks
};

// Line breaks become \N; a backslash gets an invisible word joiner after it so that it never starts
// an escape (\N, \h, \{); braces, for which no escape works in every renderer, become their
// full-width forms; tabs become spaces and other control characters go.
Shaped shape(std::string_view utf8) {
    Shaped out;
    out.text.reserve(utf8.size() + 8);
    double line_em = 0;
    const std::u32string code_points = text::decode(utf8);
    for (std::size_t i = 0; i < code_points.size(); ++i) {
        char32_t cp = code_points[i];
        if (cp == '\r' || cp == '\n') {
            if (cp == '\r' && i + 1 < code_points.size() && code_points[i + 1] == '\n') ++i;
            out.text += "\\N";
            out.width_em = std::max(out.width_em, line_em);
            line_em = 0;
            ++out.lines;
            continue;
        }
        if (cp == '\t') cp = ' ';
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue;
        if (cp == '{') cp = U'\uFF5B';
        if (cp == '}') cp = U'\uFF5D';
        text::append_code_point(out.text, cp);
        if (cp == '\\') text::append_code_point(out.text, U'\u2060');
        const int columns = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
        line_em += columns >= 2 ? WIDE_EM : columns == 1 ? NARROW_EM : 0;
        out.visible = out.visible || (columns > 0 && !text::is_space(cp));
    }
    out.width_em = std::max(out.width_em, line_em);
    return out;
}

Kind kind_of(int mode) {
    if (mode == 4) return Kind::bottom;
    if (mode == 5) return Kind::top;
    return Kind::scrolling;  // 1–3, and reverse (6), which runs the same way here
}

// The picture and the sizes on it.
struct Picture {
    int width = DEFAULT_WIDTH;
    int height = DEFAULT_HEIGHT;
    double pixels_per_size = 0;  // font pixels per point of a comment's size
    int lane = 1;                // height of a lane: a normal comment's size
    int scroll_lanes = 1;
    int fixed_lanes = 1;
    double gap = 0;  // the least room kept between two scrolling comments of one lane

    Picture(int video_width, int video_height, const DanmakuOptions& options) {
        // A size no video has (none, or past 16K) is one the answer got wrong: the usual 1080p then.
        const auto sound = [](int pixels) { return pixels > 0 && pixels <= LARGEST_PICTURE; };
        if (sound(video_width) && sound(video_height)) {
            width = video_width;
            height = video_height;
        }
        // A portrait picture sizes its comments by its width, or a line would hold a few characters.
        const double base = std::min(width, height);
        pixels_per_size = base * NORMAL_SHARE / NORMAL_SIZE * bounded(options.font_scale, 0.3, 3.0);
        lane = font_pixels(static_cast<int>(NORMAL_SIZE));
        const double area = bounded(options.scroll_area, 0.1, 1.0);
        scroll_lanes = std::max(1, static_cast<int>(area * height / lane));
        fixed_lanes = std::max(1, height / lane);
        gap = std::min(lane / 2.0, width / 4.0);
    }

    int font_pixels(int size) const {
        const double pixels = std::round(std::clamp(size, 1, 1000) * pixels_per_size);
        return static_cast<int>(std::clamp(pixels, 1.0, static_cast<double>(height)));
    }
};

// The latest scrolling comment of a lane.
struct LaneTail {
    bool used = false;
    double start = 0;  // seconds
    double width = 0;
    double speed = 0;  // pixels per second
};

void append_number(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void append_two_digits(std::string& out, std::int64_t value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

// H:MM:SS.cc
void append_time(std::string& out, std::int64_t centiseconds) {
    append_number(out, centiseconds / 360000);
    out += ':';
    append_two_digits(out, centiseconds / 6000 % 60);
    out += ':';
    append_two_digits(out, centiseconds / 100 % 60);
    out += '.';
    append_two_digits(out, centiseconds % 100);
}

void append_hex(std::string& out, std::uint32_t value, int digits) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += HEX[(value >> shift) & 0xF];
}

// An ASS colour is blue, green, red.
void append_bgr(std::string& out, std::uint32_t rgb) {
    append_hex(out, ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF), 6);
}

std::string header(const Picture& picture, const DanmakuOptions& options) {
    const auto alpha =
        static_cast<std::uint32_t>(std::lround((1 - bounded(options.opacity, 0.0, 1.0)) * 255));
    const auto colour = [&](std::uint32_t rgb) {
        std::string out = "&H";
        append_hex(out, alpha, 2);
        append_bgr(out, rgb);
        return out;
    };
    char outline[32];
    const double outline_pixels =
        bounded(options.outline, 0.0, 4.0) * std::min(picture.width, picture.height) / DEFAULT_HEIGHT;
    const auto outline_end =
        std::to_chars(outline, outline + sizeof outline, outline_pixels, std::chars_format::fixed, 2).ptr;

    std::string out = "\xEF\xBB\xBF[Script Info]\n; Danmaku converted by Orvanta\nScriptType: v4.00+\n";
    out +=
        "PlayResX: " + std::to_string(picture.width) + "\nPlayResY: " + std::to_string(picture.height) + "\n";
    // Comments never wrap: a long one is one long line, as on the site.
    out += "WrapStyle: 2\nScaledBorderAndShadow: yes\nYCbCr Matrix: None\n\n";
    out +=
        "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
        "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
        "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n";
    // Alignment 7: positions name a comment's top-left corner.
    out += "Style: Danmaku," + font_family_of(options.font_family) + "," + std::to_string(picture.lane) +
           "," + colour(WHITE) + "," + colour(WHITE) + "," + colour(0) + "," + colour(0) + "," +
           (options.bold ? "-1" : "0") + ",0,0,0,100,100,0,0,1," + std::string(outline, outline_end) +
           ",0,7,0,0,0,1\n\n";
    out += "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    return out;
}

}  // namespace

DanmakuConversion danmaku_to_ass(const DanmakuDocument& document, int video_width, int video_height,
                                 const DanmakuOptions& options) {
    const Picture picture(video_width, video_height, options);
    DanmakuConversion result;
    result.ass = header(picture, options);
    result.ass.reserve(result.ass.size() + document.comments.size() * 96);

    // Times are whole centiseconds, as the script writes them, so that the lanes are laid out on
    // exactly the times a player will use; comments of one centisecond keep the document's order.
    std::vector<std::pair<std::int64_t, const DanmakuComment*>> order;
    order.reserve(document.comments.size());
    for (const DanmakuComment& comment : document.comments)
        order.emplace_back(std::llround(bounded(comment.time, 0, DANMAKU_LATEST_TIME) * 100), &comment);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    const std::int64_t scroll_cs = std::llround(bounded(options.scroll_duration, 2.0, 30.0) * 100);
    const std::int64_t fixed_cs = std::llround(bounded(options.fixed_duration, 1.0, 20.0) * 100);
    const double scroll_seconds = static_cast<double>(scroll_cs) / 100;
    std::vector<LaneTail> scroll_lanes(static_cast<std::size_t>(picture.scroll_lanes));
    std::vector<std::int64_t> fixed_free_at(static_cast<std::size_t>(picture.fixed_lanes), 0);
    // Ends of the comments on the picture, soonest first: what max_on_screen counts.
    std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> showing;

    for (const auto& [start, comment] : order) {
        if (comment->mode == 7) {
            ++result.skipped_advanced;
            continue;
        }
        if (comment->mode == 8 || comment->mode == 9) {
            ++result.skipped_code;
            continue;
        }
        const Kind kind = kind_of(comment->mode);
        const bool blocked = (comment->mode < 1 || comment->mode > 6) ||
                             (kind == Kind::scrolling && options.block_scrolling) ||
                             (kind == Kind::top && options.block_top) ||
                             (kind == Kind::bottom && options.block_bottom) ||
                             ((comment->colour & WHITE) != WHITE && options.block_coloured);
        Shaped shaped = blocked ? Shaped{} : shape(comment->text);
        if (!shaped.visible) {
            ++result.dropped_by_filter;
            continue;
        }

        const std::int64_t end = start + (kind == Kind::scrolling ? scroll_cs : fixed_cs);
        while (!showing.empty() && showing.top() <= start) showing.pop();
        if (options.max_on_screen > 0 && static_cast<std::int64_t>(showing.size()) >= options.max_on_screen) {
            ++result.dropped_by_density;
            continue;
        }

        const int size = picture.font_pixels(comment->font_size);
        // Bounded so that no text, however long, overflows the arithmetic: nothing that wide or
        // tall finds a lane anyway.
        const int width = static_cast<int>(std::min(std::ceil(shaped.width_em * size), 1e9));
        const int span = static_cast<int>(std::clamp<std::int64_t>(
            (static_cast<std::int64_t>(shaped.lines) * size + picture.lane - 1) / picture.lane, 1,
            picture.fixed_lanes + 1));
        int lane = -1;
        if (kind == Kind::scrolling) {
            const double at = static_cast<double>(start) / 100;
            const double speed = (picture.width + width) / scroll_seconds;
            // A lane takes the comment when the lane's last one has fully come in (and then some),
            // and when this one, if faster, has not caught up with it by the time it leaves.
            const auto clear = [&](const LaneTail& ahead) {
                return !ahead.used ||
                       (at - ahead.start >= (ahead.width + picture.gap) / ahead.speed &&
                        at + (picture.width - picture.gap) / speed >= ahead.start + scroll_seconds);
            };
            for (int first = 0; lane < 0 && first + span <= picture.scroll_lanes; ++first) {
                const auto from = scroll_lanes.begin() + first;
                if (std::all_of(from, from + span, clear)) lane = first;
            }
            if (lane >= 0)
                std::fill_n(scroll_lanes.begin() + lane, span,
                            LaneTail{true, at, static_cast<double>(width), speed});
        } else {
            const auto free = [&](int first) {
                const auto from = fixed_free_at.begin() + first;
                return std::all_of(from, from + span, [&](std::int64_t free_at) { return free_at <= start; });
            };
            const int last_first = picture.fixed_lanes - span;
            for (int k = 0; lane < 0 && k <= last_first; ++k) {
                const int first = kind == Kind::top ? k : last_first - k;
                if (free(first)) lane = first;
            }
            if (lane >= 0) std::fill_n(fixed_free_at.begin() + lane, span, end);
        }
        if (lane < 0) {
            ++result.dropped_by_density;
            continue;
        }
        showing.push(end);
        ++result.kept;

        const int y = lane * picture.lane;
        std::string& out = result.ass;
        out += kind == Kind::scrolling ? "Dialogue: 0," : "Dialogue: 1,";
        append_time(out, start);
        out += ',';
        append_time(out, end);
        out += ",Danmaku,,0,0,0,,{";
        if (kind == Kind::scrolling) {
            out += "\\move(";
            append_number(out, picture.width);
            out += ',';
            append_number(out, y);
            out += ',';
            append_number(out, -width);
            out += ',';
            append_number(out, y);
            out += ')';
        } else {
            out += "\\an8\\pos(";
            append_number(out, picture.width / 2);
            out += ',';
            append_number(out, y);
            out += ')';
        }
        if (size != picture.lane) {
            out += "\\fs";
            append_number(out, size);
        }
        const std::uint32_t rgb = comment->colour & WHITE;
        if (rgb != WHITE) {
            out += "\\c&H";
            append_bgr(out, rgb);
            out += '&';
            // A near-black comment would vanish into its dark outline; it gets a light one.
            const double luma = 0.299 * (rgb >> 16) + 0.587 * ((rgb >> 8) & 0xFF) + 0.114 * (rgb & 0xFF);
            if (luma < 48) out += "\\3c&HFFFFFF&";
        }
        out += '}';
        out += shaped.text;
        out += '\n';
    }
    return result;
}

}  // namespace orvanta

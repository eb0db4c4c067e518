/*
 * Turns a video's description into flat tags and writes those tags as the XML document that media
 * servers read. tags_of fills each tag from the first source that has a value; the platform it
 * finds in the chosen source address then decides the time zone of a date made from a timestamp.
 * nfo_document sends the text values through one escaping step, so no caller has to escape them
 * first. Nothing is kept between calls.
 */
#include "engines/media_tags.hpp"

#include <chrono>
#include <cstdio>

#include "config/identity.hpp"
#include "engines/input.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace {

// Unix seconds of 9999-12-31 23:59:59 UTC: the last time a four-digit year can name.
constexpr std::int64_t LAST_TIMESTAMP = 253402300799;

// "YYYY-MM-DD" of a unix time seen `offset_hours` east of UTC; empty for no time or an absurd one.
std::string date_of(std::int64_t timestamp, int offset_hours) {
    // Zero and negative times count as no time. The upper bound also keeps the addition below far
    // from overflowing 64 bits.
    if (timestamp <= 0 || timestamp > LAST_TIMESTAMP) return {};
    using namespace std::chrono;
    // The offset goes in before the cut to whole days, because it can move the date: 1704038400 is
    // 2023-12-31 16:00 UTC, so it gives 2023-12-31 with offset 0 and 2024-01-01 with offset 8.
    const sys_seconds at{seconds{timestamp + offset_hours * 3600LL}};
    const year_month_day day{floor<days>(at)};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return buffer;
}

// The downloader's "YYYYMMDD" as "YYYY-MM-DD"; empty unless it is eight digits of a real day.
std::string date_of(std::string_view upload_date) {
    // The fixed positions and the digit arithmetic below rely on this check of length and
    // characters.
    if (upload_date.size() != 8 || upload_date.find_first_not_of("0123456789") != std::string_view::npos)
        return {};
    const auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (const char digit : upload_date.substr(at, count)) value = value * 10 + (digit - '0');
        return value;
    };
    const std::chrono::year_month_day day{std::chrono::year(number(0, 4)),
                                          std::chrono::month(static_cast<unsigned>(number(4, 2))),
                                          std::chrono::day(static_cast<unsigned>(number(6, 2)))};
    // year_month_day can hold a day that does not exist: "20230230" gets this far and is refused
    // here, so tags_of can turn to the timestamp instead.
    if (!day.ok()) return {};
    return std::string(upload_date.substr(0, 4)) + "-" + std::string(upload_date.substr(4, 2)) + "-" +
           std::string(upload_date.substr(6, 2));
}

// The first match in the order of PLATFORMS wins, and its own spelling is returned, which tags_of
// compares and the NFO uses as the id's type.
std::string platform_of_address(std::string_view address) {
    for (const std::string_view platform : PLATFORMS)
        if (_is_platform_link(platform, address)) return std::string(platform);
    return {};
}

// Whether XML 1.0 can hold the character at all: not the C0 controls other than tab and line
// breaks, not the two non-characters at the end of the basic plane.
bool xml_char(char32_t cp) {
    // A carriage return is refused here, but xml_escaped has already turned each one into a line
    // feed.
    if (cp < 0x20) return cp == '\t' || cp == '\n';
    return cp != 0xFFFE && cp != 0xFFFF;
}

// Line ends are unified with "\r\n" first; the other way round, one Windows line break would
// become two. Both kinds of quotes are escaped too, so the result fits a quoted attribute as well
// as an element's text.
std::string xml_escaped(std::string_view value) {
    const std::u32string decoded =
        text::decode(text::replace_all(text::replace_all(value, "\r\n", "\n"), "\r", "\n"));
    std::string out;
    for (const char32_t cp : decoded) {
        switch (cp) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (xml_char(cp)) text::append_code_point(out, cp);
        }
    }
    return out;
}

// The name goes out unescaped, so it has to be a valid XML name, as the literals in nfo_document
// are.
void element(std::string& out, std::string_view name, const std::string& value) {
    if (value.empty()) return;
    out += "  <" + std::string(name) + ">" + xml_escaped(value) + "</" + std::string(name) + ">\n";
}

}  // namespace

MediaTags tags_of(const MediaInfo& info, std::string_view source_url) {
    MediaTags tags;
    tags.title = info.title;
    tags.uploader = !info.uploader.empty()  ? info.uploader
                    : !info.channel.empty() ? info.channel
                                            : info.creator;
    tags.description = info.description;
    tags.source_url = !source_url.empty()         ? std::string(source_url)
                      : !info.webpage_url.empty() ? info.webpage_url
                                                  : info.original_url;
    tags.cover_url = url::with_https(info.thumbnail);
    tags.id = info.id;
    // This needs source_url settled above, and the choice of time zone below needs this.
    tags.platform = platform_of_address(tags.source_url);
    tags.date = date_of(info.upload_date);
    if (tags.date.empty() && info.timestamp) {
        const bool china = tags.platform == "bilibili" || tags.platform == "douyin";
        tags.date = date_of(*info.timestamp, china ? 8 : 0);
    }
    return tags;
}

std::string nfo_document(const MediaTags& tags) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<movie>\n";
    element(out, "title", tags.title);
    element(out, "plot", tags.description);
    element(out, "premiered", tags.date);
    element(out, "studio", tags.uploader);
    element(out, "director", tags.uploader);
    element(out, "thumb", tags.cover_url);
    // The platform is the id's type, so an id from an unrecognised site is left out rather than
    // written without one.
    if (!tags.id.empty() && !tags.platform.empty())
        out += "  <uniqueid type=\"" + xml_escaped(tags.platform) + "\" default=\"true\">" +
               xml_escaped(tags.id) + "</uniqueid>\n";
    out += "</movie>\n";
    return out;
}

}  // namespace orvanta

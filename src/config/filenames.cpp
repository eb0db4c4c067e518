/*
 * Makes file names in two steps: cleaning replaces forbidden characters and steers clear of device
 * names, while measuring and cutting count in the file system's own unit. Text is decoded to code
 * points before it is cut or its characters are replaced, so no character is split.
 * output_file_name does no cleaning itself and relies on its inputs having been through it.
 */
#include "config/filenames.hpp"

#include <array>

#include "util/text.hpp"

namespace orvanta {

namespace {

// Expects the stem in upper case. COM1 to COM9 and LPT1 to LPT9 match; COM0 and COM10 do not.
bool is_device_name(const std::string& stem) {
    static const std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    for (auto name : plain)
        if (stem == name) return true;
    if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")))
        return stem[3] >= '1' && stem[3] <= '9';
    return false;
}

// "中" takes 3 bytes in UTF-8 and 1 unit in UTF-16; a character above U+FFFF takes 4 bytes or 2
// units, a surrogate pair.
std::size_t code_point_length(char32_t c, NameUnits units) {
    if (units == NameUnits::Utf16Units) return c > 0xFFFF ? 2 : 1;
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace

std::string cut_name(std::string_view value, std::size_t budget, NameUnits units) {
    std::u32string kept;
    std::size_t used = 0;
    // Stops at the first character that does not fit: "中文a" with a budget of 5 bytes gives "中",
    // although "a" would still have fitted.
    for (char32_t c : text::decode(value)) {
        used += code_point_length(c, units);
        if (used > budget) break;
        kept.push_back(c);
    }
    return text::encode(kept);
}

std::size_t name_length(std::string_view name, NameUnits units) {
    if (units == NameUnits::Utf8Bytes) return name.size();
    std::size_t length = 0;
    for (char32_t c : text::decode(name)) length += code_point_length(c, units);
    return length;
}

std::string output_file_name(std::string_view title, std::string_view quality, std::string_view suffix,
                             NameUnits units) {
    constexpr std::size_t MIN_TITLE = MIN_TITLE_UNITS;
    // The 1 is the dash. With ".mp4" this is 1 + 4 + 7 = 12, so a quality of "1080P" leaves the
    // title 255 - 12 - 5 = 238 units.
    const std::size_t fixed = 1 + name_length(suffix, units) + name_length(NAME_CLASH_ROOM, units);
    // The sizes are unsigned: without the test, a very long suffix would wrap around to a huge
    // budget.
    const auto room = [](std::size_t used) { return used < MAX_NAME_UNITS ? MAX_NAME_UNITS - used : 0; };
    std::string kept_quality(quality);
    if (fixed + MIN_TITLE + name_length(kept_quality, units) > MAX_NAME_UNITS)
        kept_quality = cut_name(kept_quality, room(fixed + MIN_TITLE), units);
    if (kept_quality.empty()) kept_quality = "video";
    std::string kept_title = cut_name(title, room(fixed + name_length(kept_quality, units)), units);
    if (kept_title.empty()) kept_title = "video";
    return kept_title + "-" + kept_quality + std::string(suffix);
}

std::string sanitize_filename(std::string_view value, std::string_view fallback) {
    return text::first_chars(clean_file_name(value, fallback), MAX_FILENAME_CHARS);
}

std::string clean_file_name(std::string_view value, std::string_view fallback) {
    std::u32string chars = text::decode(value);
    for (char32_t& c : chars) {
        if (c < 0x20 || c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'/' || c == U'\\' ||
            c == U'|' || c == U'?' || c == U'*')
            c = U'_';
    }
    std::string cleaned = text::trim(text::encode(chars));
    while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' ')) cleaned.pop_back();
    if (cleaned.empty()) cleaned = std::string(fallback);
    // Windows reserves a device name whatever extension follows, so the stem ends at the first
    // dot: "con.txt" becomes "_con.txt".
    const std::string stem = text::ascii_upper(cleaned.substr(0, cleaned.find('.')));
    if (is_device_name(stem)) cleaned = "_" + cleaned;
    return cleaned;
}

}  // namespace orvanta

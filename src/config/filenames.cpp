#include "config/filenames.hpp"

#include <array>

#include "util/text.hpp"

namespace orvanta {

namespace {

bool is_device_name(const std::string& stem) {
    static const std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    for (auto name : plain)
        if (stem == name) return true;
    if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")))
        return stem[3] >= '1' && stem[3] <= '9';
    return false;
}

}  // namespace

std::string sanitize_filename(std::string_view value, std::string_view fallback) {
    std::u32string chars = text::decode(value);
    for (char32_t& c : chars) {
        if (c < 0x20 || c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'/' || c == U'\\' ||
            c == U'|' || c == U'?' || c == U'*')
            c = U'_';
    }
    std::string cleaned = text::trim(text::encode(chars));
    while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' ')) cleaned.pop_back();
    if (cleaned.empty()) cleaned = std::string(fallback);
    const std::string stem = text::ascii_upper(cleaned.substr(0, cleaned.find('.')));
    if (is_device_name(stem)) cleaned = "_" + cleaned;
    return text::first_chars(cleaned, MAX_FILENAME_CHARS);
}

}  // namespace orvanta

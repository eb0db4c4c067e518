// UTF-8 text helpers: code points, cuts by characters, Unicode trimming and case, path conversion.
// "Characters" everywhere in the product are Unicode code points, never bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::text {

// Decodes UTF-8; every byte that does not start a valid sequence becomes U+FFFD.
std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view code_points);
void append_code_point(std::string& out, char32_t cp);

// The same text with invalid UTF-8 replaced by U+FFFD (valid text comes back unchanged).
std::string sanitize(std::string_view utf8);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_strict_utf8(std::string_view bytes);

std::size_t length(std::string_view utf8);
// The first / last `count` code points.
// The current local time in a strftime format ("%Y-%m-%d %H:%M:%S"); at most 63 bytes.
std::string local_time(const char* format);

std::string first_chars(std::string_view utf8, std::size_t count);
std::string last_chars(std::string_view utf8, std::size_t count);

// Unicode white space as the product's text rules know it (Zs, Zl, Zp and the ASCII/C1 separators).
bool is_space(char32_t cp);
std::string trim(std::string_view utf8);
std::string trim_left(std::string_view utf8);
std::string trim_right(std::string_view utf8);

std::string ascii_lower(std::string_view value);
std::string ascii_upper(std::string_view value);
// Full Unicode lower case (per code point) and case folding.
std::string lower(std::string_view utf8);
std::string casefold(std::string_view utf8);

bool starts_with(std::string_view value, std::string_view prefix);
bool ends_with(std::string_view value, std::string_view suffix);
bool contains(std::string_view value, std::string_view needle);
std::string replace_all(std::string_view value, std::string_view from, std::string_view to);
std::vector<std::string> split(std::string_view value, std::string_view separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Converts "\n" (and "\r\n") into the platform's line break: CR LF on Windows, LF elsewhere.
std::string platform_line_breaks(std::string_view value);
extern const char* const LINE_BREAK;

// Paths travel as UTF-8 text; these go through u8string so Windows never sees the ANSI code page.
std::filesystem::path to_path(std::string_view utf8);
std::string from_path(const std::filesystem::path& path);

}  // namespace orvanta::text

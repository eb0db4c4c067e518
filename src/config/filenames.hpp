// Turns a video title into a file name that is safe on Windows (and therefore everywhere).
#pragma once

#include <string>
#include <string_view>

namespace orvanta {

inline constexpr std::size_t MAX_FILENAME_CHARS = 180;

std::string sanitize_filename(std::string_view value, std::string_view fallback = "video");
// sanitize_filename without its cut to MAX_FILENAME_CHARS: for a name put together from values that
// were cleaned and cut already, which only needs its ends and a device name seen to.
std::string clean_file_name(std::string_view value, std::string_view fallback = "video");

// How a file system counts the length of a name: Linux and macOS take 255 bytes of UTF-8, NTFS takes
// 255 UTF-16 code units. A Chinese title of 80 characters already fills 240 bytes.
enum class NameUnits { Utf8Bytes, Utf16Units };
#ifdef _WIN32
inline constexpr NameUnits NATIVE_NAME_UNITS = NameUnits::Utf16Units;
#else
inline constexpr NameUnits NATIVE_NAME_UNITS = NameUnits::Utf8Bytes;
#endif
inline constexpr std::size_t MAX_NAME_UNITS = 255;
// What a name clash may add to a stem: " (2)" up to " (9999)".
inline constexpr std::string_view NAME_CLASH_ROOM = " (9999)";

std::size_t name_length(std::string_view name, NameUnits units = NATIVE_NAME_UNITS);
// The longest start of `value` (whole characters) whose length is at most `budget`.
std::string cut_name(std::string_view value, std::size_t budget, NameUnits units = NATIVE_NAME_UNITS);
// What a title keeps at the very least when a name has to be cut, however long the rest is.
inline constexpr std::size_t MIN_TITLE_UNITS = 24;

// The name of a finished download, "<title>-<quality><suffix>", from already cleaned title and
// quality. The title (and only an absurdly long quality) is cut at a character boundary so that the
// name, with room for NAME_CLASH_ROOM, fits the file system's limit.
std::string output_file_name(std::string_view title, std::string_view quality, std::string_view suffix,
                             NameUnits units = NATIVE_NAME_UNITS);

}  // namespace orvanta

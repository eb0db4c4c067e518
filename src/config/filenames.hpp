// Turns a video title into a file name that is safe on Windows (and therefore everywhere).
#pragma once

#include <string>
#include <string_view>

namespace orvanta {

inline constexpr std::size_t MAX_FILENAME_CHARS = 180;

std::string sanitize_filename(std::string_view value, std::string_view fallback = "video");

}  // namespace orvanta

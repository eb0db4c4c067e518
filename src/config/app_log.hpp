// The application log: one UTF-8 file in the data folder, rotated once it grows past 2 MiB.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvanta {

inline constexpr std::uintmax_t LOG_ROTATE_BYTES = 2 * 1024 * 1024;

// Appends "YYYY-MM-DD HH:MM:SS message" with the platform's line breaks. Never fails: an entry that
// cannot be written is lost silently. Safe from any thread.
void append_app_log(std::string_view message) noexcept;

}  // namespace orvanta

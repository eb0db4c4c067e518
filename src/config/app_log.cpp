/*
 * Appends one timestamped, sanitized entry per call to the log file, first moving an oversized
 * file aside so that one earlier log is kept.
 */
#include "config/app_log.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>

#include "config/paths.hpp"
#include "util/text.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

std::recursive_mutex log_lock;

}  // namespace

void append_app_log(std::string_view message) noexcept {
    try {
        std::lock_guard<std::recursive_mutex> guard(log_lock);
        const AppPaths& p = paths();
        fs::create_directories(p.data_root);
        std::error_code ec;
        // On failure file_size returns the largest possible value, which passes the size test;
        // checking ec last keeps that from starting a rotation.
        if (fs::is_regular_file(p.log_file, ec) && fs::file_size(p.log_file, ec) > LOG_ROTATE_BYTES && !ec) {
            fs::path previous = p.log_file;
            previous.replace_extension(".previous.log");
            fs::remove(previous, ec);
            fs::rename(p.log_file, previous);
        }
        const std::string entry = text::platform_line_breaks(text::local_time("%Y-%m-%d %H:%M:%S") + " " +
                                                             text::sanitize(message) + "\n");
        // Binary mode, because platform_line_breaks has already set the line endings and text mode
        // could convert them again.
        std::ofstream out(p.log_file, std::ios::binary | std::ios::app);
        out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    } catch (...) {
        // Logging must never take the caller down.
    }
}

}  // namespace orvanta

#include "config/app_log.hpp"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "config/paths.hpp"
#include "util/text.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

std::recursive_mutex log_lock;

std::string local_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    char buffer[32];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(buffer, n);
}

}  // namespace

void append_app_log(std::string_view message) noexcept {
    try {
        std::lock_guard<std::recursive_mutex> guard(log_lock);
        const AppPaths& p = paths();
        fs::create_directories(p.data_root);
        std::error_code ec;
        if (fs::is_regular_file(p.log_file, ec) && fs::file_size(p.log_file, ec) > LOG_ROTATE_BYTES && !ec) {
            fs::path previous = p.log_file;
            previous.replace_extension(".previous.log");
            fs::remove(previous, ec);
            fs::rename(p.log_file, previous);
        }
        const std::string entry =
            text::platform_line_breaks(local_timestamp() + " " + text::sanitize(message) + "\n");
        std::ofstream out(p.log_file, std::ios::binary | std::ios::app);
        out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    } catch (...) {
        // Logging must never take the caller down.
    }
}

}  // namespace orvanta

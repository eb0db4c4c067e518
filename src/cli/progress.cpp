#include "cli/progress.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "jobs/download_manager.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta::cli {

namespace {

constexpr int BAR_CELLS = 20;
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(200);

// Sizes and speeds beyond an exbibyte are no figures a download has: a damaged record.
constexpr double MAX_BYTES = 1152921504606846976.0;

// The record's figure when it is one that makes sense (a finite number from 0 to MAX_BYTES), else 0:
// a damaged history may hold anything, and none of it may reach an integer conversion unbounded.
double number(const Json& job, const char* key) {
    const Json* value = json::get(job, key);
    if (!value || !value->is_number()) return 0.0;
    const double figure = value->get<double>();
    return std::isfinite(figure) && figure >= 0.0 && figure <= MAX_BYTES ? figure : 0.0;
}

// Percent done, kept within 0 to 100 (an overshoot shows as full, anything unreadable as none).
double percent_of(const Json& job) {
    const Json* value = json::get(job, "progress");
    const double percent = value && value->is_number() ? value->get<double>() : 0.0;
    if (!(percent >= 0.0)) return 0.0;  // NaN included
    return percent > 100.0 ? 100.0 : percent;
}

std::string clock_text(std::int64_t seconds) {
    char buffer[32];
    if (seconds >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return buffer;
}

// Columns a text takes in a terminal: East Asian characters take two.
std::size_t columns(std::string_view utf8) {
    std::size_t width = 0;
    for (const char32_t cp : text::decode(utf8))
        width += (cp >= 0x1100 &&
                  (cp <= 0x115F || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
                   (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
                   (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6)))
                     ? 2
                     : 1;
    return width;
}

}  // namespace

std::string size_text(double bytes) {
    static const char* const UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024.0 && unit < 4) {
        bytes /= 1024.0;
        ++unit;
    }
    char buffer[32];
    if (unit == 0 || bytes >= 100.0)
        std::snprintf(buffer, sizeof buffer, "%.0f %s", bytes, UNITS[unit]);
    else
        std::snprintf(buffer, sizeof buffer, "%.1f %s", bytes, UNITS[unit]);
    return buffer;
}

std::string progress_text(const Json& job) {
    const double percent = percent_of(job);
    const int filled = static_cast<int>(percent / 100.0 * BAR_CELLS);
    std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(BAR_CELLS - filled), '.') + "]";
    char figure[16];
    std::snprintf(figure, sizeof figure, " %5.1f%%", percent);
    line += figure;
    const double downloaded = number(job, "downloaded");
    const double total = number(job, "total");
    if (total > 0)
        line += "  " + size_text(downloaded) + " / " + size_text(total);
    else if (downloaded > 0)
        line += "  " + size_text(downloaded);
    const double speed = number(job, "speed");
    if (speed > 0) line += "  " + size_text(speed) + "/s";
    // Time left only when known and within what the manager ever reports.
    const Json* eta = json::get(job, "eta");
    if (eta && eta->is_number()) {
        const double seconds = eta->get<double>();
        if (std::isfinite(seconds) && seconds >= 0 && seconds <= static_cast<double>(MAX_ETA_SECONDS))
            line += "  " + text::arg(text::translate("CommandLine", "剩余 %1"),
                                     clock_text(static_cast<std::int64_t>(seconds)));
    }
    const std::string phase = json::text_of(job, "phase");
    if (!phase.empty()) line += "  " + text::translate("JobPhase", phase.c_str());
    return line;
}

ProgressView::ProgressView(bool terminal, std::function<void(std::string_view)> write)
    : _terminal(terminal), _write(std::move(write)) {}

void ProgressView::show(const Json& job, Clock::time_point now) {
    const std::string phase = json::text_of(job, "phase");
    const bool new_phase = phase != _phase;
    if (_terminal) {
        if (_shown && !new_phase && now - _last_draw < REDRAW_EVERY) return;
        const std::string line = progress_text(job);
        const std::size_t width = columns(line);
        // Blanks over what is left of a longer previous line: no escape sequences, which not
        // every Windows console understands.
        const std::string padding(_drawn_width > width ? _drawn_width - width : 0, ' ');
        _write("\r" + line + padding);
        _drawn_width = width;
    } else {
        const int tenths = static_cast<int>(std::floor(percent_of(job) / 10.0));
        if (_shown && !new_phase && tenths <= _tenths) return;
        _tenths = tenths;
        _write(progress_text(job) + "\n");
    }
    _phase = phase;
    _last_draw = now;
    _shown = true;
}

void ProgressView::finish() {
    if (_terminal && _shown) _write("\n");
    _shown = false;
    _drawn_width = 0;
}

}  // namespace orvanta::cli

// Text formatters of the interface.
#include "ui/formatters.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace orvanta::ui {

namespace {

double number_or_zero(const Json& value) {
    const std::optional<double> number = json::as_number(&value);
    return number && std::isfinite(*number) ? *number : 0.0;
}

// Fixed notation with the given decimals, correctly rounded from the exact binary value.
std::string fixed(double value, int decimals) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string two_digits(std::int64_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string member_or(const Json& item, const char* key, const char* fallback) {
    const Json* value = json::non_empty(item, key);
    return value ? json::as_text(value) : std::string(fallback);
}

std::string size_piece(const Json& item) {
    const Json* size = json::non_empty(item, "sizeMB");
    if (!size) return "";
    std::string text = json::as_text(size);
    if (size->is_number_integer() || size->is_number_unsigned()) text += ".0";
    return " · 约 " + text + " MB";
}

}  // namespace

std::string seconds_text(const Json& value) {
    const double number = number_or_zero(value);
    const std::int64_t total = number > 0 ? static_cast<std::int64_t>(std::trunc(number)) : 0;
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total % 3600 / 60;
    const std::int64_t seconds = total % 60;
    if (hours > 0) return std::to_string(hours) + ":" + two_digits(minutes) + ":" + two_digits(seconds);
    return std::to_string(minutes) + ":" + two_digits(seconds);
}

std::string bytes_text(const Json& value) {
    static const char* const UNITS[] = {"B", "KB", "MB", "GB"};
    double number = std::max(0.0, number_or_zero(value));
    std::size_t unit = 0;
    while (number >= 1024 && unit + 1 < std::size(UNITS)) {
        number /= 1024;
        ++unit;
    }
    return fixed(number, unit == 0 ? 0 : 1) + " " + UNITS[unit];
}

std::string format_stream(const Json& item, bool audio) {
    static const std::string SEP = " · ";
    if (audio)
        return member_or(item, "quality", "音频") + SEP + member_or(item, "codec", "音频") + size_piece(item);
    std::string text = member_or(item, "quality", "视频") + SEP + member_or(item, "codec", "视频");
    const Json* width = json::non_empty(item, "width");
    const Json* height = json::non_empty(item, "height");
    if (width && height) text += SEP + json::as_text(width) + "×" + json::as_text(height);
    if (const Json* fps = json::non_empty(item, "fps")) text += SEP + json::as_text(fps) + "fps";
    text += SEP + (stream_has_audio(item) ? "含音频" : "需合并音轨");
    return text + size_piece(item);
}

bool stream_has_audio(const Json& item) {
    const Json* value = json::get(item, "hasAudio");
    return value && *value == true;
}

std::string job_state_label(const Json& job) {
    static const std::pair<const char*, const char*> LABELS[] = {
        {"queued", "等待下载"}, {"running", "下载中"}, {"paused", "已暂停"},
        {"done", "已完成"},     {"error", "失败"},     {"cancelled", "已取消"},
    };
    const std::string state = json::text_of(job, "state");
    for (const auto& [key, label] : LABELS)
        if (state == key) return label;
    const Json* phase = json::non_empty(job, "phase");
    return phase ? json::as_text(phase) : "等待下载";
}

std::string job_progress_text(const Json& job) {
    const Json* progress = json::get(job, "progress");
    const double value = progress ? number_or_zero(*progress) : 0.0;
    return fixed(std::clamp(value, 0.0, 100.0), 0) + "%";
}

std::string job_speed_text(const Json& job) {
    const Json* speed = json::non_empty(job, "speed");
    if (!speed || number_or_zero(*speed) == 0) return "—";
    return bytes_text(*speed) + "/s";
}

}  // namespace orvanta::ui

// Text formatters of the interface.
#include "ui/formatters.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "util/readable_error.hpp"
#include "util/text.hpp"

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

// A frame rate as people write it: 30 and 29.97, not the platform's "30.000". Text that is no number
// stays as it is.
std::string fps_text(const Json& fps) {
    const std::optional<double> number = fps.is_boolean() ? std::nullopt : json::as_number(&fps);
    if (!number || !std::isfinite(*number)) return json::as_text(&fps);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *number);
    return std::string(buffer, result.ptr);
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
    if (const Json* fps = json::non_empty(item, "fps")) text += SEP + fps_text(*fps) + "fps";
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
    const std::string phase = json::text_of(job, "phase");
    // A running job says which step it is in; a stop request shows at once, before the worker has
    // noticed it; a job cut off by a crash says so instead of looking like a failed download.
    if (state == "running" && !phase.empty()) return phase;
    if ((state == "queued" || state == "running") && is_stopping_phase(phase)) return phase;
    if (state == "error" && phase == "已中断") return phase;
    for (const auto& [key, label] : LABELS)
        if (state == key) return label;
    return phase.empty() ? "等待下载" : phase;
}

bool is_stopping_phase(std::string_view phase) {
    return phase == "正在暂停" || phase == "正在取消" || phase == "正在删除";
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

namespace orvanta::ui {

namespace {

std::string size_progress(const Json& job) {
    const Json* downloaded = json::non_empty(job, "downloaded");
    const Json* total = json::non_empty(job, "total");
    if (downloaded && total) return "已下载 " + bytes_text(*downloaded) + " / " + bytes_text(*total);
    if (downloaded) return "已下载 " + bytes_text(*downloaded);
    return "";
}

// A failure we word ourselves comes first, on a line of its own; what follows is the system's text,
// for the tooltip. Anything else (a tool's lines) is read as a whole.
std::pair<std::string, std::string> split_error(const std::string& error) {
    const std::size_t line_end = error.find('\n');
    if (line_end == std::string::npos || line_end == 0) return {error, ""};
    const std::string first = error.substr(0, line_end);
    if (errors::explain(first).sentence.empty() && text::ends_with(first, "。") &&
        !text::starts_with(first, "["))
        return {first, text::trim(error.substr(line_end + 1))};
    return {error, ""};
}

// The step a running job is in, as the progress column names it; empty for steps without bytes.
std::string step_name(std::string_view phase) {
    if (phase == "下载视频") return "视频";
    if (phase == "下载音频") return "音频";
    if (phase == "下载中") return "下载";
    return "";
}

}  // namespace

RowProgress job_row_progress(const Json& job) {
    const std::string state = json::text_of(job, "state");
    const std::string phase = json::text_of(job, "phase");
    if (state == "done") return {"100 %", 100.0};
    const bool active = state == "running" || state == "queued";
    // The streams are all fetched; merging and moving have no bytes to count.
    if (active && phase == "合并音视频") return {"合并中", 100.0};
    if (active && phase == "整理文件") return {"整理中", 100.0};
    const auto number = [&job](const char* key) {
        const Json* value = json::get(job, key);
        return value ? std::max(0.0, number_or_zero(*value)) : 0.0;
    };
    const double downloaded = number("downloaded");
    const double total = number("total");
    const double weighted = std::clamp(number("progress"), 0.0, 100.0);
    double share = 0.0;
    if (total > 0)
        share = std::clamp(downloaded / total * 100.0, 0.0, 100.0);
    else if (downloaded > 0 || weighted > 2.0)
        share = weighted;  // a size never known, or a record of an older version without sizes
    // else nothing was fetched: the marks a run sets when it starts (1 %, 2 %) are no progress.
    const std::string figure = fixed(share, 0) + " %";
    const std::string name = active ? step_name(phase) : "";
    return {name.empty() ? figure : name + " " + figure, share};
}

std::string job_reason(const Json& job) {
    const std::string error = json::text_of(job, "error");
    if (error.empty()) return "";
    const auto [reason, technical] = split_error(error);
    return technical.empty() ? errors::readable(reason) : reason;
}

std::string job_technical_detail(const Json& job) {
    return split_error(json::text_of(job, "error")).second;
}

JobDetail job_detail(const Json& job) {
    const std::string state = json::text_of(job, "state");
    const std::string phase = json::text_of(job, "phase");
    std::vector<std::string> pieces;
    JobDetail detail;
    if (state == "running" || state == "queued") {
        pieces.push_back(job_state_label(job));
        if (const std::string size = size_progress(job); !size.empty()) pieces.push_back(size);
        if (const Json* speed = json::non_empty(job, "speed"); speed && !is_stopping_phase(phase))
            pieces.push_back("速度 " + job_speed_text(job));
        if (const Json* eta = json::non_empty(job, "eta"); eta && !is_stopping_phase(phase))
            pieces.push_back("剩余 " + seconds_text(*eta));
        detail.tone = "muted";
    } else if (state == "paused") {
        pieces.push_back("已暂停在 " + job_row_progress(job).text);
        if (const std::string size = size_progress(job); !size.empty()) pieces.push_back(size);
        pieces.push_back("点击继续接着下载");
        detail.tone = "muted";
    } else if (state == "done") {
        const std::string name = job_file_name(job);
        pieces.push_back("已完成：" + (name.empty() ? std::string("文件已保存") : name));
        if (const std::string output = json::text_of(job, "output"); !output.empty())
            pieces.push_back(text::from_path(text::to_path(output).parent_path()));
        pieces.push_back("双击打开所在文件夹");
        detail.tone = "green";
    } else if (state == "error") {
        const bool interrupted = phase == "已中断";
        const std::string reason = job_reason(job);
        pieces.push_back((interrupted ? "已中断：" : "下载失败：") +
                         (reason.empty() ? std::string("没有记录失败原因") : reason));
        detail.tone = interrupted ? "yellow" : "red";
    } else if (state == "cancelled") {
        pieces.push_back("已取消，可点击重试重新下载");
        detail.tone = "muted";
    } else {
        pieces.push_back(job_state_label(job));
        detail.tone = "muted";
    }
    detail.text = text::join(pieces, "  ·  ");
    return detail;
}

std::string job_tooltip(const Json& job) {
    const Json* name = json::non_empty(job, "title");
    const std::string title = name ? json::as_text(name) : "视频下载";
    const std::string state = json::text_of(job, "state");
    if (state == "done") {
        const std::string output = json::text_of(job, "output");
        return title + "\n" + (output.empty() ? job_file_name(job) : output);
    }
    const std::string technical = job_technical_detail(job);
    return title + "\n" + job_detail(job).text + (technical.empty() ? "" : "\n" + technical);
}

std::string job_file_name(const Json& job) {
    std::string name = json::text_of(job, "filename");
    if (name.empty()) {
        const std::string output = json::text_of(job, "output");
        if (!output.empty()) name = text::from_path(text::to_path(output).filename());
    }
    return name;
}

std::string job_action_blocked(const Json& job, std::string_view action) {
    const std::string state = json::text_of(job, "state");
    const bool active = state == "running" || state == "queued";
    const std::string phase = json::text_of(job, "phase");
    if (active && is_stopping_phase(phase) && action != "open") {
        // A pause under way can still become a resume (the job goes on once it has stopped), a
        // cancel or a removal; a cancel under way only a removal.
        const bool still_open =
            (phase == "正在暂停" && (action == "resume" || action == "cancel" || action == "delete")) ||
            (phase == "正在取消" && action == "delete");
        if (!still_open) return "任务" + phase + "，请稍候。";
        return "";
    }
    if (action == "pause") {
        if (active) return "";
        if (state == "paused") return "任务已暂停。";
        return "只有下载中或等待中的任务可以暂停。";
    }
    if (action == "resume") {
        if (state == "paused" || state == "error") return "";
        if (active) return "任务正在下载。";
        if (state == "done") return "任务已完成。";
        if (state == "cancelled") return "任务已取消，请点击重试重新下载。";
        return "这个任务不能继续。";
    }
    if (action == "cancel") {
        if (active || state == "paused" || state == "error") return "";
        if (state == "done") return "任务已完成。";
        return "任务已取消。";
    }
    if (action == "retry") {
        if (state == "error" || state == "cancelled") return "";
        if (active) return "任务正在下载。";
        if (state == "paused") return "任务已暂停，请点击继续。";
        return "任务已完成。";
    }
    return "";
}

std::string job_control_action(const Json& job, std::string_view action) {
    // A failed or interrupted job has nothing left to continue: it starts over, as 重试 does.
    if (action == "resume" && json::text_of(job, "state") == "error") return "retry";
    return std::string(action);
}

}  // namespace orvanta::ui

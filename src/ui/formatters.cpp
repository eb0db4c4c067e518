// Text formatters of the interface.
#include "ui/formatters.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <QCoreApplication>

#include "util/readable_error.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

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

const std::string& text_or(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

std::string size_piece(const StreamOption& item) {
    if (!item.size_mb || *item.size_mb == 0) return "";
    return " · " + text::arg(text::translate("Downloads", "约 %1 MB"), json::dump_line(Json(*item.size_mb)));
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
    return seconds_text(number_or_zero(value));
}

std::string seconds_text(double number) {
    if (!std::isfinite(number)) number = 0;
    const std::int64_t total = number > 0 ? static_cast<std::int64_t>(std::trunc(number)) : 0;
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total % 3600 / 60;
    const std::int64_t seconds = total % 60;
    if (hours > 0) return std::to_string(hours) + ":" + two_digits(minutes) + ":" + two_digits(seconds);
    return std::to_string(minutes) + ":" + two_digits(seconds);
}

std::string bytes_text(const Json& value) {
    return bytes_text(number_or_zero(value));
}

std::string bytes_text(double bytes) {
    static const char* const UNITS[] = {"B", "KB", "MB", "GB"};
    double number = std::isfinite(bytes) ? std::max(0.0, bytes) : 0.0;
    std::size_t unit = 0;
    while (number >= 1024 && unit + 1 < std::size(UNITS)) {
        number /= 1024;
        ++unit;
    }
    return fixed(number, unit == 0 ? 0 : 1) + " " + UNITS[unit];
}

std::string format_stream(const StreamOption& item, bool audio) {
    static const std::string SEP = " · ";
    const std::string AUDIO = text::translate("ResultCard", "音频");
    const std::string VIDEO = text::translate("ResultCard", "视频");
    if (audio) return text_or(item.quality, AUDIO) + SEP + text_or(item.codec, AUDIO) + size_piece(item);
    std::string text = text_or(item.quality, VIDEO) + SEP + text_or(item.codec, VIDEO);
    if (item.width != 0 && item.height != 0)
        text += SEP + std::to_string(item.width) + "×" + std::to_string(item.height);
    if (!json::is_empty(&item.fps)) text += SEP + fps_text(item.fps) + "fps";
    text += SEP + (item.has_audio ? text::translate("ResultCard", "含音频") : text::translate("ResultCard", "需合并音轨"));
    return text + size_piece(item);
}

std::string job_state_label(const JobRecord& job) {
    static constexpr EnumRow<JobState> LABELS[] = {
        {JobState::queued, ORV_TRANSLATE_NOOP("Downloads", "等待下载")},
        {JobState::running, ORV_TRANSLATE_NOOP("Downloads", "下载中")},
        {JobState::paused, ORV_TRANSLATE_NOOP("Downloads", "已暂停")},
        {JobState::done, ORV_TRANSLATE_NOOP("Downloads", "已完成")},
        {JobState::error, ORV_TRANSLATE_NOOP("Downloads", "失败")},
        {JobState::cancelled, ORV_TRANSLATE_NOOP("Downloads", "已取消")},
    };
    // The stored phase is Chinese; it shows in the language in use.
    const auto shown = [](const std::string& phase) {
        return QCoreApplication::translate("JobPhase", phase.c_str()).toStdString();
    };
    const JobState state = job.state;
    const std::string& phase = job.phase;
    // A running job says which step it is in; a stop request shows at once, before the worker has
    // noticed it; a job cut off by a crash says so instead of looking like a failed download.
    if (state == JobState::running && !phase.empty()) return shown(phase);
    if (is_active(job) && is_stopping_phase(phase)) return shown(phase);
    if (state == JobState::error && phase == "已中断") return shown(phase);
    // A job of a collection waits for its turn before it reads its streams.
    if (state == JobState::queued && phase == AWAITING_PARSE_PHASE) return shown(phase);
    return text::translate("Downloads", std::string(enum_text(LABELS, state)).c_str());
}

bool is_active(const JobRecord& job) {
    return job.state == JobState::running || job.state == JobState::queued;
}

bool is_stopping_phase(std::string_view phase) {
    return phase == "正在暂停" || phase == "正在取消" || phase == "正在删除";
}

std::string job_progress_text(const JobRecord& job) {
    const double value = std::isfinite(job.progress.value) ? job.progress.value : 0.0;
    return fixed(std::clamp(value, 0.0, 100.0), 0) + "%";
}

std::string job_speed_text(const JobRecord& job) {
    if (!std::isfinite(job.speed.value) || job.speed.value == 0) return "—";
    return text::arg(text::translate("Downloads", "%1/s"), bytes_text(job.speed.value));
}

}  // namespace orvanta::ui

namespace orvanta::ui {

namespace {

std::string size_progress(const JobRecord& job) {
    const auto downloaded = static_cast<double>(job.downloaded);
    const auto total = static_cast<double>(job.total);
    if (job.downloaded != 0 && job.total != 0)
        return text::arg(text::translate("Downloads", "已下载 %1 / %2"), bytes_text(downloaded), bytes_text(total));
    if (job.downloaded != 0) return text::arg(text::translate("Downloads", "已下载 %1"), bytes_text(downloaded));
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
    if (phase == "下载视频") return text::translate("Downloads", "视频");
    if (phase == "下载音频") return text::translate("Downloads", "音频");
    if (phase == "下载中") return text::translate("Downloads", "下载");
    return "";
}

}  // namespace

RowProgress job_row_progress(const JobRecord& job) {
    const std::string& phase = job.phase;
    if (job.state == JobState::done) return {"100 %", 100.0};
    const bool active = is_active(job);
    // The streams are all fetched; merging and moving have no bytes to count.
    if (active && phase == "合并音视频") return {text::translate("Downloads", "合并中"), 100.0};
    if (active && phase == "整理文件") return {text::translate("Downloads", "整理中"), 100.0};
    const auto positive = [](double value) { return std::isfinite(value) ? std::max(0.0, value) : 0.0; };
    const double downloaded = positive(static_cast<double>(job.downloaded));
    const double total = positive(static_cast<double>(job.total));
    const double weighted = std::clamp(positive(job.progress.value), 0.0, 100.0);
    double share = 0.0;
    if (total > 0)
        share = std::clamp(downloaded / total * 100.0, 0.0, 100.0);
    else if (downloaded > 0 || weighted > 2.0)
        share = weighted;  // a size never known, or a record of an older version without sizes
    // else nothing was fetched: the marks a run sets when it starts (1 %, 2 %) are no progress.
    const std::string figure = fixed(share, 0) + " %";
    const std::string name = active ? step_name(phase) : "";
    return {name.empty() ? figure : text::arg(text::translate("Downloads", "%1 %2", "step and share"), name, figure),
            share};
}

std::string job_reason(const JobRecord& job) {
    const std::string& error = job.error;
    if (error.empty()) return "";
    const auto [reason, technical] = split_error(error);
    return technical.empty() ? errors::readable(reason) : reason;
}

std::string job_technical_detail(const JobRecord& job) {
    return split_error(job.error).second;
}

JobDetail job_detail(const JobRecord& job) {
    const JobState state = job.state;
    const std::string& phase = job.phase;
    std::vector<std::string> pieces;
    JobDetail detail;
    if (is_active(job)) {
        pieces.push_back(job_state_label(job));
        if (const std::string size = size_progress(job); !size.empty()) pieces.push_back(size);
        if (job.speed.value != 0 && !is_stopping_phase(phase))
            pieces.push_back(text::arg(text::translate("Downloads", "速度 %1"), job_speed_text(job)));
        if (job.eta && *job.eta != 0 && !is_stopping_phase(phase))
            pieces.push_back(
                text::arg(text::translate("Downloads", "剩余 %1"), seconds_text(static_cast<double>(*job.eta))));
        detail.tone = "muted";
    } else if (state == JobState::paused) {
        pieces.push_back(text::arg(text::translate("Downloads", "已暂停在 %1"), job_row_progress(job).text));
        if (const std::string size = size_progress(job); !size.empty()) pieces.push_back(size);
        pieces.push_back(text::translate("Downloads", "点击继续接着下载"));
        detail.tone = "muted";
    } else if (state == JobState::done) {
        const std::string name = job_file_name(job);
        pieces.push_back(text::arg(text::translate("Downloads", "已完成：%1"),
                                   name.empty() ? text::translate("Downloads", "文件已保存") : name));
        if (!job.output.empty()) pieces.push_back(text::from_path(text::to_path(job.output).parent_path()));
        pieces.push_back(text::translate("Downloads", "双击打开所在文件夹"));
        detail.tone = "green";
    } else if (state == JobState::error) {
        const bool interrupted = phase == "已中断";
        const std::string reason = job_reason(job);
        const std::string shown_reason = reason.empty() ? text::translate("Downloads", "没有记录失败原因") : reason;
        pieces.push_back(interrupted ? text::arg(text::translate("Downloads", "已中断：%1"), shown_reason)
                                     : text::arg(text::translate("Downloads", "下载失败：%1"), shown_reason));
        detail.tone = interrupted ? "yellow" : "red";
    } else {
        pieces.push_back(text::translate("Downloads", "已取消，可点击重试重新下载"));
        detail.tone = "muted";
    }
    detail.text = text::join(pieces, "  ·  ");
    return detail;
}

std::string job_tooltip(const JobRecord& job) {
    const std::string title = job.title.empty() ? text::translate("Downloads", "视频下载") : job.title;
    if (job.state == JobState::done)
        return title + "\n" + (job.output.empty() ? job_file_name(job) : job.output);
    const std::string technical = job_technical_detail(job);
    return title + "\n" + job_detail(job).text + (technical.empty() ? "" : "\n" + technical);
}

std::string job_file_name(const JobRecord& job) {
    if (!job.filename.empty() || job.output.empty()) return job.filename;
    return text::from_path(text::to_path(job.output).filename());
}

std::string job_action_blocked(const JobRecord& job, std::string_view action) {
    const JobState state = job.state;
    const bool active = is_active(job);
    const std::string& phase = job.phase;
    if (active && is_stopping_phase(phase) && action != "open" && action != "open_file") {
        // A pause under way can still become a resume (the job goes on once it has stopped), a
        // cancel or a removal; a cancel under way only a removal.
        const bool still_open =
            (phase == "正在暂停" && (action == "resume" || action == "cancel" || action == "delete")) ||
            (phase == "正在取消" && action == "delete");
        if (!still_open)
            return text::arg(text::translate("Downloads", "任务%1，请稍候。"),
                             QCoreApplication::translate("JobPhase", phase.c_str()).toStdString());
        return "";
    }
    if (action == "pause") {
        if (active) return "";
        if (state == JobState::paused) return text::translate("Downloads", "任务已暂停。");
        return text::translate("Downloads", "只有下载中或等待中的任务可以暂停。");
    }
    if (action == "resume") {
        if (state == JobState::paused || state == JobState::error) return "";
        if (active) return text::translate("Downloads", "任务正在下载。");
        if (state == JobState::done) return text::translate("Downloads", "任务已完成。");
        if (state == JobState::cancelled) return text::translate("Downloads", "任务已取消，请点击重试重新下载。");
        return text::translate("Downloads", "这个任务不能继续。");
    }
    if (action == "cancel") {
        if (active || state == JobState::paused || state == JobState::error) return "";
        if (state == JobState::done) return text::translate("Downloads", "任务已完成。");
        return text::translate("Downloads", "任务已取消。");
    }
    if (action == "open_file") {
        if (state == JobState::done && !job.output.empty()) return "";
        return text::translate("Downloads", "任务完成后才能打开文件。");
    }
    if (action == "retry") {
        if (state == JobState::error || state == JobState::cancelled) return "";
        if (active) return text::translate("Downloads", "任务正在下载。");
        if (state == JobState::paused) return text::translate("Downloads", "任务已暂停，请点击继续。");
        return text::translate("Downloads", "任务已完成。");
    }
    return "";
}

std::string job_control_action(const JobRecord& job, std::string_view action) {
    // A failed or interrupted job has nothing left to continue: it starts over, as 重试 does.
    if (action == "resume" && job.state == JobState::error) return "retry";
    return std::string(action);
}

}  // namespace orvanta::ui

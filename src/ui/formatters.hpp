// Texts for durations, sizes, speeds, streams and job rows. Pure functions on the records, safe from
// any thread.
#pragma once

#include <string>
#include <string_view>

#include "engines/media_records.hpp"
#include "jobs/job_records.hpp"
#include "util/json.hpp"

namespace orvanta::ui {

// "m:ss", or "h:mm:ss" from one hour on; negative and non-finite values give 0:00.
std::string seconds_text(double seconds);
// The same for a value as a platform wrote it: empty and non-numeric values give 0:00.
std::string seconds_text(const Json& value);

// "512 B", "1.5 KB", "1.5 MB", up to "GB"; one decimal above bytes, ties to even.
std::string bytes_text(double bytes);
std::string bytes_text(const Json& value);

// One entry of the quality lists: "1080p · H.264 · 1920×1080 · 30fps · 需合并音轨 · 约 52.3 MB", or
// for audio "128K · AAC · 约 3.1 MB".
std::string format_stream(const StreamOption& item, bool audio = false);

// Columns of the job list. The state column shows the step of a running job, and a pending pause,
// cancel or removal as soon as it is asked for.
std::string job_state_label(const JobRecord& job);
bool is_stopping_phase(std::string_view phase);
// Running or waiting for its turn.
bool is_active(const JobRecord& job);
std::string job_progress_text(const JobRecord& job);  // "12%": clamped to 0-100, ties to even
std::string job_speed_text(const JobRecord& job);     // "1.5 MB/s", or "—" when there is none

// What the list shows about one job beyond its columns: the line under the list for the selected job
// (tone: "muted", "green", "yellow" or "red") and the row's tooltip.
struct JobDetail {
    std::string text;
    std::string tone;
};
JobDetail job_detail(const JobRecord& job);
std::string job_tooltip(const JobRecord& job);
// The failure of the last run as a person reads it, the technical text kept after it; "" when none.
std::string job_reason(const JobRecord& job);
// The finished file's name ("filename", else the name in "output"); "" when none is known.
std::string job_file_name(const JobRecord& job);

// The progress column: the share of the current step by bytes, named while the job runs ("视频 60 %"),
// and the fill of its bar (0 to 100). A job that fetched nothing shows 0 %.
struct RowProgress {
    std::string text;
    double percent = 0.0;
};
RowProgress job_row_progress(const JobRecord& job);
// The system's own words behind a failure we word ourselves ("" when there are none): for the
// tooltip, never the notice.
std::string job_technical_detail(const JobRecord& job);

// Why a job button cannot act on the job ("" when it can); shown as the disabled button's tooltip.
std::string job_action_blocked(const JobRecord& job, std::string_view action);
// The control action a button asks for on this job (继续 on a failed job retries it).
std::string job_control_action(const JobRecord& job, std::string_view action);

}  // namespace orvanta::ui

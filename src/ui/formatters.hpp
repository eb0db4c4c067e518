// Texts for durations, sizes, speeds, streams and job rows. Pure functions on JSON values, safe from
// any thread.
#pragma once

#include <string>

#include "util/json.hpp"

namespace orvanta::ui {

// "m:ss", or "h:mm:ss" from one hour on; empty, negative, non-numeric and non-finite values give 0:00.
std::string seconds_text(const Json& value);

// "512 B", "1.5 KB", "1.5 MB", up to "GB"; one decimal above bytes, ties to even.
std::string bytes_text(const Json& value);

// One entry of the quality lists: "1080p · H.264 · 1920×1080 · 30fps · 需合并音轨 · 约 52.3 MB", or
// for audio "128K · AAC · 约 3.1 MB".
std::string format_stream(const Json& item, bool audio = false);

// Whether a video stream already carries its sound ("hasAudio" is true).
bool stream_has_audio(const Json& item);

// Columns of the job list.
std::string job_state_label(const Json& job);
std::string job_progress_text(const Json& job);  // "12%": clamped to 0-100, ties to even
std::string job_speed_text(const Json& job);     // "1.5 MB/s", or "—" when there is none

}  // namespace orvanta::ui

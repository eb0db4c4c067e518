// The helpers of a job's worker, shared by the files of the job table (job_runner.cpp,
// http_download.cpp, recovery.cpp) and their tests; not for the front ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/media_records.hpp"
#include "jobs/download_manager.hpp"
#include "jobs/job_records.hpp"
#include "util/json.hpp"

namespace orvanta {

inline constexpr std::size_t MAX_JOB_ERROR_CHARS = 4000;
inline constexpr std::chrono::milliseconds SLOT_WAIT{250};
inline constexpr std::chrono::milliseconds MEDIA_TIMEOUT{40000};

// Whether a job id is a plain file-name token that can name the job's folder.
bool _is_plain_job_id(std::string_view id);

// Progress of one downloader output line: (percent or none, speed in bytes/s, seconds left or none,
// size of the file being fetched in bytes or none).
struct ProgressInfo {
    std::optional<double> percent;
    double speed = 0.0;
    std::optional<std::int64_t> eta;
    std::optional<double> total;
};
ProgressInfo _progress_line(std::string_view line);

// How the speed limit (bytes per second) is divided between downloader runs, whose rate is fixed when
// their process starts, and the program's own transfers, whose rate can change at any time. A
// downloader run gets an equal part among the `parts` jobs that are downloading or waiting to (at most
// MAX_CONCURRENT_DOWNLOADS), within what the running downloader runs leave (`held`); the own
// transfers share what those leave. Neither gets less than a sixth of the limit: a job that comes
// while a downloader run holds a larger part, from a time with fewer jobs, keeps moving.
std::int64_t _downloader_share(std::int64_t limit, int parts, std::int64_t held);
std::int64_t _own_transfer_rate(std::int64_t limit, std::int64_t held);

// The part of the video a job asks for ("sourceStart", "sourceEnd", seconds); none: the whole video.
std::optional<std::pair<double, double>> _source_segment(const JobRecord& job);

// "无法写入下载目录 …：没有写入权限。…": what a job or a new download says about a folder it cannot write.
std::string unwritable_folder_message(const std::filesystem::path& folder);

// Makes sure a job can write into its download folder: creates it when missing and writes and removes
// a probe file. Fails with one sentence naming the folder; the system's own words go to the log.
void _require_writable_folder(const std::filesystem::path& folder, const std::string& job_id);

// The path itself when free, else "stem (n).ext" for the first free n from 2 to 9999.
std::filesystem::path _unique_path(const std::filesystem::path& path);

// Moves the finished file to `wanted`, or to the next free "stem (n).ext", never replacing a file
// that appears there meanwhile; across volumes it is copied under a name of the job's own first.
// `before_move` sees each chosen name just before the move (tests put a rival file there).
std::filesystem::path _place_output(
    const std::filesystem::path& from, const std::filesystem::path& wanted, const std::string& job_id,
    const std::function<void(const std::filesystem::path&)>& before_move = {});

// The largest media file the downloader left in the folder (partial and side files ignored).
std::filesystem::path _output_file(const std::filesystem::path& temp_dir);

// Whether the track must go into MKV: FLAC in MP4 is still experimental for FFmpeg (refused without
// -strict) and most players do not read it, while E-AC-3 in MP4 is standard and stays there.
bool _needs_matroska(const StreamOption* audio);

// The stream closest to a remembered preference record; none only for an empty list.
const Json* _preferred_format(const Json& items, const Json* preference);
const StreamOption* _preferred_format(const std::vector<StreamOption>& items,
                                      const StreamPreference& preference);

// The table's own operations, one at a time, for the tests and benchmarks of the job folder: they run
// a worker's step without a whole run around it.
struct JobInternals {
    static void save_history(DownloadManager& jobs) { jobs._save_history(); }
    static const std::filesystem::path& history_file(const DownloadManager& jobs) {
        return jobs.history_file;
    }
    static void update(DownloadManager& jobs, const std::string& id, const JobUpdate& changes) {
        jobs._update(id, changes);
    }
    static void check_stop(DownloadManager& jobs, const std::string& id) { jobs._check_stop(id); }
    // The speed limit the own transfers of every job share (its limit: what the downloader runs leave).
    static const net::RateLimiter& rate_limiter(const DownloadManager& jobs) { return *jobs._rate_limiter; }
    static void finish_stop(DownloadManager& jobs, const std::string& id) { jobs._finish_stop(id); }
    static std::filesystem::path job_temp_dir(const DownloadManager& jobs, const std::string& id) {
        return jobs.job_temp_dir(id);
    }
    static std::filesystem::path download_direct(
        DownloadManager& jobs, const std::string& id, const std::vector<std::string>& urls,
        const std::filesystem::path& temp_dir,
        std::optional<std::pair<double, double>> segment = std::nullopt) {
        return jobs._download_direct(id, urls, temp_dir, segment);
    }
    static std::filesystem::path download_http_component(DownloadManager& jobs, const std::string& id,
                                                         const std::vector<std::string>& urls,
                                                         const std::filesystem::path& target,
                                                         const net::Headers& headers,
                                                         const std::string& phase, double progress_start,
                                                         double progress_end, bool keep_records = false) {
        return jobs._download_http_component(id, urls, target, headers, phase, progress_start, progress_end,
                                             keep_records);
    }
    static std::filesystem::path download_bilibili_api(DownloadManager& jobs, const std::string& id,
                                                       const JobRecord& job, const ParseCacheEntry& cache,
                                                       const std::filesystem::path& temp_dir) {
        return jobs._download_bilibili_api(id, job, cache, temp_dir);
    }
};

}  // namespace orvanta

// Every download job of the running program: creation from a parse result, the job table and its
// history file, pause/resume/cancel/retry/open/delete, one worker thread per run with at most three
// downloading at once, and an orderly stop when the window closes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engines/media_records.hpp"
#include "jobs/job_records.hpp"
#include "net/http_client.hpp"
#include "util/json.hpp"

namespace orvanta {

class SettingsStore;
class ParserService;
namespace platform {
class Process;
}

inline constexpr int MAX_CONCURRENT_DOWNLOADS = 3;
inline constexpr std::size_t MAX_HISTORY_ITEMS = 500;
inline constexpr std::size_t MAX_JOB_ERROR_CHARS = 4000;
inline constexpr std::chrono::milliseconds SLOT_WAIT{250};
inline constexpr std::chrono::milliseconds MEDIA_TIMEOUT{40000};
// The longest time left a job reports (about 68 years): beyond it a figure means nothing, and it
// keeps every reader's arithmetic on "eta" far from overflowing.
inline constexpr std::int64_t MAX_ETA_SECONDS = 2147483647;
// How often the history is written while jobs make progress: a crash loses at most this much.
inline constexpr std::chrono::milliseconds PROGRESS_SAVE_INTERVAL{5000};

class DownloadManager {
  public:
    DownloadManager(SettingsStore& settings, ParserService& parser);
    DownloadManager(SettingsStore& settings, ParserService& parser, std::filesystem::path history_file);
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    Json start(const Json& request);
    Json list(std::string_view platform = "");
    // The public view of one job, or null when there is none with that id.
    Json job(std::string_view job_id);
    Json control(std::string_view action, std::string_view job_id);
    void shutdown();

    // Waits until no worker thread of this manager runs any more; false when `limit` passed first.
    bool wait_for_workers(std::chrono::milliseconds limit);

    // Bytes a job holds in its temporary folder (partial streams, side files); 0 when it holds none.
    std::uintmax_t partial_bytes(const std::string& job_id) const;
    // The public view of the newest job that downloads the same video as `request` would (same
    // platform and page address), or null when there is none.
    Json same_video_job(const Json& request);
    // How often progress is written to the history (PROGRESS_SAVE_INTERVAL unless a test shortens it).
    void set_progress_save_interval(std::chrono::milliseconds interval);

    // Worker-side operations -------------------------------------------------------------------
    // The remembered members of a chosen stream (its "videoPreference" or "audioPreference").
    static Json _format_preference(const Json* item);
    static Json _public(const JobRecord& job, bool include_private = false);
    void _update(const std::string& job_id, const JobUpdate& changes);
    void _save_history();
    void _spawn(const std::string& job_id);
    StopMode _stop_mode(const std::string& job_id);
    void _check_stop(const std::string& job_id);
    void _terminate(const std::string& job_id);
    // The end of a run whose worker noticed a stop request: paused, cancelled or removed, after the
    // request as it stands now (a cancel or delete that came meanwhile wins over a pause).
    void _finish_stop(const std::string& job_id);
    // The process table: the child a job's worker runs right now. Removal only takes out the
    // caller's own entry, so a worker finishing late never drops the process of the job's next run.
    void _register_process(const std::string& job_id, std::shared_ptr<platform::Process> process);
    void _unregister_process(const std::string& job_id, const platform::Process* process);

    void _run(const std::string& job_id);
    std::filesystem::path _download_cli(const std::string& job_id, const JobRecord& job,
                                        const ParseCacheEntry& cache, const std::filesystem::path& temp_dir);
    // One stream into `target`, flushed and without its records at the end; with `keep_records` as the
    // jobs' own downloads leave it (unflushed, its records naming it complete, for the caller to remove
    // with its folder).
    std::filesystem::path _download_http_component(const std::string& job_id,
                                                   const std::vector<std::string>& urls,
                                                   const std::filesystem::path& target,
                                                   const net::Headers& headers, const std::string& phase,
                                                   double progress_start, double progress_end,
                                                   bool keep_records = false);
    std::filesystem::path _download_bilibili_api(const std::string& job_id, const JobRecord& job,
                                                 const ParseCacheEntry& cache,
                                                 const std::filesystem::path& temp_dir);
    // `segment`: the part of the video the job asks for ("sourceStart", "sourceEnd" in seconds), cut
    // from the downloaded file; none: the whole file.
    std::filesystem::path _download_direct(const std::string& job_id, const std::vector<std::string>& urls,
                                           const std::filesystem::path& temp_dir,
                                           std::optional<std::pair<double, double>> segment = std::nullopt);
    std::pair<std::shared_ptr<const ParseCacheEntry>, JobRecord> _cache_for_job(const std::string& job_id,
                                                                                JobRecord job);

    // RUNTIME_ROOT/downloads/<id>; throws AppError for an id that is no plain name.
    std::filesystem::path job_temp_dir(const std::string& job_id) const;

    SettingsStore& settings;
    ParserService& parser;
    const std::filesystem::path history_file;

  private:
    // Reads the history file; true when the table now reflects it (read, or there is no file).
    bool _load_history();
    // Writes the history every interval while records changed since the last write.
    void _save_progress_loop();
    // Removes job folders that no loaded record owns any more (partials of forgotten jobs).
    void _remove_orphaned_job_folders();
    void _remove_job_folder(const std::string& job_id) const;
    // All records sorted by "created", newest first, ties in table order (caller holds the lock).
    std::vector<const JobRecord*> _newest_first() const;
    std::recursive_mutex _lock;
    std::vector<std::string> _order;  // job ids in insertion order
    std::map<std::string, JobRecord> _jobs;
    // Jobs of another version (a platform or state this one does not know), written back unchanged.
    std::vector<Json> _foreign;
    std::map<std::string, std::shared_ptr<platform::Process>> _processes;
    // Jobs whose resume came while their pause was still under way: the worker's end of the pause
    // starts them again, so the last click decides.
    std::set<std::string> _resume_after_pause;
    std::uint64_t _changes = 0;        // record changes so far (guarded by _lock)
    std::uint64_t _saved_changes = 0;  // the count the newest history write holds (guarded by _lock)
    std::counting_semaphore<MAX_CONCURRENT_DOWNLOADS> _download_slots{MAX_CONCURRENT_DOWNLOADS};
    std::mutex _save_mutex;  // one history write at a time, always of the newest snapshot
    // The history file exists but could not be read whole: it is kept aside before the first save
    // writes over it (guarded by _save_mutex).
    bool _history_damaged = false;

    std::mutex _workers_mutex;
    std::condition_variable _workers_done;
    int _workers = 0;

    std::mutex _saver_mutex;
    std::condition_variable _saver_wake;
    std::chrono::milliseconds _save_interval = PROGRESS_SAVE_INTERVAL;  // guarded by _saver_mutex
    bool _saver_stop = false;                                           // guarded by _saver_mutex
    std::thread _saver;
};

// The lock file whose holder alone runs the jobs of this data folder (platform/instance_lock.hpp):
// two processes that each load, change and save the history would lose each other's jobs.
std::filesystem::path jobs_lock_file();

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

// The stream closest to a remembered preference record.
const Json* _preferred_format(const Json& items, const Json* preference);
const StreamOption* _preferred_format(const std::vector<StreamOption>& items, const Json* preference);

}  // namespace orvanta

// Every download job of the running program: creation from a parse result, the job table and its
// history file, pause/resume/cancel/retry/open/delete, one worker thread per run with at most three
// downloading at once, and an orderly stop when the window closes. The front ends use the public
// operations; the job records are in jobs/job_records.hpp.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
#include "jobs/extras_step.hpp"
#include "jobs/job_records.hpp"
#include "net/http_client.hpp"
#include "net/rate_limit.hpp"
#include "util/json.hpp"

namespace orvanta {

class SettingsStore;
class ParserService;
namespace platform {
class Process;
}

inline constexpr int MAX_CONCURRENT_DOWNLOADS = 3;
// Worker threads at most; further jobs wait in a queue for a thread that has finished its run, so a
// collection of thousands of queued jobs holds no thread of its own.
inline constexpr int MAX_WORKER_THREADS = MAX_CONCURRENT_DOWNLOADS + 2;
// The history and the list keep every job that has not finished (waiting, running, paused or failed)
// and, in the room left under this many records, the newest finished (done or cancelled) ones.
inline constexpr std::size_t MAX_HISTORY_ITEMS = 500;
// The longest time left a job reports (about 68 years): beyond it a figure means nothing, and it
// keeps every reader's arithmetic on "eta" far from overflowing.
inline constexpr std::int64_t MAX_ETA_SECONDS = 2147483647;
// How often the history is written while jobs make progress: a crash loses at most this much.
inline constexpr std::chrono::milliseconds PROGRESS_SAVE_INTERVAL{5000};

struct JobInternals;

class DownloadManager {
  public:
    DownloadManager(SettingsStore& settings, ParserService& parser);
    DownloadManager(SettingsStore& settings, ParserService& parser, std::filesystem::path history_file);
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Checks the request against its parse result and the download folder, records the new job
    // and starts its worker. Throws AppError/InputError with the sentence to show, leaving no job.
    JobRecord start(const DownloadRequest& request);
    // Queues entries of a collection as jobs that read their streams when their turn comes
    // ("等待解析" until then), in their order; an entry whose video (and part) already has a job, or
    // comes twice, is left out and counted. The history is written once for all of them. Throws like
    // start when a folder cannot be written, leaving no job.
    EnqueueReply enqueue(const std::vector<ListedDownload>& entries);
    // Starts the collection jobs that were still waiting when the program last ended (the window
    // calls it once at start; a command-line listing leaves them waiting).
    void start_waiting();
    // The jobs, newest first (every unfinished one, and finished ones up to MAX_HISTORY_ITEMS); of one
    // platform when given.
    std::vector<JobRecord> list(std::optional<Platform> platform = std::nullopt);
    std::optional<JobRecord> job(std::string_view job_id);
    // Throws AppError("下载任务不存在。") for an unknown id.
    ControlReply control(JobAction action, std::string_view job_id);
    // Pauses every waiting and running job (of one platform when given), or resumes every paused one,
    // as control would one by one, but with one history write for all of them: thousands of waiting
    // collection jobs pause at once. Gives the number of jobs the request changed.
    std::size_t pause_all(std::optional<Platform> platform = std::nullopt);
    std::size_t resume_all(std::optional<Platform> platform = std::nullopt);
    // Pauses every active job in order; the window calls it when it closes.
    void shutdown();
    // Waits until no worker thread of this manager runs any more; false when `limit` passed first.
    bool wait_for_workers(std::chrono::milliseconds limit);

    // Bytes a job holds in its temporary folder (partial streams, side files); 0 when it holds none.
    std::uintmax_t partial_bytes(const std::string& job_id) const;
    // The newest job that downloads the same video as `request` would (same platform and page
    // address), if any.
    std::optional<JobRecord> same_video_job(const DownloadRequest& request);
    // How often progress is written to the history (PROGRESS_SAVE_INTERVAL unless a test shortens it).
    void set_progress_save_interval(std::chrono::milliseconds interval);

    // The speed limit of all downloads together, in KiB/s (0: none; the manager starts with the one in
    // the settings). Stored in the settings, then in force at once for the program's own transfers of
    // every running job; a downloader run gets its part when it starts and keeps it to its end (its
    // process cannot be told another). Gives the limit as stored.
    std::int64_t set_speed_limit(std::int64_t kib_per_second);
    // The limit for this process only, in bytes per second (the command line's --limit-rate); the
    // settings keep theirs.
    void apply_speed_limit(std::int64_t bytes_per_second);
    // The limit in force, in bytes per second (0: none).
    std::int64_t speed_limit();

  private:
    friend struct JobInternals;  // jobs/job_steps.hpp: the worker's steps for tests and benchmarks

    // The job table ------------------------------------------------------------------------------
    void _update(const std::string& job_id, const JobUpdate& changes);
    void _save_history();
    // Reads the history file; true when the table now reflects it (read, or there is no file).
    bool _load_history();
    // Writes the history every interval while records changed since the last write.
    void _save_progress_loop();
    // Removes job folders that no loaded record owns any more (partials of forgotten jobs).
    void _remove_orphaned_job_folders();
    void _remove_job_folder(const std::string& job_id) const;
    // All records sorted by "created", newest first, ties in table order (caller holds the lock).
    std::vector<const JobRecord*> _newest_first() const;
    // RUNTIME_ROOT/downloads/<id>; throws AppError for an id that is no plain name.
    std::filesystem::path job_temp_dir(const std::string& job_id) const;

    // Runs and stops ---------------------------------------------------------------------------------
    // Records new jobs, writes the history once (a failed write takes them out again and throws) and
    // starts them.
    void _add_and_start(const std::vector<JobRecord>& jobs);
    // Runs the job on a worker thread, or queues it for the next thread that becomes free.
    void _spawn(const std::string& job_id);
    // Takes the job out of the queue for a thread; false when it is not waiting there.
    bool _unqueue(const std::string& job_id);
    StopMode _stop_mode(const std::string& job_id);
    void _check_stop(const std::string& job_id);
    void _terminate(const std::string& job_id);
    // The end of a run whose worker noticed a stop request: paused, cancelled or removed, after the
    // request as it stands now (a cancel or delete that came meanwhile wins over a pause).
    void _finish_stop(const std::string& job_id);
    // The part of the speed limit a downloader run starting now gets, in bytes per second (0: none),
    // counted as held until it is given back.
    std::int64_t _take_downloader_share(const std::string& job_id);
    void _give_back_downloader_share(const std::string& job_id);
    // The own transfers' rate: what the downloader runs leave of the limit (caller holds _lock).
    void _rebalance_speed();
    // The process table: the child a job's worker runs right now. Removal only takes out the
    // caller's own entry, so a worker finishing late never drops the process of the job's next run.
    void _register_process(const std::string& job_id, std::shared_ptr<platform::Process> process);
    void _unregister_process(const std::string& job_id, const platform::Process* process);

    // The worker's steps (job_runner.cpp, http_download.cpp, recovery.cpp) ----------------------------
    struct Worker;  // the stream fetching and FFmpeg runs of http_download.cpp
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
    // `segment`: the part of the video the job asks for (seconds), cut from the downloaded file;
    // none: the whole file.
    std::filesystem::path _download_direct(const std::string& job_id, const std::vector<std::string>& urls,
                                           const std::filesystem::path& temp_dir,
                                           std::optional<std::pair<double, double>> segment = std::nullopt);
    // A Douyin download's tags, cover and side files, or its sound alone, once the file is there.
    std::filesystem::path _finish_direct_extras(const std::string& job_id, const JobRecord& job,
                                                const ParseCacheEntry& cache,
                                                const std::filesystem::path& result,
                                                const std::filesystem::path& temp_dir);
    // What a run fetched besides its streams, kept from its strategy until the file is in place.
    void _remember_extras(const std::string& job_id, FetchedExtras fetched);
    FetchedExtras _take_extras(const std::string& job_id);
    // The parse result a job downloads from: its own while it lasts, else a new parse of its page with
    // the streams closest to the remembered ones.
    std::pair<std::shared_ptr<const ParseCacheEntry>, JobRecord> _cache_for_job(const std::string& job_id,
                                                                                JobRecord job);

    SettingsStore& settings;
    ParserService& parser;
    const std::filesystem::path history_file;

    std::recursive_mutex _lock;
    std::vector<std::string> _order;  // job ids in insertion order
    std::map<std::string, JobRecord> _jobs;
    std::map<std::string, FetchedExtras> _fetched_extras;  // per running job, until its file is placed
    // Jobs of another version (a platform or state this one does not know), written back unchanged.
    std::vector<Json> _foreign;
    std::map<std::string, std::shared_ptr<platform::Process>> _processes;
    // The speed limit in bytes per second, 0: none (guarded by _lock), and the rates the running
    // downloader runs were started with (0: without a limit).
    std::int64_t _speed_limit = 0;
    std::map<std::string, std::int64_t> _downloader_shares;
    // The tokens every own transfer of every job takes its bytes from.
    const std::shared_ptr<net::RateLimiter> _rate_limiter = std::make_shared<net::RateLimiter>();
    // Jobs whose resume came while their pause was still under way: the worker's end of the pause
    // starts them again, so the last click decides.
    std::set<std::string> _resume_after_pause;
    bool _closing = false;             // shutdown has begun (guarded by _lock)
    std::uint64_t _changes = 0;        // record changes so far (guarded by _lock)
    std::uint64_t _saved_changes = 0;  // the count the newest history write holds (guarded by _lock)
    std::counting_semaphore<MAX_CONCURRENT_DOWNLOADS> _download_slots{MAX_CONCURRENT_DOWNLOADS};
    std::mutex _save_mutex;  // one history write at a time, always of the newest snapshot
    // The history file exists but could not be read whole: it is kept aside before the first save
    // writes over it (guarded by _save_mutex).
    bool _history_damaged = false;

    std::mutex _workers_mutex;
    std::condition_variable _workers_done;
    int _workers = 0;                      // worker threads (guarded by _workers_mutex)
    std::deque<std::string> _spawn_queue;  // jobs waiting for a worker thread (guarded by _workers_mutex)

    std::mutex _saver_mutex;
    std::condition_variable _saver_wake;
    std::chrono::milliseconds _save_interval = PROGRESS_SAVE_INTERVAL;  // guarded by _saver_mutex
    bool _saver_stop = false;                                           // guarded by _saver_mutex
    std::thread _saver;
};

// The lock file whose holder alone runs the jobs of this data folder (platform/instance_lock.hpp):
// two processes that each load, change and save the history would lose each other's jobs.
std::filesystem::path jobs_lock_file();

}  // namespace orvanta

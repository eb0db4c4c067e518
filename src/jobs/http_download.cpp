// Downloads straight from the addresses our own parsers found: ranged, resumable transfers over
// several connections that try a stream's addresses in turn, the Bilibili video+audio pair merged by FFmpeg,
// and Douyin's MP4.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "config/identity.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/toolchain.hpp"
#include "jobs/download_manager.hpp"
#include "jobs/extras_step.hpp"
#include "jobs/job_steps.hpp"
#include "jobs/media_merge.hpp"
#include "jobs/ranged_transfer.hpp"
#include "net/http_client.hpp"
#include "platform/process.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> addresses_of(const StreamOption* stream) {
    return stream ? stream->direct_urls : std::vector<std::string>();
}

// One stream of a job: where it comes from, where it goes, and its share of the job's progress.
struct StreamFetch {
    std::vector<std::string> addresses;
    fs::path target;
    std::string phase;        // the job's phase while this stream is the first unfinished one
    double progress_start;    // the job's progress figure at its first byte
    double progress_end;      // and at its last
    TransferStatus status{};  // as last reported
    bool done = false;
};

// Another stream of the same job failed or was stopped: this one steps back for it.
struct StreamAbandoned {};

std::optional<std::int64_t> eta_of(std::uint64_t done, std::uint64_t total, double speed) {
    if (!total || !(speed > 0) || total < done) return std::nullopt;
    // a huge declared length at a trickle must not overflow the cast
    return static_cast<std::int64_t>(
        std::min(static_cast<double>(total - done) / speed, static_cast<double>(MAX_ETA_SECONDS)));
}

// FFmpeg's input options that read only the segment: a seek before the input lands on the key frame
// at or before its start, so that a stream copy begins with a picture that decodes; the end counts on
// the input's own time line.
std::vector<std::string> segment_input_options(const std::optional<std::pair<double, double>>& segment) {
    if (!segment) return {};
    const auto decimal = [](double value) { return json::dump_line(Json(value)); };
    return {"-ss", decimal(segment->first), "-to", decimal(segment->second)};
}

// Tries the addresses in order; stop signals leave at once, any other failure moves on to the next
// address (which continues the partial file). All failed: the last error.
template <typename Attempt>
void try_addresses(const std::vector<std::string>& urls, Attempt&& attempt) {
    std::exception_ptr last_error;
    for (const std::string& address : urls) {
        try {
            attempt(address);
            return;
        } catch (const JobPaused&) {
            throw;
        } catch (const JobCancelled&) {
            throw;
        } catch (const std::exception&) {
            last_error = std::current_exception();
        }
    }
    std::rethrow_exception(last_error);
}

}  // namespace

// The steps of a job's worker that share the job's connections and child process.
struct DownloadManager::Worker {
    // The job's streams fetched at the same time, each from its addresses into its target, sharing the
    // job's connections: the setting's number for the video, and one more for each further stream, which
    // has it from the start, so that a short audio stream neither waits for the video nor takes one of
    // its connections; a connection a finished stream gives back goes to the stream with work left. The
    // job's record shows them together (bytes and speed summed, the first unfinished stream's phase) at
    // least every quarter second. The partial files keep their records: the caller removes the folder
    // once it no longer needs them, so nothing waits for the data to reach the disk (without
    // `keep_records`: each file is flushed and its records go). The first stream runs on the calling
    // thread.
    static void fetch_streams(DownloadManager& manager, const std::string& job_id,
                              std::vector<StreamFetch>& streams, const net::Headers& headers,
                              bool keep_records = true, double least_progress = 0) {
        const int connections = manager.settings.download_connections();
        const int extra = static_cast<int>(streams.size()) - 1;
        const auto budget = std::make_shared<ConnectionBudget>(connections + extra);
        // The job's connections take their turns of the speed limit together, as one of the jobs.
        const std::uint64_t rate_group = manager._rate_limiter->new_group();
        std::mutex mutex;
        std::atomic<bool> abandoned{false};
        const auto publish = [&] {  // mutex held
            std::uint64_t done = 0;
            std::uint64_t total = 0;
            double speed = 0;
            double progress = 0;
            const StreamFetch* current = nullptr;
            for (const StreamFetch& stream : streams) {
                done += stream.status.done;
                total += stream.status.total;
                speed += stream.status.speed;
                const double ratio = stream.done ? 1.0
                                     : stream.status.total
                                         ? std::min(static_cast<double>(stream.status.done) /
                                                        static_cast<double>(stream.status.total),
                                                    1.0)
                                         : 0.0;
                progress += (stream.progress_end - stream.progress_start) * ratio;
                if (!current && !stream.done) current = &stream;
            }
            if (!current) current = &streams.back();
            manager._update(job_id,
                            {.state = JobState::running,
                             .phase = current->phase,
                             .progress = std::max(streams.front().progress_start + progress, least_progress),
                             .downloaded = static_cast<std::int64_t>(done),
                             .total = static_cast<std::int64_t>(total),
                             .speed = speed,
                             .eta = eta_of(done, total, speed)});
        };
        const auto fetch = [&](StreamFetch& stream) {
            RangedTransfer transfer;
            transfer.addresses = stream.addresses;
            transfer.target = stream.target;
            transfer.headers = headers;
            // One connection per stream when the settings say one; else a stream may take whatever of the
            // job's budget the others leave.
            transfer.connections = connections == 1 ? 1 : connections + extra;
            transfer.budget = budget;
            transfer.keep_records = keep_records;
            transfer.timeout = MEDIA_TIMEOUT;
            transfer.rate_limiter = manager._rate_limiter;
            transfer.rate_group = rate_group;
            transfer.check_stop = [&] {
                manager._check_stop(job_id);
                if (abandoned) throw StreamAbandoned{};
            };
            transfer.report = [&](const TransferStatus& status) {
                std::lock_guard lock(mutex);
                stream.status = status;
                publish();
            };
            manager._check_stop(job_id);
            run_ranged_transfer(transfer);
            if (file_size_or_zero(stream.target) == 0)
                throw AppError(text::translate("Jobs", "下载结果为空。"));
            std::lock_guard lock(mutex);
            stream.done = true;
            stream.status.speed = 0;
            publish();
        };
        std::vector<std::exception_ptr> failures(streams.size());
        const auto attempt = [&](std::size_t index) {
            try {
                fetch(streams[index]);
            } catch (...) {
                failures[index] = std::current_exception();
                abandoned = true;
            }
        };
        std::vector<std::thread> beside;
        for (std::size_t index = 1; index < streams.size(); ++index) beside.emplace_back(attempt, index);
        attempt(0);
        for (std::thread& thread : beside) thread.join();
        // What stopped the job: a stop request or a stream's own failure, not a stream stepping back for it.
        for (const std::exception_ptr& failure : failures) {
            if (!failure) continue;
            try {
                std::rethrow_exception(failure);
            } catch (const StreamAbandoned&) {
            }
        }
    }

    // What the job keeps besides its streams, fetched into its folder after them ("获取附加内容").
    static FetchedExtras fetch_job_extras(DownloadManager& manager, const std::string& job_id, const JobRecord& job,
                                          const ParseCacheEntry& cache, const StreamOption* video,
                                          const fs::path& folder, double progress) {
        manager._update(job_id, {.state = JobState::running,
                                 .phase = ORV_TRANSLATE_NOOP("JobPhase", "获取附加内容"),
                                 .progress = progress,
                                 .speed = 0,
                                 .eta = std::optional<std::int64_t>()});
        return fetch_extras({.extras = job.extras,
                             .cache = &cache,
                             .video_width = video ? static_cast<int>(video->width) : 0,
                             .video_height = video ? static_cast<int>(video->height) : 0,
                             .danmaku_settings = manager.settings.danmaku_settings(),
                             .folder = folder,
                             .check_stop = [&manager, &job_id] { manager._check_stop(job_id); }});
    }

    // Runs FFmpeg as the job's child process (a stop request ends it) and fails with the end of its error
    // output when it fails.
    static void run_ffmpeg(DownloadManager& manager, const std::string& job_id,
                           std::vector<std::string> arguments) {
        platform::ProcessOptions options;
        options.argv = std::move(arguments);
        options.output = platform::OutputMode::Separate;
        options.no_window = true;
        std::shared_ptr<platform::Process> process = platform::Process::start(options);
        manager._register_process(job_id, process);
        platform::ProcessResult result;
        try {
            manager._check_stop(job_id);  // a stop that came while FFmpeg was starting found nothing to end
            result = process->communicate();
        } catch (...) {
            process->terminate();
            process->wait();
            manager._unregister_process(job_id, process.get());
            throw;
        }
        manager._unregister_process(job_id, process.get());
        manager._check_stop(job_id);
        if (result.exit_code != 0) {
            const std::string error = text::last_chars(result.err, 2500);
            throw AppError(error.empty() ? text::translate("Downloader", "音视频合并失败。") : error);
        }
    }
};

std::optional<std::pair<double, double>> _source_segment(const JobRecord& job) {
    if (!job.source_start || !job.source_end) return std::nullopt;
    return std::make_pair(*job.source_start, *job.source_end);
}

fs::path DownloadManager::_download_http_component(const std::string& job_id,
                                                   const std::vector<std::string>& urls,
                                                   const fs::path& target, const net::Headers& headers,
                                                   const std::string& phase, double progress_start,
                                                   double progress_end, bool keep_records) {
    if (urls.empty()) throw AppError(text::translate("Jobs", "没有可用的下载地址。"));
    std::vector<StreamFetch> streams = {{urls, target, phase, progress_start, progress_end}};
    Worker::fetch_streams(*this, job_id, streams, headers, keep_records);
    _update(job_id,
            {.phase = phase, .progress = progress_end, .speed = 0, .eta = std::optional<std::int64_t>()});
    return target;
}

fs::path DownloadManager::_download_bilibili_api(const std::string& job_id, const JobRecord& job,
                                                 const ParseCacheEntry& cache, const fs::path& temp_dir) {
    const StreamOption* video = stream_with_key(cache.video_formats, job.video_key);
    const StreamOption* audio =
        job.audio_key.empty() ? nullptr : stream_with_key(cache.audio_formats, job.audio_key);

    const std::string referer = cache.referer.value_or("");
    const std::string cookie = cache.cookie.value_or("");
    net::Headers headers = {{"User-Agent", std::string(USER_AGENT)},
                            {"Referer", referer.empty() ? std::string(BILIBILI_HOME_URL) : referer}};
    if (!cookie.empty()) headers.emplace_back("Cookie", cookie);

    // The video and its audio at the same time; the sound alone without the picture.
    const bool audio_only = job.extras.audio_only != AudioOnly::none;
    if (audio_only && !audio) throw AppError(text::translate("Jobs", "没有找到可下载的音频。"));
    const fs::path video_file = temp_dir / "video.m4s.part";
    const fs::path audio_file = temp_dir / "audio.m4s.part";
    std::vector<StreamFetch> streams;
    if (!audio_only)
        streams.push_back(
            {addresses_of(video), video_file, ORV_TRANSLATE_NOOP("JobPhase", "下载视频"), 2, 66});
    if (audio)
        streams.push_back({addresses_of(audio), audio_file, ORV_TRANSLATE_NOOP("JobPhase", "下载音频"),
                           audio_only ? 2 : 66, 88});
    for (const StreamFetch& stream : streams)
        if (stream.addresses.empty()) throw AppError(text::translate("Jobs", "没有可用的下载地址。"));
    Worker::fetch_streams(*this, job_id, streams, headers);
    _check_stop(job_id);

    FetchedExtras fetched;
    if (job.extras.any()) fetched = Worker::fetch_job_extras(*this, job_id, job, cache, video, temp_dir, 89);
    _update(job_id, {.state = JobState::running,
                     .phase = audio_only ? ORV_TRANSLATE_NOOP("JobPhase", "整理音频")
                                         : ORV_TRANSLATE_NOOP("JobPhase", "合并音视频"),
                     .progress = 92,
                     .speed = 0,
                     .eta = std::optional<std::int64_t>()});

    MergePlan plan;
    plan.ffmpeg = paths().ffmpeg;
    // A job for a segment gets only that part, cut from both streams without re-encoding.
    plan.cut = segment_input_options(_source_segment(job));
    if (!audio_only) plan.media.push_back({video_file, audio ? "v" : ""});
    if (audio) plan.media.push_back({audio_file, "a"});
    plan.subtitles = fetched.subtitles;
    plan.cover = fetched.cover;
    if (job.extras.tags) plan.tags = merge_tags(cache);
    plan.audio_is_flac = _needs_matroska(audio);
    plan.container = audio_only ? audio_only_container(job.extras.audio_only, plan.audio_is_flac)
                                : job.container == "mkv" ? "mkv"
                                                         : "mp4";
    plan.output = temp_dir / text::to_path("source." + plan.container);
    Worker::run_ffmpeg(*this, job_id, merge_command(plan));
    _remember_extras(job_id, std::move(fetched));
    _update(job_id, {.state = JobState::running,
                     .phase = ORV_TRANSLATE_NOOP("JobPhase", "整理文件"),
                     .progress = 98,
                     .speed = 0,
                     .eta = std::optional<std::int64_t>()});
    return plan.output;
}

fs::path DownloadManager::_download_direct(const std::string& job_id, const std::vector<std::string>& urls,
                                           const fs::path& temp_dir,
                                           std::optional<std::pair<double, double>> segment) {
    if (urls.empty()) throw AppError(text::translate("Douyin", "抖音没有返回可用的无水印地址。"));
    const fs::path target = temp_dir / "source.mp4.part";
    const fs::path final_file = temp_dir / "source.mp4";
    const net::Headers headers = {{"User-Agent", std::string(USER_AGENT)},
                                  {"Referer", std::string(DOUYIN_HOME_URL)}};
    // Douyin's addresses are different files (without and with the watermark), not mirrors: the
    // partial file continues only on the address it came from, which a side file remembers.
    const fs::path origin = temp_dir / "source.mp4.part.url";
    try_addresses(urls, [&](const std::string& address) {
        if (files::read(origin) != address) {
            remove_transfer_files(target);
            files::write(origin, address);
        }
        std::vector<StreamFetch> streams = {
            {{address}, target, ORV_TRANSLATE_NOOP("JobPhase", "下载中"), 0, 94}};
        Worker::fetch_streams(*this, job_id, streams, headers, true, 2);
        if (!segment) fs::rename(target, final_file);
    });
    if (segment) {
        // Only the segment, copied out of the whole file; the download stays for a retry until then.
        std::vector<std::string> argv = {text::from_path(paths().ffmpeg), "-y"};
        for (std::string& option : segment_input_options(segment)) argv.push_back(std::move(option));
        for (const std::string& argument : {std::string("-i"), text::from_path(target), std::string("-c"),
                                            std::string("copy"), text::from_path(final_file)})
            argv.push_back(argument);
        Worker::run_ffmpeg(*this, job_id, std::move(argv));
    }
    _update(job_id, {.state = JobState::running,
                     .phase = ORV_TRANSLATE_NOOP("JobPhase", "整理文件"),
                     .progress = 98,
                     .speed = 0,
                     .eta = std::optional<std::int64_t>()});
    return final_file;
}

fs::path DownloadManager::_finish_direct_extras(const std::string& job_id, const JobRecord& job,
                                               const ParseCacheEntry& cache, const fs::path& result,
                                               const fs::path& temp_dir) {
    const bool audio_only = job.extras.audio_only != AudioOnly::none;
    FetchedExtras fetched = Worker::fetch_job_extras(
        *this, job_id, job, cache, stream_with_key(cache.video_formats, job.video_key), temp_dir, 95);
    if (!audio_only && !job.extras.tags) {
        _remember_extras(job_id, std::move(fetched));
        return result;
    }
    MergePlan plan;
    plan.ffmpeg = paths().ffmpeg;
    plan.media.push_back({result, audio_only ? "a" : ""});
    plan.cover = fetched.cover;
    if (job.extras.tags) plan.tags = merge_tags(cache);
    plan.container = audio_only ? audio_only_container(job.extras.audio_only, false) : "mp4";
    plan.output = temp_dir / text::to_path("tagged." + plan.container);
    Worker::run_ffmpeg(*this, job_id, merge_command(plan));
    _remember_extras(job_id, std::move(fetched));
    return plan.output;
}

void DownloadManager::_remember_extras(const std::string& job_id, FetchedExtras fetched) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _fetched_extras[job_id] = std::move(fetched);
}

FetchedExtras DownloadManager::_take_extras(const std::string& job_id) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    const auto found = _fetched_extras.find(job_id);
    if (found == _fetched_extras.end()) return {};
    FetchedExtras fetched = std::move(found->second);
    _fetched_extras.erase(found);
    return fetched;
}

}  // namespace orvanta

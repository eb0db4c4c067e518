// The body of a job's worker thread: slot, parse entry, strategy, move into the download folder,
// and every way a run can end. Also the downloader-tool strategy and its progress reading.
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>

#include "config/app_log.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/parser_service.hpp"
#include "engines/youtube_errors.hpp"
#include "jobs/download_manager.hpp"
#include "jobs/job_steps.hpp"
#include "platform/file_move.hpp"
#include "platform/process.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/readable_error.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace fs = std::filesystem;

ProgressInfo _progress_line(std::string_view line) {
    static const Regex percent_pattern("(?<!\\d)(\\d{1,3}(?:\\.\\d+)?)%");
    static const Regex speed_pattern("at\\s+([\\d.]+)([KMG]?i?B)/s", Regex::IGNORE_CASE);
    static const Regex eta_pattern("ETA\\s+(?:(\\d+):)?(\\d+):(\\d+)", Regex::IGNORE_CASE);
    static const Regex total_pattern("%\\s+of\\s+~?\\s*(\\d+(?:\\.\\d+)?)([KMG]?i?B)\\b", Regex::IGNORE_CASE);
    const std::string clean = text::sanitize(line);
    ProgressInfo info;
    if (const auto m = percent_pattern.search(clean))
        info.percent = std::strtod(m->group(1).c_str(), nullptr);
    const auto bytes_of = [](const std::string& number,
                             const std::string& unit_text) -> std::optional<double> {
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        // "1.2.3" is what the speed pattern admits but no number.
        if (!end || *end != '\0' || number.empty()) return std::nullopt;
        const std::string unit = text::ascii_lower(unit_text);
        double multiplier = 1;
        if (unit == "kb") multiplier = 1000;
        if (unit == "kib") multiplier = 1024;
        if (unit == "mb") multiplier = 1000000;
        if (unit == "mib") multiplier = 1048576;
        if (unit == "gb") multiplier = 1000000000;
        if (unit == "gib") multiplier = 1073741824;
        return value * multiplier;
    };
    if (const auto m = speed_pattern.search(clean))
        if (const auto value = bytes_of(m->group(1), m->group(2))) info.speed = *value;
    // The size of the file the tool is fetching ("45.0% of ~ 50.41MiB"): the window shows the share
    // of it in bytes, as for our own transfers.
    if (const auto m = total_pattern.search(clean))
        if (const auto value = bytes_of(m->group(1), m->group(2)); value && std::isfinite(*value))
            info.total = *value;
    if (const auto m = eta_pattern.search(clean)) {
        // The digit runs are unbounded: each is read saturated at the longest time left we report,
        // so a garbled line gives a long time left instead of an overflow. The pattern's digits are
        // Unicode ones; a run with digits of another script gives no time left.
        const auto field = [&m](int group) -> std::optional<std::int64_t> {
            if (!m->has(group)) return 0;
            std::int64_t value = 0;
            for (const char digit : m->group(group)) {
                if (digit < '0' || digit > '9') return std::nullopt;
                value = std::min(value * 10 + (digit - '0'), MAX_ETA_SECONDS);
            }
            return value;
        };
        const auto hours = field(1);
        const auto minutes = field(2);
        const auto seconds = field(3);
        if (hours && minutes && seconds)
            info.eta = std::min(*hours * 3600 + *minutes * 60 + *seconds, MAX_ETA_SECONDS);
    }
    return info;
}

void _require_writable_folder(const fs::path& folder, const std::string& job_id) {
    const fs::path probe = folder / text::to_path("." + job_id + ".write-test");
    std::string failure;
    try {
        fs::create_directories(folder);
        files::write(probe, "ok");
    } catch (const std::exception& error) {
        failure = text::sanitize(error.what());
    }
    std::error_code ignored;
    fs::remove(probe, ignored);
    if (failure.empty()) return;
    // One sentence for the person; the system's words follow on their own line, for the log and
    // the row's tooltip.
    throw AppError(unwritable_folder_message(folder) + "\n" + failure);
}

fs::path _unique_path(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return path;
    const fs::path folder = path.parent_path();
    const std::string stem = text::from_path(path.stem());
    const std::string extension = text::from_path(path.extension());
    for (int n = 2; n < 10000; ++n) {
        const fs::path candidate = folder / text::to_path(stem + " (" + std::to_string(n) + ")" + extension);
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
    throw AppError(text::translate("Files", "下载目录中同名文件过多。"));
}

fs::path _place_output(const fs::path& from, const fs::path& wanted, const std::string& job_id,
                       const std::function<void(const fs::path&)>& before_move) {
    fs::path source = from;
    fs::path copy;  // set once the file had to be copied to the download folder's volume
    try {
        for (int attempt = 0; attempt < 10000; ++attempt) {
            const fs::path output = _unique_path(wanted);
            if (before_move) before_move(output);
            switch (platform::move_no_replace(source, output)) {
                case platform::MoveResult::Moved:
                    // The new name reaches the disk before the source goes and the history says done.
                    files::flush_folder(output.parent_path());
                    if (!copy.empty()) {
                        std::error_code ignored;  // the job's folder goes anyway
                        fs::remove(from, ignored);
                    }
                    return output;
                case platform::MoveResult::NameTaken:
                    continue;  // someone took the name since it was chosen: take the next free one
                case platform::MoveResult::OtherVolume:
                    if (!copy.empty())
                        throw fs::filesystem_error("cannot move file", copy, output,
                                                   std::make_error_code(std::errc::cross_device_link));
                    // Copied under a name of this job's own first, so that neither a copy that fails
                    // halfway nor another job copying at the same time ever shows under a final name.
                    copy = output.parent_path() / text::to_path("." + job_id + ".copying");
                    fs::copy_file(from, copy, fs::copy_options::overwrite_existing);
                    // The copy's bytes are on the other disk before anything relies on them: after a
                    // power loss a copy still in the cache could be empty while its source is gone.
                    files::flush_file(copy);
                    files::flush_folder(copy.parent_path());
                    source = copy;
                    break;
            }
        }
    } catch (...) {
        std::error_code ignored;
        if (!copy.empty()) fs::remove(copy, ignored);
        throw;
    }
    throw AppError(text::translate("Files", "下载目录中同名文件过多。"));
}

fs::path _output_file(const fs::path& temp_dir) {
    static const std::vector<std::string> ignored = {".part", ".png",  ".json", ".description", ".jpeg",
                                                     ".jpg",  ".ytdl", ".webp", ".srt",         ".vtt",
                                                     ".ass",  ".nfo",  ".xml"};
    fs::path best;
    std::uintmax_t best_size = 0;
    bool found = false;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(temp_dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = text::lower(text::from_path(it->path().filename()));
        const std::string extension = text::lower(text::from_path(it->path().extension()));
        if (std::find(ignored.begin(), ignored.end(), extension) != ignored.end() ||
            text::contains(name, ".part"))
            continue;
        const std::uintmax_t size = it->file_size(ec);
        if (!found || size > best_size) {
            best = it->path();
            best_size = size;
            found = true;
        }
    }
    if (!found) throw AppError(text::translate("Downloader", "下载结束后没有找到视频文件。"));
    return best;
}

void DownloadManager::_run(const std::string& job_id) {
    bool slot = false;
    try {
        try {
            const fs::path temp_dir = job_temp_dir(job_id);
            {
                // A folder we cannot write to is found now, not after the whole download.
                std::string folder;
                {
                    std::lock_guard<std::recursive_mutex> guard(_lock);
                    const auto it = _jobs.find(job_id);
                    if (it == _jobs.end()) return;
                    folder = it->second.download_dir;
                }
                if (!folder.empty()) _require_writable_folder(text::to_path(folder), job_id);
            }
            while (!_download_slots.try_acquire_for(SLOT_WAIT)) _check_stop(job_id);
            slot = true;
            _check_stop(job_id);

            JobRecord job;
            {
                std::lock_guard<std::recursive_mutex> guard(_lock);
                const auto it = _jobs.find(job_id);
                if (it == _jobs.end()) {
                    _download_slots.release();
                    return;
                }
                job = it->second;
            }
            auto [cache, current] = _cache_for_job(job_id, std::move(job));
            job = std::move(current);
            if (!job.name_template.empty()) {
                // A job of a collection learns its name's fields from its first parse; what a job
                // knows already stays, so every run names the file alike.
                NameFields fields = job.name_fields;
                const NameFields parsed = name_fields_of(*cache);
                for (auto member : {&NameFields::uploader, &NameFields::id, &NameFields::part, &NameFields::date})
                    if ((fields.*member).empty()) fields.*member = parsed.*member;
                if (fields != job.name_fields) {
                    _update(job_id, {.name_fields = fields});
                    job.name_fields = fields;
                }
            }
            fs::create_directories(temp_dir);
            _update(job_id, {.state = JobState::running,
                             .phase = ORV_TRANSLATE_NOOP("JobPhase", "准备下载"),
                             .progress = std::max(1.0, job.progress.value),
                             .error = ""});

            fs::path result;
            if (job.platform == Platform::douyin && job.strategy == Strategy::direct) {
                const StreamOption* video = stream_with_key(cache->video_formats, job.video_key);
                result = _download_direct(job_id, video ? video->direct_urls : std::vector<std::string>(),
                                          temp_dir, _source_segment(job));
                if (job.extras.any()) result = _finish_direct_extras(job_id, job, *cache, result, temp_dir);
            } else if (job.platform == Platform::bilibili && job.strategy == Strategy::bilibili_api) {
                result = _download_bilibili_api(job_id, job, *cache, temp_dir);
            } else {
                result = _download_cli(job_id, job, *cache, temp_dir);
            }
            _check_stop(job_id);

            const fs::path output_dir = text::to_path(job.download_dir);
            _require_writable_folder(output_dir, job_id);  // it may have changed during the download
            std::string suffix = text::from_path(result.extension());
            if (suffix.empty()) suffix = "." + job.container;
            fs::path wanted = output_dir;
            for (const std::string& part : output_name_parts(job, suffix)) wanted /= text::to_path(part);
            // The template's folders, below the one just checked.
            fs::create_directories(wanted.parent_path());
            const fs::path output = _place_output(result, wanted, job_id);
            const FetchedExtras fetched = _take_extras(job_id);
            place_sidecars(output, fetched.sidecars);
            _update(job_id, {.state = JobState::done,
                             .phase = finished_phase(fetched.missing),
                             .progress = 100,
                             .output = text::from_path(output),
                             .filename = text::from_path(output.filename()),
                             .speed = 0,
                             .eta = std::optional<std::int64_t>(),
                             .stop_mode = StopMode::none});
            _save_history();
            std::error_code ignored;
            fs::remove_all(temp_dir, ignored);
        } catch (const JobPaused&) {
            _finish_stop(job_id);
        } catch (const JobCancelled&) {
            _finish_stop(job_id);
        } catch (const std::exception& error) {
            // The log keeps the technical text as it came; the record (shown by the window and the
            // command line) leads with what it means.
            const std::string message = text::sanitize(error.what());
            append_app_log("下载失败 [" + job_id + "]：" + error_kind(error) + ": " + message);
            // A YouTube run that a login or a current downloader mends names the button that does it.
            bool youtube = false;
            {
                std::lock_guard<std::recursive_mutex> guard(_lock);
                const auto it = _jobs.find(job_id);
                youtube = it != _jobs.end() && it->second.platform == Platform::youtube;
            }
            const std::string shown =
                youtube ? youtube_readable(message, !login_cookie_of(settings.youtube_auth()).empty(),
                                           MAX_JOB_ERROR_CHARS)
                        : errors::readable(message, MAX_JOB_ERROR_CHARS);
            _update(job_id, {.state = JobState::error,
                             .phase = ORV_TRANSLATE_NOOP("JobPhase", "下载失败"),
                             .speed = 0,
                             .eta = std::optional<std::int64_t>(),
                             .error = shown,
                             .stop_mode = StopMode::none});
            _save_history();
        }
    } catch (...) {
        // The history write of a handler failed: the record keeps the state set just before.
    }
    _take_extras(job_id);  // a run that ended early leaves nothing behind for the next
    // Every strategy takes its own child out of the process table when it ends, also on failure; a
    // blanket removal here could drop the process of a run that a resume has already started.
    if (slot) _download_slots.release();
}

fs::path DownloadManager::_download_cli(const std::string& job_id, const JobRecord& job,
                                        const ParseCacheEntry& cache, const fs::path& temp_dir) {
    std::vector<std::string> command =
        parser.tools.base_command(platform_key(job.platform), job.player_client);
    for (const std::string& argument :
         {std::string("--format"), job.format_expression, std::string("--merge-output-format"), job.container,
          std::string("--output"), text::from_path(temp_dir / "source.%(ext)s"), std::string("--continue"),
          std::string("--part"), std::string("--retries"), std::string("6"),
          std::string("--fragment-retries"), std::string("6"), std::string("--newline"),
          std::string("--progress")})
        command.push_back(argument);
    const std::vector<std::string> extras = downloader_extras_arguments(job.extras);
    command.insert(command.end(), extras.begin(), extras.end());
    // The tool's part of the speed limit, for the whole run: its process cannot be given another, so
    // the program's own transfers take what it leaves until it ends.
    const std::int64_t rate = _take_downloader_share(job_id);
    struct ShareBack {
        DownloadManager& jobs;
        const std::string& id;
        ~ShareBack() { jobs._give_back_downloader_share(id); }
    } share_back{*this, job_id};
    if (rate > 0) {
        command.push_back("--limit-rate");
        command.push_back(std::to_string(rate));
    }
    if (const auto segment = _source_segment(job)) {
        const auto decimal = [](double value) { return json::dump_line(Json(value)); };
        command.push_back("--download-sections");
        command.push_back("*" + decimal(segment->first) + "-" + decimal(segment->second));
        command.push_back("--force-keyframes-at-cuts");
    }
    command.push_back(cache.url);

    platform::ProcessOptions options;
    options.argv = std::move(command);
    options.output = platform::OutputMode::Merged;
    options.no_window = true;
    // Its own group, so that stopping the job also ends the FFmpeg the tool runs for merging.
    options.new_process_group = true;
    std::shared_ptr<platform::Process> process = platform::Process::start(options);
    _register_process(job_id, process);

    std::deque<std::string> kept;
    try {
        // A stop requested while the tool was starting found nothing to terminate; honour it now
        // rather than at the tool's first output line, which may never come.
        _check_stop(job_id);
        while (const auto raw = process->read_line()) {
            const std::string line = text::trim(*raw);
            if (line.empty()) continue;
            kept.push_back(line);
            if (kept.size() > 80) kept.pop_front();
            _check_stop(job_id);
            const ProgressInfo info = _progress_line(line);
            if (info.percent) {
                JobUpdate changes{.state = JobState::running,
                                  .phase = ORV_TRANSLATE_NOOP("JobPhase", "下载中"),
                                  .progress = std::clamp(*info.percent * 0.94, 2.0, 94.0),
                                  .speed = info.speed,
                                  .eta = info.eta};
                if (info.total && *info.total >= 1 && *info.total < 1e18) {
                    const double share = std::clamp(*info.percent, 0.0, 100.0) / 100.0;
                    changes.downloaded = static_cast<std::int64_t>(std::llround(*info.total * share));
                    changes.total = static_cast<std::int64_t>(std::llround(*info.total));
                }
                _update(job_id, changes);
            } else if (text::contains(line, "[Merger]") || text::contains(line, "[VideoRemuxer]") ||
                       text::contains(line, "[Fixup")) {
                _update(job_id, {.state = JobState::running,
                                 .phase = ORV_TRANSLATE_NOOP("JobPhase", "合并音视频"),
                                 .progress = 96,
                                 .speed = 0,
                                 .eta = std::optional<std::int64_t>()});
            }
        }
    } catch (...) {
        // A stop noticed here may come before the controller terminated the tool: end it ourselves,
        // so no downloader keeps running on its own.
        process->terminate();
        process->wait();
        _unregister_process(job_id, process.get());
        throw;
    }
    const int status = process->wait();
    _unregister_process(job_id, process.get());
    _check_stop(job_id);
    if (status != 0) {
        if (kept.empty())
            throw AppError(
                text::arg(text::translate("Downloader", "下载器退出码 %1"), std::to_string(status)));
        const std::size_t from = kept.size() > 18 ? kept.size() - 18 : 0;
        throw AppError(
            text::join(std::vector<std::string>(kept.begin() + static_cast<long>(from), kept.end()), "\n"));
    }
    _update(job_id, {.state = JobState::running,
                     .phase = ORV_TRANSLATE_NOOP("JobPhase", "整理文件"),
                     .progress = 98,
                     .speed = 0,
                     .eta = std::optional<std::int64_t>()});
    if (job.extras.any()) _remember_extras(job_id, downloader_extras(job.extras, cache, temp_dir));
    return _output_file(temp_dir);
}

}  // namespace orvanta

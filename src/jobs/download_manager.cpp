#include "jobs/download_manager.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

#include "config/app_log.hpp"
#include "config/identity.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/input.hpp"
#include "engines/parser_service.hpp"
#include "jobs/job_steps.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/token.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A request's segment bound; a missing bound or one that was no number fails.
double segment_bound(const std::optional<double>& value) {
    if (!value || std::isnan(*value)) throw AppError(text::translate("Jobs", "测试片段时间必须是数字。"));
    return *value;
}

void remove_folder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Done or cancelled: what gives way first when the history is full. A record without a state
// counts as finished, as the table treats it.
bool finished_state(std::string_view state) {
    return state.empty() || state == "done" || state == "cancelled";
}

bool is_finished(const JobRecord& job) {
    return !job.has("state") || job.state == JobState::done || job.state == JobState::cancelled;
}

// A collection job that never read its streams: it waits for its turn, also across a restart.
bool awaiting_parse(const JobRecord& job) {
    return job.state == JobState::queued && job.phase == AWAITING_PARSE_PHASE && job.video_key.empty();
}

// Keeps every element that has not finished and, in the room left under MAX_HISTORY_ITEMS, the first
// finished ones, in their order.
template <class T, class Finished>
std::vector<T> keep_unfinished_first(std::vector<T> items, Finished finished) {
    const auto unfinished = static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [&](const T& item) { return !finished(item); }));
    std::size_t room = unfinished < MAX_HISTORY_ITEMS ? MAX_HISTORY_ITEMS - unfinished : 0;
    std::vector<T> kept;
    kept.reserve(std::min(items.size(), unfinished + room));
    for (T& item : items) {
        if (finished(item)) {
            if (room == 0) continue;
            --room;
        }
        kept.push_back(std::move(item));
    }
    return kept;
}

bool plain_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

}  // namespace

std::string unwritable_folder_message(const fs::path& folder) {
    return text::arg(text::translate("Files", "无法写入下载目录 %1：没有写入权限。请在“更改”中换一个目录。"),
                     text::from_path(folder));
}

bool _is_plain_job_id(std::string_view id) {
    // Our ids are 32 hex digits; older versions may have stored other names of the same kind. What
    // gets through here is one ordinary name on every system: no separators, drive or stream marks,
    // no "." or "..", nothing Windows would trim off the end.
    if (id.empty() || id.size() > 128 || id.front() == '.' || id.back() == '.') return false;
    return std::all_of(id.begin(), id.end(), plain_id_char);
}

DownloadManager::DownloadManager(SettingsStore& settings, ParserService& parser)
    : DownloadManager(settings, parser, paths().history_file) {}

DownloadManager::DownloadManager(SettingsStore& settings, ParserService& parser, fs::path history_file)
    : settings(settings), parser(parser), history_file(std::move(history_file)) {
    apply_speed_limit(settings.speed_limit() * 1024);
    if (_load_history()) _remove_orphaned_job_folders();
    _saver = std::thread([this] { _save_progress_loop(); });
}

DownloadManager::~DownloadManager() {
    // Workers hold a reference to this manager; the window keeps it until the process ends, and
    // tests wait for their workers before letting it go.
    wait_for_workers(std::chrono::seconds(30));
    {
        std::lock_guard<std::mutex> guard(_saver_mutex);
        _saver_stop = true;
    }
    _saver_wake.notify_all();
    if (_saver.joinable()) _saver.join();
}

void DownloadManager::set_progress_save_interval(std::chrono::milliseconds interval) {
    {
        std::lock_guard<std::mutex> guard(_saver_mutex);
        _save_interval = interval;
    }
    _saver_wake.notify_all();
}

// --- the speed limit ------------------------------------------------------------------------------

namespace {

// No part of the limit is smaller than this share of it: half of what each job of a full table gets.
constexpr std::int64_t LEAST_PART = 2 * MAX_CONCURRENT_DOWNLOADS;

std::int64_t least_part(std::int64_t limit) {
    return std::max<std::int64_t>(1, limit / LEAST_PART);
}

}  // namespace

std::int64_t _downloader_share(std::int64_t limit, int parts, std::int64_t held) {
    if (limit <= 0) return 0;
    const std::int64_t equal = limit / std::clamp(parts, 1, MAX_CONCURRENT_DOWNLOADS);
    return std::max(std::min(equal, limit - held), least_part(limit));
}

std::int64_t _own_transfer_rate(std::int64_t limit, std::int64_t held) {
    if (limit <= 0) return 0;
    return std::max(limit - held, least_part(limit));
}

std::int64_t DownloadManager::set_speed_limit(std::int64_t kib_per_second) {
    const std::int64_t stored = settings.set_speed_limit(kib_per_second);
    apply_speed_limit(stored * 1024);
    return stored;
}

void DownloadManager::apply_speed_limit(std::int64_t bytes_per_second) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _speed_limit = std::clamp<std::int64_t>(bytes_per_second, 0, static_cast<std::int64_t>(net::MAX_RATE));
    _rebalance_speed();
}

std::int64_t DownloadManager::speed_limit() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return _speed_limit;
}

namespace {

// The jobs that download or wait to (each will hold a part of the limit), as many as can run at once.
int downloading_parts(const std::map<std::string, JobRecord>& jobs) {
    const auto count = std::count_if(jobs.begin(), jobs.end(), [](const auto& entry) {
        const JobRecord& job = entry.second;
        return job.has("state") && (job.state == JobState::running || job.state == JobState::queued) &&
               job.stop_mode == StopMode::none;
    });
    return static_cast<int>(std::clamp<std::ptrdiff_t>(count, 1, MAX_CONCURRENT_DOWNLOADS));
}

// The rate the downloader runs hold but `except`'s; one started without a limit holds an equal part.
std::int64_t held_by(const std::map<std::string, std::int64_t>& shares, std::int64_t limit, int parts,
                     const std::string& except = {}) {
    std::int64_t held = 0;
    for (const auto& [id, share] : shares)
        if (id != except) held += share > 0 ? share : limit / parts;
    return held;
}

}  // namespace

std::int64_t DownloadManager::_take_downloader_share(const std::string& job_id) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    const int parts = downloading_parts(_jobs);
    const std::int64_t share =
        _downloader_share(_speed_limit, parts, held_by(_downloader_shares, _speed_limit, parts, job_id));
    _downloader_shares[job_id] = share;
    _rebalance_speed();
    return share;
}

void DownloadManager::_give_back_downloader_share(const std::string& job_id) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _downloader_shares.erase(job_id);
    _rebalance_speed();
}

void DownloadManager::_rebalance_speed() {
    // The limiter is a leaf: it calls nothing back, so the table's lock may be held while it changes.
    const int parts = downloading_parts(_jobs);
    _rate_limiter->set_limit(static_cast<std::uint64_t>(
        _own_transfer_rate(_speed_limit, held_by(_downloader_shares, _speed_limit, parts))));
}

void DownloadManager::_save_progress_loop() {
    platform::set_current_thread_name("history-save");
    // State changes are written when they happen; this writes what only progress changed, so that
    // after a crash a job comes back with the figures of its last few seconds.
    std::unique_lock<std::mutex> lock(_saver_mutex);
    bool logged = false;
    while (!_saver_stop) {
        _saver_wake.wait_for(lock, _save_interval);
        if (_saver_stop) break;
        lock.unlock();
        bool due = false;
        {
            std::lock_guard<std::recursive_mutex> guard(_lock);
            due = _changes != _saved_changes;
        }
        if (due) {
            try {
                _save_history();
                logged = false;
            } catch (const std::exception& error) {
                // The next state change reports a lasting failure to its caller; here it is logged once.
                if (!logged) append_app_log("下载记录保存失败：" + std::string(error.what()));
                logged = true;
            }
        }
        lock.lock();
    }
}

std::uintmax_t DownloadManager::partial_bytes(const std::string& job_id) const {
    fs::path folder;
    try {
        folder = job_temp_dir(job_id);
    } catch (const AppError&) {
        return 0;
    }
    std::uintmax_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code size_error;
        if (it->is_regular_file(size_error)) {
            const std::uintmax_t size = it->file_size(size_error);
            if (!size_error) total += size;
        }
    }
    return total;
}

std::optional<JobRecord> DownloadManager::same_video_job(const DownloadRequest& request) {
    std::string address;
    try {
        address = parser.get(request.token)->url;
    } catch (const std::exception&) {
        return std::nullopt;  // start() says what is wrong with the request
    }
    if (address.empty() || !request.platform) return std::nullopt;
    std::lock_guard<std::recursive_mutex> guard(_lock);
    for (const JobRecord* record : _newest_first())
        // The sound alone and the whole video are different files of the same page.
        if (record->platform == *request.platform && record->source_url == address &&
            (record->extras.audio_only == AudioOnly::none) == (request.extras.audio_only == AudioOnly::none))
            return *record;
    return std::nullopt;
}

fs::path DownloadManager::job_temp_dir(const std::string& job_id) const {
    // The folder is removed on cancel and delete: an id that could name anything but one folder
    // inside "downloads" must never get that far.
    if (!_is_plain_job_id(job_id)) throw AppError(text::translate("Jobs", "下载任务编号无效。"));
    return paths().runtime_root / "downloads" / text::to_path(job_id);
}

void DownloadManager::_remove_job_folder(const std::string& job_id) const {
    try {
        remove_folder(job_temp_dir(job_id));
    } catch (const AppError&) {
        // An id that names no folder of ours has nothing to remove.
    }
}

void DownloadManager::_remove_orphaned_job_folders() {
    const fs::path root = paths().runtime_root / "downloads";
    std::error_code ec;
    // Only a real folder: a link put in its place would lead the sweep somewhere else.
    if (!fs::is_directory(fs::symlink_status(root, ec))) return;
    std::set<std::string> owned;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        // Compared without letter case: on Windows "ABC" and "abc" are one folder.
        for (const auto& [id, job] : _jobs) owned.insert(text::ascii_lower(id));
        for (const Json& job : _foreign) owned.insert(text::ascii_lower(json::as_text(json::get(job, "id"))));
    }
    std::vector<fs::path> orphans;
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = text::from_path(it->path().filename());
        std::error_code kind_error;
        // Only real folders with names a job of ours could have; links and anything else stay.
        if (it->is_symlink(kind_error) || !it->is_directory(kind_error) || !_is_plain_job_id(name) ||
            owned.contains(text::ascii_lower(name)))
            continue;
        orphans.push_back(it->path());
    }
    for (const fs::path& folder : orphans) remove_folder(folder);
    if (!orphans.empty())
        append_app_log("已清理 " + std::to_string(orphans.size()) +
                       " 个不属于任何下载记录的临时下载文件夹。");
}

std::vector<const JobRecord*> DownloadManager::_newest_first() const {
    std::vector<std::pair<double, const JobRecord*>> keyed;
    keyed.reserve(_order.size());
    for (const std::string& id : _order) {
        const JobRecord& job = _jobs.at(id);
        keyed.emplace_back(job.created.value, &job);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const JobRecord*> records;
    records.reserve(keyed.size());
    for (const auto& [created, job] : keyed) records.push_back(job);
    return records;
}

bool DownloadManager::_load_history() {
    const auto content = files::read(history_file);
    if (!content) {
        std::error_code ec;
        if (fs::symlink_status(history_file, ec).type() == fs::file_type::not_found)
            return true;  // no history
        _history_damaged = true;
        return false;
    }
    const auto value = json::parse(text::sanitize(*content));
    if (!value || !value->is_array()) {
        _history_damaged = true;
        return false;
    }
    Json refused = Json::array();
    bool complete = true;
    try {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        std::vector<const Json*> elements;
        for (const Json& element : *value) elements.push_back(&element);
        elements = keep_unfinished_first(std::move(elements), [](const Json* element) {
            return finished_state(json::as_text(json::get(*element, "state")));
        });
        for (const Json* stored : elements) {
            const Json& element = *stored;
            if (!element.is_object() || json::is_empty(json::get(element, "id"))) continue;
            // The id names the job's folder, which cancel and delete remove with all it holds.
            if (!_is_plain_job_id(json::as_text(json::get(element, "id")))) {
                refused.push_back(text::first_chars(json::as_text(json::get(element, "id")), 80));
                continue;
            }
            std::optional<JobRecord> read = job_from_json(element);
            if (!read) {
                // Another version's job: kept as it is, never listed or run here.
                _foreign.push_back(stored_form(element));
                continue;
            }
            JobRecord& job = *read;
            job.token.clear();
            std::erase(job.members, "token");
            if (job.has("state") && (job.state == JobState::running || job.state == JobState::queued) &&
                !awaiting_parse(job)) {
                apply(job, {.state = JobState::error,
                            .phase = ORV_TRANSLATE_NOOP("JobPhase", "已中断"),
                            .error = text::translate("Jobs", "软件上次关闭时任务尚未完成，可点击重试。")});
            }
            job.stop_mode = StopMode::none;
            job.mark("stopMode");
            const std::string id = job.id;
            if (!_jobs.contains(id)) _order.push_back(id);
            _jobs[id] = std::move(job);
        }
    } catch (...) {
        // A damaged history yields fewer jobs; it is kept aside and rewritten at the next save.
        complete = false;
        _history_damaged = true;
    }
    if (!refused.empty()) {
        Json shown = Json::array();
        for (std::size_t i = 0; i < refused.size() && i < 5; ++i) shown.push_back(refused[i]);
        std::string listed;
        try {
            listed = json::dump_line(shown);  // quoted and escaped: an id cannot break the log line
        } catch (...) {
        }
        append_app_log("下载记录中有 " + std::to_string(refused.size()) + " 个任务的编号无效，已忽略：" +
                       listed);
    }
    return complete;
}

void DownloadManager::_save_history() {
    std::lock_guard<std::mutex> one_at_a_time(_save_mutex);
    Json snapshot = Json::array();
    std::uint64_t version = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        version = _changes;
        // Newest first, other versions' jobs among ours by their time.
        struct Stored {
            double created;
            bool finished;
            Json record;
        };
        std::vector<Stored> stored;
        for (const JobRecord* record : _newest_first())
            stored.push_back({record->created.value, is_finished(*record), to_public_json(*record, true)});
        for (const Json& job : _foreign)
            stored.push_back({json::as_number(json::get(job, "created")).value_or(0.0),
                              finished_state(json::as_text(json::get(job, "state"))), job});
        std::stable_sort(stored.begin(), stored.end(),
                         [](const Stored& a, const Stored& b) { return a.created > b.created; });
        for (Stored& kept :
             keep_unfinished_first(std::move(stored), [](const Stored& s) { return s.finished; }))
            snapshot.push_back(std::move(kept.record));
    }
    if (_history_damaged) {
        _history_damaged = false;
        if (const auto copy = files::set_aside_damaged(history_file))
            append_app_log("下载记录文件无法读取，已保留为 " + text::from_path(copy->filename()) +
                           "，并重新保存下载记录。");
    }
    json::write_file(history_file, snapshot);
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _saved_changes = std::max(_saved_changes, version);
}

void DownloadManager::_update(const std::string& job_id, const JobUpdate& changes) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    const auto it = _jobs.find(job_id);
    if (it == _jobs.end()) return;
    apply(it->second, changes);
    it->second.updated = now_seconds();
    it->second.mark("updated");
    ++_changes;
}

StopMode DownloadManager::_stop_mode(const std::string& job_id) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    const auto it = _jobs.find(job_id);
    return it == _jobs.end() ? StopMode::none : it->second.stop_mode;
}

void DownloadManager::_check_stop(const std::string& job_id) {
    const StopMode mode = _stop_mode(job_id);
    if (mode == StopMode::pause) throw JobPaused();
    if (mode == StopMode::cancel || mode == StopMode::remove) throw JobCancelled();
}

void DownloadManager::_terminate(const std::string& job_id) {
    std::shared_ptr<platform::Process> process;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        const auto it = _processes.find(job_id);
        if (it != _processes.end()) process = it->second;
    }
    if (!process) return;
    try {
        process->terminate();
    } catch (...) {
        // A process the system will not end, or one already gone, is no error here.
    }
}

void DownloadManager::_register_process(const std::string& job_id,
                                        std::shared_ptr<platform::Process> process) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _processes[job_id] = std::move(process);
}

void DownloadManager::_unregister_process(const std::string& job_id, const platform::Process* process) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    const auto it = _processes.find(job_id);
    if (it != _processes.end() && it->second.get() == process) _processes.erase(it);
}

void DownloadManager::_spawn(const std::string& job_id) {
    {
        std::lock_guard<std::mutex> guard(_workers_mutex);
        if (_workers >= MAX_WORKER_THREADS) {
            _spawn_queue.push_back(job_id);
            return;
        }
        ++_workers;
    }
    std::thread([this, first = job_id] {
        std::string job_id = first;
        for (;;) {
            platform::set_current_thread_name("download-" + job_id.substr(0, 8));
            try {
                _run(job_id);
            } catch (...) {
                // _run handles every failure itself; nothing may end the process from here.
            }
            // The next waiting job, in the order they came; the thread ends when there is none.
            std::lock_guard<std::mutex> guard(_workers_mutex);
            if (_spawn_queue.empty()) {
                --_workers;
                _workers_done.notify_all();
                return;
            }
            job_id = std::move(_spawn_queue.front());
            _spawn_queue.pop_front();
        }
    }).detach();
}

bool DownloadManager::_unqueue(const std::string& job_id) {
    std::lock_guard<std::mutex> guard(_workers_mutex);
    const auto waiting = std::find(_spawn_queue.begin(), _spawn_queue.end(), job_id);
    if (waiting == _spawn_queue.end()) return false;
    _spawn_queue.erase(waiting);
    return true;
}

bool DownloadManager::wait_for_workers(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(_workers_mutex);
    return _workers_done.wait_for(lock, limit, [this] { return _workers == 0; });
}

JobRecord DownloadManager::start(const DownloadRequest& request) {
    if (!request.platform) throw InputError(text::translate("Errors", UNSUPPORTED_PLATFORM));
    const std::string platform(platform_key(*request.platform));
    const std::shared_ptr<const ParseCacheEntry> entry = parser.get(request.token);
    if (entry->platform != *request.platform)
        throw AppError(text::translate("Jobs", "解析结果与当前平台不匹配。"));

    const std::string& video_key = request.video_key;
    const std::string& audio_key = request.audio_key;
    const bool audio_only = request.extras.audio_only != AudioOnly::none;
    const StreamOption* video = stream_with_key(entry->video_formats, video_key);
    const StreamOption* audio =
        audio_key.empty() ? nullptr : stream_with_key(entry->audio_formats, audio_key);
    if (!video && !(audio_only && video_key.empty()))
        throw AppError(text::translate("Jobs", "没有找到选择的视频画质。"));
    if (!audio_key.empty() && !audio) throw AppError(text::translate("Jobs", "没有找到选择的音频音质。"));
    // The sound alone: the chosen track, else the best one; a video that carries its own sound
    // (a share page's, some of the downloader's) gives it up in the remux.
    if (audio_only && !audio && !entry->audio_formats.empty()) audio = &entry->audio_formats.front();
    if (audio_only && !audio && !video && !entry->video_formats.empty()) video = &entry->video_formats.front();
    if (audio_only && !audio && !video) throw AppError(text::translate("Jobs", "没有找到可下载的音频。"));

    std::string container = text::lower(request.container);
    if (container.empty()) container = "mp4";
    if (container != "mp4" && container != "mkv")
        throw AppError(text::translate("Jobs", "输出格式只支持 MP4 或 MKV。"));
    if (platform != "youtube") container = _needs_matroska(audio) ? "mkv" : "mp4";

    std::optional<double> source_start;
    std::optional<double> source_end;
    if (request.source_start || request.source_end) {
        const double start_seconds = segment_bound(request.source_start);
        const double end_seconds = segment_bound(request.source_end);
        if (start_seconds < 0 || end_seconds <= start_seconds)
            throw AppError(text::translate("Jobs", "测试片段时间范围不正确。"));
        source_start = start_seconds;
        source_end = end_seconds;
    }

    const std::string expression = audio_only ? (audio ? audio->format_id : video->format_id)
                                   : video->has_audio || !audio
                                       ? video->format_id
                                       : video->format_id + "+" + audio->format_id;
    // A folder of the request's own (the command line's --dir) is checked like the settings' folder.
    const std::string& own_dir = request.download_dir;
    std::string download_dir;
    try {
        download_dir = text::from_path(own_dir.empty() ? settings.download_dir(platform)
                                                       : settings.check_download_dir(own_dir));
    } catch (const fs::filesystem_error& error) {
        // The system's words (paths, error codes) are for the log; the person gets the folder.
        append_app_log("下载目录不可用：" + text::sanitize(error.what()));
        const fs::path folder =
            own_dir.empty() ? settings._download_dir_path(platform) : text::to_path(own_dir);
        throw AppError(unwritable_folder_message(folder));
    }

    // Refused before anything else is made: the command line's template, else the settings'.
    const std::string name_template =
        request.name_template.empty() ? settings.file_name_template() : request.name_template;
    check_name_template(name_template);

    const std::string& title = entry->video.title;
    const std::string quality = audio_only ? (audio && !audio->quality.empty() ? audio->quality : "音频")
                                           : video->quality;
    const double now = now_seconds();

    JobRecord job;
    const std::string id = new_token();
    job.id = id;
    job.platform = entry->platform;
    job.state = JobState::queued;
    job.phase = ORV_TRANSLATE_NOOP("JobPhase", "等待下载");
    job.progress = 0;
    job.title = title.empty() ? "video" : title;
    job.quality = quality.empty() ? "视频" : quality;
    job.token = entry->token;
    // The sound alone from a track of its own needs no picture; else it comes out of the video.
    job.video_key = audio_only && audio ? std::string() : video ? video->key : video_key;
    job.audio_key = audio ? audio->key : audio_key;
    job.container = container;
    job.strategy = entry->strategy;
    job.player_client = entry->player_client;
    job.format_expression = expression;
    job.download_dir = download_dir;
    job.source_url = entry->url;
    job.video_preference = preference_of(video);
    job.audio_preference = preference_of(audio);
    job.source_start = source_start;
    job.source_end = source_end;
    job.created = now;
    job.updated = now;
    job.speed = 0;
    job.extras = request.extras;
    job.members = new_job_members();
    if (job.extras.any()) job.mark("extras");
    set_name_template(job, name_template, name_fields_of(*entry));

    _add_and_start({job});
    return job;
}

void DownloadManager::_add_and_start(const std::vector<JobRecord>& jobs) {
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        for (const JobRecord& job : jobs) {
            _order.push_back(job.id);
            _jobs[job.id] = job;
        }
    }
    try {
        _save_history();
    } catch (...) {
        // Nothing was started: take the records out again so that a failed start leaves no trace.
        std::lock_guard<std::recursive_mutex> guard(_lock);
        for (const JobRecord& job : jobs) {
            _jobs.erase(job.id);
            std::erase(_order, job.id);
        }
        throw;
    }
    for (const JobRecord& job : jobs) _spawn(job.id);
}

EnqueueReply DownloadManager::enqueue(const std::vector<ListedDownload>& entries) {
    std::set<std::string> listed;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        for (const auto& [id, job] : _jobs)
            if (!job.source_url.empty())
                listed.insert(video_identity(platform_key(job.platform), job.source_url));
    }
    std::set<std::string> checked;
    const double now = now_seconds();
    const std::string stored_template = settings.file_name_template();
    EnqueueReply reply;
    std::vector<JobRecord>& created = reply.jobs;
    created.reserve(entries.size());
    for (const ListedDownload& entry : entries) {
        if (!listed.insert(video_identity(platform_key(entry.platform), entry.url)).second) {
            ++reply.already_listed;
            continue;
        }
        std::string container = text::lower(entry.container);
        if (container.empty()) container = "mp4";
        if (container != "mp4" && container != "mkv")
            throw AppError(text::translate("Jobs", "输出格式只支持 MP4 或 MKV。"));
        if (entry.platform != Platform::youtube) container = "mp4";
        const std::string& name_template = entry.name_template.empty() ? stored_template : entry.name_template;
        check_name_template(name_template);
        // The collection's folder is made and tried once, before any job exists.
        if (checked.insert(entry.folder).second) {
            try {
                settings.check_download_dir(entry.folder);
            } catch (const fs::filesystem_error& error) {
                append_app_log("下载目录不可用：" + text::sanitize(error.what()));
                throw AppError(unwritable_folder_message(text::to_path(entry.folder)));
            }
        }
        JobRecord job;
        job.id = new_token();
        job.platform = entry.platform;
        job.state = JobState::queued;
        job.phase = std::string(AWAITING_PARSE_PHASE);
        job.progress = 0;
        job.title = entry.title.empty() ? "video" : entry.title;
        job.quality = std::string(quality_rule_label(entry.quality));
        job.container = container;
        job.strategy = entry.platform == Platform::bilibili ? Strategy::bilibili_api
                       : entry.platform == Platform::douyin ? Strategy::direct
                                                            : Strategy::yt_dlp;
        job.download_dir = entry.folder;
        job.source_url = entry.url;
        job.video_preference = quality_rule_preference(entry.quality);
        job.created = now;
        job.updated = now;
        job.speed = 0;
        job.extras = entry.extras;
        if (job.extras.audio_only != AudioOnly::none) job.quality = "仅音频";
        job.members = new_job_members();
        if (job.extras.any()) job.mark("extras");
        // The rest of the name's fields come with the entry's first parse.
        set_name_template(job, name_template, {.index = entry.index});
        created.push_back(std::move(job));
    }
    if (!created.empty()) _add_and_start(created);
    return reply;
}

void DownloadManager::start_waiting() {
    std::vector<std::pair<double, std::string>> waiting;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        for (const std::string& id : _order)
            if (awaiting_parse(_jobs.at(id))) waiting.emplace_back(_jobs.at(id).created.value, id);
    }
    // The older collection first, each in its own order.
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [created, id] : waiting) _spawn(id);
}

fs::path jobs_lock_file() {
    return paths().data_root / "instance.lock";
}

std::vector<JobRecord> DownloadManager::list(std::optional<Platform> platform) {
    std::vector<const JobRecord*> shown;
    std::lock_guard<std::recursive_mutex> guard(_lock);
    for (const JobRecord* record : _newest_first())
        if (!platform || record->platform == *platform) shown.push_back(record);
    std::vector<JobRecord> jobs;
    for (const JobRecord* record :
         keep_unfinished_first(std::move(shown), [](const JobRecord* job) { return is_finished(*job); }))
        jobs.push_back(*record);
    return jobs;
}

std::optional<JobRecord> DownloadManager::job(std::string_view job_id) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    const auto found = _jobs.find(std::string(job_id));
    if (found == _jobs.end()) return std::nullopt;
    return found->second;
}

ControlReply DownloadManager::control(JobAction action, std::string_view job_id_view) {
    const std::string job_id(job_id_view);
    enum class Then { Unchanged, Queued, Stop, Spawn, CancelledNow, DeletedNow, Open };
    Then then = Then::Unchanged;
    JobRecord current;
    {
        // The action is chosen and applied in one step: a worker ending the run either comes
        // first (and the request sees the final state) or after it (and its final state stands).
        std::lock_guard<std::recursive_mutex> guard(_lock);
        const auto it = _jobs.find(job_id);
        if (it == _jobs.end()) throw AppError(text::translate("Jobs", "下载任务不存在。"));
        // A record without a state (not one of ours) can only be deleted, as a finished one.
        const JobState state = it->second.has("state") ? it->second.state : JobState::done;
        const bool active = state == JobState::running || state == JobState::queued;
        const auto change = [&](const JobUpdate& changes, Then next) {
            _update(job_id, changes);
            then = next;
        };
        if (action == JobAction::pause || action == JobAction::cancel || action == JobAction::remove) {
            // Any stop is the newer wish: a resume waiting for the pause to end is dropped.
            _resume_after_pause.erase(job_id);
            if (active) {
                // A stop already asked for is never weakened: a pause after a cancel leaves the
                // cancel standing.
                const StopMode wanted = action == JobAction::pause    ? StopMode::pause
                                        : action == JobAction::cancel ? StopMode::cancel
                                                                      : StopMode::remove;
                const auto rank = [](StopMode mode) { return static_cast<int>(mode); };
                if (rank(wanted) >= rank(it->second.stop_mode)) {
                    const char* phase =
                        action == JobAction::pause    ? ORV_TRANSLATE_NOOP("JobPhase", "正在暂停")
                        : action == JobAction::cancel ? ORV_TRANSLATE_NOOP("JobPhase", "正在取消")
                                                      : ORV_TRANSLATE_NOOP("JobPhase", "正在删除");
                    change({.phase = phase, .stop_mode = wanted}, Then::Stop);
                }
            } else if (action == JobAction::cancel &&
                       (state == JobState::paused || state == JobState::error)) {
                change({.state = JobState::cancelled,
                        .phase = ORV_TRANSLATE_NOOP("JobPhase", "已取消"),
                        .speed = 0,
                        .eta = std::optional<std::int64_t>(),
                        .stop_mode = StopMode::none},
                       Then::CancelledNow);
            } else if (action == JobAction::remove) {
                _jobs.erase(it);
                _order.erase(std::remove(_order.begin(), _order.end(), job_id), _order.end());
                then = Then::DeletedNow;
            }
        } else if (action == JobAction::resume) {
            if (state == JobState::paused) {
                change({.state = JobState::queued,
                        .phase = ORV_TRANSLATE_NOOP("JobPhase", "继续下载"),
                        .error = "",
                        .stop_mode = StopMode::none},
                       Then::Spawn);
            } else if (active && it->second.stop_mode == StopMode::pause) {
                // The worker is still winding down the pause: it starts the job again when it has,
                // so that a quick pause-resume ends running, as the last click asked.
                _resume_after_pause.insert(job_id);
                _update(job_id, {.phase = ORV_TRANSLATE_NOOP("JobPhase", "继续下载")});
                then = Then::Queued;
            }
        } else if (action == JobAction::retry) {
            if (state == JobState::error || state == JobState::cancelled)
                change({.state = JobState::queued,
                        .phase = ORV_TRANSLATE_NOOP("JobPhase", "重新下载"),
                        .progress = 0,
                        .downloaded = 0,
                        .total = 0,
                        .error = "",
                        .stop_mode = StopMode::none},
                       Then::Spawn);
        } else if (action == JobAction::open) {
            then = Then::Open;
        }
        // The reply shows the request as made: a worker woken by the termination may already have
        // moved on by the time the history is written.
        if (then != Then::DeletedNow) current = _jobs.at(job_id);
    }

    switch (then) {
        case Then::Unchanged:
            return {.job = current};
        case Then::Queued:
            return {.job = current, .queued = true};
        case Then::Stop:
            // The history goes to the disk before the worker is woken: written after, its time on
            // the disk let a quick worker finish the stop before the caller could show it pending.
            _save_history();
            _terminate(job_id);
            // A job still waiting for a worker thread has no worker to notice the request.
            if (_unqueue(job_id)) _finish_stop(job_id);
            return {.job = current};
        case Then::Spawn:
            _spawn(job_id);
            break;
        case Then::CancelledNow:
            _remove_job_folder(job_id);
            break;
        case Then::DeletedNow:
            _remove_job_folder(job_id);
            _save_history();
            return {.deleted = true};
        case Then::Open: {
            const std::string& output = current.output;
            fs::path folder;
            std::error_code ec;
            if (!output.empty() && fs::exists(text::to_path(output), ec))
                folder = text::to_path(output).parent_path();
            else if (!current.download_dir.empty())
                folder = text::to_path(current.download_dir);
            else
                folder = settings.download_dir(platform_key(current.platform));
            fs::create_directories(folder);
            platform::open_folder(folder);
            break;
        }
    }
    _save_history();
    return {.job = current};
}

void DownloadManager::_finish_stop(const std::string& job_id) {
    StopMode mode = StopMode::none;
    bool resume = false;
    {
        // Read again here: a cancel or delete that came after the worker noticed a pause wins.
        std::lock_guard<std::recursive_mutex> guard(_lock);
        mode = _stop_mode(job_id);
        const auto it = _jobs.find(job_id);
        if (mode == StopMode::pause && _closing && it != _jobs.end() && awaiting_parse(it->second)) {
            // Closing: a collection job that never began waits for the next start.
            it->second.stop_mode = StopMode::none;
            mode = StopMode::none;
        } else if (mode == StopMode::pause) {
            if (_resume_after_pause.erase(job_id)) {
                // A resume came while the pause was under way: the job goes on in a new run.
                _update(job_id, {.state = JobState::queued,
                                 .phase = ORV_TRANSLATE_NOOP("JobPhase", "继续下载"),
                                 .speed = 0,
                                 .eta = std::optional<std::int64_t>(),
                                 .error = "",
                                 .stop_mode = StopMode::none});
                resume = true;
            } else {
                _update(job_id, {.state = JobState::paused,
                                 .phase = ORV_TRANSLATE_NOOP("JobPhase", "已暂停"),
                                 .speed = 0,
                                 .eta = std::optional<std::int64_t>()});
            }
        } else {
            _resume_after_pause.erase(job_id);
        }
    }
    if (resume) {
        _save_history();
        _spawn(job_id);
        return;
    }
    // Empty: another action (a resume after shutdown, a cancel of the paused job) has already
    // decided what becomes of the job.
    if (mode == StopMode::none) return;
    if (mode != StopMode::pause) {
        // The folder goes before the record says "cancelled": while the job still shows a pending
        // stop nothing can start it again, so no new run loses its files here.
        _remove_job_folder(job_id);
        std::lock_guard<std::recursive_mutex> guard(_lock);
        mode = _stop_mode(job_id);  // a cancel may have become a delete meanwhile
        if (mode == StopMode::remove) {
            _jobs.erase(job_id);
            _order.erase(std::remove(_order.begin(), _order.end(), job_id), _order.end());
        } else if (mode == StopMode::cancel) {
            _update(job_id, {.state = JobState::cancelled,
                             .phase = ORV_TRANSLATE_NOOP("JobPhase", "已取消"),
                             .speed = 0,
                             .eta = std::optional<std::int64_t>(),
                             .stop_mode = StopMode::none});
        }
    }
    _save_history();
}

void DownloadManager::shutdown() {
    std::vector<std::string> with_process;
    std::set<std::string> waiting;  // jobs without a worker thread yet: nobody else ends their stop
    {
        std::lock_guard<std::mutex> guard(_workers_mutex);
        waiting.insert(_spawn_queue.begin(), _spawn_queue.end());
        _spawn_queue.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        _resume_after_pause.clear();  // closing: every active job stays paused
        for (const auto& [id, process] : _processes) with_process.push_back(id);
        _closing = true;
        for (auto& [id, job] : _jobs) {
            if (!job.has("state") || (job.state != JobState::running && job.state != JobState::queued))
                continue;
            // A collection job that has not begun stays waiting for the next start; one whose worker
            // waits for a slot is stopped, and its worker leaves it waiting too.
            if (awaiting_parse(job)) {
                if (!waiting.contains(id)) job.stop_mode = StopMode::pause;
                continue;
            }
            apply(job, {.state = JobState::paused,
                        .phase = ORV_TRANSLATE_NOOP("JobPhase", "已暂停"),
                        .speed = 0,
                        .eta = std::optional<std::int64_t>(),
                        .stop_mode = waiting.contains(id) ? StopMode::none : StopMode::pause});
        }
    }
    for (const std::string& id : with_process) _terminate(id);
    _save_history();
}

}  // namespace orvanta

#include "cli/commands.hpp"

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "cli/progress.hpp"
#include "config/identity.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/parser_service.hpp"
#include "jobs/download_manager.hpp"
#include "platform/instance_lock.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace orvanta::cli {

namespace {

namespace fs = std::filesystem;

constexpr auto POLL_EVERY = std::chrono::milliseconds(100);

// A wrong choice on the command line: reported like the other usage errors (exit status 2).
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The lock that makes this process the one that runs the jobs of the data folder.
std::unique_ptr<platform::InstanceLock> take_jobs_lock() {
    auto lock = platform::InstanceLock::try_acquire(jobs_lock_file());
    if (!lock)
        throw AppError(std::string(APP_NAME) +
                       " 的窗口或另一个下载命令正在管理下载任务。请在窗口中下载，或等它结束后再试。");
    return lock;
}

int failed(Console& console, const char* option, const std::exception& error) {
    console.err(std::string(APP_NAME) + " " + option + " failed:\n" + error_kind(error) + ": " +
                text::sanitize(error.what()) + "\n");
    return EXIT_FAILED;
}

const Json* stream_with_key(const Json& streams, const std::string& key) {
    if (!streams.is_array()) return nullptr;
    for (const Json& stream : streams)
        if (json::text_of(stream, "key") == key) return &stream;
    return nullptr;
}

void require_key(const Json& streams, const std::string& key, const char* option, const char* what) {
    if (stream_with_key(streams, key)) return;
    std::vector<std::string> keys;
    if (streams.is_array())
        for (const Json& stream : streams) keys.push_back(json::text_of(stream, "key"));
    throw UsageError(std::string(option) + " " + key + "：没有这个" + what + "；可选：" +
                     (keys.empty() ? std::string("（无）") : text::join(keys, "、")));
}

Json find_job(DownloadManager& jobs, const std::string& id) {
    for (const Json& job : json::array_or_empty(jobs.list(), "jobs"))
        if (json::text_of(job, "id") == id) return job;
    return Json();
}

// Follows a job until it ends. A first interrupt pauses it in order (the partial files stay) and a
// second one stops waiting.
int follow(DownloadManager& jobs, const std::string& id, Console& console) {
    ProgressView view(console.err_is_terminal, console.err);
    const int interrupts_before = console.interrupts();
    bool pausing = false;
    const auto interrupted = [&](const std::string& how) {
        view.finish();
        console.err(how + "任务 " + id + "。继续下载：" + console.program + " --job resume " + id + "\n");
        return EXIT_INTERRUPTED;
    };
    for (;;) {
        const int interrupts = console.interrupts() - interrupts_before;
        if (interrupts > 0 && !pausing) {
            pausing = true;
            try {
                jobs.control("pause", id);
            } catch (const std::exception&) {
                // It ended meanwhile: what it ended as is read below.
            }
        } else if (interrupts > 1) {
            // Do not wait for the tool any longer: stop it and keep the job paused.
            jobs.shutdown();
            return interrupted("已停止");
        }
        const Json job = find_job(jobs, id);
        if (job.is_null()) throw AppError("下载任务已被删除。");
        view.show(job);
        const std::string state = json::text_of(job, "state");
        if (state == "done") {
            view.finish();
            console.out(json::dump_line(job) + "\n");
            return EXIT_DONE;
        }
        if (state == "paused") {
            if (pausing) return interrupted("已暂停");
            view.finish();
            throw AppError("下载任务已暂停。");
        }
        if (state == "error" || state == "cancelled") {
            view.finish();
            const std::string error = json::text_of(job, "error");
            throw AppError(state == "cancelled" ? "下载任务已取消。" : error.empty() ? "下载失败。" : error);
        }
        std::this_thread::sleep_for(POLL_EVERY);
    }
}

// Runs a command that prints its own result, with the conventions of the other modes.
template <typename Command>
int guarded(Console& console, const char* option, Command&& command) {
    try {
        return command();
    } catch (const UsageError& error) {
        console.err(console.program + ": error: " + error.what() + "\n");
        return EXIT_USAGE;
    } catch (const std::exception& error) {
        return failed(console, option, error);
    }
}

}  // namespace

int download(const DownloadOptions& options, Console& console) {
    return guarded(console, "--download", [&] {
        const auto lock = take_jobs_lock();
        SettingsStore settings;
        ParserService parser(settings);
        DownloadManager jobs(settings, parser);
        const Json parsed = parser.parse(options.platform, options.url);

        const Json* streams = json::get(parsed, "streams");
        const Json videos = streams ? json::array_or_empty(*streams, "video") : Json::array();
        const Json audios = streams ? json::array_or_empty(*streams, "audio") : Json::array();
        const Json* defaults = json::get(parsed, "defaults");
        const std::string default_video = defaults ? json::text_of(*defaults, "videoKey") : "";
        const std::string video_key = options.video.value_or(default_video);
        require_key(videos, video_key, "--video", "画质");

        // The window's choice: no separate audio for a stream that carries its own, nor for Douyin.
        std::string audio_key;
        if (options.audio) {
            audio_key = *options.audio;
            if (!audio_key.empty()) require_key(audios, audio_key, "--audio", "音轨");
        } else {
            const Json* video = stream_with_key(videos, video_key);
            const Json* has_audio = video ? json::get(*video, "hasAudio") : nullptr;
            if (!(has_audio && *has_audio == true) && options.platform != "douyin") {
                if (video_key == default_video && defaults)
                    audio_key = json::text_of(*defaults, "audioKey");
                else if (!audios.empty())
                    audio_key = json::text_of(audios[0], "key");
            }
        }

        Json request = Json::object();
        request["platform"] = options.platform;
        request["token"] = json::text_of(parsed, "token");
        request["videoKey"] = video_key;
        request["audioKey"] = audio_key;
        request["container"] = options.platform == "youtube" ? options.container : "mp4";
        if (!options.dir.empty())
            request["downloadDir"] = text::from_path(fs::absolute(text::to_path(options.dir)));
        if (options.start) request["sourceStart"] = *options.start;
        if (options.end) request["sourceEnd"] = *options.end;
        const Json started = jobs.start(request);
        const std::string id = json::text_of(json::get(started, "job") ? started["job"] : Json(), "id");
        const int status = follow(jobs, id, console);
        jobs.wait_for_workers(std::chrono::seconds(30));
        return status;
    });
}

int list_jobs(const std::string& platform, Console& console) {
    return guarded(console, "--jobs", [&] {
        if (!platform.empty()) require_platform(platform);
        Json listing;
        if (const auto lock = platform::InstanceLock::try_acquire(jobs_lock_file())) {
            SettingsStore settings;
            ParserService parser(settings);
            DownloadManager jobs(settings, parser);
            listing = jobs.list(platform);
        } else {
            // Another process runs the jobs: its history file, written at every change of state,
            // is read and left alone.
            Json jobs = Json::array();
            const std::optional<std::string> stored = files::read(paths().history_file);
            const std::optional<Json> history = stored ? json::parse(text::sanitize(*stored)) : std::nullopt;
            if (history && history->is_array())
                for (const Json& job : *history)
                    if (job.is_object() && (platform.empty() || json::text_of(job, "platform") == platform))
                        jobs.push_back(DownloadManager::_public(job));
            listing = Json::object();
            listing["ok"] = true;
            listing["jobs"] = std::move(jobs);
        }
        console.out(json::dump_line(listing) + "\n");
        return EXIT_DONE;
    });
}

int control_job(const std::string& action, const std::string& id, Console& console) {
    return guarded(console, "--job", [&] {
        const auto lock = take_jobs_lock();
        SettingsStore settings;
        ParserService parser(settings);
        DownloadManager jobs(settings, parser);
        const Json result = jobs.control(action, id);
        if (action != "resume" && action != "retry") {
            console.out(json::dump_line(result) + "\n");
            return EXIT_DONE;
        }
        const int status = follow(jobs, id, console);
        jobs.wait_for_workers(std::chrono::seconds(30));
        return status;
    });
}

}  // namespace orvanta::cli

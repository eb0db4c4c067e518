/*
 * Carries out the commands that list a collection, download, show the jobs and control one of
 * them. Each command runs inside `guarded`, which turns exceptions into a message and an exit
 * status. Those that need jobs get a `Jobs` value from `reach_jobs`, so the same code drives
 * either a manager in this process or the window that holds the lock. A download is then followed
 * by reading its record again and again until it ends, with interrupts seen as a growing count on
 * the console. Results go to the output as JSON lines, messages to the error stream.
 */
#include "cli/commands.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

#include "batch/collection_queue.hpp"
#include "cli/progress.hpp"
#include "config/identity.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/collection_links.hpp"
#include "engines/collection_lister.hpp"
#include "engines/parser_service.hpp"
#include "jobs/download_manager.hpp"
#include "jobs/instance_channel.hpp"
#include "platform/instance_lock.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/item_ranges.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta::cli {

namespace {

namespace fs = std::filesystem;

// The loops look for an interrupt once per round, so this pause also bounds how quickly they can
// answer one.
constexpr auto POLL_EVERY = std::chrono::milliseconds(100);
constexpr auto WAIT_FOR_HOLDER_EVERY = std::chrono::milliseconds(500);

// The user interrupted before anything was started.
class Interrupted : public std::exception {
  public:
    const char* what() const noexcept override { return "interrupted"; }
};

// The jobs of the data folder as this process reaches them: its own manager while it holds the
// lock, or the window that holds them.
struct Jobs {
    // The order of these members matters, since they are destroyed from last to first: the access
    // goes before the manager, the manager before the parser and settings it was built on, and the
    // lock last, once this process has no manager any more. Moving a `Jobs` leaves the objects
    // behind the pointers in place, so their references to each other stay valid.
    std::unique_ptr<platform::InstanceLock> lock;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<ParserService> parser;
    std::unique_ptr<DownloadManager> manager;
    std::unique_ptr<JobAccess> access;
    bool in_window() const { return !manager; }
};

std::string busy_message() {
    return text::arg(
        text::translate("CommandLine", "%1 的另一个下载命令正在管理下载任务。请等它结束后再试。"), APP_NAME);
}

// This process's own manager when it can take the lock; the window's jobs when a window holds it;
// else (a command-line download holds it) waiting for that one when asked to, or failing.
Jobs reach_jobs(Console& console, bool wait) {
    // Interrupts are compared with the count on entry, so one that came before this wait is not
    // taken for a new one.
    const int interrupts_before = console.interrupts();
    bool told = false;
    for (;;) {
        Jobs jobs;
        jobs.lock = take_jobs_lock(jobs_lock_file());
        if (jobs.lock) {
            jobs.settings = std::make_unique<SettingsStore>();
            jobs.parser = std::make_unique<ParserService>(*jobs.settings);
            jobs.manager = std::make_unique<DownloadManager>(*jobs.settings, *jobs.parser);
            jobs.access = std::make_unique<LocalJobs>(*jobs.parser, *jobs.manager);
            return jobs;
        }
        // The lock was taken by someone else; a window can be connected to, a command-line
        // download cannot. Both ways are tried afresh in every round, because the holder may end
        // or a window may take its place in the meantime.
        if ((jobs.access = RemoteJobs::connect())) return jobs;
        // Commands that only show or control jobs do not wait. `list_jobs` takes this error as its
        // cue to read the history file instead.
        if (!wait) throw AppError(busy_message());
        if (!told) {
            console.err(text::translate("CommandLine", "另一个下载命令正在运行，等它结束后开始下载……") +
                        "\n");
            told = true;
        }
        if (console.interrupts() > interrupts_before) throw Interrupted();
        std::this_thread::sleep_for(WAIT_FOR_HOLDER_EVERY);
    }
}

// The command's own speed limit, for the jobs of this process; the window keeps its own for what is
// handed to it, and the user is told so.
void limit_speed(Jobs& jobs, const std::optional<std::uint64_t>& limit_rate, Console& console) {
    if (!limit_rate) return;
    if (jobs.manager)
        jobs.manager->apply_speed_limit(static_cast<std::int64_t>(*limit_rate));
    else
        console.err(
            text::translate("CommandLine",
                            "下载交给了已打开的窗口，按窗口中的限速设置进行；--limit-rate 没有用于它。") +
            "\n");
}

// Follows a job until it ends. A first interrupt pauses it in order (the partial files stay); a
// second one stops waiting (a job of this process is then stopped, one of the window goes on).
int follow(Jobs& jobs, const std::string& id, Console& console) {
    // Returns only for a finished job or an interrupt. A job that is gone, failed, was cancelled,
    // or was paused without this command asking for it ends in an AppError, which the caller
    // reports.
    ProgressView view(console.err_is_terminal, console.err);
    const int interrupts_before = console.interrupts();
    bool pausing = false;
    // `how` says what became of the job, with the job's id as %1 and the program as %2.
    const auto interrupted = [&](const std::string& how) {
        view.finish();
        console.err(text::arg(how, id, console.program) + "\n");
        return EXIT_INTERRUPTED;
    };
    for (;;) {
        // One interrupt asks for the pause, and the loop goes on until the job itself reports
        // "paused". If two arrive within one round, this round still asks for the pause, as
        // `pausing` is false, and the next round acts on the second.
        const int interrupts = console.interrupts() - interrupts_before;
        if (interrupts > 0 && !pausing) {
            // Set before the call, so that a pause that fails is not asked for again in every
            // round.
            pausing = true;
            try {
                jobs.access->control("pause", id);
            } catch (const std::exception&) {
                // It ended meanwhile: what it ended as is read below.
            }
        } else if (interrupts > 1) {
            if (jobs.in_window()) {
                view.finish();
                console.err(
                    text::arg(text::translate("CommandLine", "不再等待任务 %1；它在窗口中继续。"), id) +
                    "\n");
                return EXIT_INTERRUPTED;
            }
            // The check above has ruled out the window's jobs, so there is a manager here to shut
            // down.
            jobs.manager->shutdown();
            return interrupted(text::translate("CommandLine", "已停止任务 %1。继续下载：%2 --job resume %1"));
        }
        const Json job = jobs.access->job(id);
        if (job.is_null()) throw AppError(text::translate("Jobs", "下载任务已被删除。"));
        view.show(job);
        const std::string state = json::text_of(job, "state");
        if (state == "done") {
            // `pausing` is not looked at here: a job that finished before the pause reached it
            // still counts as done and prints its record.
            view.finish();
            console.out(json::dump_line(job) + "\n");
            return EXIT_DONE;
        }
        if (state == "paused") {
            // Only a pause that this command asked for is the expected end of an interrupt; one
            // from elsewhere is reported as an error below.
            if (pausing)
                return interrupted(
                    text::translate("CommandLine", "已暂停任务 %1。继续下载：%2 --job resume %1"));
            view.finish();
            throw AppError(text::translate("Jobs", "下载任务已暂停。"));
        }
        if (state == "error" || state == "cancelled") {
            view.finish();
            const std::string error = json::text_of(job, "error");
            // A cancelled job gets the fixed sentence whatever its error text says; a failed one
            // gives its own text, and the general sentence only when that is empty.
            throw AppError(state == "cancelled" ? text::translate("Jobs", "下载任务已取消。")
                           : error.empty()      ? text::translate("Jobs", "下载失败。")
                                                : error);
        }
        std::this_thread::sleep_for(POLL_EVERY);
    }
}

int follow_to_the_end(Jobs& jobs, const std::string& id, Console& console) {
    const int status = follow(jobs, id, console);
    // The job's state is final, but workers of this process may still be finishing, so they get up
    // to 30 seconds. For jobs of the window there is nothing to wait for here.
    if (jobs.manager) jobs.manager->wait_for_workers(std::chrono::seconds(30));
    return status;
}

// Runs a command that prints its own result, with the conventions of the other modes.
template <typename Command>
int guarded(Console& console, const char* option, Command&& command) {
    // The order of the handlers counts: Interrupted is a std::exception too, and behind the
    // general handler it would end as EXIT_FAILED instead of EXIT_INTERRUPTED.
    try {
        return command();
    } catch (const ChoiceError& error) {
        console.err(console.program + ": error: " + error.what() + "\n");
        return EXIT_USAGE;
    } catch (const Interrupted&) {
        console.err(text::translate("CommandLine", "已取消。") + "\n");
        return EXIT_INTERRUPTED;
    } catch (const std::exception& error) {
        console.err(std::string(APP_NAME) + " " + option + " failed:\n" + error_kind(error) + ": " +
                    text::sanitize(error.what()) + "\n");
        return EXIT_FAILED;
    }
}

// Reads a collection, the count so far on the terminal; an interrupt ends the listing early.
Collection read_collection(const CollectionLink& link, Console& console) {
    // Listing needs only the parser's tools, so it works with a store and parser of its own and
    // never takes the jobs lock. A collection can thus be read while another process holds the
    // jobs.
    SettingsStore settings;
    ParserService parser(settings);
    std::stop_source stop;
    std::atomic<bool> finished{false};
    const int interrupts_before = console.interrupts();
    // The listing call keeps this thread busy, so a second one watches the interrupt count and
    // passes an interrupt on through `stop`. It refers to locals of this function, so both ways
    // out below set `finished` and join it first.
    std::thread watcher([&] {
        while (!finished) {
            if (console.interrupts() > interrupts_before) {
                stop.request_stop();
                return;
            }
            std::this_thread::sleep_for(POLL_EVERY);
        }
    });
    ListingOptions options;
    options.stop = stop.get_token();
    bool shown = false;
    options.on_page = [&](const ListingProgress& progress) {
        // The line is rewritten in place for every page, which makes sense only on a terminal.
        if (!console.err_is_terminal) return;
        const std::string read = std::to_string(progress.collection.entries.size());
        const std::string line =
            "\r" + (progress.collection.total ? text::arg(text::translate("Collections", "已读取 %1 / %2"),
                                                          read, std::to_string(*progress.collection.total))
                                              : text::arg(text::translate("Collections", "已读取 %1"), read));
        console.err(line);
        // Remembers that the progress line was left without a line break, so that one is written
        // before any other text.
        shown = true;
    };
    Collection collection;
    try {
        collection = list_collection(link, parser.tools, options);
    } catch (...) {
        finished = true;
        watcher.join();
        if (shown) console.err("\n");
        throw;
    }
    finished = true;
    watcher.join();
    if (shown) console.err("\n");
    // A listing cut short still returns the entries it has read; callers recognise an interrupted
    // one by its `end`.
    if (!collection.stopped_reason.empty()) console.err(collection.stopped_reason + "\n");
    return collection;
}

// The chosen entries of a collection as jobs, followed one after another until each has ended.
int download_collection(const DownloadOptions& options, const DownloadChoice& choice,
                        const std::optional<CollectionLink>& link, Console& console) {
    // Without a link this is reached only when entries were named for an address that is no list.
    if (!link)
        throw ChoiceError(
            text::translate("CommandLine", "--items 只用于合集、列表、收藏夹、UP主主页或分P视频的链接。"));
    const Collection collection = read_collection(*link, console);
    if (collection.end == ListingEnd::cancelled) throw Interrupted();
    const std::size_t count = collection.entries.size();
    const int videos = static_cast<int>(count);
    // Checked after the listing, so that the message can say how many entries there are to choose
    // from.
    if (!options.items)
        throw ChoiceError(text::translate(
            "CommandLine",
            "这个链接包含 %n 个视频；请用 --items 选择要下载的视频（如 --items 1-3,7 或 --items all）。",
            nullptr, videos));
    if (count == 0) throw AppError(text::translate("Collections", "列表中没有视频。"));
    std::vector<std::int64_t> indices;
    try {
        indices = item_ranges(*options.items, static_cast<std::int64_t>(count));
    } catch (const InputError& error) {
        // A bad range is a mistake in the command, so it is rethrown as ChoiceError to end with
        // EXIT_USAGE rather than EXIT_FAILED.
        throw ChoiceError(text::arg(text::translate("CommandLine", "--items：%1"), error.what()));
    }
    // A quality text that matches no rule counts as best.
    const QualityRule rule = enum_value(QUALITY_RULE_TEXTS, options.quality).value_or(QualityRule::best);
    const Platform platform = collection_platform(collection.kind);
    fs::path folder = text::to_path(choice.dir);
    // `download` has already made a given folder absolute; an empty one stands for the platform's
    // folder from the settings.
    if (folder.empty()) {
        SettingsStore settings;
        folder = settings.download_dir(platform_key(platform));
    }
    const CollectionPick pick = pick_collection_entries(collection, indices, rule, choice.container, folder);
    if (const int skipped = static_cast<int>(pick.unavailable); skipped > 0)
        console.err(text::translate("Collections", "%n 个已失效或不可见的视频已跳过。", nullptr, skipped) +
                    "\n");
    if (pick.downloads.empty()) throw AppError(text::translate("Collections", "选中的视频都无法下载。"));
    std::vector<ListedDownload> downloads = pick.downloads;
    for (ListedDownload& download : downloads) {
        download.extras = choice.extras;
        download.name_template = choice.name_template;
    }

    // The jobs are reached only now, so that neither a slow listing nor a wrong choice of entries
    // holds the lock.
    Jobs jobs = reach_jobs(console, true);
    limit_speed(jobs, options.limit_rate, console);
    const Json reply = jobs.access->enqueue(downloads);
    if (const auto listed = json::as_integer(json::get(reply, "alreadyListed")); listed > 0)
        console.err(text::translate("Jobs", "%n 个视频已在下载列表中，已跳过。", nullptr, int(listed)) +
                    "\n");
    // Only the jobs named in the reply are followed. When every chosen entry was listed already,
    // there are none, and the command ends as done.
    std::vector<std::string> ids;
    for (const Json& job : json::array_or_empty(reply, "jobs"))
        ids.push_back(json::as_text(json::get(job, "id")));

    int status = EXIT_DONE;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        try {
            if (follow(jobs, ids[i], console) == EXIT_INTERRUPTED) {
                // The rest wait as paused jobs, to be resumed like the one interrupted.
                for (std::size_t rest = i + 1; rest < ids.size(); ++rest) {
                    // A job that refuses the pause must not keep the ones after it from being
                    // paused.
                    try {
                        jobs.access->control("pause", ids[rest]);
                    } catch (const std::exception&) {
                    }
                }
                status = EXIT_INTERRUPTED;
                break;
            }
        } catch (const AppError& error) {
            // One failed entry does not end the run: the next ones are still followed, and the
            // command ends as failed unless a later interrupt replaces that status.
            console.err(text::arg(text::translate("CommandLine", "任务 %1 没有完成：%2"), ids[i],
                                  text::sanitize(error.what())) +
                        "\n");
            status = EXIT_FAILED;
        }
    }
    if (jobs.manager) jobs.manager->wait_for_workers(std::chrono::seconds(30));
    return status;
}

}  // namespace

int list_collection_entries(const std::string& link, Console& console) {
    return guarded(console, "--list", [&] {
        std::optional<CollectionLink> found;
        // The command is given no platform, so the first one in PLATFORMS that recognises the link
        // is taken.
        for (const std::string_view platform : PLATFORMS)
            if ((found = collection_link(platform, link))) break;
        if (!found)
            throw ChoiceError(text::translate("CommandLine",
                                              "--list：这不是合集、列表、收藏夹、UP主主页或分P视频的链接。"));
        const Collection collection = read_collection(*found, console);
        // Entries are printed before the status is settled, so a listing that was interrupted or
        // stopped still gives what it has read, along with a status that says it is not whole.
        for (const CollectionEntry& entry : collection.entries)
            console.out(json::dump_line(to_json(entry)) + "\n");
        if (collection.end == ListingEnd::cancelled) return EXIT_INTERRUPTED;
        return collection.stopped_reason.empty() ? EXIT_DONE : EXIT_FAILED;
    });
}

DownloadExtras apply_extras_flags(const ExtrasFlags& flags, DownloadExtras extras) {
    // This must come first: the later flags then build on the plain defaults instead of on the
    // extras passed in, so `none` together with `tags` gives the defaults plus tags.
    if (flags.none) extras = DownloadExtras{};
    if (flags.subs) {
        extras.subtitles.wanted = true;
        // The named languages replace the earlier ones instead of adding to them. Blank parts are
        // dropped, so "en, ,de" gives "en" and "de".
        extras.subtitles.languages.clear();
        for (std::string code : text::split(*flags.subs, ",")) {
            code = text::trim(code);
            if (!code.empty()) extras.subtitles.languages.push_back(code);
        }
    }
    if (flags.auto_subs) {
        // The language list is left alone, so this flag works with the languages set above or with
        // those passed in.
        extras.subtitles.wanted = true;
        extras.subtitles.automatic = true;
    }
    if (flags.danmaku) {
        // Both forms are switched off first, so "ass" alone also turns off an XML file that the
        // settings ask for. Parts are trimmed, so "ass, xml" is accepted.
        extras.danmaku_ass = extras.danmaku_xml = false;
        for (std::string kind : text::split(*flags.danmaku, ",")) {
            kind = text::trim(kind);
            if (kind == "ass")
                extras.danmaku_ass = true;
            else if (kind == "xml")
                extras.danmaku_xml = true;
            else
                throw ChoiceError(text::translate("CommandLine", "--danmaku 只接受 ass、xml 或 ass,xml。"));
        }
    }
    if (flags.tags) extras.tags = true;
    if (flags.cover) extras.cover_file = true;
    if (flags.nfo) extras.nfo = true;
    if (flags.audio_only) {
        // The flag without a value means m4a. `none` is refused below, since it would contradict
        // the flag itself.
        const std::string format = flags.audio_only->empty() ? std::string("m4a") : *flags.audio_only;
        const std::optional<AudioOnly> value = enum_value(AUDIO_ONLY_TEXTS, format);
        if (!value || *value == AudioOnly::none)
            throw ChoiceError(text::translate("CommandLine", "--audio-only 只接受 m4a、mp3 或 flac。"));
        extras.audio_only = *value;
    }
    return extras;
}

int download(const DownloadOptions& options, Console& console) {
    return guarded(console, "--download", [&] {
        // A copy whose extras and folder get their final values here; the named entries, the
        // quality rule and the speed limit are still read from `options`.
        DownloadChoice choice = options;
        if (is_platform(choice.platform))
            choice.extras = apply_extras_flags(options.extras_flags,
                                               options.extras_flags.none
                                                   ? DownloadExtras{}
                                                   : SettingsStore().download_extras(choice.platform));
        // A folder relative to where the command runs, whichever process downloads.
        if (!choice.dir.empty()) choice.dir = text::from_path(fs::absolute(text::to_path(choice.dir)));
        // A link that is a list and nothing else needs its entries named; a video that also belongs to
        // a list downloads alone unless entries are named.
        std::optional<CollectionLink> link;
        // An unknown platform is not rejected here: without named entries it goes on to `start` as
        // it was given.
        if (is_platform(choice.platform)) link = collection_link(choice.platform, choice.url);
        if (options.items || (link && link->video_url.empty()))
            return download_collection(options, choice, link, console);
        Jobs jobs = reach_jobs(console, true);
        // Set before the job starts, so that it runs under the limit from its beginning.
        limit_speed(jobs, options.limit_rate, console);
        const Json job = jobs.access->start(choice);
        return follow_to_the_end(jobs, json::text_of(job, "id"), console);
    });
}

int list_jobs(const std::string& platform, Console& console) {
    return guarded(console, "--jobs", [&] {
        // An empty platform means the jobs of all platforms, so only a given one is checked.
        if (!platform.empty()) require_platform(platform);
        Json listing;
        try {
            // When nobody holds the jobs, this sets up a manager just for the listing; it is gone
            // again at the end of the try block, before anything is printed.
            Jobs jobs = reach_jobs(console, false);
            listing = jobs.access->list(platform);
        } catch (const AppError&) {
            // A command-line download holds the jobs: its history file, written at every change of
            // state, is read and left alone.
            Json stored_jobs = Json::array();
            const std::optional<std::string> stored = files::read(paths().history_file);
            // A file that cannot be read or holds no JSON array gives an empty list, not an error,
            // and entries that do not form a job record are left out.
            const std::optional<Json> history = stored ? json::parse(text::sanitize(*stored)) : std::nullopt;
            if (history && history->is_array())
                for (const Json& stored_job : *history) {
                    const std::optional<JobRecord> job = job_from_json(stored_job);
                    if (job && (platform.empty() || platform_key(job->platform) == platform))
                        stored_jobs.push_back(to_public_json(*job));
                }
            listing = Json::object();
            listing["ok"] = true;
            listing["jobs"] = std::move(stored_jobs);
        }
        console.out(json::dump_line(listing) + "\n");
        return EXIT_DONE;
    });
}

int control_job(const std::string& action, const std::string& id, Console& console,
                std::optional<std::uint64_t> limit_rate) {
    return guarded(console, "--job", [&] {
        // This does not wait: while another download command holds the jobs, the action fails with
        // the busy message.
        Jobs jobs = reach_jobs(console, false);
        limit_speed(jobs, limit_rate, console);
        const Json result = jobs.access->control(action, id);
        // Only these two actions set a job going again, so only they are followed to its end; a
        // manager of this process lasts no longer than the command. The others are finished with
        // the reply of `control`.
        if (action != "resume" && action != "retry") {
            console.out(json::dump_line(result) + "\n");
            return EXIT_DONE;
        }
        return follow_to_the_end(jobs, id, console);
    });
}

}  // namespace orvanta::cli

// Process entry: switches the console to UTF-8, reads the command line and runs exactly one mode:
// the installation self-test, one parse, an update check, the downloader's own update, or the desktop
// window.
#include <qrencode.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/engine_command.hpp"
#include "cli/login_commands.hpp"
#include "config/app_log.hpp"
#include "config/identity.hpp"
#include "config/name_template.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/parser_service.hpp"
#include "engines/youtube_login.hpp"
#include "jobs/download_manager.hpp"
#include "jobs/instance_channel.hpp"
#include "net/rate_limit.hpp"
#include "platform/console.hpp"
#include "platform/instance_lock.hpp"
#include "updater/update_service.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#ifdef ORVANTA_WITH_GUI
#include "ui/native_application.hpp"
#include "ui/translations.hpp"
#endif

namespace orvanta {

namespace {

namespace fs = std::filesystem;

// The command line as plain values. An empty optional means that the option was not given, which
// differs from an empty text: `jobs` holds "" for --jobs without a platform. Several modes can be
// set at once; run() picks one by its own order.
struct Arguments {
    bool self_test = false;
    std::optional<std::pair<std::string, std::string>> parse;
    bool gui_smoke_test = false;
    bool batch_gui_smoke_test = false;
    bool update_gui_smoke_test = false;
    bool check_update = false;
    bool update_engine = false;
    bool youtube_login = false;
    std::optional<std::string> youtube_import;  // --youtube-import FILE
    bool youtube_logout = false;
    std::optional<cli::DownloadOptions> download;
    std::optional<std::string> jobs;                         // --jobs [PLATFORM]
    std::optional<std::string> list;                         // --list LINK
    std::optional<std::pair<std::string, std::string>> job;  // --job ACTION ID
    std::optional<std::uint64_t> limit_rate;                 // --limit-rate RATE, bytes per second
    std::string link;  // a link (or share text) for the window to show and parse
    std::string program;
};

// Result of reading the command line: the fields, or the exit status when it ended there.
struct ParsedCommandLine {
    // Empty when the command line ended the program; only then does exit_status count: 0 after the
    // help text, 2 after a usage error.
    std::optional<Arguments> arguments;
    int exit_status = 0;
};

// Declares the options, lets CLI11 parse into local variables, then copies into Arguments what was
// really given. Rules about one option needing or excluding another are left to CLI11; the name
// template, the job action and the speed limit are checked by hand after the parse. Each error
// found there ends with status 2, like CLI11's own.
ParsedCommandLine parse_args(const std::vector<std::string>& argv) {
    CLI::App app{std::string(APP_NAME)};
    // Messages show the file name the program was started by, without its folder; with no
    // arguments at all the app's name stands in.
    app.name(argv.empty() ? std::string(APP_NAME) : text::from_path(text::to_path(argv.front()).filename()));
    Arguments args;
    // CLI11 fills a list; it becomes the pair in Arguments only after the parse, once it is known
    // to hold both values.
    std::vector<std::string> parse_values;
    app.add_flag("--self-test", args.self_test, text::translate("CommandLine", "检查打包资源和下载组件。"));
    app.add_option("--parse", parse_values, text::translate("CommandLine", "解析一个真实链接并输出 JSON。"))
        ->expected(2)
        ->option_text("PLATFORM URL");
    app.add_flag("--gui-smoke-test", args.gui_smoke_test,
                 text::translate("CommandLine", "启动原生窗口并在就绪后自动退出。"));
    app.add_flag("--batch-gui-smoke-test", args.batch_gui_smoke_test,
                 text::translate("CommandLine", "启动原生批量窗口并在就绪后自动退出。"));
    app.add_flag("--update-gui-smoke-test", args.update_gui_smoke_test,
                 text::translate("CommandLine", "启动原生在线更新窗口并自动退出。"));
    app.add_flag("--check-update", args.check_update,
                 text::translate("CommandLine", "检查Tessmar官网上的Orvanta更新。"));
    app.add_flag("--update-engine", args.update_engine,
                 text::translate("CommandLine", "下载并安装最新的 yt-dlp 下载组件。"));
    app.add_flag("--youtube-login", args.youtube_login,
                 text::translate("CommandLine", "在专用浏览器中登录 YouTube，登录后自动保存。"));
    std::string cookies_file;
    CLI::Option* import_option =
        app.add_option("--youtube-import", cookies_file,
                       text::translate("CommandLine", "导入浏览器扩展导出的 cookies.txt 作为 YouTube 登录。"))
            ->option_text("FILE");
    app.add_flag("--youtube-logout", args.youtube_logout,
                 text::translate("CommandLine", "退出 YouTube 登录并删除保存的 cookie。"));
    std::vector<std::string> download_values, job_values;
    // Options below write straight into this object even before it is known whether --download was
    // given; it reaches Arguments only when it was.
    cli::DownloadOptions download;
    std::string video, audio;
    std::vector<std::string> jobs_values;
    CLI::Option* download_option =
        app.add_option("--download", download_values,
                       text::translate("CommandLine", "解析链接并下载，完成后输出任务 JSON。"))
            ->expected(2)
            ->option_text("PLATFORM URL");
    CLI::Option* video_option =
        app.add_option("--video", video,
                       text::translate("CommandLine", "下载的画质（--parse 输出的 streams.video 的 key）。"))
            ->option_text("KEY");
    CLI::Option* audio_option =
        app.add_option("--audio", audio,
                       text::translate("CommandLine", "下载的音轨（streams.audio 的 key；空为不要音轨）。"))
            ->option_text("KEY");
    CLI::Option* container_option = app.add_option("--container", download.container,
                                                   text::translate("CommandLine", "YouTube 的输出格式。"))
                                        ->check(CLI::IsMember({"mp4", "mkv"}))
                                        ->option_text("mp4|mkv");
    CLI::Option* dir_option =
        app.add_option("--dir", download.dir, text::translate("CommandLine", "只为这个任务使用的下载目录。"))
            ->option_text("FOLDER");
    // "best" applies when --quality is absent, so the download always carries a quality.
    std::string items, quality = "best";
    CLI::Option* items_option =
        app.add_option(
               "--items", items,
               text::translate("CommandLine", "下载合集、列表或分P视频中的这些视频（如 1-3,7,10- 或 all）。"))
            ->option_text("1-3,7|all");
    CLI::Option* quality_option =
        app.add_option("--quality", quality, text::translate("CommandLine", "合集中每个视频的画质上限。"))
            ->check(CLI::IsMember({"best", "1080", "720"}))
            ->option_text("best|1080|720");
    // A reference into `download`: flags bound to it land there directly, and it must be complete
    // before `download` is copied into the arguments.
    cli::ExtrasFlags& extras = download.extras_flags;
    std::string subs_value, audio_only_value;
    // The value may be left out. The text then stays empty while count() is 1, which is how plain
    // --subs is told from no --subs after the parse.
    CLI::Option* subs_option =
        app.add_option("--subs", subs_value,
                       text::translate("CommandLine", "下载字幕（逗号分隔的语言；不写语言为全部人工字幕）。"))
            ->expected(0, 1)
            ->option_text("[LANGS]");
    CLI::Option* auto_subs_option = app.add_flag("--auto-subs", extras.auto_subs,
                                                 text::translate("CommandLine", "同时下载自动生成的字幕。"));
    std::string danmaku_value;
    CLI::Option* danmaku_option =
        app.add_option("--danmaku", danmaku_value,
                       text::translate("CommandLine", "保存 B站弹幕：ass（字幕文件）、xml（原始弹幕）。"))
            ->option_text("ass|xml|ass,xml");
    CLI::Option* tags_option =
        app.add_flag("--tags", extras.tags,
                     text::translate("CommandLine", "把标题、UP主、日期、简介、链接和封面写入文件。"));
    CLI::Option* cover_option =
        app.add_flag("--cover", extras.cover, text::translate("CommandLine", "封面另存为同名 .jpg。"));
    CLI::Option* nfo_option =
        app.add_flag("--nfo", extras.nfo, text::translate("CommandLine", "写出媒体库使用的同名 .nfo。"));
    CLI::Option* no_extras_option = app.add_flag(
        "--no-extras", extras.none, text::translate("CommandLine", "不使用设置中的附加内容默认值。"));
    // The empty text is among the permitted values because it stands for --audio-only written
    // without a format.
    CLI::Option* audio_only_option =
        app.add_option("--audio-only", audio_only_value,
                       text::translate("CommandLine", "只下载音频：m4a（默认）、mp3 或 flac。"))
            ->expected(0, 1)
            ->check(CLI::IsMember({"", "m4a", "mp3", "flac"}))
            ->option_text("[m4a|mp3|flac]");
    std::string name_template;
    CLI::Option* name_template_option =
        app.add_option("--name-template", name_template,
                       text::translate("NameTemplate", "这次下载的文件名模板（如 {uploader}/{title}-{quality}），不改变设置。"))
            ->option_text("TEMPLATE");
    std::string list_link;
    CLI::Option* list_option =
        app.add_option(
               "--list", list_link,
               text::translate("CommandLine", "读取合集、列表或分P视频的全部条目，每行输出一个 JSON。"))
            ->option_text("LINK");
    CLI::Option* start_option =
        app.add_option("--start", download.start, text::translate("CommandLine", "测试片段的开始（秒）。"))
            ->option_text("SECONDS");
    CLI::Option* end_option =
        app.add_option("--end", download.end, text::translate("CommandLine", "测试片段的结束（秒）。"))
            ->option_text("SECONDS");
    // Each needs the other, so a clip with only a start or only an end is refused as a usage
    // error.
    start_option->needs(end_option);
    end_option->needs(start_option);
    // These options only shape a download and are refused without --download. A new option of that
    // kind belongs in this list; --limit-rate is left out because it also goes with --job, and has
    // its own check below.
    for (CLI::Option* option :
         {video_option, audio_option, container_option, dir_option, start_option, end_option, items_option,
          quality_option, subs_option, auto_subs_option, danmaku_option, tags_option, cover_option, nfo_option,
          no_extras_option, audio_only_option, name_template_option})
        option->needs(download_option);
    // An audio-only download picks no video stream, so naming one by its key at the same time is a
    // contradiction.
    audio_only_option->excludes(video_option);
    // Stream keys and clip times belong to one video, while --items names several.
    for (CLI::Option* option : {video_option, audio_option, start_option, end_option})
        option->excludes(items_option);
    app.add_option("link", args.link, text::translate("CommandLine", "在窗口中打开并解析的链接或分享文字。"))
        ->option_text("[LINK]");
    CLI::Option* jobs_option =
        app.add_option("--jobs", jobs_values,
                       text::translate("CommandLine", "输出下载列表 JSON（可只列一个平台）。"))
            ->expected(0, 1)
            ->option_text("[PLATFORM]");
    app.add_option("--job", job_values,
                   text::translate("CommandLine", "控制一个任务：pause、resume、cancel、retry 或 delete。"))
        ->expected(2)
        ->option_text("ACTION ID");
    // Kept as text here so that net::parse_rate can read units such as 2M, and a bad value gets
    // its own message.
    std::string limit_text;
    CLI::Option* limit_option =
        app.add_option(
               "--limit-rate", limit_text,
               text::translate(
                   "CommandLine",
                   "这次下载的总速度上限（如 2M、500K、1.5M 或每秒字节数，0 为不限速），用于 --download "
                   "和 --job resume、retry，不改变设置。"))
            ->option_text("RATE");

    // CLI11's parse() of a vector takes its arguments from the back, so they go in reversed and
    // without the program name: {"orvanta", "--parse", "youtube", "URL"} becomes {"URL",
    // "youtube", "--parse"}. With one argument or none both iterators are the end, which gives an
    // empty list.
    std::vector<std::string> reversed(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
    std::reverse(reversed.begin(), reversed.end());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // Help that was asked for is a result, not an error: it goes to stdout with status 0. This
        // handler must stay before the one for ParseError, which is a base class of CallForHelp.
        platform::write_stdout(app.help());
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& error) {
        // Only the usage line is cut out of the full help. With "Usage:" at 40 and the next line
        // break at 90, the count is 90 + 1 - 40 = 51 characters, the line break included.
        const std::string help = app.help();
        const std::size_t usage = help.find("Usage:");
        if (usage != std::string::npos)
            platform::write_stderr(help.substr(usage, help.find('\n', usage) + 1 - usage));
        platform::write_stderr(app.get_name() + ": error: " + error.what() + "\n");
        return {std::nullopt, 2};
    }
    if (parse_values.size() == 2) args.parse = std::make_pair(parse_values[0], parse_values[1]);
    // count() tells whether the option was on the command line; the bound string alone cannot tell
    // an empty value from an absent option.
    if (import_option->count()) args.youtube_import = cookies_file;
    if (download_values.size() == 2) {
        download.platform = download_values[0];
        download.url = download_values[1];
        // Set only when given, so the download can tell "not chosen" from a chosen empty value:
        // for --audio, empty means no sound track.
        if (video_option->count()) download.video = video;
        if (audio_option->count()) download.audio = audio;
        if (items_option->count()) download.items = items;
        download.quality = quality;
        if (subs_option->count()) extras.subs = subs_value;
        if (danmaku_option->count()) extras.danmaku = danmaku_value;
        if (audio_only_option->count()) extras.audio_only = audio_only_value;
        // Copies everything gathered above, the extras included; a field set on `download` after
        // this line would be lost.
        args.download = download;
    }
    // Checked before any work starts, so a bad template is reported as a usage error instead of
    // failing in the middle of a download.
    if (name_template_option->count()) {
        try {
            check_name_template(name_template);
        } catch (const InputError& error) {
            platform::write_stderr(app.get_name() + ": error: --name-template: " + error.what() + "\n");
            return {std::nullopt, 2};
        }
        if (args.download) args.download->name_template = name_template;
    }
    // Plain --jobs becomes an empty text, while without the option the field stays unset and the
    // mode is not chosen.
    if (jobs_option->count()) args.jobs = jobs_values.empty() ? std::string() : jobs_values[0];
    if (list_option->count()) args.list = list_link;
    if (job_values.size() == 2) {
        static const char* const ACTIONS[] = {"pause", "resume", "cancel", "retry", "delete"};
        // The action is checked here, so control_job() is only reached with one of these five
        // words.
        if (std::find(std::begin(ACTIONS), std::end(ACTIONS), job_values[0]) == std::end(ACTIONS)) {
            platform::write_stderr(
                app.get_name() + ": error: --job: " +
                text::arg(text::translate("CommandLine",
                                          "%1 不是可用的操作；可选：pause、resume、cancel、retry、delete"),
                          job_values[0]) +
                "\n");
            return {std::nullopt, 2};
        }
        args.job = std::make_pair(job_values[0], job_values[1]);
    }
    if (limit_option->count()) {
        // Prints the message and builds the result for status 2, so that each check below can
        // return it in one step.
        const auto usage_error = [&](const std::string& message) {
            platform::write_stderr(app.get_name() + ": error: --limit-rate: " + message + "\n");
            return ParsedCommandLine{std::nullopt, 2};
        };
        // Pausing, cancelling or deleting fetches nothing that a limit could apply to: --job pause
        // with --limit-rate ends as a usage error.
        const bool follows_job = args.job && (args.job->first == "resume" || args.job->first == "retry");
        if (!args.download && !follows_job)
            return usage_error(text::translate("CommandLine", "只用于 --download 和 --job resume、retry"));
        const std::optional<std::uint64_t> rate = net::parse_rate(limit_text);
        if (!rate)
            return usage_error(text::arg(
                text::translate("CommandLine",
                                "“%1”不是有效的速度；请写成 2M、500K、1.5M、2MiB 或每秒字节数，0 为不限速"),
                text::sanitize(limit_text)));
        // 0 passes because it means no limit; a value between 0 and the minimum, such as 500, is
        // refused.
        if (*rate > 0 && *rate < net::MIN_RATE_LIMIT)
            return usage_error(
                text::translate("CommandLine", "速度上限至少为 1K（每秒 1024 字节），0 为不限速"));
        // Kept in two places: control_job() is handed this one for a resumed or retried job, while
        // a new download carries its own copy in its options.
        args.limit_rate = *rate;
        if (args.download) args.download->limit_rate = *rate;
    }
    args.program = app.get_name();
    return {args, 0};
}

void print_json(const Json& value) {
    platform::write_stdout(json::dump_line(value) + "\n");
}

// A null or empty version text becomes "available", so the report has a usable value either way.
std::string qrcode_version() {
    const char* version = QRcode_APIVersionString();
    return version && *version ? std::string(version) : std::string("available");
}

// Checks first that the tool files exist, then that the parser reports them healthy. Either
// failure throws, which run_command() turns into status 1 with nothing on stdout; the report is
// therefore built only on success and its "ok" is always true.
Json self_test() {
    const AppPaths& p = paths();
    SettingsStore settings;
    ParserService parser(settings);
    // The downloader may be the program's own copy or the system's: only when there is none at all is
    // the one beside the program missing.
    std::vector<std::string> missing;
    const DownloaderCandidate downloader = parser.tools.downloader();
    // Goes through all three before throwing, so one run names every missing file.
    for (const fs::path& tool : {downloader.program, p.ffmpeg, p.node}) {
        // With the error code a path that cannot be examined counts as missing, where the other
        // overload would throw and hide the rest of the list.
        std::error_code ec;
        if (!fs::is_regular_file(tool, ec)) missing.push_back(text::from_path(tool));
    }
    if (!missing.empty())
        throw AppError(text::arg(text::translate("Files", "缺少应用资源：%1"), text::join(missing, "；")));

    // One record feeds the tools, downloader and login entries, so the whole report describes the
    // same check.
    const HealthRecord health = parser.health();
    const Json tools = tools_json(health);
    if (!health.ok)
        throw AppError(
            text::arg(text::translate("Downloader", "下载组件未就绪：%1"), json::dump_line(tools)));

    Json report = Json::object();
    report["ok"] = true;
    report["app"] = APP_NAME;
    report["version"] = APP_VERSION;
    report["tools"] = tools;
    report["downloader"] = to_json(health)["downloader"];
    report["youtubeLogin"] = health.youtube_login;
    report["desktop"] = "Qt 6 Widgets";
    report["browserShell"] = false;
    report["localHttpServer"] = false;
    report["updateManifest"] = UPDATE_MANIFEST_URL;
    report["qrcode"] = qrcode_version();
    return report;
}

Json parse_link(const std::string& platform, const std::string& url) {
    // Declared before the parser that is built from it, and so destroyed after it; self_test()
    // keeps the same order.
    SettingsStore settings;
    ParserService parser(settings);
    return to_json(parser.parse(platform, url));
}

Json check_update() {
    const UpdateService service;
    return to_json(service.check());
}

#ifdef ORVANTA_WITH_GUI
// Does not return in this build: each path, errors included, leads to the _Exit at the end. It
// either gets the lock and runs the window, or passes the link to the window that has it.
int run_window(const Arguments& args) {
    // Failure until something succeeds, so an exception anywhere below ends the process with 1.
    int status = 1;
    // Declared outside the try block so that it is still held when the endpoint is withdrawn,
    // after an exception as well.
    std::unique_ptr<platform::InstanceLock> lock;
    try {
        // The window runs the jobs of its data folder, and no other process may at the same time. A
        // second start brings the running window to the front, with the link it was given, also when
        // it comes while that window is still starting (a double click twice).
        JobsHolder holder = reach_jobs_holder(jobs_lock_file(), std::chrono::seconds(5));
        lock = std::move(holder.lock);
        // No lock means that another process holds the data folder. If its window can be reached,
        // handing over to it counts as success; otherwise the user is told and the status stays 1.
        if (!lock) {
            if (auto& window = holder.window) {
                if (args.link.empty())
                    window->raise();
                else
                    window->open(args.link);
                status = 0;
            } else {
                ui::show_jobs_held_elsewhere();
            }
        } else {
            status = ui::run_native(args.gui_smoke_test, args.batch_gui_smoke_test,
                                    args.update_gui_smoke_test, args.link);
        }
    } catch (const std::exception& error) {
        ui::show_startup_error(error);
    } catch (...) {
        // Catches what is not a std::exception too, since an escaping exception would skip the
        // withdrawal of the endpoint.
        ui::show_startup_error(AppError(text::translate("Errors", "未知错误。")));
    }
    // The channel's destructor never runs: take back what tells other processes where this window
    // listens while the lock still says that we are its holder.
    if (lock) withdraw_instance_endpoint();
    // The history is saved by now, but task and job threads may still run: end the process here,
    // without static destructors pulling objects from under them.
    std::fflush(nullptr);
    // _Exit runs no destructors or exit handlers and need not write out buffered output, which is
    // why the flush comes first.
    std::_Exit(status);
}
#else
// Without the window there is nothing to open, so a start that names no other mode ends with
// status 1.
int run_window(const Arguments&) {
    platform::write_stderr(
        text::translate("CommandLine",
                        "此版本未包含桌面窗口；请使用 --self-test、--parse 或 --check-update。") +
        "\n");
    return 1;
}
#endif

// Non-interactive modes let their error end the process: nothing on stdout, a diagnostic on stderr
// whose last line is the error's kind and message, exit status 1.
template <typename Mode>
int run_command(const char* option, Mode&& mode) {
    try {
        // The mode finishes before anything is printed, so one that throws leaves no partial JSON
        // on stdout.
        print_json(mode());
        return 0;
    } catch (const std::exception& error) {
        platform::write_stderr(std::string(APP_NAME) + " " + option + " failed:\n" + error_kind(error) +
                               ": " + text::sanitize(error.what()) + "\n");
        return 1;
    }
}

// Prepares the console and the language, reads the command line, then runs the first mode that is
// set, in the order below: --self-test together with --parse runs only the self-test. The window
// comes last, when no other mode was asked for.
int run(int argc, char** argv) {
    // The command line (and its usage errors) prints into the terminal it was started from.
    platform::attach_parent_console();
    platform::configure_console_output();
#ifdef ORVANTA_WITH_GUI
    // Every text from here on in the chosen language, the command line's help included. A build
    // without the window has no translations and speaks Chinese.
    try {
        SettingsStore settings;
        // Must come before parse_args(), which translates each help text while it declares the
        // options. A failure here is only logged, and the program goes on.
        ui::start_translations(settings.language());
    } catch (const std::exception& error) {
        append_app_log("translations: " + std::string(error.what()));
    }
#endif
    const ParsedCommandLine command_line = parse_args(platform::utf8_arguments(argc, argv));
    // The help or the usage error is already printed; only its status is left to pass on.
    if (!command_line.arguments) return command_line.exit_status;
    const Arguments& args = *command_line.arguments;
    if (args.self_test) return run_command("--self-test", [] { return self_test(); });
    if (args.parse)
        return run_command("--parse", [&] { return parse_link(args.parse->first, args.parse->second); });
    if (args.check_update) return run_command("--check-update", [] { return check_update(); });
    if (args.youtube_import)
        return run_command("--youtube-import", [&] {
            // Created inside the mode, so that an error while opening the settings is reported by
            // run_command() as well.
            SettingsStore settings;
            return to_json(YouTubeLogin(settings).import_file(text::to_path(*args.youtube_import)));
        });
    if (args.youtube_logout)
        return run_command("--youtube-logout", [] {
            SettingsStore settings;
            return to_json(YouTubeLogin(settings).clear());
        });
    if (args.youtube_login) {
        // Called before the login starts, because the console below hands it interrupt_count to
        // ask for interrupts while it runs.
        platform::catch_interrupts();
        cli::Console console{platform::write_stdout, platform::write_stderr, platform::stderr_is_terminal(),
                             platform::interrupt_count, args.program};
        SettingsStore settings;
        YouTubeLogin login(settings);
        return cli::youtube_login(console, login);
    }
    if (args.update_engine) {
        // This console reports 0 interrupts throughout, and catch_interrupts() is not called for
        // this mode.
        cli::Console console{platform::write_stdout, platform::write_stderr, platform::stderr_is_terminal(),
                             [] { return 0; }, args.program};
        return cli::update_engine(console);
    }
    if (args.download || args.jobs || args.job || args.list) {
        platform::catch_interrupts();
        cli::Console console{platform::write_stdout, platform::write_stderr, platform::stderr_is_terminal(),
                             platform::interrupt_count, args.program};
        int status = 0;
        // One of the four runs even when several are given: the download first, then the list, the
        // job action and the job list. Only the job action needs the limit passed separately.
        if (args.download)
            status = cli::download(*args.download, console);
        else if (args.list)
            status = cli::list_collection_entries(*args.list, console);
        else if (args.job)
            status = cli::control_job(args.job->first, args.job->second, console, args.limit_rate);
        else
            status = cli::list_jobs(*args.jobs, console);
        // Workers have ended; parser and log threads may not have: end here, as the window does.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    // The window does not belong to that terminal: closing the terminal must not end it.
    platform::release_console();
    // Reached by a plain start, by a link alone and by the three window smoke tests, which
    // run_window() passes on to the window.
    return run_window(args);
}

}  // namespace

}  // namespace orvanta

// Modes that end in _Exit never come back here; for the others the value from run() is the exit
// status.
int main(int argc, char** argv) {
    return orvanta::run(argc, argv);
}

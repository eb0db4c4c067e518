// Downloads from the command line run through the window's job manager: a Bilibili link end to end
// with an interrupt and a resume, the choices and the jobs lock checked before anything starts, and
// the real program interrupted, listing while another process holds the jobs and killed outright.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#endif

#include "cli/commands.hpp"
#include "jobs/instance_channel.hpp"
#include "jobs/job_fixture.hpp"
#include "platform/folders.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"
#include "support/fake_server.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::JsonJobs;
constexpr std::size_t MiB = 1024 * 1024;
const char* const BILIBILI_PAGE = "https://www.bilibili.com/video/BV1xK4y1C7aT";
const char* const YOUTUBE_PAGE = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";

class CommandLineDownload : public testing::JobTest {
  protected:
    cli::Console console() {
        return cli::Console{[this](std::string_view text) { out += text; },
                            [this](std::string_view text) { err += text; }, false,
                            [this] { return interrupts ? interrupts() : 0; }, "orvanta"};
    }
    void clear() {
        out.clear();
        err.clear();
    }
    std::string out;
    std::string err;
    std::function<int()> interrupts;
};

// Bilibili's API and media host answering like the real ones, with FFmpeg-made streams.
class BilibiliCommandLine : public CommandLineDownload {
  protected:
    void SetUp() override {
        ORVANTA_SKIP_ON_WINDOWS("the media are made and checked with the build machine's FFmpeg");
        CommandLineDownload::SetUp();
        for (const char* host : {"api.bilibili.com", "www.bilibili.com", "upos-sz-mirrorcos.bilivideo.com"})
            server.route(host);
        server.serve_text("/x/web-interface/view", 200,
                          testing::read_file(testing::sample("bilibili-view.json")));
        Json play = Json::parse(testing::read_file(testing::sample("bilibili-playurl.json")));
        for (const char* kind : {"video", "audio"})
            for (Json& stream : play["data"]["dash"][kind]) {
                const std::string address = std::string("https://upos-sz-mirrorcos.bilivideo.com/") +
                                            (kind[0] == 'v' ? "v" : "a") + ".m4s";
                stream["baseUrl"] = stream["base_url"] = address;
                stream["backupUrl"] = stream["backup_url"] = Json::array();
            }
        server.serve_text("/x/player/playurl", 200, play.dump());

        media = testing::make_temp_dir("media");
        ASSERT_EQ(testing::run_command(
                      "ffmpeg -v error -y -f lavfi -i 'color=c=gray:s=320x240:r=25,noise=alls=60:allf=t+u' "
                      "-t 3 -c:v libx264 -preset ultrafast -b:v 10M -pix_fmt yuv420p -an " +
                      testing::shell_quote((media / "v.mp4").string()))
                      .status,
                  0);
        ASSERT_EQ(
            testing::run_command("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3 -c:a aac " +
                                 testing::shell_quote((media / "a.m4a").string()))
                .status,
            0);
        fs::remove(paths().ffmpeg);
        // A copy, never a link: a later write to the tool (a fake put in its place) must not reach the
        // system's program.
        fs::copy_file("/usr/bin/ffmpeg", paths().ffmpeg);
    }
    // What a partial video download holds so far.
    std::uintmax_t partial_video_bytes() {
        std::error_code ec;
        for (const auto& folder : fs::directory_iterator(paths().runtime_root / "downloads", ec))
            if (fs::exists(folder.path() / "video.m4s.part", ec))
                return fs::file_size(folder.path() / "video.m4s.part", ec);
        return 0;
    }
    bool partial_video_ranges_recorded() {
        std::error_code ec;
        for (const auto& folder : fs::directory_iterator(paths().runtime_root / "downloads", ec))
            if (fs::exists(folder.path() / "video.m4s.part.ranges", ec)) return true;
        return false;
    }
    std::string decoded_video_md5(const fs::path& file) {
        return testing::run_command("ffmpeg -v error -i " + testing::shell_quote(file.string()) +
                                    " -map 0:v -f md5 -")
            .out;
    }

    testing::FakeServer server{testing::Scheme::Https,
                               {"api.bilibili.com", "www.bilibili.com", "upos-sz-mirrorcos.bilivideo.com"}};
    fs::path media;
};

TEST_F(BilibiliCommandLine, InterruptPausesInOrderAndTheJobResumesIntoTheSameFile) {
    const std::string video = testing::read_file(media / "v.mp4");
    ASSERT_GT(video.size(), 2 * MiB);
    testing::BlobOptions slow;
    slow.stall_after = MiB + 1;
    slow.stall_for = std::chrono::milliseconds(1500);
    server.serve_blob("/v.m4s", video, slow);
    server.serve_blob("/a.m4s", testing::read_file(media / "a.m4a"));
    // --dir wins over the platform's folder, for this job only.
    const fs::path own = downloads / text::to_path("命令行");
    settings.set_download_dir("bilibili", text::from_path(downloads / "elsewhere"));

    // The user presses Ctrl-C once the first MiB is on disk.
    interrupts = [this] { return partial_video_bytes() >= MiB ? 1 : 0; };
    cli::DownloadOptions options;
    options.platform = "bilibili";
    options.url = BILIBILI_PAGE;
    options.dir = text::from_path(own);
    cli::Console first = console();
    ASSERT_EQ(cli::download(options, first), cli::EXIT_INTERRUPTED) << err;
    EXPECT_EQ(out, "");
    const Json paused = history()[0];
    const std::string id = paused["id"];
    EXPECT_EQ(paused["state"], "paused");
    EXPECT_EQ(paused["downloadDir"], text::from_path(own));
    // Plain progress lines (not a terminal) up to the orderly pause.
    EXPECT_NE(err.find(" MiB / "), std::string::npos) << err;
    EXPECT_NE(err.find("正在暂停\n"), std::string::npos) << err;
    EXPECT_NE(err.find("已暂停任务 " + id + "。继续下载：orvanta --job resume " + id + "\n"),
              std::string::npos)
        << err;
    EXPECT_GE(partial_video_bytes(), MiB);
    // The stream is fetched in ranges; what each holds is recorded beside the partial file.
    EXPECT_TRUE(partial_video_ranges_recorded());
    const std::size_t asked_before_pause = server.requests().size();

    clear();
    interrupts = nullptr;
    cli::Console second = console();
    ASSERT_EQ(cli::control_job("resume", id, second), cli::EXIT_DONE) << err;
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    const Json done = Json::parse(out);
    EXPECT_EQ(done["id"], id);
    EXPECT_EQ(done["state"], "done");
    const fs::path output = text::to_path(done["output"].get<std::string>());
    EXPECT_EQ(output.parent_path(), own);
    EXPECT_EQ(history()[0]["state"], "done");

    // The first request asks whether ranges are served; after the pause every range goes on from
    // what was recorded, and none starts the file over.
    const auto requests = server.requests();
    std::vector<std::string> first_run, resumed;
    for (std::size_t i = 0; i < requests.size(); ++i)
        if (requests[i].path == "/v.m4s")
            (i < asked_before_pause ? first_run : resumed)
                .push_back(requests[i].header("Range").value_or(""));
    ASSERT_FALSE(first_run.empty());
    EXPECT_EQ(first_run.front(), "bytes=0-");
    ASSERT_FALSE(resumed.empty());
    for (const std::string& range : resumed) {
        EXPECT_TRUE(range.rfind("bytes=", 0) == 0 && range.find('-') + 1 < range.size()) << range;
        EXPECT_NE(range.rfind("bytes=0-", 0), 0u) << range;
    }
    EXPECT_FALSE(partial_video_ranges_recorded());
    const auto streams =
        testing::run_command("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " +
                             testing::shell_quote(output.string()));
    EXPECT_EQ(streams.out, "video\naudio\n");
    EXPECT_EQ(decoded_video_md5(output), decoded_video_md5(media / "v.mp4"));
}

TEST_F(CommandLineDownload, ChoicesAndTheJobsLockAreCheckedBeforeAnythingStarts) {
    cli::DownloadOptions options;
    options.platform = "youtube";
    options.url = YOUTUBE_PAGE;
    options.video = "v99";
    cli::Console c = console();
    EXPECT_EQ(cli::download(options, c), cli::EXIT_USAGE);
    EXPECT_EQ(err,
              "orvanta: error: --video "
              "v99：没有这个画质；可选：v0、v1、v2、v3、v4、v5、v6、v7、v8、v9、v10、v11\n");
    EXPECT_FALSE(fs::exists(paths().history_file));

    // While another command-line download runs the jobs, a download waits for it (here until the user
    // gives up), control is refused and the list is read as stored.
    testing::write_file(paths().history_file, Json::array({Json::object({{"id", "1"},
                                                                         {"platform", "youtube"},
                                                                         {"state", "running"},
                                                                         {"token", "t"},
                                                                         {"strategy", "yt-dlp"}})})
                                                  .dump());
    const auto held = platform::InstanceLock::try_acquire(jobs_lock_file());
    ASSERT_TRUE(held);
    const std::size_t parses = testing::fake_ytdlp_calls().size();
    clear();
    options.video.reset();
    int asked = 0;
    interrupts = [&] { return ++asked > 3 ? 1 : 0; };
    EXPECT_EQ(cli::download(options, c), cli::EXIT_INTERRUPTED);
    EXPECT_EQ(err, "另一个下载命令正在运行，等它结束后开始下载……\n已取消。\n");
    EXPECT_EQ(testing::fake_ytdlp_calls().size(), parses);
    clear();
    EXPECT_EQ(cli::control_job("retry", "1", c), cli::EXIT_FAILED);
    EXPECT_NE(err.find("AppError: Orvanta 的另一个下载命令正在管理下载任务。"), std::string::npos) << err;
    clear();
    EXPECT_EQ(cli::list_jobs("youtube", c), cli::EXIT_DONE);
    EXPECT_EQ(
        out,
        "{\"ok\": true, \"jobs\": [{\"id\": \"1\", \"platform\": \"youtube\", \"state\": \"running\"}]}\n");
    clear();
    EXPECT_EQ(cli::list_jobs("vimeo", c), cli::EXIT_FAILED);
    EXPECT_NE(err.find("InputError: "), std::string::npos);
}

TEST_F(CommandLineDownload, WhileTheWindowHoldsTheJobsADownloadIsHandedToIt) {
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"bytes", 2048}}));
    const auto held = platform::InstanceLock::try_acquire(jobs_lock_file());
    ASSERT_TRUE(held);
    JsonJobs& window_jobs = make_manager();
    LocalJobs window_access(parser, window_jobs.manager);
    InstanceServer window({nullptr, nullptr, &window_access});

    cli::DownloadOptions options;
    options.platform = "youtube";
    options.url = YOUTUBE_PAGE;
    options.container = "mkv";
    cli::Console c = console();
    ASSERT_EQ(cli::download(options, c), cli::EXIT_DONE) << err;
    const Json done = Json::parse(out);
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["container"], "mkv");
    // The job ran in the window's manager and is in its list and history.
    EXPECT_EQ(job(done["id"])["state"], "done");
    EXPECT_TRUE(testing::eventually([&] { return history()[0]["id"] == done["id"]; }));
    clear();
    EXPECT_EQ(cli::list_jobs("", c), cli::EXIT_DONE);
    EXPECT_EQ(Json::parse(out)["jobs"][0]["id"], done["id"]);
}

// --limit-rate is for the jobs of this process and is not stored; a download handed to the window
// goes at the window's limit, and the user is told so.
TEST_F(CommandLineDownload, TheCommandsLimitIsItsOwnAndTheWindowKeepsItsLimit) {
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"bytes", 2048}}));
    const auto limit_passed = [] {
        const std::vector<std::string> call = testing::fake_ytdlp_calls().back();
        const auto option = std::find(call.begin(), call.end(), "--limit-rate");
        return option == call.end() ? std::string() : *(option + 1);
    };
    cli::DownloadOptions options;
    options.platform = "youtube";
    options.url = YOUTUBE_PAGE;
    options.limit_rate = 2 * MiB;
    cli::Console c = console();
    ASSERT_EQ(cli::download(options, c), cli::EXIT_DONE) << err;
    EXPECT_EQ(limit_passed(), std::to_string(2 * MiB));
    EXPECT_EQ(settings.speed_limit(), 0);
    EXPECT_EQ(err.find("--limit-rate"), std::string::npos) << err;

    const auto held = platform::InstanceLock::try_acquire(jobs_lock_file());
    ASSERT_TRUE(held);
    JsonJobs& window_jobs = make_manager();
    LocalJobs window_access(parser, window_jobs.manager);
    InstanceServer window({nullptr, nullptr, &window_access});
    clear();
    options.dir = text::from_path(testing::make_temp_dir("second"));
    ASSERT_EQ(cli::download(options, c), cli::EXIT_DONE) << err;
    EXPECT_EQ(limit_passed(), "");
    EXPECT_EQ(window_jobs.manager.speed_limit(), 0);
    EXPECT_TRUE(
        text::starts_with(err, "下载交给了已打开的窗口，按窗口中的限速设置进行；--limit-rate 没有用于它。\n"))
        << err;
}

// A playlist from the command line: without --items it says how many videos it holds, --list prints
// them, and --items hands the chosen ones to the window, which downloads them numbered into the
// playlist's folder; a private entry is skipped and said so.
TEST_F(CommandLineDownload, APlaylistNeedsItsItemsNamedAndTheChosenOnesLandNumbered) {
    testing::configure_fake_ytdlp(Json::object(
        {{"dump", testing::sample("ytdlp-dump-youtube.json").string()},
         {"download",
          Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"bytes", 2048}})},
         {"playlist", testing::sample("ytdlp-flat-playlist.json").string()}}));
    const auto held = platform::InstanceLock::try_acquire(jobs_lock_file());
    ASSERT_TRUE(held);
    JsonJobs& window_jobs = make_manager();
    LocalJobs window_access(parser, window_jobs.manager);
    InstanceServer window({nullptr, nullptr, &window_access});

    const std::string link = "https://www.youtube.com/playlist?list=PLbZ3s7QfXk2Jm9Yp0aVw4TqE1rN8cHdLu";
    cli::DownloadOptions options;
    options.platform = "youtube";
    options.url = link;
    cli::Console c = console();
    EXPECT_EQ(cli::download(options, c), cli::EXIT_USAGE);
    EXPECT_NE(err.find("这个链接包含 5 个视频"), std::string::npos) << err;

    clear();
    EXPECT_EQ(cli::list_collection_entries(link, c), cli::EXIT_DONE) << err;
    const std::vector<std::string> listed = text::split(text::trim(out), "\n");
    ASSERT_EQ(listed.size(), 5u) << out;
    EXPECT_EQ(Json::parse(listed[1])["url"], "https://www.youtube.com/watch?v=k9Xw2Lr_aQ0");
    EXPECT_EQ(Json::parse(listed[2])["available"], false);

    clear();
    options.items = "1-3";
    options.quality = "720";
    ASSERT_EQ(cli::download(options, c), cli::EXIT_DONE) << err;
    EXPECT_NE(err.find("1 个已失效或不可见的视频已跳过"), std::string::npos) << err;
    const std::vector<std::string> finished = text::split(text::trim(out), "\n");
    ASSERT_EQ(finished.size(), 2u) << out;
    const char* const numbers[] = {"001 ", "002 "};
    for (std::size_t i = 0; i < 2; ++i) {
        const Json done = Json::parse(finished[i]);
        EXPECT_EQ(done["state"], "done");
        EXPECT_EQ(done["quality"], "720p");
        EXPECT_TRUE(text::starts_with(json::text_of(done, "filename"), numbers[i])) << done;
        EXPECT_TRUE(fs::is_regular_file(downloads / text::to_path("示例播放列表") /
                                        text::to_path(json::text_of(done, "filename"))));
    }
}

// The real program, started as a user would.
class CommandLineProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        root = testing::make_temp_dir("installed");
        fs::create_directories(root / "assets");
        exe = root / platform::executable_name("orvanta");
        fs::copy_file(ORVANTA_EXE, exe);
        testing::install_fake_tools(root / "tools");
    }
    // The fake downloader prints its progress log, a line every `delay` seconds.
    void plan(double delay) {
        testing::configure_fake_ytdlp(
            Json::object(
                {{"dump", text::from_path(testing::sample("ytdlp-dump-youtube.json"))},
                 {"download", Json::object({{"log", text::from_path(testing::sample("ytdlp-download.log"))},
                                            {"delay", delay}})}}),
            root / "tools");
    }
    std::unique_ptr<platform::Process> start_download() {
        platform::ProcessOptions options;
        options.argv = {text::from_path(exe), "--download", "youtube", YOUTUBE_PAGE};
        options.output = platform::OutputMode::Merged;
        auto process = platform::Process::start(options);
        // Waits for the first progress line of the running tool.
        while (const auto line = process->read_line())
            if (line->find("下载中") != std::string::npos) break;
        return process;
    }
    Json jobs() {
        const auto listed = testing::run_program({text::from_path(exe), "--jobs"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        return Json::parse(listed.out)["jobs"];
    }
    fs::path root;
    fs::path exe;
};

TEST_F(CommandLineProcess, TheOpenWindowIsRaisedAndRunsTheCommandLinesDownloads) {
#ifndef ORVANTA_EXE_HAS_WINDOW
    GTEST_SKIP() << "this build of the program has no window";
#endif
    plan(0.01);
    testing::set_env("QT_QPA_PLATFORM", "offscreen");
    platform::ProcessOptions options;
    options.argv = {text::from_path(exe)};
    options.output = platform::OutputMode::Discard;
    auto window = platform::Process::start(options);
    ASSERT_TRUE(testing::eventually([] { return fs::exists(instance_file()); }));

    // A second start only brings the first window to the front.
    const auto second = testing::run_program({text::from_path(exe)});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_FALSE(window->wait_for(std::chrono::milliseconds(0)));

    // A command-line download runs in the window: its history holds the job when it is done.
    const auto download = testing::run_program({text::from_path(exe), "--download", "youtube", YOUTUBE_PAGE});
    ASSERT_EQ(download.status, 0) << download.err;
    const std::string id = Json::parse(download.out)["id"];
    EXPECT_TRUE(testing::eventually([&] {
        const Json stored = Json::parse(testing::read_file(paths().history_file), nullptr, false);
        return stored.is_array() && !stored.empty() && stored[0]["id"] == id && stored[0]["state"] == "done";
    }));
    EXPECT_EQ(jobs()[0]["id"], id);  // asked through the window as well
    window->terminate();
    window->wait();
}

// The window ends the process without running the channel's destructor: what told other processes
// where it listened is gone all the same.
TEST_F(CommandLineProcess, AClosedWindowLeavesNoChannelBehind) {
#ifndef ORVANTA_EXE_HAS_WINDOW
    GTEST_SKIP() << "this build of the program has no window";
#endif
    testing::set_env("QT_QPA_PLATFORM", "offscreen");
    platform::ProcessOptions options;
    options.argv = {text::from_path(exe), "--gui-smoke-test"};
    options.output = platform::OutputMode::Discard;
    auto window = platform::Process::start(options);
    EXPECT_TRUE(testing::eventually([] { return fs::exists(instance_file()); }));
    EXPECT_EQ(window->wait(), 0);
    EXPECT_FALSE(fs::exists(instance_file()));
    EXPECT_FALSE(fs::exists(instance_socket_file()));
}

#ifndef _WIN32
TEST_F(CommandLineProcess, CtrlCPausesAndAKilledHolderNeverBlocksTheNextStart) {
    plan(0.3);
    auto first = start_download();
    // Another process meanwhile: no control of the jobs, but the list as stored; also when the lock
    // file was deleted under its holder.
    fs::remove(jobs_lock_file());
    const auto refused = testing::run_program({text::from_path(exe), "--job", "pause", "0123"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("正在管理下载任务"), std::string::npos) << refused.err;
    // The history is written at changes of state: the job shows as queued there until it ends.
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0]["state"], "queued");

    ::kill(static_cast<pid_t>(first->pid()), SIGINT);
    const auto ended = first->communicate();
    EXPECT_EQ(ended.exit_code, 130);
    const std::string id = jobs()[0]["id"];
    EXPECT_NE(ended.out.find("--job resume " + id), std::string::npos) << ended.out;
    EXPECT_EQ(jobs()[0]["state"], "paused");

    // A holder killed outright: the system lets go of the lock, and the next start takes over.
    auto second = start_download();
    ::kill(static_cast<pid_t>(second->pid()), SIGKILL);
    second->wait();
    const Json after = jobs();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0]["state"], "error");
    EXPECT_EQ(after[0]["phase"], "已中断");
}

TEST_F(CommandLineProcess, ATerminalGetsOneLineRedrawnInPlace) {
    plan(0.05);
    const std::string command =
        testing::shell_quote(text::from_path(exe)) + " --download youtube " + YOUTUBE_PAGE;
    const auto run = testing::run_program({"script", "-qec", command, "/dev/null"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Redraws start with a carriage return; the final record follows on a line of its own.
    EXPECT_GT(std::count(run.out.begin(), run.out.end(), '\r'), 3) << run.out;
    EXPECT_NE(run.out.find("\r[####################] 100.0%"), std::string::npos) << run.out;
    const std::size_t record = run.out.find("{\"id\": ");
    ASSERT_NE(record, std::string::npos);
    EXPECT_EQ(run.out.substr(0, record).find('{'), std::string::npos);
    EXPECT_EQ(run.out.substr(record - 2, 2), "\r\n");  // the terminal's own line end
}
#endif

}  // namespace
}  // namespace orvanta

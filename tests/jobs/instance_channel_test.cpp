// The window's channel for other processes: calls with the key from the instance file reach it,
// failures come back as their own kind, a stranger gets nothing, and a closed window leaves nothing;
// its limits against callers without the key, listeners without it, the jobs' lock, long answers.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.hpp"
#include "jobs/instance_channel.hpp"
#include "jobs/job_fixture.hpp"
#include "net/local_socket.hpp"
#include "support/loopback_socket.hpp"
#include "util/token.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::JobTest;
using testing::JsonJobs;

TEST_F(JobTest, InstanceChannelServesTheKeyHolderAndNobodyElse) {
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"hang_after", 3}}));
    JsonJobs& jobs = make_manager();
    LocalJobs local(parser, jobs.manager);
    std::atomic<int> raised{0};
    std::mutex opened_lock;
    std::string opened;
    {
        InstanceServer server({[&] { ++raised; },
                               [&](const std::string& link) {
                                   std::lock_guard<std::mutex> guard(opened_lock);
                                   opened = link;
                               },
                               &local});
        auto window = RemoteJobs::connect();
        ASSERT_TRUE(window);
        window->raise();
        window->open("看看 https://v.douyin.com/iRNBho6/ 复制打开");
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(opened, "看看 https://v.douyin.com/iRNBho6/ 复制打开");

        // A job started through the channel is the window's own; failures keep their kind.
        DownloadChoice choice;
        choice.platform = "youtube";
        choice.url = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
        choice.video = "v3";
        const Json job = window->start(choice);
        EXPECT_EQ(jobs.list()["jobs"][0]["id"], job["id"]);
        EXPECT_EQ(window->control("pause", job["id"])["job"]["phase"], "正在暂停");
        EXPECT_TRUE(reaches(job["id"], "paused"));
        choice.video = "v99";
        EXPECT_THROW(window->start(choice), ChoiceError);
        EXPECT_THROW(window->list("vimeo"), InputError);
        EXPECT_EQ(testing::error_message([&] { window->control("resume", "nope"); }), "下载任务不存在。");

        // Without the key: dropped unanswered, whatever it sends first.
        const Json endpoint = Json::parse(testing::read_file(instance_file()));
        for (const char* first :
             {"{\"key\": \"0123\", \"call\": \"raise\"}\n",
              "{\"call\": \"hello\", \"nonce\": \"0123456789abcdef0123\", \"proof\": \"00\"}\n"}) {
            auto stranger = net::connect_local(endpoint["address"], std::chrono::seconds(5));
            stranger.send_all(first);
            char byte;
            EXPECT_EQ(stranger.receive(&byte, 1), 0u) << first;
        }
        EXPECT_EQ(raised, 1);
#ifndef _WIN32
        // Other users cannot reach the socket: it and its folder are the owner's alone.
        EXPECT_EQ(fs::status(instance_socket_file()).type(), fs::file_type::socket);
        EXPECT_EQ(fs::status(instance_socket_file()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(paths().data_root).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    }
    // A closed window leaves no file behind, and nobody answers any more.
    EXPECT_FALSE(fs::exists(instance_file()));
    EXPECT_FALSE(fs::exists(instance_socket_file()));
    EXPECT_FALSE(RemoteJobs::connect());
}

#ifndef _WIN32
int thread_count() {
    int count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}
// Memory mappings of this process: a thread that ended without being joined keeps its stack's.
std::size_t mapping_count() {
    const std::string maps = testing::read_file("/proc/self/maps");
    return static_cast<std::size_t>(std::count(maps.begin(), maps.end(), '\n'));
}
#endif

// Callers that never prove they know the key cost the window little and never lock out one that
// does: idle ones are dropped after a moment, floods are cut off, and sessions that came and went
// leave no threads behind.
TEST_F(JobTest, TheChannelStaysOpenToTheKeyHolderUnderIdleAndFloodingCallers) {
    LocalJobs local(parser, make_manager().manager);
#ifndef _WIN32
    const int threads_before = thread_count();
#endif
    InstanceServer server({nullptr, nullptr, &local});
    const std::string address = Json::parse(testing::read_file(instance_file()))["address"];
    const auto served = [] {
        auto window = RemoteJobs::connect();
        return window && window->job("nope").is_null();
    };

    std::vector<net::TcpConnection> idle;
    for (int i = 0; i < 50; ++i) idle.push_back(net::connect_local(address, std::chrono::seconds(5)));
    EXPECT_TRUE(served());

    // A line that never ends is cut off after a few KiB, not buffered.
    auto flood = net::connect_local(address, std::chrono::seconds(5));
    const std::string mebibyte(1024 * 1024, 'x');
    bool cut_off = false;
    try {
        flood.send_all(mebibyte);
    } catch (const AppError& error) {
        cut_off = error.what() != testing::sockets::timed_out_text();  // reset, not merely unread
    }
    if (!cut_off) {
        try {
            char byte;
            cut_off = flood.readable(std::chrono::seconds(20)) && flood.receive(&byte, 1) == 0;
        } catch (const AppError&) {
            cut_off = true;  // reset
        }
    }
    EXPECT_TRUE(cut_off);
    idle.clear();

#ifndef _WIN32
    // The server's own accept thread, and at most its sessions' at any moment.
    const std::size_t mappings_before = mapping_count();
    for (int i = 0; i < 2000; ++i) {
        net::connect_local(address, std::chrono::seconds(5)).close();
        if (i % 100 == 0) {
            EXPECT_LE(thread_count(), threads_before + 1 + InstanceServer::MAX_SESSIONS);
        }
    }
    EXPECT_TRUE(testing::eventually([&] { return thread_count() <= threads_before + 1; }));
    EXPECT_LT(mapping_count(), mappings_before + 64);
#endif
    EXPECT_TRUE(served());
}

// A listener at the address of a window that is gone, or one that does not answer, is never trusted:
// it never learns the key, and the command that met it fails instead of reporting what it says.
TEST_F(JobTest, AListenerWithoutTheKeyIsNeverTrusted) {
    const auto held = take_jobs_lock(jobs_lock_file());
    ASSERT_TRUE(held);
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers everything with a done job" : "never answers");
        net::LocalListener impostor(paths().data_root / "old.sock");
        const std::string key = new_token();
        testing::write_file(instance_file(),
                            Json::object({{"address", impostor.address()}, {"key", key}}).dump());
        std::atomic<bool> stop{false};
        std::string heard;
        std::thread serving([&] {
            std::vector<net::TcpConnection> callers;
            while (!stop) {
                net::TcpConnection caller =
                    impostor.accept(std::chrono::milliseconds(50), std::chrono::seconds(1));
                if (caller.is_open()) callers.push_back(std::move(caller));
                for (net::TcpConnection& c : callers) {
                    try {
                        if (!c.is_open() || !c.readable(std::chrono::milliseconds(0))) continue;
                        char buffer[4096];
                        const std::size_t got = c.receive(buffer, sizeof buffer);
                        heard.append(buffer, got);
                        if (got == 0) c.close();
                        if (answers && got > 0)
                            c.send_all(
                                "{\"ok\": true, \"result\": {\"proof\": \"feed\", \"id\": \"1\", "
                                "\"state\": \"done\"}}\n");
                    } catch (const AppError&) {
                        c.close();
                    }
                }
            }
        });
        if (answers) {
            EXPECT_THROW(RemoteJobs::connect(), WindowNotResponding);
        }
        std::string out, err;
        cli::Console console{[&](std::string_view text) { out += text; },
                             [&](std::string_view text) { err += text; }, false, [] { return 0; }, "orvanta"};
        EXPECT_EQ(cli::control_job("pause", "1", console), cli::EXIT_FAILED);
        EXPECT_EQ(out, "");
        EXPECT_NE(err.find("窗口没有响应"), std::string::npos) << err;
        stop = true;
        serving.join();
        EXPECT_NE(heard.find("hello"), std::string::npos);
        EXPECT_EQ(heard.find(key), std::string::npos) << heard;
    }
}

// Whoever takes the jobs' lock first clears what a former window left, and a lock file deleted while
// it is held lets nobody else take the jobs.
TEST_F(JobTest, TheJobsLockClearsAStaleChannelAndSurvivesItsFileBeingDeleted) {
    testing::write_file(instance_file(), "{\"address\": \"gone\", \"key\": \"k\"}");
    auto held = take_jobs_lock(jobs_lock_file());
    ASSERT_TRUE(held);
    EXPECT_FALSE(fs::exists(instance_file()));

    // Windows refuses to delete it; elsewhere it goes, and its folder's lock stands in.
    std::error_code refused;
    fs::remove(jobs_lock_file(), refused);
    EXPECT_FALSE(platform::InstanceLock::try_acquire(jobs_lock_file()));
    held.reset();
    EXPECT_TRUE(platform::InstanceLock::try_acquire(jobs_lock_file()));
}

// Answers far beyond a MiB reach the command line: five hundred jobs with long errors can still be
// controlled and listed through the window.
TEST_F(JobTest, LongAnswersReachTheCommandLine) {
    Json stored = Json::array();
    const std::string error = [] {
        std::string text;
        while (text.size() < 11000) text += "下载地址没有按请求返回文件的指定部分。";
        return text;
    }();
    for (int i = 0; i < 500; ++i)
        stored.push_back(Json::object({{"id", std::to_string(1000 + i)},
                                       {"platform", "youtube"},
                                       {"state", "error"},
                                       {"phase", "下载失败"},
                                       {"created", 1000 + i},
                                       {"error", error}}));
    testing::write_file(paths().history_file, stored.dump());
    const auto held = take_jobs_lock(jobs_lock_file());
    ASSERT_TRUE(held);
    LocalJobs local(parser, make_manager().manager);
    InstanceServer server({nullptr, nullptr, &local});

    std::string out, err;
    cli::Console console{[&](std::string_view text) { out += text; },
                         [&](std::string_view text) { err += text; }, false, [] { return 0; }, "orvanta"};
    EXPECT_EQ(cli::control_job("pause", "1000", console), cli::EXIT_DONE) << err;
    EXPECT_EQ(Json::parse(out)["job"]["id"], "1000");
    out.clear();
    auto window = RemoteJobs::connect();
    ASSERT_TRUE(window);
    const Json listed = window->list("");
    EXPECT_EQ(listed["jobs"].size(), 500u);
    EXPECT_GT(listed.dump().size(), 4u * 1024 * 1024);
    EXPECT_EQ(window->job("1499")["error"], error);
}

// A start that finds the lock held waits a moment for a window that is still starting, takes the lock
// when its holder ends, and gives up on a holder that never answers (a command-line download).
TEST_F(JobTest, ASecondStartReachesTheWindowThatIsStillStarting) {
    const fs::path lock_file = paths().data_root / "instance.lock";
    auto held = platform::InstanceLock::try_acquire(lock_file);
    ASSERT_TRUE(held);
    LocalJobs local(parser, make_manager().manager);
    std::atomic<int> raised{0};
    std::unique_ptr<InstanceServer> server;
    std::thread starting([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        server =
            std::make_unique<InstanceServer>(InstanceServer::Handlers{[&] { ++raised; }, nullptr, &local});
    });
    JobsHolder holder = reach_jobs_holder(lock_file, std::chrono::seconds(30));
    starting.join();
    EXPECT_FALSE(holder.lock);
    ASSERT_TRUE(holder.window);
    holder.window->raise();
    EXPECT_EQ(raised, 1);
    holder.window.reset();
    server.reset();

    holder = reach_jobs_holder(lock_file, std::chrono::milliseconds(300));
    EXPECT_FALSE(holder.lock);
    EXPECT_FALSE(holder.window);

    std::thread ending([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.reset();
    });
    holder = reach_jobs_holder(lock_file, std::chrono::seconds(30));
    ending.join();
    EXPECT_TRUE(holder.lock);
    EXPECT_FALSE(holder.window);
}

}  // namespace
}  // namespace orvanta

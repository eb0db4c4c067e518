// The window's channel for other processes: calls with the key from the instance file reach it,
// failures come back as their own kind, a stranger gets nothing, and a closed window leaves nothing.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "jobs/instance_channel.hpp"
#include "jobs/job_fixture.hpp"
#include "net/tcp.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::JobTest;

TEST_F(JobTest, InstanceChannelServesTheKeyHolderAndNobodyElse) {
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"hang_after", 3}}));
    DownloadManager& jobs = make_manager();
    LocalJobs local(parser, jobs);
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

        // Without the key: dropped unanswered.
        const Json endpoint = Json::parse(testing::read_file(instance_file()));
        auto stranger =
            net::TcpConnection::connect("127.0.0.1", endpoint["port"].get<int>(), std::chrono::seconds(5));
        stranger.send_all("{\"key\": \"0123\", \"call\": \"raise\"}\n");
        char byte;
        EXPECT_EQ(stranger.receive(&byte, 1), 0u);
        EXPECT_EQ(raised, 1);
    }
    // A closed window leaves no file behind, and nobody answers any more.
    EXPECT_FALSE(fs::exists(instance_file()));
    EXPECT_FALSE(RemoteJobs::connect());
}

// A start that finds the lock held waits a moment for a window that is still starting, takes the lock
// when its holder ends, and gives up on a holder that never answers (a command-line download).
TEST_F(JobTest, ASecondStartReachesTheWindowThatIsStillStarting) {
    const fs::path lock_file = paths().data_root / "instance.lock";
    auto held = platform::InstanceLock::try_acquire(lock_file);
    ASSERT_TRUE(held);
    LocalJobs local(parser, make_manager());
    std::atomic<int> raised{0};
    std::unique_ptr<InstanceServer> server;
    std::thread starting([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        server = std::make_unique<InstanceServer>(InstanceServer::Handlers{[&] { ++raised; }, nullptr, &local});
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

// Jobs of a collection: chosen entries wait as "等待解析" jobs without a thread of their own, read
// their streams when their turn comes under one quality rule, land numbered in the collection's
// folder, are not queued twice, stay waiting across a restart, and are never dropped from a full
// history while unfinished.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "batch/collection_queue.hpp"
#include "jobs/job_fixture.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::JobTest;
using testing::JsonJobs;

// Threads of this process that run a job.
int worker_threads() {
    return testing::threads_named("download-");
}

Collection playlist(int videos) {
    Collection collection;
    collection.kind = CollectionKind::youtube_playlist;
    collection.id = "PL123";
    collection.title = "示例列表";
    for (int i = 1; i <= videos; ++i) {
        CollectionEntry entry;
        entry.index = i;
        entry.title = "第 " + std::to_string(i) + " 个";
        entry.url = "https://www.youtube.com/watch?v=video" + std::string(6 - std::to_string(i).size(), '0') +
                    std::to_string(i);
        collection.entries.push_back(entry);
    }
    return collection;
}

class CollectionJobs : public JobTest {};

TEST(CollectionPick, NumbersFoldersAndUnavailableEntries) {
    Collection collection = playlist(3);
    collection.entries[1].available = false;
    collection.entries[1].unavailable_reason = "私享视频";
    const CollectionPick pick =
        pick_collection_entries(collection, {1, 2, 3}, QualityRule::up_to_720, "mkv", fs::path("/d"));
    ASSERT_EQ(pick.downloads.size(), 2u);
    EXPECT_EQ(pick.unavailable, 1u);
    EXPECT_EQ(pick.downloads[0].title, "001 第 1 个");
    EXPECT_EQ(pick.downloads[1].title, "003 第 3 个");
    EXPECT_EQ(pick.downloads[1].folder, text::from_path(fs::path("/d") / text::to_path("示例列表")));
    EXPECT_EQ(pick.downloads[1].container, "mkv");
    EXPECT_EQ(pick.downloads[1].platform, Platform::youtube);

    const struct {
        std::int64_t index;
        std::size_t entries;
        const char* shown;
    } numbers[] = {{7, 25, "007"}, {7, 5000, "0007"}, {123, 999, "123"}, {1000, 1000, "1000"}};
    for (const auto& n : numbers) EXPECT_EQ(entry_number(n.index, n.entries), n.shown);

    // Without a title the folder is named after the kind and id, cleaned like any file name.
    collection.title = "";
    collection.kind = CollectionKind::series;
    collection.id = "77/88";
    EXPECT_EQ(collection_folder_name(collection), "视频列表 77_88");
}

TEST_F(CollectionJobs, EntriesWaitTheirTurnReadTheirStreamsAndLandNumbered) {
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}}));
    JsonJobs& jobs = make_manager();
    const CollectionPick pick =
        pick_collection_entries(playlist(2), {1, 2}, QualityRule::up_to_720, "mp4", downloads);
    const EnqueueReply queued = jobs.manager.enqueue(pick.downloads);
    ASSERT_EQ(queued.jobs.size(), 2u);
    EXPECT_EQ(queued.jobs[0].phase, "等待解析");
    EXPECT_EQ(queued.jobs[0].quality, "最高 720P");
    EXPECT_TRUE(queued.jobs[0].token.empty());

    // The same videos again, and one twice in one request: nothing new.
    std::vector<ListedDownload> again = pick.downloads;
    again.push_back(pick.downloads[0]);
    const EnqueueReply repeated = jobs.manager.enqueue(again);
    EXPECT_TRUE(repeated.jobs.empty());
    EXPECT_EQ(repeated.already_listed, 3u);

    for (const JobRecord& record : queued.jobs) {
        ASSERT_TRUE(reaches(record.id, "done")) << job(record.id);
        const Json done = job(record.id);
        // The tallest stream up to 720p, chosen when the turn came.
        EXPECT_EQ(done["quality"], "720p");
        EXPECT_EQ(text::to_path(json::text_of(done, "output")).parent_path(),
                  downloads / text::to_path("示例列表"));
    }
    EXPECT_TRUE(text::starts_with(json::text_of(job(queued.jobs[0].id), "filename"), "001 第 1 个-720p"));
    EXPECT_TRUE(text::starts_with(json::text_of(job(queued.jobs[1].id), "filename"), "002 第 2 个-720p"));
    // Of the two 720p streams the one with the higher bit rate, remembered for a later retry.
    EXPECT_EQ(history()[0]["videoPreference"], Json::parse(R"({"formatId": "247", "quality": "720p",
        "height": 720, "width": 1280, "fps": 25, "ext": "webm", "codec": "VP9", "hasAudio": false,
        "bitrate": 700.3})"));
}

TEST_F(CollectionJobs, WaitingJobsHoldNoThreadStopAtOnceAndOutlastARestart) {
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"hang_after", 9}}));
    JsonJobs& jobs = make_manager();
    const CollectionPick pick = pick_collection_entries(playlist(12), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                                                        QualityRule::best, "mp4", downloads);
    const std::vector<JobRecord> queued = jobs.manager.enqueue(pick.downloads).jobs;
    ASSERT_EQ(queued.size(), 12u);
    ASSERT_TRUE(testing::eventually([&] {
        int running = 0;
        for (const JobRecord& record : queued) running += job(record.id)["state"] == "running";
        return running == MAX_CONCURRENT_DOWNLOADS;
    }));
    if (worker_threads() > 0) {
        EXPECT_LE(worker_threads(), MAX_WORKER_THREADS);
    }

    // The last entry waits for a thread: a pause ends it at once, a delete takes it out.
    jobs.control("pause", queued[11].id);
    EXPECT_EQ(job(queued[11].id)["state"], "paused");
    jobs.control("delete", queued[10].id);
    EXPECT_TRUE(job(queued[10].id).is_null());

    // Closing keeps the entries that never began waiting for the next start; the others pause.
    jobs.shutdown();
    ASSERT_TRUE(jobs.wait_for_workers(std::chrono::seconds(20)));
    std::set<std::string> waiting;
    for (const JobRecord& record : queued) {
        const Json stored = job(record.id);
        if (stored.is_null()) continue;
        if (stored["state"] == "queued") {
            EXPECT_EQ(stored["phase"], "等待解析");
            waiting.insert(record.id);
        } else {
            EXPECT_EQ(stored["state"], "paused") << stored;
        }
    }
    EXPECT_EQ(waiting.size(), 12u - 3u - 2u);

    manager.reset();
    JsonJobs& restarted = make_manager();
    for (const std::string& id : waiting) EXPECT_EQ(job(id)["state"], "queued") << id;
    restarted.manager.start_waiting();
    ASSERT_TRUE(testing::eventually([&] {
        int running = 0;
        for (const std::string& id : waiting) running += job(id)["state"] == "running";
        return running == MAX_CONCURRENT_DOWNLOADS;
    }));
}

// Pause all stops running and waiting jobs alike, of the platform asked for only; resume all starts
// them again in their order, and a job whose pause is still under way goes on when it has ended.
TEST_F(CollectionJobs, PauseAllAndResumeAllTakeEveryJobOfThePlatform) {
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"hang_after", 9}}));
    JsonJobs& jobs = make_manager();
    std::vector<std::int64_t> all(20);
    for (int i = 0; i < 20; ++i) all[static_cast<std::size_t>(i)] = i + 1;
    const std::vector<JobRecord> queued =
        jobs.manager
            .enqueue(pick_collection_entries(playlist(20), all, QualityRule::best, "mp4", downloads).downloads)
            .jobs;
    ASSERT_EQ(queued.size(), 20u);
    const auto count = [&](const char* state) {
        int n = 0;
        for (const JobRecord& record : queued) n += job(record.id)["state"] == state;
        return n;
    };
    ASSERT_TRUE(testing::eventually([&] { return count("running") == MAX_CONCURRENT_DOWNLOADS; }));

    EXPECT_EQ(jobs.manager.pause_all(Platform::bilibili), 0u);
    EXPECT_EQ(jobs.manager.pause_all(Platform::youtube), 20u);
    // The ones without a worker thread are paused at once (the history says so before anything else
    // happens); the others when their worker notices.
    EXPECT_GE(count("paused"), 20 - MAX_WORKER_THREADS);
    ASSERT_TRUE(testing::eventually([&] { return count("paused") == 20; }));
    EXPECT_EQ(jobs.manager.pause_all(), 0u);

    EXPECT_EQ(jobs.manager.resume_all(), 20u);
    EXPECT_EQ(count("paused"), 0);
    ASSERT_TRUE(testing::eventually([&] { return count("running") == MAX_CONCURRENT_DOWNLOADS; }));
    // The queue keeps its order: the jobs that run are among the first ones, which got the threads.
    for (std::size_t i = MAX_WORKER_THREADS; i < queued.size(); ++i)
        EXPECT_EQ(job(queued[i].id)["state"], "queued") << i;

    // A resume that comes while the pause is winding down: the jobs end running, not paused.
    jobs.manager.pause_all();
    jobs.manager.resume_all();
    ASSERT_TRUE(testing::eventually([&] { return count("running") == MAX_CONCURRENT_DOWNLOADS; }));
    EXPECT_EQ(count("paused"), 0);
}

// 549 finished and 61 unfinished jobs: the history keeps all 61 and the 439 newest finished ones, and a
// waiting collection job is still waiting after the restart, not cut off.
TEST_F(CollectionJobs, AFullHistoryNeverDropsAnUnfinishedJob) {
    Json items = Json::array();
    for (int i = 0; i < 610; ++i) {
        const bool unfinished = i % 10 == 3;
        Json record = Json::object({{"id", "job" + std::to_string(i)},
                                    {"platform", "youtube"},
                                    {"state", unfinished ? (i % 20 == 3 ? "queued" : "paused") : "done"},
                                    {"phase", unfinished && i % 20 == 3 ? "等待解析" : ""},
                                    {"created", 100000 - i}});
        items.push_back(record);
    }
    testing::write_file(paths().history_file, items.dump());
    JsonJobs& jobs = make_manager();
    const Json listed = jobs.list()["jobs"];
    ASSERT_EQ(listed.size(), 500u);
    std::size_t unfinished = 0;
    for (const Json& item : listed) {
        if (item["state"] == "done") continue;
        ++unfinished;
        if (item["state"] == "queued") {
            EXPECT_EQ(item["phase"], "等待解析");
        }
    }
    EXPECT_EQ(unfinished, 61u);
    EXPECT_EQ(listed[499]["id"], "job603");  // the oldest unfinished one is there, last

    jobs._save_history();
    const Json stored = history();
    EXPECT_EQ(stored.size(), 500u);
    EXPECT_EQ(stored[0]["id"], "job0");
    EXPECT_EQ(stored[499]["id"], "job603");
}

}  // namespace
}  // namespace orvanta

// The batch parse run against a fake Bilibili API: rows first all show "正在解析", results arrive in
// completion order, a failed parse stays a row error, and the pool never has more than three workers.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "batch/batch_run.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/parser_service.hpp"
#include "support/fake_server.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

// Names of this process's threads that belong to the batch pool.
int batch_threads() {
    return testing::threads_named("batch-parse");
}

// Runs real batch parses against a local server that stands in for the API host. The handler
// records the largest number of pool threads it has seen, and the callbacks collect events and
// progress for the tests to compare.
class BatchRun : public ::testing::Test {
  protected:
    void SetUp() override {
        server.route("api.bilibili.com");
        server.server().Get(
            "/x/web-interface/view", [this](const httplib::Request& request, httplib::Response& response) {
                {
                    // Sampled while a worker waits for this very response, so the count includes
                    // that worker.
                    const int seen = batch_threads();
                    int known = most_threads.load();
                    // Raises the stored maximum without a lock. A failed exchange reloads known,
                    // so the loop ends once this thread has stored its count or another has stored
                    // one at least as large.
                    while (seen > known && !most_threads.compare_exchange_weak(known, seen)) {
                    }
                }
                // Holding each response makes the workers overlap; with instant answers one could
                // finish before the next had started, and the maximum would be too low.
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                // Only this id gets the error sample. An av number does not match it, so
                // "av170001" receives the successful answer.
                const bool bad = request.get_param_value("bvid") == "BV1bad411c7m";
                response.set_content(
                    testing::read_file(testing::sample(bad ? "bilibili-error.json" : "bilibili-view.json")),
                    "application/json");
            });
        server.serve_text("/x/player/playurl", 200,
                          testing::read_file(testing::sample("bilibili-playurl.json")));
    }
    Json run(const std::vector<std::pair<std::string, std::string>>& items) {
        BatchRunCallbacks callbacks;
        callbacks.publish = [this](const std::string& id, const BatchRowChange& changes) {
            // The lock covers both vectors, as callbacks may arrive from several pool threads. The
            // tests read them without it, after the run has returned.
            std::lock_guard<std::mutex> guard(lock);
            events.push_back(Json::object({{"id", id}, {"changes", to_json(changes)}}));
        };
        callbacks.progress = [this](const std::string& status) {
            std::lock_guard<std::mutex> guard(lock);
            progress.push_back(status);
        };
        return to_json(run_batch_parses(parser, "bilibili", items, callbacks));
    }

    // The parser is built from settings, so settings must stay declared before it.
    testing::FakeServer server{testing::Scheme::Https, {"api.bilibili.com"}};
    SettingsStore settings;
    ParserService parser{settings};
    std::atomic<int> most_threads{0};
    std::mutex lock;
    std::vector<Json> events;
    std::vector<std::string> progress;
};

TEST_F(BatchRun, EveryRowStartsParsingAndAFailureStaysInItsRow) {
    const Json summary =
        run({{"batch-1", "BV1xK4y1C7aT"}, {"batch-2", "BV1bad411c7m"}, {"batch-3", "av170001"}});
    EXPECT_EQ(summary, Json::parse(R"({"total": 3, "succeeded": 2, "failed": 1})"));
    // Progress is compared as a whole list because its order is fixed, even though the rows may
    // finish in another order.
    EXPECT_EQ(progress, (std::vector<std::string>{"正在解析 1/3", "正在解析 2/3", "正在解析 3/3"}));

    // Three rows give two events each: first all the starting labels in item order, then the
    // outcomes.
    ASSERT_EQ(events.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i]["id"], "batch-" + std::to_string(i + 1));
        EXPECT_EQ(events[i]["changes"], Json::parse(R"({"label": "正在解析", "error": ""})"));
    }
    // Outcomes are keyed by id because their order depends on which parse ends first. Three
    // distinct keys from the three remaining events prove that each row got exactly one outcome.
    std::map<std::string, Json> outcome;
    for (std::size_t i = 3; i < events.size(); ++i) outcome[events[i]["id"]] = events[i]["changes"];
    ASSERT_EQ(outcome.size(), 3u);
    const Json& failed = outcome["batch-2"];
    EXPECT_EQ(failed["state"], "error");
    EXPECT_EQ(failed["label"], "解析失败");
    EXPECT_NE(failed["error"].get<std::string>().find("啥都木有"), std::string::npos) << failed;
    for (const char* id : {"batch-1", "batch-3"}) {
        const Json& row = outcome[id];
        EXPECT_EQ(row["state"], "success") << id;
        EXPECT_EQ(row["label"], "解析成功");
        EXPECT_FALSE(row["title"].get<std::string>().empty());
        EXPECT_FALSE(row["quality"].get<std::string>().empty());
        EXPECT_EQ(row["error"], "");
        EXPECT_EQ(row["parsed"]["platform"], "bilibili");
    }
    // The failure must reach the log file as well as the row.
    const std::string log = testing::read_file(paths().log_file);
    EXPECT_NE(log.find("批量解析失败 [bilibili]：AppError: "), std::string::npos) << log;
}

TEST_F(BatchRun, ThePoolHasAtMostThreeWorkersAndEndsWithTheRun) {
    ORVANTA_SKIP_ON_WINDOWS("the pool's threads are counted by their names in /proc");
    run({{"batch-1", "BV1xK4y1C7aT"}});
    // One item starts one worker, so the pool is sized by the work and does not always open all
    // three.
    EXPECT_EQ(most_threads.load(), 1);
    // No named thread may be left once the run has returned.
    EXPECT_EQ(batch_threads(), 0);

    // The handler only ever raises this value, so it is reset to measure the second run alone.
    most_threads = 0;
    std::vector<std::pair<std::string, std::string>> items;
    // The same video under seven row ids counts as seven items; the run itself merges no repeats.
    for (int i = 1; i <= 7; ++i) items.emplace_back("batch-" + std::to_string(i), "BV1xK4y1C7aT");
    EXPECT_EQ(run(items)["succeeded"], 7);
    // Equality checks both sides: more than three breaks the ceiling, fewer means the parses did
    // not run in parallel.
    EXPECT_EQ(most_threads.load(), 3);
    EXPECT_EQ(batch_threads(), 0);
    // An empty batch returns zero totals rather than an error.
    EXPECT_EQ(run({}), Json::parse(R"({"total": 0, "succeeded": 0, "failed": 0})"));
}

}  // namespace
}  // namespace orvanta

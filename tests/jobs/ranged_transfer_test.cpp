// Downloads over several ranged connections against the local HTTPS media host: the bytes, the
// ranges asked for, the side file, and what happens when connections fail, the server refuses
// ranges or limits connections, the user pauses, or the process is killed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

#include "jobs/ranged_transfer.hpp"
#include "platform/environment.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "support/fake_server.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MiB = 1024 * 1024;
const std::string HOST = "upos-sz-mirror.bilivideo.com";

std::string blob_of(std::size_t size) {
    std::string blob(size, '\0');
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (char& byte : blob) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state >> 56);
    }
    return blob;
}

// "bytes=a-b" → a
std::uint64_t range_start(const std::string& header) {
    return std::stoull(header.substr(6, header.find('-') - 6));
}

class RangedTransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.route(HOST);
        target = testing::make_temp_dir("ranged") / "video.m4s.part";
    }
    RangedTransfer transfer_of(const std::vector<std::string>& paths, int connections = 4) {
        RangedTransfer transfer;
        for (const auto& path : paths) transfer.addresses.push_back("https://" + HOST + path);
        transfer.target = target;
        transfer.headers = {{"User-Agent", "UA"}};
        transfer.connections = connections;
        transfer.timeout = std::chrono::milliseconds(5000);
        transfer.report = [this](const TransferStatus& status) {
            std::lock_guard lock(mutex);
            statuses.push_back(status);
        };
        return transfer;
    }
    std::vector<std::string> ranges_asked(const std::string& path) {
        std::vector<std::string> ranges;
        for (const auto& request : server.requests())
            if (request.path == path) ranges.push_back(request.header("Range").value_or(""));
        return ranges;
    }
    Json side_record() {
        const auto parsed = json::parse(testing::read_file(ranges_file_for(target)));
        return parsed ? *parsed : Json();
    }
    int most_connections() {
        std::lock_guard lock(mutex);
        int most = 0;
        for (const auto& status : statuses) most = std::max(most, status.connections);
        return most;
    }

    testing::FakeServer server;
    fs::path target;
    std::mutex mutex;
    std::vector<TransferStatus> statuses;
};

// A paced body: every answer comes at about 1.6 MiB/s, so that the connections overlap.
testing::BlobOptions paced() {
    testing::BlobOptions options;
    options.piece = 32 * 1024;
    options.piece_delay = std::chrono::milliseconds(20);
    return options;
}

TEST_F(RangedTransferTest, ALargeStreamComesOverFourConnectionsAndEqualsTheSource) {
    const std::string blob = blob_of(16 * MiB + 123);
    server.serve_blob("/video.m4s", blob, paced());
    run_ranged_transfer(transfer_of({"/video.m4s"}));
    EXPECT_EQ(testing::read_file(target), blob);
    EXPECT_FALSE(fs::exists(ranges_file_for(target)));
    // The first request learns the size, then the rest is split in four.
    const std::vector<std::string> ranges = ranges_asked("/video.m4s");
    ASSERT_GE(ranges.size(), 4u);
    EXPECT_EQ(ranges[0], "bytes=0-");
    std::set<std::uint64_t> starts;
    for (std::size_t i = 1; i < ranges.size(); ++i) starts.insert(range_start(ranges[i]));
    const std::uint64_t part = (16 * MiB + 123) / 4;
    for (std::uint64_t start : {part, 2 * part, 3 * part}) EXPECT_TRUE(starts.count(start)) << start;
    EXPECT_EQ(most_connections(), 4);
    std::lock_guard lock(mutex);
    EXPECT_EQ(statuses.back().done, blob.size());
    EXPECT_EQ(statuses.back().total, blob.size());
}

// Streams the split does not help: a server that ignores ranges (200 with the whole body) and a
// stream below the threshold come over the one connection that asked first.
TEST_F(RangedTransferTest, NoRangesOrASmallStreamKeepOneConnection) {
    struct Case {
        const char* label;
        std::size_t size;
        bool honour_range;
    };
    for (const Case& c : {Case{"ranges ignored", 6 * MiB, false}, Case{"small", SEGMENT_THRESHOLD, true}}) {
        const std::string blob = blob_of(c.size);
        testing::BlobOptions options = paced();
        options.honour_range = c.honour_range;
        const std::string path = std::string("/") + (c.honour_range ? "small" : "whole") + ".m4s";
        server.serve_blob(path, blob, options);
        fs::remove(target);
        statuses.clear();
        run_ranged_transfer(transfer_of({path}));
        EXPECT_EQ(testing::read_file(target), blob) << c.label;
        EXPECT_EQ(ranges_asked(path), std::vector<std::string>{"bytes=0-"}) << c.label;
        EXPECT_EQ(most_connections(), 1) << c.label;
    }
}

// A connection cut in the middle of its range is asked again for exactly the rest of that range,
// and one whose answers keep failing moves the range to the next address (a mirror).
TEST_F(RangedTransferTest, ACutConnectionIsRetriedAndAFailingAddressHandsOverToTheMirror) {
    const std::string blob = blob_of(12 * MiB);
    const std::uint64_t second = 3 * MiB;  // where the second of four ranges starts
    std::atomic<int> cuts{0};
    testing::BlobOptions options = paced();
    options.per_request = [&](const httplib::Request& request, testing::BlobOptions& chosen) {
        if (request.get_header_value("Range").rfind("bytes=" + std::to_string(second) + "-", 0) == 0 &&
            cuts++ == 0)
            chosen.cut_after = 700 * 1024;
    };
    server.serve_blob("/video.m4s", blob, options);
    run_ranged_transfer(transfer_of({"/video.m4s"}));
    EXPECT_EQ(testing::read_file(target), blob);
    const auto ranges = ranges_asked("/video.m4s");
    EXPECT_NE(std::find(ranges.begin(), ranges.end(),
                        "bytes=" + std::to_string(second + 700 * 1024) + "-" + std::to_string(2 * second - 1)),
              ranges.end());

    // The primary fails the third range every time: after three attempts the mirror fetches it.
    fs::remove(target);
    server.clear_requests();
    testing::BlobOptions flaky = paced();
    flaky.per_request = [&](const httplib::Request& request, testing::BlobOptions& chosen) {
        const std::string range = request.get_header_value("Range");
        if (range != "bytes=0-" && range_start(range) == 2 * second) chosen.status = 503;
    };
    server.serve_blob("/flaky.m4s", blob, flaky);
    server.serve_blob("/mirror.m4s", blob, paced());
    run_ranged_transfer(transfer_of({"/flaky.m4s", "/mirror.m4s"}));
    EXPECT_EQ(testing::read_file(target), blob);
    EXPECT_EQ(ranges_asked("/flaky.m4s").size(), 4u + 2);  // the split, then two more attempts
    EXPECT_EQ(ranges_asked("/mirror.m4s"),
              std::vector<std::string>{"bytes=" + std::to_string(2 * second) + "-" + std::to_string(3 * second - 1)});

    // No address completes the range: the transfer fails with the last one's error, and what did
    // arrive of the other ranges is recorded for the next attempt.
    fs::remove(target);
    server.serve_text("/gone.m4s", 404, "gone");
    EXPECT_EQ(testing::error_message([&] { run_ranged_transfer(transfer_of({"/flaky.m4s", "/gone.m4s"})); }),
              "HTTP Error 404: Not Found");
    const Json record = side_record();
    ASSERT_EQ(record["ranges"].size(), 4u);
    EXPECT_EQ(record["ranges"][2][2], 0);
    EXPECT_GT(record["ranges"][0][2].get<std::uint64_t>(), 0u);
}

// A CDN that answers 429 beyond two connections: the job goes on with two instead of failing.
TEST_F(RangedTransferTest, TooManyConnectionsLowerTheCountInsteadOfFailing) {
    const std::string blob = blob_of(12 * MiB);
    testing::BlobOptions limited = paced();
    limited.max_in_flight = 2;
    server.serve_blob("/video.m4s", blob, limited);
    run_ranged_transfer(transfer_of({"/video.m4s"}));
    EXPECT_EQ(testing::read_file(target), blob);
    // The first request and three ranges, two of them refused; the connections left fetch those two
    // ranges again once their own are done. (One more refusal can come when a new request reaches
    // the server before it counts a finished answer as gone; that lowers the count once more.)
    const std::size_t requests = ranges_asked("/video.m4s").size();
    EXPECT_GE(requests, 6u);
    EXPECT_LE(requests, 8u);
}

// A pause stops every connection within a second, with every received byte on disk and in the side
// file; the next run asks each range for exactly what is missing.
TEST_F(RangedTransferTest, APauseRecordsEveryRangeAndTheNextRunContinuesEachOne) {
    const std::string blob = blob_of(16 * MiB);
    std::atomic<bool> stall{true};
    testing::BlobOptions options = paced();
    options.per_request = [&](const httplib::Request&, testing::BlobOptions& chosen) {
        if (!stall) return;
        chosen.stall_after = 512 * 1024;  // each answer of the first run stalls after 512 KiB
        chosen.stall_for = std::chrono::seconds(5);
    };
    server.serve_blob("/video.m4s", blob, options);
    RangedTransfer transfer = transfer_of({"/video.m4s"});
    std::atomic<bool> pause{false};
    transfer.check_stop = [&] {
        if (pause) throw JobPaused();
    };
    std::thread pauser([&] {
        testing::eventually([&] {
            std::lock_guard lock(mutex);
            return !statuses.empty() && statuses.back().done == 4 * 512 * 1024;
        });
        pause = true;
    });
    EXPECT_THROW(run_ranged_transfer(transfer), JobPaused);
    pauser.join();
    const Json record = side_record();
    EXPECT_EQ(record["size"], blob.size());
    ASSERT_EQ(record["ranges"].size(), 4u);
    const std::string partial = testing::read_file(target);
    std::set<std::string> expected;
    for (const Json& range : record["ranges"]) {
        const std::size_t start = range[0].get<std::size_t>();
        const std::size_t end = range[1].get<std::size_t>();
        EXPECT_EQ(range[2], 512 * 1024);
        EXPECT_EQ(partial.substr(start, 512 * 1024), blob.substr(start, 512 * 1024));
        expected.insert("bytes=" + std::to_string(start + 512 * 1024) + "-" + std::to_string(end - 1));
    }

    stall = false;
    server.clear_requests();
    run_ranged_transfer(transfer_of({"/video.m4s"}));
    EXPECT_EQ(testing::read_file(target), blob);
    const auto resumed = ranges_asked("/video.m4s");
    EXPECT_EQ(std::set<std::string>(resumed.begin(), resumed.end()), expected);
    EXPECT_FALSE(fs::exists(ranges_file_for(target)));

    // Written before the system restarted, a record counts only the bytes it names as flushed.
    const std::uint64_t flushed = 5 * MiB;
    testing::write_file(target, blob.substr(0, 11 * MiB));
    testing::write_file(ranges_file_for(target),
                        Json::object({{"size", blob.size()},
                                      {"boot", "a boot before the last restart"},
                                      {"ranges", Json::array({Json::array({0, blob.size(), 11 * MiB, flushed})})}})
                            .dump());
    server.clear_requests();
    run_ranged_transfer(transfer_of({"/video.m4s"}));
    EXPECT_EQ(testing::read_file(target), blob);
    EXPECT_EQ(ranges_asked("/video.m4s").front(),
              "bytes=" + std::to_string(flushed) + "-" + std::to_string(blob.size() - 1));

    // A side file that cannot be trusted (damaged, or naming bytes beyond the file) starts over.
    for (const std::string& bad : {std::string("{\"size\": 5, \"ranges\": [[0, 9, 0, 0]]"),
                                   std::string("{\"size\": 16, \"ranges\": [[0, 16, 16, 16]]}")}) {
        testing::write_file(target, "stale");
        testing::write_file(ranges_file_for(target), bad);
        server.clear_requests();
        run_ranged_transfer(transfer_of({"/video.m4s"}));
        EXPECT_EQ(testing::read_file(target), blob) << bad;
        EXPECT_EQ(ranges_asked("/video.m4s").front(), "bytes=0-") << bad;
    }
}

// The child side of the kill test: runs one transfer as told by the environment.
TEST(RangedTransferChild, DISABLED_Run) {
    const std::string port = platform::env_or_empty("ORVANTA_CHILD_PORT");
    if (port.empty()) GTEST_SKIP() << "run by the kill test only";
    net::TestRouting routing;
    routing.connect_to = {HOST + ":443:127.0.0.1:" + port};
    routing.ca_file = platform::env_or_empty("ORVANTA_CHILD_CA");
    net::set_test_routing(routing);
    RangedTransfer transfer;
    transfer.addresses = {"https://" + HOST + "/video.m4s"};
    transfer.target = text::to_path(platform::env_or_empty("ORVANTA_CHILD_TARGET"));
    transfer.connections = 4;
    run_ranged_transfer(transfer);
}

// Killed mid-way (SIGKILL, TerminateProcess): a new run finishes from the side file with the same
// bytes as the source, asking only for what the record says is missing.
TEST_F(RangedTransferTest, AKilledProcessLeavesWhatANewRunFinishes) {
    const std::string blob = blob_of(16 * MiB);
    std::atomic<bool> slow{true};
    testing::BlobOptions options;
    options.per_request = [&](const httplib::Request&, testing::BlobOptions& chosen) {
        if (slow) chosen = paced();
    };
    server.serve_blob("/video.m4s", blob, options);
    testing::set_env("ORVANTA_CHILD_PORT", std::to_string(server.port()));
    testing::set_env("ORVANTA_CHILD_CA", text::from_path(testing::test_ca_file()));
    testing::set_env("ORVANTA_CHILD_TARGET", text::from_path(target));
    platform::ProcessOptions child;
    child.argv = {text::from_path(platform::executable_path()), "--gtest_also_run_disabled_tests",
                  "--gtest_filter=RangedTransferChild.DISABLED_Run"};
    child.output = platform::OutputMode::Discard;
    const auto process = platform::Process::start(child);
    // Killed once the record shows bytes in at least three ranges.
    const bool midway = testing::eventually([&] {
        const Json record = side_record();
        if (!record.is_object()) return false;
        int started = 0;
        for (const Json& range : record["ranges"]) started += range[2].get<std::uint64_t>() > 0 ? 1 : 0;
        return started >= 3;
    });
    process->terminate();
    process->wait();
    testing::unset_env("ORVANTA_CHILD_PORT");
    ASSERT_TRUE(midway);

    const Json record = side_record();
    std::set<std::uint64_t> expected;
    for (const Json& range : record["ranges"]) {
        const auto start = range[0].get<std::uint64_t>();
        const auto done = range[2].get<std::uint64_t>();
        if (done < range[1].get<std::uint64_t>() - start) expected.insert(start + done);
    }
    slow = false;
    server.clear_requests();
    run_ranged_transfer(transfer_of({"/video.m4s"}));
    EXPECT_EQ(testing::read_file(target), blob);
    std::set<std::uint64_t> asked;
    for (const auto& range : ranges_asked("/video.m4s")) asked.insert(range_start(range));
    EXPECT_EQ(asked, expected);
}

}  // namespace
}  // namespace orvanta

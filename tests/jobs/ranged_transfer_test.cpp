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
#include "platform/positioned_file.hpp"
#include "platform/process.hpp"
#include "support/fake_server.hpp"
#include "support/loopback_socket.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MiB = 1024 * 1024;
const std::string HOST = "upos-sz-mirror.bilivideo.com";

std::string blob_of(std::size_t size, std::uint64_t seed = 0x9e3779b97f4a7c15ULL) {
    std::string blob(size, '\0');
    std::uint64_t state = seed;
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
    // Runs the transfer until `bytes` of it are on disk and recorded, then pauses it.
    void pause_when_held(RangedTransfer transfer, std::uint64_t bytes) {
        std::atomic<bool> pause{false};
        transfer.check_stop = [&] {
            if (pause) throw JobPaused();
        };
        std::thread pauser([&] {
            testing::eventually(
                [&] { return fs::exists(ranges_file_for(target)) && fs::file_size(target) == bytes; });
            pause = true;
        });
        EXPECT_THROW(run_ranged_transfer(transfer), JobPaused);
        pauser.join();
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
    EXPECT_NE(
        std::find(ranges.begin(), ranges.end(),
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
    EXPECT_EQ(ranges_asked("/mirror.m4s"), std::vector<std::string>{"bytes=" + std::to_string(2 * second) +
                                                                    "-" + std::to_string(3 * second - 1)});

    // No address completes the range: the transfer fails with the last one's error, and what did
    // arrive of the other ranges is recorded for the next attempt.
    fs::remove(target);
    server.serve_text("/gone.m4s", 404, "gone");
    EXPECT_EQ(testing::error_message([&] {
                  run_ranged_transfer(transfer_of({"/flaky.m4s", "/gone.m4s"}));
              }),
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

// A video and its short audio of one job at the same time, sharing a budget of three connections:
// the audio has its own from the start, the video the two others, and the video takes the audio's
// once the audio is done; never more than three at once. Both keep their records when asked to.
TEST_F(RangedTransferTest, TransfersOfOneJobShareItsConnections) {
    const std::string video = blob_of(16 * MiB);
    const std::string audio = blob_of(MiB, 7);
    testing::BlobOptions options = paced();
    options.flights = std::make_shared<testing::BlobOptions::Flights>();
    server.serve_blob("/video.m4s", video, options);
    server.serve_blob("/audio.m4s", audio, options);
    const auto budget = std::make_shared<ConnectionBudget>(3);
    const fs::path audio_target = target.parent_path() / "audio.m4s.part";
    std::atomic<bool> audio_done{false};
    std::atomic<int> video_most_after_audio{0};
    RangedTransfer video_transfer = transfer_of({"/video.m4s"}, 3);
    video_transfer.budget = budget;
    video_transfer.keep_records = true;
    video_transfer.report = [&](const TransferStatus& status) {
        if (audio_done) video_most_after_audio = std::max(video_most_after_audio.load(), status.connections);
    };
    RangedTransfer audio_transfer = transfer_of({"/audio.m4s"}, 3);
    audio_transfer.target = audio_target;
    audio_transfer.budget = budget;
    std::thread beside([&] {
        run_ranged_transfer(audio_transfer);
        audio_done = true;
    });
    run_ranged_transfer(video_transfer);
    beside.join();

    EXPECT_EQ(testing::read_file(target), video);
    EXPECT_EQ(testing::read_file(audio_target), audio);
    EXPECT_EQ(ranges_asked("/audio.m4s"), std::vector<std::string>{"bytes=0-"});
    EXPECT_EQ(options.flights->most, 3);
    EXPECT_EQ(video_most_after_audio, 3);
    // The kept record names the whole video as written; the audio's went as usual.
    const Json record = side_record();
    ASSERT_TRUE(record.is_object());
    std::uint64_t written = 0;
    for (const Json& range : record["ranges"]) written += range[2].get<std::uint64_t>();
    EXPECT_EQ(written, video.size());
    EXPECT_FALSE(fs::exists(ranges_file_for(audio_target)));
    // A later run of the completed video asks for nothing.
    server.clear_requests();
    run_ranged_transfer(video_transfer);
    EXPECT_TRUE(ranges_asked("/video.m4s").empty());
    EXPECT_EQ(testing::read_file(target), video);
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
    testing::write_file(
        ranges_file_for(target),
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

// Under a speed limit every byte passes the limiter and the stream arrives whole over its four
// connections; a limit raised while they wait is what they go on with (at the first limit alone the
// stream would take ten minutes).
TEST_F(RangedTransferTest, ALimitedTransferArrivesWholeAndGoesOnAtARaisedLimit) {
    const std::string blob = blob_of(24 * MiB + 77);
    server.serve_blob("/video.m4s", blob);
    const auto limiter = std::make_shared<net::RateLimiter>();
    limiter->set_limit(40 * 1024);
    RangedTransfer transfer = transfer_of({"/video.m4s"});
    transfer.rate_limiter = limiter;
    transfer.rate_group = limiter->new_group();
    std::thread raiser([&] {
        testing::eventually([&] { return limiter->admitted() >= 64 * 1024; });
        limiter->set_limit(256 * MiB);
    });
    run_ranged_transfer(transfer);
    raiser.join();
    EXPECT_EQ(testing::read_file(target), blob);
    EXPECT_GE(limiter->admitted(), blob.size());
    EXPECT_EQ(most_connections(), 4);
}

// Connections waiting for their turn under the limit stop with the transfer: a pause comes through
// while each still waits for its first bytes (some ten minutes away), the record names the split, and
// the next run finishes the file.
TEST_F(RangedTransferTest, APauseReachesConnectionsWaitingForTheLimit) {
    const std::string blob = blob_of(8 * MiB);
    server.serve_blob("/video.m4s", blob);
    const auto limiter = std::make_shared<net::RateLimiter>();
    limiter->set_limit(100);
    RangedTransfer transfer = transfer_of({"/video.m4s"});
    transfer.rate_limiter = limiter;
    std::atomic<bool> pause{false};
    transfer.check_stop = [&] {
        if (pause) throw JobPaused();
    };
    std::thread pauser([&] {
        testing::eventually([&] { return fs::exists(ranges_file_for(target)); });
        pause = true;
    });
    EXPECT_THROW(run_ranged_transfer(transfer), JobPaused);
    pauser.join();
    EXPECT_EQ(side_record()["size"], blob.size());
    EXPECT_EQ(side_record()["ranges"].size(), 4u);
    run_ranged_transfer(transfer_of({"/video.m4s"}));
    EXPECT_EQ(testing::read_file(target), blob);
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

// What a partial file on disk was made from, and what the server holds now: every answer that shows
// another version (a whole file for a conditional range, another size, another validator) discards the
// partial once and fetches the current file; an answer that is not the part asked for is refused.
TEST_F(RangedTransferTest, APartialOfAnotherVersionIsDiscardedOnceAndWrongPartsAreRefused) {
    constexpr std::size_t SIZE = 6 * MiB;
    const std::string old_blob = blob_of(SIZE, 1);
    const std::string REFUSED = "下载地址没有按请求返回文件的指定部分。";
    enum class Disk { Fresh, Prefix, Split };
    struct Row {
        const char* label;
        Disk disk;
        Json record;  // members of the side file beside the ranges
        std::size_t size_now;
        net::Headers headers_now;
        std::function<void(testing::BlobOptions&)> serve = nullptr;
        const char* error = nullptr;  // nullptr: the transfer gives the current file
    };
    const std::string etag_v1 = "\"v1\"";
    const std::string etag_v2 = "\"v2\"";
    const std::string monday = "Mon, 01 Jan 2024 00:00:00 GMT";
    const std::string tuesday = "Tue, 02 Jan 2024 00:00:00 GMT";
    const std::vector<Row> rows = {
        {"split, same size, another ETag", Disk::Split, {{"etag", etag_v1}}, SIZE, {{"ETag", etag_v2}}},
        {"prefix, same size, no ETag, another Last-Modified",
         Disk::Prefix,
         {{"lastModified", monday}},
         SIZE,
         {{"Last-Modified", tuesday}}},
        {"prefix, a 206 naming another version",
         Disk::Prefix,
         {{"etag", etag_v1}},
         SIZE,
         {{"ETag", etag_v2}},
         [](testing::BlobOptions& o) { o.honour_if_range = false; }},
        {"split, a 206 naming another version",
         Disk::Split,
         {{"etag", etag_v1}},
         SIZE,
         {{"ETag", etag_v2}},
         [](testing::BlobOptions& o) { o.honour_if_range = false; }},
        {"split, old record without validator, total changed", Disk::Split, Json::object(), SIZE + 1000, {}},
        {"prefix, total changed", Disk::Prefix, {{"etag", etag_v1}}, SIZE - 1000, {{"ETag", etag_v1}}},
        {"prefix, 416 with another size", Disk::Prefix, Json::object(), MiB / 2, {}},
        {"prefix, absurd size in the record", Disk::Prefix, {{"size", 9999999999999999999ULL}}, SIZE, {}},
        {"prefix of another address path", Disk::Prefix, {{"path", "/old-audio.m4s"}}, SIZE, {}},
        {"fresh, 206 for another range on bytes=0-",
         Disk::Fresh,
         Json::object(),
         SIZE,
         {},
         [](testing::BlobOptions& o) { o.skew = 4096; },
         "下载地址没有按请求返回文件的指定部分。"},
        {"fresh, 206 without Content-Range",
         Disk::Fresh,
         Json::object(),
         SIZE,
         {},
         [](testing::BlobOptions& o) { o.omit_content_range = true; },
         "下载地址没有按请求返回文件的指定部分。"},
        {"prefix, 206 without Content-Range",
         Disk::Prefix,
         Json::object(),
         SIZE,
         {},
         [](testing::BlobOptions& o) { o.omit_content_range = true; },
         "下载地址没有按请求返回文件的指定部分。"},
        {"split, 206 for another range",
         Disk::Split,
         Json::object(),
         SIZE,
         {},
         [](testing::BlobOptions& o) { o.skew = 4096; },
         "下载地址没有按请求返回文件的指定部分。"},
    };
    int number = 0;
    for (const Row& row : rows) {
        const std::string path = "/row" + std::to_string(++number) + ".m4s";
        const std::string now = blob_of(row.size_now, 2);
        // Paced, so that an answer the client drops at its head sends little of its body.
        testing::BlobOptions options;
        options.piece = 64 * 1024;
        options.piece_delay = std::chrono::milliseconds(5);
        options.headers = row.headers_now;
        if (row.serve) row.serve(options);
        server.serve_blob(path, now, options);

        fs::remove(target);
        fs::remove(ranges_file_for(target));
        Json record = Json::object({{"size", SIZE}, {"boot", platform::boot_identity()}});
        if (row.disk == Disk::Prefix) {
            testing::write_file(target, old_blob.substr(0, 2 * MiB));
            record["ranges"] = Json::array({Json::array({0, SIZE, 2 * MiB, 2 * MiB})});
        } else if (row.disk == Disk::Split) {
            testing::write_file(target, old_blob);
            record["ranges"] = Json::array();
            for (std::size_t start = 0; start < SIZE; start += SIZE / 4)
                record["ranges"].push_back(Json::array({start, start + SIZE / 4, MiB / 2, MiB / 2}));
        }
        for (const auto& [key, value] : row.record.items()) {
            record[key] = value;
            if (key == "size")  // one range up to the size the record names
                record["ranges"] = Json::array({Json::array({0, value, 2 * MiB, 2 * MiB})});
        }
        if (row.disk != Disk::Fresh) testing::write_file(ranges_file_for(target), record.dump());

        server.clear_requests();
        const std::uint64_t sent_before = server.body_bytes_sent();
        const std::string error = testing::error_message([&] { run_ranged_transfer(transfer_of({path})); });
        if (row.error) {
            EXPECT_EQ(error, row.error) << row.label;
        } else {
            EXPECT_EQ(error, "") << row.label;
            EXPECT_TRUE(testing::read_file(target) == now) << row.label;
            EXPECT_FALSE(fs::exists(ranges_file_for(target))) << row.label;
        }
        // At most one new start: never a second whole file, never a loop of requests.
        EXPECT_LT(server.body_bytes_sent() - sent_before, 2 * row.size_now) << row.label;
        EXPECT_LE(server.requests().size(), 12u) << row.label;
        if (!row.headers_now.empty() && row.disk != Disk::Fresh) {
            // Every ranged request of the resumed run named the version on disk.
            const auto first = server.requests().front();
            EXPECT_EQ(first.header("If-Range"), row.record.begin().value().get<std::string>()) << row.label;
        }
    }
}

// A single connection leaves a record of the version too: a pause, then the file is replaced by
// another of exactly the held length. The resume must
// not take the old prefix for the finished new file.
TEST_F(RangedTransferTest, APausedSingleConnectionKeepsAVersionRecord) {
    const std::string first = blob_of(3 * MiB, 3);
    const std::string second = blob_of(MiB, 4);
    const std::string address = "https://www.bilibili.com/single.m4s";
    {
        testing::FakeServer original;
        original.route("www.bilibili.com");
        testing::BlobOptions options = paced();
        options.stall_after = MiB;
        options.stall_for = std::chrono::seconds(5);
        options.headers = {{"ETag", "\"first\""}};
        original.serve_blob("/single.m4s", first, options);
        RangedTransfer transfer = transfer_of({}, 1);
        transfer.addresses = {address};
        pause_when_held(transfer, MiB);
    }
    const Json record = side_record();
    EXPECT_EQ(record["etag"], "\"first\"");
    EXPECT_EQ(record["path"], "/single.m4s");
    EXPECT_EQ(record["size"], first.size());
    EXPECT_EQ(record["ranges"][0][2], MiB);

    // The same host now serves another file under the same path.
    testing::FakeServer replaced_host;
    replaced_host.route("www.bilibili.com");
    testing::BlobOptions replaced;
    replaced.headers = {{"ETag", "\"second\""}};
    replaced_host.serve_blob("/single.m4s", second, replaced);
    RangedTransfer resumed = transfer_of({}, 1);
    resumed.addresses = {address};
    run_ranged_transfer(resumed);
    EXPECT_TRUE(testing::read_file(target) == second);
    ASSERT_EQ(replaced_host.requests().size(), 1u);
    EXPECT_EQ(replaced_host.requests()[0].header("If-Range"), "\"first\"");
}

// Mirrors carry the same bytes but may tag them each their own way: a range that moves to a mirror
// continues the partial file without taking the mirror's other tag for another file.
TEST_F(RangedTransferTest, AMirrorsOwnTagDoesNotDiscardThePartial) {
    const std::string blob = blob_of(3 * MiB, 5);
    testing::BlobOptions primary = paced();
    primary.headers = {{"ETag", "\"node-a\""}};
    primary.stall_after = MiB;
    primary.stall_for = std::chrono::seconds(5);
    server.serve_blob("/video.m4s", blob, primary);
    pause_when_held(transfer_of({"/video.m4s"}, 1), MiB);

    testing::FakeServer mirror;
    mirror.route("www.bilibili.com");
    testing::BlobOptions other_tag;
    other_tag.headers = {{"ETag", "\"node-b\""}};
    mirror.serve_blob("/video.m4s", blob, other_tag);
    RangedTransfer resumed = transfer_of({}, 1);
    resumed.addresses = {"https://www.bilibili.com/video.m4s"};
    run_ranged_transfer(resumed);
    EXPECT_TRUE(testing::read_file(target) == blob);
    ASSERT_EQ(mirror.requests().size(), 1u);
    EXPECT_EQ(mirror.requests()[0].header("Range"),
              "bytes=" + std::to_string(MiB) + "-" + std::to_string(3 * MiB - 1));
    EXPECT_EQ(mirror.requests()[0].header("If-Range"), std::nullopt);
}

// The quick record can be empty after a power loss; the durable one beside it still tells where to
// continue, and what it names is all that is trusted.
TEST_F(RangedTransferTest, AnEmptyQuickRecordFallsBackToTheDurableOne) {
    const std::string blob = blob_of(3 * MiB);
    testing::BlobOptions options;
    options.headers = {{"ETag", "\"v1\""}};
    server.serve_blob("/video.m4s", blob, options);
    testing::write_file(target, blob.substr(0, 2 * MiB));
    testing::write_file(ranges_file_for(target), "");
    testing::write_file(durable_ranges_file_for(target),
                        Json::object({{"size", blob.size()},
                                      {"boot", "a boot before the power loss"},
                                      {"ranges", Json::array({Json::array({0, blob.size(), 2 * MiB, MiB})})},
                                      {"etag", "\"v1\""},
                                      {"path", "/video.m4s"}})
                            .dump());
    run_ranged_transfer(transfer_of({"/video.m4s"}));
    EXPECT_EQ(testing::read_file(target), blob);
    EXPECT_EQ(ranges_asked("/video.m4s"), std::vector<std::string>{"bytes=" + std::to_string(MiB) + "-" +
                                                                   std::to_string(blob.size() - 1)});
    EXPECT_FALSE(fs::exists(ranges_file_for(target)));
    EXPECT_FALSE(fs::exists(durable_ranges_file_for(target)));
}

// One connection that never split: a dropped connection is asked again on the same address (the next
// address may be another file); a body that ends early without a length is not the whole file when the
// record knows the size.
TEST_F(RangedTransferTest, ADroppedSingleConnectionIsRetriedOnItsOwnAddress) {
    const std::string blob = blob_of(2 * MiB, 5);
    std::atomic<int> answers{0};
    testing::BlobOptions cut_once;
    cut_once.per_request = [&](const httplib::Request&, testing::BlobOptions& chosen) {
        if (answers++ == 0) chosen.cut_after = MiB / 2;
    };
    server.serve_blob("/clean.m4s", blob, cut_once);
    server.serve_blob("/marked.m4s", blob_of(2 * MiB, 6));
    run_ranged_transfer(transfer_of({"/clean.m4s", "/marked.m4s"}, 1));
    EXPECT_TRUE(testing::read_file(target) == blob);
    EXPECT_TRUE(ranges_asked("/marked.m4s").empty());

    // A plain HTTP server that answers 200 without a length and closes early the first time.
    int port = 0;
    const testing::sockets::Socket listener = testing::sockets::listen_loopback(4, port);
    ASSERT_NE(listener, testing::sockets::NONE);
    std::atomic<int> served{0};
    std::thread peer([&] {
        for (int i = 0; i < 2; ++i) {
            const auto client = testing::sockets::accept_within(listener, std::chrono::seconds(10));
            if (client == testing::sockets::NONE) return;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const long n = testing::sockets::receive_some(client, buffer, sizeof buffer);
                if (n <= 0) break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string answer = "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nConnection: close\r\n\r\n" +
                                       (i == 0 ? blob.substr(0, MiB) : blob);
            testing::sockets::send_all(client, answer.data(), answer.size());
            testing::sockets::close(client);
            ++served;
        }
    });
    testing::write_file(target, blob.substr(0, MiB / 2));
    testing::write_file(ranges_file_for(target),
                        Json::object({{"size", blob.size()},
                                      {"boot", platform::boot_identity()},
                                      {"ranges", Json::array({Json::array({0, blob.size(), MiB / 2, 0})})},
                                      {"etag", "\"v1\""}})
                            .dump());
    RangedTransfer plain = transfer_of({}, 1);
    plain.addresses = {"http://127.0.0.1:" + std::to_string(port) + "/video.m4s"};
    const std::string error = testing::error_message([&] { run_ranged_transfer(plain); });
    peer.join();
    testing::sockets::close(listener);
    EXPECT_EQ(error, "");
    EXPECT_EQ(served, 2);
    EXPECT_TRUE(testing::read_file(target) == blob);
}

}  // namespace
}  // namespace orvanta

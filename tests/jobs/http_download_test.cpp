#include <algorithm>
#include <atomic>
#include <filesystem>
#include <tuple>

#include "jobs/job_fixture.hpp"
#include "support/fake_server.hpp"
#include "engines/wbi.hpp"
#include "support/publish.hpp"
#include "util/errors.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::JobTest;
using testing::JsonJobs;

constexpr std::size_t MiB = 1024 * 1024;

std::string blob_of(std::size_t size) {
    std::string blob(size, '\0');
    for (std::size_t i = 0; i < size; ++i) blob[i] = static_cast<char>((i * 131) % 251);
    return blob;
}

// Media hosts answering like a CDN: ranges, stalls, cuts and refusals on demand.
class HttpDownload : public JobTest {
  protected:
    void SetUp() override {
        JobTest::SetUp();
        for (const char* host : {"upos-sz-mirror.bilivideo.com", "www.bilibili.com", "www.douyin.com"})
            server.route(host);
        testing::write_file(paths().history_file, Json::array({Json::object({{"id", id},
                                                                             {"platform", "bilibili"},
                                                                             {"state", "paused"},
                                                                             {"progress", 0},
                                                                             {"created", 1.0}})})
                                                      .dump());
        make_manager();
        fs::create_directories(manager->job_temp_dir(id));
    }
    std::string url(const std::string& path) { return "https://upos-sz-mirror.bilivideo.com" + path; }
    fs::path part() { return manager->job_temp_dir(id) / "video.m4s.part"; }
    fs::path transfer(const std::vector<std::string>& urls, double from = 2, double to = 66) {
        return manager->_download_http_component(id, urls, part(), {{"User-Agent", "UA"}}, "下载视频", from,
                                                 to);
    }
    std::vector<std::string> ranges_received() {
        std::vector<std::string> ranges;
        for (const auto& request : server.requests()) ranges.push_back(request.header("Range").value_or(""));
        return ranges;
    }

    const std::string id = "feedfacefeedfacefeedfacefeedface";
    testing::FakeServer server;
};

// A partial file of a single connection (no side file) continues from its end; the rest of the
// stream is then split among four connections.
TEST_F(HttpDownload, ResumesAPartialFileWhenTheServerAgrees) {
    const std::string blob = blob_of(20 * MiB);
    testing::BlobOptions slow;
    slow.stall_after = MiB;  // every answer's first block arrives, then the server pauses
    slow.stall_for = std::chrono::milliseconds(1500);
    server.serve_blob("/video.m4s", blob, slow);
    testing::write_file(part(), blob.substr(0, 5 * MiB));

    std::thread watcher;
    Json during;
    watcher = std::thread([&] {
        testing::eventually(
            [&] { return json::as_integer(json::get(job(id), "downloaded")) >= static_cast<long>(9 * MiB); });
        during = job(id);
    });
    transfer({url("/video.m4s")});
    watcher.join();
    EXPECT_EQ(testing::read_file(part()), blob);
    EXPECT_FALSE(fs::exists(part().string() + ".ranges"));
    std::vector<std::string> ranges = ranges_received();
    std::sort(ranges.begin() + 1, ranges.end());
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=5242880-", "bytes=13107200-17039359",
                                                "bytes=17039360-20971519", "bytes=9175040-13107199"}));
    EXPECT_EQ(during["downloaded"], 9 * MiB);  // the prefix and the first block of each connection
    EXPECT_EQ(during["total"], 20 * MiB);
    EXPECT_NEAR(during["progress"].get<double>(), 2 + 64 * (9.0 / 20), 1e-9);
    EXPECT_EQ(during["phase"], "下载视频");
    EXPECT_TRUE(during["eta"].is_number_integer());
    const Json after = job(id);
    EXPECT_EQ(after["progress"], 66.0);
    EXPECT_EQ(after["speed"], 0);
    EXPECT_TRUE(after["eta"].is_null());

    // With "downloadConnections" at 1 the rest comes over the first connection alone.
    settings.set_download_connections(1);
    testing::write_file(part(), blob.substr(0, 5 * MiB));
    server.clear_requests();
    transfer({url("/video.m4s")});
    EXPECT_EQ(testing::read_file(part()), blob);
    EXPECT_EQ(ranges_received(), std::vector<std::string>{"bytes=5242880-"});
}

TEST_F(HttpDownload, AnIgnoredRangeRestartsAndAMissingLengthLeavesTheTotalUnknown) {
    const std::string blob = blob_of(3 * MiB);
    testing::BlobOptions ignore;
    ignore.honour_range = false;
    server.serve_blob("/full.m4s", blob, ignore);
    testing::write_file(part(), "stale bytes of another stream");
    transfer({url("/full.m4s")});
    EXPECT_EQ(testing::read_file(part()), blob);
    EXPECT_EQ(job(id)["total"], 3 * MiB);

    fs::remove(part());
    manager->_update(id, {.downloaded = 0, .total = 0});
    testing::BlobOptions chunked;
    chunked.content_length = false;
    chunked.honour_range = false;
    chunked.stall_after = MiB + 1;
    chunked.stall_for = std::chrono::milliseconds(1500);
    server.serve_blob("/chunked.m4s", blob, chunked);
    Json during;
    std::thread watcher([&] {
        testing::eventually(
            [&] { return json::as_integer(json::get(job(id), "downloaded")) >= static_cast<long>(MiB); });
        during = job(id);
    });
    transfer({url("/chunked.m4s")}, 66, 88);
    watcher.join();
    EXPECT_EQ(during["total"], 0);
    EXPECT_EQ(during["progress"], 66.0);
    EXPECT_TRUE(during["eta"].is_null());
    EXPECT_EQ(testing::read_file(part()), blob);
}

TEST_F(HttpDownload, AddressesAreTriedInTurnContinuingThePartialFile) {
    const std::string blob = blob_of(2 * MiB + 5);
    testing::BlobOptions cut;
    std::atomic<int> answers{0};
    cut.per_request = [&](const httplib::Request&, testing::BlobOptions& chosen) {
        if (answers++ == 0)
            chosen.cut_after = MiB + 1000;  // every byte before the drop lands on disk
        else
            chosen.status = 503;
    };
    server.serve_blob("/cut.m4s", blob, cut);
    server.serve_text("/gone.m4s", 404, "gone");
    server.serve_blob("/good.m4s", blob);
    transfer({url("/cut.m4s"), url("/gone.m4s"), url("/good.m4s")});
    EXPECT_EQ(testing::read_file(part()), blob);
    // The first answer named the size: later requests ask for exactly the rest, on the same address
    // until it has failed three times in a row, then on the next ones.
    const std::string rest = "bytes=1049576-2097156";
    EXPECT_EQ(ranges_received(), (std::vector<std::string>{"bytes=0-", rest, rest, rest, rest}));

    // Already complete: a 206 without body succeeds, and so does a 416 that names exactly the size
    // we hold; a 416 naming another size shows another file: the partial goes and the file is asked
    // for anew, once.
    server.serve_blob("/done.m4s", blob);
    EXPECT_NO_THROW(transfer({url("/done.m4s")}));
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=2097157-");
    EXPECT_EQ(testing::read_file(part()), blob);
    testing::BlobOptions empty_tail;
    empty_tail.empty_partial_at_end = true;
    server.serve_blob("/complete.m4s", blob, empty_tail);
    EXPECT_NO_THROW(transfer({url("/complete.m4s")}));
    EXPECT_EQ(testing::read_file(part()), blob);
    testing::BlobOptions refuse;
    refuse.status = 416;
    server.serve_blob("/refused.m4s", blob + "more", refuse);  // a size other than the one we hold
    server.clear_requests();
    EXPECT_EQ(testing::error_message([&] { transfer({url("/refused.m4s")}); }),
              "HTTP Error 416: Range Not Satisfiable");
    EXPECT_EQ(ranges_received(), (std::vector<std::string>{"bytes=2097157-", "bytes=0-"}));

    EXPECT_EQ(testing::error_message([&] { transfer({}); }), "没有可用的下载地址。");
    fs::remove(part());
    server.serve_blob("/empty.m4s", "");
    EXPECT_EQ(testing::error_message([&] {
                  transfer({url("/gone.m4s"), url("/empty.m4s")});
              }),
              "下载结果为空。");
}

#ifndef _WIN32
// A disk that fills up mid-transfer fails the attempt with the system's own reason, which is what
// lets the job say that the disk is full.
TEST_F(HttpDownload, AWriteFailureCarriesTheSystemsReason) {
    server.serve_blob("/video.m4s", blob_of(3 * MiB));
    std::string message;
    {
        testing::FileSizeLimit full(MiB / 2);
        message = testing::error_message([&] { transfer({url("/video.m4s")}); });
    }
    EXPECT_NE(message.find("cannot write file: " + std::make_error_code(std::errc::file_too_large).message()),
              std::string::npos)
        << message;
}
#endif

TEST_F(HttpDownload, DouyinFileWithItsOwnScaleAndHeaders) {
    const std::string blob = blob_of(MiB / 2);
    server.serve_blob("/aweme/v1/play/", blob);
    const fs::path temp = manager->job_temp_dir(id);
    EXPECT_EQ(testing::error_message([&] { manager->_download_direct(id, {}, temp); }),
              "抖音没有返回可用的无水印地址。");
    const fs::path result = manager->_download_direct(
        id, {"https://www.douyin.com/missing", "https://www.douyin.com/aweme/v1/play/?video_id=1"}, temp);
    EXPECT_EQ(result, temp / "source.mp4");
    EXPECT_EQ(testing::read_file(result), blob);
    EXPECT_FALSE(fs::exists(temp / "source.mp4.part"));
    EXPECT_EQ(job(id)["progress"], 98);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Referer"), "https://www.douyin.com/");
    EXPECT_FALSE(requests[1].header("Cookie"));
}

// Douyin's two addresses are two different files: a partial file continues only on the address it
// came from, anything else starts over.
TEST_F(HttpDownload, DouyinFallbackNeverSplicesTwoFiles) {
    const std::string clean = blob_of(2 * MiB + 5);
    std::string marked = clean;
    std::reverse(marked.begin(), marked.end());
    // While broken, the first answer drops after part of the file (every byte before the drop lands
    // on disk) and the later ones fail.
    std::atomic<bool> broken{true};
    std::atomic<int> answers{0};
    testing::BlobOptions cut;
    cut.per_request = [&](const httplib::Request&, testing::BlobOptions& chosen) {
        if (!broken) return;
        if (answers++ == 0)
            chosen.cut_after = MiB + 1000;
        else
            chosen.status = 503;
    };
    server.serve_blob("/aweme/v1/play/", clean, cut);
    server.serve_blob("/aweme/v1/playwm/", marked);
    const std::string play = "https://www.douyin.com/aweme/v1/play/?video_id=1";
    const std::string playwm = "https://www.douyin.com/aweme/v1/playwm/?video_id=1";
    const fs::path temp = manager->job_temp_dir(id);
    const auto ranges = [&] {
        std::vector<std::string> sent = ranges_received();
        server.clear_requests();
        answers = 0;
        return sent;
    };
    const std::string rest = "bytes=1049576-2097156";

    // Broken on the first address (after its retries), complete on the second: the second file whole.
    EXPECT_EQ(testing::read_file(manager->_download_direct(id, {play, playwm}, temp)), marked);
    EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes=0-", rest, rest, "bytes=0-"}));

    // The same address continues its own partial file, also in a later run.
    fs::remove(temp / "source.mp4");
    EXPECT_FALSE(testing::error_message([&] { manager->_download_direct(id, {play}, temp); }).empty());
    EXPECT_EQ(fs::file_size(temp / "source.mp4.part"), MiB + 1000);
    broken = false;
    EXPECT_EQ(testing::read_file(manager->_download_direct(id, {play}, temp)), clean);
    EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes=0-", rest, rest, rest}));

    // A later run that only has the other address (a fresh parse) starts over too.
    broken = true;
    fs::remove(temp / "source.mp4");
    EXPECT_FALSE(testing::error_message([&] { manager->_download_direct(id, {play}, temp); }).empty());
    EXPECT_EQ(testing::read_file(manager->_download_direct(id, {playwm}, temp)), marked);
    EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes=0-", rest, rest, "bytes=0-"}));
}

// Two stop requests reach a worker that is held in a stalled transfer: whatever their order, the
// stronger one decides how the run ends.
TEST_F(HttpDownload, ALaterPauseNeverWeakensAPendingCancelOrDelete) {
    settings.set_download_dir("douyin", text::from_path(downloads));
    testing::BlobOptions slow;
    slow.stall_after = MiB + 1;  // the first block arrives, then the server pauses
    slow.stall_for = std::chrono::milliseconds(1500);
    server.serve_blob("/aweme/v1/play/", blob_of(3 * MiB), slow);
    const Json info = Json::object({{"id", "73"},
                                    {"title", "抖音"},
                                    {"webpage_url", "https://www.douyin.com/video/73"},
                                    {"height", 720},
                                    {"direct_urls", Json::array({"https://www.douyin.com/aweme/v1/play/"})}});
    const Json result = testing::publish(parser, "douyin", info, "direct");
    struct Case {
        const char* first;
        const char* second;
        const char* end;  // final state, or "" when the record is gone
    };
    for (const Case& c : {Case{"cancel", "pause", "cancelled"}, Case{"delete", "pause", ""},
                          Case{"pause", "cancel", "cancelled"}}) {
        const std::string label = std::string(c.first) + "+" + c.second;
        const std::string job_id = manager->start(request_for(result, "v0", ""))["job"]["id"];
        ASSERT_TRUE(testing::eventually([&] {
            return json::as_integer(json::get(job(job_id), "downloaded")) >= static_cast<long>(MiB);
        })) << label;
        manager->control(c.first, job_id);
        manager->control(c.second, job_id);
        if (*c.end) {
            ASSERT_TRUE(reaches(job_id, c.end)) << label;
        } else {
            ASSERT_TRUE(testing::eventually([&] { return job(job_id).is_null(); })) << label;
        }
        EXPECT_TRUE(testing::eventually([&] { return !fs::exists(manager->job_temp_dir(job_id)); })) << label;
    }
}

// A slow Douyin download: the record moves long before the first MiB is complete, and a pause while
// the server has gone quiet takes effect at once with every byte the server sent on disk; the resume
// asks for exactly the next byte.
TEST_F(HttpDownload, ASlowBodyShowsProgressAndAPauseKeepsEveryReceivedByte) {
    settings.set_download_dir("douyin", text::from_path(downloads));
    constexpr std::size_t stall = 300 * 1024 + 123;  // inside the first block
    testing::BlobOptions slow;
    slow.piece = 8 * 1024;
    slow.piece_delay = std::chrono::milliseconds(40);  // about 200 KiB/s
    slow.stall_after = stall;                          // then silence for a minute
    server.serve_blob("/aweme/v1/play/", blob_of(2 * MiB), slow);
    const Json info = Json::object({{"id", "74"},
                                    {"title", "慢速"},
                                    {"webpage_url", "https://www.douyin.com/video/74"},
                                    {"direct_urls", Json::array({"https://www.douyin.com/aweme/v1/play/"})}});
    const std::string job_id = manager->start(
        request_for(testing::publish(parser, "douyin", info, "direct"), "v0", ""))["job"]["id"];

    std::vector<long> seen;  // the distinct figures the record showed on the way to the stall
    ASSERT_TRUE(testing::eventually([&] {
        const long downloaded = json::as_integer(json::get(job(job_id), "downloaded"));
        if (downloaded > 0 && (seen.empty() || seen.back() != downloaded)) seen.push_back(downloaded);
        return downloaded == static_cast<long>(stall);
    }));
    EXPECT_GE(seen.size(), 2u);
    const Json running = job(job_id);
    EXPECT_EQ(running["phase"], "下载中");
    EXPECT_EQ(running["total"], 2 * MiB);
    EXPECT_NEAR(running["progress"].get<double>(), std::max(2.0, 94.0 * stall / (2.0 * MiB)), 1e-9);

    manager->control("pause", job_id);
    ASSERT_TRUE(reaches(job_id, "paused"));
    const fs::path partial = manager->job_temp_dir(job_id) / "source.mp4.part";
    EXPECT_EQ(fs::file_size(partial), stall);
    EXPECT_EQ(server.body_bytes_sent(), stall);
    EXPECT_EQ(testing::read_file(partial), blob_of(2 * MiB).substr(0, stall));

    manager->control("resume", job_id);
    ASSERT_TRUE(testing::eventually([&] { return server.requests().size() == 2; }));
    EXPECT_EQ(ranges_received(),
              (std::vector<std::string>{
                  "bytes=0-", "bytes=" + std::to_string(stall) + "-" + std::to_string(2 * MiB - 1)}));
    manager->control("cancel", job_id);
    ASSERT_TRUE(reaches(job_id, "cancelled"));
}

// A Bilibili job end to end: DASH streams from the media host over several connections, a pause
// mid-transfer, a resume that continues every range, and the real FFmpeg merging the streams.
class BilibiliJob : public HttpDownload {
  protected:
    void SetUp() override {
        ORVANTA_SKIP_ON_WINDOWS("the media are made and checked with the build machine's FFmpeg");
        HttpDownload::SetUp();
        const fs::path media = testing::make_temp_dir("media");
        ASSERT_EQ(std::system(
                      ("ffmpeg -v error -y -f lavfi -i 'color=c=gray:s=320x240:r=25,noise=alls=60:allf=t+u' "
                       "-t 3 -c:v libx264 -preset ultrafast -g 25 -b:v 10M -pix_fmt yuv420p -an '" +
                       (media / "v.mp4").string() + "'")
                          .c_str()),
                  0);
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3 -c:a aac '" +
                               (media / "a.m4a").string() + "'")
                                  .c_str()),
                  0);
        video = testing::read_file(media / "v.mp4");
        audio = testing::read_file(media / "a.m4a");
        ASSERT_GT(video.size(), 2 * MiB);
        fs::remove(paths().ffmpeg);
        // A copy, never a link: a later write to the tool (a fake put in its place) must not reach the
        // system's program.
        fs::copy_file("/usr/bin/ffmpeg", paths().ffmpeg);
        settings.set_download_dir("bilibili", text::from_path(downloads));
    }
    Json publish(const std::string& video_path, const std::string& audio_path) {
        return testing::publish(parser, "bilibili", description(video_path, audio_path), "bilibili-api");
    }
    Json description(const std::string& video_path, const std::string& audio_path) {
        Json info = Json::object({{"id", "BV1xK4y1C7aT"},
                                  {"title", "合并测试"},
                                  {"webpage_url", "https://www.bilibili.com/video/BV1xK4y1C7aT"}});
        info["formats"] = Json::array({Json::object({{"format_id", "video-80-0"},
                                                     {"format_note", "1080P"},
                                                     {"height", 240},
                                                     {"width", 320},
                                                     {"vcodec", "avc1.640032"},
                                                     {"acodec", "none"},
                                                     {"ext", "mp4"},
                                                     {"tbr", 10000.0},
                                                     {"direct_urls", Json::array({url(video_path)})}}),
                                       Json::object({{"format_id", "audio-30280-0"},
                                                     {"vcodec", "none"},
                                                     {"acodec", "mp4a.40.2"},
                                                     {"ext", "m4a"},
                                                     {"abr", 128.0},
                                                     {"direct_urls", Json::array({url(audio_path)})}})});
        return info;
    }
    std::string video;
    std::string audio;
};

TEST_F(BilibiliJob, PausedMidTransferResumedAndMergedIntoAPlayableFile) {
    settings.save_bili_auth("SESSDATA=s1");
    testing::BlobOptions slow;
    slow.stall_after = MiB + 1;
    // Long enough for the last connection to get there before the first moves on, on a busy machine
    // too; the pause ends the stall.
    slow.stall_for = std::chrono::seconds(5);
    server.serve_blob("/v.m4s", video, slow);
    server.serve_blob("/a.m4s", audio);
    const std::string job_id =
        manager->start(request_for(publish("/v.m4s", "/a.m4s"), "v0", "a0"))["job"]["id"];
    // The audio comes beside the video, not after it: it is complete while every video answer stalls
    // after its first MiB and a byte. The video (4.7 MiB) is split into four ranges of at least a MiB.
    ASSERT_TRUE(testing::eventually([&] {
        return json::as_integer(json::get(job(job_id), "downloaded")) ==
               static_cast<long>(4 * (MiB + 1) + audio.size());
    }));
    EXPECT_EQ(job(job_id)["phase"], "下载视频");
    manager->control("pause", job_id);
    ASSERT_TRUE(reaches(job_id, "paused"));
    // The side file names every range with every byte that arrived before the connections closed
    // (at least up to the stall), and those bytes are in place.
    const fs::path partial = manager->job_temp_dir(job_id) / "video.m4s.part";
    const auto record = json::parse(testing::read_file(partial.string() + ".ranges"));
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["size"], video.size());
    ASSERT_EQ((*record)["ranges"].size(), 4u);
    const std::string on_disk = testing::read_file(partial);
    std::vector<std::string> expected_resumes;
    for (const Json& range : (*record)["ranges"]) {
        const std::size_t start = range[0].get<std::size_t>();
        const std::size_t done = range[2].get<std::size_t>();
        EXPECT_GE(done, MiB + 1);
        EXPECT_EQ(on_disk.substr(start, done), video.substr(start, done));
        expected_resumes.push_back("bytes=" + std::to_string(start + done) + "-" +
                                   std::to_string(range[1].get<std::size_t>() - 1));
    }
    std::sort(expected_resumes.begin(), expected_resumes.end());
    const std::size_t before_resume = server.requests().size();

    manager->control("resume", job_id);
    ASSERT_TRUE(reaches(job_id, "done"));
    const Json done = job(job_id);
    EXPECT_EQ(done["progress"], 100);
    EXPECT_EQ(done["filename"], "合并测试-240p.mp4");
    const fs::path output = downloads / text::to_path("合并测试-240p.mp4");
    EXPECT_EQ(done["output"], text::from_path(output));
    EXPECT_TRUE(testing::eventually([&] { return !fs::exists(manager->job_temp_dir(job_id)); }));
    EXPECT_TRUE(testing::eventually([&] { return history()[0]["state"] == "done"; }));

    // Each range continued from its recorded end, with the login and the page on every connection.
    std::vector<std::string> resumed_ranges;
    const auto requests = server.requests();
    for (std::size_t i = 0; i < requests.size(); ++i)
        if (requests[i].path == "/v.m4s") {
            if (i >= before_resume) resumed_ranges.push_back(requests[i].header("Range").value_or(""));
            EXPECT_EQ(requests[i].header("Cookie"), "SESSDATA=s1");
            EXPECT_EQ(requests[i].header("Referer"), "https://www.bilibili.com/video/BV1xK4y1C7aT");
        }
    std::sort(resumed_ranges.begin(), resumed_ranges.end());
    EXPECT_EQ(resumed_ranges, expected_resumes);

    const auto probe =
        testing::run_command("ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 " +
                             testing::shell_quote(output.string()));
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.out, "h264,video\naac,audio\n");
    // Stream copy: the video bytes are in the result unchanged (no re-encoding).
    EXPECT_GT(fs::file_size(output), video.size());
}

TEST_F(BilibiliJob, MergeFailuresAndVideoOnlyJobs) {
    server.serve_blob("/v.m4s", video);
    server.serve_blob("/a.m4s", audio);
    const std::string alone = manager->start(request_for(publish("/v.m4s", "/a.m4s"), "v0", ""))["job"]["id"];
    ASSERT_TRUE(reaches(alone, "done"));
    const auto probe = testing::run_command("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " +
                                            testing::shell_quote(job(alone)["output"].get<std::string>()));
    EXPECT_EQ(probe.out, "video\n");

    fs::remove(paths().ffmpeg);
    testing::write_script(paths().ffmpeg, "#!/bin/sh\nexit 1\n");
    const std::string silent =
        manager->start(request_for(publish("/v.m4s", "/a.m4s"), "v0", "a0"))["job"]["id"];
    ASSERT_TRUE(reaches(silent, "error"));
    EXPECT_EQ(job(silent)["error"], "音视频合并失败。");
    EXPECT_TRUE(fs::exists(manager->job_temp_dir(silent) / "video.m4s.part"));  // kept for a retry

    testing::write_script(paths().ffmpeg,
                          "#!/bin/sh\necho 'Invalid data found when processing input' >&2\nexit 1\n");
    manager->control("retry", silent);
    ASSERT_TRUE(reaches(silent, "error"));
    EXPECT_EQ(job(silent)["error"], "Invalid data found when processing input\n");
}

// What a download keeps besides the picture, from the platform's answers as they come: two subtitle
// tracks made by people (the machine one is not asked for), the danmaku, the cover and the tags; and
// the sound alone with its cover. A part the platform refuses leaves the download done and says so.
TEST_F(BilibiliJob, KeepsSubtitlesDanmakuCoverAndTagsOrTheSoundAlone) {
    wbi_key_cache().forget();
    const std::vector<std::string> hosts = {"api.bilibili.com", "aisubtitle.hdslb.com", "i0.hdslb.com"};
    testing::FakeServer site{testing::Scheme::Https, hosts};
    for (const std::string& host : hosts) site.route(host);
    Json player = Json::parse(testing::read_file(testing::sample("bilibili-player-v2.json")));
    Json& tracks = player["data"]["subtitle"]["subtitles"];
    Json english = tracks[0];
    english["lan"] = "en-US";
    english["lan_doc"] = "English";
    english["subtitle_url"] = "//aisubtitle.hdslb.com/bfs/subtitle/en.json?auth_key=1";
    tracks.insert(tracks.begin() + 1, english);
    std::atomic<bool> refuse_player{false};
    site.server().Get("/x/web-interface/nav", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(testing::read_file(testing::sample("bilibili-nav-logged-out-wbi.json")),
                             "application/json");
    });
    site.server().Get("/x/player/wbi/v2", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(refuse_player ? R"({"code": -400, "message": "请求错误"})" : player.dump(),
                             "application/json");
    });
    site.serve_text("/bfs/subtitle/.*", 200, testing::read_file(testing::sample("bilibili-subtitle-body.json")));
    site.serve_text("/x/v1/dm/list.so", 200, testing::read_file(testing::sample("bilibili-danmaku.xml")));
    const fs::path cover = testing::make_temp_dir("cover") / "c.jpg";
    ASSERT_EQ(testing::run_command("ffmpeg -v error -y -f lavfi -i testsrc=s=64x48 -frames:v 1 " +
                                   testing::shell_quote(cover.string()))
                  .status,
              0);
    site.serve_blob("/bfs/archive/c.jpg", testing::read_file(cover));
    server.serve_blob("/v.m4s", video);
    server.serve_blob("/a.m4s", audio);

    // The view's numbers of the video and its part, which a description written as JSON does not carry.
    MediaInfo info = from_json<MediaInfo>(description("/v.m4s", "/a.m4s"));
    info.title = "附加内容";
    info.uploader = "示例UP主";
    info.timestamp = 1577808000;
    info.thumbnail = "http://i0.hdslb.com/bfs/archive/c.jpg";
    info.aid = 80433022;
    info.cid = 137649199;
    const auto start = [&](const DownloadExtras& extras) {
        Json request = request_for(to_json(parser._publish(Platform::bilibili, info, Strategy::bilibili_api)));
        request["extras"] = to_json(extras);
        const std::string job_id = manager->start(request)["job"]["id"];
        EXPECT_TRUE(reaches(job_id, "done")) << json::text_of(job(job_id), "error");
        return job(job_id);
    };
    const auto probe = [](const std::string& file) {
        return testing::run_command(
                   "ffprobe -v error -show_entries "
                   "stream=codec_type,codec_name:stream_tags=language:stream_disposition=attached_pic:"
                   "format_tags=title,artist,date -of compact=p=0:nk=1 " +
                   testing::shell_quote(file))
            .out;
    };

    DownloadExtras everything{.subtitles = {.wanted = true},
                              .danmaku_ass = true,
                              .danmaku_xml = true,
                              .tags = true,
                              .cover_file = true,
                              .nfo = true};
    const Json done = start(everything);
    EXPECT_EQ(done["phase"], "下载完成");
    EXPECT_EQ(done["extras"], to_json(everything));
    EXPECT_EQ(probe(done["output"]),
              "h264|video|0|und\naac|audio|0|und\nmov_text|subtitle|0|chi\nmov_text|subtitle|0|eng\n"
              "mjpeg|video|1\n附加内容|示例UP主|2020-01-01\n");
    for (const char* suffix : {".zh-CN.srt", ".en-US.srt", ".danmaku.ass", ".danmaku.xml", ".jpg", ".nfo"})
        EXPECT_TRUE(fs::exists(downloads / text::to_path(std::string("附加内容-240p") + suffix))) << suffix;
    EXPECT_EQ(testing::read_file(downloads / text::to_path("附加内容-240p.danmaku.xml")),
              testing::read_file(testing::sample("bilibili-danmaku.xml")));
    EXPECT_EQ(testing::read_file(downloads / text::to_path("附加内容-240p.jpg")), testing::read_file(cover));
    // Nothing of the job is left behind in its folder.
    EXPECT_TRUE(testing::eventually([&] { return !fs::exists(manager->job_temp_dir(done["id"])); }));

    const Json sound = start({.tags = true, .audio_only = AudioOnly::m4a});
    EXPECT_EQ(text::from_path(text::to_path(sound["filename"].get<std::string>()).extension()), ".m4a");
    EXPECT_EQ(probe(sound["output"]), "aac|audio|0|und\nmjpeg|video|1\n附加内容|示例UP主|2020-01-01\n");

    refuse_player = true;
    const Json refused = start({.subtitles = {.wanted = true}, .danmaku_ass = true});
    EXPECT_EQ(refused["phase"], "下载完成（字幕未能获取）");
    EXPECT_EQ(probe(refused["output"]), "h264|video|0|und\naac|audio|0|und\n\n");  // no tags asked
}

// A job for a segment ("--start 1 --end 2"): the finished file is that second of the video, cut from
// the streams without re-encoding, for Bilibili's merge and for Douyin's single file alike.
TEST_F(BilibiliJob, ASegmentJobGivesOnlyTheSegment) {
    settings.set_download_dir("douyin", text::from_path(downloads));
    server.serve_blob("/v.m4s", video);
    server.serve_blob("/a.m4s", audio);
    server.serve_blob("/aweme/v1/play/", video);
    const Json douyin = testing::publish(
        parser, "douyin",
        Json::object({{"id", "75"},
                      {"title", "片段"},
                      {"webpage_url", "https://www.douyin.com/video/75"},
                      {"height", 240},
                      {"direct_urls", Json::array({"https://www.douyin.com/aweme/v1/play/"})}}),
        "direct");
    for (const auto& [label, result, audio_key] :
         {std::tuple{"bilibili", publish("/v.m4s", "/a.m4s"), "a0"}, std::tuple{"douyin", douyin, ""}}) {
        Json request = request_for(result, "v0", audio_key);
        request["sourceStart"] = 1;
        request["sourceEnd"] = 2;
        const std::string job_id = manager->start(request)["job"]["id"];
        ASSERT_TRUE(reaches(job_id, "done")) << label << json::text_of(job(job_id), "error");
        const auto probe =
            testing::run_command("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                 testing::shell_quote(job(job_id)["output"].get<std::string>()));
        ASSERT_EQ(probe.status, 0) << label;
        const double seconds = std::stod(probe.out);
        EXPECT_GT(seconds, 0.8) << label;
        EXPECT_LT(seconds, 1.6) << label;  // not the whole three seconds
    }
}

TEST_F(JobTest, ARestartTurnsActiveJobsIntoInterruptedOnesThatRetryThroughTheirPage) {
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"hang_after", 9}}));
    make_manager();
    const std::string id = manager->start(request_for(publish_youtube(), "v3", "a1"))["job"]["id"];
    ASSERT_TRUE(reaches(id, "running"));
    // The program ends without an orderly shutdown: the next run (no cached parse results) reads
    // what the first wrote.
    ParserService fresh_parser(settings);
    JsonJobs restarted(settings, fresh_parser);
    const Json interrupted = restarted.list()["jobs"][0];
    EXPECT_EQ(interrupted["state"], "error");
    EXPECT_EQ(interrupted["phase"], "已中断");
    EXPECT_EQ(interrupted["error"], "软件上次关闭时任务尚未完成，可点击重试。");
    manager->shutdown();
    ASSERT_TRUE(manager->wait_for_workers(std::chrono::seconds(20)));

    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}}));
    restarted.control("retry", id);
    ASSERT_TRUE(
        testing::eventually([&] { return json::text_of(restarted.list()["jobs"][0], "state") == "done"; }));
    const auto calls = testing::fake_ytdlp_calls();
    EXPECT_NE(std::find(calls[calls.size() - 2].begin(), calls[calls.size() - 2].end(), "--dump-single-json"),
              calls[calls.size() - 2].end());
    ASSERT_TRUE(restarted.wait_for_workers(std::chrono::seconds(20)));
}

}  // namespace
}  // namespace orvanta

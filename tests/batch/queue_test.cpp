// Batch defaults and queuing: the default request of a parse result, its quality text, and one
// result per item when queuing with a real download manager (fake downloader, sandboxed history).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "batch/batch.hpp"
#include "jobs/job_fixture.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::JsonJobs;

Json video_option(const std::string& key, const std::string& quality, bool has_audio) {
    return Json::object({{"key", key}, {"quality", quality}, {"height", 1080}, {"hasAudio", has_audio}});
}

Json audio_option(const std::string& key) {
    return Json::object({{"key", key}, {"quality", "128K"}});
}

// A ParseResult with the given lists; defaults as _publish makes them unless given.
Json parse_result(const std::string& platform, const Json& videos, const Json& audios,
                  Json defaults = nullptr) {
    if (defaults.is_null()) {
        const bool needs_audio = !videos.empty() && !videos[0].value("hasAudio", false) && !audios.empty();
        defaults = Json::object({{"videoKey", videos.empty() ? "" : videos[0]["key"].get<std::string>()},
                                 {"audioKey", needs_audio ? "a0" : ""},
                                 {"container", "mp4"}});
    }
    return Json::object({{"ok", true},
                         {"platform", platform},
                         {"token", "0123456789abcdef0123456789abcdef"},
                         {"video", Json::object({{"title", "t"}})},
                         {"streams", Json::object({{"video", videos}, {"audio", audios}})},
                         {"defaults", defaults}});
}

// The batch functions as these tests drive them: parse results, requests and summaries as JSON; a
// parse result names its platform, which must be one this version knows.
Json default_download_payload(const std::string& platform, const Json& parsed,
                              std::string_view container = "mp4") {
    return to_json(
        default_download_request(platform_of(platform), from_json<ParseResult>(parsed), container));
}

std::string default_quality(const Json& parsed) {
    platform_of(json::text_of(parsed, "platform"));
    return default_quality(from_json<ParseResult>(parsed));
}

Json queue_batch_downloads(JsonJobs& jobs, const std::string& platform, const Json& items,
                           std::string_view container) {
    std::vector<std::pair<std::string, ParseResult>> parsed;
    for (const auto& [id, item] : items.items()) parsed.emplace_back(id, from_json<ParseResult>(item));
    return to_json(queue_batch_downloads(jobs.manager, platform_of(platform), parsed, container));
}

TEST(BatchDefaults, RequestPerPlatformAndContainer) {
    const Json video_only =
        Json::array({video_option("v0", "1080p", false), video_option("v1", "720p", true)});
    const Json muxed = Json::array({video_option("v0", "1080p", true), video_option("v1", "720p", false)});
    const Json audios = Json::array({audio_option("a0"), audio_option("a1")});
    struct Case {
        const char* name;
        std::string platform;
        Json parsed;
        std::string container;
        std::string video_key, audio_key, expected_container;
    };
    const Case cases[] = {
        {"youtube defaults, MKV", "youtube", parse_result("youtube", video_only, audios), "MKV", "v0", "a0",
         "mkv"},
        {"youtube webm", "youtube", parse_result("youtube", video_only, audios), "webm", "v0", "a0", "mp4"},
        {"youtube empty container", "youtube", parse_result("youtube", video_only, audios), "", "v0", "a0",
         "mp4"},
        {"bilibili mkv", "bilibili", parse_result("bilibili", video_only, audios), "mkv", "v0", "a0", "mp4"},
        {"douyin never carries audio", "douyin", parse_result("douyin", video_only, audios), "mkv", "v0", "",
         "mp4"},
        {"video with its own audio", "youtube", parse_result("youtube", muxed, audios), "mp4", "v0", "",
         "mp4"},
        {"no audio offered", "bilibili", parse_result("bilibili", video_only, Json::array()), "mp4", "v0", "",
         "mp4"},
        {"default keys honoured", "youtube",
         parse_result("youtube", muxed, audios, {{"videoKey", "v1"}, {"audioKey", "a1"}}), "mp4", "v1", "a1",
         "mp4"},
        // The chosen video lacks audio although the defaults name none: the first audio option.
        {"video-only default without audio key", "youtube",
         parse_result("youtube", muxed, audios, {{"videoKey", "v1"}, {"audioKey", ""}}), "mp4", "v1", "a0",
         "mp4"},
        {"unknown default keys", "youtube",
         parse_result("youtube", video_only, audios, {{"videoKey", "v9"}, {"audioKey", "a9"}}), "mp4", "v0",
         "a0", "mp4"},
        {"no defaults at all", "bilibili", parse_result("bilibili", video_only, audios, Json::object()),
         "mp4", "v0", "a0", "mp4"},
    };
    for (const Case& c : cases) {
        const Json request = default_download_payload(c.platform, c.parsed, c.container);
        const Json expected = Json::object({{"platform", c.platform},
                                            {"token", "0123456789abcdef0123456789abcdef"},
                                            {"videoKey", c.video_key},
                                            {"audioKey", c.audio_key},
                                            {"container", c.expected_container}});
        EXPECT_EQ(json::dump_line(request), json::dump_line(expected)) << c.name;
    }
    EXPECT_EQ(default_download_payload("youtube", parse_result("youtube", video_only, audios))["container"],
              "mp4");
}

// The message of an input error, or a marker when the action throws anything else or nothing.
std::string input_error(const std::function<void()>& action) {
    try {
        action();
    } catch (const InputError& error) {
        return error.what();
    } catch (...) {
        return "<not an input error>";
    }
    return "<no error>";
}

TEST(BatchDefaults, QualityAndFailures) {
    const Json audios = Json::array({audio_option("a0")});
    const Json two = Json::array({video_option("v0", "1080p", false), video_option("v1", "720p", false)});
    EXPECT_EQ(default_quality(parse_result("bilibili", two, audios)), "1080p");
    EXPECT_EQ(default_quality(parse_result("youtube", two, audios, {{"videoKey", "v1"}})), "720p");
    EXPECT_EQ(
        default_quality(parse_result("douyin", Json::array({video_option("v0", "", true)}), Json::array())),
        "最佳画质");

    const Json no_video = parse_result("youtube", Json::array(), audios);
    Json foreign = parse_result("youtube", two, audios);
    foreign["platform"] = "vimeo";
    EXPECT_EQ(input_error([&] { default_download_payload("youtube", no_video); }),
              "解析结果中没有可下载的视频画质。");
    EXPECT_EQ(input_error([&] { default_download_payload("youtube", Json::object()); }),
              "解析结果中没有可下载的视频画质。");
    EXPECT_EQ(input_error([&] { default_quality(no_video); }), "解析结果中没有可下载的视频画质。");
    EXPECT_EQ(input_error([&] { default_download_payload("vimeo", no_video); }), "不支持的视频平台。");
    EXPECT_EQ(input_error([&] { default_quality(foreign); }), "不支持的视频平台。");
}

class BatchQueue : public testing::JobTest {
  protected:
    JsonJobs& manager_on(const fs::path& history_file) {
        manager = std::make_unique<JsonJobs>(settings, parser, history_file);
        return *manager;
    }
    // The parser's clock, kept in the fixture so that it outlives every job worker.
    double now = 1'700'000'000.0;
};

TEST_F(BatchQueue, OneResultPerItemAndAnExpiredTokenDoesNotStopTheOthers) {
    JsonJobs& jobs = manager_on(testing::make_temp_dir("batch-history") / "download-history.json");

    // The middle item's parse result ages out: a publish six hours later purges it from the cache.
    parser.clock = [&] { return now; };
    const Json expired = publish_youtube();
    now += PARSE_CACHE_SECONDS + 1;
    const Json first = publish_youtube();
    const Json last = publish_youtube();
    const Json items = Json::object({{"batch-1", first}, {"batch-2", expired}, {"batch-3", last}});

    const Json summary = queue_batch_downloads(jobs, "youtube", items, "MKV");
    EXPECT_EQ(summary["queued"], 2);
    EXPECT_EQ(summary["failed"], 1);
    ASSERT_EQ(summary["results"].size(), 3u);
    EXPECT_EQ(summary["results"].begin().key(), "batch-1");
    EXPECT_EQ(json::dump_line(summary["results"]["batch-2"]),
              json::dump_line(Json::object({{"ok", false}, {"error", "解析结果已失效，请重新解析。"}})));

    for (const char* id : {"batch-1", "batch-3"}) {
        const Json& result = summary["results"][id];
        EXPECT_EQ(result["ok"], true) << id;
        EXPECT_EQ(result["job"]["state"], "queued") << id;
        EXPECT_EQ(result["job"]["container"], "mkv") << id;
        EXPECT_EQ(result["job"]["quality"], "2160p") << id;
        EXPECT_FALSE(result["job"].contains("token")) << id;  // the public view
    }
    const Json listed = jobs.list("youtube")["jobs"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_NE(job(summary["results"]["batch-1"]["job"]["id"]), Json());
    EXPECT_NE(job(summary["results"]["batch-3"]["job"]["id"]), Json());
}

TEST_F(BatchQueue, ItemErrorsKeepTheirLast1200Characters) {
    // A history file that cannot be written (a file stands where its folder should be) under a path
    // long enough that the manager's error text runs past the cut; Chinese names count per character.
    const fs::path blocked = testing::make_temp_dir("batch-blocked") / "occupied";
    testing::write_file(blocked, "x");
    std::string folder_name;
    for (int i = 0; i < 80; ++i) folder_name += "长";
    fs::path history = blocked;
    for (int i = 0; i < 15; ++i) history /= text::to_path(folder_name);
    history /= "download-history.json";
    JsonJobs& jobs = manager_on(history);

    const Json parsed = publish_youtube();
    const Json items = Json::object({{"batch-1", parsed}, {"batch-2", Json::object()}});
    const Json summary = queue_batch_downloads(jobs, "youtube", items, "mp4");
    EXPECT_EQ(summary["queued"], 0);
    EXPECT_EQ(summary["failed"], 2);

    const std::string full =
        testing::error_message([&] { jobs.start(default_download_payload("youtube", parsed)); });
    ASSERT_GT(text::length(full), BATCH_ERROR_CHARS);
    const std::string cut = summary["results"]["batch-1"]["error"];
    EXPECT_EQ(text::length(cut), BATCH_ERROR_CHARS);
    EXPECT_TRUE(text::ends_with(full, cut));
    EXPECT_EQ(summary["results"]["batch-2"]["error"], "解析结果中没有可下载的视频画质。");
    EXPECT_EQ(jobs.list()["jobs"], Json::array());  // a failed start leaves no job behind
    manager.reset();  // nothing to shut down, and its history could not be saved anyway
}

}  // namespace
}  // namespace orvanta

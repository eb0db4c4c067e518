#include <filesystem>

#include "jobs/job_fixture.hpp"
#include "platform/environment.hpp"
#include "util/errors.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::JobTest;

class History : public JobTest {};

TEST_F(History, UnreadableFilesGiveNoJobs) {
    for (const char* content : {"", "not json", "{\"id\": \"x\"}"}) {
        testing::write_file(paths().history_file, content);
        DownloadManager loaded(settings, parser);
        EXPECT_EQ(loaded.list()["jobs"], Json::array()) << content;
    }
    fs::remove(paths().history_file);
    DownloadManager loaded(settings, parser);
    EXPECT_EQ(loaded.list()["jobs"], Json::array());
}

TEST_F(History, LoadingCapsMarksInterruptedJobsAndDropsTokens) {
    Json items = Json::array();
    for (int i = 0; i < 100; ++i) items.push_back(i);
    for (int i = 0; i < 500; ++i)
        items.push_back(Json::object({{"id", "job" + std::to_string(i)},
                                      {"platform", "youtube"},
                                      {"state", "done"},
                                      {"created", 1000 - i}}));
    items[100] = Json::object({{"id", "run"},
                               {"platform", "youtube"},
                               {"state", "running"},
                               {"token", "t"},
                               {"lastLines", Json::array({"x"})},
                               {"created", 5000},
                               {"stopMode", "pause"}});
    items[101] =
        Json::object({{"id", "pau"}, {"platform", "bilibili"}, {"state", "paused"}, {"created", 4000}});
    items[102] = Json::object({{"id", ""}, {"state", "done"}});
    testing::write_file(paths().history_file, items.dump());

    DownloadManager& jobs = make_manager();
    const Json all = jobs.list()["jobs"];
    EXPECT_EQ(all.size(), 399u);  // 500 elements read, 100 of them not objects, one without an id
    EXPECT_EQ(all[0]["id"], "run");
    EXPECT_EQ(all[0]["state"], "error");
    EXPECT_EQ(all[0]["phase"], "已中断");
    EXPECT_EQ(all[0]["error"], "软件上次关闭时任务尚未完成，可点击重试。");
    EXPECT_FALSE(all[0].contains("token"));
    EXPECT_FALSE(all[0].contains("lastLines"));
    EXPECT_EQ(all[1]["state"], "paused");
    EXPECT_EQ(jobs.list("bilibili")["jobs"].size(), 1u);
    EXPECT_EQ(jobs.list("vimeo")["jobs"].size(), 0u);

    jobs._save_history();
    const Json stored = history();
    EXPECT_EQ(stored.size(), 399u);
    EXPECT_FALSE(stored[0].contains("stopMode"));
    EXPECT_FALSE(stored[0].contains("lastLines"));
}

TEST_F(History, StartValidatesInOrder) {
    DownloadManager& jobs = make_manager();
    const Json result = publish_youtube();
    const auto start_error = [&](Json changes) {
        Json request = request_for(result);
        for (const auto& [key, value] : changes.items()) request[key] = value;
        return testing::error_message([&] { jobs.start(request); });
    };
    EXPECT_EQ(start_error({{"platform", "vimeo"}, {"token", "nope"}}), "不支持的视频平台。");
    EXPECT_EQ(start_error({{"token", "nope"}, {"videoKey", "v99"}}), "解析结果已失效，请重新解析。");
    EXPECT_EQ(start_error({{"platform", "bilibili"}}), "解析结果与当前平台不匹配。");
    EXPECT_EQ(start_error({{"videoKey", "v99"}, {"audioKey", "a99"}}), "没有找到选择的视频画质。");
    EXPECT_EQ(start_error({{"audioKey", "a99"}, {"container", "avi"}}), "没有找到选择的音频音质。");
    EXPECT_EQ(start_error({{"container", "avi"}, {"sourceStart", -1}, {"sourceEnd", 5}}),
              "输出格式只支持 MP4 或 MKV。");
    EXPECT_EQ(start_error({{"sourceStart", 0}, {"sourceEnd", 0}}), "测试片段时间范围不正确。");
    EXPECT_EQ(start_error({{"sourceStart", -1}, {"sourceEnd", 5}}), "测试片段时间范围不正确。");
    EXPECT_EQ(jobs.list()["jobs"], Json::array());  // nothing created by a failed start
}

TEST_F(History, StartRecordsTheChoiceAndHidesPrivateKeys) {
    configure(Json::object({{"hang_after", 0}}));
    DownloadManager& jobs = make_manager();
    const Json result = publish_youtube();

    Json request = request_for(result, "v0", "a1");
    request["container"] = "MKV";
    request["sourceStart"] = 10;
    request["sourceEnd"] = 20;
    const Json created = jobs.start(request)["job"];
    EXPECT_EQ(created["state"], "queued");
    EXPECT_EQ(created["phase"], "等待下载");
    EXPECT_EQ(created["container"], "mkv");
    EXPECT_EQ(created["sourceStart"], 10.0);
    EXPECT_EQ(created["title"], "示例视频：官方 MV (4K Remaster)");
    EXPECT_EQ(created["quality"], "2160p");
    EXPECT_EQ(created["downloadDir"], text::from_path(downloads));
    for (const char* hidden : {"token", "stopMode", "strategy", "formatExpression", "videoKey", "sourceUrl"})
        EXPECT_FALSE(created.contains(hidden)) << hidden;
    const Json stored = history()[0];
    EXPECT_EQ(stored["formatExpression"], "401+140");
    EXPECT_EQ(stored["videoPreference"],
              Json::parse(R"({"formatId": "401", "quality": "2160p", "height": 2160,
        "width": 3840, "fps": 25, "ext": "mp4", "codec": "AV1", "hasAudio": false, "bitrate": 7891.2})"));
    EXPECT_EQ(stored["audioPreference"]["formatId"], "140");
    EXPECT_FALSE(stored.contains("token"));
    EXPECT_FALSE(stored.contains("stopMode"));

    // A video with its own audio downloads alone, but the chosen audio is still remembered.
    const Json progressive =
        std::find_if(result["streams"]["video"].begin(), result["streams"]["video"].end(), [](const Json& v) {
            return v["hasAudio"] == true;
        }).value();
    const Json second = jobs.start(request_for(result, progressive["key"], "a0"))["job"];
    const Json second_stored = history()[0];
    EXPECT_EQ(second_stored["id"], second["id"]);
    EXPECT_EQ(second_stored["formatExpression"], "18");
    EXPECT_EQ(second_stored["audioKey"], "a0");
}

TEST_F(History, ControlTableForJobsWithoutWorkers) {
    Json items = Json::array();
    for (const char* state : {"done", "paused", "error", "cancelled"})
        items.push_back(Json::object({{"id", std::string(state) + "-job"},
                                      {"platform", "youtube"},
                                      {"state", state},
                                      {"phase", "x"},
                                      {"downloadDir", text::from_path(downloads)}}));
    testing::write_file(paths().history_file, items.dump());
    DownloadManager& jobs = make_manager();
    fs::create_directories(jobs.job_temp_dir("error-job"));

    EXPECT_EQ(testing::error_message([&] { jobs.control("pause", "missing"); }), "下载任务不存在。");
    EXPECT_EQ(testing::error_message([&] { jobs.control("stop", "done-job"); }), "不支持的任务操作。");

    const auto before = fs::last_write_time(paths().history_file);
    EXPECT_EQ(jobs.control("pause", "done-job")["job"]["phase"], "x");
    EXPECT_EQ(jobs.control("resume", "done-job")["job"]["state"], "done");
    EXPECT_EQ(jobs.control("cancel", "cancelled-job")["job"]["state"], "cancelled");
    EXPECT_EQ(fs::last_write_time(paths().history_file), before);  // unchanged replies write nothing

    const Json cancelled = jobs.control("cancel", "error-job")["job"];
    EXPECT_EQ(cancelled["state"], "cancelled");
    EXPECT_EQ(cancelled["phase"], "已取消");
    EXPECT_FALSE(fs::exists(jobs.job_temp_dir("error-job")));

    EXPECT_EQ(jobs.control("delete", "paused-job"), Json::parse(R"({"ok": true, "deleted": true})"));
    EXPECT_TRUE(job("paused-job").is_null());
    EXPECT_EQ(history().size(), 3u);
}

TEST_F(History, OpenCreatesAndOpensTheRightFolder) {
    // A stand-in for the desktop's opener records what it was asked to open.
    const fs::path bin = testing::make_temp_dir("bin");
    const fs::path opened = bin / "opened";
    testing::write_script(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
    const std::string old_path = platform::env_or_empty("PATH");
    testing::set_env("PATH", bin.string() + ":" + old_path);
    const fs::path finished = downloads / "done.mp4";
    testing::write_file(finished, "x");
    Json items = Json::array();
    items.push_back(Json::object({{"id", "a"},
                                  {"platform", "youtube"},
                                  {"state", "done"},
                                  {"output", finished.string()},
                                  {"downloadDir", "/nowhere"}}));
    items.push_back(Json::object({{"id", "b"},
                                  {"platform", "youtube"},
                                  {"state", "error"},
                                  {"output", ""},
                                  {"downloadDir", (downloads / "new" / "dir").string()}}));
    testing::write_file(paths().history_file, items.dump());
    DownloadManager& jobs = make_manager();
    jobs.control("open", "a");
    jobs.control("open", "b");
    EXPECT_TRUE(fs::is_directory(downloads / "new" / "dir"));
    EXPECT_TRUE(
        testing::eventually([&] { return text::split(testing::read_file(opened), "\n").size() == 3; }));
    EXPECT_EQ(testing::read_file(opened),
              downloads.string() + "\n" + (downloads / "new" / "dir").string() + "\n");
    testing::set_env("PATH", old_path);
}

}  // namespace
}  // namespace orvanta

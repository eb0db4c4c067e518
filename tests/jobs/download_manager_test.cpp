#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/paths.hpp"
#include "jobs/job_fixture.hpp"
#include "platform/environment.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::JobTest;
using testing::JsonJobs;

class History : public JobTest {};

TEST_F(History, UnreadableFilesGiveNoJobs) {
    // Three kinds of unusable content: nothing at all, text that is not JSON, and valid JSON whose
    // top level is an object instead of the expected list. Each has to load as an empty job list
    // without an exception reaching the caller.
    for (const char* content : {"", "not json", "{\"id\": \"x\"}"}) {
        testing::write_file(paths().history_file, content);
        JsonJobs loaded(settings, parser);
        EXPECT_EQ(loaded.list()["jobs"], Json::array()) << content;
    }
    // A missing file is a case of its own, as on a first start, and gives the same empty list.
    fs::remove(paths().history_file);
    JsonJobs loaded(settings, parser);
    EXPECT_EQ(loaded.list()["jobs"], Json::array());
}

// Loading a damaged history yields no jobs, so the next save would overwrite whatever could still
// be recovered from it. The test checks that the old content is moved to a "damaged-" name first,
// whatever form the damage takes.
TEST_F(History, ADamagedFileIsKeptAsideBeforeTheFirstSave) {
    const fs::path file = paths().history_file;
    const fs::path folder = file.parent_path();
    // The text ends inside the title string, as after an interrupted write, so parsing fails
    // although the beginning looks like a valid record.
    const std::string truncated = R"([{"id": "0123456789abcdef0123456789abcdef", "title": "半个)";
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const std::vector<Case> cases = {
        {"truncated", [&] { testing::write_file(file, truncated); }},
        {"not a list", [&] { testing::write_file(file, R"({"id": "x"})"); }},
        {"a folder", [&] { fs::create_directories(file / "inner"); }},
    };
    for (const Case& c : cases) {
        // The last case puts a folder where the file belongs, so the cleanup has to be recursive.
        // Copies set aside by an earlier case go too, or the count of exactly one below would
        // include them.
        fs::remove_all(file);
        for (const auto& entry : fs::directory_iterator(folder))
            if (text::starts_with(entry.path().filename().string(), "download-history.json.damaged-"))
                fs::remove_all(entry.path());
        c.damage();
        JsonJobs loaded(settings, parser);
        EXPECT_EQ(loaded.list()["jobs"], Json::array()) << c.name;
        loaded.shutdown();  // the first save

        // The path holds a proper empty list again, even where a folder stood before, which shows
        // that the save was not blocked by the damaged entry.
        EXPECT_EQ(history(), Json::array()) << c.name;
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(folder))
            if (text::starts_with(entry.path().filename().string(), "download-history.json.damaged-"))
                kept.push_back(entry.path());
        ASSERT_EQ(kept.size(), 1u) << c.name;
        // Byte equality is checked for the truncated text, the case where a user might still
        // rescue records by hand.
        if (c.name == std::string("truncated")) {
            EXPECT_EQ(testing::read_file(kept[0]), truncated);
        }
        // The log has to name the kept copy, since the job list itself gives no hint that a
        // history was set aside.
        EXPECT_TRUE(text::contains(testing::read_file(paths().log_file), kept[0].filename().string()))
            << c.name;
    }
}

// The file holds 600 elements: 100 plain numbers at indexes 0 to 99, then 500 objects, of which
// the first three are replaced by special records. The limit of 500 counts raw elements, so job400
// to job499 at indexes 500 to 599 fall away, and 500 - 100 - 1 leaves 399 jobs.
TEST_F(History, LoadingCapsMarksInterruptedJobsAndDropsTokens) {
    Json items = Json::array();
    for (int i = 0; i < 100; ++i) items.push_back(i);
    for (int i = 0; i < 500; ++i)
        items.push_back(Json::object({{"id", "job" + std::to_string(i)},
                                      {"platform", "youtube"},
                                      {"state", "done"},
                                      {"created", 1000 - i}}));
    // A record as a crash would leave it: still marked running, with a token, output lines and a
    // stop request that mean nothing in a new process. The highest creation time puts it first in
    // the list.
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

    JsonJobs& jobs = make_manager();
    const Json all = jobs.list()["jobs"];
    EXPECT_EQ(all.size(), 399u);  // 500 elements read, 100 of them not objects, one without an id
    EXPECT_EQ(all[0]["id"], "run");
    // No worker survives a restart, so a running job becomes an error that can be retried. The
    // paused one below keeps its state because nothing was cut off.
    EXPECT_EQ(all[0]["state"], "error");
    EXPECT_EQ(all[0]["phase"], "已中断");
    EXPECT_EQ(all[0]["error"], "软件上次关闭时任务尚未完成，可点击重试。");
    EXPECT_FALSE(all[0].contains("token"));
    EXPECT_FALSE(all[0].contains("lastLines"));
    EXPECT_EQ(all[1]["state"], "paused");
    EXPECT_EQ(jobs.list("bilibili")["jobs"].size(), 1u);
    // A platform the program does not know filters everything out instead of raising an error.
    EXPECT_EQ(jobs.list("vimeo")["jobs"].size(), 0u);

    // Saving straight after loading shows that the leftovers are gone from the file as well and
    // not merely hidden in the listed view.
    jobs._save_history();
    const Json stored = history();
    EXPECT_EQ(stored.size(), 399u);
    EXPECT_FALSE(stored[0].contains("stopMode"));
    EXPECT_FALSE(stored[0].contains("lastLines"));
}

// A history as the program writes it (finished, paused and failed jobs, a member of a later version, a
// record whose members came in another order and integral times, a later version's job of a platform
// this one does not know) is written back byte for byte when nothing changed, and listed without what
// only the jobs need; the later version's job is neither listed nor robbed of its folder.
TEST_F(History, AStoredHistoryIsWrittenBackByteForByte) {
    const Json records = Json::parse(testing::read_file(testing::sample("history-stored.json")));
    // The sample is first put through the program's own file formatter, so the later comparison
    // tests what loading and saving do to the records and not how the sample was laid out.
    const std::string stored = json::dump_file(records);
    testing::write_file(paths().history_file, stored);
    const fs::path foreign_folder = paths().runtime_root / "downloads" / "ffeeddccbbaa99887766554433221100";
    fs::create_directories(foreign_folder);
    JsonJobs& jobs = make_manager();
    jobs._save_history();
    EXPECT_EQ(testing::read_file(paths().history_file), stored);
    // Constructing the manager removes folders that belong to no record. This one belongs to a
    // record that is not listed, so the cleanup must look at all the ids in the file and not just
    // at the listed jobs.
    EXPECT_TRUE(fs::is_directory(foreign_folder));

    const Json listed = jobs.list()["jobs"];
    ASSERT_EQ(listed.size(), records.size() - 1);
    // The record of the unknown platform sits at index 2 of the file, so listed jobs 0 and 1 match
    // records 0 and 1, and from there on listed job i matches record i + 1, for example listed[2]
    // and records[3].
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i]["id"], records[i < 2 ? i : i + 1]["id"]);
    EXPECT_EQ(listed[2]["subtitles"], records[3]["subtitles"]);
    for (const char* kept_back : {"strategy", "videoPreference", "formatExpression"})
        EXPECT_FALSE(listed[2].contains(kept_back)) << kept_back;
    EXPECT_EQ(json::dump_line(listed[1]["progress"]), "42.5");
    // A time stored as an integer must stay one: turned into a floating value it would be written
    // as 1700000000.0 and break the byte comparison.
    EXPECT_EQ(json::dump_line(listed[3]["created"]), "1700000000");
    // Control requests treat the record of the unknown platform as absent, in line with the list.
    EXPECT_EQ(testing::error_message([&] { jobs.control("retry", "ffeeddccbbaa99887766554433221100"); }),
              "下载任务不存在。");
}

// Most requests here carry two mistakes at once, and the message tells which check ran first. The
// order shown is platform, token, token against platform, video key, audio key, container, and
// last the clip range.
TEST_F(History, StartValidatesInOrder) {
    JsonJobs& jobs = make_manager();
    const Json result = publish_youtube();
    // Starts from a request that is valid as a whole and overwrites the given members, so an error
    // can come from nothing but those changes.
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
    // A range needs a positive length, so 0 to 0 is refused, and a negative start is refused even
    // though the end lies after it.
    EXPECT_EQ(start_error({{"sourceStart", 0}, {"sourceEnd", 0}}), "测试片段时间范围不正确。");
    EXPECT_EQ(start_error({{"sourceStart", -1}, {"sourceEnd", 5}}), "测试片段时间范围不正确。");
    EXPECT_EQ(jobs.list()["jobs"], Json::array());  // nothing created by a failed start
}

TEST_F(History, StartRecordsTheChoiceAndHidesPrivateKeys) {
    configure(Json::object({{"hang_after", 0}}));
    JsonJobs& jobs = make_manager();
    const Json result = publish_youtube();

    Json request = request_for(result, "v0", "a1");
    // The container is accepted in any letter case and recorded in lower case, so "MKV" comes back
    // as "mkv".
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
    // The reply leaves out what the jobs need internally. Some of it, such as the format
    // expression, is still written to the history for a retry, while the token and the stop mode
    // are in neither place.
    for (const char* hidden : {"token", "stopMode", "strategy", "formatExpression", "videoKey", "sourceUrl"})
        EXPECT_FALSE(created.contains(hidden)) << hidden;
    const Json stored = history()[0];
    // The expression joins the ids of the two chosen streams: v0 stands for format 401 and a1 for
    // format 140, giving "401+140".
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
    // A new job goes to the front of the history, so index 0 now holds the second job.
    const Json second_stored = history()[0];
    EXPECT_EQ(second_stored["id"], second["id"]);
    // Format 18 already carries sound, so no audio id is added to the expression, while the audio
    // key stays in the record.
    EXPECT_EQ(second_stored["formatExpression"], "18");
    EXPECT_EQ(second_stored["audioKey"], "a0");
}

// Without a worker a request is carried out inside the call, so the reply shows the final state
// and nothing has to be polled.
TEST_F(History, ControlTableForJobsWithoutWorkers) {
    Json items = Json::array();
    for (const char* state : {"done", "paused", "error", "cancelled"})
        items.push_back(Json::object({{"id", std::string(state) + "-job"},
                                      {"platform", "youtube"},
                                      {"state", state},
                                      {"phase", "x"},
                                      {"downloadDir", text::from_path(downloads)}}));
    testing::write_file(paths().history_file, items.dump());
    JsonJobs& jobs = make_manager();
    // Gives the failed job a folder of partial data, so that the cancel below has something to
    // remove.
    fs::create_directories(jobs.job_temp_dir("error-job"));

    EXPECT_EQ(testing::error_message([&] { jobs.control("pause", "missing"); }), "下载任务不存在。");
    EXPECT_EQ(testing::error_message([&] { jobs.control("stop", "done-job"); }), "不支持的任务操作。");

    // The file time stands in for a write counter: requests that do not apply to a state, such as
    // pausing a finished job, answer with the unchanged record.
    const auto before = fs::last_write_time(paths().history_file);
    EXPECT_EQ(jobs.control("pause", "done-job")["job"]["phase"], "x");
    EXPECT_EQ(jobs.control("resume", "done-job")["job"]["state"], "done");
    EXPECT_EQ(jobs.control("cancel", "cancelled-job")["job"]["state"], "cancelled");
    EXPECT_EQ(fs::last_write_time(paths().history_file), before);  // unchanged replies write nothing

    // A failed job can still be cancelled, which gives up its partial data. The reply reads "已取消"
    // at once, not "正在取消", because there is no worker to wait for.
    const Json cancelled = jobs.control("cancel", "error-job")["job"];
    EXPECT_EQ(cancelled["state"], "cancelled");
    EXPECT_EQ(cancelled["phase"], "已取消");
    EXPECT_FALSE(fs::exists(jobs.job_temp_dir("error-job")));

    // A delete answers without a job, as the record no longer exists. Three of the four records
    // remain in the file.
    EXPECT_EQ(jobs.control("delete", "paused-job"), Json::parse(R"({"ok": true, "deleted": true})"));
    EXPECT_TRUE(job("paused-job").is_null());
    EXPECT_EQ(history().size(), 3u);
}

// A job id becomes a folder name that cancel and delete remove with all it holds: only plain names
// load, and nothing else may name a folder.
TEST_F(History, OnlyPlainJobIdsLoad) {
    const fs::path victim = testing::make_temp_dir("victim");
    struct Case {
        std::string id;
        bool loads;
    };
    // Ids of 1 to 128 characters pass, and 129 is one too many. Separators, colons, leading or
    // trailing dots, blanks, control characters and non-ASCII letters are refused on all platforms
    // alike, also where the local file system would accept them. The id with a zero byte is built
    // with its length of 5, since a plain literal would end at "nul" and test a valid name.
    const Case cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {"Legacy-Job_2.backup", true},
        {std::string(128, 'a'), true},
        {text::from_path(victim), false},
        {"../victim", false},
        {"..", false},
        {".", false},
        {".hidden", false},
        {"a/b", false},
        {"a\\b", false},
        {"C:evil", false},
        {"job:stream", false},
        {"trailing.", false},
        {"blank ", false},
        {"a b", false},
        {"line\nbreak", false},
        {std::string("nul\0x", 5), false},
        {"任务", false},
        {std::string(129, 'a'), false},
    };
    Json items = Json::array();
    for (const Case& c : cases)
        items.push_back(Json::object({{"id", c.id}, {"platform", "youtube"}, {"state", "paused"}}));
    testing::write_file(paths().history_file, items.dump());
    JsonJobs& jobs = make_manager();
    const fs::path downloads_root = paths().runtime_root / "downloads";
    for (const Case& c : cases) {
        // The same table is checked at two places: loading drops the record, and asking for the
        // folder of such an id raises an error. Code that gets an id from elsewhere than the
        // history is therefore held to the same rule.
        EXPECT_EQ(!job(c.id).is_null(), c.loads) << c.id;
        if (c.loads) {
            EXPECT_EQ(jobs.job_temp_dir(c.id).parent_path(), downloads_root) << c.id;
        } else {
            EXPECT_EQ(testing::error_message([&] { jobs.job_temp_dir(c.id); }), "下载任务编号无效。") << c.id;
        }
    }
    // One log line for the whole file, naming the first refused ids.
    const auto lines = text::split(testing::read_file(paths().log_file), "\n");
    // All 16 refused ids of the table share a single log entry, so a file full of bad records
    // cannot flood the log.
    const auto refused = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return text::contains(line, "下载记录中有 16 个任务的编号无效，已忽略：[\"");
    });
    EXPECT_EQ(refused, 1);
}

TEST_F(History, AHostileRecordErasesNothingOutsideItsFolder) {
    const fs::path victim = testing::make_temp_dir("victim");
    testing::write_file(victim / "keep.txt", "precious");
    const std::string own = "0123456789abcdef0123456789abcdef";
    Json items = Json::array();
    // Joining an absolute path to a folder with the filesystem library yields the absolute path
    // itself, and "../" climbs out of the folder. Either one used as an id would make a cancel or
    // delete remove the victim folder. The third id is a normal one for comparison.
    for (const std::string& id : {text::from_path(victim), std::string("../../../victim"), own})
        items.push_back(Json::object({{"id", id}, {"platform", "youtube"}, {"state", "paused"}}));
    testing::write_file(paths().history_file, items.dump());
    JsonJobs& jobs = make_manager();
    // The job's own folder may hold a link out of it; removing the folder leaves the target alone.
    fs::create_directories(jobs.job_temp_dir(own));
    testing::make_directory_link(victim, jobs.job_temp_dir(own) / "link");  // where links can be made

    // The refused records were not loaded, so both actions stop at the lookup and never get as far
    // as building a path.
    for (const char* action : {"cancel", "delete"}) {
        EXPECT_EQ(testing::error_message([&] { jobs.control(action, text::from_path(victim)); }),
                  "下载任务不存在。");
        EXPECT_EQ(testing::error_message([&] { jobs.control(action, "../../../victim"); }),
                  "下载任务不存在。");
    }
    EXPECT_EQ(jobs.control("cancel", own)["job"]["state"], "cancelled");
    // The folder disappears with the link in it, yet the file behind the link is still there: the
    // removal deletes the link and does not walk through it.
    EXPECT_FALSE(fs::exists(jobs.job_temp_dir(own)));
    EXPECT_EQ(testing::read_file(victim / "keep.txt"), "precious");
}

TEST_F(History, FoldersOfForgottenJobsAreRemovedAtStart) {
    const fs::path root = paths().runtime_root / "downloads";
    const fs::path outside = testing::make_temp_dir("outside");
    testing::write_file(outside / "keep.txt", "precious");
    const std::string kept = "0123456789abcdef0123456789abcdef";
    const std::string orphan = "fedcba9876543210fedcba9876543210";
    // Records whether the system let the test create a link, because some accounts may not. The
    // check further down compares against this value and so holds in both cases.
    bool linked = false;
    // Fills the root with one entry for each rule: folders with a record, a folder without one, a
    // name that is no job id because of its blanks, a plain file, and a link whose name would pass
    // as an id.
    const auto populate = [&] {
        testing::write_file(root / kept / "video.m4s.part", "partial");
        testing::write_file(root / "legacy-job" / "source.mp4.part", "partial");  // "Legacy-Job" on Windows
        testing::write_file(root / orphan / "video.m4s.part", "forgotten");
        testing::make_directory_link(outside, root / orphan / "link");  // where links can be made
        testing::write_file(root / "not a job" / "x", "x");             // no name of ours
        testing::write_file(root / "aaaabbbbccccdddd", "a file");       // not a folder
        linked = testing::make_directory_link(outside, root / "linked0123");
    };
    populate();
    testing::write_file(
        paths().history_file,
        Json::array({Json::object({{"id", kept}, {"platform", "bilibili"}, {"state", "paused"}}),
                     Json::object({{"id", "Legacy-Job"}, {"platform", "douyin"}, {"state", "error"}})})
            .dump());
    { JsonJobs loaded(settings, parser); }
    // Constructing the manager did the cleanup. The folder "legacy-job" survives for the id
    // "Legacy-Job", so the comparison ignores case. Otherwise a file system that ignores case
    // could lose the data of a job that is still listed.
    EXPECT_TRUE(fs::exists(root / kept / "video.m4s.part"));
    EXPECT_TRUE(fs::exists(root / "legacy-job" / "source.mp4.part"));
    EXPECT_FALSE(fs::exists(root / orphan));
    EXPECT_TRUE(fs::exists(root / "not a job" / "x"));
    EXPECT_TRUE(fs::is_regular_file(root / "aaaabbbbccccdddd"));
    // A link is not taken for a job folder, whatever its name, and stays in place.
    EXPECT_EQ(fs::is_symlink(root / "linked0123"), linked);
    EXPECT_EQ(testing::read_file(outside / "keep.txt"), "precious");
    // The count is 1 because just the orphan was removed; everything else was either claimed by a
    // record or not a job folder at all.
    EXPECT_NE(testing::read_file(paths().log_file).find("已清理 1 个不属于任何下载记录的临时下载文件夹。"),
              std::string::npos);

    // A history that cannot be read says nothing about which folders are forgotten: keep them all.
    testing::write_file(root / orphan / "video.m4s.part", "forgotten");
    testing::write_file(paths().history_file, "[{\"id\": ");
    { JsonJobs damaged(settings, parser); }
    EXPECT_TRUE(fs::exists(root / orphan));
    // A history that is gone leaves every partial download an orphan.
    fs::remove(paths().history_file);
    { JsonJobs fresh(settings, parser); }
    EXPECT_FALSE(fs::exists(root / orphan));
    // This folder was kept while its record existed. With the history gone nothing claims it, so
    // it goes like the other one, while entries that are no job folders stay even now.
    EXPECT_FALSE(fs::exists(root / kept));
    EXPECT_TRUE(fs::exists(root / "not a job" / "x"));
    EXPECT_EQ(testing::read_file(outside / "keep.txt"), "precious");
}

// Stop requests that meet the worker's own end of the run, in a fixed order: the test plays the
// worker, which noticed the first request and ends the run after the second one arrived.
TEST_F(History, AStopThatArrivesWhileTheWorkerStopsDecidesTheEnd) {
    struct Case {
        const char* first;
        const char* second;
        const char* second_phase;  // what the second request answers
        const char* end;           // final state, or "" when the record is gone
    };
    // The stronger request wins whichever came first: delete over cancel, cancel over pause. An
    // empty second request means that the first one stands alone.
    const Case cases[] = {
        {"pause", "", "", "paused"},
        {"pause", "cancel", "正在取消", "cancelled"},
        {"pause", "delete", "正在删除", ""},
        {"cancel", "pause", "正在取消", "cancelled"},  // a pause never weakens a cancel
        {"delete", "pause", "正在删除", ""},
        {"delete", "cancel", "正在删除", ""},
        {"cancel", "delete", "正在删除", ""},
    };
    Json items = Json::array();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        items.push_back(Json::object({{"id", "job" + std::to_string(i)},
                                      {"platform", "youtube"},
                                      {"state", "paused"},
                                      {"created", 1.0}}));
    testing::write_file(paths().history_file, items.dump());
    JsonJobs& jobs = make_manager();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string id = "job" + std::to_string(i);
        const std::string label = std::string(c.first) + "+" + c.second;
        // Marking the job as running makes the manager believe in a worker, so the requests below
        // are merely noted and the record waits for the end of the run.
        jobs._update(id, {.state = JobState::running, .phase = "下载中"});  // as a worker would have it
        testing::write_file(jobs.job_temp_dir(id) / "video.m4s.part", "partial");
        jobs.control(c.first, id);
        if (*c.second) {
            // The reply names the request that will decide, not the one just sent: a pause after a
            // cancel is answered with "正在取消".
            EXPECT_EQ(jobs.control(c.second, id)["job"]["phase"], c.second_phase) << label;
        }
        // This is the worker's last step. It turns the request noted by then into the final state,
        // so a second request counts as long as it arrives before this call.
        jobs._finish_stop(id);
        const Json end = job(id);
        if (!*c.end) {
            EXPECT_TRUE(end.is_null()) << label;
        } else {
            EXPECT_EQ(end["state"], c.end) << label;
            EXPECT_EQ(end["phase"], std::string(c.end) == "paused" ? "已暂停" : "已取消") << label;
        }
        // Partial data outlives a pause alone, since resuming continues from it. Cancel and delete
        // both remove the folder.
        EXPECT_EQ(fs::exists(jobs.job_temp_dir(id)), std::string(c.end) == "paused") << label;
        const Json stored = history();
        const auto it =
            std::find_if(stored.begin(), stored.end(), [&](const Json& item) { return item["id"] == id; });
        // A record missing from the file is mapped to an empty string, the same mark the table
        // uses for a deleted job, so one comparison covers both outcomes.
        EXPECT_EQ(it == stored.end() ? std::string() : json::text_of(*it, "state"), c.end) << label;
    }
}

TEST_F(History, OpenCreatesAndOpensTheRightFolder) {
    ORVANTA_SKIP_ON_WINDOWS("the desktop's opener stand-in is a shell script named xdg-open");
    // A stand-in for the desktop's opener records what it was asked to open.
    const fs::path bin = testing::make_temp_dir("bin");
    const fs::path opened = bin / "opened";
    testing::write_script(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
    const std::string old_path = platform::env_or_empty("PATH");
    testing::set_env("PATH", bin.string() + ":" + old_path);
    const fs::path finished = downloads / "done.mp4";
    testing::write_file(finished, "x");
    Json items = Json::array();
    // A finished job opens the folder that holds its output, here the downloads folder, and
    // ignores the recorded download folder, which does not exist.
    items.push_back(Json::object({{"id", "a"},
                                  {"platform", "youtube"},
                                  {"state", "done"},
                                  {"output", finished.string()},
                                  {"downloadDir", "/nowhere"}}));
    // Without an output the download folder is opened instead, and it is created first if it is
    // missing.
    items.push_back(Json::object({{"id", "b"},
                                  {"platform", "youtube"},
                                  {"state", "error"},
                                  {"output", ""},
                                  {"downloadDir", (downloads / "new" / "dir").string()}}));
    testing::write_file(paths().history_file, items.dump());
    JsonJobs& jobs = make_manager();
    jobs.control("open", "a");
    jobs.control("open", "b");
    EXPECT_TRUE(fs::is_directory(downloads / "new" / "dir"));
    // The opener runs as a separate process, so its record is polled. Two lines that each end in a
    // line break split into three parts, the last one empty.
    EXPECT_TRUE(
        testing::eventually([&] { return text::split(testing::read_file(opened), "\n").size() == 3; }));
    EXPECT_EQ(testing::read_file(opened),
              downloads.string() + "\n" + (downloads / "new" / "dir").string() + "\n");
    testing::set_env("PATH", old_path);
}

// A download that reports 12.5 % of a 10 MiB file and then waits until it is stopped.
Json hanging_plan() {
    const fs::path log = testing::make_temp_dir("log") / "download.log";
    testing::write_file(log,
                        "[download] Destination: source.f137.mp4\n"
                        "[download]  12.5% of   10.00MiB at    1.50MiB/s ETA 00:05\n"
                        "[download]  12.5% of   10.00MiB at    1.50MiB/s ETA 00:05\n");
    return Json::object({{"log", log.string()}, {"hang_after", 2}});
}

// Quick clicks on pause and continue, each taken before the worker has finished the stop before it:
// the job ends as the last click asked, never in the state of a click that came earlier.
TEST_F(History, QuickPauseAndResumeEndAsTheLastRequest) {
    struct Case {
        std::vector<const char*> requests;
        const char* end;
    };
    const Case cases[] = {
        {{"pause", "resume"}, "running"},
        {{"pause", "resume", "pause"}, "paused"},
        {{"pause", "resume", "resume"}, "running"},
        {{"pause", "resume", "pause", "resume"}, "running"},
        {{"pause", "resume", "cancel"}, "cancelled"},
    };
    configure(hanging_plan());
    JsonJobs& jobs = make_manager();
    const Json result = publish_youtube();
    for (const Case& c : cases) {
        const std::string id = jobs.start(request_for(result))["job"]["id"];
        // The requests have to meet a worker in the middle of a download. Sent earlier, they would
        // act on a job that is still waiting and test something else.
        ASSERT_TRUE(eventually([&] { return job(id)["phase"] == "下载中"; }));
        std::string label;
        bool queued = false;
        for (const char* request : c.requests) {
            label += std::string(request) + " ";
            const Json reply = jobs.control(request, id);
            // Whether a resume finds the pause still winding down depends on timing. If it does,
            // the reply is marked as queued and already shows the phase of continuing; if not, the
            // resume was applied directly and there is nothing more to check.
            if (json::get(reply, "queued")) {
                queued = true;
                EXPECT_EQ(reply["job"]["phase"], "继续下载") << label;
            }
        }
        if (std::string(c.end) == "running") {
            // Running again in a new run of the tool, and staying so.
            ASSERT_TRUE(eventually([&] {
                return job(id)["state"] == "running" && job(id)["phase"] == "下载中";
            })) << label;
            EXPECT_TRUE(json::text_of(job(id), "stopMode").empty()) << label;
        } else {
            ASSERT_TRUE(reaches(id, c.end)) << label;
        }
        // The expected state may show up briefly and then be overturned by the late end of an
        // earlier stop. The wait gives such a change time to appear before the state is read
        // again.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(job(id)["state"], c.end) << label << (queued ? "(resume queued)" : "(resume applied)");
        // Ends the hanging tool before the next case starts the same video. For the case that was
        // cancelled already this changes nothing.
        jobs.control("cancel", id);
        ASSERT_TRUE(reaches(id, "cancelled")) << label;
    }
}

// A crash loses at most a few seconds: while a job makes progress, the history follows it.
TEST_F(History, ProgressReachesTheHistoryWhileTheJobRuns) {
    configure(hanging_plan());
    JsonJobs& jobs = make_manager();
    // Shortens the pause between two saves, so that the running state reaches the file within the
    // polling time.
    jobs.set_progress_save_interval(std::chrono::milliseconds(100));
    const std::string id = jobs.start(request_for(publish_youtube()))["job"]["id"];
    // The file starts out without this job, so the list is checked for being there and not empty
    // before its first element is read.
    ASSERT_TRUE(eventually([&] {
        const Json stored = history();
        return stored.is_array() && !stored.empty() && stored[0]["phase"] == "下载中";
    }));
    const Json stored = history()[0];
    EXPECT_EQ(stored["id"], id);
    EXPECT_EQ(stored["state"], "running");
    // The tool's percentage fills 94 % of the job's bar, so 12.5 is stored as 11.75.
    EXPECT_DOUBLE_EQ(stored["progress"].get<double>(), 12.5 * 0.94);
    // The tool's own file size: the share the window shows is checkable in bytes.
    EXPECT_EQ(stored["downloaded"], 1310720);
    // The total is 10 MiB, 10 x 1048576 bytes, and 12.5 % of it, one eighth, gives the 1310720
    // bytes above.
    EXPECT_EQ(stored["total"], 10485760);

    // Retrying starts the figures from nothing, as the progress does.
    jobs.control("cancel", id);
    ASSERT_TRUE(reaches(id, "cancelled"));
    // The next run of the tool is set to fail at once. The zeros are read from the reply to the
    // retry itself, before a new run could report figures.
    configure(Json::object({{"exit", 1}}));
    const Json retried = jobs.control("retry", id)["job"];
    EXPECT_EQ(retried["downloaded"], 0);
    EXPECT_EQ(retried["total"], 0);
}

// A folder the job cannot write into fails the job when it starts, before the downloader is asked
// for anything, with one sentence naming the folder; the system's words go to the log.
TEST_F(History, AnUnwritableFolderFailsTheJobBeforeAnyDownload) {
    // A folder below a plain file cannot be created by any user, which makes this case work under
    // every account and system.
    const fs::path blocker = testing::make_temp_dir("blocked") / "a-file";
    testing::write_file(blocker, "not a folder");
    std::vector<fs::path> folders = {blocker / "videos"};
#ifndef _WIN32
    const fs::path read_only = testing::make_temp_dir("read-only");
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
    // Permission bits do not hold back root; the folder under a file covers that run.
    if (::geteuid() != 0) folders.push_back(read_only);
#endif
    Json items = Json::array();
    for (std::size_t i = 0; i < folders.size(); ++i)
        items.push_back(Json::object({{"id", "job" + std::to_string(i)},
                                      {"platform", "youtube"},
                                      {"state", "paused"},
                                      {"phase", "已暂停"},
                                      {"title", "旧任务"},
                                      {"downloadDir", text::from_path(folders[i])},
                                      {"sourceUrl", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
                                      {"created", 1.0}}));
    testing::write_file(paths().history_file, items.dump());
    JsonJobs& jobs = make_manager();
    // Calls made so far are counted, so the comparison after the loop shows that the failing jobs
    // added none.
    const std::size_t calls = testing::fake_ytdlp_calls().size();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string id = "job" + std::to_string(i);
        jobs.control("resume", id);
        ASSERT_TRUE(reaches(id, "error")) << folders[i];
        const std::string error = job(id)["error"];
        const std::string sentence =
            "无法写入下载目录 " + text::from_path(folders[i]) + "：没有写入权限。请在“更改”中换一个目录。";
        // The job's error has two parts divided by a line break: the sentence for the user first,
        // then the system's own message. The first line is compared whole.
        EXPECT_EQ(error.substr(0, error.find('\n')), sentence);
        EXPECT_NE(error.find('\n'), std::string::npos);  // the system's words after it
        // The folder is probed by writing a hidden file named after the job, and a failed probe
        // must not leave it behind.
        EXPECT_FALSE(fs::exists(folders[i] / ("." + id + ".write-test")));
    }
    EXPECT_EQ(testing::fake_ytdlp_calls().size(), calls);  // no parse, no download
    EXPECT_NE(testing::read_file(paths().log_file).find("无法写入下载目录"), std::string::npos);
#ifndef _WIN32
    // Write permission is given back so that the temporary folder can be removed afterwards.
    fs::permissions(read_only, fs::perms::owner_all);
#endif

    // A new download into such a folder is refused at once, in the same words.
    Json settings_file = settings.load();
    settings_file["downloads"]["youtube"] = text::from_path(blocker / "videos");
    settings.save(settings_file);
    const std::string refused = testing::error_message([&] { jobs.start(request_for(publish_youtube())); });
    // Unlike the error of a resumed job, the refusal is the sentence alone, with no second line.
    // The details are found in the log.
    EXPECT_EQ(refused, "无法写入下载目录 " + text::from_path(blocker / "videos") +
                           "：没有写入权限。请在“更改”中换一个目录。");
    EXPECT_NE(testing::read_file(paths().log_file).find("下载目录不可用："), std::string::npos);
}

TEST_F(History, TheSameVideoIsFoundWhileItsJobIsListed) {
    configure(Json::object({{"exit", 1}}));
    JsonJobs& jobs = make_manager();
    const Json result = publish_youtube();
    // A valid request matches nothing before a job for the video has been started.
    EXPECT_TRUE(jobs.same_video_job(request_for(result)).is_null());
    const std::string id = jobs.start(request_for(result, "v3", "a1"))["job"]["id"];
    // Another quality of the same video is the same video.
    const Json same = jobs.same_video_job(request_for(result));
    EXPECT_EQ(same["id"], id);
    EXPECT_EQ(same.count("sourceUrl"), 0u);  // a public view
    Json elsewhere = request_for(result);
    // The platform is compared as well, so the same parse result under another platform finds no
    // job.
    elsewhere["platform"] = "bilibili";
    EXPECT_TRUE(jobs.same_video_job(elsewhere).is_null());
    Json unknown = request_for(result);
    // An unknown token gives an empty answer here and not the error a start would raise, so the
    // question can be asked before anything is validated.
    unknown["token"] = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(jobs.same_video_job(unknown).is_null());
    // A failed job still counts as listed, and the video becomes free again when its record is
    // deleted. Waiting for the error first lets the worker finish, so the delete takes effect at
    // once.
    ASSERT_TRUE(reaches(id, "error"));
    jobs.control("delete", id);
    EXPECT_TRUE(jobs.same_video_job(request_for(result)).is_null());
}

TEST_F(History, PartialBytesCountWhatTheJobFolderHolds) {
    JsonJobs& jobs = make_manager();
    EXPECT_EQ(jobs.partial_bytes("0123456789abcdef0123456789abcdef"), 0u);
    // An id that could not name a folder counts as holding nothing, although asking for its folder
    // raises an error.
    EXPECT_EQ(jobs.partial_bytes("../escape"), 0u);
    const fs::path folder = jobs.job_temp_dir("0123456789abcdef0123456789abcdef");
    testing::write_file(folder / "video.m4s.part", std::string(1000, 'v'));
    testing::write_file(folder / "video.m4s.part.ranges", "{}");
    testing::write_file(folder / "nested" / "audio.part", std::string(24, 'a'));
    // The sum takes in every file, also the small range record and files in subfolders: 1000 + 2 +
    // 24 = 1026.
    EXPECT_EQ(jobs.partial_bytes("0123456789abcdef0123456789abcdef"), 1026u);
}

// The size of the file the downloader fetches, as its progress lines give it.
TEST(ProgressLine, ReadsTheFileSize) {
    // Units with an "i" count in steps of 1024 and the others in steps of 1000, so 900KB is 900000
    // bytes. An estimated size after "~" is accepted too. The last two lines give no total: one
    // shows just the amount fetched so far, and in the other the "of 10MiB" is part of a file
    // name.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"[download]  12.5% of   10.00MiB at    1.50MiB/s ETA 00:05", 10.0 * 1048576},
        {"[download]  45.0% of ~  50.41MiB at  2.00MiB/s ETA 00:14 (frag 3/40)", 50.41 * 1048576},
        {"[download] 100% of 3MiB in 00:00:01 at 2.5MiB/s", 3.0 * 1048576},
        {"[download]  12.5% of 900KB at 1KB/s", 900000.0},
        {"[download]   1.00MiB at  500.00KiB/s (00:00:02)", std::nullopt},
        {"[download] Destination: of 10MiB.mp4", std::nullopt},
    };
    for (const auto& [line, total] : cases) {
        const ProgressInfo info = _progress_line(line);
        // Stops at a mismatch, because reading the value of an empty optional in the comparison
        // below would be undefined.
        ASSERT_EQ(info.total.has_value(), total.has_value()) << line;
        if (total) {
            EXPECT_DOUBLE_EQ(*info.total, *total) << line;
        }
    }
}

}  // namespace
}  // namespace orvanta

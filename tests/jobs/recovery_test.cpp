/*
 * Checks how a stream is chosen from remembered preferences, and how a paused job is picked up
 * again from the history file. The first tests call the chooser directly on hand-made stream
 * lists. The rest use a fixture that writes one paused job to disk, builds a manager over that
 * file, plants partial files in the job's temp directory and sends "resume". The order matters:
 * job record and partial files have to be in place before the resume. The tests then wait until
 * the history or the job's state shows the result.
 */
#include <filesystem>

#include "jobs/job_fixture.hpp"
#include "util/errors.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::JobTest;
using testing::JsonJobs;

// The key is the id with a "k" in front, so key and formatId differ and a mix-up of the two would
// show in the results.
Json stream(const char* id, const char* quality, int height, const char* codec, const char* ext,
            double bitrate, bool has_audio = false) {
    return Json::object({{"key", std::string("k") + id},
                         {"formatId", id},
                         {"quality", quality},
                         {"height", height},
                         {"fps", 25},
                         {"ext", ext},
                         {"codec", codec},
                         {"hasAudio", has_audio},
                         {"bitrate", bitrate}});
}

TEST(PreferredFormat, ScoresTheRememberedStream) {
    const Json items = Json::array(
        {stream("a", "1080p", 1080, "H.264", "mp4", 3000), stream("b", "1080p", 1080, "H.264", "mp4", 2000),
         stream("c", "720p", 720, "VP9", "webm", 1500), stream("d", "720p", 720, "VP9", "webm", 1500)});
    // Dereferences the result unchecked, which is fine while the list has streams; the empty list
    // further down is tested without this helper.
    const auto pick = [&](const Json& preference) {
        return (*_preferred_format(items, &preference))["formatId"];
    };
    // The id names b while quality and height both describe c and d, so one id match has to
    // outweigh those two together.
    EXPECT_EQ(pick(Json::parse(R"({"formatId": "b", "quality": "720p", "height": 720})")),
              "b");  // 1000 beats 550
    // No stream has this id, so quality and height decide; the height arrives as 720.0, a
    // floating-point number, against the integer 720 of the streams.
    EXPECT_EQ(pick(Json::parse(R"({"formatId": "gone", "quality": "720p", "height": 720.0})")), "c");
    // The distances are 900 for a, 100 for b and 600 for c and d.
    EXPECT_EQ(pick(Json::parse(R"({"bitrate": 2100})")), "b");  // closest bitrate
    EXPECT_EQ(pick(Json::parse(R"({"bitrate": 2500})")), "a");  // equal distance: the higher bitrate
    EXPECT_EQ(pick(Json::parse(R"({"codec": "VP9"})")), "c");   // equal triples: the earlier
    EXPECT_EQ(pick(Json::object()), "a");
    // A cap passes over taller streams while one within it exists; none within: all count.
    EXPECT_EQ(pick(Json::parse(R"({"height": 720, "maxHeight": 720})")), "c");
    // The cap need not equal a height on offer: 1000 rules out both 1080 streams and leaves c and
    // d, which tie, so the earlier wins.
    EXPECT_EQ(pick(Json::parse(R"({"maxHeight": 1000})")), "c");
    EXPECT_EQ(pick(Json::parse(R"({"height": 480, "maxHeight": 480})")), "a");
    EXPECT_EQ((*_preferred_format(items, nullptr))["formatId"], "a");
    // An empty list gives a null pointer, not an exception, so a caller has to test the result
    // before using it.
    EXPECT_EQ(_preferred_format(Json::array(), nullptr), nullptr);
    // "hasAudio" counts even when false.
    const Json mixed =
        Json::array({stream("x", "", 0, "", "", 0, true), stream("y", "", 0, "", "", 0, false)});
    // x comes first and offers the same quality, height and bitrate, so y can win only if the wish
    // for no audio is scored as a match.
    const Json wants_silent = Json::parse(R"({"hasAudio": false})");
    EXPECT_EQ((*_preferred_format(mixed, &wants_silent))["formatId"], "y");
}

TEST(PreferredFormat, PreferenceRecordsKeepFalseAndZeroButDropEmptyText) {
    // The round trip keeps fps 0 and hasAudio false, drops the empty ext and the null bitrate, and
    // leaves out key and sizeMB, which the record does not carry.
    const Json item =
        Json::parse(R"({"key": "v0", "formatId": "18", "quality": "360p", "height": 360, "width": 640,
        "fps": 0, "ext": "", "codec": "H.264", "hasAudio": false, "bitrate": null, "sizeMB": 3.2})");
    EXPECT_EQ(to_json(from_json<StreamPreference>(item)), Json::parse(R"({"formatId": "18", "quality": "360p",
        "height": 360, "width": 640, "fps": 0, "codec": "H.264", "hasAudio": false})"));
    EXPECT_EQ(to_json(preference_of(nullptr)), Json::object());
}

class Recovery : public JobTest {
  protected:
    // A paused job as an earlier run of the program left it in the history file.
    void store_paused_job(const Json& changes) {
        Json job = Json::object(
            {{"id", "0123456789abcdef0123456789abcdef"},
             {"platform", "youtube"},
             {"state", "paused"},
             {"phase", "已暂停"},
             {"progress", 30},
             {"title", "旧任务"},
             {"quality", "1080p"},
             {"videoKey", "v3"},
             {"audioKey", "a1"},
             {"container", "mp4"},
             {"strategy", "yt-dlp"},
             {"playerClient", ""},
             {"formatExpression", "137+140"},
             {"downloadDir", text::from_path(downloads)},
             {"sourceUrl", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
             {"videoPreference", Json::parse(R"({"formatId": "137", "quality": "1080p", "height": 1080})")},
             {"audioPreference", Json::parse(R"({"formatId": "140", "bitrate": 129.478})")},
             {"created", 1.0}});
        // Each change replaces a whole top-level value and merges nothing: an empty
        // audioPreference wipes the stored id and bitrate.
        for (const auto& [key, value] : changes.items()) job[key] = value;
        testing::write_file(paths().history_file, Json::array({job}).dump());
    }
    // Must equal the id in the stored record, because the tests address the job and its temp
    // directory by it.
    const std::string id = "0123456789abcdef0123456789abcdef";
};

TEST_F(Recovery, AResumedJobReparsesItsPageAndKeepsItsPartialFiles) {
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}}));
    store_paused_job({});
    JsonJobs& jobs = make_manager();
    fs::create_directories(jobs.job_temp_dir(id));
    testing::write_file(jobs.job_temp_dir(id) / "source.f137.mp4.part", "partial");
    jobs.control("resume", id);
    ASSERT_TRUE(reaches(id, "done"));
    const Json stored = history()[0];
    EXPECT_EQ(stored["formatExpression"], "137+140");
    EXPECT_EQ(stored["videoKey"], "v3");
    const auto calls = testing::fake_ytdlp_calls();
    // Each entry is the argument list of one run, so the parse has to be the first of the two.
    ASSERT_EQ(calls.size(), 2u);  // one parse, one download
    EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--dump-single-json"), calls[0].end());
}

TEST_F(Recovery, AChangedVideoFormatDropsThePartialFiles) {
    // Id 999 is not among the formats found, so quality, height and codec lead to 247; with no
    // audio wish left the audio becomes 251.
    store_paused_job({{"videoPreference", Json::parse(R"({"formatId": "999", "quality": "720p", "height": 720,
        "codec": "VP9"})")},
                      {"audioPreference", Json::object()}});
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"hang_after", 0}}));
    JsonJobs& jobs = make_manager();
    fs::create_directories(jobs.job_temp_dir(id));
    testing::write_file(jobs.job_temp_dir(id) / "source.f999.mp4.part", "other stream");
    jobs.control("resume", id);
    // The existence test comes first so that history() is not read without a file. The check on
    // the partial file below relies on it being gone once the new expression is stored.
    ASSERT_TRUE(testing::eventually(
        [&] { return fs::exists(paths().history_file) && history()[0]["formatExpression"] == "247+251"; }));
    EXPECT_FALSE(fs::exists(jobs.job_temp_dir(id) / "source.f999.mp4.part"));
    EXPECT_EQ(history()[0]["quality"], "720p");
}

// The same video stream with another audio stream: the audio part is of the old stream (a finished
// one carries no record that could tell) and goes; the video part stays.
TEST_F(Recovery, AChangedAudioStreamDropsOnlyTheAudioPart) {
    // Only the audio wish changes; the stored video preference still names 137, so the video side
    // resolves to the same stream.
    store_paused_job({{"audioPreference", Json::parse(R"({"formatId": "999", "bitrate": 50})")}});
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"hang_after", 0}}));
    JsonJobs& jobs = make_manager();
    const fs::path temp = jobs.job_temp_dir(id);
    fs::create_directories(temp);
    for (const char* name : {"video.m4s.part", "audio.m4s.part", "audio.m4s.part.ranges"})
        testing::write_file(temp / name, "bytes");
    jobs.control("resume", id);
    // A preference without a formatId yields an empty text here and counts as changed too. Both
    // audio files must be gone by the time this is stored.
    ASSERT_TRUE(testing::eventually([&] {
        return fs::exists(paths().history_file) &&
               history()[0]["audioPreference"].value("formatId", "") != "999";
    }));
    EXPECT_FALSE(fs::exists(temp / "audio.m4s.part"));
    EXPECT_FALSE(fs::exists(temp / "audio.m4s.part.ranges"));
    EXPECT_TRUE(fs::exists(temp / "video.m4s.part"));
}

TEST_F(Recovery, FailuresOfRecovery) {
    // An address of blanks only has to be treated like a missing one.
    store_paused_job({{"sourceUrl", "   "}});
    JsonJobs& jobs = make_manager();
    jobs.control("resume", id);
    ASSERT_TRUE(reaches(id, "error"));
    EXPECT_EQ(job(id)["error"], "该任务来自旧版本且缺少原视频地址，请重新解析视频后下载。");
    // No call record exists, so the job failed before yt-dlp was started even once.
    EXPECT_FALSE(fs::exists(paths().tools_root / "yt-dlp.calls"));
}

}  // namespace
}  // namespace orvanta

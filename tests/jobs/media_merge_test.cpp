/*
 * Checks how a stored choice of download extras is read from and written to JSON, how subtitle
 * codes become language tags, and what files the merge commands really produce. The merge tests
 * share a fixture that generates small media in a temporary folder, describes a merge of them as a
 * plan, runs the resulting command through the shell and flattens ffprobe's answer into text. Each
 * expected result is therefore one string, in which stream order, codecs, languages and tags all
 * count.
 */
#include "jobs/media_merge.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/download_extras.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

TEST(DownloadExtras, StoredChoiceReadsBackAndBadMembersMeanNothingExtra) {
    DownloadExtras full;
    // With embed off, files has to be on: a choice with both off reads back as no subtitles, and
    // the round trip would fail.
    full.subtitles = {.wanted = true, .languages = {"zh-CN", "ai-zh"}, .automatic = true, .embed = false, .files = true};
    full.danmaku_ass = full.danmaku_xml = full.tags = full.cover_file = full.nfo = true;
    full.audio_only = AudioOnly::flac;
    EXPECT_EQ(from_json<DownloadExtras>(json::parse(json::dump_line(to_json(full))).value()), full);
    // Defaults are left out when writing, so an untouched choice is stored as an empty object.
    EXPECT_EQ(json::dump_line(to_json(DownloadExtras{})), "{}");

    // Bad members are dropped one by one without spooling their neighbours: in the last case the
    // repeated "en", the number and the empty string go, "srt" goes, and "en", "xml" and nfo
    // remain.
    const struct {
        const char* stored;
        DownloadExtras expected;
    } cases[] = {
        {"null", {}},
        {R"({"tags": "yes", "audioOnly": "wav", "danmaku": "ass"})", {}},
        // Neither embedded nor beside the file is no subtitle at all.
        {R"({"subtitles": {"embed": false, "files": false}})", {}},
        {R"({"subtitles": {"languages": ["en", "en", 3, ""]}, "danmaku": ["xml", "srt"], "nfo": true})",
         {.subtitles = {.wanted = true, .languages = {"en"}}, .danmaku_xml = true, .nfo = true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(from_json<DownloadExtras>(json::parse(c.stored).value()), c.expected) << c.stored;
}

// An "ai-" prefix is skipped and a region, script or "-orig" suffix ignored, so "ai-ja" gives
// "jpn" and "pt_BR" gives "por". A three-letter code such as "deu" passes through, while unknown
// or empty codes give "und".
TEST(DownloadExtras, LanguageTagsForContainers) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh-CN", "chi"}, {"ai-zh", "chi"},  {"zh-Hans", "chi"}, {"en-US", "eng"}, {"en-orig", "eng"},
        {"ja", "jpn"},    {"pt_BR", "por"},  {"yue", "chi"},     {"deu", "deu"},   {"x-klingon", "und"},
        {"", "und"},      {"ai-ja", "jpn"},
    };
    for (const auto& [code, tag] : cases) EXPECT_EQ(subtitle_language_tag(code), tag) << code;
}

// The commands run through the build machine's FFmpeg, and ffprobe says what the files hold.
class MergeCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        ORVANTA_SKIP_ON_WINDOWS("the media are made and checked with the build machine's FFmpeg");
        if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "no FFmpeg on this machine";
        folder = testing::make_temp_dir("merge");
        const auto make = [this](const std::string& arguments) {
            // The assertion leaves only this lambda, so later files are still attempted, but a
            // fatal failure during SetUp keeps the test body from running.
            ASSERT_EQ(testing::run_command("/usr/bin/ffmpeg -v error -y " + arguments).status, 0) << arguments;
        };
        // Picture and sound are made as separate files because the merge takes them as separate
        // inputs.
        make("-f lavfi -i testsrc=s=64x48:r=10:d=2 -c:v libx264 -preset ultrafast -an " + at("v.mp4"));
        make("-f lavfi -i sine=d=2 -c:a aac " + at("a.m4a"));
        make("-f lavfi -i sine=d=2 -c:a flac " + at("a.flac"));
        make("-f lavfi -i testsrc=s=32x24 -frames:v 1 " + at("cover.jpg"));
        // The cue has two lines of non-ASCII text and ends within the two seconds of media.
        testing::write_file(folder / "zh.srt", "1\n00:00:00,500 --> 00:00:01,500\n第一行\n第二行\n\n");
        testing::write_file(folder / "en.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n");
    }
    std::string at(const std::string& name) const { return testing::shell_quote((folder / name).string()); }

    // Streams as "type:codec:language:attached", then the container's tags that were set.
    std::string probe(const fs::path& file) const {
        const auto result = testing::run_command(
            "ffprobe -v error -of json -show_entries "
            "stream=codec_type,codec_name:stream_tags=language:stream_disposition=attached_pic:"
            "format_tags=title,artist,date,comment,TITLE,ARTIST,DATE,COMMENT " +
            testing::shell_quote(file.string()));
        // ASSERT_ needs a function returning void, so this only records the failure; an unreadable
        // answer then becomes an empty object and yields an empty string.
        EXPECT_EQ(result.status, 0) << result.out;
        const Json answer = json::parse(result.out).value_or(Json::object());
        std::string shown;
        // Streams are listed in file order, and a missing language leaves its field empty, as in
        // "audio:flac:".
        for (const Json& stream : json::array_or_empty(answer, "streams")) {
            const Json tags = json::object_or_empty(stream, "tags");
            const Json disposition = json::object_or_empty(stream, "disposition");
            shown += json::text_of(stream, "codec_type") + ":" + json::text_of(stream, "codec_name") + ":" +
                     json::text_of(tags, "language") +
                     (json::as_integer(json::get(disposition, "attached_pic")) ? ":cover" : "") + "\n";
        }
        const Json tags = json::object_or_empty(json::object_or_empty(answer, "format"), "tags");
        for (const char* key : {"title", "artist", "date", "comment"}) {
            std::string value = json::text_of(tags, key);
            // The same tag may be reported in capitals depending on the container, so the
            // upper-case key is tried when the lower-case one is empty.
            if (value.empty()) value = json::text_of(tags, text::ascii_upper(key));
            if (!value.empty()) shown += std::string(key) + "=" + value + "\n";
        }
        return shown;
    }

    static void run(const MergePlan& merge) {
        std::vector<std::string> quoted;
        // Each argument is quoted by itself, so a title containing spaces, quotes or & reaches
        // FFmpeg as one argument.
        for (const std::string& argument : merge_command(merge)) quoted.push_back(testing::shell_quote(argument));
        const auto result = testing::run_command(text::join(quoted, " "));
        // A failure here returns from run only; the calling test goes on to probe the output.
        ASSERT_EQ(result.status, 0) << result.out;
    }

    // The title carries shell and markup characters on purpose, and "ai-en" must come out as
    // "eng". The output is named after the container, so successive cases in one test don't
    // overwrite each other.
    MergePlan plan(const std::string& container) const {
        MergePlan plan;
        plan.ffmpeg = "/usr/bin/ffmpeg";
        plan.media = {{folder / "v.mp4", "v"}, {folder / "a.m4a", "a"}};
        plan.subtitles = {{folder / "zh.srt", "zh-CN", "中文（中国）"}, {folder / "en.srt", "ai-en", "English"}};
        plan.cover = folder / "cover.jpg";
        plan.tags = {{"title", "标题 \"引号\" & <符号>"}, {"artist", "UP主"}, {"date", "2024-03-05"},
                     {"description", ""}, {"comment", "https://www.bilibili.com/video/BV1xK4y1C7aT"}};
        plan.container = container;
        plan.output = folder / ("out." + container);
        return plan;
    }

    // Set by SetUp for every test, since GoogleTest builds a new fixture object each time.
    fs::path folder;
};

// Video and sound keep their source codecs in both containers, while the SubRip subtitles become
// mov_text in MP4 and stay SubRip in Matroska. Tracks without a known language read as "und" in
// MP4 and as empty in Matroska.
TEST_F(MergeCommand, VideoKeepsSubtitlesWithLanguagesCoverAndTagsInBothContainers) {
    const std::string tags =
        "title=标题 \"引号\" & <符号>\nartist=UP主\ndate=2024-03-05\ncomment=https://www.bilibili.com/video/BV1xK4y1C7aT\n";
    const struct {
        const char* container;
        const char* streams;
    } cases[] = {
        {"mp4", "video:h264:und\naudio:aac:und\nsubtitle:mov_text:chi\nsubtitle:mov_text:eng\nvideo:mjpeg::cover\n"},
        // Matroska keeps the cover as an attachment, which FFmpeg reads back as the attached picture.
        {"mkv", "video:h264:\naudio:aac:\nsubtitle:subrip:chi\nsubtitle:subrip:eng\nvideo:mjpeg::cover\n"},
    };
    for (const auto& c : cases) {
        const MergePlan merge = plan(c.container);
        run(merge);
        EXPECT_EQ(probe(merge.output), std::string(c.streams) + tags) << c.container;
    }
}

TEST_F(MergeCommand, SoundAloneKeepsItsTrackOrIsTranscodedOnlyForMp3) {
    const struct {
        const char* container;
        const char* track;
        bool flac;
        const char* streams;
    } cases[] = {
        {"m4a", "a.m4a", false, "audio:aac:und\nvideo:mjpeg::cover\n"},
        {"flac", "a.flac", true, "audio:flac:\nvideo:mjpeg::cover\n"},
        {"mp3", "a.m4a", false, "audio:mp3:\nvideo:mjpeg::cover\n"},
    };
    for (const auto& c : cases) {
        MergePlan merge = plan(c.container);
        // Only the inputs are replaced; the plan still holds its subtitles and cover, so the
        // expected streams show the first being dropped and the second kept.
        merge.media = {{folder / c.track, "a"}};
        merge.tags = {{"title", "歌"}};
        merge.audio_is_flac = c.flac;
        run(merge);
        // Subtitles have no place in a sound file and are left out.
        EXPECT_EQ(probe(merge.output), std::string(c.streams) + "title=歌\n") << c.container;
    }
    // FLAC sound turns an m4a choice into a flac file, so the track needs no transcoding; mp3
    // stays mp3 whatever the source.
    EXPECT_EQ(audio_only_container(AudioOnly::m4a, true), "flac");
    EXPECT_EQ(audio_only_container(AudioOnly::m4a, false), "m4a");
    EXPECT_EQ(audio_only_container(AudioOnly::mp3, true), "mp3");
}

}  // namespace
}  // namespace orvanta

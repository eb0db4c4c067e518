/*
 * Runs ParserService with a fake downloader and fake servers and checks what it publishes, what it
 * keeps and what it says on failure. Some tests hand a ready description to testing::publish,
 * which covers filtering, sorting, labels and the cache. Others call parse and cover the choice of
 * strategy, the order of player clients and the error texts. On both ways the result carries a
 * token, and parser.get opens the private entry behind it. The fake downloader follows a JSON
 * configuration that must be written before the parse it is meant for.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/parser_service.hpp"
#include "support/fake_server.hpp"
#include "support/fake_tools.hpp"
#include "support/publish.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

// Keeps the order in which the object holds its members, so comparing the list checks their order
// as well as their presence.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Reads one member from each item. Values that are not strings are returned as their JSON text, so
// a number can be compared in the same list.
std::vector<std::string> column(const Json& list, const char* member) {
    std::vector<std::string> values;
    for (const Json& item : list)
        values.push_back(item[member].is_string() ? item[member].get<std::string>() : item[member].dump());
    return values;
}

// Takes its own copy of the fields and sets format_id last, so an id already among them would be
// replaced.
Json format(const char* id, Json fields) {
    fields["format_id"] = id;
    return fields;
}

class Parser : public ::testing::Test {
  protected:
    // The folders are removed before the tools are installed, because the tools live in one of
    // them. The fake downloader's record of calls lies there too, so each test starts with none.
    void SetUp() override {
        fs::remove_all(paths().tools_root);
        fs::remove_all(paths().data_root);
        testing::install_fake_tools();
        testing::configure_fake_ytdlp(
            Json::object({{"dump", testing::sample("ytdlp-dump-youtube.json").string()}}));
    }
    // Parses the file anew on each call, so a test can change its copy without affecting another.
    Json sample_info() const {
        return Json::parse(testing::read_file(testing::sample("ytdlp-dump-youtube.json")));
    }

    // Has to stay above parser, since members are built in order of declaration and parser is
    // built from this one. Logins that a test saves here later are seen by parser.
    SettingsStore settings{paths().settings_file};
    ParserService parser{settings};
};

// Follows the whole sample from description to public result and private entry. The format ids and
// direct addresses appear only in the entry.
TEST_F(Parser, PublishesTheDownloaderDescriptionAsSortedKeyedStreams) {
    const Json result = testing::publish(parser, "youtube", sample_info(), "yt-dlp", "mweb");
    EXPECT_EQ(keys_of(result),
              (std::vector<std::string>{"ok", "platform", "token", "video", "streams", "defaults"}));
    EXPECT_EQ(result["video"],
              Json::parse(R"j({"id": "dQw4w9WgXcQ", "title": "示例视频：官方 MV (4K Remaster)",
        "owner": "示例频道", "duration": 212.0, "thumbnail": "https://i.ytimg.com/vi_webp/dQw4w9WgXcQ/maxresdefault.webp",
        "webpageUrl": "https://www.youtube.com/watch?v=dQw4w9WgXcQ"})j"));

    const Json& videos = result["streams"]["video"];
    EXPECT_EQ(column(videos, "quality"),
              (std::vector<std::string>{"2160p", "2160p", "1440p", "1080p", "1080p", "720p", "720p", "480p",
                                        "360p", "360p", "240p", "144p"}));
    EXPECT_EQ(column(videos, "codec")[0], "AV1");  // mp4 wins the 2160 tie over a higher-rate webm
    // Keys are numbered by position after sorting, so v11 is the last of the twelve.
    EXPECT_EQ(column(videos, "key")[11], "v11");
    EXPECT_EQ(keys_of(videos[0]),
              (std::vector<std::string>{"key", "quality", "height", "width", "fps", "ext", "codec",
                                        "hasAudio", "audioCodec", "bitrate", "sizeMB"}));
    EXPECT_EQ(videos[3]["sizeMB"], 50.0);          // 52,428,800 bytes
    EXPECT_TRUE(videos[0]["sizeMB"].is_number());  // filesize_approx counts too
    // Finds the first format that carries its own sound, since only such a format has an audio
    // codec to name.
    const auto progressive =
        std::find_if(videos.begin(), videos.end(), [](const Json& v) { return v["hasAudio"] == true; });
    ASSERT_NE(progressive, videos.end());
    EXPECT_EQ((*progressive)["audioCodec"], "AAC");

    const Json& audios = result["streams"]["audio"];
    // Audio is ordered by falling bit rate, and the label is that rate.
    EXPECT_EQ(column(audios, "quality"), (std::vector<std::string>{"136K", "129K", "53K", "49K"}));
    EXPECT_EQ(column(audios, "codec"), (std::vector<std::string>{"Opus", "AAC", "Opus", "AAC"}));
    EXPECT_EQ(keys_of(audios[0]),
              (std::vector<std::string>{"key", "quality", "ext", "codec", "bitrate", "sizeMB"}));
    // The defaults name the first item of each sorted list.
    EXPECT_EQ(result["defaults"], Json::parse(R"({"videoKey": "v0", "audioKey": "a0", "container": "mp4"})"));

    const auto entry = std::make_shared<const Json>(to_json(*parser.get(result["token"].get<std::string>())));
    EXPECT_EQ(keys_of(*entry),
              (std::vector<std::string>{"token", "created", "platform", "strategy", "url", "playerClient",
                                        "video", "videoFormats", "audioFormats"}));
    EXPECT_EQ((*entry)["playerClient"], "mweb");
    EXPECT_EQ((*entry)["url"], "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    // The entry's lists stand in the same order as the public ones, so index 0 here is the format
    // published as v0. That position is what ties a public key to a format id.
    EXPECT_EQ((*entry)["videoFormats"][0]["formatId"], "401");
    EXPECT_EQ((*entry)["audioFormats"][0]["directUrls"], Json::array());
}

TEST_F(Parser, FilteringSortingAndConversions) {
    Json info = Json::object();
    // A null title counts as missing, so the description takes its place, and channel stands in
    // for the owner.
    info["title"] = nullptr;
    info["description"] = "从描述来的标题";
    info["channel"] = "频道";
    // Four of these survive as video and four as audio. Dropped are the value that is no object,
    // the storyboards, the entry with an empty id, those that name neither a picture nor a sound
    // codec and, for YouTube, the 4320p one. The a160 entry has no vcodec member at all and still
    // counts as audio.
    info["formats"] = Json::array({
        "not an object",
        format("sb0", {{"vcodec", "none"}, {"acodec", "none"}, {"height", 90}}),
        format("x-story", {{"format_note", "storyboard"}, {"vcodec", "jpeg"}, {"height", 90}}),
        format("", {{"vcodec", "avc1"}, {"height", 720}}),
        format("empty", {{"vcodec", "none"}}),
        format("8k", {{"vcodec", "vp9"}, {"height", 4320}, {"fps", 30}}),
        format("noheight", {{"vcodec", "avc1"}, {"format_note", "Premium"}}),
        format("webm1080",
               {{"vcodec", "vp9"}, {"height", 1080.9}, {"fps", 30}, {"ext", "webm"}, {"tbr", 3000}}),
        format("mp41080",
               {{"vcodec", "avc1.64"}, {"height", 1080}, {"fps", 30}, {"ext", "mp4"}, {"tbr", 2000}}),
        format("odd", {{"vcodec", "theora"}, {"height", 480}, {"acodec", "mp4a.40.2"}}),
        format("a1295", {{"vcodec", "none"}, {"acodec", "opus"}, {"abr", 129.5}, {"ext", "webm"}}),
        format(
            "a160",
            {{"acodec", "MP4A.40.2"}, {"tbr", 0}, {"abr", 160}, {"ext", "m4a"}, {"filesize_approx", "oops"}}),
        format("a1285", {{"vcodec", "none"}, {"acodec", "vorbis"}, {"vbr", "128.5"}}),
        format("anote", {{"vcodec", "none"}, {"acodec", ""}, {"format_note", "x"}}),
        format("anone", {{"vcodec", "none"}, {"acodec", "flac"}}),
    });
    const Json result = testing::publish(parser, "youtube", info, "yt-dlp");
    const Json& videos = result["streams"]["video"];
    const auto entry = std::make_shared<const Json>(to_json(*parser.get(result["token"].get<std::string>())));
    // At 1080p the mp4 comes before the webm although its rate is 2000 against 3000. An entry
    // without a height goes last and shows its format_note as the quality.
    EXPECT_EQ(column((*entry)["videoFormats"], "formatId"),
              (std::vector<std::string>{"mp41080", "webm1080", "odd", "noheight"}));
    EXPECT_EQ(column(videos, "quality"), (std::vector<std::string>{"1080p", "1080p", "480p", "Premium"}));
    EXPECT_EQ(videos[1]["height"], 1080);  // fractions dropped
    EXPECT_EQ(videos[2]["codec"], "theora");
    EXPECT_EQ(videos[2]["hasAudio"], true);
    EXPECT_EQ(videos[3]["fps"], 0);
    // A lossless track leads whatever the rates say.
    EXPECT_EQ(column((*entry)["audioFormats"], "formatId"),
              (std::vector<std::string>{"anone", "a160", "a1295", "a1285"}));
    // The lossless track has no rate and gets the general label. a160 has a tbr of 0, so its abr
    // is used. The halves go to the even number: 129.5 becomes 130 and 128.5 becomes 128.
    EXPECT_EQ(column(result["streams"]["audio"], "quality"),
              (std::vector<std::string>{"音频", "160K", "130K", "128K"}));
    EXPECT_EQ(result["streams"]["audio"][0]["codec"], "FLAC");
    EXPECT_EQ(result["streams"]["audio"][1]["codec"], "AAC");
    // A size given as text is treated as unknown, not as an error.
    EXPECT_TRUE(result["streams"]["audio"][1]["sizeMB"].is_null());
    EXPECT_EQ(result["video"]["title"], "从描述来的标题");
    EXPECT_EQ(result["video"]["owner"], "频道");
    EXPECT_EQ(result["video"]["webpageUrl"], "");

    // Other platforms keep every height.
    const Json bilibili = testing::publish(parser, "douyin", info, "yt-dlp");
    EXPECT_EQ(bilibili["streams"]["video"][0]["quality"], "4320p");
}

TEST_F(Parser, AbsurdNumbersFromAPlatformGiveNoBitRateLabel) {
    // A hostile Bilibili answer announced a bandwidth of 1e308; converting it to an integer is
    // undefined, and the old label came out as a negative number.
    Json info = Json::object();
    info["title"] = "t";
    info["formats"] = Json::array({
        format("v", {{"vcodec", "avc1"}, {"height", 1e308}, {"tbr", 1e308}, {"filesize_approx", 1e308}}),
        format("a", {{"vcodec", "none"}, {"acodec", "mp4a"}, {"abr", 1e308}, {"format_note", "高码率"}}),
        format("b", {{"vcodec", "none"}, {"acodec", "mp4a"}, {"abr", -1e300}}),
    });
    const Json result = testing::publish(parser, "bilibili", info, "bilibili-api");
    // Neither rate is usable, so no label is made from one: the first track falls back to its
    // format_note and the second, which has no note, to the general label.
    EXPECT_EQ(column(result["streams"]["audio"], "quality"), (std::vector<std::string>{"高码率", "音频"}));
    // An impossible height or rate does not cost the format its place in the list.
    EXPECT_EQ(result["streams"]["video"].size(), 1u);
    EXPECT_FALSE(json::dump_line(result).empty());
}

// The conversions on formats written as the downloader writes them.
std::string codec_label(const Json& value, bool audio = false) {
    // Null and the empty string both reach _codec_label as empty text, which gives the general
    // label. The audio flag decides which of the two general labels that is.
    return _codec_label(json::is_empty(value) ? std::string() : json::as_text(&value), audio);
}
Json size_mb(const Json& format) {
    // An unknown size becomes JSON null, so the cases below can compare numbers and null in the
    // same way.
    const std::optional<double> size = _size_mb(from_json<MediaFormat>(format));
    return size ? Json(*size) : Json();
}
double bitrate(const Json& format) {
    return _bitrate(from_json<MediaFormat>(format));
}

TEST_F(Parser, CodecLabelsAndSizes) {
    // Upper and lower case are treated alike, as H264 and VP9 show. A name that is not recognised
    // comes back as written: vp09.00 is not spelled vp9 and stays as it is.
    const std::pair<Json, const char*> video_cases[] = {
        {"avc1.640028", "H.264"}, {"H264", "H.264"},     {"hev1.1.6", "H.265"},  {"hvc1", "H.265"},
        {"h265", "H.265"},        {"av01.0.08M", "AV1"}, {"vp09.00", "vp09.00"}, {"VP9", "VP9"},
        {"vp8", "VP8"},           {"", "视频"},          {nullptr, "视频"}};
    for (const auto& [value, label] : video_cases) EXPECT_EQ(codec_label(value), label) << value;
    EXPECT_EQ(codec_label(Json(""), true), "音频");
    EXPECT_EQ(codec_label(Json("Opus"), true), "Opus");

    EXPECT_EQ(size_mb(Json::object({{"filesize", 52428800}})), 50.0);
    // A filesize of 0 counts as unknown, so the approximate size is used: 1,572,864 / 1,048,576 =
    // 1.5.
    EXPECT_EQ(size_mb(Json::object({{"filesize", 0}, {"filesize_approx", 1048576 * 3 / 2}})), 1.5);
    EXPECT_EQ(size_mb(Json::object({{"filesize", 1048576 * 0.25}})),
              0.2);  // exact tie goes to the even digit
    // 0.75 lies between 0.7 and 0.8 and goes to the even digit as well, which here means up.
    EXPECT_EQ(size_mb(Json::object({{"filesize", 1048576 * 0.75}})), 0.8);
    EXPECT_TRUE(size_mb(Json::object()).is_null());
    EXPECT_TRUE(size_mb(Json::object({{"filesize", Json::array({1})}})).is_null());
    // Null and zero are passed over until a usable rate turns up, here the vbr of 96.5.
    EXPECT_EQ(bitrate(Json::object({{"tbr", nullptr}, {"abr", 0}, {"vbr", 96.5}})), 96.5);
    EXPECT_EQ(bitrate(Json::object({{"tbr", "fast"}})), 0.0);
}

// A result as the program has always printed it: publishing the sample still makes it byte for byte,
// and the records read it (and the private entries, with their Bilibili members) and write it back
// unchanged.
TEST_F(Parser, StoredResultsAreMadeAgainAndRoundTripByteForByte) {
    std::string stored = testing::read_file(testing::sample("parse-result-youtube.json"));
    while (!stored.empty() && (stored.back() == '\n' || stored.back() == '\r')) stored.pop_back();
    // Reading into the record and writing it back would show a member that the record lacks or
    // puts in another place, since the text is compared and not the values.
    EXPECT_EQ(json::dump_line(to_json(from_json<ParseResult>(Json::parse(stored)))), stored);

    Json published = testing::publish(parser, "youtube", sample_info(), "yt-dlp", "mweb");
    // The token is kept before it is overwritten, because the entry is looked up with it further
    // down. The result itself needs the fixed word that the stored text holds, as a token belongs
    // to a single publish.
    const std::string token = published["token"];
    published["token"] = "TOKEN";
    EXPECT_EQ(json::dump_line(published), stored);

    // Has to come before the Bilibili publish: the saved cookie becomes part of that entry, and
    // the round trip must keep it.
    settings.save_bili_auth("SESSDATA=1");
    const Json bili = testing::publish(parser, "bilibili", sample_info(), "bilibili-api");
    for (const std::string& key : {token, bili["token"].get<std::string>()}) {
        const Json entry = to_json(*parser.get(key));
        EXPECT_EQ(json::dump_line(to_json(from_json<ParseCacheEntry>(entry))), json::dump_line(entry));
    }
}

TEST_F(Parser, DefaultsPlaylistsAndEmptyResults) {
    // The 360p format already has sound, so no audio key is chosen by default, even though a
    // separate audio track is on offer.
    Json info = Json::object(
        {{"formats", Json::array({format("18", {{"vcodec", "avc1"}, {"acodec", "mp4a"}, {"height", 360}}),
                                  format("140", {{"vcodec", "none"}, {"acodec", "mp4a"}, {"abr", 128}})})}});
    EXPECT_EQ(testing::publish(parser, "youtube", info, "yt-dlp")["defaults"]["audioKey"], "");
    // Now the only video is silent and no audio track is left, so the key is empty because there
    // is nothing to name.
    info["formats"].erase(1);
    info["formats"][0]["acodec"] = "none";
    EXPECT_EQ(testing::publish(parser, "youtube", info, "yt-dlp")["defaults"]["audioKey"], "");

    // A playlist is recognised by its _type or, as in the next case, by an entries member alone.
    EXPECT_THROW(testing::publish(parser, "youtube", Json::object({{"_type", "playlist"}}), "yt-dlp"),
                 InputError);
    EXPECT_THROW(testing::publish(parser, "youtube", Json::object({{"entries", Json::array({1})}}), "yt-dlp"),
                 InputError);
    // A null list of formats reads like an empty one and ends in the message for no usable video.
    EXPECT_EQ(testing::error_message([&] {
                  testing::publish(parser, "youtube", Json::object({{"formats", nullptr}}), "yt-dlp");
              }),
              "没有找到可下载的视频画质。");
}

TEST_F(Parser, DirectAndBilibiliEntries) {
    // A direct description has no formats list. The service makes one video stream from the
    // top-level members and puts the direct addresses behind it in the entry.
    Json info = Json::parse(R"({"id": "73", "title": "抖音", "webpage_url": "https://www.douyin.com/video/73",
        "height": 1080, "width": 1920, "direct_urls": ["https://a/1.mp4", "https://b/1.mp4"]})");
    Json result = testing::publish(parser, "douyin", info, "direct");
    // The description names no codec, container or sound, so mp4, H.264 and hasAudio come from the
    // service. Unlike a downloader stream, this one has no bitrate or audioCodec member.
    EXPECT_EQ(result["streams"]["video"], Json::parse(R"([{"key": "v0", "quality": "1080p", "height": 1080,
        "width": 1920, "fps": 0, "ext": "mp4", "codec": "H.264", "hasAudio": true, "sizeMB": null}])"));
    EXPECT_EQ(result["streams"]["audio"], Json::array());
    auto entry = std::make_shared<const Json>(to_json(*parser.get(result["token"].get<std::string>())));
    EXPECT_EQ((*entry)["url"], "https://www.douyin.com/video/73");
    EXPECT_EQ((*entry)["videoFormats"][0]["directUrls"].size(), 2u);
    // A height of 0 means unknown and gives the best-quality label. The url member does not stand
    // in for the missing webpage_url, so the stored address is empty.
    info["height"] = 0;
    info.erase("webpage_url");
    info["url"] = "https://fallback";
    result = testing::publish(parser, "douyin", info, "direct");
    EXPECT_EQ(result["streams"]["video"][0]["quality"], "最佳画质");
    EXPECT_EQ(to_json(*parser.get(result["token"].get<std::string>()))["url"], "");

    settings.save_bili_auth("SESSDATA=1");
    Json bili =
        Json::object({{"formats", Json::array({format("30080", {{"vcodec", "avc1"}, {"height", 1080}})})}});
    entry = std::make_shared<const Json>(to_json(
        *parser.get(testing::publish(parser, "bilibili", bili, "bilibili-api")["token"].get<std::string>())));
    // For Bilibili the entry also keeps the referer and the saved login cookie, placed after the
    // members that other platforms have.
    EXPECT_EQ((*entry)["referer"], "https://www.bilibili.com/");
    EXPECT_EQ((*entry)["cookie"], "SESSDATA=1");
    EXPECT_EQ(keys_of(*entry).back(), "cookie");
}

TEST_F(Parser, CacheKeepsEntriesForSixHoursAfterWhichAPublishDropsThem) {
    // The test moves time by changing this variable: the clock captures it by reference and is set
    // before the first publish, so the creation times and later age checks use the same time.
    double now = 1'000'000.0;
    parser.clock = [&] { return now; };
    const Json info = sample_info();
    const std::string old_token = testing::publish(parser, "youtube", info, "yt-dlp")["token"];
    now += 3600;
    const std::string edge_token = testing::publish(parser, "youtube", info, "yt-dlp")["token"];
    now += PARSE_CACHE_SECONDS;              // old: six hours and one hour ago; edge: exactly six hours ago
    EXPECT_NO_THROW(parser.get(old_token));  // no publish yet: still found
    // Dropping happens on publish and not on lookup. The first entry is now seven hours old and
    // goes, while the one at exactly six hours stays, because the limit itself still counts as
    // valid.
    testing::publish(parser, "youtube", info, "yt-dlp");
    EXPECT_EQ(testing::error_message([&] { parser.get(old_token); }), "解析结果已失效，请重新解析。");
    EXPECT_NO_THROW(parser.get(edge_token));
    // One second more puts the second entry past the limit, but it takes another publish to remove
    // it.
    now += 1;
    testing::publish(parser, "youtube", info, "yt-dlp");
    EXPECT_THROW(parser.get(edge_token), AppError);
    // An empty token is answered like an expired one.
    EXPECT_EQ(testing::error_message([&] { parser.get(""); }), "解析结果已失效，请重新解析。");
}

TEST_F(Parser, YouTubeTriesThePlayerClientsInOrder) {
    // The first client is made to fail, so the description has to come from the second, mweb.
    testing::configure_fake_ytdlp(
        Json::object({{"dump", testing::sample("ytdlp-dump-youtube.json").string()},
                      {"fail_clients", Json::object({{"web_embedded", "ERROR: embed blocked"}})}}));
    const Json result =
        to_json(parser.parse("youtube", "看这个 https://www.youtube.com/watch?v=dQw4w9WgXcQ，"));
    EXPECT_EQ(to_json(*parser.get(result["token"].get<std::string>()))["playerClient"], "mweb");
    const auto calls = testing::fake_ytdlp_calls();
    // Two calls mean that the third client was not tried once the second had succeeded.
    ASSERT_EQ(calls.size(), 2u);
    // The address is the downloader's last argument and has lost the full-width comma that
    // followed it in the text.
    EXPECT_EQ(calls[1].back(), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");

    // Each client's failure is kept as the detail and in the log; the message is one sentence.
    testing::configure_fake_ytdlp(Json::object(
        {{"fail_clients", Json::object({{"web_embedded", "A"}, {"mweb", "B"}, {"default", "C"}})}}));
    try {
        parser.parse("youtube", "https://youtu.be/x");
        ADD_FAILURE() << "no failure";
    } catch (const DetailedError& error) {
        EXPECT_EQ(std::string(error.what()), "YouTube 解析失败：下载组件没有返回视频信息。");
        // The detail lists the clients in the order they were tried, one per line with its own
        // error.
        EXPECT_EQ(error.detail(), "web_embedded: A\nmweb: B\ndefault: C");
    }
    EXPECT_TRUE(text::contains(testing::read_file(paths().log_file),
                               text::platform_line_breaks("YouTube 解析失败：\nweb_embedded: A\nmweb: B\n")));
    // An unpublishable description counts as that client's failure.
    testing::configure_fake_ytdlp(Json::object({{"stdout_junk", "{\"_type\": \"playlist\"}"}}));
    // The downloader itself succeeds here and prints valid JSON. The refusal comes from
    // publishing, and its reason is shown after the usual prefix.
    EXPECT_EQ(testing::error_message([&] { parser.parse("youtube", "https://youtu.be/x"); }),
              "YouTube 解析失败：当前只支持单个视频，请粘贴具体视频地址。");
}

// The downloader's usage text (an old tool), its refusals and its network errors come down to one
// sentence, never to the tool's lines repeated per player client.
TEST_F(Parser, YouTubeFailuresReadAsOneSentence) {
    const std::string usage =
        "Usage: yt-dlp [OPTIONS] URL [URL...]\n\nyt-dlp: error: no such option: --js-runtimes";
    const std::string offline =
        "ERROR: [youtube] x: Unable to download webpage: <urlopen error [Errno -2] Name or service not "
        "known>";
    struct Case {
        Json clients;
        const char* message;
    };
    // Every client fails in each case. Where the errors differ, the one that is recognised decides
    // the message, whether it comes first, as in the last three cases, or after an unknown one
    // such as B.
    const Case cases[] = {
        {Json::object({{"web_embedded", usage}, {"mweb", usage}, {"default", usage}}),
         "YouTube 解析失败：下载组件版本过旧，不支持本程序使用的参数，请更新 yt-dlp。"},
        {Json::object({{"web_embedded", "B"}, {"mweb", offline}, {"default", offline}}),
         "YouTube 解析失败：无法解析服务器地址，请检查网络连接或代理设置。"},
        {Json::object({{"web_embedded", "ERROR: [youtube] x: Video unavailable. This video is private"},
                       {"mweb", "B"},
                       {"default", "C"}}),
         "YouTube 解析失败：视频不可用：可能已被删除、设为私享或不在本地区提供。"},
        {Json::object({{"web_embedded", "ERROR: [youtube] x: Sign in to confirm you’re not a bot."},
                       {"mweb", "B"},
                       {"default", "C"}}),
         "YouTube 解析失败：YouTube 要求登录以确认不是机器人：请点击“YouTube 登录”登录后重试。"},
        {Json::object({{"web_embedded",
                        "ERROR: [youtube] x: Failed to extract any player response; please "
                        "report this issue on  https://github.com/yt-dlp/yt-dlp/issues"},
                       {"mweb", "B"},
                       {"default", "C"}}),
         "YouTube 解析失败：YouTube 的页面已变化，当前的 yt-dlp 无法解析：请点击“更新下载组件”后重试。"},
    };
    for (const Case& c : cases) {
        testing::configure_fake_ytdlp(Json::object({{"fail_clients", c.clients}}));
        EXPECT_EQ(testing::error_message([&] { parser.parse("youtube", "https://youtu.be/x"); }), c.message);
    }
    // With a saved login the bot check means that login no longer counts.
    settings.save_youtube_auth("# Netscape HTTP Cookie File\n.youtube.com\tTRUE\t/\tTRUE\t0\tSID\tv\n", 1,
                               YouTubeLoginSource::import);
    testing::configure_fake_ytdlp(Json::object(
        {{"fail_clients",
          Json::object({{"web_embedded", "ERROR: [youtube] x: Sign in to confirm you’re not a bot."},
                        {"mweb", "B"},
                        {"default", "C"}})}}));
    // The downloader's error is the same as in the bot-check case above. Only the saved login
    // turns the request to log in into one to log in again.
    EXPECT_EQ(testing::error_message([&] { parser.parse("youtube", "https://youtu.be/x"); }),
              "YouTube 解析失败：YouTube 要求重新登录：保存的 YouTube 登录可能已过期，请点击“YouTube "
              "登录”重新登录后重试。");
}

// When the health check has found the downloader missing or too old, a YouTube parse says so with the
// fix at once, without running it; a replaced downloader is run again.
TEST_F(Parser, AKnownBadDownloaderFailsTheParseAtOnce) {
    const std::string replace = "请点击“更新下载组件”", put_back = replace;
    // This setup alone changes nothing for parse. It is health() that examines the tool and leaves
    // the finding that parse then reports.
    testing::configure_fake_ytdlp(Json::object({{"version", "2023.03.04"}, {"help", "Usage: yt-dlp\n"}}));
    parser.health();
    // Counted after health(), so that its own runs are included. An equal count after the parse
    // shows that the parse did not start the downloader.
    const std::size_t runs = testing::fake_ytdlp_calls().size();
    EXPECT_EQ(testing::error_message([&] { parser.parse("youtube", "https://youtu.be/x"); }),
              "无法解析 YouTube：yt-dlp 版本过旧。" + replace + "。");
    EXPECT_EQ(testing::fake_ytdlp_calls().size(), runs);

    // With the file gone a second health() is needed to change the finding from too old to
    // missing.
    fs::remove(paths().yt_dlp);
    parser.health();
    EXPECT_EQ(testing::error_message([&] { parser.parse("youtube", "https://youtu.be/x"); }),
              "无法解析 YouTube：yt-dlp 缺失。" + put_back + "。");

    // health() is not called after this. The parse has to notice by itself that the downloader was
    // replaced and that the old finding no longer applies.
    testing::install_fake_tool(paths().tools_root, "yt-dlp");
    testing::configure_fake_ytdlp(
        Json::object({{"dump", testing::sample("ytdlp-dump-youtube.json").string()}}));
    EXPECT_EQ(to_json(parser.parse("youtube", "https://youtu.be/x"))["ok"], true);
}

TEST_F(Parser, DouyinFallsBackToTheDownloaderAndNamesBothErrors) {
    // The short-link host is not routed to a fake server yet, so the direct attempt fails and the
    // downloader's sample is published instead.
    const Json result = to_json(parser.parse("douyin", "复制打开抖音 https://v.douyin.com/iRNBho6/"));
    const auto entry = std::make_shared<const Json>(to_json(*parser.get(result["token"].get<std::string>())));
    EXPECT_EQ((*entry)["strategy"], "yt-dlp");
    // Player clients belong to YouTube parses, so the member is present but empty here.
    EXPECT_EQ((*entry)["playerClient"], "");

    // Both fail: the message names the button as it is labelled and the browser it really opens;
    // the downloader's own words stay in the log.
    const fs::path browsers = testing::make_temp_dir("browsers");
    // Empty files are enough, because the message depends only on which candidate exists and what
    // it is called.
    testing::write_file(browsers / "chromium", "");
    testing::write_file(browsers / "msedge.exe", "");
    testing::FakeServer share;
    share.route("v.douyin.com");
    // A fixed 403 settles the share-page half of the message, so that only the browser name
    // changes between the cases.
    share.serve_text("/iRNBho6/", 403, "forbidden", "text/plain");
    const std::string raw = "ERROR: [Douyin] 7: Fresh cookies (not necessarily logged in) are needed";
    testing::configure_fake_ytdlp(Json::object({{"fail", raw}}));
    struct Case {
        std::vector<fs::path> candidates;
        const char* browser;
    };
    // The first candidate that exists names the browser: Edge when its file is there, Chromium
    // when only that one is. If none exists, the message still names Edge.
    for (const Case& c : {Case{{browsers / "msedge.exe", browsers / "chromium"}, "Edge"},
                          Case{{browsers / "missing-edge", browsers / "chromium"}, "Chromium"},
                          Case{{browsers / "missing-edge"}, "Edge"}}) {
        parser.douyin_auth.browser_candidates = c.candidates;
        const std::string message =
            testing::error_message([&] { parser.parse("douyin", "https://v.douyin.com/iRNBho6/"); });
        EXPECT_TRUE(text::starts_with(
            message, std::string("抖音需要一次浏览器验证。请点击右上角“抖音验证”，在弹出的 ") + c.browser +
                         " 中打开视频后保存验证，再重新解析。（分享页：访问被拒绝或下载"
                         "链接已过期，请重试；"))
            << message;
        EXPECT_TRUE(text::ends_with(message, "；下载器：没有返回视频信息，详情已写入日志）")) << message;
        // The downloader's own text must not reach the user; the log, checked after the loop, is
        // where both original errors are kept.
        EXPECT_EQ(message.find("Fresh cookies"), std::string::npos) << message;
    }
    EXPECT_NE(testing::read_file(paths().log_file).find("分享页：HTTP Error 403: Forbidden；下载器：" + raw),
              std::string::npos);

    // A downloader too old for our options says so instead of its usage text.
    testing::configure_fake_ytdlp(Json::object({{"fail",
                                                 "Usage: yt-dlp [OPTIONS] URL [URL...]\n\nyt-dlp: "
                                                 "error: no such option: --js-runtimes"}}));
    const std::string old_tool =
        testing::error_message([&] { parser.parse("douyin", "https://v.douyin.com/iRNBho6/"); });
    // An outdated tool is recognised from its usage text, so this half of the message gives the
    // reason and no longer just points to the log.
    EXPECT_TRUE(
        text::ends_with(old_tool, "；下载器：下载组件版本过旧，不支持本程序使用的参数，请更新 yt-dlp）"))
        << old_tool;
}

// Network failures on the way to a description read as sentences, with the technical text kept after
// them; the product's own messages around them stay as they are.
TEST_F(Parser, NetworkFailuresOfParsesReadAsSentences) {
    testing::FakeServer bilibili;
    bilibili.route("api.bilibili.com");
    // This is the Bilibili interface a bare BV number leads to. Its 403 becomes a readable
    // sentence, with the status text following in brackets.
    bilibili.serve_text("/x/web-interface/view", 403, "{}");
    EXPECT_EQ(testing::error_message([&] { parser.parse("bilibili", "BV1xK4y1C7aT"); }),
              "访问被拒绝或下载链接已过期，请重试。（HTTP Error 403: Forbidden）");
}

TEST_F(Parser, InputErrorsComeFirst) {
    EXPECT_EQ(testing::error_message([&] { parser.parse("vimeo", "https://vimeo.com/1"); }),
              "不支持的视频平台。");
    EXPECT_EQ(testing::error_message([&] { parser.parse("youtube", "  "); }), "请粘贴视频链接。");
    // The fake downloader records its runs in this file, so its absence shows that both inputs
    // were refused before anything was started.
    EXPECT_FALSE(fs::exists(paths().tools_root / "yt-dlp.calls"));
}

}  // namespace
}  // namespace orvanta

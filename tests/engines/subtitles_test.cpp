/*
 * Checks the subtitle code of two sites with exact expected strings: Bilibili bodies turned into
 * SRT text, track lists read from the player answer, and the language list and downloader
 * arguments for YouTube. Conversion and parsing run on plain JSON, from sample files or written
 * inline. The Bilibili network calls run through a fixture whose local HTTPS server stands in for
 * the site and records requests, so a test can check which endpoints were asked, how often and
 * with what headers. The signing keys live in a cache that outlasts a single call, so the fixture
 * empties it before each test; otherwise the counts of key requests would depend on test order.
 */
#include <gtest/gtest.h>

#include "engines/subtitles.hpp"
#include "engines/wbi.hpp"
#include "net/http_client.hpp"
#include "support/fake_server.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

// Parses the sample anew on each call, so a test may edit its copy without touching what other
// tests see.
Json sample_json(const char* name) {
    return Json::parse(testing::read_file(testing::sample(name)));
}

// Must be the key pair that the nav sample yields, because the signed call test recomputes w_rid
// with these and compares it to what the client sent.
const WbiKeys NAV_KEYS{"7cd084941338484aae1ad9425b84077c", "4932caff0ff746eab6f01bf08b70ac45"};

// Bilibili subtitle bodies to SRT ------------------------------------------------------------------

TEST(SubtitleSrt, ConvertsBodiesIntoNumberedCuesInTimeOrder) {
    // One conversion: raw JSON text in, the complete SRT text out. The name is printed when the
    // comparison fails, so it says which rule the case covers.
    struct Case {
        const char* name;
        std::string body;
        std::string srt;
    };
    // Times are rounded to whole milliseconds before being split into fields, which is what lets a
    // carry run through: 3599.9995 s is 3599999.5 ms, becomes 3600000 and prints as 01:00:00,000.
    // A negative start is raised to zero. A cue without a start is dropped, but one without a
    // usable end is kept for two seconds, cut short by the next start: the cue at 20 ends at 22,
    // while the one at 10 ends at 11 because another begins there.
    const Case cases[] = {
        {"the sample: integer and fractional times, a cue of two lines, a '<' in the text",
         testing::read_file(testing::sample("bilibili-subtitle-body.json")),
         "1\n00:00:00,400 --> 00:00:02,620\n大家好，欢迎回到剪辑课\n\n"
         "2\n00:00:02,620 --> 00:00:05,000\n这一集我们讲剪切和转场\n\n"
         "3\n00:00:05,120 --> 00:00:08,900\n先把素材拖到时间线上\n然后按 S 键切开\n\n"
         "4\n00:00:09,300 --> 00:00:12,040\n注意看左上角的预览窗口\n\n"
         "5\n00:00:12,040 --> 00:00:15,500\n转场要放在两段素材之间，效果 < 1 秒就够了\n\n"
         "6\n00:00:16,000 --> 00:00:18,760\n好，我们下集见\n\n"},
        {"rounding half up as written (0.5005 s is 500.4999… ms in binary), carrying into seconds, "
         "minutes and hours",
         R"({"body": [{"from": 1.9995, "to": 59.9995, "content": "a"},
                      {"from": 3599.9995, "to": 3601.0005, "content": "b"},
                      {"from": 0.0004, "to": 2.0005, "content": "c"},
                      {"from": 0.5005, "to": 0.5015, "content": "d"}]})",
         "1\n00:00:00,000 --> 00:00:02,001\nc\n\n2\n00:00:00,501 --> 00:00:00,502\nd\n\n"
         "3\n00:00:02,000 --> 00:01:00,000\na\n\n4\n01:00:00,000 --> 01:00:01,001\nb\n\n"},
        {"past the first hour, a negative start, a time written as text",
         R"({"body": [{"from": 7322.5, "to": 36000.25, "content": "late"},
                      {"from": -3, "to": "1.5", "content": "early"}]})",
         "1\n00:00:00,000 --> 00:00:01,500\nearly\n\n2\n02:02:02,500 --> 10:00:00,250\nlate\n\n"},
        {"unsorted cues in time order, equal starts in the body's order, overlaps kept",
         R"({"body": [{"from": 5, "to": 9, "content": "second"}, {"from": 1, "to": 6, "content": "first"},
                      {"from": 5, "to": 7, "content": "third"}]})",
         "1\n00:00:01,000 --> 00:00:06,000\nfirst\n\n2\n00:00:05,000 --> 00:00:09,000\nsecond\n\n"
         "3\n00:00:05,000 --> 00:00:07,000\nthird\n\n"},
        {"cues without text left out, numbering without gaps; CRLF, CR and blank lines inside a cue",
         R"({"body": [{"from": 1, "to": 2, "content": ""}, {"from": 2, "to": 3, "content": " \n\u3000"},
                      {"from": 3, "to": 4}, {"from": 4, "to": 5, "content": null},
                      {"from": 5, "to": 6, "content": "one\r\ntwo\r\n\r\nthree\rfour\n"},
                      {"to": 8, "content": "no start"}, {"from": 7, "to": 8, "content": "last"}]})",
         "1\n00:00:05,000 --> 00:00:06,000\none\ntwo\nthree\nfour\n\n2\n00:00:07,000 --> "
         "00:00:08,000\nlast\n\n"},
        {"an end before the start (or none) shows the cue briefly, until the next one at most",
         R"({"body": [{"from": 10, "to": 4, "content": "backwards"}, {"from": 11, "to": 12, "content": "next"},
                      {"from": 20, "content": "open"}, {"from": 30, "to": 30, "content": "zero"}]})",
         "1\n00:00:10,000 --> 00:00:11,000\nbackwards\n\n2\n00:00:11,000 --> 00:00:12,000\nnext\n\n"
         "3\n00:00:20,000 --> 00:00:22,000\nopen\n\n4\n00:00:30,000 --> 00:00:32,000\nzero\n\n"},
        {"times past what SRT can write end at its last moment",
         R"({"body": [{"from": 1e300, "to": 1e308, "content": "x"}]})",
         "1\n99:59:59,999 --> 99:59:59,999\nx\n\n"},
        {"no cues", R"({"body": []})", ""},
    };
    // Whole strings are compared, so the blank line after the last cue is part of the expected
    // format, and a body with no cues must give an empty string.
    for (const Case& c : cases) EXPECT_EQ(subtitle_json_to_srt(c.body), c.srt) << c.name;
}

TEST(SubtitleSrt, RefusesWhatIsNoSubtitleBody) {
    // Returns the message of the error the conversion raises, so the checks below can compare the
    // text a user would read.
    const auto failure = [](std::string_view body) {
        return testing::error_message([&] { subtitle_json_to_srt(body); });
    };
    EXPECT_EQ(failure("<html>404</html>"), "字幕文件不是有效的 JSON，无法转换为 SRT。");
    // JSON cut off halfway gets the same message as a web page sent in place of the file: neither
    // parses.
    EXPECT_EQ(failure(R"({"body": [)"), "字幕文件不是有效的 JSON，无法转换为 SRT。");
    // These parse but hold no list of cues: an array at the top, a body of the wrong type, and an
    // object with no body. They share one message, distinct from the parse error.
    for (const char* body : {"[]", R"({"body": 3})", R"({"font_size": 0.4})"})
        EXPECT_EQ(failure(body), "字幕文件里没有字幕内容（缺少 body）。") << body;
}

// Bilibili's tracks ------------------------------------------------------------------------------------

std::vector<std::string> described(const std::vector<SubtitleTrack>& tracks) {
    // Flattens each track to one string, so a single vector comparison covers the five fields and
    // the order of the tracks, and a mismatch prints readably.
    std::vector<std::string> out;
    for (const SubtitleTrack& t : tracks)
        out.push_back(t.lang + "|" + t.name + "|" + (t.ai ? "ai" : "people") + "|" + t.id + "|" + t.url);
    return out;
}

TEST(BilibiliSubtitleTracks, FromThePlayerAnswerPeopleFirst) {
    Json answer = sample_json("bilibili-player-v2.json");
    // Kept in a variable because the second half of the test reuses both entries: the result must
    // stay the same after the input is reordered.
    const std::vector<std::string> expected = {
        "zh-CN|中文（中国）|people|1464830958727412736|https://aisubtitle.hdslb.com/bfs/subtitle/"
        "fdfd46cc47c76aef96ab6fbff92e2d3a566a92c0.json?auth_key=1735700000-3cf4046014cbdfaa7ea8e6904ab04608-"
        "0-"
        "c08bba7a0c0386f1551e8474d853ecbf",
        "ai-zh|中文（自动生成）|ai|1613337654321098752|https://aisubtitle.hdslb.com/bfs/ai_subtitle/prod/"
        "11324567890123426512345678e6823ee0e2d89ccd3023d6e22556598d?auth_key=1735700000-"
        "4921c0e2d1f6005abe1f9ec2e2041909-0-99d4fb3db1563c87da2cdfc0158b37c3"};
    EXPECT_EQ(described(bilibili_subtitle_tracks(answer)), expected);

    // The machine's track listed first still comes after the people's; the id past 2^53 without its
    // text form reads exactly; "type" 1 alone marks a machine track; an http address becomes https.
    Json& list = answer["data"]["subtitle"]["subtitles"];
    std::swap(list[0], list[1]);
    // After the swap, index 1 is the zh-CN track, so its expected id can now come only from the
    // numeric field.
    list[1].erase("id_str");
    // The empty lan_doc also tests the name: it falls back to the language code, giving "en|en"
    // below. The code lacks the "ai-" prefix, so only the type can mark this track as a machine's.
    list.push_back(Json::parse(R"({"lan": "en", "lan_doc": "", "type": 1, "id_str": "7",
                                   "subtitle_url": "http://i0.hdslb.com/bfs/subtitle/en.json"})"));
    EXPECT_EQ(described(bilibili_subtitle_tracks(answer)),
              (std::vector<std::string>{expected[0], expected[1],
                                        "en|en|ai|7|https://i0.hdslb.com/bfs/subtitle/en.json"}));
}

TEST(BilibiliSubtitleTracks, LoggedOutAndDamagedAnswers) {
    Json answer = sample_json("bilibili-player-v2.json");
    // A reference into answer, so edits made through it change what the parser is given. It
    // dangles once "subtitle" is erased further down and must not be used after that.
    Json& subtitle = answer["data"]["subtitle"];
    // A track the site lists without an address (logged out), and addresses that are no web address.
    subtitle["subtitles"][0]["subtitle_url"] = "";
    subtitle["subtitles"][1]["subtitle_url"] = "ftp://aisubtitle.hdslb.com/x.json";
    subtitle["subtitles"].push_back("not a track");
    // A track with an unusable address stays in the list with an empty url, rather than vanishing,
    // so it can still be shown; fetching its body later gives the message that asks for a login.
    for (const SubtitleTrack& track : bilibili_subtitle_tracks(answer))
        EXPECT_EQ(track.url, "") << track.lang;
    // Three entries went in: the two tracks remain and the bare string is skipped without failing
    // the whole list.
    EXPECT_EQ(bilibili_subtitle_tracks(answer).size(), 2u);

    subtitle["subtitles"] = Json::array();
    EXPECT_TRUE(bilibili_subtitle_tracks(answer).empty());
    answer["data"].erase("subtitle");
    EXPECT_TRUE(bilibili_subtitle_tracks(answer).empty());
    // A null, an object where the list belongs, or a top level that is no object counts as having
    // no subtitles and raises no error.
    for (const char* shape :
         {R"({"code": 0, "data": null})", R"({"data": {"subtitle": {"subtitles": {}}}})", "[]", "null"})
        EXPECT_TRUE(bilibili_subtitle_tracks(Json::parse(shape)).empty()) << shape;
}

TEST(BilibiliSubtitleTracks, RecordsRoundTrip) {
    // Comparing the JSON forms checks that reading back loses nothing that was written. A field
    // that to_json left out would be missing on both sides, which is why the literal lines below
    // are needed too.
    for (const SubtitleTrack& track : bilibili_subtitle_tracks(sample_json("bilibili-player-v2.json")))
        EXPECT_EQ(to_json(from_json<SubtitleTrack>(to_json(track))), to_json(track));
    // Pins the key names, their order and the spacing of the written record. An empty url is still
    // written out.
    EXPECT_EQ(json::dump_line(to_json(SubtitleTrack{"ai-zh", "中文", true, "", "1"})),
              R"({"lang": "ai-zh", "name": "中文", "ai": true, "url": "", "id": "1"})");
    // The raw strings need the j delimiter because the text contains )" after "Original", which
    // would end a plain raw string early.
    const SubtitleLanguage language = from_json<SubtitleLanguage>(
        Json::parse(R"j({"code": "en-orig", "name": "English (Original)", "automatic": true})j"));
    EXPECT_EQ(json::dump_line(to_json(language)),
              R"j({"code": "en-orig", "name": "English (Original)", "automatic": true})j");
}

// The player call and the subtitle hosts, answering like the real ones.
class BilibiliSubtitleFetch : public ::testing::Test {
  protected:
    // Runs before each test. The cache is emptied first so that the first signed call has to ask
    // for the keys, which the request counts rely on.
    void SetUp() override {
        wbi_key_cache().forget();
        // The foreign host is routed here as well, so a request that wrongly went to it would show
        // up in the record instead of leaving the machine.
        for (const char* host : {"api.bilibili.com", "aisubtitle.hdslb.com", "evil.example"})
            server.route(host);
        server.server().Get("/x/web-interface/nav", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(testing::read_file(testing::sample("bilibili-nav-logged-out-wbi.json")),
                                 "application/json");
        });
        // The handler reads the member when a request arrives, not when it is registered, so a
        // test can assign a new answer between two fetches.
        server.server().Get("/x/player/wbi/v2", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(signed_answer.dump(), "application/json");
        });
        server.server().Get("/x/player/v2", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(unsigned_answer.dump(), "application/json");
        });
    }
    // Picks the recorded requests for one endpoint, in the order recorded. The path is compared
    // without its query, which stays available through target and param.
    std::vector<testing::RecordedRequest> calls(std::string_view path) const {
        std::vector<testing::RecordedRequest> out;
        for (auto& request : server.requests())
            if (request.path == path) out.push_back(request);
        return out;
    }

    testing::FakeServer server{testing::Scheme::Https,
                               {"api.bilibili.com", "aisubtitle.hdslb.com", "evil.example"}};
    // Both endpoints start out with the same good answer; a test replaces or edits one to show
    // which of them supplied the result.
    Json signed_answer = sample_json("bilibili-player-v2.json");
    Json unsigned_answer = sample_json("bilibili-player-v2.json");
};

TEST_F(BilibiliSubtitleFetch, SignedPlayerCallWithTheLogin) {
    const auto tracks = fetch_bilibili_subtitle_tracks(113245678901234, 26512345678, "SESSDATA=abc");
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].lang, "zh-CN");

    const auto players = calls("/x/player/wbi/v2");
    ASSERT_EQ(players.size(), 1u);
    const testing::RecordedRequest& call = players[0];
    EXPECT_EQ(call.param("aid"), "113245678901234");
    EXPECT_EQ(call.param("cid"), "26512345678");
    // The signature covers the time of the call, which the test can't know beforehand, so the
    // expected value is computed from the wts that was sent. The "0" keeps stoll from throwing
    // when the parameter is absent.
    const std::int64_t wts = std::stoll(call.param("wts").value_or("0"));
    EXPECT_EQ(call.param("w_rid"),
              wbi_signature({{"aid", "113245678901234"}, {"cid", "26512345678"}}, wts, NAV_KEYS));
    EXPECT_EQ(call.header("Cookie"), "SESSDATA=abc");
    EXPECT_EQ(call.header("Referer"), "https://www.bilibili.com/");
    // A signed call that succeeds must not be followed by the unsigned one.
    EXPECT_TRUE(calls("/x/player/v2").empty());

    // The keys are kept: the next call asks no nav answer.
    fetch_bilibili_subtitle_tracks(113245678901234, 26512345678, "");
    EXPECT_EQ(calls("/x/web-interface/nav").size(), 1u);
}

TEST_F(BilibiliSubtitleFetch, RefusedSignaturesFallBackToTheUnsignedCall) {
    signed_answer = sample_json("bilibili-risk-control.json");
    // Leaves only ai-zh in the unsigned answer, so finding that single track proves the result
    // came from the fallback.
    unsigned_answer["data"]["subtitle"]["subtitles"].erase(0);
    const auto tracks = fetch_bilibili_subtitle_tracks(1, 2, "");
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].lang, "ai-zh");
    EXPECT_EQ(calls("/x/player/wbi/v2").size(), 2u);  // the second with fresh keys
    // The first refusal must discard the cached keys: keys, signed call, keys again, signed call
    // again, and only then the unsigned endpoint.
    EXPECT_EQ(calls("/x/web-interface/nav").size(), 2u);
    // The exact target shows that the fallback sends only the two ids, with no wts or w_rid.
    EXPECT_EQ(calls("/x/player/v2")[0].target, "/x/player/v2?aid=1&cid=2");

    // With both endpoints refusing, the caller gets a message about the site's limit in place of
    // the raw text in the answer.
    unsigned_answer = Json::parse(R"({"code": -412, "message": "请求被拦截", "ttl": 1})");
    EXPECT_EQ(testing::error_message([] { fetch_bilibili_subtitle_tracks(1, 2, ""); }),
              "B站暂时限制了访问（风控），字幕列表读取失败，请稍后再试。");

    // A plain refusal is the answer: its message, no second endpoint.
    server.clear_requests();
    signed_answer = sample_json("bilibili-error.json");
    EXPECT_EQ(testing::error_message([] { fetch_bilibili_subtitle_tracks(1, 2, ""); }), "啥都木有");
    // Holds only because the record was cleared above; the earlier fetches had already reached
    // this endpoint.
    EXPECT_TRUE(calls("/x/player/v2").empty());
}

TEST_F(BilibiliSubtitleFetch, BodiesComeOnlyFromTheSubtitleHosts) {
    const std::string body = testing::read_file(testing::sample("bilibili-subtitle-body.json"));
    server.serve_text("/bfs/subtitle/a.json", 200, body);
    // Starts on a permitted host and points to a foreign one, so the check has to apply to each
    // address followed and not just the first.
    server.redirect("/bfs/subtitle/moved.json", "https://evil.example/bfs/subtitle/a.json");
    const auto track = [](std::string url) {
        return SubtitleTrack{"zh-CN", "中文", false, std::move(url), "1"};
    };

    EXPECT_EQ(fetch_subtitle_body(track("https://aisubtitle.hdslb.com/bfs/subtitle/a.json?auth_key=1")),
              body);
    const auto fetched = server.requests();
    ASSERT_EQ(fetched.size(), 1u);
    // Subtitle bodies are fetched without the login cookie; fetch_subtitle_body is given only the
    // track. The Referer is still sent.
    EXPECT_EQ(fetched[0].header("Cookie"), std::nullopt);
    EXPECT_EQ(fetched[0].header("Referer"), "https://www.bilibili.com/");

    // Three refusals: a foreign host, the right host over plain http, and a redirect that leaves
    // the permitted hosts. The first two are turned down before any request goes out, so with the
    // successful fetch above the record grows only from one to two.
    for (const char* address :
         {"https://evil.example/bfs/subtitle/a.json", "http://aisubtitle.hdslb.com/bfs/subtitle/a.json",
          "https://aisubtitle.hdslb.com/bfs/subtitle/moved.json"}) {
        const std::string message = testing::error_message([&] { fetch_subtitle_body(track(address)); });
        // Only the start of the message is compared, so whatever follows the shared prefix may
        // differ by address.
        EXPECT_TRUE(text::starts_with(message, net::UNTRUSTED_ADDRESS)) << address << ": " << message;
    }
    EXPECT_EQ(server.requests().size(), 2u);  // the redirect asked, its target never

    // An empty address has its own message, which names the track and tells the user to log in,
    // since the site lists tracks without addresses to logged-out visitors.
    EXPECT_EQ(testing::error_message([&] { fetch_subtitle_body(track("")); }),
              "B站没有给出字幕“中文”的地址：请点击“登录 B站”扫码登录后再试。");
}

// YouTube ------------------------------------------------------------------------------------------

std::vector<std::string> described(const std::vector<SubtitleLanguage>& languages) {
    // The "|auto" ending appears only on automatic captions, so the expected lists show at a
    // glance where the manual tracks stop.
    std::vector<std::string> out;
    for (const SubtitleLanguage& l : languages)
        out.push_back(l.code + "|" + l.name + (l.automatic ? "|auto" : ""));
    return out;
}

TEST(YoutubeSubtitles, LanguagesWorthOffering) {
    // Every manual track, the original speech, and translations people read only where no manual
    // track has the language already.
    EXPECT_EQ(described(youtube_subtitle_languages(sample_json("ytdlp-subtitles.json"))),
              (std::vector<std::string>{
                  "en|English", "en-eEY6OEpapPo|English - Lyrics", "zh-Hans|Chinese (Simplified)",
                  "ja|Japanese", "en-orig|English (Original)|auto", "zh-Hant|Chinese (Traditional)|auto"}));

    // A live replay's chat, codes the downloader would read as something else, a full list of
    // machine translations of which only a few are offered.
    Json dump =
        Json::parse(R"({"subtitles": {"live_chat": [{"ext": "json"}], "en.*": [], "-en": [], "all": [],
        "de,fr": [], "de": [{"ext": "vtt"}]}, "automatic_captions": {}})");
    // The codes are deliberately out of order. Original speech comes first, in the order of the
    // dump (ja-orig, fr-orig); the translations then follow an order of their own, so zh-Hans
    // precedes zh-Hant although it was added later. The codes af and sq are left out.
    for (const char* code : {"af", "ko", "ja-orig", "zh-Hant", "sq", "zh-Hans", "fr-orig"})
        dump["automatic_captions"][code] =
            Json::array({{{"ext", "vtt"}, {"name", std::string(code) + " name"}}});
    // Of the manual entries only "de" survives, and having no name it shows its code instead.
    EXPECT_EQ(described(youtube_subtitle_languages(dump)),
              (std::vector<std::string>{"de|de", "ja-orig|ja-orig name|auto", "fr-orig|fr-orig name|auto",
                                        "zh-Hans|zh-Hans name|auto", "zh-Hant|zh-Hant name|auto",
                                        "ko|ko name|auto"}));

    // Empty, missing, null and wrongly typed maps all mean that there is nothing to offer, not an
    // error.
    for (const char* shape : {R"({"subtitles": {}, "automatic_captions": {}})", "{}",
                              R"({"subtitles": null, "automatic_captions": []})"})
        EXPECT_TRUE(youtube_subtitle_languages(Json::parse(shape)).empty()) << shape;
}

TEST(YoutubeSubtitles, DownloaderArguments) {
    using Arguments = std::vector<std::string>;
    // The codes are joined into one comma-separated argument. "srt/best" takes SRT where it is
    // offered and otherwise the best format, which the convert option then turns into SRT.
    EXPECT_EQ(youtube_subtitle_arguments({"en", "zh-Hans"}, false, false),
              (Arguments{"--write-subs", "--sub-langs", "en,zh-Hans", "--sub-format", "srt/best",
                         "--convert-subs", "srt"}));
    // The two flags add --write-auto-subs and --embed-subs. A repeated code is passed once, and
    // codes the downloader would read as an instruction are dropped: "all", a pattern, a leading
    // minus that excludes a language, and a comma that splits into two.
    EXPECT_EQ(youtube_subtitle_arguments({"en-orig", "en-orig", "all", ".*", "-ja", "ja,ko"}, true, true),
              (Arguments{"--write-subs", "--write-auto-subs", "--sub-langs", "en-orig", "--sub-format",
                         "srt/best", "--convert-subs", "srt", "--embed-subs"}));
    // Without a language no option is passed at all, even with both flags set.
    EXPECT_TRUE(youtube_subtitle_arguments({}, true, true).empty());
    // The check for an empty list comes after the filtering, so a list holding only "all" also
    // gives no arguments.
    EXPECT_TRUE(youtube_subtitle_arguments({"all"}, false, true).empty());
}

}  // namespace
}  // namespace orvanta

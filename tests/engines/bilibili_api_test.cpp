/*
 * Drives the Bilibili parser, directly and through ParserService, against a local HTTPS server
 * that takes the place of the web API, the short-link host and the video pages. The fixture holds
 * the two API answers as JSON members, and its handlers send whatever those members hold at that
 * moment, so a test edits a member first and parses afterwards. Results are judged from two sides:
 * the parsed information turned into JSON, and the requests the server recorded, down to their raw
 * heads. Failures are compared by their message text.
 */
#include <gtest/gtest.h>

#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/bilibili_api.hpp"
#include "engines/parser_service.hpp"
#include "engines/platform_http.hpp"
#include "support/fake_server.hpp"
#include "support/fake_tools.hpp"
#include "support/tcp_listener.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

// Json::parse throws on malformed text, so a damaged sample fails here and not in some later
// expectation.
Json sample_json(const char* name) {
    return Json::parse(testing::read_file(testing::sample(name)));
}

// Bilibili's web API, short-link host and sites, answering like the real ones.
class BilibiliApi : public ::testing::Test {
  protected:
    void SetUp() override {
        // Some tests below save a login through the process-wide paths(), so each test starts by
        // clearing the data root.
        fs::remove_all(paths().data_root);
        for (const char* host :
             {"api.bilibili.com", "b23.tv", "www.bilibili.com", "m.bilibili.com", "evil.example"})
            server.route(host);
        // The handler captures the fixture and dumps `view` per request. Reassigning or editing
        // the member therefore changes the next answer without registering the route again.
        server.server().Get("/x/web-interface/view",
                            [this](const httplib::Request&, httplib::Response& response) {
                                response.set_content(view.dump(), "application/json");
                            });
        server.server().Get("/x/player/playurl",
                            [this](const httplib::Request&, httplib::Response& response) {
                                response.set_content(play.dump(), "application/json");
                            });
    }
    // Compares the path without its query, so "view?bvid=..." and "view?aid=..." both count as
    // view calls; the query is still there in each request's target.
    std::vector<testing::RecordedRequest> api_calls(const char* path) {
        std::vector<testing::RecordedRequest> calls;
        for (auto& request : server.requests())
            if (request.path == path) calls.push_back(request);
        return calls;
    }
    // Gives the message of the exception, or an empty string when parsing succeeds. An unexpected
    // success thus shows up as a mismatch with the expected text; the exception's type is not
    // checked.
    std::string failure(std::string_view address) {
        try {
            parse_bilibili_api(address, "");
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    testing::FakeServer server{
        testing::Scheme::Https,
        {"api.bilibili.com", "b23.tv", "www.bilibili.com", "m.bilibili.com", "evil.example"}};
    // Fresh for each test, because GoogleTest builds a new fixture object per test; edits made by
    // one test do not reach the next.
    Json view = sample_json("bilibili-view.json");
    Json play = sample_json("bilibili-playurl.json");
};

TEST_F(BilibiliApi, PartOfAMultiPartVideoWithItsStreams) {
    const Json info = to_json(parse_bilibili_api("https://www.bilibili.com/video/BV1xK4y1C7aT?p=2", ""));
    EXPECT_EQ(info["id"], "BV1xK4y1C7aT");
    EXPECT_EQ(info["title"], "【合集】示例三段式视频 - P2 第二部分");
    EXPECT_EQ(info["uploader"], "示例UP主");
    // The duration of the second part, not of the whole video, which is 615 seconds in the same
    // sample.
    EXPECT_EQ(info["duration"], 210.0);
    EXPECT_EQ(info["webpage_url"], "https://www.bilibili.com/video/BV1xK4y1C7aT?p=2");
    std::vector<std::string> ids;
    for (const Json& format : info["formats"]) ids.push_back(format["format_id"]);
    // An id is kind, quality number and position in the API's list. The position restarts for
    // audio, and it keeps ids apart when two streams share a quality, as video-80-0 and video-80-1
    // do.
    EXPECT_EQ(ids, (std::vector<std::string>{"video-80-0", "video-80-1", "video-64-2", "audio-30280-0",
                                             "audio-30216-1"}));
    const Json& first = info["formats"][0];
    EXPECT_EQ(first["format_note"], "1080P");
    EXPECT_EQ(first["fps"], "29.412");  // the API's text, unchanged
    EXPECT_EQ(first["vcodec"], "avc1.640032");
    EXPECT_EQ(first["acodec"], "none");
    EXPECT_DOUBLE_EQ(first["tbr"].get<double>(), 2095.138);
    // Bits per second times the part's seconds, divided by 8: 2095138 * 210 / 8 = 54997372.5
    // bytes. The rate above is the same figure in thousands, 2095.138.
    EXPECT_DOUBLE_EQ(first["filesize_approx"].get<double>(), 2095138.0 * 210 / 8);
    EXPECT_EQ(first["direct_urls"].size(), 3u);  // base first, then the backups; the repeated base_url once
    const Json& audio = info["formats"][3];
    EXPECT_EQ(audio["format_note"], "高音质");
    // An audio stream leaves the member out altogether; it is neither null nor 0.
    EXPECT_FALSE(audio.contains("height"));
    EXPECT_EQ(audio["ext"], "m4a");

    const auto views = api_calls("/x/web-interface/view");
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].target, "/x/web-interface/view?bvid=BV1xK4y1C7aT");
    const auto plays = api_calls("/x/player/playurl");
    ASSERT_EQ(plays.size(), 1u);
    // The cid belongs to part 2 and comes from the view answer, so the view call has to be made
    // first. The string is compared whole, which also fixes the order of the parameters.
    EXPECT_EQ(plays[0].target, "/x/player/playurl?bvid=BV1xK4y1C7aT&cid=137649266&qn=127&fnval=4048&fourk=1");
    const std::string head = server.raw_heads().front();
    const std::size_t agent = head.find("User-Agent: Mozilla/5.0 (Windows NT 10.0");
    const std::size_t accept = head.find("Accept: application/json,text/plain,*/*");
    const std::size_t referer = head.find("Referer: https://www.bilibili.com/");
    const std::size_t origin = head.find("Origin: https://www.bilibili.com\r\n");
    // find gives npos, the largest size_t, for a missing header. A missing one among the first
    // three therefore breaks the chain of comparisons by itself, and the last one alone needs its
    // own check.
    EXPECT_TRUE(agent < accept && accept < referer && referer < origin && origin != std::string::npos)
        << head;
    EXPECT_EQ(head.find("Cookie"), std::string::npos);
}

TEST_F(BilibiliApi, PageSelectionAndTitles) {
    Json info = to_json(parse_bilibili_api("https://www.bilibili.com/video/BV1xK4y1C7aT/?p=3", ""));
    EXPECT_EQ(info["title"], "【合集】示例三段式视频 - P3");  // a blank part name adds nothing
    // Zero, a negative number, text, a fraction and an empty value are no errors: each selects
    // part 1, and the resulting address says so.
    for (const char* p : {"0", "-2", "x", "1.5", ""}) {
        info = to_json(
            parse_bilibili_api(std::string("https://www.bilibili.com/video/BV1xK4y1C7aT?p=") + p, ""));
        EXPECT_EQ(info["webpage_url"], "https://www.bilibili.com/video/BV1xK4y1C7aT?p=1") << p;
        EXPECT_EQ(info["title"], "【合集】示例三段式视频 - P1 第一部分") << p;
    }
    // The escape %2B decodes to a plus sign, and "+5" reads as the number 5. A proper number
    // beyond the three parts is refused, where an unreadable one falls back to part 1.
    EXPECT_EQ(failure("https://www.bilibili.com/video/BV1xK4y1C7aT?p=%2B5"),
              "该 B站视频只有 3 P，无法选择第 5 P。");

    // No page list: the video's own cid and duration, page 1, no page query; the number is ignored.
    view["data"].erase("pages");
    info = to_json(parse_bilibili_api("https://www.bilibili.com/video/BV1xK4y1C7aT?p=5", ""));
    EXPECT_EQ(info["webpage_url"], "https://www.bilibili.com/video/BV1xK4y1C7aT");
    EXPECT_EQ(info["title"], "【合集】示例三段式视频");
    EXPECT_EQ(info["duration"], 615.0);
    EXPECT_NE(api_calls("/x/player/playurl").back().target.find("cid=137649199"), std::string::npos);
}

TEST_F(BilibiliApi, AvNumbersAndShortLinks) {
    // An av number is sent as "aid", without the letters. The id that comes out is the bvid of the
    // answer, so both ways of naming a video end in the same id.
    Json info = to_json(parse_bilibili_api("https://www.bilibili.com/video/av80433022", ""));
    EXPECT_EQ(info["id"], "BV1xK4y1C7aT");
    EXPECT_EQ(api_calls("/x/web-interface/view").back().target, "/x/web-interface/view?aid=80433022");

    // The short link is resolved by really following it, so the page it leads to needs an answer
    // too. The part number is taken from the address reached, with the extra "share" parameter
    // ignored.
    server.redirect("/Short1", "https://m.bilibili.com/video/BV1xK4y1C7aT?p=2&share=1");
    server.server().Get("/video/BV1xK4y1C7aT", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html></html>", "text/html");
    });
    // The upper-case host still counts as the short-link host, while the path must keep its case
    // to find the redirect.
    info = to_json(parse_bilibili_api("https://B23.TV/Short1", ""));
    EXPECT_EQ(info["title"], "【合集】示例三段式视频 - P2 第二部分");

    // The target's path holds a valid video number, so the refusal can come only from its host.
    server.redirect("/Evil", "https://evil.example/video/BV1xK4y1C7aT");
    EXPECT_EQ(failure("https://b23.tv/Evil"), "B站短链接跳转到了非官方地址，已停止解析。");
    EXPECT_EQ(failure("https://www.bilibili.com/bangumi/play/ep1"), "没有识别到 B站视频编号。");
}

TEST_F(BilibiliApi, ApiRefusalsAndStreamEdgeCases) {
    view = sample_json("bilibili-error.json");
    EXPECT_EQ(failure("BV1xK4y1C7aT"), "啥都木有");
    // An empty message from the API is replaced by the parser's own text for that call; the
    // non-empty one above was passed on as it came.
    view["message"] = "";
    EXPECT_EQ(failure("https://www.bilibili.com/video/BV1xK4y1C7aT"), "B站视频信息解析失败。");
    view = sample_json("bilibili-view.json");
    // The address still names the video, but the playback call depends on the bvid in the view
    // answer, so parsing stops without it.
    view["data"].erase("bvid");
    EXPECT_EQ(failure("https://www.bilibili.com/video/BV1xK4y1C7aT"), "B站视频缺少播放编号。");
    view = sample_json("bilibili-view.json");
    play = Json::object({{"code", -10403}, {"message", ""}});
    EXPECT_EQ(failure("https://www.bilibili.com/video/BV1xK4y1C7aT"), "B站播放地址解析失败。");

    play = sample_json("bilibili-playurl.json");
    // A reference into `play`, used again further down: edit through it, but do not assign a new
    // value to `play` while it is in use.
    Json& dash = play["data"]["dash"];
    // Both spellings of the base address have to go, since either can supply it. The stream is
    // then dropped, yet the next one keeps its position: the list goes from video-80-0 to
    // video-999-2.
    dash["video"][1].erase("baseUrl");
    dash["video"][1].erase("base_url");
    // A quality number without a known name becomes its own label, "999", and a missing bandwidth
    // yields a rate of 0 without the stream being dropped.
    dash["video"][2]["id"] = 999;
    dash["video"][2].erase("bandwidth");
    Json info = to_json(parse_bilibili_api("https://www.bilibili.com/video/BV1xK4y1C7aT", ""));
    EXPECT_EQ(info["formats"][0]["format_id"], "video-80-0");
    EXPECT_EQ(info["formats"][1]["format_id"], "video-999-2");
    EXPECT_EQ(info["formats"][1]["format_note"], "999");
    EXPECT_EQ(info["formats"][1]["tbr"], 0.0);
    EXPECT_EQ(info["webpage_url"], "https://www.bilibili.com/video/BV1xK4y1C7aT?p=1");

    // The audio list is still there, so this shows that audio alone does not make a downloadable
    // video.
    dash.erase("video");
    EXPECT_EQ(failure("https://www.bilibili.com/video/BV1xK4y1C7aT"),
              "没有找到可下载的 B站视频流；更高画质请先扫码登录。");
}

TEST_F(BilibiliApi, ClientAndReaderErrorsReachTheUserUnchanged) {
    server.serve_text("/x/broken", 200, "<html>not json</html>", "text/html");
    // The body is valid JSON, so the error must come from the status, which is judged before the
    // content.
    server.serve_text("/x/missing", 404, "{}");
    const std::string broken =
        testing::error_message([] { _json_request("https://api.bilibili.com/x/broken"); });
    EXPECT_NE(broken.find("parse error"), std::string::npos) << broken;
    EXPECT_EQ(testing::error_message([] { _json_request("https://api.bilibili.com/x/missing"); }),
              "HTTP Error 404: Not Found");
    // A port where nothing listens makes the connection itself fail, unlike the two cases above,
    // where an answer arrives. Just the prefix of the message is compared.
    const int dead = testing::closed_port();
    const std::string refused = testing::error_message(
        [dead] { _json_request("https://127.0.0.1:" + std::to_string(dead) + "/x/web-interface/view"); });
    EXPECT_TRUE(text::starts_with(refused, "网络请求失败：")) << refused;
}

TEST_F(BilibiliApi, ParseSendsTheSavedLoginAndIgnoresProxies) {
    // Opened and closed again to obtain a port that nobody serves. If the parser used the proxy
    // variables that point there, its requests would fail.
    testing::TcpListener dead;
    dead.close();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(dead.port());
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY"}) testing::set_env(name, proxy);
    SettingsStore settings(paths().settings_file);
    settings.save_bili_auth("SESSDATA=abc; bili_jct=def");
    ParserService parser(settings);
    const Json result = to_json(parser.parse("bilibili", "看 BV1xK4y1C7aT"));
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY"}) testing::unset_env(name);

    // The token in the answer leads to the entry the service keeps, which carries the cookie and
    // the referer. The referer names part 1 although the text held no more than a bare video
    // number.
    const auto entry = std::make_shared<const Json>(to_json(*parser.get(result["token"].get<std::string>())));
    EXPECT_EQ((*entry)["strategy"], "bilibili-api");
    EXPECT_EQ((*entry)["cookie"], "SESSDATA=abc; bili_jct=def");
    EXPECT_EQ((*entry)["referer"], "https://www.bilibili.com/video/BV1xK4y1C7aT?p=1");
    EXPECT_EQ(result["streams"]["video"][0]["quality"], "1080p");
    EXPECT_EQ(result["defaults"]["audioKey"], "a0");
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("Cookie"), "SESSDATA=abc; bili_jct=def");
    const std::string head = server.raw_heads().back();
    // The login header comes after the browser-like ones. The loop above has already shown that it
    // is present; without that, npos would satisfy this comparison.
    EXPECT_GT(head.find("Cookie: "), head.find("Origin: "));
}

// What the part's later calls need (its subtitles, its danmaku) and what its tags are made of.
TEST_F(BilibiliApi, NumbersDateAndDescriptionOfThePart) {
    const MediaInfo info = parse_bilibili_api("https://www.bilibili.com/video/BV1xK4y1C7aT?p=2", "");
    EXPECT_EQ(info.aid, 80433022);
    // The same part cid that the playback call sends for p=2, whereas aid belongs to the video as
    // a whole.
    EXPECT_EQ(info.cid, 137649266);
    EXPECT_EQ(info.timestamp, 1577808000);
    EXPECT_EQ(info.description, "示例简介");
}

// Dolby's and the lossless track join the plain ones and lead the audio list by kind, not by rate:
// the Dolby track's rate lies below the best AAC track's.
TEST_F(BilibiliApi, DolbyAndLosslessAudioLeadTheAudioList) {
    play = sample_json("bilibili-playurl-dolby-flac.json");
    const Json info = to_json(parse_bilibili_api("https://www.bilibili.com/video/BV1xK4y1C7aT", ""));
    std::vector<std::string> audio;
    for (const Json& format : info["formats"])
        if (format["vcodec"] == "none")
            audio.push_back(format["format_id"].get<std::string>() + " " +
                            format["format_note"].get<std::string>() + " " +
                            format["acodec"].get<std::string>() + " " +
                            std::to_string(format["direct_urls"].size()));
    // The parser itself does not sort: the two extra tracks follow the plain ones and continue
    // their numbering, 2 for Dolby and 3 for lossless. Each string ends with the number of
    // addresses.
    EXPECT_EQ(audio, (std::vector<std::string>{
                         "audio-30280-0 高音质 mp4a.40.2 2", "audio-30216-1 低音质 mp4a.40.2 1",
                         "audio-30250-2 杜比全景声 ec-3 2", "audio-30251-3 Hi-Res 无损 fLaC 2"}));

    SettingsStore settings(paths().settings_file);
    ParserService parser(settings);
    const Json result = to_json(parser.parse("bilibili", "BV1xK4y1C7aT"));
    std::vector<std::string> listed;
    for (const Json& stream : result["streams"]["audio"])
        listed.push_back(stream["quality"].get<std::string>() + " " + stream["codec"].get<std::string>());
    // The service does the sorting: lossless, Dolby, then AAC from the higher rate to the lower.
    // It also turns the raw codec names "fLaC" and "ec-3" into readable ones and labels AAC by its
    // rate.
    EXPECT_EQ(listed,
              (std::vector<std::string>{"Hi-Res 无损 FLAC", "杜比全景声 E-AC-3", "319K AAC", "67K AAC"}));

    // "type" 0 says there is no Dolby track and "display" false hides the lossless one, whatever
    // else the answer holds; the plain sample has neither (null members).
    const auto audio_ids = [this](std::string_view address) {
        std::vector<std::string> ids;
        for (const MediaFormat& format : parse_bilibili_api(address, "").formats)
            if (format.vcodec == "none") ids.push_back(format.format_id);
        return ids;
    };
    play["data"]["dash"]["dolby"]["type"] = 0;
    play["data"]["dash"]["flac"]["display"] = false;
    EXPECT_EQ(audio_ids("BV1xK4y1C7aT"), (std::vector<std::string>{"audio-30280-0", "audio-30216-1"}));
    // A missing "display" does not hide the lossless track; an explicit false does. With Dolby
    // gone the track moves up to position 2, because an absent track uses no number.
    play["data"]["dash"]["dolby"] = nullptr;
    play["data"]["dash"]["flac"].erase("display");
    EXPECT_EQ(audio_ids("BV1xK4y1C7aT"),
              (std::vector<std::string>{"audio-30280-0", "audio-30216-1", "audio-30251-2"}));
    play = sample_json("bilibili-playurl.json");
    EXPECT_EQ(audio_ids("BV1xK4y1C7aT"), (std::vector<std::string>{"audio-30280-0", "audio-30216-1"}));
}

// Share texts as users paste them, parsed the way "--parse bilibili" parses them: the link in the
// text decides over numbers in its title, and the part a long link names is the part parsed.
TEST_F(BilibiliApi, ShareTextsParseTheLinkedVideoAndPart) {
    server.redirect("/AbCdEf1", "https://www.bilibili.com/video/BV1xK4y1C7aT?p=2&share_source=copy");
    server.serve_text("/video/BV1xK4y1C7aT", 200, "<html></html>", "text/html");
    SettingsStore settings(paths().settings_file);
    ParserService parser(settings);
    const std::string second = "https://www.bilibili.com/video/BV1xK4y1C7aT?p=2";
    const std::string third = "https://www.bilibili.com/video/BV1xK4y1C7aT?p=3";
    // The titles hold traps such as "AV1", which resembles a video number, and "1080P60", which
    // resembles a part. The full-width stop and bracket after two of the links must not be taken
    // into the address.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"【4K AV1 画质测试-哔哩哔哩】 https://b23.tv/AbCdEf1", "【合集】示例三段式视频 - P2 第二部分",
         second},
        {"【Obviously1080P60帧-哔哩哔哩】 https://b23.tv/AbCdEf1。", "【合集】示例三段式视频 - P2 第二部分",
         second},
        {"https://www.bilibili.com/video/BV1xK4y1C7aT?p=3", "【合集】示例三段式视频 - P3", third},
        {"【P3】 https://m.bilibili.com/video/BV1xK4y1C7aT/?p=3&t=12）", "【合集】示例三段式视频 - P3",
         third},
    };
    for (const auto& [text, title, page] : cases) {
        // Makes the count below cover this case alone.
        server.clear_requests();
        const Json result = to_json(parser.parse("bilibili", text));
        EXPECT_EQ(result["video"]["title"], title) << text;
        EXPECT_EQ(result["video"]["webpageUrl"], page) << text;
        const auto views = api_calls("/x/web-interface/view");
        ASSERT_EQ(views.size(), 1u) << text;
        EXPECT_EQ(views[0].target, "/x/web-interface/view?bvid=BV1xK4y1C7aT") << text;
    }
}

// The saved login goes along a redirect between Bilibili's own hosts and never leaves them.
TEST_F(BilibiliApi, SavedLoginStaysWithinBilibili) {
    server.redirect("/x/web-interface/nav", "https://m.bilibili.com/x/web-interface/nav2");
    server.redirect("/x/web-interface/nav2", "https://evil.example/x/web-interface/nav3");
    server.serve_text("/x/web-interface/nav3", 200, R"({"code": 0})");
    // Three hosts in turn: the API, a second Bilibili host, then a foreign one. The foreign
    // redirect is still followed, and what changes is that the login is left out.
    const JsonResponse answer = _json_request("https://api.bilibili.com/x/web-interface/nav", "SESSDATA=abc");
    EXPECT_EQ(answer.response.final_url, "https://evil.example/x/web-interface/nav3");
    // An optional tells a request without the header from one with an empty header; the last hop
    // must have none.
    std::vector<std::optional<std::string>> cookies;
    for (const auto& request : server.requests()) cookies.push_back(request.header("Cookie"));
    EXPECT_EQ(cookies,
              (std::vector<std::optional<std::string>>{"SESSDATA=abc", "SESSDATA=abc", std::nullopt}));
}

}  // namespace
}  // namespace orvanta

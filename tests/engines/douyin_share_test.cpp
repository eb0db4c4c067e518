/*
 * Parses Douyin links against a fake HTTPS server that answers for three Douyin hosts and records
 * what it was asked. Each test first registers redirects or pages, then parses either with
 * parse_douyin_direct or through ParserService, and finally compares the JSON with the recorded
 * requests. A sample share page is the common input, and variants of it are made by editing the
 * router JSON inside. Tests that go through the service also use the returned token to look up
 * which strategy was stored.
 */
#include <gtest/gtest.h>

#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/douyin_share.hpp"
#include "engines/parser_service.hpp"
#include "support/fake_server.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

// Douyin's short-link host, main site and share-page site.
class DouyinShare : public ::testing::Test {
  protected:
    // What an earlier test left in the data folder must not reach this one. Without the routes the
    // parser would look for the public host names elsewhere than on the fake server.
    void SetUp() override {
        fs::remove_all(paths().data_root);
        for (const char* host : {"v.douyin.com", "www.douyin.com", "www.iesdouyin.com"}) server.route(host);
    }
    // Cuts the router object out of the sample page, lets the caller edit it and puts it back in
    // the same place, so the rest of the page stays as it was. The sample has to contain the
    // block.
    std::string page_with(const std::function<void(Json&)>& change) {
        // The lazy group can only end at a brace directly followed by the closing script tag, so
        // the inner braces of nested objects do not end it early. DOT_ALL lets the object run over
        // several lines.
        static const Regex block("window\\._ROUTER_DATA = ({.*?})</script>", Regex::DOT_ALL);
        const auto match = block.search(page);
        Json router = Json::parse(match->group(1));
        change(router);
        // The real pages escape slashes inside strings as \u002F.
        const std::string data = text::replace_all(router.dump(), "/", "\\u002F");
        // Index 1 is the capture group, not the whole match: the assignment before the object and
        // the tag after it are both kept.
        return page.substr(0, match->starts[1]) + data + page.substr(match->ends[1]);
    }
    // Gives the message of the exception a parse raises and an empty string when it succeeds, so
    // comparing with an expected message also catches a parse that unexpectedly works.
    std::string failure(std::string_view address) {
        try {
            parse_douyin_direct(address, "");
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    // One server answers for the three hosts, so requests across a redirect from one host to
    // another land in one list and can be checked by position.
    testing::FakeServer server{testing::Scheme::Https,
                               {"v.douyin.com", "www.douyin.com", "www.iesdouyin.com"}};
    std::string page = testing::read_file(testing::sample("douyin-share-page.html"));
};

TEST_F(DouyinShare, ShortLinkToASharePageWithRouterDataCostsOneRequest) {
    // The query in this target returns in webpage_url, which shows that the reported address is
    // the one reached after the redirect. The page is registered without it, so the fake server
    // matches on the path.
    server.redirect("/iRNBho6/", "https://www.iesdouyin.com/share/video/7301234567890123456/?from=web");
    server.serve_text("/share/video/7301234567890123456/", 200, page, "text/html");
    const Json info = to_json(parse_douyin_direct("https://v.douyin.com/iRNBho6/", ""));
    // The order of direct_urls is compared too: the play address has to come before the playwm
    // one.
    EXPECT_EQ(info, Json::parse(R"({"id": "7301234567890123456", "title": "示例视频 #话题 @示例好友",
        "uploader": "示例作者", "duration": 15.2,
        "thumbnail": "https://p3-sign.douyinpic.com/tos-cn-p-0015/abc~tplv-dy-resize-origshort-autoq-75:330.jpeg?x-expires=1701000000&x-signature=abc%3D",
        "webpage_url": "https://www.iesdouyin.com/share/video/7301234567890123456/?from=web",
        "width": 1080, "height": 1920,
        "direct_urls": ["https://aweme.snssdk.com/aweme/v1/play/?video_id=v0200fg10000cl0a1b2c3d4e5f6g7h8i&ratio=720p&line=0",
                        "https://aweme.snssdk.com/aweme/v1/playwm/?video_id=v0200fg10000cl0a1b2c3d4e5f6g7h8i&ratio=720p&line=0"]})"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : info.items()) keys.push_back(key);
    EXPECT_EQ(keys.front(), "id");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);  // the redirect hop and the page: one request of ours
    // An empty cookie argument must send no Cookie header at all, not an empty one.
    EXPECT_FALSE(requests[1].header("Referer"));
    EXPECT_FALSE(requests[1].header("Cookie"));
    EXPECT_EQ(requests[1].header("Accept-Language"), "zh-CN,zh;q=0.9");
    EXPECT_TRUE(text::starts_with(*requests[1].header("User-Agent"), "Mozilla/5.0 (iPhone;"));
}

TEST_F(DouyinShare, MainSitePageLeadsToTheSharePageWithReferer) {
    // This page has no router data, so the parser has to take the number from the address and ask
    // for the share page itself.
    server.serve_text("/video/7301234567890123456", 200, "<html>no data here</html>", "text/html");
    server.serve_text("/share/video/7301234567890123456/", 200, page_with([](Json& router) {
                          Json& item =
                              router["loaderData"]["video_(id)/page"]["videoInfoRes"]["item_list"][0];
                          // Each emptied field reaches a fallback: without desc the title is
                          // douyin-video, without nickname the uploader is example_author, and an
                          // empty cover list gives an empty thumbnail instead of an error.
                          item["desc"] = "";
                          item["author"]["nickname"] = "";
                          item["video"]["duration"] = 10000;
                          item["video"]["cover"]["url_list"] = Json::array();
                          // With this play address the result has a single direct address, where
                          // the sample's own gives a pair.
                          item["video"]["play_addr"]["url_list"][0] = "https://cdn.example/play/?id=1";
                      }),
                      "text/html");
    SettingsStore settings(paths().settings_file);
    // The cookie passes through the settings store and login_cookie_of, so the header check below
    // also covers that the saved text comes back unchanged.
    settings.save_douyin_auth("ttwid=abc; s_v_web_id=def", std::vector<std::string>{"ttwid", "s_v_web_id"});
    const Json info = to_json(parse_douyin_direct("https://www.douyin.com/video/7301234567890123456",
                                                  login_cookie_of(settings.douyin_auth())));
    EXPECT_EQ(info["title"], "douyin-video");
    EXPECT_EQ(info["uploader"], "example_author");
    // A duration of 10000 is taken as it stands and is not scaled down to 10.
    EXPECT_EQ(info["duration"], 10000.0);
    EXPECT_EQ(info["thumbnail"], "");
    EXPECT_EQ(info["direct_urls"], Json::array({"https://cdn.example/play/?id=1"}));
    EXPECT_EQ(info["webpage_url"],
              "https://www.iesdouyin.com/share/video/7301234567890123456/?region=CN&mid=0&u_code=0&did=0");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/share/video/7301234567890123456/?region=CN&mid=0&u_code=0&did=0");
    EXPECT_EQ(requests[1].header("Referer"), "https://www.douyin.com/video/7301234567890123456");
    EXPECT_EQ(requests[1].header("Cookie"), "ttwid=abc; s_v_web_id=def");
    const std::string head = server.raw_heads().back();
    // The raw head is needed because a lookup by name says nothing about order. If Cookie were
    // absent, find would return npos, the largest value, and the comparison would fail.
    EXPECT_LT(head.find("Cookie: "), head.find("Referer: "));
}

TEST_F(DouyinShare, PageFailuresAndLoaderKeys) {
    // The page has no router data and the address has no video number to build a share address
    // from, so the parse ends after one request.
    server.serve_text("/nothing", 200, "<html>window.x = 1</html>", "text/html");
    EXPECT_EQ(failure("https://www.douyin.com/nothing"), "移动端页面没有返回视频数据。");
    EXPECT_EQ(server.requests().size(), 1u);

    // Router data without a loader entry for the page is a different failure from having no data,
    // and has its own message.
    std::string routed = page_with([](Json& router) { router["loaderData"].erase("video_(id)/page"); });
    server.serve_text("/empty", 200, routed, "text/html");
    EXPECT_EQ(failure("https://www.douyin.com/empty"), "移动端页面没有识别到视频。");

    // With both spellings of the key present, the sample's title must win over the edited one: the
    // key without the dot is preferred.
    routed = page_with([](Json& router) {
        Json& loader = router["loaderData"];
        loader["video_(id)/page."] = loader["video_(id)/page"];
        loader["video_(id)/page."]["videoInfoRes"]["item_list"][0]["desc"] = "from the dotted key";
    });
    server.serve_text("/both", 200, routed, "text/html");
    EXPECT_EQ(to_json(parse_douyin_direct("https://www.douyin.com/both", ""))["title"],
              "示例视频 #话题 @示例好友");
    // With only the dotted key left, the parser has to accept it. The edited duration shows that
    // this entry was read, and its fraction is kept.
    routed = page_with([](Json& router) {
        Json& loader = router["loaderData"];
        loader["video_(id)/page."] = loader["video_(id)/page"];
        loader.erase("video_(id)/page");
        loader["video_(id)/page."]["videoInfoRes"]["item_list"][0]["video"]["duration"] = 9.5;
    });
    server.serve_text("/dotted", 200, routed, "text/html");
    EXPECT_EQ(to_json(parse_douyin_direct("https://www.douyin.com/dotted", ""))["duration"], 9.5);

    // The video is still found here, but it has nothing to download, which gives a third message.
    routed = page_with([](Json& router) {
        router["loaderData"]["video_(id)/page"]["videoInfoRes"]["item_list"][0]["video"].erase("play_addr");
    });
    server.serve_text("/noplay", 200, routed, "text/html");
    EXPECT_EQ(failure("https://www.douyin.com/noplay"), "移动端页面没有返回下载地址。");

    server.serve_text("/gone", 404, "not here", "text/html");
    EXPECT_EQ(failure("https://www.douyin.com/gone"), "HTTP Error 404: Not Found");
}

TEST_F(DouyinShare, ParseUsesTheDirectStrategyFirst) {
    server.serve_text("/share/video/7301234567890123456/", 200, page, "text/html");
    SettingsStore settings(paths().settings_file);
    ParserService parser(settings);
    const Json result = to_json(parser.parse(
        "douyin", "复制打开抖音 https://www.iesdouyin.com/share/video/7301234567890123456/ 看看"));
    // The label follows the height, so this upright 1080 by 1920 video reads 1920p.
    EXPECT_EQ(result["streams"]["video"][0]["quality"], "1920p");
    EXPECT_EQ(result["streams"]["audio"], Json::array());
    const auto entry = std::make_shared<const Json>(to_json(*parser.get(result["token"].get<std::string>())));
    EXPECT_EQ((*entry)["strategy"], "direct");
    EXPECT_EQ((*entry)["videoFormats"][0]["directUrls"].size(), 2u);

    // Share page and downloader both failing: the verification hint with what each failure means.
    fs::remove_all(paths().tools_root);
    // The fakes are installed only after the tools folder is cleared, since clearing it afterwards
    // would delete them again.
    testing::install_fake_tools();
    testing::configure_fake_ytdlp(Json::object({{"fail", "ERROR: [Douyin] Fresh cookies are needed"}}));
    try {
        // No page is registered for this video, so the share-page attempt reports missing content.
        // The downloader is tried next and fails as configured.
        parser.parse("douyin", "https://www.douyin.com/video/123");
        FAIL();
    } catch (const AppError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("（分享页：要访问的内容不存在，可能已被删除或链接已失效；"), std::string::npos)
            << message;
        EXPECT_TRUE(text::ends_with(message, "；下载器：没有返回视频信息，详情已写入日志）")) << message;
    }
}

// The saved verification goes along the short link's redirect to the share page (another host of
// Douyin's), never to a host outside Douyin's domains; a look-alike link is refused before any request.
TEST_F(DouyinShare, SavedVerificationStaysWithinDouyin) {
    // A separate server keeps its own request list, so anything sent to a look-alike host shows up
    // here. It serves a valid page, which lets a redirected parse succeed and leaves the cookie as
    // the point in question.
    testing::FakeServer foreign(testing::Scheme::Https, {"douyin.com.evil.example", "notdouyin.com"});
    foreign.route("douyin.com.evil.example").route("notdouyin.com");
    foreign.serve_text("/share/video/7301234567890123456/", 200, page, "text/html");
    server.redirect("/iRNBho6/", "https://www.iesdouyin.com/share/video/7301234567890123456/?from=web");
    server.redirect("/away/", "https://douyin.com.evil.example/share/video/7301234567890123456/");
    server.serve_text("/share/video/7301234567890123456/", 200, page, "text/html");

    SettingsStore settings(paths().settings_file);
    settings.save_douyin_auth("ttwid=abc; s_v_web_id=def", std::vector<std::string>{"ttwid", "s_v_web_id"});
    ParserService parser(settings);
    const Json result = to_json(
        parser.parse("douyin", "7.41 复制打开抖音，看看【作品】https://v.douyin.com/iRNBho6/ 复制此链接"));
    EXPECT_EQ(to_json(*parser.get(result["token"].get<std::string>()))["strategy"], "direct");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Both hops need the cookie although the redirect changes the domain, so comparing the new
    // host with the first one would not be enough.
    for (const auto& request : requests) EXPECT_EQ(request.header("Cookie"), "ttwid=abc; s_v_web_id=def");

    server.clear_requests();
    // Only the link's own host is Douyin's here. The redirect is followed and the page parsed, but
    // the cookie goes out on the first hop only.
    const Json away = to_json(parse_douyin_direct("https://v.douyin.com/away/", "ttwid=abc; s_v_web_id=def"));
    EXPECT_EQ(away["webpage_url"], "https://douyin.com.evil.example/share/video/7301234567890123456/");
    EXPECT_EQ(server.requests().at(0).header("Cookie"), "ttwid=abc; s_v_web_id=def");
    ASSERT_EQ(foreign.requests().size(), 1u);
    EXPECT_EQ(foreign.requests()[0].header("Cookie"), std::nullopt);

    // The request just checked has to be cleared, or the final test for an empty list would fail.
    foreign.clear_requests();
    // The first host begins with Douyin's name and the second ends with it, so neither a prefix
    // nor a plain suffix comparison could tell them apart from the real one.
    for (const char* text : {"看看 https://douyin.com.evil.example/share/video/1 复制打开",
                             "https://notdouyin.com/share/video/7301234567890123456/"}) {
        try {
            parser.parse("douyin", text);
            ADD_FAILURE() << text;
        } catch (const InputError& error) {
            EXPECT_STREQ(error.what(), "请输入抖音视频链接或整段分享文案。");
        }
    }
    EXPECT_TRUE(foreign.requests().empty());
}

}  // namespace
}  // namespace orvanta

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/devtools.hpp"
#include "engines/douyin_auth.hpp"
#include "engines/parser_service.hpp"
#include "net/tcp.hpp"
#include "support/fake_browser.hpp"
#include "support/fake_server.hpp"
#include "support/fake_tools.hpp"
#include "support/tcp_listener.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string NOT_VERIFIED = "还没有拿到有效验证。请在浏览器中打开任意抖音视频，完成提示后再保存。";

Json cookie(std::string domain, std::string name, std::string value) {
    return Json::object(
        {{"name", std::move(name)}, {"value", std::move(value)}, {"domain", std::move(domain)}});
}

TEST(DouyinCookieHeader, KeepsDouyinCookiesOnePerNameInCodePointOrder) {
    const Json cookies = Json::array({
        cookie(".douyin.com", "sessionid", "first"),
        cookie(".example.org", "sessionid", "someone-else"),
        cookie("WWW.IESDOUYIN.COM", "ttwid", " t1 "),
        cookie(".iesdouyin.com", "sessionid", "later"),  // the later of two alike names wins
        cookie(".douyin.com", "Zeta", "z"),              // upper case sorts before "_" and lower case
        cookie(".douyin.com", "__ac_nonce", "n"),
        cookie(".bytedance.com", "odin_tt", "o"),
        cookie(".snssdk.com", "empty", "  "),  // blank values are not cookies
        cookie(".douyin.com", " ", "x"),
        cookie("douyin.evil.example", "ignored", "1"),  // the domain must be a Douyin domain or lie in one
        cookie(".douyin.com.evil.example", "ignored", "2"),
        cookie("notdouyin.com", "ignored", "3"),
        cookie(".evilsnssdk.com", "ignored", "4"),
        Json("not a cookie"),
    });
    const auto [header, names] = DouyinBrowserAuth::_douyin_cookie_header(cookies);
    EXPECT_EQ(header, "Zeta=z; __ac_nonce=n; odin_tt=o; sessionid=later; ttwid=t1");
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "__ac_nonce", "odin_tt", "sessionid", "ttwid"}));
    EXPECT_EQ(DouyinBrowserAuth::_douyin_cookie_header(Json::array()).first, "");
    EXPECT_EQ(DouyinBrowserAuth::_douyin_cookie_header(Json::object()).first, "");
}

// The fake browser for the Douyin verification.
class FakeBrowser : public testing::FakeBrowserTest {
  protected:
    std::vector<Json> starts() const {
        std::vector<Json> argv;
        for (const Json& line : log())
            if (line.contains("argv")) argv.push_back(line["argv"]);
        return argv;
    }
    std::vector<std::string> requests() const {
        std::vector<std::string> seen;
        for (const Json& line : log())
            if (line.contains("request")) seen.push_back(line["request"]);
        return seen;
    }
    std::unique_ptr<DouyinBrowserAuth> make_auth() {
        auto auth = std::make_unique<DouyinBrowserAuth>(settings);
        auth->browser_candidates = {folder / "missing-browser", folder / "browser"};
        return auth;
    }

    SettingsStore settings;
};

TEST_F(FakeBrowser, StartLaunchesTheBrowserWithItsProfileAndPortThenReusesItInALaterRun) {
    auto auth = make_auth();
    const Json opened =
        to_json(auth->start("复制打开抖音，看看【示例作者】的作品 https://v.douyin.com/iRNBho6/ 复制此链接"));
    EXPECT_EQ(opened, Json::parse(R"({"ok": true, "verified": false, "names": [], "saved": null,
                                      "browserOpen": true, "state": "opened"})"));
    const int port = auth->remembered_port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(testing::read_file(auth->port_file), std::to_string(port));
    EXPECT_EQ(auth->port_file, paths().runtime_root / "douyin-browser-port.txt");
    EXPECT_TRUE(fs::is_directory(paths().runtime_root / "douyin-browser"));
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_EQ(starts()[0],
              Json::array({"--remote-debugging-port=" + std::to_string(port), "--remote-allow-origins=*",
                           "--user-data-dir=" + text::from_path(auth->profile_folder), "--no-first-run",
                           "--no-default-browser-check", "--disable-features=msEdgeFirstRunExperience",
                           "https://v.douyin.com/iRNBho6/"}));
    EXPECT_TRUE(to_json(auth->status())["browserOpen"]);

    // The next run of the program finds the browser through the port file and opens a tab in it.
    auto later = make_auth();
    EXPECT_EQ(later->remembered_port(), port);
    EXPECT_EQ(to_json(later->start("no link here"))["state"], "opened");
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_EQ(requests().back(), "PUT /json/new?https%3A%2F%2Fwww.douyin.com%2F");
    // The link as the user gave it, its own percent-encoding included, goes into the tab's address.
    later->start("https://www.douyin.com/video/7301234567890123456?a=1&b=%E4%B8%AD看看");
    EXPECT_EQ(
        requests().back(),
        "PUT /json/new?https%3A%2F%2Fwww.douyin.com%2Fvideo%2F7301234567890123456%3Fa%3D1%26b%3D%25E4%25B8%"
        "25AD");
}

TEST_F(FakeBrowser, AStalePortFileIsIgnoredAndRewrittenByTheNextStart) {
    const int stale = testing::closed_port();
    testing::write_file(paths().runtime_root / "douyin-browser-port.txt", " " + std::to_string(stale) + "\n");
    auto auth = make_auth();
    EXPECT_EQ(auth->remembered_port(), 0);
    EXPECT_FALSE(to_json(auth->status())["browserOpen"]);

    auth->start("", /*headless=*/true);
    ASSERT_EQ(starts().size(), 1u);
    const Json argv = starts()[0];
    EXPECT_EQ(argv[argv.size() - 3], "--headless=new");
    EXPECT_EQ(argv[argv.size() - 2], "--disable-gpu");
    EXPECT_EQ(argv.back(), "https://www.douyin.com/");
    EXPECT_NE(auth->remembered_port(), stale);
    EXPECT_EQ(testing::read_file(auth->port_file), std::to_string(auth->remembered_port()));

    for (const std::string content : {"", "abc", "0", "70000", "12ab"}) {
        testing::write_file(auth->port_file, content);
        EXPECT_EQ(make_auth()->remembered_port(), 0) << content;
    }
}

TEST_F(FakeBrowser, StartFailures) {
    auto auth = make_auth();
    auth->browser_candidates = {folder / "missing-browser", folder};  // a folder is no executable
    EXPECT_EQ(testing::error_message([&] { auth->start(); }),
              "没有找到 Microsoft Edge，无法打开抖音验证页。");

    configure({{"listen", false}});
    auth = make_auth();
    auth->start_timeout = 600ms;
    EXPECT_EQ(testing::error_message([&] { auth->start(); }),
              "抖音验证窗口启动失败，请确认 Microsoft Edge 可以正常打开。");
    // Started once; on a busy machine the fake may record its start only after the wait gave up.
    EXPECT_TRUE(testing::eventually([&] { return starts().size() == 1u; }));
    EXPECT_EQ(starts().size(), 1u);
}

TEST_F(FakeBrowser, CaptureStoresTheDouyinCookiesProtectedAndClearForgetsThem) {
    auto auth = make_auth();
    EXPECT_EQ(testing::error_message([&] { auth->capture(); }), "请先点击“打开验证页”。");
    configure({{"cookies", Json::array({cookie(".douyin.com", "sessionid", "s1"),
                                        cookie(".douyin.com", "__ac_nonce", "n"),
                                        cookie(".example.org", "other", "o")})}});
    auth->start();

    const Json captured = to_json(auth->capture());
    EXPECT_EQ(captured["names"], Json::array({"__ac_nonce", "sessionid"}));
    EXPECT_TRUE(captured["verified"]);
    EXPECT_TRUE(captured["saved"].is_number());
    EXPECT_EQ(login_cookie_of(settings.douyin_auth()), "__ac_nonce=n; sessionid=s1");
    EXPECT_EQ(testing::read_file(paths().settings_file).find("sessionid=s1"), std::string::npos);
    const Json command = log().back()["command"];
    EXPECT_EQ(command, Json::parse(R"({"id": 1, "method": "Storage.getCookies", "params": {}})"));
    EXPECT_EQ(to_json(auth->status())["names"], captured["names"]);

    // A browser holding only the nonce has not passed the check: the earlier cookie stays.
    configure({{"cookies",
                Json::array({cookie(".douyin.com", "__ac_nonce", "n2"), cookie(".example.org", "x", "1")})}});
    EXPECT_EQ(testing::error_message([&] { auth->capture(); }), NOT_VERIFIED);
    EXPECT_EQ(login_cookie_of(settings.douyin_auth()), "__ac_nonce=n; sessionid=s1");

    configure({{"version", {{"Browser", "FakeChrome/1.0"}, {"webSocketDebuggerUrl", ""}}}});
    EXPECT_EQ(testing::error_message([&] { auth->capture(); }), "没有连接到抖音验证窗口，请重新打开。");

    EXPECT_EQ(to_json(auth->clear()),
              Json::parse(R"({"ok": true, "verified": false, "names": [], "browserOpen": true})"));
    EXPECT_EQ(to_json(auth->status())["saved"], nullptr);
    EXPECT_EQ(starts().size(), 1u);
}

// The real thing: a headless Chromium whose Douyin pages come from a local server.
class RealBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        ORVANTA_SKIP_ON_WINDOWS("the real browser here is Linux's Chromium");
        chromium = testing::installed_chromium();
        if (chromium.empty())
            GTEST_SKIP() << "chromium is not installed: the real DevTools path is not exercised";
    }
    void TearDown() override {
        if (!auth || auth->remembered_port() == 0) return;
        const int port = auth->remembered_port();
        try {
            const Json version = DouyinBrowserAuth::_browser_json(port, "/json/version");
            _cdp_call(json::text_of(version, "webSocketDebuggerUrl"), "Browser.close");
        } catch (const std::exception&) {
            // The browser may close the connection before it answers.
        }
#ifndef _WIN32
        if (!testing::eventually([&] { return !_local_port_open(port); }, 10s))
            testing::run_command("pkill -KILL -f " +
                                 testing::shell_quote(text::from_path(auth->profile_folder)));
#endif
    }

    fs::path chromium;
    std::unique_ptr<DouyinBrowserAuth> auth;
};

TEST_F(RealBrowser, CaptureTakesOverTheDouyinCookiesAndTheParserSendsThem) {
    testing::install_fake_tools();
    // The downloader's description of a video (the one real-shaped dump there is; only the path
    // taken matters here).
    testing::configure_fake_ytdlp(
        Json::object({{"dump", testing::sample("ytdlp-dump-youtube.json").string()}}));
    testing::FakeServer server(testing::Scheme::Https,
                               {"www.douyin.com", "www.iesdouyin.com", "www.example.org", "v.douyin.com"});
    // The video page sets Douyin cookies and sends the browser on through the share site to a site
    // that has nothing to do with Douyin, which sets one of its own.
    server.server().Get(
        "/video/7301234567890123456", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "https://www.iesdouyin.com/share/video/7301234567890123456/");
            response.headers.emplace("Set-Cookie", "sessionid=s-1; Domain=.douyin.com; Path=/");
            response.headers.emplace("Set-Cookie", "Zeta=z; Domain=.douyin.com; Path=/");
            response.headers.emplace("Set-Cookie", "__ac_nonce=n; Domain=.douyin.com; Path=/");
        });
    server.server().Get(
        "/share/video/7301234567890123456/", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "https://www.example.org/elsewhere");
            response.headers.emplace("Set-Cookie", "ttwid=t-1; Domain=.iesdouyin.com; Path=/");
        });
    server.server().Get("/elsewhere", [](const httplib::Request&, httplib::Response& response) {
        response.headers.emplace("Set-Cookie", "tracker=x; Domain=.example.org; Path=/");
        response.set_content("<html><body>elsewhere</body></html>", "text/html");
    });

    SettingsStore settings;
    auth = std::make_unique<DouyinBrowserAuth>(settings);
    auth->browser_candidates = {chromium};
    const std::string to_server = " 127.0.0.1:" + std::to_string(server.port());
    auth->extra_arguments = {
        "--no-sandbox",  // the test may run as root
        "--ignore-certificate-errors",
        "--host-resolver-rules=MAP www.douyin.com:443" + to_server + ", MAP www.iesdouyin.com:443" +
            to_server + ", MAP www.example.org:443" + to_server + ", MAP * ~NOTFOUND",
        "--disable-dev-shm-usage",  // containers often have a tiny /dev/shm
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
    };
    auth->start("看看这个 https://www.douyin.com/video/7301234567890123456 ！", /*headless=*/true);
    EXPECT_EQ(testing::read_file(auth->port_file), std::to_string(auth->remembered_port()));

    Json captured;
    ASSERT_TRUE(testing::eventually([&] {
        try {
            captured = to_json(auth->capture());
            return captured["names"].size() == 4;
        } catch (const AppError& error) {
            if (error.what() != NOT_VERIFIED) throw;
            return false;
        }
    })) << captured.dump();
    EXPECT_EQ(captured["names"], Json::array({"Zeta", "__ac_nonce", "sessionid", "ttwid"}));
    const std::string header = "Zeta=z; __ac_nonce=n; sessionid=s-1; ttwid=t-1";
    EXPECT_EQ(login_cookie_of(settings.douyin_auth()), header);
    EXPECT_EQ(testing::read_file(paths().settings_file).find("s-1"), std::string::npos);

    // The share page now gets the cookie; when it still shows no video the downloader takes over
    // with the same cookie in its cookie file.
    server.route("v.douyin.com");
    server.route("www.iesdouyin.com");
    server.clear_requests();
    server.redirect("/iRNBho6/", "https://www.iesdouyin.com/share/video/7301234567890123457/");
    server.serve_text("/share/video/7301234567890123457/", 200, "<html>verify</html>", "text/html");
    ParserService parser(settings);
    const Json result = to_json(parser.parse("douyin", "https://v.douyin.com/iRNBho6/"));
    EXPECT_EQ(to_json(*parser.get(result["token"].get<std::string>()))["strategy"], "yt-dlp");
    // The short link, its redirect to the share-page host and the parser's own share-page request all
    // carry it: every one of them stays within Douyin's domains.
    std::vector<std::string> with_cookie;
    for (const auto& request : server.requests())
        if (request.header("Cookie") == header) with_cookie.push_back(request.path);
    EXPECT_EQ(with_cookie, (std::vector<std::string>{"/iRNBho6/", "/share/video/7301234567890123457/",
                                                     "/share/video/7301234567890123457/"}));
    const std::string cookie_file = testing::read_file(paths().runtime_root / "cookies" / "douyin.txt");
    for (const char* pair : {"\tZeta\tz", "\t__ac_nonce\tn", "\tsessionid\ts-1", "\tttwid\tt-1"})
        EXPECT_NE(cookie_file.find(pair), std::string::npos) << pair << "\n" << cookie_file;
}

}  // namespace
}  // namespace orvanta

// The YouTube login: the Netscape cookie file both ways, the cookies.txt import, the protected store
// and the downloader's file, the login browser's start, and a real Chromium signing in to a fake Google.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#include <csignal>
#endif

#include <ctime>
#include <thread>

#include "cli/login_commands.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/devtools.hpp"
#include "engines/youtube_login.hpp"
#include "support/fake_browser.hpp"
#include "support/fake_server.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string NOT_SIGNED_IN = "还没有登录 YouTube。请在打开的浏览器中完成登录后再保存。";
// Two different refusals: this one is for text that does not parse as a cookie file, the next for
// a file that parses but holds no live YouTube login. The tests compare the whole message, so a
// change of wording in the import has to be made here too.
const std::string NOT_A_COOKIE_FILE = "这不是 Netscape 格式的 cookies.txt 文件。";
const std::string NOTHING_USABLE = "cookies.txt 中没有可用的 YouTube 登录信息。";

// Used as import input and as the first line expected in written files, so the writer's title must
// match it to the letter.
constexpr const char* TITLE = "# Netscape HTTP Cookie File";
// Far enough ahead to stay valid, and long past.
constexpr const char* LATER = "4102444800";
constexpr const char* EXPIRED = "1000000000";

// Drops the one empty piece after the final line break and no more: "a\nb\n" gives two lines,
// while a stray blank line in the middle stays and fails the comparison.
std::vector<std::string> lines_of(const std::string& file_text) {
    std::vector<std::string> lines = text::split(file_text, text::LINE_BREAK);
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Tab-separated fields as one cookie file line.
std::string line(std::initializer_list<std::string_view> fields) {
    std::string out;
    for (std::string_view field : fields) {
        // The tab depends on what is already in out, so the first field must not be empty. Later
        // empty ones keep their tab: {"SID", ""} gives SID followed by a tab, the form of a cookie
        // without a value.
        if (!out.empty()) out += "\t";
        out += field;
    }
    return out;
}

// A cookie for path / with the other flags and the expiry left at their defaults; the tests set
// what differs. With host_only false the subdomains get the cookie as well, which the file shows
// by a leading dot and TRUE.
BrowserCookie cookie(std::string domain, std::string name, std::string value, bool host_only = false) {
    BrowserCookie out;
    out.domain = std::move(domain);
    out.path = "/";
    out.name = std::move(name);
    out.value = std::move(value);
    out.host_only = host_only;
    return out;
}

TEST(NetscapeCookies, OneLinePerCookieWithTheFlagsTheDownloaderReads) {
    // The colon and the equals sign in the value must pass through unescaped, as the expected line
    // shows.
    BrowserCookie login = cookie(".youtube.com", "LOGIN_INFO", "AFmm:QUQ=", false);
    login.secure = login.http_only = true;
    login.expires = 1798069464;
    BrowserCookie chooser = cookie("accounts.google.com", "ACCOUNT_CHOOSER", "c", true);
    chooser.path = "/ServiceLogin";
    chooser.secure = true;  // and no expiry: a session cookie, written as 0
    // A domain cookie given without its dot gets it, a host-only one given with a dot loses it: readers
    // such as Python's cookie jar refuse a file whose flag and dot disagree.
    const BrowserCookie undotted = cookie("google.com", "SID", "g", false);
    const BrowserCookie dotted_host = cookie(".www.youtube.com", "PREF", "f6=400", true);
    // The tab in the value would make an eighth field, so the writer leaves the cookie out: five
    // cookies go in, four lines follow the title.
    BrowserCookie broken = cookie(".youtube.com", "SID", "a\tb");  // cannot be one line

    const std::string written = netscape_cookie_text({login, chooser, undotted, dotted_host, broken});
    EXPECT_EQ(
        lines_of(written),
        (std::vector<std::string>{
            TITLE,
            line({"#HttpOnly_.youtube.com", "TRUE", "/", "TRUE", "1798069464", "LOGIN_INFO", "AFmm:QUQ="}),
            line({"accounts.google.com", "FALSE", "/ServiceLogin", "TRUE", "0", "ACCOUNT_CHOOSER", "c"}),
            line({".google.com", "TRUE", "/", "FALSE", "0", "SID", "g"}),
            line({"www.youtube.com", "FALSE", "/", "FALSE", "0", "PREF", "f6=400"}),
        }));
    EXPECT_EQ(written, text::platform_line_breaks(written));  // one kind of line break throughout

    // What is written reads back as it was meant.
    BrowserCookie dotted = undotted;
    // The round trip returns the corrected domains, not the ones passed in, so the two mismatched
    // cookies are compared with their dots put right.
    dotted.domain = ".google.com";
    BrowserCookie undotted_host = dotted_host;
    undotted_host.domain = "www.youtube.com";
    EXPECT_EQ(read_netscape_cookies(written),
              (std::vector<BrowserCookie>{login, chooser, dotted, undotted_host}));
}

// nullopt means the text is no cookie file, an empty vector means a cookie file without cookies;
// the import answers the two with different messages. The title does not rescue bytes that are not
// valid text, and a lone line whose expiry is no number does not count as a cookie line.
TEST(NetscapeCookies, WhatIsNoCookieFileAtAll) {
    for (const std::string text :
         {"", "\n\n", "hello world", "[{\"domain\": \".youtube.com\", \"name\": \"SID\"}]",
          "# some notes\n.youtube.com TRUE / TRUE 0 SID spaces-instead-of-tabs",
          ".youtube.com\tTRUE\t/\tTRUE\tsoon\tSID\tx", "# Netscape HTTP Cookie File\n\xff\xfe"})
        EXPECT_EQ(read_netscape_cookies(text), std::nullopt) << text;
    // The title alone makes a cookie file, an empty one; so does one good line without the title.
    EXPECT_EQ(read_netscape_cookies("# Netscape HTTP Cookie File\r\n# comment\r\n"),
              std::vector<BrowserCookie>{});
    // The shorter title without "Netscape" is accepted as well.
    EXPECT_EQ(read_netscape_cookies("# HTTP Cookie File\n"), std::vector<BrowserCookie>{});
    // x.org is neither Google nor YouTube: the reader does not judge sites, choosing them is the
    // import's part.
    EXPECT_EQ(read_netscape_cookies(line({"x.org", "FALSE", "/", "FALSE", "0", "a", "b"}))->size(), 1u);
}

// Five entries go in and three come out. The partitioned cookie is dropped, since it belongs to
// one top-level site and a cookie file line has no field for that. The bare string is passed over
// instead of spoiling the rest.
TEST(DevToolsCookies, TheBrowsersCookieObjectsAsACookieFileKeepsThem) {
    const Json cookies = Json::parse(R"([
        {"name": "LOGIN_INFO", "value": "li", "domain": ".youtube.com", "path": "/", "expires": 1798069464.779,
         "size": 12, "httpOnly": true, "secure": true, "session": false, "sameSite": "None"},
        {"name": "__Host-GAPS", "value": "g", "domain": "accounts.google.com", "path": "/", "expires": -1,
         "httpOnly": true, "secure": true, "session": true},
        {"name": "PREF", "value": "f6=4", "domain": "WWW.YouTube.com", "path": "", "expires": 1798069464,
         "httpOnly": false, "secure": false, "session": false},
        {"name": "part", "value": "p", "domain": ".youtube.com", "path": "/", "expires": -1, "session": true,
         "partitionKey": {"topLevelSite": "https://example.org", "hasCrossSiteAncestor": false}},
        "not a cookie"
    ])");
    BrowserCookie login = cookie(".youtube.com", "LOGIN_INFO", "li");
    login.secure = login.http_only = true;
    // The fraction is cut off: 1798069464.779 becomes 1798069464.
    login.expires = 1798069464;
    // An expiry of -1 marks a session cookie, kept here as no expiry at all. The domain has no
    // leading dot, which makes the cookie host-only.
    BrowserCookie gaps = cookie("accounts.google.com", "__Host-GAPS", "g", true);
    gaps.secure = gaps.http_only = true;
    BrowserCookie pref = cookie("www.youtube.com", "PREF", "f6=4", true);
    pref.expires = 1798069464;
    EXPECT_EQ(_devtools_cookies(cookies), (std::vector<BrowserCookie>{login, gaps, pref}));
    // An object where the list should be gives no cookies rather than an exception.
    EXPECT_TRUE(_devtools_cookies(Json::object()).empty());
}

class YouTubeImport : public ::testing::Test {
  protected:
    // The login is kept in the settings file, not in this object, so one saved earlier is removed
    // before the test starts.
    void SetUp() override { settings.clear_youtube_auth(); }
    std::string settings_text() const { return testing::read_file(paths().settings_file); }

    // Must stay above login: members are built in the order of their declaration, and the login is
    // built from the store.
    SettingsStore settings;
    YouTubeLogin login{settings};
};

// The label in what names the case when a check fails. The title is left out of kept because the
// test adds it, so the size of kept is also the expected cookie count.
struct ImportCase {
    const char* what;
    std::string text;
    std::vector<std::string> kept;  // the cookie lines of the downloader's file
};

TEST_F(YouTubeImport, KeepsTheLiveCookiesOfYouTubeAndGoogleOnly) {
    // Ends in the five characters "y-sid", which the last case cuts off to put "newer" there. The
    // two lines then agree in domain, path and name and differ in value alone, which makes them
    // one cookie.
    const std::string sid = line({".youtube.com", "TRUE", "/", "TRUE", LATER, "SID", "y-sid"});
    // The kept lines are not in input order: they run by domain without its leading dot, then by
    // name, so accounts.google.com precedes .google.com and LOGIN_INFO precedes YSC. In the first
    // case ten cookies go in and five stay. One has expired and four belong to other sites:
    // .notyoutube.com would pass a bare suffix check, youtube.com.evil.org a prefix check.
    const ImportCase cases[] = {
        {"an extension's export: byte order mark, CRLF, comments, HttpOnly lines, other sites",
         "\xEF\xBB\xBF# Netscape HTTP Cookie File\r\n# https://curl.se/docs/http-cookies.html\r\n\r\n" +
             line({"#HttpOnly_.youtube.com", "TRUE", "/", "TRUE", LATER, "LOGIN_INFO", "AFmm:QUQ="}) +
             "\r\n" + line({".youtube.com", "TRUE", "/", "TRUE", "0", "YSC", "ysc"}) + "\r\n" +
             line({"www.youtube.com", "FALSE", "/", "FALSE", LATER, "PREF", "f6=40000000&tz=UTC"}) + "\r\n" +
             line({"#HttpOnly_accounts.google.com", "FALSE", "/", "TRUE", LATER, "__Host-GAPS", "g"}) +
             "\r\n" + line({".google.com", "TRUE", "/", "TRUE", LATER, "NID", "n"}) + "\r\n" +
             line({".notyoutube.com", "TRUE", "/", "TRUE", LATER, "SID", "other-1"}) + "\r\n" +
             line({".youtube.com.evil.org", "TRUE", "/", "TRUE", LATER, "SID", "other-2"}) + "\r\n" +
             line({"youtube.com.evil.org", "FALSE", "/", "TRUE", LATER, "LOGIN_INFO", "other-3"}) + "\r\n" +
             line({".googleusercontent.com", "TRUE", "/", "TRUE", LATER, "SID", "other-4"}) + "\r\n" +
             line({".youtube.com", "TRUE", "/", "TRUE", EXPIRED, "VISITOR_INFO1_LIVE", "stale"}) + "\r\n",
         {line({"#HttpOnly_accounts.google.com", "FALSE", "/", "TRUE", LATER, "__Host-GAPS", "g"}),
          line({".google.com", "TRUE", "/", "TRUE", LATER, "NID", "n"}),
          line({"www.youtube.com", "FALSE", "/", "FALSE", LATER, "PREF", "f6=40000000&tz=UTC"}),
          line({"#HttpOnly_.youtube.com", "TRUE", "/", "TRUE", LATER, "LOGIN_INFO", "AFmm:QUQ="}),
          line({".youtube.com", "TRUE", "/", "TRUE", "0", "YSC", "ysc"})}},
        {"flags as other exporters write them; malformed lines skipped",
         line({"youtube.com", "true", "/", "false", "4102444800.5", "SID", "no-dot"}) + "\n" +
             line({".m.youtube.com", "FALSE", "/", "TRUE", "-1", "SAPISID", "dot-wins"}) + "\n" +
             line({".youtube.com", "TRUE", "/", "TRUE", "soon", "APISID", "bad-expiry"}) + "\n" +
             line({".youtube.com", "MAYBE", "/", "TRUE", "0", "HSID", "bad-flag"}) + "\n" +
             line({".youtube.com", "TRUE", "/", "TRUE", "0", "SSID"}) + "\n",
         {line({".m.youtube.com", "TRUE", "/", "TRUE", "0", "SAPISID", "dot-wins"}),
          line({".youtube.com", "TRUE", "/", "FALSE", LATER, "SID", "no-dot"})}},
        {"one cookie given twice: the later wins",
         sid + "\n" + sid.substr(0, sid.size() - 5) + "newer\n",
         {line({".youtube.com", "TRUE", "/", "TRUE", LATER, "SID", "newer"})}},
    };
    // The second case worked through: lower-case flags are read, 4102444800.5 loses its fraction,
    // youtube.com with a true flag gains its dot, and -1 becomes 0, a session cookie. A bad
    // expiry, a flag that is neither true nor false, or a missing seventh field costs only that
    // line, so two of five remain.
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one login, so an import has to replace what the one before saved; a
        // merge would leave the first case's NID in the second case's file.
        const Json status = to_json(login.import_text(c.text));
        EXPECT_EQ(status["loggedIn"], true);
        EXPECT_EQ(status["count"], c.kept.size());
        EXPECT_EQ(status["source"], "import");
        EXPECT_TRUE(status["saved"].is_number());
        const auto file = login.write_cookie_file();
        // Has to stop the test on failure, since the lines after it dereference the optional.
        ASSERT_TRUE(file);
        std::vector<std::string> expected{TITLE};
        expected.insert(expected.end(), c.kept.begin(), c.kept.end());
        EXPECT_EQ(lines_of(testing::read_file(*file)), expected);
    }
}

TEST_F(YouTubeImport, RefusesWhatHoldsNoYouTubeLoginAndKeepsTheLoginBefore) {
    // A good login comes first, so that the refusals below have something to lose.
    login.import_text(line({".youtube.com", "TRUE", "/", "TRUE", LATER, "LOGIN_INFO", "kept"}));
    // The whole status, including the time of saving, so a login that was cleared or replaced by a
    // refused import would show.
    const Json before = to_json(login.status());

    // A live YouTube cookie that visitors get without signing in. Joined to the cases below, it
    // shows that a live cookie of the right site is not enough.
    const std::string visitor = line({".youtube.com", "TRUE", "/", "TRUE", LATER, "VISITOR_INFO1_LIVE", "v"});
    // A login takes a live, non-empty login cookie on YouTube's own domain. The last three cases
    // each miss one part: the SID has expired, belongs to google.com, or has an empty value.
    const std::pair<std::string, std::string> cases[] = {
        {"garbage\x01\x02", NOT_A_COOKIE_FILE},
        {"{\"cookies\": []}", NOT_A_COOKIE_FILE},
        {"# Netscape HTTP Cookie File\n", NOTHING_USABLE},
        {line({".notyoutube.com", "TRUE", "/", "TRUE", LATER, "SID", "s"}) + "\n" +
             line({"youtube.com.evil.org", "FALSE", "/", "TRUE", LATER, "LOGIN_INFO", "l"}),
         NOTHING_USABLE},
        // Signed in once, long ago.
        {visitor + "\n" + line({".youtube.com", "TRUE", "/", "TRUE", EXPIRED, "SID", "s"}), NOTHING_USABLE},
        // A visitor of YouTube, and signed in to Google only: YouTube still sees no login.
        {visitor + "\n" + line({".google.com", "TRUE", "/", "TRUE", LATER, "SID", "s"}), NOTHING_USABLE},
        {visitor + "\n" + line({".youtube.com", "TRUE", "/", "TRUE", LATER, "SID", ""}), NOTHING_USABLE},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(testing::error_message([&] { login.import_text(text); }), message) << text;
        // A refused import must stop before it saves anything.
        EXPECT_EQ(to_json(login.status()), before) << text;
    }
    // The status tells count and source but no value, so the file itself has to prove that the
    // first cookie survived. The tab ties "kept" to the start of a field.
    EXPECT_NE(testing::read_file(*login.write_cookie_file()).find("\tkept"), std::string::npos);
}

TEST_F(YouTubeImport, ReadsAFileOfAFewMiBAtMost) {
    const fs::path folder = testing::make_temp_dir("import");
    EXPECT_EQ(testing::error_message([&] { login.import_file(folder / "missing.txt"); }),
              "无法读取这个 cookies.txt 文件。");
    // A folder exists but cannot be read as a file, and gets the same answer as a missing one.
    EXPECT_EQ(testing::error_message([&] { login.import_file(folder); }), "无法读取这个 cookies.txt 文件。");

    const std::string good = std::string(TITLE) + "\n" +
                             line({".youtube.com", "TRUE", "/", "TRUE", LATER, "SID", "from-file"}) + "\n";
    testing::write_file(folder / "cookies.txt", good);
    EXPECT_EQ(to_json(login.import_file(folder / "cookies.txt"))["count"], 1);

    // Comments that pad the file beyond the limit: refused before anything of it is parsed.
    const std::string padding(MAX_COOKIE_FILE_BYTES, '#');
    // Over the limit by exactly the size of good, whose login was accepted just above, so only the
    // size can cause the refusal.
    testing::write_file(folder / "huge.txt", good + padding);
    const std::string too_large = "cookies.txt 文件过大（超过 4 MiB），请只导出 YouTube 的 Cookie。";
    EXPECT_EQ(testing::error_message([&] { login.import_file(folder / "huge.txt"); }), too_large);
    // Text handed over directly meets the same limit as a file.
    EXPECT_EQ(testing::error_message([&] { login.import_text(good + padding); }), too_large);
    // Exactly at the limit, which is still allowed. With N bytes in good, the cut padding has the
    // limit minus N minus 1, and the line break makes up the last one. The padding begins with #,
    // so it reads as one long comment and the count stays 1.
    testing::write_file(folder / "fits.txt", good + padding.substr(good.size() + 1) + "\n");
    EXPECT_EQ(to_json(login.import_file(folder / "fits.txt"))["count"], 1);
}

TEST_F(YouTubeImport, TheLoginIsStoredProtectedAndTheDownloadersFileIsTheOwnersAlone) {
    // Without a login the keys are still there, with 0 and null as their values, so the shape of
    // the answer stays the same.
    EXPECT_EQ(to_json(login.status()),
              Json::parse(R"({"ok": true, "loggedIn": false, "count": 0, "saved": null,
                                              "source": null, "browserOpen": false})"));
    EXPECT_EQ(login.write_cookie_file(), std::nullopt);
    // A file left from an earlier login goes when no login is saved.
    testing::write_file(cookie_file("youtube"), "stale");
    EXPECT_EQ(login.write_cookie_file(), std::nullopt);
    EXPECT_FALSE(fs::exists(cookie_file("youtube")));

    login.import_text(
        line({"#HttpOnly_.youtube.com", "TRUE", "/", "TRUE", LATER, "LOGIN_INFO", "li-secret"}) + "\n" +
        line({".google.com", "TRUE", "/", "TRUE", LATER, "SID", "sid-secret"}));
    // Searched as raw text rather than field by field, so a value, a cookie name or the file's
    // title would be found wherever it landed.
    const std::string stored = settings_text();
    for (const char* plain : {"li-secret", "sid-secret", "LOGIN_INFO", "Netscape"})
        EXPECT_EQ(stored.find(plain), std::string::npos) << plain;
    const Json record = Json::parse(stored)["youtube_auth"];
    // The protected text leads the record, while count and source stand beside it in readable
    // form.
    EXPECT_EQ(record.begin().key(), "protected_cookie");
    EXPECT_FALSE(record.contains("cookie"));
    EXPECT_EQ(record["count"], 2);
    EXPECT_EQ(record["source"], "import");
    // What the store gives back equals the downloader's file byte for byte, so the settings are
    // enough to write that file anew.
    EXPECT_EQ(login_cookie_of(settings.youtube_auth()), testing::read_file(*login.write_cookie_file()));

    const auto file = login.write_cookie_file();
    ASSERT_EQ(file, paths().runtime_root / "cookies" / "youtube.txt");
#ifndef _WIN32
    // Masked with all, so just the read, write and execute bits count: the owner may read and
    // write, group and others get nothing. Windows access lists do not map to these bits, hence
    // the guard.
    EXPECT_EQ(fs::status(*file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif

    EXPECT_EQ(to_json(login.clear())["loggedIn"], false);
    EXPECT_FALSE(fs::exists(*file));
    // The whole key goes, not just the cookie text in it.
    EXPECT_FALSE(Json::parse(settings_text()).contains("youtube_auth"));
    EXPECT_EQ(login.write_cookie_file(), std::nullopt);
    // No browser was started in this test, so there is nothing to read cookies from.
    EXPECT_EQ(testing::error_message([&] { login.capture(); }),
              "请先打开 YouTube 登录页，在浏览器中登录后再保存。");
}

// The fake browser of the Douyin tests (a Python script speaking the debugging endpoints), here only
// to see how the login browser is started and found again.
class YouTubeFakeBrowser : public testing::FakeBrowserTest {
  protected:
    // The first candidate does not exist and must be passed over for the second. Logins made here
    // share the fixture's settings and the runtime folder, which lets a second one act as a later
    // run of the program.
    std::unique_ptr<YouTubeLogin> make_login() {
        auto login = std::make_unique<YouTubeLogin>(settings);
        login->browser_candidates = {folder / "missing-browser", folder / "browser"};
        return login;
    }

    SettingsStore settings;
};

TEST_F(YouTubeFakeBrowser, StartOpensTheSignInPageInItsOwnProfileAndALaterRunReusesTheBrowser) {
    YouTubeLogin none(settings);
    none.browser_candidates = {folder / "missing-browser"};
    EXPECT_EQ(testing::error_message([&] { none.start(); }),
              "没有找到 Microsoft Edge，无法打开 YouTube 登录页。");

    auto login = make_login();
    EXPECT_EQ(to_json(login->start()),
              Json::parse(R"({"ok": true, "loggedIn": false, "count": 0, "saved": null,
                                              "source": null, "browserOpen": true, "state": "opened"})"));
    const int port = login->remembered_port();
    // The port file holds the bare digits. It is the link between runs that the second login below
    // relies on.
    EXPECT_EQ(testing::read_file(paths().runtime_root / "youtube-browser-port.txt"), std::to_string(port));
    // The log's first entry is the browser's own start with its arguments; requests to its
    // endpoints come later. Positions matter here: the profile folder is expected at index 2 and
    // the page to open as the last argument.
    const Json argv = log().at(0)["argv"];
    EXPECT_EQ(argv.at(2), "--user-data-dir=" + text::from_path(paths().runtime_root / "youtube-browser"));
    EXPECT_EQ(argv.back(), std::string(YOUTUBE_SIGNIN_URL));

    // This object has not called start() yet and still knows the port, which it can only have from
    // the first run's file.
    auto later = make_login();
    EXPECT_EQ(later->remembered_port(), port);
    EXPECT_EQ(to_json(later->start())["state"], "opened");
    std::vector<std::string> requests;
    for (const Json& entry : log())
        if (entry.contains("request")) requests.push_back(entry["request"]);
    // A browser that already answers on the port is asked for a new tab through its debugging
    // endpoint. The address is percent-encoded because it forms the query of that request.
    EXPECT_EQ(requests.back(), "PUT /json/new?" + url::percent_encode(YOUTUBE_SIGNIN_URL));
    // The one entry that is no request is the first start, so the second start() launched no
    // second browser.
    EXPECT_EQ(log().size(), requests.size() + 1);  // started once
}

// A real headless Chromium signing in to a local stand-in for Google and YouTube.
class YouTubeRealBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        ORVANTA_SKIP_ON_WINDOWS("the real browser here is Linux's Chromium");
        chromium = testing::installed_chromium();
        if (chromium.empty())
            GTEST_SKIP() << "chromium is not installed: the real sign-in through DevTools is not exercised";
    }
    void TearDown() override {
        // GoogleTest runs this even when SetUp() skipped the test, and login is still null then.
        // Port 0 means that no browser is known.
        if (!login || login->remembered_port() == 0) return;
        const int port = login->remembered_port();
        // capture() closes the browser itself, so after a normal run the port is already closed
        // and nothing is left to do.
        if (!_local_port_open(port)) return;
        try {
            const Json version = _browser_endpoint_json(port, "/json/version");
            _cdp_call(json::text_of(version, "webSocketDebuggerUrl"), "Browser.close");
        } catch (const std::exception&) {
            // The browser may close the connection before it answers.
        }
#ifndef _WIN32
        // The browser gets ten seconds to end by itself before it is killed. The pattern is this
        // test's profile folder, so Chromium processes with other profiles are left alone.
        if (!testing::eventually([&] { return !_local_port_open(port); }, 10s))
            testing::run_command("pkill -KILL -f " +
                                 testing::shell_quote(text::from_path(login->profile_folder)));
#endif
    }

    // The login, with a headless Chromium that reaches Google's, YouTube's and the other site's names
    // at the local server.
    void make_login(SettingsStore& settings, const testing::FakeServer& server) {
        login = std::make_unique<YouTubeLogin>(settings);
        login->browser_candidates = {chromium};
        const std::string to_server = " 127.0.0.1:" + std::to_string(server.port());
        // The resolver rules are tried in order, so the catch-all must stay last: it makes other
        // names fail to resolve, which keeps the test off the real sites. Pages ask for port 443
        // as usual and land on the fake server's port. The certificate flag lets the browser
        // accept that server under Google's and YouTube's names.
        login->extra_arguments = {
            "--ignore-certificate-errors",
            "--host-resolver-rules=MAP accounts.google.com:443" + to_server + ", MAP www.youtube.com:443" +
                to_server + ", MAP www.example.org:443" + to_server + ", MAP * ~NOTFOUND",
            "--disable-dev-shm-usage",  // containers often have a tiny /dev/shm
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-quic",
        };
#ifndef _WIN32
        if (::geteuid() == 0)
            login->extra_arguments.push_back("--no-sandbox");  // Chromium's sandbox refuses root
#endif
    }

    // Empty when none is installed, which SetUp() turns into a skip.
    fs::path chromium;
    std::unique_ptr<YouTubeLogin> login;
};

// An HTTP date `days` whole days from now, and the same moment in seconds. Chromium keeps a cookie
// for 400 days at most, so the expiry must lie before that to come back as it was sent.
std::pair<std::string, std::string> expires_in_days(int days) {
    // The cast comes before the multiplication, so the product is computed as time_t and not as
    // int. Both results come from this one moment in whole seconds, so the expiry read back from
    // the browser can be compared as text.
    const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
    char date[64];
    // HTTP dates need English day and month names, which %a and %b give in the C locale that a
    // program starts with.
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&when));
    return {date, std::to_string(static_cast<long long>(when))};
}

TEST_F(YouTubeRealBrowser, CaptureStoresExactlyTheGoogleAndYouTubeCookiesAndClearForgetsThem) {
    // Two different lifetimes, so that an expiry saved with the wrong cookie would show.
    const auto [soon_date, soon] = expires_in_days(30);
    const auto [later_date, later] = expires_in_days(60);
    testing::FakeServer server(testing::Scheme::Https,
                               {"accounts.google.com", "www.youtube.com", "www.example.org"});
    // Google's sign-in sets its cookies and, once the user is through, sends the browser on by way of
    // another site, which sets one of its own, to YouTube, whose sign-in cookies come last of all.
    server.server().Get("/ServiceLogin", [&](const httplib::Request&, httplib::Response& response) {
        response.headers.emplace("Set-Cookie", "SID=g-sid; Domain=google.com; Path=/; Expires=" + soon_date);
        response.headers.emplace("Set-Cookie",
                                 "__Secure-1PSID=g-1psid; Domain=.google.com; Path=/; Expires=" + soon_date +
                                     "; Secure; HttpOnly");
        response.headers.emplace("Set-Cookie",
                                 "__Host-GAPS=gaps; Path=/; Secure; HttpOnly; Expires=" + later_date);
        response.headers.emplace("Set-Cookie", "ACCOUNT_CHOOSER=chooser; Path=/ServiceLogin; Secure");
        response.set_content(
            "<html><body><script>location.href = 'https://www.example.org/continue';</script>"
            "</body></html>",
            "text/html");
    });
    server.server().Get("/continue", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "https://www.youtube.com/signin");
        // The one cookie that must not be saved. It lives as long as some of the wanted ones, so
        // nothing but its site can exclude it.
        response.headers.emplace("Set-Cookie", "tracker=t; Domain=example.org; Path=/; Expires=" + soon_date);
    });
    server.server().Get("/signin", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "https://www.youtube.com/");
        response.headers.emplace(
            "Set-Cookie", "VISITOR_INFO1_LIVE=visitor; Domain=.youtube.com; Path=/; Expires=" + later_date +
                              "; Secure; HttpOnly; SameSite=None");
        response.headers.emplace("Set-Cookie", "YSC=ysc; Domain=.youtube.com; Path=/; Secure; HttpOnly");
        response.headers.emplace("Set-Cookie", "PREF=f6=40000000&tz=UTC; Path=/");
    });
    server.server().Get("/", [&](const httplib::Request&, httplib::Response& response) {
        response.headers.emplace("Set-Cookie",
                                 "LOGIN_INFO=AFmmF2swRQ:QUQ3MjNm; Domain=.youtube.com; Path=/; Expires=" +
                                     later_date + "; Secure; HttpOnly");
        // Has the same name as Google's SID; the domain keeps the two apart, and both must be
        // saved.
        response.headers.emplace("Set-Cookie",
                                 "SID=y-sid; Domain=.youtube.com; Path=/; Expires=" + soon_date);
        // The wait below looks for this cookie. It comes with the last response of the chain, so
        // once it is in the jar the cookies of the earlier pages are there too.
        response.headers.emplace("Set-Cookie",
                                 "__Secure-3PSID=y-3psid; Domain=.youtube.com; Path=/; Expires=" + soon_date +
                                     "; Secure; HttpOnly; SameSite=None");
        response.set_content("<html><body>YouTube</body></html>", "text/html");
    });

    SettingsStore settings;
    settings.clear_youtube_auth();
    make_login(settings, server);
    login->start(/*headless=*/true);
    // Noted now, because capture() closes the browser and the port is checked after that.
    const int port = login->remembered_port();

    // Wait for YouTube's last cookie, reading the browser's jar as capture() does; the other site's
    // cookie must be in it, or the capture below would prove nothing about leaving it out.
    Json jar;
    ASSERT_TRUE(testing::eventually([&] {
        // Asks over the browser's own socket, not a page's, so the answer covers the cookies of
        // all the sites visited.
        jar = _cdp_call(json::text_of(_browser_endpoint_json(port, "/json/version"), "webSocketDebuggerUrl"),
                        "Storage.getCookies")["cookies"];
        for (const Json& item : jar)
            if (item["name"] == "__Secure-3PSID") return true;
        return false;
    })) << jar.dump();
    std::vector<std::string> domains;
    for (const Json& item : jar) domains.push_back(item["domain"]);
    EXPECT_NE(std::find(domains.begin(), domains.end(), ".example.org"), domains.end()) << jar.dump();

    // (Chromium asks Google's accounts host things of its own too, which the server leaves unanswered.)
    std::vector<std::string> signins;
    // A missing parameter becomes an empty string and fails the comparison. The single expected
    // entry shows that the sign-in page was opened once and told to continue to YouTube.
    for (const auto& request : server.requests())
        if (request.path == "/ServiceLogin") signins.push_back(request.param("continue").value_or(""));
    EXPECT_EQ(signins, std::vector<std::string>{"https://www.youtube.com/"});

    const Json status = to_json(login->capture());
    EXPECT_EQ(status["loggedIn"], true);
    EXPECT_EQ(status["source"], "browser");
    // Four from Google and six from YouTube; the tracker of example.org would be the eleventh.
    EXPECT_EQ(status["count"], 10);
    EXPECT_EQ(status["browserOpen"], false);
    // The status is not enough by itself: the browser must really have stopped listening.
    EXPECT_FALSE(_local_port_open(port));

    const auto file = login->write_cookie_file();
    ASSERT_TRUE(file);
    // The same order as for an import, and here path visibly comes before name: __Host-GAPS at /
    // precedes ACCOUNT_CHOOSER at /ServiceLogin, although A sorts ahead of the underscore. The
    // expiries have to match what the server sent to the second.
    EXPECT_EQ(
        lines_of(testing::read_file(*file)),
        (std::vector<std::string>{
            TITLE,
            line({"#HttpOnly_accounts.google.com", "FALSE", "/", "TRUE", later, "__Host-GAPS", "gaps"}),
            line(
                {"accounts.google.com", "FALSE", "/ServiceLogin", "TRUE", "0", "ACCOUNT_CHOOSER", "chooser"}),
            line({".google.com", "TRUE", "/", "FALSE", soon, "SID", "g-sid"}),
            line({"#HttpOnly_.google.com", "TRUE", "/", "TRUE", soon, "__Secure-1PSID", "g-1psid"}),
            line({"www.youtube.com", "FALSE", "/", "FALSE", "0", "PREF", "f6=40000000&tz=UTC"}),
            line({"#HttpOnly_.youtube.com", "TRUE", "/", "TRUE", later, "LOGIN_INFO", "AFmmF2swRQ:QUQ3MjNm"}),
            line({".youtube.com", "TRUE", "/", "FALSE", soon, "SID", "y-sid"}),
            line({"#HttpOnly_.youtube.com", "TRUE", "/", "TRUE", later, "VISITOR_INFO1_LIVE", "visitor"}),
            line({"#HttpOnly_.youtube.com", "TRUE", "/", "TRUE", "0", "YSC", "ysc"}),
            line({"#HttpOnly_.youtube.com", "TRUE", "/", "TRUE", soon, "__Secure-3PSID", "y-3psid"}),
        }));
    for (const char* value : {"y-3psid", "AFmmF2swRQ", "gaps"})
        EXPECT_EQ(testing::read_file(paths().settings_file).find(value), std::string::npos) << value;

    // The profile still holds the Google session; clearing the login takes it too.
    EXPECT_TRUE(fs::is_directory(login->profile_folder));
    EXPECT_EQ(to_json(login->clear())["loggedIn"], false);
    EXPECT_FALSE(fs::exists(login->profile_folder));
    EXPECT_FALSE(fs::exists(*file));
    EXPECT_FALSE(fs::exists(login->port_file));
}

// "--youtube-login": the command waits while the user signs in, then saves the login and closes the
// browser; the answer names no cookie.
TEST_F(YouTubeRealBrowser, TheCommandLineWaitsForTheSignInAndSavesIt) {
    testing::FakeServer server(testing::Scheme::Https, {"accounts.google.com", "www.youtube.com"});
    // The sign-in page takes a moment (the user typing), then lands on YouTube with its login.
    server.server().Get("/ServiceLogin", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            "<html><body><script>setTimeout(() => location.href = "
            "'https://www.youtube.com/', 1500);</script></body></html>",
            "text/html");
    });
    // For the second half of the test only: a page that never moves on to YouTube.
    server.server().Get("/Waiting", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><body>Sign in</body></html>", "text/html");
    });
    server.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.headers.emplace("Set-Cookie",
                                 "LOGIN_INFO=login-secret; Domain=.youtube.com; Path=/; Secure; HttpOnly");
        response.set_content("<html><body>YouTube</body></html>", "text/html");
    });
    SettingsStore settings;
    make_login(settings, server);
    std::string out, err;
    // Both streams are caught in strings so that they can be checked apart: messages for the user
    // go to err, the JSON answer to out.
    cli::Console console{[&](std::string_view text) { out += text; },
                         [&](std::string_view text) { err += text; }, false, [] { return 0; }, "orvanta"};
    // The page moves on after 1.5 seconds, so a command that looked just once after opening the
    // window would find no login.
    ASSERT_EQ(cli::youtube_login(console, *login, 60s, 100ms, /*headless=*/true), cli::EXIT_DONE) << err;
    EXPECT_TRUE(text::contains(err, "已打开 YouTube 登录窗口")) << err;
    // Parsing fails on other text around the JSON, so this also holds out to the answer alone.
    const Json status = Json::parse(out);
    EXPECT_EQ(status["loggedIn"], true);
    EXPECT_EQ(status["browserOpen"], false);
    EXPECT_EQ(out.find("login-secret"), std::string::npos);
    // The counterpart of the check above: the value is kept from the printed answer but does reach
    // the downloader's file.
    EXPECT_TRUE(text::contains(testing::read_file(*login->write_cookie_file()), "login-secret"));

    // A browser closed before the sign-in ends the wait without a login.
    login->clear();
    login->signin_url = "https://accounts.google.com/Waiting";  // a sign-in page the user never finishes
    // youtube_login() blocks this thread until its wait ends, so another one plays the user
    // closing the window. It first waits until the port is known and open, since before that there
    // is no browser to close.
    std::thread closer([&] {
        testing::eventually(
            [&] { return login->remembered_port() != 0 && _local_port_open(login->remembered_port()); });
        const int port = login->remembered_port();
        _cdp_call(json::text_of(_browser_endpoint_json(port, "/json/version"), "webSocketDebuggerUrl"),
                  "Browser.close");
    });
    out.clear();
    err.clear();
    // EXPECT and not ASSERT: leaving the test here would destroy closer without a join, which
    // terminates the whole program.
    EXPECT_EQ(cli::youtube_login(console, *login, 60s, 100ms, /*headless=*/true), cli::EXIT_FAILED);
    closer.join();
    // A wait that ends without a login prints no JSON; the reason goes to err.
    EXPECT_EQ(out, "");
    EXPECT_TRUE(text::contains(err, "YouTube 登录窗口已关闭，没有保存登录。")) << err;
    EXPECT_TRUE(login_cookie_of(settings.youtube_auth()).empty());
}

}  // namespace
}  // namespace orvanta

// The HTTP client against local fake servers: headers on the wire, redirects and repeated headers,
// error texts, proxy rules of both modes, certificate checks, block streaming, stops and time-outs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "platform/environment.hpp"
#include "support/fake_server.hpp"
#include "support/tcp_listener.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"

namespace orvanta::net {
namespace {

namespace t = orvanta::testing;
using namespace std::chrono_literals;

// Sets an environment variable for one scope and puts the old value (or its absence) back.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
        // Reads through name_, since the parameter has been moved from, and does so before the new
        // value is set; afterwards the old one would be lost.
        old_ = platform::get_env(name_);
        t::set_env(name_, value);
    }
    ~ScopedEnv() {
        // An empty old_ means the variable did not exist; it is then removed, because a variable
        // set to an empty text is not the same as none.
        if (old_)
            t::set_env(name_, *old_);
        else
            t::unset_env(name_);
    }

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// Splits a raw request head at CRLF and leaves out empty lines, so the blank line that ends a head
// does not appear: "A\r\n\r\n" gives just "A".
std::vector<std::string> head_lines(const std::string& raw) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find("\r\n", start);
        // A last line without CRLF runs to the end of the text; start then becomes size + 2, which
        // ends the loop.
        if (end == std::string::npos) end = raw.size();
        if (end > start) lines.push_back(raw.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Makes reproducible bytes that depend on their position, so lost, repeated or swapped blocks show
// up in a comparison. Byte 7 is 7 * 131 + 1 = 918, cut to 150. The i / 7 term stretches the
// pattern from 256 to 1792 bytes; a shift by a multiple of 1792 would go unnoticed.
std::string pattern_blob(std::size_t size) {
    std::string blob(size, '\0');
    for (std::size_t i = 0; i < size; ++i) blob[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return blob;
}

// Runs the call and hands back its HttpError for inspection. Exceptions of other types pass
// through and fail the test on their own.
HttpError catch_http_error(const std::function<void()>& call) {
    try {
        call();
    } catch (const HttpError& error) {
        return error;
    }
    ADD_FAILURE() << "no HttpError";
    return HttpError("none", -1);
}

// compare() clips the length to what value holds, so a value shorter than the prefix is simply
// unequal and nothing throws.
bool starts_with(const std::string& value, const std::string& prefix) {
    return value.compare(0, prefix.size(), prefix) == 0;
}

// --- what goes on the wire -----------------------------------------------------------------------

TEST(HttpClientHeaders, SentExactlyInTheCallersOrderWithNothingAdded) {
    t::FakeServer https;
    https.route("api.bilibili.com");
    https.serve_text("/x/web-interface/view", 200, "{}");
    t::FakeServer plain(t::Scheme::Http);
    plain.server().Put("/json/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    const std::string plain_host = "127.0.0.1:" + std::to_string(plain.port());

    struct Case {
        const char* name;
        // A reference, so each case can choose its server; both servers are declared before the
        // list and outlive it.
        t::FakeServer& server;
        HttpRequest request;
        std::vector<std::string> expected;
    };
    // The order here is the order expected on the wire, after the request line and Host.
    const Headers platform_headers = {{"User-Agent", "Mozilla/5.0 Test"},
                                      {"Accept", "application/json,text/plain,*/*"},
                                      {"Referer", "https://www.bilibili.com/"},
                                      {"Origin", "https://www.bilibili.com"},
                                      {"Cookie", "SESSDATA=abc; bili_jct=def"}};
    // The heads are compared as whole lists, so a header added along the way, such as the Accept
    // that libcurl sends by default, would fail a case. The PUT has an empty body and must still
    // state Content-Length: 0, after the caller's own header.
    const std::vector<Case> cases = {
        {"platform headers",
         https,
         {"GET", "https://api.bilibili.com/x/web-interface/view?bvid=BV1xx411c7mD", platform_headers, "",
          25s},
         {"GET /x/web-interface/view?bvid=BV1xx411c7mD HTTP/1.1", "Host: api.bilibili.com",
          "User-Agent: Mozilla/5.0 Test", "Accept: application/json,text/plain,*/*",
          "Referer: https://www.bilibili.com/", "Origin: https://www.bilibili.com",
          "Cookie: SESSDATA=abc; bili_jct=def"}},
        {"reversed order",
         https,
         {"GET",
          "https://api.bilibili.com/x/web-interface/view",
          {{"Referer", "r"}, {"User-Agent", "u"}},
          "",
          25s},
         {"GET /x/web-interface/view HTTP/1.1", "Host: api.bilibili.com", "Referer: r", "User-Agent: u"}},
        {"no headers at all",
         https,
         {"GET", "https://api.bilibili.com/x/web-interface/view", {}, "", 25s},
         {"GET /x/web-interface/view HTTP/1.1", "Host: api.bilibili.com"}},
        {"PUT",
         plain,
         {"PUT", plain.base_url() + "/json/new?about:blank", {{"X-Probe", "1"}}, "", 5s},
         {"PUT /json/new?about:blank HTTP/1.1", "Host: " + plain_host, "X-Probe: 1", "Content-Length: 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share the servers, so earlier requests have to go first or the count of one head
        // below would be wrong.
        c.server.clear_requests();
        _direct_opener().request(c.request);
        const auto heads = c.server.raw_heads();
        // ASSERT and not EXPECT, because heads[0] is read right after.
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_EQ(head_lines(heads[0]), c.expected);
    }
}

TEST(HttpClientPut, SendsTheWholeBodyWithItsLength) {
    t::FakeServer server(t::Scheme::Http);
    // Answers with the number of bytes received, so the response body tells whether the whole
    // upload arrived.
    server.server().Put("/json/new", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    server.server().Put("/moved", [](const httplib::Request&, httplib::Response& res) {
        // A 307 requires the same method and body at the new address, so the client has to be able
        // to send the body a second time.
        res.status = 307;
        res.set_header("Location", "/json/new");
    });
    struct Case {
        const char* name;
        std::string path;
        std::string body;
    };
    // The large body has 2097155 bytes and starts with a zero byte, so treating it as a C string
    // or sending just one buffer of it would show.
    const std::vector<Case> cases = {
        {"empty", "/json/new", ""},
        {"json", "/json/new", R"({"url":"about:blank"})"},
        {"large binary", "/json/new", pattern_blob(2 * 1024 * 1024 + 3)},
        {"sent again after a 307", "/moved", "payload that must survive the redirect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        HttpRequest request{"PUT", server.base_url() + c.path, {}, c.body, 5s};
        const HttpResponse response = _direct_opener().request(request);
        EXPECT_EQ(response.body, std::to_string(c.body.size()));
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        // After the 307 there are two requests; the last one is what reached the final path, and
        // it is held to the same checks as a direct upload.
        const auto& last = requests.back();
        EXPECT_EQ(last.method, "PUT");
        EXPECT_EQ(last.path, "/json/new");
        // Compared inside EXPECT_TRUE so that a mismatch does not print two megabytes of binary
        // data.
        EXPECT_TRUE(last.body == c.body);
        EXPECT_EQ(last.header("Content-Length"), std::to_string(c.body.size()));
        // For large uploads libcurl asks for "Expect: 100-continue" by itself, which can hold the
        // body back while it waits for the server's go-ahead.
        EXPECT_EQ(last.header("Expect"), std::nullopt);
        // The length is known in advance, so the body must not go out chunked.
        EXPECT_EQ(last.header("Transfer-Encoding"), std::nullopt);
    }
}

// --- redirects --------------------------------------------------------------------------------------

TEST(HttpClientRedirects, ReportFinalAddressAndOnlyTheFinalResponsesHeaders) {
    t::FakeServer server;
    server.route("b23.tv").route("www.bilibili.com").route("m.bilibili.com");
    server.redirect("/abc", "https://www.bilibili.com/video/BV1xx411c7mD", 302, {{"Set-Cookie", "hop=1"}});
    server.redirect("/video/BV1xx411c7mD", "https://m.bilibili.com/step", 301, {{"Set-Cookie", "hop=2"}});
    // A relative Location, to be resolved against the host that sent it; the final address
    // therefore stays on m.bilibili.com.
    server.redirect("/step", "/final?p=1", 303, {{"Set-Cookie", "hop=3"}, {"X-Hop", "3"}});
    // Two headers of the same name: both must survive, in this order.
    server.serve_text("/final", 200, "done", "text/html",
                      {{"Set-Cookie", "buvid3=one; Path=/"}, {"Set-Cookie", "b_nut=two; Path=/"}});

    const HttpRequest request{"GET", "https://b23.tv/abc", {{"User-Agent", "UA"}}, "", 20s};
    // A request with a cookie scope follows the redirects itself; nothing else may change.
    HttpRequest scoped = request;
    scoped.cookie_domains = {"bilibili.com"};
    // Shared by both streaming calls, which run in list order, so the checks after the loop see
    // what the scoped stream left behind.
    std::optional<HttpResponse> seen_head;
    std::string streamed;
    const std::vector<std::pair<const char*, std::function<HttpResponse()>>> calls = {
        {"request", [&] { return _direct_opener().request(request); }},
        {"stream",
         [&] {
             return _direct_opener().stream(
                 request, [&](const HttpResponse& head) { seen_head = head; },
                 [&](std::string_view block) { streamed.append(block); });
         }},
        {"scoped request", [&] { return _direct_opener().request(scoped); }},
        {"scoped stream",
         [&] {
             // Drops what the unscoped stream delivered; otherwise the final comparison would find
             // "done" twice.
             streamed.clear();
             return _direct_opener().stream(
                 scoped,
                 [&](const HttpResponse& head) {
                     // Looks at the head stored before this one. The earlier stream left a 200;
                     // had a redirect's head been delivered, the next call would find its 301, 302
                     // or 303 here.
                     EXPECT_FALSE(seen_head && seen_head->status != 200) << "a hop's head reached the caller";
                     seen_head = head;
                 },
                 [&](std::string_view block) { streamed.append(block); });
         }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        server.clear_requests();
        const HttpResponse response = call();
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.final_url, "https://m.bilibili.com/final?p=1");
        EXPECT_EQ(response.header_values("set-cookie"),
                  (std::vector<std::string>{"buvid3=one; Path=/", "b_nut=two; Path=/"}));
        // Lookup ignores letter case, and with several headers of one name it returns the first.
        EXPECT_EQ(response.header("SET-COOKIE"), "buvid3=one; Path=/");
        // Just the third hop sends X-Hop, so finding it would mean that heads of different
        // responses were mixed.
        EXPECT_EQ(response.header("X-Hop"), std::nullopt);
        // No cookie engine: what the hops set is never sent back.
        const auto requests = server.requests();
        // Three redirects and the final page.
        ASSERT_EQ(requests.size(), 4u);
        for (const auto& r : requests) EXPECT_EQ(r.header("Cookie"), std::nullopt) << r.path;
    }
    EXPECT_EQ(_direct_opener().request(request).body, "done");
    ASSERT_TRUE(seen_head);
    EXPECT_EQ(seen_head->header_values("Set-Cookie").size(), 2u);
    EXPECT_EQ(streamed, "done");
}

// A cookie bound to a platform's domains goes along every redirect inside them (libcurl alone would
// drop it at the first change of host) and never to another host, also not to look-alikes.
TEST(HttpClientRedirects, ScopedCookieGoesOnlyToHostsWithinItsDomains) {
    // The second argument lists the names in the server's certificate. The look-alike hosts are
    // listed too, so a missing cookie there cannot be the result of a failed handshake.
    t::FakeServer server(t::Scheme::Https,
                         {"v.douyin.com", "www.iesdouyin.com", "douyin.com.evil.example", "notdouyin.com"});
    server.route("v.douyin.com")
        .route("www.iesdouyin.com")
        .route("douyin.com.evil.example")
        .route("notdouyin.com");
    server.redirect("/s", "https://www.iesdouyin.com/share/1");
    server.redirect("/share/1", "/share/2", 301);
    // This host merely begins with an allowed domain, while notdouyin.com merely ends with its
    // letters. A match therefore has to be made from the end of the name and at a dot.
    server.redirect("/share/2", "https://douyin.com.evil.example/leak");
    server.redirect("/leak2", "https://notdouyin.com/leak");
    // One path serves two hosts: the first look-alike is sent on to /leak2 at the second, whose
    // own /leak then leads back to a host within the domains.
    server.server().Get("/leak", [](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Host") == "douyin.com.evil.example") {
            response.status = 302;
            response.set_header("Location", "https://notdouyin.com/leak2");
            return;
        }
        response.status = 303;
        response.set_header("Location", "https://www.iesdouyin.com/back");
    });
    server.serve_text("/back", 200, "page", "text/html");

    HttpRequest request{
        "GET", "https://v.douyin.com/s", {{"User-Agent", "UA"}, {"Cookie", "ttwid=abc"}}, "", 20s};
    request.cookie_domains = {"douyin.com", "iesdouyin.com"};
    const HttpResponse response = _direct_opener().request(request);
    EXPECT_EQ(response.final_url, "https://www.iesdouyin.com/back");
    EXPECT_EQ(response.body, "page");

    std::vector<std::string> hops;
    for (const auto& hop : server.requests()) {
        // Withholding the cookie must not cost the request its other headers.
        EXPECT_EQ(hop.header("User-Agent"), "UA") << hop.path;
        hops.push_back(*hop.header("Host") + hop.path + (hop.header("Cookie") ? " +cookie" : ""));
    }
    // The decision is made anew for every hop: withheld on three requests in a row, the cookie
    // still has to be sent on the last one.
    EXPECT_EQ(hops, (std::vector<std::string>{
                        "v.douyin.com/s +cookie", "www.iesdouyin.com/share/1 +cookie",
                        "www.iesdouyin.com/share/2 +cookie", "douyin.com.evil.example/leak",
                        "notdouyin.com/leak2", "notdouyin.com/leak",
                        "www.iesdouyin.com/back +cookie",  // back with its owner
                    }));

    // Not even the first request carries it when its host lies outside the domains.
    server.clear_requests();
    request.url = "https://notdouyin.com/leak";
    EXPECT_EQ(_direct_opener().request(request).body, "page");
    // The page took two requests: /leak on the outside host, then /back inside the domains, where
    // the cookie from the request applies again.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].header("Cookie"), std::nullopt);
    EXPECT_EQ(server.requests()[1].header("Cookie"), "ttwid=abc");
}

// Following redirects itself, the client ends where libcurl's own following ends: the same redirect
// limit and message, no other schemes, and a failing final status.
TEST(HttpClientRedirects, ScopedFollowingFailsLikeLibcurlsOwn) {
    t::FakeServer server;
    server.route("v.douyin.com");
    server.redirect("/loop", "/loop");
    server.redirect("/file", "file:///etc/passwd");
    server.redirect("/ftp", "ftp://v.douyin.com/x");
    server.redirect("/gone", "/missing");
    // The two requests differ in nothing but the cookie scope; the address is filled in for each
    // path.
    HttpRequest plain{"GET", "", {{"Cookie", "ttwid=abc"}}, "", 20s};
    HttpRequest scoped = plain;
    scoped.cookie_domains = {"douyin.com"};
    for (const char* path : {"/loop", "/file", "/ftp", "/gone"}) {
        SCOPED_TRACE(path);
        plain.url = scoped.url = std::string("https://v.douyin.com") + path;
        server.clear_requests();
        const HttpError own = catch_http_error([&] { _direct_opener().request(plain); });
        // Taken before the record is cleared for the second run; the two counts are compared
        // below.
        const std::size_t own_requests = server.requests().size();
        server.clear_requests();
        const HttpError followed = catch_http_error([&] { _direct_opener().request(scoped); });
        EXPECT_EQ(followed.status(), own.status());
        EXPECT_EQ(server.requests().size(), own_requests);
        // For the two refused schemes just the common beginning of the message has to agree; the
        // detail behind it may be worded differently.
        if (std::string(path) != "/file" && std::string(path) != "/ftp") {
            EXPECT_EQ(std::string(followed.what()), std::string(own.what()));
        } else {
            EXPECT_TRUE(starts_with(followed.what(), "网络请求失败：")) << followed.what();
        }
    }
    // The loop shows only that both ways agree. These last checks pin the results themselves, so
    // the two cannot be wrong in the same way.
    scoped.url = "https://v.douyin.com/loop";
    EXPECT_EQ(std::string(catch_http_error([&] { _direct_opener().request(scoped); }).what()),
              "网络请求失败：Maximum (10) redirects followed");
    scoped.url = "https://v.douyin.com/gone";
    EXPECT_EQ(catch_http_error([&] { _direct_opener().request(scoped); }).status(), 404);
}

// A request bound to a set of hosts reaches only those, over https, whether first or behind a redirect;
// a refused address gets no request at all, and the refusal names it.
TEST(HttpClientRedirects, AllowedHostsBindTheFirstAddressAndEveryHop) {
    // The certificate also covers the hosts that are to be refused, so a refusal cannot stem from
    // a failed handshake and has to come from the host list.
    t::FakeServer server(t::Scheme::Https, {"api.github.com", "github.com",
                                            "release-assets.githubusercontent.com", "elsewhere.example"});
    server.route("api.github.com")
        .route("github.com")
        .route("release-assets.githubusercontent.com")
        .route("elsewhere.example");
    // Answers the two allowed names over plain http. A request that slipped through on http would
    // get a proper reply and be recorded here.
    t::FakeServer plain(t::Scheme::Http, {"127.0.0.1"});
    plain.route("github.com").route("release-assets.githubusercontent.com");
    // Both servers offer the same paths, so scheme and host alone make the difference between the
    // cases.
    for (t::FakeServer* each : {&server, &plain}) {
        each->redirect("/dl", "https://release-assets.githubusercontent.com/file?sig=1");
        each->redirect("/away", "https://elsewhere.example/file");
        each->redirect("/plain", "http://release-assets.githubusercontent.com/file");
        each->serve_text("/file", 200, "asset", "application/octet-stream");
    }

    struct Case {
        const char* name;
        std::string url;
        std::string refused;            // the address named by the refusal; empty: the request works
        std::vector<std::string> seen;  // Host and path of every request that arrived, in order
    };
    const std::vector<Case> cases = {
        {"a redirect between two allowed hosts",
         "https://github.com/dl",
         "",
         {"github.com/dl", "release-assets.githubusercontent.com/file"}},
        {"a redirect to another host",
         "https://github.com/away",
         "https://elsewhere.example/file",
         {"github.com/away"}},
        {"a redirect to plain http",
         "https://github.com/plain",
         "http://release-assets.githubusercontent.com/file",
         {"github.com/plain"}},
        {"a first address on another host",
         "https://elsewhere.example/file",
         "https://elsewhere.example/file",
         {}},
        {"a first address on a sub-domain of an allowed host",
         "https://api.github.com/file",
         "https://api.github.com/file",
         {}},
        {"a first address over plain http", "http://github.com/dl", "http://github.com/dl", {}},
    };
    HttpRequest request{"GET", "", {{"User-Agent", "UA"}}, "", 20s};
    request.allowed_hosts = {"GitHub.com", "RELEASE-ASSETS.githubusercontent.com"};  // letter case aside
    // Update mode with an empty proxy setting, so the requests go straight to the fake servers.
    const HttpClient client(ClientOptions{ProxyMode::Update, {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        plain.clear_requests();
        request.url = c.url;
        // An empty refused address marks the one case that has to succeed.
        if (c.refused.empty()) {
            const HttpResponse response = client.request(request);
            EXPECT_EQ(response.body, "asset");
            EXPECT_EQ(response.final_url, "https://release-assets.githubusercontent.com/file?sig=1");
        } else {
            const HttpError error = catch_http_error([&] { client.request(request); });
            // Status 0 even where a 302 was received before: the refusal is the client's own and
            // does not pass for an HTTP answer.
            EXPECT_EQ(error.status(), 0);
            EXPECT_EQ(std::string(error.what()), std::string(UNTRUSTED_ADDRESS) + c.refused);
        }
        std::vector<std::string> seen;
        for (const auto& hop : server.requests()) seen.push_back(*hop.header("Host") + hop.path);
        // Compares the complete list, so for a refused redirect just the request that led to it
        // may appear, and for a refused first address none.
        EXPECT_EQ(seen, c.seen);
        EXPECT_TRUE(plain.requests().empty());
    }
}

// --- failures ---------------------------------------------------------------------------------------

TEST(HttpClientErrors, CarryStatusHeadAndTheProductsMessage) {
    t::FakeServer server;
    server.route("api.bilibili.com").route("www.douyin.com");
    server.serve_text("/missing", 404, "<html>gone</html>", "text/html", {{"X-Trace", "t1"}});
    server.redirect("/to-broken", "https://www.douyin.com/broken");
    server.serve_text("/broken", 500, "oops", "text/plain");
    server.redirect("/loop", "/loop");
    server.redirect("/to-file", "file:///etc/passwd");
    // Closes the connection after 5000 of 20000 bytes, so the body ends before its announced
    // length.
    t::BlobOptions cut;
    cut.cut_after = 5000;
    server.serve_blob("/cut", pattern_blob(20000), cut);
    // A port on which nobody listens, for the refused connection.
    const int refused_port = t::closed_port();

    struct Case {
        const char* name;
        std::string url;
        long status;
        std::string message;  // exact for HTTP statuses, a prefix followed by curl's detail otherwise
        std::string final_url;
    };
    // Real HTTP answers carry their code, its reason phrase and the address that gave it, which
    // after a redirect is the second one. Failures without a usable answer have status 0.
    const std::vector<Case> cases = {
        {"404", "https://api.bilibili.com/missing", 404, "HTTP Error 404: Not Found",
         "https://api.bilibili.com/missing"},
        {"500 after a redirect", "https://api.bilibili.com/to-broken", 500,
         "HTTP Error 500: Internal Server Error", "https://www.douyin.com/broken"},
        {"connection refused", "http://127.0.0.1:" + std::to_string(refused_port) + "/", 0, "网络请求失败：",
         ""},
        {"endless redirects", "https://api.bilibili.com/loop", 0, "网络请求失败：", ""},
        {"redirect to a file", "https://api.bilibili.com/to-file", 0, "网络请求失败：", ""},
        {"connection cut mid-body", "https://api.bilibili.com/cut", 0, "网络请求失败：", ""},
    };
    for (const auto& c : cases) {
        // Both ways in must report the same error.
        for (const bool streaming : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (streaming ? " (stream)" : " (request)"));
            int heads = 0;
            std::string delivered;
            const HttpRequest request{"GET", c.url, {}, "", 5s};
            const HttpError error = catch_http_error([&] {
                if (streaming)
                    _direct_opener().stream(
                        request, [&](const HttpResponse&) { ++heads; },
                        [&](std::string_view block) { delivered.append(block); });
                else
                    _direct_opener().request(request);
            });
            EXPECT_EQ(error.status(), c.status);
            EXPECT_STREQ(error.kind(), "HttpError");
            if (c.status) {
                EXPECT_EQ(error.what(), c.message);
                EXPECT_EQ(error.response().status, c.status);
                EXPECT_EQ(error.response().final_url, c.final_url);
                // An error answer must not look like the start of a download: its head goes to the
                // exception, and its page does not reach the sink.
                EXPECT_EQ(heads, 0);
                EXPECT_EQ(delivered, "");
            } else {
                // Heads and delivered bytes are not checked here, because the transfer that is cut
                // mid-body starts out as a good answer.
                EXPECT_TRUE(starts_with(error.what(), c.message)) << error.what();
                EXPECT_GT(std::string(error.what()).size(), c.message.size()) << "no detail from libcurl";
            }
        }
    }
    // The 404's own head comes with the error.
    const HttpError error = catch_http_error([] {
        _direct_opener().request({"GET", "https://api.bilibili.com/missing", {}, "", 5s});
    });
    EXPECT_EQ(error.response().header("x-trace"), "t1");
    // The server did send an HTML page with the 404; the error keeps the head and leaves the body
    // empty.
    EXPECT_EQ(error.response().body, "");
    // The redirect limit is 10: the first request and ten follow-ups, then the client gives up.
    server.clear_requests();
    catch_http_error([] { _direct_opener().request({"GET", "https://api.bilibili.com/loop", {}, "", 5s}); });
    EXPECT_EQ(server.requests().size(), 11u);
}

// --- proxies ----------------------------------------------------------------------------------------

TEST(HttpClientProxy, DirectModeIgnoresEveryProxyVariable) {
    t::FakeServer https;
    https.route("www.douyin.com");
    https.serve_text("/share/video/1", 200, "page", "text/html");
    t::FakeServer plain(t::Scheme::Http);
    plain.serve_text("/json/version", 200, "{}");
    // Nothing listens on this port, so a request that went to the proxy would fail; a page
    // received proves that the variable was ignored.
    const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(t::closed_port());

    // In update mode an empty proxy means a direct connection, not a fallback to the environment.
    const HttpClient update_without_proxy(ClientOptions{ProxyMode::Update, ""});
    // libcurl reads these by itself unless told otherwise, in both spellings except for
    // http_proxy, which it takes in lower case alone.
    for (const char* variable :
         {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "http_proxy", "HTTP_PROXY"}) {
        SCOPED_TRACE(variable);
        // Lives for one round of the loop, so each variable is tried on its own and restored
        // before the next.
        ScopedEnv env(variable, dead_proxy);
        EXPECT_EQ(_direct_opener().request({"GET", "https://www.douyin.com/share/video/1", {}, "", 5s}).body,
                  "page");
        // Repeated over plain http, because http_proxy does not apply to https addresses and
        // HTTPS_PROXY does not apply to http ones.
        EXPECT_EQ(_direct_opener().request({"GET", plain.base_url() + "/json/version", {}, "", 5s}).body,
                  "{}");
        EXPECT_EQ(
            update_without_proxy.request({"GET", "https://www.douyin.com/share/video/1", {}, "", 5s}).body,
            "page");
    }
}

TEST(HttpClientProxy, UpdateModeGoesThroughTheGivenProxy) {
    t::FakeServer proxy(t::Scheme::Http);
    // Matches any path, since a request sent to a proxy carries the full address where a normal
    // one has just the path.
    proxy.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("answered by the proxy", "text/plain");
    });
    // Not even a NO_PROXY that covers everything keeps the client off the proxy it was given.
    ScopedEnv no_proxy("NO_PROXY", "*");
    const HttpClient client(
        ClientOptions{ProxyMode::Update, "http://127.0.0.1:" + std::to_string(proxy.port())});
    // The name does not resolve anywhere: only a proxy can answer.
    const HttpResponse response = client.request(
        {"GET", "http://update.orvanta.invalid/manifest.json", {{"Accept", "application/json"}}, "", 5s});
    EXPECT_EQ(response.body, "answered by the proxy");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The full address as target shows that the client spoke to this server as a proxy and did not
    // mistake it for the site itself.
    EXPECT_EQ(requests[0].target, "http://update.orvanta.invalid/manifest.json");
    // Host names the wanted site, not the proxy that received the request.
    EXPECT_EQ(requests[0].header("Host"), "update.orvanta.invalid");
}

// --- certificates -----------------------------------------------------------------------------------

TEST(HttpClientTls, VerifiesCertificateChainAndNameInBothModes) {
    struct Case {
        const char* name;
        std::vector<std::string> certificate_names;
        t::Issuer issuer;
        bool accepted;
    };
    // One good case and two that break a single condition each: the issuer is unknown, or the
    // issuer is fine but the certificate is for other names.
    const std::vector<Case> cases = {
        {"test CA, name listed", {"www.tessmar.com"}, t::Issuer::TestCa, true},
        {"unknown CA", {"www.tessmar.com"}, t::Issuer::Stranger, false},
        {"name not listed", {"www.douyin.com", "127.0.0.1"}, t::Issuer::TestCa, false},
    };
    for (const auto& c : cases) {
        // The certificate is fixed when the server is made, so every case needs a server of its
        // own.
        t::FakeServer server(t::Scheme::Https, c.certificate_names, c.issuer);
        server.route("www.tessmar.com");
        server.serve_text("/manifest.json", 200, "{}");
        for (const ProxyMode mode : {ProxyMode::Direct, ProxyMode::Update}) {
            SCOPED_TRACE(std::string(c.name) + (mode == ProxyMode::Direct ? " (direct)" : " (update)"));
            const HttpClient client(ClientOptions{mode, ""});
            const HttpRequest request{"GET", "https://www.tessmar.com/manifest.json", {}, "", 5s};
            if (c.accepted) {
                EXPECT_EQ(client.request(request).body, "{}");
            } else {
                const HttpError error = catch_http_error([&] { client.request(request); });
                EXPECT_EQ(error.status(), 0);
                EXPECT_TRUE(starts_with(error.what(), "网络请求失败：")) << error.what();
                // The connection has to end during the handshake: no path, header or cookie may be
                // sent to a server that failed the check.
                EXPECT_TRUE(server.requests().empty());
            }
        }
    }
}

// --- streaming --------------------------------------------------------------------------------------

TEST(HttpClientStream, DeliversWholeBlocksAfterTheHead) {
    constexpr std::size_t MiB = 1024 * 1024;
    struct Case {
        const char* name;
        std::size_t size;
        bool content_length;
        std::size_t block_size;
        std::string range;  // request header, empty for none
        std::size_t first;  // first blob byte expected
        std::vector<std::size_t> blocks;
    };
    // The last number list gives the expected sink calls: full blocks, then the rest. 10000 bytes
    // in blocks of 999 are ten blocks and 10 bytes. An exact multiple has no empty block at the
    // end, and an empty body causes no call at all. The range skips 1000 of 1049576 bytes and
    // leaves exactly one block.
    const std::vector<Case> cases = {
        {"3.5 MiB", 3 * MiB + MiB / 2, true, MiB, "", 0, {MiB, MiB, MiB, MiB / 2}},
        {"exactly 2 MiB, chunked", 2 * MiB, false, MiB, "", 0, {MiB, MiB}},
        {"empty body", 0, true, MiB, "", 0, {}},
        {"odd block size", 10000, false, 999, "", 0, {999, 999, 999, 999, 999, 999, 999, 999, 999, 999, 10}},
        {"resumed range", MiB + 1000, true, MiB, "bytes=1000-", 1000, {MiB}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t::FakeServer server;
        server.route("upos-sz-mirror.bilivideo.com");
        const std::string blob = pattern_blob(c.size);
        t::BlobOptions options;
        options.content_length = c.content_length;
        // Pieces from the server do not line up with the blocks, so the client has to join and
        // split them itself.
        options.piece = 7001;  // never a divisor of the block size
        server.serve_blob("/media.m4s", blob, options);

        HttpRequest request{"GET", "https://upos-sz-mirror.bilivideo.com/media.m4s", {}, "", 40s};
        if (!c.range.empty()) request.headers.push_back({"Range", c.range});
        // One list for both callbacks, since separate counters could not show that the head came
        // before the first block.
        std::vector<std::string> events;
        std::vector<std::size_t> blocks;
        std::string received;
        std::optional<HttpResponse> head;
        const HttpResponse response = _direct_opener().stream(
            request,
            [&](const HttpResponse& h) {
                events.push_back("head");
                head = h;
            },
            [&](std::string_view block) {
                events.push_back("block");
                blocks.push_back(block.size());
                received.append(block);
            },
            c.block_size);
        // Holds for the empty body too: the head is reported even when no block follows.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), "head");
        EXPECT_EQ(std::count(events.begin(), events.end(), "head"), 1);
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_TRUE(received == blob.substr(c.first));
        // The body went to the sink, so it must not be collected in memory a second time.
        EXPECT_EQ(response.body, "");
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, c.range.empty() ? 200 : 206);
        EXPECT_EQ(response.status, head->status);
        // The header gives the length of this answer, not of the file: 1048576 for the range. A
        // chunked answer has none, so a caller cannot count on knowing the size.
        EXPECT_EQ(
            head->header("Content-Length"),
            c.content_length ? std::optional<std::string>(std::to_string(c.size - c.first)) : std::nullopt);
        if (!c.range.empty()) {
            // The end of a range is inclusive, so the last byte is size - 1: "bytes
            // 1000-1049575/1049576".
            EXPECT_EQ(head->header("Content-Range"),
                      "bytes 1000-" + std::to_string(c.size - 1) + "/" + std::to_string(c.size));
        }
    }
}

// What a resumed download meets: a server that honours the range, ignores it, has nothing left, or
// refuses. Only 2xx answers reach the head callback and the sink.
TEST(HttpClientStream, RangeAnswersReachTheCallerAsTheirStatusSays) {
    const std::string blob = pattern_blob(5000);
    struct Case {
        const char* name;
        t::BlobOptions options;
        std::string range;
        long status;  // of the head, or of the HttpError
        std::string body;
        std::optional<std::string> content_range;
    };
    t::BlobOptions ignoring;
    // The server sends the whole file with a 200, so a caller that appended it to its partial file
    // would damage the file; the status is what tells it.
    ignoring.honour_range = false;
    t::BlobOptions empty_at_end;
    // At the end of the file this server answers 206 with no bytes, where the default is a 416.
    empty_at_end.empty_partial_at_end = true;
    t::BlobOptions forbidden;
    forbidden.status = 403;
    const std::vector<Case> cases = {
        {"honoured", {}, "bytes=4000-", 206, blob.substr(4000), "bytes 4000-4999/5000"},
        {"closed range", {}, "bytes=10-19", 206, blob.substr(10, 10), "bytes 10-19/5000"},
        {"ignored", ignoring, "bytes=4000-", 200, blob, std::nullopt},
        {"nothing left, 206", empty_at_end, "bytes=5000-", 206, "", "bytes */5000"},
        {"nothing left, 416", {}, "bytes=5000-", 416, "", "bytes */5000"},
        {"refused", forbidden, "bytes=4000-", 403, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t::FakeServer server;
        server.route("v.douyin.com");
        server.serve_blob("/play.mp4", blob, c.options);
        int heads = 0;
        std::optional<HttpResponse> head;
        std::string received;
        const HttpRequest request{"GET", "https://v.douyin.com/play.mp4", {{"Range", c.range}}, "", 40s};
        // Shared by both branches, so good and refused answers go through exactly the same call.
        const auto run = [&] {
            return _direct_opener().stream(
                request,
                [&](const HttpResponse& h) {
                    ++heads;
                    head = h;
                },
                [&](std::string_view block) { received.append(block); });
        };
        if (c.status >= 200 && c.status < 300) {
            run();
            EXPECT_EQ(heads, 1);
            ASSERT_TRUE(head);
            EXPECT_EQ(head->status, c.status);
            EXPECT_EQ(head->header("Content-Range"), c.content_range);
        } else {
            const HttpError error = catch_http_error([&] { run(); });
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(heads, 0);
            // With a 416 the full size is available through the error, which lets a caller compare
            // it with the bytes it already has.
            EXPECT_EQ(error.response().header("Content-Range"), c.content_range);
        }
        // Checked for refused answers as well, where the sink must have received nothing.
        EXPECT_TRUE(received == c.body);
    }
}

// Derived from no exception class, to show that the client passes on any type thrown by a callback
// and not just those it knows.
struct StopSignal {
    int id;
};

TEST(HttpClientStream, ACallbackExceptionStopsTheTransferAndArrivesUnchanged) {
    // 32 MiB, so that the transfer is still under way when the callback throws.
    const std::string blob = pattern_blob(32 * 1024 * 1024);
    struct Case {
        const char* name;
        bool from_head;
        int throw_at_block;  // sink call (1-based) that throws when not from the head
        std::function<void()> raise;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"pause from the sink", false, 1, [] { throw JobPaused(); }, "paused"},
        {"cancel from a later block", false, 3, [] { throw JobCancelled(); }, "cancelled"},
        {"app error from the head", true, 0, [] { throw AppError("磁盘已满"); }, "app:磁盘已满"},
        {"foreign type from the sink", false, 2, [] { throw StopSignal{42}; }, "signal:42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t::FakeServer server;
        server.route("upos-sz-mirror.bilivideo.com");
        t::BlobOptions options;
        options.piece = 64 * 1024;
        server.serve_blob("/big.m4s", blob, options);
        int calls = 0;
        std::string caught;
        try {
            _direct_opener().stream(
                {"GET", "https://upos-sz-mirror.bilivideo.com/big.m4s", {}, "", 40s},
                [&](const HttpResponse&) {
                    if (c.from_head) c.raise();
                },
                [&](std::string_view) {
                    // Counts first and compares after, so block numbers start at 1 and the 0 of
                    // the head case does not match a call.
                    if (++calls == c.throw_at_block) c.raise();
                });
            caught = "nothing";
        } catch (const JobPaused& e) {
            caught = e.what();
        } catch (const JobCancelled& e) {
            caught = e.what();
        } catch (const HttpError& e) {
            // Reached if the client turned the callback's exception into a network error; the
            // prefix keeps that apart from the expected texts.
            caught = std::string("http:") + e.what();
        } catch (const AppError& e) {
            caught = std::string("app:") + e.what();
        } catch (const StopSignal& s) {
            caught = "signal:" + std::to_string(s.id);
        }
        EXPECT_EQ(caught, c.expected);
        // No further sink call may follow the one that threw, and none at all may follow a throw
        // from the head.
        EXPECT_EQ(calls, c.from_head ? 0 : c.throw_at_block);
        // Had the client read on to the end, the server would have sent all of it.
        EXPECT_LT(server.body_bytes_sent(), blob.size());
    }
}

// A slow body: what has arrived reaches the sink after flush_after even though no block is full, and
// a poll that stops the transfer (here while the server has gone quiet) finds every byte that arrived
// handed over before its exception comes out.
TEST(HttpClientStream, ASlowBodyArrivesInTimedPiecesAndAStopKeepsEveryByte) {
    constexpr std::size_t stall = 100 * 1024 + 7;  // where the server goes quiet, inside the first block
    const std::string blob = pattern_blob(1024 * 1024 + 5);
    struct Case {
        const char* name;
        std::chrono::milliseconds flush_after;
        bool pieces_before_the_stop;  // the sink saw bytes before the poll stopped the transfer
    };
    // Same server and same stop, with timed hand-over on and off; 0 ms leaves full blocks as the
    // only trigger.
    for (const Case& c : {Case{"timed pieces", 100ms, true}, Case{"whole blocks only", 0ms, false}}) {
        SCOPED_TRACE(c.name);
        t::FakeServer server;
        server.route("upos-sz-mirror.bilivideo.com");
        t::BlobOptions slow;
        // 102407 bytes in pieces of 4096 make 26 pieces, about a quarter of a second at 10 ms
        // each; a flush every 100 ms therefore gives the sink at least two calls.
        slow.piece = 4096;
        slow.piece_delay = 10ms;
        slow.stall_after = stall;
        server.serve_blob("/slow.m4s", blob, slow);
        std::string received;
        std::vector<std::size_t> blocks;
        int quiet_polls = 0;
        StreamPacing pacing;
        pacing.flush_after = c.flush_after;
        pacing.poll = [&] {
            // libcurl goes on polling while nothing comes; a few polls after the server's last byte,
            // that byte has surely been read.
            if (server.body_bytes_sent() == stall && ++quiet_polls == 3) throw JobPaused();
        };
        std::string caught;
        try {
            // A null head callback is allowed for callers that need just the bytes.
            _direct_opener().stream(
                {"GET", "https://upos-sz-mirror.bilivideo.com/slow.m4s", {}, "", 40s}, nullptr,
                [&](std::string_view block) {
                    blocks.push_back(block.size());
                    received.append(block);
                },
                pacing);
        } catch (const JobPaused& stop) {
            caught = stop.what();
        }
        EXPECT_EQ(caught, "paused");
        // Prints the number of bytes received and not the data. The stop must neither lose the
        // unfinished block nor hand it over twice.
        EXPECT_TRUE(received == blob.substr(0, stall)) << received.size();
        if (c.pieces_before_the_stop) {
            EXPECT_GE(blocks.size(), 2u);
        } else {
            EXPECT_EQ(blocks, std::vector<std::size_t>{stall});  // handed over only on the way out
        }
    }
}

// --- time-outs --------------------------------------------------------------------------------------

TEST(HttpClientTimeouts, EverySilenceIsBoundedButASteadyTransferIsNot) {
    t::TcpListener silent;  // accepts connections and never says a word
    t::FakeServer server;
    server.route("upos-sz-mirror.bilivideo.com");
    t::BlobOptions stall;
    // Sends half of the 400 KiB and then goes quiet, so the time-out has to work after a good
    // start too.
    stall.stall_after = 200 * 1024;
    server.serve_blob("/stall.m4s", pattern_blob(400 * 1024), stall);
    struct Case {
        const char* name;
        std::string url;
    };
    // Silence is tested in three phases: while waiting for the answer, inside the TLS handshake
    // and in the middle of a body.
    const std::vector<Case> stalled = {
        {"no answer to the request", "http://127.0.0.1:" + std::to_string(silent.port()) + "/"},
        {"no TLS handshake", "https://127.0.0.1:" + std::to_string(silent.port()) + "/"},
        {"silence mid-body", "https://upos-sz-mirror.bilivideo.com/stall.m4s"},
    };
    for (const auto& c : stalled) {
        SCOPED_TRACE(c.name);
        const HttpError error = catch_http_error([&] {
            // The one-second limit is far shorter than the server's silence, so each case ends by
            // the client's own clock.
            _direct_opener().stream({"GET", c.url, {}, "", 1s}, nullptr, [](std::string_view) {});
        });
        EXPECT_EQ(error.status(), 0);
        // A time-out starts with a text of its own, different from the one for other network
        // failures, so the two can be told apart.
        EXPECT_TRUE(starts_with(error.what(), "网络请求超时：")) << error.what();
    }

    // Twelve small pieces, one every 200 ms: far longer than the 1 s time-out, never silent for it.
    server.server().Get("/trickle", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [&server](std::size_t offset, httplib::DataSink& sink) {
                                             // The offset is the number of bytes sent so far; at
                                             // one byte per piece, 12 means that all pieces are
                                             // out.
                                             if (offset >= 12) {
                                                 sink.done();
                                                 return true;
                                             }
                                             // The first piece goes out at once and the other
                                             // eleven wait 200 ms each, 2.2 seconds in all. When
                                             // the pause reports false, the response is broken
                                             // off.
                                             if (offset > 0 && !server.pause(200ms)) return false;
                                             return sink.write("x", 1);
                                         });
    });
    // The limit of 1 s is less than half of the whole transfer, so this succeeds only if the limit
    // applies to silence and not to the total time.
    const HttpResponse response =
        _direct_opener().request({"GET", "https://upos-sz-mirror.bilivideo.com/trickle", {}, "", 1s});
    EXPECT_EQ(response.body, std::string(12, 'x'));
}

}  // namespace
}  // namespace orvanta::net

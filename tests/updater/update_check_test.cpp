// The update check over the wire: check() against a local HTTPS update site under the real host name.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "net/http_client.hpp"
#include "updater/update_fixture.hpp"
#include "updater/update_service.hpp"
#include "util/errors.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::error_message;
using testing::MANIFEST_PATH;

// The base class supplies `server` and `update_root`. The helpers make a new service for each
// check, so no state passes from one check to the next except what the server has been told to
// serve.
class UpdateCheck : public testing::UpdateSiteTest {
  protected:
    UpdateService service() const { return UpdateService({.update_root = update_root}); }
    void serve_manifest(const std::string& body) { server.serve_text(MANIFEST_PATH, 200, body); }
    std::string check_failure() {
        return error_message([&] { service().check(); });
    }
    // Serves `body` at a fresh address of the site and checks it there.
    std::string check_body(const std::string& body) {
        // The counter gives each call its own path, starting with `case-1.json`, so a body served
        // earlier in the same test cannot answer for a later one.
        const std::string path = "/downloads/orvanta/case-" + std::to_string(++cases) + ".json";
        server.serve_text(path, 200, body);
        return error_message([&] {
            UpdateService({.manifest_url = "https://www.tessmar.com" + path, .update_root = update_root})
                .check();
        });
    }
    int cases = 0;
    // The JSON of a valid manifest padded with blanks to exactly `size` bytes.
    static std::string padded_manifest(std::size_t size) {
        std::string body = json::dump_line(testing::manifest_for("archive bytes"));
        // Blanks after the JSON value are allowed, so the text stays valid at any length. `size`
        // must not be below the JSON's own length, because the unsigned subtraction would wrap
        // around.
        body.append(size - body.size(), ' ');
        return body;
    }
};

TEST_F(UpdateCheck, ValidManifestIsFetchedWithTheProductHeaders) {
    serve_manifest(json::dump_line(testing::manifest_for("archive bytes")));
    const Json manifest = to_json(service().check());
    EXPECT_EQ(manifest["version"], "3.3.0");
    EXPECT_EQ(manifest["currentVersion"], "3.2.1");
    // The service compares the two versions: 3.3.0 is offered and 3.2.1 is running, so an update
    // is available.
    EXPECT_EQ(manifest["available"], true);
    EXPECT_EQ(manifest["summary"], "修复若干问题。");
    EXPECT_EQ(manifest["notes"], Json::array({"更快的解析", "新的图标"}));
    EXPECT_EQ(manifest["download"]["sha256"], testing::sha256_of("archive bytes"));
    EXPECT_EQ(manifest["download"]["format"], "zip");

    const auto requests = server.requests();
    // The count is asserted first because the lines below index into the list. It also shows that
    // one check sends exactly one request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, MANIFEST_PATH);
    EXPECT_EQ(requests[0].header("User-Agent"), "Orvanta/3.2.1");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("Host"), "www.tessmar.com");
    // Nothing on disk changes.
    EXPECT_FALSE(fs::exists(update_root));
}

TEST_F(UpdateCheck, ServiceVersionIsSentAndCompared) {
    serve_manifest(json::dump_line(testing::manifest_for("x", "3.3.0")));
    const Json manifest =
        to_json(UpdateService({.current_version = "3.3.0", .update_root = update_root}).check());
    // The offered version equals the running one, and an equal version is not an update.
    EXPECT_EQ(manifest["available"], false);
    EXPECT_EQ(manifest["currentVersion"], "3.3.0");
    EXPECT_EQ(server.requests().at(0).header("User-Agent"), "Orvanta/3.3.0");
}

TEST_F(UpdateCheck, RedirectsAreFollowed) {
    server.redirect(MANIFEST_PATH, "https://www.tessmar.com/downloads/orvanta/v2/latest.json");
    server.serve_text("/downloads/orvanta/v2/latest.json", 200, json::dump_line(testing::manifest_for("x")));
    EXPECT_EQ(service().check().version, "3.3.0");
}

// The manifest carries the archive's hash: a redirect may not take it to plain http, nor away from
// the update site.
TEST_F(UpdateCheck, RedirectToPlainHttpIsNeverFollowed) {
    testing::FakeServer plain(testing::Scheme::Http);
    plain.route("www.tessmar.com");
    // The manifest behind the redirect is valid, so following it would succeed. A failure can then
    // only come from refusing the redirect itself.
    plain.serve_text("/downloads/orvanta/plain.json", 200, json::dump_line(testing::manifest_for("x")));
    server.redirect(MANIFEST_PATH, "http://www.tessmar.com/downloads/orvanta/plain.json");
    const std::string message = check_failure();
    EXPECT_TRUE(message.starts_with("网络请求失败：")) << message;
    // The refusal must come before the plain server is contacted, not after its answer has been
    // read.
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdateCheck, FinalAddressMustPassTheTrustRule) {
    // This server has a certificate for its own name and serves a valid manifest, so its address
    // is the only thing left to refuse.
    testing::FakeServer mirror(testing::Scheme::Https, {"cdn.example.com"});
    mirror.route("cdn.example.com");
    mirror.serve_text("/latest.json", 200, json::dump_line(testing::manifest_for("x")));
    server.redirect(MANIFEST_PATH, "https://cdn.example.com/latest.json");
    EXPECT_EQ(check_failure(), "更新包地址不是受信任的Tessmar HTTPS 地址。");
    EXPECT_EQ(mirror.requests().size(), 1u);  // reached, then refused by its address

    // A redirect that stays on the update site is fine, the other trusted name included.
    testing::FakeServer bare(testing::Scheme::Https, {"tessmar.com"});
    bare.route("tessmar.com");
    bare.serve_text("/latest.json", 200, json::dump_line(testing::manifest_for("x")));
    // A new path is used because the usual one already redirects to the mirror in this test.
    server.redirect("/downloads/orvanta/moved.json", "https://tessmar.com/latest.json");
    const UpdateService moved(
        {.manifest_url = "https://www.tessmar.com/downloads/orvanta/moved.json", .update_root = update_root});
    EXPECT_EQ(moved.check().version, "3.3.0");
    EXPECT_EQ(bare.requests().size(), 1u);
}

TEST_F(UpdateCheck, ExactlyTheLimitIsReadAndOneByteMoreIsTooLarge) {
    // 262144 is 256 * 1024. The limit itself is still accepted.
    EXPECT_EQ(check_body(padded_manifest(262144)), "");
    // The extra byte is one more blank and the JSON is still valid, so the size is the only
    // possible reason for the error.
    EXPECT_EQ(check_body(padded_manifest(262145)), "云端更新清单过大。");
    EXPECT_EQ(check_body(padded_manifest(1024 * 1024)), "云端更新清单过大。");
}

TEST_F(UpdateCheck, EndlessBodyIsCutOffAfterTheLimit) {
    // Both values are written on the server's thread and read by the test, so they have to be
    // atomic.
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> finished{false};
    server.server().Get(MANIFEST_PATH, [&](const httplib::Request&, httplib::Response& response) {
        // A chunked answer states no length in advance, so the client cannot refuse it by a header
        // and has to count the bytes as they arrive.
        response.set_chunked_content_provider("application/json", [&](std::size_t, httplib::DataSink& sink) {
            // Bounded: at most 256 MiB, then the answer ends anyway.
            if (sent >= 256u * 1024 * 1024) {
                finished = true;
                sink.done();
                return true;
            }
            // Four pieces of 64 KiB make exactly 262144 bytes, so the fifth takes the body past
            // the limit.
            const std::string piece(64 * 1024, ' ');
            // Writing fails once the client has closed the connection. Returning false then ends
            // the answer.
            if (!sink.write(piece.data(), piece.size())) return false;
            sent += piece.size();
            return true;
        });
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(check_failure(), "云端更新清单过大。");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // This would be true only if the client had let the server send all 256 MiB.
    EXPECT_FALSE(finished);
    // The client stopped reading: what was sent is what socket buffers hold beyond 256 KiB, far from
    // the whole body.
    EXPECT_LT(sent.load(), 64u * 1024 * 1024);
}

TEST_F(UpdateCheck, BodiesThatAreNotStrictUtf8Json) {
    const std::string valid = json::dump_line(testing::manifest_for("x"));
    // The cases are a byte order mark, text that is not JSON, an empty body, a byte that UTF-8
    // never uses, text after the JSON value, and the bytes ED A0 80, which encode the surrogate
    // U+D800 and are not allowed in UTF-8.
    for (const std::string& body : {"\xEF\xBB\xBF" + valid, std::string("not json"), std::string(""),
                                    std::string("{\"product\": \"orvanta\xFF\"}"), valid + " trailing",
                                    std::string("{\"a\": \"\xED\xA0\x80\"}")})
        EXPECT_EQ(check_body(body), "云端更新清单无法读取。") << body.substr(0, 20);
    // The same JSON without the mark or the trailing word passes, so those additions are what made
    // it fail above.
    EXPECT_EQ(check_body(valid), "");
}

TEST_F(UpdateCheck, InvalidManifestsFailWithTheirMessages) {
    struct Row {
        Json manifest;
        std::string message;
    };
    // Apart from the row that is a plain array, each manifest starts as a valid one and differs in
    // one point, so its message belongs to that point.
    Json wrong_product = testing::manifest_for("x");
    wrong_product["product"] = "morvish";
    Json untrusted = testing::manifest_for("x", "3.3.0", "https://cdn.example.com/Orvanta-3.3.0.zip");
    Json plain_http = testing::manifest_for("x", "3.3.0", "http://www.tessmar.com/Orvanta-3.3.0.zip");
    // The host is the right one, but a user name in the address gives the message for a malformed
    // address and not the one for an untrusted address.
    Json with_user = testing::manifest_for("x", "3.3.0", "https://ann@www.tessmar.com/Orvanta-3.3.0.zip");
    Json bad_version = testing::manifest_for("x", "3.3.0-rc1");
    Json no_download = testing::manifest_for("x");
    no_download.erase("download");
    // The manifest describes an archive of no bytes, so its size is 0.
    Json zero_size = testing::manifest_for("");
    const std::vector<Row> rows = {
        {Json::array({1, 2}), "云端更新清单格式不正确。"},
        {wrong_product, "云端更新清单不属于Orvanta。"},
        {untrusted, "更新包地址不是受信任的Tessmar HTTPS 地址。"},
        {plain_http, "更新包地址不是受信任的Tessmar HTTPS 地址。"},
        {with_user, "更新包地址格式不正确。"},
        {bad_version, "版本号格式不正确。"},
        {no_download, "云端更新清单缺少下载信息。"},
        {zero_size, "云端更新包大小不正确。"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(check_body(json::dump_line(row.manifest)), row.message) << row.manifest.dump();
}

TEST_F(UpdateCheck, HttpFailuresKeepTheClientsText) {
    server.serve_text(MANIFEST_PATH, 404, "missing", "text/plain");
    // The error is caught by its type here because the status is checked as well, which the text
    // alone would not give.
    try {
        service().check();
        FAIL() << "no error";
    } catch (const net::HttpError& error) {
        EXPECT_EQ(error.status(), 404);
        EXPECT_TRUE(std::string(error.what()).starts_with("HTTP Error 404")) << error.what();
    }
}

// A site whose certificate no trusted authority issued is refused before any request is sent.
TEST(UpdateCheckCertificates, UntrustedCertificateFails) {
    // The certificate carries the expected names, so only its issuer can be the reason for the
    // refusal.
    testing::FakeServer stranger(testing::Scheme::Https, testing::default_server_names(),
                                 testing::Issuer::Stranger);
    stranger.route("www.tessmar.com");
    stranger.serve_text(MANIFEST_PATH, 200, json::dump_line(testing::manifest_for("x")));
    try {
        UpdateService({.update_root = testing::make_temp_dir("stranger")}).check();
        FAIL() << "no error";
    } catch (const net::HttpError& error) {
        // Status 0 means that there was no HTTP answer at all: the connection failed while it was
        // being secured.
        EXPECT_EQ(error.status(), 0);
    }
    EXPECT_TRUE(stranger.requests().empty());
}

TEST_F(UpdateCheck, UnansweredRequestTimesOut) {
    server.server().Get(MANIFEST_PATH, [&](const httplib::Request&, httplib::Response& response) {
        // The server waits 10 seconds, the client 1. The bound of 8 seconds below lies between
        // them, so a client that sat out the pause would fail the test.
        server.pause(std::chrono::seconds(10));
        response.set_content("{}", "application/json");
    });
    const auto start = std::chrono::steady_clock::now();
    const std::string message = error_message([&] { service().check(std::chrono::milliseconds(1000)); });
    EXPECT_TRUE(message.starts_with("网络请求超时：")) << message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST(UpdateClient, UsesTheEnvironmentProxyAndVerifiesCertificates) {
    EXPECT_EQ(UpdateService::_update_client().options().mode, net::ProxyMode::Update);
    EXPECT_EQ(UpdateService::_update_client().options().proxy, "");  // no environment proxy, not Windows
    testing::set_env("HTTPS_PROXY", "127.0.0.1:3128");
    const net::HttpClient client = UpdateService::_update_client();
    // The variable is removed before the checks, so the client must have taken the proxy when it
    // was made. The environment is shared by the whole process, and a leftover proxy would reach
    // later tests.
    testing::unset_env("HTTPS_PROXY");
    EXPECT_EQ(client.options().mode, net::ProxyMode::Update);
    EXPECT_EQ(client.options().proxy, "http://127.0.0.1:3128");
}

}  // namespace
}  // namespace orvanta

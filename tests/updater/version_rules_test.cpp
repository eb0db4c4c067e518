// Update rules without the network: version syntax and order, the trust rule, manifest validation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/paths.hpp"
#include "support/test_env.hpp"
#include "updater/update_manifest.hpp"
#include "updater/update_service.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

using testing::error_message;

const std::string SHA = std::string(64, 'a');

Json valid_wire() {
    return Json::parse(R"({"schemaVersion": 1, "product": "orvanta", "version": "4.0.0",
        "download": {"url": "https://www.tessmar.com/downloads/orvanta/Orvanta-4.0.0.zip",
                     "sha256": ")" +
                       SHA + R"(", "size": 1048576}})");
}

std::string failure(const Json& payload, const std::string& current = "3.2.1") {
    return error_message([&] { validate_manifest(payload, {.current_version = current}); });
}

TEST(VersionRules, VersionTextsAsFourNumbers) {
    struct Row {
        std::string text;
        VersionTuple expected;
    };
    const std::vector<Row> rows = {
        {"v3.2.1", {3, 2, 1, 0}},  {" V3.10 ", {3, 10, 0, 0}}, {"3.2", {3, 2, 0, 0}},
        {"3.02", {3, 2, 0, 0}},    {"1.2.3.4", {1, 2, 3, 4}},  {"\t0.0\n", {0, 0, 0, 0}},
        {"3.2.1.0", {3, 2, 1, 0}}, {"007.8", {7, 8, 0, 0}},
    };
    for (const Row& row : rows) EXPECT_EQ(version_tuple(row.text), row.expected) << row.text;

    for (const char* bad : {"3", "3.2.1.4.5", "3.2.1-beta", "", " ", "v", "vv3.2", "3..2", "3.2.", ".3.2",
                            "3,2", "+3.2", "3.2a", "3 .2", "３.２", "99999999999999999999.1"})
        EXPECT_EQ(error_message([&] { version_tuple(std::string(bad)); }), "版本号格式不正确。") << bad;
    EXPECT_EQ(error_message([] { version_tuple(static_cast<const Json*>(nullptr)); }), "版本号格式不正确。");
}

TEST(VersionRules, OrderComparesTheFourNumbers) {
    struct Row {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const std::vector<Row> rows = {
        {"3.2.1.0", "3.2.1", false}, {"3.10", "3.9", true},      {"3.9", "3.10", false},
        {"3.02", "3.2", false},      {"3.2.2", "3.2.1", true},   {"4.0", "3.99.99.99", true},
        {"v3.2.1", "3.2.1", false},  {"3.2.1.1", "3.2.1", true}, {"2.99", "3.0", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(is_newer_version(row.candidate, row.current), row.newer)
            << row.candidate << " vs " << row.current;
    EXPECT_TRUE(is_newer_version("3.2.2"));  // against APP_VERSION 3.2.1
    EXPECT_FALSE(is_newer_version("3.2.1"));
    EXPECT_EQ(error_message([] { is_newer_version("4", "3.2"); }), "版本号格式不正确。");
    EXPECT_EQ(error_message([] { is_newer_version("4.0", "x"); }), "版本号格式不正确。");
}

TEST(VersionRules, TrustRuleForUpdateAddresses) {
    const std::string untrusted = "更新包地址不是受信任的Tessmar HTTPS 地址。";
    const std::string malformed = "更新包地址格式不正确。";
    for (const char* good : {"https://www.tessmar.com/downloads/a.zip", "https://tessmar.com/a.zip",
                             "HTTPS://WWW.TESSMAR.COM/A.zip", "https://www.tessmar.com:8443/a.zip",
                             "https://www.tessmar.com/a.zip?x=1&y=2", "https://www.tessmar.com/a.zip#",
                             "https://www.tessmar.com:65535/a.zip", "https://www.tessmar.com/a%20b.zip"})
        EXPECT_EQ(error_message([&] { _trusted_https_url(good); }), "") << good;
    EXPECT_EQ(_trusted_https_url("  https://www.tessmar.com/a.zip \n"), "https://www.tessmar.com/a.zip");
    EXPECT_EQ(_trusted_https_url("HTTPS://WWW.TESSMAR.COM/A.zip"), "HTTPS://WWW.TESSMAR.COM/A.zip");

    for (const char* bad :
         {"http://www.tessmar.com/a.zip", "https://evil.com/a.zip", "https://download.tessmar.com/a.zip",
          "https://www.tessmar.com.evil.com/a.zip", "https://evil.com/?www.tessmar.com",
          "https://www.tessmar.com@evil.com/a.zip", "ftp://www.tessmar.com/a.zip", "www.tessmar.com/a.zip",
          "", "https://[::1]/a.zip", "https://www.tessmar.com./a.zip", "https://[tessmar.com]/",
          "https://[www.tessmar.com]:443/a.zip", "https://ann@[www.tessmar.com]/a.zip"})
        EXPECT_EQ(error_message([&] { _trusted_https_url(bad); }), untrusted) << bad;
    const std::vector<std::string> malformed_addresses = {
        "https://www.tessmar.com/a.zip#top", "https://ann@www.tessmar.com/a.zip",
        "https://ann:secret@www.tessmar.com/a.zip", "https://:secret@www.tessmar.com/a.zip",
        "https://evil.com@www.tessmar.com/a.zip", "https://www.tessmar.com:http/a.zip",
        // An empty user part, port 0, blanks and control characters inside the address.
        "https://@tessmar.com/", "https://@www.tessmar.com/a.zip", "https://:@www.tessmar.com/a.zip",
        "https://www.tessmar.com:0/a.zip", "https://www.tessmar.com:000/a.zip",
        "https://www.tessmar.com/a b.zip", std::string("https://www.tessmar.com/a") + '\0' + ".zip",
        "https://www.tessmar.com/a\t.zip", "https://www.tessmar.com/a.zip?x=1 2",
        "https://www.tessmar.com/a\x7f.zip", "https://www.tessmar.com/a\r\n.zip"};
    for (const std::string& bad : malformed_addresses)
        EXPECT_EQ(error_message([&] { _trusted_https_url(bad); }), malformed) << bad;
}

TEST(VersionRules, ValidManifestBecomesTheRecordInItsOrder) {
    Json wire = valid_wire();
    wire["channel"] = "beta";
    wire["publishedAt"] = "2025-06-01T08:00:00Z";
    wire["mandatory"] = 1;
    wire["summary"] = "新版本";
    wire["extra"] = "ignored";
    wire["download"]["url"] = "  https://www.tessmar.com/downloads/orvanta/Orvanta-4.0.0.zip  ";
    wire["download"]["sha256"] = "  " + std::string(64, 'A') + " ";
    wire["version"] = " v4.0.0 ";
    const Json manifest = to_json(validate_manifest(wire));
    const Json expected = Json::parse(R"({"schemaVersion": 1, "product": "orvanta", "channel": "beta",
        "version": "v4.0.0", "publishedAt": "2025-06-01T08:00:00Z", "mandatory": true, "summary": "新版本",
        "notes": [], "download": {"url": "https://www.tessmar.com/downloads/orvanta/Orvanta-4.0.0.zip",
        "sha256": ")" + SHA + R"(", "size": 1048576, "format": "zip"}, "currentVersion": "3.2.1",
        "available": true})");
    EXPECT_EQ(manifest, expected);
    EXPECT_EQ(manifest.dump(), expected.dump());  // member order too
}

// The validated form as --check-update prints it and the window passes it on: read back into the
// record it writes the same bytes, and validating it again changes nothing.
TEST(VersionRules, ValidatedFormReadsBackUnchanged) {
    Json wire = valid_wire();
    wire["version"] = " v4.0.0 ";
    wire["mandatory"] = 1;
    wire["summary"] = "新版本";
    wire["notes"] = Json::array({"一", 2.5, true});
    wire["download"]["size"] = "2_048";
    for (const std::string& current : {"3.2.1", "4.0"}) {
        const std::string printed =
            json::dump_line(to_json(validate_manifest(wire, {.current_version = current})));
        const Json form = Json::parse(printed);
        EXPECT_EQ(json::dump_line(to_json(from_json<UpdateManifest>(form))), printed) << current;
        EXPECT_EQ(json::dump_line(to_json(validate_manifest(form, {.current_version = current}))), printed)
            << current;
    }
}

TEST(VersionRules, DefaultsAndConversions) {
    const Json plain = to_json(validate_manifest(valid_wire()));
    EXPECT_EQ(plain["channel"], "stable");
    EXPECT_EQ(plain["publishedAt"], "");
    EXPECT_EQ(plain["mandatory"], false);
    EXPECT_EQ(plain["summary"], "Orvanta 4.0.0 已发布。");
    EXPECT_EQ(plain["notes"], Json::array());

    Json wire = valid_wire();
    wire["version"] = "3.2.1";
    EXPECT_EQ(to_json(validate_manifest(wire))["available"], false);
    EXPECT_EQ(to_json(validate_manifest(wire, {.current_version = "3.2"}))["available"], true);
    EXPECT_EQ(to_json(validate_manifest(wire, {.current_version = "3.2"}))["currentVersion"], "3.2");
    wire["version"] = "3.2.1.0";
    EXPECT_EQ(to_json(validate_manifest(wire))["available"], false);

    wire = valid_wire();
    wire["schemaVersion"] = "1";
    wire["product"] = "ORVANTA";
    EXPECT_EQ(failure(wire), "");
    wire["schemaVersion"] = 1.9;  // cut to its whole part
    EXPECT_EQ(failure(wire), "");

    for (const Json& truthy : {Json(true), Json(2), Json("no"), Json::array({0}), Json::object({{"a", 1}})}) {
        wire["mandatory"] = truthy;
        EXPECT_EQ(to_json(validate_manifest(wire))["mandatory"], true) << truthy.dump();
    }
    for (const Json& falsy : {Json(false), Json(0), Json(""), Json::array(), Json(nullptr)}) {
        wire["mandatory"] = falsy;
        EXPECT_EQ(to_json(validate_manifest(wire))["mandatory"], false) << falsy.dump();
    }

    wire = valid_wire();
    wire["notes"] = Json::array({"a", "   ", "", "b", nullptr});
    EXPECT_EQ(to_json(validate_manifest(wire))["notes"], Json::array({"a", "b"}));
    wire["notes"] = Json::array({" keep blanks "});
    EXPECT_EQ(to_json(validate_manifest(wire))["notes"], Json::array({" keep blanks "}));
    Json many = Json::array();
    for (int i = 1; i <= 25; ++i) many.push_back("note " + std::to_string(i));
    wire["notes"] = many;
    const Json twenty = to_json(validate_manifest(wire))["notes"];
    ASSERT_EQ(twenty.size(), 20u);
    EXPECT_EQ(twenty.back(), "note 20");
    wire["notes"] = "not a list";
    EXPECT_EQ(to_json(validate_manifest(wire))["notes"], Json::array());
    wire["notes"] = Json::array({1, 2.5});
    EXPECT_EQ(to_json(validate_manifest(wire))["notes"], Json::array({"1", "2.5"}));

    wire = valid_wire();
    wire["download"]["size"] = 1073741824;
    EXPECT_EQ(to_json(validate_manifest(wire))["download"]["size"], 1073741824);
    wire["download"]["size"] = "2048";
    EXPECT_EQ(to_json(validate_manifest(wire))["download"]["size"], 2048);
    wire["download"]["size"] = 2048.7;
    EXPECT_EQ(to_json(validate_manifest(wire))["download"]["size"], 2048);
}

TEST(VersionRules, ManifestFailuresInTheirOrder) {
    EXPECT_EQ(failure(Json::array({valid_wire()})), "云端更新清单格式不正确。");
    EXPECT_EQ(failure(Json("text")), "云端更新清单格式不正确。");

    const std::string not_ours = "云端更新清单不属于Orvanta。";
    for (const Json& schema : {Json(2), Json(nullptr), Json("one"), Json("1.0"), Json(0)}) {
        Json wire = valid_wire();
        wire["schemaVersion"] = schema;
        EXPECT_EQ(failure(wire), not_ours) << schema.dump();
    }
    Json wire = valid_wire();
    wire.erase("schemaVersion");
    EXPECT_EQ(failure(wire), not_ours);
    wire = valid_wire();
    wire["product"] = "morvish";
    EXPECT_EQ(failure(wire), not_ours);
    wire.erase("product");
    EXPECT_EQ(failure(wire), not_ours);

    // The product check comes before the version, the version before the download.
    wire = valid_wire();
    wire["product"] = "other";
    wire["version"] = "bad";
    EXPECT_EQ(failure(wire), not_ours);
    wire = valid_wire();
    wire["version"] = "4";
    wire.erase("download");
    EXPECT_EQ(failure(wire), "版本号格式不正确。");
    wire["version"] = "4.0";
    EXPECT_EQ(failure(wire), "云端更新清单缺少下载信息。");
    wire["download"] = Json::array();
    EXPECT_EQ(failure(wire), "云端更新清单缺少下载信息。");
    wire["download"] = "https://www.tessmar.com/a.zip";
    EXPECT_EQ(failure(wire), "云端更新清单缺少下载信息。");

    wire = valid_wire();
    wire["download"]["url"] = "https://evil.com/a.zip";
    wire["download"]["sha256"] = "short";
    EXPECT_EQ(failure(wire), "更新包地址不是受信任的Tessmar HTTPS 地址。");
    wire["download"].erase("url");
    EXPECT_EQ(failure(wire), "更新包地址不是受信任的Tessmar HTTPS 地址。");
    wire["download"]["url"] = "https://www.tessmar.com/a.zip#frag";
    EXPECT_EQ(failure(wire), "更新包地址格式不正确。");

    const std::string bad_sha = "云端更新清单缺少有效的 SHA-256。";
    for (const Json& sha : {Json(std::string(63, 'a')), Json(std::string(65, 'a')),
                            Json(std::string(64, 'g')), Json(nullptr), Json(""), Json(12345)}) {
        wire = valid_wire();
        wire["download"]["sha256"] = sha;
        wire["download"]["size"] = 0;
        EXPECT_EQ(failure(wire), bad_sha) << sha.dump();
    }

    const std::string bad_size = "云端更新包大小不正确。";
    for (const Json& size : {Json(0), Json(-1), Json(1073741825), Json(nullptr), Json("big"), Json(1e30),
                             Json("1.5"), Json::array({1})}) {
        wire = valid_wire();
        wire["download"]["size"] = size;
        EXPECT_EQ(failure(wire), bad_size) << size.dump();
    }
    wire = valid_wire();
    wire["download"].erase("size");
    EXPECT_EQ(failure(wire), bad_size);

    // The version compared with must itself be a version.
    EXPECT_EQ(failure(valid_wire(), "dev"), "版本号格式不正确。");
}

TEST(VersionRules, StrictUtf8) {
    EXPECT_TRUE(text::is_strict_utf8("plain ascii"));
    EXPECT_TRUE(text::is_strict_utf8("中文 ✓ \xF0\x9F\x98\x80"));
    EXPECT_FALSE(text::is_strict_utf8("\xFF"));
    EXPECT_FALSE(text::is_strict_utf8("\xC0\xAF"));          // overlong "/"
    EXPECT_FALSE(text::is_strict_utf8("\xED\xA0\x80"));      // a surrogate
    EXPECT_FALSE(text::is_strict_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(text::is_strict_utf8("\xE4\xB8"));          // cut short
}

TEST(VersionRules, ServiceDefaultsAndItsOwnTrustCheck) {
    const UpdateService service;
    EXPECT_EQ(service.current_version(), "3.2.1");
    EXPECT_EQ(service.manifest_url(), "https://www.tessmar.com/downloads/orvanta/latest.json");
    EXPECT_EQ(service.update_root(), paths().update_root);
    EXPECT_EQ(error_message([] { UpdateService({.manifest_url = "https://example.com/latest.json"}); }),
              "更新包地址不是受信任的Tessmar HTTPS 地址。");
    EXPECT_EQ(error_message([] { UpdateService({.manifest_url = "https://www.tessmar.com/latest.json#x"}); }),
              "更新包地址格式不正确。");
}

TEST(VersionRules, ArchiveNamesKeepTheVersionText) {
    const UpdateService service({.update_root = std::filesystem::path("/updates")});
    EXPECT_EQ(service.archive_path(from_json<UpdateManifest>(Json::object({{"version", "v3.3.0"}}))),
              std::filesystem::path("/updates/Orvanta-vv3.3.0-native-win64.zip"));
    EXPECT_EQ(service.archive_path(from_json<UpdateManifest>(Json::object({{"version", "3.3"}}))),
              std::filesystem::path("/updates/Orvanta-v3.3-native-win64.zip"));
    EXPECT_EQ(error_message([&] {
                  service.archive_path(from_json<UpdateManifest>(Json::object({{"version", "3.3-beta"}})));
              }),
              "版本号格式不正确。");
    EXPECT_EQ(error_message([&] { service.archive_path(from_json<UpdateManifest>(Json::object())); }),
              "版本号格式不正确。");
}

}  // namespace
}  // namespace orvanta

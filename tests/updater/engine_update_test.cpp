// The engine updater against a fake yt-dlp release host: a signed release installs, an unsigned one
// where no verifier exists, and every refusal leaves the previous engine as it was and nothing behind.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engines/toolchain.hpp"
#include "support/tcp_listener.hpp"
#include "updater/engine_release_fixture.hpp"
#include "updater/engine_update.hpp"
#include "util/base64.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::engine_asset;
using testing::engine_options;
using testing::FakeRelease;
using testing::ReleaseHost;
using Calls = std::vector<std::pair<std::int64_t, std::int64_t>>;

// These bytes are no runnable program. The tests only compare them and hash them, so
// installed_version() has to answer from the record beside the file, not by starting it.
const std::string PREVIOUS_ENGINE = "the previous engine, which must survive every refusal";
// Older than SIGNED_VERSION (2026.12.01) but later than FAKE_TOOL_VERSION (2025.11.12). The
// unsigned refusals therefore offer a lower version than the installed one, and the updater still
// has to fetch it to reach the checks under test.
const std::string PREVIOUS_VERSION = "2026.01.01";

// Fractional seconds since the epoch on the system clock, the unit of installedAt and
// last_check(), so the tests can bracket those values between two calls.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// What a user sees of each refusal.
const std::string OFFLINE = "无法连接 yt-dlp 的发布站点，请检查网络后重试。";
// Covers the listing address, the addresses named in the listing and the redirect targets, and a
// wrong scheme as well as a wrong host.
const std::string UNTRUSTED = "yt-dlp 的下载地址不受信任，已停止更新。";
const std::string NO_ASSET = "yt-dlp 的最新版本没有适用于本系统的文件。";
// One sentence for every mismatch of size or hash, and also for a checksum list that has no line
// for the file.
const std::string CORRUPT = "下载的 yt-dlp 校验失败，已删除，原来的下载组件保持不变。";
// Also the answer when the release has no signature at all or the pinned key cannot be read: with
// a verifier present, a missing signature is not treated as unchecked.
const std::string BAD_SIGNATURE = "yt-dlp 的签名校验失败，已删除下载的文件，原来的下载组件保持不变。";
// Also used for a program that starts properly but prints a version other than the release's.
const std::string DOES_NOT_RUN = "下载的 yt-dlp 无法运行，原来的下载组件保持不变。";

// An own copy installed earlier, with its record.
void put_previous_engine(const fs::path& folder) {
    testing::write_file(folder / engine_asset(), PREVIOUS_ENGINE);
    // The hash has to be that of the file just written: the record's version counts only while the
    // two agree, and the refusal tests read PREVIOUS_VERSION back through it.
    const Json record = Json::object({{"version", PREVIOUS_VERSION},
                                      {"sha256", testing::sha256_hex(PREVIOUS_ENGINE)},
                                      {"installedAt", 1.0},
                                      {"signature", "unavailable"}});
    files::write_atomic(folder / "engine.json", json::dump_file(record));
}

class EngineUpdate : public ::testing::Test {
  protected:
    // The extra "tools" level matters: engine_options() names its non-existent verifier in the
    // parent folder, and folder_entries() can then compare the install folder's content exactly.
    void SetUp() override { folder = testing::make_temp_dir("engine") / "tools"; }
    Json record() const { return Json::parse(testing::read_file(folder / "engine.json")); }

    fs::path folder;  // not created: the updater makes it
};

// One refusal: the release as served, the updater's options, and the sentence the user reads.
struct Refusal {
    const char* name;
    // Edits the release before it is published; null serves it unchanged.
    std::function<void(FakeRelease&)> change;
    std::string sentence;
    // Edits the options after engine_options() has filled them; null keeps them, as most cases
    // need only a changed release.
    std::function<void(EngineUpdateOptions&)> adjust = nullptr;
};

// Runs each case with its own folder (base/1/tools, base/2/tools and so on) and its own host, so
// nothing left by one case can hide a failure in the next. `signed_release` picks the release and
// the verifier together, because the unsigned release has no signature for gpgv to check.
void expect_refusals(const fs::path& base, const std::vector<Refusal>& cases, bool signed_release) {
    int n = 0;
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = base / std::to_string(++n) / "tools";
        put_previous_engine(folder);
        FakeRelease release = signed_release ? testing::signed_release()
                                             : testing::unsigned_release(testing::FAKE_TOOL_VERSION);
        // Has to come before the host is built: ReleaseHost publishes the files in its
        // constructor, from its own copy, and would not see a later change.
        if (c.change) c.change(release);
        ReleaseHost host(release);
        EngineUpdateOptions options = engine_options(folder, signed_release);
        if (c.adjust) c.adjust(options);
        const EngineUpdater updater(options);

        EXPECT_EQ(testing::error_message([&] { updater.update(); }), c.sentence);
        EXPECT_EQ(testing::read_file(folder / engine_asset()), PREVIOUS_ENGINE);
        // Stronger than the byte comparison above: the version comes back only if the record
        // survived too and still matches the file.
        EXPECT_EQ(updater.installed_version(), PREVIOUS_VERSION);
        // An exact set, so a leftover temporary folder or partial download fails the case.
        EXPECT_EQ(testing::folder_entries(folder), (std::set<std::string>{engine_asset(), "engine.json"}));
        // A refused address must not even be contacted. A request to elsewhere.example or over
        // plain http would be listed here, although the error sentence might be the same.
        EXPECT_EQ(host.strays(), std::vector<std::string>{});
    }
}

TEST_F(EngineUpdate, EveryFailedCheckLeavesThePreviousEngineAndNothingBehind) {
    const std::string asset = engine_asset();
    // Each case spoils one thing and keeps the rest consistent, so that the intended check is the
    // one that refuses. The file that does not run gets a fresh checksum, for example, and the
    // release renamed to 2026.12.24 keeps a program with a correct hash that prints 2025.11.12,
    // which only running it can reveal.
    const std::vector<Refusal> cases = {
        {"a body that differs from its checksum",
         [&](FakeRelease& r) {
             // Works on a copy placed in `served`, so the listed size and the checksum still
             // describe the original. Flipping one bit of the last byte keeps the length, which
             // leaves only the hash to notice.
             std::string changed = *r.file(asset);
             changed.back() ^= 1;
             r.served[asset] = changed;
         },
         CORRUPT},
        {"a body longer than the listing says",
         [&](FakeRelease& r) { r.listed_size[asset] = r.file(asset)->size() - 1; }, CORRUPT},
        {"a body shorter than the listing says",
         [&](FakeRelease& r) { r.listed_size[asset] = r.file(asset)->size() + 1; }, CORRUPT},
        {"a body cut off half-way",
         [&](FakeRelease& r) { r.blob[asset].cut_after = r.file(asset)->size() / 2; }, CORRUPT},
        {"a listed size beyond any yt-dlp",
         [&](FakeRelease& r) { r.listed_size[asset] = MAX_ENGINE_BYTES + 1; }, CORRUPT},
        {"a checksum list without the file",
         [&](FakeRelease& r) {
             *r.file("SHA2-256SUMS") = testing::sha256_hex("x") + "  " + asset + ".zip\n";
         },
         CORRUPT},
        {"a download that redirects to another host",
         [&](FakeRelease& r) { r.location[asset] = "https://elsewhere.example/" + asset; }, UNTRUSTED},
        {"a download that redirects to plain http",
         [&](FakeRelease& r) {
             // The host is a trusted one, so the scheme alone has to cause the refusal.
             r.location[asset] =
                 "http://release-assets.githubusercontent.com/github-production-release-asset/1";
         },
         UNTRUSTED},
        {"a listed address on another host",
         [&](FakeRelease& r) { r.listed_url[asset] = "https://elsewhere.example/" + asset; }, UNTRUSTED},
        {"a listed address over plain http",
         [&](FakeRelease& r) { r.listed_url[asset] = "http://github.com/yt-dlp/yt-dlp/releases/download/x"; },
         UNTRUSTED},
        {"a release without this system's file", [&](FakeRelease& r) { r.remove(asset); }, NO_ASSET},
        {"a release without a checksum list", [&](FakeRelease& r) { r.remove("SHA2-256SUMS"); }, NO_ASSET},
        {"a file that does not run",
         [&](FakeRelease& r) {
             *r.file(asset) = "this is no program\n";
             *r.file("SHA2-256SUMS") = testing::sha256_hex(*r.file(asset)) + "  " + asset + "\n";
         },
         DOES_NOT_RUN},
        {"a file that prints another version", [](FakeRelease& r) { r.version = "2026.12.24"; },
         DOES_NOT_RUN},
        {"an unreachable release host", nullptr, OFFLINE,
         [](EngineUpdateOptions& o) {
             // Nothing listens on this port, so the connection itself fails.
             o.listing_url = "https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/latest";
             // Without this the address would be refused as untrusted before any connection, and
             // the case would end in UNTRUSTED instead of OFFLINE.
             o.trusted_hosts.push_back("127.0.0.1");
         }},
        {"a listing address that is not trusted", nullptr, UNTRUSTED,
         [](EngineUpdateOptions& o) {
             // The fake server does answer for this name, so a request sent in spite of the
             // refusal would show up in strays().
             o.listing_url = "https://elsewhere.example/repos/yt-dlp/yt-dlp/releases/latest";
         }},
    };
    expect_refusals(testing::make_temp_dir("refusals"), cases, false);
}

TEST_F(EngineUpdate, ASignatureThatIsNotThePinnedKeysGoodOneIsRefused) {
    ORVANTA_SKIP_ON_WINDOWS("the signed test release is a Python script, checked with gpgv");
    if (!fs::exists("/usr/bin/gpgv")) GTEST_SKIP() << "gpgv is not installed";
    const std::string other = testing::read_file(testing::engine_sample("SHA2-256SUMS.other.sig"));
    // The changed list only gains a line for another file. The line for yt-dlp stays correct, so a
    // check of hashes alone would accept it and only the signature can refuse.
    const std::vector<Refusal> cases = {
        {"a checksum list changed after signing",
         [](FakeRelease& r) { *r.file("SHA2-256SUMS") += testing::sha256_hex("more") + "  yt-dlp.tar.gz\n"; },
         BAD_SIGNATURE},
        {"a signature by another key", [&](FakeRelease& r) { *r.file("SHA2-256SUMS.sig") = other; },
         BAD_SIGNATURE},
        {"a signature that is no signature", [](FakeRelease& r) { *r.file("SHA2-256SUMS.sig") = "garbage"; },
         BAD_SIGNATURE},
        {"a release without a signature", [](FakeRelease& r) { r.remove("SHA2-256SUMS.sig"); },
         BAD_SIGNATURE},
        {"a good signature by a key in the keyring that is not the pinned one", nullptr, BAD_SIGNATURE,
         [](EngineUpdateOptions& o) {
             // Key and signature stay as they are, so the verifier itself finds the signature
             // good. The refusal has to come from comparing the signer's fingerprint with the
             // pinned one.
             o.signing_fingerprint =
                 text::trim(testing::read_file(testing::engine_sample("other-key.fingerprint")));
         }},
        {"a pinned key that is no armored key", nullptr, BAD_SIGNATURE,
         [](EngineUpdateOptions& o) { o.signing_key = "not a key"; }},
        // The signature is checked before the program is fetched; its hash still decides after it.
        {"a body that differs from its signed checksum",
         [](FakeRelease& r) {
             // Overwriting the last byte keeps the length, so the size check passes and the hash
             // has to decide.
             std::string changed = *r.file("yt-dlp");
             changed.back() = ' ';
             r.served["yt-dlp"] = changed;
         },
         CORRUPT},
    };
    expect_refusals(testing::make_temp_dir("signature-refusals"), cases, true);
}

// The weekly look rewrites only its own two members of tools/engine.json: the rest of the record, a
// member this program does not know included, stays byte for byte.
TEST_F(EngineUpdate, ACheckKeepsTheRestOfTheRecord) {
    put_previous_engine(folder);
    Json stored = record();
    // Recognisable old values for the two members that record_check() may rewrite, and below them
    // one member the updater has no knowledge of.
    stored["checkedAt"] = 5.0;
    stored["latestSeen"] = "2020.01.01";
    stored["futureMember"] = Json::object({{"a", 1}});
    files::write_atomic(folder / "engine.json", json::dump_file(stored));
    const EngineUpdater updater(engine_options(folder, false));
    // No release host exists in this test: the version comes from the caller, and only the record
    // is touched.
    updater.record_check("2027.01.01");
    Json after = record();
    EXPECT_EQ(after["latestSeen"], "2027.01.01");
    EXPECT_GT(after["checkedAt"].get<double>(), 5.0);
    // Putting the two rewritten members back to their old values lets the whole text be compared,
    // so a lost, added or reordered member elsewhere would show.
    after["checkedAt"] = 5.0;
    after["latestSeen"] = "2020.01.01";
    EXPECT_EQ(json::dump_file(after), json::dump_file(stored));
    EXPECT_EQ(updater.installed_version(), PREVIOUS_VERSION);
}

TEST_F(EngineUpdate, ASignedReleaseInstallsAndASecondUpdateFindsNothingToDo) {
    ORVANTA_SKIP_ON_WINDOWS("the signed test release is a Python script, checked with gpgv");
    if (!fs::exists("/usr/bin/gpgv")) GTEST_SKIP() << "gpgv is not installed";
    put_previous_engine(folder);
    ReleaseHost host(testing::signed_release());
    const EngineUpdater updater(engine_options(folder, true));
    // engine_options() leaves the verifier unset here, so this is the updater's own choice.
    // Without it the install would count as unchecked and the rest of the test would prove nothing
    // about signatures.
    ASSERT_EQ(updater.verifier(), fs::path("/usr/bin/gpgv"));

    const std::string script = testing::read_file(testing::engine_sample("yt-dlp"));
    const auto size = static_cast<std::int64_t>(script.size());
    Calls calls;
    const double before = now_seconds();
    const auto installed =
        updater.update([&](std::int64_t done, std::int64_t total) { calls.emplace_back(done, total); });
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->version, testing::SIGNED_VERSION);
    EXPECT_EQ(installed->program, folder / "yt-dlp");
    EXPECT_EQ(installed->sha256, testing::sha256_hex(script));
    EXPECT_TRUE(installed->signature_checked);
    // One call, with the program's full size as both numbers: the downloads of the checksum list
    // and its signature are not reported as progress.
    EXPECT_EQ(calls, (Calls{{size, size}}));

    EXPECT_EQ(testing::read_file(folder / "yt-dlp"), script);
    const fs::perms mode = fs::status(folder / "yt-dlp").permissions();
    EXPECT_EQ(mode & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_EQ(testing::folder_entries(folder), (std::set<std::string>{"yt-dlp", "engine.json"}));
    EXPECT_EQ(updater.installed_version(), testing::SIGNED_VERSION);
    const Json stored = record();
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.items()) keys.push_back(key);
    // A vector, not a set, so the order of the members in the file is part of the expectation.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "sha256", "installedAt", "signature", "checkedAt",
                                              "latestSeen"}));
    EXPECT_EQ(stored["signature"], "checked");
    EXPECT_GE(stored["installedAt"].get<double>(), before);
    EXPECT_EQ(updater.last_seen_version(), testing::SIGNED_VERSION);

    // The listing first, then the checksum list and its signature, and the program only after them;
    // every file through github.com's redirect.
    const std::vector<std::string> requests = host.requests();
    // One listing plus three files at two requests each, the redirect on github.com and then the
    // asset host: 1 + 3 × 2 = 7. The check is fatal because the lines below index into the list.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0], "api.github.com" + testing::ENGINE_LISTING_PATH);
    const std::string download =
        "github.com/yt-dlp/yt-dlp/releases/download/" + testing::SIGNED_VERSION + "/";
    EXPECT_EQ(requests[1], download + "SHA2-256SUMS");
    EXPECT_EQ(requests[3], download + "SHA2-256SUMS.sig");
    EXPECT_EQ(requests[5], download + "yt-dlp");
    // The even positions are the targets of the redirects before them: 2 for the checksum list, 4
    // for its signature, 6 for the program.
    for (const std::size_t i : {2, 4, 6})
        EXPECT_TRUE(requests[i].starts_with("release-assets.githubusercontent.com/")) << requests[i];
    const auto listing = host.server().requests().front();
    EXPECT_EQ(listing.header("User-Agent"), "Orvanta/3.2.1");
    EXPECT_EQ(listing.header("Accept"), "application/vnd.github+json");

    // The installed file is a downloader the program can use: it knows every option passed to it.
    const auto help = testing::run_program({text::from_path(folder / "yt-dlp"), "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(_missing_downloader_options(help.out), std::vector<std::string>{});

    // Leaves only the second update's requests to be compared below.
    host.server().clear_requests();
    // An empty result means nothing was installed: the listed version is the recorded one and the
    // file still matches its hash. The listing alone is enough to decide that, so nothing is
    // downloaded.
    EXPECT_EQ(updater.update(), std::nullopt);
    EXPECT_EQ(host.requests(), (std::vector<std::string>{"api.github.com" + testing::ENGINE_LISTING_PATH}));
    EXPECT_EQ(testing::read_file(folder / "yt-dlp"), script);
}

// Where no verifier exists (Windows), the checksum list from the publisher's host alone decides;
// its lines come in either of sha256sum's forms.
TEST_F(EngineUpdate, WithoutAVerifierTheChecksumListAloneDecides) {
    const std::string asset = engine_asset();
    // `sums` receives the program's correct hash and returns the complete text of the checksum
    // list.
    struct Case {
        const char* name;
        std::function<std::string(const std::string& hash)> sums;
    };
    const std::vector<Case> cases = {
        {"text mode", [&](const std::string& hash) { return hash + "  " + asset + "\n"; }},
        {"binary mode", [&](const std::string& hash) { return hash + " *" + asset + "\n"; }},
        {"CRLF lines, upper-case hex, names that only begin alike",
         [&](const std::string& hash) {
             // The lines before and after the right one carry wrong hashes under longer names, so
             // matching by prefix would end in CORRUPT. The carriage return must not count as part
             // of the name, and the hash must compare without regard to case.
             return testing::sha256_hex("a") + "  " + asset + "_linux\r\n" + text::ascii_upper(hash) + "  " +
                    asset + "\r\n" + testing::sha256_hex("b") + "  " + asset + ".zip\r\n";
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case: in a shared one the second update would find the same version
        // installed and do nothing, leaving its checksum list unread.
        const fs::path target = folder / std::to_string(++n);
        FakeRelease release = testing::unsigned_release();
        *release.file("SHA2-256SUMS") = c.sums(testing::sha256_hex(*release.file(asset)));
        ReleaseHost host(release);
        const EngineUpdater updater(engine_options(target, false));
        // The options name a verifier that does not exist, and the updater reports none instead of
        // failing. This makes the unchecked path testable on systems that have gpgv.
        EXPECT_FALSE(updater.verifier());
        const auto installed = updater.update();
        ASSERT_TRUE(installed);
        EXPECT_FALSE(installed->signature_checked);
        EXPECT_EQ(installed->version, testing::FAKE_TOOL_VERSION);
        EXPECT_EQ(json::text_of(Json::parse(testing::read_file(target / "engine.json")), "signature"),
                  "unavailable");
        EXPECT_EQ(testing::folder_entries(target), (std::set<std::string>{asset, "engine.json"}));
        // Running the installed file shows that it was made executable, which comparing bytes
        // would not.
        const auto run = testing::run_program({text::from_path(target / asset), "--version"});
        EXPECT_EQ(text::trim(run.out), testing::FAKE_TOOL_VERSION);
    }
}

TEST_F(EngineUpdate, TheRecordSpeaksOnlyForItsFileAndKeepsTheLastCheck) {
    ReleaseHost host(testing::unsigned_release());
    const EngineUpdater updater(engine_options(folder, false));
    EXPECT_EQ(updater.program(), folder / engine_asset());
    // The folder does not exist yet, so these three calls also show that a missing record is an
    // empty answer and no error.
    EXPECT_EQ(updater.installed_version(), std::nullopt);
    EXPECT_EQ(updater.last_check(), std::nullopt);
    EXPECT_EQ(updater.last_seen_version(), std::nullopt);

    const double before = now_seconds();
    ASSERT_TRUE(updater.update());
    const double after = now_seconds();
    ASSERT_TRUE(updater.last_check());
    // Clock readings from both sides of the update bracket the recorded time, so no exact value or
    // tolerance is needed.
    EXPECT_GE(*updater.last_check(), before);
    EXPECT_LE(*updater.last_check(), after);
    EXPECT_EQ(updater.last_seen_version(), testing::FAKE_TOOL_VERSION);
    EXPECT_EQ(updater.installed_version(), testing::FAKE_TOOL_VERSION);

    // A file changed behind the record's back is no known version, and the next update replaces it.
    testing::write_file(folder / engine_asset(), "changed by hand");
    // The record still names the version, but its hash no longer matches the bytes on disk.
    EXPECT_EQ(updater.installed_version(), std::nullopt);
    // The release is the same version the record names, yet it installs: the decision rests on
    // installed_version(), which is empty here, and not on the version string in the record.
    ASSERT_TRUE(updater.update());
    EXPECT_EQ(updater.installed_version(), testing::FAKE_TOOL_VERSION);

    // A check alone keeps what the record says of the install.
    updater.record_check("2027.01.01");
    EXPECT_EQ(updater.last_seen_version(), "2027.01.01");
    EXPECT_EQ(updater.installed_version(), testing::FAKE_TOOL_VERSION);
    // A damaged record is no install, and the next check writes a sound one.
    testing::write_file(folder / "engine.json", "{\"version\": ");
    // The JSON breaks off after the first key. Both readers below have to treat that as no record
    // instead of throwing.
    EXPECT_EQ(updater.installed_version(), std::nullopt);
    EXPECT_EQ(updater.last_check(), std::nullopt);
    updater.record_check("2027.01.02");
    EXPECT_EQ(updater.last_seen_version(), "2027.01.02");
}

// A killed install leaves its temporary folder; a later one removes it once it is surely nobody's.
TEST_F(EngineUpdate, AnAbandonedDownloadFolderIsRemovedByALaterInstall) {
    // Has to stay beyond the age at which the updater regards a folder as abandoned, or the first
    // folder would survive too.
    const auto hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(3);
    const fs::path abandoned = folder / ".incoming-abandoned";
    const fs::path running = folder / ".incoming-running";  // an old folder with a file still written
    for (const fs::path& incoming : {abandoned, running}) {
        testing::write_file(incoming / engine_asset(), "half a file");
        std::error_code ec;
        fs::last_write_time(incoming / engine_asset(), hours_ago, ec);
        // The folder's time is set last because creating the file inside it renews that time.
        fs::last_write_time(incoming, hours_ago, ec);
        if (ec) GTEST_SKIP() << "this system cannot set a folder's time: " << ec.message();
    }
    testing::write_file(running / "SHA2-256SUMS", "just now");
    // The file just written made the folder new again. Setting it back leaves the recent file as
    // the only sign of a running install, so judging by the folder's time alone would delete it.
    fs::last_write_time(running, hours_ago);
    ReleaseHost host(testing::unsigned_release());
    ASSERT_TRUE(EngineUpdater(engine_options(folder, false)).update());
    // The abandoned folder is gone, the one in use remains, and the install has removed its own
    // temporary folder as well.
    EXPECT_EQ(testing::folder_entries(folder),
              (std::set<std::string>{engine_asset(), "engine.json", ".incoming-running"}));
}

// The OpenPGP v4 fingerprint of an armored public key: SHA-1 over 0x99, the two-byte length and the
// body of its first packet (the primary key), in upper-case hex.
std::string v4_fingerprint(std::string_view armored) {
    // Collects the base64 lines between the blank line that ends the armor headers and the
    // checksum or END line. The text must not have a blank line before its BEGIN line: the body
    // would start too early and end at once with nothing collected.
    std::string base64;
    bool body = false;
    for (std::string line : text::split(armored, "\n")) {
        // Also drops a carriage return, so the blank separator line is recognised in CRLF text.
        line = text::trim(line);
        if (!body) {
            body = line.empty();
        } else if (line.starts_with("=") || line.starts_with("-----")) {
            // Base64 data has "=" only as padding at the end, so a line beginning with it is the
            // armor's checksum, and dashes open the END line. Neither belongs to the key.
            break;
        } else {
            base64 += line;
        }
    }
    const std::optional<std::string> bytes = base64::decode(base64);
    // Three bytes are the longest header read below. The words returned on failure can never equal
    // a hex fingerprint, so an unreadable key fails the comparison.
    if (!bytes || bytes->size() < 3) return "unreadable";
    // The cast matters where char is signed: 0x99 would otherwise be negative and match none of
    // the comparisons below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>((*bytes)[i]); };
    std::size_t header = 0, length = 0;
    if (byte(0) == 0x98) {  // old format, public key, one-byte length
        header = 2;
        length = byte(1);
    } else if (byte(0) == 0x99) {  // old format, two-byte length
        header = 3;
        // Big-endian: the bytes 0x01 0x0D give 1 × 256 + 13 = 269.
        length = static_cast<std::size_t>(byte(1) << 8 | byte(2));
    } else if (byte(0) == 0xC6 && byte(1) < 192) {  // new format, one-byte length
        header = 2;
        length = byte(1);
    } else if (byte(0) == 0xC6 && byte(1) < 224) {  // new format, two-byte length
        header = 3;
        // This form continues where the one-byte form ends, at 192: the bytes 193 and 13 give 1 ×
        // 256 + 13 + 192 = 461.
        length = static_cast<std::size_t>(((byte(1) - 192) << 8) + byte(2) + 192);
    } else {
        return "unexpected packet";
    }
    // The hash uses this prefix and a two-byte length whichever header the packet really had, so
    // the original header is left out and rebuilt: a length of 269 adds 0x01 and then 0x0D.
    std::string hashed = "\x99";
    hashed += static_cast<char>(length >> 8);
    hashed += static_cast<char>(length & 0xFF);
    hashed += bytes->substr(header, length);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(hashed.data(), hashed.size(), digest, &size, EVP_sha1(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first, so the byte 0xAC becomes "AC"; SHA-1's 20 bytes give 40 digits.
        hex += "0123456789ABCDEF"[digest[i] >> 4];
        hex += "0123456789ABCDEF"[digest[i] & 0xF];
    }
    return hex;
}

// The test key comes first because its fingerprint is kept in a separate sample, which checks
// v4_fingerprint() itself before it judges the built-in key.
TEST(EngineSigningKey, ThePinnedFingerprintIsThePinnedKeys) {
    EXPECT_EQ(v4_fingerprint(testing::read_file(testing::engine_sample("test-key.asc"))),
              text::trim(testing::read_file(testing::engine_sample("test-key.fingerprint"))));
    EXPECT_EQ(v4_fingerprint(ENGINE_SIGNING_KEY), ENGINE_SIGNING_FINGERPRINT);
    // Written out so that replacing the built-in key and its fingerprint together, which would
    // satisfy the line above, still fails until this value is changed on purpose.
    EXPECT_EQ(ENGINE_SIGNING_FINGERPRINT, "AC0CBBE6848D6A873464AF4E57CF65933B5A7581");
}

}  // namespace
}  // namespace orvanta

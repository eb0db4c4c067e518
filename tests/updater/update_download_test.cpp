// The update archive download (reuse, resume, restart, size and hash checks) and the layout rules.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "net/http_client.hpp"
#include "updater/update_fixture.hpp"
#include "updater/update_service.hpp"
#include "util/errors.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::ARCHIVE_PATH;
using testing::error_message;

// Signed 64-bit like the members of Calls, so products such as 2 * MiB compare with the reported
// byte counts without a cast. It is also the step in which the expected progress calls advance.
constexpr std::int64_t MiB = 1024 * 1024;
using Calls = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Runs downloads against the local site and looks at three traces of them: the files in
// update_root, the requests the server saw and the progress calls. The files can be prepared
// before a fetch to act as leftovers of an earlier attempt.
class UpdateDownload : public testing::UpdateSiteTest {
  protected:
    // The base SetUp has to run first: it routes the host name to the local server and sets
    // `work`, which the archive path below is built from.
    void SetUp() override {
        UpdateSiteTest::SetUp();
        // About 2.5 MiB: three blocks on the wire.
        archive = testing::good_archive(work / "source.zip", 5 * MiB / 2);
        // Size and hash are taken from the bytes at this moment, so a test that serves another
        // archive and expects it to be accepted needs a manifest of its own.
        manifest = testing::manifest_for(archive);
    }
    // A new service for every fetch, so a second attempt can know about the first only through
    // what is on disk.
    UpdateService service() const { return UpdateService({.update_root = update_root}); }
    // The name carries version 3.3.0, the default of manifest_for, and does not depend on the URL.
    // Two manifests with different URLs but the same version therefore share the archive and its
    // partial file.
    fs::path target() const { return update_root / "Orvanta-v3.3.0-native-win64.zip"; }
    fs::path part() const { return update_root / "Orvanta-v3.3.0-native-win64.zip.part"; }
    // The manifest as the update check gives it.
    fs::path fetch(const Json& which) {
        // An invalid manifest already throws in validate_manifest, before download is entered. The
        // callback appends to `calls` and nothing here empties it, so a test that fetches twice
        // and wants the second run's progress clears it in between.
        return service().download(validate_manifest(which), [&](std::int64_t done, std::int64_t expected) {
            calls.emplace_back(done, expected);
        });
    }
    std::string fetch_failure(const Json& which) {
        return error_message([&] { fetch(which); });
    }
    // One element per request, with "-" where no Range header was sent. Comparing the whole vector
    // thus checks the number of requests as well as their ranges.
    std::vector<std::string> ranges() const {
        std::vector<std::string> seen;
        for (const auto& request : server.requests()) seen.push_back(request.header("Range").value_or("-"));
        return seen;
    }
    std::int64_t size() const { return static_cast<std::int64_t>(archive.size()); }

    std::string archive;
    Json manifest;
    // Pairs of bytes done and bytes expected, in the order they were reported.
    Calls calls;
};

TEST_F(UpdateDownload, FreshDownloadIsVerifiedAndRenamed) {
    server.serve_blob(ARCHIVE_PATH, archive);
    const fs::path path = fetch(manifest);
    EXPECT_EQ(path, target());
    EXPECT_EQ(testing::read_file(path), archive);
    EXPECT_FALSE(fs::exists(part()));
    // The archive is a little over 2.5 MiB, so there are two full blocks and a short one. The last
    // pair has done equal to expected.
    EXPECT_EQ(calls, (Calls{{MiB, size()}, {2 * MiB, size()}, {size(), size()}}));

    const auto requests = server.requests();
    // Has to be an ASSERT, because the lines below index requests[0].
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("User-Agent"), "Orvanta/3.2.1");
    EXPECT_EQ(requests[0].header("Accept"), "application/zip");
    EXPECT_FALSE(requests[0].header("Range"));
}

TEST_F(UpdateDownload, CompleteArchiveIsReusedWithoutAnyRequest) {
    testing::write_file(target(), archive);
    EXPECT_EQ(fetch(manifest), target());
    EXPECT_TRUE(server.requests().empty());
    // Reuse still reports once, with done equal to expected, so a progress display reaches its end
    // although nothing was transferred.
    EXPECT_EQ(calls, (Calls{{size(), size()}}));
    // A validated UpdateManifest works as well as the wire form.
    calls.clear();
    EXPECT_EQ(fetch(to_json(validate_manifest(manifest))), target());
    EXPECT_EQ(calls, (Calls{{size(), size()}}));
}

// The manifest is made for this very archive, so size and hash match and the layout alone can
// fail. The empty `calls` shows that the layout is checked before a reused archive is reported as
// complete.
TEST_F(UpdateDownload, ReusedArchiveWithAnUnsafeLayoutFailsAndStays) {
    const std::string unsafe = testing::make_zip(work / "unsafe.zip", {{"Other/Orvanta.exe", "x"}});
    testing::write_file(target(), unsafe);
    EXPECT_EQ(fetch_failure(testing::manifest_for(unsafe)), "更新包目录结构不安全。");
    EXPECT_TRUE(fs::exists(target()));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateDownload, ArchiveWithTheRightSizeButWrongHashIsDownloadedAgain) {
    server.serve_blob(ARCHIVE_PATH, archive);
    std::string damaged = archive;
    // Flips bits in one byte and leaves the length alone, so a check of the size alone would
    // accept the file.
    damaged[100] ^= 0x55;
    testing::write_file(target(), damaged);
    EXPECT_EQ(fetch(manifest), target());
    EXPECT_EQ(testing::read_file(target()), archive);
    // No Range: the damaged archive is replaced by a full download, not taken as a start to
    // continue from.
    EXPECT_EQ(ranges(), std::vector<std::string>{"-"});
}

TEST_F(UpdateDownload, InterruptedDownloadResumesWithARangeAndEndsVerified) {
    testing::BlobOptions cut;
    cut.cut_after = 2 * MiB + 4096;  // two whole blocks arrive, then the connection drops
    server.serve_blob(ARCHIVE_PATH, archive, cut);

    // The status is needed as well as the text, so the exception is caught here and not through
    // fetch_failure. FAIL returns from the test without throwing, so the handler cannot swallow
    // it.
    try {
        fetch(manifest);
        FAIL() << "no error";
    } catch (const net::HttpError& error) {
        EXPECT_EQ(error.status(), 0);  // a network failure: the client's own text
    }
    ASSERT_TRUE(fs::exists(part()));
    const auto partial = static_cast<std::int64_t>(fs::file_size(part()));
    // The server sends 2 MiB + 4096 bytes, but the 4096 bytes belong to a block that never became
    // complete and are not in the file. A resume therefore starts on a block boundary here.
    EXPECT_EQ(partial, 2 * MiB);
    EXPECT_EQ(testing::read_file(part()), archive.substr(0, static_cast<std::size_t>(partial)));
    EXPECT_FALSE(fs::exists(target()));

    // The rest is less than the cut point, so the second attempt gets it all.
    calls.clear();
    EXPECT_EQ(fetch(manifest), target());
    EXPECT_EQ(testing::read_file(target()), archive);
    EXPECT_FALSE(fs::exists(part()));
    // Both attempts are listed: the first without a range, the second from byte 2097152 with an
    // open end.
    EXPECT_EQ(ranges(), (std::vector<std::string>{"-", "bytes=" + std::to_string(partial) + "-"}));
    EXPECT_EQ(calls, (Calls{{size(), size()}}));  // continued from 2 MiB: one short block to go
}

// The partial size is deliberately no multiple of a block: the resume offset is the file's size,
// whatever that is, and the blocks are counted from there.
TEST_F(UpdateDownload, PartialFileIsContinuedFromItsSize) {
    server.serve_blob(ARCHIVE_PATH, archive);
    testing::write_file(part(), archive.substr(0, 1234567));
    EXPECT_EQ(fetch(manifest), target());
    EXPECT_EQ(testing::read_file(target()), archive);
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=1234567-"});
    ASSERT_FALSE(calls.empty());
    // 1234567 + 1048576 = 2283143, the first count after resuming; the remainder then fits into
    // one short block.
    EXPECT_EQ(calls.front(), std::make_pair(1234567 + MiB, size()));  // bytes from the earlier attempt count
    EXPECT_EQ(calls.back(), std::make_pair(size(), size()));
}

TEST_F(UpdateDownload, ServerIgnoringTheRangeMakesThePartialFileStartOver) {
    testing::BlobOptions whole;
    // The server answers the ranged request with the whole body. Appending that to the 1234567
    // bytes already there would give a file that is too long and begins with junk, so the client
    // has to notice and empty the file.
    whole.honour_range = false;
    server.serve_blob(ARCHIVE_PATH, archive, whole);
    testing::write_file(part(), std::string(1234567, 'x'));  // junk that must not survive
    EXPECT_EQ(fetch(manifest), target());
    EXPECT_EQ(testing::read_file(target()), archive);
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=1234567-"});
    // The count starts at zero again too; the discarded 1234567 bytes are not included.
    EXPECT_EQ(calls, (Calls{{MiB, size()}, {2 * MiB, size()}, {size(), size()}}));
}

// A partial file of the full size leaves no byte to ask for, since a range from there would begin
// just past the end. It is dropped, and the request goes out without a Range.
TEST_F(UpdateDownload, PartialFileAsLargeAsTheArchiveStartsFromZero) {
    server.serve_blob(ARCHIVE_PATH, archive);
    testing::write_file(part(), std::string(archive.size(), 'x'));
    EXPECT_EQ(fetch(manifest), target());
    EXPECT_EQ(testing::read_file(target()), archive);
    EXPECT_EQ(ranges(), std::vector<std::string>{"-"});
}

TEST_F(UpdateDownload, BodyLongerThanAnnouncedIsCutOff) {
    // One byte more than the manifest says: the third block would exceed it.
    server.serve_blob(ARCHIVE_PATH, archive + "!");
    // The limit is the size in the manifest. The block that would pass it is refused whole, not
    // trimmed to fit, which is why the file ends at 2 MiB and the third block is not reported.
    EXPECT_EQ(fetch_failure(manifest), "云端更新包大小超过清单声明。");
    EXPECT_EQ(testing::read_file(part()), archive.substr(0, 2 * MiB));  // up to the last complete block
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_EQ(calls, (Calls{{MiB, size()}, {2 * MiB, size()}}));
}

// The same rule when the body fits into a single block: that one block is refused, so nothing is
// written or reported. The partial file exists all the same, with zero bytes.
TEST_F(UpdateDownload, SmallBodyOneByteTooLongLeavesAnEmptyPartialFile) {
    const std::string small = testing::good_archive(work / "small.zip", 100);
    server.serve_blob(ARCHIVE_PATH, small + "!");
    EXPECT_EQ(fetch_failure(testing::manifest_for(small)), "云端更新包大小超过清单声明。");
    EXPECT_EQ(fs::file_size(part()), 0u);
    EXPECT_TRUE(calls.empty());
}

TEST_F(UpdateDownload, ShortBodyIsIncompleteAndTheNextAttemptAsksForTheLastByte) {
    server.serve_blob("/downloads/orvanta/short.zip", archive.substr(0, archive.size() - 1));
    server.serve_blob(ARCHIVE_PATH, archive);
    // Announces the size and hash of the full archive but points at the copy that lacks its last
    // byte. The version is the same, so the second fetch, from the usual URL, finds the partial
    // file this one leaves.
    const Json short_site =
        testing::manifest_for(archive, "3.3.0", "https://www.tessmar.com/downloads/orvanta/short.zip");
    EXPECT_EQ(fetch_failure(short_site), "云端更新包下载不完整，可重新下载并断点续传。");
    EXPECT_EQ(testing::read_file(part()), archive.substr(0, archive.size() - 1));

    calls.clear();
    EXPECT_EQ(fetch(manifest), target());
    EXPECT_EQ(testing::read_file(target()), archive);
    // A partial file of size - 1 bytes is still continued: the range begins at the last byte, and
    // that single byte completes the archive.
    EXPECT_EQ(ranges(), (std::vector<std::string>{"-", "bytes=" + std::to_string(size() - 1) + "-"}));
    EXPECT_EQ(calls, (Calls{{size(), size()}}));
}

TEST_F(UpdateDownload, WrongHashDeletesThePartialFile) {
    server.serve_blob(ARCHIVE_PATH, archive);
    Json wrong = manifest;
    // A well-formed digest of other data, so the manifest passes validation and the mismatch shows
    // only once the file is complete.
    wrong["download"]["sha256"] = testing::sha256_of("something else");
    EXPECT_EQ(fetch_failure(wrong), "更新包校验失败，已删除损坏文件。");
    // Unlike a short or broken transfer, a full-size file with the wrong hash has nothing worth
    // resuming, so it goes and the next attempt begins afresh.
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(target()));
    // Progress had already reached the full size: the hash is checked after the last block is
    // reported.
    EXPECT_EQ(calls.back(), std::make_pair(size(), size()));
}

TEST_F(UpdateDownload, HttpFailureKeepsThePartialFile) {
    testing::BlobOptions refused;
    refused.status = 503;
    server.serve_blob(ARCHIVE_PATH, archive, refused);
    testing::write_file(part(), archive.substr(0, 1000));
    try {
        fetch(manifest);
        FAIL() << "no error";
    } catch (const net::HttpError& error) {
        EXPECT_EQ(error.status(), 503);
        EXPECT_TRUE(std::string(error.what()).starts_with("HTTP Error 503")) << error.what();
    }
    // Neither emptied nor extended: the reply to a refused request must not end up in the file,
    // and the 1000 bytes remain for a later resume.
    EXPECT_EQ(testing::read_file(part()), archive.substr(0, 1000));
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=1000-"});
}

// Size and hash match, so the archive is renamed into place before its layout is checked. That is
// why the failure leaves the full archive under its final name and no partial file.
TEST_F(UpdateDownload, DownloadedArchiveWithASymlinkFailsAndStays) {
    const std::string linked = testing::make_zip(
        work / "linked.zip", {{"Orvanta/Orvanta.exe", "MZ"}, {"Orvanta/link", "/etc/passwd", 0120777}});
    server.serve_blob(ARCHIVE_PATH, linked);
    EXPECT_EQ(fetch_failure(testing::manifest_for(linked)), "更新包不能包含符号链接。");
    EXPECT_EQ(testing::read_file(target()), linked);
    EXPECT_FALSE(fs::exists(part()));
}

TEST_F(UpdateDownload, RedirectToPlainHttpIsNeverFollowed) {
    // Answers for the same host name as the HTTPS site, so the scheme is the one thing that can
    // stop the redirect. Its empty request list shows that the client did not even ask there.
    testing::FakeServer plain(testing::Scheme::Http);
    plain.route("www.tessmar.com");
    plain.serve_blob("/plain/Orvanta.zip", archive);
    server.redirect(ARCHIVE_PATH, "http://www.tessmar.com/plain/Orvanta.zip");
    const std::string message = fetch_failure(manifest);
    EXPECT_TRUE(message.starts_with("网络请求失败：")) << message;
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_FALSE(fs::exists(part()));
}

TEST_F(UpdateDownload, ArchiveFromAnUntrustedFinalAddressIsNotKept) {
    testing::FakeServer mirror(testing::Scheme::Https, {"cdn.example.com"});
    mirror.route("cdn.example.com");
    mirror.serve_blob("/Orvanta.zip", archive);
    server.redirect(ARCHIVE_PATH, "https://cdn.example.com/Orvanta.zip");
    // Even the right bytes (right size and hash) count for nothing from there, not even to resume.
    testing::write_file(part(), archive.substr(0, 1000));
    EXPECT_EQ(fetch_failure(manifest), "更新包地址不是受信任的Tessmar HTTPS 地址。");
    // The redirect is followed and the mirror is asked once; the address is judged when the
    // reply's final location is known. The manifest's own URL was acceptable, so validation could
    // not catch this earlier.
    EXPECT_EQ(mirror.requests().size(), 1u);
    EXPECT_FALSE(fs::exists(target()));
    // The 1000 bytes prepared above are removed as well, so the next fetch starts without a
    // partial file.
    EXPECT_FALSE(fs::exists(part()));

    // A redirect within the update site is followed as before.
    server.redirect("/downloads/orvanta/old.zip", "https://www.tessmar.com/downloads/orvanta/new.zip");
    server.serve_blob("/downloads/orvanta/new.zip", archive);
    EXPECT_EQ(
        fetch(testing::manifest_for(archive, "3.3.0", "https://www.tessmar.com/downloads/orvanta/old.zip")),
        target());
    EXPECT_EQ(testing::read_file(target()), archive);
}

TEST_F(UpdateDownload, InvalidManifestFailsWithoutTouchingTheDisk) {
    Json bad = manifest;
    bad["download"]["url"] = "https://example.com/Orvanta.zip";
    EXPECT_EQ(fetch_failure(bad), "更新包地址不是受信任的Tessmar HTTPS 地址。");
    // The fixture chooses this path without creating it, so its absence shows that the service
    // stopped before making its folder.
    EXPECT_FALSE(fs::exists(update_root));
    EXPECT_TRUE(server.requests().empty());

    // A record made elsewhere is held to the manifest's rules by the download itself.
    const struct {
        // Changes one field of a record that is already validated, which gets round
        // validate_manifest and leaves the checks inside download to find it.
        std::function<void(UpdateArchive&)> spoil;
        const char* message;
    } records[] = {
        {[](UpdateArchive& a) { a.url = "https://example.com/Orvanta.zip"; },
         "更新包地址不是受信任的Tessmar HTTPS 地址。"},
        {[](UpdateArchive& a) { a.sha256 = std::string(64, 'A'); }, "云端更新清单缺少有效的 SHA-256。"},
        {[](UpdateArchive& a) { a.size = 0; }, "云端更新包大小不正确。"},
        {[](UpdateArchive& a) { a.size = MAX_UPDATE_BYTES + 1; }, "云端更新包大小不正确。"},
    };
    // Every round starts from a newly validated manifest, so exactly one field is wrong and the
    // message can be tied to it. The 64 letters 'A' have the right length and are hex digits, yet
    // upper case is refused.
    for (const auto& record : records) {
        UpdateManifest made = validate_manifest(manifest);
        record.spoil(made.download);
        EXPECT_EQ(error_message([&] { service().download(made); }), record.message);
    }
    EXPECT_FALSE(fs::exists(update_root));
    EXPECT_TRUE(server.requests().empty());
}

// "abc" and the empty input have well-known digests, which check the result independently of the
// project's own hash class. The large file is compared with the digest of the same bytes hashed in
// one call.
TEST(UpdateHash, Sha256InBlocks) {
    const fs::path dir = testing::make_temp_dir("hash");
    testing::write_file(dir / "abc", "abc");
    EXPECT_EQ(UpdateService::_sha256(dir / "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    testing::write_file(dir / "empty", "");
    EXPECT_EQ(UpdateService::_sha256(dir / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The extra 17 bytes keep the length from being a whole number of MiB, so a short last read is
    // covered too.
    const std::string big = testing::noise(3 * 1024 * 1024 + 17);
    testing::write_file(dir / "big", big);
    EXPECT_EQ(UpdateService::_sha256(dir / "big"), testing::sha256_of(big));
    // A file that cannot be read has to raise an error; returning the digest of no data would look
    // like a valid result.
    EXPECT_NE(error_message([&] { UpdateService::_sha256(dir / "missing"); }), "");
}

// Calls the layout check directly on archives built for it, with no server, manifest or hash
// involved.
class ArchiveLayout : public ::testing::Test {
  protected:
    // Returns the error text, or an empty string when the archive is accepted. The counter gives
    // each case a file of its own.
    std::string verdict(const std::vector<testing::ZipEntry>& entries) {
        const fs::path path = dir / ("case-" + std::to_string(++cases) + ".zip");
        testing::make_zip(path, entries);
        return error_message([&] { UpdateService::_validate_archive(path); });
    }
    fs::path dir = testing::make_temp_dir("layout");
    int cases = 0;
};

TEST_F(ArchiveLayout, SafeLayoutsPass) {
    // The tool beside the executable shows that further files and subfolders are allowed under
    // Orvanta/.
    EXPECT_EQ(verdict({{"Orvanta/Orvanta.exe", "MZ"}, {"Orvanta/tools/ffmpeg.exe", "MZ"}}), "");
    EXPECT_EQ(verdict({{"Orvanta/", "", 040755}, {"Orvanta/Orvanta.exe", "MZ", 0100755}}), "");
    EXPECT_EQ(verdict({{"Orvanta\\Orvanta.exe", "MZ"}}), "");  // a backslash between folder and file
    // "." and empty parts of a name are tolerated for ordinary files. The executable is held to a
    // stricter rule: "Orvanta//Orvanta.exe" does not count as present.
    EXPECT_EQ(verdict({{"Orvanta/./assets//icon.ico", "ico"}, {"Orvanta/Orvanta.exe", "MZ"}}), "");
    EXPECT_EQ(verdict({{"./Orvanta/readme.txt", "x"}, {"Orvanta/Orvanta.exe", "MZ"}}), "");
}

TEST_F(ArchiveLayout, UnsafeEntriesFail) {
    const std::string unsafe = "更新包目录结构不安全。";
    // Each name is added to an archive that already has a proper executable, so the second entry
    // alone can cause the verdict. The top folder must match in case as well, hence "orvanta/" and
    // "ORVANTA/" in the list.
    for (const char* name : {"../Orvanta/Orvanta.exe", "Orvanta/../../evil.exe", "/Orvanta/Orvanta.exe",
                             "\\Orvanta\\x.dll", "Other/Orvanta.exe", "orvanta/x.txt", "ORVANTA/x.txt",
                             "Orvanta\\..\\evil.exe", "./", "C:/Orvanta/Orvanta.exe", "Orvanta.exe"})
        EXPECT_EQ(verdict({{"Orvanta/Orvanta.exe", "MZ"}, {name, "x"}}), unsafe) << name;
    // The first unsafe entry in the archive's order decides, before any later symbolic link.
    EXPECT_EQ(verdict({{"Orvanta/Orvanta.exe", "MZ"}, {"../x", "x"}, {"Orvanta/l", "x", 0120777}}), unsafe);
}

// Names that Windows would unpack somewhere else than they say, or onto one another.
TEST_F(ArchiveLayout, NamesThatWindowsReadsDifferentlyFail) {
    // Put into most rows so that they cannot fail for a missing executable. The rows without it
    // are about the executable's own entry being a folder.
    const testing::ZipEntry exe{"Orvanta/Orvanta.exe", "MZ"};
    struct Row {
        const char* what;
        std::vector<testing::ZipEntry> entries;
        // libzip writes neither control characters nor two entries of one name: such names are written
        // as `from` and then turned into `to` (of the same length) in the archive's bytes.
        std::string from = {};
        std::string to = {};
    };
    // Besides names Windows would alter, the rows cover clashes: names are compared without regard
    // to case and after cleaning up separators, and one path may not be both a file and a folder,
    // whichever comes first.
    const std::vector<Row> rows = {
        {"drive in a folder", {exe, {"Orvanta/C:/Windows/evil.dll", "x"}}},
        {"drive-relative name", {exe, {"Orvanta/C:evil.dll", "x"}}},
        {"alternate data stream", {exe, {"Orvanta/Orvanta.exe:payload", "x"}}},
        {"dot and blank after ..", {exe, {"Orvanta/.. /x", "x"}}},
        {"trailing dot", {exe, {"Orvanta/tools./ffmpeg.exe", "x"}}},
        {"trailing dots", {exe, {"Orvanta/...", "x"}}},
        {"trailing blank", {exe, {"Orvanta/readme.txt ", "x"}}},
        {"control character", {exe, {"Orvanta/a_.txt", "x"}}, "Orvanta/a_.txt", "Orvanta/a\x01.txt"},
        {"line break", {exe, {"Orvanta/a_.txt", "x"}}, "Orvanta/a_.txt", "Orvanta/a\n.txt"},
        {"delete character", {exe, {"Orvanta/a_.txt", "x"}}, "Orvanta/a_.txt", "Orvanta/a\x7f.txt"},
        {"exact duplicate",
         {exe, {"Orvanta/Orvanta.exf", "x"}},
         "Orvanta/Orvanta.exf",
         "Orvanta/Orvanta.exe"},
        {"case-only duplicate", {exe, {"Orvanta/orvanta.EXE", "x"}}},
        {"case-only duplicate in a folder",
         {exe, {"Orvanta/Tools/a.dll", "x"}, {"Orvanta/TOOLS/A.dll", "y"}}},
        {"duplicate after \\ and ./", {exe, {"Orvanta\\readme.txt", "x"}, {"./Orvanta/readme.txt", "y"}}},
        {"duplicate folder entries", {{"Orvanta/tools/", ""}, exe, {"Orvanta/Tools/", ""}}},
        {"file, then a folder of that name",
         {exe, {"Orvanta/tools", "x"}, {"Orvanta/tools/ffmpeg.exe", "x"}}},
        {"folder, then a file of that name",
         {exe, {"Orvanta/tools/ffmpeg.exe", "x"}, {"Orvanta/Tools", "x"}}},
        {"folder entry, then a file of that name", {exe, {"Orvanta/tools/", ""}, {"Orvanta/tools", "x"}}},
        {"executable as a folder", {{"Orvanta/Orvanta.exe/", ""}}},
        {"executable as a folder by its mode", {{"Orvanta/Orvanta.exe", "", 040755}}},
        {"executable with a folder inside", {exe, {"Orvanta/Orvanta.exe/x.dll", "x"}}},
    };
    for (const Row& row : rows) {
        const fs::path path = dir / ("names-" + std::to_string(++cases) + ".zip");
        std::string bytes = testing::make_zip(path, row.entries);
        if (!row.from.empty()) {
            // With equal lengths the stored name lengths and the offsets in the archive stay
            // right. The checksums cover the entries' data, not their names, so the patched file
            // is still a readable ZIP.
            ASSERT_EQ(row.from.size(), row.to.size()) << row.what;
            int renamed = 0;
            // Searches from the start after each replacement, which ends because no `to` contains
            // its `from`.
            for (std::size_t at = bytes.find(row.from); at != std::string::npos; at = bytes.find(row.from)) {
                bytes.replace(at, row.to.size(), row.to);
                ++renamed;
            }
            ASSERT_EQ(renamed, 2) << row.what;  // the local header and the central directory
            testing::write_file(path, bytes);
        }
        // Every row has the same message, so `what` is needed to tell which one failed.
        EXPECT_EQ(error_message([&] { UpdateService::_validate_archive(path); }), "更新包目录结构不安全。")
            << row.what;
    }

    // Names that only look close to these are fine.
    EXPECT_EQ(verdict({exe,
                       {"Orvanta/", "", 040755},
                       {"Orvanta/tools/", "", 040755},
                       {"Orvanta/tools/ffmpeg.exe", "x"},
                       {"Orvanta/.config", "x"},
                       {"Orvanta/a.b.c..d", "x"},
                       {"Orvanta/with blank/x.txt", "x"},
                       {"Orvanta/视频 工具.txt", "x"}}),
              "");
}

// What the central directory declares for each entry, which is all the layout check reads. Tests change
// it to make archives that claim more than their bytes hold.
class DeclaredSizes : public ArchiveLayout {
  protected:
    // Offset of the central directory record of entry `index` (archives without a comment or ZIP64).
    static std::size_t record(const std::string& zip, std::size_t index) {
        // Without a comment the end record is the last 22 bytes of the file, and the start of the
        // central directory is stored 16 bytes into it.
        std::size_t at = read32(zip, zip.size() - 22 + 16);
        // A record is 46 fixed bytes followed by name, extra field and comment, whose lengths
        // stand at offsets 28, 30 and 32. Skipping a record means adding all four.
        for (std::size_t i = 0; i < index; ++i)
            at += 46 + read16(zip, at + 28) + read16(zip, at + 30) + read16(zip, at + 32);
        // The signature of a central directory record; a miscounted offset shows up here before a
        // test patches the wrong bytes.
        EXPECT_EQ(read32(zip, at), 0x02014b50u);
        return at;
    }
    static std::uint32_t read16(const std::string& zip, std::size_t at) {
        // ZIP numbers are little-endian. The casts matter where char is signed: a byte of 0xFF
        // would otherwise widen to -1 and set all the upper bits.
        return static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8;
    }
    static std::uint32_t read32(const std::string& zip, std::size_t at) {
        return read16(zip, at) | read16(zip, at + 2) << 16;
    }
    static void write(std::string& zip, std::size_t at, std::uint32_t value, int bytes) {
        // Lowest byte first, overwriting in place so that the archive keeps its length. For
        // example 0x0408 in two bytes becomes 08 04.
        for (int i = 0; i < bytes; ++i) zip[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    // The compressed size the archive really has for entry `index`.
    static std::uint32_t packed(const std::string& zip, std::size_t index) {
        return read32(zip, record(zip, index) + 20);
    }
    // The archive with entry `index` declared as `method` unpacking to `size` bytes.
    std::string verdict_declaring(std::string zip, std::size_t index, std::uint16_t method,
                                  std::uint32_t size) {
        // `zip` is a copy, so one base archive can serve many cases. Only the central record is
        // changed, at offset 10 for the method and 24 for the unpacked size; the data and the
        // local header stay as they were.
        const std::size_t at = record(zip, index);
        write(zip, at + 10, method, 2);
        write(zip, at + 24, size, 4);
        const fs::path path = dir / ("declared-" + std::to_string(++cases) + ".zip");
        testing::write_file(path, zip);
        return error_message([&] { UpdateService::_validate_archive(path); });
    }
};

TEST_F(DeclaredSizes, NoEntryClaimsMoreThanItsMethodCanUnpack) {
    const std::string unsafe = "更新包目录结构不安全。";
    const std::string zip = testing::make_zip(
        dir / "base.zip",
        {{"Orvanta/Orvanta.exe", "MZ"}, {"Orvanta/tools/ffmpeg.exe", testing::noise(5000)}});
    // The limits below are derived from the packed size found in the archive, so they hold however
    // well libzip compressed the entry.
    const std::uint32_t bytes = packed(zip, 1);
    ASSERT_GT(bytes, 0u);
    // A stored entry unpacks to exactly its packed size, so one byte more is already impossible.
    EXPECT_EQ(verdict_declaring(zip, 1, ZIP_CM_STORE, bytes), "");
    EXPECT_EQ(verdict_declaring(zip, 1, ZIP_CM_STORE, bytes + 1), unsafe);
    // Deflate can expand data at most about 1032 times. For 5000 packed bytes the limit would be
    // 5160000; that value passes and 5160001 fails.
    EXPECT_EQ(verdict_declaring(zip, 1, ZIP_CM_DEFLATE, bytes * 1032), "");
    EXPECT_EQ(verdict_declaring(zip, 1, ZIP_CM_DEFLATE, bytes * 1032 + 1), unsafe);
    EXPECT_EQ(verdict_declaring(zip, 0, ZIP_CM_DEFLATE, 0x7FFFFFFF),
              unsafe);  // a 2 GiB executable in a few bytes

    // Real deflated data at about the best ratio zlib reaches still passes.
    EXPECT_EQ(verdict({{"Orvanta/Orvanta.exe", "MZ"}, {"Orvanta/zeros.bin", std::string(8 * MiB, '\0')}}),
              "");
}

// Each entry here is believable by itself; it is the sum of the declared sizes, the executable
// included, that has to stay within 2 GiB.
TEST_F(DeclaredSizes, InstallationOfMoreThanTwoGibibytesFails) {
    // Entries large enough on disk to make 1 GiB each believable as deflate.
    const std::string block = testing::noise(1100 * 1000);
    const std::string zip = testing::make_zip(
        dir / "big.zip", {{"Orvanta/Orvanta.exe", "MZ"}, {"Orvanta/a.bin", block}, {"Orvanta/b.bin", block}});
    // Entry 1 is set to 1 GiB once, in a copy; verdict_declaring then changes entry 2 on top of it
    // for each case.
    std::string one_gib = zip;
    const std::size_t a = record(one_gib, 1);
    write(one_gib, a + 10, ZIP_CM_DEFLATE, 2);
    write(one_gib, a + 24, 1u << 30, 4);
    // 2 + 1 GiB + (1 GiB - 2) is exactly the limit; one byte more is too much.
    EXPECT_EQ(verdict_declaring(one_gib, 2, ZIP_CM_DEFLATE, (1u << 30) - 2), "");
    // 2 + 1073741824 + 1073741823 = 2147483649, one more than 2 GiB.
    EXPECT_EQ(verdict_declaring(one_gib, 2, ZIP_CM_DEFLATE, (1u << 30) - 1), "更新包目录结构不安全。");
}

TEST_F(ArchiveLayout, SymbolicLinksFail) {
    // The file type is in the top bits of the Unix mode: 0120000 marks a link, whatever the
    // permission bits say.
    EXPECT_EQ(verdict({{"Orvanta/Orvanta.exe", "MZ"}, {"Orvanta/tools", "/usr/bin", 0120777}}),
              "更新包不能包含符号链接。");
    // The executable is no exception, and a link in its place is reported as a link, not as a
    // missing executable.
    EXPECT_EQ(verdict({{"Orvanta/Orvanta.exe", "MZ", 0120755}}), "更新包不能包含符号链接。");
    // Other file types and plain modes are fine.
    EXPECT_EQ(verdict({{"Orvanta/Orvanta.exe", "MZ", 0100777}, {"Orvanta/fifo", "", 0010644}}), "");
}

TEST_F(ArchiveLayout, MissingExecutableEmptyAndUnreadableArchives) {
    // The executable must be stored as exactly "Orvanta/Orvanta.exe". A different case, a deeper
    // folder or a doubled slash leaves it missing, and the message says so instead of calling the
    // layout unsafe.
    EXPECT_EQ(verdict({{"Orvanta/tools/ffmpeg.exe", "MZ"}}), "更新包缺少Orvanta.exe。");
    EXPECT_EQ(verdict({{"Orvanta/orvanta.exe", "MZ"}}), "更新包缺少Orvanta.exe。");
    EXPECT_EQ(verdict({{"Orvanta/bin/Orvanta.exe", "MZ"}}), "更新包缺少Orvanta.exe。");
    EXPECT_EQ(verdict({{"Orvanta//Orvanta.exe", "MZ"}}), "更新包缺少Orvanta.exe。");
    // make_zip writes a valid archive without entries here, so this is told apart from a file that
    // is no ZIP at all.
    EXPECT_EQ(verdict({}), "更新包为空。");

    testing::write_file(dir / "text.zip", "this is no zip archive at all");
    const std::string message = error_message([&] { UpdateService::_validate_archive(dir / "text.zip"); });
    // Only the beginning is compared, because details of the failure follow the colon. A file that
    // does not exist gets the same opening words.
    EXPECT_TRUE(message.starts_with("更新包不是可读取的ZIP压缩包：")) << message;
    EXPECT_TRUE(error_message([&] {
                    UpdateService::_validate_archive(dir / "absent.zip");
                }).starts_with("更新包不是可读取的ZIP压缩包："));
}

}  // namespace
}  // namespace orvanta

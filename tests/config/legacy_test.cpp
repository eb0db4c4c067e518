/*
 * Checks how settings and download history of the predecessor are taken over into the
 * application's own data folder. Each fixture test starts with no data of ours and an empty legacy
 * folder, puts files there and then runs the migration, directly or by constructing the default
 * SettingsStore. The results are read back through a store or from disk. Settings and history are
 * separate steps, each decided by whether its own target file exists, so the order in which a test
 * writes files and migrates matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/legacy.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

class LegacyTakeOver : public ::testing::Test {
  protected:
    // Our data folder is removed and not created again, because a missing target is what lets a
    // take-over step run. The legacy folder is created empty so that the tests can write into it
    // at once.
    void SetUp() override {
        fs::remove_all(paths().data_root);
        fs::remove_all(paths().legacy_data_root);
        fs::create_directories(paths().legacy_data_root);
    }
    fs::path legacy(const char* name) const { return paths().legacy_data_root / name; }
};

TEST(LegacyPaths, ComparedAsWindowsPaths) {
    // Letter case, the kind of slash and a trailing slash make no difference, and "." and ".." are
    // resolved: "C:\a\.\b\..\c" becomes "C:/a/c". A different drive does.
    EXPECT_TRUE(same_windows_path("C:\\Users\\Me\\Downloads\\B站", "c:/users/me/downloads/b站/"));
    EXPECT_TRUE(same_windows_path("C:\\a\\.\\b\\..\\c", "C:/a/c"));
    EXPECT_FALSE(same_windows_path("D:\\Users\\Me\\Downloads\\B站", "C:\\Users\\Me\\Downloads\\B站"));
}

TEST_F(LegacyTakeOver, DefaultFoldersAreRewrittenCustomOnesAndOtherMembersKept) {
    const std::string home = text::from_path(testing::home());
    // Still the default folder, but spelled with an upper-case home, a lower-case "downloads" and
    // a trailing slash; it is rewritten only if folders are compared as Windows paths. The
    // bilibili entry does the same for blanks around the path.
    const std::string legacy_youtube = text::ascii_upper(home) + "/downloads/Morvish视频下载解析/youtube/";
    Json old = Json::object();
    old["downloads"] = Json::object({{"bilibili", "  " + home + "/Downloads/Morvish视频下载解析/B站  "},
                                     {"youtube", legacy_youtube},
                                     {"douyin", "D:\\Videos\\抖音"}});
    old["youtube_proxy"] = "http://127.0.0.1:7890";
    old["bilibili_auth"] =
        Json::object({{"cookie", "SESSDATA=secret"}, {"user", Json::object({{"name", "u"}})}});
    // The legacy file must be on disk before the store below is constructed, since that is when it
    // is read.
    testing::write_file(legacy("settings.json"), old.dump(2));

    SettingsStore store;  // the default store takes over on construction
    const Json taken = store.load();
    const Json& downloads = taken["downloads"];
    EXPECT_EQ(downloads["bilibili"],
              text::from_path(testing::home() / "Downloads" / "Orvanta" / text::to_path("B站")));
    EXPECT_EQ(downloads["youtube"], text::from_path(testing::home() / "Downloads" / "Orvanta" / "YouTube"));
    EXPECT_EQ(downloads["douyin"], "D:\\Videos\\抖音");
    EXPECT_EQ(taken["youtube_proxy"], "http://127.0.0.1:7890");
    // The predecessor's plain cookie is protected as it comes over.
    EXPECT_FALSE(taken["bilibili_auth"].contains("cookie"));
    EXPECT_TRUE(taken["bilibili_auth"].contains("protected_cookie"));
    // The protected form must turn back into the same cookie, or the login would be lost in the
    // move.
    EXPECT_EQ(store.bili_auth()->cookie, "SESSDATA=secret");
    EXPECT_EQ(testing::read_file(legacy("settings.json")), old.dump(2));  // never changed

    // Ours exists now: a second run takes nothing over again.
    store.set_proxy("");
    // Clearing the proxy removed the member but left our settings file in place. A second
    // take-over would bring the old proxy back.
    migrate_legacy_data();
    EXPECT_FALSE(store.load().contains("youtube_proxy"));
}

TEST_F(LegacyTakeOver, ArraySettingsAreSkippedButHistoryIsCopiedWithItsTime) {
    // Valid JSON, but not an object, so no settings file is written. The history step must run all
    // the same.
    testing::write_file(legacy("settings.json"), "[1, 2]");
    testing::write_file(legacy("download-history.json"), "[{\"id\": \"x\"}]\r\n");
    // Two days back, so a copy stamped with the present time cannot pass. Subtracting whole hours
    // from a time read from the file keeps it at a precision the file system can store.
    const auto stamp = fs::last_write_time(legacy("download-history.json")) - std::chrono::hours(48);
    fs::last_write_time(legacy("download-history.json"), stamp);

    migrate_legacy_data();
    EXPECT_FALSE(fs::exists(paths().settings_file));
    // The "\r\n" at the end shows that the bytes are copied as they are, not parsed and written
    // anew.
    EXPECT_EQ(testing::read_file(paths().history_file), "[{\"id\": \"x\"}]\r\n");
    EXPECT_EQ(fs::last_write_time(paths().history_file), stamp);
    EXPECT_TRUE(fs::exists(legacy("download-history.json")));
}

TEST_F(LegacyTakeOver, EachStepRunsOnlyWhileItsTargetIsMissing) {
    testing::write_file(legacy("settings.json"), R"({"youtube_proxy": "http://old:1"})");
    testing::write_file(legacy("download-history.json"), "[]");
    testing::write_file(paths().history_file, "[\"ours\"]");
    // Our history exists and stays as it is, while the missing settings are still taken over in
    // the same call.
    migrate_legacy_data();
    EXPECT_EQ(testing::read_file(paths().history_file), "[\"ours\"]");
    EXPECT_EQ(SettingsStore(paths().settings_file).load()["youtube_proxy"], "http://old:1");

    // Deleting our settings makes the next start take the predecessor's over again.
    testing::write_file(paths().settings_file, R"({"youtube_proxy": "http://new:2"})");
    migrate_legacy_data();
    EXPECT_EQ(SettingsStore(paths().settings_file).load()["youtube_proxy"], "http://new:2");
    fs::remove(paths().settings_file);
    migrate_legacy_data();
    EXPECT_EQ(SettingsStore(paths().settings_file).load()["youtube_proxy"], "http://old:1");
}

TEST_F(LegacyTakeOver, InvalidLegacyJsonIsIgnored) {
    // The parse error must stay inside the migration, and no half-made settings file may remain,
    // since its existence would block a later take-over.
    testing::write_file(legacy("settings.json"), "{broken");
    EXPECT_NO_THROW(migrate_legacy_data());
    EXPECT_FALSE(fs::exists(paths().settings_file));
}

}  // namespace
}  // namespace orvanta

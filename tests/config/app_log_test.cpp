/*
 * Checks where the application keeps its data and tools, and how its log is written, rotated and
 * shared between threads. The path tests compare paths() and the platform's data folder with the
 * folders of the test environment. The log tests write through append_app_log and read the files
 * back from disk. They share one data folder, so the fixture empties it before each of them.
 * Environment variables belong to the whole process, so the fallback test has to put LOCALAPPDATA
 * back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "config/app_log.hpp"
#include "config/paths.hpp"
#include "platform/folders.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

class AppLog : public ::testing::Test {
  protected:
    // remove_all accepts a missing path, a folder or a plain file, so a test starts without a log
    // or a previous generation whatever the one before it left behind.
    void SetUp() override { fs::remove_all(paths().data_root); }
    fs::path previous() const { return paths().data_root / "app.previous.log"; }
};

TEST(AppPathsTest, DataFolderFollowsLocalAppDataAndToolsLiveInTheResourceRoot) {
    const AppPaths& p = paths();
    // The expected side is made canonical too; otherwise a temporary folder reached through a
    // symbolic link would differ in spelling while being the same place.
    EXPECT_EQ(p.data_root, fs::weakly_canonical(testing::local_app_data()) / "Orvanta");
    EXPECT_EQ(p.legacy_data_root.filename(), "MorvishVideoDownloader");
    EXPECT_EQ(p.settings_file, p.data_root / "settings.json");
    EXPECT_EQ(p.history_file, p.data_root / "download-history.json");
    EXPECT_EQ(p.log_file, p.data_root / "app.log");
    EXPECT_EQ(p.runtime_root, p.data_root / "runtime");
    EXPECT_EQ(p.update_root, p.data_root / "updates");
    EXPECT_EQ(p.root, fs::weakly_canonical(testing::resources()));
    EXPECT_EQ(p.ffmpeg, p.root / "tools" / platform::executable_name("ffmpeg"));
    EXPECT_EQ(default_download_dir("douyin"), testing::home() / "Downloads" / "Orvanta" / text::to_path("抖音"));
    EXPECT_EQ(default_download_dir("bilibili").filename(), text::to_path("B站"));
    EXPECT_THROW(default_download_dir("vimeo"), InputError);
}

TEST(AppPathsTest, LocalDataFolderFallsBackWhenLocalAppDataIsUnsetOrEmpty) {
    ORVANTA_SKIP_ON_WINDOWS("these are the XDG fallbacks; Windows' own is in win32_test.cpp");
    // An empty LOCALAPPDATA must count as unset. With XDG_DATA_HOME gone as well, the folder under
    // the home directory is the last resort; once XDG_DATA_HOME is set it wins, whether
    // LOCALAPPDATA is empty or missing.
    testing::set_env("LOCALAPPDATA", "");
    testing::unset_env("XDG_DATA_HOME");
    EXPECT_EQ(platform::local_data_folder(), testing::home() / ".local" / "share");
    testing::set_env("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(platform::local_data_folder(), fs::path("/xdg/data"));
    testing::unset_env("LOCALAPPDATA");
    EXPECT_EQ(platform::local_data_folder(), fs::path("/xdg/data"));
    testing::unset_env("XDG_DATA_HOME");
    // The checks above are EXPECT, not ASSERT: a failed one does not return early, so this
    // restoring step is still reached.
    testing::set_env("LOCALAPPDATA", testing::local_app_data().string());
}

TEST_F(AppLog, EntryHasTimestampAndMultiLineMessagesStayOneEntry) {
    append_app_log("first");
    append_app_log("line one\nline two\nline three");
    const auto lines = text::split(testing::read_file(paths().log_file), text::LINE_BREAK);
    ASSERT_EQ(lines.size(), 5u);  // four lines and the empty rest after the final break
    const Regex stamp("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} ");
    EXPECT_TRUE(stamp.match_at(lines[0]) && text::ends_with(lines[0], " first"));
    EXPECT_TRUE(stamp.match_at(lines[1]) && text::ends_with(lines[1], " line one"));
    // Continuation lines carry no timestamp, which is how a reader tells them from the start of a
    // new entry.
    EXPECT_EQ(lines[2], "line two");
    EXPECT_EQ(lines[3], "line three");
}

TEST_F(AppLog, RotatesOnlyPastExactlyTwoMebibytes) {
    fs::create_directories(paths().data_root);
    testing::write_file(previous(), "older generation");
    // A log of exactly the limit is still appended to: the size is judged before the entry is
    // written, so the file may end up larger than the limit, and the older generation stays
    // untouched.
    testing::write_file(paths().log_file, std::string(LOG_ROTATE_BYTES, 'x'));
    append_app_log("at the limit");
    EXPECT_GT(fs::file_size(paths().log_file), LOG_ROTATE_BYTES);
    EXPECT_EQ(testing::read_file(previous()), "older generation");

    // One byte more triggers the rotation. The full log replaces the older generation, so its size
    // is the limit plus one, and the new log holds just the fresh entry, well under 100 bytes.
    testing::write_file(paths().log_file, std::string(LOG_ROTATE_BYTES + 1, 'x'));
    append_app_log("after rotation");
    EXPECT_EQ(fs::file_size(previous()), LOG_ROTATE_BYTES + 1);
    EXPECT_TRUE(text::ends_with(testing::read_file(paths().log_file), std::string(" after rotation") + text::LINE_BREAK));
    EXPECT_LT(fs::file_size(paths().log_file), 100u);
}

TEST_F(AppLog, NeverFailsAndNeverInterleavesAcrossThreads) {
    // A file where the data folder should be: the entry is lost, the caller is not told.
    testing::write_file(paths().data_root, "not a folder");
    EXPECT_NO_THROW(append_app_log("lost"));
    // The plain file has to go before the second half, in which the logger creates the folder by
    // itself.
    fs::remove(paths().data_root);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // The thread number is captured by value, since the loop variable changes while the
            // threads run. Four threads with 50 entries of two lines make 400 lines, and the empty
            // rest after the last break makes 401.
            for (int i = 0; i < 50; ++i)
                append_app_log("thread " + std::to_string(t) + "\n" + std::string(200, 'a' + t));
        });
    for (auto& thread : threads) thread.join();
    const auto lines = text::split(testing::read_file(paths().log_file), text::LINE_BREAK);
    ASSERT_EQ(lines.size(), 401u);
    // Walks the lines in pairs and stops before the empty rest. The first line ends in the
    // thread's digit, so "thread 2" must be followed directly by 200 times 'c'; a line of another
    // thread in between would break the pair.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        const char tag = lines[i].back();
        EXPECT_EQ(lines[i + 1], std::string(200, 'a' + (tag - '0')));
    }
}

}  // namespace
}  // namespace orvanta

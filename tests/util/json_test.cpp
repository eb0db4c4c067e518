#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/test_env.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

TEST(JsonWriters, OneLineFormKeepsOrderNonAsciiAndFloatForms) {
    Json value = Json::object();
    value["title"] = "测试 \"视频\"\n";
    value["progress"] = 50.0;
    value["ratio"] = 0.1;
    value["size"] = 1234;
    value["none"] = nullptr;
    value["list"] = Json::array({1, "a", Json::object()});
    value["empty"] = Json::array();
    EXPECT_EQ(json::dump_line(value),
              "{\"title\": \"测试 \\\"视频\\\"\\n\", \"progress\": 50.0, \"ratio\": 0.1, \"size\": 1234, "
              "\"none\": null, \"list\": [1, \"a\", {}], \"empty\": []}");
}

TEST(JsonWriters, InvalidUtf8IsReplacedNotFatal) {
    Json value = Json::object();
    value["bad"] = std::string(
        "a\xFF"
        "b");
    EXPECT_EQ(json::dump_line(value),
              "{\"bad\": \"a\xEF\xBF\xBD"
              "b\"}");
}

TEST(JsonWriters, FileFormIndentsTwoBlanksWithoutFinalLineBreak) {
    Json value = Json::object();
    value["downloads"] = Json::object({{"youtube", "/x/抖音"}});
    value["list"] = Json::array();
    const std::string expected =
        "{\n  \"downloads\": {\n    \"youtube\": \"/x/抖音\"\n  },\n  \"list\": []\n}";
#ifdef _WIN32
    EXPECT_EQ(json::dump_file(value), text::replace_all(expected, "\n", "\r\n"));
#else
    EXPECT_EQ(json::dump_file(value), expected);
#endif
}

TEST(JsonWriters, FileWriteGoesThroughOwnTmpSiblingAndFailureKeepsOldFile) {
    const fs::path dir = testing::make_temp_dir("json");
    const fs::path target = dir / "settings.json";
    // Every writer has a temporary name of its own beside the target, so that two processes saving
    // at once never write into one file.
    const fs::path first = files::temporary_sibling(target);
    EXPECT_NE(first, files::temporary_sibling(target));
    EXPECT_EQ(first.parent_path(), dir);
    EXPECT_TRUE(text::starts_with(first.filename().string(), "settings."));
    EXPECT_EQ(first.extension(), ".tmp");

    json::write_file(target, Json::object({{"a", 1}}));
    EXPECT_EQ(testing::read_file(target), text::platform_line_breaks("{\n  \"a\": 1\n}"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

#ifndef _WIN32  // a full disk is simulated with a POSIX file size limit
    {
        // A full disk: the write fails before the target is touched and leaves no temporary file.
        testing::FileSizeLimit full(4);
        EXPECT_THROW(json::write_file(target, Json::object({{"a", 2}})), fs::filesystem_error);
    }
    EXPECT_EQ(testing::read_file(target), text::platform_line_breaks("{\n  \"a\": 1\n}"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
#endif
}

TEST(Files, OwnerOnlyFilesAreNeverReadableByOthers) {
    ORVANTA_SKIP_ON_WINDOWS("files there take the folder's access list, not a mode");
    const fs::path dir = testing::make_temp_dir("private");
    const fs::path target = dir / "secret.txt";
    // The mode is set when the file is created, not afterwards: a watcher that looks at every entry
    // while files are written never sees one that others could read.
    std::atomic<bool> stop{false};
    std::atomic<int> exposed{0};
    std::thread watcher([&] {
        while (!stop) {
            std::error_code ec;
            for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
                 it.increment(ec)) {
                const auto perms = fs::symlink_status(it->path(), ec).permissions();
                if (!ec && (perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
                    ++exposed;
            }
        }
    });
    for (int i = 0; i < 300; ++i) files::write_atomic(target, std::string(4096, 'x'), /*owner_only=*/true);
    stop = true;
    watcher.join();
    EXPECT_EQ(exposed.load(), 0);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Files, ReadingAFolderOrAMissingFileGivesNothing) {
    const fs::path dir = testing::make_temp_dir("reads");
    fs::create_directory(dir / "folder.json");
    EXPECT_FALSE(files::read(dir / "folder.json").has_value());
    EXPECT_FALSE(files::read(dir / "missing.json").has_value());
    testing::write_file(dir / "empty.json", "");
    EXPECT_EQ(files::read(dir / "empty.json"), std::string());
}

TEST(Files, DamagedFilesAreSetAsideOneCopyPerFile) {
    const fs::path dir = testing::make_temp_dir("damaged");
    const fs::path target = dir / "download-history.json";
    const auto copies = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        return names;
    };
    EXPECT_FALSE(files::set_aside_damaged(target).has_value());  // nothing there
    testing::write_file(target, "");
    EXPECT_FALSE(files::set_aside_damaged(target).has_value());  // nothing worth keeping
    EXPECT_TRUE(fs::exists(target));

    testing::write_file(target, "[{\"id\": \"trunc");
    const auto copy = files::set_aside_damaged(target);
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(text::starts_with(copy->filename().string(), "download-history.json.damaged-"));
    EXPECT_EQ(testing::read_file(*copy), "[{\"id\": \"trunc");
    EXPECT_FALSE(fs::exists(target));

    // A folder squatting on the name is moved aside the same way and replaces the older copy.
    fs::create_directories(target / "inner");
    const auto second = files::set_aside_damaged(target);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(fs::is_directory(*second));
    EXPECT_EQ(copies(), std::vector<std::string>{second->filename().string()});
}

TEST(JsonValues, NestingBeyondTheLimitIsAParseError) {
    const auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += open;
        text += "1";
        for (std::size_t i = 0; i < depth; ++i) text += close;
        return text;
    };
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {nested(json::MAX_DEPTH, "[", "]"), true},
        {nested(json::MAX_DEPTH + 1, "[", "]"), false},
        {nested(25000, "{\"notes\":", "}"), false},             // a hostile update manifest
        {"{\"s\": \"" + std::string(5000, '[') + "\"}", true},  // brackets inside a string
        {"[\"\\\"" + std::string(5000, '{') + "\"]", true},     // after an escaped quote
        {"[" + nested(json::MAX_DEPTH, "[", "]") + "]", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::parse(c.text).has_value(), c.accepted) << c.text.substr(0, 40);
        EXPECT_EQ(!json::too_deep_at(c.text).has_value(), c.accepted) << c.text.substr(0, 40);
    }
}

TEST(JsonValues, EmptinessFollowsTheProductRule) {
    const Json record =
        Json::parse(R"({"n":null,"f":false,"z":0,"zf":0.0,"s":"","l":[],"o":{},"t":true,"one":1,"x":"x"})");
    for (const char* key : {"n", "f", "z", "zf", "s", "l", "o", "missing"})
        EXPECT_TRUE(json::is_empty(record.contains(key) ? &record[key] : nullptr)) << key;
    for (const char* key : {"t", "one", "x"}) EXPECT_FALSE(json::is_empty(record[key])) << key;
    EXPECT_FALSE(json::parse("{").has_value());
    EXPECT_TRUE(json::parse(" [1] ")->is_array());
}

}  // namespace
}  // namespace orvanta

#include <gtest/gtest.h>

#include <filesystem>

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

TEST(JsonWriters, FileWriteGoesThroughTmpSiblingAndFailureKeepsOldFile) {
    const fs::path dir = testing::make_temp_dir("json");
    const fs::path target = dir / "settings.json";
    EXPECT_EQ(files::temporary_sibling(target), dir / "settings.tmp");
    json::write_file(target, Json::object({{"a", 1}}));
    EXPECT_EQ(testing::read_file(target), "{\n  \"a\": 1\n}");
    EXPECT_FALSE(fs::exists(dir / "settings.tmp"));

    // A folder squatting on the temporary name makes the write fail before the target is touched.
    fs::create_directory(dir / "settings.tmp");
    EXPECT_THROW(json::write_file(target, Json::object({{"a", 2}})), fs::filesystem_error);
    EXPECT_EQ(testing::read_file(target), "{\n  \"a\": 1\n}");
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

#include <gtest/gtest.h>

#include "config/filenames.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

TEST(SanitizeFilename, CleansTitlesIntoSafeWindowsNames) {
    struct Case {
        std::string value;
        std::string fallback;
        std::string expected;
    };
    const std::string chinese200 = [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "视";
        return s;
    }();
    const Case cases[] = {
        {"con.mp4", "video", "_con.mp4"},
        {"Lpt3", "video", "_Lpt3"},
        {"nul", "video", "_nul"},
        {"COM10", "video", "COM10"},
        {"CONSOLE", "video", "CONSOLE"},
        {"a<b>:c", "video", "a_b__c"},
        {"x\"/\\|?*y", "video", "x______y"},
        {std::string("tab\there\x01", 9), "video", "tab_here_"},
        {"  Title with dots... . ", "video", "Title with dots"},
        {"\u3000全角空白\u3000", "video", "全角空白"},
        {"...", "video", "video"},
        {"", "视频", "视频"},
        {chinese200, "video", text::first_chars(chinese200, 180)},
        // The cut comes last: a blank at position 180 stays.
        {std::string(179, 'a') + " b", "video", std::string(179, 'a') + " "},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_filename(c.value, c.fallback), c.expected) << c.value;
    EXPECT_EQ(sanitize_filename(""), "video");
}

TEST(OutputFileName, FitsTheFileSystemsLimitWithRoomForANumber) {
    const auto repeat = [](std::string_view piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    struct Case {
        std::string title;
        std::string quality;
        NameUnits units;
        std::string expected;
    };
    const Case cases[] = {
        {"短标题", "1080P 高清", NameUnits::Utf8Bytes, "短标题-1080P 高清.mp4"},
        // 85 Chinese characters are 255 bytes: the title gives way for "-1080P.mp4" and " (9999)".
        {repeat("视", 85), "1080P", NameUnits::Utf8Bytes, repeat("视", 79) + "-1080P.mp4"},
        // NTFS counts UTF-16 units: the same title fits there whole.
        {repeat("视", 85), "1080P", NameUnits::Utf16Units, repeat("视", 85) + "-1080P.mp4"},
        // A character outside the basic plane is two units there, and is never split.
        {repeat("😀", 130), "1080P", NameUnits::Utf16Units, repeat("😀", 119) + "-1080P.mp4"},
        {repeat("a", 300), "1080P", NameUnits::Utf8Bytes, repeat("a", 238) + "-1080P.mp4"},
        // Only an absurd quality is cut, and the title keeps a readable start.
        {repeat("a", 300), repeat("质", 180), NameUnits::Utf8Bytes,
         repeat("a", 24) + "-" + repeat("质", 73) + ".mp4"},
    };
    for (const Case& c : cases) {
        const std::string name = output_file_name(c.title, c.quality, ".mp4", c.units);
        EXPECT_EQ(name, c.expected) << c.title.substr(0, 12);
        EXPECT_LE(name_length(name, c.units) + NAME_CLASH_ROOM.size(), MAX_NAME_UNITS);
        EXPECT_TRUE(text::is_strict_utf8(name));
    }
}

}  // namespace
}  // namespace orvanta

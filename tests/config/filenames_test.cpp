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

}  // namespace
}  // namespace orvanta

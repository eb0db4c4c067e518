#include "util/translate.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {

TEST(Translate, FillsMarkersOnceAndKeepsTheSourceWithoutATranslation) {
    struct Case {
        const char* pattern;
        std::string expected;
    };
    const Case cases[] = {
        {"已保存到 %1", "已保存到 a%2b"},          // a value's own marker is not read again
        {"%2 / %1", "x / a%2b"},                     // order follows the numbers
        {"%1%", "a%2b%"},                            // a lone percent stays
        {"第 %3 个", "第 %3 个"},                    // a marker without a value stays
        {"100%1", "100a%2b"},
    };
    for (const Case& c : cases) EXPECT_EQ(text::arg(c.pattern, "a%2b", "x"), c.expected) << c.pattern;

    EXPECT_EQ(text::translate("Test", "共 %n 个视频", nullptr, 3), "共 3 个视频");
    text::install_translator([](const char* context, const char* source, const char*, int n) -> std::string {
        if (std::string(context) == "Test" && std::string(source) == "共 %n 个视频") return n == 1 ? "%n video" : "%n videos";
        return {};  // untranslated: the source is used
    });
    EXPECT_EQ(text::translate("Test", "共 %n 个视频", nullptr, 1), "1 video");
    EXPECT_EQ(text::translate("Test", "共 %n 个视频", nullptr, 12), "12 videos");
    EXPECT_EQ(text::translate("Test", "未翻译"), "未翻译");
    text::install_translator(nullptr);
    EXPECT_EQ(text::translate("Test", "共 %n 个视频", nullptr, 1), "共 1 个视频");
}

}  // namespace orvanta

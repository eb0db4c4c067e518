// Batch extraction: line breaks, addresses and their trailing punctuation, Bilibili ids, whole-line
// fallback, duplicates by recognised address, the item limit, and the host rules behind them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch.hpp"
#include "engines/input.hpp"
#include "support/test_env.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

using Inputs = std::vector<std::string>;

struct Case {
    const char* platform;
    std::string text;
    Inputs expected;
};

Inputs extract(const char* platform, const std::string& text, std::size_t limit = MAX_BATCH_ITEMS) {
    return extract_batch_inputs(platform, text, limit);
}

TEST(BatchExtraction, BilibiliLines) {
    const Case cases[] = {
        // The same video as a bare id and as its address is one input, in the form seen first.
        {"bilibili", "BV1xx411c7mD\nhttps://www.bilibili.com/video/BV1xx411c7mD/?p=1", {"BV1xx411c7mD"}},
        {"bilibili",
         "https://www.bilibili.com/video/BV1xx411c7mD/，\nBV1xx411c7mD",
         {"https://www.bilibili.com/video/BV1xx411c7mD/"}},
        // Recognition keeps the typed letter case; the duplicate key folds it.
        {"bilibili",
         "BV1xx411c7mD\nbv1XX411C7MD\nAV170001\nhttps://b23.tv/av170001",
         {"BV1xx411c7mD", "AV170001"}},
        // Only the Bilibili address of a mixed line counts in Bilibili mode; the ids after it are ignored.
        {"bilibili",
         "https://youtu.be/abc https://www.bilibili.com/video/BV1xx411c7mD BV1yy411c7mE",
         {"https://www.bilibili.com/video/BV1xx411c7mD"}},
        // Without an address: every BV id (even glued to text) and every free-standing av number.
        {"bilibili", "看看BV1xx411c7mD和 av170001 这两个", {"BV1xx411c7mD", "av170001"}},
        {"bilibili", "xav12", {"xav12"}},
        {"bilibili", "xav12 av34", {"av34"}},
        {"bilibili", "BV1xx411c7m", {"BV1xx411c7m"}},  // nine characters: no id, the line itself
        // Host rules: the site and its sub-domains count, look-alikes do not.
        {"bilibili",
         "https://m.bilibili.com/video/av1 https://bilibili.com.evil/video/av2 https://notbilibili.com/av3",
         {"https://m.bilibili.com/video/av1"}},
        // Parts of one video are separate inputs; the same part twice, or part 1 and no part, is one.
        {"bilibili",
         "https://www.bilibili.com/video/BV1xx411c7mD?p=2\n"
         "https://www.bilibili.com/video/BV1xx411c7mD/?p=3&t=5\n"
         "https://m.bilibili.com/video/BV1xx411c7mD?p=02\n"
         "https://www.bilibili.com/video/BV1xx411c7mD?p=1\n"
         "BV1xx411c7mD",
         {"https://www.bilibili.com/video/BV1xx411c7mD?p=2",
          "https://www.bilibili.com/video/BV1xx411c7mD/?p=3&t=5",
          "https://www.bilibili.com/video/BV1xx411c7mD?p=1"}},
        {"bilibili", "share https://example.com/x", {"share https://example.com/x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(extract(c.platform, c.text), c.expected) << c.text;
}

TEST(BatchExtraction, AddressesEndAtPunctuationBracketsAndQuotes) {
    const Case cases[] = {
        {"bilibili",
         "【标题】（https://www.bilibili.com/video/BV1xx411c7mD）。",
         {"https://www.bilibili.com/video/BV1xx411c7mD"}},
        {"bilibili", "【https://b23.tv/AbCdEf1】", {"https://b23.tv/AbCdEf1"}},
        {"youtube",
         "<https://youtu.be/aaa> \"https://youtu.be/bbb\" 'https://youtu.be/ccc'",
         {"https://youtu.be/aaa", "https://youtu.be/bbb", "https://youtu.be/ccc"}},
        // Every one of the sixteen characters, in any order and any number.
        {"youtube", "https://youtu.be/ddd，。；、,;!！?？)]}】）", {"https://youtu.be/ddd"}},
        {"youtube", "HTTPS://WWW.YOUTUBE.COM/watch?v=eee!", {"HTTPS://WWW.YOUTUBE.COM/watch?v=eee"}},
        // Characters outside the set stay, the query of a link too.
        {"youtube",
         "https://www.youtube.com/watch?v=fff&t=1s.",
         {"https://www.youtube.com/watch?v=fff&t=1s."}},
        {"douyin",
         "7.41 复制打开抖音，看看【作品】 https://v.douyin.com/iRNBho6/ abc@def.com 02/14",
         {"https://v.douyin.com/iRNBho6/"}},
        {"douyin",
         "https://www.iesdouyin.com/share/video/73/。 https://v.douyin.com/x/",
         {"https://www.iesdouyin.com/share/video/73/", "https://v.douyin.com/x/"}},
    };
    for (const Case& c : cases) EXPECT_EQ(extract(c.platform, c.text), c.expected) << c.text;
}

// A share text gives one address whether it is parsed alone or pasted into a batch: the same link wins
// over numbers in its title, and the link ends at the same place.
TEST(BatchExtraction, AgreesWithSingleInputRecognition) {
    const std::pair<const char*, std::string> texts[] = {
        {"bilibili", "【4K AV1 画质测试-哔哩哔哩】 https://b23.tv/AbCdEf1"},
        {"bilibili", "【Obviously1080P60帧-哔哩哔哩】 https://b23.tv/AbCdEf1。"},
        {"bilibili", "https://example.com/x https://www.bilibili.com/video/BV1xx411c7mD?p=3）"},
        {"bilibili", "【4K AV1 画质测试】"},
        {"youtube", "看看这个视频：https://youtu.be/abc。太好笑了"},
        {"youtube", "视频（https://youtu.be/abc）"},
        {"youtube", "https://www.youtube.com/watch?v=abc%20def"},
        {"douyin", "7.41 复制打开抖音，看看【作品】https://v.douyin.com/iRNBho6/复制此链接"},
    };
    for (const auto& [platform, text] : texts) {
        const Inputs inputs = extract(platform, text);
        ASSERT_EQ(inputs.size(), 1u) << text;
        EXPECT_EQ(_normalize_video_input(platform, inputs[0]), _normalize_video_input(platform, text))
            << text;
    }
    EXPECT_EQ(extract("youtube", "看看这个视频：https://youtu.be/abc。太好笑了"),
              Inputs{"https://youtu.be/abc"});
}

TEST(BatchExtraction, LinesAndDuplicates) {
    const Case cases[] = {
        // Every kind of line break separates inputs; CR LF is one break, blank lines are skipped.
        {"youtube",
         "a\r\nb\rc\vd\fe\x1c"
         "f\x1dg\x1eh\u0085i\u2028j\u2029k\n\n \t\n\u3000l",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}},
        // A line without a relevant address is one input, whole and trimmed.
        {"youtube", "  see https://vimeo.com/1 now  ", {"see https://vimeo.com/1 now"}},
        {"douyin", "复制打开抖音", {"复制打开抖音"}},
        // Duplicates by recognised address: youtube links are compared whole, in any letter case.
        {"youtube",
         "https://youtu.be/Abc\nhttps://YOUTU.BE/aBC。\nhttps://youtu.be/Abd",
         {"https://youtu.be/Abc", "https://youtu.be/Abd"}},
        // Inputs that are not recognised are compared by their own text, with full case folding.
        {"youtube", "Straße\nSTRASSE\nstrasse", {"Straße"}},
        {"douyin", "ΣΊΣΥΦΟΣ\nσίσυφος", {"ΣΊΣΥΦΟΣ"}},
    };
    for (const Case& c : cases) EXPECT_EQ(extract(c.platform, c.text), c.expected) << c.text;
}

TEST(BatchExtraction, Failures) {
    struct Failure {
        const char* platform;
        std::string text;
        std::string message;
    };
    const Failure cases[] = {
        {"vimeo", "https://vimeo.com/1", "不支持的视频平台。"},
        {"", "BV1xx411c7mD", "不支持的视频平台。"},
        {"bilibili", "", "请先粘贴需要批量处理的视频链接。"},
        {"youtube", " \r\n\t\u3000\u2028 ", "请先粘贴需要批量处理的视频链接。"},
    };
    for (const Failure& c : cases)
        EXPECT_EQ(testing::error_message([&] { extract(c.platform, c.text); }), c.message) << c.text;
}

TEST(BatchExtraction, LimitCountsDistinctInputs) {
    const auto links = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "https://youtu.be/video" + std::to_string(i) + "\n";
        return text;
    };
    EXPECT_EQ(testing::error_message([&] { extract("youtube", links(51)); }),
              "单次最多处理 50 个视频；当前识别到 51 个。");
    EXPECT_EQ(extract("youtube", links(50)).size(), 50u);

    // 60 lines, ten of them repeating earlier videos in another letter case.
    std::string repeated = links(50);
    for (int i = 0; i < 10; ++i) repeated += "https://YOUTU.BE/video" + std::to_string(i * 3) + "。\n";
    const Inputs inputs = extract("youtube", repeated);
    ASSERT_EQ(inputs.size(), 50u);
    EXPECT_EQ(inputs.front(), "https://youtu.be/video0");
    EXPECT_EQ(inputs.back(), "https://youtu.be/video49");

    EXPECT_EQ(testing::error_message([&] { extract("bilibili", "av1 av2 av3 av1", 2); }),
              "单次最多处理 2 个视频；当前识别到 3 个。");
    EXPECT_EQ(extract("bilibili", "av1 av2 av1", 2), (Inputs{"av1", "av2"}));
}

TEST(BatchExtraction, PlatformUrlHostRules) {
    struct HostCase {
        const char* platform;
        const char* value;
        bool relevant;
    };
    const HostCase cases[] = {
        {"bilibili", "https://b23.tv/AbC", true},
        {"bilibili", "https://www.bilibili.com/video/av1", true},
        {"bilibili", "http://BILIBILI.COM:8080/x", true},
        {"bilibili", "https://bilibili.com/x", true},
        {"bilibili", "https://notbilibili.com/x", false},  // whole labels only
        {"bilibili", "https://bilibili.com.evil/x", false},
        {"bilibili", "https://www.b23.tv/x", false},
        {"bilibili", "https://[www.bilibili.com/x", false},  // host cannot be read
        {"youtube", "https://youtu.be/x", true},
        {"youtube", "https://youtube.com/x", true},
        {"youtube", "https://www.youtube.com/x", true},
        {"youtube", "https://m.youtube.com/x", true},
        {"youtube", "https://MUSIC.youtube.com:443/x", true},
        {"youtube", "https://gaming.youtube.com/x", false},
        {"youtube", "https://youtube.com.evil/x", false},
        {"youtube", "www.youtube.com/watch?v=x", false},  // no scheme, so no host
        {"douyin", "https://v.douyin.com/x/", true},
        {"douyin", "https://www.iesdouyin.com/share/video/1", true},
        {"douyin", "https://douyin.com/x", true},
        {"douyin", "https://iesdouyin.com/x", true},
        {"douyin", "https://douyin.com.example.org/x", false},  // whole labels only
        {"douyin", "https://notdouyin.com/x", false},
        {"douyin", "https://www.douy\u0130n.com/x", false},  // no Unicode look-alikes
        {"douyin", "https://example.org/douyin.com/x", false},
        {"vimeo", "https://www.bilibili.com/video/av1", false},
    };
    for (const HostCase& c : cases) EXPECT_EQ(_platform_url(c.platform, c.value), c.relevant) << c.value;
}

// The batch dialog says how many repeats it merged, and points a link of another platform to its tab.
TEST(BatchExtraction, MergedRepeatsAndOtherPlatforms) {
    const BatchExtraction found = extract_batch(
        "bilibili",
        "BV1xx411c7mD\nbv1XX411C7MD\nhttps://www.bilibili.com/video/BV1xx411c7mD\nav170001\nav170001");
    EXPECT_EQ(found.inputs, (Inputs{"BV1xx411c7mD", "av170001"}));
    EXPECT_EQ(found.merged, 3u);
    EXPECT_EQ(extract_batch("youtube", "https://youtu.be/a").merged, 0u);

    const struct {
        const char* platform;
        const char* input;
        const char* other;
    } cases[] = {
        {"bilibili", "https://v.douyin.com/iRNBho6/", "douyin"},
        {"bilibili", "7.41 复制打开抖音 https://v.douyin.com/iRNBho6/ 看看", "douyin"},
        {"douyin", "https://www.bilibili.com/video/BV1xx411c7mD", "bilibili"},
        {"youtube", "BV1xx411c7mD", "bilibili"},
        {"bilibili", "https://youtu.be/abc", "youtube"},
        {"bilibili", "https://b23.tv/AbCdEf1", ""},  // its own
        {"youtube", "just words", ""},               // nobody's
    };
    for (const auto& c : cases) EXPECT_EQ(other_platform_of(c.platform, c.input), c.other) << c.input;
}

}  // namespace
}  // namespace orvanta

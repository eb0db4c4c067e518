#include <gtest/gtest.h>

#include "engines/input.hpp"
#include "util/errors.hpp"

namespace orvanta {
namespace {

struct Case {
    const char* platform;
    std::string raw;
    std::string expected;  // the address, or the error message
};

std::string outcome(const Case& c) {
    try {
        return _normalize_video_input(c.platform, c.raw);
    } catch (const InputError& error) {
        return error.what();
    }
}

TEST(VideoInput, Bilibili) {
    const Case cases[] = {
        {"bilibili", "BV1xx411c7mD", "https://www.bilibili.com/video/BV1xx411c7mD"},
        {"bilibili", "看看 bv1xx411c7md 这个", "https://www.bilibili.com/video/bv1xx411c7md"},
        {"bilibili", "https://www.bilibili.com/video/BV1xx411c7mD/?p=2&t=3#x",
         "https://www.bilibili.com/video/BV1xx411c7mD"},
        {"bilibili", "BV1xx411c7m",
         "没有识别到 B站视频链接、BV 号或 av 号。"},  // nine characters: no BV number
        {"bilibili", "av170001", "https://www.bilibili.com/video/av170001"},
        {"bilibili", "https://www.bilibili.com/video/AV170001", "https://www.bilibili.com/video/av170001"},
        {"bilibili", "xav12", "没有识别到 B站视频链接、BV 号或 av 号。"},
        {"bilibili", "【标题】 https://b23.tv/AbCdEf1。", "https://b23.tv/AbCdEf1"},
        {"bilibili", "see https://example.com/x then https://www.bilibili.com/video/x",
         "https://example.com/x"},
        {"bilibili", "https://m.bilibili.com/video/x)，", "https://m.bilibili.com/video/x"},
        {"bilibili", "   ", "请粘贴视频链接。"},
        {"bilibili", " %20 ", "没有识别到 B站视频链接、BV 号或 av 号。"},  // decoded after trimming
        {"bilibili", "https://bilibili.com.evil/x", "没有识别到 B站视频链接、BV 号或 av 号。"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c), c.expected) << c.raw;
}

TEST(VideoInput, YouTube) {
    const Case cases[] = {
        {"youtube", "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
         "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
        {"youtube", "https%3A%2F%2Fyoutu.be%2FdQw4w9WgXcQ", "https://youtu.be/dQw4w9WgXcQ"},
        {"youtube", "look (https://m.youtube.com/watch?v=A1)，", "https://m.youtube.com/watch?v=A1"},
        {"youtube", "https://YouTube.com:443/shorts/Ab", "https://YouTube.com:443/shorts/Ab"},
        {"youtube", "https://music.youtube.com/watch?v=x;", "https://music.youtube.com/watch?v=x"},
        {"youtube", "www.youtube.com/watch?v=x", "没有识别到 YouTube 视频链接。"},
        {"youtube", "https://youtube.com.evil.org/watch", "没有识别到 YouTube 视频链接。"},
        {"youtube", "just words", "没有识别到 YouTube 视频链接。"},
        {"youtube", "%E4%B8%AD%FF", "没有识别到 YouTube 视频链接。"},  // invalid UTF-8 is replaced, not fatal
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c), c.expected) << c.raw;
}

TEST(VideoInput, DouyinAndOtherPlatforms) {
    const Case cases[] = {
        {"douyin", "7.41 复制打开抖音，看看【作品】 https://v.douyin.com/iRNBho6/ abc@def.com 02/14",
         "https://v.douyin.com/iRNBho6/"},
        {"douyin", "https://www.iesdouyin.com/share/video/7300000000000000000/。",
         "https://www.iesdouyin.com/share/video/7300000000000000000/"},
        {"douyin", "看看 https://example.com/v/1", "请输入抖音视频链接或整段分享文案。"},
        {"douyin", "复制打开抖音", "没有识别到抖音分享链接。"},
        {"vimeo", "https://vimeo.com/1", "不支持的视频平台。"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c), c.expected) << c.raw;
}

}  // namespace
}  // namespace orvanta

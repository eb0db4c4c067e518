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
        {"bilibili", "https://www.bilibili.com/video/BV1xx411c7mD/?t=3#x",
         "https://www.bilibili.com/video/BV1xx411c7mD"},
        {"bilibili", "BV1xx411c7m",
         "没有识别到 B站视频链接、BV 号或 av 号。"},  // nine characters: no BV number
        {"bilibili", "av170001", "https://www.bilibili.com/video/av170001"},
        {"bilibili", "https://www.bilibili.com/video/AV170001", "https://www.bilibili.com/video/av170001"},
        {"bilibili", "xav12", "没有识别到 B站视频链接、BV 号或 av 号。"},
        {"bilibili", "【标题】 https://b23.tv/AbCdEf1。", "https://b23.tv/AbCdEf1"},
        {"bilibili", "see https://example.com/x then https://www.bilibili.com/video/x",
         "https://www.bilibili.com/video/x"},  // the first link on Bilibili's hosts
        {"bilibili", "https://m.bilibili.com/video/x)，", "https://m.bilibili.com/video/x"},
        {"bilibili", "   ", "请粘贴视频链接。"},
        {"bilibili", " %20 ", "没有识别到 B站视频链接、BV 号或 av 号。"},  // decoded after trimming
        {"bilibili", "https://bilibili.com.evil/x", "没有识别到 B站视频链接、BV 号或 av 号。"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c), c.expected) << c.raw;
}

// Share titles hold words that read as video numbers; a link on Bilibili's hosts wins over them, and
// only a text without such a link is searched for a BV or av number.
TEST(VideoInput, BilibiliLinkWinsOverNumbersInTheTitle) {
    const Case cases[] = {
        {"bilibili", "【4K AV1 画质测试-哔哩哔哩】 https://b23.tv/AbCdEf1", "https://b23.tv/AbCdEf1"},
        {"bilibili", "【Obviously1080P60帧-哔哩哔哩】 https://b23.tv/AbCdEf1。", "https://b23.tv/AbCdEf1"},
        {"bilibili", "【BV1yy411c7mE 合集】 https://www.bilibili.com/video/BV1xx411c7mD",
         "https://www.bilibili.com/video/BV1xx411c7mD"},
        {"bilibili", "av12 https://m.bilibili.com/video/av170001", "https://www.bilibili.com/video/av170001"},
        // A link elsewhere is no Bilibili link: the number in the text still counts.
        {"bilibili", "【4K AV1 画质测试】 https://example.com/x", "https://www.bilibili.com/video/av1"},
        {"bilibili", "【Obviously1080P60帧】", "没有识别到 B站视频链接、BV 号或 av 号。"},
        // Host names match whole labels only; look-alikes are foreign.
        {"bilibili", "https://notbilibili.com/video/x", "没有识别到 B站视频链接、BV 号或 av 号。"},
        {"bilibili", "https://www.b\u0130l\u0130b\u0130l\u0130.com/video/x",
         "没有识别到 B站视频链接、BV 号或 av 号。"},
        {"bilibili", "https://www.b23.tv/x", "没有识别到 B站视频链接、BV 号或 av 号。"},
        {"bilibili", "https://BILIBILI.COM/video/x", "https://BILIBILI.COM/video/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c), c.expected) << c.raw;
}

// A BV number has the shape Bilibili gives them ("BV1" and nine base-58 characters) and stands on its
// own: none is read out of a longer word, a random string or a number one character too long.
TEST(VideoInput, BvNumbersHaveTheRealShapeAndStandAlone) {
    const std::string none = "没有识别到 B站视频链接、BV 号或 av 号。";
    const Case cases[] = {
        {"bilibili", "BV1xx411c7mD", "https://www.bilibili.com/video/BV1xx411c7mD"},
        {"bilibili", "看看BV1xx411c7mD这个", "https://www.bilibili.com/video/BV1xx411c7mD"},
        {"bilibili", "(BV1xK4y1C7aT)", "https://www.bilibili.com/video/BV1xK4y1C7aT"},
        {"bilibili", "xBV1xx411c7mD", none},                           // glued to a word
        {"bilibili", "BV1xx411c7mDx", none},                           // ten characters after "BV1"
        {"bilibili", "BV2xx411c7mD", none},                            // not "BV1"
        {"bilibili", "BV1xx411c7m0", none},                            // 0 is no base-58 character
        {"bilibili", "BV1xx411c7mO BV1xx411c7mI BV1xx411c7ml", none},  // nor O, I and l
        {"bilibili", "kJ3BVQ2mBV1aB3dE5fG7hZpq0wXc9", none},           // random characters
        {"bilibili", "BV1aB3dE5fG7h", none},                           // random, one character too long
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c), c.expected) << c.raw;
    // A random text of 2,000 letters and digits holds no BV number, however many "BV1" it contains.
    std::string noise;
    unsigned state = 12345;
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 2000; ++i) {
        state = state * 1103515245 + 12345;
        noise +=
            (i % 97 == 0) ? std::string("BV1") : std::string(1, alphabet[(state >> 16) % alphabet.size()]);
    }
    EXPECT_EQ(outcome({"bilibili", noise, ""}), none);
}

// The part of a multi-part video survives recognition; part 1 is what no part number selects anyway.
TEST(VideoInput, BilibiliPartNumberIsKept) {
    const Case cases[] = {
        {"bilibili", "https://www.bilibili.com/video/BV1xx411c7mD?p=3",
         "https://www.bilibili.com/video/BV1xx411c7mD?p=3"},
        {"bilibili", "【P3】 https://www.bilibili.com/video/BV1xx411c7mD/?spm_id_from=333&p=3&t=12#reply",
         "https://www.bilibili.com/video/BV1xx411c7mD?p=3"},
        {"bilibili", "https://m.bilibili.com/video/av170001?p=%2B02",
         "https://www.bilibili.com/video/av170001?p=2"},
        {"bilibili", "https://www.bilibili.com/video/BV1xx411c7mD?p=1",
         "https://www.bilibili.com/video/BV1xx411c7mD"},
        {"bilibili", "https://www.bilibili.com/video/BV1xx411c7mD?p=0",
         "https://www.bilibili.com/video/BV1xx411c7mD"},
        {"bilibili", "https://www.bilibili.com/video/BV1xx411c7mD?p=x&p=4",
         "https://www.bilibili.com/video/BV1xx411c7mD"},  // the first "p" decides, as in the parser
        {"bilibili", "https://www.bilibili.com/video/BV1xx411c7mD?page=3",
         "https://www.bilibili.com/video/BV1xx411c7mD"},
        // Links without a number reach the parser whole, their query included.
        {"bilibili", "https://b23.tv/AbCdEf1?p=3", "https://b23.tv/AbCdEf1?p=3"},
        {"bilibili", "BV1xx411c7mD p=3", "https://www.bilibili.com/video/BV1xx411c7mD"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c), c.expected) << c.raw;
}

// A link ends at white space, a bracket or quote, or the first CJK character or full-width mark, and
// loses trailing punctuation; its own percent-encoding stays as typed.
TEST(VideoInput, LinksEndWhereTheShareTextGoesOn) {
    const Case cases[] = {
        {"youtube", "看看这个视频：https://youtu.be/abc。太好笑了", "https://youtu.be/abc"},
        {"youtube", "视频（https://youtu.be/abc）", "https://youtu.be/abc"},
        {"youtube", "https://youtu.be/abc太好笑了", "https://youtu.be/abc"},
        {"youtube", "“https://youtu.be/abc”…", "https://youtu.be/abc"},
        {"youtube", "<https://youtu.be/abc>", "https://youtu.be/abc"},
        {"youtube", "'https://youtu.be/abc'", "https://youtu.be/abc"},
        {"youtube", "https://youtu.be/abc！！", "https://youtu.be/abc"},
        {"youtube", "https://youtu.be/abc?】", "https://youtu.be/abc"},
        {"youtube", "https://youtu.be/abc｜推荐", "https://youtu.be/abc"},
        {"youtube", "https://www.youtube.com/watch?v=abc%20def", "https://www.youtube.com/watch?v=abc%20def"},
        {"youtube", "看看 https://www.youtube.com/watch?v=a%2Bb&list=x%26y。",
         "https://www.youtube.com/watch?v=a%2Bb&list=x%26y"},
        // A share text that arrived percent-encoded as a whole is decoded to find its link.
        {"youtube", "%E7%9C%8B%E7%9C%8B%20https%3A%2F%2Fyoutu.be%2Fabc%E3%80%82%E5%A5%BD",
         "https://youtu.be/abc"},
        // The first link of the platform counts, wherever it stands.
        {"youtube", "https://example.com/a https://youtu.be/abc", "https://youtu.be/abc"},
        {"douyin", "https://example.com/a，https://v.douyin.com/iRNBho6/复制此链接",
         "https://v.douyin.com/iRNBho6/"},
        {"bilibili", "https://b23.tv/AbCdEf1】【标题", "https://b23.tv/AbCdEf1"},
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
        {"youtube", "https://notyoutube.com/watch", "没有识别到 YouTube 视频链接。"},
        {"youtube", "https://[youtu.be/x", "没有识别到 YouTube 视频链接。"},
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
        {"douyin", "看看 https://douyin.com.evil.example/share/video/1 复制打开",
         "请输入抖音视频链接或整段分享文案。"},
        {"douyin", "https://notdouyin.com/share/video/1", "请输入抖音视频链接或整段分享文案。"},
        {"douyin", "https://www.iesdouyin.com.evil/share/video/1", "请输入抖音视频链接或整段分享文案。"},
        {"douyin", "https://evil.example/?next=https%3A%2F%2Fv.douyin.com%2Fx",
         "请输入抖音视频链接或整段分享文案。"},
        {"douyin", "https://douyin.com/video/1", "https://douyin.com/video/1"},
        {"douyin", "https://WWW.IESDOUYIN.COM/share/video/1", "https://WWW.IESDOUYIN.COM/share/video/1"},
        {"douyin", "复制打开抖音", "没有识别到抖音分享链接。"},
        {"vimeo", "https://vimeo.com/1", "不支持的视频平台。"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c), c.expected) << c.raw;
}

}  // namespace
}  // namespace orvanta

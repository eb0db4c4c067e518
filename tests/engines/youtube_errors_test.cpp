/*
 * Checks how a failed YouTube download is explained to the user. youtube_fix_sentence picks a
 * remedy from what the tool printed, a login or an updated downloader, and returns an empty string
 * when neither would help. youtube_readable puts that sentence in front of the tool's output and
 * shortens the whole to a limit, or uses the general wording when there is no such sentence.
 */
#include <gtest/gtest.h>

#include "engines/youtube_errors.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

// The downloader's own lines, as current and older yt-dlp versions print them.
TEST(YouTubeFixes, EachFailureNamesItsFixWithAndWithoutALogin) {
    struct Case {
        const char* output;
        const char* fix;              // what the sentence must name
        bool mentions_expiry_logged;  // with a saved login the sentence says it may have expired
    };
    // The first output spells "you’re" with a typographic apostrophe, the job test below with a
    // plain one: both have to be recognised.
    const Case cases[] = {
        {"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you’re not a bot. Use --cookies-from-browser or "
         "--cookies for the authentication.",
         "YouTube 登录", true},
        {"ERROR: [youtube] x: Sign in to confirm your age. This video may be inappropriate for some users.",
         "YouTube 登录", true},
        {"ERROR: [youtube] x: Join this channel to get access to members-only content like this video",
         "YouTube 登录", true},
        {"ERROR: [youtube] x: Failed to extract any player response; please report this issue on "
         "https://github.com/yt-dlp/yt-dlp/issues",
         "更新下载组件", false},
        {"WARNING: [youtube] x: nsig extraction failed: Some formats may be missing", "更新下载组件", false},
        {"ERROR: Unsupported URL: https://www.youtube.com/shorts/abc", "更新下载组件", false},
        {"ERROR: [youtube] x: Unable to extract yt initial data", "更新下载组件", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string without = youtube_fix_sentence(c.output, false);
        const std::string with = youtube_fix_sentence(c.output, true);
        EXPECT_TRUE(text::contains(without, c.fix)) << without;
        EXPECT_TRUE(text::contains(with, c.fix)) << with;
        // Only the advice to log in changes with a saved login: it then has to say 过期 (expired).
        // The advice to update must not.
        EXPECT_EQ(text::contains(with, "过期"), c.mentions_expiry_logged) << with;
        EXPECT_FALSE(text::contains(without, "过期")) << without;
    }
    // Failures no login or update mends keep their own wording.
    for (const char* other : {"ERROR: [youtube] x: Video unavailable. This video is private",
                              "ERROR: unable to download video data: HTTP Error 403: Forbidden", ""})
        EXPECT_EQ(youtube_fix_sentence(other, true), "") << other;
}

TEST(YouTubeFixes, AFailedJobLeadsWithTheSentenceAndKeepsTheToolsLastWords) {
    // The 5000 filler characters alone exceed the limit of 4000, so the front of the output has to
    // give way for the error at its end to survive.
    const std::string output =
        std::string(5000, 'x') + "\nERROR: [youtube] x: Sign in to confirm you're not a bot";
    const std::string shown = youtube_readable(output, false, 4000);
    EXPECT_TRUE(text::starts_with(shown, "YouTube 要求登录以确认不是机器人")) << shown;
    EXPECT_TRUE(text::ends_with(shown, "not a bot）")) << shown;
    // Exactly 4000, not merely at most: sentence and kept tail together fill the limit.
    EXPECT_EQ(text::length(shown), 4000u);
    // Anything else reads as every other job's failure.
    EXPECT_EQ(youtube_readable("HTTP Error 404: Not Found", true, 4000),
              "要访问的内容不存在，可能已被删除或链接已失效。（HTTP Error 404: Not Found）");
}

}  // namespace
}  // namespace orvanta

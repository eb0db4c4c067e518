#include <gtest/gtest.h>

#include "util/readable_error.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

const std::string TOO_OLD = "下载组件版本过旧，不支持本程序使用的参数，请更新 yt-dlp。";
const std::string DISK_FULL = "磁盘空间不足，请清理磁盘或更换下载目录。";
const std::string NAME_TOO_LONG = "文件名或路径过长，请更换较短的下载目录。";
const std::string NO_PERMISSION = "没有读写权限，请检查下载目录的权限或更换下载目录。";
const std::string CERTIFICATE = "安全连接的证书校验失败，请检查系统时间和网络代理设置。";
const std::string NO_HOST = "无法解析服务器地址，请检查网络连接或代理设置。";
// A failed job's 重试 parses again by itself: the sentence does not send the user to parse.
const std::string FORBIDDEN = "访问被拒绝或下载链接已过期，请重试。";
const std::string NOT_FOUND = "要访问的内容不存在，可能已被删除或链接已失效。";
const std::string BUSY = "平台服务器繁忙，请稍后再试。";
const std::string NO_CONNECTION = "无法连接到服务器，请检查网络连接或代理设置。";
const std::string CUT_OFF = "网络连接被中断，请检查网络后重试。";
const std::string TIMEOUT = "网络连接超时，请检查网络后重试。";
const std::string BOT_CHECK = "YouTube 要求人机验证，请更换网络或代理后再试。";
const std::string AGE_LIMIT = "该视频有年龄限制，需要登录才能观看。";
const std::string UNAVAILABLE = "视频不可用：可能已被删除、设为私享或不在本地区提供。";

// What our network layer, libcurl, yt-dlp (Python's errno and WinError texts) and the file system
// (libstdc++ and the Windows system messages) really print, and the sentence each one gets. An
// empty sentence means the text stays as it is.
TEST(ReadableError, EveryKnownFailureGetsItsSentenceAndTheRestStaysAsItIs) {
    struct Case {
        std::string technical;
        std::string sentence;
    };
    const Case cases[] = {
        {"Usage: yt-dlp [OPTIONS] URL [URL...]\n\nyt-dlp: error: no such option: --js-runtimes", TOO_OLD},
        {"yt-dlp.exe: error: no such option: --js-runtimes", TOO_OLD},
        // A usage text names the time-out options; it is still the tool that is too old.
        {"  --socket-timeout SECONDS\nyt-dlp: error: ambiguous option: --no-col", TOO_OLD},

        {"filesystem error: cannot copy file: No space left on device [/a/source.mp4] [/b/x.mp4]", DISK_FULL},
        {"ERROR: unable to write data: [Errno 28] No space left on device", DISK_FULL},
        {"create_directories: There is not enough space on the disk.: \"D:\\Videos\"", DISK_FULL},
        {"[WinError 112] There is not enough space on the disk", DISK_FULL},

        {"filesystem error: cannot create directories: File name too long [/tmp/长长长]", NAME_TOO_LONG},
        {"ERROR: unable to open for writing: [Errno 36] File name too long: '/x/y.part'", NAME_TOO_LONG},
        {"The filename or extension is too long.", NAME_TOO_LONG},

        {"filesystem error: cannot create directories: Permission denied [/root/Videos]", NO_PERMISSION},
        {"ERROR: unable to open for writing: [Errno 13] Permission denied: '/x/source.f137.mp4.part'",
         NO_PERMISSION},
        {"Access is denied.", NO_PERMISSION},
        {"[WinError 5] Access is denied: 'C:\\Videos\\a.mp4'", NO_PERMISSION},

        {"网络请求失败：SSL certificate problem: unable to get local issuer certificate", CERTIFICATE},
        {"网络请求失败：SSL: no alternative certificate subject name matches target host name "
         "'www.douyin.com'",
         CERTIFICATE},
        {"ERROR: [youtube] x: Unable to download webpage: [SSL: CERTIFICATE_VERIFY_FAILED] certificate "
         "verify "
         "failed: certificate has expired (_ssl.c:992)",
         CERTIFICATE},

        {"网络请求失败：Could not resolve host: api.bilibili.com", NO_HOST},
        {"网络请求超时：Resolving timed out after 25000 milliseconds", NO_HOST},
        {"ERROR: [generic] Unable to download webpage: <urlopen error [Errno -2] Name or service not known> "
         "(caused by URLError(gaierror(-2, 'Name or service not known')))",
         NO_HOST},
        {"ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: Failed to resolve 'www.youtube.com' "
         "([Errno -3] Temporary failure in name resolution)",
         NO_HOST},
        {"ERROR: Unable to download webpage: <urlopen error [Errno 11001] getaddrinfo failed>", NO_HOST},

        {"HTTP Error 403: Forbidden", FORBIDDEN},
        {"ERROR: unable to download video data: HTTP Error 403: Forbidden", FORBIDDEN},
        {"ERROR: [youtube] x: Unable to download webpage: HTTP Error 403: Forbidden (caused by <HTTPError "
         "403: "
         "Forbidden>)",
         FORBIDDEN},
        {"HTTP Error 404: Not Found", NOT_FOUND},
        {"ERROR: [Douyin] 73: Unable to download webpage: HTTP Error 404: Not Found", NOT_FOUND},
        {"HTTP Error 500: Internal Server Error", BUSY},
        {"HTTP Error 502: Bad Gateway", BUSY},
        {"ERROR: unable to download video data: HTTP Error 503: Service Unavailable", BUSY},
        {"HTTP Error 504: Gateway Timeout", BUSY},  // the platform's answer, not our connection's

        {"网络请求失败：Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
         NO_CONNECTION},
        {"ERROR: Unable to download webpage: <urlopen error [Errno 111] Connection refused>", NO_CONNECTION},
        {"[WinError 10061] No connection could be made because the target machine actively refused it",
         NO_CONNECTION},

        {"网络请求失败：Recv failure: Connection reset by peer", CUT_OFF},
        {"网络请求失败：transfer closed with 1048576 bytes remaining to read", CUT_OFF},
        {"ERROR: unable to download video data: ('Connection aborted.', ConnectionResetError(104, "
         "'Connection reset by peer'))",
         CUT_OFF},
        {"[WinError 10054] An existing connection was forcibly closed by the remote host", CUT_OFF},

        {"网络请求超时：Operation too slow. Less than 1 bytes/sec transferred the last 40 seconds", TIMEOUT},
        {"网络请求超时：Connection timed out after 25001 milliseconds", TIMEOUT},
        {"ERROR: [youtube] x: Unable to download webpage: The read operation timed out", TIMEOUT},
        {"[WinError 10060] A connection attempt failed because the connected party did not properly respond "
         "after a period of time",
         TIMEOUT},

        {"ERROR: [youtube] x: Sign in to confirm you’re not a bot. Use --cookies-from-browser", BOT_CHECK},
        {"ERROR: [youtube] x: Sign in to confirm your age. This video may be inappropriate", AGE_LIMIT},
        {"ERROR: [youtube] dQw4w9WgXcQ: Video unavailable", UNAVAILABLE},
        {"ERROR: [youtube] x: Private video. Sign in if you've been granted access", UNAVAILABLE},
        {"ERROR: [youtube] x: The uploader has not made this video available in your country", UNAVAILABLE},

        // Not ours to explain: nothing known in it, or already the product's own Chinese.
        {"HTTP Error 416: Range Not Satisfiable", ""},
        {"Invalid data found when processing input", ""},
        {"网络请求失败：libcurl 初始化失败", ""},
        {"下载结果为空。", ""},
        {"解析结果已失效，请重新解析。", ""},
        {"抖音需要一次浏览器验证。当前结果：HTTP Error 403: Forbidden", ""},
        {"", ""},
        {"  \n", ""},
    };
    for (const Case& c : cases) {
        const errors::Explained explained = errors::explain(c.technical);
        EXPECT_EQ(explained.sentence, c.sentence) << c.technical;
        EXPECT_EQ(explained.technical, c.technical);
        const std::string shown = errors::readable(c.technical);
        if (c.sentence.empty()) {
            EXPECT_EQ(shown, c.technical);
        } else {
            EXPECT_TRUE(text::ends_with(c.sentence, "。")) << c.sentence;
            EXPECT_EQ(shown, c.sentence + "（" + c.technical + "）");
            // A readable text is never wrapped again, wherever it passes next.
            EXPECT_EQ(errors::readable(shown), shown);
            EXPECT_EQ(errors::readable("YouTube 解析失败。\ndefault: " + shown),
                      "YouTube 解析失败。\ndefault: " + shown);
        }
    }
}

// The notice's one sentence: ours for a technical text (also one we already wrapped), the product's
// own message as it is, and nothing for a technical text we do not know.
TEST(ReadableError, SummaryIsOneSentence) {
    const std::pair<std::string, std::string> cases[] = {
        {"ERROR: [youtube] dQw4w9WgXcQ: Video unavailable", UNAVAILABLE},
        {FORBIDDEN + "（HTTP Error 403: Forbidden）", FORBIDDEN},
        {" 下载结果为空。\n", "下载结果为空。"},
        {"抖音需要一次浏览器验证。（分享页：" + FORBIDDEN + "）",
         "抖音需要一次浏览器验证。（分享页：" + FORBIDDEN + "）"},
        {"网络请求失败：libcurl 初始化失败", ""},
        {"HTTP Error 416: Range Not Satisfiable", ""},
        {"", ""},
    };
    for (const auto& [technical, sentence] : cases)
        EXPECT_EQ(errors::summary(technical), sentence) << technical;
}

TEST(ReadableError, ALimitKeepsTheSentenceWholeAndTheTechnicalTextsEnd) {
    const std::string tail = "HTTP Error 403: Forbidden";
    const std::string technical = std::string(5000, 'x') + "\n" + tail;
    const std::string shown = errors::readable(technical, 4000);
    EXPECT_EQ(text::length(shown), 4000u);
    EXPECT_TRUE(text::starts_with(shown, FORBIDDEN + "（x")) << text::first_chars(shown, 40);
    EXPECT_TRUE(text::ends_with(shown, tail + "）"));
    EXPECT_EQ(errors::readable("下载结果为空。" + std::string(5000, 'y'), 10), "yyyyyyyyyy");
    EXPECT_EQ(errors::readable(tail, 4000), errors::readable(tail));
}

}  // namespace
}  // namespace orvanta

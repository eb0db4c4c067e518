#include "engines/youtube_errors.hpp"

#include <array>
#include <vector>

#include "util/readable_error.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace {

struct Fix {
    const char* pattern;  // searched anywhere in the downloader's output, ignoring case
    const char* without_login;
    const char* with_login;
};

// First match wins: YouTube's refusals come before the extractor's own failures, because the bot
// check's text also tells to "report this issue" in some versions.
constexpr std::array FIXES = {
    Fix{R"(confirm you(?:'|’)?re not a bot|Sign in to confirm you(?:'|’)?re not|\bnot a bot\b|login required|requires? (?:a )?log ?in|Please sign in)",
        ORV_TRANSLATE_NOOP("YouTube", "YouTube 要求登录以确认不是机器人：请点击“YouTube 登录”登录后重试。"),
        ORV_TRANSLATE_NOOP(
            "YouTube",
            "YouTube 要求重新登录：保存的 YouTube 登录可能已过期，请点击“YouTube 登录”重新登录后重试。")},
    Fix{R"(Sign in to confirm your age|age[- ]restricted|inappropriate for some users)",
        ORV_TRANSLATE_NOOP("YouTube", "该视频有年龄限制：请点击“YouTube 登录”登录已满 18 岁的账号后重试。"),
        ORV_TRANSLATE_NOOP(
            "YouTube",
            "该视频有年龄限制：保存的 YouTube 登录可能已过期或账号未通过年龄验证，请点击“YouTube "
            "登录”重新登录。")},
    Fix{R"(members[- ]only|Join this channel to get access|available to this channel'?s members)",
        ORV_TRANSLATE_NOOP("YouTube", "该视频仅限频道会员观看：请点击“YouTube 登录”登录会员账号后重试。"),
        ORV_TRANSLATE_NOOP("YouTube",
                           "该视频仅限频道会员观看：保存的 YouTube 登录不是会员账号或已过期，请点击“YouTube "
                           "登录”重新登录。")},
    // What a current yt-dlp usually mends: the site changed under the extractor.
    Fix{R"(Unsupported URL|Unable to extract|Failed to extract any player response|(?:nsig|signature|sig) (?:extraction|function)|n challenge|JS challenge|Signature extraction failed|please report this issue on|Confirm you are on the latest version|ExtractorError|Failed to parse JSON|Incomplete (?:data|YouTube ID))",
        ORV_TRANSLATE_NOOP("YouTube",
                           "YouTube 的页面已变化，当前的 yt-dlp 无法解析：请点击“更新下载组件”后重试。"),
        ORV_TRANSLATE_NOOP("YouTube",
                           "YouTube 的页面已变化，当前的 yt-dlp 无法解析：请点击“更新下载组件”后重试。")},
};

const std::vector<Regex>& patterns() {
    static const std::vector<Regex> compiled = [] {
        std::vector<Regex> out;
        for (const Fix& fix : FIXES) out.emplace_back(fix.pattern, Regex::IGNORE_CASE | Regex::MULTILINE);
        return out;
    }();
    return compiled;
}

}  // namespace

std::string youtube_fix_sentence(std::string_view technical, bool logged_in) {
    const std::string text = text::sanitize(technical);
    const std::vector<Regex>& compiled = patterns();
    for (std::size_t i = 0; i < FIXES.size(); ++i)
        if (compiled[i].matches(text))
            return text::translate("YouTube", logged_in ? FIXES[i].with_login : FIXES[i].without_login);
    return {};
}

std::string youtube_readable(std::string_view technical, bool logged_in, std::size_t max_chars) {
    const std::string sentence = youtube_fix_sentence(technical, logged_in);
    if (sentence.empty()) return errors::readable(technical, max_chars);
    return errors::framed(sentence, technical, max_chars);
}

}  // namespace orvanta

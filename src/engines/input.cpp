#include "engines/input.hpp"

#include <algorithm>

#include "config/identity.hpp"
#include "util/errors.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace {

std::string escape_dots(std::string_view host) {
    return text::replace_all(host, ".", "\\.");
}

const Regex& bv_pattern() {
    static const Regex pattern("(BV[0-9A-Za-z]{10,})", Regex::IGNORE_CASE);
    return pattern;
}

const Regex& av_pattern() {
    static const Regex pattern("(?:^|[/?&\\s])av(\\d+)", Regex::IGNORE_CASE);
    return pattern;
}

const Regex& bilibili_link_pattern() {
    static const Regex pattern(
        "https?://(?:" + escape_dots(BILIBILI_SHORT_HOST) + "|[^\\s]*" + escape_dots(BILIBILI_SITE) + ")/",
        Regex::IGNORE_CASE);
    return pattern;
}

const Regex& link_pattern() {
    static const Regex pattern("https?://[^\\s]+", Regex::IGNORE_CASE);
    return pattern;
}

}  // namespace

std::string _first_link(std::string_view text) {
    const auto match = link_pattern().search(text);
    return match ? match->text() : std::string();
}

std::string _strip_link_tail(std::string_view link) {
    static const std::u32string tail = U"，。；,;)";
    std::u32string chars = text::decode(link);
    while (!chars.empty() && tail.find(chars.back()) != std::u32string::npos) chars.pop_back();
    return text::encode(chars);
}

std::string _normalize_video_input(std::string_view platform, std::string_view raw) {
    const std::string value = url::percent_decode(text::trim(raw));
    if (value.empty()) throw InputError("请粘贴视频链接。");

    if (platform == "bilibili") {
        if (const auto bv = bv_pattern().search(value))
            return std::string(BILIBILI_HOME_URL) + "video/" + bv->group(1);
        if (const auto av = av_pattern().search(value))
            return std::string(BILIBILI_HOME_URL) + "video/av" + av->group(1);
        if (bilibili_link_pattern().search(value)) return _strip_link_tail(_first_link(value));
        throw InputError("没有识别到 B站视频链接、BV 号或 av 号。");
    }
    if (platform == "youtube") {
        std::string link = _first_link(value);
        if (link.empty()) link = value;
        link = _strip_link_tail(link);
        const std::string host = url::split(link).hostname;
        if (std::find(YOUTUBE_HOSTS.begin(), YOUTUBE_HOSTS.end(), host) == YOUTUBE_HOSTS.end())
            throw InputError("没有识别到 YouTube 视频链接。");
        return link;
    }
    if (platform == "douyin") {
        std::string link = _first_link(value);
        if (link.empty()) throw InputError("没有识别到抖音分享链接。");
        link = _strip_link_tail(link);
        const std::string host = url::split(link).hostname;
        if (!text::contains(host, DOUYIN_SITE) && !text::contains(host, DOUYIN_SHARE_SITE))
            throw InputError("请输入抖音视频链接或整段分享文案。");
        return link;
    }
    throw InputError(UNSUPPORTED_PLATFORM);
}

}  // namespace orvanta

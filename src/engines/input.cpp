#include "engines/input.hpp"

#include <climits>
#include <optional>

#include "config/identity.hpp"
#include "util/errors.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace {

const Regex& bv_pattern() {
    static const Regex pattern(BV_PATTERN);
    return pattern;
}

const Regex& av_pattern() {
    static const Regex pattern("(?:^|[/?&\\s])av(\\d+)", Regex::IGNORE_CASE);
    return pattern;
}

const Regex& link_pattern() {
    static const Regex pattern(LINK_PATTERN, Regex::IGNORE_CASE);
    return pattern;
}

std::string strip_trailing_punctuation(std::string_view link) {
    std::u32string chars = text::decode(link);
    while (!chars.empty() && TRAILING_PUNCTUATION.find(chars.back()) != std::u32string_view::npos)
        chars.pop_back();
    return text::encode(chars);
}

struct LinkSearch {
    std::string link;       // the first link on the platform's hosts; empty when none
    bool any_link = false;  // whether the text holds a link at all
};

// The pasted text is searched as it stands, so that a link keeps its own percent-encoding; only when
// that finds no link of the platform is the decoded text searched (a whole share text that arrived
// percent-encoded).
LinkSearch find_platform_link(std::string_view platform, const std::string& pasted,
                              const std::string& decoded) {
    LinkSearch search;
    for (const std::string* value : {&pasted, &decoded}) {
        if (value == &decoded && decoded == pasted) break;
        for (std::string& link : _links(*value)) {
            search.any_link = true;
            if (_is_platform_link(platform, link)) {
                search.link = std::move(link);
                return search;
            }
        }
    }
    return search;
}

// A decimal integer with optional blanks and sign around it, read the way the Bilibili parser reads
// "p"; nullopt for anything else.
std::optional<long long> page_number(const std::string& raw) {
    const std::string value = text::trim(raw);
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    if (i == value.size()) return std::nullopt;
    long long number = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') return std::nullopt;
        number = number > (LLONG_MAX - 9) / 10 ? LLONG_MAX : number * 10 + (value[i] - '0');
    }
    return negative ? -number : number;
}

// "?p=N" when the link selects part N >= 2 of a multi-part video; part 1 is what the parser picks
// without a query anyway.
std::string page_query(std::string_view link) {
    for (const auto& [name, value] : url::parse_query(url::split(link).query)) {
        if (name != "p") continue;
        const std::optional<long long> number = page_number(value);
        return number && *number >= 2 ? "?p=" + std::to_string(*number) : std::string();
    }
    return {};
}

std::string bilibili_address(const std::string& link, const std::string& decoded) {
    // A link on Bilibili's hosts wins over anything else in the text: share titles hold words such
    // as "AV1" or "Obviously1080P60" that would read as video numbers.
    if (!link.empty()) {
        if (const auto bv = bv_pattern().search(link))
            return std::string(BILIBILI_HOME_URL) + "video/" + bv->group(1) + page_query(link);
        if (const auto av = av_pattern().search(link))
            return std::string(BILIBILI_HOME_URL) + "video/av" + av->group(1) + page_query(link);
        return link;
    }
    if (const auto bv = bv_pattern().search(decoded))
        return std::string(BILIBILI_HOME_URL) + "video/" + bv->group(1);
    if (const auto av = av_pattern().search(decoded))
        return std::string(BILIBILI_HOME_URL) + "video/av" + av->group(1);
    throw InputError(text::translate("Errors", "没有识别到 B站视频链接、BV 号或 av 号。"));
}

}  // namespace

std::vector<std::string> _links(std::string_view text) {
    std::vector<std::string> links;
    for (const Regex::Match& match : link_pattern().find_all(text))
        links.push_back(strip_trailing_punctuation(match.text()));
    return links;
}

bool _is_platform_link(std::string_view platform, std::string_view link) {
    const url::Parts parts = url::split(link);
    return !parts.bad_ipv6 && is_platform_host(platform, parts.hostname);
}

std::string _normalize_video_input(std::string_view platform, std::string_view raw) {
    const std::string pasted = text::trim(raw);
    const std::string decoded = url::percent_decode(pasted);
    if (decoded.empty()) throw InputError(text::translate("Errors", "请粘贴视频链接。"));
    if (!is_platform(platform)) throw InputError(text::translate("Errors", UNSUPPORTED_PLATFORM));

    const LinkSearch search = find_platform_link(platform, pasted, decoded);
    if (platform == "bilibili") return bilibili_address(search.link, decoded);
    if (platform == "youtube") {
        if (!search.link.empty()) return search.link;
        // A text without any http link may still be an address of another form as a whole.
        if (!search.any_link) {
            for (const std::string* value : {&pasted, &decoded}) {
                std::string whole = strip_trailing_punctuation(*value);
                if (_is_platform_link(platform, whole)) return whole;
            }
        }
        throw InputError(text::translate("Errors", "没有识别到 YouTube 视频链接。"));
    }
    if (!search.link.empty()) return search.link;
    if (!search.any_link) throw InputError(text::translate("Errors", "没有识别到抖音分享链接。"));
    throw InputError(text::translate("Errors", "请输入抖音视频链接或整段分享文案。"));
}

std::string video_identity(std::string_view platform, std::string_view address) {
    std::string normalized;
    try {
        normalized = _normalize_video_input(platform, address);
    } catch (const InputError&) {
        normalized = text::trim(address);
    }
    return std::string(platform) + " " + text::casefold(normalized);
}

}  // namespace orvanta

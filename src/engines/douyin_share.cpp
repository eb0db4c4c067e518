#include "engines/douyin_share.hpp"

#include "config/identity.hpp"
#include "engines/platform_http.hpp"
#include "net/http_client.hpp"
#include "util/errors.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace {

using json::as_text;

struct Page {
    std::string final_url;
    std::string body;
};

Page get_page(const std::string& address, std::string_view cookie, const std::string& referer) {
    net::HttpRequest request;
    request.url = address;
    request.timeout = API_TIMEOUT;
    request.headers = {
        {"User-Agent", std::string(DOUYIN_MOBILE_USER_AGENT)},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Accept-Language", "zh-CN,zh;q=0.9"},
    };
    if (!cookie.empty()) {
        request.headers.emplace_back("Cookie", std::string(cookie));
        // Kept across the short-link host's redirect to the share page, never sent beyond Douyin.
        request.cookie_domains.assign(DOUYIN_COOKIE_SCOPE.begin(), DOUYIN_COOKIE_SCOPE.end());
    }
    if (!referer.empty()) request.headers.emplace_back("Referer", referer);
    const net::HttpResponse response = net::_direct_opener().request(request);
    return {response.final_url, text::sanitize(response.body)};
}

// The first entry of a value's "url_list", with the page's escaped slashes restored.
std::string first_address(const Json* value) {
    if (!value || !value->is_object()) return {};
    const Json list = json::array_or_empty(*value, "url_list");
    if (list.empty()) return {};
    return text::replace_all(as_text(&list[0]), "\\u002F", "/");
}

}  // namespace

MediaInfo parse_douyin_direct(std::string_view address, std::string_view cookie) {
    Page page = get_page(std::string(address), cookie, "");

    static const Regex id_pattern("/(?:video|share/video)/(\\d+)");
    auto id = id_pattern.search(page.final_url);
    if (!id) id = id_pattern.search(page.body);
    if (id && !text::contains(page.body, "window._ROUTER_DATA")) {
        const std::string share = "https://www." + std::string(DOUYIN_SHARE_SITE) + "/share/video/" +
                                  id->group(1) + "/?region=CN&mid=0&u_code=0&did=0";
        page = get_page(share, cookie, page.final_url);
    }

    static const Regex router_pattern("window\\._ROUTER_DATA\\s*=\\s*({.*?})</script>", Regex::DOT_ALL);
    const auto router_match = router_pattern.search(page.body);
    if (!router_match) throw AppError(text::translate("Douyin", "移动端页面没有返回视频数据。"));
    const Json router = parse_json_or_throw(router_match->group(1));

    const Json loader = json::object_or_empty(router, "loaderData");
    Json video_page = json::object_or_empty(loader, "video_(id)/page");
    if (!json::non_empty(loader, "video_(id)/page"))
        video_page = json::object_or_empty(loader, "video_(id)/page.");
    const Json items = json::array_or_empty(json::object_or_empty(video_page, "videoInfoRes"), "item_list");
    if (items.empty()) throw AppError(text::translate("Douyin", "移动端页面没有识别到视频。"));

    const Json& item = items[0];
    const Json video = json::object_or_empty(item, "video");
    const Json author = json::object_or_empty(item, "author");
    const std::string play = first_address(json::get(video, "play_addr"));
    if (play.empty()) throw AppError(text::translate("Douyin", "移动端页面没有返回下载地址。"));
    const std::string clean = text::replace_all(play, "/playwm/", "/play/");
    std::vector<std::string> direct_urls = {clean};
    if (play != clean) direct_urls.push_back(play);

    double duration = json::as_number(json::non_empty(video, "duration")).value_or(0.0);
    if (duration > 10000) duration /= 1000.0;

    const std::string description = as_text(json::non_empty(item, "desc"));
    MediaInfo info;
    info.id = as_text(json::non_empty(item, "aweme_id"));
    info.title = description.empty() ? std::string("douyin-video") : description;
    info.uploader = as_text(json::first_non_empty(author, {"nickname", "unique_id"}));
    info.duration = duration;
    info.thumbnail = first_address(json::get(video, "cover"));
    info.webpage_url = page.final_url;
    info.width = json::as_integer(json::non_empty(video, "width"));
    info.height = json::as_integer(json::non_empty(video, "height"));
    info.direct_urls = std::move(direct_urls);
    return info;
}

}  // namespace orvanta

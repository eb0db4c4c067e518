/*
 * Builds the GET for a Bilibili call, sends it and turns the answer into JSON. _json_request
 * passes its arguments to _bilibili_request, sends the result through the direct opener and hands
 * the cleaned body to parse_json_or_throw, so malformed JSON surfaces as AppError.
 */
#include "engines/platform_http.hpp"

#include "config/identity.hpp"
#include "engines/toolchain.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvanta {

Json parse_json_or_throw(std::string_view text) {
    // Checked first, so text nested too deeply never reaches Json::parse; the offset is reported
    // counting from 1, so 0 reads as byte 1.
    if (const auto at = json::too_deep_at(text))
        throw AppError("[json.exception.parse_error.101] parse error at byte " + std::to_string(*at + 1) +
                       ": syntax error - nesting deeper than " + std::to_string(json::MAX_DEPTH) + " levels");
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        throw AppError(error.what());
    }
}

net::HttpRequest _bilibili_request(std::string_view url, std::string_view cookie,
                                   std::chrono::milliseconds timeout, std::string_view referer) {
    net::HttpRequest request;
    request.url = std::string(url);
    request.timeout = timeout;
    // Must precede the split: the Origin is built from this address, without its path.
    if (referer.empty()) referer = BILIBILI_HOME_URL;
    const orvanta::url::Parts page = orvanta::url::split(referer);
    request.headers = {
        {"User-Agent", std::string(USER_AGENT)},
        {"Accept", "application/json,text/plain,*/*"},
        {"Referer", std::string(referer)},
        {"Origin", page.scheme + "://" + page.netloc},
    };
    if (!cookie.empty()) {
        request.headers.emplace_back("Cookie", std::string(cookie));
        request.cookie_domains.assign(BILIBILI_COOKIE_SCOPE.begin(), BILIBILI_COOKIE_SCOPE.end());
    }
    return request;
}

JsonResponse _json_request(std::string_view url, std::string_view cookie, std::chrono::milliseconds timeout,
                           std::string_view referer) {
    JsonResponse result;
    result.response = net::_direct_opener().request(_bilibili_request(url, cookie, timeout, referer));
    // Invalid bytes are replaced beforehand because Json::parse rejects malformed UTF-8.
    result.payload = parse_json_or_throw(text::sanitize(result.response.body));
    // Cleared only once parsed; callers get an empty body beside the payload.
    result.response.body.clear();
    return result;
}

}  // namespace orvanta

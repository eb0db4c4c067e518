// Requests to the video platforms: the JSON request used by the Bilibili API and login calls, and
// the shared time limits of platform requests.
#pragma once

#include <chrono>
#include <string_view>

#include "net/http_client.hpp"
#include "util/json.hpp"

namespace orvanta {

inline constexpr std::chrono::milliseconds API_TIMEOUT{25000};
inline constexpr std::chrono::milliseconds SHORT_LINK_TIMEOUT{20000};

struct JsonResponse {
    Json payload;
    net::HttpResponse response;  // final address, status and every header value (Set-Cookie ...)
};

// The GET of every Bilibili call: the site's browser headers, and the cookie, bound to the
// site's domains, when given. The Referer is the home page unless a call names the page it is made
// from (an uploader's space, for the endpoints that check it); the Origin is that page's.
net::HttpRequest _bilibili_request(std::string_view url, std::string_view cookie = "",
                                   std::chrono::milliseconds timeout = API_TIMEOUT,
                                   std::string_view referer = "");

// GET through the direct client with the Bilibili browser headers (and the cookie when given); the
// body decoded as UTF-8 (invalid bytes replaced) and parsed as JSON. Network, HTTP and JSON syntax
// errors reach the caller as they are. The request is _bilibili_request's.
JsonResponse _json_request(std::string_view url, std::string_view cookie = "",
                           std::chrono::milliseconds timeout = API_TIMEOUT, std::string_view referer = "");

// Parses text as JSON; a syntax error becomes an AppError carrying the reader's own message.
Json parse_json_or_throw(std::string_view text);

}  // namespace orvanta

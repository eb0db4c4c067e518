// URL splitting and percent coding, following the usual generic syntax: scheme ":" "//" netloc path
// ["?" query] ["#" fragment]. Lenient like a browser's address bar, never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanta::url {

struct Parts {
    std::string scheme;    // lower case; empty when the text has none
    std::string netloc;    // everything between "//" and the path, as written
    std::string hostname;  // ASCII lower case, without user info, port or IPv6 brackets; empty when none
    std::optional<std::string> port;  // the text after the host's ":" when non-empty
    std::string path;
    std::string query;      // without "?"
    std::string fragment;   // without "#"
    bool bad_ipv6 = false;  // "[" without "]"
};

Parts split(std::string_view text);

// The port as a number from 0 to 65535; nullopt when absent or not such a number.
std::optional<int> port_number(const Parts& parts);

// Whether a host name is the domain itself or one of its sub-domains, ignoring ASCII letter case:
// "www.douyin.com" lies within "douyin.com", "notdouyin.com" and "douyin.com.example" do not.
bool host_within(std::string_view host, std::string_view domain);

// "%XX" becomes that byte; the bytes are then read as UTF-8 with invalid sequences as U+FFFD.
// "+" stays "+".
std::string percent_decode(std::string_view text);

// The pairs of a query string: "&"-separated, "+" read as a blank, percent-decoded; pairs with an
// empty value are left out.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// A form-encoded query ("a=1&b=x+y") from pairs in their order.
std::string encode_query(const std::vector<std::pair<std::string, std::string>>& pairs);

// Percent-encodes every byte outside the unreserved set A-Z a-z 0-9 "-" "." "_" "~" and `safe`.
std::string percent_encode(std::string_view text, std::string_view safe = "");

// A platform's address as https: "//host/…" (protocol-relative) and "http://host/…" get the scheme
// "https://"; anything else comes back unchanged.
std::string with_https(std::string_view address);

}  // namespace orvanta::url

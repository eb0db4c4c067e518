/*
 * Takes addresses apart and converts between raw text and its percent-encoded form. Splitting
 * works on views of the input that shrink as each part is cut off, and only the finished parts are
 * copied into the result; the host and port are then read out of the stored netloc. Malformed
 * input leaves fields empty or sets a flag instead of raising an error. The query functions build
 * on the percent coders and add the form rule that a blank is written as "+".
 */
#include "util/url.hpp"

#include "util/text.hpp"

namespace orvanta::url {

namespace {

bool is_scheme_char(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Parts split(std::string_view text) {
    Parts parts;
    std::string_view rest = text;
    const std::size_t colon = rest.find(':');
    // Text before the colon that breaks the scheme rules stays in the rest, so "/a:b" is all path.
    // A leading colon is no scheme either.
    if (colon != std::string_view::npos && colon > 0) {
        bool valid = true;
        for (std::size_t i = 0; i < colon && valid; ++i) valid = is_scheme_char(rest[i], i == 0);
        if (valid) {
            parts.scheme = text::ascii_lower(rest.substr(0, colon));
            rest.remove_prefix(colon + 1);
        }
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t end = rest.find_first_of("/?#");
        parts.netloc = std::string(rest.substr(0, end));
        // The npos case needs its own branch because substr throws when its start lies past the
        // end.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // The fragment goes before the query, since a "?" after "#" belongs to the fragment: "/a#b?c"
    // has the fragment "b?c" and no query.
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    parts.path = std::string(rest);

    std::string_view host_port = parts.netloc;
    // The last "@" ends the user info, so "a@b@host" yields "host".
    const std::size_t at = host_port.rfind('@');
    if (at != std::string_view::npos) host_port.remove_prefix(at + 1);
    std::string_view host;
    std::string_view port;
    // Brackets come first because an IPv6 address has colons of its own, which the plain branch
    // would take for the start of a port.
    if (host_port.starts_with("[")) {
        const std::size_t close = host_port.find(']');
        if (close == std::string_view::npos) {
            parts.bad_ipv6 = true;
            host = host_port.substr(1);
        } else {
            host = host_port.substr(1, close - 1);
            const std::string_view after = host_port.substr(close + 1);
            const std::size_t c = after.find(':');
            if (c != std::string_view::npos) port = after.substr(c + 1);
        }
    } else {
        const std::size_t c = host_port.find(':');
        host = host_port.substr(0, c);
        if (c != std::string_view::npos) port = host_port.substr(c + 1);
    }
    // ASCII only: a Unicode mapping would turn look-alikes such as U+0130 into "i" and make a foreign
    // (punycode) host read as one of ours.
    parts.hostname = text::ascii_lower(host);
    // "host:" leaves the port absent, so port_number never sees an empty string and reads it as 0.
    if (!port.empty()) parts.port = std::string(port);
    return parts;
}

std::optional<int> port_number(const Parts& parts) {
    if (!parts.port) return std::nullopt;
    const std::string& digits = *parts.port;
    long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checking after every digit keeps the value at 655359 or less before it is rejected, so a
        // long run of digits cannot overflow.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<int>(value);
}

bool host_within(std::string_view host, std::string_view domain) {
    // The size check must precede the subtraction below, which is unsigned and would wrap.
    if (domain.empty() || host.size() < domain.size()) return false;
    const std::string tail = text::ascii_lower(host.substr(host.size() - domain.size()));
    if (tail != text::ascii_lower(domain)) return false;
    // Equal sizes are tested first, as there is no character before the tail then. For
    // "notdouyin.com" that character is "t", not a dot, so the match fails.
    return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.';
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after it; an incomplete or invalid one is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                // Skipping the digits means output is never decoded twice: "%2541" becomes "%41".
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    // Sanitizing waits until all bytes are joined, because one UTF-8 character can span several
    // escapes.
    return text::sanitize(bytes);
}

std::string percent_encode(std::string_view text, std::string_view safe) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // As a signed char, a byte such as 0xE4 would give a negative index into HEX; unsigned, it
        // gives "%E4".
        const auto b = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~' ||
                                safe.find(c) != std::string_view::npos;
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(HEX[b >> 4]);
            out.push_back(HEX[b & 0x0F]);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& piece : text::split(query, "&")) {
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        // "+" is replaced before decoding, so an encoded plus survives: "a%2Bb+c" becomes "a+b c".
        // Only the first "=" divides, and a piece without one has an empty value and is dropped.
        std::string name = text::replace_all(piece.substr(0, eq), "+", " ");
        std::string value =
            eq == std::string::npos ? std::string() : text::replace_all(piece.substr(eq + 1), "+", " ");
        if (value.empty()) continue;
        pairs.emplace_back(percent_decode(name), percent_decode(value));
    }
    return pairs;
}

std::string encode_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        // The blank passes through as safe and then becomes "+". A real plus is already "%2B" by
        // then, so the two cannot be confused.
        out += text::replace_all(percent_encode(name, " "), " ", "+") + "=" +
               text::replace_all(percent_encode(value, " "), " ", "+");
    }
    return out;
}

std::string with_https(std::string_view address) {
    if (address.starts_with("//")) return "https:" + std::string(address);
    if (address.starts_with("http://")) return "https://" + std::string(address.substr(7));
    return std::string(address);
}

}  // namespace orvanta::url

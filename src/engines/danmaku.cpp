// The comment document: a small lenient XML reader for its one shape, and its fetch from the web API
// with the raw-deflated body inflated whether or not the answer says it is compressed.
#include "engines/danmaku.hpp"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include "engines/bilibili_api.hpp"
#include "engines/platform_http.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace {

constexpr const char* EMPTY_DOCUMENT = ORV_TRANSLATE_NOOP("Extras", "弹幕文件是空的。");
constexpr const char* NOT_A_DOCUMENT =
    ORV_TRANSLATE_NOOP("Extras", "弹幕文件无法读取：它不是 B站的弹幕 XML 文档。");

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim_xml(std::string_view value) {
    while (!value.empty() && is_xml_space(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_xml_space(value.back())) value.remove_suffix(1);
    return value;
}

template <class Number>
std::optional<Number> number_from(std::string_view text, int base = 10) {
    text = trim_xml(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    Number value{};
    const char* end = text.data() + text.size();
    std::from_chars_result read;
    if constexpr (std::is_floating_point_v<Number>)
        read = std::from_chars(text.data(), end, value);
    else
        read = std::from_chars(text.data(), end, value, base);
    if (text.empty() || read.ec != std::errc() || read.ptr != end) return std::nullopt;
    return value;
}

// Appends the character a reference names ("lt", "#60", "#x3C"); false for one that names none,
// which then stays in the text as it was written.
bool append_reference(std::string& out, std::string_view name) {
    static constexpr std::pair<std::string_view, char> NAMED[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, character] : NAMED) {
        if (name == entity) {
            out += character;
            return true;
        }
    }
    if (name.size() < 2 || name.front() != '#') return false;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.front() == '+' || digits.front() == '-' || is_xml_space(digits.front()))
        return false;
    std::uint32_t code = 0;
    const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    if (read.ptr != digits.data() + digits.size()) return false;
    // A number XML does not allow as a character (NUL, a surrogate, past U+10FFFF, too long to read)
    // still stood for one: the replacement character says so.
    if (read.ec != std::errc() || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    text::append_code_point(out, static_cast<char32_t>(code));
    return true;
}

// Appends character data with its references resolved; a bare "&" stays as it is.
void append_decoded(std::string& out, std::string_view raw) {
    constexpr std::size_t LONGEST_REFERENCE = 12;  // "#x0010FFFF" and a little slack
    while (!raw.empty()) {
        const std::size_t amp = raw.find('&');
        out.append(raw.substr(0, amp));
        if (amp == std::string_view::npos) return;
        raw.remove_prefix(amp + 1);
        const std::size_t semicolon = raw.substr(0, LONGEST_REFERENCE).find(';');
        if (semicolon == std::string_view::npos || !append_reference(out, raw.substr(0, semicolon))) {
            out += '&';
            continue;
        }
        raw.remove_prefix(semicolon + 1);
    }
}

struct Tag {
    std::string_view name;
    std::string_view attributes;  // between the name and ">" or "/>"
    bool closing = false;         // </name>
    bool self_closing = false;    // <name/>
    bool broken = false;          // a "<" inside it: `end` is that "<", where the next markup starts
    std::size_t end = 0;          // just past the tag
};

// The tag whose "<" is at `at`; nullopt when the text ends inside it.
std::optional<Tag> read_tag(std::string_view xml, std::size_t at) {
    Tag tag;
    std::size_t i = at + 1;
    if (i < xml.size() && xml[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const std::size_t name_start = i;
    while (i < xml.size() && !is_xml_space(xml[i]) && xml[i] != '>' && xml[i] != '/' && xml[i] != '<') ++i;
    tag.name = xml.substr(name_start, i - name_start);
    const std::size_t attributes_start = i;
    char quote = 0;
    for (; i < xml.size(); ++i) {
        const char c = xml[i];
        if (c == '<') {
            // Never part of a tag, not even inside quotes: the tag was cut off here.
            tag.broken = true;
            tag.end = i;
            return tag;
        }
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (i >= xml.size()) return std::nullopt;
    std::size_t attributes_end = i;
    if (attributes_end > attributes_start && xml[attributes_end - 1] == '/') {
        tag.self_closing = true;
        --attributes_end;
    }
    tag.attributes = xml.substr(attributes_start, attributes_end - attributes_start);
    tag.end = i + 1;
    return tag;
}

// The value of one attribute, references resolved; nullopt when the tag has none of that name.
std::optional<std::string> attribute(std::string_view attributes, std::string_view wanted) {
    std::size_t i = 0;
    const auto skip_space = [&] {
        while (i < attributes.size() && is_xml_space(attributes[i])) ++i;
    };
    while (true) {
        skip_space();
        if (i >= attributes.size()) return std::nullopt;
        const std::size_t name_start = i;
        while (i < attributes.size() && !is_xml_space(attributes[i]) && attributes[i] != '=') ++i;
        const std::string_view name = attributes.substr(name_start, i - name_start);
        skip_space();
        if (i >= attributes.size() || attributes[i] != '=') continue;  // a name without a value
        ++i;
        skip_space();
        std::string_view value;
        if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
            const std::size_t close = attributes.find(attributes[i], i + 1);
            const std::size_t stop = close == std::string_view::npos ? attributes.size() : close;
            value = attributes.substr(i + 1, stop - i - 1);
            i = stop == attributes.size() ? stop : stop + 1;
        } else {
            const std::size_t start = i;
            while (i < attributes.size() && !is_xml_space(attributes[i])) ++i;
            value = attributes.substr(start, i - start);
        }
        if (name == wanted) {
            std::string out;
            append_decoded(out, value);
            return out;
        }
    }
}

// The text of the element whose start tag ended at `i`, up to its end tag: references resolved,
// CDATA taken as it is, comments left out. `i` moves past the end tag; when something else comes
// first (another element, the end of the text) the element is broken: nullopt, and `i` stays at
// that markup so that it is read next.
std::optional<std::string> element_text(std::string_view xml, std::size_t& i, std::string_view name) {
    std::string text;
    while (true) {
        const std::size_t lt = xml.find('<', i);
        if (lt == std::string_view::npos) {
            i = xml.size();
            return std::nullopt;
        }
        append_decoded(text, xml.substr(i, lt - i));
        const std::string_view rest = xml.substr(lt);
        if (text::starts_with(rest, "<![CDATA[")) {
            const std::size_t close = xml.find("]]>", lt + 9);
            if (close == std::string_view::npos) {
                i = xml.size();
                return std::nullopt;
            }
            text.append(xml.substr(lt + 9, close - lt - 9));
            i = close + 3;
            continue;
        }
        if (text::starts_with(rest, "<!--")) {
            const std::size_t close = xml.find("-->", lt + 4);
            i = close == std::string_view::npos ? xml.size() : close + 3;
            continue;
        }
        const std::optional<Tag> tag = read_tag(xml, lt);
        if (tag && !tag->broken && tag->closing && tag->name == name) {
            i = tag->end;
            return text;
        }
        i = lt;
        return std::nullopt;
    }
}

// A comment from its "p" attribute: time, mode, size, colour, send time, pool, sender, id and, in
// newer documents, weight. The time and mode must be sound; a damaged size or colour falls back to
// the normal one; nullopt for fewer than eight fields.
std::optional<DanmakuComment> comment_from(std::string_view p) {
    const std::vector<std::string> fields = text::split(p, ",");
    if (fields.size() < 8) return std::nullopt;
    DanmakuComment comment;
    const std::optional<double> time = number_from<double>(fields[0]);
    if (!time || !std::isfinite(*time) || *time < 0 || *time > DANMAKU_LATEST_TIME) return std::nullopt;
    comment.time = *time;
    const std::optional<int> mode = number_from<int>(fields[1]);
    if (!mode || *mode < 1 || *mode > 9) return std::nullopt;
    comment.mode = *mode;
    if (const auto size = number_from<int>(fields[2]); size && *size > 0) comment.font_size = *size;
    if (const auto colour = number_from<std::uint32_t>(fields[3]); colour && *colour <= 0xFFFFFF)
        comment.colour = *colour;
    comment.send_time = number_from<std::int64_t>(fields[4]).value_or(0);
    comment.pool = number_from<int>(fields[5]).value_or(0);
    comment.sender = std::string(trim_xml(fields[6]));
    comment.dmid = std::string(trim_xml(fields[7]));
    if (fields.size() > 8) comment.weight = number_from<int>(fields[8]);
    return comment;
}

std::size_t skip_past(std::string_view xml, std::size_t from, std::string_view close) {
    const std::size_t at = xml.find(close, from);
    return at == std::string_view::npos ? xml.size() : at + close.size();
}

}  // namespace

DanmakuDocument parse_danmaku_xml(std::string_view raw) {
    const std::string clean = text::sanitize(raw);
    std::string_view xml = clean;
    if (text::starts_with(xml, "\xEF\xBB\xBF")) xml.remove_prefix(3);
    xml = trim_xml(xml);
    if (xml.empty()) throw AppError(text::translate("Extras", EMPTY_DOCUMENT));
    if (xml.front() != '<') throw AppError(text::translate("Extras", NOT_A_DOCUMENT));

    DanmakuDocument document;
    bool root = false;
    std::size_t i = 0;
    while ((i = xml.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(i);
        if (text::starts_with(rest, "<?")) {
            i = skip_past(xml, i + 2, "?>");
            continue;
        }
        if (text::starts_with(rest, "<!--")) {
            i = skip_past(xml, i + 4, "-->");
            continue;
        }
        if (text::starts_with(rest, "<![CDATA[")) {
            i = skip_past(xml, i + 9, "]]>");
            continue;
        }
        if (text::starts_with(rest, "<!")) {  // a document type
            i = skip_past(xml, i + 2, ">");
            continue;
        }
        const std::optional<Tag> tag = read_tag(xml, i);
        if (!tag) break;  // the text ends inside a tag
        i = tag->end;
        if (tag->closing) continue;
        // The first element is the root; anything else (an error page) is no comment document.
        if (!root) {
            if (tag->broken || tag->name != "i") throw AppError(text::translate("Extras", NOT_A_DOCUMENT));
            root = true;
            continue;
        }
        if (tag->name == "d") {
            std::optional<std::string> text;
            if (tag->self_closing)
                text.emplace();
            else if (!tag->broken)
                text = element_text(xml, i, "d");
            const std::optional<std::string> p = tag->broken ? std::nullopt : attribute(tag->attributes, "p");
            std::optional<DanmakuComment> comment = p ? comment_from(*p) : std::nullopt;
            if (!text || !comment) {
                ++document.malformed;
                continue;
            }
            comment->text = std::move(*text);
            document.comments.push_back(std::move(*comment));
        } else if ((tag->name == "chatid" || tag->name == "state") && !tag->broken && !tag->self_closing) {
            const std::optional<std::string> text = element_text(xml, i, tag->name);
            const std::optional<std::int64_t> value = text ? number_from<std::int64_t>(*text) : std::nullopt;
            if (!value) continue;
            if (tag->name == "chatid")
                document.cid = *value;
            else
                document.closed = *value == 1;
        }
    }
    if (!root) throw AppError(text::translate("Extras", NOT_A_DOCUMENT));
    return document;
}

namespace {

// An inflated document is a few megabytes at most; past this the body is something else.
constexpr std::size_t MOST_INFLATED = 256u * 1024 * 1024;

bool looks_like_xml(std::string_view body) {
    if (text::starts_with(body, "\xEF\xBB\xBF")) body.remove_prefix(3);
    body = trim_xml(body);
    return !body.empty() && body.front() == '<';
}

// The body inflated with the given window bits (-15: raw deflate; 47: zlib or gzip framing);
// nullopt when it is not such a stream or is cut short.
std::optional<std::string> inflated(std::string_view body, int window_bits) {
    z_stream stream{};
    if (inflateInit2(&stream, window_bits) != Z_OK) throw std::bad_alloc();
    const std::unique_ptr<z_stream, int (*)(z_stream*)> owner(&stream, &inflateEnd);
    std::string out;
    char buffer[64 * 1024];
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // zlib counts input in uInt; a body past 4 GiB is handed over in pieces.
        if (stream.avail_in == 0 && !body.empty()) {
            const std::size_t piece = std::min<std::size_t>(body.size(), std::numeric_limits<uInt>::max());
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
            stream.avail_in = static_cast<uInt>(piece);
            body.remove_prefix(piece);
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) return std::nullopt;
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (out.size() > MOST_INFLATED)
            throw AppError(text::translate("Extras", "B站弹幕数据过大，已停止解压。"));
    }
    return out;
}

constexpr const char* NOT_AN_ANSWER =
    ORV_TRANSLATE_NOOP("Bilibili", "B站弹幕获取失败：返回的内容不是弹幕文档。");

}  // namespace

std::string fetch_bilibili_danmaku(std::int64_t cid, std::string_view cookie) {
    net::HttpRequest request =
        _bilibili_request(bilibili_api_url("/x/v1/dm/list.so", {{"oid", std::to_string(cid)}}), cookie);
    // The platform deflates this body whatever the request offers; offered, libcurl inflates it.
    request.accept_encoding = "";
    std::string body = net::_direct_opener().request(request).body;
    if (looks_like_xml(body)) return body;
    // An unknown or withdrawn cid is answered in the API's JSON form, with its message.
    if (const std::optional<Json> payload = json::parse(text::sanitize(body));
        payload && payload->is_object()) {
        _bilibili_checked(*payload, NOT_AN_ANSWER);
        throw AppError(text::translate("Bilibili", NOT_AN_ANSWER));
    }
    // Still compressed (no Content-Encoding said so): raw deflate as the platform sends it, or a
    // zlib or gzip stream from whatever stands in between.
    for (const int window_bits : {-15, 15 + 32}) {
        std::optional<std::string> document = inflated(body, window_bits);
        if (document && looks_like_xml(*document)) return std::move(*document);
    }
    throw AppError(text::translate("Bilibili", NOT_AN_ANSWER));
}

}  // namespace orvanta

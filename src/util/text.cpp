/*
 * Walks UTF-8 one code point at a time, so that lengths, cuts and trims count characters and
 * damaged input turns into U+FFFD instead of failing. for_each_code_point gives its callback each
 * code point with its byte position and size; the cutting and trimming functions use those to find
 * byte limits in the original text and sanitize only the slice they keep. ASCII case, searching,
 * splitting and joining work on plain bytes. is_strict_utf8 has its own copy of decode_one's byte
 * ranges, because it rejects where the other replaces, so the two must change together.
 */
#include "util/text.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <ctime>

namespace orvanta::text {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one code point at `i` and returns the bytes consumed. An ill-formed sequence yields one
// U+FFFD for its maximal valid prefix, as the Unicode standard recommends (and Python's "replace" does).
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t need = 0;
    char32_t value = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so they end in
    // the last branch with the stray continuation bytes 80 to BF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        value = b0 & 0x0F;
        // Only the second byte has a narrower range: after E0 a value below A0 would be overlong,
        // and after ED a value above 9F would be a surrogate.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        value = b0 & 0x07;
        // Likewise after F0 a value below 90 is overlong, and after F4 a value above 8F lies
        // beyond U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        cp = REPLACEMENT;
        return 1;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            // The text ends inside a sequence: the k bytes present count as one character, so a
            // final E4 BD gives a single U+FFFD.
            cp = REPLACEMENT;
            return k;
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char low = k == 1 ? lo : 0x80;
        const unsigned char high = k == 1 ? hi : 0xBF;
        if (b < low || b > high) {
            cp = REPLACEMENT;
            // The byte that broke the sequence is not consumed and is decoded afresh: E4 41 gives
            // U+FFFD and then "A".
            return k;
        }
        // Each continuation byte adds six bits: E4 BD A0 goes from 0x4 to 0x13D to 0x4F60.
        value = (value << 6) | (b & 0x3F);
    }
    cp = value;
    return need + 1;
}

// The callback takes the code point, its byte offset and its byte count, and returns false to stop
// early. decode_one consumes at least one byte, so the loop ends.
template <typename Fn>
void for_each_code_point(std::string_view s, Fn&& fn) {
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        const std::size_t n = decode_one(s, i, cp);
        if (!fn(cp, i, n)) return;
        i += n;
    }
}

}  // namespace

// Surrogates and values above U+10FFFF are replaced first, so the bytes added are valid UTF-8.
// U+00E9 takes the two-byte branch and becomes C3 A9.
void append_code_point(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u32string decode(std::string_view utf8) {
    std::u32string out;
    // A byte yields at most one code point, so this reservation is enough.
    out.reserve(utf8.size());
    for_each_code_point(utf8, [&](char32_t cp, std::size_t, std::size_t) {
        out.push_back(cp);
        return true;
    });
    return out;
}

std::string encode(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t cp : code_points) append_code_point(out, cp);
    return out;
}

std::string sanitize(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for_each_code_point(utf8, [&](char32_t cp, std::size_t at, std::size_t n) {
        // Tells a replacement made for bad bytes from a U+FFFD really present in the input, which
        // is copied like other valid text. The size alone would not do, since a cut-off four-byte
        // sequence can also consume three bytes.
        if (cp == REPLACEMENT && !(n == 3 && utf8.substr(at, 3) == "\xEF\xBF\xBD"))
            append_code_point(out, cp);
        else
            out.append(utf8.substr(at, n));
        return true;
    });
    return out;
}

std::size_t length(std::string_view utf8) {
    std::size_t count = 0;
    for_each_code_point(utf8, [&](char32_t, std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string first_chars(std::string_view utf8, std::size_t count) {
    std::size_t end = 0;
    std::size_t seen = 0;
    for_each_code_point(utf8, [&](char32_t, std::size_t at, std::size_t n) {
        // Checked before counting, so `end` stays behind the last character kept and a count of 0
        // gives "".
        if (seen == count) return false;
        ++seen;
        end = at + n;
        return true;
    });
    return sanitize(utf8.substr(0, end));
}

// Counts the characters in a first pass and skips total - count of them in a second. For "héllo"
// and 2, three are skipped, `start` is byte 4 and "lo" remains. An ill-formed sequence counts as
// one character, just as it does after sanitize.
std::string last_chars(std::string_view utf8, std::size_t count) {
    const std::size_t total = length(utf8);
    if (total <= count) return sanitize(utf8);
    std::size_t skip = total - count;
    std::size_t start = 0;
    for_each_code_point(utf8, [&](char32_t, std::size_t at, std::size_t n) {
        if (skip == 0) {
            start = at;
            return false;
        }
        --skip;
        start = at + n;
        return true;
    });
    return sanitize(utf8.substr(start));
}

bool is_space(char32_t cp) {
    // U+0085 is listed by hand because its Unicode category is control, not separator, and the
    // lookup below would miss it.
    if ((cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85) return true;
    if (cp < 0x80) return false;
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
           category == UTF8PROC_CATEGORY_ZP;
}

namespace {

// One pass finds both limits: `begin` moves only while nothing but space has been seen, and `end`
// follows the last character that is not space. "  a b " gives 2 and 5, so the inner space stays.
std::string trim_impl(std::string_view s, bool left, bool right) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    bool leading = true;
    for_each_code_point(s, [&](char32_t cp, std::size_t at, std::size_t n) {
        if (is_space(cp)) {
            if (leading && left) begin = at + n;
        } else {
            leading = false;
            end = at + n;
        }
        return true;
    });
    // Empty or all-space text never moved `end`, so it is answered here.
    if (leading) return left || right ? std::string() : std::string(s);
    // Without a right trim the trailing space belongs to the result, so `end` goes back to the
    // full size.
    if (!right) end = s.size();
    return sanitize(s.substr(begin, end - begin));
}

}  // namespace

std::string trim(std::string_view utf8) {
    return trim_impl(utf8, true, true);
}
std::string trim_left(std::string_view utf8) {
    return trim_impl(utf8, true, false);
}
std::string trim_right(std::string_view utf8) {
    return trim_impl(utf8, false, true);
}

// Bytes from 0x80 up are left alone, so UTF-8 text stays intact, and the result does not depend on
// the locale.
std::string ascii_lower(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ascii_upper(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Maps one code point to one code point, so a letter never expands; casefold can, turning "ß" into
// "ss".
std::string lower(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for_each_code_point(utf8, [&](char32_t cp, std::size_t, std::size_t) {
        append_code_point(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
        return true;
    });
    return out;
}

std::string casefold(std::string_view utf8) {
    // utf8proc_map reports an error on invalid UTF-8, so the input is cleaned first.
    const std::string clean = sanitize(utf8);
    utf8proc_uint8_t* mapped = nullptr;
    const auto size = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(clean.data()),
                                   static_cast<utf8proc_ssize_t>(clean.size()), &mapped,
                                   static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD));
    if (size < 0) return lower(clean);
    std::string out(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(size));
    // utf8proc_map allocates the result with malloc and leaves freeing it to the caller.
    std::free(mapped);
    return out;
}

bool starts_with(std::string_view value, std::string_view prefix) {
    return value.starts_with(prefix);
}
bool ends_with(std::string_view value, std::string_view suffix) {
    return value.ends_with(suffix);
}
bool contains(std::string_view value, std::string_view needle) {
    return value.find(needle) != std::string_view::npos;
}

std::string replace_all(std::string_view value, std::string_view from, std::string_view to) {
    // An empty `from` would be found at every position without moving `pos`, and the loop would
    // not end.
    if (from.empty()) return std::string(value);
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = value.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(value.substr(pos, hit - pos));
        out.append(to);
        // Continues behind the hit in the source, so inserted text is not searched again:
        // replacing "a" by "aa" ends.
        pos = hit + from.size();
    }
    out.append(value.substr(pos));
    return out;
}

// Empty parts are kept: ",a," split at "," gives "", "a" and "". The result has at least one part,
// and an empty separator returns the whole value as that part.
std::vector<std::string> split(std::string_view value, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = separator.empty() ? std::string_view::npos : value.find(separator, pos);
        if (hit == std::string_view::npos) {
            parts.emplace_back(value.substr(pos));
            return parts;
        }
        parts.emplace_back(value.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

#ifdef _WIN32
const char* const LINE_BREAK = "\r\n";
#else
const char* const LINE_BREAK = "\n";
#endif

std::string platform_line_breaks(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 16);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // CR LF is taken as one unit; otherwise Windows output would get CR CR LF. A CR on its own
        // is copied unchanged.
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            out.append(LINE_BREAK);
            ++i;
        } else if (c == '\n') {
            out.append(LINE_BREAK);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::filesystem::path to_path(std::string_view utf8) {
    const std::string clean = sanitize(utf8);
    // The char8_t type is what tells std::filesystem that the bytes are UTF-8.
    return std::filesystem::path(std::u8string(clean.begin(), clean.end()));
}

std::string from_path(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

bool is_strict_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        // Counts the whole sequence with its lead byte, unlike `need` in decode_one, which counts
        // only the bytes after it.
        std::size_t len = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) low = 0xA0;   // no overlong forms
            if (b0 == 0xED) high = 0x9F;  // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) low = 0x90;   // no overlong forms
            if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (b < lo || b > hi) return false;
        }
        i += len;
    }
    return true;
}

std::string local_time(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    char buffer[64];
    // strftime returns 0 when the text and its NUL do not fit, so a format that is too long gives
    // "".
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &parts);
    return std::string(buffer, n);
}

}  // namespace orvanta::text

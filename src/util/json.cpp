/*
 * Writes JSON values as text, parses text back under a nesting limit, and reads members of loosely
 * typed records without throwing on a missing key or an unexpected type. The one-line writer walks
 * containers itself and leaves scalars to the library, while the file form is the library's
 * indented dump passed on to the atomic file writer. The readers build on one another: get finds a
 * member, non_empty filters it through is_empty, and the object and array readers add a type
 * check. The as_ functions accept nullptr, so a lookup can be passed straight into them.
 */
#include "util/json.hpp"

#include <cmath>
#include <cstdlib>

#include "util/files.hpp"
#include "util/text.hpp"

namespace orvanta::json {

namespace {

// The replace handler turns invalid UTF-8 into U+FFFD; the library's default would throw in the
// middle of writing.
std::string scalar(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Appends to one shared string while recursing once per nesting level. The library's compact dump
// puts no blank after separators, so containers are written by hand: {"a":[1,2]} comes out as
// {"a": [1, 2]}.
void write_line(const Json& value, std::string& out) {
    if (value.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out.append(", ");
            first = false;
            // Wrapping the key as a JSON string gives it the same quoting and escaping as a value.
            out.append(scalar(Json(key)));
            out.append(": ");
            write_line(member, out);
        }
        out.push_back('}');
    } else if (value.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& member : value) {
            if (!first) out.append(", ");
            first = false;
            write_line(member, out);
        }
        out.push_back(']');
    } else {
        out.append(scalar(value));
    }
}

}  // namespace

std::string dump_line(const Json& value) {
    std::string out;
    write_line(value, out);
    return out;
}

std::string dump_file(const Json& value) {
    // Line breaks inside strings are escaped, so every raw LF here is a structural one.
    return text::platform_line_breaks(value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace));
}

void write_file(const std::filesystem::path& path, const Json& value) {
    files::write_atomic(path, dump_file(value));
}

// A single pass with three states: outside a string, inside one, and just after a backslash inside
// one. The last keeps an escaped quote from ending the string, so brackets after it are not
// counted. For "[[1]]" with limit 1 the second bracket raises the depth to 2 and offset 1 is
// returned.
std::optional<std::size_t> too_deep_at(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Stray closing brackets are ignored at depth 0, as the unsigned counter would wrap;
            // rejecting them is the parser's job.
            if (++depth > limit) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

std::optional<Json> parse(std::string_view text) {
    // Checked before parsing, so that no over-deep value is ever built.
    if (too_deep_at(text)) return std::nullopt;
    // With exceptions switched off, the library reports a syntax error as a discarded value.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

bool is_empty(const Json* value) {
    if (value == nullptr || value->is_null()) return true;
    if (value->is_boolean()) return !value->get<bool>();
    if (value->is_number_integer()) return value->get<std::int64_t>() == 0;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>() == 0;
    if (value->is_number_float()) return value->get<double>() == 0.0;
    if (value->is_string()) return value->get_ref<const std::string&>().empty();
    return value->empty();
}

std::string text_of(const Json& object, std::string_view key) {
    if (!object.is_object()) return {};
    const auto it = object.find(std::string(key));
    if (it == object.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    // Numbers keep their JSON spelling, so 50.0 gives "50.0". Booleans fall through to empty text,
    // unlike in as_text.
    if (it->is_number()) return scalar(*it);
    return {};
}

// The pointer refers into `object`: it must not outlive it or be kept across changes to its
// members.
const Json* get(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

const Json* non_empty(const Json& object, std::string_view key) {
    const Json* value = get(object, key);
    return is_empty(value) ? nullptr : value;
}

// The order of the keys is the order of preference: with {"a": "", "b": "x"} and keys a, b the
// empty "a" is passed over and "b" returned.
const Json* first_non_empty(const Json& object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (const Json* value = non_empty(object, key)) return value;
    return nullptr;
}

std::string as_text(const Json* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    // Only a top-level boolean is capitalised; one inside an array or object keeps its JSON form,
    // so [true] gives "[true]".
    if (value->is_boolean()) return value->get<bool>() ? "True" : "False";
    return dump_line(*value);
}

std::optional<double> as_number(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    if (value->is_string()) {
        const std::string textual = text::trim(value->get<std::string>());
        if (textual.empty()) return std::nullopt;
        char* end = nullptr;
        const double parsed = std::strtod(textual.c_str(), &end);
        // The whole text must be consumed, so "12abc" is refused; isfinite also refuses "inf",
        // "nan" and overflowing values such as "1e999".
        if (end && *end == '\0' && std::isfinite(parsed)) return parsed;
    }
    return std::nullopt;
}

std::int64_t as_integer(const Json* value, std::int64_t fallback) {
    if (value && value->is_number_integer()) return value->get<std::int64_t>();
    if (value && value->is_number_unsigned()) return static_cast<std::int64_t>(value->get<std::uint64_t>());
    const auto number = as_number(value);
    // 9.2e18 lies just below 2^63, about 9.223e18, so the cast below stays within range.
    if (!number || std::fabs(*number) > 9.2e18) return fallback;
    // Truncation goes towards zero: "-2.7" gives -2.
    return static_cast<std::int64_t>(std::trunc(*number));
}

// Returns a copy, independent of `object`, so a caller can iterate over it with no null or type
// check.
Json object_or_empty(const Json& object, std::string_view key) {
    const Json* value = non_empty(object, key);
    return value && value->is_object() ? *value : Json::object();
}

Json array_or_empty(const Json& object, std::string_view key) {
    const Json* value = non_empty(object, key);
    return value && value->is_array() ? *value : Json::array();
}

}  // namespace orvanta::json

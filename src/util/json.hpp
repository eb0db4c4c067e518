// JSON records with member order kept, and the two writers: the one-line command-line form and files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvanta {

using Json = nlohmann::ordered_json;

// A record's reading from JSON. Each record type declares beside itself `Json to_json(const T&)` and a
// specialisation of this template (see src/README.md):  from_json<ParseResult>(value).
template <class T>
T from_json(const Json& value);

namespace json {

// One line: ", " and ": " separators, non-ASCII kept as is, shortest round-trip numbers (50.0 stays 50.0).
std::string dump_line(const Json& value);

// File form: two-space indent, the platform's line breaks, no line break after the last brace.
std::string dump_file(const Json& value);

// Writes the file form into the ".tmp" sibling of `path` and renames it over `path` in one step.
// Creates missing parent folders. Errors propagate as std::filesystem errors; `path` is then unchanged.
void write_file(const std::filesystem::path& path, const Json& value);

// The deepest nesting of arrays and objects the program reads. Copying and writing a value recurse
// once per level, so a hostile answer or a damaged file nested tens of thousands deep would otherwise
// overflow the stack long after it was parsed; nothing real comes near this.
inline constexpr std::size_t MAX_DEPTH = 512;

// The byte offset at which the text's arrays and objects nest deeper than `limit`; nullopt when they
// never do. Looks only at brackets outside strings, so it is cheap and never fails.
std::optional<std::size_t> too_deep_at(std::string_view text, std::size_t limit = MAX_DEPTH);

// Parses text; nullopt for anything that is not valid JSON or nests deeper than MAX_DEPTH.
std::optional<Json> parse(std::string_view text);

// "Empty" in the product's sense: missing, null, false, 0, "", [] or {}.
bool is_empty(const Json* value);
inline bool is_empty(const Json& value) {
    return is_empty(&value);
}

// The member as text: strings as they are, numbers in their JSON form, anything else empty.
std::string text_of(const Json& object, std::string_view key);

// Reading loosely typed records (platform answers, tool output) -----------------------------------

// The member, or nullptr when `object` is no object or lacks it.
const Json* get(const Json& object, std::string_view key);
// The member when it is non-empty in the product's sense, else nullptr.
const Json* non_empty(const Json& object, std::string_view key);
// The first of the members that is non-empty, or nullptr.
const Json* first_non_empty(const Json& object, std::initializer_list<std::string_view> keys);
// A value's text: strings as they are, numbers as JSON writes them, true/false as "True"/"False",
// null or nullptr as "", arrays and objects in their one-line JSON form.
std::string as_text(const Json* value);
// A number from a JSON number, a boolean or numeric text; nullopt otherwise.
std::optional<double> as_number(const Json* value);
// A whole number (fractions dropped) from the same; `fallback` otherwise.
std::int64_t as_integer(const Json* value, std::int64_t fallback = 0);
// The member when it is a non-empty object/array, else an empty one.
Json object_or_empty(const Json& object, std::string_view key);
Json array_or_empty(const Json& object, std::string_view key);

}  // namespace json
}  // namespace orvanta

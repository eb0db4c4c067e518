// JSON records with member order kept, and the two writers: the one-line command-line form and files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvanta {

using Json = nlohmann::ordered_json;

namespace json {

// One line: ", " and ": " separators, non-ASCII kept as is, shortest round-trip numbers (50.0 stays 50.0).
std::string dump_line(const Json& value);

// File form: two-space indent, the platform's line breaks, no line break after the last brace.
std::string dump_file(const Json& value);

// Writes the file form into the ".tmp" sibling of `path` and renames it over `path` in one step.
// Creates missing parent folders. Errors propagate as std::filesystem errors; `path` is then unchanged.
void write_file(const std::filesystem::path& path, const Json& value);

// Parses text; nullopt for anything that is not valid JSON.
std::optional<Json> parse(std::string_view text);

// "Empty" in the product's sense: missing, null, false, 0, "", [] or {}.
bool is_empty(const Json* value);
inline bool is_empty(const Json& value) {
    return is_empty(&value);
}

// The member as text: strings as they are, numbers in their JSON form, anything else empty.
std::string text_of(const Json& object, std::string_view key);

}  // namespace json
}  // namespace orvanta

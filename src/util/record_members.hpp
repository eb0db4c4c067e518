// Reading and writing the members of the records' JSON forms the same way in every family: what a
// member holds when it is there, and the members a record does not know, kept to be written back.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace orvanta::record {

// The member's text (json::text_of) when the object has it, whatever it holds; nullopt when it has not.
std::optional<std::string> text_member(const Json& object, std::string_view key);
// The member when it is a JSON number; nullopt for anything else.
std::optional<double> number_member(const Json& object, std::string_view key);
// Whether the member is the JSON value true.
bool true_member(const Json& object, std::string_view key);

// The members of `object` not named in `known`, in their order: what a record keeps in `extra`.
Json unknown_members(const Json& object, std::initializer_list<std::string_view> known);
// Writes the members of `extra` after the ones `out` has.
void append_members(Json& out, const Json& extra);

}  // namespace orvanta::record

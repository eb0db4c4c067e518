/*
 * Reads single members out of a JSON object and carries the members a record does not recognise
 * from its reading to its writing. unknown_members sets those aside, and append_members puts them
 * back into the object being written.
 */
#include "util/record_members.hpp"

namespace orvanta::record {

std::optional<std::string> text_member(const Json& object, std::string_view key) {
    if (!json::get(object, key)) return std::nullopt;
    return json::text_of(object, key);
}

std::optional<double> number_member(const Json& object, std::string_view key) {
    const Json* member = json::get(object, key);
    if (!member || !member->is_number()) return std::nullopt;
    return member->get<double>();
}

bool true_member(const Json& object, std::string_view key) {
    const Json* member = json::get(object, key);
    return member && *member == true;
}

// Input that is not an object gives an empty object, so the result can always go to
// append_members.
Json unknown_members(const Json& object, std::initializer_list<std::string_view> known) {
    Json extra = Json::object();
    if (!object.is_object()) return extra;
    for (const auto& [key, member] : object.items()) {
        bool listed = false;
        for (std::string_view name : known) listed = listed || key == name;
        if (!listed) extra[key] = member;
    }
    return extra;
}

// A name present in both takes the value from `extra`, since assignment through the key
// overwrites.
void append_members(Json& out, const Json& extra) {
    if (!extra.is_object()) return;
    for (const auto& [key, member] : extra.items()) out[key] = member;
}

}  // namespace orvanta::record

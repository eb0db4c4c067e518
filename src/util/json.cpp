#include "util/json.hpp"

#include "util/files.hpp"
#include "util/text.hpp"

namespace orvanta::json {

namespace {

std::string scalar(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

void write_line(const Json& value, std::string& out) {
    if (value.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out.append(", ");
            first = false;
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

std::optional<Json> parse(std::string_view text) {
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
    if (it->is_number()) return scalar(*it);
    return {};
}

}  // namespace orvanta::json

// Environment variables as UTF-8 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta::platform {

// The variable's value, nullopt when it is not set. (On Windows names are case-insensitive.)
std::optional<std::string> get_env(std::string_view name);
// The value, or the empty text when unset.
std::string env_or_empty(std::string_view name);

}  // namespace orvanta::platform

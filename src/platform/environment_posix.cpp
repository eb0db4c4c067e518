/*
 * Reads environment variables through getenv, passing the bytes on unchanged.
 */
#include <cstdlib>

#include "platform/environment.hpp"

namespace orvanta::platform {

std::optional<std::string> get_env(std::string_view name) {
    // A string_view need not end in a null, which getenv requires.
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string env_or_empty(std::string_view name) {
    return get_env(name).value_or(std::string());
}

}  // namespace orvanta::platform

#include "config/identity.hpp"

#include <algorithm>

#include "util/errors.hpp"

namespace orvanta {

bool is_platform(std::string_view key) {
    return std::find(PLATFORMS.begin(), PLATFORMS.end(), key) != PLATFORMS.end();
}

void require_platform(std::string_view key) {
    if (!is_platform(key)) throw InputError(UNSUPPORTED_PLATFORM);
}

}  // namespace orvanta

// Standard Base64 (RFC 4648, section 4) with padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta::base64 {

std::string encode(std::string_view bytes);
// Strict: nullopt for characters outside the alphabet, wrong padding or a length not a multiple of 4.
std::optional<std::string> decode(std::string_view text);

}  // namespace orvanta::base64

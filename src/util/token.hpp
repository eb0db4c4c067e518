// Random identifiers: parse tokens and job ids are the 32 hex digits of a version 4 UUID.
#pragma once

#include <string>

namespace orvanta {

std::string new_token();
// Cryptographically strong random bytes; throws AppError when the system cannot supply them.
std::string random_bytes(std::size_t count);

}  // namespace orvanta

/*
 * Draws random bytes from OpenSSL and writes 16 of them as a UUID without hyphens. When the
 * generator fails, random_bytes throws, and so does new_token.
 */
#include "util/token.hpp"

#include <openssl/rand.h>

#include "util/errors.hpp"
#include "util/translate.hpp"

namespace orvanta {

std::string random_bytes(std::size_t count) {
    std::string out(count, '\0');
    if (count && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw AppError(text::translate("Platform", "系统随机数不可用。"));
    return out;
}

std::string new_token() {
    std::string bytes = random_bytes(16);
    // These bits fix two places in the text: digit 13 is 4, and digit 17 is 8, 9, a or b. The
    // other 122 bits stay random.
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (unsigned char b : bytes) {
        out.push_back(HEX[b >> 4]);
        out.push_back(HEX[b & 0x0F]);
    }
    return out;
}

}  // namespace orvanta

// SHA-256 over OpenSSL, incremental for large files, the keyed HMAC-SHA256, and MD5 where a peer
// still demands it (Bilibili's request signature).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orvanta {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    void update(const void* data, std::size_t size);
    // Lower-case hex digest; the object cannot be updated afterwards.
    std::string hex_digest();

    static std::string hex(std::string_view bytes);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// HMAC-SHA256 of `message` under `key`, as lower-case hex.
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

// MD5 of `bytes`, as lower-case hex. Never for anything that must resist forgery.
std::string md5_hex(std::string_view bytes);

}  // namespace orvanta

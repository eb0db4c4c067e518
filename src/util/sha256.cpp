/*
 * Computes SHA-256, HMAC-SHA256 and MD5 with OpenSSL and returns each digest as lower-case hex. A
 * Sha256 object keeps one digest context from its constructor through the update calls to a single
 * hex_digest, which finalises it; hex() runs that whole sequence for one buffer. The HMAC and MD5
 * functions are one-shot and share only hex_of with the class.
 */
#include "util/sha256.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace orvanta {

struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;
    // Freeing a null context is allowed, so this also serves when the constructor throws because
    // the allocation failed.
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    impl_->ctx = EVP_MD_CTX_new();
    if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    // An empty piece is skipped, so a null pointer with size 0 does not reach OpenSSL.
    if (size) EVP_DigestUpdate(impl_->ctx, data, size);
}

void Sha256::update(std::string_view bytes) {
    update(bytes.data(), bytes.size());
}

namespace {

// Two digits per byte, high half first: 0xAF becomes "af", and a 32-byte SHA-256 digest becomes 64
// digits.
std::string hex_of(const unsigned char* digest, unsigned int size) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out.push_back(HEX[digest[i] >> 4]);
        out.push_back(HEX[digest[i] & 0x0F]);
    }
    return out;
}

}  // namespace

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(impl_->ctx, digest, &size);
    return hex_of(digest, size);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &size))
        throw std::runtime_error("HMAC-SHA256 unavailable");
    return hex_of(digest, size);
}

std::string Sha256::hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

std::string md5_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 unavailable");
    return hex_of(digest, size);
}

}  // namespace orvanta

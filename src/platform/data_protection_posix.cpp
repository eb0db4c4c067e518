/*
 * Encrypts and decrypts small secrets with AES-256-GCM under a random key kept in a file of the
 * given folder. protect_data reads that key, or creates it on first use, and packs everything but
 * the key into one blob. unprotect_data takes the blob apart and returns the plain bytes only if
 * the tag matches. Both hold a mutex while they deal with the key file, but not while they run the
 * cipher.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/data_protection.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/token.hpp"
#include "util/translate.hpp"

namespace orvanta::platform {

namespace fs = std::filesystem;

namespace {

// Blob layout: magic, 12-byte nonce, ciphertext, 16-byte tag. The magic is also the associated data,
// so a blob of another format never decrypts.
constexpr std::string_view MAGIC = "OVP1";
constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;
constexpr const char* KEY_FILE = "protection.key";

// Makes "read the key, else create it" one step among the threads of this process, so two first
// calls cannot each create a key. Other processes are not held back by it; create_key looks again
// for their key.
std::mutex key_mutex;

// Reads errno, so no other call that may change it can come between the failure and this one.
[[noreturn]] void throw_errno(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// A file of the wrong size counts as no key: protect_data then replaces it, and unprotect_data
// gives up.
std::optional<std::string> read_key(const fs::path& folder) {
    const auto key = files::read(folder / KEY_FILE);
    if (!key || key->size() != KEY_SIZE) return std::nullopt;
    return key;
}

void make_private_folder(const fs::path& folder) {
    fs::create_directories(folder);
    // Run on an existing folder too, so one created earlier with wider permissions is narrowed.
    if (::chmod(folder.c_str(), 0700) != 0) throw_errno("cannot protect key folder", folder);
}

// Creates a fresh key file next to any damaged one and moves it into place in one rename.
std::string create_key(const fs::path& folder) {
    make_private_folder(folder);
    const std::string key = random_bytes(KEY_SIZE);
    // The token keeps concurrent writers apart, and staying in the same folder keeps the rename
    // within one file system, where it is atomic.
    const fs::path tmp = folder / (std::string(KEY_FILE) + "." + new_token() + ".tmp");
    // O_EXCL refuses a file that already exists, and mode 0600 applies from the start, so the key
    // is not readable by others even briefly.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw_errno("cannot create key file", tmp);
    std::size_t done = 0;
    while (done < key.size()) {
        const ssize_t n = ::write(fd, key.data() + done, key.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // close and unlink may change errno, which throw_errno reads.
            const int saved = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            errno = saved;
            throw_errno("cannot write key file", tmp);
        }
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    // Another process may have created a valid key meanwhile: keep that one, so nothing it
    // protected becomes unreadable.
    if (auto existing = read_key(folder)) {
        ::unlink(tmp.c_str());
        return *existing;
    }
    // The rename replaces a damaged key file in one step; a reader sees either the old file or the
    // complete new one.
    if (::rename(tmp.c_str(), (folder / KEY_FILE).c_str()) != 0) {
        const int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        throw_errno("cannot install key file", folder / KEY_FILE);
    }
    return key;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

// The blob is 32 bytes longer than the text: 4 for the magic, 12 for the nonce and 16 for the tag.
// Five plain bytes give 37.
std::string protect_data(std::string_view plain, const fs::path& key_folder) {
    std::string key;
    {
        std::lock_guard<std::mutex> lock(key_mutex);
        auto existing = read_key(key_folder);
        key = existing ? *existing : create_key(key_folder);
    }
    // Fresh for each call: using a nonce twice under one key would break GCM's secrecy and its
    // tag. It is not secret, so it travels in the blob.
    const std::string nonce = random_bytes(NONCE_SIZE);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    std::string out(MAGIC);
    out += nonce;
    std::string cipher(plain.size() + 16, '\0');
    int len = 0;
    int total = 0;
    // Each step runs only if the ones before it worked, beginning with the context itself. The
    // nonce length must be set before key and nonce are given, and the magic goes in with a null
    // output because it is authenticated, not encrypted.
    bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(MAGIC.data()),
                          static_cast<int>(MAGIC.size())) == 1;
    ok = ok && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                                 reinterpret_cast<const unsigned char*>(plain.data()),
                                 static_cast<int>(plain.size())) == 1;
    total = len;
    ok = ok &&
         EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + total, &len) == 1;
    total += len;
    unsigned char tag[TAG_SIZE];
    // The tag exists only once EVP_EncryptFinal_ex has run.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE, tag) == 1;
    if (!ok) throw AppError(text::translate("Platform", "无法加密保存登录信息。"));
    cipher.resize(static_cast<std::size_t>(total));
    out += cipher;
    out.append(reinterpret_cast<const char*>(tag), TAG_SIZE);
    return out;
}

std::optional<std::string> unprotect_data(std::string_view blob, const fs::path& key_folder) {
    // The length check comes first because the cuts below subtract these sizes. Exactly 32 bytes
    // is allowed: the blob of an empty text.
    if (blob.size() < MAGIC.size() + NONCE_SIZE + TAG_SIZE || blob.substr(0, MAGIC.size()) != MAGIC)
        return std::nullopt;
    std::optional<std::string> key;
    {
        std::lock_guard<std::mutex> lock(key_mutex);
        // Only reads: a newly created key could not open a blob made with another one.
        key = read_key(key_folder);
    }
    if (!key) return std::nullopt;
    const std::string_view nonce = blob.substr(MAGIC.size(), NONCE_SIZE);
    // What lies between nonce and tag: for a 37-byte blob, 5 bytes from offset 16.
    const std::string_view cipher =
        blob.substr(MAGIC.size() + NONCE_SIZE, blob.size() - MAGIC.size() - NONCE_SIZE - TAG_SIZE);
    std::string tag(blob.substr(blob.size() - TAG_SIZE));
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    std::string plain(cipher.size() + 16, '\0');
    int len = 0;
    int total = 0;
    bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                           reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(MAGIC.data()),
                          static_cast<int>(MAGIC.size())) == 1;
    ok = ok && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                                 reinterpret_cast<const unsigned char*>(cipher.data()),
                                 static_cast<int>(cipher.size())) == 1;
    total = len;
    // Must be set before the final step, which compares it with the tag computed from the data.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) == 1;
    ok = ok &&
         EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + total, &len) == 1;
    // The bytes in `plain` were written before the tag was checked, so on a mismatch they must not
    // be returned. A wrong key and a changed blob both end here.
    if (!ok) return std::nullopt;
    total += len;
    plain.resize(static_cast<std::size_t>(total));
    return plain;
}

}  // namespace orvanta::platform

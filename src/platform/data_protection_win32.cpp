/*
 * Encrypts and decrypts byte strings with the Windows data protection API under the current user's
 * account. Windows manages the key, so both functions ignore their path argument. A failed
 * encryption throws, while a failed decryption is reported as nullopt for the caller to handle.
 */
#include <windows.h>
// dpapi.h needs windows.h first.
#include <dpapi.h>

#include "platform/data_protection.hpp"
#include "util/errors.hpp"
#include "util/translate.hpp"

namespace orvanta::platform {

std::string protect_data(std::string_view plain, const std::filesystem::path&) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    // Current-user scope (no CRYPTPROTECT_LOCAL_MACHINE), never any prompt.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw AppError(text::translate("Platform", "无法加密保存登录信息。"));
    // The system allocated this buffer: copy by length, since the bytes may contain zeros, then
    // release it with LocalFree.
    std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return blob;
}

std::optional<std::string> unprotect_data(std::string_view blob, const std::filesystem::path&) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // Freed heap memory keeps its contents, so the plain text is wiped before the release.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

}  // namespace orvanta::platform

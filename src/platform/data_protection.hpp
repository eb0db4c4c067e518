// Per-user protection of secrets at rest (the saved login cookies).
// Windows: DPAPI in the current user's scope, no UI. POSIX: AES-256-GCM under a random key kept in a
// 0600 file inside a 0700 folder (`key_folder`) of the user's own data; Windows ignores `key_folder`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::platform {

// The protected bytes of `plain`. Throws (AppError or a file-system error) when protection fails.
std::string protect_data(std::string_view plain, const std::filesystem::path& key_folder);

// The plain bytes again; nullopt when the blob was made by another user or machine, or is damaged.
std::optional<std::string> unprotect_data(std::string_view blob, const std::filesystem::path& key_folder);

}  // namespace orvanta::platform

// The update manifest and the version rules: version syntax and order, the trust rule for
// every update address, and the validation of the manifest's wire form into an UpdateManifest.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/identity.hpp"
#include "updater/update_records.hpp"
#include "util/json.hpp"

namespace orvanta {

inline constexpr std::size_t MAX_MANIFEST_BYTES = 262144;     // 256 KiB
inline constexpr std::int64_t MAX_UPDATE_BYTES = 1073741824;  // 1 GiB

// Download progress: (bytes done, bytes expected).
using ProgressCallback = std::function<void(std::int64_t done, std::int64_t expected)>;

inline constexpr const char* VERSION_FORMAT_ERROR = "版本号格式不正确。";
inline constexpr const char* UNTRUSTED_UPDATE_URL = "更新包地址不是受信任的Tessmar HTTPS 地址。";
inline constexpr const char* MALFORMED_UPDATE_URL = "更新包地址格式不正确。";

using VersionTuple = std::array<std::uint64_t, 4>;

// Optional leading "v" (either case), then two to four groups of ASCII digits separated by "."; blanks
// around it are ignored. Throws AppError("版本号格式不正确。"). A group too large for 64 bits counts as
// malformed too.
VersionTuple version_tuple(std::string_view value);
// The text form of a JSON value as version_tuple reads it (null or missing: empty).
VersionTuple version_tuple(const Json* value);

// True when `candidate` is strictly newer than `current`. Throws like version_tuple.
bool is_newer_version(std::string_view candidate, std::string_view current = APP_VERSION);

// The trust rule: https on one of TRUSTED_UPDATE_HOSTS (by name, not as a bracketed literal), without
// user information or fragment, no port 0, no blanks or control characters. Returns the address with
// surrounding blanks removed. Throws AppError.
std::string _trusted_https_url(std::string_view value);

struct ManifestOptions {
    std::string current_version = std::string(APP_VERSION);
};

// The validated UpdateManifest, or AppError with the user-facing message. Reads the manifest as the
// update site sends it, and the validated form as to_json writes it.
UpdateManifest validate_manifest(const Json& payload, const ManifestOptions& options = {});

// The validated UpdateManifest of a manifest body as it arrived: at most MAX_MANIFEST_BYTES of strict
// UTF-8 JSON without a byte-order mark. AppError with the user-facing message otherwise.
UpdateManifest read_manifest(std::string_view body, const ManifestOptions& options = {});

// The archive rules of a validated manifest, for a record that may have been made elsewhere: a trusted
// address, a SHA-256 of 64 lowercase hex digits, a size within MAX_UPDATE_BYTES. AppError with the
// validation's message otherwise.
void check_update_archive(const UpdateArchive& archive);

}  // namespace orvanta

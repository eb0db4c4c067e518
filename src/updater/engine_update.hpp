// The downloader the program keeps current itself: reads yt-dlp's latest release from its official
// host, verifies the file (size, SHA-256, the publisher's signature) and installs it per user.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.hpp"
#include "updater/update_records.hpp"

namespace orvanta {

// yt-dlp's official release host: the latest release's listing and the hosts its files come from.
inline constexpr std::string_view ENGINE_RELEASE_LISTING =
    "https://api.github.com/repos/yt-dlp/yt-dlp/releases/latest";
inline constexpr std::array<std::string_view, 4> ENGINE_RELEASE_HOSTS = {
    "api.github.com", "github.com", "objects.githubusercontent.com", "release-assets.githubusercontent.com"};
// The publisher's OpenPGP signing key (armored) and its fingerprint, pinned in the program.
extern const std::string_view ENGINE_SIGNING_KEY;
inline constexpr std::string_view ENGINE_SIGNING_FINGERPRINT = "AC0CBBE6848D6A873464AF4E57CF65933B5A7581";

// The most the files of a release may be: the listing and the checksum list are small texts, and
// no yt-dlp build comes near the limit of the program file.
inline constexpr std::int64_t MAX_ENGINE_LISTING_BYTES = 512 * 1024;
inline constexpr std::int64_t MAX_ENGINE_SUMS_BYTES = 256 * 1024;
inline constexpr std::int64_t MAX_ENGINE_BYTES = 64 * 1024 * 1024;

struct EngineRelease {
    std::string version;  // the release's tag, e.g. "2026.12.01"
    std::string
        asset_name;  // "yt-dlp" (Linux: the single file that runs on the system's Python 3) or "yt-dlp.exe"
    std::string asset_url;      // browser_download_url of that asset
    std::int64_t size = 0;      // its size in the listing
    std::string sums_url;       // "SHA2-256SUMS"
    std::string signature_url;  // "SHA2-256SUMS.sig"; empty when the release has none
};

struct EngineUpdateOptions {
    std::string listing_url = std::string(ENGINE_RELEASE_LISTING);
    std::vector<std::string> trusted_hosts = {ENGINE_RELEASE_HOSTS.begin(), ENGINE_RELEASE_HOSTS.end()};
    std::string asset_name = platform::executable_name("yt-dlp");
    std::optional<std::filesystem::path> install_folder;  // default paths().engine_root
    std::string signing_key = std::string(ENGINE_SIGNING_KEY);
    std::string signing_fingerprint = std::string(ENGINE_SIGNING_FINGERPRINT);
    // The OpenPGP verifier (gpgv). Default: /usr/bin/gpgv (or gpgv on PATH) where it exists; none
    // on Windows. Tests may point it elsewhere or to a missing file.
    std::optional<std::filesystem::path> verifier;
    std::chrono::milliseconds timeout{30000};
};

using EngineProgress = std::function<void(std::int64_t done, std::int64_t total)>;

class EngineUpdater {
  public:
    explicit EngineUpdater(EngineUpdateOptions options = {});

    // Reads the release listing (JSON: tag_name, assets[] with name, browser_download_url, size).
    EngineRelease latest() const;
    // Downloads the asset and the sums (and signature), verifies, runs the new file's --version
    // (it must print the release's version), then puts it in place in one rename, executable, and
    // records it. On any failure the previous engine stays as it was and the partial files are gone.
    EngineInstall install(const EngineRelease& release, const EngineProgress& progress = {}) const;
    // latest() then install() unless the own copy already has that version: the install, or
    // nullopt when nothing was to do.
    std::optional<EngineInstall> update(const EngineProgress& progress = {}) const;

    // The own copy's path (install_folder / asset_name) and its recorded version (nullopt when
    // there is no own copy or its record does not match the file).
    std::filesystem::path program() const;
    std::optional<std::string> installed_version() const;
    // The own copy as its record describes it, under the same condition.
    std::optional<EngineInstall> installed() const;

    // When the last check for a newer engine happened (seconds since the epoch), for the weekly
    // check at start; record_check() stores now together with the latest version seen.
    std::optional<double> last_check() const;
    std::optional<std::string> last_seen_version() const;
    void record_check(const std::string& latest_version) const;

    // The verifier this updater uses; nullopt when there is none (the signature then stays unchecked).
    const std::optional<std::filesystem::path>& verifier() const { return verifier_; }

  private:
    std::filesystem::path record_file() const;

    EngineUpdateOptions options_;
    std::filesystem::path folder_;
    std::optional<std::filesystem::path> verifier_;
};

}  // namespace orvanta

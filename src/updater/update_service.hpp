// The online update client: checks the maker's manifest, downloads and verifies the
// archive it names, and hands the archive to a generated PowerShell installer script.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/identity.hpp"
#include "net/http_client.hpp"
#include "platform/process.hpp"
#include "updater/update_manifest.hpp"
#include "util/json.hpp"

namespace orvanta {

struct UpdateServiceOptions {
    std::string current_version = std::string(APP_VERSION);
    std::string manifest_url = std::string(UPDATE_MANIFEST_URL);
    std::optional<std::filesystem::path> update_root =
        std::nullopt;  // default: paths().update_root (UPDATE_ROOT)
    // The settings whose download folders the hand-over keeps out of the installation folder.
    std::optional<std::filesystem::path> settings_file = std::nullopt;  // default: paths().settings_file
};

// What launch_installer needs to know about the running program, and how it starts PowerShell. The
// real one comes from the platform layer; tests hand in their own.
struct InstallerHost {
    bool packaged = false;             // an installed build, not a development run
    std::filesystem::path executable;  // the running executable, absolute, links resolved
    long process_id = 0;
    std::function<void(const platform::ProcessOptions&)> start_detached;
};

// The running program as the platform layer sees it: on Windows an installed Orvanta.exe is packaged;
// a development run, and every run on other systems, is not.
InstallerHost current_installer_host();

inline constexpr std::size_t UPDATE_BLOCK_SIZE = 1024 * 1024;
// Largest installation an update archive may unpack to, summed over its entries' declared sizes.
inline constexpr std::uint64_t MAX_INSTALLED_BYTES = 2ull * 1024 * 1024 * 1024;  // 2 GiB

class UpdateService {
  public:
    // Throws the trust rule's AppError when the manifest address is not trusted.
    explicit UpdateService(UpdateServiceOptions options = {});

    const std::string& current_version() const { return current_version_; }
    const std::string& manifest_url() const { return manifest_url_; }
    const std::filesystem::path& update_root() const { return update_root_; }

    // Fetches and validates the manifest. Reads at most MAX_MANIFEST_BYTES + 1 bytes.
    UpdateManifest check(std::chrono::milliseconds timeout = std::chrono::seconds(12)) const;

    // update_root / ("Orvanta-v" + version + "-native-win64.zip"). Throws "版本号格式不正确。".
    std::filesystem::path archive_path(const UpdateManifest& manifest) const;

    // Downloads (resuming a partial file), verifies size, SHA-256 and layout; the archive's path. The
    // manifest's archive must pass the manifest's rules (check_update_archive).
    std::filesystem::path download(const UpdateManifest& manifest, const ProgressCallback& progress = {},
                                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // SHA-256 of the file, read in 1 MiB blocks, as 64 lowercase hex digits. Throws filesystem_error.
    static std::string _sha256(const std::filesystem::path& path);

    // The archive's layout rules: names that Windows unpacks where they say, no duplicates, the
    // executable as a file, no symbolic links, believable declared sizes. Throws AppError.
    static void _validate_archive(const std::filesystem::path& path);

    // Refuses while a download folder lies inside the installation folder. Verifies the archive again,
    // proves write access beside the installation, writes the installer script and starts PowerShell on
    // it, detached. The script's path.
    std::filesystem::path launch_installer(const std::filesystem::path& archive,
                                           const std::string& expected_sha256 = "") const;
    // The same with the running program described by `host`.
    std::filesystem::path _launch_installer(const InstallerHost& host, const std::filesystem::path& archive,
                                            const std::string& expected_sha256 = "") const;

    // The client for every update request: the system's proxy, certificates verified.
    static net::HttpClient _update_client();

  private:
    net::Headers request_headers(const char* accept) const;

    std::string current_version_;
    std::string manifest_url_;
    std::filesystem::path update_root_;
    std::filesystem::path settings_file_;
};

}  // namespace orvanta

// A fake yt-dlp release host for the engine updater's tests: GitHub's release listing on
// api.github.com, downloads on github.com that redirect to release-assets.githubusercontent.com as
// the real ones do, and the signed test release under tests/samples/engine-release.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "support/fake_server.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "updater/engine_update.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"

namespace orvanta::testing {

inline const std::string ENGINE_LISTING_PATH = "/repos/yt-dlp/yt-dlp/releases/latest";
// What the compiled fake downloader prints for --version when nothing configures it.
inline const std::string FAKE_TOOL_VERSION = "2025.11.12";
// The version of the signed test release (its script prints it).
inline const std::string SIGNED_VERSION = "2026.12.01";

inline std::filesystem::path engine_sample(const std::string& name) {
    return sample("engine-release/" + name);
}

inline std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

// The asset name of this system ("yt-dlp" or "yt-dlp.exe").
inline std::string engine_asset() {
    return platform::executable_name("yt-dlp");
}

// What a release host serves: the files of one release and the ways it may deviate from them.
struct FakeRelease {
    std::string version;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes, in the listing's order
    std::map<std::string, std::int64_t> listed_size;         // a size in the listing other than the file's
    std::map<std::string, std::string> listed_url;           // a browser_download_url other than github.com's
    std::map<std::string, std::string> location;  // where github.com sends instead of the asset host
    std::map<std::string, std::string> served;    // bytes served instead of the file's
    std::map<std::string, BlobOptions> blob;      // how the asset host serves a file

    std::string* file(const std::string& name) {
        for (auto& [n, bytes] : files)
            if (n == name) return &bytes;
        return nullptr;
    }
    void remove(const std::string& name) {
        std::erase_if(files, [&](const auto& entry) { return entry.first == name; });
    }
};

// The signed test release: the fake yt-dlp script, the other system's file, the checksum list and
// its signature by the test key.
inline FakeRelease signed_release() {
    FakeRelease release;
    release.version = SIGNED_VERSION;
    release.files = {{"yt-dlp", read_file(engine_sample("yt-dlp"))},
                     {"yt-dlp.exe", "not the Linux file"},
                     {"SHA2-256SUMS", read_file(engine_sample("SHA2-256SUMS"))},
                     {"SHA2-256SUMS.sig", read_file(engine_sample("SHA2-256SUMS.sig"))}};
    return release;
}

// A release of the compiled fake downloader under this system's name, with a checksum list made
// now and no signature: the shape every system can install (the signature then stays unchecked).
inline FakeRelease unsigned_release(const std::string& version = FAKE_TOOL_VERSION) {
    FakeRelease release;
    release.version = version;
    const std::string program = read_file(ORVANTA_FAKE_TOOL);
    const std::string other = engine_asset() == "yt-dlp" ? "yt-dlp.exe" : "yt-dlp";
    release.files = {{other, "the other system's file"},
                     {engine_asset(), program},
                     {"SHA2-256SUMS", sha256_hex("the other system's file") + "  " + other + "\n" +
                                          sha256_hex(program) + "  " + engine_asset() + "\n"}};
    return release;
}

inline const std::vector<std::string> RELEASE_HOSTS = {"api.github.com", "github.com",
                                                       "release-assets.githubusercontent.com"};

// The release host on loopback under the real names, plus a host that is no release host and a plain
// http server for the same names; neither of those two may ever see a request.
class ReleaseHost {
  public:
    explicit ReleaseHost(FakeRelease release)
        : server_(Scheme::Https, {"api.github.com", "github.com", "release-assets.githubusercontent.com",
                                  "elsewhere.example"}),
          plain_(Scheme::Http, {"127.0.0.1"}) {
        for (const std::string& host : RELEASE_HOSTS) {
            server_.route(host);
            plain_.route(host);
        }
        server_.route("elsewhere.example");
        publish(std::move(release));
    }

    FakeServer& server() { return server_; }
    FakeServer& plain() { return plain_; }

    // Host and path of every request that reached the release host, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> seen;
        for (const auto& request : server_.requests()) seen.push_back(*request.header("Host") + request.path);
        return seen;
    }
    // Requests anywhere but the release hosts over https.
    std::vector<std::string> strays() const {
        std::vector<std::string> seen;
        for (const std::string& request : requests())
            if (request.starts_with("elsewhere.example")) seen.push_back(request);
        for (const auto& request : plain_.requests()) seen.push_back("http " + request.path);
        return seen;
    }

  private:
    void publish(FakeRelease release) {
        Json assets = Json::array();
        int id = 1000;
        for (const auto& [name, bytes] : release.files) {
            ++id;
            const std::string download_path =
                "/yt-dlp/yt-dlp/releases/download/" + release.version + "/" + name;
            const std::string asset_path = "/github-production-release-asset/307260205/" + std::to_string(id);
            const std::string asset_url = "https://release-assets.githubusercontent.com" + asset_path +
                                          "?sp=r&sr=b&rscd=attachment%3B+filename%3D" + name + "&sig=test";
            const auto location = release.location.find(name);
            server_.redirect(download_path,
                             location != release.location.end() ? location->second : asset_url);
            const auto served = release.served.find(name);
            const auto options = release.blob.find(name);
            server_.serve_blob(asset_path, served != release.served.end() ? served->second : bytes,
                               options != release.blob.end() ? options->second : BlobOptions{});
            const auto size = release.listed_size.find(name);
            const auto url = release.listed_url.find(name);
            assets.push_back(Json::object(
                {{"url", "https://api.github.com/repos/yt-dlp/yt-dlp/releases/assets/" + std::to_string(id)},
                 {"id", id},
                 {"name", name},
                 {"label", ""},
                 {"content_type", "application/octet-stream"},
                 {"state", "uploaded"},
                 {"size",
                  size != release.listed_size.end() ? size->second : static_cast<std::int64_t>(bytes.size())},
                 {"download_count", 12345},
                 {"browser_download_url",
                  url != release.listed_url.end() ? url->second : "https://github.com" + download_path}}));
        }
        const Json listing = Json::object({{"url", "https://api.github.com/repos/yt-dlp/yt-dlp/releases/1"},
                                           {"tag_name", release.version},
                                           {"target_commitish", "master"},
                                           {"name", "yt-dlp " + release.version},
                                           {"draft", false},
                                           {"prerelease", false},
                                           {"published_at", "2026-12-01T00:00:00Z"},
                                           {"assets", assets},
                                           {"body", "#### Changelog\n- fixes"}});
        server_.serve_text(ENGINE_LISTING_PATH, 200, listing.dump());
    }

    FakeServer server_;
    FakeServer plain_;
};

// Options for an updater that installs into `folder` and trusts the test key; `verifier` is gpgv
// or, for the unchecked path, a file that does not exist.
inline EngineUpdateOptions engine_options(const std::filesystem::path& folder, bool with_verifier) {
    EngineUpdateOptions options;
    options.install_folder = folder;
    options.signing_key = read_file(engine_sample("test-key.asc"));
    options.signing_fingerprint = text::trim(read_file(engine_sample("test-key.fingerprint")));
    if (!with_verifier) options.verifier = folder.parent_path() / "no-gpgv";
    options.timeout = std::chrono::seconds(20);
    return options;
}

// The names in a folder.
inline std::set<std::string> folder_entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.insert(text::from_path(entry.path().filename()));
    return names;
}

}  // namespace orvanta::testing

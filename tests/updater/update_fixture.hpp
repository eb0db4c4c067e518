// Shared pieces of the update tests: ZIP archives built with libzip, manifests for them, and the
// local update site (a fake HTTPS server answering for www.tessmar.com).
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_server.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"

namespace orvanta::testing {

struct ZipEntry {
    std::string name;  // exactly as stored, backslashes and "../" included
    std::string data;
    std::optional<std::uint32_t> unix_mode =
        std::nullopt;  // stored in the upper 16 bits of the external attributes
};

// Writes a ZIP archive with the entries in their order and returns its bytes. An empty list gives
// the 22-byte archive of no entries (libzip would not write that file at all).
inline std::string make_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    if (entries.empty()) {
        const std::string empty = std::string("PK\x05\x06", 4) + std::string(18, '\0');
        write_file(path, empty);
        return empty;
    }
    std::filesystem::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const ZipEntry& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                   : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("zip_file_add failed for " + entry.name);
        }
        if (entry.unix_mode && zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                                                ZIP_OPSYS_UNIX, *entry.unix_mode << 16) != 0)
            throw std::runtime_error("zip_file_set_external_attributes failed");
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    return read_file(path);
}

// Bytes that do not compress away, so that archives of a given size are easy to make.
inline std::string noise(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u ^ seed;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

// A well-formed update archive: Orvanta/ with the executable and a tool (payload makes it larger).
inline std::string good_archive(const std::filesystem::path& path, std::size_t payload = 1000) {
    return make_zip(path, {{"Orvanta/", "", 040755},
                           {"Orvanta/Orvanta.exe", "MZ new version", 0100755},
                           {"Orvanta/tools/ffmpeg.exe", noise(payload), 0100644}});
}

inline std::string sha256_of(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

inline const std::string ARCHIVE_URL = "https://www.tessmar.com/downloads/orvanta/Orvanta-3.3.0.zip";
inline const std::string ARCHIVE_PATH = "/downloads/orvanta/Orvanta-3.3.0.zip";
inline const std::string MANIFEST_PATH = "/downloads/orvanta/latest.json";

// The wire form of a manifest that announces `archive` at `url`.
inline Json manifest_for(const std::string& archive, const std::string& version = "3.3.0",
                         const std::string& url = ARCHIVE_URL) {
    return Json::object(
        {{"schemaVersion", 1},
         {"product", "orvanta"},
         {"version", version},
         {"summary", "修复若干问题。"},
         {"notes", Json::array({"更快的解析", "新的图标"})},
         {"download",
          Json::object({{"url", url}, {"sha256", sha256_of(archive)}, {"size", archive.size()}})}});
}

// The maker's update site on loopback, reached under its real name.
class UpdateSiteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.route("www.tessmar.com");
        update_root = make_temp_dir("updates") / "updates";
        work = make_temp_dir("work");
    }

    FakeServer server;
    std::filesystem::path update_root;  // not created: the service makes it
    std::filesystem::path work;
};

}  // namespace orvanta::testing

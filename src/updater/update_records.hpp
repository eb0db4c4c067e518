// The update manifest as the program validated it: what the update check prints and the update
// dialog shows, and what the download of the archive works from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/enum_text.hpp"
#include "util/json.hpp"

namespace orvanta {

// The archive the manifest names; it is always a zip.
struct UpdateArchive {
    std::string url;     // on the update site, https
    std::string sha256;  // 64 lowercase hex digits
    std::int64_t size = 0;
};

// Written with "schemaVersion": 1 and "product": "orvanta" before its members.
struct UpdateManifest {
    std::string channel = "stable";
    std::string version;
    std::string published_at;
    bool mandatory = false;
    std::string summary;
    std::vector<std::string> notes;
    UpdateArchive download;
    std::string current_version;  // the running program's, which `available` compares with
    bool available = false;
};

// Whether an installed downloader's publisher signature was checked; "unavailable" where the system
// has no verifier (Windows).
enum class EngineSignature { checked, unavailable };
inline constexpr EnumRow<EngineSignature> ENGINE_SIGNATURE_TEXTS[] = {
    {EngineSignature::checked, "checked"}, {EngineSignature::unavailable, "unavailable"}};

// The downloader the program installed itself.
struct EngineInstall {
    std::string version;
    std::filesystem::path program;  // the installed file
    std::string sha256;
    bool signature_checked = false;  // false where no OpenPGP verifier is available (Windows)
};

// tools/engine.json: the installed downloader and the last look for a newer one. Each member is
// written only when the file has it (a file may hold only the look), members this program does not
// know after them.
struct EngineRecord {
    std::optional<std::string> version;
    std::optional<std::string> sha256;
    std::optional<double> installed_at;  // seconds since the epoch
    std::optional<EngineSignature> signature;
    std::optional<double> checked_at;
    std::optional<std::string> latest_seen;
    Json extra = Json::object();
};

// What --update-engine prints: whether it installed a new downloader, and the one in place.
struct EngineUpdateReport {
    bool updated = false;
    EngineInstall current;
};

Json to_json(const UpdateManifest& manifest);
// The validated form read back as it is; validate_manifest reads the manifest as it arrives.
template <>
UpdateManifest from_json(const Json& value);
Json to_json(const EngineRecord& record);
template <>
EngineRecord from_json(const Json& value);
Json to_json(const EngineUpdateReport& report);

}  // namespace orvanta

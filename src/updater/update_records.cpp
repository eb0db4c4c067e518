/*
 * Converts the update records to JSON and back. Each reader uses the member names its writer sets,
 * so a name has to change in both. Reading does not apply the manifest's trust rules; those are in
 * validate_manifest and check_update_archive. An engine record carries members it does not know
 * along in extra, while a manifest drops them, and the update report is only ever written.
 */
#include "updater/update_records.hpp"

#include "util/record_members.hpp"
#include "util/text.hpp"

namespace orvanta {

using record::append_members;
using record::number_member;
using record::text_member;
using record::unknown_members;

Json to_json(const UpdateManifest& manifest) {
    Json out = Json::object();
    // Schema and product are constants, not fields, and have the values validate_manifest asks
    // for, so the written form can be validated again.
    out["schemaVersion"] = 1;
    out["product"] = "orvanta";
    out["channel"] = manifest.channel;
    out["version"] = manifest.version;
    out["publishedAt"] = manifest.published_at;
    out["mandatory"] = manifest.mandatory;
    out["summary"] = manifest.summary;
    out["notes"] = manifest.notes;
    Json archive = Json::object();
    archive["url"] = manifest.download.url;
    archive["sha256"] = manifest.download.sha256;
    archive["size"] = manifest.download.size;
    // Written for other readers: neither from_json nor validate_manifest looks at it.
    archive["format"] = "zip";
    out["download"] = std::move(archive);
    out["currentVersion"] = manifest.current_version;
    out["available"] = manifest.available;
    return out;
}

// Takes what is there without judging it, so a version, address or hash read this way may be
// malformed.
template <>
UpdateManifest from_json(const Json& value) {
    UpdateManifest manifest;
    // Assigned only when present, so that a missing channel keeps the default of the struct.
    if (const Json* channel = json::get(value, "channel")) manifest.channel = json::as_text(channel);
    manifest.version = json::text_of(value, "version");
    manifest.published_at = json::text_of(value, "publishedAt");
    manifest.mandatory = !json::is_empty(json::get(value, "mandatory"));
    manifest.summary = json::text_of(value, "summary");
    for (const Json& note : json::array_or_empty(value, "notes"))
        manifest.notes.push_back(json::as_text(&note));
    const Json archive = json::object_or_empty(value, "download");
    manifest.download.url = json::text_of(archive, "url");
    manifest.download.sha256 = json::text_of(archive, "sha256");
    manifest.download.size = json::as_integer(json::get(archive, "size"));
    manifest.current_version = json::text_of(value, "currentVersion");
    manifest.available = !json::is_empty(json::get(value, "available"));
    return manifest;
}

// An unset field is left out altogether instead of being written as null, so reading can tell it
// from a set one.
Json to_json(const EngineRecord& record) {
    Json out = Json::object();
    if (record.version) out["version"] = *record.version;
    if (record.sha256) out["sha256"] = *record.sha256;
    if (record.installed_at) out["installedAt"] = *record.installed_at;
    if (record.signature) out["signature"] = enum_text(ENGINE_SIGNATURE_TEXTS, *record.signature);
    if (record.checked_at) out["checkedAt"] = *record.checked_at;
    if (record.latest_seen) out["latestSeen"] = *record.latest_seen;
    append_members(out, record.extra);
    return out;
}

template <>
EngineRecord from_json(const Json& value) {
    EngineRecord record;
    record.version = text_member(value, "version");
    record.sha256 = text_member(value, "sha256");
    record.installed_at = number_member(value, "installedAt");
    record.signature = enum_value(ENGINE_SIGNATURE_TEXTS, json::text_of(value, "signature"));
    record.checked_at = number_member(value, "checkedAt");
    // Anything but a JSON string leaves the field unset.
    if (const Json* seen = json::get(value, "latestSeen"); seen && seen->is_string())
        record.latest_seen = seen->get<std::string>();
    // Each member read above has to be named here; otherwise it would also land in extra and be
    // written a second time by to_json.
    record.extra =
        unknown_members(value, {"version", "sha256", "installedAt", "signature", "checkedAt", "latestSeen"});
    return record;
}

// "ok" is fixed to true: a report describes a finished run, and a failure has no form here.
Json to_json(const EngineUpdateReport& report) {
    Json out = Json::object();
    out["ok"] = true;
    out["updated"] = report.updated;
    out["version"] = report.current.version;
    out["path"] = text::from_path(report.current.program);
    out["signature"] =
        enum_text(ENGINE_SIGNATURE_TEXTS,
                  report.current.signature_checked ? EngineSignature::checked : EngineSignature::unavailable);
    return out;
}

}  // namespace orvanta

#include "engines/health_records.hpp"

#include "util/record_members.hpp"

namespace orvanta {

namespace {

using record::text_member;
using record::true_member;

std::optional<ToolHealth> tool_member(const Json& tools, std::string_view key) {
    const Json* entry = json::get(tools, key);
    if (!entry) return std::nullopt;
    return from_json<ToolHealth>(*entry);
}

}  // namespace

Json to_json(const ToolHealth& tool) {
    Json out = Json::object();
    out["ok"] = tool.ok;
    if (tool.version) out["version"] = *tool.version;
    if (tool.error) out["error"] = *tool.error;
    return out;
}

template <>
ToolHealth from_json(const Json& value) {
    ToolHealth tool;
    tool.ok = true_member(value, "ok");
    tool.version = text_member(value, "version");
    tool.error = text_member(value, "error");
    return tool;
}

Json tools_json(const HealthRecord& health) {
    Json tools = Json::object();
    if (health.yt_dlp) tools["ytDlp"] = to_json(*health.yt_dlp);
    if (health.ffmpeg) tools["ffmpeg"] = to_json(*health.ffmpeg);
    if (health.node) tools["node"] = to_json(*health.node);
    return tools;
}

Json to_json(const HealthRecord& health) {
    Json out = Json::object();
    out["ok"] = health.ok;
    out["tools"] = tools_json(health);
    if (health.downloader) {
        Json downloader = Json::object();
        downloader["source"] =
            health.downloader->source ? enum_text(DOWNLOADER_SOURCE_TEXTS, *health.downloader->source) : "";
        downloader["path"] = health.downloader->path;
        out["downloader"] = std::move(downloader);
    }
    out["youtubeLogin"] = health.youtube_login;
    return out;
}

template <>
HealthRecord from_json(const Json& value) {
    HealthRecord health;
    health.ok = true_member(value, "ok");
    const Json tools = json::object_or_empty(value, "tools");
    health.yt_dlp = tool_member(tools, "ytDlp");
    health.ffmpeg = tool_member(tools, "ffmpeg");
    health.node = tool_member(tools, "node");
    if (const Json* downloader = json::get(value, "downloader"); downloader && downloader->is_object()) {
        health.downloader.emplace();
        health.downloader->source = enum_value(DOWNLOADER_SOURCE_TEXTS, json::text_of(*downloader, "source"));
        health.downloader->path = json::text_of(*downloader, "path");
    }
    health.youtube_login = true_member(value, "youtubeLogin");
    return health;
}

}  // namespace orvanta

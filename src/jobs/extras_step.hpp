// What a job fetches besides its streams (subtitles, danmaku, the cover) and the files it leaves
// beside the video ("{name}.{lang}.srt", "{name}.danmaku.ass", "{name}.jpg", "{name}.nfo"). A part
// that cannot be had never fails the download: it is named in `missing` and the log says why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/download_extras.hpp"
#include "engines/media_records.hpp"
#include "jobs/media_merge.hpp"
#include "util/json.hpp"

namespace orvanta {

// A file made in the job's folder that goes beside the video, named "{video's stem}{suffix}".
struct SidecarFile {
    std::filesystem::path path;
    std::string suffix;  // ".zh-CN.srt", ".danmaku.ass", ".jpg", ".nfo"
};

struct FetchedExtras {
    std::vector<MergeSubtitle> subtitles;     // to embed
    std::optional<std::filesystem::path> cover;  // to embed
    std::vector<SidecarFile> sidecars;
    std::vector<std::string> missing;  // what could not be had: "字幕", "弹幕", "封面"
};

struct ExtrasRequest {
    DownloadExtras extras;
    const ParseCacheEntry* cache = nullptr;
    int video_width = 0;  // of the chosen stream, for the danmaku layout
    int video_height = 0;
    Json danmaku_settings = Json::object();
    std::filesystem::path folder;  // the job's own folder
    std::function<void()> check_stop;
};

// Fetches what the choice asks for and the program gets itself: Bilibili's subtitles and danmaku,
// the cover of a Bilibili or Douyin video (YouTube's come from the downloader), the NFO record.
FetchedExtras fetch_extras(const ExtrasRequest& request);

// The downloader's options for a YouTube job's choice (subtitles, tags and cover, the sound alone).
std::vector<std::string> downloader_extras_arguments(const DownloadExtras& extras);

// The files the downloader left in the job's folder beside "source.<ext>" that the choice keeps:
// "source.<lang>.srt" and the cover; the NFO is written here.
FetchedExtras downloader_extras(const DownloadExtras& extras, const ParseCacheEntry& cache,
                                const std::filesystem::path& folder);

// The merged file's tags: title, uploader as artist, publish date, description, source link.
std::vector<std::pair<std::string, std::string>> merge_tags(const ParseCacheEntry& cache);

// Moves the side files next to `output` as "{stem}{suffix}", never over an existing file (one that
// is taken gets " (2)" …); gives the paths written.
std::vector<std::filesystem::path> place_sidecars(const std::filesystem::path& output,
                                                  const std::vector<SidecarFile>& files);

// "下载完成", or "下载完成（字幕、弹幕未能获取）" when parts are missing.
std::string finished_phase(const std::vector<std::string>& missing);

}  // namespace orvanta

// The tool health record: whether yt-dlp, FFmpeg and Node.js run, which downloader was chosen and
// whether YouTube runs carry a login.
#pragma once

#include <optional>
#include <string>

#include "util/enum_text.hpp"
#include "util/json.hpp"

namespace orvanta {

// Where a downloader comes from. The program prefers the newest ready one; on equal versions the
// earlier kind here.
enum class DownloaderSource {
    Own,     // the copy the program keeps current itself, in the data folder's tools/
    Beside,  // tools/ beside the program (a release zip, the Linux package's link, scripts/setup's)
    System,  // the system's own, found on PATH
};
// The health record's and the self-test's word for each.
inline constexpr EnumRow<DownloaderSource> DOWNLOADER_SOURCE_TEXTS[] = {{DownloaderSource::Own, "own"},
                                                                        {DownloaderSource::Beside, "beside"},
                                                                        {DownloaderSource::System, "system"}};

// One tool's check: ready or not, the first line it printed for its version, what is wrong with it.
struct ToolHealth {
    bool ok = false;
    std::optional<std::string> version;
    std::optional<std::string> error;
};

// The downloader a check chose and where it comes from.
struct HealthDownloader {
    std::optional<DownloaderSource> source;  // nullopt for a word this program does not know
    std::string path;
};

// The three tools as "tools": {"ytDlp", "ffmpeg", "node"}; a tool that was not checked is nullopt.
struct HealthRecord {
    bool ok = false;
    std::optional<ToolHealth> yt_dlp;
    std::optional<ToolHealth> ffmpeg;
    std::optional<ToolHealth> node;
    std::optional<HealthDownloader> downloader;
    bool youtube_login = false;  // whether YouTube runs carry a login; never what it holds
};

Json to_json(const ToolHealth& tool);
template <>
ToolHealth from_json(const Json& value);
// "tools" alone, as the self-test prints it.
Json tools_json(const HealthRecord& health);
Json to_json(const HealthRecord& health);
template <>
HealthRecord from_json(const Json& value);

}  // namespace orvanta

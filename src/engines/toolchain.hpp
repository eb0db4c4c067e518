// The door to the media tools: checks that yt-dlp, FFmpeg and Node.js run, builds the downloader's
// common options per platform (proxy, player client, cookie file, browser identity) and fetches a
// video's description from the downloader.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace orvanta {

class SettingsStore;

// The desktop browser identity sent to the platforms.
inline constexpr std::string_view USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/144.0.0.0 "
    "Safari/537.36";

// Windows' CREATE_NO_WINDOW; 0 where the system has no such flag.
#ifdef _WIN32
inline constexpr unsigned long NO_WINDOW = 0x08000000;
#else
inline constexpr unsigned long NO_WINDOW = 0;
#endif

inline constexpr std::chrono::seconds TOOL_VERSION_LIMIT{15};
inline constexpr std::chrono::seconds METADATA_LIMIT{150};
inline constexpr std::size_t METADATA_ERROR_CHARS = 3500;

class Toolchain {
  public:
    // Removes the cookie file of every platform that has no saved login (left behind by a login that
    // was cleared while the program was not running, or by a crash).
    explicit Toolchain(SettingsStore& settings);

    // {"ok": all ready, "tools": {"ytDlp": ..., "ffmpeg": ..., "node": ...}}. Never fails.
    Json health() const;

    // The downloader's path and common options for the platform, in their fixed order. Writes the
    // platform's cookie file when a login is saved.
    std::vector<std::string> base_command(std::string_view platform,
                                          std::string_view player_client = "") const;

    // The downloader's description (MediaInfo) of the one video at the address.
    Json metadata(std::string_view platform, std::string_view url, std::string_view player_client = "") const;

    SettingsStore& settings;
    // Time limits of a version check and of a description run; tests shorten them.
    std::chrono::milliseconds version_limit{TOOL_VERSION_LIMIT};
    std::chrono::milliseconds metadata_limit{METADATA_LIMIT};
};

// (name, value) pairs of a cookie header text, first occurrence of a name (any letter case) wins.
std::vector<std::pair<std::string, std::string>> _cookie_parts(std::string_view cookie);

// Writes a Netscape cookie file (one line per cookie and domain) and returns its path. The file is
// readable by its owner only from its first byte and replaced in one rename, so a tool starting
// meanwhile never reads half a file.
std::filesystem::path write_cookie_file(std::string_view cookie, const std::filesystem::path& path,
                                        const std::vector<std::string>& domains);

}  // namespace orvanta

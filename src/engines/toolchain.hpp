// The door to the media tools: checks that yt-dlp, FFmpeg and Node.js run, builds the downloader's
// common options per platform (proxy, player client, cookie file, browser identity) and fetches a
// video's description from the downloader.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/health_records.hpp"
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

// Every option the program hands the downloader: the common options, the description run's and the
// download run's.
inline constexpr std::array<std::string_view, 29> DOWNLOADER_OPTIONS = {
    "--ignore-config",
    "--no-warnings",
    "--no-color",
    "--no-playlist",
    "--windows-filenames",
    "--ffmpeg-location",
    "--cache-dir",
    "--socket-timeout",
    "--extractor-retries",
    "--js-runtimes",
    "--proxy",
    "--extractor-args",
    "--cookies",
    "--user-agent",
    "--dump-single-json",
    "--skip-download",
    "--ignore-no-formats-error",
    "--format",
    "--merge-output-format",
    "--output",
    "--continue",
    "--part",
    "--retries",
    "--fragment-retries",
    "--newline",
    "--progress",
    "--limit-rate",
    "--download-sections",
    "--force-keyframes-at-cuts",
};
// Of those, the ones every yt-dlp accepts but none lists in its --help ("--user-agent" is hidden,
// "--no-color" abbreviates the hidden "--no-colors"): the help text cannot vouch for them.
inline constexpr std::array<std::string_view, 2> UNLISTED_DOWNLOADER_OPTIONS = {"--no-color", "--user-agent"};

// The options of DOWNLOADER_OPTIONS that a downloader's --help text does not list, in that order
// (the unlisted ones are never reported).
std::vector<std::string> _missing_downloader_options(std::string_view help);

// What is wrong with one media tool, in the two short lines of the health block: what
// ("yt-dlp 版本过旧") and what to do about it ("请更新 apt 软件包 yt-dlp").
struct ToolProblem {
    std::string tool;      // "yt-dlp", "FFmpeg" or "Node.js"
    std::string headline;  // the tool and what is wrong with it
    std::string fix;       // what the user does about it
};

// "own", "beside", "system": the health record's and the self-test's word for it.
std::string_view downloader_source_key(DownloaderSource source);
// How people call it in the report: "本程序维护的副本" …
std::string_view downloader_source_label(DownloaderSource source);

struct DownloaderCandidate {
    DownloaderSource source;
    std::filesystem::path program;
};

// The downloader files the program may use, in order of preference on a tie: its own copy and the
// one beside the program (whether or not they exist), then the system's when there is one. A file
// reached twice (tools/yt-dlp is often a link to the system's) is listed once, at its first place.
std::vector<DownloaderCandidate> downloader_candidates();

// yt-dlp's versions are dates ("2026.10.26", nightly builds "2026.10.26.233050"): compared part by
// part as numbers; <0, 0 or >0. A text that is no such version sorts before every version.
int compare_tool_versions(std::string_view a, std::string_view b);
// Whether the text is such a version (dot-separated runs of digits, nothing else).
bool is_tool_version(std::string_view version);

// How a tool file came to be where the program looks for it; that decides how it is fixed.
enum class ToolInstall {
    Bundled,         // a file of the program's own tools folder
    WindowsBundled,  // the same on Windows: tools\yt-dlp.exe beside the program
    SystemPackage,   // a link to the system's copy (the Linux package, a development checkout)
};

// How `program` is installed: a link that leads into /usr (not /usr/local) is the system's package.
ToolInstall tool_install(const std::filesystem::path& program);

// What the user does about a downloader that cannot work: the program fetches a current one.
inline constexpr std::string_view DOWNLOADER_FIX = "请点击“更新下载组件”";

// The problem of one health entry ("ytDlp", "ffmpeg" or "node"), worded for the way the tool is
// installed; the headline says missing, too old or not working. The downloader's fix is always
// DOWNLOADER_FIX: whatever put it there, the program can replace it with a current one.
ToolProblem tool_problem(std::string_view key, const ToolHealth& entry, ToolInstall install);

// The first tool of a health record that is not ready, in the order yt-dlp, FFmpeg, Node.js; nullopt
// when every tool is ready or the record names none.
std::optional<ToolProblem> first_tool_problem(const HealthRecord& health);

// A health record as people read it: the verdict, then every tool with its file, its version or what
// is wrong, and the fix. What the health block's report window shows and copies.
std::string health_report(const HealthRecord& health);

class Toolchain {
  public:
    // Removes the cookie file of every platform that has no saved login (left behind by a login that
    // was cleared while the program was not running, or by a crash).
    explicit Toolchain(SettingsStore& settings);

    // Every tool checked, the downloader chosen, whether YouTube runs carry a login. Never fails. A
    // downloader that runs but lacks options the program passes is not ready: its entry keeps the
    // version and says in its error what is missing. Every downloader file there is is checked; "ytDlp" is
    // the one chosen (the newest ready one, else the most preferred one there is, else the missing one beside
    // the program). Its --help is read once per downloader file (path, size and time): the verdict is kept in
    // the data folder for later starts.
    HealthRecord health() const;

    // The downloader the runs use: the choice of the last check while no candidate file has
    // changed since, else a new choice (checking the files when there are several to choose from).
    DownloaderCandidate downloader() const;

    // The downloader's path and common options for the platform, in their fixed order. Writes the
    // platform's cookie file when a login is saved.
    std::vector<std::string> base_command(std::string_view platform,
                                          std::string_view player_client = "") const;

    // The downloader's description (MediaInfo) of the one video at the address.
    Json metadata(std::string_view platform, std::string_view url, std::string_view player_client = "") const;

    // What the last health check found wrong with the downloader, while its file is still the one
    // checked then (a replaced or restored file is given a chance again). Runs no tool; nullopt when
    // no check has run yet or the downloader was ready.
    std::optional<ToolProblem> known_downloader_problem() const;

    SettingsStore& settings;
    // Time limits of a version check and of a description run; tests shorten them.
    std::chrono::milliseconds version_limit{TOOL_VERSION_LIMIT};
    std::chrono::milliseconds metadata_limit{METADATA_LIMIT};

  private:
    // What the downloader's --help showed: an error text when it could not be read, else the
    // missing options.
    struct HelpCheck {
        std::filesystem::path program;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        std::string error;
        std::vector<std::string> missing;
    };
    HelpCheck _help_check(const std::filesystem::path& program) const;
    // The verdict on the same file (path, size, time) that an earlier check stored in the data folder
    // (runtime/downloader-checks.json), and storing one.
    static std::optional<std::vector<std::string>> _stored_help(const HelpCheck& check);
    static void _store_help(const HelpCheck& check);

    // A downloader file as a check saw it: whether it was there, its size and time.
    struct FileStamp {
        std::filesystem::path program;
        bool present = false;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp _stamp(const std::filesystem::path& program);
    static std::vector<FileStamp> _stamps(const std::vector<DownloaderCandidate>& candidates);

    // Checks every downloader file there is and picks one: the health entry of the chosen file.
    struct Choice {
        DownloaderCandidate chosen;
        ToolHealth entry;
        std::vector<FileStamp> stamps;  // of every candidate when the choice was made
    };
    Choice _choose_downloader() const;
    // The health entry of one downloader file: its version, and not ready when it lacks options.
    ToolHealth _downloader_entry(const std::filesystem::path& program) const;

    mutable std::mutex _help_lock;
    mutable std::vector<HelpCheck> _help;  // one per downloader file checked
    // The last choice; guarded by _help_lock.
    mutable std::optional<Choice> _choice;
    // The downloader's problem at the last health check and the files it was found on; guarded by
    // _help_lock.
    mutable std::optional<std::pair<std::vector<FileStamp>, ToolProblem>> _downloader_verdict;
};

// (name, value) pairs of a cookie header text, first occurrence of a name (any letter case) wins.
std::vector<std::pair<std::string, std::string>> _cookie_parts(std::string_view cookie);

// Writes a Netscape cookie file (one line per cookie and domain) and returns its path. The file is
// readable by its owner only from its first byte and replaced in one rename, so a tool starting
// meanwhile never reads half a file.
std::filesystem::path write_cookie_file(std::string_view cookie, const std::filesystem::path& path,
                                        const std::vector<std::string>& domains);

}  // namespace orvanta

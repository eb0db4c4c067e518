// Downloads from the command line: --download, --jobs and --job run through the very job manager,
// history, folders and strategies of the window: in this process when it can hold the jobs of the
// data folder, else in the window that holds them (jobs/instance_channel.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/job_access.hpp"

namespace orvanta::cli {

// Where a command writes, and how it learns of the user's interrupts; the program passes its console.
struct Console {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
    bool err_is_terminal = false;
    std::function<int()> interrupts;  // how many interrupts came so far
    std::string program = "orvanta";  // as the user called it, for the hint after an interrupt
};

// A download from the command line: one video, or with `items` the chosen entries of a collection
// link under one quality rule.
// What the command line asks to keep besides the picture, on top of the platform's defaults from the
// settings (none of them with --no-extras).
struct ExtrasFlags {
    std::optional<std::string> subs;        // --subs [LANGS]: "" every track made by people
    bool auto_subs = false;                 // --auto-subs: machine-made tracks too
    std::optional<std::string> danmaku;     // --danmaku ass|xml|ass,xml
    bool tags = false;                      // --tags
    bool cover = false;                     // --cover
    bool nfo = false;                       // --nfo
    bool none = false;                      // --no-extras
    std::optional<std::string> audio_only;  // --audio-only [m4a|mp3|flac]: "" m4a
};
// The defaults with the flags applied; a flag's bad value is a ChoiceError.
DownloadExtras apply_extras_flags(const ExtrasFlags& flags, DownloadExtras defaults);

struct DownloadOptions : DownloadChoice {
    std::optional<std::string> items;  // --items: "1-3,7", "all"
    std::string quality = "best";      // --quality: best, 1080, 720
    ExtrasFlags extras_flags;
    // --limit-rate: bytes per second for this process's downloads (0: none), instead of the settings'
    // limit; a download handed to the window keeps the window's.
    std::optional<std::uint64_t> limit_rate;
};

// Exit statuses of the commands below.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_INTERRUPTED = 130;  // the job was paused and can be resumed

// Parses the link, starts a job as the window's download button does, shows its progress on stderr
// until it ends and prints its final public record as one JSON line. While another command-line
// download holds the jobs, it waits for that one to end.
int download(const DownloadOptions& options, Console& console);
// Reads a collection link (a 合集, list, favourites, uploader, playlist or multi-part video) and prints
// its entries as JSON lines; the count read so far goes to stderr.
int list_collection_entries(const std::string& link, Console& console);
// Prints the job list (of one platform, or all for "") as one JSON line.
int list_jobs(const std::string& platform, Console& console);
// Runs a control action on a job; "resume" and "retry" then follow the job like download, under
// `limit_rate` as download has it.
int control_job(const std::string& action, const std::string& id, Console& console,
                std::optional<std::uint64_t> limit_rate = std::nullopt);

}  // namespace orvanta::cli

/*
 * Finds out whether yt-dlp, FFmpeg and Node.js run, picks the downloader file to use, and builds
 * and runs its command lines. A check runs the program with a version argument; a downloader that
 * passes must also list in its --help the options this program hands it. The resulting choice is
 * remembered with stamps of the candidate files, and base_command reuses it through downloader()
 * until a stamp differs. The remembered choice, verdict and help results are shared between
 * threads under _help_lock, which is released while a program runs. Help verdicts also go to a
 * JSON record for later starts, and free functions turn health entries into worded problems and a
 * report.
 */
#include "engines/toolchain.hpp"

#include <algorithm>
#include <future>
#include <system_error>

#include "config/identity.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/youtube_login.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

// Bounds the version text kept in a health entry, since a program may print a first line of any
// length.
constexpr std::size_t VERSION_CHARS = 160;

// The two output streams stay separate so that metadata can parse standard output as JSON without
// warnings mixed in, and tool_health can prefer one stream over the other.
platform::ProcessOptions tool_options(std::vector<std::string> argv) {
    platform::ProcessOptions options;
    options.argv = std::move(argv);
    options.output = platform::OutputMode::Separate;
    options.no_window = true;
    return options;
}

// Turns a failed start, a time-out or silence into an error text instead of an exception. A
// program that prints something but exits with a code other than 0 gets a version, is not ok and
// has no error text; fault_of then counts it as Broken.
ToolHealth tool_health(const fs::path& program, const char* argument, std::chrono::milliseconds limit) {
    ToolHealth entry;
    std::error_code ec;
    // The test follows links, so a link to the system's copy passes and a link that leads nowhere
    // counts as missing.
    if (!fs::is_regular_file(program, ec)) {
        // fault_of recognizes a missing file by comparing with MISSING, so this text and that
        // constant must stay identical.
        entry.error = ORV_TRANSLATE_NOOP("Downloader", "文件缺失");
        return entry;
    }
    platform::ProcessResult result;
    try {
        result = platform::run_process(tool_options({text::from_path(program), argument}), limit);
    } catch (const std::exception& error) {
        entry.error = std::string("无法启动：") + error.what();
        return entry;
    }
    if (result.timed_out) {
        entry.error = ORV_TRANSLATE_NOOP("Downloader", "运行超时，已停止");
        return entry;
    }
    // Standard error is used only when standard output is completely empty.
    const std::string output = text::trim(result.out.empty() ? result.err : result.out);
    if (output.empty()) {
        entry.error = "没有输出版本信息（退出码 " + std::to_string(result.exit_code) + "）";
        return entry;
    }
    // Only the first line is the version; FFmpeg, for one, prints its build details below it. With
    // a single line find_first_of returns npos and substr keeps the whole text.
    const std::string first = text::trim(output.substr(0, output.find_first_of("\r\n")));
    entry.ok = result.exit_code == 0;
    entry.version = text::first_chars(first, VERSION_CHARS);
    return entry;
}

// The characters that can continue an option name; lists_option uses them to find where a name
// begins and ends.
bool option_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The option as a word of its own (not the tail of "--no-js-runtimes", not the head of a longer name).
bool lists_option(std::string_view help, std::string_view option) {
    // Goes on to the next hit when one is part of a longer name. For "--part", the text
    // "--part-size" is refused because '-' follows, while "--part " or "--part" at the end of the
    // help counts.
    for (std::size_t at = help.find(option); at != std::string_view::npos; at = help.find(option, at + 1)) {
        const std::size_t end = at + option.size();
        if ((at == 0 || !option_char(help[at - 1])) && (end == help.size() || !option_char(help[end])))
            return true;
    }
    return false;
}

// "--a、--b、--c" and, beyond three, "等 N 个参数".
std::string options_text(const std::vector<std::string>& options) {
    // Four missing options give the first three and then " 等 4 个参数": the number is the total, not
    // how many were left out.
    const std::size_t shown = std::min<std::size_t>(options.size(), 3);
    std::string out = text::join(
        std::vector<std::string>(options.begin(), options.begin() + static_cast<long>(shown)), "、");
    if (options.size() > shown) out += " 等 " + std::to_string(options.size()) + " 个参数";
    return out;
}

// The three tools of a health record: its key, its entry, the name people know, the file name in
// tools/ on Windows, and the Debian package that carries it.
struct ToolName {
    std::string_view key;
    // A pointer to member, so that one loop over the table can read the matching entry of a record
    // with health.*tool.entry.
    std::optional<ToolHealth> HealthRecord::*entry;
    std::string_view name;
    std::string_view windows_file;
    std::string_view package;
};
// The order matters: the report lists the tools this way, first_tool_problem returns the first one
// not ready, and row 0 is the fallback of tool_name.
constexpr std::array<ToolName, 3> TOOL_NAMES = {{
    {"ytDlp", &HealthRecord::yt_dlp, "yt-dlp", "yt-dlp.exe", "yt-dlp"},
    {"ffmpeg", &HealthRecord::ffmpeg, "FFmpeg", "ffmpeg.exe", "ffmpeg"},
    {"node", &HealthRecord::node, "Node.js", "node.exe", "nodejs"},
}};

// An unknown key gets the yt-dlp row, the same fallback tool_path uses, so the name and the file
// still belong together.
const ToolName& tool_name(std::string_view key) {
    for (const ToolName& tool : TOOL_NAMES)
        if (tool.key == key) return tool;
    return TOOL_NAMES[0];
}

// For the downloader this is the file beside the program, which need not be the chosen one;
// health_report prefers the path stored in the record.
const fs::path& tool_path(std::string_view key) {
    const AppPaths& p = paths();
    if (key == "ffmpeg") return p.ffmpeg;
    if (key == "node") return p.node;
    return p.yt_dlp;
}

// Must equal the error that tool_health and _choose_downloader set for an absent file, or fault_of
// would call that tool broken.
constexpr std::string_view MISSING = ORV_TRANSLATE_NOOP("Downloader", "文件缺失");
// The fix as the translations know it.
static_assert(DOWNLOADER_FIX == ORV_TRANSLATE_NOOP("Downloader", "请点击“更新下载组件”"));
// Looked for inside a longer sentence, because _downloader_entry puts the version before it and
// the missing options after it.
constexpr std::string_view TOO_OLD = "版本过旧";

// The three cases the headline and the fix are worded for.
enum class Fault { Missing, TooOld, Broken };

// Reads the kind of fault from the untranslated error text, since the entry is given no separate
// code for it. A time-out, a failed start or an absent error text all end as Broken, so the
// function makes sense only for an entry that is not ok.
Fault fault_of(const ToolHealth& entry) {
    const std::string error = entry.error.value_or("");
    if (error == MISSING) return Fault::Missing;
    if (text::contains(error, TOO_OLD)) return Fault::TooOld;
    return Fault::Broken;
}

std::string fault_text(Fault fault) {
    switch (fault) {
        case Fault::Missing:
            return text::translate("Downloader", "缺失");
        case Fault::TooOld:
            return text::translate("Downloader", "版本过旧");
        case Fault::Broken:
            break;
    }
    return text::translate("Downloader", "无法运行");
}

}  // namespace

// Tells from the path alone how the tool is installed and runs nothing. A plain file, an absent
// one and a link that cannot be read all count as Bundled.
ToolInstall tool_install(const fs::path& program) {
#ifdef _WIN32
    (void)program;
    return ToolInstall::WindowsBundled;
#else
    std::error_code ec;
    if (!fs::is_symlink(program, ec)) return ToolInstall::Bundled;
    // Reads one link only; a chain of links is judged by its first target.
    fs::path target = fs::read_symlink(program, ec);
    if (ec) return ToolInstall::Bundled;
    // A relative target counts from the folder of the link, not from the working directory.
    if (target.is_relative()) target = program.parent_path() / target;
    // Removes ".." without touching the disk, so that the prefix test sees the real start:
    // "/opt/app/tools/../../../usr/bin/yt-dlp" becomes "/usr/bin/yt-dlp".
    const std::string where = text::from_path(target.lexically_normal());
    // By convention /usr/local holds software installed by hand, for which advice about an apt
    // package would not fit.
    const bool system = text::starts_with(where, "/usr/") && !text::starts_with(where, "/usr/local/");
    return system ? ToolInstall::SystemPackage : ToolInstall::Bundled;
#endif
}

// Expects an entry that is not ready; a ready one would be worded as not working, because fault_of
// has no case for it.
ToolProblem tool_problem(std::string_view key, const ToolHealth& entry, ToolInstall install) {
    const ToolName& tool = tool_name(key);
    const Fault fault = fault_of(entry);
    const bool missing = fault == Fault::Missing;
    const bool too_old = fault == Fault::TooOld;
    ToolProblem problem;
    problem.tool = tool.name;
    problem.headline = text::arg(text::translate("Downloader", "%1 %2", "a tool and what is wrong with it"),
                                 tool.name, fault_text(fault));
    // Returns before the switch, so `install` has no effect on the downloader's fix.
    if (key == "ytDlp") {
        problem.fix = text::translate("Downloader", DOWNLOADER_FIX.data());
        return problem;
    }
    switch (install) {
        case ToolInstall::SystemPackage:
            problem.fix = text::arg(missing   ? text::translate("Downloader", "请安装 apt 软件包 %1")
                                    : too_old ? text::translate("Downloader", "请更新 apt 软件包 %1")
                                              : text::translate("Downloader", "请重新安装 apt 软件包 %1"),
                                    tool.package);
            break;
        // There is no separate wording for a tool that is too old here: anything but a missing
        // file is to be replaced.
        case ToolInstall::WindowsBundled:
            problem.fix = text::arg(missing ? text::translate("Downloader", "请放回 %1")
                                            : text::translate("Downloader", "请替换 %1"),
                                    "tools\\" + std::string(tool.windows_file));
            break;
        case ToolInstall::Bundled:
            problem.fix = text::arg(missing   ? text::translate("Downloader", "请放回 %1")
                                    : too_old ? text::translate("Downloader", "请更新 %1")
                                              : text::translate("Downloader", "请替换 %1"),
                                    "tools/" + text::from_path(tool_path(key).filename()));
            break;
    }
    return problem;
}

// A tool the record has no entry for is passed over, not reported as a problem.
std::optional<ToolProblem> first_tool_problem(const HealthRecord& health) {
    for (const ToolName& tool : TOOL_NAMES) {
        const std::optional<ToolHealth>& entry = health.*tool.entry;
        if (!entry || entry->ok) continue;
        return tool_problem(tool.key, *entry, tool_install(tool_path(tool.key)));
    }
    return std::nullopt;
}

// Words a finished record without running a tool. The file paths of FFmpeg and Node.js and the way
// they are installed are looked up now, not taken from the record.
std::string health_report(const HealthRecord& health) {
    std::string report = (health.ok ? text::translate("Downloader", "下载组件检查：全部就绪")
                                    : text::translate("Downloader", "下载组件检查：有组件需要处理")) +
                         "\n";
    // Stays empty when the record names no downloader; the report then shows the configured path
    // and leaves out the source.
    const std::string chosen_path = health.downloader ? health.downloader->path : "";
    for (const ToolName& tool : TOOL_NAMES) {
        const std::optional<ToolHealth>& entry = health.*tool.entry;
        report += "\n";
        // A tool that was not checked still gets its line, so the report names all the tools of
        // the table.
        if (!entry) {
            report += text::arg(text::translate("Downloader", "%1：未检查"), tool.name) + "\n";
            continue;
        }
        const bool ready = entry->ok;
        report += text::arg(text::translate("Downloader", "%1：%2"), tool.name,
                            ready ? text::translate("Downloader", "就绪") : fault_text(fault_of(*entry))) +
                  "\n";
        // Only the downloader is chosen among several files, so only its block can show a path
        // other than the configured one.
        const bool chosen = tool.key == "ytDlp" && !chosen_path.empty();
        report += "  " +
                  text::arg(text::translate("Downloader", "文件：%1"),
                            chosen ? chosen_path : text::from_path(tool_path(tool.key))) +
                  "\n";
        if (chosen && health.downloader->source)
            report +=
                "  " +
                text::arg(text::translate("Downloader", "来源：%1"),
                          text::translate(
                              "Downloader",
                              std::string(downloader_source_label(*health.downloader->source)).c_str())) +
                "\n";
        if (const std::string version = entry->version.value_or(""); !version.empty())
            report += "  " + text::arg(text::translate("Downloader", "版本：%1"), version) + "\n";
        // The explanation and the fix below are for tools that are not ready.
        if (ready) continue;
        // The entry keeps the source text and it is translated only here, for fault_of needs the
        // untranslated form.
        if (const std::string error = entry->error.value_or(""); !error.empty())
            report += "  " +
                      text::arg(text::translate("Downloader", "说明：%1"),
                                text::translate("Downloader", error.c_str())) +
                      "\n";
        report += "  " +
                  text::arg(text::translate("Downloader", "处理：%1"),
                            tool_problem(tool.key, *entry, tool_install(tool_path(tool.key))).fix) +
                  "\n";
    }
    return report;
}

std::vector<std::string> _missing_downloader_options(std::string_view help) {
    std::vector<std::string> missing;
    for (const std::string_view option : DOWNLOADER_OPTIONS) {
        // Without this exception even a current yt-dlp would be reported as too old, since its
        // help never shows these options.
        if (std::find(UNLISTED_DOWNLOADER_OPTIONS.begin(), UNLISTED_DOWNLOADER_OPTIONS.end(), option) !=
            UNLISTED_DOWNLOADER_OPTIONS.end())
            continue;
        if (!lists_option(help, option)) missing.emplace_back(option);
    }
    return missing;
}

std::string_view downloader_source_key(DownloaderSource source) {
    return enum_text(DOWNLOADER_SOURCE_TEXTS, source);
}

// Returns the untranslated text; health_report passes it through translate before showing it.
std::string_view downloader_source_label(DownloaderSource source) {
    switch (source) {
        case DownloaderSource::Own:
            return ORV_TRANSLATE_NOOP("Downloader", "本程序维护的副本（更新下载组件时安装）");
        case DownloaderSource::Beside:
            return ORV_TRANSLATE_NOOP("Downloader", "程序目录中的 tools");
        case DownloaderSource::System:
            break;
    }
    return ORV_TRANSLATE_NOOP("Downloader", "系统安装的 yt-dlp");
}

std::vector<DownloaderCandidate> downloader_candidates() {
    const AppPaths& p = paths();
    // The order is the preference on equal versions. The callers also rely on position 1 being the
    // file beside the program when no candidate exists.
    std::vector<DownloaderCandidate> candidates = {
        {DownloaderSource::Own, p.engine_root / platform::executable_name("yt-dlp")},
        {DownloaderSource::Beside, p.yt_dlp},
    };
    if (const std::optional<fs::path> system = system_downloader())
        candidates.push_back({DownloaderSource::System, *system});
    // The same file reached twice counts once, at its more preferred place.
    std::vector<DownloaderCandidate> unique;
    for (const DownloaderCandidate& candidate : candidates) {
        // For files that do not exist, fs::equivalent with an error code returns false, so absent
        // paths are not merged and the first two candidates both stay listed.
        const bool seen = std::any_of(unique.begin(), unique.end(), [&](const DownloaderCandidate& other) {
            std::error_code ec;
            return fs::equivalent(other.program, candidate.program, ec);
        });
        if (!seen) unique.push_back(candidate);
    }
    return unique;
}

namespace {

// Parts of a version: dot-separated runs of digits without their leading zeros; nullopt for other text.
std::optional<std::vector<std::string_view>> version_parts(std::string_view version) {
    // The parts are views into the argument, so they are valid only as long as the caller's text
    // lives.
    if (version.empty()) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        // When no dot is left, find returns npos and min turns it into the end of the text, which
        // makes the rest the last part.
        const std::size_t dot = std::min(version.find('.', start), version.size());
        std::string_view part = version.substr(start, dot - start);
        // An empty part refuses texts such as "2026..10" and "2026.", where a dot has no digits on
        // one side.
        if (part.empty() ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        while (part.size() > 1 && part.front() == '0') part.remove_prefix(1);
        // At least one digit is left, so "0" and "000" both become "0", and "2026.03.07" gives
        // 2026, 3 and 7.
        parts.push_back(part);
        if (dot == version.size()) return parts;
        start = dot + 1;
    }
}

// Returns a view into the same text: compare_tool_versions keeps parts that point into it, which a
// temporary string would not outlive.
std::string_view trimmed(std::string_view value) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    return value;
}

}  // namespace

// Takes the text as it is: " 2026.10.26" with its leading space is refused here, while
// compare_tool_versions trims it first.
bool is_tool_version(std::string_view version) {
    return version_parts(version).has_value();
}

int compare_tool_versions(std::string_view a, std::string_view b) {
    const auto left = version_parts(trimmed(a));
    const auto right = version_parts(trimmed(b));
    // Two texts that are no versions compare as equal (0); if only the left one is a version the
    // result is 1, if only the right one, -1.
    if (!left || !right) return (left ? 1 : 0) - (right ? 1 : 0);
    for (std::size_t i = 0; i < std::min(left->size(), right->size()); ++i) {
        // Comparing "2026.9.1" with "2026.10.1", the second parts are "9" and "10": the shorter
        // one is smaller, so the result is -1, where plain text order would put "9" last.
        const std::string_view x = (*left)[i], y = (*right)[i];
        // Without leading zeros the longer run of digits is the larger number: no overflow, any length.
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        // At equal length the order of the digits as text is also their order as numbers.
        if (const int order = x.compare(y); order != 0) return order < 0 ? -1 : 1;
    }
    // A nightly build "2026.10.26.233050" comes after the release "2026.10.26" it was made from.
    if (left->size() != right->size()) return left->size() < right->size() ? -1 : 1;
    return 0;
}

// Looks for the answer in memory, then in the stored record, and runs --help only when neither
// knows this path, size and time.
Toolchain::HelpCheck Toolchain::_help_check(const fs::path& program) const {
    HelpCheck check;
    check.program = program;
    std::error_code ec;
    check.size = fs::file_size(program, ec);
    check.modified = fs::last_write_time(program, ec);
    {
        // Held for the lookup only, as a run of --help can take seconds. Two threads may therefore
        // both miss and check the same file; the later result replaces the earlier one.
        std::lock_guard guard(_help_lock);
        for (const HelpCheck& known : _help)
            if (known.program == check.program && known.size == check.size &&
                known.modified == check.modified)
                return known;
    }
    // What an earlier start found for the same file: running the downloader's --help costs a Python
    // start-up, and a file's options change only with the file.
    if (std::optional<std::vector<std::string>> missing = _stored_help(check)) {
        check.missing = std::move(*missing);
        std::lock_guard guard(_help_lock);
        // Drops what was known of the same path, for instance from before an update changed the
        // size, so that the list keeps one entry per file.
        std::erase_if(_help, [&](const HelpCheck& known) { return known.program == check.program; });
        _help.push_back(check);
        return check;
    }
    try {
        // Only standard output of a run that ended with code 0 is taken as help. An empty help
        // text would otherwise make every listed option look missing.
        const platform::ProcessResult result =
            platform::run_process(tool_options({text::from_path(program), "--help"}), version_limit);
        if (result.timed_out)
            check.error = ORV_TRANSLATE_NOOP("Downloader", "读取 yt-dlp 支持的参数时超时，已停止");
        else if (result.exit_code != 0 || text::trim(result.out).empty())
            check.error = "无法读取 yt-dlp 支持的参数（退出码 " + std::to_string(result.exit_code) + "）";
        else
            check.missing = _missing_downloader_options(result.out);
    } catch (const std::exception& error) {
        check.error = std::string("无法读取 yt-dlp 支持的参数：") + error.what();
    }
    // A failure to read the help may pass (a busy machine, a time-out): only an answer is kept.
    if (check.error.empty()) _store_help(check);
    std::lock_guard guard(_help_lock);
    std::erase_if(_help, [&](const HelpCheck& known) { return known.program == check.program; });
    _help.push_back(check);
    return check;
}

namespace {

// Counts the newly stored entry too, so at most seven older ones stay beside it.
constexpr std::size_t MAX_STORED_HELP = 8;

fs::path help_record_file() {
    return paths().runtime_root / "downloader-checks.json";
}

// The unit and the starting point of this count belong to the standard library in use, so the
// number is good for equality only and not as a date.
std::int64_t time_count(fs::file_time_type time) {
    return static_cast<std::int64_t>(time.time_since_epoch().count());
}

// All three must match; an updated downloader keeps its path but not its size and time, so its old
// verdict no longer applies. The object test comes first because the lookups after it need an
// object.
bool same_file(const Json& entry, const std::string& path, std::uintmax_t size, fs::file_time_type modified) {
    return entry.is_object() && json::text_of(entry, "path") == path &&
           entry.value("size", std::uint64_t{0}) == size &&
           entry.value("modified", std::int64_t{0}) == time_count(modified);
}

// A record that is absent, unreadable or not a JSON object counts as having no entries, so callers
// simply loop over nothing.
Json stored_help_entries() {
    const std::optional<std::string> bytes = files::read(help_record_file());
    const std::optional<Json> record = bytes ? json::parse(*bytes) : std::nullopt;
    if (!record || !record->is_object()) return Json::array();
    return json::array_or_empty(*record, "checks");
}

}  // namespace

// An empty list and nullopt differ: the first says this file was checked and lacks nothing, the
// second that --help has to be run.
std::optional<std::vector<std::string>> Toolchain::_stored_help(const HelpCheck& check) {
    const std::string path = text::from_path(check.program);
    for (const Json& entry : stored_help_entries()) {
        if (!same_file(entry, path, check.size, check.modified)) continue;
        std::vector<std::string> missing;
        for (const Json& option : json::array_or_empty(entry, "missing"))
            if (option.is_string()) missing.push_back(option.get<std::string>());
        return missing;
    }
    return std::nullopt;
}

void Toolchain::_store_help(const HelpCheck& check) {
    // Downloader files are checked side by side; their verdicts join the one file in turn.
    static std::mutex store_lock;
    // Held from reading the old entries to replacing the file. Otherwise two checks could both
    // start from the same old record, and the later write would lose the other's verdict.
    std::lock_guard guard(store_lock);
    const std::string path = text::from_path(check.program);
    Json entries = Json::array();
    Json entry = Json::object();
    entry["path"] = path;
    entry["size"] = check.size;
    entry["modified"] = time_count(check.modified);
    entry["missing"] = check.missing;
    // Goes in before the old ones, so that at the limit it is the last of the old entries that
    // falls out and not the new one.
    entries.push_back(std::move(entry));
    // The newest first; a replaced file's old entry goes.
    for (const Json& old : stored_help_entries())
        if (old.is_object() && json::text_of(old, "path") != path && entries.size() < MAX_STORED_HELP)
            entries.push_back(old);
    try {
        fs::create_directories(help_record_file().parent_path());  // a first start has no runtime folder yet
        files::replace_quickly(help_record_file(),
                               json::dump_file(Json::object({{"checks", std::move(entries)}})));
    } catch (const std::exception&) {
        // Without the record the next start reads the help again; nothing else depends on it.
    }
}

// Keeps a reference to the settings, so the store must outlive this object.
Toolchain::Toolchain(SettingsStore& settings) : settings(settings) {
    const std::pair<std::string_view, std::string> logins[] = {
        {"bilibili", login_cookie_of(settings.bili_auth())},
        {"douyin", login_cookie_of(settings.douyin_auth())},
        {"youtube", login_cookie_of(settings.youtube_auth())}};
    for (const auto& [platform, cookie] : logins) {
        // The file of a platform with a login may stay; base_command asks for the cookie again
        // whenever it builds a command.
        if (!cookie.empty()) continue;
        std::error_code ignored;
        // A file that does not exist is no error, and a removal that fails does not stop the start
        // of the program.
        fs::remove(cookie_file(platform), ignored);
    }
}

// Adds the test of the options to the plain version check. An entry that fails here keeps its
// version, so the report can show both the version and the reason.
ToolHealth Toolchain::_downloader_entry(const fs::path& program) const {
    ToolHealth entry = tool_health(program, "--version", version_limit);
    // A file that cannot even print its version is not asked for its help, which would only cost a
    // second failing run.
    if (!entry.ok) return entry;
    // It runs; an old one still fails every job on an option it does not know.
    const HelpCheck check = _help_check(program);
    const std::string version = entry.version.value_or("");
    if (!check.error.empty()) {
        entry.ok = false;
        entry.error = check.error;
    } else if (!check.missing.empty()) {
        entry.ok = false;
        // Must contain the text of TOO_OLD, by which fault_of tells an old downloader from a
        // broken one.
        entry.error = "yt-dlp " + version + " 版本过旧，不支持本程序使用的参数 " +
                      options_text(check.missing) + "，请更新到新版本。";
    }
    return entry;
}

// Runs the checks of all present candidates and picks the newest ready one. It stores nothing
// itself: health and downloader put the result into _choice under the lock.
Toolchain::Choice Toolchain::_choose_downloader() const {
    const std::vector<DownloaderCandidate> candidates = downloader_candidates();
    Choice choice;
    // Taken before the checks run: a file replaced meanwhile differs from its stamp afterwards,
    // and the choice is not reused.
    choice.stamps = _stamps(candidates);
    std::optional<std::size_t> best;  // the newest ready one
    std::optional<std::size_t> first_present;
    // Each check starts a Python program or two: the files are checked side by side.
    std::vector<std::future<ToolHealth>> checks(candidates.size());
    // Only present files get a task; the others keep an empty future, on which get() must not be
    // called. The loop below skips the same positions for that reason.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (choice.stamps[i].present)
            checks[i] = std::async(std::launch::async, [this, program = candidates[i].program] {
                return _downloader_entry(program);
            });
    std::vector<ToolHealth> entries(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!choice.stamps[i].present) continue;
        if (!first_present) first_present = i;
        // Waits for the results in the order of preference, so the outcome does not depend on
        // which check finishes first.
        entries[i] = checks[i].get();
        if (!entries[i].ok) continue;
        // Only a strictly newer version takes over. With "2026.10.26" in both places the earlier
        // candidate stays; a later one with "2026.10.26.233050" wins.
        if (!best || compare_tool_versions(entries[i].version.value_or(""),
                                           entries[best.value()].version.value_or("")) > 0)
            best = i;
    }
    // Nothing ready: the most preferred file there is tells what is wrong; with none at all, the
    // one beside the program is missing.
    const std::size_t at = best ? *best : first_present ? *first_present : 1;
    choice.chosen = candidates[at];
    choice.entry = first_present
                       ? entries[at]
                       : ToolHealth{false, std::nullopt, ORV_TRANSLATE_NOOP("Downloader", "文件缺失")};
    return choice;
}

// Runs the three tools at the same time, so the whole check lasts about as long as the slowest of
// them.
HealthRecord Toolchain::health() const {
    const AppPaths& p = paths();
    HealthRecord record;
    // FFmpeg's and Node's checks run beside the downloader's.
    std::future<ToolHealth> ffmpeg = std::async(
        std::launch::async, [this, &p] { return tool_health(p.ffmpeg, "-version", version_limit); });
    std::future<ToolHealth> node = std::async(
        std::launch::async, [this, &p] { return tool_health(p.node, "--version", version_limit); });
    // Runs on the calling thread while the two tasks above are under way.
    Choice choice = _choose_downloader();
    record.yt_dlp = choice.entry;
    // Remembered with the files it was found on, so that a parse can fail at once with the same
    // verdict instead of running a downloader that cannot work.
    std::optional<ToolProblem> verdict;
    if (!choice.entry.ok) verdict = tool_problem("ytDlp", choice.entry, tool_install(choice.chosen.program));
    record.downloader = HealthDownloader{choice.chosen.source, text::from_path(choice.chosen.program)};
    {
        // The verdict and the choice change under one lock, so no reader meets the verdict of one
        // check beside the choice of another. The stamps are copied into the verdict before the
        // choice is moved away.
        std::lock_guard guard(_help_lock);
        if (verdict)
            _downloader_verdict.emplace(choice.stamps, *verdict);
        else
            _downloader_verdict.reset();
        _choice = std::move(choice);
    }
    record.ffmpeg = ffmpeg.get();
    record.node = node.get();
    // The YouTube login is reported below but does not count towards readiness.
    record.ok = record.yt_dlp->ok && record.ffmpeg->ok && record.node->ok;
    record.youtube_login = !login_cookie_of(settings.youtube_auth()).empty();
    return record;
}

DownloaderCandidate Toolchain::downloader() const {
    const std::vector<DownloaderCandidate> candidates = downloader_candidates();
    const std::vector<FileStamp> stamps = _stamps(candidates);
    {
        std::lock_guard guard(_help_lock);
        // Compares the stamps of all candidates, so a file that has appeared or gone also leads to
        // a new choice.
        if (_choice && _choice->stamps == stamps) return _choice->chosen;
    }
    // One file or none: nothing to choose between, nothing to run.
    const auto present =
        std::count_if(stamps.begin(), stamps.end(), [](const FileStamp& s) { return s.present; });
    // A single file is returned unchecked, even if it cannot work; known_downloader_problem is
    // what reports a failure found earlier.
    if (present <= 1) {
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (stamps[i].present) return candidates[i];
        // The same fallback _choose_downloader takes: the path beside the program, although no
        // file is there.
        return candidates[1];
    }
    // Runs without the lock, because it may start several programs. Two callers may both choose at
    // once, and the later result is the one kept.
    Choice choice = _choose_downloader();
    // Copied before the choice is moved into _choice, after which it could no longer be read from
    // there.
    const DownloaderCandidate chosen = choice.chosen;
    std::lock_guard guard(_help_lock);
    _choice = std::move(choice);
    return chosen;
}

Toolchain::FileStamp Toolchain::_stamp(const fs::path& program) {
    FileStamp stamp;
    stamp.program = program;
    std::error_code ec;
    stamp.present = fs::is_regular_file(program, ec);
    // An absent file keeps the default size and time, so two stamps of the same absent path
    // compare equal.
    if (!stamp.present) return stamp;
    stamp.size = fs::file_size(program, ec);
    stamp.modified = fs::last_write_time(program, ec);
    return stamp;
}

// Keeps the order of the candidates; the callers use one index for both lists.
std::vector<Toolchain::FileStamp> Toolchain::_stamps(const std::vector<DownloaderCandidate>& candidates) {
    std::vector<FileStamp> stamps;
    for (const DownloaderCandidate& candidate : candidates) stamps.push_back(_stamp(candidate.program));
    return stamps;
}

// Reads only file attributes, and does so before taking the lock.
std::optional<ToolProblem> Toolchain::known_downloader_problem() const {
    const std::vector<FileStamp> now = _stamps(downloader_candidates());
    std::lock_guard guard(_help_lock);
    // A change to any candidate ends the verdict, not just one to the file that failed, since the
    // next choice might fall on another file.
    if (!_downloader_verdict || _downloader_verdict->first != now) return std::nullopt;
    return _downloader_verdict->second;
}

// Asks downloader() for the program, so a call can start checks when several files are present and
// no valid choice is remembered.
std::vector<std::string> Toolchain::base_command(std::string_view platform,
                                                 std::string_view player_client) const {
    const AppPaths& p = paths();
    // Each element reaches the program as one argument, so paths with spaces need no quotes. An
    // option added here must also go into DOWNLOADER_OPTIONS, or an old downloader without it
    // would still pass the health check.
    std::vector<std::string> command = {
        text::from_path(downloader().program),
        "--ignore-config",
        "--no-warnings",
        "--no-color",
        "--no-playlist",
        "--windows-filenames",
        "--ffmpeg-location",
        text::from_path(p.tools_root),
        "--cache-dir",
        text::from_path(p.runtime_root / "yt-dlp-cache"),
        "--socket-timeout",
        "30",
        "--extractor-retries",
        "3",
        "--js-runtimes",
        "node:" + text::from_path(p.node),
    };
    if (platform == "youtube") {
        command.push_back("--proxy");
        // Only YouTube runs take the proxy from the settings.
        command.push_back(settings.effective_proxy().first);
        if (!player_client.empty()) {
            command.push_back("--extractor-args");
            command.push_back("youtube:player_client=" + std::string(player_client));
        }
        // The saved YouTube login (the program's own browser or an imported cookies.txt) goes only to
        // YouTube runs.
        if (const std::optional<fs::path> file = write_youtube_cookie_file(settings)) {
            command.push_back("--cookies");
            command.push_back(text::from_path(*file));
        }
        return command;
    }
    command.push_back("--proxy");
    command.push_back("");
    if (platform == "bilibili") {
        const std::string cookie = login_cookie_of(settings.bili_auth());
        if (!cookie.empty()) {
            // Written anew for each command, so the file follows the login saved at that moment.
            // The leading dot makes the cookies valid for the subdomains too.
            const fs::path file =
                write_cookie_file(cookie, cookie_file("bilibili"), {"." + std::string(BILIBILI_SITE)});
            command.push_back("--cookies");
            command.push_back(text::from_path(file));
        }
    } else if (platform == "douyin") {
        const std::string cookie = login_cookie_of(settings.douyin_auth());
        if (!cookie.empty()) {
            // Every cookie is written once for each of the two domains, because a video address
            // may belong to either.
            const fs::path file =
                write_cookie_file(cookie, cookie_file("douyin"),
                                  {"." + std::string(DOUYIN_SITE), "." + std::string(DOUYIN_SHARE_SITE)});
            command.push_back("--cookies");
            command.push_back(text::from_path(file));
            // Sent only together with the cookies; without a saved login the downloader keeps its
            // own identity.
            command.push_back("--user-agent");
            command.push_back(std::string(USER_AGENT));
        }
    }
    return command;
}

// Runs the downloader to its end and returns the JSON object it printed. A time-out, a failing
// exit code and output that is no object are each thrown as AppError with a text for the user.
Json Toolchain::metadata(std::string_view platform, std::string_view url,
                         std::string_view player_client) const {
    std::vector<std::string> command = base_command(platform, player_client);
    for (const char* option : {"--dump-single-json", "--skip-download", "--ignore-no-formats-error"})
        command.emplace_back(option);
    command.emplace_back(url);
    const platform::ProcessResult result =
        platform::run_process(tool_options(std::move(command)), metadata_limit);
    if (result.timed_out) throw AppError(text::translate("Downloader", "解析器运行超时，已停止。"));
    if (result.exit_code != 0) {
        // Standard error comes first because yt-dlp writes its error messages there; standard
        // output is the substitute when it is empty.
        const std::string& output = !result.err.empty() ? result.err : result.out;
        const std::string message =
            text::trim(output.empty() ? text::translate("Downloader", "解析失败") : output);
        // Keeps the end of a long output, where the error that stopped the run normally stands: of
        // 5000 characters the last 3500 remain.
        throw AppError(text::last_chars(message, METADATA_ERROR_CHARS));
    }
    const auto info = json::parse(text::trim(result.out));
    // Valid JSON of another kind, such as null or a list, is refused as well, so callers can rely
    // on an object.
    if (!info || !info->is_object())
        throw AppError(text::translate("Downloader", "解析器没有返回有效的视频信息。"));
    return *info;
}

// Accepts cookies on one line or spread over several, and returns them in the order they appear.
std::vector<std::pair<std::string, std::string>> _cookie_parts(std::string_view cookie) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> seen;
    for (const std::string& line : text::split(cookie, "\n")) {
        for (const std::string& raw_piece : text::split(line, ";")) {
            if (raw_piece.find('=') == std::string::npos) continue;
            const std::string piece = text::trim(raw_piece);
            // Splits at the first '=' only, so "token=a=b" gives the value "a=b" and "token="
            // gives an empty one.
            const std::size_t eq = piece.find('=');
            std::string name = piece.substr(0, eq);
            if (name.empty()) continue;
            const std::string folded = text::lower(name);
            // Names are compared in lower case but returned as written: "SID=1; sid=2" yields only
            // the pair SID and 1.
            if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
            seen.push_back(folded);
            pairs.emplace_back(std::move(name), piece.substr(eq + 1));
        }
    }
    return pairs;
}

fs::path write_cookie_file(std::string_view cookie, const fs::path& path,
                           const std::vector<std::string>& domains) {
    // Readers of this format, Python's cookie loader among them, expect this line at the top and
    // may refuse a file without it.
    std::string body = "# Netscape HTTP Cookie File\n";
    // Two cookies and two domains make four lines. The tabs separate the columns, and the 0 stands
    // in the expiry column, so no end date is given. With no usable cookie only the heading is
    // written.
    for (const auto& [name, value] : _cookie_parts(cookie))
        for (const std::string& domain : domains)
            body += domain + "\tTRUE\t/\tFALSE\t0\t" + name + "\t" + value + "\n";
    // Applied to the finished text, so that the heading and the cookie lines get the same line
    // endings.
    body = text::platform_line_breaks(body);

    // The file holds a login: created readable by its owner only. Each writer uses its own temporary
    // name and one rename, so concurrent writers never mix their lines and readers never see a
    // partial file.
    files::write_atomic(path, body, /*owner_only=*/true);
    return path;
}

}  // namespace orvanta

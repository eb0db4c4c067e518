// A stand-in for the program's media tools in tests, one executable for every system. It acts by the
// name it is installed under:
//   ffmpeg   prints "ffmpeg-version.txt" from its folder (FFmpeg's -version banner)
//   node     prints "v22.12.0"
//   Either answers instead as "<name>.json" beside it says, when there is one:
//   {"out": text for stdout, "err": text for stderr, "exit": status}
//   yt-dlp   the scripted downloader below
// The downloader reads its behaviour from "yt-dlp.json" beside it:
//   version       text printed for --version (default "2025.11.12")
//   version_exit  exit status for --version (default 0)
//   help          text printed for --help (default: "ytdlp-help.txt" beside it, a current tool's)
//   help_exit     exit status for --help (default 0)
//   dump          path of a JSON file printed for --dump-single-json
//   playlist      path of a JSON file printed for --dump-single-json with --flat-playlist (a flat listing)
//   fail_clients  {"web_embedded": "message", ...}: clients whose description fails ("default" = none)
//   fail          message for every description request
//   fail_urls     {"text": "message", ...}: description requests whose address contains the text fail
//   stdout_junk   text printed instead of JSON
//   hang          seconds to sleep before answering
//   download      for download runs (--output): {"log": file of lines to print, "delay": seconds between
//                 lines, "hang_after": stop printing after this many lines and sleep, "exit": status,
//                 "ext": extension of the result (default "mp4"), "bytes": size of the result,
//                 "no_result": true to leave no media file, "part_bytes": bytes appended to
//                 "source.f137.mp4.part" before printing (it grows across runs with --continue)};
//                 with --write-subs it leaves "source.<lang>.srt" for each of --sub-langs, with
//                 --write-thumbnail "source.jpg", and with --extract-audio the result has --audio-format's
//                 extension
// Every call appends its arguments as one JSON line to "yt-dlp.calls" beside it.
//
// Under any other name it is a helper for the process tests:
//   --print-args                 prints its arguments as a JSON array
//   --spawn-and-sleep FILE       starts a copy of itself with --sleep-and-record FILE, then sleeps
//   --sleep-and-record FILE      writes its process id to FILE, then sleeps
//   --console-window             prints 1 when it has a console window, else 0 (Windows)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "platform/win32_text.hpp"
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

fs::path from_utf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The arguments as UTF-8 (on Windows from the wide command line: the ANSI argv loses characters).
std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(orvanta::platform::win32::narrow(wide[i]));
    LocalFree(wide);
    return args;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

fs::path own_path() {
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return fs::path(buffer);
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void sleep_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool has(const std::vector<std::string>& args, const std::string& flag) {
    for (const std::string& arg : args)
        if (arg == flag) return true;
    return false;
}

std::string value_after(const std::vector<std::string>& args, const std::string& flag) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == flag) return args[i + 1];
    return "";
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

int describe(const Json& config, const std::vector<std::string>& args) {
    std::string client = "default";
    if (has(args, "--extractor-args")) {
        const std::string value = value_after(args, "--extractor-args");
        const std::size_t at = value.find("player_client=");
        if (at != std::string::npos) client = value.substr(at + 14);
    }
    std::string message = config.value("fail", "");
    if (message.empty() && config.contains("fail_clients"))
        message = config["fail_clients"].value(client, "");
    if (config.contains("fail_urls")) {
        for (const auto& [needle, text] : config["fail_urls"].items())
            for (const std::string& arg : args)
                if (message.empty() && arg.find(needle) != std::string::npos)
                    message = text.get<std::string>();
    }
    if (!message.empty()) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    if (config.contains("stdout_junk")) {
        print(config["stdout_junk"].get<std::string>());
        return 0;
    }
    const bool listing = has(args, "--flat-playlist") && config.contains("playlist");
    print(read_file(from_utf8(config[listing ? "playlist" : "dump"].get<std::string>())));
    return 0;
}

int download(const Json& config, const std::vector<std::string>& args) {
    const Json plan = config.value("download", Json::object());
    const fs::path folder = from_utf8(value_after(args, "--output")).parent_path();
    fs::create_directories(folder);
    const fs::path part = folder / "source.f137.mp4.part";
    if (plan.value("part_bytes", 0) > 0) {
        const auto mode = has(args, "--continue") ? std::ios::app : std::ios::trunc;
        std::ofstream out(part, std::ios::binary | mode);
        out << std::string(plan["part_bytes"].get<std::size_t>(), '\1');
    }
    std::vector<std::string> lines;
    if (plan.contains("log")) {
        std::istringstream log(read_file(from_utf8(plan["log"].get<std::string>())));
        for (std::string line; std::getline(log, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            replace_all(line, "/tmp/job", to_utf8(folder));
            lines.push_back(line);
        }
    }
    const bool hangs = plan.contains("hang_after") && !plan["hang_after"].is_null();
    for (std::size_t number = 0; number < lines.size(); ++number) {
        if (hangs && number >= plan["hang_after"].get<std::size_t>()) sleep_seconds(3600);
        print(lines[number] + "\n");
        if (plan.contains("delay")) sleep_seconds(plan["delay"].get<double>());
    }
    const int status = plan.value("exit", 0);
    std::error_code ignored;
    if (status == 0) fs::remove(part, ignored);
    if (status == 0 && !plan.value("no_result", false)) {
        // The sound alone comes in the asked format.
        const std::string ext = has(args, "--extract-audio") ? value_after(args, "--audio-format")
                                                             : plan.value("ext", std::string("mp4"));
        std::ofstream out(folder / ("source." + ext), std::ios::binary);
        out << std::string(plan.value("bytes", std::size_t{1024}), '\0');
        // Side files as the tool leaves them: "source.<lang>.srt" per asked language, "source.jpg".
        if (has(args, "--write-subs") || has(args, "--write-auto-subs")) {
            std::istringstream languages(value_after(args, "--sub-langs"));
            for (std::string language; std::getline(languages, language, ',');)
                std::ofstream(folder / ("source." + language + ".srt"), std::ios::binary)
                    << "1\n00:00:00,000 --> 00:00:01,000\n" << language << "\n";
        }
        if (has(args, "--write-thumbnail")) std::ofstream(folder / "source.jpg", std::ios::binary) << "jpeg";
    }
    return status;
}

int downloader(const fs::path& here, const std::vector<std::string>& args) {
    Json config = Json::object();
    if (fs::exists(here / "yt-dlp.json")) config = Json::parse(read_file(here / "yt-dlp.json"));
    {
        std::ofstream calls(here / "yt-dlp.calls", std::ios::binary | std::ios::app);
        calls << Json(args).dump() << "\n";
    }
    if (config.contains("hang")) sleep_seconds(config["hang"].get<double>());
    if (has(args, "--version")) {
        print(config.value("version", std::string("2025.11.12")) + "\n");
        return config.value("version_exit", 0);
    }
    if (has(args, "--help")) {
        if (config.contains("help"))
            print(config["help"].get<std::string>());
        else
            print(read_file(here / "ytdlp-help.txt"));
        return config.value("help_exit", 0);
    }
    if (has(args, "--dump-single-json")) return describe(config, args);
    if (has(args, "--output")) return download(config, args);
    std::fprintf(stderr, "ERROR: unexpected arguments\n");
    return 2;
}

long own_pid() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(::getpid());
#endif
}

int helper(const fs::path& self, const std::vector<std::string>& args) {
    const std::string mode = args.empty() ? "" : args[0];
    if (mode == "--print-args") {
        print(Json(std::vector<std::string>(args.begin() + 1, args.end())).dump() + "\n");
        return 0;
    }
    if (mode == "--sleep-and-record" && args.size() == 2) {
        std::ofstream(from_utf8(args[1]), std::ios::binary) << own_pid();
        sleep_seconds(120);
        return 0;
    }
    if (mode == "--spawn-and-sleep" && args.size() == 2) {
#ifdef _WIN32
        std::wstring line =
            L"\"" + self.wstring() + L"\" --sleep-and-record \"" + from_utf8(args[1]).wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info))
            return 3;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
#else
        if (::fork() == 0) {
            const std::string program = self.string();
            ::execl(program.c_str(), program.c_str(), "--sleep-and-record", args[1].c_str(), nullptr);
            ::_exit(127);
        }
#endif
        sleep_seconds(120);
        return 0;
    }
    if (mode == "--console-window") {
#ifdef _WIN32
        print(GetConsoleWindow() != nullptr ? "1\n" : "0\n");
#else
        print("0\n");
#endif
        return 0;
    }
    std::fprintf(stderr, "fake tool: unknown mode\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const fs::path self = own_path();
    const std::string name = to_utf8(self.stem());
    const std::vector<std::string> args = arguments(argc, argv);
    const fs::path answer = self.parent_path() / (name + ".json");
    if ((name == "ffmpeg" || name == "node") && fs::exists(answer)) {
        const Json plan = Json::parse(read_file(answer));
        print(plan.value("out", std::string()));
        std::fputs(plan.value("err", std::string()).c_str(), stderr);
        return plan.value("exit", 0);
    }
    if (name == "ffmpeg") {
        print(read_file(self.parent_path() / "ffmpeg-version.txt"));
        return 0;
    }
    if (name == "node") {
        print("v22.12.0\n");
        return 0;
    }
    if (name == "yt-dlp") return downloader(self.parent_path(), args);
    return helper(self, args);
}

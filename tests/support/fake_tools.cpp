#include "support/fake_tools.hpp"

#include <chrono>

#include "config/paths.hpp"
#include "platform/folders.hpp"
#include "support/test_env.hpp"
#include "util/text.hpp"
#include "util/token.hpp"

namespace orvanta::testing {

namespace fs = std::filesystem;

void write_script(const fs::path& path, const std::string& body) {
    write_file(path, body);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

void install_fake_tool(const fs::path& tools, const std::string& stem) {
    // A copy, not a link: tests replace tools in place, which must never reach the built program.
    // It goes in under a new name and then takes the tool's place, because the tool may still be
    // running (a health check of the previous window): a running program cannot be overwritten.
    fs::create_directories(tools);
    const fs::path target = tools / platform::executable_name(stem);
    const fs::path fresh = tools / (platform::executable_name(stem) + ".new");
    fs::copy_file(fs::path(ORVANTA_FAKE_TOOL), fresh, fs::copy_options::overwrite_existing);
    std::error_code ec;
    fs::rename(fresh, target, ec);
    if (ec) {
        // Windows cannot replace a running program either, but it can move it out of the way.
        fs::rename(target,
                   tools / (platform::executable_name(stem) + "." + new_token().substr(0, 8) + ".old"));
        fs::rename(fresh, target);
    }
}

void install_fake_tools(const fs::path& tools) {
    fs::create_directories(tools);
    for (const char* stem : {"yt-dlp", "ffmpeg", "node"}) install_fake_tool(tools, stem);
    fs::copy_file(sample("ffmpeg-version.txt"), tools / "ffmpeg-version.txt",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(sample("ytdlp-help.txt"), tools / "ytdlp-help.txt", fs::copy_options::overwrite_existing);
}

void install_fake_tools() {
    install_fake_tools(paths().tools_root);
}

void configure_fake_ytdlp(const Json& config, const fs::path& tools) {
    write_file(tools / "yt-dlp.json", config.dump());
    // Another behaviour stands for another downloader file: the program keeps what it learnt of a
    // file (its --help) for as long as the file is the same, by path, size and time.
    const fs::path program = tools / platform::executable_name("yt-dlp");
    std::error_code ec;
    const fs::file_time_type modified = fs::last_write_time(program, ec);
    if (!ec) fs::last_write_time(program, modified + std::chrono::seconds(1), ec);
}

void configure_fake_ytdlp(const Json& config) {
    configure_fake_ytdlp(config, paths().tools_root);
}

void configure_fake_tool(const std::string& stem, const Json& answer, const fs::path& tools) {
    write_file(tools / (stem + ".json"), answer.dump());
}

void configure_fake_tool(const std::string& stem, const Json& answer) {
    configure_fake_tool(stem, answer, paths().tools_root);
}

std::vector<std::vector<std::string>> fake_ytdlp_calls(const fs::path& tools) {
    std::vector<std::vector<std::string>> calls;
    for (const std::string& line : text::split(read_file(tools / "yt-dlp.calls"), "\n"))
        if (!line.empty()) calls.push_back(Json::parse(line).get<std::vector<std::string>>());
    return calls;
}

std::vector<std::vector<std::string>> fake_ytdlp_calls() {
    return fake_ytdlp_calls(paths().tools_root);
}

fs::path sample(const std::string& name) {
    return fs::path(ORVANTA_SAMPLES_DIR) / name;
}

}  // namespace orvanta::testing

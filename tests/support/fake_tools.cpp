#include "support/fake_tools.hpp"

#include "config/paths.hpp"
#include "support/test_env.hpp"
#include "util/text.hpp"

namespace orvanta::testing {

namespace fs = std::filesystem;

void write_script(const fs::path& path, const std::string& body) {
    write_file(path, body);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

void install_fake_tools(const fs::path& tools) {
    fs::create_directories(tools);
    fs::copy_file(fs::path(ORVANTA_SOURCE_DIR) / "tests" / "support" / "fakes" / "yt-dlp", tools / "yt-dlp",
                  fs::copy_options::overwrite_existing);
    fs::permissions(tools / "yt-dlp", fs::perms::owner_all, fs::perm_options::add);
    write_script(tools / "ffmpeg", "#!/bin/sh\ncat '" + sample("ffmpeg-version.txt").string() + "'\n");
    write_script(tools / "node", "#!/bin/sh\necho v22.12.0\n");
}

void install_fake_tools() {
    install_fake_tools(paths().tools_root);
}

void configure_fake_ytdlp(const Json& config, const fs::path& tools) {
    write_file(tools / "yt-dlp.json", config.dump());
}

void configure_fake_ytdlp(const Json& config) {
    configure_fake_ytdlp(config, paths().tools_root);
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

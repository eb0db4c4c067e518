// Fake media tools for tests: the scripted downloader and stand-ins for FFmpeg and Node.js
// (tests/support/fakes/fake_tool.cpp), installed into a tools folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace orvanta::testing {

// Installs yt-dlp, ffmpeg and node into `tools` (default: the test resources' tools folder).
// install_fake_tool installs one of them ("yt-dlp", "ffmpeg" or "node").
void install_fake_tool(const std::filesystem::path& tools, const std::string& stem);
void install_fake_tools(const std::filesystem::path& tools);
void install_fake_tools();

// Writes an executable shell script (not on Windows: no test there may need one).
void write_script(const std::filesystem::path& path, const std::string& body);

// The fake downloader's behaviour ("yt-dlp.json") and the argument lists it was called with. A new
// behaviour also moves the fake's modification time on, as it stands for another downloader file.
void configure_fake_ytdlp(const Json& config, const std::filesystem::path& tools);
void configure_fake_ytdlp(const Json& config);
// Makes the fake "ffmpeg" or "node" answer {"out": ..., "err": ..., "exit": ...} instead of its version.
void configure_fake_tool(const std::string& stem, const Json& answer, const std::filesystem::path& tools);
void configure_fake_tool(const std::string& stem, const Json& answer);
std::vector<std::vector<std::string>> fake_ytdlp_calls(const std::filesystem::path& tools);
std::vector<std::vector<std::string>> fake_ytdlp_calls();

std::filesystem::path sample(const std::string& name);

}  // namespace orvanta::testing

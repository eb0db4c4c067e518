// The fake verification browser (tests/support/fakes/browser, a Python script speaking the debugging
// endpoints) in a folder of its own: it records its command lines and requests in browser.log and
// takes its behaviour from browser.json. A fixture base for the browser tests.
#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#endif
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace orvanta::testing {

// Linux's Chromium for the tests that drive a real browser; empty when it is not installed.
inline std::filesystem::path installed_chromium() {
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (std::filesystem::exists(candidate)) return candidate;
    return {};
}

class FakeBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ORVANTA_SKIP_ON_WINDOWS("the fake browser is a Python program");
        folder = make_temp_dir("browser");
        std::filesystem::copy_file(
            std::filesystem::path(ORVANTA_SOURCE_DIR) / "tests" / "support" / "fakes" / "browser",
            folder / "browser");
        std::filesystem::permissions(folder / "browser", std::filesystem::perms::owner_all);
    }
    void TearDown() override {
#ifndef _WIN32
        for (const Json& line : log())
            if (line.contains("pid")) ::kill(line["pid"].get<int>(), SIGKILL);
#endif
    }
    void configure(const Json& config) {
        write_file(folder / "browser.json", config.dump());
    }
    // Every line of browser.log: {"argv": ...} for a start, {"request": ...}, {"pid": ...}.
    std::vector<Json> log() const {
        std::vector<Json> lines;
        for (const std::string& line : text::split(read_file(folder / "browser.log"), "\n"))
            if (!line.empty()) lines.push_back(Json::parse(line));
        return lines;
    }

    std::filesystem::path folder;
};

}  // namespace orvanta::testing

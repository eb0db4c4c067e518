// "--update-engine" against the fake release host: the progress on stderr, the one JSON line on
// stdout, and a failure that follows the other modes' rule.
#include <gtest/gtest.h>

#include <string>

#include "cli/engine_command.hpp"
#include "support/tcp_listener.hpp"
#include "updater/engine_release_fixture.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

// Both callbacks hold the address of this object, so a Captured must stay in place and outlive the
// console made from it. The test keeps first, second and failed in scope to its end while one
// console variable is reassigned from each in turn.
struct Captured {
    std::string out;
    std::string err;
    cli::Console console() {
        return cli::Console{[this](std::string_view text) { out += text; },
                            [this](std::string_view text) { err += text; }, false, [] { return 0; },
                            "orvanta"};
    }
};

// Empty pieces are dropped, so "a\n\nb\n" gives "a" and "b". Without that, the final line break
// would leave an empty last entry and progress.back() below would not be the last progress line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : text::split(text, "\n"))
        if (!line.empty()) out.push_back(line);
    return out;
}

TEST(UpdateEngineCommand, InstallsTheLatestOnceAndThenReportsTheOwnCopy) {
    testing::ReleaseHost host(testing::unsigned_release());
    const fs::path folder = testing::make_temp_dir("engine-command") / "tools";
    const EngineUpdateOptions options = testing::engine_options(folder, false);
    // Compared as one dumped line, so an extra member or a changed value fails the test as surely
    // as a missing one.
    const Json expected = Json::object({{"ok", true},
                                        {"updated", true},
                                        {"version", testing::FAKE_TOOL_VERSION},
                                        {"path", text::from_path(folder / testing::engine_asset())},
                                        {"signature", "unavailable"}});

    Captured first;
    auto console = first.console();
    ASSERT_EQ(cli::update_engine(console, options), cli::EXIT_DONE) << first.err;
    EXPECT_EQ(first.out, json::dump_line(expected) + "\n");
    // A log gets a line per whole ten percent of the download, the last one at its end.
    const std::vector<std::string> progress = lines(first.err);
    ASSERT_FALSE(progress.empty());
    EXPECT_NE(progress.back().find("100.0%"), std::string::npos) << first.err;
    for (const std::string& line : progress) EXPECT_TRUE(line.ends_with("  下载 yt-dlp")) << line;

    // Same folder and options as the first run: the copy found there now turns "updated" to false,
    // leaves the other members as they were and writes no progress at all.
    Captured second;
    console = second.console();
    ASSERT_EQ(cli::update_engine(console, options), cli::EXIT_DONE) << second.err;
    Json unchanged = expected;
    unchanged["updated"] = false;
    EXPECT_EQ(second.out, json::dump_line(unchanged) + "\n");
    EXPECT_EQ(second.err, "");

    // The listing address points at a port nobody listens on. Its host joins the trusted list so
    // that the run gets as far as the connection, whose error is the one expected below. The copy
    // installed earlier is still in the folder, yet the command must report failure and keep
    // stdout empty.
    EngineUpdateOptions offline = options;
    offline.listing_url = "https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/latest";
    offline.trusted_hosts.push_back("127.0.0.1");
    Captured failed;
    console = failed.console();
    EXPECT_EQ(cli::update_engine(console, offline), cli::EXIT_FAILED);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err,
              "Orvanta --update-engine failed:\nAppError: 无法连接 yt-dlp 的发布站点，请检查网络后重试。\n");
}

}  // namespace
}  // namespace orvanta

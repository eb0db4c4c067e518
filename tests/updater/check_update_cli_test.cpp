// "--check-update" as a user meets it when the update site cannot be reached.
#include <gtest/gtest.h>

#include "support/tcp_listener.hpp"
#include "support/test_env.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

using testing::run_program;

std::string last_line(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const std::size_t start = trimmed.rfind('\n');
    return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

// This machine has no outside network: the real update site is unreachable, and the check ends with
// the HTTP client's error whatever the reason (no name resolution, no route, refused).
TEST(CheckUpdateCommand, UnreachableSitePrintsNothingAndFailsWithTheClientsError) {
    const auto result = run_program({ORVANTA_EXE, "--check-update"});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(text::starts_with(last_line(result.err), "HttpError: ")) << result.err;
}

// The same through a proxy from the environment on a loopback port where nothing listens: the update
// client uses the system's proxy, and the refused connection is the client's error.
TEST(CheckUpdateCommand, DeadEnvironmentProxyIsTheClientsError) {
    const int port = testing::closed_port();
    testing::set_env("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(port));
    const auto result = run_program({ORVANTA_EXE, "--check-update"});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    const std::string line = last_line(result.err);
    EXPECT_TRUE(text::starts_with(line, "HttpError: 网络请求失败：")) << result.err;
    EXPECT_NE(line.find("127.0.0.1"), std::string::npos) << line;
}

}  // namespace
}  // namespace orvanta

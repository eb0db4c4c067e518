#include <gtest/gtest.h>

#include "config/proxy.hpp"
#include "config/settings_store.hpp"
#include "support/tcp_listener.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"

namespace orvanta {
namespace {

const char* const BAD_ADDRESS = "代理地址格式不正确。";
const char* const BAD_PORT = "代理端口不正确。";

std::string error_of(std::string_view value) {
    try {
        normalize_proxy(value);
    } catch (const InputError& error) {
        return error.what();
    }
    return "";
}

TEST(ProxyNormalization, AcceptsAndRejectsAddresses) {
    const std::pair<const char*, const char*> accepted[] = {
        {"127.0.0.1:7890", "http://127.0.0.1:7890"},
        {"  SOCKS5H://Host:1080 ", "SOCKS5H://Host:1080"},
        {"http://user:p%40ss@proxy.lan:3128", "http://user:p%40ss@proxy.lan:3128"},
        {"https://proxy.lan", "https://proxy.lan"},
        {"socks4://h:0", "socks4://h:0"},
        {"proxy.lan:", "http://proxy.lan:"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"", ""},
        {" \t", ""},
    };
    for (const auto& [input, expected] : accepted) EXPECT_EQ(normalize_proxy(input), expected) << input;

    const std::pair<const char*, const char*> rejected[] = {
        {"ftp://127.0.0.1:21", BAD_ADDRESS}, {"http://", BAD_ADDRESS},   {"http://:8080", BAD_ADDRESS},
        {"socks://h:1", BAD_ADDRESS},        {"a b://h:1", BAD_ADDRESS}, {"127.0.0.1:99999", BAD_PORT},
        {"127.0.0.1:abc", BAD_PORT},         {"http://h:-1", BAD_PORT},  {"http://h:65536", BAD_PORT},
    };
    for (const auto& [input, message] : rejected) EXPECT_EQ(error_of(input), message) << input;
}

TEST(ProxyNormalization, WindowsProxyServerValues) {
    const std::pair<const char*, const char*> cases[] = {
        {"http=127.0.0.1:8080;https=127.0.0.1:8443", "http://127.0.0.1:8443"},
        {"http=127.0.0.1:8080;ftp=127.0.0.1:21", "http://127.0.0.1:8080"},
        {"socks=127.0.0.1:1080", "socks5://127.0.0.1:1080"},
        {"socks=socks4://10.0.0.1:1080", "socks4://10.0.0.1:1080"},
        {"127.0.0.1:7890", "http://127.0.0.1:7890"},
        {" HTTPS = a:1 ; https = b:2 ", "http://b:2"},  // names are case-blind; the later entry wins
        {"ftp=127.0.0.1:21", ""},
        {"https=;http=", ""},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(_proxy_from_windows_value(input), expected) << input;
    EXPECT_THROW(_proxy_from_windows_value("https=h:99999"), InputError);
    EXPECT_EQ(windows_proxy(), "");  // no system proxy outside Windows
}

TEST(ProxyEnvironment, FirstValidVariableInOrder) {
    EXPECT_EQ(environment_proxy(), "");
    testing::set_env("https_proxy", "ftp://bad:1");
    testing::set_env("HTTP_PROXY", "127.0.0.1:3128");
    testing::set_env("all_proxy", "socks5://h:1");
    EXPECT_EQ(environment_proxy(), "http://127.0.0.1:3128");
    testing::set_env("HTTPS_PROXY", "https://first:1");
    EXPECT_EQ(environment_proxy(), "https://first:1");
    testing::set_env("HTTPS_PROXY", "");
    testing::unset_env("HTTP_PROXY");
    EXPECT_EQ(environment_proxy(), "socks5://h:1");
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "all_proxy"}) testing::unset_env(name);
}

TEST(ProxyLiveness, OnlyLoopbackProxiesWithAClosedPortAreDead) {
    testing::TcpListener live;
    const int dead = testing::closed_port();
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"http://127.0.0.1:" + std::to_string(live.port()), false},
        {"http://localhost:" + std::to_string(live.port()), false},
        {"http://127.0.0.1:" + std::to_string(dead), true},
        {"socks5://LOCALHOST:" + std::to_string(dead), true},
        {"http://127.0.0.1", false},                          // no port: never probed
        {"http://127.0.0.1:0", false},                        // port 0: never probed
        {"socks5://127.0.0.1:abc", false},                    // unreadable port: cannot be probed
        {"http://192.0.2.1:" + std::to_string(dead), false},  // not loopback: never probed
    };
    for (const auto& [proxy, is_dead] : cases) EXPECT_EQ(proxy_is_dead(proxy), is_dead) << proxy;
}

class ProxyResolution : public ::testing::Test {
  protected:
    void SetUp() override { file = testing::make_temp_dir("proxy") / "settings.json"; }
    void TearDown() override { testing::unset_env("HTTPS_PROXY"); }
    std::filesystem::path file;
};

TEST_F(ProxyResolution, ManualThenEnvironmentSkippingDeadLoopback) {
    SettingsStore store(file);
    testing::TcpListener live;
    const std::string live_proxy = "http://127.0.0.1:" + std::to_string(live.port());
    const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(testing::closed_port());

    EXPECT_EQ(store.effective_proxy(), std::make_pair(std::string(), std::string("none")));
    EXPECT_EQ(to_json(store.proxy_status()),
              Json::parse(R"({"configured": "", "effective": "", "source": "none",
        "system": "", "configuredUnavailable": false, "systemUnavailable": false})"));

    testing::set_env("HTTPS_PROXY", live_proxy);
    EXPECT_EQ(store.effective_proxy(), std::make_pair(live_proxy, std::string("environment")));

    EXPECT_EQ(store.set_proxy(" 127.0.0.1:" + std::to_string(live.port()) + " "), live_proxy);
    testing::set_env("HTTPS_PROXY", "http://10.1.2.3:8080");
    EXPECT_EQ(store.effective_proxy(), std::make_pair(live_proxy, std::string("manual")));

    store.set_proxy(dead_proxy);
    const Json status = to_json(store.proxy_status());
    EXPECT_EQ(status["configured"], dead_proxy);
    EXPECT_EQ(status["effective"], "http://10.1.2.3:8080");  // a dead proxy off loopback is not detected
    EXPECT_EQ(status["source"], "environment");
    EXPECT_EQ(status["configuredUnavailable"], true);
    EXPECT_EQ(status["systemUnavailable"], false);

    EXPECT_EQ(store.set_proxy(""), "");
    EXPECT_FALSE(store.load().contains("youtube_proxy"));
}

TEST_F(ProxyResolution, InvalidInputStoresNothingAndInvalidStoredValueCountsAsNone) {
    SettingsStore store(file);
    store.set_proxy("http://keep:1");
    EXPECT_THROW(store.set_proxy("ftp://x:1"), InputError);
    EXPECT_THROW(store.set_proxy("x:99999"), InputError);
    EXPECT_EQ(store.configured_proxy(), "http://keep:1");
    testing::write_file(file, R"({"youtube_proxy": "gopher://x"})");
    EXPECT_EQ(store.configured_proxy(), "");
    EXPECT_EQ(store.effective_proxy().second, "none");
}

}  // namespace
}  // namespace orvanta

// What only Windows does: the command line a child is started with, the job object that ends a
// tool's whole tree, windowless children, DPAPI, the registry's proxy setting and the local data
// folder. Run under Wine by scripts/build-windows test.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/paths.hpp"
#include "config/proxy.hpp"
#include "config/settings_store.hpp"
#include "platform/data_protection.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/system_proxy.hpp"
#include "platform/win32_text.hpp"
#include "support/test_env.hpp"
#include "util/base64.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/token.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The test helper program copied to a folder whose name has blanks and is not ASCII.
fs::path helper_in_awkward_folder() {
    const fs::path folder = testing::make_temp_dir("with space") / text::to_path("程序 1 文件夹");
    fs::create_directories(folder);
    fs::copy_file(fs::path(ORVANTA_FAKE_TOOL), folder / "helper.exe");
    return folder / "helper.exe";
}

TEST(Win32Process, ArgumentsArriveAsGiven) {
    const fs::path helper = helper_in_awkward_folder();
    const std::vector<std::string> args = {
        "plain",
        "with space",
        "",
        "quote\"inside",
        "\"quoted\"",
        "trailing backslash\\",
        "two trailing\\\\",
        "C:\\path with space\\",
        "back\\\\\"slash quote",
        "抖音 分享 视频.mp4",
        "emoji 😀 and tab\tend",
        "%PATH% ^& | < >",
    };
    platform::ProcessOptions options;
    options.argv = {text::from_path(helper), "--print-args"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    const platform::ProcessResult result = platform::run_process(options, 60s);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(Json::parse(result.out).get<std::vector<std::string>>(), args);
}

bool process_alive(long pid) {
    HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// A tool that started a child of its own (yt-dlp starting FFmpeg) is ended with everything it started.
TEST(Win32Process, TerminateEndsTheWholeTree) {
    const fs::path record = testing::make_temp_dir("tree") / "grandchild.pid";
    platform::ProcessOptions options;
    options.argv = {ORVANTA_FAKE_TOOL, "--spawn-and-sleep", text::from_path(record)};
    options.new_process_group = true;
    auto child = platform::Process::start(options);
    ASSERT_TRUE(testing::eventually([&] { return !testing::read_file(record).empty(); }));
    const long grandchild = std::stol(testing::read_file(record));
    ASSERT_TRUE(process_alive(grandchild));

    child->terminate();
    EXPECT_EQ(child->wait(), -1);
    EXPECT_TRUE(testing::eventually([&] { return !process_alive(grandchild); }));
}

// Tools never flash a console window; without the flag a console child would get one.
TEST(Win32Process, ChildrenGetNoConsoleWindow) {
    platform::ProcessOptions options;
    options.argv = {ORVANTA_FAKE_TOOL, "--console-window"};
    const platform::ProcessResult quiet = platform::run_process(options, 60s);
    ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "0\n");
}

TEST(Win32DataProtection, RoundTripAndForeignBlobs) {
    const fs::path unused = testing::make_temp_dir("keys");
    const std::string secret = "SESSDATA=abc%2C123; bili_jct=xyz; 中文";
    const std::string blob = platform::protect_data(secret, unused);
    EXPECT_EQ(blob.find("SESSDATA"), std::string::npos);
    EXPECT_EQ(platform::unprotect_data(blob, unused), secret);
    EXPECT_TRUE(fs::is_empty(unused));  // DPAPI keeps its keys itself

    std::string flipped = blob;
    flipped[flipped.size() - 5] ^= 0x01;
    EXPECT_FALSE(platform::unprotect_data(flipped, unused));
    EXPECT_FALSE(platform::unprotect_data("not a DPAPI blob", unused));
    EXPECT_FALSE(platform::unprotect_data("", unused));
}

// A settings file from another user or machine: its cookie cannot be read, which is no login at all.
TEST(Win32DataProtection, ForeignProtectedCookieIsNoLogin) {
    std::string blob = platform::protect_data("SESSDATA=abc", fs::path());
    blob[blob.size() - 5] ^= 0x01;
    testing::write_file(
        paths().settings_file,
        Json::object({{"bilibili_auth", Json::object({{"protected_cookie", base64::encode(blob)}})}}).dump());
    SettingsStore store(paths().settings_file);
    EXPECT_FALSE(to_json(*store.bili_auth()).contains("cookie"));
}

// Redirects HKEY_CURRENT_USER of this process to a fresh key, so that the test never changes the
// user's real settings nor another test's view of them.
class ScopedUserRegistry {
  public:
    ScopedUserRegistry() {
        name_ = L"Software\\OrvantaTests\\" + platform::win32::widen(new_token());
        RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                        nullptr);
        ok_ = key_ && RegOverridePredefKey(HKEY_CURRENT_USER, key_) == ERROR_SUCCESS;
    }
    ~ScopedUserRegistry() {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (key_) RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
    }
    bool ok() const { return ok_; }
    void set_internet_settings(DWORD enable, const std::wstring& server) {
        HKEY settings = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                        0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &settings, nullptr);
        RegSetValueExW(settings, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable),
                       sizeof enable);
        RegSetValueExW(settings, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                       static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(settings);
    }

  private:
    std::wstring name_;
    HKEY key_ = nullptr;
    bool ok_ = false;
};

TEST(Win32SystemProxy, InternetSettingsOfTheUser) {
    ScopedUserRegistry registry;
    ASSERT_TRUE(registry.ok());
    EXPECT_EQ(platform::internet_settings_proxy_server(), "");

    registry.set_internet_settings(1, L"http=127.0.0.1:8080;https=127.0.0.1:8443;socks=127.0.0.1:1080");
    EXPECT_EQ(platform::internet_settings_proxy_server(),
              "http=127.0.0.1:8080;https=127.0.0.1:8443;socks=127.0.0.1:1080");
    EXPECT_EQ(windows_proxy(), "http://127.0.0.1:8443");

    registry.set_internet_settings(0, L"127.0.0.1:8080");  // switched off in the system's settings
    EXPECT_EQ(platform::internet_settings_proxy_server(), "");
    EXPECT_EQ(windows_proxy(), "");
}

TEST(Win32Folders, LocalDataFolderFollowsLocalAppData) {
    const fs::path local = testing::make_temp_dir("appdata") / text::to_path("本地 数据");
    testing::set_env("LOCALAPPDATA", text::from_path(local));
    EXPECT_EQ(platform::local_data_folder(), local);

    testing::unset_env("LOCALAPPDATA");
    testing::set_env("USERPROFILE", "C:\\Users\\测试 用户");
    EXPECT_EQ(platform::local_data_folder(), fs::path(L"C:\\Users\\测试 用户\\AppData\\Local"));
}

}  // namespace
}  // namespace orvanta
#endif

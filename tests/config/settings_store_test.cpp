#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/token.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing::make_temp_dir("settings");
        file = dir / "settings.json";
    }
    Json on_disk() const { return Json::parse(testing::read_file(file)); }
    std::string raw() const { return testing::read_file(file); }

    fs::path dir;
    fs::path file;
};

TEST_F(Settings, UnreadableFilesReadAsEmptyAndAreReplacedWhole) {
    SettingsStore store(file);
    EXPECT_EQ(store.load(), Json::object());  // missing
    for (const char* content : {"[1, 2]", "{not json", "", "\"text\""}) {
        testing::write_file(file, content);
        EXPECT_EQ(store.load(), Json::object()) << content;
    }
    testing::write_file(file, "[1, 2]");
    const fs::path target = dir / "videos";
    store.set_download_dir("youtube", text::from_path(target));
    EXPECT_EQ(on_disk(), Json::object({{"downloads", {{"youtube", text::from_path(target)}}}}));
}

TEST_F(Settings, DownloadDirFallsBackToTheDefaultAndCreatesIt) {
    SettingsStore store(file);
    testing::write_file(file, Json::object({{"downloads",
                                             {{"youtube", "relative/dir"},
                                              {"douyin", "  " + text::from_path(dir / "dy") + "  "},
                                              {"bilibili", "~/bili"}}}})
                                  .dump());
    EXPECT_EQ(store.download_dir("youtube"), testing::home() / "Downloads" / "Orvanta" / "YouTube");
    EXPECT_TRUE(fs::is_directory(testing::home() / "Downloads" / "Orvanta" / "YouTube"));
    EXPECT_EQ(store.download_dir("douyin"), dir / "dy");
    EXPECT_EQ(store.download_dir("bilibili"), testing::home() / "bili");
    EXPECT_TRUE(fs::is_directory(testing::home() / "bili"));
    testing::write_file(file, R"({"downloads": "not an object"})");
    EXPECT_EQ(store.download_dir("bilibili"),
              testing::home() / "Downloads" / "Orvanta" / text::to_path("B站"));
    EXPECT_THROW(store.download_dir("vimeo"), InputError);
}

TEST_F(Settings, SetDownloadDirStoresTheNormalFormAfterAWriteProbe) {
    SettingsStore store(file);
    const fs::path chosen = dir / "new" / "folder";
    const fs::path result = store.set_download_dir("douyin", text::from_path(dir) + "//new/./folder/");
    EXPECT_EQ(result, chosen);
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_FALSE(fs::exists(chosen / ".Orvanta.write-test"));
    EXPECT_EQ(on_disk()["downloads"]["douyin"], text::from_path(chosen));

    try {
        store.set_download_dir("douyin", "relative/folder");
        FAIL() << "a relative folder was accepted";
    } catch (const InputError& error) {
        EXPECT_STREQ(error.what(), "请选择完整的下载目录。");
    }
    EXPECT_THROW(store.set_download_dir("vimeo", text::from_path(dir)), InputError);
    EXPECT_EQ(on_disk()["downloads"]["douyin"], text::from_path(chosen));
}

// An update replaces the installation folder as a whole; downloads saved inside it would go with it.
TEST_F(Settings, DownloadDirInsideTheInstallationIsRefused) {
    const fs::path install = dir / "Orvanta";
    fs::create_directories(install);
    if (!testing::make_directory_link(install, dir / "shortcut")) GTEST_SKIP() << testing::NO_LINKS;
    set_installation_folder_for_tests(install);
    SettingsStore store(file);
    const fs::path kept = store.set_download_dir("youtube", text::from_path(dir / "videos"));

    for (const fs::path& inside : {install, install / "videos", install / "a" / "b",
                                   dir / "shortcut" / "videos", dir / "x" / ".." / "Orvanta" / "videos"}) {
        try {
            store.set_download_dir("youtube", text::from_path(inside) + "/");
            ADD_FAILURE() << "accepted " << inside;
        } catch (const InputError& error) {
            EXPECT_STREQ(error.what(),
                         "下载目录不能放在Orvanta安装目录里，在线更新会替换整个安装目录，请选择其他目录。");
        }
    }
    EXPECT_FALSE(fs::exists(install / "videos"));  // refused before anything is created
    EXPECT_EQ(on_disk()["downloads"]["youtube"], text::from_path(kept));

    // A name that merely starts like the installation folder's is another folder.
    EXPECT_EQ(store.set_download_dir("youtube", text::from_path(dir / "Orvanta videos")),
              dir / "Orvanta videos");
    set_installation_folder_for_tests({});
    // A development run has no installation folder to protect.
    EXPECT_EQ(store.set_download_dir("youtube", text::from_path(install / "videos")), install / "videos");
}

TEST_F(Settings, UnwritableFolderRaisesStoresNothingAndLeavesNoProbe) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: a folder's POSIX mode is what makes it unwritable here";
#else
    if (::geteuid() == 0) GTEST_SKIP() << "root can write into read-only folders";
    SettingsStore store(file);
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0500);
    EXPECT_THROW(store.set_download_dir("youtube", text::from_path(locked)), fs::filesystem_error);
    ::chmod(locked.c_str(), 0700);
    EXPECT_FALSE(fs::exists(locked / ".Orvanta.write-test"));
    EXPECT_FALSE(fs::exists(file));
#endif
}

TEST_F(Settings, ProbeFailureWhenTheProbeNameIsTakenByAFolder) {
    // Works for root too: the probe cannot be written where a folder has its name.
    SettingsStore store(file);
    const fs::path target = dir / "target";
    fs::create_directories(target / ".Orvanta.write-test" / "inner");
    EXPECT_THROW(store.set_download_dir("youtube", text::from_path(target)), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(Settings, CookiesAreOnlyStoredProtected) {
    SettingsStore store(file);
    const std::string cookie = "SESSDATA=top%2Csecret; bili_jct=0123456789abcdef";
    store.save_bili_auth(cookie, from_json<BiliUser>(Json::object({{"name", "测试"}, {"mid", 42}})));
    const std::string text_on_disk = raw();
    EXPECT_EQ(text_on_disk.find("top%2Csecret"), std::string::npos);
    EXPECT_EQ(text_on_disk.find("SESSDATA"), std::string::npos);
    const Json record = on_disk()["bilibili_auth"];
    EXPECT_EQ(record.begin().key(), "protected_cookie");  // at the cookie's place
    EXPECT_EQ(record["user"]["name"], "测试");

    const Json auth = to_json(*store.bili_auth());
    EXPECT_EQ(auth["cookie"], cookie);
    EXPECT_FALSE(auth.contains("protected_cookie"));
    EXPECT_EQ(auth["user"]["mid"], 42);

    store.save_bili_auth("a=1");
    EXPECT_EQ(to_json(*store.bili_auth())["user"], Json::object());

    // Another user's key (or a damaged value) reads back as no login, without an error.
#ifndef _WIN32  // DPAPI keeps its keys itself; its foreign blobs are in win32_test.cpp
    files::write(protection_key_folder() / "protection.key", random_bytes(32));
    EXPECT_FALSE(to_json(*store.bili_auth()).contains("cookie"));
#endif
    Json damaged = on_disk();
    damaged["bilibili_auth"]["protected_cookie"] = "not base64!";
    testing::write_file(file, damaged.dump());
    EXPECT_FALSE(to_json(*store.bili_auth()).contains("cookie"));
    EXPECT_TRUE(on_disk()["bilibili_auth"].contains("protected_cookie"));  // kept until replaced
}

TEST_F(Settings, PlainCookiesOfEarlierVersionsAreUpgradedOnTheNextWrite) {
    testing::write_file(
        file,
        R"({"future_member": {"x": [1, 2]}, "douyin_auth": {"cookie": "ttwid=plain", "names": ["ttwid"], "saved": 1.5}})");
    SettingsStore store(file);
    EXPECT_EQ(store.douyin_auth()->cookie, "ttwid=plain");
    store.set_proxy("127.0.0.1:7890");
    EXPECT_EQ(raw().find("ttwid=plain"), std::string::npos);
    const Json stored = on_disk();
    EXPECT_EQ(stored.begin().key(), "future_member");
    EXPECT_EQ(stored["future_member"], Json::parse(R"({"x": [1, 2]})"));
    EXPECT_EQ(stored["douyin_auth"]["names"], Json::array({"ttwid"}));
    EXPECT_EQ(store.douyin_auth()->cookie, "ttwid=plain");
    EXPECT_EQ(store.douyin_auth()->saved, 1.5);
}

// A file as this version writes it, with members it does not know at the top and inside a login, reads
// into the login records and, written back through them, stays byte for byte what it was: each record
// keeps its members, their order and their number forms, and an unchanged cookie its protected text.
TEST_F(Settings, LoginRecordsWriteTheFileBackUnchanged) {
    SettingsStore store(file);
    store.set_proxy("127.0.0.1:7890");
    store.save_bili_auth(
        "SESSDATA=s; bili_jct=j",
        from_json<BiliUser>(
            Json::parse(R"({"name": "测试", "mid": 546195, "avatar": "https://a/b.jpg", "vip": true})")));
    store.save_douyin_auth("s_v_web_id=1; ttwid=2", std::vector<std::string>{"s_v_web_id", "ttwid"});
    store.save_youtube_auth("# Netscape HTTP Cookie File\n.youtube.com\tTRUE\t/\tTRUE\t0\tSID\tv\n", 1,
                            YouTubeLoginSource::import);
    Json settings = store.load();
    settings["future_member"] = Json::parse(R"({"x": [1, 2.0, null]})");
    settings["douyin_auth"]["future_flag"] = false;
    settings["bilibili_auth"]["user"]["level"] = 6;
    store.save(settings);
    const std::string before = raw();

    const BiliAuth bili = *store.bili_auth();
    const DouyinAuth douyin = *store.douyin_auth();
    const YouTubeAuth youtube = *store.youtube_auth();
    EXPECT_EQ(bili.cookie, "SESSDATA=s; bili_jct=j");
    EXPECT_EQ(bili.user->mid, 546195);
    EXPECT_EQ(douyin.names, (std::vector<std::string>{"s_v_web_id", "ttwid"}));
    EXPECT_EQ(youtube.count, 1);
    EXPECT_EQ(youtube.source, YouTubeLoginSource::import);
    Json written = store.load();
    written["bilibili_auth"] = to_json(bili);
    written["douyin_auth"] = to_json(douyin);
    written["youtube_auth"] = to_json(youtube);
    store.save(written);
    EXPECT_EQ(raw(), before);
    EXPECT_EQ(raw().find("SESSDATA"), std::string::npos);

    // A changed cookie is protected anew.
    BiliAuth changed = bili;
    changed.cookie = "SESSDATA=t";
    written["bilibili_auth"] = to_json(changed);
    store.save(written);
    EXPECT_NE(on_disk()["bilibili_auth"]["protected_cookie"],
              Json::parse(before)["bilibili_auth"]["protected_cookie"]);
    EXPECT_EQ(store.bili_auth()->cookie, "SESSDATA=t");
}

TEST_F(Settings, DouyinAuthAndClearing) {
    SettingsStore store(file);
    store.save_douyin_auth("", std::nullopt);
    Json auth = to_json(*store.douyin_auth());
    EXPECT_EQ(auth["cookie"], "");
    EXPECT_EQ(auth["names"], Json::array());
    EXPECT_TRUE(auth["saved"].is_number_float());
    store.save_douyin_auth("s_v_web_id=1; ttwid=2", std::vector<std::string>{"s_v_web_id", "ttwid"});
    EXPECT_EQ(to_json(*store.douyin_auth())["names"], Json::array({"s_v_web_id", "ttwid"}));
    store.clear_douyin_auth();
    EXPECT_FALSE(store.douyin_auth().has_value());
    EXPECT_FALSE(on_disk().contains("douyin_auth"));

    // Clearing writes the file even when there was nothing to clear.
    fs::remove(file);
    store.clear_bili_auth();
    EXPECT_EQ(raw(), "{}");
    store.clear_douyin_auth();
    EXPECT_FALSE(store.bili_auth().has_value());
}

// The connections per stream: read leniently (a hand-edited file never stops a download), stored
// within 1-8, and other members (also ones this version does not know) kept as they were.
TEST_F(Settings, DownloadConnectionsAreReadLenientlyAndStoredInRange) {
    SettingsStore store(file);
    EXPECT_EQ(store.download_connections(), 4);
    const std::pair<const char*, int> read_cases[] = {
        {R"({"downloadConnections": 6})", 6},    {R"({"downloadConnections": 0})", 1},
        {R"({"downloadConnections": -3})", 1},   {R"({"downloadConnections": 99})", 8},
        {R"({"downloadConnections": 2.7})", 2},  {R"({"downloadConnections": "8"})", 4},
        {R"({"downloadConnections": null})", 4}, {R"([1, 2])", 4},
    };
    for (const auto& [text, expected] : read_cases) {
        testing::write_file(file, text);
        EXPECT_EQ(store.download_connections(), expected) << text;
    }
    testing::write_file(file, R"({"futureMember": {"a": 1}, "downloadConnections": 2})");
    EXPECT_EQ(store.set_download_connections(20), 8);
    EXPECT_EQ(store.set_download_connections(0), 1);
    EXPECT_EQ(on_disk(), Json::parse(R"({"futureMember": {"a": 1}, "downloadConnections": 1})"));
}

// The speed limit in KiB/s: read leniently as whole KiB (anything unreadable or below one is no
// limit), stored within 0 and the highest limit, other members kept.
TEST_F(Settings, SpeedLimitIsReadLenientlyAndStoredAsWholeKiB) {
    SettingsStore store(file);
    EXPECT_EQ(store.speed_limit(), 0);
    const std::pair<const char*, std::int64_t> read_cases[] = {
        {R"({"speedLimit": 2048})", 2048}, {R"({"speedLimit": 0})", 0},
        {R"({"speedLimit": -5})", 0},      {R"({"speedLimit": 0.5})", 0},
        {R"({"speedLimit": 1.9})", 1},     {R"({"speedLimit": "2048"})", 0},
        {R"({"speedLimit": null})", 0},    {R"({"speedLimit": 1e300})", MAX_SPEED_LIMIT_KIB},
        {R"({"speedLimit": [1]})", 0},
    };
    for (const auto& [text, expected] : read_cases) {
        testing::write_file(file, text);
        EXPECT_EQ(store.speed_limit(), expected) << text;
    }
    testing::write_file(file, R"({"futureMember": {"a": 1}, "speedLimit": 7})");
    EXPECT_EQ(store.set_speed_limit(-1), 0);
    EXPECT_EQ(store.set_speed_limit(MAX_SPEED_LIMIT_KIB + 1), MAX_SPEED_LIMIT_KIB);
    EXPECT_EQ(store.set_speed_limit(4096), 4096);
    EXPECT_EQ(on_disk(), Json::parse(R"({"futureMember": {"a": 1}, "speedLimit": 4096})"));
}

// The language and the window's switches: one of the offered values, anything else the default.
TEST_F(Settings, LanguageAndWindowSwitchesAreOneOfTheOfferedValues) {
    SettingsStore store(file);
    EXPECT_EQ(store.language(), "auto");
    const std::pair<const char*, const char*> read_cases[] = {
        {R"({"language": "en"})", "en"},  {R"({"language": "zh_CN"})", "zh_CN"},
        {R"({"language": "de"})", "auto"}, {R"({"language": 1})", "auto"},
    };
    for (const auto& [text, expected] : read_cases) {
        testing::write_file(file, text);
        EXPECT_EQ(store.language(), expected) << text;
    }
    testing::write_file(file, R"({"futureMember": 1})");
    store.set_language("../en");
    EXPECT_EQ(on_disk(), Json::parse(R"({"futureMember": 1, "language": "auto"})"));
    store.set_language("en");
    EXPECT_EQ(store.language(), "en");

    // The window's switches: the clipboard watch is off and closing asks unless stored otherwise.
    EXPECT_FALSE(store.watch_clipboard());
    EXPECT_EQ(store.close_action(), "ask");
    testing::write_file(file, R"({"watchClipboard": "yes", "closeAction": "minimize"})");
    EXPECT_FALSE(store.watch_clipboard());
    EXPECT_EQ(store.close_action(), "ask");
    store.set_watch_clipboard(true);
    store.set_close_action("tray");
    EXPECT_TRUE(store.watch_clipboard());
    EXPECT_EQ(store.close_action(), "tray");
}

// The file-name template: a refused one is never stored, and a stored one that is refused (an
// edited file, another version's token) names files the default way, with a line in the log.
TEST_F(Settings, FileNameTemplateIsStoredOnlyWhenValid) {
    SettingsStore store(file);
    EXPECT_EQ(store.file_name_template(), "{title}-{quality}");
    testing::write_file(file, R"({"futureMember": 1})");
    store.set_file_name_template("{uploader}/{title}");
    EXPECT_EQ(on_disk(), Json::parse(R"({"futureMember": 1, "fileNameTemplate": "{uploader}/{title}"})"));
    EXPECT_THROW(store.set_file_name_template("../{title}"), InputError);
    EXPECT_EQ(store.file_name_template(), "{uploader}/{title}");
    for (const char* stored : {R"({"fileNameTemplate": "C:/{title}"})", R"({"fileNameTemplate": "{views}"})",
                               R"({"fileNameTemplate": 7})"}) {
        testing::write_file(file, stored);
        EXPECT_EQ(store.file_name_template(), "{title}-{quality}") << stored;
    }
    EXPECT_TRUE(text::contains(testing::read_file(paths().log_file), "文件名模板无效"));
}

TEST_F(Settings, MemberOrderIsFirstInsertion) {
    SettingsStore store(file);
    store.set_proxy("http://a:1");
    store.save_bili_auth("x=1");
    store.set_proxy("http://b:2");  // a changed member keeps its place
    EXPECT_EQ(on_disk().begin().key(), "youtube_proxy");
    store.set_proxy("");
    store.set_proxy("http://c:3");  // removed and re-added: to the end
    EXPECT_EQ(on_disk().begin().key(), "bilibili_auth");
    EXPECT_EQ(raw().back(), '}');
}

TEST_F(Settings, FailedSaveLeavesTheOldFileIntact) {
    ORVANTA_SKIP_ON_WINDOWS("a full disk is simulated with a POSIX file size limit");
#ifndef _WIN32
    SettingsStore store(file);
    store.set_proxy("http://keep:1");
    const std::string before = raw();
    {
        testing::FileSizeLimit full(8);  // a disk that fills up during the save
        EXPECT_THROW(store.set_proxy("http://lost:2"), fs::filesystem_error);
    }
    EXPECT_EQ(raw(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no leftovers
#endif
}

TEST_F(Settings, AnUnreadableFileIsKeptAsideBeforeItIsOverwritten) {
    std::string deep;
    for (int i = 0; i < 30000; ++i) deep += "{\"a\":";
    deep += "1" + std::string(30000, '}');
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const std::vector<Case> cases = {
        {"truncated", [&] { testing::write_file(file, R"({"downloads": {"youtube": "/vid)"); }},
        {"not an object", [&] { testing::write_file(file, "[1, 2]"); }},
        {"nested too deep", [&] { testing::write_file(file, R"({"x": )" + deep + "}"); }},
        {"a folder", [&] { fs::create_directories(file / "inner"); }},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.damage();
        SettingsStore store(file);
        EXPECT_EQ(store.load(), Json::object()) << c.name;
        EXPECT_NO_THROW(store.public_view()) << c.name;
        store.set_proxy("http://127.0.0.1:8080");
        EXPECT_EQ(on_disk(), Json::parse(R"({"youtube_proxy": "http://127.0.0.1:8080"})")) << c.name;

        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path() != file) kept.push_back(entry.path());
        ASSERT_EQ(kept.size(), 1u) << c.name;
        EXPECT_TRUE(text::starts_with(kept[0].filename().string(), "settings.json.damaged-")) << c.name;
        EXPECT_TRUE(text::contains(testing::read_file(paths().log_file), kept[0].filename().string()))
            << c.name;

        store.set_proxy("");  // a readable file is simply replaced
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << c.name;
    }
}

TEST_F(Settings, ConcurrentChangesToDifferentMembersAreNeverLost) {
    SettingsStore store(file);
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 40; ++i) store.set_proxy("http://127.0.0.1:" + std::to_string(1000 + i));
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 40; ++i) store.save_bili_auth("n=" + std::to_string(i));
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 40; ++i)
            store.set_download_dir("youtube", text::from_path(dir / ("d" + std::to_string(i))));
    });
    for (auto& t : threads) t.join();
    const Json stored = on_disk();
    EXPECT_EQ(stored["youtube_proxy"], "http://127.0.0.1:1039");
    EXPECT_EQ(store.bili_auth()->cookie, "n=39");
    EXPECT_EQ(stored["downloads"]["youtube"], text::from_path(dir / "d39"));
}

TEST_F(Settings, PublicPayloadListsFoldersInPlatformOrder) {
    SettingsStore store(file);
    const Json payload = to_json(store.public_view());
    EXPECT_EQ(payload["appName"], "Orvanta");
    EXPECT_EQ(payload["version"], "3.2.1");
    std::vector<std::string> keys;
    for (const auto& [key, value] : payload["downloads"].items()) {
        keys.push_back(key);
        EXPECT_TRUE(fs::is_directory(text::to_path(value.get<std::string>())));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"bilibili", "youtube", "douyin"}));
    EXPECT_EQ(payload["proxy"]["source"], "none");
}

}  // namespace
}  // namespace orvanta

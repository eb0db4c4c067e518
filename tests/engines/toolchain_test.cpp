/*
 * Runs the toolchain against fake yt-dlp, FFmpeg and Node.js programs and checks what it reports,
 * which downloader it picks and which command lines it builds. A test configures a fake, calls
 * health, base_command or metadata, and compares the result or the calls the fake recorded. State
 * lives on disk in the folders of paths(), so the fixture empties two of them before a test body
 * runs. A health result outlasts its call: known_downloader_problem answers from it, and a new
 * Toolchain finds the help verdict in the data folder. Cookie files follow the saved logins, so
 * clearing a login, or starting without one, removes its file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/toolchain.hpp"
#include "platform/folders.hpp"
#include "support/fake_tools.hpp"
#include "support/tcp_listener.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so settings and tools start fresh in
// memory. Both members are constructed before SetUp empties the folders; what a test saves or
// installs therefore has to come from its own body or from SetUp.
class ToolchainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove_all(paths().tools_root);
        fs::remove_all(paths().data_root);
        // The fakes go in after the folders are emptied; the other way round they would be deleted
        // again.
        testing::install_fake_tools();
    }
    // Returns the arguments from index from on, so a test can skip the fixed front part of a
    // command. from must not exceed the command's size; the cast gives the signed offset that
    // iterators take.
    std::vector<std::string> tail(const std::vector<std::string>& command, std::size_t from) {
        return std::vector<std::string>(command.begin() + static_cast<long>(from), command.end());
    }
    SettingsStore settings{paths().settings_file};
    // Declared after settings because members are initialised in that order and this one is built
    // from the store.
    Toolchain tools{settings};
};

TEST_F(ToolchainTest, HealthReportsEachToolAndMissingFiles) {
    Json health = to_json(tools.health());
    EXPECT_EQ(health["ok"], true);
    // The whole entry is compared, so a ready tool must carry no "error" key either.
    EXPECT_EQ(health["tools"]["ytDlp"], Json::parse(R"({"ok": true, "version": "2025.11.12"})"));
    // FFmpeg's version is its entire first output line, not a number picked out of it.
    EXPECT_EQ(
        health["tools"]["ffmpeg"]["version"],
        "ffmpeg version 7.1-essentials_build-www.gyan.dev Copyright (c) 2000-2024 the FFmpeg developers");
    EXPECT_EQ(health["tools"]["node"]["version"], "v22.12.0");

    fs::remove(paths().node);
    // A version only on stderr counts; a first line of 300 characters is cut to 160.
    testing::configure_fake_tool("ffmpeg",
                                 Json::object({{"err", "  " + std::string(300, 'f') + "  \nsecond\n"}}));
    // The same Toolchain is asked again and must notice both changes, so a node or ffmpeg result
    // is not simply repeated from the first call. Trimming comes before the cut: with the two
    // leading spaces counted, only 158 of the 160 characters could be an f.
    health = to_json(tools.health());
    EXPECT_EQ(health["ok"], false);
    EXPECT_EQ(health["tools"]["node"], Json::parse(R"({"ok": false, "error": "文件缺失"})"));
    EXPECT_EQ(health["tools"]["ffmpeg"]["version"], std::string(160, 'f'));
    EXPECT_EQ(health["tools"]["ytDlp"]["ok"], true);
    // Collects the keys as they are iterated: the order of the tools is part of the result, with
    // the downloader first.
    std::vector<std::string> order;
    for (const auto& [key, value] : health["tools"].items()) order.push_back(key);
    EXPECT_EQ(order, (std::vector<std::string>{"ytDlp", "ffmpeg", "node"}));
}

TEST_F(ToolchainTest, HealthFailuresOfRunningTools) {
    // Three ways to fail although the file exists: yt-dlp prints its version but exits with 3,
    // ffmpeg exits with 0 but prints nothing, and node cannot be started at all.
    testing::configure_fake_ytdlp(Json::object({{"version_exit", 3}}));
    testing::configure_fake_tool("ffmpeg", Json::object({{"exit", 0}}));  // says nothing
    testing::write_file(paths().node, "not a program");                   // exists, cannot be started
    const Json health = to_json(tools.health());
    EXPECT_EQ(health["ok"], false);
    // The version that was printed is kept despite the exit code, and there is no "error" text.
    // tool_problem has to recognise this shape as a tool that cannot run.
    EXPECT_EQ(health["tools"]["ytDlp"], Json::parse(R"({"ok": false, "version": "2025.11.12"})"));
    EXPECT_EQ(health["tools"]["ffmpeg"]["ok"], false);
    EXPECT_TRUE(health["tools"]["ffmpeg"].contains("error"));
    EXPECT_EQ(health["tools"]["node"]["ok"], false);
    EXPECT_TRUE(health["tools"]["node"].contains("error"));
}

// A downloader that runs but does not know an option we pass (Debian 12's 2023.03.04 has no
// "--js-runtimes") fails every YouTube parse: health says so, naming the version and the options.
TEST_F(ToolchainTest, ADownloaderLackingOurOptionsIsNotReady) {
    const std::string current = testing::read_file(testing::sample("ytdlp-help.txt"));
    // Makes an older tool's help out of the sample by renaming the given options, so the rest of
    // the text stays as a current tool prints it.
    const auto without = [&](std::initializer_list<const char*> options, const char* replacement) {
        std::string help = current;
        for (const char* option : options) help = text::replace_all(help, option, replacement);
        return help;
    };
    struct Case {
        const char* name;
        Json config;
        Json entry;  // the ytDlp entry
    };
    // The entries are compared whole, error text included. With five options missing, the message
    // names three and then gives the total of 5; their order there is not the one in which they
    // are passed to without. When --help itself fails with exit code 2, the version is still
    // reported, but the tool is not ready because its options are unknown.
    const Case cases[] = {
        {"a current tool", Json::object(), Json::parse(R"({"ok": true, "version": "2025.11.12"})")},
        {"no --js-runtimes",
         Json::object({{"version", "2023.03.04"}, {"help", without({"--js-runtimes"}, "--javascript")}}),
         Json::object(
             {{"ok", false},
              {"version", "2023.03.04"},
              {"error",
               "yt-dlp 2023.03.04 版本过旧，不支持本程序使用的参数 --js-runtimes，请更新到新版本。"}})},
        // "--no-js-runtimes" is another option; the one we pass is still missing.
        {"only the negated option",
         Json::object({{"version", "2024.01.01"}, {"help", without({"--js-runtimes"}, "--no-js-runtimes")}}),
         Json::object(
             {{"ok", false},
              {"version", "2024.01.01"},
              {"error",
               "yt-dlp 2024.01.01 版本过旧，不支持本程序使用的参数 --js-runtimes，请更新到新版本。"}})},
        {"many missing",
         Json::object({{"version", "2021.01.01"},
                       {"help", without({"--js-runtimes", "--download-sections", "--extractor-retries",
                                         "--force-keyframes-at-cuts", "--ignore-no-formats-error"},
                                        "--gone")}}),
         Json::object(
             {{"ok", false},
              {"version", "2021.01.01"},
              {"error",
               "yt-dlp 2021.01.01 版本过旧，不支持本程序使用的参数 --extractor-retries、--js-runtimes、"
               "--ignore-no-formats-error 等 5 个参数，请更新到新版本。"}})},
        {"no help at all",
         Json::object({{"help", "yt-dlp: error: no such option: --help\n"}, {"help_exit", 2}}),
         Json::object({{"ok", false},
                       {"version", "2025.11.12"},
                       {"error", "无法读取 yt-dlp 支持的参数（退出码 2）"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::configure_fake_ytdlp(c.config);
        // A new Toolchain stands for a new start of the program, so no case leans on what an
        // earlier object holds in memory.
        const Json health = to_json(Toolchain(settings).health());
        EXPECT_EQ(health["tools"]["ytDlp"], c.entry);
        // FFmpeg and Node.js stay working fakes here, so the overall result equals the
        // downloader's.
        EXPECT_EQ(health["ok"], c.entry["ok"]);
    }
}

// The help is read once per downloader file, also across starts; a replaced file is read again.
TEST_F(ToolchainTest, TheHelpTextIsReadOncePerDownloaderFile) {
    // Counts "--help" over all calls recorded so far, not since the last look, so the expected
    // numbers add up: 1 after the first check, still 1 while the verdict is reused, 2 after the
    // file is replaced.
    const auto help_calls = [] {
        int count = 0;
        for (const auto& call : testing::fake_ytdlp_calls())
            count += static_cast<int>(std::count(call.begin(), call.end(), "--help"));
        return count;
    };
    EXPECT_EQ(tools.health().ok, true);
    EXPECT_EQ(tools.health().ok, true);
    EXPECT_EQ(help_calls(), 1);
    // A later start finds the verdict in the data folder.
    EXPECT_EQ(Toolchain(settings).health().ok, true);
    EXPECT_EQ(help_calls(), 1);
    testing::install_fake_tool(paths().tools_root, "yt-dlp");
    // A reinstall within the file system's time resolution could leave the same write time as
    // before. Moving it on by a second makes the new file differ for certain.
    fs::last_write_time(paths().yt_dlp, fs::last_write_time(paths().yt_dlp) + std::chrono::seconds(1));
    testing::configure_fake_ytdlp(Json::object({{"help", "Usage: yt-dlp [OPTIONS] URL [URL...]\n"}}));
    // The object that already held a good verdict must drop it. The help now lists none of the
    // options, so a failure here shows that the new text was used.
    EXPECT_EQ(tools.health().ok, false);
    EXPECT_EQ(help_calls(), 2);
}

// The health block's two lines: which tool, what is wrong, and the fix that fits how it is installed.
TEST(ToolProblems, HeadlineAndFixPerFaultAndInstall) {
    // The three faults differ in their fields: a missing file has an error and no version, an
    // outdated tool has both, and one that cannot run has a version and no error. The headline has
    // to be derived from that.
    const Json missing = Json::parse(R"({"ok": false, "error": "文件缺失"})");
    const Json too_old = Json::parse(R"({"ok": false, "version": "2023.03.04",
        "error": "yt-dlp 2023.03.04 版本过旧，不支持本程序使用的参数 --js-runtimes，请更新到新版本。"})");
    const Json broken = Json::parse(R"({"ok": false, "version": "2025.11.12"})");
    struct Case {
        const char* key;
        // A reference to one of the three entries above, which therefore have to outlive the
        // table.
        const Json& entry;
        ToolInstall install;
        const char* headline;
        const char* fix;
    };
    // For yt-dlp the fix is the same whatever the install kind. For node and ffmpeg it depends on
    // the kind: an apt package to install, or a file to put back or replace in tools.
    const Case cases[] = {
        // Whatever put the downloader there, the program fetches a current one itself.
        {"ytDlp", too_old, ToolInstall::SystemPackage, "yt-dlp 版本过旧", "请点击“更新下载组件”"},
        {"ytDlp", too_old, ToolInstall::WindowsBundled, "yt-dlp 版本过旧", "请点击“更新下载组件”"},
        {"ytDlp", missing, ToolInstall::Bundled, "yt-dlp 缺失", "请点击“更新下载组件”"},
        {"ytDlp", broken, ToolInstall::Bundled, "yt-dlp 无法运行", "请点击“更新下载组件”"},
        {"node", missing, ToolInstall::SystemPackage, "Node.js 缺失", "请安装 apt 软件包 nodejs"},
        {"node", missing, ToolInstall::WindowsBundled, "Node.js 缺失", "请放回 tools\\node.exe"},
        {"ffmpeg", broken, ToolInstall::SystemPackage, "FFmpeg 无法运行", "请重新安装 apt 软件包 ffmpeg"},
#ifndef _WIN32  // the file names in a development run's tools/ folder
        {"ffmpeg", broken, ToolInstall::Bundled, "FFmpeg 无法运行", "请替换 tools/ffmpeg"},
#endif
    };
    for (const Case& c : cases) {
        const ToolProblem problem = tool_problem(c.key, from_json<ToolHealth>(c.entry), c.install);
        EXPECT_EQ(problem.headline, c.headline) << c.key;
        EXPECT_EQ(problem.fix, c.fix) << c.key;
    }
}

#ifndef _WIN32
// A link into /usr is the system's package (the Linux package and scripts/setup link tools/ there);
// a file of our own, or a link elsewhere, is replaced in tools/.
TEST(ToolProblems, InstallKindFollowsTheLink) {
    const fs::path folder = testing::make_temp_dir("tools-kind");
    testing::write_file(folder / "own", "x");
    // A symbolic link can be made without its target existing, so the test does not need yt-dlp
    // installed on the machine. What counts is where the link points.
    fs::create_symlink("/usr/bin/yt-dlp", folder / "packaged");
    // A relative link is read from its own folder: this one climbs to the root and into /usr.
    fs::path up;
    // Adds one ".." for each named part of the folder's path and skips the root itself. For a
    // folder /tmp/x/kind that gives ../../.., and the link then reads ../../../usr/bin/yt-dlp.
    for (auto part = folder.begin(); part != folder.end(); ++part)
        if (!part->empty() && *part != "/") up /= "..";
    fs::create_symlink(up / "usr" / "bin" / "yt-dlp", folder / "relative");
    // /usr/local lies under /usr but is expected to count as a file of our own, so a plain test
    // for the prefix /usr would be wrong.
    fs::create_symlink("/usr/local/bin/yt-dlp", folder / "local");
    // Being a link is not enough to make a tool the system's: this one leads to a file in the same
    // folder.
    fs::create_symlink(folder / "own", folder / "nearby");
    EXPECT_EQ(tool_install(folder / "own"), ToolInstall::Bundled);
    EXPECT_EQ(tool_install(folder / "packaged"), ToolInstall::SystemPackage);
    EXPECT_EQ(tool_install(folder / "local"), ToolInstall::Bundled);
    EXPECT_EQ(tool_install(folder / "nearby"), ToolInstall::Bundled);
    EXPECT_EQ(tool_install(folder / "relative"), ToolInstall::SystemPackage);
}
#endif

// The newest ready downloader is used, of the program's own copy, the one beside the program and the
// system's; a tie goes to the earlier of them, one that is not ready never wins over one that is.
TEST_F(ToolchainTest, TheNewestReadyDownloaderIsChosen) {
    const fs::path own = paths().engine_root, beside = paths().tools_root,
                   system = testing::make_temp_dir("system-bin");
    const std::string old_help = "Usage: yt-dlp [OPTIONS] URL\n";
    // Puts a ready downloader into a folder and then applies the case's config, which can give it
    // another version, help text or exit code. The sample help is copied beside each fake, since
    // all three folders hold their own; overwriting keeps copy_file from throwing if one is
    // already there.
    const auto place = [&](const fs::path& folder, const Json& config) {
        testing::install_fake_tool(folder, "yt-dlp");
        fs::copy_file(testing::sample("ytdlp-help.txt"), folder / "ytdlp-help.txt",
                      fs::copy_options::overwrite_existing);
        testing::configure_fake_ytdlp(config, folder);
    };
    // A null value means that no file is placed. It differs from Json::object(), which is an empty
    // config for a file that does exist.
    const Json none;  // no file there
    const auto version = [](const char* v) { return Json::object({{"version", v}}); };
    struct Case {
        const char* name;
        Json own, beside, system;
        const char* source;  // chosen
        bool ok;
    };
    // Readiness comes before version: own 2027.01.01 loses to 2025.11.12 because its help lacks
    // our options. Among ready ones the higher version wins, and 2025.11.12.203212 beats
    // 2025.11.12 by its extra part. If none is ready, preference decides, so own is named although
    // it exits with 3. If there is no file anywhere, the place beside the program is named.
    const Case cases[] = {
        {"only beside", none, version("2025.11.12"), none, "beside", true},
        {"own newer", version("2026.12.01"), version("2025.11.12"), none, "own", true},
        {"own older", version("2025.01.01"), version("2025.11.12"), none, "beside", true},
        {"a tie", version("2025.11.12"), version("2025.11.12"), none, "own", true},
        {"a nightly build is newer", version("2025.11.12"), version("2025.11.12.203212"), none, "beside",
         true},
        {"own too old for our options", Json::object({{"version", "2027.01.01"}, {"help", old_help}}),
         version("2025.11.12"), none, "beside", true},
        {"the system's newest", version("2025.11.12"), version("2025.11.12"), version("2026.10.26"), "system",
         true},
        {"none ready: the most preferred file there is", Json::object({{"version_exit", 3}}),
         Json::object({{"version", "2023.03.04"}, {"help", old_help}}), none, "own", false},
        {"no file at all", none, none, none, "beside", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties all three places first; otherwise a newer downloader from the previous case
        // could still win this one.
        for (const fs::path& folder : {own, beside, system}) fs::remove_all(folder);
        if (!c.own.is_null()) place(own, c.own);
        if (!c.beside.is_null()) place(beside, c.beside);
        if (!c.system.is_null()) place(system, c.system);
        // Set for every case, also when no file was placed there, so the search looks at this
        // folder and not at a yt-dlp installed on the machine.
        testing::set_env("ORVANTA_SYSTEM_YTDLP",
                         text::from_path(system / platform::executable_name("yt-dlp")));
        const std::string source = c.source;
        const fs::path folder = source == "own" ? own : source == "system" ? system : beside;
        const std::string program = text::from_path(folder / platform::executable_name("yt-dlp"));
        // Before any check, and after one: the runs use the chosen file.
        EXPECT_EQ(Toolchain(settings).base_command("youtube").front(), program);
        // One object answers health and then base_command, so the last check sees the choice after
        // a verdict. The check above uses an object of its own that has none yet.
        const Toolchain chain(settings);
        const Json health = to_json(chain.health());
        EXPECT_EQ(health["downloader"], Json::object({{"source", source}, {"path", program}}));
        EXPECT_EQ(health["tools"]["ytDlp"]["ok"], c.ok);
        EXPECT_EQ(chain.base_command("youtube").front(), program);
    }
    // The variable belongs to the process and outlives the test; left on the temporary folder, it
    // would carry this test's setup into later ones. The checks in the loop are EXPECTs, which do
    // not return, so a failed case still gets here.
    testing::set_env("ORVANTA_SYSTEM_YTDLP", text::from_path(testing::sandbox() / "no-system-yt-dlp"));
}

// The program's own copy, installed while the program runs, is used from the next run on; a verdict
// on the old downloader no longer holds.
TEST_F(ToolchainTest, AnEngineInstalledLaterIsUsedAtOnce) {
    testing::configure_fake_ytdlp(Json::object({{"version", "2023.03.04"}, {"help", "Usage: yt-dlp\n"}}));
    // The result is not needed; the call is made so that there is a verdict for
    // known_downloader_problem to return.
    tools.health();
    ASSERT_TRUE(tools.known_downloader_problem());
    EXPECT_EQ(tools.base_command("youtube").front(), text::from_path(paths().yt_dlp));

    testing::install_fake_tool(paths().engine_root, "yt-dlp");
    // Without an overwrite option copy_file throws if the target exists, so the folder must not
    // hold a help text yet.
    fs::copy_file(testing::sample("ytdlp-help.txt"), paths().engine_root / "ytdlp-help.txt");
    // No health call comes between the install and this line: the new file alone ends the old
    // verdict and changes the choice. The old downloader is still in its place, but is no longer
    // the one used.
    EXPECT_EQ(tools.known_downloader_problem(), std::nullopt);
    EXPECT_EQ(tools.base_command("youtube").front(),
              text::from_path(paths().engine_root / platform::executable_name("yt-dlp")));
    EXPECT_EQ(tools.health().ok, true);
}

TEST(ToolVersions, ComparedNumericallyPartByPart) {
    struct Case {
        const char* a;
        const char* b;
        // The sign compare_tool_versions must return: -1 if a is older, 0 if equal, 1 if a is
        // newer.
        int order;
    };
    // Text that is not purely numbers between dots ranks below every real version: empty,
    // "stable", a "-beta" suffix, an empty part, a leading v. Two such texts are equal to each
    // other. The 20-digit pair differs in its last digit, which is lost in a double, so long
    // numbers cannot go through floating point.
    const std::vector<Case> cases = {
        {"2026.10.26", "2026.10.26", 0},
        {"2026.01.05", "2026.1.5", 0},
        {"2026.10.26 ", "2026.10.26", 0},  // as a version line comes
        {"2026.10.26", "2026.11.02", -1},
        {"2026.10.9", "2026.10.10", -1},          // numbers, not text
        {"2026.10.26", "2026.10.26.233050", -1},  // the nightly made after the release
        {"2027.01.01", "2026.12.31.235959", 1},
        {"99999999999999999999.1", "99999999999999999998.9", 1},  // beyond any integer type
        {"", "2026.10.26", -1},
        {"stable", "2023.03.04", -1},
        {"2026.10.26-beta", "2023.03.04", -1},
        {"2026..26", "2023.03.04", -1},
        {"2026.10.26", "v2026.10.26", 1},
        {"not", "versions", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_tool_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // The swapped call must give the opposite sign, so each row covers both directions and the
        // order stays usable for picking a maximum.
        EXPECT_EQ(compare_tool_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

// The report names every tool with its file and version, and for a tool that is not ready what is
// wrong and the fix; the first problem is yt-dlp's before the others'.
TEST_F(ToolchainTest, HealthReportAndFirstProblem) {
    EXPECT_EQ(first_tool_problem(tools.health()), std::nullopt);
    fs::remove(paths().node);
    testing::configure_fake_ytdlp(Json::object({{"version", "2023.03.04"}, {"help", "Usage: yt-dlp\n"}}));
    const HealthRecord health = Toolchain(settings).health();
    // Node.js and yt-dlp both have a fault at this point, so the result shows which of them is put
    // first.
    const std::optional<ToolProblem> first = first_tool_problem(health);
    // Stops the test here if there is no problem, because the next lines dereference it.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->headline, "yt-dlp 版本过旧");
    const std::string report = health_report(health);
    EXPECT_TRUE(text::starts_with(report, "下载组件检查：有组件需要处理\n")) << report;
    const std::string update = "请点击“更新下载组件”";
#ifdef _WIN32
    const std::string put_back = "请放回 tools\\node.exe";
#else
    const std::string put_back = "请放回 tools/node";
#endif
    // Looks for single pieces rather than the whole report, so the wording between them is free.
    // The line breaks in the pieces pin whole line ends, and the two leading spaces mark the
    // details under a tool's own line.
    for (const std::string& piece : std::vector<std::string>{
             "yt-dlp：版本过旧\n", "  文件：" + text::from_path(paths().yt_dlp) + "\n",
             "  来源：程序目录中的 tools\n", "  版本：2023.03.04\n", "  处理：" + update + "\n",
             "FFmpeg：就绪\n", "Node.js：缺失\n", "  处理：" + put_back + "\n"})
        EXPECT_TRUE(text::contains(report, piece)) << piece << "\n" << report;
    EXPECT_TRUE(text::contains(report, "  说明：yt-dlp 2023.03.04 版本过旧"));
}

// What health found wrong with the downloader holds for the file it was found on: a parse may fail at
// once with it, until the file is replaced (or put back).
TEST_F(ToolchainTest, TheDownloaderVerdictLastsAsLongAsItsFile) {
    EXPECT_EQ(tools.known_downloader_problem(), std::nullopt);  // no check yet
    testing::configure_fake_ytdlp(Json::object({{"version", "2023.03.04"}, {"help", "Usage: yt-dlp\n"}}));
    tools.health();
    const std::optional<ToolProblem> old = tools.known_downloader_problem();
    ASSERT_TRUE(old);
    EXPECT_EQ(old->headline, "yt-dlp 版本过旧");

    // Only the write time changes, not the content, and that is enough to end the verdict. The
    // file is recognised by its attributes, without being run again.
    fs::last_write_time(paths().yt_dlp, fs::last_write_time(paths().yt_dlp) + std::chrono::seconds(5));
    EXPECT_EQ(tools.known_downloader_problem(), std::nullopt);  // another file: it gets its chance

    // A missing file is a verdict too. It holds only while the file is missing, so putting one
    // back ends it before any new check.
    fs::remove(paths().yt_dlp);
    tools.health();
    EXPECT_EQ(tools.known_downloader_problem()->headline, "yt-dlp 缺失");
    testing::install_fake_tool(paths().tools_root, "yt-dlp");
    EXPECT_EQ(tools.known_downloader_problem(), std::nullopt);
    // An empty config replaces the 2023.03.04 one set above; with that still in force the next
    // check would find the same problem again.
    testing::configure_fake_ytdlp(Json::object());  // a current one
    tools.health();
    EXPECT_EQ(tools.known_downloader_problem(), std::nullopt);
}

// Every option the program passes, in any of its runs, is one the health check knows about.
TEST_F(ToolchainTest, EveryOptionWePassIsCheckedOrKnownToBeUnlisted) {
    // Some options appear only with a login: --cookies for both platforms and --user-agent for
    // Douyin. Without these two lines the loop below would not see them.
    settings.save_bili_auth("SESSDATA=s");
    settings.save_douyin_auth("ttwid=t", std::vector<std::string>{"ttwid"});
    testing::configure_fake_ytdlp(
        Json::object({{"dump", testing::sample("ytdlp-dump-youtube.json").string()}}));
    // Run for its recorded call, which holds the options that metadata adds to the base command.
    // The dump configured above gives it valid output to parse.
    tools.metadata("youtube", "https://youtu.be/x", "mweb");
    std::vector<std::vector<std::string>> commands = testing::fake_ytdlp_calls();
    for (const char* platform : {"bilibili", "douyin", "youtube"})
        commands.push_back(tools.base_command(platform, "mweb"));
    // Looks only at arguments that start with "--"; values such as a path, a number or the address
    // are passed over. An option added to a run but not to DOWNLOADER_OPTIONS fails here.
    for (const auto& command : commands)
        for (const std::string& argument : command)
            if (text::starts_with(argument, "--")) {
                EXPECT_NE(std::find(DOWNLOADER_OPTIONS.begin(), DOWNLOADER_OPTIONS.end(), argument),
                          DOWNLOADER_OPTIONS.end())
                    << argument;
            }
    // The sample help of a current tool lists every checked option.
    EXPECT_EQ(_missing_downloader_options(testing::read_file(testing::sample("ytdlp-help.txt"))),
              std::vector<std::string>{});
}

TEST_F(ToolchainTest, HungToolsAreKilledAtTheirLimit) {
    testing::configure_fake_ytdlp(Json::object({{"hang", 600}}));
    // Both limits are fields that can be changed on the object, so the test waits half a second
    // per run instead of the normal limits. version_limit applies to the health check and
    // metadata_limit to metadata.
    tools.version_limit = std::chrono::milliseconds(500);
    tools.metadata_limit = std::chrono::milliseconds(500);
    // No version was read before the limit, so the entry has none. Health reports the timeout as
    // an entry, while metadata throws it as an error.
    EXPECT_EQ(to_json(tools.health())["tools"]["ytDlp"],
              Json::parse(R"({"ok": false, "error": "运行超时，已停止"})"));
    EXPECT_EQ(testing::error_message([&] { tools.metadata("youtube", "https://youtu.be/x"); }),
              "解析器运行超时，已停止。");
}

TEST_F(ToolchainTest, BaseCommandsPerPlatform) {
    const AppPaths& p = paths();
    // The front part shared by every platform, 16 arguments with the program itself. The index 16
    // is used throughout this test to cut it off, so a new common option means changing that
    // number as well.
    const std::vector<std::string> common = {
        p.yt_dlp.string(),     "--ignore-config",
        "--no-warnings",       "--no-color",
        "--no-playlist",       "--windows-filenames",
        "--ffmpeg-location",   p.tools_root.string(),
        "--cache-dir",         (p.runtime_root / "yt-dlp-cache").string(),
        "--socket-timeout",    "30",
        "--extractor-retries", "3",
        "--js-runtimes",       "node:" + p.node.string()};
    const auto bilibili = tools.base_command("bilibili");
    EXPECT_EQ(std::vector<std::string>(bilibili.begin(), bilibili.begin() + 16), common);
    EXPECT_EQ(tail(bilibili, 16), (std::vector<std::string>{"--proxy", ""}));

    // A real listener on a local port, since a loopback proxy is used only while something answers
    // there.
    testing::TcpListener proxy;
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
    settings.set_proxy(address);
    // The client name becomes an extractor argument only when one is passed; the same call without
    // it, below, has none.
    EXPECT_EQ(
        tail(tools.base_command("youtube", "mweb"), 16),
        (std::vector<std::string>{"--proxy", address, "--extractor-args", "youtube:player_client=mweb"}));
    EXPECT_EQ(tail(tools.base_command("youtube"), 16), (std::vector<std::string>{"--proxy", address}));
    proxy.close();  // a dead loopback proxy is skipped: direct connection
    EXPECT_EQ(tail(tools.base_command("youtube"), 16), (std::vector<std::string>{"--proxy", ""}));

    settings.save_bili_auth("SESSDATA=s; bili_jct=j");
    const fs::path bili_file = p.runtime_root / "cookies" / "bilibili.txt";
    EXPECT_EQ(tail(tools.base_command("bilibili"), 16),
              (std::vector<std::string>{"--proxy", "", "--cookies", bili_file.string()}));
    // Each cookie becomes one line of seven tab-separated fields: domain, subdomains too, path,
    // secure, expiry, name and value. Expiry 0 marks a session cookie.
    EXPECT_EQ(testing::read_file(bili_file),
              text::platform_line_breaks(
                  "# Netscape HTTP Cookie File\n.bilibili.com\tTRUE\t/\tFALSE\t0\tSESSDATA\ts\n"
                  ".bilibili.com\tTRUE\t/\tFALSE\t0\tbili_jct\tj\n"));
#ifndef _WIN32  // Windows files take the folder's access list
    // The file holds a login, so only its owner may read or write it. The mask leaves out special
    // bits such as set-group-ID, which do not matter here.
    EXPECT_EQ(fs::status(bili_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif

    settings.save_douyin_auth("ttwid=t", std::vector<std::string>{"ttwid"});
    EXPECT_EQ(tail(tools.base_command("douyin"), 16),
              (std::vector<std::string>{"--proxy", "", "--cookies",
                                        (p.runtime_root / "cookies" / "douyin.txt").string(), "--user-agent",
                                        std::string(USER_AGENT)}));
    // The user agent goes away together with the cookies, so it is tied to the saved login and not
    // to the platform.
    settings.clear_douyin_auth();
    EXPECT_EQ(tail(tools.base_command("douyin"), 16), (std::vector<std::string>{"--proxy", ""}));
    // A cleared login takes the downloader's copy with it.
    EXPECT_FALSE(fs::exists(p.runtime_root / "cookies" / "douyin.txt"));
    settings.clear_bili_auth();
    EXPECT_FALSE(fs::exists(bili_file));

    // A YouTube login goes to YouTube runs alone, as the file it was saved as.
    const std::string netscape = text::platform_line_breaks(
        "# Netscape HTTP Cookie File\n#HttpOnly_.youtube.com\tTRUE\t/\tTRUE\t4102444800\tLOGIN_INFO\tv\n");
    // Unlike the other two logins, this text is not rebuilt from name and value pairs. The
    // "#HttpOnly_" line looks like a comment but is a cookie, so the file must come out exactly as
    // it went in.
    settings.save_youtube_auth(netscape, 1, YouTubeLoginSource::import);
    const fs::path youtube_file = p.runtime_root / "cookies" / "youtube.txt";
    EXPECT_EQ(tail(tools.base_command("youtube"), 16),
              (std::vector<std::string>{"--proxy", "", "--cookies", youtube_file.string()}));
    EXPECT_EQ(testing::read_file(youtube_file), netscape);
#ifndef _WIN32
    EXPECT_EQ(fs::status(youtube_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
    for (const char* other : {"bilibili", "douyin"})
        EXPECT_EQ(tail(tools.base_command(other), 16), (std::vector<std::string>{"--proxy", ""})) << other;
    EXPECT_EQ(tools.health().youtube_login, true);
    settings.clear_youtube_auth();
    EXPECT_FALSE(fs::exists(youtube_file));
    EXPECT_EQ(tail(tools.base_command("youtube"), 16), (std::vector<std::string>{"--proxy", ""}));
    EXPECT_EQ(tools.health().youtube_login, false);
}

TEST(CookieFiles, StartingWithoutASavedLoginRemovesItsLeftOverFile) {
    const AppPaths& p = paths();
    SettingsStore settings(p.settings_file);
    settings.save_bili_auth("SESSDATA=s");
    // Files left behind by a login cleared while the program was not running (or by a crash).
    const fs::path bili = p.runtime_root / "cookies" / "bilibili.txt";
    const fs::path douyin = p.runtime_root / "cookies" / "douyin.txt";
    // Written directly, past the settings store, so a file exists without the store having saved a
    // Douyin login.
    write_cookie_file("SESSDATA=s", bili, {".bilibili.com"});
    write_cookie_file("ttwid=old", douyin, {".douyin.com"});
    const fs::path youtube = p.runtime_root / "cookies" / "youtube.txt";
    testing::write_file(youtube, "# Netscape HTTP Cookie File\n");
    // The constructor does the clean-up; no command is built before the checks below.
    Toolchain tools(settings);
    EXPECT_TRUE(fs::exists(bili));  // its login is still saved
    EXPECT_FALSE(fs::exists(douyin));
    EXPECT_FALSE(fs::exists(youtube));
}

TEST(CookieFiles, PairsAndNetscapeLines) {
    // Splits at the first "=", so d keeps x=y. A part without "=" (c) or without a name (=4) is
    // dropped. Names are compared without regard to case and the first one stays, so A=3 does not
    // replace a=1.
    EXPECT_EQ(_cookie_parts("a=1; b=2; A=3; c; =4; d=x=y"),
              (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2"}, {"d", "x=y"}}));
    // Line breaks separate cookies just as semicolons do. Spaces are trimmed from the ends of a
    // part but kept around "=", so " x = 1 " gives the name "x " and the value " 1".
    EXPECT_EQ(_cookie_parts(" x = 1 \n y=2\r\n"),
              (std::vector<std::pair<std::string, std::string>>{{"x ", " 1"}, {"y", "2"}}));

    // The folder "deep" does not exist yet, so write_cookie_file has to create it.
    const fs::path file = testing::make_temp_dir("cookies") / "deep" / "douyin.txt";
    write_cookie_file("a=1; b=2; A=3; c; =4; d=x=y", file, {".douyin.com", ".iesdouyin.com"});
    const auto lines = text::split(testing::read_file(file), text::LINE_BREAK);
    ASSERT_EQ(lines.size(), 8u);  // header, six lines, empty rest
    EXPECT_EQ(lines[1], ".douyin.com\tTRUE\t/\tFALSE\t0\ta\t1");
    EXPECT_EQ(lines[2], ".iesdouyin.com\tTRUE\t/\tFALSE\t0\ta\t1");
    EXPECT_EQ(lines[6], ".iesdouyin.com\tTRUE\t/\tFALSE\t0\td\tx=y");
    // Empty input still replaces the file, leaving just the header, so no cookie of the earlier
    // write remains.
    write_cookie_file("", file, {".douyin.com"});
    EXPECT_EQ(testing::read_file(file), std::string("# Netscape HTTP Cookie File") + text::LINE_BREAK);
}

TEST(CookieFiles, ConcurrentWritersNeverLeaveAMixedOrPartialFile) {
    const fs::path file = testing::make_temp_dir("cookies") / "bilibili.txt";
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        // Reads without pause while the writers run, so that it has a chance of seeing a file in
        // the middle of being replaced.
        while (!stop) {
            const std::string content = testing::read_file(file);
            if (content.empty()) continue;  // not written yet
            // Searches for the expiry field and the first letter of the name together. A bare "a"
            // or "b" would also match the header or the domain.
            const bool has_a = content.find("\t0\ta") != std::string::npos;
            const bool has_b = content.find("\t0\tb") != std::string::npos;
            // Both letters mean two writes were mixed, neither means the cookies are missing. Each
            // writer's last cookie is number 199 with value v, so any other ending means the file
            // was cut short.
            if (has_a == has_b || !text::ends_with(content, std::string("199\tv") + text::LINE_BREAK)) ++bad;
        }
    });
    std::vector<std::thread> writers;
    // The name is captured by copy because the loop variable is gone before the thread ends; the
    // other captures refer to locals that live until the joins.
    for (const std::string name : {"a", "b"})
        writers.emplace_back([&, name] {
            std::string cookie;
            for (int i = 0; i < 200; ++i) cookie += name + std::to_string(i) + "=v; ";
            // A failed write counts as a fault here rather than ending the test process unreported.
            for (int i = 0; i < 100; ++i) {
                try {
                    write_cookie_file(cookie, file, {".bilibili.com"});
                } catch (const std::exception& error) {
                    ADD_FAILURE() << error.what();
                }
            }
        });
    // The writers are joined before stop is set, so the reader watches every write. It is joined
    // in turn before bad is read.
    for (auto& w : writers) w.join();
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    // After 200 writes the folder may hold the cookie file alone; a temporary file left behind by
    // any of them would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ToolchainTest, MetadataRunsTheDownloaderAndReportsItsErrors) {
    testing::configure_fake_ytdlp(
        Json::object({{"dump", testing::sample("ytdlp-dump-youtube.json").string()}}));
    const Json info = tools.metadata("youtube", "https://www.youtube.com/watch?v=x", "mweb");
    EXPECT_EQ(info["id"], "dQw4w9WgXcQ");
    // The last recorded call is the metadata run, whatever was started before it. Its own options
    // follow the base command and the address comes last.
    const auto call = testing::fake_ytdlp_calls().back();
    EXPECT_EQ(std::vector<std::string>(call.end() - 4, call.end()),
              (std::vector<std::string>{"--dump-single-json", "--skip-download", "--ignore-no-formats-error",
                                        "https://www.youtube.com/watch?v=x"}));

    // 10004 characters in all. The last 3500 are 3497 times x and END, so the leading E must be
    // gone: the end of a long error is kept, not its start.
    const std::string long_error = "E" + std::string(10000, 'x') + "END";
    testing::configure_fake_ytdlp(Json::object({{"fail", long_error}}));
    try {
        tools.metadata("youtube", "https://youtu.be/x");
        FAIL();
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()), text::last_chars(long_error, 3500));
    }
    // Empty output, text that is not JSON, and valid JSON that is not an object. The third gets
    // through a parser, so the type has to be checked as well, and all three give the same
    // message.
    for (const char* junk : {"", "not json", "[1, 2]"}) {
        testing::configure_fake_ytdlp(Json::object({{"stdout_junk", junk}}));
        try {
            tools.metadata("douyin", "https://v.douyin.com/x/");
            FAIL() << junk;
        } catch (const AppError& error) {
            EXPECT_STREQ(error.what(), "解析器没有返回有效的视频信息。");
        }
    }
}

}  // namespace
}  // namespace orvanta

// The command line as a user meets it: the real executable, its exit status and its two streams.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/paths.hpp"
#include "platform/folders.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::run_program;

// Picks the message out of a stream that may hold other lines before it. Newlines at the end are
// dropped first, so "note\nerror\n\n" gives "error"; empty text, or text of nothing but newlines,
// gives "".
std::string last_line(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    // Without a newline left, rfind gives npos and the whole text is the last line. For
    // "note\nerror" it gives 4, so the result starts at 5.
    return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
}

// An installed layout: the executable with an "assets" folder beside it and `tools` as given.
class InstalledProgram : public ::testing::Test {
  protected:
    // Leaves the tools folder out, so that each test decides which tools exist before it calls
    // run().
    void SetUp() override {
        root = testing::make_temp_dir("installed");
        fs::create_directories(root / "assets");
        fs::copy_file(ORVANTA_EXE, root / platform::executable_name("orvanta"));
        // Adds the owner's bits to those the copy already has; without the add option the call
        // would replace them, taking away the access of group and others.
        fs::permissions(root / platform::executable_name("orvanta"), fs::perms::owner_all,
                        fs::perm_options::add);
    }
    // Starts the copy under root, not ORVANTA_EXE, so that the tools beside the copy are the ones
    // it finds. The arguments are taken by value because the program's path goes in front of them.
    testing::CommandResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), text::from_path(root / platform::executable_name("orvanta")));
        return run_program(args);
    }
    // The path as the program prints it when the tool is missing, with the platform's own file
    // name, so that whole messages can be compared.
    std::string tool(const std::string& stem) const {
        return text::from_path(root / "tools" / platform::executable_name(stem));
    }
    fs::path root;
};

TEST(CommandLine, HelpAndUsageErrors) {
    const auto help = run_program({ORVANTA_EXE, "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* text :
         {"Orvanta", "--self-test", "--parse PLATFORM URL", "解析一个真实链接并输出 JSON。", "--check-update",
          "检查Tessmar官网上的Orvanta更新。", "--update-engine", "下载并安装最新的 yt-dlp 下载组件。",
          "--youtube-login", "--youtube-import FILE", "--youtube-logout", "--update-gui-smoke-test"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    // A missing "--help" fails here too: find would give npos, the largest value, which is less
    // than nothing.
    EXPECT_LT(help.out.find("--help"), help.out.find("--self-test"));

    // An unknown option, then --parse with one value and with three, where it takes exactly two.
    // Each must end in status 2 with the usage on the error stream and nothing on the output,
    // which a calling script may be reading.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--parse", "youtube"}, {"--parse", "a", "b", "c"}}) {
        std::vector<std::string> argv{ORVANTA_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto result = run_program(argv);
        EXPECT_EQ(result.status, 2) << args[0];
        EXPECT_EQ(result.out, "") << args[0];
        EXPECT_NE(result.err.find("Usage:"), std::string::npos) << args[0];
    }
}

// A limit that is no rate, one too small to tell a throttled connection from a stalled one, and one
// for a command that downloads nothing are usage errors before anything runs.
TEST(CommandLine, LimitRateIsCheckedBeforeAnythingRuns) {
    // Complete and well formed by itself, so the limit added to it is the only thing left to
    // refuse.
    const std::string download[] = {"--download", "youtube", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"};
    // The arguments are appended to the download above; the message is the entire rest of the last
    // error line, from ": error: " on.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // After the program's name, which is "Orvanta.exe" on Windows.
    const std::string rate_error = ": error: --limit-rate: ";
    // Cuts off the program's name. A line without the marker comes back whole, so a failed
    // comparison shows what was really printed.
    const auto message = [](const std::string& err) {
        const std::string line = last_line(err);
        const std::size_t from = line.find(": error: ");
        return from == std::string::npos ? line : line.substr(from);
    };
    // "-2M" must reach the check as the option's value although it starts with a dash. "1000" is a
    // readable rate but lies below 1K, which is 1024, and so gets the other message.
    const Case cases[] = {
        {{"--limit-rate", "fast"},
         rate_error + "“fast”不是有效的速度；请写成 2M、500K、1.5M、2MiB 或每秒字节数，0 为不限速"},
        {{"--limit-rate", "-2M"},
         rate_error + "“-2M”不是有效的速度；请写成 2M、500K、1.5M、2MiB 或每秒字节数，0 为不限速"},
        {{"--limit-rate", "1000"}, rate_error + "速度上限至少为 1K（每秒 1024 字节），0 为不限速"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{ORVANTA_EXE};
        argv.insert(argv.end(), std::begin(download), std::end(download));
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = run_program(argv);
        EXPECT_EQ(result.status, 2) << c.args[1];
        EXPECT_EQ(result.out, "") << c.args[1];
        EXPECT_EQ(message(result.err), c.message) << c.args[1];
    }
    // A limit with no command at all, and one with a job command that starts no download. Both get
    // the same message, and the second must be refused for its option, not for the job's id.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--limit-rate", "2M"}, {"--job", "pause", "0123", "--limit-rate", "2M"}}) {
        std::vector<std::string> argv{ORVANTA_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto result = run_program(argv);
        EXPECT_EQ(result.status, 2) << args[0];
        EXPECT_EQ(message(result.err), rate_error + "只用于 --download 和 --job resume、retry") << args[0];
    }
}

// A refused file-name template names its reason before anything runs.
TEST(CommandLine, NameTemplateIsCheckedBeforeAnythingRuns) {
    const auto result = run_program({ORVANTA_EXE, "--download", "youtube",
                                     "https://www.youtube.com/watch?v=dQw4w9WgXcQ", "--name-template",
                                     "C:/{title}"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    const std::string line = last_line(result.err);
    // Compared from the marker on, since the program's name differs by platform. The marker has to
    // be there: substr throws on npos, and that ends the test as a failure.
    EXPECT_EQ(line.substr(line.find(": error: ")),
              ": error: --name-template: 文件名模板不能包含盘符或“:”：文件只能保存在下载目录之内。");
}

TEST(CommandLine, ParseOfAnUnknownPlatformFailsWithTheMessageLast) {
    const auto result = run_program({ORVANTA_EXE, "--parse", "vimeo", "https://vimeo.com/1"});
    // Status 1, not 2: the command line has the right form, and it is the value that is refused.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(last_line(result.err), "InputError: 不支持的视频平台。");
}

TEST(CommandLine, DeeplyNestedStoredFilesAreDamageNotACrash) {
    // Nesting this deep used to overflow the stack in every mode, before any message could be shown.
    std::string deep;
    // Valid JSON in which only the depth is unusual: two rounds would give {"a":{"a":1}}. The
    // "downloads" key wrapped around it below adds one more level.
    for (int i = 0; i < 40000; ++i) deep += "{\"a\":";
    deep += "1" + std::string(40000, '}');
    const fs::path own = paths().settings_file;
    const fs::path predecessor = paths().legacy_data_root / "settings.json";
    // The order matters: the program's own file is removed before each write, so the first round
    // has only the predecessor's file. In the second round both are there, each nested as deeply.
    for (const fs::path& file : {predecessor, own}) {
        fs::remove(own);
        testing::write_file(file, R"({"downloads": )" + deep + "}");
        // Text without a link gives an input error that needs neither tools nor network. Seeing
        // exactly this message proves that the program got past its stored settings; a crash would
        // leave another status and no message.
        const auto result = run_program({ORVANTA_EXE, "--parse", "youtube", "no link here"});
        EXPECT_EQ(result.status, 1) << file;
        EXPECT_EQ(last_line(result.err), "InputError: 没有识别到 YouTube 视频链接。") << file;
    }
}

// A look-alike of Douyin's site is no Douyin link: the input error comes before any request (a request
// would end in the network's error and the verification hint instead).
TEST(CommandLine, ParseOfALookAlikeDouyinLinkFailsBeforeAnyRequest) {
    // The host begins with "douyin.com" but belongs to another domain, so comparing only the
    // beginning would let it through. The words around the link imitate a pasted share text.
    const auto result = run_program(
        {ORVANTA_EXE, "--parse", "douyin", "看看 https://douyin.com.evil.example/share/video/1 复制打开"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(last_line(result.err), "InputError: 请输入抖音视频链接或整段分享文案。");
}

TEST_F(InstalledProgram, SelfTestNamesEveryMissingToolInOrder) {
    const auto all = run({"--self-test"});
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.out, "");
    EXPECT_EQ(last_line(all.err),
              "AppError: 缺少应用资源：" + tool("yt-dlp") + "；" + tool("ffmpeg") + "；" + tool("node"));

    // Only the middle one of the three stays missing, so the next message must hold its path
    // alone, with no separator left over.
    testing::install_fake_tool(root / "tools", "yt-dlp");
    testing::install_fake_tool(root / "tools", "node");
    const auto one = run({"--self-test"});
    EXPECT_EQ(last_line(one.err), "AppError: 缺少应用资源：" + tool("ffmpeg"));
}

// A cookies.txt from a browser extension becomes the YouTube login; the answer never holds a cookie,
// the self-test says a login is saved, and logging out takes it away again.
TEST(CommandLine, YouTubeLoginImportAndLogout) {
    const fs::path file = testing::make_temp_dir("export") / "cookies.txt";
    // The first cookie's line starts with "#" and still counts, because "#HttpOnly_" marks a
    // cookie and not a comment. The other belongs to a foreign site, so the expected count is 1,
    // not 2.
    testing::write_file(file,
                        "# Netscape HTTP Cookie File\n"
                        "#HttpOnly_.youtube.com\tTRUE\t/\tTRUE\t4102444800\tLOGIN_INFO\tsecret-value\n"
                        ".example.org\tTRUE\t/\tFALSE\t4102444800\tother\tx\n");
    const auto imported = run_program({ORVANTA_EXE, "--youtube-import", text::from_path(file)});
    // Stops here on failure, since parsing an empty output would throw and hide the error text.
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Json status = Json::parse(imported.out);
    EXPECT_EQ(status["loggedIn"], true);
    EXPECT_EQ(status["count"], 1);
    EXPECT_EQ(imported.out.find("secret-value"), std::string::npos);

    // Reuses the same path, so that only the content can be the reason for the refusal.
    testing::write_file(file, "not a cookie file\n");
    const auto refused = run_program({ORVANTA_EXE, "--youtube-import", text::from_path(file)});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(last_line(refused.err), "InputError: 这不是 Netscape 格式的 cookies.txt 文件。");

    const auto logout = run_program({ORVANTA_EXE, "--youtube-logout"});
    ASSERT_EQ(logout.status, 0) << logout.err;
    EXPECT_EQ(Json::parse(logout.out)["loggedIn"], false);
}

TEST_F(InstalledProgram, SelfTestReportsToolVersionsOrWhichToolIsNotReady) {
    testing::install_fake_tools(root / "tools");
    const auto result = run({"--self-test"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The report is a single line with its newline, so a script can read it as one record.
    ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
    const Json report = Json::parse(result.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    // Compares the order as well as the names, so a key that is added or moved has to be changed
    // here too.
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "app", "version", "tools", "downloader", "youtubeLogin",
                                              "desktop", "browserShell", "localHttpServer", "updateManifest",
                                              "qrcode"}));
    EXPECT_EQ(report["downloader"]["source"], "beside");
    EXPECT_EQ(report["youtubeLogin"], false);
    // Compares the whole object: a tool that is ready has no further key, such as the "error" seen
    // below for an old one.
    EXPECT_EQ(report["tools"]["ytDlp"], Json::parse(R"({"ok": true, "version": "2025.11.12"})"));
    EXPECT_EQ(report["tools"]["node"]["version"], "v22.12.0");
    // Written out, so it has to change together with the program's version.
    EXPECT_EQ(report["version"], "3.2.1");
    EXPECT_EQ(report["browserShell"], false);
    EXPECT_EQ(report["updateManifest"], "https://www.tessmar.com/downloads/orvanta/latest.json");
    // Checks the raw text, because parsing would hide the spaces after ":" and ",". The expected
    // piece is exactly 22 characters long.
    EXPECT_EQ(result.out.substr(0, 22), "{\"ok\": true, \"app\": \"O");

    // What the failing tool writes to its error stream ends up as its "version", without the
    // newline.
    testing::configure_fake_tool("node", Json::object({{"err", "broken\n"}, {"exit", 1}}), root / "tools");
    const auto failed = run({"--self-test"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    const std::string line = last_line(failed.err);
    ASSERT_TRUE(text::starts_with(line, "AppError: 下载组件未就绪：{\"ytDlp\": {\"ok\": true")) << line;
    EXPECT_TRUE(text::ends_with(line, "\"node\": {\"ok\": false, \"version\": \"broken\"}}")) << line;

    // A downloader too old for the options we pass is not ready either.
    fs::remove(root / "tools" / "node.json");
    // Renaming the option in the sample help makes it look like that of a release that lacks it;
    // the expected error names this very option.
    const std::string help = testing::read_file(testing::sample("ytdlp-help.txt"));
    testing::configure_fake_ytdlp(
        Json::object(
            {{"version", "2023.03.04"}, {"help", text::replace_all(help, "--js-runtimes", "--javascript")}}),
        root / "tools");
    const auto old_tool = run({"--self-test"});
    EXPECT_EQ(old_tool.status, 1);
    EXPECT_NE(
        last_line(old_tool.err)
            .find("\"ytDlp\": {\"ok\": false, \"version\": \"2023.03.04\", \"error\": \"yt-dlp 2023.03.04 "
                  "版本过旧，不支持本程序使用的参数 --js-runtimes，请更新到新版本。\"}"),
        std::string::npos)
        << last_line(old_tool.err);
}

TEST_F(InstalledProgram, ParsePrintsTheResultAsOneLineWithChineseKept) {
    testing::install_fake_tools(root / "tools");
    testing::configure_fake_ytdlp(
        Json::object({{"dump", text::from_path(testing::sample("ytdlp-dump-youtube.json"))}}),
        root / "tools");
    const auto result = run({"--parse", "youtube", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"});
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
    EXPECT_NE(result.out.find("\"title\": \"示例视频：官方 MV (4K Remaster)\""), std::string::npos);
    EXPECT_NE(result.out.find(
                  "\"defaults\": {\"videoKey\": \"v0\", \"audioKey\": \"a0\", \"container\": \"mp4\"}}"),
              std::string::npos);
    const Json parsed = Json::parse(result.out);
    EXPECT_EQ(parsed["platform"], "youtube");
    EXPECT_EQ(parsed["token"].get<std::string>().size(), 32u);
    EXPECT_EQ(parsed["streams"]["video"][0]["quality"], "2160p");
    EXPECT_EQ(testing::fake_ytdlp_calls(root / "tools").size(), 1u);  // web_embedded answered at once
}

// The program's own order decides, not the position on the command line: both runs name the losing
// mode first.
TEST_F(InstalledProgram, DispatchOrderFirstModeWins) {
    // Self-test before parse: the missing tools answer, not the unknown platform.
    const auto both = run({"--parse", "vimeo", "x", "--self-test"});
    EXPECT_EQ(both.status, 1);
    EXPECT_NE(last_line(both.err).find("缺少应用资源："), std::string::npos);
    // The update check runs instead of the window.
    const auto update = run({"--gui-smoke-test", "--check-update"});
    EXPECT_EQ(update.status, 1);
    // The status alone would not tell which mode ran; the option named in the message does.
    EXPECT_NE(update.err.find("--check-update"), std::string::npos);
    EXPECT_EQ(update.out, "");
}

}  // namespace
}  // namespace orvanta

// The installer script's exact text and the checks of the hand-over, in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "config/paths.hpp"
#include "platform/process.hpp"
#include "updater/installer_script.hpp"
#include "updater/update_fixture.hpp"
#include "updater/update_service.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::error_message;

// The generated script is compared with this file byte for byte, so it must keep its CR LF line
// ends and its UTF-8 text. It is read from the source tree on each call.
std::string fixture() {
    return testing::read_file(fs::path(ORVANTA_SOURCE_DIR) / "tests" / "updater" / "fixtures" /
                              "update-script.ps1");
}

// A script that ends in CR LF leaves one empty piece after the last split, and only that piece is
// dropped. Blank lines inside the script stay, so positions in the result are the script's line
// numbers less one.
std::vector<std::string> lines_of(const std::string& script) {
    std::vector<std::string> lines = text::split(script, "\r\n");
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

TEST(InstallerScript, PowerShellLiterals) {
    EXPECT_EQ(_powershell_literal("C:\\Tools\\Ann's folder"), "'C:\\Tools\\Ann''s folder'");
    EXPECT_EQ(_powershell_literal(""), "''");
    // Each of the two apostrophes is doubled, which makes four, and the enclosing pair makes six.
    EXPECT_EQ(_powershell_literal("''"), "''''''");
    // Inside single quotes PowerShell expands neither variables nor backtick escapes, so these
    // characters must pass through unchanged.
    EXPECT_EQ(_powershell_literal("$env:TEMP `n \"x\""), "'$env:TEMP `n \"x\"'");
}

TEST(InstallerScript, TextForFixedInputsMatchesTheFixture) {
    // The installation path holds both a blank and an apostrophe, so the fixture covers quoting as
    // well. The token is already part of the stage and backup names, which keeps the text the same
    // on every run.
    const UpdateScriptPaths paths{
        .install_dir = "C:\\Program Files\\Ann's Apps\\Orvanta",
        .archive = "C:\\Users\\Ann\\AppData\\Local\\Orvanta\\updates\\Orvanta-v3.3.0-native-win64.zip",
        .stage = "C:\\Program Files\\Ann's Apps\\.Orvanta-stage-0123456789",
        .backup = "C:\\Program Files\\Ann's Apps\\.Orvanta-backup-0123456789",
        .log_file = "C:\\Users\\Ann\\AppData\\Local\\Orvanta\\updates\\update.log",
    };
    const std::string script = _update_script_text(4242, paths);
    const std::string expected = fixture();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(script, expected);

    // CR LF everywhere, a line break after the last "}", and the header's blank line eleventh.
    EXPECT_EQ(text::replace_all(script, "\r\n", "").find('\n'), std::string::npos);
    // With all CR LF pairs removed, a CR still left is one without its LF. The check above looks
    // for the opposite case.
    EXPECT_EQ(text::replace_all(script, "\r\n", "").find('\r'), std::string::npos);
    EXPECT_TRUE(script.ends_with("\r\n}\r\n"));
    const auto lines = lines_of(script);
    // This has to be an ASSERT, because the fixed positions below would otherwise read past the
    // end of a shorter script.
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(lines[11], "try {");
    // Positions count from 0: the try body takes 12 to 37, the catch body 39 to 45 and the finally
    // body 47 and 48. A line added to the script moves every position after it.
    EXPECT_EQ(lines[38], "} catch {");
    EXPECT_EQ(lines[46], "} finally {");
    EXPECT_EQ(lines[49], "}");
}

// Once the new version runs, the outer catch block (which puts the backup back) must not be reached
// by a clean-up step: each one either catches its own failure and logs it, or ignores it.
TEST(InstallerScript, CleanUpAfterTheNewVersionStartedIsNeverRolledBack) {
    // This reads the fixture and not a generated script. The fixture test above is what ties the
    // two together, so both have to hold for this rule to cover the real script.
    const auto lines = lines_of(fixture());
    const auto started = std::find(lines.begin(), lines.end(),
                                   "    Start-Process -FilePath $newExe -WorkingDirectory $installDir");
    const auto rollback = std::find(lines.begin(), lines.end(), "} catch {");
    // If the start line is not found, `started` is the end of the list and this fails, so `started
    // + 1` below is a valid position.
    ASSERT_LT(started, rollback);
    int depth = 0;
    int logged = 0;
    for (auto line = started + 1; line != rollback; ++line) {
        // Only whole lines with exactly four leading blanks count. An inner "    } catch {"
        // changes nothing, so the lines of its body still count as guarded. Another kind of block
        // at this indentation would lower the depth without having raised it, and the check for 0
        // at the end would fail.
        if (*line == "    try {") ++depth;
        if (*line == "    }") --depth;
        // The closing brace has already brought the depth back to 0 when this is evaluated, so it
        // has to be allowed by name. The pause is the one plain command accepted outside a try
        // block.
        const bool guarded = depth > 0 || line->ends_with("-ErrorAction SilentlyContinue") ||
                             *line == "    Start-Sleep -Seconds 2" || *line == "    try {" ||
                             *line == "    }";
        EXPECT_TRUE(guarded) << *line;
        if (line->find("' 更新后清理失败：' + $_.Exception.Message") != std::string::npos) ++logged;
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(logged, 2);  // removing the backup, removing the archive
}

// Real paths on this system, one folder with an apostrophe and one reached through a link.
class ScriptPaths : public ::testing::Test {
  protected:
    // The link `linked` and the real folder `Orvanta` lie side by side in `base`, so a name
    // derived from the unresolved path would differ from the expected one. A skip here also keeps
    // the test bodies from running, so they can rely on the link.
    void SetUp() override {
        base = testing::make_temp_dir("Ann's Apps");
        install = base / "Orvanta";
        fs::create_directories(install);
        updates = base / "data" / "updates";
        fs::create_directories(updates);
        if (!testing::make_directory_link(install, base / "linked")) GTEST_SKIP() << testing::NO_LINKS;
        // This is only a path. No archive is written, because building the script's text does not
        // need one.
        archive = updates / "Orvanta-v3.3.0-native-win64.zip";
    }
    fs::path base, install, updates, archive;
};

TEST_F(ScriptPaths, DerivedNamesAreResolvedAndQuoted) {
    // Each path is given in a roundabout form: through the link, with a "." and with a "..". The
    // script must come out as if the plain paths had been given.
    const std::string script = _build_update_script({.process_id = 77,
                                                     .install_dir = base / "linked",
                                                     .archive = updates / "." / archive.filename(),
                                                     .update_root = updates / ".." / "updates"},
                                                    "0123456789");
    // Stage and backup take their name from the resolved folder: `linked` leads to `Orvanta`, so
    // the stage is `.Orvanta-stage-0123456789` and not `.linked-stage-0123456789`.
    const UpdateScriptPaths expected{
        .install_dir = install.string(),
        .archive = archive.string(),
        .stage = (base / ".Orvanta-stage-0123456789").string(),
        .backup = (base / ".Orvanta-backup-0123456789").string(),
        .log_file = (updates / "update.log").string(),
    };
    EXPECT_EQ(script, _update_script_text(77, expected));
    const auto lines = lines_of(script);
    EXPECT_EQ(lines[1], "$processId = 77");
    EXPECT_EQ(lines[2], "$installDir = " + _powershell_literal(install.string()));
    // The check above uses the same quoting function on both sides. This one looks for the doubled
    // apostrophe itself, so an error in that function cannot hide.
    EXPECT_NE(lines[2].find("Ann''s Apps"), std::string::npos);
    // Stage and backup lie side by side beside the installation folder, so every move stays on its
    // volume; only the log stays in the update folder.
    EXPECT_EQ(lines[4], "$stage = " + _powershell_literal((base / ".Orvanta-stage-0123456789").string()));
    EXPECT_EQ(lines[5], "$backup = " + _powershell_literal((base / ".Orvanta-backup-0123456789").string()));

    // A relative installation folder is made absolute too.
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is changed just for this one call and
    // put back before the comparison.
    fs::current_path(base);
    const std::string relative = _build_update_script(
        {.process_id = 77, .install_dir = "Orvanta", .archive = archive, .update_root = updates},
        "0123456789");
    fs::current_path(before);
    EXPECT_EQ(relative, script);
}

TEST_F(ScriptPaths, EveryScriptHasAFreshToken) {
    const UpdateScriptInputs inputs{
        .process_id = 1, .install_dir = install, .archive = archive, .update_root = updates};
    const std::string first = build_update_script(inputs);
    const std::string second = build_update_script(inputs);
    EXPECT_NE(first, second);
    std::smatch stage, backup;
    // The apostrophe after the tenth digit closes the literal, so a longer token would not match.
    // The match results point into `first`, which has to outlive them.
    ASSERT_TRUE(std::regex_search(first, stage, std::regex("stage-([0-9a-f]{10})'")));
    ASSERT_TRUE(std::regex_search(first, backup, std::regex("\\.Orvanta-backup-([0-9a-f]{10})'")));
    EXPECT_EQ(stage[1], backup[1]);
    // Passing the token back in gives the same script again, so the token is the only part that
    // differs between two calls.
    EXPECT_EQ(first, _build_update_script(inputs, stage[1].str()));
}

// The hand-over with a stand-in for the running program and for PowerShell.
class HandOver : public ::testing::Test {
  protected:
    void SetUp() override {
        base = testing::make_temp_dir("Program Files");
        install = base / "Ann's Orvanta";
        fs::create_directories(install);
        testing::write_file(install / "Orvanta.exe", "MZ old version");
        // Only the parent folder is created. Whether `updates` itself exists later tells the tests
        // if the hand-over got past its checks.
        updates = testing::make_temp_dir("data") / "updates";
        // The bytes are kept to compute expected hashes and to show afterwards that the archive is
        // unchanged.
        archive_bytes =
            testing::good_archive(testing::make_temp_dir("download") / "Orvanta-v3.3.0-native-win64.zip");
        archive = testing::make_temp_dir("download") / "Orvanta-v3.3.0-native-win64.zip";
        testing::write_file(archive, archive_bytes);
        // The host is set up to pass every check, so a test changes only the part it wants
        // refused.
        host.packaged = true;
        host.executable = install / "Orvanta.exe";
        host.process_id = 4321;
        // Records the options and starts nothing. The size of `started` is therefore the number of
        // hand-overs that reached their last step.
        host.start_detached = [this](const platform::ProcessOptions& options) { started.push_back(options); };
    }
    UpdateService service() const { return UpdateService({.update_root = updates}); }
    // Returns the error's text, or an empty string when the hand-over succeeds. The empty default
    // for `sha` means that no hash is expected.
    std::string failure(const std::string& sha = "") {
        return error_message([&] { service()._launch_installer(host, archive, sha); });
    }
    // The hand-over tests here whether the installation's parent folder can be written. The name
    // must match the one the service uses, or the checks for it would prove nothing.
    fs::path probe() const { return base / ".Orvanta-update-write-test"; }

    fs::path base, install, updates, archive;
    std::string archive_bytes;
    InstallerHost host;
    std::vector<platform::ProcessOptions> started;
};

TEST_F(HandOver, WritesTheScriptWithABomAndStartsPowerShellDetached) {
    // The hash is given in capitals with blanks around it and must still match.
    const fs::path script = service()._launch_installer(
        host, archive, "  " + text::ascii_upper(testing::sha256_of(archive_bytes)) + " ");
    EXPECT_EQ(script.parent_path(), updates);
    EXPECT_TRUE(std::regex_match(script.filename().string(), std::regex("apply-update-[0-9]{10,}\\.ps1")))
        << script;
    const std::string bytes = testing::read_file(script);
    // Windows PowerShell reads a script without a byte order mark in the system's code page, which
    // would garble the Chinese messages. The mark's three bytes are cut off below before the text
    // is compared.
    ASSERT_TRUE(bytes.starts_with("\xEF\xBB\xBF"));
    const std::string body = bytes.substr(3);
    std::smatch token;
    // The token is random, so it is read from the written script and used to build the text to
    // compare with.
    ASSERT_TRUE(std::regex_search(body, token, std::regex("stage-([0-9a-f]{10})'")));
    EXPECT_EQ(body,
              _build_update_script(
                  {.process_id = 4321, .install_dir = install, .archive = archive, .update_root = updates},
                  token[1].str()));

    ASSERT_EQ(started.size(), 1u);
    // `-File` and the path come last, because PowerShell passes whatever follows them to the
    // script as its arguments.
    EXPECT_EQ(started[0].argv, (std::vector<std::string>{"powershell.exe", "-NoProfile", "-ExecutionPolicy",
                                                         "Bypass", "-File", script.string()}));
    EXPECT_EQ(started[0].working_directory, updates);
    EXPECT_EQ(started[0].output, platform::OutputMode::Discard);
    EXPECT_TRUE(started[0].no_window);
    EXPECT_FALSE(fs::exists(probe()));
    // Nothing of the installation or the archive changes before the script runs.
    EXPECT_EQ(testing::read_file(install / "Orvanta.exe"), "MZ old version");
    EXPECT_EQ(testing::read_file(archive), archive_bytes);
}

TEST_F(HandOver, DevelopmentRunStopsFirstWithoutTouchingAnyFile) {
    // Three things are wrong at once: the run is not packaged, the program's name does not fit and
    // the hash is bad. The message shows which check comes first.
    host.packaged = false;
    host.executable = base / "orvanta";  // would fail the next check too
    EXPECT_EQ(failure("bad"), "只有打包后的Orvanta程序才能执行在线替换。");
    EXPECT_FALSE(fs::exists(updates));
    EXPECT_FALSE(fs::exists(probe()));
    EXPECT_TRUE(started.empty());
}

TEST_F(HandOver, ThisBuildIsNeverThePackagedProgram) {
    // On this system every run is a development run: the real hand-over stops at its first check.
    const UpdateService real({.update_root = updates});
    // The archive and its hash are valid, so only the check for a packaged program can stop this
    // call.
    EXPECT_EQ(error_message([&] { real.launch_installer(archive, testing::sha256_of(archive_bytes)); }),
              "只有打包后的Orvanta程序才能执行在线替换。");
    EXPECT_FALSE(fs::exists(updates));
    EXPECT_FALSE(current_installer_host().packaged);
}

TEST_F(HandOver, ExecutableMustBeOrvantaExeInAnyLetterCase) {
    // Each file really exists, so it is refused for its name and not for being missing. The bad
    // hash shows that the name is checked before the archive.
    for (const char* name : {"orvanta", "Orvanta", "Orvanta.exe.bak", "Orvanta2.exe", "python.exe"}) {
        testing::write_file(install / name, "x");
        host.executable = install / name;
        EXPECT_EQ(failure("bad"), "无法确认当前Orvanta安装目录。") << name;
    }
    host.executable = fs::path();
    EXPECT_EQ(failure(), "无法确认当前Orvanta安装目录。");
    EXPECT_FALSE(fs::exists(updates));
    EXPECT_TRUE(started.empty());

    testing::write_file(install / "ORVANTA.EXE", "MZ");
    host.executable = install / "ORVANTA.EXE";
    // No hash is passed, so an empty result means that the name was accepted and the hand-over ran
    // to its end.
    EXPECT_EQ(failure(), "");
    ASSERT_EQ(started.size(), 1u);
}

TEST_F(HandOver, ExecutableReachedThroughALinkUsesTheRealFolder) {
    if (!testing::make_directory_link(install, base / "shortcut")) GTEST_SKIP() << testing::NO_LINKS;
    host.executable = base / "shortcut" / "Orvanta.exe";
    const fs::path script = service()._launch_installer(host, archive);
    const std::string body = testing::read_file(script);
    // The CR LF at the end ties the match to the whole path, so a longer path that merely starts
    // with it would not pass.
    EXPECT_NE(body.find("$installDir = " + _powershell_literal(install.string()) + "\r\n"),
              std::string::npos);
}

TEST_F(HandOver, HashIsCheckedOnlyWhenOneIsExpected) {
    EXPECT_EQ(failure(testing::sha256_of("other bytes")), "安装前更新包校验失败，请重新下载。");
    // A blank is not the same as an empty string: it counts as an expected hash and fails, while
    // an empty one skips the comparison.
    EXPECT_EQ(failure(" "), "安装前更新包校验失败，请重新下载。");
    EXPECT_FALSE(fs::exists(updates));
    EXPECT_TRUE(started.empty());

    // Without an expected hash the layout is still checked.
    const std::string unsafe = testing::make_zip(archive, {{"Orvanta/Orvanta.exe", "MZ"}, {"../evil", "x"}});
    EXPECT_EQ(failure(), "更新包目录结构不安全。");
    // This hash does match the new archive, so a correct hash does not replace the layout check.
    EXPECT_EQ(failure(testing::sha256_of(unsafe)), "更新包目录结构不安全。");
    testing::make_zip(archive, {{"Orvanta/readme.txt", "x"}});
    EXPECT_EQ(failure(), "更新包缺少Orvanta.exe。");
    EXPECT_FALSE(fs::exists(updates));
    EXPECT_TRUE(started.empty());
}

TEST_F(HandOver, UnwritableParentFailsBeforeAnyScriptIsWritten) {
    // A folder in the probe's place cannot be written as a file, not even by root.
    testing::write_file(probe() / "keep", "x");
    // The hash is correct, so only the write test can fail. Its text comes from the system, so the
    // test asks only that there is one.
    const std::string message = failure(testing::sha256_of(archive_bytes));
    EXPECT_NE(message, "");
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(fs::is_empty(updates));  // created, but no script
}

// The script replaces the installation folder with everything in it, downloads saved there included.
TEST_F(HandOver, RefusedWhileADownloadFolderLiesInsideTheInstallation) {
    const fs::path settings_file = testing::make_temp_dir("settings") / "settings.json";
    const UpdateService guarded({.update_root = updates, .settings_file = settings_file});
    // The message must name the folder as the settings have it. For the one reached through the
    // link that is the `shortcut` path, not the resolved one.
    const auto refusal = [&](const std::string& folder) {
        return "下载目录位于Orvanta安装目录里，安装更新会删除其中的文件，请先更换下载目录：" + folder;
    };
    // Rewrites the settings and hands over with the same service, which was made before the file
    // existed. The settings must therefore be read at each hand-over.
    const auto with_douyin_folder = [&](const std::string& folder) {
        testing::write_file(
            settings_file,
            json::dump_line(Json::object({{"downloads", Json::object({{"douyin", folder}})}})));
        return error_message([&] { guarded._launch_installer(host, archive); });
    };

    if (!testing::make_directory_link(install, base / "shortcut")) GTEST_SKIP() << testing::NO_LINKS;
    // The three cases are a subfolder with a Chinese name, the installation folder itself with a
    // slash at its end, and a subfolder reached through the link.
    for (const std::string& folder :
         {text::from_path(install / text::to_path("抖音")), install.string() + "/", (base / "shortcut" / "videos").string()})
        EXPECT_EQ(with_douyin_folder(folder), refusal(folder));
    EXPECT_FALSE(fs::exists(updates));
    EXPECT_FALSE(fs::exists(probe()));
    EXPECT_TRUE(started.empty());

    // Beside the installation, or above it, is fine.
    EXPECT_EQ(with_douyin_folder((base / "Ann's Orvanta videos").string()), "");
    // The folder tried just above begins with the same characters as the installation folder, so
    // comparing plain text prefixes would refuse it. This one contains the installation but does
    // not lie in it.
    EXPECT_EQ(with_douyin_folder(base.string()), "");
    EXPECT_EQ(started.size(), 2u);
}

TEST_F(HandOver, RefusedWhileADefaultDownloadFolderLiesInsideTheInstallation) {
    // Unpacked into the Downloads folder, the installation holds the default download folders.
    const fs::path unpacked = testing::home() / "Downloads" / "Orvanta";
    fs::create_directories(unpacked);
    testing::write_file(unpacked / "Orvanta.exe", "MZ");
    host.executable = unpacked / "Orvanta.exe";
    // `service()` is given no settings file, so the folder in the message is a default one and not
    // one that was configured.
    EXPECT_EQ(failure(), "下载目录位于Orvanta安装目录里，安装更新会删除其中的文件，请先更换下载目录：" +
                             text::from_path(unpacked / text::to_path("B站")));
    EXPECT_TRUE(started.empty());
}

TEST_F(HandOver, PowerShellThatCannotStartFailsWithTheSystemsError) {
    // Replaces the recording function with one that throws. The text must reach the caller
    // unchanged.
    host.start_detached = [](const platform::ProcessOptions&) { throw AppError("无法启动 powershell.exe"); };
    EXPECT_EQ(failure(), "无法启动 powershell.exe");
}

TEST_F(HandOver, RealDetachedStartOfAMissingProgramFails) {
    ORVANTA_SKIP_ON_WINDOWS("powershell.exe is part of Windows (and of Wine)");
    // The hand-over's process options go to start_detached as they are: here no powershell.exe exists.
    platform::ProcessOptions options;
    // The script file need not exist, since the start already fails for want of the program.
    options.argv = {"powershell.exe", "-NoProfile", "-ExecutionPolicy", "Bypass", "-File", "x.ps1"};
    options.working_directory = base;
    options.output = platform::OutputMode::Discard;
    // The error has to come from the call itself. If a detached start hid it, the hand-over would
    // look successful although no installer runs.
    EXPECT_NE(error_message([&] { platform::start_detached(options); }), "");
}

}  // namespace
}  // namespace orvanta

/*
 * Replaces a packaged installation with a downloaded archive by handing the swap to a PowerShell
 * script that outlives this process. launch_installer collects the facts of the running program,
 * and _launch_installer checks program, folders and archive before it saves a script under
 * update_root_ and starts it detached. On the way into the script each path is resolved, turned
 * into text with the system's separators and quoted as a PowerShell literal. The script first
 * waits for this process to end, so the caller has to exit soon after launch_installer returns:
 * after 180 seconds the script gives up and leaves the installation as it was.
 */
#include "updater/installer_script.hpp"

#include <ctime>
#include <system_error>
#include <vector>

#include "config/identity.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/self_update.hpp"
#include "updater/update_service.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/token.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

// Absolute, links resolved, without a trailing separator.
fs::path resolved(const fs::path& path) {
    // weakly_canonical also accepts a path whose last parts do not exist yet.
    fs::path result = fs::weakly_canonical(fs::absolute(path));
    // With a trailing separator, as in "C:/Apps/Orvanta/", filename() is empty and parent_path()
    // is the folder itself, so the stage and the backup would land inside the installation. A bare
    // root such as "C:/" has no relative part and stays as it is.
    if (result.filename().empty() && result.has_relative_path()) result = result.parent_path();
    return result;
}

// The path's text with the system's separators (backslashes on Windows).
std::string path_text(fs::path path) {
    return text::from_path(path.make_preferred());
}

}  // namespace

std::string _powershell_literal(std::string_view value) {
    // PowerShell expands nothing between single quotes, so "$" and backticks in a folder name stay
    // literal and only the quote itself needs escaping: O'Neil becomes 'O''Neil'.
    return "'" + text::replace_all(value, "'", "''") + "'";
}

// Expects resolved inputs, because the parent and the last name of install_dir are taken as they
// stand. For C:\Apps\Orvanta and the token 0123456789 the stage is
// C:\Apps\.Orvanta-stage-0123456789.
UpdateScriptPaths _update_script_paths(const UpdateScriptInputs& inputs, std::string_view token) {
    const std::string tag(token);
    UpdateScriptPaths paths;
    paths.install_dir = path_text(inputs.install_dir);
    paths.archive = path_text(inputs.archive);
    // The stage and the backup both lie beside the installation folder, on its volume: moving a folder
    // to another drive fails in Windows PowerShell.
    const fs::path parent = inputs.install_dir.parent_path();
    const std::string hidden = "." + text::from_path(inputs.install_dir.filename());
    paths.stage = path_text(parent / text::to_path(hidden + "-stage-" + tag));
    paths.backup = path_text(parent / text::to_path(hidden + "-backup-" + tag));
    paths.log_file = path_text(inputs.update_root / "update.log");
    return paths;
}

// With $ErrorActionPreference set to Stop, a failing cmdlet throws and reaches the outer catch,
// which restores the backup and starts the old program again. The finally block runs on both ways
// out and removes the stage and the script file itself.
std::string _update_script_text(long process_id, const UpdateScriptPaths& paths) {
    const std::string name(APP_NAME);
    const std::string exe = name + ".exe";
    const std::string in1 = "    ";
    const std::string in2 = "        ";
    // Shared by both clean-up steps. Its own SilentlyContinue matters: a log line that failed here
    // would otherwise throw into the outer catch and start the rollback.
    const std::string cleanup_failed =
        "Add-Content -LiteralPath $logFile -Encoding UTF8 -Value "
        "((Get-Date -Format s) + ' 更新后清理失败：' + $_.Exception.Message) -ErrorAction SilentlyContinue";
    // The order carries the rollback. The backup folder comes into being only when the
    // installation is moved away, so the catch block takes its existence as the sign that there is
    // something to restore. Unpacking and the check for the executable come before that move, and
    // a failure there leaves the installation untouched. The self-test comes after it, and an exit
    // code other than 0 brings the backup back.
    const std::vector<std::string> lines = {
        "$ErrorActionPreference = 'Stop'",
        "$processId = " + std::to_string(process_id),
        "$installDir = " + _powershell_literal(paths.install_dir),
        "$archive = " + _powershell_literal(paths.archive),
        "$stage = " + _powershell_literal(paths.stage),
        "$backup = " + _powershell_literal(paths.backup),
        "$logFile = " + _powershell_literal(paths.log_file),
        "$expectedExe = " + _powershell_literal(exe),
        "$sourceDir = Join-Path $stage " + _powershell_literal(name),
        "$newExe = Join-Path $installDir $expectedExe",
        "",
        "try {",
        in1 + "New-Item -ItemType Directory -Force -Path (Split-Path -Parent $logFile) | Out-Null",
        in1 +
            "Add-Content -LiteralPath $logFile -Encoding UTF8 -Value ((Get-Date -Format s) + ' "
            "开始安装云端更新。')",
        in1 + "Wait-Process -Id $processId -Timeout 180 -ErrorAction SilentlyContinue",
        in1 + "if (Get-Process -Id $processId -ErrorAction SilentlyContinue) { throw '" + name +
            "未能正常退出。' }",
        in1 + "if (Test-Path -LiteralPath $stage) { Remove-Item -LiteralPath $stage -Recurse -Force }",
        in1 + "New-Item -ItemType Directory -Force -Path $stage | Out-Null",
        in1 + "Expand-Archive -LiteralPath $archive -DestinationPath $stage -Force",
        in1 + "if (-not (Test-Path -LiteralPath (Join-Path $sourceDir $expectedExe))) { throw '更新包缺少" +
            exe + "。' }",
        in1 + "if (Test-Path -LiteralPath $backup) { Remove-Item -LiteralPath $backup -Recurse -Force }",
        in1 + "Move-Item -LiteralPath $installDir -Destination $backup",
        in1 + "Move-Item -LiteralPath $sourceDir -Destination $installDir",
        in1 +
            "$probe = Start-Process -FilePath $newExe -ArgumentList '--self-test' -WindowStyle Hidden -Wait "
            "-PassThru",
        in1 + "if ($probe.ExitCode -ne 0) { throw ('更新后自检失败，退出码：' + $probe.ExitCode) }",
        in1 + "Start-Process -FilePath $newExe -WorkingDirectory $installDir",
        in1 + "Start-Sleep -Seconds 2",
        // The new version runs now: a clean-up step that fails is logged, never rolled back (a rollback
        // would move the backup over the running installation).
        in1 + "try {",
        in2 + "if (Test-Path -LiteralPath $backup) { Remove-Item -LiteralPath $backup -Recurse -Force }",
        in1 + "} catch {",
        in2 + cleanup_failed,
        in1 + "}",
        in1 + "try {",
        in2 + "if (Test-Path -LiteralPath $archive) { Remove-Item -LiteralPath $archive -Force }",
        in1 + "} catch {",
        in2 + cleanup_failed,
        in1 + "}",
        in1 +
            "Add-Content -LiteralPath $logFile -Encoding UTF8 -Value ((Get-Date -Format s) + ' "
            "更新安装完成。') -ErrorAction SilentlyContinue",
        "} catch {",
        in1 +
            "Add-Content -LiteralPath $logFile -Encoding UTF8 -Value ((Get-Date -Format s) + ' 更新失败：' + "
            "$_.Exception.Message)",
        in1 + "if (Test-Path -LiteralPath $backup) {",
        in2 +
            "if (Test-Path -LiteralPath $installDir) { Remove-Item -LiteralPath $installDir -Recurse -Force "
            "-ErrorAction SilentlyContinue }",
        in2 + "Move-Item -LiteralPath $backup -Destination $installDir -ErrorAction SilentlyContinue",
        in1 + "}",
        in1 + "$oldExe = Join-Path $installDir $expectedExe",
        in1 +
            "if (Test-Path -LiteralPath $oldExe) { Start-Process -FilePath $oldExe -WorkingDirectory "
            "$installDir }",
        "} finally {",
        in1 +
            "if (Test-Path -LiteralPath $stage) { Remove-Item -LiteralPath $stage -Recurse -Force "
            "-ErrorAction "
            "SilentlyContinue }",
        in1 + "Remove-Item -LiteralPath $PSCommandPath -Force -ErrorAction SilentlyContinue",
        "}",
    };
    std::string script;
    for (const std::string& line : lines) script += line + "\r\n";
    return script;
}

// Relative paths have to be made absolute here, since the script runs with another working
// directory than this process and would read them against that one.
std::string _build_update_script(const UpdateScriptInputs& inputs, std::string_view token) {
    UpdateScriptInputs absolute = inputs;
    absolute.install_dir = resolved(inputs.install_dir);
    absolute.archive = resolved(inputs.archive);
    absolute.update_root = resolved(inputs.update_root);
    return _update_script_text(inputs.process_id, _update_script_paths(absolute, token));
}

std::string build_update_script(const UpdateScriptInputs& inputs) {
    // A fresh token for each script keeps its stage and backup apart from what an earlier,
    // interrupted run may have left behind.
    return _build_update_script(inputs, new_token().substr(0, 10));
}

// Everything _launch_installer needs to know about the running process, gathered in one value, so
// that its checks and the start of the script depend on the argument and not on the process
// itself.
InstallerHost current_installer_host() {
    InstallerHost host;
    host.packaged = platform::is_installed_build();
    host.executable = platform::executable_path();
    host.process_id = platform::current_process_id();
    host.start_detached = [](const platform::ProcessOptions& options) { platform::start_detached(options); };
    return host;
}

fs::path UpdateService::launch_installer(const fs::path& archive, const std::string& expected_sha256) const {
    return _launch_installer(current_installer_host(), archive, expected_sha256);
}

// All checks come before the script is written, so a refusal leaves no script behind. The returned
// path names the script just started; the swap itself has not happened yet at that point.
fs::path UpdateService::_launch_installer(const InstallerHost& host, const fs::path& archive,
                                          const std::string& expected_sha256) const {
    // 1. Only the packaged program replaces itself.
    if (!host.packaged)
        throw AppError(
            text::arg(text::translate("Updater", "只有打包后的%1程序才能执行在线替换。"), APP_NAME));

    // 2. The installation folder is the folder of the running Orvanta.exe.
    const std::string unknown_folder =
        text::arg(text::translate("Updater", "无法确认当前%1安装目录。"), APP_NAME);
    if (host.executable.empty()) throw AppError(unknown_folder);
    // Links are resolved first, so a program started through a link still leads to the folder that
    // really holds it.
    const fs::path executable = resolved(host.executable);
    // Case is ignored, as in Windows file names. A renamed executable is refused because the
    // script looks for exactly this name in both the new and the old folder.
    if (text::lower(text::from_path(executable.filename())) != text::lower(std::string(APP_NAME) + ".exe"))
        throw AppError(unknown_folder);
    const fs::path install_dir = executable.parent_path();

    // The script replaces the installation folder with everything in it: never while downloads are
    // saved there.
    SettingsStore settings(settings_file_);
    // One download folder inside the installation is enough to refuse: the script moves the whole
    // folder to the backup and deletes that after a successful start.
    for (std::string_view platform : PLATFORMS) {
        const fs::path folder = settings._download_dir_path(platform);
        if (is_inside_folder(folder, install_dir))
            throw AppError(text::arg(text::translate("Updater",
                                                     "下载目录位于%1安装目录里，安装更新会删除其中的文件，"
                                                     "请先更换下载目录：%2"),
                                     APP_NAME, text::from_path(folder)));
    }

    // 3-5. The archive once more: hash (when one is expected) and layout.
    const fs::path package = resolved(archive);
    // An empty expected hash skips the comparison. Otherwise blanks around it and upper-case
    // digits are evened out before comparing.
    if (!expected_sha256.empty() && _sha256(package) != text::ascii_lower(text::trim(expected_sha256)))
        throw AppError(text::translate("Updater", "安装前更新包校验失败，请重新下载。"));
    // Checked while the program still runs, so that a bad archive is reported to the caller and
    // not just logged by the script after the program has closed.
    _validate_archive(package);

    // 6. The update folder.
    fs::create_directories(update_root_);

    // 7. The script will create the stage and the backup beside the installation folder: prove it can
    // write there.
    const fs::path probe =
        install_dir.parent_path() / text::to_path("." + std::string(APP_ID) + "-update-write-test");
    // Removing the probe with an error code cannot throw. In the handler a second exception would
    // hide the write's own, and after a good write a leftover probe is no reason to stop the
    // update.
    std::error_code ec;
    try {
        files::write(probe, "ok");
    } catch (...) {
        fs::remove(probe, ec);
        throw;
    }
    fs::remove(probe, ec);

    // 8. The script, UTF-8 with a byte-order mark (Windows PowerShell reads it as UTF-8 only then).
    const std::string script = build_update_script({.process_id = host.process_id,
                                                    .install_dir = install_dir,
                                                    .archive = package,
                                                    .update_root = update_root_});
    const fs::path script_file =
        update_root_ /
        text::to_path("apply-update-" + std::to_string(static_cast<long long>(std::time(nullptr))) + ".ps1");
    // Without the mark the Chinese log messages, and any folder name beyond ASCII, would be
    // misread.
    files::write(script_file, "\xEF\xBB\xBF" + script);

    // 9. PowerShell on it, detached: no window, none of our handles, not waited for.
    platform::ProcessOptions options;
    // Bypass holds for this one PowerShell process and lets the script file run where the policy
    // would block it; -NoProfile keeps the user's profile scripts out of the run.
    options.argv = {"powershell.exe", "-NoProfile", "-ExecutionPolicy",
                    "Bypass",         "-File",      text::from_path(script_file)};
    // Windows does not move a folder that is some process's current directory, so the script must
    // not inherit one inside the installation.
    options.working_directory = update_root_;
    options.output = platform::OutputMode::Discard;
    options.no_window = true;
    host.start_detached(options);
    return script_file;
}

}  // namespace orvanta

// Process entry: switches the console to UTF-8, reads the command line and runs exactly one mode:
// the installation self-test, one parse, an update check, or the desktop window.
#include <qrencode.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/app_log.hpp"
#include "config/identity.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/parser_service.hpp"
#include "platform/console.hpp"
#include "updater/update_service.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#ifdef ORVANTA_WITH_GUI
#include "ui/native_application.hpp"
#endif

namespace orvanta {

namespace {

namespace fs = std::filesystem;

struct Arguments {
    bool self_test = false;
    std::optional<std::pair<std::string, std::string>> parse;
    bool gui_smoke_test = false;
    bool batch_gui_smoke_test = false;
    bool update_gui_smoke_test = false;
    bool check_update = false;
};

// Result of reading the command line: the fields, or the exit status when it ended there.
struct ParsedCommandLine {
    std::optional<Arguments> arguments;
    int exit_status = 0;
};

ParsedCommandLine parse_args(const std::vector<std::string>& argv) {
    CLI::App app{std::string(APP_NAME)};
    app.name(argv.empty() ? std::string(APP_NAME) : text::from_path(text::to_path(argv.front()).filename()));
    Arguments args;
    std::vector<std::string> parse_values;
    app.add_flag("--self-test", args.self_test, "检查打包资源和下载组件。");
    app.add_option("--parse", parse_values, "解析一个真实链接并输出 JSON。")
        ->expected(2)
        ->option_text("PLATFORM URL");
    app.add_flag("--gui-smoke-test", args.gui_smoke_test, "启动原生窗口并在就绪后自动退出。");
    app.add_flag("--batch-gui-smoke-test", args.batch_gui_smoke_test, "启动原生批量窗口并在就绪后自动退出。");
    app.add_flag("--update-gui-smoke-test", args.update_gui_smoke_test, "启动原生在线更新窗口并自动退出。");
    app.add_flag("--check-update", args.check_update, "检查Tessmar官网上的Orvanta更新。");

    std::vector<std::string> reversed(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
    std::reverse(reversed.begin(), reversed.end());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        platform::write_stdout(app.help());
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& error) {
        const std::string help = app.help();
        const std::size_t usage = help.find("Usage:");
        if (usage != std::string::npos)
            platform::write_stderr(help.substr(usage, help.find('\n', usage) + 1 - usage));
        platform::write_stderr(app.get_name() + ": error: " + error.what() + "\n");
        return {std::nullopt, 2};
    }
    if (parse_values.size() == 2) args.parse = std::make_pair(parse_values[0], parse_values[1]);
    return {args, 0};
}

void print_json(const Json& value) {
    platform::write_stdout(json::dump_line(value) + "\n");
}

std::string qrcode_version() {
    const char* version = QRcode_APIVersionString();
    return version && *version ? std::string(version) : std::string("available");
}

Json self_test() {
    const AppPaths& p = paths();
    std::vector<std::string> missing;
    for (const fs::path& tool : {p.yt_dlp, p.ffmpeg, p.node}) {
        std::error_code ec;
        if (!fs::is_regular_file(tool, ec)) missing.push_back(text::from_path(tool));
    }
    if (!missing.empty()) throw AppError("缺少应用资源：" + text::join(missing, "；"));

    SettingsStore settings;
    ParserService parser(settings);
    const Json health = parser.health();
    Json tools = health.contains("tools") && health["tools"].is_object() ? health["tools"] : Json::object();
    if (health.value("ok", false) != true) throw AppError("下载组件未就绪：" + json::dump_line(tools));

    Json report = Json::object();
    report["ok"] = true;
    report["app"] = APP_NAME;
    report["version"] = APP_VERSION;
    report["tools"] = tools;
    report["desktop"] = "Qt 6 Widgets";
    report["browserShell"] = false;
    report["localHttpServer"] = false;
    report["updateManifest"] = UPDATE_MANIFEST_URL;
    report["qrcode"] = qrcode_version();
    return report;
}

Json parse_link(const std::string& platform, const std::string& url) {
    SettingsStore settings;
    ParserService parser(settings);
    return parser.parse(platform, url);
}

Json check_update() {
    const UpdateService service;
    return service.check();
}

#ifdef ORVANTA_WITH_GUI
int run_window(const Arguments& args) {
    int status = 1;
    try {
        status = ui::run_native(args.gui_smoke_test, args.batch_gui_smoke_test, args.update_gui_smoke_test);
    } catch (const std::exception& error) {
        ui::show_startup_error(error);
    } catch (...) {
        ui::show_startup_error(AppError("未知错误。"));
    }
    // The history is saved by now, but task and job threads may still run: end the process here,
    // without static destructors pulling objects from under them.
    std::fflush(nullptr);
    std::_Exit(status);
}
#else
int run_window(const Arguments&) {
    platform::write_stderr("此版本未包含桌面窗口；请使用 --self-test、--parse 或 --check-update。\n");
    return 1;
}
#endif

// Non-interactive modes let their error end the process: nothing on stdout, a diagnostic on stderr
// whose last line is the error's kind and message, exit status 1.
template <typename Mode>
int run_command(const char* option, Mode&& mode) {
    try {
        print_json(mode());
        return 0;
    } catch (const std::exception& error) {
        platform::write_stderr(std::string(APP_NAME) + " " + option + " failed:\n" + error_kind(error) +
                               ": " + text::sanitize(error.what()) + "\n");
        return 1;
    }
}

int run(int argc, char** argv) {
    // The command line (and its usage errors) prints into the terminal it was started from.
    platform::attach_parent_console();
    platform::configure_console_output();
    const ParsedCommandLine command_line = parse_args(platform::utf8_arguments(argc, argv));
    if (!command_line.arguments) return command_line.exit_status;
    const Arguments& args = *command_line.arguments;
    if (args.self_test) return run_command("--self-test", [] { return self_test(); });
    if (args.parse)
        return run_command("--parse", [&] { return parse_link(args.parse->first, args.parse->second); });
    if (args.check_update) return run_command("--check-update", [] { return check_update(); });
    // The window does not belong to that terminal: closing the terminal must not end it.
    platform::release_console();
    return run_window(args);
}

}  // namespace

}  // namespace orvanta

int main(int argc, char** argv) {
    return orvanta::run(argc, argv);
}
